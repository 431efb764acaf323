// The block edit and block line handlers on the global map: every action, the edges the handlers
// must respect, and bad input from the server that must change nothing.
#include <climits>
#include <fstream>
#include <iterator>

#include "blocks_support.h"
#include "fixtures.h"
#include "game/handlers.h"
#include "game/session.h"
#include "net/network.h"

namespace {

using BlockEdit = BlocksTest;

PacketBlockEdit edit(int action, int x, int y, int z) { return {uint8_t(builder_id), uint8_t(action), x, y, z}; }

TEST_F(BlockEdit, BuildSetsThePlayersColourAndDirtiesTheChunk) {
  read_PacketBlockEdit(edit(0, 20, 30, 50));  // world (20, 13, 30)
  EXPECT_TRUE(world_solid(20, 13, 30));
  EXPECT_EQ(world_colour(20, 13, 30), builder_colour);
  EXPECT_EQ(map_global_get_colour(20, 30, 50) & 0xFFFFFFu, 0x102030u) << "the map keeps blue in the low byte";
  bool dirty = false;
  {
    std::lock_guard lock(chunk_dirty_lock);
    dirty = chunk_dirty.get(&chunk_at(1, 1)) != nullptr;
  }
  EXPECT_TRUE(dirty);
  // Building over a solid cell recolours it.
  session_map.players[builder_id].block_color = {0xAA, 0xBB, 0xCC};
  read_PacketBlockEdit(edit(0, 20, 30, 50));
  EXPECT_EQ(world_colour(20, 13, 30), 0xCCBBAAu);
}

TEST_F(BlockEdit, RemovalAtTheBottomLayerDoesNothingAndAtHeightOneRemoves) {
  const map_store before = map_picture();
  EXPECT_NE(logged([] { read_PacketBlockEdit(edit(1, 7, 7, 63)); }).find("WARN"), std::string::npos);
  EXPECT_TRUE(same_map(before, map_picture()));
  map_set_block(7, 1, 7, 0x112233);
  read_PacketBlockEdit(edit(1, 7, 7, 62));
  EXPECT_FALSE(world_solid(7, 1, 7));
  // The removed block's colour flies off as a burst of eight cubes.
  int cubes = 0;
  session_effects.particles.for_each([&](const particle& p) {
    cubes++;
    EXPECT_EQ(p.colour, 0x112233u);
    EXPECT_NEAR(glm::length(p.velocity), 2.5f, 1e-3f);
    EXPECT_GE(p.size, 0.1f);
    EXPECT_LE(p.size, 0.25f);
  });
  EXPECT_EQ(cubes, 8);
}

TEST_F(BlockEdit, RemovalQueuesASearchFromEverySolidNeighbour) {
  build_box(50, 9, 50, 52, 11, 52, 0x808080);
  take_jobs();
  read_PacketBlockEdit(edit(1, 51, 51, 63 - 10));
  const std::vector<collapse_job> jobs = take_jobs();
  ASSERT_EQ(jobs.size(), 6u);
  const int expected[6][3] = {{52, 10, 51}, {50, 10, 51}, {51, 10, 52}, {51, 10, 50}, {51, 9, 51}, {51, 11, 51}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(jobs[i].x, expected[i][0]);
    EXPECT_EQ(jobs[i].height, expected[i][1]);
    EXPECT_EQ(jobs[i].z, expected[i][2]);
  }
  // Next to the ground the block below (height 1) is never searched from.
  map_set_block(60, 1, 60, 0x808080);
  map_set_block(60, 2, 60, 0x808080);
  read_PacketBlockEdit(edit(1, 60, 60, 63 - 2));
  EXPECT_TRUE(take_jobs().empty());
}

TEST_F(BlockEdit, RemoveThreeStackedSparesTheTwoBottomLayers) {
  build_box(30, 1, 30, 30, 4, 30, 0x445566);
  read_PacketBlockEdit(edit(2, 30, 30, 63 - 1));  // at height 1: only the block above goes
  EXPECT_TRUE(world_solid(30, 1, 30));
  EXPECT_FALSE(world_solid(30, 2, 30));
  EXPECT_TRUE(world_solid(30, 3, 30));
  build_box(31, 1, 30, 31, 4, 30, 0x445566);
  read_PacketBlockEdit(edit(2, 31, 30, 63 - 2));  // at height 2: the block and the one above
  EXPECT_TRUE(world_solid(31, 1, 30));
  EXPECT_FALSE(world_solid(31, 2, 30));
  EXPECT_FALSE(world_solid(31, 3, 30));
  EXPECT_TRUE(world_solid(31, 4, 30));
  build_box(32, 1, 30, 32, 6, 30, 0x445566);
  read_PacketBlockEdit(edit(2, 32, 30, 63 - 4));  // higher up: below, the block and above
  EXPECT_TRUE(world_solid(32, 2, 30));
  for (int h = 3; h <= 5; ++h) EXPECT_FALSE(world_solid(32, h, 30)) << h;
  EXPECT_TRUE(world_solid(32, 6, 30));
}

TEST_F(BlockEdit, GrenadeCubeAtTheBorderRemovesOnlyCellsInsideTheMap) {
  struct cube_case {
    const char* label;
    int x, y;
    int removed;
  };
  const cube_case cases[] = {{"middle", 100, 100, 27}, {"x = 0", 0, 100, 18}, {"corner", 0, 0, 12},
                             {"far corner", 511, 511, 12}};
  for (const cube_case& c : cases) {
    SCOPED_TRACE(c.label);
    map_init();
    // Solid from height 2 to 12 around the border cells and their wrapped neighbours.
    for (int h = 2; h <= 12; ++h)
      for (int dz = -2; dz <= 2; ++dz)
        for (int dx = -2; dx <= 2; ++dx) map_set_block((c.x + dx + 512) % 512, h, (c.y + dz + 512) % 512, 0x777777);
    long before = 0, after = 0;
    for (int h = 2; h <= 12; ++h)
      for (int dz = -2; dz <= 2; ++dz)
        for (int dx = -2; dx <= 2; ++dx) before += world_solid((c.x + dx + 512) % 512, h, (c.y + dz + 512) % 512);
    read_PacketBlockEdit(edit(3, c.x, c.y, 63 - 7));
    for (int h = 2; h <= 12; ++h)
      for (int dz = -2; dz <= 2; ++dz)
        for (int dx = -2; dx <= 2; ++dx) after += world_solid((c.x + dx + 512) % 512, h, (c.y + dz + 512) % 512);
    EXPECT_EQ(before - after, c.removed);
    take_jobs();
  }
  // Near the ground the two bottom layers stay.
  map_init();
  build_box(200, 1, 200, 202, 3, 202, 0x777777);
  read_PacketBlockEdit(edit(3, 201, 201, 63 - 2));
  for (int z = 200; z <= 202; ++z)
    for (int x = 200; x <= 202; ++x) {
      EXPECT_TRUE(world_solid(x, 1, z));
      EXPECT_FALSE(world_solid(x, 2, z));
      EXPECT_FALSE(world_solid(x, 3, z));
    }
}

TEST_F(BlockEdit, BlockLinesBuildAirOnlyUnlessTheyAreOneCell) {
  map_set_block(40, 20, 40, 0x010101);
  read_PacketBlockLine({uint8_t(builder_id), 40, 40, 63 - 20, 40, 40, 63 - 20});
  EXPECT_EQ(world_colour(40, 20, 40), builder_colour) << "a line of one cell recolours";
  map_set_block(44, 20, 40, 0x010101);
  read_PacketBlockLine({uint8_t(builder_id), 41, 40, 63 - 20, 46, 40, 63 - 20});
  for (int x = 41; x <= 46; ++x) EXPECT_TRUE(world_solid(x, 20, 40)) << x;
  EXPECT_EQ(world_colour(44, 20, 40), 0x010101u) << "a longer line never recolours";
  EXPECT_EQ(world_colour(45, 20, 40), builder_colour);
}

TEST_F(BlockEdit, BadInputChangesNothingAndSaysSo) {
  struct bad_case {
    const char* label;
    PacketBlockEdit edit;
  };
  const bad_case cases[] = {
      {"build left of the map", edit(0, -1, 5, 30)},
      {"build right of the map", edit(0, 512, 5, 30)},
      {"build beyond the far row", edit(0, 5, 512, 30)},
      {"build above the sky", edit(0, 5, 5, -1)},
      {"build below the bottom", edit(0, 5, 5, 64)},
      {"build at the extremes", edit(0, INT_MIN, INT_MAX, INT_MIN)},
      {"remove at the extremes", edit(1, INT_MAX, INT_MIN, INT_MAX)},
      {"remove below the bottom", edit(1, 5, 5, 64)},
      {"remove the bottom layer", edit(1, 5, 5, 63)},
      {"dig at the extremes", edit(2, INT_MIN, INT_MIN, INT_MIN)},
      {"dig below the bottom", edit(2, 5, 5, 65)},
      {"grenade far away", edit(3, INT_MAX, INT_MAX, INT_MAX)},
      {"grenade far above", edit(3, 5, 5, -10)},
      {"unknown action", edit(9, 5, 5, 30)},
  };
  build_box(4, 30, 4, 6, 35, 6, 0x999999);
  const map_store before = map_picture();
  std::string log;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.label);
    log += logged([&] { read_PacketBlockEdit(c.edit); });
    EXPECT_TRUE(same_map(before, map_picture()));
  }
  // Each kind of bad edit says so (lines of one kind are rate-limited, so a burst shows some).
  for (const char* said : {"lies outside the map", "bottom layer", "misses the map", "unknown action 9"})
    EXPECT_NE(log.find(said), std::string::npos) << said << " in\n" << log;
  EXPECT_TRUE(take_jobs().empty());
}

TEST_F(BlockEdit, BlockLinesOfAnyLengthBuildAtMost64CellsInsideTheMap) {
  struct line_case {
    const char* label;
    PacketBlockLine line;
    int built;
  };
  const uint8_t b = builder_id;
  const line_case cases[] = {
      {"70 cells", {b, 0, 0, 20, 69, 0, 20}, 64},
      {"to the extremes", {b, 0, 0, 62, INT_MAX, INT_MAX, INT_MIN}, 64},
      {"from the extremes", {b, INT_MIN, INT_MIN, INT_MIN, 3, 3, 3}, 0},
      {"both ends outside", {b, -5, -5, -5, 600, 600, 600}, 0},
      {"leaving across the edge", {b, 508, 9, 20, 530, 9, 20}, 4},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.label);
    map_init();
    const map_store empty = map_picture();
    read_PacketBlockLine(c.line);
    const map_store after = map_picture();
    long built = 0;
    for (size_t i = 0; i < after.geometry.size(); ++i) built += __builtin_popcount(after.geometry[i] & ~empty.geometry[i]);
    EXPECT_EQ(built, c.built);
  }
}

// A packet captured from a real server, as it arrived (id byte, then the payload).
std::optional<std::vector<uint8_t>> captured(const std::string& name) {
  std::ifstream in(std::string(COBALITE_FIXTURES_DIR) + "/packets/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A server builds a block of its own as player 32, whom no client holds: the colour packet for
// that id, then the build, exactly as a real server sent them.
TEST_F(BlockEdit, BuildsByTheServerItselfTakeTheColourOfTheirId) {
  const std::optional<std::vector<uint8_t>> colour = captured("block_color_server_32.bin");
  const std::optional<std::vector<uint8_t>> build = captured("block_build_server_32.bin");
  if (!colour || !build) FIXTURE_MISSING() << "no captured packets in " << COBALITE_FIXTURES_DIR;
  network_init();
  game_handlers_init();
  ASSERT_EQ(session_map.players[32].present, 0);
  std::string log = logged([&] {
    network_dispatch(colour->data(), colour->size());
    network_dispatch(build->data(), build->size());
  });
  EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
  EXPECT_TRUE(map_global_is_solid(114, 258, 61));
  EXPECT_EQ(map_global_get_colour(114, 258, 61) & 0xFFFFFFu, 0x123456u) << "red 12, green 34, blue 56";
  // A line by another id of the server's, with its own colour; the checks on positions still hold.
  const std::vector<uint8_t> colour_31 = packet_frame(PacketBlockColor{31, {0x03, 0x02, 0x01}});
  network_dispatch(colour_31.data(), colour_31.size());
  read_PacketBlockLine({31, 100, 100, 40, 102, 100, 40});
  for (int x = 100; x <= 102; ++x) EXPECT_EQ(world_colour(x, 23, 100), 0x030201u) << x;
  const map_store before = map_picture();
  read_PacketBlockEdit({32, 0, 512, 5, 30});
  read_PacketBlockEdit({32, 0, 5, 5, 64});
  EXPECT_TRUE(same_map(before, map_picture()));
}

// A block the session hides keeps its colour, so uncovering it shows the colour the server holds;
// a block hidden since the map arrived shows the default colour.
TEST_F(BlockEdit, BlocksHiddenDuringPlayShowTheirColourWhenUncovered) {
  build_box(50, 20, 50, 54, 24, 54, 0x445566);  // a solid cube, its inside hidden
  read_PacketBlockEdit(edit(1, 52, 52, 63 - 24));    // open the top centre
  read_PacketBlockEdit(edit(1, 52, 52, 63 - 23));    // and the cell below it
  read_PacketBlockEdit(edit(0, 52, 52, 63 - 23));    // build it back in the builder's colour
  read_PacketBlockEdit(edit(0, 52, 52, 63 - 24));    // and close the top: the block is hidden again
  EXPECT_FALSE(map_global_is_exposed(52, 52, 63 - 23));
  read_PacketBlockEdit(edit(1, 52, 52, 63 - 24));
  EXPECT_EQ(world_colour(52, 23, 52), builder_colour) << "the built block, uncovered again";
  EXPECT_EQ(world_colour(52, 22, 52), 0x445566u) << "its neighbour, built hidden, keeps the box's colour";
}

TEST_F(BlockEdit, HandlersAreInTheDispatchTable) {
  network_init();
  game_handlers_init();
  const std::vector<uint8_t> payload = packet_encode(edit(0, 9, 9, 40));
  std::vector<uint8_t> bytes{PACKET_BLOCK_EDIT};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  network_dispatch(bytes.data(), bytes.size());
  EXPECT_TRUE(world_solid(9, 23, 9));
  // A short payload is dropped with a line and changes nothing.
  const map_store before = map_picture();
  const std::string log = logged([&] { network_dispatch(bytes.data(), bytes.size() - 1); });
  EXPECT_NE(log.find("Dropped packet id 13"), std::string::npos) << log;
  EXPECT_TRUE(same_map(before, map_picture()));
}

}  // namespace
