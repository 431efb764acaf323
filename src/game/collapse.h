// Structural collapse: finding structures that no longer reach the two bottom layers, on a worker thread, and cutting them out of the map as debris.
#pragma once

#include <optional>

#include "base/list.h"
#include "game/debris.h"

// Generation of a job that applies to whatever map is installed when it is searched.
inline constexpr uint64_t collapse_any_map = ~uint64_t(0);

// A block to search from, in world coordinates, and the map it was queued for (map_generation);
// a job of an earlier map is dropped. `stop` ends the worker that takes it (internal).
struct collapse_job {
  int x = 0;
  int height = 0;
  int z = 0;
  uint8_t stop = 0;
  uint64_t generation = collapse_any_map;
};

// Searches waiting for the worker, oldest first.
extern channel<collapse_job> collapse_jobs;
// Structures cut out by the worker, waiting for the frame loop.
extern channel<debris> collapse_results;

// Queues a search from every solid neighbour of (x, height, z) inside the map (the one below
// only down to height 2).
void collapse_queue_neighbours(int x, int height, int z);

// The search of one job on the calling thread: when the structure holding the job's block cannot
// reach height 0 or 1, its blocks are removed from the map and returned as one piece of debris.
std::optional<debris> collapse_search(const collapse_job& job);

// Start-up: starts the collapse worker (jobs and results are empty channels of capacity 16).
void collapse_init();

// Ends the worker and waits for it (shutdown and tests); a later collapse_init starts a new one.
void collapse_stop_worker();

// Map change: waiting jobs and results are dropped; a search still running is never applied to
// the new map.
void collapse_clear();
