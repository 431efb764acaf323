// The map cache filling itself, end to end against the stand-in server: a downloaded map whose
// checksum holds is stored and answers "cached" on the next join; a wrong checksum or a
// damaged cache file stores or uses nothing; the size cap drops the least recently used map.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/file.h"
#include "base/log.h"
#include "config/config.h"
#include "fixtures.h"
#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;

// The real maps, then the generated one: distinct maps of about 2 MiB each.
std::vector<std::string> map_files() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(COBALITE_MAPS_DIR, error))
    if (e.path().extension() == ".vxl") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  std::string generated = std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl";
  if (fs::exists(generated)) files.push_back(generated);
  return files;
}

std::vector<uint8_t> contents(const std::string& path) {
  std::optional<FileBytes> file = file_read(path);
  return file ? std::vector<uint8_t>(file->data(), file->data() + file->size()) : std::vector<uint8_t>{};
}

map_store decoded(const std::vector<uint8_t>& vxl) {
  map_store m;
  map_create(m, 512, 512, 64, vxl.data(), vxl.size());
  return m;
}

class MapCache : public ServedClient {
 protected:
  void SetUp() override {
    if (map.width == 0) map_init();
    ServedClient::SetUp();
    settings.map_cache_size = 256;
    maps = map_files();
  }
  void TearDown() override {
    ServedClient::TearDown();
    settings.map_cache_size = 256;
  }

  // Joins a fresh server of `path` once; the map-cached answer it got (-1 for none) and the log.
  int join(const std::string& path, ServerFaults faults = {}) {
    map_replace(nullptr, 0);
    ServerOptions o;
    o.map_path = path;
    o.faults = faults;
    serve(o);
    log = logged([&] { connect_and_load(); });
    network_disconnect();
    std::optional<ServerEvent> answer = server->wait_for_packet(PACKET_MAP_CACHED, 5);
    return answer && answer->bytes.size() == 2 ? answer->bytes[1] : -1;
  }
  std::string cache_file(const std::string& path) const { return map_cache_path(server_crc32_of(path)); }
  static uint32_t server_crc32_of(const std::string& path) {
    std::vector<uint8_t> bytes = contents(path);
    return server_crc32(bytes.data(), bytes.size());
  }
  bool map_is(const std::string& path) { return map_equal(map_picture(), decoded(contents(path))); }

  std::vector<std::string> maps;
  std::string log;
};

TEST_F(MapCache, SecondJoinAnswersCachedAndSkipsTheDownload) {
  if (maps.empty()) GTEST_SKIP() << "no maps in " << COBALITE_MAPS_DIR;
  const std::string& path = maps.front();
  EXPECT_EQ(join(path), 0);
  EXPECT_GT(map_download.received, 0u);
  EXPECT_EQ(contents(cache_file(path)), contents(path));
  // Only the renamed file is left, no temporary one.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);

  EXPECT_EQ(join(path), 1);
  EXPECT_EQ(map_download.cached, 1);
  EXPECT_EQ(map_download.received, 0u);
  EXPECT_TRUE(map_is(path));
}

TEST_F(MapCache, AMapWhoseChecksumDiffersIsUsedButNotStored) {
  if (maps.empty()) GTEST_SKIP() << "no maps";
  ServerFaults wrong;
  wrong.wrong_checksum = true;
  EXPECT_EQ(join(maps.front(), wrong), 0);
  EXPECT_NE(log.find("WARN"), std::string::npos);
  EXPECT_NE(log.find("not the announced one: the map is not cached"), std::string::npos) << log;
  EXPECT_TRUE(map_is(maps.front()));
  EXPECT_TRUE(fs::is_empty(cache));
}

TEST_F(MapCache, ADamagedCacheFileIsNotUsedAndTheDownloadReplacesIt) {
  if (maps.empty()) GTEST_SKIP() << "no maps";
  const std::string& path = maps.front();
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = contents(path);
  flipped[flipped.size() / 2] ^= 0x01;
  std::vector<uint8_t> cut = contents(path);
  cut.resize(cut.size() - 4);
  for (const Row& row : {Row{"one bit flipped", flipped}, Row{"cut short", cut}, Row{"empty", {}}}) {
    SCOPED_TRACE(row.name);
    const std::string entry = cache_file(path);
    ASSERT_TRUE(file_write(entry, row.bytes.data(), row.bytes.size()));
    EXPECT_EQ(join(path), 0);
    EXPECT_NE(log.find("downloading the map"), std::string::npos) << log;
    EXPECT_EQ(map_download.cached, 0);
    EXPECT_TRUE(map_is(path));
    EXPECT_EQ(contents(entry), contents(path));
  }
}

TEST_F(MapCache, TheSizeCapDropsTheLeastRecentlyUsedMap) {
  if (maps.size() < 3) GTEST_SKIP() << "needs three maps";
  const std::string &a = maps[0], &b = maps[1], &c = maps[2];
  uint64_t largest = 0;
  for (const std::string& m : {a, b, c}) largest = std::max<uint64_t>(largest, contents(m).size());
  // Room for two of the maps, not three.
  settings.map_cache_size = int((2 * largest + (1 << 20) - 1) >> 20);
  ASSERT_LT(uint64_t(settings.map_cache_size) << 20,
            contents(a).size() + contents(b).size() + contents(c).size());
  EXPECT_EQ(join(a), 0);
  EXPECT_EQ(join(b), 0);
  // Using A makes B the least recently used, although A was stored first.
  EXPECT_EQ(join(a), 1);
  EXPECT_EQ(join(c), 0);
  EXPECT_TRUE(fs::exists(cache_file(a)));
  EXPECT_FALSE(fs::exists(cache_file(b)));
  EXPECT_TRUE(fs::exists(cache_file(c)));
  EXPECT_EQ(join(b), 0);
}

TEST_F(MapCache, ShortMapStartsAndFilesOfOtherNamesAreLeftAlone) {
  if (maps.empty()) GTEST_SKIP() << "no maps";
  const std::string keep = (cache / "notes.txt").string();
  ASSERT_TRUE(file_write(keep, "x", 1));
  map_replace(nullptr, 0);
  ServerOptions o;
  o.map_path = maps.front();
  o.short_map_start = true;
  serve(o);
  connect_and_load();
  EXPECT_TRUE(map_is(maps.front()));
  settings.map_cache_size = 0;
  map_cache_evict(cache.string(), 0);
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// The cached file is read and checked off the handler's thread; the map goes in and the loading
// ends whether the state data comes before the lookup has its answer or after.
TEST(MapCacheLookup, ACachedMapEndsTheLoadingWhicheverComesFirstAnswerOrStateData) {
  const std::vector<std::string> maps = map_files();
  if (maps.empty()) FIXTURE_MISSING() << "no maps in " << COBALITE_MAPS_DIR;
  if (map.width == 0) map_init();
  network_start();
  const std::vector<uint8_t> vxl = contents(maps.front());
  const uint32_t crc = map_checksum(vxl.data(), vxl.size());
  const std::string saved_dir = map_cache_dir;
  map_cache_dir = testing::TempDir() + "/lookup-cache-" + std::to_string(getpid());
  fs::create_directories(map_cache_dir);
  ASSERT_TRUE(file_write(map_cache_path(crc), vxl.data(), vxl.size()));
  const map_store expected = decoded(vxl);
  for (const bool state_first : {true, false}) {
    SCOPED_TRACE(state_first ? "state data at once" : "state data after the answer");
    map_replace(nullptr, 0);
    const std::vector<uint8_t> start = packet_frame(PacketMapStart{uint32_t(vxl.size()), true, crc, "cached"});
    network_dispatch(start.data(), start.size());
    const std::vector<uint8_t> state = packet_frame(PacketStateData{});
    if (!state_first) {
      map_download_wait();
      EXPECT_EQ(map_download.cached, 1);
      EXPECT_EQ(map_download.loading, 1) << "the state data is still to come";
    }
    network_dispatch(state.data(), state.size());
    map_download_wait();
    EXPECT_EQ(map_download.cached, 1);
    EXPECT_EQ(map_download.loading, 0);
    EXPECT_EQ(map_download.received, 0u);
    EXPECT_TRUE(map_equal(map_picture(), expected));
  }
  fs::remove_all(map_cache_dir);
  map_cache_dir = saved_dir;
}

}  // namespace
