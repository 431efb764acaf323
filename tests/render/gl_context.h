// A hidden 800 × 600 window with an OpenGL context for the render tests, and framebuffer read-back.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// One pixel read back from the framebuffer.
struct rgba {
  int r, g, b, a;
};

// The frame read back, rows bottom to top as OpenGL delivers them.
struct frame_pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;

  // Pixel at (x, y) with y counted from the top of the window.
  rgba at(int x, int y) const;
};

// Creates the shared window once and makes its context current; false when no display.
bool gl_context_ready();
// Skips the calling test when no OpenGL context can be had.
#define REQUIRE_GL()                                           \
  do {                                                         \
    if (!gl_context_ready()) GTEST_SKIP() << "no OpenGL context"; \
  } while (0)

// Loads the game folder's textures into the shared context, once per process (the loader reads
// them from the working folder, so it runs in the game folder).
void gl_load_game_textures();

// Reads the back buffer of the shared window.
frame_pixels gl_read_frame();
// Writes the frame as a PNG under the build's artifacts folder; returns its path.
std::string gl_save_artifact(const frame_pixels& frame, const std::string& name);

// How two frames of the same size differ, pixel by pixel.
struct frame_difference {
  int pixels = 0;      // pixels that differ at all
  int visible = 0;     // pixels with a channel more than 2 levels apart
  int largest = 0;     // the largest difference of one channel
  frame_pixels image;  // visible differences in white, rounding-sized ones in grey, on black
};
frame_difference compare_frames(const frame_pixels& a, const frame_pixels& b);
