// The end of a connection against the stand-in server: the layers above hear of it once, after the
// connection's state is cleared, whichever side ended it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "base/lifecycle.h"
#include "net/network.h"
#include "server_fixture.h"

namespace {

// What a step of the list saw when it heard of the end, and what leaving again did then (the
// browser's refresh leaves the server from inside that walk).
struct heard_record {
  int walks = 0;
  int connected = -1;
  network_leave leave_again = network_leave::left;
};
heard_record heard;

void hear_the_end() {
  heard.walks++;
  heard.connected = network_session.connected;
  heard.leave_again = network_disconnect();
}

class Leave : public ServedClient {
 protected:
  void SetUp() override {
    ServedClient::SetUp();
    heard = {};
    list_.assign(main_components().begin(), main_components().end());
    list_.push_back({.name = "listener", .disconnect = hear_the_end});
  }
  void TearDown() override {
    ServedClient::TearDown();
    lifecycle_use(main_components());
  }
  std::vector<lifecycle_component> list_;
};

TEST_F(Leave, TheServersDisconnectEndsTheConnectionBeforeTheLayersAboveHearOfIt) {
  serve({});
  connect_and_load();
  lifecycle_use(list_);
  server->kick(-1, "Bye");
  ASSERT_TRUE(pump_until([] { return heard.walks > 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(heard.connected, 0);
  EXPECT_EQ(heard.leave_again, network_leave::not_connected)
      << "leaving again waits for no acknowledgement from a peer that is gone";
  EXPECT_EQ(network_end_reason, "Bye");
  EXPECT_EQ(heard.walks, 1);
}

TEST_F(Leave, LeavingIsAcknowledgedAndHeardOnce) {
  serve({});
  connect_and_load();
  lifecycle_use(list_);
  EXPECT_EQ(network_disconnect(), network_leave::left);
  EXPECT_EQ(heard.walks, 1);
  EXPECT_EQ(heard.connected, 0);
  EXPECT_TRUE(network_end_reason.empty()) << "the client left: no reason to show";
  EXPECT_EQ(network_disconnect(), network_leave::not_connected);
  EXPECT_EQ(heard.walks, 1);
  // The acknowledgement comes to the network thread in the background.
  const std::string log = logged([] { pump_until([] { return network_leaving() == 0; }, std::chrono::seconds(10)); });
  EXPECT_EQ(network_leaving(), 0);
  EXPECT_NE(log.find(": acknowledged"), std::string::npos) << log;
}

TEST_F(Leave, NothingOfTheConnectionOutlivesItsEnd) {
  struct Row {
    const char* name;
    bool server_ends;
  };
  for (const Row& row : {Row{"the server's kick", true}, Row{"leaving", false}}) {
    SCOPED_TRACE(row.name);
    serve({});
    connect_and_load();
    ASSERT_TRUE(pump_until([] { return network_session.stats[0].sent > 0 || network_session.stats[1].sent > 0; }, std::chrono::seconds(5)));
    ASSERT_GT(network_session.received_packets, 0);
    if (row.server_ends) {
      server->kick(-1, "Go away");
      ASSERT_TRUE(pump_until([] { return network_session.connected == 0; }, std::chrono::seconds(10)));
      EXPECT_EQ(network_end_reason, "Go away") << "the reason outlives the connection it tells of";
    } else {
      network_disconnect();
    }
    const network_connection wiped;
    EXPECT_EQ(network_session.connected, wiped.connected);
    EXPECT_EQ(network_session.in_game, wiped.in_game);
    EXPECT_EQ(network_session.kick_reason, wiped.kick_reason);
    EXPECT_EQ(network_session.received_packets, wiped.received_packets);
    for (const network_stat& s : network_session.stats) EXPECT_EQ(s.sent + s.received + s.rtt, 0);
  }
}

// Frames run until `done` (bounded): one network update every 2 ms, counted.
template <typename F>
int frames_until(F done, std::chrono::seconds limit) {
  int frames = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    network_update();
    frames++;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return frames;
}

// A server this test serves by hand (poll), joined and loaded: once the test stops polling it,
// it answers nothing, not even at the transport.
void join_polled(GameServer& polled) {
  ServerOptions o;
  o.bind_address = "127.0.0.1";
  o.port = 0;
  o.map_bytes = std::vector<uint8_t>(64 * 1024, 0x42);
  ASSERT_TRUE(polled.open(o));
  ASSERT_TRUE(network_connect_start("zim://127.0.0.1:" + std::to_string(polled.port())));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(network_session.connected && network_connect_status() == network_connect_state::connected && map_download.loading == 0 &&
           network_session.received_packets > 0) &&
         std::chrono::steady_clock::now() < end) {
    polled.poll(1);
    network_update();
  }
  ASSERT_EQ(network_connect_status(), network_connect_state::connected);
  ASSERT_EQ(map_download.loading, 0);
}

TEST_F(Leave, LeavingAServerThatNeverAnswersGoesOnInTheBackgroundWhileTheNextConnectRuns) {
  GameServer unanswering;
  join_polled(unanswering);
  EXPECT_EQ(network_disconnect(), network_leave::left);
  EXPECT_EQ(network_session.connected, 0) << "the session ends at once";
  EXPECT_EQ(network_leaving(), 1) << "the disconnect was not waited for: the server never answers it";
  // Another server, joined while the first one's disconnect is still open.
  serve({});
  ASSERT_TRUE(network_connect_start(address()));
  const int connecting = frames_until([] { return network_connect_status() != network_connect_state::connecting; },
                                      std::chrono::seconds(20));
  EXPECT_EQ(network_connect_status(), network_connect_state::connected);
  EXPECT_GT(connecting, 1) << "the frames went on through the connect";
  std::string log;
  log = logged([] { frames_until([] { return network_leaving() == 0; }, std::chrono::seconds(20)); });
  EXPECT_EQ(network_leaving(), 0) << "the background disconnect is bounded";
  EXPECT_NE(log.find(": no acknowledgement, gave up"), std::string::npos) << log;
  EXPECT_EQ(network_session.connected, 1) << "giving the old server up leaves the new connection alone";
  unanswering.stop();
}

TEST_F(Leave, TheEndOfTheNetworkThreadDoesNotWaitForAServerThatNeverAnswers) {
  GameServer unanswering;
  join_polled(unanswering);
  network_disconnect();
  ASSERT_EQ(network_leaving(), 1);
  const std::string log = logged([] { network_stop(); });
  EXPECT_EQ(network_leaving(), 0) << "the thread is gone, and the open disconnect with it";
  EXPECT_NE(log.find(": no acknowledgement, gave up"), std::string::npos) << log;
  // The connection starts again as at start-up and works.
  network_start();
  serve({});
  connect_and_load();
  EXPECT_EQ(network_session.connected, 1);
  unanswering.stop();
}

}  // namespace
