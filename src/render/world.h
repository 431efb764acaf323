// The world pass: visible chunks and their wrapped copies nearest first, the fog of the pass, and the scene the game hands it (effects, block damage, map objects, outlines).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

struct chunk;
struct chunk_face_order;
struct kv6_model;
struct tesselator;

// A chunk to draw this frame and the copy of the map it belongs to (−1, 0 or 1 per axis).
struct visible_chunk {
  chunk* target = nullptr;
  int offset_x = 0;
  int offset_z = 0;
};

// A model placed in the world: its model matrix, its team (0, 1 or any other value for black),
// and, when `lit`, the world cell whose sun light it is drawn in.
struct world_model {
  kv6_model* model = nullptr;
  glm::mat4 transform{1.0f};
  int team = 255;
  bool lit = false;
  glm::ivec3 light_cell{0};
};

// The outline of one block cell (world x, height, z) in a colour.
struct world_outline {
  glm::ivec3 cell{0};
  glm::vec3 colour{1.0f};
};

// What the world pass draws after the chunks, in this order; the game fills it in each frame
// before the pass. The tesselators stay the game's; empty parts are skipped.
struct world_scene {
  std::vector<world_model> casings;        // drawn first, then the particle cubes
  const tesselator* particles = nullptr;   // cube particles in their own colours
  std::vector<world_model> effects;        // tracers, then grenades
  const tesselator* block_damage = nullptr;  // darkening quads lying on damaged block faces
  std::vector<world_model> map_objects;    // the game mode's intel, bases and territories
};

// Draws the scene's effects: the casings, the particle cubes, then the tracers and grenades.
void world_draw_effects(const world_scene& scene);
// Blends the block-damage quads over the faces they lie on (pushed towards the eye for merged
// meshes, whose faces do not match a single block's depth; drawn at equal depth otherwise).
void world_draw_block_damage(const tesselator& quads);
// Draws placed models.
void world_draw_models(const std::vector<world_model>& models);
// Draws cell outlines over everything (depth test and depth writes off while drawing).
void world_draw_outlines(const std::vector<world_outline>& outlines);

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
// Draws every visible, uploaded chunk at its copy's offset, but those nearer ground hides from
// the eye of the current view, leaving out the faces of ordered meshes that point away from it.
void chunk_render_all(const glm::vec3& eye);
// The world pass after the view and fog set-up, seen from `eye`: the chunks, then `scene`;
// `fog` is the sky colour (red, green, blue, 1).
void world_render(const glm::vec4& fog, const glm::vec3& eye, const world_scene& scene);

// 1 (the default): while the view, the fog, the settings the chunks are drawn with and the
// uploaded chunk meshes stay as they were (the team screen's fixed overview, a player standing
// still), world_render puts back the colour and depth the chunk pass left in the frame, kept in
// an offscreen copy, instead of drawing every chunk again; the copy is taken on the second frame
// of an unchanged view. 0 draws the chunks every frame (for benchmarks of the drawing). Main thread.
extern int world_still_view_reuse;
// Frames whose chunk pass world_render put back from the copy, since start-up (for tests).
extern unsigned long world_still_view_frames;
// Deletes the copy and its framebuffer (context current); the next still view takes a new one.
void world_still_view_release();
