/*
 * Moves the camera once per step according to its mode and builds the view matrix from the result.
 * camera_update_at writes the position and velocity in session_map.camera; camera_apply reads the
 * position together with the yaw and pitch that mouse look and recoil change. In first person the
 * step also drives the local player: held controls become key bits, crouching shifts the body and
 * an empty tool is replaced. The death camera turns into the follow camera once its bounces die
 * down. Following checks its target again each step, so one that leaves or changes team is
 * replaced.
 */
#include "game/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "config/config.h"
#include "config/controls.h"
#include "game/command.h"
#include "game/game_clock.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/map_world.h"


namespace {

constexpr float half_pi = 1.57079632679f;

bool held(control_id id) { return key_state[id] != 0; }

bool box_at(glm::vec3 centre, float half) { return box_hits_map(centre - glm::vec3(half), centre + glm::vec3(half)); }

player& target() { return session_map.players[size_t(session_map.camera.follow_target & 255)]; }

// A player's eye as the cameras look through it.
glm::vec3 eyes_of(const player& p) {
  return player_drawn_eye(p) + glm::vec3(0.0f, (p.keys & PLAYER_KEY_CROUCH) ? 1.05f : 1.1f, 0.0f);
}

// Raised by one block for a dead target, whose body lies on the ground.
glm::vec3 orbit_centre(const player& p) { return player_drawn_position(p) + glm::vec3(0.0f, p.alive ? 0.0f : 1.0f, 0.0f); }

void update_overview() {
  session_map.camera.position = {256.0f, camera_overview_height, 256.0f};
  session_map.camera.velocity = glm::vec3(0.0f);
}

// Tests the four corners of a 0.9 wide square at one map depth. Depth grows downwards, so callers
// add to it to look below the player and subtract to look above.
bool corners_free(float x, float y, float depth) {
  return !clip_point(x - 0.45f, y - 0.45f, depth) && !clip_point(x - 0.45f, y + 0.45f, depth) &&
         !clip_point(x + 0.45f, y - 0.45f, depth) && !clip_point(x + 0.45f, y + 0.45f, depth);
}

// Crouching lowers the body by 0.9 on the ground; standing up lengthens the legs in the air or
// raises the body when there is room above, else the player stays crouched.
void apply_crouch(player& p, bool want) {
  const bool crouched = p.keys & PLAYER_KEY_CROUCH;
  const glm::vec3 m = map_point_from_world(p.position);
  const float x = m.x, y = m.y, z = m.z;
  if (want && !crouched) {
    if (!p.airborne) p.position.y -= 0.9f;
    p.keys |= PLAYER_KEY_CROUCH;
  } else if (!want && crouched) {
    // In the air the legs extend downwards and the position stays. If the space below is blocked,
    // the next test still tries to stand up by raising the body.
    if (p.airborne && corners_free(x, y, z + 2.25f)) {
      p.keys &= uint8_t(~PLAYER_KEY_CROUCH);
    } else if (corners_free(x, y, z - 1.35f)) {
      p.position.y += 0.9f;
      p.keys &= uint8_t(~PLAYER_KEY_CROUCH);
    }
  }
}

// The local player's held tool ran empty: the next one goes in hand as a tool key would put it.
void switch_tool(player& p, uint8_t tool, float now) {
  session_map.local_stats.previous_tool = p.tool;
  p.tool = tool;
  weapon_tool_switched(now);
}

// The order of the tests lets one call fall through several empty tools: with no grenades, no
// ammunition and no blocks, a grenade in hand ends as the spade.
void auto_tool_change(player& p, float now) {
  if (p.tool == TOOL_GRENADE && session_map.local_stats.grenades == 0) switch_tool(p, TOOL_WEAPON, now);
  if (p.tool == TOOL_WEAPON && p.ammo_clip == 0 && p.ammo_reserve == 0) switch_tool(p, TOOL_BLOCK, now);
  if (p.tool == TOOL_BLOCK && session_map.local_stats.blocks == 0) switch_tool(p, TOOL_SPADE, now);
}

void read_movement_keys(player& p) {
  if (command_local.chat_open) {
    p.keys = 0;
    p.weapon_keys = 0;
    return;
  }
  uint8_t keys = 0;
  if (held(control_id::move_forward)) keys |= PLAYER_KEY_FORWARD;
  if (held(control_id::move_backward)) keys |= PLAYER_KEY_BACK;
  if (held(control_id::move_left)) keys |= PLAYER_KEY_LEFT;
  if (held(control_id::move_right)) keys |= PLAYER_KEY_RIGHT;
  // The old crouch bit is carried over because apply_crouch compares it with the wanted state to
  // shift the body just once. The other movement bits are rebuilt from nothing each step.
  p.keys = uint8_t((p.keys & PLAYER_KEY_CROUCH) | keys);
  apply_crouch(p, held(control_id::crouch));
  if (held(control_id::sneak)) p.keys |= PLAYER_KEY_SNEAK;
  if (held(control_id::jump)) p.keys |= PLAYER_KEY_JUMP;
  if (held(control_id::sprint)) p.keys |= PLAYER_KEY_SPRINT;
  if (held(control_id::jump) && !p.airborne) p.jump_request = 1;
}

void update_weapon_keys(player& p, float now) {
  const bool sprinting = p.keys & PLAYER_KEY_SPRINT;
  uint8_t bits = p.weapon_keys;
  bits = uint8_t((bits & ~PLAYER_WEAPON_PRIMARY) | (command_local.primary_held ? PLAYER_WEAPON_PRIMARY : 0));
  // The weapon's secondary bit follows the button only with hold_down_sights set, the weapon
  // raised and no sprint; otherwise it keeps its previous value. Other tools follow the button
  // directly.
  if (p.tool != TOOL_WEAPON || (settings.hold_down_sights && !p.weapon_lowered && !sprinting))
    bits = uint8_t((bits & ~PLAYER_WEAPON_SECONDARY) | (command_local.secondary_held ? PLAYER_WEAPON_SECONDARY : 0));
  if (!command_local.chat_open) p.weapon_keys = bits;
  if (sprinting) {
    p.last_sprint_time = now;
  } else if (!p.weapon_lowered && now - p.last_sprint_time < 0.4f) {
    p.weapon_ready_time = now;
    p.weapon_lowered = 1;
  }
}

void update_first_person(float dt, float now) {
  player& p = player_local();
  p.alive = 1;
  p.present = 1;
  auto_tool_change(p, now);
  // Runs before the eye position is taken, since crouching changes both the body's height and the
  // eye offset.
  read_movement_keys(p);
  session_map.camera.position = eyes_of(p);
  session_map.camera.eye_height = p.eye_position.y - p.velocity.y * 0.4f;
  update_weapon_keys(p, now);
  // The exponent makes the smoothing independent of the frame rate: a step of 1/60 s keeps 0.7 of
  // the old direction, and two of 1/120 s keep about 0.837 each, again 0.7 together.
  const float keep = std::pow(0.7f, 60.0f * dt);
  p.orientation_smooth = p.orientation_smooth * keep + camera_direction() * (1.0f - keep);
  const float length = glm::length(p.orientation_smooth);
  // Opposite directions can blend to zero length, which has no direction; the previous orientation
  // then stays.
  if (length > 0.0f && std::isfinite(length)) p.orientation = p.orientation_smooth / length;
  session_map.camera.velocity = p.velocity;
}

void update_free(float dt) {
  if (!command_local.chat_open) {
    const glm::vec3 d = camera_direction();
    glm::vec3 move(0.0f);
    if (held(control_id::move_forward)) move += d;
    if (held(control_id::move_backward)) move -= d;
    if (held(control_id::move_left)) move += glm::vec3(std::sin(session_map.camera.yaw + 1.57f), 0.0f, std::cos(session_map.camera.yaw + 1.57f));
    if (held(control_id::move_right)) move += glm::vec3(std::sin(session_map.camera.yaw - 1.57f), 0.0f, std::cos(session_map.camera.yaw - 1.57f));
    if (held(control_id::jump)) {
      move.y += 1.0f;
    } else if (held(control_id::crouch)) {
      move.y -= 1.0f;
    }
    const float length = glm::length(move);
    // Normalising keeps diagonal flight as fast as straight flight. The result is a displacement
    // for this step, 32 / 60 = 0.533 blocks at 1/60 s, so it is added to the position without
    // another dt.
    if (length > 0.0f) session_map.camera.free_velocity = move / length * 32.0f * dt;
  }
  // With no movement key held the last displacement carries on and fades, each axis falling to 64%
  // over a second.
  for (int a = 0; a < 3; a++)
    if (std::fabs(session_map.camera.free_velocity[a]) < 1.0f) session_map.camera.free_velocity[a] *= std::pow(0.64f, dt);
  glm::vec3 at = session_map.camera.position;
  // Each axis is tried alone from the same starting point, so a wall stops only the movement into
  // it and the camera slides along. Height has a lower limit but no upper one.
  for (int a = 0; a < 3; a++) {
    glm::vec3 moved = at;
    moved[a] += session_map.camera.free_velocity[a];
    const bool outside = a == 1 ? moved.y < 0.0f : (moved[a] < 0.0f || moved[a] > float(map_side));
    if (outside || box_at(moved, 0.4f)) session_map.camera.free_velocity[a] = 0.0f;
  }
  if (session_map.camera.follow_enabled) {
    camera_pick_target(session_map.camera.follow_target);
    // A dead target is not looked through; the free movement below applies instead.
    if (target().alive) {
      session_map.camera.position = eyes_of(target());
      session_map.camera.velocity = target().velocity;
      return;
    }
  }
  session_map.camera.position += session_map.camera.free_velocity;
  session_map.camera.velocity = session_map.camera.free_velocity;
}

void update_follow(float dt) {
  camera_pick_target(session_map.camera.follow_target);
  const player& t = target();
  const float wanted = camera_follow_wanted_distance(session_map.camera.follow_target);
  // The distance grows by 8 blocks per second, 0 to 5 in 0.625 s, but shrinks at once so that the
  // camera does not linger inside a wall.
  if (session_map.camera.follow_distance <= wanted)
    session_map.camera.follow_distance = std::fmin(session_map.camera.follow_distance + 8.0f * dt, wanted);
  else
    session_map.camera.follow_distance = wanted;
  session_map.camera.position = orbit_centre(t) - session_map.camera.follow_distance * camera_direction();
  session_map.camera.velocity = t.velocity;
  if (session_map.camera.follow_enabled && t.alive) session_map.camera.position = eyes_of(t);
}

void update_death(float dt) {
  glm::vec3 v = session_map.camera.death_velocity;
  v.y -= 32.0f * dt;
  // The move is tested with gravity included. On a hit the camera stays put for this step and
  // bounces at half speed: (4, -10, 0) becomes (2, 5, 0).
  if (box_at(session_map.camera.position + v * dt, 0.4f)) {
    session_map.camera.death_velocity *= glm::vec3(0.5f, -0.5f, 0.5f);
    if (glm::length(session_map.camera.death_velocity) < 0.05f) session_map.camera.mode = camera_view::follow;
  } else {
    session_map.camera.death_velocity.y -= 32.0f * dt;
    session_map.camera.position += session_map.camera.death_velocity * dt;
  }
  session_map.camera.velocity = session_map.camera.death_velocity;
}

}  // namespace

void camera_recoil(float yaw, float up) {
  session_map.camera.yaw += yaw;
  session_map.camera.pitch = std::clamp(session_map.camera.pitch - up, 0.005f, 3.14f);
  session_map.camera.yaw = std::fmod(session_map.camera.yaw, 6.283f);
  // fmod keeps the sign, so a negative angle needs one more turn: -0.1 becomes 6.183.
  if (session_map.camera.yaw < 0) session_map.camera.yaw += 6.283f;
}

glm::vec3 camera_direction() {
  return {std::sin(session_map.camera.yaw) * std::sin(session_map.camera.pitch), std::cos(session_map.camera.pitch),
          std::cos(session_map.camera.yaw) * std::sin(session_map.camera.pitch)};
}

void camera_update(float dt) { camera_update_at(dt, game_clock_now()); }

void camera_update_at(float dt, float now) {
  switch (session_map.camera.mode) {
    case camera_view::first_person: update_first_person(dt, now); break;
    case camera_view::free: update_free(dt); break;
    case camera_view::follow: update_follow(dt); break;
    case camera_view::death: update_death(dt); break;
    case camera_view::overview: update_overview(); break;
  }
}

void camera_mouse_look(float dx, float dy) {
  const player& me = player_local();
  const bool aiming = session_map.camera.mode == camera_view::first_person && me.tool == TOOL_WEAPON && (me.weapon_keys & PLAYER_WEAPON_SECONDARY);
  const float f = aiming ? 0.5f : 1.0f;
  const float scale = settings.mouse_sensitivity / 5.0f * 0.002f;
  // Yaw grows to the left, as the sideways directions in update_free show, so a positive dx lowers
  // it. At sensitivity 5 a pixel turns 0.002 radians, or 0.001 while aiming.
  session_map.camera.yaw -= f * dx * scale;
  session_map.camera.pitch += f * (settings.inverty ? -dy : dy) * scale;
  // Keeps the view off the exact vertical, where a look-at with a vertical up vector has no
  // sideways axis.
  session_map.camera.pitch = std::fmin(std::fmax(session_map.camera.pitch, 0.005f), 3.14f);
  if (session_map.camera.yaw < 0.0f) session_map.camera.yaw += 6.283f;
  if (session_map.camera.yaw >= 6.283f) session_map.camera.yaw -= 6.283f;
}

void camera_pick_target(int start) {
  const player& me = player_local();
  const bool spectating = me.team == TEAM_SPECTATOR;
  int id = start & 255;
  // Starts with `start` itself, so passing the current target keeps it while it is acceptable.
  // Spectators accept players of any playing team, others only their own team. The 512 tries go
  // round the 256 ids twice.
  for (int tries = 0; tries < 512; tries++, id = (id + 1) & 255) {
    const player& p = session_map.players[size_t(id)];
    if (p.present && (spectating ? p.team != TEAM_SPECTATOR : p.team == me.team)) {
      session_map.camera.follow_target = id;
      return;
    }
  }
  // With nobody acceptable id is back at `start` here, so a start of 10 leaves 9.
  session_map.camera.follow_target = (id + 255) & 255;  // the last id tried
}

float camera_follow_wanted_distance(int id) {
  const player& t = session_map.players[size_t(id & 255)];
  const glm::vec3 centre = orbit_centre(t), d = camera_direction();
  float back = -1.0f, front = -1.0f;
  // Probes up to 4.95 blocks in steps of 0.05, behind the target for the first blocked spot and in
  // front of it for the first free one. Each result is pulled in by 0.1: a wall first met at 2.0
  // gives 1.9.
  for (int i = 0; i < 100; i++) {
    const float distance = float(i) * 0.05f;
    if (back < 0.0f && box_at(centre - distance * d, 0.2f)) back = std::fmax(distance - 0.1f, 0.0f);
    if (front < 0.0f && !box_at(centre + distance * d, 0.2f)) front = std::fmax(distance - 0.1f, 0.0f);
  }
  if (back < 0.0f) return 5.0f;
  if (back > 0.0f) return back;
  // Blocked right behind the target, the camera goes in front, hence the minus sign. If the centre
  // itself is free, front is 0 and the camera sits on the target, a case camera_apply handles
  // apart.
  return -(front >= 0.0f ? front : 5.0f);
}

namespace {

// A look-at from eye along `look`; a zero or broken direction looks along the camera angles instead.
glm::mat4 look_along(const glm::mat4& view, glm::vec3 eye, glm::vec3 look) {
  const float length = glm::length(look);
  const glm::vec3 d = length > 0.0f && std::isfinite(length) ? look / length : camera_direction();
  return view * glm::lookAt(eye, eye + d, glm::vec3(0.0f, 1.0f, 0.0f));
}

}  // namespace

glm::mat4 camera_apply(const glm::mat4& view) {
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  const player& t = target();
  switch (session_map.camera.mode) {
    case camera_view::overview: {
      // Straight down: a quarter turn about x brings world -y onto the eye's forward axis.
      glm::mat4 m = glm::rotate(view, half_pi, glm::vec3(1.0f, 0.0f, 0.0f));
      return glm::translate(m, -session_map.camera.position);
    }
    case camera_view::free:
    case camera_view::follow:
      if (session_map.camera.follow_enabled && t.alive) return look_along(view, session_map.camera.position, t.orientation_smooth);
      if (session_map.camera.mode == camera_view::follow) {
        const glm::vec3 centre = orbit_centre(t);
        // Worked out again from the present angles and the target's drawn position, not read from
        // camera.position. With a negative distance the eye lies in front and looks back at the
        // target.
        const glm::vec3 eye = centre - session_map.camera.follow_distance * camera_direction();
        // Right at the target the look-at has no direction: look along the angles from there.
        if (std::fabs(session_map.camera.follow_distance) < 1e-4f) return look_along(view, eye, camera_direction());
        return view * glm::lookAt(eye, centre, up);
      }
      break;
    case camera_view::death:
      // Uses the player's last orientation, so mouse movement does not turn the death view.
      return look_along(view, session_map.camera.position, player_local().orientation);
    case camera_view::first_person:
      break;
  }
  return view * glm::lookAt(session_map.camera.position, session_map.camera.position + camera_direction(), up);
}
