// Frame time of the server browser screen with many listed servers: the background, the tab row, the
// address row and the rows of the server panel declared, ended and drawn in the 2D pass. Only the
// visible rows are declared, so the cost should barely grow with the list.
// Run under a display: tools/sandbox --display -- build/bench_screens
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "bench_gl.h"
#include "base/log.h"
#include "browser/browser.h"
#include "browser/serverlist.h"
#include "config/config.h"
#include "hud/hud.h"
#include "hud/menu.h"
#include "hud/ui.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/stats.h"
#include "render/texture.h"

namespace {

bool gl_ready() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!bench_gl_window(1920, 1080, "bench screens")) return false;
  log_level = LOG_LEVEL_WARN;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  font_init();
  texture_init();
  std::filesystem::current_path(previous);
  ui_init();
  menu_init();
  browser_init();
  state = 1;
  return true;
}

void fill_list(int count) {
  std::lock_guard lock(serverlist.lock);
  serverlist.entries.assign(size_t(count), server_entry{});
  for (int i = 0; i < count; i++) {
    server_entry& e = serverlist.entries[size_t(i)];
    std::snprintf(e.name.data(), e.name.size(), "Server number %d", i);
    std::snprintf(e.map.data(), e.map.size(), "map%d", i % 7);
    std::snprintf(e.mode.data(), e.mode.size(), i % 2 ? "ctf" : "tc");
    std::snprintf(e.identifier.data(), e.identifier.size(), "zim://10.0.%d.%d:32887", i / 250, i % 250);
    std::snprintf(e.country.data(), e.country.size(), "%s", country_codes[size_t(i) % 251]);
    e.players_current = i % 33;
    e.players_max = 32;
    e.ping = i % 3 ? 40 + i % 200 : -1;
  }
  serverlist.count = count;
  serverlist.total_players = count * 16;
}

// range(0): window height (16:9), range(1): listed servers.
void browser_frame(benchmark::State& state) {
  if (!gl_ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  settings_reset();
  settings.show_news = 0;
  settings.yres = int(state.range(0));
  settings.xres = settings.yres * 16 / 9;
  glViewport(0, 0, settings.xres, settings.yres);
  matrices.projection = glm::ortho(0.0f, float(settings.xres), 0.0f, float(settings.yres), -1.0f, 1.0f);
  matrices.view = matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  fill_list(int(state.range(1)));
  // Made active without hud_change: its init would start fetching from a list service.
  hud_active = &hud_serverlist;
  ui_kit* ui = hud_serverlist.ui_context;
  ui_reset(ui);
  const float scale_y = float(settings.yres) / 600.0f;
  auto frame = [&] {
    ui_begin(ui, scale_y);
    browser_render(ui, float(settings.xres) / 800.0f, scale_y);
    ui_end(ui);
  };
  frame();
  frame();
  glFinish();
  const std::uint64_t calls = render_stats.ui_draw_calls;
  for (auto _ : state) frame();
  glFinish();
  state.counters["rows_drawn"] = browser_rows_drawn;
  state.counters["draw_calls"] = double(render_stats.ui_draw_calls - calls) / double(state.iterations());
}

}  // namespace

BENCHMARK(browser_frame)
    ->Args({600, 20})
    ->Args({600, 2000})
    ->Args({1080, 20})
    ->Args({1080, 2000})
    ->Args({1080, 20000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
