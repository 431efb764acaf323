// Block edits end to end: the client on real ENet against the stand-in server serving a real map;
// the server checks, applies and echoes builds, lines and removals, and the echo changes the
// client's map and the mesh of its chunk.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "blocks_support.h"
#include "game/gamestate.h"
#include "gl_context.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/texture.h"
#include "server.h"

namespace {

class ServedBlocks : public BlocksTest {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    BlocksTest::SetUp();
    map_path = std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl";
    if (!std::filesystem::exists(map_path)) GTEST_SKIP() << "no real maps";
    static bool textures = false;
    if (!textures) {
      const std::filesystem::path previous = std::filesystem::current_path();
      std::filesystem::current_path(COBALITE_GAME_DIR);
      texture_init();
      std::filesystem::current_path(previous);
      textures = true;
    }
    map_change_add(chunk_rebuild_all);
    // Block by block, so a chunk's vertex count follows its geometry alone, not its colours.
    chunk_merge_faces = 0;
    chunk_init();
    collapse_init();
    network_init();
    gamestate_init();
    cache = std::filesystem::path(testing::TempDir()) / ("blocks-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(cache);
    map_cache_dir = cache.string();
    ServerOptions o;
    o.port = 0;
    o.map_path = map_path;
    server = std::make_unique<GameServer>();
    ASSERT_TRUE(server->open(o));
    server->start();
  }
  void TearDown() override {
    if (!gl_context_ready() || !server) {
      BlocksTest::TearDown();
      return;
    }
    network_disconnect();
    server->stop();
    chunk_stop_workers();
    chunk_update_all();
    for (chunk& c : chunks)
      if (c.created) mesh_buffer_release(c.mesh);
    map_cache_dir = "cache";
    std::filesystem::remove_all(cache);
    chunk_merge_faces = 1;
    BlocksTest::TearDown();
  }

  // One frame's worth of the loop: the network, the dirty chunks, the uploads.
  static bool frame() {
    const bool up = network_update();
    chunk_queue_dirty();
    chunk_update_all();
    return up;
  }
  template <typename F>
  static bool run_until(F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      if (!frame()) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  std::string map_path;
  std::filesystem::path cache;
  std::unique_ptr<GameServer> server;
};

TEST_F(ServedBlocks, BuildsLinesAndRemovalsChangeTheMapAndItsMesh) {
  ASSERT_TRUE(network_connect("zim://127.0.0.1:" + std::to_string(server->port())));
  ASSERT_TRUE(run_until([] { return map_loading == 0 && network_received_packets > 0; }));
  ASSERT_TRUE(run_until([] {
    for (const chunk& c : chunks)
      if (!c.created) return false;
    return true;
  })) << "every chunk meshed";
  PacketPlayerInfo info;
  info.player = uint8_t(local_player_id);
  info.team = 0;
  info.weapon = 0;
  info.color = {0x30, 0x20, 0x10};
  info.name = "Builder";
  network_send_packet(info);
  const int me = local_player_id;
  ASSERT_TRUE(run_until([me] { return players[size_t(me)].present != 0; }));
  players[size_t(me)].block_color = {0x10, 0x20, 0x30};

  // A free cell on the ground next to the spawn point, well within reach of it.
  const glm::vec3 at = players[size_t(me)].position;
  int tx = -1, tz = -1, th = -1;
  for (int r = 2; r <= 3 && tx < 0; ++r)
    for (int dz = -r; dz <= r && tx < 0; ++dz)
      for (int dx = -r; dx <= r && tx < 0; ++dx) {
        const int x = int(at.x) + dx, z = int(at.z) + dz;
        int top = -1;
        for (int h = int(at.y) + 1; h >= 0 && top < 0; --h)
          if (world_solid(x, h, z)) top = h;
        const float dy = float(top + 1) + 0.5f - at.y;
        if (top >= 1 && top + 4 < 64 && std::abs(dy) < 4.0f && !world_solid(x, top + 1, z) && !world_solid(x + 1, top + 1, z) &&
            !world_solid(x + 2, top + 1, z) && world_solid(x + 1, top, z) && world_solid(x + 2, top, z)) {
          tx = x;
          tz = z;
          th = top + 1;
        }
      }
  ASSERT_GE(tx, 0) << "a free cell near the spawn point";
  chunk& target = chunk_at(tx / 16, tz / 16);
  const uint32_t vertices_before = target.mesh.vertex_count;

  // Build one block: the server applies it and echoes it, the map and the mesh change.
  uint64_t serial = target.uploaded_serial;
  network_send_packet(PacketBlockEdit{uint8_t(me), 0, tx, tz, 63 - th});
  ASSERT_TRUE(run_until([&] { return world_solid(tx, th, tz) && target.uploaded_serial > serial; }));
  EXPECT_EQ(world_colour(tx, th, tz), 0x302010u);
  EXPECT_TRUE(server->block_solid(tx, tz, 63 - th));
  EXPECT_NE(target.mesh.vertex_count, vertices_before) << "the chunk was meshed again with the block";

  // A block line over the next two columns.
  serial = chunk_at((tx + 2) / 16, tz / 16).uploaded_serial;
  network_send_packet(PacketBlockLine{uint8_t(me), tx + 1, tz, 63 - th, tx + 2, tz, 63 - th});
  ASSERT_TRUE(run_until([&] {
    return world_solid(tx + 1, th, tz) && world_solid(tx + 2, th, tz) && chunk_at((tx + 2) / 16, tz / 16).uploaded_serial > serial;
  }));
  EXPECT_TRUE(server->block_solid(tx + 2, tz, 63 - th));

  // Remove the three again: the chunk's mesh is as before.
  for (int x = tx; x <= tx + 2; ++x) network_send_packet(PacketBlockEdit{uint8_t(me), 1, x, tz, 63 - th});
  ASSERT_TRUE(run_until([&] {
    return !world_solid(tx, th, tz) && !world_solid(tx + 1, th, tz) && !world_solid(tx + 2, th, tz);
  }));
  serial = chunk_snapshot_serial();
  ASSERT_TRUE(run_until([&] { return target.uploaded_serial > serial || target.mesh.vertex_count == vertices_before; }));
  ASSERT_TRUE(run_until([&] { return target.mesh.vertex_count == vertices_before; }, std::chrono::seconds(10)));
  EXPECT_FALSE(server->block_solid(tx, tz, 63 - th));

  // A block built on another and then undercut falls: the collapse worker cuts it loose while the
  // chunk workers mesh the same map.
  network_send_packet(PacketBlockEdit{uint8_t(me), 0, tx, tz, 63 - th});
  network_send_packet(PacketBlockEdit{uint8_t(me), 0, tx, tz, 63 - th - 1});
  ASSERT_TRUE(run_until([&] { return world_solid(tx, th + 1, tz); }));
  network_send_packet(PacketBlockEdit{uint8_t(me), 1, tx, tz, 63 - th});
  ASSERT_TRUE(run_until([&] {
    debris_arrive();
    return debris_list.count() == 1;
  }));
  EXPECT_FALSE(world_solid(tx, th, tz));
  EXPECT_FALSE(world_solid(tx, th + 1, tz)) << "the undercut block left the map as debris";
  debris_list.for_each([](debris& d) { EXPECT_EQ(d.block_count, 1); });

  // An edit beyond reach is refused by the server and never reaches the map.
  const int far_x = (tx + 100) % 512;
  const bool far_before = world_solid(far_x, th, tz);
  const uint32_t far_colour = world_colour(far_x, th, tz);
  network_send_packet(PacketBlockEdit{uint8_t(me), 0, far_x, tz, 63 - th});  // too far to build
  network_send_packet(PacketBlockEdit{uint8_t(me), 0, tx, tz, 63 - th});  // a marker that is accepted
  ASSERT_TRUE(run_until([&] { return world_solid(tx, th, tz); }));
  EXPECT_EQ(world_solid(far_x, th, tz), far_before);
  EXPECT_EQ(world_colour(far_x, th, tz), far_colour);
}

}  // namespace
