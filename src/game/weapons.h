// Weapons and tools: the weapon table, the map ray and the hit scan, the local player's firing, reloading, spade, building and grenades with the packets they send, the replay of remote players' shots and swings, and the block-damage table with its overlay.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "base/list.h"
#include "map/block_line.h"
#include "render/world.h"

struct sound;


// One weapon's properties.
struct weapon_info {
  const char* name;
  int clip;
  int reserve;
  float interval;       // seconds between shots
  int pellets;
  float spread;
  int block_damage;     // per pellet
  float recoil_vertical;
  float recoil_horizontal;
  float reload_time;    // whole clip (rifle, SMG) or one shell (shotgun)
  bool reload_by_shell;
  const sound* shot_sound;
  const sound* reload_sound;
};
// The entry of weapon 0, 1 or 2; nullptr above (no clip, no interval, no sound).
const weapon_info* weapon_get(int weapon);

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

// One entry of the block-damage table.
struct block_damage_entry {
  int damage = 0;
  float time = 0.0f;
  float request_time = -3.4e38f;
};
// Damage the local player did to blocks, keyed by z << 20 | x << 8 | height (world coordinates).
extern hash_table<uint32_t, block_damage_entry, hash_of_int<uint32_t>> block_damage;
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

// The local weapon state that the local counters do not hold.
struct weapon_local_record {
  float reload_start = 0.0f;
  float last_shot = -100.0f;
  float pin_time = 0.0f;        // when the grenade's pin was pulled
  uint8_t pin_pulled = 0;
  uint8_t reload_following = 0; // the server sends this reload's shells one by one
  uint8_t line_started = 0;     // the secondary press remembered a block-line start
  glm::ivec3 line_start{0};     // world cell
  uint32_t spread_state = 1;    // the spread generator
};
extern weapon_local_record weapon_local;

// The clock the weapon code runs by (the window clock; tests may install their own).
extern float (*weapon_clock)();

// Next output (0 … 32767) of the spread generator.
int weapon_spread_next();

// Fires one shot of the local player (every pellet, recoil, sound, casing).
void weapon_fire_local();
// The local tool use of one frame in first person: reloading, firing, building and the grenade timeout.
void weapon_local_step();
// Starts a reload (the reload control); false when none may start.
bool weapon_reload();
// The server's counts for the local player (its reload packet). A shell-by-shell reload goes on
// while the server adds shells, one shell sound each, until the clip is full or the reserve empty;
// any other reload ends with them.
void weapon_reload_counts(uint8_t clip, uint8_t reserve);
// Mouse presses and releases of the local player, in first person.
void weapon_primary_press();
void weapon_primary_release();
void weapon_secondary_press();
void weapon_secondary_release();
// Tool switch bookkeeping (tool keys, automatic switches): lowers the weapon, ends a reload.
void weapon_tool_switched(float now);

// The spade step of player `id` (every present player not spectating, each frame).
void weapon_spade_step(int id);
// The replay of a remote player's shots from its relayed weapon keys.
void weapon_remote_step(int id);

// The local player's build target: a free cell from the camera within reach, or none.
map_ray_result weapon_build_target();
// Cells the build preview outlines this frame (none when nothing is to be drawn) and how many are affordable.
std::vector<glm::ivec3> weapon_preview_cells(int* affordable);
// The build preview's outlines: white for the cells the blocks held pay for, red beyond.
std::vector<world_outline> weapon_preview_outlines();

// The camera point of the local player (eye + 1.1, or 1.05 crouching).
glm::vec3 weapon_camera_point();

// Start-up: the local weapon state, the tracer hit scan and the world steps of the overlay and map objects.
void weapons_init();
// The starting ammunition of the local player's weapon (a spawn or a weapon change).
void weapon_local_refill();
