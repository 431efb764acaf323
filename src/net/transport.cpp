#include "net/transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/log.h"

namespace {

using clock_type = std::chrono::steady_clock;

clock_type::duration seconds(double s) {
  return std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(s));
}

// Events one pass of the loop takes from one host at most, so queued commands are never kept
// waiting behind a flood.
constexpr int pass_events = 4096;
// How long the thread sleeps at most while a host is open: ENet's own timers (resends, pings,
// time-outs) run when it is serviced.
constexpr int timer_ms = 5;

// An order of the main thread, carried out by the network thread in the order given.
struct command {
  enum class kind : uint8_t { open, send, close };
  kind type = kind::send;
  uint64_t link = 0;
  ENetAddress address{};
  uint32_t version = 0;
  std::vector<uint8_t> bytes;
  uint8_t channel = 0;
  uint32_t flags = 0;
  transport_leave how = transport_leave::reset;
};

// What both threads use, under `lock`.
struct shared_state {
  std::mutex lock;
  std::vector<command> commands;
  bool stop = false;
  clock_type::time_point stop_by{};
  // The link the connection holds: the thread reports only its events.
  uint64_t live = 0;
  std::deque<transport_event> events;
  // Received packets of the live link not yet released by the connection.
  size_t held_packets = 0;
  size_t held_bytes = 0;
  transport_caps caps;
  size_t received_bytes = 0;
  clock_type::time_point last_heard{};
  int rtt = 0;
  // Polite disconnects asked for and not finished, and the finished ones not yet taken.
  int leaving = 0;
  std::vector<transport_left> left;

  bool full() const { return held_packets >= caps.packets || held_bytes >= caps.bytes; }
};

struct host_release {
  void operator()(ENetHost* host) const { enet_host_destroy(host); }
};
using host_ptr = std::unique_ptr<ENetHost, host_release>;

// A host of the network thread with its one peer.
struct host_link {
  uint64_t id = 0;
  host_ptr host;
  ENetPeer* peer = nullptr;
  // The server's disconnect came: the peer is gone and nothing more is read.
  bool ended = false;
  // The transport's stamp of the last thing received, as last seen.
  enet_uint32 ack_stamp = 0;
  // For a polite disconnect in the background: when it is given up, and whom it leaves.
  clock_type::time_point deadline{};
  std::string name;
};

std::string address_name(const ENetAddress& address) {
  char ip[64] = "?";
  enet_address_get_host_ip(&address, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(address.port);
}

class transport_thread {
 public:
  transport_thread() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~transport_thread() { stop(0); }
  transport_thread(const transport_thread&) = delete;
  transport_thread& operator=(const transport_thread&) = delete;

  bool start() {
    if (wake_fd_ < 0) return false;
    worker_ = std::thread([this] { run(); });
    return true;
  }

  void stop(double within) {
    if (worker_.joinable()) {
      {
        std::lock_guard guard(shared_.lock);
        shared_.stop = true;
        shared_.stop_by = clock_type::now() + seconds(within);
      }
      wake();
      worker_.join();
    }
    if (wake_fd_ >= 0) close(wake_fd_);
    wake_fd_ = -1;
  }

  void order(command c) {
    {
      std::lock_guard guard(shared_.lock);
      switch (c.type) {
        case command::kind::open:
          drop_live();
          shared_.live = c.link;
          break;
        case command::kind::close:
          if (shared_.live == c.link) drop_live();
          if (c.how == transport_leave::polite) shared_.leaving++;
          break;
        case command::kind::send:
          break;
      }
      shared_.commands.push_back(std::move(c));
    }
    wake();
  }

  shared_state& shared() { return shared_; }
  void wake() {
    const uint64_t one = 1;
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {
      // The counter is full: the thread is woken already.
    }
  }

 private:
  // Main thread, under the lock: what the thread kept for the live link goes.
  void drop_live() {
    shared_.live = 0;
    shared_.events.clear();
    shared_.held_packets = shared_.held_bytes = shared_.received_bytes = 0;
    shared_.last_heard = {};
    shared_.rtt = 0;
  }

  // The thread's loop: orders, the live host, the leaving ones, then a wait for any of them.
  void run() {
    for (;;) {
      std::vector<command> orders;
      bool stopping = false;
      {
        std::lock_guard guard(shared_.lock);
        orders.swap(shared_.commands);
        stopping = shared_.stop;
      }
      for (command& c : orders) carry_out(c);
      if (stopping) return finish();
      receive();
      serve_leaving(clock_type::time_point::max());
      wait();
    }
  }

  void carry_out(command& c) {
    switch (c.type) {
      case command::kind::open: return open(c);
      case command::kind::send: return send(c);
      case command::kind::close: return close_link(c.link, c.how);
    }
  }

  void open(const command& c) {
    if (current_.host) close_link(current_.id, transport_leave::reset);
    current_ = {};
    current_.id = c.link;
    current_.name = address_name(c.address);
    current_.host.reset(enet_host_create(nullptr, 1, 1, 0, 0));
    if (current_.host) {
      enet_host_compress_with_range_coder(current_.host.get());
      current_.peer = enet_host_connect(current_.host.get(), &c.address, 1, c.version);
    }
    if (!current_.peer) {
      // No socket or no peer: the connection hears of it as a refusal without a code.
      current_.host.reset();
      current_.ended = true;
      report({transport_event::kind::disconnect, 0, {}});
    }
  }

  void send(command& c) {
    if (c.link != current_.id || !current_.peer || current_.ended) return;
    ENetPacket* packet = enet_packet_create(c.bytes.data(), c.bytes.size(), c.flags);
    if (packet && enet_peer_send(current_.peer, c.channel, packet) != 0) enet_packet_destroy(packet);
  }

  void close_link(uint64_t id, transport_leave how) {
    const bool polite = how == transport_leave::polite;
    if (id != current_.id || !current_.host) return polite ? leave_finished() : void();
    host_link gone = std::move(current_);
    current_ = {};
    const bool standing = !gone.ended && gone.peer && gone.peer->state == ENET_PEER_STATE_CONNECTED;
    if (polite && standing) {
      enet_peer_disconnect(gone.peer, 0);
      gone.deadline = clock_type::now() + seconds(transport_leave_seconds);
      leaving_.push_back(std::move(gone));
      return;
    }
    if (standing && how != transport_leave::reset) enet_peer_disconnect_now(gone.peer, 0);
    else if (gone.peer && !gone.ended) enet_peer_reset(gone.peer);
    if (polite) leave_finished();
  }

  void leave_finished(transport_left outcome = {}) {
    std::lock_guard guard(shared_.lock);
    shared_.leaving--;
    if (!outcome.name.empty()) shared_.left.push_back(std::move(outcome));
  }

  // Reports an event of the live host; false when the queue has no room for more.
  bool report(transport_event e) {
    std::lock_guard guard(shared_.lock);
    if (shared_.live != current_.id) return true;
    shared_.last_heard = clock_type::now();
    if (e.type == transport_event::kind::receive) {
      shared_.held_packets++;
      shared_.held_bytes += e.bytes.size();
      shared_.received_bytes += e.bytes.size();
    }
    shared_.events.push_back(std::move(e));
    return !shared_.full();
  }

  bool room() {
    std::lock_guard guard(shared_.lock);
    return !shared_.full();
  }

  // Takes what the live host received, in order, while the queue has room; past the server's
  // disconnect nothing is read.
  void receive() {
    if (!current_.host || current_.ended) return;
    ENetHost* host = current_.host.get();
    bool serviced = false;
    if (room()) {
      ENetEvent event{};
      for (int n = 0; n < pass_events && !current_.ended; n++) {
        serviced = true;
        if (enet_host_service(host, &event, 0) <= 0) break;
        if (!take(event)) break;
      }
    }
    // Acknowledgements and sends go out even in a pass that read nothing.
    if (!serviced) enet_host_flush(host);
    note_link();
  }

  // One event of the live host; false when the queue is full.
  bool take(const ENetEvent& event) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: return report({transport_event::kind::connect, 0, {}});
      case ENET_EVENT_TYPE_RECEIVE: {
        transport_event e{transport_event::kind::receive, 0,
                          std::vector<uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength)};
        enet_packet_destroy(event.packet);
        return report(std::move(e));
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        current_.ended = true;
        current_.peer = nullptr;
        report({transport_event::kind::disconnect, event.data, {}});
        return false;
      default: return true;
    }
  }

  // The transport's acknowledgements count as hearing from the server; the round trip for the statistics.
  void note_link() {
    if (!current_.peer) return;
    const bool heard = current_.peer->lastReceiveTime != current_.ack_stamp;
    current_.ack_stamp = current_.peer->lastReceiveTime;
    std::lock_guard guard(shared_.lock);
    if (shared_.live != current_.id) return;
    if (heard) shared_.last_heard = clock_type::now();
    shared_.rtt = int(current_.peer->roundTripTime);
  }

  // The polite disconnects in the background: done at the server's acknowledgement, reset at
  // their deadline or at `limit`.
  void serve_leaving(clock_type::time_point limit) {
    const clock_type::time_point now = clock_type::now();
    for (auto it = leaving_.begin(); it != leaving_.end();) {
      const bool acknowledged = acknowledged_leave(*it);
      if (!acknowledged && now < std::min(it->deadline, limit)) {
        ++it;
        continue;
      }
      if (!acknowledged) enet_peer_reset(it->peer);
      transport_left outcome{it->name, acknowledged};
      it = leaving_.erase(it);
      leave_finished(std::move(outcome));
    }
  }

  bool acknowledged_leave(host_link& l) {
    ENetEvent event{};
    for (int n = 0; n < pass_events; n++) {
      if (enet_host_service(l.host.get(), &event, 0) <= 0) return false;
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      if (event.type == ENET_EVENT_TYPE_DISCONNECT) return true;
    }
    return false;
  }

  // Sleeps until an order, traffic on a host that may be read, or ENet's next timer.
  void wait(int timeout_ms = -1) {
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
    const bool live = current_.host && !current_.ended;
    if (live && room()) fds.push_back({current_.host->socket, POLLIN, 0});
    for (const host_link& l : leaving_) fds.push_back({l.host->socket, POLLIN, 0});
    if (live || !leaving_.empty()) timeout_ms = timeout_ms < 0 ? timer_ms : std::min(timeout_ms, timer_ms);
    poll(fds.data(), nfds_t(fds.size()), timeout_ms);
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      if (read(wake_fd_, &count, sizeof count) < 0) count = 0;
    }
  }

  // The end: the live link is left politely, the open disconnects get until the stop's bound.
  void finish() {
    clock_type::time_point by;
    {
      std::lock_guard guard(shared_.lock);
      by = shared_.stop_by;
      shared_.leaving++;
    }
    if (current_.host) close_link(current_.id, transport_leave::polite);
    else leave_finished();
    while (!leaving_.empty() && clock_type::now() < by) {
      serve_leaving(by);
      if (!leaving_.empty()) wait(1);
    }
    serve_leaving(clock_type::time_point::min());
  }

  shared_state shared_;
  int wake_fd_ = -1;
  std::thread worker_;
  // The thread's own.
  host_link current_;
  std::deque<host_link> leaving_;
};

// The running thread (main thread only).
std::unique_ptr<transport_thread> thread_running;

}  // namespace

bool transport_start() {
  if (thread_running) return true;
  auto t = std::make_unique<transport_thread>();
  if (!t->start()) {
    log_error("Could not start the network thread");
    return false;
  }
  thread_running = std::move(t);
  return true;
}

bool transport_running() { return thread_running != nullptr; }

std::vector<transport_left> transport_stop(double within) {
  if (!thread_running) return {};
  thread_running->stop(within);
  std::vector<transport_left> left = std::move(thread_running->shared().left);
  thread_running.reset();
  return left;
}

void transport_open(uint64_t link, const ENetAddress& address, uint32_t version, transport_caps caps) {
  if (!thread_running) return;
  command c;
  c.type = command::kind::open;
  c.link = link;
  c.address = address;
  c.version = version;
  {
    std::lock_guard guard(thread_running->shared().lock);
    thread_running->shared().caps = caps;
  }
  thread_running->order(std::move(c));
}

void transport_send(uint64_t link, std::vector<uint8_t> bytes, uint8_t channel, uint32_t flags) {
  if (!thread_running) return;
  command c;
  c.link = link;
  c.bytes = std::move(bytes);
  c.channel = channel;
  c.flags = flags;
  thread_running->order(std::move(c));
}

void transport_close(uint64_t link, transport_leave how) {
  if (!thread_running) return;
  command c;
  c.type = command::kind::close;
  c.link = link;
  c.how = how;
  thread_running->order(std::move(c));
}

transport_batch transport_take(uint64_t link, transport_caps caps) {
  transport_batch batch;
  if (!thread_running) return batch;
  shared_state& s = thread_running->shared();
  std::lock_guard guard(s.lock);
  s.caps = caps;
  if (s.live != link) return batch;
  batch.events.swap(s.events);
  batch.received_bytes = std::exchange(s.received_bytes, 0);
  batch.last_heard = s.last_heard;
  batch.rtt = s.rtt;
  return batch;
}

void transport_release(uint64_t link, size_t packets, size_t bytes) {
  if (!thread_running) return;
  shared_state& s = thread_running->shared();
  bool was_full = false;
  {
    std::lock_guard guard(s.lock);
    if (s.live != link) return;
    was_full = s.full();
    s.held_packets -= std::min(packets, s.held_packets);
    s.held_bytes -= std::min(bytes, s.held_bytes);
    was_full = was_full && !s.full();
  }
  if (was_full) thread_running->wake();
}

int transport_leaving() {
  if (!thread_running) return 0;
  std::lock_guard guard(thread_running->shared().lock);
  return thread_running->shared().leaving;
}

std::vector<transport_left> transport_take_left() {
  if (!thread_running) return {};
  std::lock_guard guard(thread_running->shared().lock);
  return std::exchange(thread_running->shared().left, {});
}
