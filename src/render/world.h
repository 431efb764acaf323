// The world pass: visible chunks and their wrapped copies nearest first, the fog of the pass, and the drawing steps of effects and map objects.
#pragma once

#include <glm/glm.hpp>
#include <vector>

struct chunk;

// A chunk to draw this frame and the copy of the map it belongs to (−1, 0 or 1 per axis).
struct visible_chunk {
  chunk* target = nullptr;
  int offset_x = 0;
  int offset_z = 0;
};

// Draws the flying effects (particles, casings, tracers, grenades) in the world pass; installed by the game layer.
extern void (*world_effects_drawer)();

// Chunks within render distance and the view, nearest first (by the chunk's own position).
std::vector<visible_chunk> chunk_visible_list();
// Draws every visible, uploaded chunk at its copy's offset.
void chunk_render_all();
// The world pass after the view and fog set-up; `fog` is the sky colour (red, green, blue, 1).
void world_render(const glm::vec4& fog);
