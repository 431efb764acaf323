// Server pings and LAN discovery: the two UDP threads, their job channels, and the results they put into the server list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/serverlist.h"
#include "base/list.h"

// A server to ping: its numeric IPv4 address (dotted text), port and identifier (at most 63 characters).
struct ping_host {
  std::string host;
  uint16_t port = 0;
  std::string identifier;
};

// Result callback: a LAN entry (seconds and identifier unused), or a ping of `seconds` for `identifier`.
using ping_result = void (*)(const server_entry* entry, float seconds, const char* identifier);

// One job of a ping thread.
struct ping_job {
  std::shared_ptr<const std::vector<ping_host>> targets;  // none for LAN jobs
  ping_result result = nullptr;
  bool stop = false;  // the thread ends when it takes this job
};

// The job channels of the ping thread and the LAN thread.
extern channel<ping_job> ping_jobs;
extern channel<ping_job> lan_jobs;

// Ping timing: each round waits this long, then resends to the silent servers; three rounds.
inline constexpr double ping_round_seconds = 2.5;
inline constexpr int ping_rounds = 3;
// LAN discovery: "HELLOLAN" to the broadcast address on ports first … first + count - 1, replies for 8 s.
inline constexpr uint16_t ping_lan_default_port = 32882;
inline constexpr int ping_lan_port_count = 10;
inline constexpr double ping_lan_seconds = 8.0;
// Largest datagram read, and most LAN servers one discovery lists.
inline constexpr size_t ping_datagram_max = 512;
inline constexpr int ping_lan_entry_limit = 64;

// First port of the LAN broadcast; set before ping_init (tests move it off the game's ports).
extern uint16_t ping_lan_port;

// Start-up: both sockets and both threads. False (logged) when a socket cannot be made.
bool ping_init();

// Shutdown: empties both channels, queues a stop job in each, ends the running jobs early and joins the threads.
void ping_stop();

// Empties both channels and queues a ping job for `targets` and a LAN discovery job, both reporting to
// server_list_update.
void ping_queue(std::vector<ping_host> targets);

// The host and port a listed identifier is pinged at: the text after "zim://", port after a ":" (32887
// without one), the host dotted when it has a ".", else a decimal 32-bit number lowest byte first.
// Nothing when there is no "zim://" or the address is not numeric (names are never looked up).
std::optional<ping_host> ping_target_of(const std::string& identifier);

// True when a datagram is a ping reply: it begins with "HI", and a third byte, if any, is 0.
bool ping_is_reply(const uint8_t* data, size_t length);

// The entry a LAN reply describes (a JSON object, byte-order mark skipped) from sender host (network
// order bytes read as a little-endian number) and port; nothing when it is no JSON object.
std::optional<server_entry> ping_parse_lan_reply(const uint8_t* data, size_t length, uint32_t host, uint16_t port);

// Result callback of both threads: appends a LAN entry, or sets the ping of the first entry with the
// identifier to ceil(seconds * 1000) ms; then sorts the list in the default order. Takes serverlist.lock.
void server_list_update(const server_entry* entry, float seconds, const char* identifier);
