/*
 * Moves the players in fixed ticks and answers the collision questions this needs. Each tick goes
 * over the player table, gives the living the movement step and the dead the body fall, shrinks
 * what is left of their drawn offset, and then runs the grenade hook. The movement step works on a
 * copy in map orientation and writes it back near its end. Server corrections change the simulated
 * position at once and leave the gap to the drawn offset.
 */
#include "game/player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/glm.hpp>

#include "base/text_codec.h"
#include "game/camera.h"
#include "game/game_hooks.h"
#include "game/session.h"
#include "map/map.h"
#include "map/map_world.h"
#include "sound/sound.h"


namespace {

// Tick length and the distance a velocity of one block per 1/32 s covers in one tick.
constexpr float tick = 1.0f / 60.0f;
constexpr float tick_move = 0.53333336f;
// Each tick adds this and divides by 1.0166667, so a living player's fall levels off at a speed of
// 1, which is 32 blocks per second.
constexpr float gravity = 0.016666668f;

// Acceleration by state, straight and diagonal: airborne, crouching, sneaking or aiming, sprinting, walking.
constexpr float accel_straight[5] = {0.0016666668f, 0.0050000004f, 0.008333334f, 0.021666666f, 0.016666668f};
// The straight values divided by √2: a forward and a sideways push together are then as strong as
// one straight push.
constexpr float accel_diagonal[5] = {0.0011785114f, 0.003535534f, 0.0058925566f, 0.015320647f, 0.011785113f};

// A player in map orientation for the movement step: x, y horizontal, z growing downwards.
struct map_body {
  glm::vec3 pos, vel, dir;
};

map_body to_map(const player& p) {
  return {map_point_from_world(p.position), map_dir_from_world(p.velocity), map_dir_from_world(p.orientation)};
}

void from_map(player& p, const map_body& b) {
  p.position = map_point_to_world(b.pos);
  p.velocity = map_dir_to_world(b.vel);
}


bool has(const player& p, uint8_t key) { return (p.keys & key) != 0; }

float acceleration(const player& p) {
  int state = 4;
  if (p.airborne) {
    state = 0;
  } else if (has(p, PLAYER_KEY_CROUCH)) {
    state = 1;
  } else if ((p.weapon_keys & PLAYER_WEAPON_SECONDARY && p.tool == TOOL_WEAPON) || has(p, PLAYER_KEY_SNEAK)) {
    state = 2;
  } else if (has(p, PLAYER_KEY_SPRINT)) {
    state = 3;
  }
  const bool diagonal = has(p, PLAYER_KEY_FORWARD | PLAYER_KEY_BACK) && has(p, PLAYER_KEY_LEFT | PLAYER_KEY_RIGHT);
  return diagonal ? accel_diagonal[state] : accel_straight[state];
}

void push(const player& p, map_body& b, float a) {
  // The forward push uses the view direction as it is and weakens as the view tilts: at 60° up or
  // down it is halved. The sideways push is divided by the horizontal length and keeps its full
  // strength.
  if (has(p, PLAYER_KEY_FORWARD)) {
    b.vel.x += b.dir.x * a;
    b.vel.y += b.dir.y * a;
  } else if (has(p, PLAYER_KEY_BACK)) {
    b.vel.x -= b.dir.x * a;
    b.vel.y -= b.dir.y * a;
  }
  const float length = std::sqrt(b.dir.x * b.dir.x + b.dir.y * b.dir.y);
  if (length <= 0.0f) return;
  if (has(p, PLAYER_KEY_LEFT)) {
    b.vel.x += a * b.dir.y / length;
    b.vel.y -= a * b.dir.x / length;
  } else if (has(p, PLAYER_KEY_RIGHT)) {
    b.vel.x -= a * b.dir.y / length;
    b.vel.y += a * b.dir.x / length;
  }
}

// Whether the body's side at (x0, y0) and (x1, y1) is blocked at any of the depths from h + size
// down in steps of 0.9.
bool side_blocked(float x0, float y0, float x1, float y1, float h, float size) {
  // Standing (1.35) tests 1.35, 0.45, -0.45 and -1.35; crouching (0.9) tests 0.9, 0 and -0.9. The
  // limit of -1.36 leaves room for rounding, so the last standing depth is not lost.
  for (float d = size; d >= -1.36f; d -= 0.9f)
    if (clip_point(x0, y0, h + d) || clip_point(x1, y1, h + d)) return true;
  return false;
}

// The one-block step up at the same two points: free at all four raised depths.
bool step_up_free(float x0, float y0, float x1, float y1, float h) {
  // The standing depths of side_blocked, each raised by one block.
  for (float d : {0.35f, -0.55f, -1.45f, -2.35f})
    if (clip_point(x0, y0, h + d) || clip_point(x1, y1, h + d)) return false;
  return true;
}

bool corners_blocked(float x, float y, float depth) {
  return clip_point(x - 0.45f, y - 0.45f, depth) || clip_point(x - 0.45f, y + 0.45f, depth) ||
         clip_point(x + 0.45f, y - 0.45f, depth) || clip_point(x + 0.45f, y + 0.45f, depth);
}

// Plays a sound of player `id`'s step: local for the local first-person player, else at `at`.
void play_at(int id, bool local, const sound& s, glm::vec3 at) {
  if (local)
    sound_play_local(s);
  else
    sound_play(0, s, id, at.x, at.y, at.z);
}

void play_footstep(int id, const player& p, bool local) {
  sound* const* set = p.wading ? sound_wades : sound_footsteps;
  const sound& s = *set[std::rand() % 4];
  if (local)
    sound_play_local(s);
  else
    sound_play_attached(s, id);
}

// Moves along x (axis 0) or y (axis 1); returns the new climb flag.
bool move_axis(const player& p, map_body& b, int axis, float target, float h, float size, bool climb) {
  const int other = 1 - axis;
  // The two test points are the corners of the body's leading side, 0.45 from its centre.
  const float q = b.vel[axis] < 0.0f ? -0.45f : 0.45f;
  glm::vec2 a, c;
  a[axis] = target + q;
  c[axis] = target + q;
  a[other] = b.pos[other] - 0.45f;
  c[other] = b.pos[other] + 0.45f;
  if (!side_blocked(a.x, a.y, c.x, c.y, h, size)) {
    b.pos[axis] = target;
    return climb;
  }
  // z grows downwards, so a view tilted 30° or more below the horizon rules out the step up.
  const bool may_climb = !has(p, PLAYER_KEY_CROUCH) && !has(p, PLAYER_KEY_SPRINT) && b.dir.z < 0.5f;
  if (climb) return climb;  // already stepping up this tick: the blocked axis stays, keeping its speed
  if (may_climb && step_up_free(a.x, a.y, c.x, c.y, h)) {
    b.pos[axis] = target;
    return true;
  }
  b.vel[axis] = 0.0f;
  return false;
}

// Where a sound attached to a player plays: present players only.
bool player_sound_position(int id, glm::vec3* position, glm::vec3* velocity) {
  if (id < 0 || id >= player_count || !session_map.players[size_t(id)].present) return false;
  *position = session_map.players[size_t(id)].position;
  *velocity = session_map.players[size_t(id)].velocity;
  return true;
}

}  // namespace

// The mask keeps an id outside the table within its 256 records: -1 gives record 255.
player& player_local() { return session_map.players[size_t(session_map.local_player_id & 255)]; }

std::string player_name(const player& p) { return text_codec_decode(std::string_view(p.name.data(), strnlen(p.name.data(), 16))); }

void player_set_name(player& p, const std::string& name) {
  // Clearing first removes the rest of a longer old name and keeps the 17th byte NUL.
  p.name.fill(0);
  const size_t n = std::min(strnlen(name.data(), name.size()), size_t(16));
  std::memcpy(p.name.data(), name.data(), n);
}

void player_start() { sound_hooks.player_position = player_sound_position; }

void player_correct(player& p, glm::vec3 at) {
  const glm::vec3 moved = at - p.position;
  // The figure is drawn at position plus offset, so taking the move off the offset leaves it where
  // it was: for a move from 10 to 12 the offset becomes -2, closed at 2 / 0.15, about 13.3 blocks
  // per second.
  const glm::vec3 gap = p.draw_offset - moved;
  p.position = at;
  p.eye_position += moved;  // the simulated eye moves with the body; the drawn figure does not
  // Once a correction is drawn at once, the ones after it before the next tick are too: after a
  // stall, a burst of queued corrections goes to the newest at once instead of sliding on from the first.
  const bool too_wide = !(std::hypot(gap.x, gap.z) <= player_smooth_limit && std::fabs(gap.y) <= player_smooth_limit_height);
  if (!p.placed || p.placed_at_once || too_wide) {
    player_place(p, at);
    p.placed_at_once = 1;
    return;
  }
  p.draw_offset = gap;
  p.draw_offset_rate = glm::length(gap) / player_smooth_time;
}

void player_place(player& p, glm::vec3 at) {
  p.position = at;
  p.eye_position = at;
  p.draw_offset = glm::vec3(0.0f);
  p.draw_offset_rate = 0.0f;
  p.placed = 1;
}

void player_smooth_step(player& p, float t) {
  p.placed_at_once = 0;
  const float length = glm::length(p.draw_offset);
  const float left = length - p.draw_offset_rate * t;
  p.draw_offset = left > 0.0f ? p.draw_offset * (left / length) : glm::vec3(0.0f);
}

glm::vec3 player_drawn_eye(const player& p) { return p.eye_position + p.draw_offset; }

glm::vec3 player_drawn_position(const player& p) { return p.position + p.draw_offset; }

void physics_tick_at(float now) {
  for (const player& p : session_map.players) {
    if (!p.present) continue;
    const int id = int(&p - session_map.players.data());
    if (p.alive)
      physics_move_player(id, now);
    else
      physics_move_body(id);
    player_smooth_step(session_map.players[size_t(id)], tick);
  }
  if (game_hooks.physics_grenade_step) game_hooks.physics_grenade_step(now);
}

void physics_move_player(int id, float now) {
  player& p = session_map.players[size_t(id)];
  const bool local = id == session_map.local_player_id && session_map.camera.mode == camera_view::first_person;
  map_body b = to_map(p);

  if (p.jump_request) {
    play_at(id, local, p.wading ? sounds.waterjump : sounds.jump, p.position);
    p.jump_request = 0;
    b.vel.z = -0.36f;
  }
  push(p, b, acceleration(p));

  b.vel.z = (b.vel.z + gravity) / 1.0166667f;
  // Kept because a collision sets the vertical speed to 0 before the landing is judged.
  const float fall_speed = b.vel.z;
  // Drag also sets the top speed: walking on dry ground settles at 0.016666668 / 0.0666667 = 0.25,
  // or 8 blocks per second.
  const float drag = p.wading ? 1.1f : p.airborne ? 1.0166667f : 1.0666667f;
  b.vel.x /= drag;
  b.vel.y /= drag;

  const bool crouching = has(p, PLAYER_KEY_CROUCH);
  const float size = crouching ? 0.9f : 1.35f;
  const float offset = crouching ? 0.45f : 0.9f;
  // The feet are at h + size: 2.25 blocks under the eye when standing, 1.35 when crouching.
  float h = b.pos.z + offset;
  const float nx = b.pos.x + b.vel.x * tick_move;
  const float ny = b.pos.y + b.vel.y * tick_move;

  bool climb = move_axis(p, b, 0, nx, h, size, false);
  climb = move_axis(p, b, 1, ny, h, size, climb);

  float probe;
  // A step up replaces the fall for this tick and looks for room at the head. Otherwise the feet
  // are probed when falling and the head when rising.
  if (climb) {
    b.vel.x *= 0.5f;
    b.vel.y *= 0.5f;
    p.last_climb_time = now;
    h -= 1.0f;
    probe = -1.35f;
  } else {
    h += b.vel.z * tick * 32.0f;
    probe = b.vel.z >= 0.0f ? size : -size;
  }
  // Counts as airborne until the feet meet ground below, so walking off a ledge needs no check of
  // its own.
  p.airborne = 1;
  if (!corners_blocked(b.pos.x, b.pos.y, h + probe)) {
    b.pos.z = h - offset;
  } else {
    if (b.vel.z >= 0.0f) {
      p.airborne = 0;
      p.wading = b.pos.z > 61.0f;
    }
    b.vel.z = 0.0f;
  }

  glm::vec3 eye = b.pos;
  // The body rises a full block at once; the eye starts 0.25 · 4 = 1 block lower and catches up
  // within a quarter of a second.
  if (now - p.last_climb_time < 0.25f && !crouching) eye.z += (p.last_climb_time - now + 0.25f) * 4.0f;
  p.eye_position = map_point_to_world(eye);
  if (id == session_map.local_player_id) session_map.camera.eye_height = p.eye_position.y;

  // A vertical speed of exactly 0 marks a collision in this tick, and a positive fall speed tells
  // a landing from a bumped head.
  if (b.vel.z == 0.0f && fall_speed > 0.24f) {
    b.vel.x *= 0.5f;
    b.vel.y *= 0.5f;
    const sound& s = fall_speed > 0.58f ? sounds.fallhurt : p.wading ? sounds.waterland : sounds.land;
    play_at(id, local, s, map_point_to_world(b.pos));
  }
  from_map(p, b);

  if (!has(p, PLAYER_KEY_FORWARD | PLAYER_KEY_BACK | PLAYER_KEY_LEFT | PLAYER_KEY_RIGHT)) return;
  const float interval = has(p, PLAYER_KEY_SPRINT) ? 0.3846154f : 0.5f;
  const float speed2 = p.velocity.x * p.velocity.x + p.velocity.z * p.velocity.z;
  // The limit 0.015625 is 0.125², or 4 blocks per second. The velocity is already back in world
  // coordinates, where x and z are horizontal.
  if (now - p.last_footstep_time > interval && !crouching && !has(p, PLAYER_KEY_SNEAK) && !p.airborne &&
      speed2 > 0.015625f) {
    play_footstep(id, p, local);
    p.last_footstep_time = now;
  }
  if (now - p.last_leg_swing_time > interval) {
    p.last_leg_swing_time = now;
    p.leg_phase ^= 1;
  }
}

void physics_move_body(int id) {
  player& p = session_map.players[size_t(id)];
  p.velocity.y -= gravity;
  const glm::vec3 next = p.position + p.velocity * tick_move;
  const glm::vec3 half{0.35f, 0.075f, 0.35f};
  if (box_hits_map(next - half, next + half)) {
    // A blocked body stays where it is for this tick and bounces with 36% of its speed.
    p.velocity.x *= 0.36f;
    p.velocity.z *= 0.36f;
    p.velocity.y *= -0.36f;
  } else {
    p.position = next;
  }
}

void physics_smooth_orientations(float t) {
  const float keep = std::pow(0.9f, 60.0f * t);
  const float take = std::pow(0.1f, 60.0f * t);
  for (player& p : session_map.players) {
    if (!p.present || int(&p - session_map.players.data()) == session_map.local_player_id) continue;
    p.orientation_smooth = p.orientation_smooth * keep + p.orientation * take;
  }
}

bool clip_point(float x, float y, float z) {
  // The test is negated so that a coordinate that is not a number counts as blocked.
  if (!(x >= 0.0f && x < float(map_side) && y >= 0.0f && y < float(map_side))) return true;
  if (z < 0.0f) return false;
  if (!(z < float(map_global_depth))) return true;
  int iz = int(std::floor(z));
  if (iz == map_top) iz = map_top - 1;
  return map_global_is_solid(int32_t(std::floor(x)), int32_t(std::floor(y)), iz);
}

bool box_hits_map(glm::vec3 lo, glm::vec3 hi) {
  // Without finite bounds the conversion to cell indices below would be undefined.
  if (!(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(lo.z) && std::isfinite(hi.x) &&
        std::isfinite(hi.y) && std::isfinite(hi.z)))
    return false;
  const int limit[3] = {map_side, map_top + 1, map_side};
  int from[3], to[3];
  for (int a = 0; a < 3; a++) {
    // One cell of margin on each side lets touching blocks be found: with lo.x = 5, cell 4 ends at
    // 5 and still counts. Clamping limits the search to the map, so unlike in clip_point nothing
    // is solid beyond its sides.
    from[a] = int(std::clamp(std::floor(lo[a]) - 1.0f, 0.0f, float(limit[a])));
    to[a] = int(std::clamp(std::ceil(hi[a]) + 1.0f, 0.0f, float(limit[a])));
  }
  for (int cx = from[0]; cx < to[0]; cx++) {
    for (int cy = from[1]; cy < to[1]; cy++) {
      if (cy + 1 < lo.y || cy > hi.y) continue;
      for (int cz = from[2]; cz < to[2]; cz++) {
        if (cx + 1 < lo.x || cx > hi.x || cz + 1 < lo.z || cz > hi.z) continue;
        if (map_world_is_solid(cx, cy, cz)) return true;
      }
    }
  }
  return false;
}

bool player_vector_ok(glm::vec3 v, float limit) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) <= limit &&
         std::fabs(v.y) <= limit && std::fabs(v.z) <= limit;
}
