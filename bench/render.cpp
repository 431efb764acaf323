// Figures of the world renderer on the real maps: meshing cost per chunk for each mesher, full
// rebuild wall time against the worker count, the main thread's upload cost per frame, and
// frames per second at 800 × 600. Run under a display: tools/sandbox --display -- build/bench_render
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/display.h"
#include "app/main.h"
#include "base/file.h"
#include "base/log.h"
#include "config/config.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "hud/hud.h"
#include "map/map.h"
#include "render/chunk.h"
#include "render/chunk_mesh.h"
#include "render/tesselator.h"
#include "render/texture.h"
#include "render/world.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Milliseconds as a double, so spans well under a millisecond keep their fraction.
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Times and quad counts over the chunks of one map; a worst figure is that of the single costliest
// chunk, and the two worsts may come from different chunks.
struct mesher_figures {
  double mean_ms = 0, worst_ms = 0;
  double quads_mean = 0;
  std::uint64_t quads_total = 0, quads_worst = 0;
};

// Meshes each of the 1024 chunks of `m` once with one mesher.
mesher_figures measure_mesher(const map_store& m, int mode) {
  mesher_figures f;
  double total = 0;
  for (int cy = 0; cy < 32; ++cy)
    for (int cx = 0; cx < 32; ++cx) {
      map_snapshot snapshot;
      // Copied before the clock starts, so the figure holds meshing alone. The arguments are block
      // coordinates: chunk 31 begins at 31 * 16 = 496.
      map_copy_chunk(m, snapshot, std::uint32_t(cx * 16), std::uint32_t(cy * 16));
      tesselator t;
      // A new tesselator per chunk, so quad_count below belongs to this chunk only.
      tesselator_create(t, TESSELATOR_VERTEX_I16, 0);
      const auto start = clock_type::now();
      // Mode 2 is the greedy mesher; 0 and 1 pass straight through as the block mesher's ambient
      // occlusion switch.
      if (mode == 2)
        chunk_mesh_greedy(snapshot, cx * 16, cy * 16, t);
      else
        chunk_mesh_blocks(snapshot, cx * 16, cy * 16, t, mode);
      const double ms = ms_since(start);
      total += ms;
      f.worst_ms = std::max(f.worst_ms, ms);
      f.quads_total += t.quad_count;
      f.quads_worst = std::max<std::uint64_t>(f.quads_worst, t.quad_count);
      map_copy_free(snapshot);
    }
  f.mean_ms = total / 1024;
  f.quads_mean = double(f.quads_total) / 1024;
  return f;
}

struct rebuild_figures {
  double wall_ms = 0;
  double upload_worst_ms = 0;  // one frame's chunk_update_all
  double upload_mean_ms = 0;
  int frames = 0;
};

// map_replace, then chunk_update_all in a loop (as frames would) until every chunk is uploaded.
rebuild_figures measure_rebuild(const std::vector<std::uint8_t>& bytes) {
  rebuild_figures f;
  // Taken before map_replace: only meshes with a later serial count as done, so those left from
  // the previous run can't end the loop early.
  const std::uint64_t before = chunk_snapshot_serial();
  const auto start = clock_type::now();
  map_replace(bytes.data(), bytes.size());
  double upload_total = 0;
  for (;;) {
    const auto frame_start = clock_type::now();
    chunk_update_all();
    const double ms = ms_since(frame_start);
    upload_total += ms;
    f.upload_worst_ms = std::max(f.upload_worst_ms, ms);
    ++f.frames;
    bool done = true;
    for (const chunk& c : chunks) done = done && c.created && c.uploaded_serial > before;
    // Gives up after a minute rather than hanging; wall_ms then reports roughly that minute. The
    // test follows ++frames, so the mean never divides by zero.
    if (done || ms_since(start) > 60000) break;
    // Leaves the workers processor time between polls. The pause is part of wall_ms but not of the
    // upload figures.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  f.wall_ms = ms_since(start);
  f.upload_mean_ms = upload_total / f.frames;
  // Drains the GL work still queued, after the wall time is read, so that it doesn't spill into
  // the next measurement.
  glFinish();
  return f;
}

struct edit_figures {
  double mean_ms = 0, worst_ms = 0;
  int frames = 0;
};

// Steady play: one block edit per frame, dirty chunks queued, results uploaded as they arrive.
edit_figures measure_edits(int frames) {
  edit_figures f;
  std::uint32_t seed = 12345;
  // A small generator with a fixed seed, so every call makes the same edits. It yields 15 bits:
  // the first step gives 2644521496, shifted 40352, masked 7584, so the first x is 7584 % 512 =
  // 416.
  auto next = [&seed] { return (seed = seed * 214013u + 2531011u) >> 16 & 0x7FFF; };
  double total = 0;
  for (int i = 0; i < frames; ++i) {
    const int x = int(next() % 512), y = int(next() % 512), z = 20 + int(next() % 40);
    // Even frames dig and odd ones build, at depths 20 to 59.
    if (i % 2) map_global_set(x, y, z, 0x00FF00u); else map_global_set_air(x, y, z);
    chunk_block_changed(x, y);
    chunk_queue_dirty();
    // Time for the workers to mesh the edit, outside the clock. A mesh that takes longer is
    // charged to a later frame, or to none after the last edit.
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    const auto start = clock_type::now();
    chunk_update_all();
    const double ms = ms_since(start);
    total += ms;
    f.worst_ms = std::max(f.worst_ms, ms);
  }
  f.frames = frames;
  f.mean_ms = total / frames;
  return f;
}

// The length is in tenths of a second: 30 runs for 3000 ms. glFinish in each pass makes a frame
// count only once it is drawn, and the rate divides by the time really elapsed, since the last
// frame overruns the limit.
double measure_fps(int seconds_tenths) {
  const auto start = clock_type::now();
  int frames = 0;
  while (ms_since(start) < seconds_tenths * 100.0) {
    display_frame();
    glFinish();
    ++frames;
  }
  return frames / (ms_since(start) / 1000.0);
}

// Needs the GL context current; main calls it only while no workers are running.
void release_meshes() {
  for (chunk& c : chunks)
    if (c.created) mesh_buffer_release(c.mesh);
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_WARN;
  const std::filesystem::path folder = COBALITE_MAPS_DIR;
  const char* files[] = {"border_hallway.vxl", "empty_ocean.vxl"};
  if (!std::filesystem::exists(folder / files[0])) {
    std::printf("no real maps in %s\n", folder.c_str());
    return 0;
  }
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  glewInit();
  tesselator_init();
  std::printf("renderer: %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
  texture_create(textures.minimap, 512, 512, {});
  map_init();
  lifecycle_use(main_components());
  hud_active = &hud_ingame;
  session_map.fog = {0.5f, 0.6f, 0.7f};
  world_still_view_reuse = 0;  // every frame draws its chunks: the drawing is what is measured
  const int default_workers = chunk_worker_count(int(std::thread::hardware_concurrency()));

  for (const char* file : files) {
    const std::optional<FileBytes> read = file_read((folder / file).string());
    if (!read) continue;
    // Kept in memory so that repeated rebuilds don't time file reading.
    const std::vector<std::uint8_t> bytes(read->data(), read->data() + read->size());
    // A store apart from the global map, meshed on this thread before any workers start.
    map_store m;
    map_create(m, 512, 512, 64, bytes.data(), bytes.size());
    std::printf("\n== %s\n", file);
    const char* names[] = {"blocks", "blocks+ambient occlusion", "greedy"};
    for (int mode = 0; mode < 3; ++mode) {
      const mesher_figures f = measure_mesher(m, mode);
      std::printf("mesher %-26s mean %.3f ms  worst %.3f ms  quads %llu (mean %.0f, worst %llu per chunk)\n",
                  names[mode], f.mean_ms, f.worst_ms, (unsigned long long)f.quads_total, f.quads_mean,
                  (unsigned long long)f.quads_worst);
    }
    for (int greedy : {0, 1}) {
      settings.greedy_meshing = greedy;
      // Doubles up to the default count and always includes it: with 6 the sweep is 1, 2, 4, 6,
      // then 7 ends it.
      for (int workers = 1; workers <= default_workers; workers = workers < default_workers ? std::min(workers * 2, default_workers) : workers + 1) {
        release_meshes();
        chunk_init_workers(workers);
        rebuild_figures best{1e9};
        for (int run = 0; run < 3; ++run) {
          const rebuild_figures r = measure_rebuild(bytes);
          // Keeps the whole record, so the upload figures printed are those of the fastest run,
          // not the best of each.
          if (r.wall_ms < best.wall_ms) best = r;
        }
        std::printf("rebuild %-6s %2d workers: wall %.1f ms (best of 3), upload per frame mean %.3f ms worst %.3f ms over %d frames\n",
                    greedy ? "greedy" : "blocks", workers, best.wall_ms, best.upload_mean_ms, best.upload_worst_ms,
                    best.frames);
        chunk_stop_workers();
      }
      release_meshes();
      chunk_init_workers(default_workers);
      // Result unused: it restores the unedited map and its meshes before the edits. The frames
      // further down then draw the edited map.
      measure_rebuild(bytes);
      const edit_figures e = measure_edits(300);
      std::printf("edits %-6s: upload per frame mean %.3f ms worst %.3f ms over %d frames of one edit each\n",
                  greedy ? "greedy" : "blocks", e.mean_ms, e.worst_ms, e.frames);
      session_map.camera.mode = camera_view::free;
      session_map.camera.position = {256.0f, 66.0f, 150.0f};
      session_map.camera.yaw = 0.0f;
      // Level is about 1.57, so this looks some 19 degrees down from just above the 64-block-high
      // map.
      session_map.camera.pitch = 1.9f;
      std::printf("frames %-6s: %.1f fps at 800 x 600, render distance %.0f\n", greedy ? "greedy" : "blocks",
                  measure_fps(30), settings.render_distance);
      chunk_stop_workers();
      release_meshes();
    }
    settings.greedy_meshing = 0;
  }
  glfwTerminate();
  return 0;
}
