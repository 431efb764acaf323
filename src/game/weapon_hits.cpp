/*
 * Gives shots their random spread and draws the blood and debris of hits. The spread generator
 * keeps its state in session_map.weapon, so every shot that takes a direction here advances the
 * same sequence.
 */
#include "game/weapon_hits.h"

#include <cstdint>

#include <glm/glm.hpp>

#include "game/effects.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/map.h"
#include "map/map_world.h"

namespace {

constexpr uint32_t blood_colour = 0x0000FF;  // red
// Blood flies out at 3.5 blocks a second in cubes of at most 0.4 blocks.
constexpr float blood_speed = 3.5f, blood_size = 0.4f;

// Render colour (red low) of a world cell.
uint32_t cell_colour(glm::ivec3 c) { return map_colour_to_rgb(map_world_colour(c.x, c.y, c.z)); }

glm::vec3 blood_point(const player& target, int part) {
  const float raise = part == BODY_HEAD ? 1.0f : part == BODY_ARMS ? 0.25f : part == BODY_LEGS ? -1.0f : 0.0f;
  return player_drawn_eye(target) + glm::vec3(0, raise, 0);
}

}  // namespace

int weapon_spread_next() {
  // Unsigned arithmetic wraps at 32 bits, which the generator relies on; the result is bits 16 to
  // 30 of the new state.
  session_map.weapon.spread_state = session_map.weapon.spread_state * 214013u + 2531011u;
  return int((session_map.weapon.spread_state >> 16) & 0x7FFF);
}

glm::vec3 weapon_spread_direction(const player& p, glm::vec3 o) {
  const weapon_rules* w = weapon_get(p.weapon);
  float s = w ? w->spread : 0.0f;
  if (p.tool == TOOL_WEAPON && (p.weapon_keys & PLAYER_WEAPON_SECONDARY)) s *= 0.5f;
  if ((p.keys & PLAYER_KEY_CROUCH) && p.weapon != WEAPON_SHOTGUN) s *= 0.5f;
  glm::vec3 d = o;
  for (int axis = 0; axis < 3; ++axis) {
    const int r1 = weapon_spread_next(), r2 = weapon_spread_next();
    // The difference of two outputs favours small shifts and reaches at most about 2 * s on an
    // axis. The sum is not normalised afterwards.
    d[axis] += s * float(r1 - r2) / 16383.0f;
  }
  return d;
}

void weapon_blood(const player& target, int part) {
  particles_burst(blood_colour, blood_point(target, part), blood_speed, blood_size);
}

void weapon_debris(glm::ivec3 cell) { particles_debris(cell_colour(cell), glm::vec3(cell) + glm::vec3(0.5f)); }
