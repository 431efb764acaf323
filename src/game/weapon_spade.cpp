/*
 * Runs spade swings for local and remote players through the same code, picking the primary or
 * secondary swing from the weapon keys. The swing time, swing kind and armed flag in the player
 * record carry the pacing from tick to tick. Messages, block damage and the block count are
 * touched for the local player alone; the others get sound and effects.
 */
#include "game/session.h"
#include "game/weapon_spade.h"

#include <algorithm>
#include <cstdint>

#include <glm/glm.hpp>

#include "game/block_damage.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/handlers.h"
#include "game/hit_scan.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/weapon_hits.h"
#include "game/weapons.h"
#include "sound/sound.h"

namespace {

constexpr float spade_range = 4.0f;

glm::vec3 cell_centre(glm::ivec3 c) { return glm::vec3(c) + glm::vec3(0.5f); }

// Where a spade swing starts and where it goes: the camera point and the camera's own direction for
// the local player (not the smoothed orientation, which lags the view), the eye and orientation for the others.
glm::vec3 swing_origin(const player& p, int id) { return id == session_map.local_player_id ? weapon_camera_point() : p.eye_position; }
glm::vec3 swing_direction(const player& p, int id) { return id == session_map.local_player_id ? camera_direction() : p.orientation; }

void spade_primary(player& p, int id, float now) {
  const hit_result hit = hit_scan(swing_origin(p, id), swing_direction(p, id), spade_range, id);
  const bool local = id == session_map.local_player_id;
  if (hit.kind == HIT_PLAYER) {
    sound_play_attached(hit.part == BODY_HEAD ? sounds.whack : sounds.hitplayer, id);
    weapon_blood(session_map.players[size_t(hit.player)], hit.part);
    if (local) sends_hit(hit.player, BODY_MELEE);
  } else if (hit.kind == HIT_BLOCK && hit.cell.y > 0) {
    const glm::vec3 centre = cell_centre(hit.cell);
    sound_play(0, sounds.hitground, -1, centre.x, centre.y, centre.z);
    bool destroyed = false;
    // Damage is added before the height test, so a cell at height 1 takes it but is neither
    // requested nor paid for with a block.
    if (local && block_damage_add(hit.cell, 50, now) && hit.cell.y > 1) {
      block_damage_request(hit.cell, now);
      // The count stops at 50: 49 becomes 50, and 50 stays 50.
      session_map.local_stats.blocks = uint8_t(std::min(50, session_map.local_stats.blocks + 1));
      destroyed = true;
    }
    if (!destroyed) weapon_debris(hit.cell);
  } else {
    sound_play_attached(sounds.woosh, id);
  }
  p.spade_armed = 1;
  p.spade_swing_kind = 1;
  p.spade_swing_time = now;
}

void spade_secondary(player& p, int id, float now) {
  // The first step of a secondary press finds the spade unarmed, so it just arms it and starts the
  // clock; the dig comes on a later step, once more than 1 s has passed with the button held.
  if (p.spade_armed) {
    const hit_result hit = hit_scan(swing_origin(p, id), swing_direction(p, id), spade_range, id);
    if (hit.kind == HIT_BLOCK && hit.cell.y > 1) {
      const glm::vec3 centre = cell_centre(hit.cell);
      sound_play(0, sounds.hitground, -1, centre.x, centre.y, centre.z);
      if (id == session_map.local_player_id) sends_block_edit(SENDS_SPADE_DIG, hit.cell);
    } else {
      sound_play_attached(sounds.woosh, id);
    }
  }
  p.spade_armed = 1;
  p.spade_swing_kind = 2;
  p.spade_swing_time = now;
}

}  // namespace

void weapon_spade_step(int id, float now) {
  if (id < 0 || id >= player_count || (id == session_map.local_player_id && command_local.selecting)) return;
  player& p = session_map.players[size_t(id)];
  if (!p.present || p.team == TEAM_SPECTATOR) return;
  if (!(p.weapon_keys & (PLAYER_WEAPON_PRIMARY | PLAYER_WEAPON_SECONDARY))) {
    p.spade_armed = 0;
    // After a primary swing the time is kept, so quick clicking cannot beat the 0.2 s pace. After
    // a secondary one it is zeroed, so the next press need not wait out the old second.
    if (p.spade_swing_kind == 1) p.spade_swing_kind = 0;
    if (p.spade_swing_kind == 2) p.spade_swing_time = 0;
    return;
  }
  if (!p.alive || p.tool != TOOL_SPADE || now - p.last_tool_action < 0.5f) return;
  // With both buttons down the primary swing wins, even on ticks when it is still waiting for its
  // 0.2 s.
  if (p.weapon_keys & PLAYER_WEAPON_PRIMARY) {
    if (now - p.spade_swing_time > 0.2f) spade_primary(p, id, now);
  } else if (now - p.spade_swing_time > 1.0f) {
    spade_secondary(p, id, now);
  }
}
