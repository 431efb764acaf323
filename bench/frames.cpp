// Frames per second of the world at 1024 × 768 with default settings, for each way of meshing
// chunks, on border_hallway and the generated map, from the overview camera, from a free camera
// looking across the map and from one low on the ground (in a corridor, on a hillside); plus the
// quads, vertex and texture memory each mesher leaves on the GPU and the quads each camera's frame
// hands to OpenGL. The plain block mesher, every face drawn in its own order, is the reference (the default
// settings before faces were merged and culled by direction); ratios are against it, measured in
// the same run, and against the floor (frames that only clear and swap). For the default mesher the
// same frames are also drawn into a 128 × 96 viewport, which tells the work per pixel from the rest,
// and, for it and for faces merged by colour, into an 800 × 600 one.
// Run under a display: tools/sandbox --display -- build/bench_frames [seconds per figure [map [mesher]]]
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "app/display.h"
#include "app/main.h"
#include "base/file.h"
#include "hud/hud.h"
#include "base/log.h"
#include "game/camera.h"
#include "map/map.h"
#include "map/map_world.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "render/chunk.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/tesselator.h"
#include "render/texture.h"
#include "render/world.h"
#include "render/world_colours.h"
#include "render/world_program.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct mesher_case {
  const char* name;
  int greedy, merge, occlusion, culling;
  int program = 1;  // chunks drawn by the world program (0: the fixed pipeline's fog texture)
  int horizon = 1;  // chunks hidden behind nearer ground left out (0: every visible chunk drawn)
  int per_pixel = 1;  // merged by exposure and coloured per pixel (0: merged by final colour)
};

// The reference (block by block, every face drawn), the default settings (merged by exposure and
// coloured per pixel, faces pointing away from the eye left out, chunks behind nearer ground too),
// faces merged by their final colour only (coloured per vertex), the default drawn by the fixed
// pipeline with its fog texture and without the horizon, each of the two steps alone, and the
// other meshers for scale.
const mesher_case meshers[] = {
    {"blocks (reference)", 0, 0, 0, 0},
    {"merged (default)", 0, 1, 0, 1},
    {"merged by colour", 0, 1, 0, 1, 1, 1, 0},
    {"merged, fog texture", 0, 1, 0, 1, 0},
    {"merged, no horizon", 0, 1, 0, 1, 1, 0},
    {"merged, all faces", 0, 1, 0, 0},
    {"blocks, culled", 0, 0, 0, 1},
    {"blocks + occlusion", 0, 0, 1, 1},
    {"merged + occlusion", 0, 1, 1, 1},
    {"greedy", 1, 0, 0, 1},
};

struct camera_case {
  const char* name;
  camera_view mode;
  glm::vec3 position;  // lifted by whole blocks out of the ground where the map has it there
  float yaw, pitch;
};

const camera_case cameras[] = {
    {"overview", camera_view::overview, {256.0f, camera_overview_height, 256.0f}, 0.0f, 1.57075f},
    {"across the map", camera_view::free, {60.0f, 66.0f, 170.0f}, 1.27f, 1.72f},
    {"low", camera_view::free, {40.0f, 4.5f, 250.0f}, 1.5333f, 1.7949f},
};
constexpr size_t camera_count = std::size(cameras);

glm::vec3 out_of_the_ground(glm::vec3 at) {
  while (at.y < 64 && map_world_is_solid(int(at.x), int(at.y), int(at.z))) at.y += 1;
  return at;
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

struct frame_rate {
  double fps = 0;
  unsigned long drawn_quads = 0;  // chunk quads handed to OpenGL per frame
};

frame_rate measure_fps(GLFWwindow* window, double seconds) {
  for (int i = 0; i < 5; ++i) display_frame();  // warm-up
  glFinish();
  const auto start = clock_type::now();
  int frames = 0;
  while (seconds_since(start) < seconds) {
    display_frame();
    glfwSwapBuffers(window);
    ++frames;
  }
  glFinish();
  return {frames / seconds_since(start), render_stats.chunk_drawn_quads};
}

// The floor: frames that only clear and swap.
double measure_floor_fps(GLFWwindow* window, double seconds) {
  glFinish();
  const auto start = clock_type::now();
  int frames = 0;
  while (seconds_since(start) < seconds) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glfwSwapBuffers(window);
    ++frames;
  }
  glFinish();
  return frames / seconds_since(start);
}

// The same frames drawn into a 128 × 96 corner of the window: the vertex, set-up and per-chunk work
// stays, the work per pixel (fill and overdraw) shrinks 64 times.
double measure_small_fps(GLFWwindow* window, double seconds) {
  glViewport(0, 0, 128, 96);
  const double fps = measure_fps(window, seconds).fps;
  glViewport(0, 0, 1024, 768);
  return fps;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct mesh_totals {
  std::uint64_t quads = 0, bytes = 0, texture_bytes = 0;
};

mesh_totals gpu_totals() {
  mesh_totals t;
  bool per_pixel = false;
  for (const chunk& c : chunks) {
    t.quads += c.mesh.vertex_count / 4;
    t.bytes += std::uint64_t(c.mesh.capacity) * (6 + 4);  // 16-bit coordinates and colours per vertex
    per_pixel = per_pixel || c.coloured_per_pixel;
  }
  if (per_pixel) t.texture_bytes = world_colours_bytes();
  return t;
}

// The frames of the default mesher drawn into an 800 × 600 corner of the window, so the work per
// pixel can be told at both sizes.
double measure_800_fps(GLFWwindow* window, double seconds) {
  glViewport(0, 0, 800, 600);
  const double fps = measure_fps(window, seconds).fps;
  glViewport(0, 0, 1024, 768);
  return fps;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const int rounds = 3;
  log_level = LOG_LEVEL_WARN;
  const std::filesystem::path maps_dir = COBALITE_MAPS_DIR;
  const std::string maps[] = {(maps_dir / "border_hallway.vxl").string(),
                              std::string(COBALITE_GAME_DIR) + "/../maps/generated.vxl"};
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
  std::printf("renderer: %s, %s; %.1f s per figure\n", glGetString(GL_RENDERER), glGetString(GL_VERSION), seconds);
  std::fflush(stdout);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  texture_init();
  std::filesystem::current_path(previous);
  map_init();
  lifecycle_use(main_components());
  hud_active = &hud_ingame;
  session_map.fog = {0.5f, 0.6f, 0.7f};
  chunk_init();
  world_still_view_reuse = 0;  // every frame draws its chunks: the drawing is what is measured

  {
    // A region's colour texture is made on its first chunk upload; later uploads replace one
    // chunk's texels.
    const auto colours = std::make_unique<chunk_colours>();
    glFinish();
    auto start = clock_type::now();
    world_colours_upload(0, 0, *colours);
    glFinish();
    const double first = seconds_since(start);
    start = clock_type::now();
    for (int i = 0; i < 64; ++i) world_colours_upload(16 * (i % 4), 16 * (i / 4 % 4), *colours);
    glFinish();
    std::printf("colour textures: one made with its first chunk in %.1f ms, then %.0f us a chunk\n", 1000.0 * first,
                1e6 * seconds_since(start) / 64);
  }
  const std::string only_map = argc > 2 ? argv[2] : "";
  const std::string only_mesher = argc > 3 ? argv[3] : "";
  for (const std::string& path : maps) {
    if (!only_map.empty() && path.find(only_map) == std::string::npos) continue;
    const std::optional<FileBytes> bytes = file_read(path);
    if (!bytes) {
      std::printf("\n(no %s)\n", path.c_str());
      continue;
    }
    std::printf("\n== %s (median of %d rounds, each mesher meshed anew per round)\n",
                std::filesystem::path(path).filename().c_str(), rounds);
    constexpr size_t mesher_count = std::size(meshers);
    std::vector<double> fps[mesher_count][camera_count];
    std::vector<double> floor_fps, small_fps[camera_count], fps_800[2][camera_count];
    unsigned long drawn[mesher_count][camera_count] = {};
    mesh_totals totals[mesher_count];
    for (int round = 0; round < rounds; ++round) {
      floor_fps.push_back(measure_floor_fps(window, seconds));
      for (size_t m = 0; m < mesher_count; ++m) {
        const mesher_case& mesher = meshers[m];
        if (!only_mesher.empty() && std::string(mesher.name).find(only_mesher) != 0 && m != 0) continue;
        settings.greedy_meshing = mesher.greedy;
        settings.ambient_occlusion = mesher.occlusion;
        render_switches.chunk_merge_faces = mesher.merge;
        render_switches.chunk_face_culling = mesher.culling;
        render_switches.world_program_use = mesher.program;
        render_switches.chunk_colour_per_pixel = mesher.per_pixel;
        render_switches.chunk_horizon_culling = mesher.horizon;
        for (chunk& c : chunks)
          if (c.created) {
            mesh_buffer_release(c.mesh);
            c.created = 0;
          }
        const std::uint64_t before = chunk_snapshot_serial();
        map_replace(bytes->data(), bytes->size());
        render_until_meshed(before);
        totals[m] = gpu_totals();
        for (size_t i = 0; i < camera_count; ++i) {
          const camera_case& cam = cameras[i];
          session_map.camera.mode = cam.mode;
          session_map.camera.position = out_of_the_ground(cam.position);
          session_map.camera.yaw = cam.yaw;
          session_map.camera.pitch = cam.pitch;
          const frame_rate rate = measure_fps(window, seconds);
          fps[m][i].push_back(rate.fps);
          drawn[m][i] = rate.drawn_quads;
          if (m == 1) small_fps[i].push_back(measure_small_fps(window, seconds));
          if (m == 1 || m == 2) fps_800[m - 1][i].push_back(measure_800_fps(window, seconds));
        }
      }
    }
    const double floor_ms = 1000.0 / median(floor_fps);
    std::printf("floor (clear and swap) %.2f ms\n", floor_ms);
    for (size_t m = 0; m < mesher_count; ++m) {
      if (fps[m][0].empty()) continue;
      std::printf("%-20s quads %8llu  vertex memory %6.1f MiB  texture memory %5.1f MiB", meshers[m].name,
                  (unsigned long long)totals[m].quads, double(totals[m].bytes) / (1024.0 * 1024.0),
                  double(totals[m].texture_bytes) / (1024.0 * 1024.0));
      for (size_t i = 0; i < camera_count; ++i) {
        const double f = median(fps[m][i]), reference = median(fps[0][i]);
        std::printf("  | %s %6.1f fps (%.2fx), %.2fx floor, %6lu quads drawn", cameras[i].name, f, f / reference,
                    1000.0 / f / floor_ms, drawn[m][i]);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    for (size_t i = 0; i < camera_count; ++i) {
      if (fps_800[0][i].empty() || fps_800[1][i].empty()) continue;
      std::printf("%s: coloured per pixel %.2f ms at 1024 x 768, %.2f ms at 800 x 600; by colour %.2f ms and %.2f ms\n",
                  cameras[i].name, 1000.0 / median(fps[1][i]), 1000.0 / median(fps_800[0][i]),
                  1000.0 / median(fps[2][i]), 1000.0 / median(fps_800[1][i]));
    }
    for (size_t i = 0; i < camera_count; ++i) {
      if (small_fps[i].empty()) continue;
      const double full = 1000.0 / median(fps[1][i]), small = 1000.0 / median(small_fps[i]);
      std::printf("%s, default mesher: %.2f ms at 1024 x 768, %.2f ms at 128 x 96: %.2f ms (%.0f %%) is work per "
                  "pixel, %.2f ms above the floor is not\n",
                  cameras[i].name, full, small, full - small, 100.0 * (full - small) / full, small - floor_ms);
    }
  }
  chunk_stop_workers();
  glfwTerminate();
  return 0;
}
