// The player table: one record for each of the 256 server player ids, the local player's id, and the movement physics that moves them in fixed ticks of 1/60 s.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "base/weapon_table.h"

// Key bits of `player::keys`, as the wire carries them.
enum : uint8_t {
  PLAYER_KEY_FORWARD = 1 << 0,
  PLAYER_KEY_BACK = 1 << 1,
  PLAYER_KEY_LEFT = 1 << 2,
  PLAYER_KEY_RIGHT = 1 << 3,
  PLAYER_KEY_JUMP = 1 << 4,
  PLAYER_KEY_CROUCH = 1 << 5,
  PLAYER_KEY_SNEAK = 1 << 6,
  PLAYER_KEY_SPRINT = 1 << 7,
};

// Bits of `player::weapon_keys`.
enum : uint8_t {
  PLAYER_WEAPON_PRIMARY = 1 << 0,
  PLAYER_WEAPON_SECONDARY = 1 << 1,
};

// Teams and tools by their wire values (weapons: base/weapon_table.h).
inline constexpr int8_t TEAM_SPECTATOR = -1;
enum : uint8_t { TOOL_SPADE = 0, TOOL_BLOCK = 1, TOOL_WEAPON = 2, TOOL_GRENADE = 3 };

// Players the table holds (every possible wire id).
inline constexpr int player_count = 256;
// The block colour (red, green, blue) a server gives every player who joins, whatever the join
// packet says, until the player sends one of its own.
inline constexpr std::array<uint8_t, 3> player_server_block_colour{112, 112, 112};
// Length of one physics tick in seconds.
inline constexpr float physics_tick_length = 1.0f / 60.0f;
// A server correction of a remote player moves the simulated position at once; the drawn figure
// closes the gap in this many seconds, at an even speed. A gap wider than `player_smooth_limit`
// blocks across the ground (a teleport, a long stall of the link) or `player_smooth_limit_height`
// in height is drawn at once, as are a respawn and the first position of a player who joined. A
// fall or a jump the client saw differently (a drop from a ledge it had not yet walked off) stays
// a fall to the eye: height has the wider limit.
inline constexpr float player_smooth_time = 0.15f;
inline constexpr float player_smooth_limit = 3.0f;
inline constexpr float player_smooth_limit_height = 16.0f;

// One player. Positions and vectors are in world coordinates (x, height, depth).
struct player {
  std::array<char, 17> name{};        // up to 16 characters and a NUL
  glm::vec3 position{0.0f};           // the eye point the body hangs from
  glm::vec3 orientation{1.0f, 0.0f, 0.0f};   // unit view direction
  glm::vec3 orientation_smooth{1.0f, 0.0f, 0.0f};  // the filtered direction used for drawing
  glm::vec3 casing_origin{0.0f};      // the held tool's ejection point (written when drawn)
  glm::vec3 casing_direction{0.0f};   // which way shells fly
  float last_shot_time = 0.0f;        // last replayed shot (remote players)
  int ammo_clip = 0;                  // rounds in the weapon
  int ammo_reserve = 0;               // spare rounds
  float spade_swing_time = 0.0f;      // last spade swing
  uint8_t spade_armed = 0;            // spade swing state
  uint8_t spade_swing_kind = 0;       // 1 primary, 2 secondary
  int score = 0;                      // kills and intel points
  int8_t team = 0;                    // 0, 1 or -1 spectator
  uint8_t weapon = WEAPON_RIFLE;
  uint8_t tool = TOOL_WEAPON;
  uint8_t alive = 0;
  uint8_t present = 0;                // 1 while the player is on the server
  float last_tool_action = 0.0f;      // last build, throw or tool switch
  float last_sprint_time = 0.0f;      // last time the sprint bit was seen
  float weapon_ready_time = 0.0f;     // set when sprinting stops
  uint8_t weapon_lowered = 0;
  std::array<uint8_t, 3> block_color{111, 111, 111};  // red, green, blue
  uint8_t keys = 0;                   // PLAYER_KEY_* bits
  uint8_t weapon_keys = 0;            // PLAYER_WEAPON_* bits
  float primary_press_time = 0.0f;
  float secondary_press_time = 0.0f;
  uint8_t jump_request = 0;           // 1: jump at the next tick
  uint8_t airborne = 0;
  uint8_t wading = 0;                 // standing in the bottom layer
  float last_climb_time = 0.0f;       // last one-block step up
  glm::vec3 velocity{0.0f};           // blocks per 1/32 s
  glm::vec3 eye_position{0.0f};       // drawn and camera position, lowered just after a step up
  float last_footstep_time = 0.0f;
  float last_leg_swing_time = 0.0f;
  uint8_t leg_phase = 0;              // toggles with every leg swing
  glm::vec3 draw_offset{0.0f};        // drawn figure minus simulated position: what is left of the corrections
  float draw_offset_rate = 0.0f;      // blocks per second the offset shrinks by
  uint8_t placed = 0;                 // 1 once a spawn or a correction gave the position (until then one is drawn at once)
  uint8_t placed_at_once = 0;         // a correction since the last tick was drawn at once: so are the next ones
};

// The local player's record.
player& player_local();

// The player's name as text (its bytes up to the first NUL, decoded).
std::string player_name(const player& p);
// Sets the name from its protocol bytes, cut to 16 bytes and at its first NUL.
void player_set_name(player& p, const std::string& name);

// Moves remote player `p` to the server's position `at`: position and eye go there at once, the
// drawn figure stays where it was and follows over `player_smooth_time` (or goes there at once when
// the gap is wider than the limits or the player was not placed yet).
void player_correct(player& p, glm::vec3 at);
// Puts `p` at `at` with nothing to close: a spawn, a teleport, a player the client placed itself.
void player_place(player& p, glm::vec3 at);
// Closes `p`'s drawn gap over `t` seconds (run with every physics tick).
void player_smooth_step(player& p, float t);
// Where `p` is drawn, cameras follow it and its shots are seen to leave: the eye position or the
// position plus what is left of the gap after a correction.
glm::vec3 player_drawn_eye(const player& p);
glm::vec3 player_drawn_position(const player& p);

// Start-up: the sound module asks the players where a player's sounds play. (The players
// themselves live in the map record and are wiped with it.)
void player_start();

// One tick of 1/60 s at time `now` in seconds: every present player moves (or falls as a body).
void physics_tick_at(float now);

// The movement step of one living player at time `now`.
void physics_move_player(int id, float now);
// The fall of one dead body.
void physics_move_body(int id);

// Filters the drawn orientation of every present remote player over `t` seconds.
void physics_smooth_orientations(float t);

// True when map-orientation point (x, y, z) is blocked: outside the map sideways, or a solid block
// (the bottom layer is never tested, the layer above stands in); free above the map.
bool clip_point(float x, float y, float z);

// True when a solid block touches or overlaps the world-coordinate box [lo, hi].
bool box_hits_map(glm::vec3 lo, glm::vec3 hi);

// A non-finite or far-away vector read from the network: false, and nothing must be stored.
bool player_vector_ok(glm::vec3 v, float limit);
