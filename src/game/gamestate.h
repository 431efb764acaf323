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

// The centre-screen notice, shown while now − start < duration.
struct notice_record {
  std::string text;      // UTF-8, at most 765 bytes
  uint32_t color = 0;    // red | green << 8 | blue << 16
  float duration = 0;    // seconds
  float start = 0;       // game clock
};

// One chat or kill-feed line.
struct text_line {
  std::string text;  // UTF-8, at most 765 bytes (255 protocol bytes decoded)
  uint32_t color = 0;
  float time = 0;
};
// Nine lines, newest first.
using text_lines = std::array<text_line, 9>;

// HUD text colours.
inline constexpr uint32_t color_red = 0x0000FF;
inline constexpr uint32_t color_yellow = 0x00FFFF;
inline constexpr uint32_t color_white = 0xFFFFFF;
// Announcements and the server's own lines: a light grey, not the red of errors.
inline constexpr uint32_t color_info = 0xD2D2D2;

// Whether a map object's wire position is a place on the map: finite, inside 512 × 512 × 64 and not
// the origin (a server leaves an object it has not placed yet at zeros, or at stale bytes).
bool gamestate_place_known(WireVec p);
// Whether team `team`'s intel lies on the ground at a known place (not carried).
bool gamestate_intel_on_ground(int team);

// Shows `text` (cut to 765 bytes, between characters) as the notice in `color` for `duration` seconds from now.
void notice_show(const std::string& text, uint32_t color, float duration);

// Moves lines 1–8 down, writes `text` (cut to 765 bytes, between characters) as the newest line; chat lines are logged.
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
