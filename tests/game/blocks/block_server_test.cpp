// Block edits end to end: the client on real ENet against the stand-in server serving a real map;
// the server checks, applies and echoes builds, lines and removals, and the echo changes the
// client's map and the mesh of its chunk.
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/lifecycle.h"
#include "game/session.h"
#include "blocks_support.h"
#include "game/gamestate.h"
#include "gl_context.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/switches.h"
#include "render/texture.h"
#include "server.h"
#include "base/file.h"
#include "net/packet.h"

namespace {

class ServedBlocks : public BlocksTest {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    BlocksTest::SetUp();
    map_path = std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl";
    if (map_bytes.empty() && !std::filesystem::exists(map_path)) GTEST_SKIP() << "no real maps";
    gl_load_game_textures();
    // The blocks tests' map-loaded steps, the chunks' and the game's map start and disconnect.
    static const lifecycle_component list[] = {{.name = "collapse", .map_loaded = collapse_clear},
                                               {.name = "debris", .map_loaded = debris_clear},
                                               {.name = "effects", .map_loaded = effects_clear},
                                               {.name = "chunks", .map_loaded = chunk_rebuild_all},
                                               session_component};
    lifecycle_use(list);
    // Block by block, so a chunk's vertex count follows its geometry alone, not its colours.
    render_switches.chunk_merge_faces = 0;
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
    o.map_bytes = map_bytes;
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
    render_switches.chunk_merge_faces = 1;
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
  std::vector<uint8_t> map_bytes;  // served instead of the real map when not empty
  std::filesystem::path cache;
  std::unique_ptr<GameServer> server;
};

TEST_F(ServedBlocks, BuildsLinesAndRemovalsChangeTheMapAndItsMesh) {
  ASSERT_TRUE(network_connect("zim://127.0.0.1:" + std::to_string(server->port())));
  ASSERT_TRUE(run_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }));
  ASSERT_TRUE(run_until([] {
    for (const chunk& c : chunks)
      if (!c.created) return false;
    return true;
  })) << "every chunk meshed";
  PacketPlayerInfo info;
  info.player = uint8_t(session_map.local_player_id);
  info.team = 0;
  info.weapon = 0;
  info.color = {0x30, 0x20, 0x10};
  info.name = "Builder";
  network_send_packet(info);
  const int me = session_map.local_player_id;
  ASSERT_TRUE(run_until([me] { return session_map.players[size_t(me)].present != 0; }));
  session_map.players[size_t(me)].block_color = {0x10, 0x20, 0x30};

  // A free cell on the ground next to the spawn point, well within reach of it.
  const glm::vec3 at = session_map.players[size_t(me)].position;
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
    return session_effects.debris.count() == 1;
  }));
  EXPECT_FALSE(world_solid(tx, th, tz));
  EXPECT_FALSE(world_solid(tx, th + 1, tz)) << "the undercut block left the map as debris";
  session_effects.debris.for_each([](debris& d) { EXPECT_EQ(d.block_count, 1); });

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

// Ground from depth 40 down, its top block coloured column by column and the blocks below hidden
// without colours, as a map file holds them; the columns at x = 0 are air through the bottom.
std::vector<uint8_t> thick_ground_map() {
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 512; ++x) {
      if (x == 0) {
        bytes.insert(bytes.end(), {0x00, 0x40, 0x3F, 0x00});
        continue;
      }
      const uint32_t colour = (x * 7 + y * 13) & 0xFFFFFFu;
      bytes.insert(bytes.end(), {0x00, 40, 40, 0x00, uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0x7F});
    }
  return bytes;
}

class ServedSession : public ServedBlocks {
 protected:
  ServedSession() { map_bytes = thick_ground_map(); }

  // Waits until the client's map shows `solid` at map cell (x, y, z).
  bool client_sees(int x, int y, int z, bool solid) {
    return run_until([=] { return map_global_is_solid(x, y, z) == solid; });
  }
};

// A session of building, block lines, digging, a block the server builds itself, a block covered and
// uncovered again and a grenade, all through the stand-in server on real ENet: afterwards the map the
// client saves is the server's map, cell by cell.
TEST_F(ServedSession, TheClientsSavedMapIsTheServersMap) {
  ASSERT_TRUE(network_connect("zim://127.0.0.1:" + std::to_string(server->port())));
  ASSERT_TRUE(run_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }));
  const std::vector<uint8_t> before = map_global_encode();
  PacketPlayerInfo info;
  info.player = uint8_t(session_map.local_player_id);
  info.team = 0;
  info.weapon = 0;
  info.color = {0x01, 0x02, 0x03};  // servers do not take it
  info.name = "Builder";
  network_send_packet(info);
  const int me = session_map.local_player_id;
  ASSERT_TRUE(run_until([me] { return session_map.players[size_t(me)].present != 0 && session_map.players[size_t(me)].alive != 0; }));
  const uint8_t id = uint8_t(me);
  const WireVec at = world_to_wire_point(session_map.players[size_t(me)].position);
  const int px = int(at.x), py = int(at.y);
  ASSERT_EQ(map_global_get_colour(px, py, 40) != 0, true) << "standing on the ground";

  // The colour the client sent once it spawned: its own default, now the server's too.
  network_send_packet(PacketBlockEdit{id, 0, px + 2, py, 39});
  ASSERT_TRUE(client_sees(px + 2, py, 39, true));
  EXPECT_EQ(map_global_get_colour(px + 2, py, 39) & 0xFFFFFFu, 0x6F6F6Fu);
  EXPECT_EQ(server->block_colour(px + 2, py, 39) & 0xFFFFFFu, 0x6F6F6Fu);

  // A colour of the player's choice, a block on top and a line stepping along all three axes.
  block_colour_set_local({0x10, 0x20, 0x30});
  network_send_packet(PacketBlockEdit{id, 0, px + 2, py, 38});
  ASSERT_TRUE(client_sees(px + 2, py, 38, true));
  network_send_packet(PacketBlockLine{id, px + 3, py - 2, 39, px + 5, py + 1, 37});
  ASSERT_TRUE(client_sees(px + 5, py + 1, 37, true));
  EXPECT_EQ(server->block_colour(px + 2, py, 38) & 0xFFFFFFu, 0x102030u);

  // Digging one block and three stacked: the blocks they uncover take the default colour.
  network_send_packet(PacketBlockEdit{id, 1, px + 2, py + 2, 40});
  network_send_packet(PacketBlockEdit{id, 2, px - 2, py, 41});
  ASSERT_TRUE(client_sees(px - 2, py, 42, false));
  EXPECT_EQ(map_global_get_colour(px - 2, py, 43), map_default_colour);

  // A block covered and uncovered again shows the colour it was built with. (Each colour is
  // chosen after the echo of the build before it, as a player's hand does: an echo takes the
  // colour the client holds when it arrives.)
  network_send_packet(PacketBlockEdit{id, 1, px + 4, py + 3, 40});
  ASSERT_TRUE(client_sees(px + 4, py + 3, 40, false));
  block_colour_set_local({0x40, 0x50, 0x60});
  network_send_packet(PacketBlockEdit{id, 0, px + 4, py + 3, 40});
  ASSERT_TRUE(client_sees(px + 4, py + 3, 40, true));
  block_colour_set_local({0x70, 0x80, 0x90});
  network_send_packet(PacketBlockEdit{id, 0, px + 4, py + 3, 39});
  ASSERT_TRUE(client_sees(px + 4, py + 3, 39, true));
  EXPECT_FALSE(map_global_is_exposed(px + 4, py + 3, 40));
  network_send_packet(PacketBlockEdit{id, 1, px + 4, py + 3, 39});
  ASSERT_TRUE(client_sees(px + 4, py + 3, 39, false));
  EXPECT_EQ(map_global_get_colour(px + 4, py + 3, 40) & 0xFFFFFFu, 0x405060u);
  EXPECT_EQ(server->block_colour(px + 4, py + 3, 40) & 0xFFFFFFu, 0x405060u);

  // The server builds a block of its own as player 32, whom no client holds.
  server->build_as_server(32, 0x56, 0x34, 0x12, px + 1, py - 3, 39);
  ASSERT_TRUE(client_sees(px + 1, py - 3, 39, true));
  EXPECT_EQ(map_global_get_colour(px + 1, py - 3, 39) & 0xFFFFFFu, 0x123456u);

  // A grenade dropped at the player's feet takes a 3 x 3 x 3 cube out of the ground.
  network_send_packet(PacketGrenade{id, 0.3f, at, {0, 0, 0}});
  ASSERT_TRUE(client_sees(px, py, 40, false));

  // A last block as a marker: every edit before it has reached the client.
  network_send_packet(PacketBlockEdit{id, 0, px + 3, py + 3, 39});
  ASSERT_TRUE(client_sees(px + 3, py + 3, 39, true));

  const std::string saved = (cache / "session.vxl").string();
  ASSERT_GT(map_global_write_file(saved), 0u);
  const std::optional<FileBytes> file = file_read(saved);
  ASSERT_TRUE(file);
  map_store client_map, server_map, original;
  ASSERT_TRUE(map_create(client_map, 512, 512, 64, file->data(), file->size()));
  const std::vector<uint8_t> served = server->map_vxl();
  ASSERT_TRUE(map_create(server_map, 512, 512, 64, served.data(), served.size()));
  ASSERT_TRUE(map_create(original, 512, 512, 64, before.data(), before.size()));
  size_t different = 0, changed = 0;
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 512; ++x)
      for (int32_t z = 0; z < 64; ++z) {
        const bool solid = map_is_solid(client_map, x, y, z);
        const uint32_t colour = map_get_colour(client_map, x, y, z) & 0xFFFFFFu;
        if (solid != map_is_solid(server_map, x, y, z) || colour != (map_get_colour(server_map, x, y, z) & 0xFFFFFFu))
          ++different;
        if (solid != map_is_solid(original, x, y, z) || colour != (map_get_colour(original, x, y, z) & 0xFFFFFFu))
          ++changed;
      }
  EXPECT_EQ(different, 0u);
  EXPECT_GE(changed, 20u) << "the session changed the map";
  EXPECT_EQ(std::vector<uint8_t>(file->data(), file->data() + file->size()), served);
}

}  // namespace
