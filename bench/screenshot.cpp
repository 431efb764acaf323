// Time taken by the screenshot key on the main thread (framebuffer read-back) and until the
// writer has encoded and written the PNG, at a few window sizes, for a flat frame and a noisy one. Run under tools/sandbox --display.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "app/input.h"
#include "app/screenshot.h"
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

struct shot_figures {
  double key_ms = 0;      // inside the key press, on the main thread
  double written_ms = 0;  // until the file is written and confirmed
};

shot_figures per_shot(int width, int height, bool noisy) {
  glfwSetWindowSize(window, width, height);
  for (int i = 0; i < 20 && (settings.xres != width || settings.yres != height); i++) glfwWaitEventsTimeout(0.05);
  fill_frame(width, height, noisy);
  glFinish();
  constexpr int rounds = 5;
  shot_figures f;
  for (int i = 0; i < rounds; i++) {
    const auto start = std::chrono::steady_clock::now();
    input_screenshot();
    const auto pressed = std::chrono::steady_clock::now();
    screenshot_finish();
    const auto written = std::chrono::steady_clock::now();
    f.key_ms += std::chrono::duration<double, std::milli>(pressed - start).count() / rounds;
    f.written_ms += std::chrono::duration<double, std::milli>(written - start).count() / rounds;
  }
  return f;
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
      const shot_figures f = per_shot(size[0], size[1], noisy);
      std::printf("screenshot %4dx%-4d %-5s key press %6.1f ms on the main thread, written after %6.1f ms\n",
                  size[0], size[1], noisy ? "noisy" : "flat", f.key_ms, f.written_ms);
    }
  }
  fs::current_path("/");
  fs::remove_all(dir);
  return 0;
}
