/*
 * Drives a game server on loopback through one ENet host with a single peer slot. After connect
 * succeeds, pump turns network events into Received entries in inbox_, and next, until, download
 * and drain take them out in arrival order. No background thread runs, so the inbox grows only
 * while one of those calls is pumping. peer_ is null when there is no link, which makes sending
 * and disconnecting do nothing. join runs the whole handshake on top of these, while the two free
 * functions work without a client.
 */
#include "test_client.h"

#include <chrono>

#include "net/map_download.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because callers cast the result to enet_uint32, where a negative value would become
// a wait of weeks. Less than 1 ms left also gives 0, which polls without blocking.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

TestClient::TestClient() {
  // The static runs enet_initialize once per process, however many clients are made. If it fails,
  // host_ stays null and connect returns false.
  static const bool ready = enet_initialize() == 0;
  if (!ready) return;
  host_ = enet_host_create(nullptr, 1, 1, 0, 0);
  // ENet packets are readable only when both ends use the same compressor, so the server's host
  // needs the range coder too.
  if (host_) enet_host_compress_with_range_coder(host_);
}

TestClient::~TestClient() {
  // Must come before the host is destroyed, since the peer lives in the host's memory.
  disconnect();
  if (host_) enet_host_destroy(host_);
}

bool TestClient::connect(uint16_t port, uint32_t version) {
  if (!host_) return false;
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = port;
  peer_ = enet_host_connect(host_, &address, 1, version);
  if (!peer_) return false;
  auto deadline = after(2.0);
  ENetEvent event;
  while (Clock::now() < deadline) {
    if (enet_host_service(host_, &event, enet_uint32(remaining_ms(deadline))) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) return true;
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  }
  // Frees the host's only peer slot; without this a later connect would find none available.
  enet_peer_reset(peer_);
  peer_ = nullptr;
  return false;
}

void TestClient::pump(int timeout_ms) {
  ENetEvent event;
  int wait = timeout_ms;
  while (host_ && enet_host_service(host_, &event, enet_uint32(wait)) > 0) {
    // Only the first call may block. The following ones collect what has already arrived and stop
    // as soon as nothing is left.
    wait = 0;
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      Received r;
      r.bytes.assign(event.packet->data, event.packet->data + event.packet->dataLength);
      inbox_.push_back(std::move(r));
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      inbox_.push_back(Received{true, event.data, {}});
      peer_ = nullptr;
    }
  }
}

std::optional<Received> TestClient::next(double timeout_s) {
  auto deadline = after(timeout_s);
  while (inbox_.empty()) {
    // Pumping comes before the deadline test, so even a timeout of 0 polls the network once.
    pump(std::min(remaining_ms(deadline), 50));
    if (inbox_.empty() && Clock::now() >= deadline) return std::nullopt;
  }
  Received r = std::move(inbox_.front());
  inbox_.pop_front();
  return r;
}

std::optional<Received> TestClient::until(uint8_t id, double timeout_s) {
  auto deadline = after(timeout_s);
  while (Clock::now() < deadline) {
    std::optional<Received> r = next(std::chrono::duration<double>(deadline - Clock::now()).count());
    // A disconnect also ends the search, because no further packet can follow; decode_as then
    // turns it into no result. Packets passed over here are gone from the inbox.
    if (r && (r->disconnect || r->id() == id)) return r;
  }
  return std::nullopt;
}

std::optional<PacketPlayerSpawn> TestClient::join(uint16_t port, int8_t team, uint8_t weapon,
                                                  const std::string& name) {
  if (!connect(port, 3)) return std::nullopt;
  std::optional<PacketMapStart> start = decode_as<PacketMapStart>(until(PACKET_MAP_START, 5));
  if (!start) return std::nullopt;
  if (start->long_form) send(PacketMapCached{0});
  std::vector<uint8_t> compressed;
  PacketStateData state;
  // The player info goes out only after the state data has ended the map transfer.
  if (!download(compressed, state, 20)) return std::nullopt;
  PacketPlayerInfo info;
  info.team = team;
  info.weapon = weapon;
  info.tool = 2;
  info.name = name;
  send(info);
  return decode_as<PacketPlayerSpawn>(until(PACKET_PLAYER_SPAWN, 5));
}

bool TestClient::download(std::vector<uint8_t>& compressed, PacketStateData& state, double timeout_s) {
  auto deadline = after(timeout_s);
  while (Clock::now() < deadline) {
    std::optional<Received> r = next(std::chrono::duration<double>(deadline - Clock::now()).count());
    if (!r || r->disconnect) return false;
    // Chunks are appended to whatever the caller passed in, and those already received stay there
    // when the download fails.
    if (r->id() == PACKET_MAP_CHUNK) compressed.insert(compressed.end(), r->payload().begin(), r->payload().end());
    if (r->id() == PACKET_STATE_DATA) return packet_decode(r->payload(), state);
  }
  return false;
}

std::vector<Received> TestClient::drain(double seconds) {
  auto deadline = after(seconds);
  while (Clock::now() < deadline) pump(std::min(remaining_ms(deadline), 20));
  std::vector<Received> all(inbox_.begin(), inbox_.end());
  inbox_.clear();
  return all;
}

void TestClient::send_bytes(const std::vector<uint8_t>& bytes) {
  if (!peer_) return;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  // A successful send hands the packet to ENet; after a failed one it still belongs to this
  // function.
  if (enet_peer_send(peer_, 0, packet) != 0) enet_packet_destroy(packet);
  // Pushes the packet out now, as the host is otherwise serviced only when the client next waits.
  enet_host_flush(host_);
}

void TestClient::disconnect() {
  if (!peer_) return;
  enet_peer_disconnect(peer_, 0);
  auto deadline = after(1.0);
  ENetEvent event;
  while (Clock::now() < deadline) {
    if (enet_host_service(host_, &event, enet_uint32(remaining_ms(deadline))) <= 0) continue;
    // Packets still in flight are dropped rather than queued, but each must be freed for the
    // closing handshake to go on without leaking.
    if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      peer_ = nullptr;
      return;
    }
  }
  enet_peer_reset(peer_);
  peer_ = nullptr;
}

std::optional<std::vector<uint8_t>> inflate_zlib(const std::vector<uint8_t>& stream) {
  MapInflateResult inflated = map_inflate(stream.data(), stream.size());
  if (inflated.error) return std::nullopt;
  return std::move(inflated.bytes);
}

std::optional<std::string> udp_exchange(uint16_t port, const std::string& request, double timeout_s) {
  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (socket == ENET_SOCKET_NULL) return std::nullopt;
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = port;
  ENetBuffer out{const_cast<char*>(request.data()), request.size()};
  enet_socket_send(socket, &to, &out, 1);
  std::optional<std::string> reply;
  auto deadline = after(timeout_s);
  while (!reply && Clock::now() < deadline) {
    enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
    if (enet_socket_wait(socket, &wait, enet_uint32(remaining_ms(deadline))) != 0 ||
        !(wait & ENET_SOCKET_WAIT_RECEIVE))
      continue;
    char data[1024];
    ENetBuffer in{data, sizeof data};
    ENetAddress from{};
    int got = enet_socket_receive(socket, &from, &in, 1);
    if (got > 0) reply = std::string(data, size_t(got));
  }
  enet_socket_destroy(socket);
  return reply;
}
