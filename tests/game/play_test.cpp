// The client's game on the stand-in server over loopback: joining and spawning, walking with the
// periodic sends counted server-side, a second (test) client seen moving and corrected, bots,
// kills with the respawn delay, and the objectives of both modes.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "air_columns.h"
#include "app/replay.h"
#include "base/leak_check.h"
#include "config/config.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/session.h"
#include "map/map.h"
#include "net/demo.h"
#include "net/map_download.h"
#include "net/network.h"
#include "relay.h"
#include "server.h"
#include "test_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ground_depth = 40;

// Distance walked from rest in n ground ticks (the movement formulas' closed form).
double walked(int n) {
  const double a = 0.016666668, drag = 1.0666667, r = 1.0 / drag;
  return 0.53333336 * a / (drag - 1.0) * (n - r * (1.0 - std::pow(r, n)) / (1.0 - r));
}

size_t count_packets(const GameServer& server, uint8_t id, int player) {
  size_t n = 0;
  for (const ServerEvent& e : server.events())
    if (e.kind == ServerEvent::PACKET && e.player == player && !e.bytes.empty() && e.bytes[0] == id) n++;
  return n;
}

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      leak_check_pause pause;   // what GLFW allocates lives until the process ends
      ASSERT_TRUE(glfwInit());  // the window clock the game's time stamps read
    }
    if (map.width == 0) map_init();
    network_init();
    gamestate_init();
    player_reset_all();
    session_map.sent = {};
    cache_ = std::filesystem::path(testing::TempDir()) / ("play-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(cache_);
    map_cache_dir = cache_.string();
  }
  void TearDown() override {
    network_disconnect();
    if (server) server->stop();
    map_cache_dir = "cache";
    std::filesystem::remove_all(cache_);
    session_map.camera.mode = camera_view::overview;
  }

  void serve(ServerOptions o) {
    server = std::make_unique<GameServer>();
    o.bind_address = "127.0.0.1";
    o.port = 0;
    if (o.map_bytes.empty() && o.map_path.empty()) o.map_bytes = vxl_flat_ground(ground_depth);
    ASSERT_TRUE(server->open(o));
    server->start();
  }

  // One frame of the client: the network, then the physics ticks due by the window clock.
  void frame() {
    network_update();
    const double now = glfwGetTime();
    while (tick_time_ + 1.0 / 60.0 <= now) {
      tick_time_ += 1.0 / 60.0;
      physics_tick_at(float(tick_time_));
      ticks_++;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // Runs frames until `done` or `seconds` have passed; true when done.
  bool run_until(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      if (done()) return true;
      frame();
    }
    return done();
  }

  // Connects the client (to `port`, the server's when 0), loads the map and joins team 0 (the
  // HUD's join call); waits for the spawn.
  void join_game(int8_t team = 0, uint16_t port = 0) {
    ASSERT_TRUE(network_connect("zim://127.0.0.1:" + std::to_string(port ? port : server->port())));
    ASSERT_TRUE(run_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }, 20));
    sends_join(team, WEAPON_RIFLE);
    ASSERT_TRUE(run_until([] { return network_session.in_game == 1; }, 10));
    tick_time_ = glfwGetTime();
    ticks_ = 0;
  }

  // The test client: connected, loaded and joined on `team`; its spawn packet.
  std::optional<PacketPlayerSpawn> second_client(TestClient& c, int8_t team) {
    return c.join(server->port(), team, WEAPON_RIFLE, "Tess");
  }

  std::unique_ptr<GameServer> server;
  double tick_time_ = 0;
  int ticks_ = 0;
  std::filesystem::path cache_;
};

// What a session leaves in the client from the server's packets: the map, scores, objectives,
// the kill feed and every player's record.
struct SessionState {
  uint64_t map_digest = 0;
  CtfState ctf;
  std::vector<std::string> killfeed;
  std::vector<std::tuple<int, int, int, int, float, float, float>> players_seen;  // id, team, alive, score, x, y, z
  glm::vec3 local_position{0.0f};

  static SessionState take() {
    SessionState s;
    std::vector<uint8_t> bytes = map_global_encode();
    s.map_digest = 1469598103934665603ull;
    for (uint8_t b : bytes) s.map_digest = (s.map_digest ^ b) * 1099511628211ull;
    s.ctf = session_map.intel;
    for (const text_line& l : session_connection.killfeed) s.killfeed.push_back(l.text);
    for (int i = 0; i < player_count; i++) {
      const player& p = session_map.players[size_t(i)];
      if (!p.present) continue;
      // The local figure is placed by its own position sends, which go out only once it moved
      // more than 0.1 block: it is compared on its own, within that distance.
      const glm::vec3 at = i == session_map.local_player_id ? glm::vec3(0.0f) : p.position;
      s.players_seen.emplace_back(i, p.team, p.alive, p.score, at.x, at.y, at.z);
    }
    s.local_position = player_local().position;
    return s;
  }
};

// A live session on the stand-in server with walking bots, a kill and a respawn, recorded,
// then replayed twice offline: both replays end in the state the live session ended in.
// The live client runs no physics ticks here, so every value comes from the server's packets.
TEST_F(Play, ARecordedSessionWithBotsReplaysToTheLiveState) {
  const std::filesystem::path demos = cache_ / "demos";
  demo_dir = demos.string();
  settings.record_demos = 1;
  ServerOptions o;
  o.bots = 6;
  o.motion_rate = 60;
  o.respawn_seconds = 1;
  serve(o);
  join_game(0);
  auto pump = [](double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
      network_update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  pump(1.0);
  server->kill(1, 2, 0);
  pump(2.0);
  const SessionState live = SessionState::take();
  network_disconnect();
  settings.record_demos = 0;
  demo_dir = "demos";
  ASSERT_GE(live.players_seen.size(), 7u);

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(demos)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    player_reset_all();
    session_connection.killfeed = {};
    session_map.intel = {};
    map_init();
    ASSERT_TRUE(replay_start(files[0].string()));
    for (int i = 0; i < 20; i++) {
      replay_update(1000.0f);
      map_download_wait();
    }
    replay_stop();
    const SessionState replayed = SessionState::take();
    EXPECT_EQ(replayed.map_digest, live.map_digest);
    EXPECT_TRUE(replayed.ctf == live.ctf);
    EXPECT_EQ(replayed.killfeed, live.killfeed);
    EXPECT_EQ(replayed.players_seen, live.players_seen);
    for (int axis = 0; axis < 3; axis++)
      EXPECT_NEAR(replayed.local_position[axis], live.local_position[axis], 0.1f) << "axis " << axis;
  }
}

TEST_F(Play, JoinSpawnAtTheServersPointAndWalkOneSecond) {
  serve({});
  join_game();
  player& me = player_local();
  ASSERT_EQ(me.team, 0);
  ASSERT_EQ(session_map.camera.mode, camera_view::first_person);
  std::optional<ServerEvent> join = server->wait_for_packet(PACKET_PLAYER_INFO, 1);
  ASSERT_TRUE(join);
  // The spawn point the server chose is where the player stands: on the ground of the first team's half.
  const glm::vec3 spawned = me.position;
  EXPECT_LT(spawned.x, 256.0f);
  // (A tick may already have run since the spawn: it settles the feet by less than 0.01.)
  EXPECT_NEAR(63.0f - spawned.y, ground_depth - 2.26f, 0.01f);

  ASSERT_TRUE(run_until([&] { return ticks_ >= 10; }, 2));  // settles on the ground
  ASSERT_EQ(me.airborne, 0);
  const glm::vec3 start = me.position;
  me.keys = PLAYER_KEY_FORWARD;
  const int first = ticks_;
  ASSERT_TRUE(run_until([&] { return ticks_ >= first + 60; }, 3));
  EXPECT_NEAR(me.position.x - start.x, walked(60), 1e-3);
  EXPECT_FLOAT_EQ(me.position.z, start.z);
}

TEST_F(Play, ServerReceivesKeysPositionsAndOrientationsAtTheirRates) {
  serve({});
  join_game();
  player& me = player_local();
  const int slot = session_map.local_player_id;
  const size_t keys_before = count_packets(*server, PACKET_KEYS, slot);
  const size_t positions_before = count_packets(*server, PACKET_POSITION, slot);
  const size_t turns_before = count_packets(*server, PACKET_ORIENTATION, slot);

  // Walk for 3.5 s, turning by 0.3 degrees a frame: keys once, a position each second, an
  // orientation whenever the turn since the last one passed half a degree.
  me.keys = PLAYER_KEY_FORWARD;
  float yaw = 0;
  int frames = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(3500);
  while (Clock::now() < end) {
    yaw += 0.3f * 3.14159265f / 180.0f;
    me.orientation = {std::cos(yaw), 0.0f, std::sin(yaw)};
    frame();
    frames++;
    std::this_thread::sleep_for(std::chrono::milliseconds(14));
  }
  me.keys = 0;
  run_until([] { return false; }, 0.3);
  const size_t keys = count_packets(*server, PACKET_KEYS, slot) - keys_before;
  const size_t positions = count_packets(*server, PACKET_POSITION, slot) - positions_before;
  const size_t turns = count_packets(*server, PACKET_ORIENTATION, slot) - turns_before;
  EXPECT_EQ(keys, 2u);  // forward pressed, released
  EXPECT_GE(positions, 3u);
  EXPECT_LE(positions, 4u);
  // Every second frame turns past the threshold (0.6 degrees), never more often.
  EXPECT_GE(turns, size_t(frames) / 2 - 2);
  EXPECT_LE(turns, size_t(frames) / 2 + 2);
}

TEST_F(Play, NothingIsSentForADeadOrSpectatingPlayer) {
  serve({});
  join_game();
  player& me = player_local();
  run_until([] { return false; }, 0.3);  // the first sends after the spawn arrive
  me.alive = 0;
  const size_t before = server->events().size();
  me.keys = PLAYER_KEY_FORWARD;
  me.tool = TOOL_SPADE;
  me.orientation = {0, 0, 1};
  run_until([] { return false; }, 0.5);
  for (size_t i = before; i < server->events().size(); i++) {
    const ServerEvent e = server->events()[i];
    if (e.kind != ServerEvent::PACKET) continue;
    EXPECT_NE(e.bytes[0], PACKET_KEYS);
    EXPECT_NE(e.bytes[0], PACKET_TOOL);
    EXPECT_NE(e.bytes[0], PACKET_ORIENTATION);
  }
}

TEST_F(Play, SecondClientMovesByItsKeysAndSnapsToTheServersMotion) {
  ServerOptions o;
  o.motion_rate = 30;
  serve(o);
  join_game();
  TestClient tess;
  std::optional<PacketPlayerSpawn> spawn = second_client(tess, 1);
  ASSERT_TRUE(spawn);
  const int id = spawn->player;
  const player& seen = session_map.players[size_t(id)];
  ASSERT_TRUE(run_until([&] { return seen.present && seen.alive; }, 5));
  EXPECT_EQ(seen.position, wire_to_world_point(spawn->pos));

  // Facing +y on the wire (world +z), forward: the first client moves Tess that way.
  tess.send(PacketOrientation{{0, 1, 0}});
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return seen.orientation.z == 1.0f;
  }, 5));
  tess.send(PacketKeys{0, PLAYER_KEY_FORWARD});
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return seen.keys == PLAYER_KEY_FORWARD && seen.velocity.z > 0.1f;
  }, 5));
  EXPECT_NEAR(seen.orientation.z, 1.0f, 1e-6f);
  EXPECT_NEAR(seen.velocity.x, 0.0f, 1e-6f);

  // Stopped and placed elsewhere by its own position: the motion packets snap the record there.
  tess.send(PacketKeys{0, 0});
  const WireVec there{spawn->pos.x + 6.0f, spawn->pos.y, spawn->pos.z};
  tess.send(PacketPosition{there});
  const glm::vec3 target = wire_to_world_point(there);
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return glm::length(seen.position - target) < 0.5f && seen.keys == 0;
  }, 5));
  tess.disconnect();
  ASSERT_TRUE(run_until([&] { return !seen.present; }, 5));
  EXPECT_EQ(session_connection.chat[0].text, "Tess disconnected");
}

// A second client puts itself half a block away and then far away; the server's motion packets
// carry it to the first client (directly, or through the slow lossy link): the first one moves
// the simulated player there at once and draws it there over the smoothing ticks, each step a
// small part of the gap and never back; the far one is drawn there at once.
class PlayCorrections : public Play {
 protected:
  void check(bool through_relay);
  Relay relay;
};

TEST_F(PlayCorrections, OnLoopback) { check(false); }
TEST_F(PlayCorrections, ThroughTheSlowLossyLink) { check(true); }

void PlayCorrections::check(bool through_relay) {
  ServerOptions o;
  o.motion_rate = 30;
  serve(o);
  uint16_t port = 0;
  if (through_relay) {
    RelayOptions ro;  // 150 ± 50 ms, 5 % lost each way
    ro.server_port = server->port();
    std::string error;
    ASSERT_TRUE(relay.open(ro, error)) << error;
    relay.start();
    port = relay.port();
  }
  join_game(0, port);
  TestClient tess;
  std::optional<PacketPlayerSpawn> spawn = second_client(tess, 1);
  ASSERT_TRUE(spawn);
  const int id = spawn->player;
  const player& seen = session_map.players[size_t(id)];
  ASSERT_TRUE(run_until([&] { return seen.present && seen.alive; }, 10));
  ASSERT_TRUE(run_until([&] { return ticks_ >= 30; }, 3));  // settles on the ground

  // Waits, with the network alone (no tick runs), until the first client holds Tess at `target`.
  auto arrive = [&](glm::vec3 target) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end && glm::length(seen.position - target) > 0.01f) {
      tess.drain(0.001);
      network_update();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return glm::length(seen.position - target) <= 0.01f;
  };
  const int smooth_ticks = int(std::ceil(player_smooth_time / physics_tick_length - 1e-3f));
  for (const float by : {0.5f, -0.5f, 6.0f}) {
    SCOPED_TRACE(by);
    const glm::vec3 before = player_drawn_eye(seen);
    const WireVec from = world_to_wire_point(seen.position);
    const WireVec there{from.x + by, from.y, from.z};
    tess.send(PacketPosition{there});
    ASSERT_TRUE(arrive(wire_to_world_point(there)));
    if (std::fabs(by) > player_smooth_limit) {
      EXPECT_EQ(player_drawn_eye(seen), seen.eye_position) << "a far correction is drawn at once";
      continue;
    }
    EXPECT_NEAR(glm::length(player_drawn_eye(seen) - before), 0.0f, 1e-4f) << "the figure stays where it was drawn";
    const float gap = glm::length(player_drawn_eye(seen) - seen.eye_position);
    EXPECT_NEAR(gap, std::fabs(by), 0.02f);
    float last_gap = gap;
    glm::vec3 last = player_drawn_eye(seen);
    for (int i = 0; i < smooth_ticks; i++) {
      tick_time_ += 1.0 / 60.0;
      physics_tick_at(float(tick_time_));
      const glm::vec3 drawn = player_drawn_eye(seen);
      EXPECT_LE(glm::length(drawn - last), gap * physics_tick_length / player_smooth_time + 1e-3f) << "tick " << i;
      const float left = glm::length(drawn - seen.eye_position);
      EXPECT_LT(left, last_gap + 1e-5f) << "tick " << i;
      last = drawn;
      last_gap = left;
    }
    EXPECT_LT(last_gap, 1e-4f) << "closed after the smoothing time";
  }
  network_disconnect();
  relay.stop();
}

TEST_F(Play, BotsWalkAlongTheGround) {
  ServerOptions o;
  o.bots = 4;
  serve(o);
  join_game();
  int bots = 0;
  for (const player& p : session_map.players) bots += p.present && player_name(p).rfind("Bot", 0) == 0;
  EXPECT_EQ(bots, 4);
  const glm::vec3 before = session_map.players[31].position;
  run_until([] { return false; }, 1.5);
  const player& bot = session_map.players[31];
  EXPECT_TRUE(bot.present && bot.alive);
  EXPECT_GT(glm::length(bot.position - before), 3.0f);
  EXPECT_NEAR(63.0f - bot.position.y, ground_depth - 2.26f, 1.7f);  // on the ground or in a jump
  EXPECT_TRUE(bot.keys & PLAYER_KEY_FORWARD);
}

TEST_F(Play, KillShowsTheDeathCameraAndRespawnsAfterTheDelay) {
  ServerOptions o;
  o.bots = 1;
  o.respawn_seconds = 1;
  serve(o);
  join_game();
  const int me = session_map.local_player_id;
  player_local().orientation = {1, 0, 0};
  server->kill(me, 31, 0);
  ASSERT_TRUE(run_until([] { return !player_local().alive; }, 5));
  const auto died = Clock::now();
  EXPECT_EQ(session_map.camera.mode, camera_view::death);
  EXPECT_EQ(session_map.local_stats.respawn_time, 1);
  EXPECT_EQ(session_connection.killfeed[0].text, "Bot1 killed " + player_name(player_local()) + " (Rifle)");
  EXPECT_EQ(session_map.players[31].score, 1);
  ASSERT_TRUE(run_until([] { return player_local().alive != 0; }, 5));
  const double waited = std::chrono::duration<double>(Clock::now() - died).count();
  EXPECT_GT(waited, 0.8);
  EXPECT_EQ(session_map.camera.mode, camera_view::first_person);
}

TEST_F(Play, IntelTakenAndCapturedOnTheServer) {
  serve({});
  join_game();
  TestClient tess;
  std::optional<PacketPlayerSpawn> spawn = second_client(tess, 0);
  ASSERT_TRUE(spawn);
  ASSERT_TRUE(run_until([&] { return session_map.players[spawn->player].present != 0; }, 5));
  // To the second team's intel, then home to the first team's base.
  tess.send(PacketPosition{session_map.intel.intel[1].pos});
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return (session_map.intel.intel_flags & 2) != 0;
  }, 5));
  EXPECT_EQ(session_map.intel.intel[1].carrier, spawn->player);
  EXPECT_EQ(session_connection.chat[0].text, "Tess has the Green Intel");
  tess.send(PacketPosition{session_map.intel.base[0]});
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return session_map.intel.score[0] == 1;
  }, 5));
  EXPECT_EQ(session_connection.chat[0].text.find("Tess has captured the Green Intel") != std::string::npos ||
                session_connection.chat[1].text.find("Tess has captured the Green Intel") != std::string::npos,
            true);
  EXPECT_EQ(session_map.players[spawn->player].score, 10);
  tess.disconnect();
}

TEST_F(Play, TerritoryCapturedOnTheServer) {
  ServerOptions o;
  o.mode = SERVER_MODE_TC;
  serve(o);
  join_game();
  ASSERT_EQ(session_map.mode, GAME_MODE_TC);
  TestClient tess;
  std::optional<PacketPlayerSpawn> spawn = second_client(tess, 1);
  ASSERT_TRUE(spawn);
  // Territory 3 is neutral; standing on it alone captures it in five seconds.
  tess.send(PacketPosition{session_map.territory.territories[3].pos});
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return session_map.capture_progress.territory == 3 && session_map.capture_progress.progress > 0.0f;
  }, 5));
  EXPECT_EQ(session_map.capture_progress.team, 1);
  ASSERT_TRUE(run_until([&] {
    tess.drain(0.001);
    return session_map.territory.territories[3].team == 1;
  }, 10));
  EXPECT_EQ(session_connection.chat[0].text, "Green have captured D5");
  tess.disconnect();
}

}  // namespace
