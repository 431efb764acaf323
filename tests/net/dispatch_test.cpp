// The handler table fed directly: unknown ids, packets too short or too long for their
// layout, the state data subset and the map download's bad inputs.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "base/log.h"
#include "net/packet.h"
#include "net_test_util.h"
#include "server.h"
#include "game/session.h"

namespace {

class Dispatch : public testing::Test {
 protected:
  void SetUp() override {
    // The map is global and set up only once per process; later tests take it as the previous one
    // left it.
    if (map.width == 0) map_init();
    network_start();
    // A download left open by another test would change how chunks and state data are treated.
    map_download_abort();
    network_session.kick_reason.clear();
  }
  // A rate-limited site's leftover count would otherwise be flushed into the next test's lines.
  void TearDown() override {
    map_download_abort();
    logged([] { log_flush_suppressed(); });
  }
};

// A valid payload for every id the client has a handler for.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> valid_payloads() {
  PacketStateData state;
  state.team_name = {"Blue", "Green"};
  PacketStateData tc = state;
  tc.mode = GAME_MODE_TC;
  return {
      {0, packet_encode(PacketPosition{{1, 2, 3}})},
      {1, packet_encode(PacketOrientation{{1, 0, 0}})},
      {2, std::vector<uint8_t>(24, 0)},
      {3, packet_encode(PacketKeys{1, 2})},
      {4, packet_encode(PacketWeaponKeys{1, 2})},
      {5, packet_encode(PacketHealth{50, 1, {1, 2, 3}})},
      {6, packet_encode(PacketGrenade{1, 2, {1, 2, 3}, {1, 2, 3}})},
      {7, packet_encode(PacketTool{1, 2})},
      {8, packet_encode(PacketBlockColor{1, {1, 2, 3}})},
      {9, packet_encode(PacketPlayerInfo{1, 0, 0, 2, 0, {1, 2, 3}, "x"})},
      {11, packet_encode(PacketObjectMove{1, 0, {1, 2, 3}})},
      {12, packet_encode(PacketPlayerSpawn{1, 0, 0, {1, 2, 3}, "x"})},
      {13, packet_encode(PacketBlockEdit{1, 1, 1, 2, 3})},
      {14, packet_encode(PacketBlockLine{1, 1, 2, 3, 4, 5, 6})},
      {15, packet_encode(state)},
      {15, packet_encode(tc)},
      {16, packet_encode(PacketKill{1, 2, 0, 5})},
      {17, packet_encode(PacketChat{255, 3, "notice"})},
      {18, packet_encode(PacketMapStart{100, false, 0, ""})},
      {20, packet_encode(PacketPlayerLeft{1})},
      {21, packet_encode(PacketTerritoryCaptured{1, 0, 1})},
      {22, packet_encode(PacketCaptureProgress{1, 0, 1, 0.5f})},
      {23, packet_encode(PacketIntelCaptured{1, 0})},
      {24, packet_encode(PacketIntelTaken{1})},
      {25, packet_encode(PacketIntelDropped{1, {1, 2, 3}})},
      {27, packet_encode(PacketFogColor{{1, 2, 3}})},
      {28, packet_encode(PacketReload{1, 2, 3})},
      {30, packet_encode(PacketChangeWeapon{1, 2})},
      {60, packet_encode(PacketExtensions{{{1, 1}}})},
      {64, packet_encode(PacketPlayerProperties{0, 1, 2, 3, 4, 5, 6, 7})},
  };
}

// The drop line is rate-limited: past a few a second it is counted in a "suppressed" line.
TEST_F(Dispatch, EveryTooShortPacketIsDroppedWithALineAndChangesNothing) {
  long dropped = 0, written = 0;
  std::string all;
  for (const auto& entry : valid_payloads()) {
    const uint8_t id = entry.first;
    const std::vector<uint8_t>& payload = entry.second;
    for (size_t cut = 0; cut < payload.size(); cut++) {
      // Lengths a layout accepts (the 4-byte map start, player motion multiples) are not short.
      if (id == PACKET_MAP_START && cut == 4) continue;
      // The fixed part is four single bytes, a four-byte score and three colour bytes, 11 in all.
      // A longer cut only shortens the name, which is valid.
      if (id == PACKET_PLAYER_INFO && cut >= 11) continue;
      // Here the fixed part is three single bytes and three four-byte coordinates, 15 in all,
      // again followed by the name.
      if (id == PACKET_PLAYER_SPAWN && cut >= 15) continue;
      // Two bytes hold the player and the type; an empty text is allowed.
      if (id == PACKET_CHAT && cut >= 2) continue;
      if (id == PACKET_EXTENSIONS && cut >= 3) continue;
      if (id == PACKET_STATE_DATA && cut >= 31) continue;  // short mode data reads as zeros
      SCOPED_TRACE(testing::Message() << "id " << int(id) << " cut to " << cut);
      NetStatePicture before = NetStatePicture::take();
      std::vector<uint8_t> shorter(payload.begin(), payload.begin() + ptrdiff_t(cut));
      std::string log = logged([&] { dispatch(id, shorter); });
      EXPECT_EQ(NetStatePicture::take(), before);
      std::string expected = "Dropped packet id " + std::to_string(id) + ": payload length " + std::to_string(cut);
      const size_t lines = occurrences(log, "Dropped packet id ");
      // No line at all is fine here because the rate limit may have held it back; two lines for
      // one packet are not.
      EXPECT_LE(lines, 1u) << log;
      if (lines == 1) {
        EXPECT_NE(log.find(expected), std::string::npos) << log;
      }
      ++dropped;
      written += long(lines);
      all += log;
    }
  }
  // The pending count has to be flushed into the text before the sum, or the last suppressed drops
  // would be missing from it.
  all += logged([] { log_flush_suppressed(); });
  // At least the first burst must appear as real lines; otherwise the sum below could be met by
  // suppressed lines alone.
  EXPECT_GE(written, long(log_site_burst));
  EXPECT_EQ(written + suppressed_total(all), dropped);
}

TEST_F(Dispatch, OverLongPacketsOfEveryIdAreReadByTheirLayout) {
  // The entry is taken by value because its payload is extended in place.
  for (auto entry : valid_payloads()) {
    const uint8_t id = entry.first;
    std::vector<uint8_t>& payload = entry.second;
    if (id == PACKET_PLAYER_MOTION || id == PACKET_MAP_START) continue;  // their length picks the form
    SCOPED_TRACE(int(id));
    // Extra bytes after a complete layout must not get the packet dropped, so a server may send
    // more than the client knows.
    payload.insert(payload.end(), 300, 0x5A);
    std::string log = logged([&] { dispatch(id, payload); });
    EXPECT_EQ(log.find("Dropped packet"), std::string::npos) << log;
  }
  map_download_abort();
}

TEST_F(Dispatch, IdsWithoutAHandlerAreLoggedAsInvalidAndDropped) {
  // Together with the loop this makes 222 ids: these three and the 221 from 35 to 255, less the
  // two with a handler, 60 and 64.
  std::vector<int> unhandled = {29, 32, 34};
  for (int id = 35; id < 256; id++) {
    if (id != 60 && id != 64) unhandled.push_back(id);
  }
  // The line is rate-limited: past a few a second it is counted in a "suppressed" line.
  long written = 0;
  std::string all;
  for (int id : unhandled) {
    SCOPED_TRACE(id);
    NetStatePicture before = NetStatePicture::take();
    std::string log = logged([&] { dispatch(uint8_t(id), {1, 2, 3}); });
    EXPECT_EQ(NetStatePicture::take(), before);
    const size_t lines = occurrences(log, "Invalid packet id ");
    EXPECT_LE(lines, 1u) << log;
    if (lines == 1) {
      EXPECT_NE(log.find("Invalid packet id " + std::to_string(id) + ", length: 3"), std::string::npos) << log;
    }
    written += long(lines);
    all += log;
  }
  all += logged([] { log_flush_suppressed(); });
  EXPECT_GE(written, long(log_site_burst));
  EXPECT_EQ(written + suppressed_total(all), long(unhandled.size()));
  // An empty packet has no id byte to read, so the length must be looked at before the data, which
  // is null here.
  std::string log = logged([] { network_dispatch(nullptr, 0); });
  EXPECT_NE(log.find("Invalid empty packet"), std::string::npos);
}

TEST_F(Dispatch, ShortPlayerDataIsOnlyLogged) {
  NetStatePicture before = NetStatePicture::take();
  std::string log = logged([] { dispatch(PACKET_SHORT_PLAYER_DATA, {1, 2, 3}); });
  EXPECT_NE(log.find("Unexpected ShortPlayerDataPacket"), std::string::npos);
  EXPECT_EQ(NetStatePicture::take(), before);
}

// Fills the data of both modes whatever the mode is, so a test can compare the stored part with
// the same sample. The values differ between teams and between colour channels, so a swap would
// show.
PacketStateData sample_state(uint8_t mode) {
  PacketStateData s;
  s.player = 12;
  s.fog = {255, 0, 51};  // blue, green, red
  s.team_color = {WireColor{200, 100, 0}, WireColor{0, 200, 10}};
  // The second name has ten characters and must come back whole, without losing its last one.
  s.team_name = {"Blue", "Greenteam1"};
  s.mode = mode;
  s.ctf.score = {1, 2};
  s.ctf.capture_limit = 5;
  s.ctf.intel_flags = 1;
  s.ctf.intel[0].carrier = 3;
  s.ctf.intel[1].pos = {10, 20, 30};
  s.tc.count = 2;
  s.tc.territories[1] = {{130.5f, 70, 40}, 1};
  return s;
}

TEST_F(Dispatch, StateDataStoresTeamsModeFogAndLocalId) {
  // The camera mode and the notice are set to something else first, so that the checks below prove
  // the packet resets them.
  session_map.camera.mode = camera_view::follow;
  notice_show("old", color_red, 5);
  dispatch(PACKET_STATE_DATA, packet_encode(sample_state(GAME_MODE_CTF)));
  EXPECT_EQ(session_map.teams[0].name, "Blue");
  EXPECT_EQ(session_map.teams[1].name, "Greenteam1");
  // Colours arrive as blue, green, red and are stored as red, green, blue: {200, 100, 0} becomes
  // {0, 100, 200}.
  EXPECT_EQ(session_map.teams[0].color, (std::array<uint8_t, 3>{0, 100, 200}));
  EXPECT_EQ(session_map.teams[1].color, (std::array<uint8_t, 3>{10, 200, 0}));
  EXPECT_EQ(session_map.mode, GAME_MODE_CTF);
  EXPECT_EQ(session_map.intel, sample_state(GAME_MODE_CTF).ctf);
  // Fog channels are scaled to the range 0 to 1, so the red byte 51 gives 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(session_map.fog.r, 0.2f);
  EXPECT_FLOAT_EQ(session_map.fog.g, 0.0f);
  EXPECT_FLOAT_EQ(session_map.fog.b, 1.0f);
  EXPECT_EQ(session_map.local_player_id, 12);
  EXPECT_EQ(session_map.camera.mode, camera_view::overview);
  EXPECT_EQ(session_connection.notice.duration, 0);

  dispatch(PACKET_STATE_DATA, packet_encode(sample_state(GAME_MODE_TC)));
  EXPECT_EQ(session_map.mode, GAME_MODE_TC);
  EXPECT_EQ(session_map.territory, sample_state(GAME_MODE_TC).tc);
}

// An unknown mode does not reject the packet: the team names and the mode number are taken over,
// while the intel and territory data stay as the last known mode left them.
TEST_F(Dispatch, StateDataWithAnUnknownModeKeepsTheModeData) {
  // This puts known intel data in place, so that keeping it can be told apart from clearing it.
  dispatch(PACKET_STATE_DATA, packet_encode(sample_state(GAME_MODE_CTF)));
  CtfState ctf = session_map.intel;
  TcState tc = session_map.territory;
  PacketStateData s = sample_state(9);
  s.team_name = {"Red", "Yellow"};
  std::string log = logged([&] { dispatch(PACKET_STATE_DATA, packet_encode(s)); });
  EXPECT_NE(log.find("Unknown gamemode!"), std::string::npos);
  EXPECT_EQ(session_map.intel, ctf);
  EXPECT_EQ(session_map.territory, tc);
  EXPECT_EQ(session_map.teams[0].name, "Red");
  EXPECT_EQ(session_map.mode, 9);
}

TEST_F(Dispatch, ChatCarriesTheKickReasonAndTheNotices) {
  struct Row {
    uint8_t player, type;
    const char* text;
    uint32_t color;
  };
  // With player 0, the types 3 to 6 each pick a notice colour, and each notice is shown for the
  // same duration of 5.
  for (Row row : {Row{0, 3, "status notice", color_info}, Row{0, 4, "white notice", color_white},
                  Row{0, 5, "yellow notice", color_yellow}, Row{0, 6, "beep red", color_red}}) {
    SCOPED_TRACE(row.text);
    dispatch(PACKET_CHAT, packet_encode(PacketChat{row.player, row.type, row.text}));
    EXPECT_EQ(session_connection.notice.text, row.text);
    EXPECT_EQ(session_connection.notice.color, row.color);
    EXPECT_EQ(session_connection.notice.duration, 5);
  }
  dispatch(PACKET_CHAT, packet_encode(PacketChat{255, 2, "Griefing the base again"}));
  // The reason is cut to 16 characters, which ends it inside the word "base".
  EXPECT_EQ(network_session.kick_reason, "Griefing the bas");
  // For code 10 the text from the server goes first; once it is cleared, the fixed text for that
  // code is used. The other codes don't depend on it.
  EXPECT_EQ(network_disconnect_reason(10), "Griefing the bas");
  network_session.kick_reason.clear();
  EXPECT_EQ(network_disconnect_reason(10), "Kicked");
  EXPECT_EQ(network_disconnect_reason(3), "Wrong protocol");
  EXPECT_EQ(network_disconnect_reason(7), "Unknown");
  EXPECT_EQ(network_disconnect_reason(21), "Unknown");
  EXPECT_EQ(network_disconnect_reason(0), "Unknown");
}

// Servers send their texts in code page 437 (or UTF-8): chat, notices, the kick reason, team
// and player names reach the HUD as the characters they stand for.
TEST_F(Dispatch, ServerTextsArriveAsTheirCharacters) {
  struct Row {
    const char* what;
    std::string wire, shown;
  };
  const Row rows[] = {
      {"code page 437", "caf\x82 \x9c" "5", "caf\xc3\xa9 \xc2\xa3" "5"},
      {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac" "5", "caf\xc3\xa9 \xe2\x82\xac" "5"},
      {"shades", "\xb0\xb1\xb2\xdb", "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88"},
      {"ASCII", "fx hello all", "fx hello all"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dispatch(PACKET_CHAT, packet_encode(PacketChat{0, 2, row.wire}));
    EXPECT_EQ(session_connection.chat[0].text, row.shown);
    dispatch(PACKET_CHAT, packet_encode(PacketChat{0, 4, row.wire}));
    EXPECT_EQ(session_connection.notice.text, row.shown);
  }
  dispatch(PACKET_CHAT, packet_encode(PacketChat{255, 2, "R\x82gle 3"}));
  EXPECT_EQ(network_session.kick_reason, "R\xc3\xa9gle 3");

  PacketStateData state;
  state.team_name = {"\x90quipe", "Gr\x81n"};
  // The state data has to come before the player info, because the join message below uses the
  // team name it stores.
  dispatch(PACKET_STATE_DATA, packet_encode(state));
  EXPECT_EQ(session_map.teams[0].name, "\xc3\x89quipe");
  EXPECT_EQ(session_map.teams[1].name, "Gr\xc3\xbcn");
  dispatch(PACKET_PLAYER_INFO, packet_encode(PacketPlayerInfo{7, 1, 0, 2, 0, {1, 2, 3}, "J\x94rg\xb2"}));
  EXPECT_EQ(player_name(session_map.players[7]), "J\xc3\xb6rg\xe2\x96\x93");
  EXPECT_EQ(session_connection.chat[0].text, "J\xc3\xb6rg\xe2\x96\x93 joined the Gr\xc3\xbcn team");
}

TEST_F(Dispatch, FogColorPacketSetsTheFog) {
  // The first byte is not part of the colour; the other three are blue 0, green 255 and red 51.
  dispatch(PACKET_FOG_COLOR, {0, 0, 255, 51});
  EXPECT_FLOAT_EQ(session_map.fog.r, 0.2f);
  EXPECT_FLOAT_EQ(session_map.fog.g, 1.0f);
  EXPECT_FLOAT_EQ(session_map.fog.b, 0.0f);
}

// ---- Map download without a connection ----

TEST(MapDownload, CachePathNamesTheChecksumBytesLowestFirst) {
  EXPECT_EQ(map_cache_path(0xDEADBEEF), map_cache_dir + "/EFBEADDE.vxl");
  EXPECT_EQ(map_cache_path(0x12345678), map_cache_dir + "/78563412.vxl");
}

TEST(MapDownload, InflateTakesOnePassWhateverTheSize) {
  // That is 3.5 MiB. The pattern shifts by one every 4096 bytes, so blocks that are lost or put in
  // the wrong order would make the comparison fail.
  std::vector<uint8_t> plain(3 * 1048576 + 524288);
  for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i * 7 + i / 4096);
  std::vector<uint8_t> z = server_zlib_compress(plain.data(), plain.size());
  MapInflateResult r = map_inflate(z.data(), z.size());
  EXPECT_FALSE(r.error);
  // One attempt means the output was not started over with a larger buffer.
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(r.bytes, plain);
}

// A zlib stream of `size` zero bytes, deflated piece by piece (a bomb when large).
std::vector<uint8_t> zeros_stream(size_t size) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> piece(size_t(1) << 20, 0), out, buffer(size_t(1) << 16);
  for (size_t done = 0; done < size;) {
    size_t n = std::min(piece.size(), size - done);
    done += n;
    z.next_in = piece.data();
    z.avail_in = uInt(n);
    // A completely filled output buffer means that deflate may hold more, so it is called again
    // until space is left over. By then the piece has been used up too.
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      // The stream is finished only with the last piece; finishing earlier would end it before its
      // full size.
      deflate(&z, done == size ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

TEST(MapDownload, ABombIsRefusedInOnePassAtTheMapBound) {
  // At about 1030 to 1, the 512 MiB of zeros shrink to roughly half a megabyte, so the input's
  // size alone does not reveal the output's.
  std::vector<uint8_t> bomb = zeros_stream(size_t(512) << 20);
  MapInflateResult r = map_inflate(bomb.data(), bomb.size());
  EXPECT_EQ(r.error, MapInflateError::too_large);
  EXPECT_EQ(r.attempts, 1);
  // No partial map is handed out with the error.
  EXPECT_TRUE(r.bytes.empty());
}

TEST(MapDownload, InflateStopsAtItsBound) {
  std::vector<uint8_t> bomb = zeros_stream(size_t(64) << 20);
  const size_t bound = size_t(8) << 20;
  MapInflateResult r = map_inflate(bomb.data(), bomb.size(), bound);
  EXPECT_EQ(r.error, MapInflateError::too_large);
  EXPECT_EQ(r.attempts, 1);
  // The bound itself is still allowed: exactly 8 MiB inflates, and only more is an error.
  std::vector<uint8_t> exact = zeros_stream(bound);
  r = map_inflate(exact.data(), exact.size(), bound);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes.size(), bound);
}

// Runs of zeros are the densest streams zlib writes (near deflate's limit of 1032 bytes out per
// byte in): short or long, each inflates whole, whatever buffer the stream's length asks for.
TEST(MapDownload, DenseStreamsInflateWhole) {
  // The sizes run from a single byte over 258, the longest match deflate can encode, up to 9 MiB.
  for (size_t size : {size_t(1), size_t(258), size_t(4096), size_t(1) << 20, size_t(9) << 20}) {
    std::vector<uint8_t> z = zeros_stream(size);
    MapInflateResult r = map_inflate(z.data(), z.size());
    EXPECT_FALSE(r.error) << size;
    EXPECT_EQ(r.bytes, std::vector<uint8_t>(size, 0)) << size;
  }
}

TEST(MapDownload, InflateRejectsBadStreamsAndStreamsPastTheMapBound) {
  std::vector<uint8_t> plain(4096, 1);
  std::vector<uint8_t> z = server_zlib_compress(plain.data(), plain.size());
  std::vector<uint8_t> corrupt = z;
  corrupt[z.size() / 2] ^= 0xFF;
  // The zlib header takes bytes 0 and 1, so this hits the start of the first deflate block.
  corrupt[2] ^= 0x55;
  EXPECT_EQ(map_inflate(corrupt.data(), corrupt.size()).error, MapInflateError::bad_data);
  // A stream that just stops is bad data as well, even though each byte in it is valid.
  EXPECT_EQ(map_inflate(z.data(), z.size() / 2).error, MapInflateError::bad_data);
  EXPECT_EQ(map_inflate(nullptr, 0).error, MapInflateError::bad_data);

  // One byte over the map's limit is refused, and the buffer of exactly that limit further down is
  // accepted.
  std::vector<uint8_t> huge(map_vxl_max_size + 1, 0);
  std::vector<uint8_t> hz = server_zlib_compress(huge.data(), huge.size());
  MapInflateResult r = map_inflate(hz.data(), hz.size());
  EXPECT_EQ(r.error, MapInflateError::too_large);
  EXPECT_TRUE(r.bytes.empty());
  std::vector<uint8_t> fits(map_vxl_max_size, 0);
  std::vector<uint8_t> fz = server_zlib_compress(fits.data(), fits.size());
  EXPECT_FALSE(map_inflate(fz.data(), fz.size()).error);
}

TEST_F(Dispatch, ChunksWithoutAMapStartAreDropped) {
  size_t received = map_download.received;
  // The chunk is dropped before it is counted, so the received total keeps its value.
  std::string log = logged([] { dispatch(PACKET_MAP_CHUNK, {1, 2, 3}); });
  EXPECT_NE(log.find("Map chunk of 3 bytes without a map start"), std::string::npos);
  EXPECT_EQ(map_download.received, received);
  log = logged([] { dispatch(PACKET_STATE_DATA, packet_encode(sample_state(0))); });
  EXPECT_NE(log.find("State data without a map download"), std::string::npos);
}

TEST_F(Dispatch, MapStartCollectsChunksUntilTheStateData) {
  dispatch(PACKET_MAP_START, packet_encode(PacketMapStart{1000, false, 0, ""}));
  EXPECT_EQ(map_download.loading, 1);
  EXPECT_EQ(map_download.announced, 1000u);
  // Five chunks of 300000 bytes make 1500000, far more than the 1000 announced. The announced size
  // does not limit what is collected.
  for (int i = 0; i < 5; i++) dispatch(PACKET_MAP_CHUNK, std::vector<uint8_t>(300000, uint8_t(i)));
  EXPECT_EQ(map_download.received, 1500000u);
  // An empty chunk is accepted and adds nothing.
  dispatch(PACKET_MAP_CHUNK, {});
  EXPECT_EQ(map_download.received, 1500000u);
  std::string log = logged([] {
    dispatch(PACKET_STATE_DATA, packet_encode(sample_state(0)));
    // The wait belongs inside the capture, so the lines of the finishing download are in the log
    // before it is searched.
    map_download_wait();
  });
  EXPECT_EQ(map_download.loading, 0);
  EXPECT_NE(log.find("map data was 1500000 bytes"), std::string::npos);
}

TEST_F(Dispatch, MapStartWithoutChunksKeepsTheMap) {
  // The picture is taken before the map start, so a change by either packet would be noticed.
  map_store before = map_picture();
  dispatch(PACKET_MAP_START, packet_encode(PacketMapStart{1000, false, 0, ""}));
  std::string log = logged([] {
    dispatch(PACKET_STATE_DATA, packet_encode(sample_state(0)));
    map_download_wait();
  });
  EXPECT_NE(log.find("map data was 0 bytes"), std::string::npos);
  EXPECT_EQ(map_download.loading, 0);
  EXPECT_TRUE(map_equal(map_picture(), before));
}

TEST_F(Dispatch, DownloadPastTheLimitIsDiscardedWithAWarning) {
  dispatch(PACKET_MAP_START, packet_encode(PacketMapStart{1000, false, 0, ""}));
  std::vector<uint8_t> chunk(8 << 20, 0x11);
  std::string log = logged([&] {
    // The counter holds the bytes sent before the current chunk, so the loop sends one more chunk
    // when it equals the limit, and the total always ends above it.
    for (size_t sent = 0; sent <= map_download_max_size; sent += chunk.size()) dispatch(PACKET_MAP_CHUNK, chunk);
  });
  EXPECT_NE(log.find("Map download exceeds"), std::string::npos) << log;
  map_store before = map_picture();
  // The state data still ends the download, but what was collected is gone, so the map must equal
  // the picture taken just before.
  log = logged([] { dispatch(PACKET_STATE_DATA, packet_encode(sample_state(0))); });
  EXPECT_NE(log.find("Map download was too large, the current map stays"), std::string::npos) << log;
  EXPECT_TRUE(map_equal(map_picture(), before));
}

TEST_F(Dispatch, LongMapStartLogsTheNameCutTo63Characters) {
  std::string name(70, 'n');
  // The folder does not exist, so the lookup for this checksum misses whatever the real cache
  // contains.
  map_cache_dir = testing::TempDir() + "/no-such-cache";
  std::string log = logged([&] { dispatch(PACKET_MAP_START, packet_encode(PacketMapStart{1, true, 0xDEADBEEF, name})); });
  // The folder is a global setting and is put back at once, so later tests don't use the missing
  // one.
  map_cache_dir = "cache";
  // The line break in the searched text proves that the name ends after 63 characters; without it
  // the full 70 would match as well.
  EXPECT_NE(log.find("map name: " + std::string(63, 'n') + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("map crc32: 0xDEADBEEF"), std::string::npos);
  EXPECT_NE(log.find("no-such-cache/EFBEADDE.vxl"), std::string::npos);
  EXPECT_EQ(map_download.cached, 0);
}

}  // namespace
