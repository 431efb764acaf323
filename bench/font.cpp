// Cost of the fonts: baking both faces at every size the HUD and the menus use (on the CPU,
// and with the atlas upload through font_find under a real context), and laying out text.
// Run under a display: tools/sandbox --display -- build/bench_font
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "render/font.h"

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
  if (!glfwInit()) return false;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  GLFWwindow* window = glfwCreateWindow(64, 64, "bench font", nullptr, nullptr);
  if (!window) return false;
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return false;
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

}  // namespace

BENCHMARK(bake_hud_sizes)->Arg(600)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(find_hud_sizes)->Arg(600)->Arg(1080)->Unit(benchmark::kMillisecond);
BENCHMARK(layout_line)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
