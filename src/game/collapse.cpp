#include "game/collapse.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "map/map.h"
#include "render/chunk.h"

channel<collapse_job> collapse_jobs{16};
channel<debris> collapse_results{16};

namespace {

using visited_table = hash_table<uint32_t, uint32_t, hash_of_int<uint32_t>>;

constexpr int map_side = 512;
constexpr int map_top = 63;
// Blocks at these heights and below stand on the ground.
constexpr int ground_height = 1;

std::mutex worker_lock;
std::condition_variable worker_ended;
bool worker_running = false;

bool inside(int x, int height, int z) {
  return x >= 0 && x < map_side && z >= 0 && z < map_side && height >= 0 && height <= map_top;
}

bool solid(int x, int height, int z) { return map_global_is_solid(x, z, map_top - height); }

// The map's colour word (blue low) as a render colour (red low), shade byte dropped.
uint32_t render_colour(int x, int height, int z) {
  const uint32_t c = map_global_get_colour(x, z, map_top - height);
  return (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
}

// Lowest block first: the heap is ordered by the height in the key's low byte.
bool higher(uint32_t a, uint32_t b) { return (a & 0xFFu) > (b & 0xFFu); }

// Walks the solid blocks connected to the job's block, lowest first. True when the walk reached
// the ground; otherwise `visited` holds the whole floating structure.
bool reaches_ground(const collapse_job& job, visited_table& visited) {
  std::vector<uint32_t> heap;
  heap.reserve(256);
  const uint32_t start = block_key(job.x, job.height, job.z);
  heap.push_back(start);
  visited.put(start, render_colour(job.x, job.height, job.z));
  static constexpr int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), higher);
    const uint32_t key = heap.back();
    heap.pop_back();
    const int x = block_key_x(key), height = block_key_height(key), z = block_key_z(key);
    if (height <= ground_height) return true;
    for (const auto& s : steps) {
      const int nx = x + s[0], nh = height + s[1], nz = z + s[2];
      if (!inside(nx, nh, nz)) continue;
      const uint32_t next = block_key(nx, nh, nz);
      if (visited.get(next) || !solid(nx, nh, nz)) continue;
      heap.push_back(next);
      std::push_heap(heap.begin(), heap.end(), higher);
      visited.put(next, render_colour(nx, nh, nz));
    }
  }
  return false;
}

// Removes one block of a found structure, unless the map was replaced since the search began.
bool cut_block(int x, int height, int z, uint64_t generation) {
  {
    std::unique_lock lock(map_lock);
    if (map_generation != generation) return false;
    map_set_air(map, x, z, map_top - height);
  }
  chunk_block_changed(x, z);
  return true;
}

void collapse_worker() {
  for (;;) {
    const collapse_job job = collapse_jobs.take();
    if (job.stop) break;
    std::optional<debris> found = collapse_search(job);
    if (found) collapse_results.put(*found);
  }
  std::lock_guard lock(worker_lock);
  worker_running = false;
  worker_ended.notify_all();
}

}  // namespace

void collapse_queue_neighbours(int x, int height, int z) {
  const collapse_job around[6] = {{x + 1, height, z}, {x - 1, height, z}, {x, height, z + 1},
                                  {x, height, z - 1}, {x, height - 1, z}, {x, height + 1, z}};
  for (int i = 0; i < 6; ++i) {
    const collapse_job& j = around[i];
    if (!inside(j.x, j.height, j.z) || (i == 4 && j.height < ground_height + 1)) continue;
    if (solid(j.x, j.height, j.z)) collapse_jobs.put(j);
  }
}

std::optional<debris> collapse_search(const collapse_job& job) {
  if (!inside(job.x, job.height, job.z) || job.height <= ground_height) return std::nullopt;
  uint64_t generation;
  {
    std::shared_lock lock(map_lock);
    generation = map_generation;
    if (!map_is_solid(map, job.x, job.z, map_top - job.height)) return std::nullopt;
  }
  visited_table visited(256);
  if (reaches_ground(job, visited)) return std::nullopt;

  std::vector<debris_block> blocks;
  blocks.reserve(visited.count());
  int64_t sum_x = 0, sum_height = 0, sum_z = 0;
  bool cut = true;
  visited.for_each([&](uint32_t key, uint32_t colour) {
    const int x = block_key_x(key), height = block_key_height(key), z = block_key_z(key);
    cut = cut && cut_block(x, height, z, generation);
    sum_x += x;
    sum_height += height;
    sum_z += z;
    blocks.push_back({key, colour});
  });
  if (!cut) return std::nullopt;
  const double n = double(blocks.size());
  const glm::vec3 centre(float(double(sum_x) / n + 0.5), float(double(sum_height) / n + 0.5),
                         float(double(sum_z) / n + 0.5));
  return debris_create(blocks, centre, std::rand() & 3);
}

void collapse_init() {
  std::lock_guard lock(worker_lock);
  if (worker_running) return;
  worker_running = true;
  std::thread(collapse_worker).detach();
}

void collapse_stop_worker() {
  {
    std::lock_guard lock(worker_lock);
    if (!worker_running) return;
  }
  collapse_job stop;
  stop.stop = 1;
  collapse_jobs.put(stop);
  std::unique_lock lock(worker_lock);
  worker_ended.wait(lock, [] { return !worker_running; });
}

void collapse_clear() {
  collapse_jobs.clear();
  collapse_results.clear();
}
