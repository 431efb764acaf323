// The collapse search: floating structures become one piece of debris with the right centre and
// faces, grounded ones stay, real maps with holes in the bottom layer, and the worker end to end.
#include "base/lifecycle.h"
#include "game/session.h"
#include "blocks_support.h"
#include "net/packet.h"

namespace {

using Collapse = BlocksTest;

int count_solid_box(int x0, int h0, int z0, int x1, int h1, int z1) {
  int n = 0;
  for (int h = h0; h <= h1; ++h)
    for (int z = z0; z <= z1; ++z)
      for (int x = x0; x <= x1; ++x) n += world_solid(x, h, z);
  return n;
}

TEST_F(Collapse, TwoBlockBarAtHeightTenBecomesOnePieceWithItsCentreAndTenFaces) {
  map_set_block(10, 10, 20, 0x406080);
  map_set_block(11, 10, 20, 0x406080);
  std::optional<debris> d = collapse_search({10, 10, 20});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->block_count, 2);
  EXPECT_EQ(d->centre, glm::vec3(11.0f, 10.5f, 20.5f));
  EXPECT_EQ(d->position, d->centre);
  EXPECT_EQ(d->velocity, glm::vec3(0.0f));
  EXPECT_EQ(d->angle_x, 0.0f);
  EXPECT_EQ(d->uploaded, 0);
  ASSERT_TRUE(d->faces);
  EXPECT_EQ(d->faces->quad_count, 10u) << "the two touching faces are left out";
  EXPECT_FALSE(world_solid(10, 10, 20));
  EXPECT_FALSE(world_solid(11, 10, 20));
  // Shades per side on the colour (red 0x80, green 0x60, blue 0x40), alpha 0xCC.
  std::vector<uint32_t> colours;
  for (uint32_t q = 0; q < d->faces->quad_count; ++q) {
    uint32_t c;
    std::memcpy(&c, &d->faces->colours[size_t(q) * 16], 4);
    colours.push_back(c);
  }
  auto shade = [](float f) {
    return uint32_t(0x80 * f) | uint32_t(0x60 * f) << 8 | uint32_t(0x40 * f) << 16 | 0xCCu << 24;
  };
  // Per block: bottom 0.5, top 1.0, −z 0.7, +z 0.6, then one of −x 0.9 / +x 0.8.
  for (float f : {0.5f, 1.0f, 0.7f, 0.6f}) EXPECT_EQ(std::count(colours.begin(), colours.end(), shade(f)), 2) << f;
  EXPECT_EQ(std::count(colours.begin(), colours.end(), shade(0.9f)), 1);
  EXPECT_EQ(std::count(colours.begin(), colours.end(), shade(0.8f)), 1);
}

TEST_F(Collapse, AStructureTouchingHeightOneIsNeverRemoved) {
  build_box(100, 1, 100, 100, 12, 100, 0x555555);  // a pillar from height 1
  build_box(101, 12, 100, 110, 12, 100, 0x555555); // with an arm
  build_box(110, 5, 100, 110, 11, 100, 0x555555);  // hanging down, not to the ground
  const map_store before = map_picture();
  for (int h = 2; h <= 12; ++h) EXPECT_FALSE(collapse_search({100, h, 100})) << h;
  for (int x = 101; x <= 110; ++x) EXPECT_FALSE(collapse_search({x, 12, 100})) << x;
  EXPECT_FALSE(collapse_search({110, 5, 100}));
  EXPECT_TRUE(same_map(before, map_picture()));
  // Jobs at the two bottom layers, in air or outside the map are skipped.
  for (collapse_job j : {collapse_job{100, 1, 100}, collapse_job{100, 0, 100}, collapse_job{5, 40, 5},
                         collapse_job{-1, 10, 5}, collapse_job{512, 10, 5}, collapse_job{5, 64, 5}})
    EXPECT_FALSE(collapse_search(j));
  EXPECT_TRUE(same_map(before, map_picture()));
}

TEST_F(Collapse, AirInTheBottomLayerHoldsNothingUp) {
  struct hole_case {
    const char* what;
    int x, z;
    bool clear_bit;  // the store's edits never make such a hole: its bit is cleared directly
  };
  const hole_case cases[] = {
      {"a hole cleared through the bottom layer", 300, 400, true},
      {"a column of air in the map file (the ocean's x = 0)", 0, 400, false},
  };
  for (const hole_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!load_real_map("empty_ocean.vxl")) GTEST_SKIP() << "no real maps";
    const int hole_x = c.x, hole_z = c.z;
    if (c.clear_bit) {
      std::unique_lock lock(map_lock);
      const size_t bit = 63 + size_t(64) * (size_t(hole_x) + size_t(512) * size_t(hole_z));
      map.geometry[bit / 32] &= ~(1u << (bit % 32));
    }
    ASSERT_FALSE(world_solid(hole_x, 0, hole_z));
    // A pillar from height 1 over the hole stands on the second layer; one from height 2 floats.
    build_box(hole_x, 1, hole_z, hole_x, 6, hole_z, 0x336699);
    EXPECT_FALSE(collapse_search({hole_x, 4, hole_z}));
    map_set_block(hole_x, 1, hole_z, block_remove);
    std::optional<debris> d = collapse_search({hole_x, 2, hole_z});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->block_count, 5);
    EXPECT_EQ(count_solid_box(hole_x, 1, hole_z, hole_x, 63, hole_z), 0);
    EXPECT_FALSE(world_solid(hole_x, 0, hole_z)) << "the hole stays a hole";
    // A structure whose only ground contact is the hole's rim at height 1 stays.
    build_box(hole_x + 1, 1, hole_z, hole_x + 1, 5, hole_z, 0x336699);
    build_box(hole_x, 5, hole_z, hole_x, 8, hole_z, 0x336699);
    EXPECT_FALSE(collapse_search({hole_x, 8, hole_z}));
  }
}

// A 2 × 2 tower on four supports, standing on the real ground of border_hallway.
class TowerOnRealMap : public BlocksTest {
 protected:
  // Finds a 2 × 2 patch of columns whose top block is at the same height, with air above.
  bool find_flat_patch(int& px, int& pz, int& ground) {
    for (int z = 200; z < 480; z += 3)
      for (int x = 200; x < 480; x += 3) {
        int top = -1;
        for (int h = 63; h >= 0 && top < 0; --h)
          if (world_solid(x, h, z)) top = h;
        if (top < 1 || top > 40) continue;
        bool flat = true;
        for (int dz = 0; dz < 2; ++dz)
          for (int dx = 0; dx < 2; ++dx) {
            flat = flat && world_solid(x + dx, top, z + dz);
            for (int h = top + 1; h <= top + 14; ++h) flat = flat && !world_solid(x + dx, h, z + dz);
          }
        // Nothing around the tower's space either, so it stands alone.
        for (int dz = -1; dz <= 2; ++dz)
          for (int dx = -1; dx <= 2; ++dx)
            for (int h = top + 2; h <= top + 12; ++h) flat = flat && !world_solid(x + dx, h, z + dz);
        if (!flat) continue;
        px = x;
        pz = z;
        ground = top;
        return true;
      }
    return false;
  }
};

TEST_F(TowerOnRealMap, CuttingTheSupportsDropsTheTowerAsDebrisAndBreaksIt) {
  if (!load_real_map("border_hallway.vxl")) GTEST_SKIP() << "no real maps";
  int x = 0, z = 0, ground = 0;
  ASSERT_TRUE(find_flat_patch(x, z, ground));
  const int base = ground + 1, top = ground + 10;
  build_box(x, base, z, x + 1, top, z + 1, 0x2080F0);
  ASSERT_EQ(count_solid_box(x, base, z, x + 1, top, z + 1), 40);
  collapse_init();
  // The server cuts the four supports one by one.
  for (int dz = 0; dz < 2; ++dz)
    for (int dx = 0; dx < 2; ++dx) read_PacketBlockEdit({uint8_t(builder_id), 1, x + dx, z + dz, 63 - base});
  ASSERT_TRUE(wait_until([] { return collapse_results.count() > 0; }));
  ASSERT_TRUE(wait_until([] { return collapse_jobs.count() == 0; }));
  collapse_stop_worker();
  debris_arrive();
  ASSERT_EQ(session_effects.debris.count(), 1u);
  int blocks = 0;
  session_effects.debris.for_each([&](debris& d) { blocks = d.block_count; });
  EXPECT_EQ(blocks, 36);
  EXPECT_EQ(count_solid_box(x, base, z, x + 1, top, z + 1), 0) << "the map no longer holds the tower";
  EXPECT_TRUE(world_solid(x, ground, z)) << "the ground stays";

  // It falls onto the ground, bounces and breaks into two particles per block.
  effects_clear();
  const float dt = 1.0f / 60.0f;
  float lowest = 1e9f;
  int steps = 0;
  for (; steps < 60 * 30 && session_effects.debris.count() > 0; ++steps) {
    debris_update(dt);
    session_effects.debris.for_each([&](debris& d) { lowest = std::min(lowest, d.position.y); });
  }
  EXPECT_EQ(session_effects.debris.count(), 0u) << "came to rest within 30 s";
  EXPECT_LT(lowest, float(base) + 5.0f) << "it fell before breaking";
  EXPECT_EQ(session_effects.particles.count(), 72u);
  session_effects.particles.for_each([](const particle& p) {
    EXPECT_EQ(p.colour, 0x2080F0u);
    EXPECT_EQ(p.type, particle_cube);
  });
}

TEST_F(Collapse, AMapChangeDropsWaitingJobsResultsAndDebris) {
  map_set_block(10, 10, 20, 0x406080);
  collapse_results.put(*collapse_search({10, 10, 20}));
  debris_arrive();
  map_set_block(10, 10, 20, 0x406080);
  collapse_results.put(*collapse_search({10, 10, 20}));
  collapse_jobs.put({5, 5, 5});
  ASSERT_EQ(session_effects.debris.count(), 1u);
  const lifecycle_component list[] = {{.name = "collapse", .map_loaded = collapse_clear},
                                      {.name = "debris", .map_loaded = debris_clear}};
  lifecycle_use(list);
  map_replace(nullptr, 0);
  EXPECT_EQ(session_effects.debris.count(), 0u);
  EXPECT_EQ(collapse_results.count(), 0u);
  EXPECT_EQ(collapse_jobs.count(), 0u);
}

TEST_F(Collapse, AJobQueuedForAnEarlierMapIsDropped) {
  map_set_block(10, 10, 20, 0x406080);
  const std::vector<uint8_t> bytes = map_global_encode();
  map_replace(bytes.data(), bytes.size());
  uint64_t now;
  {
    std::shared_lock lock(map_lock);
    now = map_generation;
  }
  collapse_job stale{10, 10, 20};
  stale.generation = now - 1;
  EXPECT_FALSE(collapse_search(stale));
  EXPECT_TRUE(world_solid(10, 10, 20));
  collapse_job current = stale;
  current.generation = now;
  EXPECT_TRUE(collapse_search(current));
  EXPECT_FALSE(world_solid(10, 10, 20));
}

// The collapse worker, four chunk workers and the main thread's edits on one map at once (the
// test the thread sanitizer build runs to check the locking).
TEST_F(Collapse, TheWorkerCutsWhileChunkWorkersMeshAndEditsArrive) {
  chunk_init_workers(4);
  collapse_init();
  constexpr int pieces = 40;
  for (int i = 0; i < pieces; ++i) {
    const int x = 20 + (i % 8) * 12, z = 20 + (i / 8) * 12;
    build_box(x, 1, z, x, 9, z, 0x203040);       // a pillar from the ground
    build_box(x, 10, z, x + 3, 10, z, 0x203040);  // carrying a bar
    read_PacketBlockEdit({uint8_t(builder_id), 1, x, z, 63 - 5});  // cut halfway up
    chunk_queue_dirty();
    chunk_results.take_available([](const chunk_result&) {});
  }
  ASSERT_TRUE(wait_until([] {
    chunk_results.take_available([](const chunk_result&) {});
    return collapse_results.count() == size_t(pieces) && collapse_jobs.count() == 0;
  }));
  collapse_stop_worker();
  chunk_stop_workers();
  debris_arrive();
  ASSERT_EQ(session_effects.debris.count(), size_t(pieces));
  session_effects.debris.for_each([](debris& d) { EXPECT_EQ(d.block_count, 8); });
  for (int i = 0; i < pieces; ++i) {
    const int x = 20 + (i % 8) * 12, z = 20 + (i / 8) * 12;
    EXPECT_EQ(count_solid_box(x, 1, z, x, 4, z), 4) << "the stump stays";
    EXPECT_EQ(count_solid_box(x, 5, z, x + 3, 10, z), 0) << "the rest fell";
  }
  chunk_results.clear();
}

TEST_F(Collapse, AMapChangeWhileTheWorkerIsBusyLeavesTheNewMapWhole) {
  // A floating slab of 2,000 blocks, saved, so the new map holds it too.
  build_box(100, 20, 100, 139, 20, 149, 0x506070);
  const std::vector<uint8_t> bytes = map_global_encode();
  collapse_init();
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 40; ++i) collapse_queue_neighbours(100 + i, 21, 100);  // searches from the slab
    map_replace(bytes.data(), bytes.size());
    ASSERT_TRUE(wait_until([] { return collapse_jobs.count() == 0; }));
    collapse_stop_worker();  // the search in progress, if any, has ended
    EXPECT_EQ(count_solid_box(100, 20, 100, 139, 20, 149), 2000) << "round " << round;
    collapse_results.clear();
    collapse_init();
  }
}

}  // namespace
