// The UI kit's draw lists in the 2D pass: indexed, textured, coloured triangles in the kit's y-down pixels, clipped per command, and the kit's alpha font atlas.
#pragma once

#include <cstdint>

// Where a list's vertices keep their positions (2 floats), texture coordinates (2 floats) and
// colours (4 bytes), `stride` bytes apart.
struct draw_list_vertices {
  const void* positions = nullptr;
  const void* coords = nullptr;
  const void* colours = nullptr;
  int stride = 0;
};

// What draw_list_begin changed that draw_list_end puts back.
struct draw_list_saved {
  bool culling = false;
};

// Sets up the lists' drawing for a frame `yres` pixels high: the kit's y-down coordinates flipped
// onto the pass's y-up ones (culling off, since the flip turns every triangle around), blending,
// scissor test and texturing on.
draw_list_saved draw_list_begin(int yres);
// Takes the vertices the next commands index.
void draw_list_use(const draw_list_vertices& vertices);
// Draws `count` indices (16 or 32 bits each) of the current vertices with `texture`, clipped
// to (x0, y0)–(x1, y1) in the kit's pixels; an empty clip rectangle draws nothing.
void draw_list_command(float x0, float y0, float x1, float y1, unsigned texture, unsigned count, const void* indices,
                       bool short_indices);
// Puts back the state draw_list_begin changed; the colour is white afterwards.
void draw_list_end(const draw_list_saved& saved);

// Uploads a w × h alpha-only image (one byte a pixel, rows packed) into texture `name`, made when
// 0, with linear filtering; returns the texture's name.
unsigned draw_list_alpha_texture(unsigned name, int w, int h, const std::uint8_t* pixels);
// Deletes a texture made by draw_list_alpha_texture (0: nothing).
void draw_list_release_texture(unsigned name);
