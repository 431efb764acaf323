// Whole map transfers from the stand-in server over loopback: every real map and the
// generated one arrive equal to the served file, the cache skips the download, and bad
// streams leave the current map in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/file.h"
#include "base/log.h"
#include "server_fixture.h"
#include "fixtures.h"

namespace {

// The `error_code` overload turns a missing directory into an empty list instead of an exception.
// Directory order is unspecified, hence the sort; the generated map goes last, so `front()` is a
// real map whenever there is one.
std::vector<std::string> served_maps() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(COBALITE_MAPS_DIR, error)) {
    if (e.path().extension() == ".vxl") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  std::string generated = std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl";
  if (std::filesystem::exists(generated)) files.push_back(generated);
  return files;
}

// Builds the reference map straight from the file's bytes, without the network, for comparison
// with what a transfer left in place.
map_store decoded(const std::vector<uint8_t>& vxl) {
  map_store m;
  EXPECT_TRUE(map_create(m, 512, 512, 64, vxl.data(), vxl.size()));
  return m;
}

class MapTransfer : public ServedClient {
 protected:
  void SetUp() override {
    // A width of 0 means no map was set up yet in this process; an earlier test may already have
    // done it.
    if (map.width == 0) map_init();
    ServedClient::SetUp();
  }
  // Puts a known map in place: the empty map.
  void reset_map() {
    map_replace(nullptr, 0);
    // Taken after the replacement, so it is the picture of the empty map that a refused stream
    // must leave untouched.
    before = map_picture();
  }

  map_store before;
};

TEST_F(MapTransfer, EveryServedMapArrivesEqualToItsFile) {
  std::vector<std::string> maps = served_maps();
  if (maps.empty()) FIXTURE_MISSING() << "no maps in " << COBALITE_MAPS_DIR;
  for (const std::string& path : maps) {
    SCOPED_TRACE(path);
    reset_map();
    ServerOptions o;
    o.map_path = path;
    // Small chunks spread each map over many packets, so the order and completeness of the joins
    // are tested as well.
    o.chunk_size = 1000;
    serve(o);
    connect_and_load();
    network_disconnect();
    EXPECT_EQ(map_download.cached, 0);
    // `received` counts compressed bytes, so it is compared with the compressed stream and not
    // with the file's size.
    EXPECT_EQ(map_download.received, server->compressed_map().size());
    std::optional<FileBytes> file = file_read(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(map_equal(map_picture(), decoded({file->data(), file->data() + file->size()})));
  }
}

TEST_F(MapTransfer, MapInTheCacheIsTakenFromThereAndTheDownloadSkipped) {
  std::vector<std::string> maps = served_maps();
  if (maps.empty()) FIXTURE_MISSING() << "no maps";
  const std::string& path = maps.front();
  reset_map();
  ServerOptions o;
  o.map_path = path;
  // The server has to run before the link is made, because its checksum names the cache entry, and
  // the link has to exist before the client connects and looks for it.
  serve(o);
  // The cache entry links to the served file (the maps are used where they are).
  std::filesystem::create_symlink(path, map_cache_path(server->map_crc32()));
  std::string log = logged([&] { connect_and_load(); });
  EXPECT_NE(log.find(map_cache_path(server->map_crc32())), std::string::npos);
  std::optional<ServerEvent> cached = server->wait_for_packet(PACKET_MAP_CACHED, 5);
  ASSERT_TRUE(cached);
  // The packet is its id, 31, followed by the answer, where 1 means the map came from the cache.
  EXPECT_EQ(cached->bytes, (std::vector<uint8_t>{31, 1}));
  EXPECT_EQ(map_download.cached, 1);
  EXPECT_EQ(map_download.received, 0u);
  std::optional<FileBytes> file = file_read(path);
  EXPECT_TRUE(map_equal(map_picture(), decoded({file->data(), file->data() + file->size()})));
}

TEST_F(MapTransfer, ChunksArrivingAfterACachedMapDoNotChangeIt) {
  std::vector<std::string> maps = served_maps();
  if (maps.empty()) FIXTURE_MISSING() << "no maps";
  reset_map();
  ServerOptions o;
  o.map_path = maps.front();
  o.faults.chunks_despite_cache = true;
  serve(o);
  std::filesystem::create_symlink(maps.front(), map_cache_path(server->map_crc32()));
  connect_and_load();
  EXPECT_EQ(map_download.cached, 1);
  // Shows that chunks did arrive in spite of the cached answer; without this the comparison below
  // could pass with nothing having tried to change the map.
  EXPECT_GT(map_download.received, 0u);
  std::optional<FileBytes> file = file_read(maps.front());
  EXPECT_TRUE(map_equal(map_picture(), decoded({file->data(), file->data() + file->size()})));
}

// What the probe handler saw when the packet after the state data arrived.
int probe_calls = 0;
// Starts at -1, which differs from the 0 expected after a load, so a probe that has not run does
// not look like a finished load.
int probe_loading = -1;
bool probe_map_in_place = false;
// Borrowed from a local of the running test: it must be set before the probe is installed, and the
// probe must be taken out before that local goes.
const map_store* probe_expected = nullptr;

// Stands in for the fog colour handler and leaves its findings in the variables above. Each call
// overwrites them, so after two calls they describe the second packet.
void probe_handler(const uint8_t*, size_t) {
  probe_calls++;
  probe_loading = map_download.loading;
  probe_map_in_place = map_equal(map_picture(), *probe_expected);
}

TEST_F(MapTransfer, PacketsAfterTheMapAreHandledOnceItIsInPlace) {
  std::vector<std::string> maps = served_maps();
  if (maps.empty()) GTEST_SKIP() << "no maps";
  std::optional<FileBytes> file = file_read(maps.front());
  ASSERT_TRUE(file);
  map_store expected = decoded({file->data(), file->data() + file->size()});
  probe_expected = &expected;
  probe_calls = 0;
  reset_map();
  ServerOptions o;
  o.map_path = maps.front();
  // Two packets sent right behind the state data. If they were handled while the map was still
  // being put in place, the probe would see `loading` at 1 or a map that differs.
  o.faults.after_state = {packet_frame(PacketFogColor{{1, 2, 3}}), packet_frame(PacketFogColor{{4, 5, 6}})};
  serve(o);
  const packet_handler fog = packet_handlers[PACKET_FOG_COLOR];
  // Swapped before connecting, since the packets may be handled while `connect_and_load` is still
  // running. The table is shared by the whole process, so the old handler is put back before the
  // checks.
  packet_handlers[PACKET_FOG_COLOR] = probe_handler;
  connect_and_load();
  // The load may be over before both packets have been handled, so the updates go on until the
  // second one.
  EXPECT_TRUE(pump_until([] { return probe_calls == 2; }, std::chrono::seconds(10)));
  packet_handlers[PACKET_FOG_COLOR] = fog;
  EXPECT_EQ(probe_loading, 0);
  EXPECT_TRUE(probe_map_in_place);
}

TEST_F(MapTransfer, AMapAndThePacketsAfterItArriveWholeUnderTheSmallestBudget) {
  std::vector<std::string> maps = served_maps();
  if (maps.empty()) FIXTURE_MISSING() << "no maps";
  std::optional<FileBytes> file = file_read(maps.front());
  ASSERT_TRUE(file);
  map_store expected = decoded({file->data(), file->data() + file->size()});
  probe_expected = &expected;
  probe_calls = 0;
  reset_map();
  const network_limit_table saved = network_limits;
  network_limits.frame_packets = 1;  // one packet an update: every chunk and the state data wait their turn
  // An hour is far more than an update takes, so the packet count alone limits each one.
  network_limits.frame_seconds = 3600;
  ServerOptions o;
  o.map_path = maps.front();
  // With one packet an update, a compressed stream of 500000 bytes needs 500 updates for its
  // chunks alone.
  o.chunk_size = 1000;
  o.faults.after_state = {packet_frame(PacketFogColor{{1, 2, 3}}), packet_frame(PacketFogColor{{4, 5, 6}})};
  serve(o);
  const packet_handler fog = packet_handlers[PACKET_FOG_COLOR];
  packet_handlers[PACKET_FOG_COLOR] = probe_handler;
  connect_and_load();
  EXPECT_TRUE(pump_until([] { return probe_calls == 2; }, std::chrono::seconds(20)));
  packet_handlers[PACKET_FOG_COLOR] = fog;
  // The limits are global too; later tests need the usual ones.
  network_limits = saved;
  EXPECT_EQ(map_download.received, server->compressed_map().size());
  EXPECT_EQ(probe_loading, 0);
  EXPECT_TRUE(probe_map_in_place);
  EXPECT_TRUE(map_equal(map_picture(), expected));
}

TEST_F(MapTransfer, BadStreamsKeepTheCurrentMap) {
  struct Row {
    const char* name;
    ServerFaults faults;
    std::vector<uint8_t> bytes;
    const char* warning;
  };
  ServerFaults corrupt, truncated;
  corrupt.corrupt_map = true;
  truncated.truncate_map = true;
  // The last row is a single byte over the bound. Its zeros compress to a small stream, so the
  // excess only shows as the stream inflates.
  std::vector<Row> rows = {
      {"corrupt", corrupt, {}, "Map stream does not inflate"},
      {"truncated", truncated, {}, "Map stream does not inflate"},
      {"past the map bound", {}, std::vector<uint8_t>(map_vxl_max_size + 1, 0), "Map inflates beyond"},
  };
  std::vector<std::string> maps = served_maps();
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    reset_map();
    ServerOptions o;
    o.faults = row.faults;
    // A row's own bytes come first, then the first served map. The filler of 300000 bytes lets the
    // corrupt and truncated rows run even where there are no maps.
    if (!row.bytes.empty()) {
      o.map_bytes = row.bytes;
    } else if (!maps.empty()) {
      o.map_path = maps.front();
    } else {
      o.map_bytes = std::vector<uint8_t>(300000, 7);
    }
    serve(o);
    // Every refusal is a warning: lines below WARN are not written during the load.
    const int level = log_level;
    log_level = LOG_LEVEL_WARN;
    std::string log = logged([&] { connect_and_load(); });
    log_level = level;
    // A refused map still ends the loading, so the client is not left waiting on a stream it has
    // given up.
    EXPECT_EQ(map_download.loading, 0);
    EXPECT_TRUE(map_equal(map_picture(), before));
    if (row.warning) {
      EXPECT_NE(log.find(row.warning), std::string::npos) << log;
    }
    // Leaves this server before the next row starts its own.
    network_disconnect();
  }
}

}  // namespace
