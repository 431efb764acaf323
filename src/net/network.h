// Network connection: the one connection to a game server (its ENet host served by the network thread), the packet handler table, sends, statistics and disconnect reasons.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "net/packet.h"

// Default game server port.
inline constexpr uint16_t network_default_port = 32887;


// A receive handler: the payload after the id byte and its length.
using packet_handler = void (*)(const uint8_t* payload, size_t length);
// Handlers indexed by packet id; an empty entry means the id is not understood.
extern std::array<packet_handler, 256> packet_handlers;

// Logs a received packet that does not fit its layout (it is dropped).
void network_log_undecodable(int id, size_t length);

// Decodes the payload into its record and applies it; a payload that does not fit the
// layout is dropped with a line naming the id and length.
template <typename P, void (*Apply)(const P&)>
void network_handle(const uint8_t* payload, size_t length) {
  P packet;
  if (!packet_decode(std::span(payload, length), packet)) {
    network_log_undecodable(int(P::id), length);
    return;
  }
  Apply(packet);
}

// Installs `Apply` as the handler of packet P; the layers above register theirs after network_init.
template <typename P, void (*Apply)(const P&)>
void network_register_handler() {
  packet_handlers[P::id] = network_handle<P, Apply>;
}

// What the connection tells the layers above besides the lifecycle list; they fill the slots at
// start-up, empty ones are skipped. A map start and the end of a connection go through the list
// (lifecycle_map_start, lifecycle_disconnect).
struct network_hook_table {
  // A connection attempt got no answer.
  void (*no_response)() = nullptr;
  // The connect in progress ended: the server kept the client through its first second.
  void (*connected)() = nullptr;
  // The connect in progress ended without a connection (network_connect_failure says why).
  void (*connect_failed)() = nullptr;
  // After the received packets, while connected and in game: the local player's periodic sends.
  void (*periodic_sends)() = nullptr;
};
// The hooks of the connection.
extern network_hook_table network_hooks;

// Why the last connection ended: the server's announced or coded reason when the server ended
// it, "Connection lost" when it fell silent, why the client gave up, empty when the client left.
// Set before the lifecycle list hears of the end; it outlives the connection it tells of.
extern std::string network_end_reason;

// One second of traffic: bytes sent and received, smoothed round-trip time in ms.
struct network_stat {
  int sent = 0;
  int received = 0;
  int rtt = 0;
};

// What lives for one connection, from its connect until the end of its session, where it is
// wiped by assignment (so nothing of one server survives into the next).
struct network_connection {
  // 1 from a successful connect event until the disconnect; sends are skipped while 0.
  int connected = 0;
  // 1 once the server has spawned the local player; gates the periodic state sends.
  int in_game = 0;
  // Reason the server announced before disconnecting (at most 16 characters), empty when none.
  std::string kick_reason;
  // Packets dispatched since the connect.
  int received_packets = 0;
  // The last 40 seconds of traffic, newest first.
  std::array<network_stat, 40> stats{};
};
// The current connection.
extern network_connection network_session;

// How long the connection waits for what it expects, and what one update may spend on received
// packets (the program's; tests shorten them).
struct network_limit_table {
  // Nothing from the server, not even a transport acknowledgement, for this long: the connection
  // is lost.
  double silence_seconds = 5.0;
  // A map download with no map data for this long is given up (a big map on a slow link keeps
  // sending, so only a stalled one ends).
  double map_data_seconds = 30.0;
  // Received packets handled in one update, at most: by time and by count. What is left waits,
  // in order, for the next update.
  double frame_seconds = 0.002;
  int frame_packets = 4096;
  // Received packets taken from the transport but not yet handled, at most (bytes and count):
  // past them the transport keeps the rest and the server's sending is slowed by its flow control.
  size_t inbox_bytes = size_t(8) << 20;
  size_t inbox_packets = 16384;
};
extern network_limit_table network_limits;

// A parsed server address.
struct network_address {
  std::string host;  // dotted address or host name, at most 31 characters
  uint16_t port = network_default_port;
};

// Parses "zim://<host>[:<port>]" (the host may be a decimal 32-bit number); nothing when invalid.
std::optional<network_address> network_parse_address(const std::string& text);

// Start-up: initialises ENet, starts the network thread and fills the handler table. False when
// ENet or the thread fails.
bool network_init();

// The end of the network thread (at the end of the program): a server still connected is told
// the client leaves, and the disconnects still open get at most half a second for their
// acknowledgements. The session itself ends in network_disconnect; a connect started after this
// starts the thread again.
void network_stop();

// How the connect started last stands.
enum class network_connect_state : uint8_t {
  none,        // none was started, or it was cancelled
  connecting,  // looking the host up, waiting for the server's answer, or in the first second
  connected,   // the server kept the client through the first second
  failed,      // network_connect_failure says why
};

// Starts connecting to a zim:// address, offering protocol version 3, and version 4 after an
// answer that the version is wrong; leaves a connected server first. network_update advances it,
// never waiting. False (nothing started) when the address is invalid.
bool network_connect_start(const std::string& address);

// The state of the connect started last.
network_connect_state network_connect_status();

// "<host>:<port>" of the connect started last.
std::string network_connect_target();

// Why the last connect failed ("No response", the server's reason), empty when it did not.
const std::string& network_connect_failure();

// Gives the connect in progress up (a connection in its first second is dropped); nothing otherwise.
void network_connect_cancel();

// Whether a disconnect code tells that the server does not speak the protocol version offered:
// the one answer after which the other version is tried.
bool network_wrong_version(uint32_t code);

// Starts the connect and services it until it ends, for callers that may wait (tools, tests).
// True when connected.
bool network_connect(const std::string& address);

// Once per frame: advances a connect in progress (which serves the connection in its first
// second); otherwise statistics, received packets dispatched in arrival order within the frame's
// budget (the rest waits for the next call), the silence and stalled-download checks, the
// periodic sends. False when the connection ended in this call.
bool network_update();

// Queues one reliable packet (id byte + payload); nothing while not connected.
void network_send(uint8_t id, const uint8_t* payload, size_t length);

// Encodes and sends one packet record.
template <typename P>
void network_send_packet(const P& p) {
  std::vector<uint8_t> bytes = packet_encode(p);
  network_send(P::id, bytes.data(), bytes.size());
}

// How a call of network_disconnect went.
enum class network_leave {
  not_connected,  // nothing to leave: no connection, or the server had already ended it
  left,           // the session ended; the server is told in the background
};

// Leaves the server politely and tells the lifecycle list, never waiting: the network thread
// tells the server and waits up to 3 s for its acknowledgement in the background, while a new
// connect may start. A connect in progress is cancelled instead. Every way of leaving a server
// ends here or, when the server ends the connection, in the same end of the session inside
// network_update.
network_leave network_disconnect();

// Disconnects still waiting in the background for the server's acknowledgement (the finished
// ones are logged, here or in network_update).
int network_leaving();

// Hands one received packet (id byte first) to its handler, or logs it as invalid.
void network_dispatch(const uint8_t* data, size_t length);

// Stores the reason the server announced, from its protocol bytes (cut to 16 of them, decoded).
void network_set_kick_reason(const std::string& text);

// Asks to leave the server at once with `reason` (a handler that finds the server's data
// unusable): the update that dispatched the packet ends the session, the server told without a
// wait for its answer.
void network_give_up(std::string reason);

// Text of a disconnect code: the kick reason when one was announced, else the reason table.
std::string network_disconnect_reason(uint32_t code);

// The name of the system the client runs on ("Linux"), as the operating system reports it.
std::string network_system_name();

// The client's version reply: identifier, version 0.1.5 and the identification text
// "Cobalite (<system name>) <7-digit build revision>".
PacketVersionReply network_version_reply();

// The client's fixed extension list.
PacketExtensions network_extension_list();
