// The per-update budget for received packets against floods from the stand-in server over real
// ENet on loopback: each update handles at most its share, the rest waits in arrival order, and
// nothing is lost (packets before a kick, its reason, a map and what follows it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "hud/hud.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;

// An id no handler takes, given to the recorder below for the flood.
constexpr uint8_t flood_id = 29;
// The sequence numbers the recorder saw, in order.
std::vector<uint32_t> seen;

void record(const uint8_t* payload, size_t length) {
  if (length >= 3) seen.push_back(uint32_t(payload[0]) | uint32_t(payload[1]) << 8 | uint32_t(payload[2]) << 16);
}

std::vector<uint8_t> numbered(uint32_t n) { return {flood_id, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)}; }

class Budget : public ServedClient {
 protected:
  void SetUp() override {
    ServedClient::SetUp();
    saved_limits_ = network_limits;
    saved_handler_ = packet_handlers[flood_id];
    seen.clear();
    hud_active = &hud_ingame;
  }
  void TearDown() override {
    packet_handlers[flood_id] = saved_handler_;
    network_limits = saved_limits_;
    ServedClient::TearDown();
  }

  // A budget of `packets` a frame and no time bound, so the count decides.
  static void count_budget(int packets) {
    network_limits.frame_packets = packets;
    network_limits.frame_seconds = 3600;
  }

  // Sends the numbered flood 0 … n − 1 to the client.
  void flood(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) server->send_raw(-1, numbered(i));
  }

  // Updates (bounded) until `done`; the most packets any one update dispatched.
  template <typename F>
  static int pump_counting(F done, std::chrono::seconds limit) {
    int most = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      const int before = network_session.received_packets;
      const bool up = network_update();
      if (up) most = std::max(most, network_session.received_packets - before);
      if (!up) break;
      std::this_thread::sleep_for(1ms);
    }
    return most;
  }

  // Bytes received since the connect, as the statistics count them when taken from the transport.
  static long received_bytes() {
    long n = 0;
    for (const network_stat& s : network_session.stats) n += s.received;
    return n;
  }

  static bool in_order(uint32_t n) {
    if (seen.size() != n) return false;
    for (uint32_t i = 0; i < n; i++)
      if (seen[i] != i) return false;
    return true;
  }

  network_limit_table saved_limits_;
  packet_handler saved_handler_ = nullptr;
};

TEST_F(Budget, AFloodIsSpreadOverUpdatesInOrderAndWhole) {
  struct Row {
    int budget;
    uint32_t packets;
  };
  for (const Row& row : {Row{100, 20000}, Row{1, 300}, Row{4096, 50000}}) {
    SCOPED_TRACE(row.budget);
    serve({});
    connect_and_load();
    seen.clear();
    packet_handlers[flood_id] = record;
    count_budget(row.budget);
    flood(row.packets);
    const int most = pump_counting([&] { return seen.size() >= row.packets; }, 60s);
    EXPECT_LE(most, row.budget) << "no update handles more than its budget";
    EXPECT_EQ(seen.size(), row.packets) << "nothing is lost";
    EXPECT_TRUE(in_order(row.packets)) << "and nothing overtakes";
    EXPECT_EQ(network_session.connected, 1);
    network_disconnect();
  }
}

TEST_F(Budget, AWaitingBacklogIsWhatTheNextUpdateTakes) {
  serve({});
  connect_and_load();
  packet_handlers[flood_id] = record;
  // A budget of nothing: the flood is taken from the transport but waits, whole, in the client.
  count_budget(0);
  const long base = received_bytes();
  flood(1000);
  pump_until([base] { return received_bytes() - base >= 4000; }, 20s);
  ASSERT_EQ(received_bytes() - base, 4000) << "the whole flood has arrived";
  ASSERT_TRUE(seen.empty()) << "a budget of nothing handles nothing";
  count_budget(50);
  std::vector<size_t> after;
  for (int i = 0; i < 100 && seen.size() < 1000; i++) {
    network_update();
    after.push_back(seen.size());
  }
  ASSERT_EQ(after.size(), 20u) << "twenty updates of fifty";
  for (size_t i = 0; i < after.size(); i++) EXPECT_EQ(after[i], 50 * (i + 1)) << "update " << i;
  EXPECT_TRUE(in_order(1000));
}

TEST_F(Budget, PastTheInboxCapTheRestStaysWithTheTransportAndArrivesLaterInOrder) {
  serve({});
  connect_and_load();
  packet_handlers[flood_id] = record;
  count_budget(0);
  network_limits.inbox_packets = 64;
  const long base = received_bytes();
  flood(1000);
  // Long enough for the whole flood to be read, were there no cap.
  for (int i = 0; i < 300; i++) {
    network_update();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(received_bytes() - base, 64 * 4) << "the network thread reads no further than the cap";
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(network_session.connected, 1) << "a full inbox is no silence";
  count_budget(50);
  pump_counting([] { return seen.size() >= 1000; }, 60s);
  EXPECT_TRUE(in_order(1000)) << seen.size() << " of 1000";
  EXPECT_EQ(received_bytes() - base, 4000);
}

TEST_F(Budget, PacketsBeforeAKickAndItsReasonAreAllHandled) {
  serve({});
  connect_and_load();
  packet_handlers[flood_id] = record;
  count_budget(100);
  flood(5000);
  server->kick(-1, "Flood over");
  pump_counting([] { return false; }, 30s);
  EXPECT_TRUE(in_order(5000)) << seen.size() << " of 5000 before the end";
  EXPECT_EQ(network_session.connected, 0);
  EXPECT_EQ(network_end_reason, "Flood over") << "the reason came after the flood and is kept";
  EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(Budget, TheTimeBoundAloneStillHandlesEveryPacket) {
  serve({});
  connect_and_load();
  packet_handlers[flood_id] = record;
  network_limits.frame_packets = INT_MAX;
  network_limits.frame_seconds = 0;  // each update handles the one packet it starts with
  flood(500);
  const int most = pump_counting([] { return seen.size() >= 500; }, 60s);
  EXPECT_EQ(most, 1);
  EXPECT_TRUE(in_order(500));
}

// The extension list of 255 entries the client answers each time with its own.
std::vector<uint8_t> long_extension_list() {
  PacketExtensions p;
  for (int i = 0; i < 255; i++) p.list.push_back({uint8_t(i), 1});
  return packet_frame(p);
}

TEST_F(Budget, EveryExtensionListOfAFloodIsAnsweredWithTheDefaultBudget) {
  serve({});
  connect_and_load();
  const size_t answered_before = server->events().size();
  for (int i = 0; i < 2000; i++) server->send_raw(-1, long_extension_list());
  auto answers = [this] {
    size_t n = 0;
    for (const ServerEvent& e : server->events())
      if (e.kind == ServerEvent::PACKET && !e.bytes.empty() && e.bytes[0] == PACKET_EXTENSIONS) n++;
    return n;
  };
  const size_t initial = answers();
  logged([&] { pump_until([&] { return answers() >= initial + 2000; }, 60s); });
  EXPECT_EQ(answers(), initial + 2000);
  EXPECT_GT(server->events().size(), answered_before);
  EXPECT_EQ(network_session.connected, 1);
}

}  // namespace
