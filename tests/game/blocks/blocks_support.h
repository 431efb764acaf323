// Helpers of the block tests: a quiet global map, the collapse queues, a present builder, log capture.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <glm/geometric.hpp>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/lifecycle.h"
#include "base/file.h"
#include "fresh_session.h"
#include "game/block_edit.h"
#include "game/collapse.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "render/chunk.h"

// The id of the present player the tests build as, and its colour (red, green, blue).
inline constexpr int builder_id = 3;
inline constexpr uint32_t builder_colour = 0x302010;  // red 0x10, green 0x20, blue 0x30

// Simulation clock of the effects, so particle times are exact.
inline float blocks_now = 100.0f;
inline float blocks_clock() { return blocks_now; }

// Runs `f` and returns what it logged.
template <typename F>
std::string logged(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

inline std::vector<collapse_job> take_jobs() {
  std::vector<collapse_job> jobs;
  collapse_jobs.take_available([&](const collapse_job& j) { jobs.push_back(j); });
  return jobs;
}

// A copy of the global map, taken under its lock.
inline map_store map_picture() {
  std::shared_lock lock(map_lock);
  return map;
}

inline bool same_map(const map_store& a, const map_store& b) {
  if (a.geometry != b.geometry || a.chunks.size() != b.chunks.size()) return false;
  for (size_t i = 0; i < a.chunks.size(); ++i) {
    const auto& x = a.chunks[i].entries;
    const auto& y = b.chunks[i].entries;
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k)
      if (x[k].key != y[k].key || x[k].colour != y[k].colour) return false;
  }
  return true;
}

// Solid at world (x, height, z)?
inline bool world_solid(int x, int height, int z) { return map_global_is_solid(x, z, 63 - height); }

// The render colour (red low) of world (x, height, z).
inline uint32_t world_colour(int x, int height, int z) {
  const uint32_t c = map_global_get_colour(x, z, 63 - height);
  return (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
}

// Waits (bounded) until `done` holds.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The global map empty (or from `bytes`), no chunk workers, no collapse worker, no debris, the
// builder present with its colour, effects on the test clock.
class BlocksTest : public testing::Test {
 protected:
  void SetUp() override {
    std::srand(11);
    static const lifecycle_component list[] = {{.name = "collapse", .map_loaded = collapse_clear},
                                               {.name = "debris", .map_loaded = debris_clear},
                                               {.name = "effects", .map_loaded = effects_clear}};
    lifecycle_use(list);
    chunk_init_workers(0);
    map_init();
    collapse_clear();
    game_clock_source(blocks_clock);
    fresh_map();
    session_map.players[builder_id].present = 1;
    session_map.players[builder_id].block_color = {0x10, 0x20, 0x30};
  }
  void TearDown() override {
    game_clock_source(nullptr);  // the window clock again
    collapse_stop_worker();
    collapse_clear();
    fresh_map();
    chunk_queue_dirty();
    chunk_jobs.clear();
    chunk_results.clear();
    lifecycle_use({});
  }

  // Replaces the map with a real one from the shared folder; false when it is absent.
  bool load_real_map(const char* name) {
    std::optional<FileBytes> bytes = file_read(std::string(COBALITE_MAPS_DIR) + "/" + name);
    if (!bytes) return false;
    map_replace(bytes->data(), bytes->size());
    return true;
  }

  // Builds a box of blocks (world coordinates, inclusive) in `colour`.
  static void build_box(int x0, int h0, int z0, int x1, int h1, int z1, uint32_t colour) {
    for (int h = h0; h <= h1; ++h)
      for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) map_set_block(x, h, z, colour);
  }
};
