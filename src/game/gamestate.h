// Mirrored game state: the team table, game mode and objectives, fog colour, the centre-screen notice and the chat and kill-feed lines, with the handlers that fill them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "game/player.h"
#include "net/packet.h"

// One team: name (at most 10 characters) and colour as red, green, blue.
struct team_entry {
  std::string name;
  std::array<uint8_t, 3> color{};  // red, green, blue
};

// The two teams (0 first, 1 second), from the latest state data.
extern std::array<team_entry, 2>& game_teams;
// 0 capture the intel, 1 territory control (other values: no mode data).
extern uint8_t& game_mode;
// Capture-the-intel state, positions in wire coordinates.
extern CtfState& intel_state;
// Territory state, positions in wire coordinates.
extern TcState& territory_state;
// Fog and sky colour, red, green, blue in 0–1.
extern glm::vec3& fog_color;

// The centre-screen notice, shown while now − start < duration.
struct notice_record {
  std::string text;      // at most 255 bytes
  uint32_t color = 0;    // red | green << 8 | blue << 16
  float duration = 0;    // seconds
  float start = 0;       // game clock
};
extern notice_record& notice;

// One chat or kill-feed line.
struct text_line {
  std::string text;  // at most 255 bytes
  uint32_t color = 0;
  float time = 0;
};
// Nine lines, newest first.
using text_lines = std::array<text_line, 9>;
// Chat lines (every added line is also logged at INFO).
extern text_lines& chat_lines;
// Kill-feed lines.
extern text_lines& killfeed_lines;

// HUD text colours.
inline constexpr uint32_t color_red = 0x0000FF;
inline constexpr uint32_t color_yellow = 0x00FFFF;
inline constexpr uint32_t color_white = 0xFFFFFF;

// Whether a map object's wire position is a place on the map: finite, inside 512 × 512 × 64 and not
// the origin (a server leaves an object it has not placed yet at zeros, or at stale bytes).
bool gamestate_place_known(WireVec p);
// Whether team `team`'s intel lies on the ground at a known place (not carried).
bool gamestate_intel_on_ground(int team);

// Shows `text` (cut to 255 bytes) as the notice in `color` for `duration` seconds from now.
void notice_show(const std::string& text, uint32_t color, float duration);

// Moves lines 1–8 down, writes `text` (cut to 255 bytes) as the newest line; chat lines are logged.
void chat_add_line(text_lines& lines, const std::string& text, uint32_t color);

// Start-up, after network_init: registers the game-state packet handlers and connection hooks.
void gamestate_init();

// A connection attempt got no answer: the notice says so.
void gamestate_on_no_response();

// Game part of the state data: teams, mode data, fog, local id, overview camera, intro sound.
void read_PacketStateData_game(const PacketStateData& p);
// The whole state data: the game part, then the map part (read_PacketStateData), then the
// lifecycle list hears that the state is ready.
void gamestate_read_state_data(const PacketStateData& p);
// Chat: the server's disconnect reason and the centre-screen notices.
void read_PacketChat(const PacketChat& p);
// Fog colour change.
void read_PacketFogColor(const PacketFogColor& p);
