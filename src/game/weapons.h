// The local player's weapon and tools: firing and reloading with the messages they send, the tick and the mouse presses that hand building and grenades to their own files, the tool switch and the camera point they start from.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "base/weapon_table.h"
#include "game/hit_scan.h"

// The local weapon state that the local counters do not hold (the map record's `weapon`).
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

// Fires one shot of the local player at `now` (every pellet, recoil, sound, casing).
void weapon_fire_local(float now);
// The local tool use of one tick at `now` in first person: reloading, firing, building and the grenade
// timeout; nothing while a selection screen is open.
void weapon_local_step(float now);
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

// The camera point of the local player (eye + 1.1, or 1.05 crouching).
glm::vec3 weapon_camera_point();

// Start-up: the local weapon state, the tracer hit scan and the world steps of the overlay and map objects.
void weapons_init();
// The starting ammunition of the local player's weapon (a spawn or a weapon change).
void weapon_local_refill();
