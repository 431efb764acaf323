// The tools used on the stand-in server over loopback, with the chunk workers meshing the client's
// map: a rifle head shot at the tests' own second client kills it, three rifle hits destroy a
// block, the spade digs, a block is built, a long block line is cut, the SMG's rate at 60 frames a
// second and a shotgun reload of one shell. The weapon code runs on a test clock; the network is real.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include <glm/glm.hpp>

#include "air_columns.h"
#include "base/lifecycle.h"
#include "game/game_clock.h"
#include "game/session.h"
#include "game/block_edit.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/collapse.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/sends.h"
#include "game/weapon_build.h"
#include "game/weapon_preview.h"
#include "game/weapon_spade.h"
#include "game/weapons.h"
#include "gl_context.h"
#include "map/block_line.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/chunk.h"
#include "render/texture.h"
#include "server.h"
#include "test_client.h"

namespace {

using Clock = std::chrono::steady_clock;
// Plays the client's real weapon, network and meshing code against a server in the same process,
// and checks both ends: local ammo and blocks, the packets the server recorded, and the map after
// its answer. A test calls serve(), then join_game(), aims, and steps the weapon code by hand. Two
// clocks are in use: weapon timing follows test_now, which only the tests move, while run_until()
// and the network run in real time. Weapon steps do not pump the network, so a server answer takes
// effect only once frame() runs.
constexpr int ground_depth = 40;           // the flat map's top blocks
// Map depth counts downwards from the top and world y upwards, so depth 40 is y = 63 - 40 = 23.
constexpr int ground_height = 63 - ground_depth;

// SetUp puts it back to 200, so a test starts from the same time whatever ran before it.
float test_now = 200.0f;
float test_clock() { return test_now; }

// Takes a world cell and turns its height into a depth: y = 23 asks for depth 40.
bool world_solid(glm::ivec3 c) { return map_global_is_solid(c.x, c.z, 63 - c.y); }

class ToolsPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    gl_load_game_textures();
    // Static, so the array still exists when join_game() loads a map long after SetUp has
    // returned.
    static const lifecycle_component list[] = {
        {.name = "chunks", .map_loaded = chunk_rebuild_all},
        {.name = "collapse", .map_loaded = collapse_clear},
        session_component,
    };
    lifecycle_use(list);
    map_init();
    chunk_init();
    collapse_init();
    player_reset_all();
    network_init();
    gamestate_init();
    effects_init();
    weapons_init();
    session_map.sent = {};
    test_now = 200.0f;
    game_clock_source(test_clock);
    // The process id keeps test processes that run side by side out of each other's cached maps.
    cache_ = std::filesystem::path(testing::TempDir()) / ("tools-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(cache_);
    map_cache_dir = cache_.string();
  }
  void TearDown() override {
    game_clock_source(nullptr);  // the window clock again
    // TearDown runs even when SetUp stopped early for want of a GL context; then none of the parts
    // below were set up.
    if (!gl_context_ready()) return;
    network_disconnect();
    // Null when the test ended before serve().
    if (server) server->stop();
    // The workers stop before the meshes and the two queues are emptied; a worker still running
    // could add a job's result after the clearing.
    chunk_stop_workers();
    collapse_stop_worker();
    chunk_update_all();
    for (chunk& c : chunks)
      if (c.created) mesh_buffer_release(c.mesh);
    chunk_jobs.clear();
    chunk_results.clear();
    lifecycle_use({});
    map_cache_dir = "cache";
    std::filesystem::remove_all(cache_);
    session_map.camera.mode = camera_view::overview;
  }

  // Address, port and map are overwritten whatever the caller passes; the other options are kept.
  // The port is again chosen by the system, and join_game() asks the server for it.
  void serve(ServerOptions o = {}) {
    server = std::make_unique<GameServer>();
    o.bind_address = "127.0.0.1";
    o.port = 0;
    o.map_bytes = vxl_flat_ground(ground_depth);
    ASSERT_TRUE(server->open(o));
    server->start();
  }

  // One client frame without drawing. The network goes first, so a block edit that arrives now can
  // be queued for meshing in the same frame; the short sleep gives the server and worker threads
  // time to run.
  static void frame() {
    network_update();
    chunk_queue_dirty();
    chunk_update_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // Tests the condition before each frame, so one that already holds costs no frame, and once more
  // after the deadline to count the last frame. A condition that is always false simply runs the
  // client for the given time.
  static bool run_until(const std::function<bool()>& done, double seconds = 10) {
    // A duration in double seconds does not convert by itself to the clock's whole ticks, hence
    // the cast.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      if (done()) return true;
      frame();
    }
    return done();
  }

  // Connects, loads the map, meshes it and joins team 0 with `weapon`; waits for the spawn.
  void join_game(uint8_t weapon) {
    ASSERT_TRUE(network_connect("zim://127.0.0.1:" + std::to_string(server->port())));
    // The packet count is needed because loading could still be 0 before the server has sent
    // anything.
    ASSERT_TRUE(run_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }, 20));
    sends_join(0, weapon);
    ASSERT_TRUE(run_until([] { return network_session.in_game == 1; }));
    // Read only after the spawn; until then me stays -1 and must not be used as an index.
    me = session_map.local_player_id;
    session_map.camera.mode = camera_view::first_person;
  }

  // Points the local player from its camera at `target` (world).
  // The periodic sends see the new direction as already sent, so every orientation counted is a shot's.
  // Both the view (the camera angles) and the orientation that follows it look at the target.
  static void aim_at(glm::vec3 target) {
    // The target must differ from the camera point, or there is no direction to normalize.
    const glm::vec3 d = glm::normalize(target - weapon_camera_point());
    player_local().orientation = d;
    session_map.sent.orientation = d;
    // Pitch is measured from straight up: 0 is up, pi/2 is level and pi is down. The clamp matters
    // because rounding can leave d.y just beyond 1, where acos gives NaN. Yaw is 0 along +z and
    // pi/2 along +x.
    session_map.camera.pitch = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    session_map.camera.yaw = std::atan2(d.x, d.z);
  }

  // Holds the primary key for one frame of the weapon code at the test clock.
  static void fire_frame() {
    // The key stays down afterwards, so repeated calls act as a held trigger and the weapon's own
    // timing decides which of them fire.
    player_local().weapon_keys = PLAYER_WEAPON_PRIMARY;
    weapon_local_step(test_now);
  }

  // The ground cell `dx` blocks east of the local player's column.
  glm::ivec3 ground_cell(int dx) const {
    // Needs a joined player. The cast cuts off the fraction, which is the right column for
    // positive coordinates: x = 100.5 with dx = 3 gives 103.
    const glm::vec3 at = session_map.players[size_t(me)].position;
    return {int(at.x) + dx, ground_height, int(at.z)};
  }

  // Searches all events the server has recorded, not just new ones, so a test that wants the
  // packets of one action takes the count beforehand and subtracts. The first byte of a packet is
  // its id.
  std::vector<ServerEvent> packets_from(uint8_t id) const {
    std::vector<ServerEvent> found;
    for (const ServerEvent& e : server->events())
      if (e.kind == ServerEvent::PACKET && e.player == me && !e.bytes.empty() && e.bytes[0] == id) found.push_back(e);
    return found;
  }

  // Runs frames (so the client's queue is flushed) until the server saw a packet `id` from the local player.
  std::optional<ServerEvent> sent_packet(uint8_t id) {
    // Gives the oldest match, which is the wanted one only if the test has not caused such a
    // packet earlier.
    if (!run_until([&] { return !packets_from(id).empty(); })) return std::nullopt;
    return packets_from(id).front();
  }

  // Skips the id byte, which the packet's decoder does not expect. It uses EXPECT because a fatal
  // GoogleTest check is not allowed in a function that returns a value; after a failure p is
  // returned as the decoder left it.
  template <typename P>
  static P decoded(const ServerEvent& e) {
    P p;
    EXPECT_TRUE(packet_decode(std::span<const uint8_t>(e.bytes).subspan(1), p));
    return p;
  }

  // The test client joined on `team`; its spawn.
  std::optional<PacketPlayerSpawn> second_client(TestClient& c, int8_t team) {
    return c.join(server->port(), team, WEAPON_RIFLE, "Tess");
  }

  std::unique_ptr<GameServer> server;
  std::filesystem::path cache_;
  int me = -1;
};

TEST_F(ToolsPlay, RifleHeadShotSendsTheHeadAndTheServerKillsTheTarget) {
  serve();
  join_game(WEAPON_RIFLE);
  TestClient target_client;
  const std::optional<PacketPlayerSpawn> spawn = second_client(target_client, 1);
  ASSERT_TRUE(spawn);
  const int target = spawn->player;
  // The target stands still 8 blocks east of the shooter, facing it.
  const WireVec here = world_to_wire_point(player_local().position);
  const WireVec there{here.x + 8.0f, here.y, here.z};
  target_client.send(PacketPosition{there});
  target_client.send(PacketOrientation{{-1.0f, 0.0f, 0.0f}});
  // The move goes through the server and back, so the local copy of the target is polled until it
  // arrives; the tolerance allows for float rounding in the conversions.
  ASSERT_TRUE(run_until([&] {
    const player& t = session_map.players[size_t(target)];
    return t.present && t.alive && glm::length(t.position - wire_to_world_point(there)) < 0.01f;
  }));
  player& t = session_map.players[size_t(target)];
  // Fixes the values the body frames depend on, so the boxes worked out here are the ones the shot
  // meets. No network frame runs between this and the shot, so nothing received can move the
  // target again.
  t.eye_position = t.position;
  t.velocity = glm::vec3(0.0f);
  t.orientation = t.orientation_smooth = {-1.0f, 0.0f, 0.0f};
  const player_frames frames = player_part_frames(t, target, test_now, false);
  aim_at(glm::vec3(frames.head * glm::vec4(0.05f, 0.25f, 0.05f, 1.0f)));  // the head box's centre

  // Leaves only this shot's particles to count.
  session_effects.particles.clear();
  fire_frame();
  EXPECT_EQ(session_map.local_stats.ammo_clip, 9);
  // Eight small red cubes of blood (the casing is the ninth particle).
  int blood = 0;
  session_effects.particles.for_each([&](const particle& p) {
    if (p.type != particle_cube) return;
    blood++;
    EXPECT_EQ(p.colour, 0x0000FFu);
    EXPECT_LE(p.size, 0.4f);
    EXPECT_NEAR(glm::length(p.velocity), 3.5f, 0.01f);
  });
  EXPECT_EQ(blood, 8);
  const std::optional<ServerEvent> hit = sent_packet(PACKET_HIT);
  ASSERT_TRUE(hit);
  const PacketHit h = decoded<PacketHit>(*hit);
  EXPECT_EQ(h.target, target);
  EXPECT_EQ(h.type, BODY_HEAD);
  ASSERT_TRUE(run_until([&] { return session_map.players[size_t(target)].alive == 0; })) << "the server's kill arrived";
  EXPECT_EQ(session_map.players[size_t(me)].score, 1);
  const std::optional<PacketKill> kill = decode_as<PacketKill>(target_client.until(PACKET_KILL, 5));
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->victim, target);
  EXPECT_EQ(kill->killer, me);
  EXPECT_EQ(kill->kind, 1) << "a head shot";
}

TEST_F(ToolsPlay, ThreeRifleHitsOnABlockSendOneDestroyAndItLeavesMapAndMesh) {
  serve();
  join_game(WEAPON_RIFLE);
  const glm::ivec3 cell = ground_cell(3);
  // The chunk must have its first mesh before the serial is read; otherwise that first upload
  // could pass for the new mesh after the edit.
  ASSERT_TRUE(run_until([&] { return chunk_at(cell.x / 16, cell.z / 16).created != 0; }));
  chunk& c = chunk_at(cell.x / 16, cell.z / 16);
  const uint64_t serial = c.uploaded_serial;
  // The middle of the block's top face, which the shooter can see from above.
  aim_at(glm::vec3(cell) + glm::vec3(0.5f, 1.0f, 0.5f));
  // Lets orientation packets already on their way reach the server before they are counted as the
  // baseline.
  run_until([] { return false; }, 0.3);
  const size_t orientations = packets_from(PACKET_ORIENTATION).size();
  // The loop runs no network frame, so the block is still there on the client for the fourth shot
  // even though the third has already asked for its removal. Half a second between shots lets each
  // one fire: 10 - 4 = 6 rounds are left.
  for (int shot = 0; shot < 4; ++shot) {
    fire_frame();
    test_now += 0.5f;
  }
  EXPECT_EQ(session_map.local_stats.ammo_clip, 6);
  ASSERT_TRUE(run_until([&] { return !world_solid(cell) && c.uploaded_serial > serial; })) << "removed and meshed again";
  run_until([] { return false; }, 0.3);
  std::vector<ServerEvent> edits = packets_from(PACKET_BLOCK_EDIT);
  ASSERT_EQ(edits.size(), 1u) << "one destroy request, the fourth hit sends nothing";
  const PacketBlockEdit e = decoded<PacketBlockEdit>(edits[0]);
  EXPECT_EQ(e.action, 1);
  // On the wire z is the depth and y is the world's z, so the axes are swapped back and the height
  // is taken from 63.
  EXPECT_EQ(glm::ivec3(e.x, 63 - e.z, e.y), cell);
  EXPECT_FALSE(server->block_solid(cell.x, cell.z, 63 - cell.y));
  EXPECT_EQ(packets_from(PACKET_ORIENTATION).size() - orientations, 4u) << "one orientation per pellet";
}

TEST_F(ToolsPlay, SpadeDigsOncePerSecondWithTheSecondaryKey) {
  serve();
  join_game(WEAPON_RIFLE);
  player& p = player_local();
  p.tool = TOOL_SPADE;
  const glm::ivec3 cell = ground_cell(1);
  aim_at(glm::vec3(cell) + glm::vec3(0.5f, 1.0f, 0.5f));
  p.weapon_keys = PLAYER_WEAPON_SECONDARY;
  weapon_spade_step(me, test_now);  // arms the swing
  EXPECT_EQ(p.spade_swing_kind, 2);
  // Times after the press are 0.5 s, too early to dig, and then 1.1 s. The single edit counted
  // below shows that only one of the three steps sent anything.
  test_now += 0.5f;
  weapon_spade_step(me, test_now);
  test_now += 0.6f;
  weapon_spade_step(me, test_now);  // one second after the press: the dig
  ASSERT_TRUE(run_until([&] { return !world_solid(cell); }));
  EXPECT_FALSE(world_solid(cell - glm::ivec3(0, 1, 0))) << "the block below goes too";
  const std::vector<ServerEvent> edits = packets_from(PACKET_BLOCK_EDIT);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(decoded<PacketBlockEdit>(edits[0]).action, 2);
  EXPECT_EQ(session_map.local_stats.blocks, 50) << "digging gains no block";
}

TEST_F(ToolsPlay, BlockIsBuiltWhereTheFreeRayEnds) {
  serve();
  join_game(WEAPON_RIFLE);
  player& p = player_local();
  p.tool = TOOL_BLOCK;
  p.block_color = {0x10, 0x20, 0x30};
  const glm::ivec3 ground = ground_cell(2);
  // The ray comes down on the top of the ground at y = 23, so the last free cell is the one above
  // it, y = 24.
  const glm::ivec3 cell = ground + glm::ivec3(0, 1, 0);
  ASSERT_TRUE(run_until([&] { return chunk_at(cell.x / 16, cell.z / 16).created != 0; }));
  chunk& c = chunk_at(cell.x / 16, cell.z / 16);
  const uint64_t serial = c.uploaded_serial;
  aim_at(glm::vec3(ground) + glm::vec3(0.5f, 1.0f, 0.5f));
  const map_ray_result target = weapon_build_target();
  ASSERT_TRUE(target.found);
  EXPECT_EQ(target.cell, cell);
  int affordable = 0;
  EXPECT_EQ(weapon_preview_cells(&affordable), std::vector<glm::ivec3>{cell}) << "the preview outlines the target";
  fire_frame();
  // The clock has not moved since the call above, so the build delay blocks this one: 50 - 1 = 49
  // blocks, and one packet.
  fire_frame();  // within 0.5 s: nothing more
  EXPECT_EQ(session_map.local_stats.blocks, 49);
  ASSERT_TRUE(run_until([&] { return world_solid(cell) && c.uploaded_serial > serial; })) << "built and meshed";
  EXPECT_TRUE(server->block_solid(cell.x, cell.z, 63 - cell.y));
  EXPECT_EQ(packets_from(PACKET_BLOCK_EDIT).size(), 1u);
}

TEST_F(ToolsPlay, BlockLineOfSeventyCellsIsCutToSixtyFour) {
  serve();
  join_game(WEAPON_RIFLE);
  player& p = player_local();
  p.tool = TOOL_BLOCK;
  // More than the 70 cells asked for, so the cut comes from the line limit and not from running
  // out of blocks.
  session_map.local_stats.blocks = 100;
  const glm::ivec3 ground = ground_cell(2);
  aim_at(glm::vec3(ground) + glm::vec3(0.5f, 1.0f, 0.5f));
  const glm::ivec3 end = ground + glm::ivec3(0, 1, 0);
  // A start remembered 69 cells east of the end along the ground.
  session_map.weapon.line_started = 1;
  // Both ends count, so 69 cells apart makes a line of 70. The start is kept and the end is cut: a
  // straight line of 64 from here stops 63 cells back, 6 cells short of the aimed one.
  session_map.weapon.line_start = end + glm::ivec3(69, 0, 0);
  p.weapon_keys = PLAYER_WEAPON_SECONDARY;
  int affordable = 0;
  EXPECT_EQ(weapon_preview_cells(&affordable).size(), 64u);
  weapon_secondary_release();
  EXPECT_EQ(session_map.local_stats.blocks, 100 - 64);
  const std::optional<ServerEvent> sent = sent_packet(PACKET_BLOCK_LINE);
  ASSERT_TRUE(sent);
  const PacketBlockLine line = decoded<PacketBlockLine>(*sent);
  EXPECT_EQ(block_line_length({line.sx, line.sy, line.sz}, {line.ex, line.ey, line.ez}), 64);
  EXPECT_EQ(glm::ivec3(line.sx, 63 - line.sz, line.sy), session_map.weapon.line_start);
}

TEST_F(ToolsPlay, SmgAtSixtyFramesFiresEverySixthFrame) {
  serve();
  join_game(WEAPON_SMG);
  ASSERT_EQ(session_map.local_stats.ammo_clip, 30);
  aim_at(weapon_camera_point() + glm::vec3(1.0f, 0.5f, 0.0f));  // at the sky
  std::vector<int> shot_frames;
  const float start = test_now;
  for (int f = 0; f < 60 * 4; ++f) {
    // Worked out from the start each time; adding 1/60 over and over would pile up rounding errors
    // and could move a shot by a frame.
    test_now = start + float(f) / 60.0f;
    const int before = session_map.local_stats.ammo_clip;
    fire_frame();
    // A drop in the clip marks the frame as a shot, since firing reports nothing here.
    if (session_map.local_stats.ammo_clip != before) shot_frames.push_back(f);
  }
  ASSERT_EQ(shot_frames.size(), 30u) << "the whole clip, then nothing";
  // Six frames at 60 a second are 0.1 s. Shot 30 falls on frame 6 * 29 = 174, and the 65 frames
  // after it must add none.
  for (size_t i = 0; i < shot_frames.size(); ++i) EXPECT_EQ(shot_frames[i], int(6 * i));
  // At least 30, because other orientation packets sent since joining are counted too.
  EXPECT_TRUE(run_until([&] { return packets_from(PACKET_ORIENTATION).size() >= 30; }));
}

TEST_F(ToolsPlay, ShotgunReloadWithClipFourAndReserveOneAddsOneShell) {
  serve();
  join_game(WEAPON_SHOTGUN);
  session_map.local_stats.ammo_clip = 4;
  session_map.local_stats.ammo_reserve = 1;
  ASSERT_TRUE(weapon_reload());
  EXPECT_FALSE(weapon_reload()) << "one reload at a time";
  const std::optional<ServerEvent> sent = sent_packet(PACKET_RELOAD);
  ASSERT_TRUE(sent);
  const PacketReload r = decoded<PacketReload>(*sent);
  // The packet carries the counts from before the reload; the shell moves only when the time is
  // up.
  EXPECT_EQ(r.clip, 4);
  EXPECT_EQ(r.reserve, 1);
  test_now += 0.25f;
  weapon_local_step(test_now);
  EXPECT_EQ(session_map.local_stats.ammo_clip, 4) << "not before half a second";
  // Now 0.55 s after the reload began, past the half second. The one shell goes from the reserve
  // to the clip, and with the reserve at 0 the reload ends by itself.
  test_now += 0.3f;
  weapon_local_step(test_now);
  EXPECT_EQ(session_map.local_stats.ammo_clip, 5);
  EXPECT_EQ(session_map.local_stats.ammo_reserve, 0);
  EXPECT_EQ(session_map.local_stats.reloading, 0);
  EXPECT_FALSE(weapon_reload()) << "nothing left to reload";
}

TEST_F(ToolsPlay, ShootingWithinHalfASecondOfSprintingDoesNothing) {
  serve();
  join_game(WEAPON_RIFLE);
  // The first try comes 0.4 s after sprinting and is blocked; the second comes at 0.4 + 0.2 = 0.6
  // s and fires.
  player_local().last_sprint_time = test_now - 0.4f;
  fire_frame();
  EXPECT_EQ(session_map.local_stats.ammo_clip, 10);
  test_now += 0.2f;
  fire_frame();
  EXPECT_EQ(session_map.local_stats.ammo_clip, 9);
}

}  // namespace
