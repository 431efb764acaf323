// Time taken by the screenshot key (framebuffer read-back, PNG encoding, file write) at a
// few window sizes, for a flat frame and a noisy one. Run under tools/sandbox --display.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "app/input.h"
#include "app/window.h"
#include "config/config.h"
#include "config/controls.h"
#include "hud/hud.h"

namespace fs = std::filesystem;

namespace {

void fill_frame(int width, int height, bool noisy) {
  if (!noisy) {
    glClearColor(0.3f, 0.5f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  std::mt19937 random(7);
  std::vector<unsigned char> pixels(size_t(width) * height * 4);
  for (unsigned char& p : pixels) p = static_cast<unsigned char>(random());
  glWindowPos2i(0, 0);
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

double seconds_per_shot(int width, int height, bool noisy) {
  glfwSetWindowSize(window, width, height);
  for (int i = 0; i < 20 && (settings.xres != width || settings.yres != height); i++) glfwWaitEventsTimeout(0.05);
  fill_frame(width, height, noisy);
  glFinish();
  constexpr int rounds = 5;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; i++) input_screenshot();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main() {
  settings_reset();
  controls_create();
  if (!window_open(window_options{}, input_callbacks())) return 1;
  const fs::path dir = fs::temp_directory_path() / ("cobalite-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "screenshots");
  fs::current_path(dir);
  const int sizes[][2] = {{800, 600}, {1280, 1024}};
  for (const auto& size : sizes) {
    for (bool noisy : {false, true}) {
      std::printf("screenshot %4dx%-4d %-5s %8.1f ms\n", size[0], size[1], noisy ? "noisy" : "flat",
                  1000.0 * seconds_per_shot(size[0], size[1], noisy));
    }
  }
  fs::current_path("/");
  fs::remove_all(dir);
  return 0;
}
