/*
 * Gives the render tests one hidden OpenGL window and turns what they draw into data they can
 * check. The window is made on the first readiness call and the outcome is kept, so texture
 * loading and frame reading need that call to have succeeded first. A frame stays bottom row first
 * in memory; pixel lookup and PNG writing turn it over, while comparison works on the raw order
 * and returns a difference image that can be saved like any frame.
 */
#include "gl_context.h"

#include <lodepng.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/leak_check.h"
#include "render/tesselator.h"
#include "render/texture.h"

rgba frame_pixels::at(int x, int y) const {
  // In a 600-row frame, y = 0 reads stored row 599. Coordinates are not range-checked.
  const size_t index = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
  return {bytes[index], bytes[index + 1], bytes[index + 2], bytes[index + 3]};
}

bool gl_context_ready() {
  static int state = -1;
  if (state >= 0) return state == 1;
  // Failure is recorded before trying, so an early return below makes later calls answer false
  // without another attempt.
  state = 0;
  // GLFW and the driver keep what they allocate for the window until the process ends.
  leak_check_pause pause;
  if (!glfwInit()) return false;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  GLFWwindow* window = glfwCreateWindow(800, 600, "render test", nullptr, nullptr);
  if (!window) return false;
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return false;
  // Errors left over from start-up are drained, so a later glGetError reports only what a test
  // caused.
  while (glGetError() != GL_NO_ERROR) {
  }
  tesselator_init();
  state = 1;
  return true;
}

frame_pixels gl_read_frame() {
  frame_pixels frame;
  frame.width = 800;
  frame.height = 600;
  frame.bytes.resize(size_t(frame.width) * size_t(frame.height) * 4);
  glFinish();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.bytes.data());
  return frame;
}

std::string gl_save_artifact(const frame_pixels& frame, const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(COBALITE_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(folder);
  std::vector<std::uint8_t> top_down(frame.bytes.size());
  const size_t row = size_t(frame.width) * 4;
  for (int y = 0; y < frame.height; ++y)
    std::copy_n(&frame.bytes[size_t(frame.height - 1 - y) * row], row, &top_down[size_t(y) * row]);
  // Opaque pictures: models and particles leave alpha 0 in the framebuffer.
  for (size_t i = 3; i < top_down.size(); i += 4) top_down[i] = 255;
  const std::string path = (folder / (name + ".png")).string();
  lodepng_encode32_file(path.c_str(), top_down.data(), unsigned(frame.width), unsigned(frame.height));
  return path;
}

void gl_load_game_textures() {
  static bool loaded = false;
  if (loaded) return;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  texture_init();
  // Other relative paths in the process depend on the working folder, so it is put back.
  std::filesystem::current_path(previous);
  loaded = true;
}

frame_difference compare_frames(const frame_pixels& a, const frame_pixels& b) {
  frame_difference d;
  d.image = a;
  // The loop runs over the size of a and indexes b with it, so b must not be smaller. Alpha is
  // ignored: 100 against 101 counts in pixels only and turns grey, 100 against 103 is also visible
  // and turns white.
  for (size_t i = 0; i < a.bytes.size(); i += 4) {
    int channel = 0;
    for (size_t c = 0; c < 3; ++c) channel = std::max(channel, std::abs(int(a.bytes[i + c]) - int(b.bytes[i + c])));
    d.pixels += channel > 0;
    d.visible += channel > 2;
    d.largest = std::max(d.largest, channel);
    for (size_t c = 0; c < 3; ++c) d.image.bytes[i + c] = channel > 2 ? 255 : channel > 0 ? 96 : 0;
    d.image.bytes[i + 3] = 255;
  }
  return d;
}
