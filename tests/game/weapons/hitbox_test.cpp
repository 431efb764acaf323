// Hit boxes: rays from in front of a figure facing +x, at the heights and sides where each box lies
// when its frames are worked out by hand (anchor, the quarter turn, the leg offsets, the 45° tilt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "game/player.h"
#include "game/player_model.h"

namespace {

// A present, living figure on team 0 whose eye is at (100, 30, 100), looking along +x, at rest.
player figure(uint8_t keys) {
  player p;
  p.present = 1;
  p.alive = 1;
  p.team = 0;
  p.tool = TOOL_WEAPON;
  p.keys = keys;
  p.eye_position = p.position = {100.0f, 30.0f, 100.0f};
  p.orientation = p.orientation_smooth = {1.0f, 0.0f, 0.0f};
  return p;
}

// Facing +x, a frame's x axis is world −z, its y axis up and its z axis world +x. The front faces
// (largest world x) of the boxes, from the table's pivots and sizes:
//   standing (anchor 30.85): head x ≤ 100.35 at heights 30.80 … 31.40, torso x ≤ 100.25 at 29.90 …
//   30.80 over z 99.55 … 100.35, first leg x ≤ 100.35 at 28.75 … 29.95 over z 99.55 … 99.85, right
//   arm x ≤ 100.95 at 30.10 … 30.70 over z 100.35 … 100.55, left arm across the chest at 30.50 … 30.70.
//   crouching (anchor 30.80): head x ≤ 100.35 at 30.75 … 31.35, torso x ≤ 100.15 at 30.15 … 30.85,
//   legs moved back by 0.525 and down by 0.42: x ≤ 100.025 at 29.68 … 30.48.
struct ray_case {
  const char* name;
  uint8_t keys;
  float height, z;  // the ray runs along −x from x = 110
  int part;         // −1: nothing hit
  float distance;   // < 0: not checked
};

class HitBoxes : public ::testing::TestWithParam<ray_case> {};

TEST_P(HitBoxes, RayMeetsThePartWorkedOutByHand) {
  const ray_case& c = GetParam();
  const player p = figure(c.keys);
  float distance = 0;
  const int part = body_hits_nearest(player_hit_boxes(p, 7, {110.0f, c.height, c.z}, {-1.0f, 0.0f, 0.0f}, 5.0f), &distance);
  EXPECT_EQ(part, c.part);
  if (c.distance >= 0) {
    EXPECT_NEAR(distance, c.distance, 1e-3f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Figure, HitBoxes,
    ::testing::Values(ray_case{"standing_head", 0, 31.2f, 99.9f, BODY_HEAD, 110.0f - 100.35f},
                      ray_case{"standing_torso", 0, 30.0f, 99.9f, BODY_TORSO, 110.0f - 100.25f},
                      ray_case{"standing_right_arm", 0, 30.4f, 100.45f, BODY_ARMS, 110.0f - 100.95f},
                      ray_case{"standing_left_arm_across_the_chest", 0, 30.6f, 100.0f, BODY_ARMS, -1},
                      ray_case{"standing_first_leg", 0, 29.0f, 99.7f, BODY_LEGS, 110.0f - 100.35f},
                      ray_case{"standing_second_leg", 0, 29.0f, 100.2f, BODY_LEGS, 110.0f - 100.35f},
                      ray_case{"standing_between_the_legs", 0, 29.0f, 99.95f, -1, -1},
                      ray_case{"standing_above_the_head", 0, 31.5f, 99.9f, -1, -1},
                      ray_case{"beside_the_figure", 0, 30.0f, 101.5f, -1, -1},
                      ray_case{"crouching_head", PLAYER_KEY_CROUCH, 31.2f, 99.9f, BODY_HEAD, 110.0f - 100.35f},
                      ray_case{"crouching_torso_is_8x8x7", PLAYER_KEY_CROUCH, 30.3f, 99.9f, BODY_TORSO, 110.0f - 100.15f},
                      ray_case{"crouching_legs_are_3x7x8", PLAYER_KEY_CROUCH, 30.0f, 99.7f, BODY_LEGS, 110.0f - 100.025f},
                      ray_case{"crouching_nothing_below_the_legs", PLAYER_KEY_CROUCH, 29.6f, 99.7f, -1, -1},
                      ray_case{"sprinting_chest_hits_the_torso_not_the_tilted_arms", PLAYER_KEY_SPRINT, 30.6f, 100.0f,
                               BODY_TORSO, 110.0f - 100.25f},
                      ray_case{"sprinting_head", PLAYER_KEY_SPRINT, 31.2f, 99.9f, BODY_HEAD, 110.0f - 100.35f}),
    [](const ::testing::TestParamInfo<ray_case>& info) { return std::string(info.param.name); });

TEST(HitBox, BoxBehindTheOriginIsMissedAndAnOriginInsideHitsAtZero) {
  const player p = figure(0);
  const body_hits away = player_hit_boxes(p, 7, {110.0f, 30.0f, 99.9f}, {1.0f, 0.0f, 0.0f}, 5.0f);
  float distance;
  EXPECT_EQ(body_hits_nearest(away, &distance), -1);
  const body_hits inside = player_hit_boxes(p, 7, {100.0f, 30.0f, 99.9f}, {1.0f, 0.0f, 0.0f}, 5.0f);
  EXPECT_EQ(body_hits_nearest(inside, &distance), BODY_TORSO);
  EXPECT_EQ(distance, 0.0f);
}

TEST(HitBox, DistanceScalesWithTheDirectionsLength) {
  const player p = figure(0);
  float distance;
  body_hits_nearest(player_hit_boxes(p, 7, {110.0f, 30.0f, 99.9f}, {-2.0f, 0.0f, 0.0f}, 5.0f), &distance);
  EXPECT_NEAR(distance, 110.0f - 100.25f, 1e-3f);
}

TEST(HitBox, LegsSwingOnlyWhenMoving) {
  player p = figure(0);
  p.last_leg_swing_time = 0.0f;
  for (uint8_t phase = 0; phase < 2; ++phase) {
    p.leg_phase = phase;
    const player_frames rest = player_part_frames(p, 7, 0.1f, false);
    EXPECT_EQ(rest.legs[0], glm::translate(rest.torso, glm::vec3(0.25f, -0.9f, 0.0f)));
  }
  p.velocity = {0.25f, 0.0f, 0.0f};  // walking forward
  const player_frames walking = player_part_frames(p, 7, 0.1f, false);
  EXPECT_NE(walking.legs[0], glm::translate(walking.torso, glm::vec3(0.25f, -0.9f, 0.0f)));
  // A leg swung forward reaches further in front of the figure at foot height.
  const glm::vec3 foot0 = glm::vec3(walking.legs[0] * glm::vec4(0, -1.2f, 0, 1));
  const glm::vec3 foot1 = glm::vec3(walking.legs[1] * glm::vec4(0, -1.2f, 0, 1));
  EXPECT_NEAR(foot0.x - 100.0f, -(foot1.x - 100.0f), 1e-4f) << "the legs swing in opposite directions";
}

TEST(HitBox, ToolSwingIsATriangleWaveForOtherPlayers) {
  player p = figure(0);
  p.tool = TOOL_SPADE;
  p.spade_swing_time = 0.0f;
  p.weapon_keys = PLAYER_WEAPON_PRIMARY;
  EXPECT_NEAR(tool_swing_angles(p, 7, 0.0f).x, 0.0f, 1e-4f);
  EXPECT_NEAR(tool_swing_angles(p, 7, 0.2f).x, 60.0f, 1e-3f);
  EXPECT_NEAR(tool_swing_angles(p, 7, 0.1f).x, 30.0f, 1e-3f);
  p.weapon_keys = 0;
  EXPECT_EQ(tool_swing_angles(p, 7, 0.1f), glm::vec2(0.0f));
}

TEST(DeadBody, BobsByUpToATenthBelowWhileLyingStillInTheBottomLayer) {
  player p = figure(0);
  p.alive = 0;
  p.position = {50.0f, 1.0f, 50.0f};
  float low = 1e9f, high = -1e9f;
  for (int i = 0; i < 200; ++i) {
    const float y = player_body_frame(p, float(i) * 0.05f)[3].y;
    low = std::min(low, y);
    high = std::max(high, y);
  }
  EXPECT_NEAR(high, 1.25f, 2e-3f);
  EXPECT_NEAR(low, 1.05f, 2e-3f) << "0.2 below the top of the bob";
  p.velocity.y = 0.3f;  // still falling
  EXPECT_FLOAT_EQ(player_body_frame(p, 1.0f)[3].y, 1.25f);
  p.velocity.y = 0;
  p.position.y = 20.0f;  // on land
  EXPECT_FLOAT_EQ(player_body_frame(p, 1.0f)[3].y, 20.25f);
}

}  // namespace
