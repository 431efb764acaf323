// Where the map meets the world: the one flip between the map's cells (z = 0 at the top) and the world's (height 0 at the bottom), the global map's queries by world cell, and the colour order of its words.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "map/map.h"

// Map cells are (x, y, z) with z = 0 the top layer; world cells are (x, height, depth) with
// height = map_top − z and depth = y. World points and directions follow the same axes: a
// map point (x, y, z) is the world point (x, map_top − z, y).

// The global map's side along x and y, and its last layer (the bottom layer's z, the top layer's height).
inline constexpr int32_t map_side = int32_t(map_global_width);
inline constexpr int32_t map_top = int32_t(map_global_depth) - 1;
static_assert(map_global_width == map_global_height, "the world is square");

// The height of map layer z, and the layer of a height: the same flip both ways, wide so that
// a server's coordinates cannot overflow on the way.
constexpr int64_t map_height_of_z(int64_t z) { return map_top - z; }
constexpr int64_t map_z_of_height(int64_t height) { return map_top - height; }

// Whether map cell (x, y, z) lies in the global map (no wrap).
constexpr bool map_cell_inside(int64_t x, int64_t y, int64_t z) {
  return x >= 0 && x < map_side && y >= 0 && y < map_side && z >= 0 && z <= map_top;
}

inline glm::ivec3 map_cell_to_world(glm::ivec3 m) { return {m.x, map_top - m.z, m.y}; }
inline glm::ivec3 map_cell_from_world(glm::ivec3 w) { return {w.x, w.z, map_top - w.y}; }
inline glm::vec3 map_point_to_world(glm::vec3 m) { return {m.x, float(map_top) - m.z, m.y}; }
inline glm::vec3 map_point_from_world(glm::vec3 w) { return {w.x, w.z, float(map_top) - w.y}; }
inline glm::vec3 map_dir_to_world(glm::vec3 m) { return {m.x, -m.z, m.y}; }
inline glm::vec3 map_dir_from_world(glm::vec3 w) { return {w.x, w.z, -w.y}; }

// Whether world cell (x, height, depth) lies in the global map (no wrap).
constexpr bool map_world_inside(int64_t x, int64_t height, int64_t depth) {
  return map_cell_inside(x, depth, map_z_of_height(height));
}

// The global map at world cell (x, height, depth), under its lock: x and depth wrap around the
// map, above the top is air and below the bottom solid (as map_is_solid), colour 0 outside.
inline bool map_world_is_solid(int32_t x, int32_t height, int32_t depth) {
  return map_global_is_solid(x, depth, int32_t(map_z_of_height(height)));
}
inline uint32_t map_world_colour(int32_t x, int32_t height, int32_t depth) {
  return map_global_get_colour(x, depth, int32_t(map_z_of_height(height)));
}

// The game's colours are red | green << 8 | blue << 16; the map's words hold blue in the low
// byte and red in bits 16–23. Both ways drop the words' shade byte.
constexpr uint32_t map_colour_from_rgb(uint32_t rgb) {
  return (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu);
}
constexpr uint32_t map_colour_to_rgb(uint32_t word) { return map_colour_from_rgb(word); }
