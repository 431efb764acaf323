// The stand-in server driven over real ENet on loopback by a minimal client: map transfer in its
// forms, the cached path, version refusal, the misbehaviour switches, relaying and the UDP replies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "base/file.h"
#include "server.h"
#include "server_map.h"
#include "test_client.h"
#include "fixtures.h"

namespace {

constexpr double wait_s = 5.0;  // upper bound of every single wait on loopback

// Table rows print as their label.
template <typename Row>
  requires requires(const Row& row) { row.label; }
// GoogleTest finds this by argument-dependent lookup when it prints a parameter of a suite. The
// constraint limits it to types with a `label` member, so other types declared in this namespace
// keep their default printing.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.label;
}

// The seed is fixed, so a given size yields the same bytes in each run. Noise hardly compresses,
// which the transfer tests depend on: 100000 bytes stay near that size as a stream and need about
// 13 chunks of 8192, enough to interrupt a download part way. The bytes do not form a valid map.
std::vector<uint8_t> random_map(size_t size) {
  std::mt19937 random(1234);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

std::string real_map_path(const char* name) { return std::string(COBALITE_MAPS_DIR) + "/" + name; }

// Port and address are overwritten whatever the caller set: port 0 lets the system pick a free
// one, so callers must read it back with `port()`. The options are taken by value, so the caller's
// copy stays as it was. Without a map path or bytes the server gets 100000 random bytes. A failed
// open gives null, which callers have to assert on before using the server.
std::unique_ptr<GameServer> start_server(ServerOptions options) {
  options.port = 0;
  options.bind_address = "127.0.0.1";
  if (options.map_path.empty() && options.map_bytes.empty()) options.map_bytes = random_map(100000);
  auto server = std::make_unique<GameServer>();
  if (!server->open(options)) return nullptr;
  server->start();
  return server;
}

// Connects and reads up to the map start; checks the version request and extension list come first.
std::optional<PacketMapStart> connect_to_map_start(TestClient& client, const GameServer& server, uint32_t version = 3) {
  // `version` travels as the connect data. An empty result means that the connection failed or
  // that the third packet was not a map start, so callers assert on it.
  if (!client.connect(server.port(), version)) return std::nullopt;
  // The three reads are separate initialisers in one declaration and run left to right, so the
  // names match the order of arrival. The checks below are EXPECT rather than ASSERT because a
  // fatal assertion cannot be used in a function that returns a value.
  std::optional<Received> first = client.next(wait_s), second = client.next(wait_s), third = client.next(wait_s);
  EXPECT_TRUE(first && first->id() == PACKET_VERSION_REQUEST);
  EXPECT_TRUE(decode_as<PacketExtensions>(second).has_value());
  return decode_as<PacketMapStart>(third);
}

// Connects, takes the map (claiming no cache) and returns the state data.
std::optional<PacketStateData> connect_loaded(TestClient& client, const GameServer& server) {
  std::optional<PacketMapStart> start = connect_to_map_start(client, server);
  if (!start) return std::nullopt;
  // Only the long form is answered. Without this reply the server would hold the chunks back until
  // its `cached_reply_timeout` ran out.
  if (start->long_form) client.send(PacketMapCached{0});
  std::vector<uint8_t> compressed;
  PacketStateData state;
  if (!client.download(compressed, state, wait_s)) return std::nullopt;
  return state;
}

// Returns the first spawn packet that arrives, whoever it belongs to. A client that still has
// another player's spawn waiting must read that one first, or it will be taken for its own.
std::optional<PacketPlayerSpawn> join(TestClient& client, int8_t team, const std::string& name) {
  PacketPlayerInfo info;
  info.player = 200;  // whatever the client claims, the server uses the connection's slot
  info.team = team;
  info.weapon = 1;
  info.tool = 2;
  info.color = {10, 20, 30};
  info.name = name;
  client.send(info);
  return decode_as<PacketPlayerSpawn>(client.until(PACKET_PLAYER_SPAWN, wait_s));
}

// One way of serving a map. The form and the version are independent of each other: `version` is
// what the client offers on connecting, while `short_form` decides whether the map start carries a
// checksum and a name.
struct TransferCase {
  std::string label;
  std::string map_file;  // a map file, or empty for an in-memory map
  bool short_form;
  uint32_t version;
  ServerMode mode;
};

class MapTransfer : public testing::TestWithParam<TransferCase> {};

// Collects the chunks by hand instead of through `download`, so that the size of each one can be
// checked as it arrives, then inflates the whole and compares it with the original bytes.
TEST_P(MapTransfer, ChunksInflateToTheServedBytes) {
  const TransferCase& c = GetParam();
  ServerOptions options;
  std::vector<uint8_t> expected;
  if (!c.map_file.empty()) {
    options.map_path = c.map_file;
    std::optional<FileBytes> file = file_read(options.map_path);
    if (!file) FIXTURE_MISSING() << "no map " << options.map_path;
    // The raw file is kept for comparison because both the checksum in the map start and the
    // inflated download refer to the uncompressed bytes.
    expected.assign(file->data(), file->data() + file->size());
  } else {
    options.map_bytes = expected = random_map(100000);
  }
  options.short_map_start = c.short_form;
  options.mode = c.mode;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);

  TestClient client;
  std::optional<PacketMapStart> start = connect_to_map_start(client, *server, c.version);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->long_form, !c.short_form);
  // The announced size counts compressed bytes, while the checksum below is taken over the
  // uncompressed map.
  EXPECT_EQ(start->size, server->compressed_map().size());
  if (!c.short_form) {
    EXPECT_EQ(start->crc32, server_crc32(expected.data(), expected.size()));
    // A map from a file is named after the file without folder or extension, so
    // `border_hallway.vxl` is announced as `border_hallway`. A map given as bytes has no path and
    // is called `memory`.
    EXPECT_EQ(start->name, c.map_file.empty() ? "memory" : std::filesystem::path(c.map_file).stem().string());
    client.send(PacketMapCached{0});
  }

  std::vector<uint8_t> compressed;
  std::optional<PacketStateData> state;
  // The state data ends the transfer. Anything that is neither a chunk nor state data fails the
  // assertion in the else branch, so nothing else may come between the chunks.
  while (!state) {
    std::optional<Received> r = client.next(wait_s);
    ASSERT_TRUE(r && !r->disconnect);
    if (r->id() == PACKET_MAP_CHUNK) {
      EXPECT_LE(r->payload().size(), 8192u);
      // Only the last chunk may be short. With an announced size of 20000 the chunks are 8192,
      // 8192 and 3616: the running totals 8192 and 16384 are below 20000, so those two must be
      // full, and the third reaches 20000 and is exempt. The sum includes the current chunk, so
      // this has to come before the insert.
      if (compressed.size() + r->payload().size() < start->size) {
        EXPECT_EQ(r->payload().size(), 8192u);
      }
      compressed.insert(compressed.end(), r->payload().begin(), r->payload().end());
    } else {
      state = decode_as<PacketStateData>(r);
      ASSERT_TRUE(state) << "unexpected packet " << int(r->id());
    }
  }
  EXPECT_EQ(compressed.size(), start->size);
  std::optional<std::vector<uint8_t>> inflated = inflate_zlib(compressed);
  ASSERT_TRUE(inflated);
  EXPECT_TRUE(*inflated == expected);
  // The first client to connect gets slot 0.
  EXPECT_EQ(state->player, 0);
  EXPECT_EQ(state->mode, c.mode);
  if (c.mode == SERVER_MODE_TC) {
    EXPECT_GT(state->tc.count, 0);
    EXPECT_LE(state->tc.count, 16);
  } else {
    EXPECT_GT(state->ctf.capture_limit, 0);
  }
}

// The rows pair both forms with both protocol versions. The label becomes part of the test name,
// so it must be unique within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, MapTransfer,
    testing::Values(TransferCase{"LongFormV3", "", false, 3, SERVER_MODE_CTF},
                    TransferCase{"ShortFormV4", "", true, 4, SERVER_MODE_CTF},
                    TransferCase{"TerritoryMode", "", false, 3, SERVER_MODE_TC},
                    TransferCase{"RealBuiltMap", real_map_path("border_hallway.vxl"), false, 3, SERVER_MODE_CTF},
                    TransferCase{"RealFlatMapShort", real_map_path("empty_ocean.vxl"), true, 3, SERVER_MODE_TC},
                    TransferCase{"GeneratedMap", COBALITE_BINARY_DIR "/maps/generated.vxl", false, 4, SERVER_MODE_CTF}),
    [](const testing::TestParamInfo<TransferCase>& info) { return info.param.label; });

struct CachedCase {
  std::string label;
  bool chunks_despite_cache;
};

class CachedMap : public testing::TestWithParam<CachedCase> {};

// The client claims to have the map although it holds nothing, which shows that the server goes by
// the flag alone. `download` returns at the state data in both cases, and the number of bytes
// collected tells whether chunks were sent.
TEST_P(CachedMap, CachedAnswerSkipsTheChunksUnlessForced) {
  ServerOptions options;
  options.faults.chunks_despite_cache = GetParam().chunks_despite_cache;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_to_map_start(client, *server));
  client.send(PacketMapCached{1});
  std::vector<uint8_t> compressed;
  PacketStateData state;
  ASSERT_TRUE(client.download(compressed, state, wait_s));
  EXPECT_EQ(compressed.size(), GetParam().chunks_despite_cache ? server->compressed_map().size() : 0u);
  // Checks the answer from the server's side as well: its event log keeps the raw packet, the id
  // byte followed by the flag.
  std::optional<ServerEvent> cached = server->wait_for_packet(PACKET_MAP_CACHED, wait_s, 0);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->bytes, (std::vector<uint8_t>{PACKET_MAP_CACHED, 1}));
}

INSTANTIATE_TEST_SUITE_P(Cache, CachedMap,
                         testing::Values(CachedCase{"Skipped", false}, CachedCase{"SentAnyway", true}),
                         [](const testing::TestParamInfo<CachedCase>& info) { return info.param.label; });

// The client never answers the map start. After 0.3 seconds the server stops waiting and streams
// as if the map were not cached, well inside the five seconds the client allows for a packet.
TEST(MapTransferSilentClient, StreamsAfterTheCachedAnswerTimesOut) {
  ServerOptions options;
  options.cached_reply_timeout = 0.3;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_to_map_start(client, *server));
  std::vector<uint8_t> compressed;
  PacketStateData state;
  ASSERT_TRUE(client.download(compressed, state, wait_s));
  EXPECT_EQ(compressed, server->compressed_map());
}

// `refused` is handed to the server as its fault list, `offered` is the connect data of the
// client, and `accepted` is the outcome the two should give.
struct VersionCase {
  std::string label;
  std::vector<uint32_t> refused;
  uint32_t offered;
  bool accepted;
};

class ProtocolVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ProtocolVersion, RefusedVersionsGetWrongProtocol) {
  const VersionCase& c = GetParam();
  ServerOptions options;
  options.faults.refuse_versions = c.refused;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  // Connecting succeeds even for a version that will be refused. The refusal shows up afterwards,
  // as a disconnect in place of the first packet.
  ASSERT_TRUE(client.connect(server->port(), c.offered));
  std::optional<Received> r = client.next(wait_s);
  ASSERT_TRUE(r);
  if (c.accepted) {
    EXPECT_FALSE(r->disconnect);
    // Waiting for the event first makes sure the log is not empty when `front()` reads it.
    ASSERT_TRUE(server->wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, wait_s));
    EXPECT_EQ(server->events().front().data, c.offered);
  } else {
    EXPECT_TRUE(r->disconnect);
    // This 3 is the reason for the disconnect and not a version: offering 5 or 0 gives the same
    // number.
    EXPECT_EQ(r->data, 3u);
    std::vector<ServerEvent> seen = server->events();
    // A refused client leaves a single entry in the log, so it was never recorded as connected.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ServerEvent::REFUSED);
    EXPECT_EQ(seen[0].data, 3u);
  }
}

// Refusing 3 leaves 4 usable, so a client can try again with the other version. Versions 5 and 0
// are turned away even with an empty refusal list.
INSTANTIATE_TEST_SUITE_P(Versions, ProtocolVersion,
                         testing::Values(VersionCase{"ThreeAccepted", {}, 3, true},
                                         VersionCase{"FourAccepted", {}, 4, true},
                                         VersionCase{"ThreeRefusedOnRequest", {3}, 3, false},
                                         VersionCase{"FourAfterThreeRefused", {3}, 4, true},
                                         VersionCase{"UnknownVersion", {}, 5, false},
                                         VersionCase{"ZeroConnectData", {}, 0, false}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return info.param.label; });

TEST(MapFaults, DropMidDownloadDisconnectsAfterTheGivenChunks) {
  ServerOptions options;
  // The default random map needs about 13 chunks, so two of them leave the download clearly
  // unfinished.
  options.faults.drop_after_chunks = 2;
  options.faults.drop_code = 5;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_to_map_start(client, *server));
  client.send(PacketMapCached{0});
  std::vector<uint8_t> ids;
  // The loop ends on a disconnect or on a timeout, and a timeout leaves `r` empty. The assertion
  // after it tells the two apart before `data` is read.
  std::optional<Received> r;
  while ((r = client.next(wait_s)) && !r->disconnect) ids.push_back(r->id());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, 5u);
  EXPECT_EQ(ids, (std::vector<uint8_t>{PACKET_MAP_CHUNK, PACKET_MAP_CHUNK}));
}

struct StreamFaultCase {
  std::string label;
  bool corrupt, truncate;
};

class BrokenStream : public testing::TestWithParam<StreamFaultCase> {};

// The damage must not show before inflating: the map start announces the full size and the state
// data still arrives, so `download` succeeds in both cases.
TEST_P(BrokenStream, DownloadCompletesButDoesNotInflate) {
  ServerOptions options;
  options.faults.corrupt_map = GetParam().corrupt;
  options.faults.truncate_map = GetParam().truncate;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  std::optional<PacketMapStart> start = connect_to_map_start(client, *server);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->size, server->compressed_map().size());  // announced as if whole
  client.send(PacketMapCached{0});
  std::vector<uint8_t> compressed;
  PacketStateData state;
  ASSERT_TRUE(client.download(compressed, state, wait_s));
  // Truncation sends half of the announced size, rounded down, so a stream of 100001 bytes would
  // end after 50000. The client therefore cannot wait for the announced size to be reached.
  EXPECT_EQ(compressed.size(), GetParam().truncate ? start->size / 2 : start->size);
  EXPECT_FALSE(inflate_zlib(compressed).has_value());
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenStream,
                         testing::Values(StreamFaultCase{"Corrupt", true, false},
                                         StreamFaultCase{"Truncated", false, true}),
                         [](const testing::TestParamInfo<StreamFaultCase>& info) { return info.param.label; });

TEST(MapFaults, NoStateDataLeavesTheClientLoading) {
  ServerOptions options;
  options.faults.skip_state_data = true;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_to_map_start(client, *server));
  client.send(PacketMapCached{0});
  // Any packet other than a chunk within the half second fails the test, the state data included.
  for (const Received& r : client.drain(0.5)) EXPECT_EQ(r.id(), PACKET_MAP_CHUNK);
}

TEST(Misbehaviour, RawPacketsFollowTheStateDataVerbatim) {
  // A truncated spawn, an id the client has no handler for, and an id beyond every known one.
  const std::vector<std::vector<uint8_t>> raw = {{PACKET_PLAYER_SPAWN, 1}, {29}, {200, 1, 2, 3}};
  ServerOptions options;
  options.faults.after_state = raw;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient client;
  // `connect_loaded` stops reading at the state data, so the next packet the client takes is the
  // first raw one.
  ASSERT_TRUE(connect_loaded(client, *server));
  for (const std::vector<uint8_t>& expected : raw) {
    std::optional<Received> r = client.next(wait_s);
    ASSERT_TRUE(r && !r->disconnect);
    EXPECT_EQ(r->bytes, expected);
  }
  // Unlike the `after_state` list, this sends bytes at a moment the test chooses. The first
  // argument is the slot and the first byte the packet id.
  server->send_raw(0, {PACKET_MAP_START});  // a map start without any payload
  std::optional<Received> r = client.until(PACKET_MAP_START, wait_s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->bytes, (std::vector<uint8_t>{PACKET_MAP_START}));
}

TEST(Misbehaviour, KickSendsTheReasonBeforeTheDisconnect) {
  std::unique_ptr<GameServer> server = start_server({});
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_loaded(client, *server));
  server->kick(0, "Go away");
  std::optional<PacketChat> reason = decode_as<PacketChat>(client.until(PACKET_CHAT, wait_s));
  ASSERT_TRUE(reason);
  // The reason comes from player 255, which is no real slot, since slots run from 0 to 31.
  EXPECT_EQ(reason->player, 255);
  EXPECT_EQ(reason->type, 2);
  EXPECT_EQ(reason->text, "Go away");
  // Reading with `next` rather than `until` proves that the disconnect follows the reason
  // directly.
  std::optional<Received> r = client.next(wait_s);
  ASSERT_TRUE(r && r->disconnect);
  EXPECT_EQ(r->data, 10u);
}

TEST(MapRestart, PlayersTakeTheMapAgainAndRejoin) {
  std::unique_ptr<GameServer> server = start_server({});
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_loaded(client, *server));
  ASSERT_TRUE(join(client, 1, "Ann"));
  server->restart_map();
  std::optional<PacketMapStart> start = decode_as<PacketMapStart>(client.until(PACKET_MAP_START, wait_s));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->crc32, server->map_crc32());
  // Claiming the cached map keeps the restart short. The state data must then be the very next
  // packet, so a chunk sent in spite of the answer would fail the decode below.
  client.send(PacketMapCached{1});
  std::optional<PacketStateData> state = decode_as<PacketStateData>(client.next(wait_s));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->player, 0);
  // The connection keeps slot 0 over the restart, but the team is chosen anew: Ann was on team 1
  // and comes back on team 0.
  std::optional<PacketPlayerSpawn> spawn = join(client, 0, "Ann");
  ASSERT_TRUE(spawn);
  EXPECT_EQ(spawn->team, 0);
}

TEST(Misbehaviour, FullServerRefusesWithServerFull) {
  ServerOptions options;
  options.max_players = 1;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  TestClient first, second;
  // The first client has not joined a team or even loaded the map, yet it already uses up the
  // single slot.
  ASSERT_TRUE(connect_to_map_start(first, *server));
  ASSERT_TRUE(second.connect(server->port(), 3));
  std::optional<Received> r = second.next(wait_s);
  ASSERT_TRUE(r && r->disconnect);
  EXPECT_EQ(r->data, 4u);
}

TEST(Lifecycle, StopDisconnectsClientsWithShutdown) {
  std::unique_ptr<GameServer> server = start_server({});
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_loaded(client, *server));
  server->stop();
  // A second stop must do no harm, because a server may be stopped explicitly and then again
  // during cleanup.
  server->stop();
  std::optional<Received> r;
  // Packets that were still under way when the server stopped are skipped until the disconnect
  // arrives.
  while ((r = client.next(wait_s)) && !r->disconnect) {
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, 5u);
}

TEST(Lifecycle, OpenFailsOnAMissingMapOrABadAddress) {
  GameServer missing;
  ServerOptions options;
  options.port = 0;
  options.map_path = "/nonexistent/none.vxl";
  EXPECT_FALSE(missing.open(options));
  GameServer bad_address;
  options.map_bytes = random_map(100);
  options.bind_address = "not an address";
  EXPECT_FALSE(bad_address.open(options));
}

struct DatagramCase {
  std::string label;
  std::string request;
  bool answered;
};

class RawDatagrams : public testing::TestWithParam<DatagramCase> {};

TEST_P(RawDatagrams, OnlyExactRequestsAreAnswered) {
  ServerOptions options;
  options.mode = SERVER_MODE_TC;
  options.name = "Loop server";
  options.map_name = "island";
  options.max_players = 12;
  std::unique_ptr<GameServer> server = start_server(options);
  ASSERT_TRUE(server);
  // An expected reply ends the wait as soon as it comes, so a long limit costs nothing. Expected
  // silence has to be waited out in full, hence the short 0.3 seconds.
  std::optional<std::string> reply = udp_exchange(server->port(), GetParam().request, GetParam().answered ? wait_s : 0.3);
  EXPECT_EQ(reply.has_value(), GetParam().answered);
  if (reply && GetParam().request == "HELLO") { EXPECT_EQ(*reply, "HI"); }
  if (reply && GetParam().request == "HELLOLAN") {
    // With exceptions turned off, malformed text gives a discarded value that is not an object, so
    // the assertion reports the reply instead of the parser throwing. The defaults passed to
    // `value` do the same for a missing key, which then fails as a mismatch.
    nlohmann::json j = nlohmann::json::parse(*reply, nullptr, false);
    ASSERT_TRUE(j.is_object()) << *reply;
    EXPECT_EQ(j.value("name", ""), "Loop server");
    EXPECT_EQ(j.value("game_mode", ""), "tc");
    EXPECT_EQ(j.value("map", ""), "island");
    EXPECT_EQ(j.value("players_current", -1), 0);
    EXPECT_EQ(j.value("players_max", -1), 12);
  }
  // The ENet side still works after any datagram.
  TestClient client;
  // Queries and game traffic share one port, so a datagram that is not ENet's must not disturb the
  // host.
  EXPECT_TRUE(client.connect(server->port(), 3));
}

INSTANTIATE_TEST_SUITE_P(Udp, RawDatagrams,
                         testing::Values(DatagramCase{"Ping", "HELLO", true},
                                         DatagramCase{"LanQuery", "HELLOLAN", true},
                                         DatagramCase{"PingWithTrailer", "HELLO!", false},
                                         DatagramCase{"LowerCase", "hello", false},
                                         DatagramCase{"Prefix", "HELL", false}),
                         [](const testing::TestParamInfo<DatagramCase>& info) { return info.param.label; });

TEST(LanReply, CountsJoinedPlayersAndEscapesNames) {
  // Parsing the reply back proves the escaping: an unescaped quote in the name would end the
  // string early and make the parse throw.
  nlohmann::json j = nlohmann::json::parse(server_lan_reply("a \"quoted\" name", "m", SERVER_MODE_CTF, 3, 32));
  EXPECT_EQ(j["name"], "a \"quoted\" name");
  EXPECT_EQ(j["game_mode"], "ctf");
  EXPECT_EQ(j["players_current"], 3);

  std::unique_ptr<GameServer> server = start_server({});
  ASSERT_TRUE(server);
  TestClient client;
  ASSERT_TRUE(connect_loaded(client, *server));
  ASSERT_TRUE(join(client, 0, "Ann"));
  std::optional<std::string> reply = udp_exchange(server->port(), "HELLOLAN", wait_s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(nlohmann::json::parse(*reply, nullptr, false).value("players_current", -1), 1);
}

// Two players on different teams; packets must reach the others with the sender's real id.
class Relay : public testing::Test {
 protected:
  // The order of connecting fixes the slots the tests rely on: `a` is 0 and `b` is 1. A failed
  // assertion here makes GoogleTest skip the test body.
  void SetUp() override {
    server = start_server({});
    ASSERT_TRUE(server);
    ASSERT_TRUE(connect_loaded(a, *server));
    ASSERT_TRUE(connect_loaded(b, *server));
    std::optional<PacketPlayerSpawn> spawn_a = join(a, 0, "Ann");
    ASSERT_TRUE(spawn_a);
    EXPECT_EQ(spawn_a->player, 0);
    EXPECT_EQ(spawn_a->team, 0);
    EXPECT_EQ(spawn_a->name, "Ann");
    // Bob's client has to take Ann's spawn before it joins, or `join` would return hers in place
    // of Bob's. The last line below does the same for Ann's client, so the tests start with both
    // spawns read.
    std::optional<PacketPlayerSpawn> seen_by_b = decode_as<PacketPlayerSpawn>(b.until(PACKET_PLAYER_SPAWN, wait_s));
    ASSERT_TRUE(seen_by_b);
    EXPECT_EQ(*seen_by_b, *spawn_a);
    ASSERT_TRUE(join(b, 1, "Bob"));
    ASSERT_TRUE(decode_as<PacketPlayerSpawn>(a.until(PACKET_PLAYER_SPAWN, wait_s)));
  }

  // Packets with `id` that `client` receives within a short window.
  std::vector<Received> received(TestClient& client, uint8_t id, double seconds = 0.4) {
    // Packets with other ids are read and thrown away, so a second call on the same client cannot
    // find them. A test that needs several kinds has to drain once and sort them itself.
    std::vector<Received> out;
    for (Received& r : client.drain(seconds))
      if (r.id() == id) out.push_back(std::move(r));
    return out;
  }

  // Members are destroyed in reverse order, so both clients go before the server they are
  // connected to.
  std::unique_ptr<GameServer> server;
  TestClient a, b;
};

TEST_F(Relay, BlockEditsAndLinesAreEchoedToEverybodyWithTheSendersId) {
  // Edits are accepted within reach of the player's last position.
  a.send(PacketPosition{{100.5f, 190.5f, 30.5f}});
  a.send(PacketBlockEdit{77, 1, 100, 200, 30});
  // The line needs a new position: from the first one it would be more than 190 blocks away and
  // would be refused. Packets are handled in the order sent, so each position applies to the edit
  // that follows it.
  a.send(PacketPosition{{12.5f, 12.5f, 14.5f}});
  a.send(PacketBlockLine{77, 10, 10, 10, 10, 10, 20});
  for (TestClient* client : {&a, &b}) {
    std::vector<Received> all = client->drain(0.4);
    std::vector<uint8_t> ids;
    for (const Received& r : all) {
      if (auto edit = decode_as<PacketBlockEdit>(r)) { EXPECT_EQ(*edit, (PacketBlockEdit{0, 1, 100, 200, 30})); }
      if (auto line = decode_as<PacketBlockLine>(r)) { EXPECT_EQ(*line, (PacketBlockLine{0, 10, 10, 10, 10, 10, 20})); }
      if (r.id() == PACKET_BLOCK_EDIT || r.id() == PACKET_BLOCK_LINE) ids.push_back(r.id());
    }
    EXPECT_EQ(ids, (std::vector<uint8_t>{PACKET_BLOCK_EDIT, PACKET_BLOCK_LINE}));
  }
}

TEST_F(Relay, EditsOutsideTheMapOrWithServerOnlyActionsAreDropped) {
  a.send(PacketPosition{{5.5f, 5.5f, 10.5f}});
  // The first three lie outside the map in x or z, the fourth has action 3, which clients may not
  // send, and the rest touch the two bottom layers at z 62 and 63.
  const PacketBlockEdit dropped[] = {{0, 0, 512, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, 0, 64}, {0, 3, 5, 5, 5},
                                     {0, 1, 5, 5, 62},  {0, 1, 5, 5, 63}, {0, 0, 5, 5, 62}};
  for (const PacketBlockEdit& edit : dropped) a.send(edit);
  a.send(PacketBlockLine{0, 0, 0, 0, 0, 0, 99});    // ends below the map
  a.send(PacketBlockLine{0, 0, 0, 10, 64, 0, 10});  // 65 blocks long
  // A line moves along one axis at a time, so 6 steps in x and 6 in y plus the starting block make
  // 13. As it is sent last, its echo also shows that the server had already dealt with the refused
  // edits before it.
  a.send(PacketBlockLine{0, 2, 2, 10, 8, 8, 10});   // 13 blocks within reach
  EXPECT_TRUE(received(b, PACKET_BLOCK_EDIT).empty());
  std::vector<Received> lines = received(a, PACKET_BLOCK_LINE);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(decode_as<PacketBlockLine>(lines[0]), (PacketBlockLine{0, 2, 2, 10, 8, 8, 10}));
}

TEST_F(Relay, ChatGoesToTheAudienceOfItsType) {
  // The claimed senders 99 and 255 are ignored, and the relayed copies carry slot 0. Type 0
  // reaches both players, type 1 stays with Ann's team and so misses Bob, and type 3 from a client
  // reaches nobody.
  PacketChat all{99, 0, "hello all"}, team{99, 1, "team only"}, notice{255, 3, "fake notice"};
  a.send(all);
  a.send(team);
  a.send(notice);
  std::vector<Received> at_a = received(a, PACKET_CHAT), at_b = received(b, PACKET_CHAT);
  ASSERT_EQ(at_a.size(), 2u);
  EXPECT_EQ(decode_as<PacketChat>(at_a[0]), (PacketChat{0, 0, "hello all"}));
  EXPECT_EQ(decode_as<PacketChat>(at_a[1]), (PacketChat{0, 1, "team only"}));
  ASSERT_EQ(at_b.size(), 1u);
  EXPECT_EQ(decode_as<PacketChat>(at_b[0]), (PacketChat{0, 0, "hello all"}));
}

TEST_F(Relay, StateGoesToTheOthersOnly) {
  a.send(PacketKeys{9, 0x11});
  // Only the two lowest bits are passed on, so 0xFF arrives as 0x03.
  a.send(PacketWeaponKeys{9, 0xFF});
  a.send(PacketTool{9, 1});
  a.send(PacketTool{9, 7});  // no such tool
  a.send(PacketBlockColor{9, {1, 2, 3}});
  a.send(PacketPosition{{150.5f, 250.5f, 40.0f}});
  std::vector<Received> at_b = b.drain(0.5);
  std::vector<std::vector<uint8_t>> relayed;
  std::optional<PacketPlayerMotion> motion;
  for (const Received& r : at_b) {
    // Each motion packet replaces the one before, since the early ones in the window may still
    // hold the old position. The last one has to show the new one.
    if (r.id() == PACKET_PLAYER_MOTION) motion = decode_as<PacketPlayerMotion>(r);
    if (r.id() == PACKET_KEYS || r.id() == PACKET_WEAPON_KEYS || r.id() == PACKET_TOOL || r.id() == PACKET_BLOCK_COLOR)
      relayed.push_back(r.bytes);
  }
  EXPECT_EQ(relayed, (std::vector<std::vector<uint8_t>>{{PACKET_KEYS, 0, 0x11},
                                                        {PACKET_WEAPON_KEYS, 0, 0x03},
                                                        {PACKET_TOOL, 0, 1},
                                                        {PACKET_BLOCK_COLOR, 0, 1, 2, 3}}));
  ASSERT_TRUE(motion);
  // Without ids an entry belongs to the slot given by its index, so entry 0 is Ann. Her
  // coordinates are exactly representable as floats, which allows the plain comparison.
  ASSERT_FALSE(motion->with_ids);
  ASSERT_GE(motion->entries.size(), 2u);
  EXPECT_EQ(motion->entries[0].pos, (WireVec{150.5f, 250.5f, 40.0f}));
  for (const Received& r : a.drain(0.2))
    EXPECT_NE(r.id(), PACKET_KEYS) << "a player's own keys came back to it";
}

TEST_F(Relay, AKickedPlayerIsAnnouncedAsLeft) {
  server->kick(0, "bye");
  std::optional<PacketPlayerLeft> left = decode_as<PacketPlayerLeft>(b.until(PACKET_PLAYER_LEFT, wait_s));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->player, 0);
}

TEST_F(Relay, LeavingIsAnnouncedAndLateJoinersSeeExistingPlayers) {
  TestClient c;
  ASSERT_TRUE(connect_loaded(c, *server));
  std::vector<PacketPlayerInfo> existing;
  // The players already in the game are described after the state data, in slot order, and before
  // the newcomer has joined a team itself.
  for (const Received& r : c.drain(0.3))
    if (auto info = decode_as<PacketPlayerInfo>(r)) existing.push_back(*info);
  ASSERT_EQ(existing.size(), 2u);
  EXPECT_EQ(existing[0].name, "Ann");
  EXPECT_EQ(existing[0].team, 0);
  EXPECT_EQ(existing[0].color, (WireColor{112, 112, 112})) << "the server's default, not the join packet's colour";
  EXPECT_EQ(existing[1].name, "Bob");

  a.disconnect();
  std::optional<PacketPlayerLeft> left = decode_as<PacketPlayerLeft>(b.until(PACKET_PLAYER_LEFT, wait_s));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->player, 0);
}

TEST(Bots, BotsAddedDuringAGameSpawnBeforeThePlayersEyes) {
  std::unique_ptr<GameServer> server = start_server({});
  ASSERT_TRUE(server);
  TestClient a;
  ASSERT_TRUE(connect_loaded(a, *server));
  ASSERT_TRUE(join(a, 0, "Ann"));
  server->add_bots(3);
  std::vector<PacketPlayerSpawn> spawns;
  for (int i = 0; i < 3; i++) {
    std::optional<PacketPlayerSpawn> spawn = decode_as<PacketPlayerSpawn>(a.until(PACKET_PLAYER_SPAWN, wait_s));
    ASSERT_TRUE(spawn) << "spawn " << i;
    spawns.push_back(*spawn);
  }
  // Bots fill the slots from the top down while people get them from 0 up. Their teams alternate
  // by index, giving 0, 1, 0.
  const uint8_t slots[] = {31, 30, 29};
  const char* names[] = {"Bot1", "Bot2", "Bot3"};
  for (size_t i = 0; i < spawns.size(); i++) {
    EXPECT_EQ(spawns[i].player, slots[i]);
    EXPECT_EQ(spawns[i].name, names[i]);
    EXPECT_EQ(spawns[i].team, int8_t(i % 2));
  }
  // More bots than free slots: every slot but Ann's fills, and no more.
  server->add_bots(40);
  std::vector<uint8_t> later;
  // Of 32 slots Ann holds one and the first bots three, which leaves 28. The drain afterwards
  // catches a spawn beyond those, which would raise the count above 28.
  for (int i = 0; i < 28; i++) {
    std::optional<PacketPlayerSpawn> spawn = decode_as<PacketPlayerSpawn>(a.until(PACKET_PLAYER_SPAWN, wait_s));
    ASSERT_TRUE(spawn) << "spawn " << i;
    later.push_back(spawn->player);
  }
  for (const Received& r : a.drain(0.3))
    if (auto spawn = decode_as<PacketPlayerSpawn>(r)) later.push_back(spawn->player);
  EXPECT_EQ(later.size(), 28u);
  EXPECT_EQ(std::count(later.begin(), later.end(), uint8_t(0)), 0);
}

struct ChangeCase {
  std::string label;
  std::vector<uint8_t> request;  // id byte + payload, as the client sends it
  uint8_t kill_kind;
  int8_t team;
  uint8_t weapon;
};

// A plain function is preferred over the template above when both match, so this one prints the
// rows of this suite.
void PrintTo(const ChangeCase& row, std::ostream* os) { *os << row.label; }

class Change : public testing::TestWithParam<ChangeCase> {};

// Ann joined team 0 with the SMG; a change kills her with its kind and spawns her again.
TEST_P(Change, KillsWithItsKindAndRespawns) {
  const ChangeCase& c = GetParam();
  std::unique_ptr<GameServer> server = start_server({});
  ASSERT_TRUE(server);
  TestClient a;
  ASSERT_TRUE(connect_loaded(a, *server));
  ASSERT_TRUE(join(a, 0, "Ann"));
  a.send_bytes(c.request);
  std::optional<PacketKill> kill = decode_as<PacketKill>(a.until(PACKET_KILL, wait_s));
  ASSERT_TRUE(kill);
  EXPECT_EQ(*kill, (PacketKill{0, 0, c.kill_kind, 0}));
  // Using `next` checks that the spawn follows the kill with nothing in between.
  std::optional<PacketPlayerSpawn> spawn = decode_as<PacketPlayerSpawn>(a.next(wait_s));
  ASSERT_TRUE(spawn);
  EXPECT_EQ(spawn->team, c.team);
  EXPECT_EQ(spawn->weapon, c.weapon);
  EXPECT_EQ(spawn->name, "Ann");
}

// The 9 in each request is a false player id, which the server replaces with slot 0. Team 0xFF is
// -1 as a signed byte, and 7 ends up as -1 too. What is not changed stays as joined: weapon 1 in
// the team rows, team 0 in the weapon row.
INSTANTIATE_TEST_SUITE_P(TeamAndWeapon, Change,
                         testing::Values(ChangeCase{"Team", {PACKET_CHANGE_TEAM, 9, 1}, 5, 1, 1},
                                         ChangeCase{"ToSpectator", {PACKET_CHANGE_TEAM, 9, 0xFF}, 5, -1, 1},
                                         ChangeCase{"OddTeamIsSpectator", {PACKET_CHANGE_TEAM, 9, 7}, 5, -1, 1},
                                         ChangeCase{"Weapon", {PACKET_CHANGE_WEAPON, 9, 2}, 6, 0, 2}),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.label; });

// Broadcasts only inside the private network namespace of tools/sandbox.
TEST(LanBroadcast, AServerOnAllAddressesAnswersABroadcastQuery) {
  const char* sandboxed = std::getenv("COBALITE_SANDBOXED");
  if (!sandboxed || std::string(sandboxed) != "1") GTEST_SKIP() << "needs tools/sandbox";
  ServerOptions options;
  options.bind_address = "0.0.0.0";
  options.port = 32891;  // the last port of the LAN query range, unlikely to be used by another test
  options.map_bytes = random_map(1000);
  options.map_name = "lan map";
  // Built without `start_server`, which would force a random port and the loopback address. A
  // broadcast needs a port known in advance and a server listening on all addresses.
  GameServer server;
  if (!server.open(options)) GTEST_SKIP() << "port 32891 is taken";
  server.start();

  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ASSERT_NE(socket, ENET_SOCKET_NULL);
  // The system refuses to send to the broadcast address unless the socket has this option.
  enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
  ENetAddress to{ENET_HOST_BROADCAST, 32891};
  // The buffer type takes a non-const pointer, but sending only reads from it. The length 8 leaves
  // out the terminating zero, since a longer request would not match.
  ENetBuffer out{const_cast<char*>("HELLOLAN"), 8};
  ASSERT_EQ(enet_socket_send(socket, &to, &out, 1), 8);
  // `wait` goes in as the condition to wait for and comes back as what happened. A timeout also
  // returns 0, so only the flag tells whether a reply came within the 3 seconds.
  enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
  ASSERT_EQ(enet_socket_wait(socket, &wait, 3000), 0);
  ASSERT_TRUE(wait & ENET_SOCKET_WAIT_RECEIVE) << "no reply to the broadcast";
  char data[512];
  ENetBuffer in{data, sizeof data};
  ENetAddress from{};
  int got = enet_socket_receive(socket, &from, &in, 1);
  // Closed before the result is checked, so a failed receive does not leave the socket open.
  enet_socket_destroy(socket);
  ASSERT_GT(got, 0);
  // The received bytes have no terminating zero, so the string is built from the returned length.
  nlohmann::json j = nlohmann::json::parse(std::string(data, size_t(got)), nullptr, false);
  EXPECT_EQ(j.value("map", ""), "lan map");
  EXPECT_EQ(from.port, 32891);
}

TEST(ServerMap, Crc32MatchesTheZlibCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(server_crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  // A null pointer is allowed when the size is 0, and the checksum of no data is 0.
  EXPECT_EQ(server_crc32(nullptr, 0), 0u);
}

TEST(ServerMap, GroundHeightsOfARealMapAndOfGarbage) {
  std::optional<FileBytes> file = file_read(real_map_path("empty_ocean.vxl"));
  if (!file) FIXTURE_MISSING() << "no real maps";
  std::vector<uint8_t> top = server_ground_heights(file->data(), file->size());
  // The result holds one height for each column of the 512 by 512 map. Input that cannot be read
  // completely gives an empty vector, not a partly filled one, so callers can test for failure
  // with `empty()`.
  ASSERT_EQ(top.size(), 512u * 512u);
  for (uint8_t z : top) ASSERT_LT(z, 64);
  // Cut short, the column table is incomplete.
  EXPECT_TRUE(server_ground_heights(file->data(), file->size() / 2).empty());
  std::vector<uint8_t> garbage = random_map(4096);
  EXPECT_TRUE(server_ground_heights(garbage.data(), garbage.size()).empty());
}

}  // namespace
