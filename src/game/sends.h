// The local player's messages to the server: the periodic key, weapon-key, tool, position and orientation sends with their last-sent copies, and the join.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

// What was last sent (or would have been, while sending was impossible).
struct sends_last_record {
  uint8_t keys = 0;
  uint8_t weapon_keys = 0;
  uint8_t tool = 0;
  glm::vec3 position{0.0f};
  float position_time = 0.0f;
  glm::vec3 orientation{0.0f};
  float orientation_time = 0.0f;
};
extern sends_last_record sends_last;

// The periodic sends at time `now`, for a living local player on a team; nothing otherwise.
void sends_periodic_at(float now);
// The same at the window clock (the network's hook).
void sends_periodic();

// Joins the game: team (0, 1 or -1 spectator) and weapon, with the configured name and the
// local player's block colour (the server answers with the spawn).
void sends_join(int8_t team, uint8_t weapon);
