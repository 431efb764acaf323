// The window of the HUD tests: the program's own window with its input callbacks, the game
// folder's fonts and textures, a test HUD made active, and frames drawn by the real display.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hud/hud.h"

// One pixel read back from the framebuffer.
struct hud_rgba {
  int r, g, b, a;
};

// A frame read back, rows bottom to top as OpenGL delivers them.
struct hud_frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  // Pixel at (x, y), y counted from the top of the window.
  hud_rgba at(int x, int y) const;
  // Writes the frame as a PNG under the build's artifacts folder.
  void save(const std::string& name) const;
};

// Opens the window once (false without a display), loads fonts and textures.
bool hud_window_ready();

// The screen size the following frames are drawn at: an offscreen framebuffer of w × h in the
// window's context (none when that is the window's own size), announced through the window's
// framebuffer callback as a resize is; false when it cannot be had.
bool hud_screen_size(int w, int h);

// Clears the back buffer to `grey` (0–1), draws one frame with display_frame and reads it back.
hud_frame hud_draw_frame(float grey = 0.0f);
// The same over a background of colour (r, g, b), 0–1 each.
hud_frame hud_draw_frame_on(float r, float g, float b);

// The teams' colours in the in-game HUD tests: far from every colour the HUD draws of its own.
inline constexpr std::array<std::uint8_t, 3> hud_team0_colour{250, 30, 200}, hud_team1_colour{30, 250, 200};

// A fresh connection as the in-game HUD tests play it: the local player 5 "Local" alive on the
// first team, 10 rounds in the clip and 50 in reserve, the teams "Blue" and "Green" in the colours
// above, the first-person camera at (100, 40, 100) looking level along +x, no map loading and
// nothing under the crosshair. `h` becomes the in-game HUD with its real slots but without the
// world pass (there is no map or chunks) and is made active.
void hud_ingame_start(hud& h);

// Processes window events for up to `seconds` or until `done` holds.
template <typename Done>
bool hud_pump_until(Done done, double seconds = 2.0);

#define REQUIRE_HUD_WINDOW()                                               \
  do {                                                                     \
    if (!hud_window_ready()) GTEST_SKIP() << "no display";                 \
  } while (0)

#include <GL/glew.h>
#include <GLFW/glfw3.h>

template <typename Done>
bool hud_pump_until(Done done, double seconds) {
  const double until = glfwGetTime() + seconds;
  while (!done() && glfwGetTime() < until) glfwWaitEventsTimeout(0.02);
  return done();
}
