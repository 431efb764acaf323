/*
 * Repeats the shots of a player other than the local one while its primary key bit is set. Each
 * shot spends a round of that player's clip count, then takes its spread direction, scans for a
 * hit and adds the effects; last_shot_time, stamped at the end, paces the next one.
 */
#include "game/session.h"
#include "game/weapon_remote.h"

#include "base/weapon_table.h"
#include "game/effects.h"
#include "game/hit_scan.h"
#include "game/player.h"
#include "game/weapon_hits.h"
#include "sound/sound.h"

void weapon_remote_step(int id, float now) {
  if (id < 0 || id >= player_count || id == session_map.local_player_id) return;
  player& p = session_map.players[size_t(id)];
  if (!p.present || !p.alive || p.tool != TOOL_WEAPON || !(p.weapon_keys & PLAYER_WEAPON_PRIMARY)) return;
  const weapon_rules* w = weapon_get(p.weapon);
  if (!w || now - p.last_shot_time <= w->interval || p.ammo_clip <= 0) return;
  p.ammo_clip--;
  sound_play_attached(*sound_shoot_by_weapon[p.weapon], id);
  const glm::vec3 d = weapon_spread_direction(p, p.orientation);
  // The shot leaves the figure the player sees.
  const glm::vec3 eye = player_drawn_eye(p);
  const hit_result hit = hit_scan(eye, d, weapon_shot_range, id);
  tracer_add(p.weapon, eye, d * 8.0f + p.velocity);
  casing_add(p.weapon, p.casing_origin, p.casing_direction * 3.5f, p.orientation);
  // A miss or a block at height 0 leaves just the shot sound, tracer and casing.
  if (hit.kind == HIT_BLOCK && hit.cell.y > 0) {
    weapon_debris(hit.cell);
  } else if (hit.kind == HIT_PLAYER) {
    sound_play_attached(hit.part == BODY_HEAD ? sounds.whack : sounds.hitplayer, id);
    weapon_blood(session_map.players[size_t(hit.player)], hit.part);
  }
  p.last_shot_time = now;
}
