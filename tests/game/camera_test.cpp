// Camera: the overview mode and the view matrix it produces.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/glm.hpp>

#include "game/camera.h"
#include "game/session.h"

namespace {

TEST(Camera, OverviewIsFixedAboveTheMapCentreAndMotionless) {
  session_map.camera.mode = camera_view::overview;
  session_map.camera.position = {3.0f, 4.0f, 5.0f};
  session_map.camera.velocity = {1.0f, 2.0f, 3.0f};
  camera_update(1.0f / 60.0f);
  EXPECT_EQ(session_map.camera.position, glm::vec3(256.0f, 79.0f, 256.0f));
  EXPECT_EQ(session_map.camera.velocity, glm::vec3(0.0f));
}

TEST(Camera, OverviewViewLooksStraightDownFromItsPosition) {
  session_map.camera.mode = camera_view::overview;
  camera_update(1.0f / 60.0f);
  const glm::mat4 view = camera_apply(glm::mat4(1.0f));
  // The camera itself is at the eye-space origin.
  const glm::vec4 eye = view * glm::vec4(256.0f, 79.0f, 256.0f, 1.0f);
  EXPECT_NEAR(glm::length(glm::vec3(eye)), 0.0f, 1e-4f);
  // A point on the ground right below lies straight ahead (-z in eye space), 79 away.
  const glm::vec4 below = view * glm::vec4(256.0f, 0.0f, 256.0f, 1.0f);
  EXPECT_NEAR(below.x, 0.0f, 1e-3f);
  EXPECT_NEAR(below.y, 0.0f, 1e-3f);
  EXPECT_NEAR(below.z, -79.0f, 1e-3f);
  // World +x stays to the right.
  const glm::vec4 right = view * glm::vec4(257.0f, 0.0f, 256.0f, 1.0f);
  EXPECT_NEAR(right.x, 1.0f, 1e-3f);
}

TEST(Camera, DirectionFollowsYawAndPitch) {
  struct Case {
    float yaw, pitch;
    glm::vec3 direction;
  };
  const Case cases[] = {
      {1.5707963f, 1.5707963f, {1, 0, 0}},   // level, along +x
      {4.712389f, 1.5707963f, {-1, 0, 0}},   // level, along -x
      {0.0f, 1.5707963f, {0, 0, 1}},         // level, along +z
      {0.0f, 0.0f, {0, 1, 0}},               // straight up
  };
  for (const Case& c : cases) {
    session_map.camera.yaw = c.yaw;
    session_map.camera.pitch = c.pitch;
    const glm::vec3 d = camera_direction();
    EXPECT_NEAR(d.x, c.direction.x, 1e-5f) << c.yaw << " " << c.pitch;
    EXPECT_NEAR(d.y, c.direction.y, 1e-5f) << c.yaw << " " << c.pitch;
    EXPECT_NEAR(d.z, c.direction.z, 1e-5f) << c.yaw << " " << c.pitch;
  }
}

TEST(Camera, FirstPersonViewLooksAlongTheDirection) {
  session_map.camera.mode = camera_view::first_person;
  session_map.camera.position = {10.0f, 40.0f, 20.0f};
  session_map.camera.yaw = 1.5707963f;
  session_map.camera.pitch = 1.5707963f;
  const glm::vec4 ahead = camera_apply(glm::mat4(1.0f)) * glm::vec4(15.0f, 40.0f, 20.0f, 1.0f);
  EXPECT_NEAR(ahead.x, 0.0f, 1e-3f);
  EXPECT_NEAR(ahead.y, 0.0f, 1e-3f);
  EXPECT_NEAR(ahead.z, -5.0f, 1e-3f);
  session_map.camera.mode = camera_view::overview;
}

}  // namespace
