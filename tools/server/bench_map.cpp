// Figures for serving a map: CRC-32 and zlib compression of each real and generated map, and the
// time a loopback client needs from connecting to the state data. Run it inside tools/sandbox.
#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/file.h"
#include "base/log.h"
#include "net/packet.h"
#include "server.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds from connect to the state data for a client without the map cached; negative on failure.
double transfer_seconds(const std::string& path) {
  GameServer server;
  ServerOptions options;
  // Port 0 lets the system choose; server.port() below gives the real one.
  options.port = 0;
  options.map_path = path;
  if (!server.open(options)) return -1;
  server.start();
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  // The server's host uses the range coder too, and both ends must agree for packets to be
  // readable.
  enet_host_compress_with_range_coder(host);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = server.port();
  auto start = Clock::now();
  // The last argument is the connect data, which the server takes as the protocol version; it
  // accepts 3 and 4.
  ENetPeer* peer = enet_host_connect(host, &address, 1, 3);
  double result = -1;
  ENetEvent event;
  // Waits in steps of up to 100 ms and gives up after 20 seconds, leaving the result at -1.
  while (result < 0 && since(start) < 20.0 && enet_host_service(host, &event, 100) >= 0) {
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
    // The id is read before the packet is destroyed; an empty packet gets 0xFF.
    uint8_t id = event.packet->dataLength ? event.packet->data[0] : 0xFF;
    enet_packet_destroy(event.packet);
    if (id == PACKET_MAP_START) {
      // Answering 0 says the map is not cached, so the server sends all of it at once instead of
      // waiting for its reply timeout.
      std::vector<uint8_t> answer = packet_frame(PacketMapCached{0});
      enet_peer_send(peer, 0, enet_packet_create(answer.data(), answer.size(), ENET_PACKET_FLAG_RELIABLE));
    } else if (id == PACKET_STATE_DATA) {
      result = since(start);
    }
    event.type = ENET_EVENT_TYPE_NONE;
  }
  enet_peer_reset(peer);
  enet_host_destroy(host);
  server.stop();
  return result;
}

void measure(const std::filesystem::path& path) {
  std::optional<FileBytes> file = file_read(path.string());
  if (!file) return;
  constexpr int rounds = 5;
  double crc_s = 0, zlib_s = 0;
  size_t compressed = 0;
  for (int r = 0; r < rounds; r++) {
    auto t0 = Clock::now();
    // Volatile forces the result to be stored, so the timed call cannot be optimised away.
    volatile uint32_t crc = server_crc32(file->data(), file->size());
    (void)crc;
    auto t1 = Clock::now();
    compressed = server_zlib_compress(file->data(), file->size()).size();
    auto t2 = Clock::now();
    crc_s += std::chrono::duration<double>(t1 - t0).count();
    zlib_s += std::chrono::duration<double>(t2 - t1).count();
  }
  // The chunk count rounds up: 8193 bytes need 2 chunks of 8192. The CRC and zlib times are means
  // over the rounds, while the transfer runs once.
  std::printf("%-20s %8zu bytes -> %7zu compressed (%4.1f%%, %3zu chunks); crc32 %.2f ms, zlib %6.1f ms, "
              "loopback transfer %.0f ms\n",
              path.filename().c_str(), file->size(), compressed, 100.0 * double(compressed) / double(file->size()),
              (compressed + 8191) / 8192, 1000.0 * crc_s / rounds, 1000.0 * zlib_s / rounds,
              1000.0 * transfer_seconds(path.string()));
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // transfer_seconds creates an ENet host of its own, which needs the library initialised.
  if (enet_initialize() != 0) return 1;
  log_level = LOG_LEVEL_WARN;
  if (fs::is_directory(COBALITE_MAPS_DIR)) {
    for (const auto& entry : fs::directory_iterator(COBALITE_MAPS_DIR))
      if (entry.path().extension() == ".vxl") measure(entry.path());
  }
  measure(fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl");
  return 0;
}
