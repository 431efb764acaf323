// Cost of the UI kit bridge per frame: a menu-sized window of rows (text and a button each),
// begun, declared, ended and drawn into the 2D pass, with the draw calls it takes.
// Run under a display: tools/sandbox --display -- build/bench_ui
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "bench_gl.h"
#include "base/log.h"
#include "config/config.h"
#include "hud/ui.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/stats.h"

namespace {

// The static state is -1 before the first attempt, 0 after a failed one and 1 once window and
// fonts are ready. It drops to 0 before the window is tried, so after a failure later runs skip at
// once instead of trying again.
bool gl_ready() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!bench_gl_window(1920, 1080, "bench ui")) return false;
  log_level = LOG_LEVEL_WARN;
  // The working directory changes only for font_init and is then put back, so other relative paths
  // still resolve from the launch folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  font_init();
  std::filesystem::current_path(previous);
  state = 1;
  return true;
}

// range(0): window height (16:9), range(1): rows declared.
void ui_frame(benchmark::State& state) {
  if (!gl_ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  settings_reset();
  settings.yres = int(state.range(0));
  // Integer division rounds down: a height of 600 gives a width of 1066, and 1080 gives 1920.
  settings.xres = settings.yres * 16 / 9;
  const int rows = int(state.range(1));
  glViewport(0, 0, settings.xres, settings.yres);
  matrices.projection = glm::ortho(0.0f, float(settings.xres), 0.0f, float(settings.yres), -1.0f, 1.0f);
  matrices.view = matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  ui_kit* ui = ui_create();
  ui_reset(ui);
  const float scale_y = float(settings.yres) / 600.0f;
  auto frame = [&] {
    ui_begin(ui, scale_y);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(float(settings.xres) * 0.8f, float(settings.yres) * 0.9f));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    // Only the rows the clipper reports as visible are declared, so 2000 rows should cost about as
    // much as 40 that overfill the window.
    ImGuiListClipper clipper;
    clipper.Begin(rows);
    while (clipper.Step())
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
        // Every button has the label "Join", so the row index on the ID stack keeps their IDs
        // distinct.
        ImGui::PushID(i);
        ImGui::Text("Server number %d  |  map %d  |  %d/32", i, i % 7, i % 33);
        ImGui::SameLine();
        ImGui::SmallButton("Join");
        ImGui::PopID();
      }
    ImGui::End();
    ui_end(ui);
  };
  // One untimed frame takes the first-use work, and the counter is read after it so its draw calls
  // stay out of the average.
  frame();
  glFinish();
  const std::uint64_t calls = render_stats.ui_draw_calls;
  for (auto _ : state) frame();
  glFinish();
  state.counters["draw_calls"] = double(render_stats.ui_draw_calls - calls) / double(state.iterations());
}

}  // namespace

BENCHMARK(ui_frame)->Args({600, 40})->Args({1080, 40})->Args({1080, 2000})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
