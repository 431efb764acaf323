// A minimal ENet game client for driving the stand-in server on loopback; every wait is bounded.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/packet.h"

// What the client received: a packet (id byte + payload) or the server's disconnect.
struct Received {
  bool disconnect = false;
  uint32_t data = 0;  // disconnect code
  std::vector<uint8_t> bytes;

  uint8_t id() const { return bytes.empty() ? 0xFF : bytes[0]; }
  std::span<const uint8_t> payload() const { return std::span<const uint8_t>(bytes).subspan(bytes.empty() ? 0 : 1); }
};

class TestClient {
 public:
  TestClient();
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Connects to 127.0.0.1:port offering `version`; false when no connect event comes within 2 s.
  bool connect(uint16_t port, uint32_t version);
  // The next packet or disconnect within `timeout_s`.
  std::optional<Received> next(double timeout_s);
  // Skips ahead to the first packet with `id` (or a disconnect) within `timeout_s`.
  std::optional<Received> until(uint8_t id, double timeout_s);
  // Receives map chunks up to the state data; false on a disconnect or a timeout.
  bool download(std::vector<uint8_t>& compressed, PacketStateData& state, double timeout_s);
  // Connects, takes the map (answering a long map start as not cached) and joins `team` holding
  // the weapon `weapon` under `name`; the spawn the server answers with, or none.
  std::optional<PacketPlayerSpawn> join(uint16_t port, int8_t team, uint8_t weapon, const std::string& name);
  // Everything received within `seconds`, waiting the whole time.
  std::vector<Received> drain(double seconds);

  void send_bytes(const std::vector<uint8_t>& bytes);
  template <typename P>
  void send(const P& p) {
    send_bytes(packet_frame(p));
  }
  // Polite disconnect, waiting at most 1 s for it to complete.
  void disconnect();

 private:
  void pump(int timeout_ms);

  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  std::deque<Received> inbox_;
};

// Decodes a received packet as record P; nothing when the id or the layout does not match.
template <typename P>
std::optional<P> decode_as(const std::optional<Received>& r) {
  P out;
  if (!r || r->disconnect || r->id() != P::id || !packet_decode(r->payload(), out)) return std::nullopt;
  return out;
}

// Inflates a complete zlib stream the way the client does (map_inflate); nothing when it is not one
// or inflates beyond the largest map.
std::optional<std::vector<uint8_t>> inflate_zlib(const std::vector<uint8_t>& stream);

// Sends one datagram to 127.0.0.1:port and returns the first reply within `timeout_s`, if any.
std::optional<std::string> udp_exchange(uint16_t port, const std::string& request, double timeout_s);
