// The world pass: visible chunks and their wrapped copies nearest first, the fog of the pass, and the drawing steps of effects and map objects.
#pragma once

#include <glm/glm.hpp>
#include <vector>

struct chunk;
struct chunk_face_order;

// A chunk to draw this frame and the copy of the map it belongs to (−1, 0 or 1 per axis).
struct visible_chunk {
  chunk* target = nullptr;
  int offset_x = 0;
  int offset_z = 0;
};

// Drawing steps of the world pass that the layers above fill in at start-up; empty slots are skipped.
struct world_step_table {
  // Particles, tracers, casings and grenades.
  void (*effects)() = nullptr;
  // The block-damage overlay over damaged block faces.
  void (*block_damage)() = nullptr;
  // The game mode's intel, bases and territories.
  void (*map_objects)() = nullptr;
};
// The world pass's registered steps.
extern world_step_table world_steps;

// Chunks within render distance of `eye` and in the view, nearest first (by the chunk's own position).
std::vector<visible_chunk> chunk_visible_list(const glm::vec3& eye);
// Up to six runs of quads of an ordered chunk mesh (one per direction), as vertex first and count.
struct chunk_face_runs {
  int first[6] = {};
  int count[6] = {};
  int runs = 0;
};
// The faces of an ordered mesh that can face an eye at `eye` (world X, height, Z less the
// chunk's corner): all but those whose plane has the eye more than `margin` behind it.
chunk_face_runs chunk_faces_facing(const chunk_face_order& order, const glm::vec3& eye, float margin);
// Draws every visible, uploaded chunk at its copy's offset, leaving out the faces of ordered
// meshes that point away from the eye of the current view.
void chunk_render_all(const glm::vec3& eye);
// Quads the last chunk_render_all handed to OpenGL (for benchmarks).
extern unsigned long chunk_drawn_quads;
// The world pass after the view and fog set-up, seen from `eye`; `fog` is the sky colour (red, green, blue, 1).
void world_render(const glm::vec4& fog, const glm::vec3& eye);
