// Demo fast-forward: a synthetic ten-minute session (the generated map downloaded, then 32
// players' motion at 60 updates a second, their keys, and a chat line every five seconds) is
// replayed to its end, then the replay jumps 10 s back, which starts over and catches up to
// 9:50 through the real handler table without drawing. Prints its figures.
#include <GLFW/glfw3.h>
#include <libdeflate.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/replay.h"
#include "base/file.h"
#include "base/log.h"
#include "game/gamestate.h"
#include "map/map.h"
#include "net/demo.h"
#include "net/map_download.h"
#include "net/network.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint32_t session_ms = 10 * 60 * 1000;
constexpr int players = 32;

// Lays a packet out as its id byte followed by its encoded payload, then wraps it in a record
// marked as received. Records stay in call order, so session_demo makes its calls by rising time.
template <typename P>
void add(std::vector<uint8_t>& demo, uint32_t time_ms, const P& packet) {
  std::vector<uint8_t> bytes{P::id};
  std::vector<uint8_t> payload = packet_encode(packet);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  std::vector<uint8_t> record = demo_encode_record({time_ms, demo_direction::received, bytes});
  demo.insert(demo.end(), record.begin(), record.end());
}

// The buffer starts at the largest size the compressor could need, so the result fits, and is then
// cut to the size really written.
std::vector<uint8_t> compressed(const std::vector<uint8_t>& bytes) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, bytes.size()));
  out.resize(libdeflate_zlib_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Builds the demo in the order of a join: map start, map chunks, state, players, then play.
std::vector<uint8_t> session_demo(const std::vector<uint8_t>& vxl) {
  std::vector<uint8_t> demo = demo_encode_header({"Cobalite v0.1.5", "127.0.0.1:32887", "2026-12-21 10:00:00", 3});
  const std::vector<uint8_t> stream = compressed(vxl);
  // The announced size is that of the compressed stream, so the whole map is compressed before the
  // first record is written.
  add(demo, 0, PacketMapStart{uint32_t(stream.size()), false, 0, ""});
  for (size_t at = 0; at < stream.size(); at += 8192) {
    // The last chunk carries the rest: a stream of 20,000 bytes goes out as 8192, 8192 and 3616.
    const size_t n = std::min<size_t>(8192, stream.size() - at);
    add(demo, 1, PacketMapChunk{std::vector<uint8_t>(stream.begin() + long(at), stream.begin() + long(at + n))});
  }
  PacketStateData state;
  state.team_name = {"Blue", "Green"};
  add(demo, 2, state);
  for (int p = 0; p < players; p++) {
    PacketPlayerInfo info;
    info.player = uint8_t(p);
    info.team = int8_t(p % 2);
    info.tool = 2;
    info.name = "player" + std::to_string(p);
    add(demo, 3, info);
  }
  // A step of 17 ms gives about 59 motion packets a second, each with all 32 players. The last one
  // falls at 599,996 ms, just inside the session.
  for (uint32_t t = 100; t < session_ms; t += 17) {
    PacketPlayerMotion motion;
    for (int p = 0; p < players; p++) {
      const float phase = float(t) * 0.001f + float(p);
      motion.entries.push_back({uint8_t(p), {256.0f + 50.0f * std::sin(phase), 256.0f, 40.0f}, {1, 0, 0}});
    }
    add(demo, t, motion);
    // The window is as wide as the step, so one step in ten lands in it whatever the offset. The
    // first is t = 185 (185 % 170 = 15), for player 1; the next is t = 355, for player 2.
    if (t % 170 < 17) add(demo, t, PacketKeys{uint8_t(t / 170 % players), uint8_t(t & 0x7F)});
    // Testing for a remainder of 0 would miss most of the five-second marks, since the steps
    // rarely hit them exactly. The first line comes at t = 5013, from player 1.
    if (t % 5000 < 17) add(demo, t, PacketChat{uint8_t(t / 5000 % players), 0, "a chat line every five seconds"});
  }
  return demo;
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_ERROR;
  const std::string map_path = std::string(COBALITE_GAME_DIR) + "/../maps/generated.vxl";
  std::optional<FileBytes> vxl = file_read(map_path);
  if (!vxl) {
    std::fprintf(stderr, "bench_demo: cannot read %s\n", map_path.c_str());
    return 1;
  }
  map_cache_dir = "/nonexistent/cobalite-bench-cache";
  map_init();
  network_init();
  gamestate_init();

  const std::vector<uint8_t> demo = session_demo(std::vector<uint8_t>(vxl->data(), vxl->data() + vxl->size()));
  // The process id keeps two benchmarks running at once from writing the same file.
  const std::string path = "/tmp/cobalite-bench-" + std::to_string(getpid()) + ".demo";
  if (!file_write(path, demo.data(), demo.size()) || !replay_start(path)) return 1;
  // 601 s lies beyond the last record, so this single update plays the whole session.
  replay_update(float(session_ms) / 1000.0f + 1.0f);  // the first pass: everything at once
  for (int run = 0; run < 3; run++) {
    // The previous run left the replay at 9:50, so each run returns to the end first, before the
    // clock starts.
    replay_key(GLFW_KEY_RIGHT, GLFW_PRESS);  // to the end again
    const clock_type::time_point start = clock_type::now();
    replay_key(GLFW_KEY_LEFT, GLFW_PRESS);  // 10 s back: start over and fast-forward to 9:50
    // Covers only the jump back, as far as replay_key carries it out before returning.
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    std::printf("10-minute demo, %.1f MB, 32 players: 10 s back from its end (start over, fast-forward) in %.0f ms\n",
                double(demo.size()) / 1e6, seconds * 1e3);
  }
  replay_stop();
  std::remove(path.c_str());
  return 0;
}
