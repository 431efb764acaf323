// Block edits: the one operation that changes a map block, the handlers of the server's block edits and block lines, and the local player's block colour as the server must hold it.
#pragma once

#include <array>
#include <cstdint>

#include "net/packet.h"

// The colour that removes a block instead of building one.
inline constexpr uint32_t block_remove = 0xFFFFFFFFu;

// Builds (colour red | green << 8 | blue << 16) or removes (block_remove) the block at world
// (x, height, z) under the map's write lock, then marks the chunks that show it dirty. False, and
// nothing done, outside the map (x, z 0 … 511, height 0 … 63).
bool map_set_block(int x, int height, int z, uint32_t colour);

// The server's block edit: build, remove one, remove three stacked, or remove a 3 × 3 × 3 cube.
void read_PacketBlockEdit(const PacketBlockEdit& p);

// The server's block line: the cells from start to end built in the player's colour.
void read_PacketBlockLine(const PacketBlockLine& p);

// Tells the server the local player's block colour. Servers give every joining player a default
// of their own whatever the join packet says, so the client sends its colour once its player has
// spawned and on every change, and both sides build in the same colour.
void block_colour_send_local();

// The local player's block colour becomes `rgb` (red, green, blue), and the server is told.
void block_colour_set_local(std::array<uint8_t, 3> rgb);
