// Map transfer figures on loopback against the stand-in server: time from connecting to the
// map decoded, inflate throughput of the served streams, and the CPU time network_update
// spends per frame while a map streams in. Prints its figures; run it under tools/sandbox.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "base/file.h"
#include "base/log.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/chunk.h"
#include "server.h"

namespace {

using clock_type = std::chrono::steady_clock;

clock_type::time_point state_data_done;
packet_handler state_data_handler = nullptr;

// Wraps the real state data handler to note when the map has been handed over.
void timed_state_data(const uint8_t* payload, size_t length) {
  state_data_handler(payload, length);
  state_data_done = clock_type::now();
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ms_since(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::vector<std::string> map_files() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(COBALITE_MAPS_DIR, error)) {
    if (e.path().extension() == ".vxl") files.push_back(e.path().string());
  }
  std::string generated = std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl";
  if (std::filesystem::exists(generated)) files.push_back(generated);
  return files;
}

// Starts a stand-in server serving `path` on a free loopback port; nothing when it cannot open.
std::unique_ptr<GameServer> serve_file(const std::string& path) {
  ServerOptions o;
  o.port = 0;
  o.map_path = path;
  auto server = std::make_unique<GameServer>();
  if (!server->open(o)) return nullptr;
  server->start();
  return server;
}

// Connect call to the map's state data handled (inflate and map replacement included).
void bench_connect_to_map(const std::string& path) {
  std::unique_ptr<GameServer> served = serve_file(path);
  if (!served) return;
  GameServer& server = *served;
  map_cache_dir = "/nonexistent/cobalite-bench-cache";
  state_data_done = {};
  chunk_results.clear();
  clock_type::time_point start = clock_type::now();
  bool ok = network_connect("zim://127.0.0.1:" + std::to_string(server.port()));
  double ms = state_data_done == clock_type::time_point{} ? -1 : ms_since(start, state_data_done);
  std::printf("connect to decoded map  %-28s %s  %8.1f ms  (%zu compressed bytes)\n",
              std::filesystem::path(path).filename().c_str(), ok ? "ok " : "ERR", ms, server.compressed_map().size());
  // The connect call blocks for its one-second probation, so the meshing is timed apart:
  // the same map replaced again until all 1024 chunks have come back from the workers.
  FileBytes vxl = file_load(path);
  chunk_results.clear();
  clock_type::time_point replace_start = clock_type::now();
  map_replace(vxl.data(), vxl.size());
  double decoded_ms = ms_since(replace_start, clock_type::now());
  size_t meshed = 0;
  clock_type::time_point end = clock_type::now() + std::chrono::seconds(30);
  chunk_result r;
  while (meshed < chunks.size() && clock_type::now() < end) {
    if (chunk_results.try_take(r)) {
      meshed++;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  std::printf("decode + mesh           %-28s decoded %6.1f ms, %zu chunks meshed %7.1f ms\n",
              std::filesystem::path(path).filename().c_str(), decoded_ms, meshed,
              ms_since(replace_start, clock_type::now()));
  network_disconnect();
  server.stop();
}

// map_inflate (with its 1 MiB growth) and one right-sized libdeflate run, over `rounds`.
void bench_inflate(const std::string& path) {
  FileBytes vxl = file_load(path);
  std::vector<uint8_t> z = server_zlib_compress(vxl.data(), vxl.size());
  const int rounds = 10;
  int attempts = 0;
  clock_type::time_point a = clock_type::now();
  for (int i = 0; i < rounds; i++) attempts = map_inflate(z.data(), z.size()).attempts;
  double ms = ms_since(a, clock_type::now()) / rounds;
  std::printf("inflate                 %-28s %8.2f ms per map, %d runs, %7.1f MB/s of output (%zu -> %zu bytes)\n",
              std::filesystem::path(path).filename().c_str(), ms, attempts, double(vxl.size()) / ms / 1e3, z.size(),
              vxl.size());
}

// Streams the map again over an open connection and times each frame's network_update.
void bench_update_while_receiving(const std::string& path) {
  std::unique_ptr<GameServer> served = serve_file(path);
  if (!served) return;
  GameServer& server = *served;
  if (!network_connect("zim://127.0.0.1:" + std::to_string(server.port()))) return;
  const std::vector<uint8_t>& z = server.compressed_map();
  server.send_raw(-1, packet_frame(PacketMapStart{uint32_t(z.size()), false, 0, ""}));
  for (size_t at = 0; at < z.size(); at += 8192) {
    size_t n = std::min<size_t>(8192, z.size() - at);
    server.send_raw(-1, packet_frame(PacketMapChunk{{z.begin() + ptrdiff_t(at), z.begin() + ptrdiff_t(at + n)}}));
  }
  PacketStateData state;
  state.team_name = {"Blue", "Green"};
  server.send_raw(-1, packet_frame(state));
  int frames = 0;
  double total = 0, worst = 0, last = 0;
  state_data_done = {};
  clock_type::time_point end = clock_type::now() + std::chrono::seconds(20);
  // Until the map is in place: the frames from the state data on hand the map over.
  while ((state_data_done == clock_type::time_point{} || map_download.loading) && clock_type::now() < end) {
    const bool receiving = state_data_done == clock_type::time_point{};
    double t0 = thread_cpu_seconds();
    network_update();
    double t = thread_cpu_seconds() - t0;
    frames++;
    total += t;
    if (receiving) worst = std::max(worst, t);
    if (!receiving || state_data_done != clock_type::time_point{}) last = std::max(last, t);
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
  }
  const double handover_ms = ms_since(state_data_done, clock_type::now());
  std::printf("network_update per frame %-27s %d frames, mean %.3f ms, max while receiving %.3f ms, "
              "longest frame from the state data to the map in place %.1f ms (in place %.0f ms after it)\n",
              std::filesystem::path(path).filename().c_str(), frames, total / std::max(frames, 1) * 1e3,
              worst * 1e3, last * 1e3, handover_ms);
  network_disconnect();
  server.stop();
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_ERROR;
  if (!network_init()) return 1;
  state_data_handler = packet_handlers[PACKET_STATE_DATA];
  packet_handlers[PACKET_STATE_DATA] = timed_state_data;
  map_init();
  lifecycle_use(main_components());
  int workers = chunk_worker_count(int(std::thread::hardware_concurrency()));
  chunk_init_workers(workers);
  std::printf("%d chunk workers\n", workers);
  std::vector<std::string> maps = map_files();
  if (maps.empty()) std::printf("no maps found in %s\n", COBALITE_MAPS_DIR);
  for (const std::string& m : maps) bench_connect_to_map(m);
  for (const std::string& m : maps) bench_inflate(m);
  for (const std::string& m : maps) bench_update_while_receiving(m);
  chunk_stop_workers();
  return 0;
}
