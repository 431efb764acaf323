// The block-damage table: the damage the local player's shots and swings did to blocks, and the world pass's overlay that darkens the damaged faces.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "base/list.h"
#include "render/world.h"

// One entry of the block-damage table.
struct block_damage_entry {
  int damage = 0;
  float time = 0.0f;
  float request_time = -3.4e38f;
};
// The table lives in session_effects.block_damage (game/session.h), one map long, keyed by
// z << 20 | x << 8 | height (world coordinates).
// The packed key of world cell (x, height, z).
constexpr uint32_t block_damage_key(int x, int height, int z) {
  return uint32_t(z) << 20 | uint32_t(x) << 8 | uint32_t(height);
}
// Adds `amount` to the block's entry (capped at 100) at `now`; true when a destroy request is due.
bool block_damage_add(glm::ivec3 cell, int amount, float now);
// The world pass's overlay of damaged faces (darker the more damaged) into `scene`; drops entries
// older than 10 s or of removed blocks.
void block_damage_scene(world_scene& scene);
// Empties the table (a new map).
void block_damage_clear();
// A block at 100 damage: notes the destroy request at `now` and sends it (never for a block at height 1 or 0).
void block_damage_request(glm::ivec3 cell, float now);
