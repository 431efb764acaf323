// The one flip between map cells (z = 0 at the top) and world cells (height 0 at the bottom),
// at the map's edges and layers 0 and 63, and the colour order of the map's words.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include <glm/vec3.hpp>

#include "map/map.h"
#include "map/map_world.h"

namespace {

struct CellCase {
  glm::ivec3 map, world;
};

TEST(MapWorld, CellsFlipBetweenTheTopLayerAndTheTopHeight) {
  const CellCase cases[] = {
      {{0, 0, 0}, {0, 63, 0}},          // the top layer is the top height
      {{0, 0, 63}, {0, 0, 0}},          // the bottom layer is height 0
      {{511, 511, 62}, {511, 1, 511}},  // the far corner, one above the bottom
      {{7, 300, 31}, {7, 32, 300}},     // y is the world's depth
      {{0, 0, -1}, {0, 64, 0}},         // above the top and below the bottom keep their meaning
      {{0, 0, 64}, {0, -1, 0}},
  };
  for (const CellCase& c : cases) {
    EXPECT_EQ(map_cell_to_world(c.map), c.world) << c.map.z;
    EXPECT_EQ(map_cell_from_world(c.world), c.map) << c.world.y;
    EXPECT_EQ(map_height_of_z(c.map.z), c.world.y);
    EXPECT_EQ(map_z_of_height(c.world.y), c.map.z);
  }
}

TEST(MapWorld, PointsAndDirectionsConvertBothWays) {
  EXPECT_EQ(map_point_to_world({10.5f, 20.25f, 0.0f}), glm::vec3(10.5f, 63.0f, 20.25f));
  EXPECT_EQ(map_point_to_world({0.0f, 0.0f, 63.0f}), glm::vec3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(map_point_from_world({511.5f, -0.5f, 3.0f}), glm::vec3(511.5f, 3.0f, 63.5f));
  const glm::vec3 m{1.5f, -2.0f, 40.25f};
  EXPECT_EQ(map_point_from_world(map_point_to_world(m)), m);
  // Directions only turn: down the map (z growing) is down in the world.
  EXPECT_EQ(map_dir_to_world({0.5f, 0.25f, 1.0f}), glm::vec3(0.5f, -1.0f, 0.25f));
  EXPECT_EQ(map_dir_from_world({0.5f, -1.0f, 0.25f}), glm::vec3(0.5f, 0.25f, 1.0f));
}

struct InsideCase {
  int64_t x, height, depth;
  bool inside;
};

TEST(MapWorld, InsideEndsAtTheEdgesAndLayersWithoutOverflow) {
  const InsideCase cases[] = {
      {0, 0, 0, true},        {511, 63, 511, true},   {-1, 10, 10, false},     {512, 10, 10, false},
      {10, 10, -1, false},    {10, 10, 512, false},   {10, -1, 10, false},     {10, 64, 10, false},
      {INT32_MIN, 0, 0, false}, {0, INT32_MAX, 0, false}, {0, INT32_MIN, 0, false}, {0, 0, INT32_MAX, false},
  };
  for (const InsideCase& c : cases) {
    EXPECT_EQ(map_world_inside(c.x, c.height, c.depth), c.inside) << c.x << " " << c.height << " " << c.depth;
    EXPECT_EQ(map_cell_inside(c.x, c.depth, map_z_of_height(c.height)), c.inside);
  }
  // A server's layer past the int32 range stays outside rather than wrapping into it.
  EXPECT_FALSE(map_cell_inside(0, 0, int64_t(INT32_MIN)));
  EXPECT_FALSE(map_world_inside(0, map_height_of_z(INT32_MIN), 0));
}

TEST(MapWorld, GlobalQueriesByWorldCellWrapSidewaysAndKeepTopAndBottom) {
  map_init();  // the flat map: only the bottom layer is solid
  EXPECT_TRUE(map_world_is_solid(5, 0, 5));
  EXPECT_FALSE(map_world_is_solid(5, 1, 5));
  EXPECT_FALSE(map_world_is_solid(5, 64, 5));  // above the top: air
  EXPECT_TRUE(map_world_is_solid(5, -1, 5));   // below the bottom: solid
  map_global_set(511, 0, 30, 0x00332211u);     // map (511, 0, 30) is world (511, 33, 0)
  EXPECT_TRUE(map_world_is_solid(511, 33, 0));
  EXPECT_TRUE(map_world_is_solid(-1, 33, 512));  // x and depth wrap around the map
  EXPECT_TRUE(map_world_is_solid(1023, 33, -512));
  EXPECT_FALSE(map_world_is_solid(510, 33, 0));
  EXPECT_EQ(map_colour_to_rgb(map_world_colour(511, 33, 0)), 0x112233u);
  EXPECT_EQ(map_world_colour(-1, 33, 0), 0u);  // colours do not wrap
  map_init();
}

TEST(MapWorld, ColourWordsHoldBlueLowAndLoseTheirShade) {
  EXPECT_EQ(map_colour_from_rgb(0x112233u), 0x332211u);
  EXPECT_EQ(map_colour_to_rgb(0x7F332211u), 0x112233u);
  EXPECT_EQ(map_colour_to_rgb(map_colour_from_rgb(0xABCDEFu)), 0xABCDEFu);
  EXPECT_EQ(map_colour_from_rgb(0xFF0000FFu), 0xFF0000u);  // bits past blue are ignored
}

}  // namespace
