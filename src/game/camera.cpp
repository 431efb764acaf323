#include "game/camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

int camera_mode = 0;
glm::vec3 camera_position{256.0f, camera_overview_height, 256.0f};
float camera_yaw = 0.0f;
float camera_pitch = 1.57075f;
glm::vec3 camera_velocity{0.0f};
int follow_target = 0;
int follow_enabled = 0;
float follow_distance = 0.0f;
glm::vec3 camera_free_velocity{0.0f};
glm::vec3 camera_death_velocity{0.0f};

namespace {

constexpr float half_pi = 1.57079632679f;

// The map overview: fixed above the map centre, motionless.
void camera_update_overview() {
  camera_position = {256.0f, camera_overview_height, 256.0f};
  camera_velocity = glm::vec3(0.0f);
}

}  // namespace

glm::vec3 camera_direction() {
  return {std::sin(camera_yaw) * std::sin(camera_pitch), std::cos(camera_pitch),
          std::cos(camera_yaw) * std::sin(camera_pitch)};
}

void camera_update(float) {
  if (camera_mode == 0) camera_update_overview();
}

glm::mat4 camera_apply(const glm::mat4& view) {
  if (camera_mode == 0) {
    // Straight down: a quarter turn about x brings world -y onto the eye's forward axis.
    glm::mat4 m = glm::rotate(view, half_pi, glm::vec3(1.0f, 0.0f, 0.0f));
    return glm::translate(m, -camera_position);
  }
  const glm::vec3 eye = camera_position;
  return view * glm::lookAt(eye, eye + camera_direction(), glm::vec3(0.0f, 1.0f, 0.0f));
}
