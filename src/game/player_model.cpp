#include "game/player_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "game/camera.h"
#include "game/game_clock.h"
#include "game/session.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/pass.h"

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float voxel = 0.1f;
constexpr float torso_width = 8, leg_width = 3;
constexpr float sprint_leg_interval = 0.3846154f, walk_leg_interval = 0.5f;


const glm::vec3 axis_x{1, 0, 0}, axis_y{0, 1, 0}, axis_z{0, 0, 1};

bool crouching(const player& p) { return (p.keys & PLAYER_KEY_CROUCH) != 0; }
bool sprinting(const player& p) { return (p.keys & PLAYER_KEY_SPRINT) != 0; }

float fraction(float x) { return x - std::floor(x); }

// The view direction a figure is drawn with: the smoothed one for remote players.
glm::vec3 drawn_orientation(const player& p, int id) {
  return id == session_map.local_player_id ? p.orientation : p.orientation_smooth;
}

// Leg angle factor −1 … 1 of the walk cycle.
float leg_angle(const player& p, float now) {
  const float interval = sprinting(p) ? sprint_leg_interval : walk_leg_interval;
  return (2.0f * (now - p.last_leg_swing_time) / interval - 1.0f) * (p.leg_phase ? 1.0f : -1.0f);
}

kv6_model& tool_model(const player& p) {
  switch (p.tool) {
    case TOOL_SPADE: return models.spade;
    case TOOL_BLOCK: return models.block;
    case TOOL_GRENADE: return models.grenade;
    default: break;
  }
  return *model_by_weapon[weapon_or_rifle(p.weapon)];
}

// The arms hang this far below the anchor (less when crouching).
float arms_drop(bool crouched) { return voxel * float(crouched) - 0.2f; }

// The arms frame after pointing: tilted down while sprinting upright, turned by the spade's swing.
glm::mat4 arms_pose(glm::mat4 arms, const player& p, int id, float now) {
  if (sprinting(p) && !crouching(p)) arms = glm::rotate(arms, pi / 4, axis_x);
  if (p.tool == TOOL_SPADE) {
    const glm::vec2 swing = tool_swing_angles(p, id, now);
    arms = glm::rotate(arms, glm::radians(swing.x), axis_x);
    arms = glm::rotate(arms, glm::radians(swing.y), axis_y);
  }
  return arms;
}

// The casing origin and direction of the next shot, from the arms frame in the world.
void store_casing(player& p, const glm::mat4& arms) {
  p.casing_origin = glm::vec3(arms * glm::vec4(0.1f, 0.0f, -0.3f, 1.0f));
  p.casing_direction = p.casing_origin - glm::vec3(arms * glm::vec4(1.1f, 0.0f, -0.3f, 1.0f));
}

// The view model, in eye space: the figure's arms frame pushed out in front of the eye, so that
// arms and tool sit in the lower right at the models' own sizes, clear of the near plane.
constexpr glm::vec3 view_model_offset{0.26f, -0.45f, -0.3f};
// While the weapon is lowered (after a tool change, while reloading) the arms drop and tip
// down, below the tool bar the HUD shows then.
constexpr float view_model_lowered_drop = 0.08f, view_model_lowered_pitch = 0.18f;
// Where each tool sits in the arms frame (x across, y up, z forward, world units) beyond its own
// pivot, by tool: the block, half a unit wide, is held out further and lower so that it does not
// fill the view; the grenade's pivot is its centre, for its flight, so in the hand it is moved
// into the right palm; spade and weapon sit by their pivots.
constexpr std::array<glm::vec3, 4> view_model_tool_offsets = {
    glm::vec3(0.0f), glm::vec3(-0.05f, -0.12f, 0.7f), glm::vec3(0.0f), glm::vec3(-0.42f, 0.0f, 0.9f)};

void draw_at(const glm::mat4& frame, kv6_model& m, int team) {
  matrices.model = frame;
  matrix_upload();
  kv6_draw(m, team);
}

int draw_team(const player& p) { return p.team == 0 || p.team == 1 ? p.team : 255; }

void draw_tool_model(const player& p, const glm::mat4& frame, int team) {
  kv6_model& tool = tool_model(p);
  if (&tool == &models.block)
    models.block.tint = {p.block_color[0] / 255.0f, p.block_color[1] / 255.0f, p.block_color[2] / 255.0f};
  draw_at(frame, tool, team);
}

void draw_arms_and_tool(player& p, const player_frames& f, bool draw_tool) {
  const int team = draw_team(p);
  draw_at(f.arms, models.playerarms, team);
  if (draw_tool) draw_tool_model(p, f.arms, team);
  store_casing(p, f.arms);
}

void draw_body(const player& p, float now) { draw_at(player_body_frame(p, now), models.playerdead, draw_team(p)); }

void light_player(const player& p) {
  kv6_light_at(int(p.position.x), int(p.position.y), int(p.position.z));
}

}  // namespace


glm::mat4 player_point_along(const glm::mat4& m, glm::vec3 v) {
  const float length = glm::length(v);
  v = length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(1, 0, 0);
  glm::mat4 r = glm::rotate(m, -std::atan2(v.z, v.x), axis_y);
  r = glm::rotate(r, std::asin(std::clamp(v.y, -1.0f, 1.0f)), axis_z);
  return glm::rotate(r, pi / 2, axis_y);
}

glm::mat4 player_body_frame(const player& p, float now) {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), player_drawn_position(p) + glm::vec3(0, 0.25f, 0));
  if (std::fabs(p.velocity.y) < 0.05f && p.position.y < 1.5f)
    m = glm::translate(m, glm::vec3(0, (std::sin(1.5f * now) - 1.0f) * 0.1f, 0));
  m = player_point_along(m, {p.orientation.x, 0.0f, p.orientation.z});
  return glm::rotate(m, pi / 2, axis_y);
}

player_frames player_part_frames(const player& p, int id, float now, bool own_model) {
  player_frames f;
  f.crouching = crouching(p);
  glm::vec3 anchor = player_drawn_eye(p);
  if (own_model) {
    anchor.y = session_map.camera.eye_height + (f.crouching ? 1.05f : 1.1f);
  } else {
    anchor.y += f.crouching ? 0.8f : 0.85f;
  }
  const glm::vec3 o = drawn_orientation(p, id);
  const glm::vec3 flat{o.x, 0.0f, o.z};
  const glm::mat4 base = glm::translate(glm::mat4(1.0f), anchor);

  const float l = glm::length(p.orientation);
  f.head = glm::translate(base, glm::vec3(0, (l * voxel - voxel) / 2, 0));
  f.head = player_point_along(glm::scale(f.head, glm::vec3(l)), o);

  f.torso = player_point_along(base, flat);
  const float h = (f.crouching ? 7.0f : 9.0f) * voxel;
  const float side = (torso_width - leg_width) * 0.05f;
  const float a = leg_angle(p, now);
  const glm::vec2 n = glm::length(glm::vec2(o.x, o.z)) > 0 ? glm::normalize(glm::vec2(o.x, o.z)) : glm::vec2(1, 0);
  const glm::vec2 v{p.velocity.x, p.velocity.z};
  const float forward = glm::dot(v, n), across = glm::dot(v, glm::vec2(-n.y, n.x));
  for (int leg = 0; leg < 2; ++leg) {
    const float sign = leg == 0 ? 1.0f : -1.0f;
    const glm::vec3 offset = f.crouching ? glm::vec3(sign * side, -0.6f * h, -0.75f * h) : glm::vec3(sign * side, -h, 0);
    glm::mat4 m = glm::translate(f.torso, offset);
    m = glm::rotate(m, sign * glm::radians(a * 45.0f * 4.0f * forward), axis_x);
    f.legs[size_t(leg)] = glm::rotate(m, sign * glm::radians(a * 45.0f * 4.0f * across), axis_z);
  }

  f.arms = arms_pose(player_point_along(glm::translate(base, glm::vec3(0, arms_drop(f.crouching), 0)), o), p, id, now);
  f.arms_second = glm::rotate(f.arms, -pi / 4, axis_y);
  return f;
}

glm::vec2 tool_swing_angles(const player& p, int id, float now) {
  const float t = now - p.spade_swing_time;
  const bool first_person = id == session_map.local_player_id && session_map.camera.mode == camera_view::first_person;
  if (first_person && p.spade_swing_kind == 1 && t <= 0.2f) return {(1.0f - fraction(5.0f * t)) * 90.0f, 0.0f};
  if (first_person && p.spade_swing_kind == 2 && t <= 1.0f) {
    if (t <= 0.4f) return {60.0f - (1.0f - fraction(2.5f * t)) * 60.0f, -t / 0.4f * 22.5f};
    if (t <= 0.7f) return {60.0f, -22.5f};
    return {(1.0f - fraction(5.0f * (t - 0.7f) / 5.0f / 0.3f)) * 60.0f, (t - 0.7f) / 0.4f * 22.5f - 22.5f};
  }
  if (first_person) return {0.0f, 0.0f};
  float u;
  if (p.weapon_keys & PLAYER_WEAPON_PRIMARY)
    u = fraction(2.5f * t);
  else if (p.weapon_keys & PLAYER_WEAPON_SECONDARY)
    u = fraction(0.5f * t);
  else
    return {0.0f, 0.0f};
  return {((u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u) + 1.0f) / 2.0f * 60.0f, 0.0f};
}

body_hit hit_box_test(const glm::mat4& frame, const hit_box& box, glm::vec3 origin, glm::vec3 direction) {
  const glm::mat4 inverse = glm::inverse(frame);
  const glm::vec3 o = glm::vec3(inverse * glm::vec4(origin, 1.0f));
  const glm::vec3 d = glm::vec3(inverse * glm::vec4(direction, 0.0f));
  // Model voxels (x, y, z up) lie along the frame's x, z and y axes.
  const glm::vec3 lo = glm::vec3(-box.pivot.x, -box.pivot.z, -box.pivot.y) * voxel;
  const glm::vec3 hi = glm::vec3(box.size.x - box.pivot.x, box.size.z - box.pivot.z, box.size.y - box.pivot.y) * voxel;
  float enter = -FLT_MAX, leave = FLT_MAX;
  for (int axis = 0; axis < 3; ++axis) {
    if (d[axis] == 0.0f) {
      if (o[axis] < lo[axis] || o[axis] > hi[axis]) return {};
      continue;
    }
    float t0 = (lo[axis] - o[axis]) / d[axis], t1 = (hi[axis] - o[axis]) / d[axis];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (!(enter < leave) || leave < 0.0f) return {};
  return {true, std::max(enter, 0.0f) * glm::length(d)};
}

body_hits player_hit_boxes(const player& p, int id, glm::vec3 origin, glm::vec3 direction, float now) {
  const player_frames f = player_part_frames(p, id, now, false);
  body_hits hits;
  hits.parts[HITBOX_HEAD] = hit_box_test(f.head, hit_box_head, origin, direction);
  hits.parts[HITBOX_TORSO] = hit_box_test(f.torso, f.crouching ? hit_box_torso_crouch : hit_box_torso, origin, direction);
  const hit_box& leg = f.crouching ? hit_box_leg_crouch : hit_box_leg;
  hits.parts[HITBOX_LEG_1] = hit_box_test(f.legs[0], leg, origin, direction);
  hits.parts[HITBOX_LEG_2] = hit_box_test(f.legs[1], leg, origin, direction);
  const body_hit a = hit_box_test(f.arms, hit_box_arms_1, origin, direction);
  const body_hit b = hit_box_test(f.arms_second, hit_box_arms_2, origin, direction);
  if (a.hit && b.hit)
    hits.parts[HITBOX_ARMS] = {true, std::min(a.distance, b.distance)};
  else
    hits.parts[HITBOX_ARMS] = a.hit ? a : b;
  return hits;
}

body_hits player_hit_boxes(const player& p, int id, glm::vec3 origin, glm::vec3 direction) {
  return player_hit_boxes(p, id, origin, direction, game_clock_now());
}

int body_hits_nearest(const body_hits& hits, float* distance) {
  struct candidate {
    int entry, part;
  };
  constexpr candidate order[5] = {{HITBOX_ARMS, BODY_ARMS}, {HITBOX_LEG_1, BODY_LEGS}, {HITBOX_LEG_2, BODY_LEGS},
                                  {HITBOX_TORSO, BODY_TORSO}, {HITBOX_HEAD, BODY_HEAD}};
  int best = -1;
  float nearest = FLT_MAX;
  for (const candidate& c : order) {
    const body_hit& h = hits.parts[size_t(c.entry)];
    if (h.hit && h.distance < nearest) {
      nearest = h.distance;
      best = c.part;
    }
  }
  if (distance) *distance = nearest;
  return best;
}

void player_draw(int id) {
  if (id < 0 || id >= player_count) return;
  player_draw_record(session_map.players[size_t(id)], id);
}

void player_draw_record(player& p, int id) {
  const float now = game_clock_now();
  matrix_push();
  light_player(p);
  if (!p.alive) {
    draw_body(p, now);
  } else {
    const player_frames f = player_part_frames(p, id, now, false);
    const int team = draw_team(p);
    draw_at(f.head, models.playerhead, team);
    draw_at(f.torso, f.crouching ? models.playertorsoc : models.playertorso, team);
    kv6_model& leg = f.crouching ? models.playerlegc : models.playerleg;
    draw_at(f.legs[0], leg, team);
    draw_at(f.legs[1], leg, team);
    draw_arms_and_tool(p, f, true);
  }
  matrix_pop();
  matrix_upload();
}

void player_draw_local() {
  if (session_map.local_player_id < 0 || session_map.local_player_id >= player_count) return;
  const player& p = player_local();
  if (!p.present || p.team == TEAM_SPECTATOR || session_map.camera.mode == camera_view::death) return;
  player_draw(session_map.local_player_id);
}

view_model_frames player_view_model_frames(const player& p, int id, float now, const glm::mat3& eye_from_world) {
  // The anchor follows the eye height the camera smooths (it lags behind a fall or a jump). The
  // arms hang as when standing: crouching lowers the eye with them.
  const float lag = session_map.camera.eye_height - p.eye_position.y;
  const glm::vec3 at = view_model_offset + eye_from_world * glm::vec3(0.0f, lag, 0.0f) + glm::vec3(0.0f, arms_drop(false), 0.0f);
  glm::mat4 arms = glm::translate(glm::mat4(1.0f), at);
  if (p.weapon_lowered) {
    arms = glm::translate(arms, glm::vec3(0.0f, -view_model_lowered_drop, 0.0f));
    arms = glm::rotate(arms, -view_model_lowered_pitch, axis_x);
  }
  arms = arms_pose(player_point_along(arms, eye_from_world * drawn_orientation(p, id)), p, id, now);
  const glm::vec3 tool_offset = view_model_tool_offsets[std::min<size_t>(p.tool, view_model_tool_offsets.size() - 1)];
  return {arms, glm::translate(arms, tool_offset)};
}

void player_draw_view_model(bool aiming, const glm::mat3& eye_from_world) {
  if (session_map.local_player_id < 0 || session_map.local_player_id >= player_count) return;
  player& p = player_local();
  if (!p.present || p.team == TEAM_SPECTATOR || !p.alive) return;
  const float now = game_clock_now();
  store_casing(p, player_part_frames(p, session_map.local_player_id, now, true).arms);
  const view_model_frames f = player_view_model_frames(p, session_map.local_player_id, now, eye_from_world);
  const int team = draw_team(p);
  matrix_push();
  light_player(p);
  kv6_batch_begin();
  // The hands grip the tool through some of its cells: they stay in front where the two meet.
  pass_depth_bias(true);
  draw_at(f.arms, models.playerarms, team);
  pass_depth_bias(false);
  if (!(aiming && p.tool == TOOL_WEAPON)) draw_tool_model(p, f.tool, team);
  kv6_batch_end();
  matrix_pop();
  matrix_upload();
}
