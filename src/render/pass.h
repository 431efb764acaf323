// The frame's fixed-function state: start-up defaults, viewport, clears, depth range and test, the sun light, the smooth and texture fogs of the world pass, the 2D pass's switches, and reading the frame back.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>

// Sets the state every pass starts from: depth test, back faces culled, counter-clockwise fronts,
// nicest perspective correction, depth cleared to 1 and tested less-or-equal, smooth shading, no fog.
void pass_defaults();

// A rectangle of the window in pixels, (x, y) its lower left corner.
struct pass_rect {
  int x = 0, y = 0, w = 0, h = 0;
};
// The viewport the frame draws into.
void pass_viewport(int x, int y, int w, int h);
pass_rect pass_viewport_get();

// The colour a clear fills the frame with.
void pass_clear_colour(const glm::vec4& colour);
// Clears colour and depth.
void pass_clear();
// Clears the depth only (the view model draws over the finished world).
void pass_clear_depth();
// Clears the colour only (a camera inside a block sees the clear colour over the drawn world).
void pass_clear_colour_only();

// The depth range later draws map to (the view model and the HUD's models draw in front of the world).
void pass_depth_range(double near_value, double far_value);
void pass_depth_test(bool on);
// Pulls the faces drawn while on slightly towards the eye, so that they win over faces they share
// a plane with whatever way either was meshed (the view model's hands over the tool they grip).
void pass_depth_bias(bool on);

// Light 0 as the sun: a directional light from above and behind, in the view's coordinates.
void pass_sun();

// Smooth fog: a spot light straight down on the camera column (at x, z of `camera`) brightens
// the near world while the fog-coloured ambient term takes over with distance.
void pass_fog_smooth_begin(const glm::vec4& fog, const glm::vec3& camera);
void pass_fog_smooth_end();
// Texture fog: the radial fog gradient, centred on the camera and reaching full fog at the
// render distance, blends the fog colour over the world on texture unit 1.
void pass_fog_texture_begin(const glm::vec4& fog, const glm::vec3& camera);
void pass_fog_texture_end();
// Whether the texture fog is on (between its begin and its end).
bool pass_fog_texture_on();
// Turns the distance fog the world pass enables for the smooth fog off.
void pass_distance_fog_off();

// The 2D pass: no depth test and no multisampling while it draws; its end turns multisampling
// back on when the settings ask for it.
void pass_2d_begin();
void pass_2d_end();

// Reads the w × h frame from the lower left into `pixels` (4 bytes a pixel in the framebuffer's
// blue, green, red, alpha order, rows bottom up, no padding).
void pass_read_frame(int w, int h, std::uint8_t* pixels);
