#include "game/collapse.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "map/map.h"
#include "map/map_world.h"
#include "render/chunk.h"

channel<collapse_job> collapse_jobs{16};
channel<debris> collapse_results{16};

namespace {

// Blocks at these heights and below stand on the ground.
constexpr int ground_height = 1;

std::mutex worker_lock;
std::condition_variable worker_ended;
bool worker_running = false;
uint64_t worker_serial = 0;  // which worker a stop job is meant for

bool inside(int x, int height, int z) { return map_world_inside(x, height, z); }

bool solid(int x, int height, int z) { return map_world_is_solid(x, height, z); }

// The map layer of a height inside the map.
int32_t layer(int height) { return int32_t(map_z_of_height(height)); }


// Lowest block first: the heap is ordered by the height in the key's low byte.
bool higher(uint32_t a, uint32_t b) { return (a & 0xFFu) > (b & 0xFFu); }

// Walks the solid blocks connected to the job's block, lowest first. True when the walk reached
// the ground; otherwise `visited` holds the whole floating structure.
bool reaches_ground(const collapse_job& job, block_set& visited) {
  thread_local std::vector<uint32_t> heap;
  heap.clear();
  const uint32_t start = block_key(job.x, job.height, job.z);
  heap.push_back(start);
  visited.insert(start);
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
      if (visited.contains(next) || !solid(nx, nh, nz)) continue;
      visited.insert(next);
      heap.push_back(next);
      std::push_heap(heap.begin(), heap.end(), higher);
    }
  }
  return false;
}

// Removes one block of a found structure and gives its colour (red low), unless the map was
// replaced since the search began.
std::optional<uint32_t> cut_block(int x, int height, int z, uint64_t generation) {
  std::unique_lock lock(map_lock);
  if (map_generation != generation) return std::nullopt;
  const uint32_t c = map_get_colour(map, x, z, layer(height));
  map_set_air(map, x, z, layer(height));
  return map_colour_to_rgb(c);
}

// Cuts the structure out block by block in the order it was found; its columns' chunks are
// marked once each. Empty when the map changed under the cut.
std::optional<std::vector<debris_block>> cut_structure(const std::vector<uint32_t>& keys, uint64_t generation) {
  thread_local block_set columns;  // one bit per column, kept at height 0
  std::vector<debris_block> blocks;
  blocks.reserve(keys.size());
  bool cut = true;
  for (uint32_t key : keys) {
    const int x = block_key_x(key), height = block_key_height(key), z = block_key_z(key);
    std::optional<uint32_t> colour = cut_block(x, height, z, generation);
    if (!colour) {
      cut = false;
      break;
    }
    blocks.push_back({key, *colour});
    if (columns.insert(block_key(x, 0, z))) chunk_block_changed(x, z);
  }
  columns.clear();
  if (!cut) return std::nullopt;
  return blocks;
}

void collapse_worker(uint64_t serial) {
  for (;;) {
    const collapse_job job = collapse_jobs.take();
    if (job.stop) {
      if (job.generation == serial) break;
      continue;  // left over from stopping an earlier worker
    }
    std::optional<debris> found = collapse_search(job);
    if (found) collapse_results.put(*found);
  }
  std::lock_guard lock(worker_lock);
  worker_running = false;
  worker_ended.notify_all();
}

}  // namespace

void collapse_queue_neighbours(int x, int height, int z) {
  const int around[6][3] = {{x + 1, height, z}, {x - 1, height, z}, {x, height, z + 1},
                            {x, height, z - 1}, {x, height - 1, z}, {x, height + 1, z}};
  for (int i = 0; i < 6; ++i) {
    collapse_job j{around[i][0], around[i][1], around[i][2]};
    if (!inside(j.x, j.height, j.z) || (i == 4 && j.height < ground_height + 1)) continue;
    bool is_solid;
    {
      std::shared_lock lock(map_lock);
      is_solid = map_is_solid(map, j.x, j.z, layer(j.height));
      j.generation = map_generation;
    }
    if (is_solid) collapse_jobs.put(j);
  }
}

std::optional<debris> collapse_search(const collapse_job& job) {
  if (!inside(job.x, job.height, job.z) || job.height <= ground_height) return std::nullopt;
  uint64_t generation;
  {
    std::shared_lock lock(map_lock);
    generation = map_generation;
    if (job.generation != collapse_any_map && job.generation != generation) return std::nullopt;
    if (!map_is_solid(map, job.x, job.z, layer(job.height))) return std::nullopt;
  }
  thread_local block_set visited;
  visited.clear();
  const bool grounded = reaches_ground(job, visited);
  std::optional<std::vector<debris_block>> blocks;
  if (!grounded) blocks = cut_structure(visited.keys(), generation);
  visited.clear();
  if (!blocks) return std::nullopt;
  int64_t sum_x = 0, sum_height = 0, sum_z = 0;
  for (const debris_block& b : *blocks) {
    sum_x += block_key_x(b.key);
    sum_height += block_key_height(b.key);
    sum_z += block_key_z(b.key);
  }
  const double n = double(blocks->size());
  const glm::vec3 centre(float(double(sum_x) / n + 0.5), float(double(sum_height) / n + 0.5),
                         float(double(sum_z) / n + 0.5));
  return debris_create(*blocks, centre, std::rand() & 3);
}

void collapse_init() {
  std::lock_guard lock(worker_lock);
  if (worker_running) return;
  worker_running = true;
  std::thread(collapse_worker, ++worker_serial).detach();
}

void collapse_stop_worker() {
  std::unique_lock lock(worker_lock);
  collapse_job stop;
  stop.stop = 1;
  stop.generation = worker_serial;
  // Asked again until it ends, since a map change may drop a stop job still waiting.
  while (worker_running) {
    lock.unlock();
    collapse_jobs.put(stop);
    lock.lock();
    worker_ended.wait_for(lock, std::chrono::milliseconds(50), [] { return !worker_running; });
  }
}

void collapse_clear() {
  collapse_jobs.clear();
  collapse_results.clear();
}
