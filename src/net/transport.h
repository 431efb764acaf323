// The network thread: it owns every ENet host of the client, receives into a bounded ordered queue, sends what the connection queues and finishes polite disconnects in the background.
#pragma once

#include <enet/enet.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Everything here but the thread's own loop runs on the main thread. A link is one ENet host with
// its one peer to a server, named by a number the connection chooses (never 0); what the thread
// reports of a link the connection has let go of is dropped, so nothing of one link reaches the
// next.

// What the thread saw on a link, in the order ENet reported it.
struct transport_event {
  enum class kind : uint8_t { connect, receive, disconnect };
  kind type = kind::receive;
  uint32_t code = 0;           // disconnect: the server's code (0 when it gave none)
  std::vector<uint8_t> bytes;  // receive: the packet, id byte first
};

// How a link is let go of.
enum class transport_leave : uint8_t {
  reset,   // at once, the server not told (it is gone, or never answered)
  now,     // the server told once, not waited for
  polite,  // the server told, its acknowledgement awaited in the background (transport_leave_seconds)
};

// How long a polite disconnect waits for the server's acknowledgement in the background, and how
// long the end of the program waits for the ones still open.
inline constexpr double transport_leave_seconds = 3.0;
inline constexpr double transport_quit_seconds = 0.5;

// The received packets the queue (with what the connection took but has not handled yet) may
// hold: past them the thread stops reading the socket, so the server's flow control slows it.
struct transport_caps {
  size_t packets = 16384;
  size_t bytes = size_t(8) << 20;
};

// What transport_take hands over.
struct transport_batch {
  std::deque<transport_event> events;
  // Bytes of the packets received since the last take.
  size_t received_bytes = 0;
  // When the server was last heard from (an event or a transport acknowledgement), epoch when not yet.
  std::chrono::steady_clock::time_point last_heard{};
  // The transport's smoothed round-trip time in ms.
  int rtt = 0;
};

// A polite disconnect that finished: whom it left ("<address>:<port>") and whether the server
// acknowledged it before its deadline.
struct transport_left {
  std::string name;
  bool acknowledged = false;
};

// Starts the thread (nothing when it runs). False when it cannot be started.
bool transport_start();
// Whether the thread runs.
bool transport_running();
// Ends the thread: a link still open is left politely; the thread waits at most `seconds` for the
// open disconnects' acknowledgements, resets what is left and is joined. The disconnects finished
// and not yet taken (see transport_take_left); nothing when it does not run.
std::vector<transport_left> transport_stop(double seconds = transport_quit_seconds);

// Opens link `link` from a fresh host to `address`, offering `version`; its events follow.
void transport_open(uint64_t link, const ENetAddress& address, uint32_t version, transport_caps caps);
// Queues one packet (id byte first) on the link, reliable on channel 0 unless told otherwise.
void transport_send(uint64_t link, std::vector<uint8_t> bytes, uint8_t channel = 0,
                    uint32_t flags = ENET_PACKET_FLAG_RELIABLE);
// Lets the link go (its events not yet taken are dropped with it).
void transport_close(uint64_t link, transport_leave how);
// Takes the events of `link` received so far, in order, and tells the thread the caps to keep.
transport_batch transport_take(uint64_t link, transport_caps caps);
// The connection handled `packets` taken packets of `bytes` in all: room for as many again.
void transport_release(uint64_t link, size_t packets, size_t bytes);
// Polite disconnects still waiting for their acknowledgement in the background.
int transport_leaving();
// The disconnects finished since the last call, in the order they finished.
std::vector<transport_left> transport_take_left();
