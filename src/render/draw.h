// 2D drawing: the rectangle primitives of the 2D pass (x right, y up, rectangles placed by their top-left corner).
#pragma once

#include <cstdint>

struct texture;

// Draw calls issued by the primitives below since start-up.
extern std::uint64_t draw_calls;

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
