// The loading bar's progress over a real map's download: it counts the map's columns as they
// inflate, so it ends full whatever size the map start announced (servers may send a constant).
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "base/file.h"
#include "fixtures.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/packet.h"

namespace {

// `compressBound` gives the worst-case size, and `compress2` overwrites `size` with the length it
// really wrote. The final resize cuts the buffer to that length; without it the unused tail would
// be sent as part of the stream and counted in its size.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// Waits (at most 10 s) until the download's worker has caught up so far that `done` holds.
bool settles(const std::function<bool()>& done) {
  // The condition is asked again after the loop, so one that comes true during the last sleep
  // still counts.
  for (int i = 0; i < 10000 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// The announced size is a function because the stream's length is known only once the map has been
// compressed.
struct announced_case {
  const char* name;
  std::function<uint32_t(size_t compressed_size)> size;
};

TEST(MapProgress, TheBarEndsFullWhateverSizeTheMapStartAnnounced) {
  const std::filesystem::path path = std::filesystem::path(COBALITE_MAPS_DIR) / "border_hallway.vxl";
  if (!std::filesystem::exists(path)) FIXTURE_MISSING() << "no " << path;
  if (map.width == 0) map_init();
  std::optional<FileBytes> vxl = file_read(path.string());
  ASSERT_TRUE(vxl);
  const std::vector<uint8_t> stream = compressed(std::vector<uint8_t>(vxl->data(), vxl->data() + vxl->size()));
  const announced_case cases[] = {
      {"a constant estimate far above the stream", [](size_t) { return 1572864u; }},
      {"the stream's exact size", [](size_t n) { return uint32_t(n); }},
      {"a quarter of the stream", [](size_t n) { return uint32_t(n / 4); }},
  };
  for (const announced_case& c : cases) {
    SCOPED_TRACE(c.name);
    read_PacketMapStart(PacketMapStart{c.size(stream.size()), false, 0, ""});
    EXPECT_EQ(map_download_progress(), 0.0f);
    constexpr size_t piece = 8192;
    // Rounds up so that a short last piece is sent too: 20000 bytes make (20000 + 8191) / 8192 = 3
    // pieces, the last of 3616 bytes.
    const size_t pieces = (stream.size() + piece - 1) / piece;
    float last = 0.0f;
    for (size_t i = 0; i < pieces; i++) {
      const size_t at = i * piece, n = std::min(piece, stream.size() - at);
      read_PacketMapChunk(PacketMapChunk{std::vector<uint8_t>(stream.begin() + ptrdiff_t(at), stream.begin() + ptrdiff_t(at + n))});
      // The worker may still be inflating earlier pieces here, so the value depends on timing.
      // Only what holds at any moment is checked: the bar never goes back and never passes full.
      const float p = map_download_progress();
      EXPECT_GE(p, last) << "piece " << i;
      EXPECT_LE(p, 1.0f) << "piece " << i;
      last = p;
      if (i == pieces / 2) {
        EXPECT_TRUE(settles([&] { return map_download_progress() > 0.05f; })) << "half the stream moves the bar";
        EXPECT_LT(map_download_progress(), 0.95f) << "half the stream does not fill it";
      }
    }
    // This is asked before the state data is handed over, so the columns alone must fill the bar.
    EXPECT_TRUE(settles([] { return map_download_progress() == 1.0f; })) << "every column is in: the bar is full";
    EXPECT_EQ(map_download_expected(), stream.size()) << "the caption's total is what arrived";
    // Ends this download and waits for the worker, so the next case starts with nothing in flight.
    read_PacketStateData_map();
    map_download_wait();
    EXPECT_EQ(map_download.loading, 0);
  }
}

}  // namespace
