// Floods of packets whose handlers log: each line a peer can cause writes a few lines a
// second and then one line counting the rest, however fast the packets come.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "net/packet.h"
#include "net_test_util.h"

namespace {

class LogFlood : public testing::Test {
 protected:
  void SetUp() override {
    if (map.width == 0) map_init();
    network_start();
  }
};

TEST_F(LogFlood, ChatFloodWritesAFewLinesAndCountsTheRest) {
  constexpr int flood = 1000;
  const std::vector<uint8_t> chat = packet_encode(PacketChat{3, 2, "flood line"});
  std::string log = logged([&] {
    for (int i = 0; i < flood; ++i) dispatch(PACKET_CHAT, chat);
  });
  const size_t written = occurrences(log, "flood line");
  EXPECT_LT(written, size_t(flood / 10)) << log.substr(0, 2000);
  // Once the second has passed, the site's next line is preceded by the count of the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  log += logged([&] { dispatch(PACKET_CHAT, packet_encode(PacketChat{3, 2, "after the flood"})); });
  EXPECT_EQ(occurrences(log, "after the flood"), 1u);
  EXPECT_EQ(long(written) + suppressed_total(log), flood) << log.substr(0, 2000);
}

TEST_F(LogFlood, OneExtensionListOfManyEntriesWritesAFewLines) {
  std::vector<uint8_t> list{255};
  for (int i = 0; i < 255; ++i) list.insert(list.end(), {uint8_t(i), 1});
  std::string log = logged([&] {
    for (int i = 0; i < 20; ++i) dispatch(PACKET_EXTENSIONS, list);
  });
  EXPECT_LT(occurrences(log, "Extension 0x"), 50u);
  EXPECT_LT(occurrences(log, "Server supports the following extensions:"), 20u);
}

TEST_F(LogFlood, UnknownIdsAndBadLengthsFromOneSiteAreCounted) {
  std::string log = logged([&] {
    for (int i = 0; i < 500; ++i) {
      dispatch(29, {1, 2});
      dispatch(PACKET_KEYS, {1});
    }
  });
  EXPECT_LT(occurrences(log, "Invalid packet id 29"), 50u);
  EXPECT_LT(occurrences(log, "Dropped packet id 3"), 50u);
  // Each site has its own allowance: a quiet site still writes.
  EXPECT_GE(occurrences(log, "Invalid packet id 29"), 1u);
  EXPECT_GE(occurrences(log, "Dropped packet id 3"), 1u);
}

}  // namespace
