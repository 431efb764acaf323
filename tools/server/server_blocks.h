// Block edits on the stand-in server: the checks a client's block edit or block line must pass, and their effect on the server's copy of the map.
#pragma once

#include "map/map.h"
#include "net/packet.h"

// Why an edit was refused, or BLOCK_OK.
enum BlockVerdict : uint8_t {
  BLOCK_OK,
  BLOCK_ACTION,   // not an action a client sends (0 build, 1 remove, 2 remove three stacked)
  BLOCK_OUTSIDE,  // a cell outside the map or in the two bottom layers, which clients never edit
  BLOCK_REACH,    // farther from the player than its tool reaches
  BLOCK_LENGTH,   // a line of more cells than a client builds at once
};

// The block colour a joining player builds with until it sends one of its own: like real servers,
// the stand-in server does not take the colour of the join packet.
inline constexpr WireColor server_default_block_colour{112, 112, 112};

// How far from the player's position (map coordinates) a built or dug block may be, and a shot one.
inline constexpr float server_build_reach = 8.0f;
inline constexpr float server_shot_reach = 130.0f;

// Checks a client's block edit made from `player` (its last known position).
BlockVerdict server_check_block_edit(const PacketBlockEdit& p, WireVec player);
// Checks a client's block line made from `player`.
BlockVerdict server_check_block_line(const PacketBlockLine& p, WireVec player);

// Applies a checked block edit to `world`; builds use `colour`. Action 3, the 3 x 3 x 3 cube a
// grenade takes, comes from the server itself, never from a client.
void server_apply_block_edit(map_store& world, const PacketBlockEdit& p, WireColor colour);
// Applies a checked block line to `world`: its air cells become `colour`.
void server_apply_block_line(map_store& world, const PacketBlockLine& p, WireColor colour);

// Text of a refusal for the log.
const char* server_block_verdict_name(BlockVerdict v);
