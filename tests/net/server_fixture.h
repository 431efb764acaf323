// The fixture of the tests that connect the client to the stand-in server over loopback: a
// private map cache folder, the server on a free port, and bounded pumping of the connection.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "net_test_util.h"
#include "server.h"

// Runs network_update each 2 ms until `done` holds or the connection ends; bounded by `limit`.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    if (!network_update()) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

class ServedClient : public testing::Test {
 protected:
  void SetUp() override {
    network_start();
    cache = std::filesystem::path(testing::TempDir()) / ("net-cache-" + std::to_string(getpid()));
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache);
    map_cache_dir = cache.string();
  }
  void TearDown() override {
    network_disconnect();
    if (server) server->stop();
    map_cache_dir = "cache";
    std::filesystem::remove_all(cache);
  }

  // Opens and starts a new server on a free loopback port with `o` (64 KiB of filler as the
  // map when `o` names none).
  void serve(ServerOptions o) {
    if (server) server->stop();
    server = std::make_unique<GameServer>();
    o.bind_address = "127.0.0.1";
    o.port = 0;
    if (o.map_path.empty() && o.map_bytes.empty()) o.map_bytes = std::vector<uint8_t>(64 * 1024, 0x42);
    ASSERT_TRUE(server->open(o));
    server->start();
  }
  std::string address() const { return "zim://127.0.0.1:" + std::to_string(server->port()); }

  // Connects and waits until the map transfer has ended with the state data.
  void connect_and_load() {
    ASSERT_TRUE(network_connect(address()));
    ASSERT_TRUE(pump_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }, std::chrono::seconds(30)));
  }

  std::unique_ptr<GameServer> server;
  std::filesystem::path cache;
};
