// A slow, lossy UDP link on loopback: the relay forwards datagrams between its clients and one
// server on 127.0.0.1, holding each for a delay drawn around a mean and dropping a share of them,
// each way on its own, so the game can be played over a bad connection without leaving the machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Everything the relay is started with.
struct RelayOptions {
  uint16_t listen_port = 0;      // on 127.0.0.1; 0 picks a free port (see Relay::port)
  uint16_t server_port = 32887;  // the server on 127.0.0.1
  double delay_ms = 150;         // mean delay of each datagram
  double jitter_ms = 50;         // each delay is drawn evenly from mean ± jitter
  double drop = 0.05;            // share of datagrams dropped (each way), 0..1
  uint32_t seed = 1;             // the draws repeat for the same seed
  size_t max_held = 4096;        // datagrams held at once; more are dropped (and counted)
  int max_clients = 8;           // client addresses served; datagrams of further ones are dropped
};

// The relay's direction of a datagram, as an index into RelayCounts.
enum RelayWay : int { RELAY_TO_SERVER = 0, RELAY_TO_CLIENT = 1 };

// What happened to the datagrams so far, per direction.
struct RelayCounts {
  uint64_t received[2] = {0, 0};
  uint64_t forwarded[2] = {0, 0};
  uint64_t dropped[2] = {0, 0};   // by the drop share
  uint64_t overflow[2] = {0, 0};  // beyond max_held or max_clients
};

// The fate of each datagram, from a seeded generator: dropped, or held for a delay. Pure, so the
// link's statistics can be checked without a clock.
class RelayFate {
 public:
  RelayFate(const RelayOptions& options, uint32_t stream);
  // Nothing when the datagram is dropped, else its delay in milliseconds.
  std::optional<double> next();

 private:
  double uniform();  // [0, 1)
  double delay_ms_, jitter_ms_, drop_;
  uint64_t state_;
};

// The relay. Drive it with poll() from one thread or with start()/stop() on its own thread;
// counts() may be read from any thread.
class Relay {
 public:
  Relay();
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Checks the options and binds 127.0.0.1:listen_port; false (with the reason in `error`) on failure.
  bool open(const RelayOptions& options, std::string& error);
  uint16_t port() const { return port_; }
  // Receives what arrived and sends what is due, waiting at most `timeout_ms` for traffic.
  void poll(int timeout_ms);
  void start();
  // Ends the thread from start() (idempotent); datagrams still held are discarded.
  void stop();
  RelayCounts counts() const;

  struct State;  // sockets, clients and held datagrams, private to the implementation

 private:
  std::unique_ptr<State> state_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::thread thread_;
};

// Command-line entry of the cobalite-relay program; returns its exit status.
int relay_main(int argc, char** argv);
