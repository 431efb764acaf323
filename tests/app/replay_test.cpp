// Replay: the server's packets go through the handler table and the local player's own
// position and orientation sends move its figure, at their recorded times.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/main.h"
#include "app/replay.h"
#include "base/file.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "map/map.h"
#include "net/demo.h"
#include "net/network.h"

namespace {

// Builds a small demo in memory, saves it to a temporary file and plays it back with hand-fed time
// steps, so no server and no real waiting are needed. add appends one record per packet, its id
// byte followed by the encoded payload. After each step the test looks at the shared session state
// to see which records have taken effect.
template <typename P>
void add(std::vector<uint8_t>& demo, uint32_t time_ms, demo_direction direction, const P& packet) {
  std::vector<uint8_t> bytes{P::id};
  std::vector<uint8_t> payload = packet_encode(packet);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  std::vector<uint8_t> record = demo_encode_record({time_ms, direction, bytes});
  demo.insert(demo.end(), record.begin(), record.end());
}

TEST(Replay, SentPositionAndOrientationMoveTheLocalFigureAtTheirTimes) {
  map_init();
  network_init();
  gamestate_init();
  lifecycle_use(main_components());
  std::vector<uint8_t> demo = demo_encode_header({"Cobalite v0.1.5", "127.0.0.1:32887", "2026-12-21 10:00:00", 3});
  PacketStateData state;
  state.player = 5;
  state.team_name = {"Blue", "Green"};
  add(demo, 0, demo_direction::received, state);
  add(demo, 100, demo_direction::sent, PacketPosition{{100.0f, 200.0f, 30.0f}});
  add(demo, 200, demo_direction::sent, PacketOrientation{{0.0f, 1.0f, 0.0f}});
  add(demo, 300, demo_direction::sent, PacketPosition{{NAN, 1.0f, 1.0f}});
  const std::string path = testing::TempDir() + "replay-" + std::to_string(getpid()) + ".demo";
  ASSERT_TRUE(file_write(path, demo.data(), demo.size()));

  ASSERT_TRUE(replay_start(path));
  // Time adds up over the calls: 50 ms now, then 110, 210 and 310, so each step passes exactly one
  // more record.
  replay_update(0.05f);
  EXPECT_EQ(session_map.local_player_id, 5);
  EXPECT_EQ(hud_connection.selection_screen, selection_view::none) << "nothing to join while watching";
  replay_update(0.06f);
  // Axes are converted on the way in: the packet's second number arrives as the third, and its 30
  // becomes 33 in the middle.
  EXPECT_EQ(session_map.players[5].position, glm::vec3(100.0f, 33.0f, 200.0f));
  replay_update(0.1f);
  EXPECT_EQ(session_map.players[5].orientation, glm::vec3(0.0f, 0.0f, 1.0f));
  replay_update(0.1f);
  EXPECT_EQ(session_map.players[5].position, glm::vec3(100.0f, 33.0f, 200.0f)) << "a non-finite position is ignored";
  replay_stop();
  std::filesystem::remove(path);
}

}  // namespace
