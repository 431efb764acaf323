// The global map: start-up state, replacement, and readers racing a writer under map_lock
// (run this binary in the ThreadSanitizer build too).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <random>
#include <thread>

#include "base/heap.h"
#include "base/lifecycle.h"
#include "map/map.h"
#include "map_support.h"
#include "mapgen.h"

namespace {

std::vector<uint8_t> generated_bytes() {
  map_store m;
  mapgen_generate(m, 1);
  return map_encode(m);
}

// What the map-loaded steps of the lifecycle list saw: their order, and whether the new map was readable then.
std::vector<std::string> map_change_seen;

void map_change_first() {
  // Taking the read lock here would deadlock if the hooks ran under the write lock.
  std::shared_lock lock(map_lock);
  map_change_seen.push_back(map_is_solid(map, 0, 0, 63) ? "first" : "first without a map");
}

void map_change_second() { map_change_seen.push_back("second"); }

TEST(GlobalMap, ReplacementRunsTheMapChangeListInOrderAfterTheLockIsReleased) {
  map_init();
  const lifecycle_component list[] = {{.name = "first", .map_loaded = map_change_first},
                                      {.name = "", .map_start = map_change_second},
                                      {.name = "second", .map_loaded = map_change_second}};
  lifecycle_use(list);
  std::vector<uint8_t> bytes = generated_bytes();
  map_replace(bytes.data(), bytes.size());
  map_replace(nullptr, 0);
  lifecycle_use({});
  map_replace(nullptr, 0);
  EXPECT_EQ(map_change_seen, (std::vector<std::string>{"first", "second", "first", "second"}));
}

TEST(GlobalMap, StartsEmptyAndIsReplacedWhole) {
  map_init();
  EXPECT_EQ(map_global_get_colour(100, 200, 63), map_default_colour);
  EXPECT_FALSE(map_global_is_solid(100, 200, 62));

  std::vector<uint8_t> bytes = generated_bytes();
  EXPECT_TRUE(map_replace(bytes.data(), bytes.size()));
  {
    std::shared_lock lock(map_lock);
    expect_same_map(map, decoded(bytes, 512, 512, 64), false);
  }
  EXPECT_EQ(map_global_encode(), bytes);

  // A cut download still replaces the map: what was decoded, then solid and colourless.
  EXPECT_FALSE(map_replace(bytes.data(), 1000));
  EXPECT_TRUE(map_global_is_solid(511, 511, 0));
  EXPECT_EQ(map_global_get_colour(511, 511, 0), map_default_colour);
  map_init();
}

// The maps replacements take out are freed on the release thread: after twelve replacements and
// the wait, the heap holds what one replacement leaves (the live map), not twelve maps.
TEST(GlobalMap, ReplacedMapsAreAllFreedOnceTheReleaseIsWaitedFor) {
  const std::vector<uint8_t> bytes = generated_bytes();
  ASSERT_TRUE(map_replace(bytes.data(), bytes.size()));
  map_release_wait();
  const size_t one = heap_read().in_use;
  size_t map_bytes = 0;
  {
    std::shared_lock lock(map_lock);
    map_bytes = map.geometry.size() * sizeof(uint32_t);
    for (const map_chunk& c : map.chunks) map_bytes += c.entries.capacity() * sizeof(map_entry);
  }
  ASSERT_GT(map_bytes, size_t(1) << 20);
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(map_replace(bytes.data(), bytes.size()));
  map_release_wait();
  EXPECT_LT(heap_read().in_use, one + map_bytes / 2);
  EXPECT_TRUE(map_global_is_solid(100, 200, 63));
  map_init();
}

TEST(GlobalMap, ReadersAndAWriterShareTheLock) {
  std::vector<uint8_t> bytes = generated_bytes();
  ASSERT_TRUE(map_replace(bytes.data(), bytes.size()));
  std::atomic<bool> stop{false};
  std::atomic<int> bad_snapshots{0};

  auto reader = [&](uint32_t seed) {
    std::mt19937 random(seed);
    map_snapshot s;
    while (!stop.load()) {
      for (int i = 0; i < 200; ++i) {
        int32_t x = int32_t(random() % 40) + 100, y = int32_t(random() % 40) + 100, z = int32_t(random() % 64);
        uint32_t colour = map_global_get_colour(x, y, z);
        bool solid = map_global_is_solid(x, y, z);
        (void)map_global_is_exposed(x, y, z);
        (void)colour;
        (void)solid;
      }
      map_global_copy_chunk(s, 100 + random() % 40, 100 + random() % 40);
      // A snapshot is one consistent picture: sorted entries, each on a solid block.
      for (size_t i = 0; i < s.entries.size(); ++i) {
        const map_entry& e = s.entries[i];
        uint32_t x = (e.key >> 8) & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
        if ((i > 0 && s.entries[i - 1].key >= e.key) || !map_copy_is_solid(s, x, y, z)) ++bad_snapshots;
      }
    }
    map_copy_free(s);
  };

  std::vector<std::thread> readers;
  for (uint32_t i = 0; i < 4; ++i) readers.emplace_back(reader, i + 1);
  std::thread saver([&] {
    std::string path = std::string(COBALITE_BINARY_DIR) + "/test-output-global.vxl";
    for (int i = 0; i < 3 && !stop.load(); ++i) EXPECT_GT(map_global_write_file(path), 0u);
    std::remove(path.c_str());
  });
  std::mt19937 random(99);
  for (int step = 0; step < 20000; ++step) {
    int32_t x = int32_t(random() % 40) + 100, y = int32_t(random() % 40) + 100, z = int32_t(random() % 64);
    if (random() % 2)
      map_global_set(x, y, z, random() & 0xFFFFFF);
    else
      map_global_set_air(x, y, z);
    if (step == 10000) map_replace(bytes.data(), bytes.size());
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  saver.join();
  EXPECT_EQ(bad_snapshots.load(), 0);
  map_init();
}

}  // namespace
