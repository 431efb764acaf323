// The chunk grid and its worker threads: dirty chunks meshed off the main thread and uploaded as GPU meshes when they arrive.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "base/list.h"
#include "render/chunk_mesh.h"
#include "render/tesselator.h"

// Chunks per side of the map, and columns per side of a chunk.
inline constexpr int chunk_grid_side = 32;
inline constexpr int chunk_side = 16;

// One 16 × 16-column chunk over the full depth.
struct chunk {
  mesh_buffer mesh;         // created on the first upload
  int max_height = 1;       // from the last uploaded result
  int solid_height = 0;     // from the last uploaded result: every column is solid below it
  chunk_face_order faces;   // where the uploaded mesh's directions lie
  std::uint8_t created = 0; // 1 once the mesh buffer exists
  // 1 when the uploaded mesh is merged by exposure and drawn through the colour program.
  std::uint8_t coloured_per_pixel = 0;
  int chunk_x = 0;
  int chunk_y = 0;
  // Snapshot order of the uploaded result, so an older snapshot never replaces a newer mesh.
  std::uint64_t uploaded_serial = 0;
};

// A chunk to mesh; an empty target tells the worker taking it to end.
struct chunk_job {
  int chunk_x = 0;
  int chunk_y = 0;
  chunk* target = nullptr;
  // The mesher settings as they were when the job was queued (on the main thread), so
  // workers never read the live settings.
  std::uint8_t greedy_meshing = 0;
  std::uint8_t ambient_occlusion = 0;
  std::uint8_t merge_faces = 1;
  std::uint8_t order_faces = 1;
  std::uint8_t exposure = 0;  // merged by exposure, coloured per pixel (see render_switches.chunk_colour_per_pixel)
};

// A finished mesh on its way to the main thread; its arrays pass with it.
struct chunk_result {
  chunk* target = nullptr;
  int max_height = 1;
  int solid_height = 0;  // every column of the chunk solid from the bottom up to this height
  std::shared_ptr<tesselator> quads;
  std::shared_ptr<chunk_tile> tile;
  std::shared_ptr<chunk_colours> colours;  // the chunk's texels for an exposure-merged mesh, else empty
  chunk_face_order faces;
  std::uint64_t serial = 0;  // order of the snapshot it was meshed from
};


// The 32 × 32 chunks, row-major by chunk y.
extern std::array<chunk, chunk_grid_side * chunk_grid_side> chunks;
// Jobs for the workers, first in first out.
extern channel<chunk_job> chunk_jobs;
// Finished meshes for the main thread.
extern channel<chunk_result> chunk_results;
// One job per dirty chunk until the next chunk_queue_dirty; guarded by chunk_dirty_lock.
extern hash_table<chunk*, chunk_job> chunk_dirty;
extern std::mutex chunk_dirty_lock;

// The chunk record of chunk (x, y), both wrapped into 0 … 31.
chunk& chunk_at(int chunk_x, int chunk_y);
// Worker threads for a machine reporting `processors`: 1, half of them, or at most 16.
int chunk_worker_count(int processors);
// Start-up, after the map and its lock: resets the grid and queues and starts the workers.
void chunk_init();
// As chunk_init with an explicit number of workers.
void chunk_init_workers(int workers);
// Ends every worker (one empty job each) and waits for them; for tests and shutdown.
void chunk_stop_workers();
// Marks the chunks whose mesh shows block (x, z) (map x and y, 0 … 511) as dirty.
void chunk_block_changed(int x, int z);
// Hands every dirty chunk to the workers and empties the dirty set.
void chunk_queue_dirty();
// Drops waiting jobs and queues every chunk in rings from the map centre outwards.
void chunk_rebuild_all();
// How chunk_update_all spends a frame: with a finite budget, waiting meshes go up nearest
// to (x, z) first (world x and z, i.e. map x and y) until `seconds` have been spent; the
// rest wait for the next frame. The default uploads everything that has arrived.
struct chunk_upload_plan {
  float x = 0;
  float z = 0;
  double seconds = std::numeric_limits<double>::infinity();
};
// Time a frame may spend uploading chunk meshes.
inline constexpr double chunk_upload_budget_seconds = 0.003;
// Uploads, per chunk, the result of the newest snapshot that has arrived (never waits);
// main thread.
void chunk_update_all(const chunk_upload_plan& plan = {});
// Chunks whose newest mesh has arrived but waits for its upload.
size_t chunk_uploads_waiting();
// Chunk meshes uploaded (or the grid reset) since start-up: a drawn chunk pass stays the same
// picture while this and the view stay the same. Main thread.
extern std::uint64_t chunk_mesh_changes;
// Once a frame: when smooth_fog has changed since the last call, every chunk is meshed again
// (block by block or merged, see render_switches.chunk_merge_faces).
void chunk_follow_fog_setting();
// Order number of the latest map snapshot a worker took (0 before the first).
std::uint64_t chunk_snapshot_serial();
