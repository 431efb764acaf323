// Helpers of the server browser tests: a fresh browser state, bounded pumping of the requests, log
// capture, stand-in game servers and scripted UDP responders.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/ping.h"
#include "browser/serverlist.h"
#include "config/config.h"
#include "dead_address.h"
#include "listservice.h"
#include "server.h"

// Runs serverlist_update every 5 ms until `done` holds; bounded by `limit`.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    serverlist_update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Runs `f` and returns what it logged.
template <typename F>
std::string logged(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A copy of the server list taken under its lock.
inline std::vector<server_entry> list_snapshot() {
  std::lock_guard lock(serverlist.lock);
  return serverlist.entries;
}

// The entry with `identifier` in a snapshot, or nullptr.
inline const server_entry* find_entry(const std::vector<server_entry>& list, const std::string& identifier) {
  for (const server_entry& e : list)
    if (identifier == e.identifier.data()) return &e;
  return nullptr;
}

// Everything the browser keeps between refreshes back at its start; the browser's clients all point at
// `service` when one is given. Every test runs inside tools/sandbox (LAN broadcasts stay in its namespace).
class BrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("COBALITE_SANDBOXED") == nullptr) GTEST_SKIP() << "needs tools/sandbox (broadcasts)";
    settings_reset();
    settings.http_connect_timeout = 3;
    settings.http_timeout = 5;
    serverlist_hooks.upload_image = nullptr;
    serverlist.news_loaded = false;
    serverlist.news.clear();
    serverlist.version_outdated = false;
    serverlist.list_request.reset();
    serverlist.version_request.reset();
    serverlist.news_request.reset();
    {
      std::lock_guard lock(serverlist.lock);
      serverlist.entries.clear();
      serverlist.count = 0;
    }
  }
  void TearDown() override {
    ping_stop();
    serverlist.list_request.reset();
    serverlist.version_request.reset();
    serverlist.news_request.reset();
    for (auto& s : servers) s->stop();
    if (service) service->stop();
  }

  // Starts the list service with `options` and points every service setting at it.
  void serve(ListServiceOptions options) {
    service = std::make_unique<ListService>();
    ASSERT_TRUE(service->open(options));
    settings.list_service = settings.version_service = settings.news_service = service->address();
  }

  // Starts a stand-in game server (64 KiB of filler as its map) on `bind`:`port` (0: a free port).
  GameServer& game_server(const std::string& name, const std::string& bind = "127.0.0.1", uint16_t port = 0) {
    ServerOptions o;
    o.bind_address = bind;
    o.port = port;
    o.name = name;
    o.map_name = "filler";
    o.map_bytes = std::vector<uint8_t>(64 * 1024, 0x42);
    auto server = std::make_unique<GameServer>();
    EXPECT_TRUE(server->open(o));
    server->start();
    servers.push_back(std::move(server));
    return *servers.back();
  }

  std::unique_ptr<ListService> service;
  std::vector<std::unique_ptr<GameServer>> servers;
};

// A UDP socket on `bind`:`port` that answers each datagram through a script, on a thread of its own,
// until destroyed. The script gets the datagram and its sender and may send anything through the socket.
class UdpResponder {
 public:
  using script = std::function<void(int socket, const std::string& datagram, const sockaddr_in& from, int index)>;

  UdpResponder(script s, const char* bind = "127.0.0.1", uint16_t port = 0) : script_(std::move(s)) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int yes = 1;
    setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, bind, &a.sin_addr);
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~UdpResponder() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }
  uint16_t port() const { return port_; }
  int received() const { return received_; }

  // Sends `bytes` from `socket` to `to`.
  static void send(int socket, const std::string& bytes, const sockaddr_in& to) {
    ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got < 0) continue;
      script_(socket_, std::string(buffer, size_t(got)), from, received_++);
    }
  }

  script script_;
  int socket_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};
