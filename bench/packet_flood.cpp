// Floods from the stand-in server on loopback and what they cost a frame: 2,000 extension lists of
// 255 entries, and half a million two-byte packets, sent once the client is in (the transport's
// window spreads them) or right behind a real map's state data (they wait while the map decodes,
// then all at once), each with the per-update budget of received packets and without it (every
// packet there is, in one update). Prints, per case, the frames it took, the worst frame's
// network_update (wall and thread CPU time) and the mean; run it under tools/sandbox.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main.h"
#include "base/log.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "server.h"

namespace {

using clock_type = std::chrono::steady_clock;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct flood_case {
  const char* name;
  std::vector<uint8_t> packet;  // id byte + payload, sent `count` times
  int count;
};

std::vector<uint8_t> long_extension_list() {
  PacketExtensions p;
  for (int i = 0; i < 255; i++) p.list.push_back({uint8_t(i), 1});
  return packet_frame(p);
}

std::string first_map() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(COBALITE_MAPS_DIR, error))
    if (e.path().extension() == ".vxl") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files.empty() ? std::string() : files.front();
}

// Connects to a fresh server, floods, and updates once a 60 Hz frame until every packet is handled.
void run(const flood_case& c, bool budget, bool behind_map) {
  const network_limit_table defaults;
  network_limits = defaults;
  if (!budget) {
    network_limits.frame_packets = INT_MAX;
    network_limits.frame_seconds = 1e9;
    network_limits.inbox_packets = SIZE_MAX;
    network_limits.inbox_bytes = SIZE_MAX;
  }
  GameServer server;
  ServerOptions o;
  o.port = 0;
  o.map_path = behind_map ? first_map() : std::string();
  if (o.map_path.empty()) o.map_bytes = std::vector<uint8_t>(64 * 1024, 0x42);
  if (!server.open(o)) return;
  server.start();
  if (!network_connect("zim://127.0.0.1:" + std::to_string(server.port()))) return;
  const clock_type::time_point loaded_by = clock_type::now() + std::chrono::seconds(20);
  while ((map_download.loading || network_session.received_packets == 0) && clock_type::now() < loaded_by) {
    network_update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int start = network_session.received_packets;
  if (behind_map) {
    // The map again, the flood right behind its state data.
    ServerFaults f;
    f.after_state.assign(size_t(c.count), c.packet);
    server.set_faults(f);
    server.restart_map(-1);
  } else {
    for (int i = 0; i < c.count; i++) server.send_raw(-1, c.packet);
  }
  int frames = 0;
  double worst_wall = 0, worst_cpu = 0, total_wall = 0;
  const clock_type::time_point end = clock_type::now() + std::chrono::seconds(300);
  // Behind a map the count includes the map's own packets (start, chunks, state data): a few more.
  while (network_session.connected && network_session.received_packets - start < c.count && clock_type::now() < end) {
    const double cpu0 = thread_cpu_seconds();
    const clock_type::time_point t0 = clock_type::now();
    network_update();
    const double wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    const double cpu = thread_cpu_seconds() - cpu0;
    if (network_session.received_packets > start) {
      frames++;
      total_wall += wall;
      worst_wall = std::max(worst_wall, wall);
      worst_cpu = std::max(worst_cpu, cpu);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(16667));
  }
  std::printf("%-38s %-15s %-10s %7d of %7d in %5d frames: worst frame %7.2f ms (cpu %7.2f ms), mean %.2f ms\n",
              c.name, behind_map ? "behind a map" : "once in", budget ? "budget" : "no budget",
              network_session.received_packets - start, c.count, frames,
              worst_wall * 1e3, worst_cpu * 1e3, frames ? total_wall / frames * 1e3 : 0.0);
  std::fflush(stdout);
  network_disconnect();
  server.stop();
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_ERROR;
  if (!network_init()) return 1;
  map_init();
  lifecycle_use(main_components());
  const flood_case cases[] = {
      {"2,000 extension lists of 255 entries", long_extension_list(), 2000},
      {"500,000 two-byte packets", packet_frame(PacketPlayerLeft{200}), 500000},
  };
  for (const bool behind_map : {false, true})
    for (const flood_case& c : cases) {
      run(c, true, behind_map);
      run(c, false, behind_map);
    }
  network_limits = {};
  return 0;
}
