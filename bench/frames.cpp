// Frames per second of the world at 1024 × 768 with default settings, for each way of meshing
// chunks, on border_hallway and the generated map, from the overview camera and from a free
// camera looking across the map; plus the quads and vertex memory each mesher leaves on the GPU.
// The plain block mesher is the reference (the mesher of the default settings before faces were
// merged); ratios are against it, measured in the same run.
// Run under a display: tools/sandbox --display -- build/bench_frames [seconds per figure [map [mesher]]]
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "app/display.h"
#include "base/file.h"
#include "hud/hud.h"
#include "base/log.h"
#include "game/camera.h"
#include "map/map.h"
#include "game/gamestate.h"
#include "render/chunk.h"
#include "render/tesselator.h"
#include "render/texture.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct mesher_case {
  const char* name;
  int greedy, merge, occlusion;
};

// Default settings with the merging mesher, the reference, and the other meshers for scale.
const mesher_case meshers[] = {
    {"blocks (reference)", 0, 0, 0},
    {"merged (default)", 0, 1, 0},
    {"blocks + occlusion", 0, 0, 1},
    {"merged + occlusion", 0, 1, 1},
    {"greedy", 1, 0, 0},
};

struct camera_case {
  const char* name;
  int mode;
  glm::vec3 position;
  float yaw, pitch;
};

const camera_case cameras[] = {
    {"overview", 0, {256.0f, camera_overview_height, 256.0f}, 0.0f, 1.57075f},
    {"across the map", 2, {120.0f, 50.0f, 120.0f}, 0.785f, 1.75f},
};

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

double measure_fps(GLFWwindow* window, double seconds) {
  for (int i = 0; i < 5; ++i) main_display();  // warm-up
  glFinish();
  const auto start = clock_type::now();
  int frames = 0;
  while (seconds_since(start) < seconds) {
    main_display();
    glfwSwapBuffers(window);
    ++frames;
  }
  glFinish();
  return frames / seconds_since(start);
}

struct mesh_totals {
  std::uint64_t quads = 0, bytes = 0;
};

mesh_totals gpu_totals() {
  mesh_totals t;
  for (const chunk& c : chunks) {
    t.quads += c.mesh.vertex_count / 4;
    t.bytes += std::uint64_t(c.mesh.capacity) * (6 + 4);  // 16-bit coordinates and colours per vertex
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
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
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  texture_init();
  std::filesystem::current_path(previous);
  map_init();
  hud_active = &hud_ingame;
  fog_color = {0.5f, 0.6f, 0.7f};
  chunk_init();

  const std::string only_map = argc > 2 ? argv[2] : "";
  const std::string only_mesher = argc > 3 ? argv[3] : "";
  for (const std::string& path : maps) {
    if (!only_map.empty() && path.find(only_map) == std::string::npos) continue;
    const std::optional<FileBytes> bytes = file_read(path);
    if (!bytes) {
      std::printf("\n(no %s)\n", path.c_str());
      continue;
    }
    std::printf("\n== %s\n", std::filesystem::path(path).filename().c_str());
    double reference[2] = {0, 0};
    for (const mesher_case& mesher : meshers) {
      if (!only_mesher.empty() && std::string(mesher.name).find(only_mesher) != 0) continue;
      settings.greedy_meshing = mesher.greedy;
      settings.ambient_occlusion = mesher.occlusion;
      chunk_merge_faces = mesher.merge;
      for (chunk& c : chunks)
        if (c.created) {
          mesh_buffer_release(c.mesh);
          c.created = 0;
        }
      const std::uint64_t before = chunk_snapshot_serial();
      map_replace(bytes->data(), bytes->size());
      render_until_meshed(before);
      const mesh_totals totals = gpu_totals();
      std::printf("%-20s quads %8llu  vertex memory %6.1f MiB", mesher.name, (unsigned long long)totals.quads,
                  double(totals.bytes) / (1024.0 * 1024.0));
      for (size_t i = 0; i < 2; ++i) {
        const camera_case& cam = cameras[i];
        camera_mode = cam.mode;
        camera_position = cam.position;
        camera_yaw = cam.yaw;
        camera_pitch = cam.pitch;
        const double fps = measure_fps(window, seconds);
        if (&mesher == &meshers[0]) reference[i] = fps;
        std::printf("  | %s %6.1f fps (%.2fx)", cam.name, fps, fps / reference[i]);
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  chunk_stop_workers();
  glfwTerminate();
  return 0;
}
