/*
 * Drives the local player's weapon from ticks, button events and the server's ammunition counts.
 * Each tick either advances a reload or tries to fire, then runs the building step and the grenade
 * timeout. session_map.local_stats holds the counts that decide what may happen, and sync_ammo
 * copies them into the player record after they change. Timers in session_map.weapon and the
 * player record hold back shots after a reload, a sprint or a tool switch.
 */
#include "game/weapons.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "config/config.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/effects.h"
#include "game/block_damage.h"
#include "game/game_clock.h"
#include "game/game_hooks.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/sends.h"
#include "game/session.h"
#include "game/weapon_build.h"
#include "game/weapon_grenade.h"
#include "game/weapon_hits.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/network.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/tesselator.h"
#include "render/world.h"
#include "sound/sound.h"


namespace {

bool weapon_in_hand(const player& p) { return p.tool == TOOL_WEAPON; }
bool aiming(const player& p) { return weapon_in_hand(p) && (p.weapon_keys & PLAYER_WEAPON_SECONDARY); }
bool crouching(const player& p) { return p.keys & PLAYER_KEY_CROUCH; }

void sync_ammo() {
  player& me = player_local();
  me.ammo_clip = session_map.local_stats.ammo_clip;
  me.ammo_reserve = session_map.local_stats.ammo_reserve;
}

// Scans from the camera point along a spread direction, but sends the unspread orientation; a
// player hit goes out as a separate message. The weapon must exist, which weapon_fire_local checks
// before the first pellet.
void local_pellet(player& me, float now) {
  const weapon_rules& w = *weapon_get(me.weapon);
  const glm::vec3 eye = weapon_camera_point();
  const glm::vec3 d = weapon_spread_direction(me, me.orientation);
  const hit_result hit = hit_scan(eye, d, weapon_shot_range, session_map.local_player_id);
  sends_shot(me.orientation);
  if (hit.kind == HIT_BLOCK && hit.cell.y > 0) {
    if (block_damage_add(hit.cell, w.block_damage, now)) block_damage_request(hit.cell, now);
    weapon_debris(hit.cell);
  } else if (hit.kind == HIT_PLAYER) {
    const player& target = session_map.players[size_t(hit.player)];
    sound_play(0, hit.part == BODY_HEAD ? sounds.whack : sounds.hitplayer, hit.player, target.position.x,
               target.position.y, target.position.z);
    weapon_blood(target, hit.part);
    sends_hit(hit.player, hit.part);
  }
  tracer_add(me.weapon, eye, d * 8.0f + me.velocity);
}

void recoil(player& me, const weapon_rules& w, float now) {
  float v = w.recoil_vertical;
  const int t = int(now * 1000.0f);
  // The low nine bits of the millisecond clock give a factor from -255.5 to 255.5, and the next
  // bit flips its sign. At 1.0 s, t is 1000: 1000 & 511 is 488, the factor is 232.5, and bit 512
  // is set, so the sign stays.
  float h = w.recoil_horizontal * (float(t & 511) - 255.5f);
  if (!(t & 512)) h = -h;
  const bool moving = me.keys & (PLAYER_KEY_FORWARD | PLAYER_KEY_BACK | PLAYER_KEY_LEFT | PLAYER_KEY_RIGHT);
  if (moving && !aiming(me)) {
    v *= 2;
    h *= 2;
  }
  // Being airborne takes precedence over crouching, so a crouched player in the air gets the
  // doubling and not the halving.
  if (me.airborne) {
    v *= 2;
    h *= 2;
  } else if (crouching(me)) {
    v *= 0.5f;
    h *= 0.5f;
  }
  const float oy = me.orientation.y;
  // The root fades the sideways kick to zero as the view nears straight up or down. The max keeps
  // a y component slightly beyond 1 from giving the root of a negative number.
  camera_recoil(h * std::sqrt(std::max(0.0f, 1.0f - oy * oy * oy * oy)), v);
}

// The end of a shell reload, or the next shell's start, once a shell is in.
void shell_loaded(const weapon_rules& w, float now, bool sound) {
  // Restarting reload_start is what begins the next shell; reloading stays set until the clip is
  // full or the reserve is empty.
  if (session_map.local_stats.ammo_clip < w.clip && session_map.local_stats.ammo_reserve > 0) {
    session_map.weapon.reload_start = now;
    if (sound) sound_play_local(*sound_reload_by_weapon[player_local().weapon]);
  } else {
    session_map.local_stats.reloading = 0;
    if (sound) sound_play_local(sounds.cock);
  }
}

void reload_progress(const weapon_rules& w, float now) {
  if (now - session_map.weapon.reload_start < w.reload_time) return;
  if (!w.reload_by_shell) {
    // Moves what the clip lacks, limited by the reserve: a clip of 10 holding 4 with 3 in reserve
    // takes 3, ending at 7 and 0. The max with 0 keeps a clip above its normal size from feeding
    // rounds back.
    const int n = std::max(0, std::min<int>(session_map.local_stats.ammo_reserve, w.clip - session_map.local_stats.ammo_clip));
    session_map.local_stats.ammo_reserve = uint8_t(session_map.local_stats.ammo_reserve - n);
    session_map.local_stats.ammo_clip = uint8_t(session_map.local_stats.ammo_clip + n);
    session_map.local_stats.reloading = 0;
  } else if (session_map.weapon.reload_following) {
    // The server's shells set the pace; one a whole shell time overdue means it has stopped adding.
    if (now - session_map.weapon.reload_start < 2 * w.reload_time) return;
    session_map.local_stats.reloading = 0;
    sound_play_local(sounds.cock);
  } else {
    if (session_map.local_stats.ammo_reserve > 0 && session_map.local_stats.ammo_clip < w.clip) {
      session_map.local_stats.ammo_reserve--;
      session_map.local_stats.ammo_clip++;
    }
    shell_loaded(w, now, true);
  }
  sync_ammo();
}

// A reload in progress takes the whole step, so no shot can leave during it. Each tick of it with
// the weapon in hand also renews last_sprint_time, which delays firing by about half a second
// after the reload ends.
void fire_step(player& me, float now) {
  const weapon_rules* w = weapon_get(me.weapon);
  if (!w) return;
  if (session_map.local_stats.reloading) {
    reload_progress(*w, now);
    if (weapon_in_hand(me) && session_map.local_stats.reloading) {
      me.last_sprint_time = now;
      me.weapon_ready_time = now;
      me.weapon_lowered = 1;
    }
    return;
  }
  if (now - me.last_sprint_time < 0.5f) return;
  // The empty-clip test must come before the decrement below, which has no check of its own.
  if (!(me.weapon_keys & PLAYER_WEAPON_PRIMARY) || !weapon_in_hand(me) || session_map.local_stats.ammo_clip == 0) return;
  // A millisecond of slack: at 60 frames a second the float clock puts the sixth frame a hair short of 0.1 s.
  if (now - session_map.weapon.last_shot < w->interval - 0.001f) return;
  weapon_fire_local(now);
  session_map.local_stats.ammo_clip--;
  sync_ammo();
  session_map.weapon.last_shot = now;
}

// Adapts hit_scan to the result the tracers expect, passing -1 where shots pass the shooter's id.
tracer_hit tracer_scan(glm::vec3 origin, glm::vec3 direction, float range) {
  const hit_result h = hit_scan(origin, direction, range, -1);
  const int kind = h.kind == HIT_BLOCK ? TRACER_HIT_BLOCK : h.kind == HIT_PLAYER ? TRACER_HIT_PLAYER : TRACER_HIT_NONE;
  return {kind, h.distance, h.point};
}

}  // namespace

glm::vec3 weapon_camera_point() {
  const player& me = player_local();
  return me.eye_position + glm::vec3(0.0f, crouching(me) ? 1.05f : 1.1f, 0.0f);
}

// Neither ammunition nor the shot interval is checked or changed here; fire_step does both around
// the call. Recoil follows the pellets, so all of them leave with the same orientation before the
// camera is kicked.
void weapon_fire_local(float now) {
  player& me = player_local();
  const weapon_rules* w = weapon_get(me.weapon);
  if (!w) return;
  for (int pellet = 0; pellet < w->pellets; ++pellet) local_pellet(me, now);
  recoil(me, *w, now);
  sound_play_local(*sound_shoot_by_weapon[me.weapon]);
  casing_add(me.weapon, me.casing_origin, me.casing_direction * 3.5f, me.orientation);
}

void weapon_local_step(float now) {
  if (session_map.local_player_id < 0 || session_map.local_player_id >= player_count || command_local.selecting) return;
  player& me = player_local();
  if (!me.alive || me.team == TEAM_SPECTATOR) return;
  // Raises the weapon half a second after weapon_ready_time; a reload still running lowers it
  // again in fire_step.
  if (me.weapon_lowered && now - me.weapon_ready_time > 0.5f) me.weapon_lowered = 0;
  fire_step(me, now);
  weapon_build_step(me, now);
  weapon_grenade_timeout(me, now);
}

bool weapon_reload() {
  player& me = player_local();
  const weapon_rules* w = weapon_get(me.weapon);
  if (!w || !weapon_in_hand(me) || session_map.local_stats.ammo_reserve == 0 || session_map.local_stats.reloading) return false;
  // Nothing to load, as with a full clip, means no reload and no message.
  if (std::min(w->clip - int(session_map.local_stats.ammo_clip), std::min<int>(session_map.local_stats.ammo_reserve, w->clip)) <= 0) return false;
  session_map.local_stats.reloading = 1;
  // Each reload starts on the client's own timer; weapon_reload_counts switches it to the server's
  // pace.
  session_map.weapon.reload_following = 0;
  session_map.weapon.reload_start = game_clock_now();
  sound_play(0, *sound_reload_by_weapon[me.weapon], session_map.local_player_id, me.position.x, me.position.y, me.position.z);
  sends_reload(session_map.local_stats.ammo_clip, session_map.local_stats.ammo_reserve);
  return true;
}

// The server's counts replace the local ones even when no reload is running, for instance when the
// local timer has already finished it.
void weapon_reload_counts(uint8_t clip, uint8_t reserve) {
  const weapon_rules* w = weapon_get(player_local().weapon);
  // A shell the client has shown already (its own timer came first) gets no second sound.
  const bool added = clip > session_map.local_stats.ammo_clip;
  session_map.local_stats.ammo_clip = clip;
  session_map.local_stats.ammo_reserve = reserve;
  sync_ammo();
  if (!session_map.local_stats.reloading) return;
  if (!w || !w->reload_by_shell) {
    session_map.local_stats.reloading = 0;
    return;
  }
  // From the server's first shell on, the client follows its pace instead of its own timer.
  session_map.weapon.reload_following = 1;
  shell_loaded(*w, game_clock_now(), added);
}

void weapon_primary_press() {
  player& me = player_local();
  const float now = game_clock_now();
  if (me.tool == TOOL_WEAPON) {
    // A press breaks off a shotgun reload. Zeroing last_sprint_time and weapon_lowered removes the
    // delay the reload kept renewing, so shells already loaded can be fired at once.
    if (me.weapon == WEAPON_SHOTGUN && session_map.local_stats.reloading) {
      session_map.local_stats.reloading = 0;
      me.last_tool_action = 0;
      me.weapon_lowered = 0;
      me.last_sprint_time = 0;
    }
    if (session_map.local_stats.ammo_clip == 0 && now - me.last_tool_action >= 0.5f) {
      sound_play_local(sounds.empty);
      notice_show("RELOAD", color_red, 0.4f);
    }
  } else if (me.tool == TOOL_GRENADE) {
    weapon_grenade_pin(me, now);
  }
}

void weapon_primary_release() {
  player& me = player_local();
  if (me.tool == TOOL_GRENADE) weapon_grenade_release(me, game_clock_now());
}

void weapon_secondary_press() {
  player& me = player_local();
  if (me.tool == TOOL_BLOCK) {
    weapon_build_line_start();
  } else if (me.tool == TOOL_WEAPON && !settings.hold_down_sights && !me.weapon_lowered &&
             !(me.keys & PLAYER_KEY_SPRINT)) {
    // With hold_down_sights off, each press flips the aiming bit, so one press aims and the next
    // stops.
    me.weapon_keys ^= PLAYER_WEAPON_SECONDARY;
  }
}

void weapon_secondary_release() {
  player& me = player_local();
  // A tool switch clears line_started, so a release after switching away and back places nothing.
  if (me.tool == TOOL_BLOCK && session_map.weapon.line_started) weapon_build_line_end(me, game_clock_now());
}

void weapon_tool_switched(float now) {
  player& me = player_local();
  if (me.weapon_keys & PLAYER_WEAPON_PRIMARY) me.primary_press_time = now + 0.8f;
  if (me.weapon_keys & PLAYER_WEAPON_SECONDARY) me.secondary_press_time = now + 0.8f;
  me.last_sprint_time = now;
  me.weapon_ready_time = now;
  me.weapon_lowered = 1;
  // Set ahead of the clock, this makes the 0.5 s checks of the grenade pin and the spade pass 0.8
  // s after the switch, in step with the press times above. Guns wait 0.5 s through
  // last_sprint_time.
  me.last_tool_action = now + 0.3f;
  session_map.local_stats.reloading = 0;
  // Clearing the flag puts a pulled grenade away without throwing it or taking it off the count.
  session_map.weapon.pin_pulled = 0;
  session_map.weapon.line_started = 0;
}

// Sets both counts to zero when the weapon has no table entry.
void weapon_local_refill() {
  const player& me = player_local();
  const weapon_rules* w = weapon_get(me.weapon);
  session_map.local_stats.ammo_clip = uint8_t(w ? w->clip : 0);
  session_map.local_stats.ammo_reserve = uint8_t(w ? w->reserve : 0);
  session_map.local_stats.reloading = 0;
  sync_ammo();
}

void weapons_init() {
  session_map.weapon = {};
  block_damage_clear();
  game_hooks.effects_hit_scan = tracer_scan;
}
