/*
 * Turns map changes into GPU meshes through a chain of queues. A block change marks chunk records
 * dirty, a flush stamps each with the current mesher settings and passes it to detached workers,
 * and a worker copies the map around the chunk under a shared lock, then meshes from that copy.
 * The main thread drains the results, keeps one per chunk in `waiting` and makes the GL uploads
 * within a time budget. Workers finish in no fixed order, so a serial drawn with each map copy
 * decides which result wins. Workers must be started before queued jobs get meshed, and stopped
 * through the same job queue.
 */
#include "render/chunk.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "base/log.h"
#include "config/config.h"
#include "map/map.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/texture.h"
#include "render/world_colours.h"
#include "render/world_program.h"

std::array<chunk, chunk_grid_side * chunk_grid_side> chunks;
channel<chunk_job> chunk_jobs{1024};
channel<chunk_result> chunk_results{1024};
hash_table<chunk*, chunk_job> chunk_dirty{64};
std::mutex chunk_dirty_lock;
std::uint64_t chunk_mesh_changes = 0;

namespace {

// Atomic because several workers may hold the map's shared lock at once and draw a number
// together.
std::atomic<std::uint64_t> snapshot_serial{0};

// Live workers, so chunk_stop_workers can wait for detached threads.
std::mutex workers_lock;
std::condition_variable workers_ended;
// Guarded by workers_lock.
int workers_running = 0;

// The coordinates come from the record, not the arguments, so a neighbour across the border is
// already wrapped: (−1, 5) yields a job for (31, 5).
chunk_job job_for(int chunk_x, int chunk_y) {
  chunk& c = chunk_at(chunk_x, chunk_y);
  return {c.chunk_x, c.chunk_y, &c};
}

// Puts a job for the workers with the mesher settings of this moment.
void queue_job(chunk_job job) {
  job.greedy_meshing = std::uint8_t(settings.greedy_meshing != 0);
  job.ambient_occlusion = std::uint8_t(settings.ambient_occlusion != 0);
  // Smooth fog lights each vertex, which merged faces would sample more coarsely.
  job.merge_faces = std::uint8_t(render_switches.chunk_merge_faces != 0 && !settings.smooth_fog);
  job.order_faces = std::uint8_t(render_switches.chunk_face_culling != 0);
  // Exposure merging stores one colour per block, so it is left out when ambient occlusion would
  // vary the colour across a face. It also needs the colour program to be ready; otherwise the job
  // falls back to plain merging.
  job.exposure = std::uint8_t(job.merge_faces && !job.greedy_meshing && !job.ambient_occlusion &&
                              render_switches.chunk_colour_per_pixel != 0 && world_program_colours_ready());
  chunk_jobs.put(job);
}

void mark_dirty(int chunk_x, int chunk_y) {
  chunk_job job = job_for(chunk_x, chunk_y);
  chunk_dirty.put(job.target, job);
}

// Towards the neighbouring chunk whose mesh shows a block at `coordinate`: −1 on the low
// edge of its chunk, +1 on the high edge, 0 inside (chunk_at wraps the result).
int edge_step(int coordinate) {
  // Expects a coordinate of 0 or more. With 16 columns per chunk, 16 gives −1, 31 gives +1 and 20
  // gives 0.
  const int within = coordinate % chunk_side;
  return within == 0 ? -1 : within == chunk_side - 1 ? 1 : 0;
}

// The height up to which every column of the chunk is solid from the bottom (block z = 63 is
// height 0, the column's bit 63).
int solid_height_of(const map_snapshot& snapshot, int x0, int y0) {
  // Counts the unbroken run of ones from bit 63 down in each column and keeps the shortest. A
  // column with bits 63 to 60 set and 59 clear limits the chunk to 4; one open bottom block makes
  // it 0 and ends both loops.
  int height = 64;
  for (int y = y0; y < y0 + chunk_side && height > 0; ++y)
    for (int x = x0; x < x0 + chunk_side && height > 0; ++x)
      height = std::min(height, std::countl_one(map_copy_column(snapshot, std::uint32_t(x), std::uint32_t(y))));
  return height;
}

bool in_grid(int chunk_coordinate) { return chunk_coordinate >= 0 && chunk_coordinate < chunk_grid_side; }

// Runs on a worker. The target is only copied, never dereferenced, so the chunk records stay the
// main thread's own.
chunk_result chunk_build(const chunk_job& job) {
  chunk_result result;
  result.target = job.target;
  result.quads = std::make_shared<tesselator>();
  result.tile = std::make_shared<chunk_tile>();
  tesselator_create(*result.quads, TESSELATOR_VERTEX_I16, 0);
  const int x0 = job.chunk_x * chunk_side, y0 = job.chunk_y * chunk_side;
  map_snapshot snapshot;
  {
    std::shared_lock lock(map_lock);
    map_copy_chunk(map, snapshot, std::uint32_t(x0), std::uint32_t(y0));
    // Drawn while the lock still keeps writers out: a copy made after a map change therefore has a
    // higher serial than one made before it. Drawn after unlocking, the order could be reversed.
    result.serial = ++snapshot_serial;
  }
  // The order of these tests matters, since a job can have both greedy_meshing and merge_faces
  // set; greedy then wins.
  if (job.exposure) {
    result.colours = std::make_shared<chunk_colours>();
    result.max_height = chunk_mesh_exposed(snapshot, x0, y0, *result.quads, *result.colours);
  } else if (job.greedy_meshing)
    result.max_height = chunk_mesh_greedy(snapshot, x0, y0, *result.quads);
  else if (job.merge_faces)
    result.max_height = chunk_mesh_merged(snapshot, x0, y0, *result.quads, job.ambient_occlusion);
  else
    result.max_height = chunk_mesh_blocks(snapshot, x0, y0, *result.quads, job.ambient_occlusion);
  // Rearranges the finished quads in place, so it has to follow the mesher. Without it `faces`
  // keeps its default, unordered state.
  if (job.order_faces) chunk_mesh_order_faces(*result.quads, x0, y0, result.faces);
  chunk_mesh_top_tile(snapshot, x0, y0, *result.tile);
  result.solid_height = solid_height_of(snapshot, x0, y0);
  map_copy_free(snapshot);
  return result;
}

void chunk_worker() {
  for (;;) {
    chunk_job job = chunk_jobs.take();
    if (!job.target) break;
    chunk_results.put(chunk_build(job));
  }
  // Counting down and notifying under the lock keeps the wake-up from falling between the waiter's
  // check and its sleep.
  std::lock_guard lock(workers_lock);
  --workers_running;
  workers_ended.notify_all();
}

// Per chunk the newest result that has arrived and not been uploaded yet (main thread only).
std::array<std::optional<chunk_result>, chunk_grid_side * chunk_grid_side> waiting;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

size_t chunk_index(const chunk& c) { return size_t(c.chunk_y * chunk_grid_side + c.chunk_x); }

// Keeps a result unless a newer snapshot of its chunk is uploaded or waiting already.
void keep_newest(chunk_result result) {
  // With serial 7 uploaded and 9 waiting, an arriving 8 is dropped, while a 10 replaces the 9,
  // which then never reaches the GPU.
  std::optional<chunk_result>& slot = waiting[chunk_index(*result.target)];
  if (result.serial < result.target->uploaded_serial) return;
  if (slot && slot->serial > result.serial) return;
  slot = std::move(result);
}

// Squared distance on the wrapping map from (x, z) to the chunk's centre, in columns.
float chunk_distance(const chunk& c, float x, float z) {
  // The map is 512 columns wide and wraps, so the shorter way round counts: from 8 to 500 is 492
  // directly but 20 across the border.
  constexpr float side = float(chunk_grid_side * chunk_side);
  auto axis = [](float a, float b) {
    float d = std::fmod(std::fabs(a - b), side);
    return std::min(d, side - d);
  };
  const float dx = axis(float(c.chunk_x * chunk_side) + chunk_side / 2.0f, x);
  const float dz = axis(float(c.chunk_y * chunk_side) + chunk_side / 2.0f, z);
  return dx * dx + dz * dz;
}

void upload_minimap_tile(const chunk& c, const chunk_tile& tile) {
  if (!textures.minimap.name) return;
  glBindTexture(GL_TEXTURE_2D, textures.minimap.name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, c.chunk_x * chunk_side, c.chunk_y * chunk_side, chunk_side, chunk_side, GL_RGBA,
                  GL_UNSIGNED_BYTE, tile.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

void upload(const chunk_result& result) {
  chunk& c = *result.target;
  // The GL buffer is made here, on the first upload, so resetting the grid and meshing need no GL
  // calls.
  if (!c.created) {
    mesh_buffer_create(c.mesh, 0, 1);
    c.created = 1;
  }
  c.max_height = result.max_height;
  c.solid_height = result.solid_height;
  c.faces = result.faces;
  c.uploaded_serial = result.serial;
  ++chunk_mesh_changes;
  c.coloured_per_pixel = result.colours != nullptr;
  if (result.colours) world_colours_upload(c.chunk_x * chunk_side, c.chunk_y * chunk_side, *result.colours);
  mesh_buffer_upload_tesselator(c.mesh, *result.quads);
  upload_minimap_tile(c, *result.tile);
}

}  // namespace

chunk& chunk_at(int chunk_x, int chunk_y) {
  // Masking works as a wrap only because the grid side is a power of two: −1 becomes 31 and 32
  // becomes 0.
  chunk_x &= chunk_grid_side - 1;
  chunk_y &= chunk_grid_side - 1;
  return chunks[size_t(chunk_y * chunk_grid_side + chunk_x)];
}

// 8 processors give 4 workers, 31 give 15 and 32 give 16. A reported 0, which the standard library
// allows for "unknown", gives 1.
int chunk_worker_count(int processors) {
  if (processors > 31) return 16;
  if (processors >= 4) return processors / 2;
  return 1;
}

void chunk_init() { chunk_init_workers(chunk_worker_count(int(std::thread::hardware_concurrency()))); }

// Expects no worker from an earlier start to be running, as the records and queues are reset
// without stopping any. Snapshot serials carry on rising, so new results still pass the records'
// zeroed uploaded_serial.
void chunk_init_workers(int workers) {
  for (int y = 0; y < chunk_grid_side; ++y)
    for (int x = 0; x < chunk_grid_side; ++x) {
      chunk& c = chunk_at(x, y);
      c = chunk{};
      c.chunk_x = x;
      c.chunk_y = y;
    }
  ++chunk_mesh_changes;
  chunk_jobs.clear();
  chunk_results.clear();
  for (auto& w : waiting) w.reset();
  {
    std::lock_guard lock(chunk_dirty_lock);
    chunk_dirty.remove_if([](chunk*, const chunk_job&) { return true; });
  }
  log_info("%i cores enabled for chunk generation", workers);
  std::lock_guard lock(workers_lock);
  for (int i = 0; i < workers; ++i) {
    // Counted before the thread exists, and under the lock an ending worker needs, so the count
    // can't drop below zero or miss a worker.
    ++workers_running;
    std::thread(chunk_worker).detach();
  }
}

void chunk_stop_workers() {
  int running;
  {
    std::lock_guard lock(workers_lock);
    running = workers_running;
  }
  // Each worker ends after taking one empty job, so one per worker suffices. Jobs queued earlier
  // are taken first. The lock is not held here because ending workers need it.
  for (int i = 0; i < running; ++i) chunk_jobs.put(chunk_job{});
  std::unique_lock lock(workers_lock);
  workers_ended.wait(lock, [] { return workers_running == 0; });
}

void chunk_block_changed(int x, int z) {
  const int cx = x / chunk_side, cz = z / chunk_side;
  // Block (16, 31) lies in chunk (1, 1) and touches (0, 1) and (1, 2), plus (0, 2) with ambient
  // occlusion on. These stay unwrapped so that in_grid can recognise the map's border.
  const int nx = cx + edge_step(x), nz = cz + edge_step(z);
  std::lock_guard lock(chunk_dirty_lock);
  mark_dirty(cx, cz);
  if (nx != cx) mark_dirty(nx, cz);
  if (nz != cz) mark_dirty(cx, nz);
  // The diagonal chunk's occlusion reads the block too, but not across the map's border.
  if (settings.ambient_occlusion && nx != cx && nz != cz && in_grid(nx) && in_grid(nz)) mark_dirty(nx, nz);
}

void chunk_queue_dirty() {
  std::lock_guard lock(chunk_dirty_lock);
  // Settings are read now, not when the chunk was marked, and many changes to one chunk cost a
  // single job.
  chunk_dirty.for_each([](chunk*, const chunk_job& job) { queue_job(job); });
  chunk_dirty.remove_if([](chunk*, const chunk_job&) { return true; });
}

void chunk_rebuild_all() {
  chunk_jobs.clear();
  const int half = chunk_grid_side / 2;
  // Ring 1 is the middle 2 × 2 chunks (15 and 16), ring 16 the outer edge (0 and 31). The four
  // sides share their corners, so each corner is queued twice and the later snapshot wins.
  for (int r = 1; r <= half; ++r) {
    const int lo = half - r, hi = half - 1 + r;
    for (int k = 0; k < 2 * r; ++k) {
      queue_job(job_for(lo + k, lo));
      queue_job(job_for(lo + k, hi));
      queue_job(job_for(lo, lo + k));
      queue_job(job_for(hi, lo + k));
    }
  }
}

void chunk_follow_fog_setting() {
  // −1 until the first call, which only records the setting and rebuilds nothing.
  static int meshed_for = -1;
  const int smooth = settings.smooth_fog != 0;
  if (meshed_for >= 0 && smooth != meshed_for && render_switches.chunk_merge_faces) chunk_rebuild_all();
  meshed_for = smooth;
}

std::uint64_t chunk_snapshot_serial() { return snapshot_serial.load(); }

void chunk_update_all(const chunk_upload_plan& plan) {
  const auto start = std::chrono::steady_clock::now();
  // Draining everything before uploading lets a superseded mesh be dropped before it costs any
  // upload time.
  chunk_results.take_available([](chunk_result& result) { keep_newest(std::move(result)); });
  std::vector<size_t> order;
  for (size_t i = 0; i < waiting.size(); ++i)
    if (waiting[i]) order.push_back(i);
  // An infinite budget skips the sort, as everything goes up anyway.
  const bool budgeted = std::isfinite(plan.seconds);
  if (budgeted) {
    std::sort(order.begin(), order.end(), [&plan](size_t a, size_t b) {
      return chunk_distance(chunks[a], plan.x, plan.z) < chunk_distance(chunks[b], plan.x, plan.z);
    });
  }
  for (size_t i : order) {
    upload(*waiting[i]);
    waiting[i].reset();
    // Tested after an upload, so at least one waiting mesh goes up per call even when draining has
    // used up the budget.
    if (budgeted && seconds_since(start) >= plan.seconds) break;
  }
  render_stats.chunk_upload_seconds = seconds_since(start);
}

size_t chunk_uploads_waiting() {
  return size_t(std::count_if(waiting.begin(), waiting.end(), [](const auto& w) { return w.has_value(); }));
}
