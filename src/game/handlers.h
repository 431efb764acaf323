// The player side of the mirrored game state: the local player's counters, the capture progress, and the handlers of every packet that moves, spawns, kills or scores players or changes the objectives.
#pragma once

#include <cstdint>

#include "net/packet.h"

// The local player's counters and the HUD's hurt and respawn marks.
struct local_stats_record {
  uint8_t health = 100;
  uint8_t blocks = 50;
  uint8_t grenades = 3;
  uint8_t ammo_clip = 0;
  uint8_t ammo_reserve = 0;
  uint8_t reloading = 0;
  uint8_t previous_tool = 2;      // for the last-tool control
  float hurt_time = 0.0f;
  float hurt_x = 0.0f, hurt_y = 0.0f;  // where the last damage came from (horizontal)
  float death_time = 0.0f;
  uint8_t respawn_time = 0;       // seconds
  uint8_t respawn_announced = 255;  // last announced second of the countdown, 255 none
};

// Territory capture in progress (territory mode).
struct capture_progress_record {
  uint8_t territory = 0;
  uint8_t team = 0;
  float rate = 0.0f;
  float progress = 0.0f;  // 0 … 1
  float time = 0.0f;      // when it arrived
};

// Resets the local counters as state data, a spawn or a restock does: health, blocks, grenades, reloading.
void local_stats_refill();

// Installs the handler of every packet the game handles (these and those of gamestate, effects
// and block_edit) into the packet handler table (after network_init).
void game_handlers_init();

// Every handler, applied to a decoded packet.
void read_PacketPosition(const PacketPosition& p);
void read_PacketOrientation(const PacketOrientation& p);
void read_PacketPlayerMotion(const PacketPlayerMotion& p);
void read_PacketKeys(const PacketKeys& p);
void read_PacketWeaponKeys(const PacketWeaponKeys& p);
void read_PacketHealth(const PacketHealth& p);
void read_PacketTool(const PacketTool& p);
void read_PacketBlockColor(const PacketBlockColor& p);
void read_PacketPlayerInfo(const PacketPlayerInfo& p);
void read_PacketObjectMove(const PacketObjectMove& p);
void read_PacketPlayerSpawn(const PacketPlayerSpawn& p);
void read_PacketKill(const PacketKill& p);
void read_PacketPlayerLeft(const PacketPlayerLeft& p);
void read_PacketTerritoryCaptured(const PacketTerritoryCaptured& p);
void read_PacketCaptureProgress(const PacketCaptureProgress& p);
void read_PacketIntelCaptured(const PacketIntelCaptured& p);
void read_PacketIntelTaken(const PacketIntelTaken& p);
void read_PacketIntelDropped(const PacketIntelDropped& p);
void read_PacketRestock(const PacketRestock& p);
void read_PacketReload(const PacketReload& p);
void read_PacketChangeWeapon(const PacketChangeWeapon& p);
void read_PacketPlayerProperties(const PacketPlayerProperties& p);
