// The hit scan: the map ray through the world's cells and the nearest block or living player's body part along a shot or a swing.
#pragma once

#include <glm/vec3.hpp>

// What a hit scan met.
enum : int { HIT_NONE = 0, HIT_BLOCK = 1, HIT_PLAYER = 2 };
struct hit_result {
  int kind = HIT_NONE;
  float distance = 0.0f;
  glm::vec3 point{0.0f};
  glm::ivec3 cell{0};    // block hits: world (x, height, z)
  glm::ivec3 before{0};  // the cell in front of it
  int player = -1;       // player hits
  int part = -1;         // BODY_*
};

// A map ray's answer: found, the cell and the cell visited before it (world x, height, z).
struct map_ray_result {
  bool found = false;
  glm::ivec3 cell{0};
  glm::ivec3 before{0};
};
enum : int { MAP_RAY_SOLID = 0, MAP_RAY_FREE = 1 };
// Walks the cells from `origin` to origin + 128 · direction (Amanatides–Woo traversal).
map_ray_result map_ray(glm::vec3 origin, glm::vec3 direction, int mode);

// The nearest block or living player's body part along the ray within `range`; player `excluded` is skipped.
hit_result hit_scan(glm::vec3 origin, glm::vec3 direction, float range, int excluded);

// Whether world cell (x, height, z) is inside the map and solid.
bool hit_scan_solid(glm::ivec3 cell);
