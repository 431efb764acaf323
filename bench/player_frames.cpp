// Frame time of the world with 32 players in view against none in view, at 1024 × 768 with default
// settings on border_hallway, with the players' models drawn as the merged meshes of the model
// program (instanced, the default, and one draw per model as drivers without instancing do) and
// as the voxel-by-voxel cube meshes of the fixed pipeline (the drawing of before); against the
// floor, a frame that only clears and swaps, measured in the same run. Besides the wall clock, the
// CPU time of the whole process and of the drawing thread alone per frame, which a loaded machine
// stretches less. Also the quads and vertex memory of each model each way.
// Run under a display: tools/sandbox --display -- build/bench_player_frames [seconds per figure [case]]
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/main.h"
#include "base/file.h"
#include "base/log.h"
#include "config/config.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/hud.h"
#include "map/map.h"
#include "render/chunk.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/tesselator.h"
#include "render/texture.h"
#include "render/world.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void render_until_meshed(std::uint64_t before) {
  const auto start = clock_type::now();
  while (seconds_since(start) < 60) {
    chunk_update_all();
    bool done = true;
    for (const chunk& c : chunks) done = done && c.created && c.uploaded_serial > before;
    if (done) return;
    glfwPollEvents();
  }
}

// The eye height of a player standing on the ground of column (x, z).
float standing_height(int x, int z) {
  for (int depth = 0; depth < 63; depth++)
    if (map_global_is_solid(x, z, depth)) return 63.0f - (float(depth) - 2.26f);
  return 63.0f - 61.74f;
}

const glm::vec3 camera_at{200.5f, 0.0f, 256.5f};

// `count` players standing in a fan in front of the camera (looking along +x), 6 to 40 blocks away,
// all in the view, facing all ways, half of each team, holding each tool.
void place_players(int count) {
  player_start();
  session_map.players = {};
  session_map.local_player_id = 255;
  for (int i = 0; i < count; i++) {
    player& p = session_map.players[size_t(i)];
    const float distance = 6.0f + float(i % 8) * 4.5f, across = (float(i / 8) - 1.5f) * (1.0f + distance * 0.04f);
    const int x = int(camera_at.x + distance), z = int(camera_at.z + across);
    p.present = 1;
    p.alive = 1;
    p.team = std::int8_t(i % 2);
    p.tool = std::uint8_t(i % 4);
    p.weapon = std::uint8_t(i % 3);
    p.block_color = {200, 60, 30};
    p.position = p.eye_position = {float(x) + 0.5f, standing_height(x, z), float(z) + 0.5f};
    p.orientation = p.orientation_smooth = {std::cos(float(i)), 0.0f, std::sin(float(i))};
  }
}

// CPU time of the whole process (the renderer's threads included), in seconds.
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Milliseconds per frame: the wall clock, the CPU time of all the process's threads and that of
// the drawing thread alone (which hands the renderer its vertices and triangles; its rasterising
// threads do the rest), which a loaded machine stretches less than the wall clock.
struct frame_ms {
  double wall = 0, cpu = 0, main = 0;
};

frame_ms measure_ms(GLFWwindow* window, double seconds, bool floor_only) {
  for (int i = 0; i < 5; ++i) display_frame();  // warm-up, meshes built
  glFinish();
  const auto start = clock_type::now();
  const double cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), main_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  int frames = 0;
  while (seconds_since(start) < seconds) {
    if (floor_only) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
      render_stats.kv6_drawn_quads = 0;
      display_frame();
    }
    glfwSwapBuffers(window);
    ++frames;
  }
  glFinish();
  return {seconds_since(start) * 1000.0 / frames, (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start) * 1000.0 / frames,
          (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - main_start) * 1000.0 / frames};
}

// Players the last frame's view holds, by the test the frame draws them by.
int players_in_view() {
  int n = 0;
  for (const player& p : session_map.players)
    n += p.present && frustum_test_box(p.position.x, p.position.y, p.position.z, 1.0f, 2.0f) != FRUSTUM_OUTSIDE;
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct model_figures {
  std::uint32_t cube_quads = 0, merged_quads = 0;
};

// Quads and vertex memory of every model as cube meshes and as merged meshes: faces that light
// the same, faces of one colour lit per voxel (the default; four voxels long at most) and faces
// of one colour (the greedy setting, whose lighting is coarser).
void print_model_table() {
  std::printf("\n%-22s %8s %9s %7s %7s %10s %10s %10s %10s\n", "model", "cubes", "lighting", "cells", "colour",
              "cubes KiB", "light KiB", "cells KiB", "normal KiB");
  constexpr double bytes_per_vertex = 6 + 4 + 3;  // 16-bit coordinates, colour, normal
  auto kib = [](double quads) { return quads * 4 * bytes_per_vertex / 1024.0; };
  std::uint64_t all[4] = {};
  double all_normals = 0;
  for (const kv6_table_entry& entry : kv6_models) {
    const kv6_cube_meshes cubes = kv6_build_cubes(*entry.model, false);
    const std::uint32_t q[4] = {cubes.main.quad_count + cubes.team.quad_count,
                                kv6_build_merged(*entry.model, kv6_merging::lighting).quads.quad_count,
                                kv6_build_merged(*entry.model, kv6_merging::cells).quads.quad_count,
                                kv6_build_merged(*entry.model, kv6_merging::colour).quads.quad_count};
    for (int k = 0; k < 4; ++k) all[k] += q[k];
    // The cell meshes' 3D texture of normals, 4 bytes a voxel of the model's box.
    const kv6_model& m = *entry.model;
    const double normals = double(m.size_x) * m.size_y * m.size_z * 4 / 1024.0;
    all_normals += normals;
    std::printf("%-22s %8u %9u %7u %7u %10.1f %10.1f %10.1f %10.1f\n", entry.path + 4, q[0], q[1], q[2], q[3],
                kib(q[0]), kib(q[1]), kib(q[2]), normals);
  }
  std::printf("%-22s %8llu %9llu %7llu %7llu %10.1f %10.1f %10.1f %10.1f\n", "all 21", (unsigned long long)all[0],
              (unsigned long long)all[1], (unsigned long long)all[2], (unsigned long long)all[3], kib(double(all[0])),
              kib(double(all[1])), kib(double(all[2])), all_normals);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const int rounds = 3;
  log_level = LOG_LEVEL_WARN;
  const std::string map_path = std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl";
  const std::optional<FileBytes> bytes = file_read(map_path);
  if (!bytes) {
    std::printf("border_hallway.vxl not found\n");
    return 0;
  }
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1024, 768, "bench", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  glewInit();
  settings_reset();
  settings.xres = 1024;
  settings.yres = 768;
  glViewport(0, 0, 1024, 768);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glDepthFunc(GL_LEQUAL);
  tesselator_init();
  std::printf("renderer: %s, %s; %.1f s per figure, median of %d rounds\n", glGetString(GL_RENDERER),
              glGetString(GL_VERSION), seconds, rounds);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  texture_init();
  kv6_init();
  std::filesystem::current_path(previous);
  map_init();
  lifecycle_use(main_components());
  hud_active = &hud_ingame;
  session_map.fog = {0.5f, 0.6f, 0.7f};
  session_map.teams[0].color = {40, 80, 230};
  session_map.teams[1].color = {40, 200, 60};
  render_hooks.kv6_team_colour = [](int team) { return session_map.teams[size_t(team == 1)].color; };
  chunk_init();
  world_still_view_reuse = 0;  // every frame draws its chunks: the drawing is what is measured
  const std::uint64_t before = chunk_snapshot_serial();
  map_replace(bytes->data(), bytes->size());
  render_until_meshed(before);
  session_map.camera.mode = camera_view::free;
  session_map.camera.position = {camera_at.x, standing_height(int(camera_at.x), int(camera_at.z)), camera_at.z};
  session_map.camera.yaw = 1.5708f;   // along +x
  session_map.camera.pitch = 1.65f;   // a little down

  struct frame_case {
    const char* name;
    int players, merged, instanced;
    bool floor;
  };
  const frame_case cases[] = {
      {"floor (clear and swap)", 0, 1, 1, true},
      {"no player in view", 0, 1, 1, false},
      {"32 players, merged", 32, 1, 1, false},
      {"32 players, merged 1 by 1", 32, 1, 0, false},
      {"32 players, cubes", 32, 0, 1, false},
  };
  const std::string only = argc > 2 ? argv[2] : "";  // one case alone (for a profiler)
  std::vector<double> ms[std::size(cases)], cpu[std::size(cases)], main_cpu[std::size(cases)];
  std::uint64_t quads[std::size(cases)] = {}, world_quads[std::size(cases)] = {};
  int in_view[std::size(cases)] = {};
  for (int round = 0; round < rounds; ++round)
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (!only.empty() && std::string(cases[i].name).find(only) == std::string::npos) continue;
      kv6_release_all();
      render_switches.kv6_merged_models = cases[i].merged;
      render_switches.kv6_instanced_models = cases[i].instanced;
      place_players(cases[i].players);
      const frame_ms t = measure_ms(window, seconds, cases[i].floor);
      ms[i].push_back(t.wall);
      cpu[i].push_back(t.cpu);
      main_cpu[i].push_back(t.main);
      quads[i] = cases[i].floor ? 0 : render_stats.kv6_drawn_quads;
      world_quads[i] = cases[i].floor ? 0 : render_stats.chunk_drawn_quads;
      in_view[i] = players_in_view();
    }
  const double floor = std::max(median(ms[0]), 1e-9), none = std::max(median(ms[1]), 1e-9);
  const double cpu_none = std::max(median(cpu[1]), 1e-9), main_none = std::max(median(main_cpu[1]), 1e-9);
  std::printf("\n%-27s %8s %8s %8s %8s %8s %8s %8s %8s %12s %12s\n", "border_hallway", "ms", "x floor", "x none", "cpu ms",
              "x none", "main ms", "x none", "in view", "model quads", "world quads");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const double m = median(ms[i]), c = median(cpu[i]), d = median(main_cpu[i]);
    std::printf("%-27s %8.2f %7.2fx %7.2fx %8.2f %7.2fx %8.2f %7.2fx %8d %12llu %12llu\n", cases[i].name, m, m / floor,
                m / none, c, c / cpu_none, d, d / main_none, in_view[i], (unsigned long long)quads[i], (unsigned long long)world_quads[i]);
  }
  print_model_table();
  render_switches.kv6_merged_models = 1;
  render_switches.kv6_instanced_models = 1;
  chunk_stop_workers();
  glfwTerminate();
  return 0;
}
