// Servers the client cannot go on with, over real ENet on loopback: one that falls silent, a map
// download that stops sending, a map start larger than any map; and the live ones that must stay
// (a quiet server that still answers the transport, a slow map that keeps coming).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "server_fixture.h"
#include "game/session.h"

namespace {

using namespace std::chrono_literals;

// Bytes that do not compress, so a map of them takes as many chunks as its size says.
std::vector<uint8_t> noise(size_t n) {
  std::vector<uint8_t> out(n);
  uint32_t x = 12345;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  return out;
}

class Loss : public ServedClient {
 protected:
  void SetUp() override {
    ServedClient::SetUp();
    saved_ = network_limits;
    hud_active = &hud_ingame;
  }
  void TearDown() override {
    network_limits = saved_;
    ServedClient::TearDown();
  }

  // Pumps until the connection ends (bounded); true when it did.
  static bool until_ended(std::chrono::milliseconds limit) {
    return pump_until([] { return network_session.connected == 0; }, limit);
  }
  // The server saw the client leave.
  bool server_saw_leave() const {
    return server->wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::DISCONNECTED; }, 5.0)
        .has_value();
  }
  // The way back to the browser with the reason shown in red.
  static void expect_back_in_browser(const std::string& reason) {
    EXPECT_EQ(network_end_reason, reason);
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_EQ(session_connection.notice.text, reason);
    EXPECT_EQ(session_connection.notice.color, color_red);
    EXPECT_EQ(map_download.loading, 0);
  }

  network_limit_table saved_;
};

TEST_F(Loss, AServerThatFallsSilentIsLostAfterTheSilenceLimit) {
  serve({});
  connect_and_load();
  server->go_silent();
  // The transport's own time-out would end it as "Unknown" after twice as long or more.
  ASSERT_TRUE(until_ended(30s));
  expect_back_in_browser("Connection lost");
}

TEST_F(Loss, ASilentServerIsLostDuringAMapDownloadToo) {
  ServerOptions o;
  o.map_bytes = noise(64 * 1024);
  o.chunk_size = 1024;
  o.chunk_interval = 0.2;
  serve(o);
  const map_store before = map_picture();
  ASSERT_TRUE(network_connect(address()));
  ASSERT_TRUE(pump_until([] { return map_download.received > 0; }, 10s));
  server->go_silent();
  ASSERT_TRUE(until_ended(30s));
  expect_back_in_browser("Connection lost");
  EXPECT_TRUE(map_equal(map_picture(), before)) << "the map stays as it was";
}

TEST_F(Loss, AQuietServerThatStillAnswersTheTransportStays) {
  serve({});
  connect_and_load();
  const int packets = network_session.received_packets;
  // Longer than the silence limit with nothing for the game: the transport's pings keep it heard.
  pump_until([] { return false; }, std::chrono::milliseconds(int(network_limits.silence_seconds * 1000) + 2000));
  EXPECT_EQ(network_session.connected, 1);
  EXPECT_EQ(network_session.received_packets, packets) << "the server sent nothing in that time";
  EXPECT_EQ(hud_active, &hud_ingame);
}

TEST_F(Loss, AMapDownloadWithoutDataIsGivenUpAfterTheLimit) {
  network_limits.map_data_seconds = 2;
  ServerOptions o;
  o.faults.skip_state_data = true;  // the map's chunks, then nothing
  serve(o);
  const map_store before = map_picture();
  ASSERT_TRUE(network_connect(address()));
  ASSERT_TRUE(until_ended(20s));
  expect_back_in_browser("No map data for 2 s");
  EXPECT_TRUE(server_saw_leave()) << "the server is told";
  EXPECT_TRUE(map_equal(map_picture(), before));
}

TEST_F(Loss, ASlowMapThatKeepsSendingIsNotGivenUp) {
  network_limits.map_data_seconds = 1.5;
  ServerOptions o;
  o.map_bytes = noise(64 * 1024);
  o.chunk_size = 4096;
  o.chunk_interval = 0.25;  // 17 chunks over about 4 s: far longer than the limit, never idle that long
  serve(o);
  const auto start = std::chrono::steady_clock::now();
  connect_and_load();
  EXPECT_EQ(network_session.connected, 1);
  EXPECT_EQ(map_download.received, server->compressed_map().size());
  EXPECT_GT(map_download.received, 16u * 4096);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 1500ms) << "the download did outlast the limit";
}

TEST_F(Loss, AMapStartLargerThanAnyMapIsRefusedAtOnce) {
  struct Row {
    uint32_t announced;
    std::string reason;
  };
  for (const Row& row : {Row{3'300'000'000u, "Map too large (3147 MB)"},
                         Row{uint32_t(map_download_max_size) + 1, "Map too large (80 MB)"}}) {
    SCOPED_TRACE(row.announced);
    serve({});
    connect_and_load();
    const map_store before = map_picture();
    hud_active = &hud_ingame;
    server->send_raw(-1, packet_frame(PacketMapStart{row.announced, false, 0, ""}));
    ASSERT_TRUE(until_ended(10s));
    expect_back_in_browser(row.reason);
    EXPECT_TRUE(server_saw_leave());
    EXPECT_TRUE(map_equal(map_picture(), before));
  }
}

TEST_F(Loss, AMapStartAsLargeAsTheBoundIsAccepted) {
  serve({});
  connect_and_load();
  server->send_raw(-1, packet_frame(PacketMapStart{uint32_t(map_download_max_size), false, 0, ""}));
  ASSERT_TRUE(pump_until([] { return map_download.loading == 1; }, 10s));
  EXPECT_EQ(network_session.connected, 1);
  EXPECT_EQ(map_download.announced, map_download_max_size);
}

}  // namespace
