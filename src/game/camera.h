// The camera: its five modes (overview, first person, free, follow, death), their per-step updates and mouse look, and the view matrix built from them.
#pragma once

#include <glm/glm.hpp>

// Height of the map overview camera.
inline constexpr float camera_overview_height = 79.0f;

// The camera's modes; F1 to F4 pick the first four in this order (their values are the keys' offsets).
enum class camera_view : int { overview, first_person, free, follow, death };

// The camera of the current map (a part of the map's record, see game/session.h).
struct camera_record {
  camera_view mode = camera_view::overview;
  glm::vec3 position{256.0f, camera_overview_height, 256.0f};  // world coordinates
  float yaw = 0.0f;         // radians, kept in [0, 6.283)
  float pitch = 1.57075f;   // radians from straight up: 0.005 … 3.14, 1.57075 is level
  glm::vec3 velocity{0.0f};  // handed to the sound listener
  int follow_target = 0;     // player id the follow and free cameras look at
  int follow_enabled = 0;    // in free and follow modes: view the target through its eyes
  float follow_distance = 0.0f;         // current orbit distance of the follow camera
  glm::vec3 free_velocity{0.0f};        // displacement per step of the free camera
  glm::vec3 death_velocity{0.0f};       // blocks per second (set by the local player's kill)
  float eye_height = 0.0f;              // where the local player's own first-person model is drawn
};

// View direction from the camera angles.
glm::vec3 camera_direction();

// Runs the current mode's step for the frame time dt (at most 1/60 s) at the game clock.
void camera_update(float dt);
// The same step with `now` as the current time in seconds.
void camera_update_at(float dt, float now);

// Turns the view by a mouse movement of (dx, dy) pixels; half as fast while aiming the weapon.
void camera_mouse_look(float dx, float dy);

// A weapon's kick: the yaw turns by `yaw` (wrapped into [0, 6.283)), the view rises by `up`
// (the pitch shrinks, clamped to 0.005 … 3.14).
void camera_recoil(float yaw, float up);

// Moves `follow_target` to the first acceptable player from `start` on (at most 512 tries).
void camera_pick_target(int start);

// The follow camera's wanted orbit distance around player `id` (negative: in front of it).
float camera_follow_wanted_distance(int id);

// Applies the current mode's view transform to view (identity on entry in the display).
glm::mat4 camera_apply(const glm::mat4& view);
