// Figures of block edits and structural collapse on the real maps: the collapse search for the
// largest structure that can be cut loose on each map (and a built 10,000-block one), on one core,
// with its block count; and the main thread's cost of one block edit and of uploading the chunk
// meshes it touches. Run under a display: tools/sandbox --display -- build/bench_collapse
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/lifecycle.h"
#include "base/log.h"
#include "config/config.h"
#include "game/block_edit.h"
#include "game/collapse.h"
#include "map/map.h"
#include "render/chunk.h"
#include "render/tesselator.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct cell {
  int x, height, z;
};

bool solid(const map_store& m, int x, int h, int z) { return h >= 0 && h < 64 && map_is_solid(m, x, z, 63 - h); }

// Groups of blocks at height 3 and above, connected without wrapping, with the blocks at height 2
// that hold them up: removing those cuts a group loose. The largest group of a built map is its
// ground itself (every column solid up to the hallways' walls); the second is the largest thing
// that stands on it.
struct structure {
  std::vector<cell> blocks;
  std::vector<cell> supports;
};

std::vector<structure> largest_structures(const map_store& m, size_t count) {
  std::vector<uint8_t> seen(size_t(512) * 512 * 64, 0);
  auto index = [](int x, int h, int z) { return (size_t(z) * 512 + size_t(x)) * 64 + size_t(h); };
  std::vector<structure> best;
  std::vector<cell> stack;
  for (int z = 0; z < 512; ++z)
    for (int x = 0; x < 512; ++x)
      for (int h = 3; h < 64; ++h) {
        if (seen[index(x, h, z)] || !solid(m, x, h, z)) continue;
        structure s;
        stack = {{x, h, z}};
        seen[index(x, h, z)] = 1;
        while (!stack.empty()) {
          const cell c = stack.back();
          stack.pop_back();
          s.blocks.push_back(c);
          if (c.height == 3 && solid(m, c.x, 2, c.z)) s.supports.push_back({c.x, 2, c.z});
          const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
          for (const auto& d : steps) {
            const cell n{c.x + d[0], c.height + d[1], c.z + d[2]};
            if (n.x < 0 || n.x > 511 || n.z < 0 || n.z > 511 || n.height < 3 || n.height > 63) continue;
            if (seen[index(n.x, n.height, n.z)] || !solid(m, n.x, n.height, n.z)) continue;
            seen[index(n.x, n.height, n.z)] = 1;
            stack.push_back(n);
          }
        }
        best.push_back(std::move(s));
        std::sort(best.begin(), best.end(), [](const structure& a, const structure& b) { return a.blocks.size() > b.blocks.size(); });
        if (best.size() > count) best.pop_back();
      }
  return best;
}

// A solid box of 22 × 22 × 21 = 10,164 blocks floating in free air on one pillar from the floor,
// placed where nothing of the map comes within a block of it.
structure built_box(const map_store& m) {
  const int size = 22, layers = 21, top = 62, bottom = top - layers + 1;
  for (int z0 = 32; z0 + size < 480; z0 += 16)
    for (int x0 = 32; x0 + size < 480; x0 += 16) {
      bool clear = true;
      for (int z = z0 - 1; z <= z0 + size && clear; ++z)
        for (int x = x0 - 1; x <= x0 + size && clear; ++x)
          for (int h = bottom - 1; h <= 63 && clear; ++h) clear = !solid(m, x, h, z);
      if (!clear) continue;
      structure s;
      for (int h = bottom; h <= top; ++h)
        for (int z = z0; z < z0 + size; ++z)
          for (int x = x0; x < x0 + size; ++x) s.blocks.push_back({x, h, z});
      const int px = x0 + size / 2, pz = z0 + size / 2;
      int h = bottom - 1;
      while (h >= 1 && !solid(m, px, h, pz)) s.supports.push_back({px, h--, pz});
      return s;
    }
  return {};
}

struct search_figures {
  double best_ms = 1e9, mean_ms = 0;
  int blocks = 0;
};

// Installs `bytes` (plus the box when `box`), removes the supports, and times collapse_search
// from a block of the structure; repeated `runs` times, the map restored in between (untimed).
search_figures time_cut(const std::vector<uint8_t>& bytes, const structure& s, bool box, int runs) {
  search_figures f;
  double total = 0;
  for (int run = 0; run < runs; ++run) {
    map_replace(bytes.data(), bytes.size());
    if (box) {
      for (const cell& c : s.blocks) map_set_block(c.x, c.height, c.z, 0x4080C0);
      for (const cell& c : s.supports) map_set_block(c.x, c.height, c.z, 0x4080C0);
    }
    for (const cell& c : s.supports) map_set_block(c.x, c.height, c.z, block_remove);
    chunk_queue_dirty();
    chunk_jobs.clear();
    const cell start = s.blocks.front();
    const auto t0 = clock_type::now();
    std::optional<debris> d = collapse_search({start.x, start.height, start.z});
    const double ms = ms_since(t0);
    total += ms;
    f.best_ms = std::min(f.best_ms, ms);
    f.blocks = d ? d->block_count : 0;
  }
  f.mean_ms = total / runs;
  chunk_queue_dirty();
  chunk_jobs.clear();
  return f;
}

void report_search(const char* name, const std::vector<uint8_t>& bytes) {
  map_store m;
  map_create(m, 512, 512, 64, bytes.data(), bytes.size());
  const std::vector<structure> found = largest_structures(m, 3);
  if (found.empty()) std::printf("  %-15s nothing stands above height 2\n", name);
  for (size_t i = 0; i < found.size(); ++i) {
    const int runs = found[i].blocks.size() > 1000000 ? 1 : 5;
    const search_figures f = time_cut(bytes, found[i], false, runs);
    std::printf("  %-15s %s structure cut loose: %7d blocks (%zu supports cut), search and cut %.2f ms best, %.2f ms mean\n",
                name, i == 0 ? "largest     " : i == 1 ? "second      " : "third       ", f.blocks, found[i].supports.size(), f.best_ms, f.mean_ms);
  }
  const structure box = built_box(m);
  if (box.blocks.empty()) return;
  const search_figures f = time_cut(bytes, box, true, 5);
  std::printf("  %-15s built box on a pillar:       %7d blocks, search and cut %.2f ms best, %.2f ms mean\n", name, f.blocks,
              f.best_ms, f.mean_ms);
  // The search that finds the ground quickly: the same box standing.
  map_replace(bytes.data(), bytes.size());
  for (const cell& c : box.blocks) map_set_block(c.x, c.height, c.z, 0x4080C0);
  for (const cell& c : box.supports) map_set_block(c.x, c.height, c.z, 0x4080C0);
  const auto t0 = clock_type::now();
  const bool stays = !collapse_search({box.blocks.back().x, box.blocks.back().height, box.blocks.back().z});
  std::printf("  %-15s the same box standing:       search from its top %.2f ms (%s)\n", name, ms_since(t0),
              stays ? "stays" : "cut");
  chunk_queue_dirty();
  chunk_jobs.clear();
}

// One block edit at a chunk corner on the main thread, the workers' meshes, and the upload.
void report_edit_frame(const char* name, const std::vector<uint8_t>& bytes) {
  map_replace(bytes.data(), bytes.size());
  chunk_rebuild_all();
  auto all_uploaded = [] {
    for (const chunk& c : chunks)
      if (!c.created) return false;
    return true;
  };
  const auto deadline = clock_type::now() + std::chrono::seconds(60);
  while (!all_uploaded() && clock_type::now() < deadline) chunk_update_all();
  double edit_ms = 0, upload_ms = 0, upload_worst = 0, wait_ms = 0, touched = 0;
  const int edits = 40;
  for (int i = 0; i < edits; ++i) {
    const int x = 16 * (1 + i % 30) + 15, z = 16 * (1 + (i * 7) % 30) + 15;  // a corner: four chunks
    int h = 63;
    while (h > 0 && !solid(map, x, h, z)) --h;
    auto t0 = clock_type::now();
    map_set_block(x, std::min(h + 1, 63), z, 0x20C020);
    edit_ms += ms_since(t0);
    size_t dirty = 0;
    {
      std::lock_guard lock(chunk_dirty_lock);
      dirty = chunk_dirty.count();
    }
    touched += double(dirty);
    chunk_queue_dirty();
    t0 = clock_type::now();
    while (chunk_results.count() < dirty && ms_since(t0) < 5000) std::this_thread::yield();
    wait_ms += ms_since(t0);
    t0 = clock_type::now();
    chunk_update_all();
    glFinish();
    const double ms = ms_since(t0);
    upload_ms += ms;
    upload_worst = std::max(upload_worst, ms);
  }
  std::printf("  %-15s one edit at a chunk corner: map_set_block %.4f ms, %.1f chunks meshed on the workers in %.2f ms"
              " (wall), their upload %.3f ms mean, %.3f ms worst (main thread)\n",
              name, edit_ms / edits, touched / edits, wait_ms / edits, upload_ms / edits, upload_worst);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  log_level = LOG_LEVEL_WARN;
  const std::string names[] = {"border_hallway", "empty_ocean"};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> maps;
  for (const std::string& n : names) {
    std::optional<FileBytes> file = file_read(std::string(COBALITE_MAPS_DIR) + "/" + n + ".vxl");
    if (file) maps.push_back({n, std::vector<uint8_t>(file->data(), file->data() + file->size())});
  }
  if (maps.empty()) {
    std::printf("no real maps in %s\n", COBALITE_MAPS_DIR);
    return 0;
  }
  std::printf("Collapse search (the calling thread, one core):\n");
  for (const auto& [name, bytes] : maps) report_search(name.c_str(), bytes);

  if (argc > 1 && std::string(argv[1]) == "search") return 0;  // the search figures alone
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
  if (!window) {
    std::printf("no display: skipping the re-mesh figures\n");
    return 0;
  }
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  glewInit();
  tesselator_init();
  settings_reset();
  lifecycle_use({});
  chunk_init();
  std::printf("Re-meshing after one block edit (%s meshing):\n", settings.greedy_meshing ? "greedy" : "per-block");
  for (const auto& [name, bytes] : maps) report_edit_frame(name.c_str(), bytes);
  chunk_stop_workers();
  glfwTerminate();
  return 0;
}
