#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// The largest UDP payload; bigger datagrams cannot exist.
constexpr size_t datagram_max = 65535;
// Datagrams read from one socket per poll, so that a flood on one side cannot starve the other.
constexpr int reads_per_poll = 256;

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// A non-blocking UDP socket bound to 127.0.0.1:port, closed with its owner.
class udp_socket {
 public:
  udp_socket() = default;
  udp_socket(const udp_socket&) = delete;
  udp_socket& operator=(const udp_socket&) = delete;
  // Leaves -1 behind, so the moved-from socket closes nothing when the clients vector grows and
  // moves its elements.
  udp_socket(udp_socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~udp_socket() {
    if (fd_ >= 0) close(fd_);
  }
  // Port 0 lets the kernel choose. After a failed bind the descriptor stays in fd_ until the
  // destructor closes it.
  bool bind_loopback(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const sockaddr_in a = loopback(port);
    return bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
    return ntohs(a.sin_port);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A client address and the socket that stands for it towards the server.
struct relay_client {
  sockaddr_in address{};
  udp_socket upstream;
};

// A datagram waiting for its time: sent from `socket` (the listening one or a client's upstream
// socket) to `to`.
struct held_datagram {
  clock_type::time_point due;
  uint64_t order = 0;  // arrival order, so that equal times keep it
  // Borrowed, not owned. It stays open because clients are not removed while the State lives.
  int socket = -1;
  sockaddr_in to{};
  std::vector<uint8_t> bytes;
};

// priority_queue keeps the greatest element on top, so "later" sorts as less. Of times 12 and 10
// the top is 10, and of equal times the lower order.
struct later {
  bool operator()(const held_datagram& a, const held_datagram& b) const {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

}  // namespace

struct Relay::State {
  RelayOptions options;
  udp_socket listener;
  std::vector<relay_client> clients;
  RelayFate fate[2];
  std::priority_queue<held_datagram, std::vector<held_datagram>, later> held;
  uint64_t arrivals = 0;
  // Shared by both read methods. take() copies the bytes out before the next recvfrom overwrites
  // them.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(datagram_max);
  mutable std::mutex counts_mutex;
  RelayCounts counts;

  explicit State(const RelayOptions& o) : options(o), fate{RelayFate(o, 0), RelayFate(o, 1)} {}

  void count(uint64_t (RelayCounts::*field)[2], RelayWay way) {
    std::lock_guard lock(counts_mutex);
    (counts.*field)[way]++;
  }

  // Decides the datagram's fate and holds it when it goes on.
  void take(RelayWay way, int from_socket, const sockaddr_in& to, size_t size) {
    count(&RelayCounts::received, way);
    // Drawn before the capacity check, so a full queue does not shift the draws of later
    // datagrams.
    const std::optional<double> delay = fate[way].next();
    if (!delay) {
      count(&RelayCounts::dropped, way);
      return;
    }
    if (held.size() >= options.max_held) {
      count(&RelayCounts::overflow, way);
      return;
    }
    // Whole microseconds keep fractions of a millisecond: 150.25 ms becomes 150250.
    const auto due = clock_type::now() + std::chrono::microseconds(int64_t(*delay * 1000.0));
    held.push({due, arrivals++, from_socket, to, std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(size))});
  }

  // Finds or adds the client. The pointer holds only until the next push_back, which may move the
  // vector. Null means the limit is reached or no socket could be bound.
  relay_client* client_of(const sockaddr_in& from) {
    for (relay_client& c : clients)
      if (same_address(c.address, from)) return &c;
    if (int(clients.size()) >= options.max_clients) return nullptr;
    relay_client c;
    c.address = from;
    if (!c.upstream.bind_loopback(0)) return nullptr;
    clients.push_back(std::move(c));
    return &clients.back();
  }

  void read_listener() {
    const sockaddr_in server = loopback(options.server_port);
    for (int i = 0; i < reads_per_poll; ++i) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(listener.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
      // Negative covers the empty non-blocking socket. A datagram of zero bytes gives 0 and is
      // still relayed.
      if (n < 0) return;
      relay_client* c = client_of(from);
      if (!c) {
        // Counted as overflow but not as received, since take() is not reached.
        count(&RelayCounts::overflow, RELAY_TO_SERVER);
        continue;
      }
      take(RELAY_TO_SERVER, c->upstream.fd(), server, size_t(n));
    }
  }

  // Only the server's answers are taken from an upstream socket: anything else is not relayed.
  void read_upstream(const relay_client& c) {
    const sockaddr_in server = loopback(options.server_port);
    for (int i = 0; i < reads_per_poll; ++i) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(c.upstream.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 0) return;
      if (!same_address(from, server)) continue;
      take(RELAY_TO_CLIENT, listener.fd(), c.address, size_t(n));
    }
  }

  void send_due() {
    const auto now = clock_type::now();
    while (!held.empty() && held.top().due <= now) {
      // Refers into the queue, so it must not be used after the pop.
      const held_datagram& d = held.top();
      // Only datagrams for clients leave through the listener, so the socket tells the direction.
      const RelayWay way = d.socket == listener.fd() ? RELAY_TO_CLIENT : RELAY_TO_SERVER;
      sendto(d.socket, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
      count(&RelayCounts::forwarded, way);
      held.pop();
    }
  }

  // Milliseconds until the next held datagram is due, at most `limit`.
  int wait_ms(int limit) const {
    if (held.empty()) return limit;
    // Rounded up: with 0.4 ms left, a wait of 0 would spin until the time came. An overdue
    // datagram gives a negative value, clamped to 0.
    const auto until = std::chrono::ceil<std::chrono::milliseconds>(held.top().due - clock_type::now()).count();
    return int(std::clamp<int64_t>(until, 0, limit));
  }
};

RelayFate::RelayFate(const RelayOptions& options, uint32_t stream)
    : delay_ms_(options.delay_ms),
      jitter_ms_(options.jitter_ms),
      drop_(options.drop),
      state_(uint64_t(options.seed) << 32 ^ (uint64_t(stream) * 0x9E3779B97F4A7C15ull) ^ 0x2545F4914F6CDD1Dull) {}

double RelayFate::uniform() {
  // splitmix64: every seed gives a full-period, well-mixed stream.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits fit a double exactly, so the result runs from 0 to just below 1.
  return double(z >> 11) * 0x1.0p-53;
}

std::optional<double> RelayFate::next() {
  // Both draws are made even for a dropped datagram, so each one uses exactly two and the drop
  // share does not shift later delays.
  const double drop_draw = uniform(), delay_draw = uniform();
  // The strict comparison makes a share of 0 drop nothing and a share of 1 drop everything.
  if (drop_draw < drop_) return std::nullopt;
  // Maps the draw to -1..1: with 150 ± 50, a draw of 0 gives 100 ms and 0.75 gives 175 ms.
  return std::max(0.0, delay_ms_ + (2.0 * delay_draw - 1.0) * jitter_ms_);
}

Relay::Relay() = default;

Relay::~Relay() { stop(); }

bool Relay::open(const RelayOptions& options, std::string& error) {
  // NaN compares false with every bound and would pass the range checks below.
  const bool finite = std::isfinite(options.delay_ms) && std::isfinite(options.jitter_ms) && std::isfinite(options.drop);
  if (!finite || options.delay_ms < 0 || options.delay_ms > 10000 || options.jitter_ms < 0 ||
      options.jitter_ms > options.delay_ms || options.drop < 0 || options.drop > 1) {
    error = "delay 0..10000 ms, jitter 0..delay, drop 0..1";
    return false;
  }
  if (options.max_held == 0 || options.max_held > 1000000 || options.max_clients < 1 || options.max_clients > 1024) {
    error = "held datagrams 1..1000000, clients 1..1024";
    return false;
  }
  // Kept local until the bind succeeds, so a failed open leaves state_ and port_ as they were.
  auto state = std::make_unique<State>(options);
  if (!state->listener.bind_loopback(options.listen_port)) {
    error = "cannot bind 127.0.0.1:" + std::to_string(options.listen_port);
    return false;
  }
  port_ = state->listener.port();
  state_ = std::move(state);
  return true;
}

// Needs a successful open(), as state_ is used unchecked.
void Relay::poll(int timeout_ms) {
  State& s = *state_;
  // Entry 0 is the listener and entry i belongs to clients[i - 1]; the loop below relies on that
  // order.
  std::vector<pollfd> fds{{s.listener.fd(), POLLIN, 0}};
  for (const relay_client& c : s.clients) fds.push_back({c.upstream.fd(), POLLIN, 0});
  ::poll(fds.data(), fds.size(), s.wait_ms(timeout_ms));
  if (fds[0].revents & POLLIN) s.read_listener();
  // Clients added just now have no entry yet; they are polled from the next call.
  for (size_t i = 1; i < fds.size(); ++i)
    if (fds[i].revents & POLLIN) s.read_upstream(s.clients[i - 1]);
  s.send_due();
}

void Relay::start() {
  thread_ = std::thread([this] {
    while (!stop_requested_.load()) poll(5);
  });
}

// The thread sees the flag after its current poll, which waits at most 5 ms for traffic.
void Relay::stop() {
  stop_requested_.store(true);
  if (thread_.joinable()) thread_.join();
}

RelayCounts Relay::counts() const {
  std::lock_guard lock(state_->counts_mutex);
  return state_->counts;
}
