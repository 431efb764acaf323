// The end of a connection against the stand-in server: the layers above hear of it once, after the
// connection's state is cleared, whichever side ended it.
#include <gtest/gtest.h>

#include <chrono>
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
  network_leave leave_again = network_leave::acknowledged;
};
heard_record heard;

void hear_the_end() {
  heard.walks++;
  heard.connected = network_connected;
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
  EXPECT_EQ(network_disconnect(), network_leave::acknowledged);
  EXPECT_EQ(heard.walks, 1);
  EXPECT_EQ(heard.connected, 0);
  EXPECT_TRUE(network_end_reason.empty()) << "the client left: no reason to show";
  EXPECT_EQ(network_disconnect(), network_leave::not_connected);
  EXPECT_EQ(heard.walks, 1);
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
    ASSERT_TRUE(pump_until([] { return network_stats[0].sent > 0 || network_stats[1].sent > 0; }, std::chrono::seconds(5)));
    ASSERT_GT(network_received_packets, 0);
    if (row.server_ends) {
      server->kick(-1, "Go away");
      ASSERT_TRUE(pump_until([] { return network_connected == 0; }, std::chrono::seconds(10)));
      EXPECT_EQ(network_end_reason, "Go away") << "the reason outlives the connection it tells of";
    } else {
      network_disconnect();
    }
    const network_connection wiped;
    EXPECT_EQ(network_connected, wiped.connected);
    EXPECT_EQ(network_in_game, wiped.in_game);
    EXPECT_EQ(network_kick_reason, wiped.kick_reason);
    EXPECT_EQ(network_received_packets, wiped.received_packets);
    for (const network_stat& s : network_stats) EXPECT_EQ(s.sent + s.received + s.rtt, 0);
  }
}

}  // namespace
