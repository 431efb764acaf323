// What the game layer keeps by lifetime: one record for the current map, one for the current connection, each wiped by assigning a fresh one, and the game's component of the lifecycle list.
#pragma once

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include "base/lifecycle.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/weapons.h"
#include "net/packet.h"

// Everything that belongs to one map: wiped at every map start and when the connection ends.
struct session_map_record {
  std::array<player, player_count> players;  // indexed by the server's player id
  int local_player_id = 0;                    // the server's id of the local player (state data)
  local_stats_record local_stats;
  capture_progress_record capture_progress;
  std::array<team_entry, 2> teams;            // 0 first, 1 second, from the latest state data
  uint8_t mode = GAME_MODE_CTF;               // 0 capture the intel, 1 territory control
  CtfState intel;                             // capture-the-intel state, wire coordinates
  TcState territory;                          // territory state, wire coordinates
  glm::vec3 fog{0.5f, 0.9098f, 1.0f};         // fog and sky colour, red, green, blue in 0–1
  camera_record camera;
  weapon_local_record weapon;  // the local player's weapon beyond the local counters
  sends_last_record sent;      // the last-sent copies of the periodic sends
};
extern session_map_record session_map;

// What the world shows of one map besides the map itself, each list with its own lock: wiped
// with the map record, and also when a new map is installed outside a map start (a replay
// starting over). Debris meshes are released before the wipe.
struct session_effects_record {
  entity_list<grenade> grenades{32};
  entity_list<tracer> tracers{256};
  entity_list<particle> particles{256};
  entity_list<::debris> debris{32};  // filled from the collapse worker's results by the frame loop
  // Damage the local player did to blocks, keyed by block_damage_key (world coordinates).
  hash_table<uint32_t, block_damage_entry, hash_of_int<uint32_t>> block_damage{16};
};
extern session_effects_record session_effects;

// Everything that belongs to one connection: wiped when it ends. A notice shown after the end
// (why the server ended it) is written after the wipe.
struct session_connection_record {
  text_lines chat;      // every added line is also logged at INFO
  text_lines killfeed;
  notice_record notice;
};
extern session_connection_record session_connection;

// Wipes the map record and the effects record.
void session_wipe_map();
// Wipes the effects record alone (debris meshes released first).
void session_wipe_effects();
// Wipes the connection record and, since a map does not outlive its connection, the map's state.
void session_wipe_connection();

// The game layer's part in the program's life: its handlers at start-up, the wipes at a map
// start and at a disconnect.
extern const lifecycle_component session_component;
