// Player figures: the chain of frames that places head, torso, legs, arms and tool, their animation, the hit boxes built on the same frames, and drawing a player, a body or the first-person view model.
#pragma once

#include <array>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "base/weapon_table.h"
#include "game/player.h"

// Entries of `body_hits`, in this order.
enum : int { HITBOX_HEAD = 0, HITBOX_TORSO = 1, HITBOX_LEG_1 = 2, HITBOX_LEG_2 = 3, HITBOX_ARMS = 4 };

// One box test: whether the ray met the box and how far along it.
struct body_hit {
  bool hit = false;
  float distance = 0.0f;
};
// The box test of one player, by HITBOX_* entry.
struct body_hits {
  std::array<body_hit, 5> parts;
};

// A hit box in model voxels (x, y across, z up): it spans −pivot × 0.1 … (size − pivot) × 0.1 in its frame.
struct hit_box {
  glm::vec3 pivot;
  glm::vec3 size;
};
inline constexpr hit_box hit_box_head{{2.5f, 2.5f, 0.5f}, {6, 6, 6}};
inline constexpr hit_box hit_box_torso{{3.5f, 1.5f, 9.5f}, {8, 4, 9}};
inline constexpr hit_box hit_box_torso_crouch{{3.5f, 6.5f, 6.5f}, {8, 8, 7}};
inline constexpr hit_box hit_box_leg{{1.0f, 1.5f, 12.0f}, {3, 5, 12}};
inline constexpr hit_box hit_box_leg_crouch{{1.0f, 1.5f, 7.0f}, {3, 7, 8}};
inline constexpr hit_box hit_box_arms_1{{5.5f, -0.5f, 5.5f}, {2, 9, 6}};
inline constexpr hit_box hit_box_arms_2{{-3.5f, 4.25f, 1.5f}, {3, 14, 2}};

// World transforms of a figure's parts (GL axes: x across, y up, z forward in each frame).
struct player_frames {
  glm::mat4 head{1.0f};
  glm::mat4 torso{1.0f};
  std::array<glm::mat4, 2> legs{glm::mat4(1.0f), glm::mat4(1.0f)};
  glm::mat4 arms{1.0f};
  glm::mat4 arms_second{1.0f};  // the second arms box: a further −45° about the vertical
  bool crouching = false;
};


// Model transform that points a model's forward axis along `v` (turn about the vertical, tilt, quarter turn).
glm::mat4 player_point_along(const glm::mat4& m, glm::vec3 v);

// The frames of player `id` at time `now`; `own_model` places the local player's first-person model.
player_frames player_part_frames(const player& p, int id, float now, bool own_model);

// The frame of a dead player's body at `now`: it bobs while lying still in the bottom layer.
glm::mat4 player_body_frame(const player& p, float now);

// Spade animation of player `id` at `now`: (swing angle, second angle) in degrees.
glm::vec2 tool_swing_angles(const player& p, int id, float now);

// The ray (origin, direction) against every hit box of player `id` at `now`.
body_hits player_hit_boxes(const player& p, int id, glm::vec3 origin, glm::vec3 direction, float now);
// The same at the figure clock.
body_hits player_hit_boxes(const player& p, int id, glm::vec3 origin, glm::vec3 direction);

// The body part (BODY_*) hit nearest along the ray and its distance; −1 when none. Ties keep the
// earlier part in the order arms, first leg, second leg, torso, head.
int body_hits_nearest(const body_hits& hits, float* distance);

// Ray against one box in the frame `frame`; entry distance along the world ray. A box entirely
// behind the origin is missed; an origin inside the box hits at 0.
body_hit hit_box_test(const glm::mat4& frame, const hit_box& box, glm::vec3 origin, glm::vec3 direction);

// Draws player `id` (its figure, or its body when dead) in the world pass; stores its casing origin.
void player_draw(int id);
// Draws a player record that need not be in the table (id −1 for none) as player_draw does.
void player_draw_record(player& p, int id);
// Draws the local player's whole figure (outside first person; not while its death camera runs).
void player_draw_local();

// The first-person view model in eye space (x right, y up, −z forward): the arms frame and the
// frame the held tool is drawn in. `eye_from_world` turns world directions into the eye's.
struct view_model_frames {
  glm::mat4 arms{1.0f};
  glm::mat4 tool{1.0f};
};
view_model_frames player_view_model_frames(const player& p, int id, float now, const glm::mat3& eye_from_world);
// Draws the local player's arms and tool as the view model, in eye space: the caller has loaded
// the view model's own projection and an identity view. The weapon is left out while aiming (the
// HUD shows its sight). Stores the casing origin of the next shot from the figure's world frame.
void player_draw_view_model(bool aiming, const glm::mat3& eye_from_world);
