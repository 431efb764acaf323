// Cost of the fonts: baking both faces at every size the HUD and the menus use (on the CPU,
// and with the atlas upload through font_find under a real context), laying out text, and
// drawing a busy HUD's texts (full chat, a 32-player scoreboard) one call per text or batched.
// Run under a display: tools/sandbox --display -- build/bench_font
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bench_gl.h"
#include "base/file.h"
#include "base/log.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/stats.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

// (font, size in 800 × 600 units) of every text the HUD and the menus draw.
const std::vector<std::pair<int, float>> hud_sizes = {{1, 8}, {0, 10}, {0, 16}, {0, 18}, {0, 20}, {0, 27}, {0, 53}};

void load_faces() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  log_level = LOG_LEVEL_WARN;
  const char* files[2] = {COBALITE_GAME_DIR "/fonts/Fixedsys.ttf", COBALITE_GAME_DIR "/fonts/Terminal.ttf"};
  for (int type = 0; type < 2; type++) {
    FileBytes file = file_load(files[type]);
    font_set_face(type, std::vector<std::uint8_t>(file.data(), file.data() + file.size()));
  }
}

bool gl_ready() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!bench_gl_window(1920, 1080, "bench font")) return false;
  state = 1;
  return true;
}

// Both fonts at every HUD size for a window `range(0)` pixels high, on the CPU only.
void bake_hud_sizes(benchmark::State& state) {
  load_faces();
  const float unit = float(state.range(0)) / 600.0f;
  size_t atlas_bytes = 0;
  for (auto _ : state) {
    atlas_bytes = 0;
    for (const auto& [type, size] : hud_sizes) {
      font_bitmap bitmap;
      font_bake(type, size * unit * (type == 1 ? 1.5f : 1.0f), font_atlas_limit, bitmap);
      atlas_bytes += bitmap.alpha.size();
      benchmark::DoNotOptimize(bitmap.alpha.data());
    }
  }
  state.counters["atlases"] = double(hud_sizes.size());
  state.counters["atlas_KiB"] = double(atlas_bytes) / 1024.0;
}

// The same through font_find: bake, upload, cache; the cache is emptied every round.
void find_hud_sizes(benchmark::State& state) {
  load_faces();
  if (!gl_ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const float unit = float(state.range(0)) / 600.0f;
  for (auto _ : state) {
    for (const auto& [type, size] : hud_sizes) {
      font_type = type;
      benchmark::DoNotOptimize(font_find(size * unit));
    }
    glFinish();
    state.PauseTiming();
    font_cache_clear();
    state.ResumeTiming();
  }
  font_type = 0;
}

// Measuring and laying out a 100-character chat line (no OpenGL).
void layout_line(benchmark::State& state) {
  load_faces();
  static font_bitmap bitmap;
  if (bitmap.alpha.empty()) font_bake(1, 12, font_atlas_limit, bitmap);
  const std::string line = "Deuce: " + std::string(93, 'w');
  std::vector<std::int16_t> positions, coords;
  for (auto _ : state) {
    positions.clear();
    coords.clear();
    benchmark::DoNotOptimize(font_measure(bitmap.font, line, 12));
    benchmark::DoNotOptimize(font_layout(bitmap.font, line, 10, 100, 12, positions, coords));
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(line.size()));
}

// The texts of a busy HUD at a window `range(0)` high: six chat lines (font 1, 8 u) and a
// scoreboard of 32 rows of name, kills and ping (font 0, 18 u); range(1) 1 batches them.
void draw_busy_hud_texts(benchmark::State& state) {
  load_faces();
  if (!gl_ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const int height = int(state.range(0)), width = height * 16 / 9;
  const float u = float(height) / 600.0f;
  const bool batched = state.range(1) != 0;
  glViewport(0, 0, width, height);
  matrices.projection = glm::ortho(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
  matrices.view = matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  const std::string chat = "Deuce: " + std::string(60, 'w');
  auto draw = [&] {
    if (batched) font_batch_begin();
    font_type = 1;
    for (int i = 0; i < 6; i++) {
      glColor3f(1, 1, float(i) / 6);
      font_draw(chat, 11 * u, 0.15f * float(height) - float(10 * i) * u, 8 * u);
    }
    font_type = 0;
    for (int row = 0; row < 32; row++) {
      const float y = float(height) - 100 * u - float(row) * 9 * u;
      glColor3f(0.2f, 0.4f, 1);
      font_draw("#" + std::to_string(row) + " Player" + std::to_string(row), 100 * u, y, 18 * u / 2);
      font_draw(std::to_string(row * 3), 300 * u, y, 18 * u / 2);
      font_draw(std::to_string(40 + row), 360 * u, y, 18 * u / 2);
    }
    if (batched) font_batch_end();
  };
  draw();  // bakes the atlases
  glFinish();
  const std::uint64_t calls_before = render_stats.font_draw_calls;
  for (auto _ : state) draw();
  glFinish();
  state.counters["draw_calls"] = double(render_stats.font_draw_calls - calls_before) / double(state.iterations());
}

}  // namespace

BENCHMARK(draw_busy_hud_texts)->Args({600, 0})->Args({600, 1})->Args({1080, 0})->Args({1080, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(bake_hud_sizes)->Arg(600)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(find_hud_sizes)->Arg(600)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(layout_line)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
