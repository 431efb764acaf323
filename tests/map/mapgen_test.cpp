// The terrain generator: deterministic, and a map a game can be played on.
#include <gtest/gtest.h>

#include "map/map.h"
#include "map_support.h"
#include "mapgen.h"

namespace {

const map_store& seed_one() {
  static map_store m = [] {
    map_store generated;
    mapgen_generate(generated, 1);
    return generated;
  }();
  return m;
}

TEST(Mapgen, SameSeedSameMapOtherSeedOtherMap) {
  map_store again, other;
  mapgen_generate(again, 1);
  mapgen_generate(other, 2);
  std::vector<uint8_t> bytes = map_encode(seed_one());
  EXPECT_EQ(map_encode(again), bytes);
  EXPECT_NE(map_encode(other), bytes);
}

TEST(Mapgen, GeneratedMapRoundTripsAndIsPlayable) {
  const map_store& m = seed_one();
  std::vector<uint8_t> bytes = map_encode(m);
  bool ok = false;
  map_store again = decoded(bytes, 512, 512, 64, &ok);
  ASSERT_TRUE(ok);
  expect_same_map(again, m, true);

  size_t water_columns = 0, overhang_columns = 0;
  int lowest_top = 64, highest_top = -1;
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      ASSERT_TRUE(map_is_solid(m, x, y, 63));
      int32_t top = 0;
      while (!map_is_solid(m, x, y, top)) ++top;
      if (top == 63) ++water_columns;
      lowest_top = std::min(lowest_top, top);
      highest_top = std::max(highest_top, top);
      for (int32_t z = top; z < 63; ++z)
        if (!map_is_solid(m, x, y, z)) {
          ++overhang_columns;
          break;
        }
      // Every visible block has a colour of its own.
      for (int32_t z = top; z < 64; ++z) {
        if (map_is_solid(m, x, y, z) && map_is_exposed(m, x, y, z)) {
          ASSERT_NE(map_get_colour(m, x, y, z), map_default_colour) << x << "," << y << "," << z;
        }
      }
    }
  EXPECT_GT(water_columns, 2000u);      // the river
  EXPECT_GT(overhang_columns, 1000u);   // bridges, roofs, the towers' platforms
  EXPECT_EQ(highest_top, 63);           // valleys down to the water
  EXPECT_LT(lowest_top, 25);            // and hills
  for (int32_t team = 0; team < 2; ++team) {
    SCOPED_TRACE(team);
    // The base floor is flat and walkable: the same top block across its open part.
    int32_t cx = mapgen_team_centre_x[team], cy = mapgen_team_centre_y;
    int32_t floor = 0;
    while (!map_is_solid(m, cx + 12, cy, floor)) ++floor;
    for (int32_t d = -20; d <= 20; d += 4) {
      int32_t top = 0;
      while (!map_is_solid(m, cx + d, cy + 12, top)) ++top;
      EXPECT_EQ(top, floor) << d;
    }
  }
}

}  // namespace
