// Block edits on the stand-in server: what it refuses (outside the map, the bottom layers, beyond
// reach, too long) and how accepted edits change its own copy of the map before they are echoed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "block_lines_table.h"
#include "fixtures.h"
#include "map/map.h"
#include "server.h"
#include "server_blocks.h"
#include "test_client.h"

namespace {

constexpr double wait_s = 5.0;

// An empty map: air above a coloured bottom layer.
std::vector<uint8_t> empty_map_bytes() {
  map_store m;
  map_create(m, 512, 512, 64, nullptr, 0);
  return map_encode(m);
}

class ServerBlocks : public testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.port = 0;
    options.map_bytes = empty_map_bytes();
    server = std::make_unique<GameServer>();
    ASSERT_TRUE(server->open(options));
    server->start();
    ASSERT_TRUE(client.connect(server->port(), 3));
    ASSERT_TRUE(client.until(PACKET_MAP_START, wait_s));
    client.send(PacketMapCached{0});
    std::vector<uint8_t> compressed;
    PacketStateData state;
    ASSERT_TRUE(client.download(compressed, state, wait_s));
    PacketPlayerInfo info;
    info.team = 0;
    info.weapon = 0;
    info.color = {0x30, 0x20, 0x10};
    info.name = "Builder";
    client.send(info);
    ASSERT_TRUE(client.until(PACKET_PLAYER_SPAWN, wait_s));
  }
  void TearDown() override {
    client.disconnect();
    server->stop();
  }

  // The block edits and lines echoed back within a short window.
  std::vector<Received> echoed(double seconds = 0.5) {
    std::vector<Received> out;
    for (Received& r : client.drain(seconds))
      if (r.id() == PACKET_BLOCK_EDIT || r.id() == PACKET_BLOCK_LINE) out.push_back(std::move(r));
    return out;
  }

  std::unique_ptr<GameServer> server;
  TestClient client;
};

TEST_F(ServerBlocks, EditsBeyondReachOrTooLowAreRefusedAndLeaveTheMap) {
  const int far = 200 + int(server_build_reach) + 1;
  client.send(PacketPosition{{200.5f, 200.5f, 40.5f}});
  client.send(PacketBlockEdit{0, 0, 200, far, 40});                          // too far to build
  client.send(PacketBlockEdit{0, 2, 200, far, 40});                          // too far to dig
  client.send(PacketBlockLine{0, 200, 201, 40, 200, far, 40});               // its end too far
  client.send(PacketBlockEdit{0, 1, 200 + int(server_shot_reach) + 1, 200, 40});  // too far to shoot
  client.send(PacketBlockEdit{0, 0, 200, 200, 62});                          // height 1
  client.send(PacketBlockEdit{0, 1, 200, 200, 63});                          // the bottom layer
  client.send(PacketBlockLine{0, 200, 200, 61, 200, 200, 63});               // into the bottom layers
  EXPECT_TRUE(echoed().empty());
  EXPECT_FALSE(server->block_solid(200, far, 40));
  EXPECT_FALSE(server->block_solid(200, 200, 62));
  EXPECT_TRUE(server->block_solid(200, 200, 63));
}

TEST_F(ServerBlocks, AcceptedEditsChangeTheServersMapAndAreEchoed) {
  client.send(PacketPosition{{200.5f, 200.5f, 40.5f}});
  // The join packet's colour is not taken: the first build is in the server's default colour,
  // the ones after the player's colour packet in its colour.
  client.send(PacketBlockEdit{9, 0, 205, 200, 40});
  ASSERT_EQ(echoed().size(), 1u);
  EXPECT_EQ(server->block_colour(205, 200, 40) & 0xFFFFFFu, 0x707070u);
  client.send(PacketBlockColor{0, {0x30, 0x20, 0x10}});
  client.send(PacketBlockEdit{9, 0, 201, 200, 40});
  client.send(PacketBlockLine{9, 202, 200, 40, 204, 200, 40});
  client.send(PacketBlockEdit{9, 0, 201, 200, 39});
  client.send(PacketBlockEdit{9, 2, 201, 200, 40});  // removes 39, 40 and 41 (air)
  client.send(PacketBlockEdit{9, 1, 204, 200, 40});
  std::vector<Received> got = echoed();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(decode_as<PacketBlockEdit>(got[0]), (PacketBlockEdit{0, 0, 201, 200, 40}));
  EXPECT_EQ(decode_as<PacketBlockLine>(got[1]), (PacketBlockLine{0, 202, 200, 40, 204, 200, 40}));
  EXPECT_FALSE(server->block_solid(201, 200, 40));
  EXPECT_FALSE(server->block_solid(201, 200, 39));
  EXPECT_TRUE(server->block_solid(202, 200, 40));
  EXPECT_TRUE(server->block_solid(203, 200, 40));
  EXPECT_EQ(server->block_colour(203, 200, 40) & 0xFFFFFFu, 0x102030u) << "built in the player's colour";
  EXPECT_FALSE(server->block_solid(204, 200, 40));
}

TEST(ServerBlockChecks, TableOfEdits) {
  const WireVec at{100.5f, 100.5f, 30.5f};
  struct edit_case {
    PacketBlockEdit edit;
    BlockVerdict verdict;
  };
  const edit_case cases[] = {
      {{0, 0, 100, 100, 30}, BLOCK_OK},
      {{0, 0, 100, 100, 61}, BLOCK_REACH},
      {{0, 0, 100, 100, 62}, BLOCK_OUTSIDE},
      {{0, 1, 100, 100, 63}, BLOCK_OUTSIDE},
      {{0, 1, 100, 100, -1}, BLOCK_OUTSIDE},
      {{0, 1, -1, 100, 30}, BLOCK_OUTSIDE},
      {{0, 1, 512, 100, 30}, BLOCK_OUTSIDE},
      {{0, 1, INT32_MIN, INT32_MAX, 30}, BLOCK_OUTSIDE},
      {{0, 1, 220, 100, 30}, BLOCK_OK},
      {{0, 2, 109, 100, 30}, BLOCK_REACH},
      {{0, 2, 108, 100, 30}, BLOCK_OK},
      {{0, 3, 100, 100, 30}, BLOCK_ACTION},
      {{0, 255, 100, 100, 30}, BLOCK_ACTION},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.edit.action) << " at " << c.edit.x << ", " << c.edit.y << ", " << c.edit.z);
    EXPECT_EQ(server_check_block_edit(c.edit, at), c.verdict);
  }
  EXPECT_EQ(server_check_block_line({0, 100, 100, 30, 100, 100, 30}, at), BLOCK_OK);
  EXPECT_EQ(server_check_block_line({0, 96, 96, 30, 104, 104, 30}, at), BLOCK_OK);
  EXPECT_EQ(server_check_block_line({0, 0, 0, 30, 100, 100, 30}, at), BLOCK_LENGTH);
  EXPECT_EQ(server_check_block_line({0, 100, 100, 30, INT32_MAX, 100, 30}, at), BLOCK_OUTSIDE);
  EXPECT_EQ(server_check_block_line({0, 100, 100, 30, 100, 100, 63}, at), BLOCK_OUTSIDE);
}

// The lines real servers built, applied to the server's own map: each fills exactly the air
// cells server A filled, and nothing else in the line's box.
TEST(ServerBlockLines, FillTheCellsTheServersFill) {
  const std::optional<std::vector<block_lines_row>> rows = block_lines_table();
  if (!rows) FIXTURE_MISSING() << "no block line table at " << block_lines_table_path();
  map_store world;
  map_create(world, 512, 512, 64, nullptr, 0);
  const WireColor colour{0x30, 0x20, 0x10};
  for (const block_lines_row& row : *rows) {
    SCOPED_TRACE(testing::Message() << row.set << " (" << row.start.x << "," << row.start.y << "," << row.start.z
                                    << ") to (" << row.end.x << "," << row.end.y << "," << row.end.z << ")");
    const block_cell lo{std::min(row.start.x, row.end.x), std::min(row.start.y, row.end.y),
                        std::min(row.start.z, row.end.z)};
    const block_cell hi{std::max(row.start.x, row.end.x), std::max(row.start.y, row.end.y),
                        std::max(row.start.z, row.end.z)};
    auto listed = [&row](int32_t x, int32_t y, int32_t z) {
      return std::find(row.a_cells.begin(), row.a_cells.end(), block_cell{x, y, z}) != row.a_cells.end();
    };
    server_apply_block_line(world, {0, row.start.x, row.start.y, row.start.z, row.end.x, row.end.y, row.end.z},
                            colour);
    size_t wrong = 0;
    for (int32_t z = lo.z; z <= hi.z; ++z)
      for (int32_t y = lo.y; y <= hi.y; ++y)
        for (int32_t x = lo.x; x <= hi.x; ++x) {
          const bool bottom = z == 63;  // the empty map's own bottom layer
          if (map_is_solid(world, x, y, z) != (bottom || listed(x, y, z))) ++wrong;
          if (!bottom) map_set_air(world, x, y, z);
        }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
