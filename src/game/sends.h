// The local player's messages to the server: the periodic key, weapon-key, tool, position and orientation sends with their last-sent copies, the tools' messages, chat and the join.
#pragma once

#include <cstdint>
#include <string_view>

#include <glm/vec3.hpp>

// What was last sent (or would have been, while sending was impossible): the map record's `sent`.
struct sends_last_record {
  uint8_t keys = 0;
  uint8_t weapon_keys = 0;
  uint8_t tool = 0;
  glm::vec3 position{0.0f};
  float position_time = 0.0f;
  glm::vec3 orientation{0.0f};
  float orientation_time = 0.0f;
};

// The periodic sends at time `now`, for a living local player on a team; nothing otherwise.
void sends_periodic_at(float now);
// The same at the game clock (the network's hook).
void sends_periodic();

// Block edit actions as the wire carries them.
enum : uint8_t { SENDS_BUILD = 0, SENDS_DESTROY = 1, SENDS_SPADE_DIG = 2 };

// The tools' messages, each sent at once. A shot sends the weapon keys when they changed since
// last sent, then the (unspread) orientation it was fired along.
void sends_shot(glm::vec3 orientation);
void sends_hit(int target, int part);
// World cells (x, height, z).
void sends_block_edit(uint8_t action, glm::ivec3 cell);
void sends_block_line(glm::ivec3 start, glm::ivec3 end);
void sends_grenade(float fuse, glm::vec3 position, glm::vec3 velocity);
void sends_reload(uint8_t clip, uint8_t reserve);

// The in-game screen's messages: a chat line (to everyone or to the team), a team or weapon change
// in game, the local player's block colour.
void sends_chat(bool team, std::string_view text);
void sends_change_team(int8_t team);
void sends_change_weapon(uint8_t weapon);
void sends_block_colour();

// Joins the game: team (0, 1 or -1 spectator) and weapon, with the configured name and the
// local player's block colour (the server answers with the spawn).
void sends_join(int8_t team, uint8_t weapon);
