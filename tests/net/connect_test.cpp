// The client against the stand-in server over real ENet on loopback: connecting, the
// version retry, the handshake replies, kicks, no answer, and the map transfer's paths.
#include <gtest/gtest.h>
#include <netdb.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "base/file.h"
#include "dead_address.h"
#include "hud/hud.h"
#include "server_fixture.h"
#include "game/session.h"

namespace {

using namespace std::chrono_literals;

class Connect : public ServedClient {
 protected:
  void SetUp() override {
    ServedClient::SetUp();
    // With no HUD active at the start, a later hud_serverlist can only have been set during the
    // test.
    hud_active = nullptr;
  }
};

TEST_F(Connect, AnswersTheHandshakeVersionAndExtensionQueries) {
  ServerOptions o;
  // The challenge contains a zero byte, so a reply that treated it as text would come back cut
  // short at 0x00.
  o.handshake = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x07};
  o.extensions = {{0x00, 1}, {0xC0, 1}, {0x10, 3}};
  serve(o);
  std::string log = logged([&] { ASSERT_TRUE(network_connect(address())); });
  EXPECT_EQ(network_session.connected, 1);
  EXPECT_NE(log.find("Connecting to 127.0.0.1 at port " + std::to_string(server->port())), std::string::npos);
  EXPECT_NE(log.find("Server supports the following extensions:"), std::string::npos);
  EXPECT_NE(log.find("Extension 0xC0 of version 1 (which is packetless)"), std::string::npos);
  // The newline right after the version shows that 0x10 is logged without the packetless note that
  // 0xC0 gets.
  EXPECT_NE(log.find("Extension 0x10 of version 3\n"), std::string::npos);

  std::optional<ServerEvent> reply = server->wait_for_packet(PACKET_HANDSHAKE_REPLY, 5);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, (std::vector<uint8_t>{32, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x07}));

  std::optional<ServerEvent> version = server->wait_for_packet(PACKET_VERSION_REPLY, 5);
  ASSERT_TRUE(version);
  // The system the client runs on, by its own name, and the build's revision.
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  std::string text = std::string("Cobalite (") + names.sysname + ") ";
  // The reply is the id byte, four fixed bytes, the system text and seven characters of revision.
  // The text has no length field of its own, so the checks below cut it out by counting from both
  // ends.
  ASSERT_EQ(version->bytes.size(), 1 + 4 + text.size() + 7);
  EXPECT_EQ(std::vector<uint8_t>(version->bytes.begin(), version->bytes.begin() + 5),
            (std::vector<uint8_t>{34, 'C', 0, 1, 5}));
  EXPECT_EQ(std::string(version->bytes.begin() + 5, version->bytes.end() - 7), text);
  const std::string revision(version->bytes.end() - 7, version->bytes.end());
  // The fallback word "unknown" also has seven letters, so the size checked above holds with or
  // without a known revision.
  EXPECT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{7}|unknown"))) << revision;
  // Built from a checkout (with or without a git program), the revision is the checkout's:
  // hexadecimal, not the zeros.
  if (std::filesystem::exists(std::filesystem::path(COBALITE_SOURCE_DIR) / ".git")) {
    EXPECT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{7}"))) << revision;
    EXPECT_NE(revision, "0000000");
  }

  std::optional<ServerEvent> ext = server->wait_for_packet(PACKET_EXTENSIONS, 5);
  ASSERT_TRUE(ext);
  // The list is the id 60, a count of 4 and four pairs of extension and version, 10 bytes in
  // total; the next test relies on that size.
  EXPECT_EQ(ext->bytes, (std::vector<uint8_t>{60, 4, 0x00, 1, 0xC0, 1, 0xC1, 1, 0xC2, 1}));
}

TEST_F(Connect, ServerWithoutExtensionsGetsTheSameList) {
  serve({});
  std::string log = logged([&] { ASSERT_TRUE(network_connect(address())); });
  EXPECT_NE(log.find("Server does not support extensions"), std::string::npos);
  std::optional<ServerEvent> ext = server->wait_for_packet(PACKET_EXTENSIONS, 5);
  ASSERT_TRUE(ext);
  EXPECT_EQ(ext->bytes.size(), 10u);
}

TEST_F(Connect, RefusedVersion3IsRetriedWithVersion4InTheSameCall) {
  ServerOptions o;
  o.faults.refuse_versions = {3};
  serve(o);
  ASSERT_TRUE(network_connect(address()));
  EXPECT_EQ(network_session.connected, 1);
  // The CONNECTED event carries the version the client came with, and so does the REFUSED one,
  // which is how the order 3, then 4 can be read from the server's log.
  std::optional<ServerEvent> c = server->wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, 5);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->data, 4u);
  // The first attempt was turned away with "Wrong protocol" before the version 4 one came in.
  std::vector<ServerEvent> events = server->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().kind, ServerEvent::REFUSED);
  EXPECT_EQ(events.front().data, 3u);
}

TEST_F(Connect, BothVersionsRefusedFails) {
  ServerOptions o;
  o.faults.refuse_versions = {3, 4};
  serve(o);
  std::string log = logged([&] { EXPECT_FALSE(network_connect(address())); });
  EXPECT_EQ(network_session.connected, 0);
  EXPECT_NE(log.find("server disconnected! reason: Wrong protocol"), std::string::npos);
  EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(Connect, NoResponseWhereNothingListens) {
  DeadAddress dead;
  EXPECT_FALSE(network_connect(dead.address()));
  EXPECT_EQ(network_session.connected, 0);
  EXPECT_EQ(session_connection.notice.text, "No response");
  EXPECT_EQ(session_connection.notice.color, color_red);
  EXPECT_EQ(session_connection.notice.duration, 3);
}

// True when the system's resolver knows `name` as an IPv4 address (a bare chroot may have no hosts file).
bool resolves(const char* name) {
  addrinfo hints{};
  // Limiting the lookup to IPv4 keeps a system that knows the name solely as an IPv6 address from
  // counting as able to resolve it.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

TEST_F(Connect, DecimalAndNamedAddressFormsReachLoopback) {
  serve({});
  // The decimal form comes first because the skip leaves the whole test, not just one round; after
  // it, nothing more would be checked.
  for (std::string host : {"16777343", "localhost"}) {
    SCOPED_TRACE(host);
    if (host == "localhost" && !resolves("localhost")) {
      GTEST_SKIP() << "this system cannot resolve localhost";
    }
    ASSERT_TRUE(network_connect("zim://" + host + ":" + std::to_string(server->port())));
    EXPECT_EQ(network_session.connected, 1);
    network_disconnect();
  }
}

TEST_F(Connect, DisconnectShowsTheAnnouncedReasonOrTheCodesText) {
  struct Row {
    std::string reason;
    uint32_t code;
    std::string shown;
  };
  // The first row's reason is longer than what is shown: the notice holds its first 16 characters,
  // "Too many teamkil". An empty reason falls back to the code's text, and code 13, which has
  // none, gives "Unknown".
  for (const Row& row : {Row{"Too many teamkills here", 10, "Too many teamkil"}, Row{"", 10, "Kicked"},
                         Row{"", 1, "Banned"}, Row{"", 13, "Unknown"}}) {
    SCOPED_TRACE(row.shown);
    serve({});
    connect_and_load();
    hud_active = &hud_ingame;
    server->kick(-1, row.reason, row.code);
    EXPECT_TRUE(pump_until([] { return network_session.connected == 0; }, 5000ms));
    EXPECT_EQ(session_connection.notice.text, row.shown);
    EXPECT_EQ(session_connection.notice.color, color_red);
    EXPECT_EQ(session_connection.notice.duration, 10);
    EXPECT_EQ(hud_active, &hud_serverlist);
  }
}

TEST_F(Connect, UnhandledIdFromTheServerIsLoggedAndTheConnectionStays) {
  ServerOptions o;
  // The first byte of each packet is its id, so {29, 1, 2} is logged with length 2. The second has
  // a known id but a payload of 3 bytes, too short for a position, and is dropped without ending
  // the connection.
  o.faults.after_state = {{29, 1, 2}, {PACKET_POSITION, 1, 2, 3}};
  serve(o);
  // The condition is false throughout, so this pump runs for its full 300 ms and lets both packets
  // arrive.
  std::string log = logged([&] { connect_and_load(); pump_until([] { return false; }, 300ms); });
  EXPECT_NE(log.find("Invalid packet id 29, length: 2"), std::string::npos) << log;
  EXPECT_NE(log.find("Dropped packet id 0: payload length 3"), std::string::npos);
  EXPECT_EQ(network_session.connected, 1);
}

TEST_F(Connect, ShortMapStartNeverAnswersCached) {
  ServerOptions o;
  o.short_map_start = true;
  serve(o);
  connect_and_load();
  // Absence can only be shown by waiting, and this wait runs out on every pass of the test, so it
  // is kept to 0.2 seconds.
  EXPECT_FALSE(server->wait_for_packet(PACKET_MAP_CACHED, 0.2));
  EXPECT_EQ(map_download.received, server->compressed_map().size());
}

TEST_F(Connect, LongMapStartAnswersNotCachedAndDownloads) {
  serve({});
  connect_and_load();
  std::optional<ServerEvent> cached = server->wait_for_packet(PACKET_MAP_CACHED, 5);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->bytes, (std::vector<uint8_t>{31, 0}));
  EXPECT_EQ(map_download.cached, 0);
  EXPECT_EQ(map_download.received, server->compressed_map().size());
}

TEST_F(Connect, MapInTheCacheIsAnsweredCachedAndNotDownloaded) {
  ServerOptions o;
  o.map_bytes = std::vector<uint8_t>(100000, 0x33);
  // The cache path depends on the map's checksum, which is needed before the client connects. A
  // short-lived server given the same map bytes works it out, and is stopped before the real one
  // starts.
  GameServer probe;
  ServerOptions probe_options;
  probe_options.port = 0;
  probe_options.map_bytes = o.map_bytes;
  ASSERT_TRUE(probe.open(probe_options));
  uint32_t crc = probe.map_crc32();
  probe.stop();
  ASSERT_TRUE(file_write(map_cache_path(crc), o.map_bytes.data(), o.map_bytes.size()));
  serve(o);
  connect_and_load();
  std::optional<ServerEvent> cached = server->wait_for_packet(PACKET_MAP_CACHED, 5);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->bytes, (std::vector<uint8_t>{31, 1}));
  EXPECT_EQ(map_download.cached, 1);
  EXPECT_EQ(map_download.received, 0u);
}

TEST_F(Connect, DisconnectInTheMiddleOfADownloadEndsTheDownload) {
  ServerOptions o;
  o.map_bytes.resize(2 << 20);
  // Varied bytes keep the compressed map longer than the 20 chunks of 1024 bytes (20480) after
  // which the server drops the client; a constant fill could shrink below that and finish. For i =
  // 1, 2654435761 >> 13 is 324027, whose low byte is 187.
  for (size_t i = 0; i < o.map_bytes.size(); i++) o.map_bytes[i] = uint8_t(i * 2654435761u >> 13);
  o.chunk_size = 1024;
  o.faults.drop_after_chunks = 20;
  serve(o);
  std::string log = logged([&] {
    // The result is left unchecked because the drop may fall before or after this call returns;
    // the pump then waits for the end in either case.
    network_connect(address());
    pump_until([] { return network_session.connected == 0; }, 5000ms);
  });
  EXPECT_EQ(network_session.connected, 0);
  EXPECT_EQ(map_download.loading, 0);
  EXPECT_NE(log.find("Map download interrupted after"), std::string::npos) << log;
  EXPECT_NE(log.find("server disconnected! reason: Server shutdown"), std::string::npos);
}

TEST_F(Connect, StatisticsCountTrafficAndSendsStopWhenDisconnected) {
  serve({});
  connect_and_load();
  pump_until([] { return false; }, 1100ms);  // at least one shift of the per-second entries
  int sent = 0, received = 0;
  for (const network_stat& s : network_session.stats) {
    sent += s.sent;
    received += s.received;
  }
  // Received: at least the whole map; sent: the cached answer, version reply and extension list.
  EXPECT_GE(size_t(received), server->compressed_map().size());
  // The terms are the 2 bytes of the cached answer, the 10 of the extension list, and the encoded
  // version reply plus one. It is a lower bound, so further traffic does no harm.
  EXPECT_GE(sent, 2 + 10 + int(packet_encode(network_version_reply()).size()) + 1);
  // Entry 0 is the current second. Taking it from the total leaves the older entries, which are
  // above zero only if the shift carried the counts along instead of clearing them.
  EXPECT_GT(sent - network_session.stats[0].sent, 0) << "the replies of the first second moved to an older entry";

  network_disconnect();
  EXPECT_EQ(network_session.connected, 0);
  // The entry is copied after the disconnect, so the leave's own traffic is not mistaken for the
  // chat packet's.
  network_stat before = network_session.stats[0];
  network_send_packet(PacketChat{0, 0, "nobody hears this"});
  EXPECT_EQ(network_session.stats[0].sent, before.sent);
}

}  // namespace
