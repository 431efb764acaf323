// Cost of the in-game HUD's 2D pass with a busy screen: the scoreboard open with 32 players,
// full chat, a full kill feed, a notice, the minimap and the tool box, at 800 × 600 and
// 1920 × 1080. "cpu" is the main thread's time to issue the pass; the second form waits for
// llvmpipe to finish drawing each frame (glFinish), so its real time is the draw time beside it.
// Counters: draw calls per frame (text and rectangles).
// Run under a display: tools/sandbox --display -- build/bench_hud
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <filesystem>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/stats.h"
#include "render/tesselator.h"
#include "render/texture.h"

namespace {

GLFWwindow* bench_window = nullptr;

bool gl_ready() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  log_level = LOG_LEVEL_WARN;
  if (!glfwInit()) return false;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  bench_window = glfwCreateWindow(1920, 1080, "bench hud", nullptr, nullptr);
  if (!bench_window) return false;
  glfwMakeContextCurrent(bench_window);
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return false;
  settings_reset();
  controls_create();
  tesselator_init();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  font_init();
  texture_init();
  std::filesystem::current_path(previous);
  state = 1;
  return true;
}

void busy_game() {
  player_start();
  session_map.players = {};
  session_map.teams[0] = {"Blue", {40, 60, 255}};
  session_map.teams[1] = {"Green", {40, 255, 60}};
  session_map.mode = 0;
  session_map.intel.capture_limit = 10;
  for (int id = 0; id < 32; id++) {
    player& p = session_map.players[size_t(id)];
    p.present = 1;
    p.alive = id % 5 != 0;
    p.team = std::int8_t(id % 2);
    p.score = id * 3 % 17;
    player_set_name(p, "Player" + std::to_string(id));
  }
  session_map.local_player_id = 0;
  session_map.players[0].alive = 1;
  session_map.local_stats.ammo_clip = 8;
  session_map.local_stats.ammo_reserve = 40;
  session_map.camera.mode = camera_view::first_person;
  session_map.camera.position = {256, 40, 256};
  for (int i = 0; i < 9; i++) {
    chat_add_line(session_connection.chat, "Player" + std::to_string(i) + ": " + std::string(60, 'w'), 0xFFFFFF);
    chat_add_line(session_connection.killfeed, "Player" + std::to_string(i) + " killed Player" + std::to_string(i + 1) + " (Rifle)", 0x00FFFF);
  }
  notice_show("Blue team captured the intel!", 0x00FFFF, 1e9f);
  key_state[control_id::view_score] = 1;
  settings.show_fps = 1;
  game_clock_source(nullptr);
}

void hud_2d_pass(benchmark::State& state) {
  if (!gl_ready()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const int width = int(state.range(0)), height = int(state.range(1));
  const bool finish = state.range(2) != 0;
  busy_game();
  settings.xres = width;
  settings.yres = height;
  font_cache_clear();
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  matrices.projection = glm::ortho(0.0f, float(width), 0.0f, float(height), -1.0f, 1.0f);
  matrices.view = matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  const float sx = float(width) / 800.0f, sy = float(height) / 600.0f;
  hud_connection.selection_screen = selection_view::none;
  ingame_render_2d(nullptr, sx, sy);  // bakes the atlases
  glFinish();
  const std::uint64_t text_before = render_stats.font_draw_calls, rects_before = render_stats.draw_calls;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    ingame_render_2d(nullptr, sx, sy);
    if (finish) glFinish();
  }
  glFinish();
  const double frames = double(state.iterations());
  state.counters["text_calls"] = double(render_stats.font_draw_calls - text_before) / frames;
  state.counters["rect_calls"] = double(render_stats.draw_calls - rects_before) / frames;
}

}  // namespace

BENCHMARK(hud_2d_pass)->ArgNames({"w", "h", "finish"})->Args({800, 600, 0})->Args({1920, 1080, 0})->Args({800, 600, 1})->Args({1920, 1080, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
