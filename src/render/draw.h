// 2D drawing: the rectangle primitives of the 2D pass (x right, y up, rectangles placed by their top-left corner), the colour they draw in, blending and the depth-masked panel.
#pragma once

#include <cstdint>

struct texture;


// Draws `t` (or, for a texture of name 0, an untextured rectangle) blended at (x, y) of size
// w × h from the sub-rectangle (u, v, tw, th) of the texture, in texture units; sets and
// afterwards clears texturing and blending.
void draw_textured_rect(const texture& t, float x, float y, float w, float h, float u, float v, float tw, float th);

// Draws the rectangle at (x, y) of size w × h with whatever colour, texture and blending
// the caller has set, the bound texture covering it whole.
void draw_rect(float x, float y, float w, float h);

// Draws a w × h rectangle centred on (cx, cy) turned counter-clockwise by `angle` radians,
// with the caller's state like draw_rect.
void draw_rect_rotated(float cx, float cy, float w, float h, float angle);

// The colour the next rectangles, text and lines draw in.
void draw_colour(float r, float g, float b, float a = 1.0f);
// The colour as red | green << 8 | blue << 16.
void draw_colour_rgb(std::uint32_t rgb);
// The colour as red, green and blue bytes.
void draw_colour_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Alpha blending on (source alpha over what is drawn) for the draws until draw_blend_end.
void draw_blend_begin();
void draw_blend_end();

// Draws `t` blended over the rectangle (placed like draw_rect, the texture covering it whole)
// in the current colour; sets and afterwards clears texturing and blending.
void draw_texture_rect(const texture& t, float x, float y, float w, float h);
// The same for the w × h rectangle centred on (cx, cy) turned by `angle` radians.
void draw_texture_rect_rotated(const texture& t, float cx, float cy, float w, float h, float angle);

// A frame around a panel: writes the inner rectangle into the depth buffer only, then draws
// the outer one in the current colour where the inner did not reach (depth test on while drawing).
void draw_rect_frame(float x, float y, float w, float h, float outer_x, float outer_y, float outer_w, float outer_h,
                     float r, float g, float b);
