#include "game/weapons.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "config/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/sends.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/network.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/tesselator.h"
#include "render/world.h"
#include "sound/sound.h"

hash_table<uint32_t, block_damage_entry, hash_of_int<uint32_t>> block_damage(16);
weapon_local_record weapon_local;

namespace {

float window_clock() { return float(glfwGetTime()); }

const weapon_info weapon_table[3] = {
    {"Rifle", 10, 50, 0.5f, 1, 0.006f, 50, 0.05f, 0.0001f, 2.5f, false, &sound_semishoot, &sound_semireload},
    {"SMG", 30, 120, 0.1f, 1, 0.012f, 34, 0.0125f, 0.00005f, 2.5f, false, &sound_smgshoot, &sound_smgreload},
    {"Shotgun", 6, 48, 1.0f, 8, 0.024f, 20, 0.1f, 0.0002f, 0.5f, true, &sound_shotgunshoot, &sound_shotgunreload},
};

constexpr float spade_range = 4.0f;
constexpr float shot_range = 128.0f;
constexpr float build_reach_squared = 25.0f;
constexpr uint32_t blood_colour = 0x0000FF;  // red
// Blood flies out at 3.5 blocks a second in cubes of at most 0.4 blocks.
constexpr float blood_speed = 3.5f, blood_size = 0.4f;

uint8_t local_id() { return uint8_t(local_player_id & 255); }

bool solid_cell(glm::ivec3 c) { return map_world_inside(c.x, c.y, c.z) && map_world_is_solid(c.x, c.y, c.z); }

// Render colour (red low) of a world cell.
uint32_t cell_colour(glm::ivec3 c) { return map_colour_to_rgb(map_world_colour(c.x, c.y, c.z)); }

glm::vec3 cell_centre(glm::ivec3 c) { return glm::vec3(c) + glm::vec3(0.5f); }

PacketBlockEdit block_edit_packet(uint8_t action, glm::ivec3 cell) {
  const glm::ivec3 m = map_cell_from_world(cell);
  return PacketBlockEdit{local_id(), action, m.x, m.y, m.z};
}

// Slab entry parameter of the ray into a unit cell.
float cell_entry(glm::vec3 origin, glm::vec3 direction, glm::ivec3 cell) {
  float enter = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    if (direction[axis] == 0.0f) continue;
    float t0 = (float(cell[axis]) - origin[axis]) / direction[axis];
    float t1 = (float(cell[axis] + 1) - origin[axis]) / direction[axis];
    enter = std::max(enter, std::min(t0, t1));
  }
  return enter;
}

bool weapon_in_hand(const player& p) { return p.tool == TOOL_WEAPON; }
bool aiming(const player& p) { return weapon_in_hand(p) && (p.weapon_keys & PLAYER_WEAPON_SECONDARY); }
bool crouching(const player& p) { return p.keys & PLAYER_KEY_CROUCH; }

void sync_ammo() {
  player& me = player_local();
  me.ammo_clip = local_stats.ammo_clip;
  me.ammo_reserve = local_stats.ammo_reserve;
}

glm::vec3 spread_direction(const player& p, glm::vec3 o) {
  const weapon_info* w = weapon_get(p.weapon);
  float s = w ? w->spread : 0.0f;
  if (aiming(p)) s *= 0.5f;
  if (crouching(p) && p.weapon != WEAPON_SHOTGUN) s *= 0.5f;
  glm::vec3 d = o;
  for (int axis = 0; axis < 3; ++axis) {
    const int r1 = weapon_spread_next(), r2 = weapon_spread_next();
    d[axis] += s * float(r1 - r2) / 16383.0f;
  }
  return d;
}

glm::vec3 blood_point(const player& target, int part) {
  const float raise = part == BODY_HEAD ? 1.0f : part == BODY_ARMS ? 0.25f : part == BODY_LEGS ? -1.0f : 0.0f;
  return target.eye_position + glm::vec3(0, raise, 0);
}

void request_destroy(glm::ivec3 cell, float now) {
  block_damage_entry* e = block_damage.get(block_damage_key(cell.x, cell.y, cell.z));
  if (!e) return;
  e->request_time = now;
  if (cell.y > 1) network_send_packet(block_edit_packet(1, cell));
}

void local_pellet(player& me, float now) {
  const weapon_info& w = *weapon_get(me.weapon);
  const glm::vec3 eye = weapon_camera_point();
  const glm::vec3 d = spread_direction(me, me.orientation);
  const hit_result hit = hit_scan(eye, d, shot_range, local_player_id);
  if (me.weapon_keys != sends_last.weapon_keys) {
    sends_last.weapon_keys = me.weapon_keys;
    network_send_packet(PacketWeaponKeys{local_id(), uint8_t(me.weapon_keys & 3)});
  }
  network_send_packet(PacketOrientation{world_to_wire_dir(me.orientation)});
  if (hit.kind == HIT_BLOCK && hit.cell.y > 0) {
    if (block_damage_add(hit.cell, w.block_damage, now)) request_destroy(hit.cell, now);
    particles_debris(cell_colour(hit.cell), cell_centre(hit.cell));
  } else if (hit.kind == HIT_PLAYER) {
    const player& target = players[size_t(hit.player)];
    sound_play(0, hit.part == BODY_HEAD ? sound_whack : sound_hitplayer, hit.player, target.position.x,
               target.position.y, target.position.z);
    particles_burst(blood_colour, blood_point(target, hit.part), blood_speed, blood_size);
    network_send_packet(PacketHit{uint8_t(hit.player), uint8_t(hit.part)});
  }
  tracer_add(me.weapon, eye, d * 8.0f + me.velocity);
}

void recoil(player& me, const weapon_info& w, float now) {
  float v = w.recoil_vertical;
  const int t = int(now * 1000.0f);
  float h = w.recoil_horizontal * (float(t & 511) - 255.5f);
  if (!(t & 512)) h = -h;
  const bool moving = me.keys & (PLAYER_KEY_FORWARD | PLAYER_KEY_BACK | PLAYER_KEY_LEFT | PLAYER_KEY_RIGHT);
  if (moving && !aiming(me)) {
    v *= 2;
    h *= 2;
  }
  if (me.airborne) {
    v *= 2;
    h *= 2;
  } else if (crouching(me)) {
    v *= 0.5f;
    h *= 0.5f;
  }
  const float oy = me.orientation.y;
  camera_yaw += h * std::sqrt(std::max(0.0f, 1.0f - oy * oy * oy * oy));
  camera_pitch = std::clamp(camera_pitch - v, 0.005f, 3.14f);
  camera_yaw = std::fmod(camera_yaw, 6.283f);
  if (camera_yaw < 0) camera_yaw += 6.283f;
}

// The end of a shell reload, or the next shell's start, once a shell is in.
void shell_loaded(const weapon_info& w, float now, bool sound) {
  if (local_stats.ammo_clip < w.clip && local_stats.ammo_reserve > 0) {
    weapon_local.reload_start = now;
    if (sound) sound_play_local(sound_shotgunreload);
  } else {
    local_stats.reloading = 0;
    if (sound) sound_play_local(sound_cock);
  }
}

void reload_progress(const weapon_info& w, float now) {
  if (now - weapon_local.reload_start < w.reload_time) return;
  if (!w.reload_by_shell) {
    const int n = std::max(0, std::min<int>(local_stats.ammo_reserve, w.clip - local_stats.ammo_clip));
    local_stats.ammo_reserve = uint8_t(local_stats.ammo_reserve - n);
    local_stats.ammo_clip = uint8_t(local_stats.ammo_clip + n);
    local_stats.reloading = 0;
  } else if (weapon_local.reload_following) {
    // The server's shells set the pace; one a whole shell time overdue means it has stopped adding.
    if (now - weapon_local.reload_start < 2 * w.reload_time) return;
    local_stats.reloading = 0;
    sound_play_local(sound_cock);
  } else {
    if (local_stats.ammo_reserve > 0 && local_stats.ammo_clip < w.clip) {
      local_stats.ammo_reserve--;
      local_stats.ammo_clip++;
    }
    shell_loaded(w, now, true);
  }
  sync_ammo();
}

void fire_step(player& me, float now) {
  const weapon_info* w = weapon_get(me.weapon);
  if (!w) return;
  if (local_stats.reloading) {
    reload_progress(*w, now);
    if (weapon_in_hand(me) && local_stats.reloading) {
      me.last_sprint_time = now;
      me.weapon_ready_time = now;
      me.weapon_lowered = 1;
    }
    return;
  }
  if (now - me.last_sprint_time < 0.5f) return;
  if (!(me.weapon_keys & PLAYER_WEAPON_PRIMARY) || !weapon_in_hand(me) || local_stats.ammo_clip == 0) return;
  // A millisecond of slack: at 60 frames a second the float clock puts the sixth frame a hair short of 0.1 s.
  if (now - weapon_local.last_shot < w->interval - 0.001f) return;
  weapon_fire_local();
  local_stats.ammo_clip--;
  sync_ammo();
  weapon_local.last_shot = now;
}

// A valid build target within reach of the camera, not the camera's own column at or just below it.
bool build_target_ok(const map_ray_result& r) {
  if (!r.found || r.cell.y <= 1) return false;
  const glm::vec3 cam = weapon_camera_point();
  const glm::vec3 d = glm::vec3(r.cell) - cam;
  if (glm::dot(d, d) >= build_reach_squared) return false;
  const glm::ivec3 c{int(std::floor(cam.x)), int(std::floor(cam.y)), int(std::floor(cam.z))};
  return !(r.cell.x == c.x && r.cell.z == c.z && (r.cell.y == c.y || r.cell.y == c.y - 1));
}

void build_step(player& me, float now) {
  if (me.tool != TOOL_BLOCK || !(me.weapon_keys & PLAYER_WEAPON_PRIMARY)) return;
  if (now - me.last_tool_action < 0.5f || local_stats.blocks == 0) return;
  const map_ray_result target = weapon_build_target();
  if (!target.found) return;
  me.last_tool_action = now;
  local_stats.blocks--;
  network_send_packet(block_edit_packet(0, target.cell));
}

void throw_grenade(player& me, float fuse, glm::vec3 velocity, float now) {
  local_stats.grenades--;
  const glm::vec3 position = me.position;
  network_send_packet(PacketGrenade{local_id(), fuse, world_to_wire_point(position), world_to_wire_dir(velocity)});
  grenade_add(uint8_t(me.team == 0 || me.team == 1 ? me.team : 255), fuse, position, velocity);
  me.last_tool_action = now;
}

void grenade_timeout(player& me, float now) {
  if (me.tool != TOOL_GRENADE || !weapon_local.pin_pulled || local_stats.grenades == 0) return;
  if (now - weapon_local.pin_time <= 3.0f) return;
  throw_grenade(me, 0.0f, glm::vec3(0.0f), now);
  // The next grenade is in hand with its pin pulled now: held on, it drops in turn; released, it is thrown.
  weapon_local.pin_time = now;
}

block_cell to_map_cell(glm::ivec3 c) {
  const glm::ivec3 m = map_cell_from_world(c);
  return {m.x, m.y, m.z};
}
glm::ivec3 to_world_cell(block_cell c) { return map_cell_to_world({c.x, c.y, c.z}); }

std::vector<glm::ivec3> line_cells(glm::ivec3 start, glm::ivec3 end) {
  std::vector<glm::ivec3> cells;
  for (const block_cell& c : block_line(to_map_cell(start), to_map_cell(end))) cells.push_back(to_world_cell(c));
  return cells;
}

// Where a spade swing starts and where it goes: the camera point and the camera's own direction for
// the local player (not the smoothed orientation, which lags the view), the eye and orientation for the others.
glm::vec3 swing_origin(const player& p, int id) { return id == local_player_id ? weapon_camera_point() : p.eye_position; }
glm::vec3 swing_direction(const player& p, int id) { return id == local_player_id ? camera_direction() : p.orientation; }

void spade_primary(player& p, int id, float now) {
  const hit_result hit = hit_scan(swing_origin(p, id), swing_direction(p, id), spade_range, id);
  const bool local = id == local_player_id;
  if (hit.kind == HIT_PLAYER) {
    sound_play_attached(hit.part == BODY_HEAD ? sound_whack : sound_hitplayer, id);
    particles_burst(blood_colour, blood_point(players[size_t(hit.player)], hit.part), blood_speed, blood_size);
    if (local) network_send_packet(PacketHit{uint8_t(hit.player), uint8_t(BODY_MELEE)});
  } else if (hit.kind == HIT_BLOCK && hit.cell.y > 0) {
    const glm::vec3 centre = cell_centre(hit.cell);
    sound_play(0, sound_hitground, -1, centre.x, centre.y, centre.z);
    bool destroyed = false;
    if (local && block_damage_add(hit.cell, 50, now) && hit.cell.y > 1) {
      request_destroy(hit.cell, now);
      local_stats.blocks = uint8_t(std::min(50, local_stats.blocks + 1));
      destroyed = true;
    }
    if (!destroyed) particles_debris(cell_colour(hit.cell), centre);
  } else {
    sound_play_attached(sound_woosh, id);
  }
  p.spade_armed = 1;
  p.spade_swing_kind = 1;
  p.spade_swing_time = now;
}

void spade_secondary(player& p, int id, float now) {
  if (p.spade_armed) {
    const hit_result hit = hit_scan(swing_origin(p, id), swing_direction(p, id), spade_range, id);
    if (hit.kind == HIT_BLOCK && hit.cell.y > 1) {
      const glm::vec3 centre = cell_centre(hit.cell);
      sound_play(0, sound_hitground, -1, centre.x, centre.y, centre.z);
      if (id == local_player_id) network_send_packet(block_edit_packet(2, hit.cell));
    } else {
      sound_play_attached(sound_woosh, id);
    }
  }
  p.spade_armed = 1;
  p.spade_swing_kind = 2;
  p.spade_swing_time = now;
}

tracer_hit tracer_scan(glm::vec3 origin, glm::vec3 direction, float range) {
  const hit_result h = hit_scan(origin, direction, range, -1);
  const int kind = h.kind == HIT_BLOCK ? TRACER_HIT_BLOCK : h.kind == HIT_PLAYER ? TRACER_HIT_PLAYER : TRACER_HIT_NONE;
  return {kind, h.distance, h.point};
}

tesselator overlay;

}  // namespace

float (*weapon_clock)() = window_clock;

const weapon_info* weapon_get(int weapon) { return weapon >= 0 && weapon <= 2 ? &weapon_table[weapon] : nullptr; }

int weapon_spread_next() {
  weapon_local.spread_state = weapon_local.spread_state * 214013u + 2531011u;
  return int((weapon_local.spread_state >> 16) & 0x7FFF);
}

map_ray_result map_ray(glm::vec3 origin, glm::vec3 direction, int mode) {
  map_ray_result r;
  glm::ivec3 cell{int(std::floor(origin.x)), int(std::floor(origin.y)), int(std::floor(origin.z))};
  if (cell.x < 0 || cell.x >= map_side || cell.z < 0 || cell.z >= map_side || cell.y < 0) return r;
  if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z)) return r;
  const glm::vec3 segment = direction * 128.0f;
  glm::ivec3 step{0};
  glm::vec3 next{FLT_MAX}, delta{FLT_MAX};
  for (int axis = 0; axis < 3; ++axis) {
    if (segment[axis] > 0) {
      step[axis] = 1;
      delta[axis] = 1.0f / segment[axis];
      next[axis] = (float(cell[axis] + 1) - origin[axis]) * delta[axis];
    } else if (segment[axis] < 0) {
      step[axis] = -1;
      delta[axis] = -1.0f / segment[axis];
      next[axis] = (origin[axis] - float(cell[axis])) * delta[axis];
    }
  }
  glm::ivec3 before = cell;
  if (mode == MAP_RAY_SOLID && solid_cell(cell)) return {true, cell, cell};
  for (int guard = 0; guard < 3 * 130; ++guard) {
    const int axis = next.x <= next.y && next.x <= next.z ? 0 : next.y <= next.z ? 1 : 2;
    if (next[axis] > 1.0f) return r;
    before = cell;
    cell[axis] += step[axis];
    next[axis] += delta[axis];
    if (solid_cell(cell)) {
      if (mode == MAP_RAY_SOLID) return {true, cell, before};
      return {true, before, cell};
    }
  }
  return r;
}

hit_result hit_scan(glm::vec3 origin, glm::vec3 direction, float range, int excluded) {
  hit_result best;
  float best_distance = FLT_MAX;
  const map_ray_result r = map_ray(origin, direction, MAP_RAY_SOLID);
  if (r.found && glm::length(glm::vec3(r.cell) - origin) <= range) {
    best.kind = HIT_BLOCK;
    best.cell = r.cell;
    best.before = r.before;
    best_distance = cell_entry(origin, direction, r.cell) * glm::length(direction);
    best.distance = best_distance;
    best.point = origin + glm::normalize(direction) * best_distance;
  }
  for (int id = 0; id < player_count; ++id) {
    const player& p = players[size_t(id)];
    if (id == excluded || !p.present || !p.alive || p.team == TEAM_SPECTATOR) continue;
    const glm::vec2 flat{p.position.x - origin.x, p.position.z - origin.z};
    if (glm::length(flat) >= range) continue;
    float distance;
    const int part = body_hits_nearest(player_hit_boxes(p, id, origin, direction), &distance);
    if (part < 0 || distance >= best_distance) continue;
    best_distance = distance;
    best = hit_result{HIT_PLAYER, distance, p.position, {}, {}, id, part};
  }
  return best;
}

bool block_damage_add(glm::ivec3 cell, int amount, float now) {
  const uint32_t key = block_damage_key(cell.x, cell.y, cell.z);
  block_damage_entry* e = block_damage.get(key);
  if (!e) e = block_damage.put(key, block_damage_entry{});
  e->damage = std::min(100, e->damage + amount);
  e->time = now;
  return e->damage >= 100 && now - e->request_time > 5.0f;
}

void block_damage_scene(world_scene& scene) {
  if (overlay.vertex_type != TESSELATOR_VERTEX_F32 || overlay.capacity == 0) tesselator_create(overlay, TESSELATOR_VERTEX_F32, 0);
  overlay.quad_count = 0;
  const float now = weapon_clock();
  constexpr int faces[6] = {4, 5, 0, 1, 3, 2};  // −Z, +Z, −X, +X, top, bottom
  block_damage.remove_if([&](uint32_t key, const block_damage_entry& e) {
    const glm::ivec3 c{int(key >> 8 & 511), int(key & 255), int(key >> 20 & 511)};
    if (now - e.time > 10.0f || !solid_cell(c)) return true;
    tesselator_set_colour(overlay, uint32_t(int(float(e.damage) * 1.9125f)) << 24);
    for (int f : faces) tesselator_add_cube_face(overlay, f, float(c.x), float(c.y), float(c.z), 1.0f);
    return false;
  });
  if (overlay.quad_count > 0) scene.block_damage = &overlay;
}

void block_damage_clear() {
  block_damage.remove_if([](uint32_t, const block_damage_entry&) { return true; });
}

glm::vec3 weapon_camera_point() {
  const player& me = player_local();
  return me.eye_position + glm::vec3(0.0f, crouching(me) ? 1.05f : 1.1f, 0.0f);
}

void weapon_fire_local() {
  player& me = player_local();
  const weapon_info* w = weapon_get(me.weapon);
  if (!w) return;
  const float now = weapon_clock();
  for (int pellet = 0; pellet < w->pellets; ++pellet) local_pellet(me, now);
  recoil(me, *w, now);
  sound_play_local(*w->shot_sound);
  casing_add(me.weapon, me.casing_origin, me.casing_direction * 3.5f, me.orientation);
}

void weapon_local_step() {
  if (local_player_id < 0 || local_player_id >= player_count) return;
  player& me = player_local();
  if (!me.alive || me.team == TEAM_SPECTATOR) return;
  const float now = weapon_clock();
  if (me.weapon_lowered && now - me.weapon_ready_time > 0.5f) me.weapon_lowered = 0;
  fire_step(me, now);
  build_step(me, now);
  grenade_timeout(me, now);
}

bool weapon_reload() {
  player& me = player_local();
  const weapon_info* w = weapon_get(me.weapon);
  if (!w || !weapon_in_hand(me) || local_stats.ammo_reserve == 0 || local_stats.reloading) return false;
  if (std::min(w->clip - int(local_stats.ammo_clip), std::min<int>(local_stats.ammo_reserve, w->clip)) <= 0) return false;
  local_stats.reloading = 1;
  weapon_local.reload_following = 0;
  weapon_local.reload_start = weapon_clock();
  sound_play(0, *w->reload_sound, local_player_id, me.position.x, me.position.y, me.position.z);
  network_send_packet(PacketReload{local_id(), local_stats.ammo_clip, local_stats.ammo_reserve});
  return true;
}

void weapon_reload_counts(uint8_t clip, uint8_t reserve) {
  const weapon_info* w = weapon_get(player_local().weapon);
  // A shell the client has shown already (its own timer came first) gets no second sound.
  const bool added = clip > local_stats.ammo_clip;
  local_stats.ammo_clip = clip;
  local_stats.ammo_reserve = reserve;
  sync_ammo();
  if (!local_stats.reloading) return;
  if (!w || !w->reload_by_shell) {
    local_stats.reloading = 0;
    return;
  }
  // From the server's first shell on, the client follows its pace instead of its own timer.
  weapon_local.reload_following = 1;
  shell_loaded(*w, weapon_clock(), added);
}

void weapon_primary_press() {
  player& me = player_local();
  const float now = weapon_clock();
  if (me.tool == TOOL_WEAPON) {
    if (me.weapon == WEAPON_SHOTGUN && local_stats.reloading) {
      local_stats.reloading = 0;
      me.last_tool_action = 0;
      me.weapon_lowered = 0;
      me.last_sprint_time = 0;
    }
    if (local_stats.ammo_clip == 0 && now - me.last_tool_action >= 0.5f) {
      sound_play_local(sound_empty);
      notice_show("RELOAD", color_red, 0.4f);
    }
  } else if (me.tool == TOOL_GRENADE && local_stats.grenades > 0 && now - me.last_tool_action >= 0.5f) {
    sound_play_local(sound_pin);
    weapon_local.pin_time = now;
    weapon_local.pin_pulled = 1;
    me.primary_press_time = now;
  }
}

void weapon_primary_release() {
  player& me = player_local();
  if (me.tool != TOOL_GRENADE || !weapon_local.pin_pulled || local_stats.grenades == 0) return;
  weapon_local.pin_pulled = 0;
  const float now = weapon_clock();
  float fuse = 3.0f - (now - weapon_local.pin_time);
  glm::vec3 velocity{0.0f};
  if (fuse > 0)
    velocity = me.orientation + me.velocity;
  else
    fuse = 0;
  throw_grenade(me, fuse, velocity, now);
}

void weapon_secondary_press() {
  player& me = player_local();
  if (me.tool == TOOL_BLOCK) {
    const map_ray_result target = weapon_build_target();
    weapon_local.line_started = target.found;
    if (target.found) weapon_local.line_start = target.cell;
  } else if (me.tool == TOOL_WEAPON && !settings.hold_down_sights && !me.weapon_lowered &&
             !(me.keys & PLAYER_KEY_SPRINT)) {
    me.weapon_keys ^= PLAYER_WEAPON_SECONDARY;
  }
}

void weapon_secondary_release() {
  player& me = player_local();
  if (me.tool != TOOL_BLOCK || !weapon_local.line_started) return;
  weapon_local.line_started = 0;
  const float now = weapon_clock();
  me.last_tool_action = now;  // with or without a target
  const map_ray_result target = weapon_build_target();
  if (!target.found) return;
  const std::vector<glm::ivec3> cells = line_cells(weapon_local.line_start, target.cell);
  if (!cells.empty() && local_stats.blocks >= cells.size()) {
    const block_cell s = to_map_cell(cells.front()), e = to_map_cell(cells.back());
    network_send_packet(PacketBlockLine{local_id(), s.x, s.y, s.z, e.x, e.y, e.z});
    local_stats.blocks = uint8_t(local_stats.blocks - cells.size());
  }
}

void weapon_tool_switched(float now) {
  player& me = player_local();
  if (me.weapon_keys & PLAYER_WEAPON_PRIMARY) me.primary_press_time = now + 0.8f;
  if (me.weapon_keys & PLAYER_WEAPON_SECONDARY) me.secondary_press_time = now + 0.8f;
  me.last_sprint_time = now;
  me.weapon_ready_time = now;
  me.weapon_lowered = 1;
  me.last_tool_action = now + 0.3f;
  local_stats.reloading = 0;
  weapon_local.pin_pulled = 0;
  weapon_local.line_started = 0;
}

void weapon_spade_step(int id) {
  if (id < 0 || id >= player_count) return;
  player& p = players[size_t(id)];
  if (!p.present || p.team == TEAM_SPECTATOR) return;
  const float now = weapon_clock();
  if (!(p.weapon_keys & (PLAYER_WEAPON_PRIMARY | PLAYER_WEAPON_SECONDARY))) {
    p.spade_armed = 0;
    if (p.spade_swing_kind == 1) p.spade_swing_kind = 0;
    if (p.spade_swing_kind == 2) p.spade_swing_time = 0;
    return;
  }
  if (!p.alive || p.tool != TOOL_SPADE || now - p.last_tool_action < 0.5f) return;
  if (p.weapon_keys & PLAYER_WEAPON_PRIMARY) {
    if (now - p.spade_swing_time > 0.2f) spade_primary(p, id, now);
  } else if (now - p.spade_swing_time > 1.0f) {
    spade_secondary(p, id, now);
  }
}

void weapon_remote_step(int id) {
  if (id < 0 || id >= player_count || id == local_player_id) return;
  player& p = players[size_t(id)];
  if (!p.present || !p.alive || p.tool != TOOL_WEAPON || !(p.weapon_keys & PLAYER_WEAPON_PRIMARY)) return;
  const weapon_info* w = weapon_get(p.weapon);
  const float now = weapon_clock();
  if (!w || now - p.last_shot_time <= w->interval || p.ammo_clip <= 0) return;
  p.ammo_clip--;
  sound_play_attached(*w->shot_sound, id);
  const glm::vec3 d = spread_direction(p, p.orientation);
  const hit_result hit = hit_scan(p.eye_position, d, shot_range, id);
  tracer_add(p.weapon, p.eye_position, d * 8.0f + p.velocity);
  casing_add(p.weapon, p.casing_origin, p.casing_direction * 3.5f, p.orientation);
  if (hit.kind == HIT_BLOCK && hit.cell.y > 0) {
    particles_debris(cell_colour(hit.cell), cell_centre(hit.cell));
  } else if (hit.kind == HIT_PLAYER) {
    sound_play_attached(hit.part == BODY_HEAD ? sound_whack : sound_hitplayer, id);
    particles_burst(blood_colour, blood_point(players[size_t(hit.player)], hit.part), blood_speed, blood_size);
  }
  p.last_shot_time = now;
}

map_ray_result weapon_build_target() {
  const player& me = player_local();
  map_ray_result r = map_ray(weapon_camera_point(), me.orientation, MAP_RAY_FREE);
  if (!build_target_ok(r)) r.found = false;
  return r;
}

std::vector<glm::ivec3> weapon_preview_cells(int* affordable) {
  *affordable = 0;
  if (local_player_id < 0 || local_player_id >= player_count) return {};
  const player& me = player_local();
  if (me.tool != TOOL_BLOCK || (me.keys & PLAYER_KEY_SPRINT) || !me.alive || camera_mode != camera_view::first_person) return {};
  const map_ray_result target = weapon_build_target();
  if (!target.found || target.cell.y < 2) return {};
  *affordable = local_stats.blocks;
  if (weapon_local.line_started && (me.weapon_keys & PLAYER_WEAPON_SECONDARY))
    return line_cells(weapon_local.line_start, target.cell);
  return {target.cell};
}

std::vector<world_outline> weapon_preview_outlines() {
  int affordable = 0;
  const std::vector<glm::ivec3> cells = weapon_preview_cells(&affordable);
  std::vector<world_outline> outlines;
  for (size_t i = 0; i < cells.size(); ++i)
    outlines.push_back({cells[i], int(i) < affordable ? glm::vec3(1, 1, 1) : glm::vec3(1, 0, 0)});
  return outlines;
}

void weapon_local_refill() {
  const player& me = player_local();
  local_stats.ammo_clip = uint8_t(weapon_default_clip(me.weapon));
  local_stats.ammo_reserve = uint8_t(weapon_default_reserve(me.weapon));
  local_stats.reloading = 0;
  sync_ammo();
}

void weapons_init() {
  weapon_local = {};
  block_damage_clear();
  effects_hit_scan = tracer_scan;
}
