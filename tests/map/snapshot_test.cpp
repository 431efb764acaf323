// Chunk snapshots: the solid bits a mesher reads around its chunk and the chunk's colours.
#include <gtest/gtest.h>

#include "map/map.h"
#include "map_support.h"
#include "mapgen.h"

namespace {

// What the snapshot must answer inside its window: the live map's bit, solid outside the box.
bool expected_solid(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  if (x >= m.width || y >= m.height || z >= m.depth) return true;
  return map_is_solid(m, int32_t(x), int32_t(y), int32_t(z));
}

// The column word answers like the bit test for each of its 64 blocks, below the depth too.
void expect_column_matches(const map_snapshot& s, uint32_t x, uint32_t y) {
  const uint64_t column = map_copy_column(s, x, y);
  for (uint32_t z = 0; z < 64; ++z)
    ASSERT_EQ((column >> z) & 1u, uint64_t(map_copy_is_solid(s, x, y, z))) << x << "," << y << "," << z;
}

// Checks every column a mesher may read for the chunk at (cx, cy): one around it along x,
// one after along y and nine before (the sun-shadow rays), all wrapped as the meshers do.
void expect_window_matches(const map_store& m, const map_snapshot& s, uint32_t cx, uint32_t cy) {
  for (int32_t dy = -9; dy <= 16; ++dy)
    for (int32_t dx = -1; dx <= 16; ++dx) {
      uint32_t x = uint32_t((int32_t(cx) + dx + int32_t(m.width)) % int32_t(m.width));
      uint32_t y = uint32_t((int32_t(cy) + dy + int32_t(m.height)) % int32_t(m.height));
      for (uint32_t z = 0; z <= m.depth; ++z)
        ASSERT_EQ(map_copy_is_solid(s, x, y, z), expected_solid(m, x, y, z)) << x << "," << y << "," << z;
      ASSERT_TRUE(map_copy_is_solid(s, x, y, uint32_t(-1)));
      ASSERT_NO_FATAL_FAILURE(expect_column_matches(s, x, y));
    }
}

TEST(MapSnapshot, WindowAnswersLikeTheMapOnTheGeneratedMap) {
  map_store m;
  mapgen_generate(m, 1);
  map_snapshot s;
  const uint32_t chunks[][2] = {{0, 0}, {31, 31}, {31, 0}, {0, 31}, {5, 17}, {16, 16}};
  for (const auto& c : chunks) {
    SCOPED_TRACE(testing::Message() << "chunk " << c[0] << "," << c[1]);
    uint32_t cx = c[0] * 16, cy = c[1] * 16;
    map_copy_chunk(m, s, cx + 7, cy + 3);  // any column of the chunk selects it
    ASSERT_NO_FATAL_FAILURE(expect_window_matches(m, s, cx, cy));
    const auto& entries = m.chunks[c[1] * 32 + c[0]].entries;
    ASSERT_EQ(s.entries.size(), entries.size());
    for (const map_entry& e : entries) {
      uint32_t x = (e.key >> 8) & 0xFFF, y = e.key >> 20, z = e.key & 0xFF;
      ASSERT_EQ(map_copy_get_colour(s, x, y, z), e.colour & 0xFFFFFFu);
    }
    // Outside the box everything is solid; colours of other chunks are not in the copy.
    EXPECT_TRUE(map_copy_is_solid(s, uint32_t(-1), cy, 10));
    EXPECT_TRUE(map_copy_is_solid(s, 512, cy, 10));
    EXPECT_TRUE(map_copy_is_solid(s, cx, 512, 10));
    EXPECT_TRUE(map_copy_is_solid(s, cx, cy, 64));
    EXPECT_EQ(map_copy_column(s, 512, cy), ~uint64_t{0});
    EXPECT_EQ(map_copy_get_colour(s, (cx + 16) % 512, cy, 63), 0u);
    EXPECT_EQ(map_copy_get_colour(s, cx, cy, 64), 0u);
  }
  map_copy_free(s);
  EXPECT_TRUE(s.entries.empty());
}

TEST(MapSnapshot, SmallAndOddSizedMaps) {
  // Narrower than the window, not a multiple of 16, depth not a multiple of 32.
  const uint32_t shapes[][3] = {{10, 6, 40}, {20, 30, 64}, {17, 1, 7}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape[0] << "x" << shape[1] << "x" << shape[2]);
    map_store m = ground_map(shape[0], shape[1], shape[2], shape[2] / 2);
    for (uint32_t i = 0; i < shape[0] * shape[1]; i += 3)
      map_set_air(m, int32_t(i % shape[0]), int32_t(i / shape[0]), int32_t(shape[2] / 2 + i % 3));
    map_snapshot s;
    for (uint32_t cy = 0; cy < shape[1]; cy += 16)
      for (uint32_t cx = 0; cx < shape[0]; cx += 16) {
        map_copy_chunk(m, s, cx, cy);
        for (uint32_t y = 0; y < shape[1]; ++y)
          for (uint32_t x = 0; x < shape[0]; ++x) {
            int32_t dx = int32_t(x) - int32_t(cx), dy = int32_t(y) - int32_t(cy);
            auto in_window = [](int32_t d, int32_t lo, int32_t hi, int32_t n) {
              for (int32_t k = lo; k <= hi; ++k)
                if (((k % n) + n) % n == ((d % n) + n) % n) return true;
              return false;
            };
            if (!in_window(dx, -1, 16, int32_t(shape[0])) || !in_window(dy, -9, 16, int32_t(shape[1]))) continue;
            for (uint32_t z = 0; z < shape[2]; ++z)
              ASSERT_EQ(map_copy_is_solid(s, x, y, z), expected_solid(m, x, y, z)) << x << "," << y << "," << z;
            ASSERT_NO_FATAL_FAILURE(expect_column_matches(s, x, y));
          }
      }
  }
}

TEST(MapSnapshot, ColumnOutsideTheMapLeavesTheSnapshotAlone) {
  map_store m;
  map_create(m, 32, 32, 16, nullptr, 0);
  map_snapshot s;
  map_copy_chunk(m, s, 32, 0);
  map_copy_chunk(m, s, 0, 32);
  EXPECT_EQ(s.width, 0u);
  EXPECT_TRUE(s.entries.empty());
}

}  // namespace
