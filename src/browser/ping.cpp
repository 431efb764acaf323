/*
 * Measures how fast listed servers answer and finds servers on the local network, on two threads
 * that each own a UDP socket and a job channel. ping_queue replaces the waiting jobs; each thread
 * runs its jobs one after another and reports through the job's callback, which changes the shared
 * server list under its lock. ping_init must come before jobs can run. ping_stop raises a flag
 * that the waits check, then queues a stop job for each thread and joins both, after which
 * ping_init may start them again.
 */
#include "browser/ping.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "base/text_codec.h"

channel<ping_job> ping_jobs{4};
channel<ping_job> lan_jobs{4};
uint16_t ping_lan_port = ping_lan_default_port;

namespace {

ENetSocket ping_socket = ENET_SOCKET_NULL;
ENetSocket lan_socket = ENET_SOCKET_NULL;
std::thread ping_worker;
std::thread lan_worker;
// Set by ping_stop: running jobs end at their next wait instead of finishing their rounds.
std::atomic<bool> ping_stopping{false};

// Longest single wait, so that a stop request is seen soon.
constexpr double wait_slice = 0.1;

// The steady clock never jumps when the system time is set, so deadlines and measured pings stay
// right.
double ping_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Identifies a server by the sender address of its datagrams. The named padding fills the struct
// to 8 bytes, so equal keys are also equal byte for byte.
struct ping_key {
  uint32_t host = 0;
  uint16_t port = 0;
  uint16_t padding = 0;
  bool operator==(const ping_key&) const = default;
};

struct ping_target {
  ENetAddress address{};
  std::string identifier;
  double sent = 0;
};

using ping_table = hash_table<ping_key, ping_target>;

// Waits until `socket` is readable (true) or the deadline passes or a stop is requested (false).
bool wait_readable(ENetSocket socket, double deadline) {
  // Each pass waits at most wait_slice: with 0.25 s left the waits are about 100, 100 and 50 ms,
  // and the stop flag is read before each.
  while (!ping_stopping) {
    const double remaining = deadline - ping_now();
    if (remaining <= 0) return false;
    // ENet overwrites `condition` with what happened, so it is set afresh for every wait.
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    const int timeout_ms = int(std::min(remaining, wait_slice) * 1000);
    if (enet_socket_wait(socket, &condition, enet_uint32(timeout_ms)) != 0) {
      // A failing wait may return at once; the pause keeps the loop from spinning until the
      // deadline.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (condition & ENET_SOCKET_WAIT_RECEIVE) return true;
  }
  return false;
}

// One waiting datagram and its sender; its length, or 0 when none is waiting (or it was too long).
int receive(ENetSocket socket, ENetAddress& from, uint8_t (&data)[ping_datagram_max]) {
  ENetBuffer buffer;
  buffer.data = data;
  buffer.dataLength = sizeof data;
  // The socket is non-blocking, so an empty queue returns at once and ends the callers' drain
  // loops. Errors are folded into 0 as well; datagrams still queued make the next wait return
  // immediately.
  const int length = enet_socket_receive(socket, &from, &buffer, 1);
  return length > 0 ? length : 0;
}

void send_text(ENetSocket socket, const ENetAddress& to, const char* text) {
  ENetBuffer buffer;
  // ENet's buffer takes a non-const pointer, but sending only reads it. The terminating zero is
  // not sent.
  buffer.data = const_cast<char*>(text);
  buffer.dataLength = std::strlen(text);
  enet_socket_send(socket, &to, &buffer, 1);
}

void send_hello(ping_table& table, int round) {
  table.for_each([round](const ping_key&, ping_target& target) {
    if (round >= 1) log_warn("Ping timeout on %s, retrying (%i)", target.identifier.c_str(), round);
    // Taken after the log call and just before the send, so logging time is not counted. A resend
    // overwrites it: the ping runs from the latest hello.
    target.sent = ping_now();
    send_text(ping_socket, target.address, "HELLO");
  });
}

ping_table resolve_targets(const std::vector<ping_host>& hosts) {
  ping_table table(64);
  for (const ping_host& host : hosts) {
    if (ping_stopping) break;
    ping_target target;
    // A host that ENet cannot turn into an address is left out, so it gets no hello and no result.
    if (enet_address_set_host(&target.address, host.host.c_str()) != 0) continue;
    target.address.port = host.port;
    target.identifier = host.identifier.substr(0, 63);
    table.put(ping_key{target.address.host, target.address.port}, target);
  }
  return table;
}

// Hands every waiting reply of a target to the callback and drops that target.
void take_replies(ping_table& table, ping_result result) {
  uint8_t data[ping_datagram_max];
  ENetAddress from{};
  // Bounded per wake-up so that a flood cannot keep the thread from its clock.
  for (int i = 0; i < 256; i++) {
    const int length = receive(ping_socket, from, data);
    if (length == 0) return;
    const ping_key key{from.host, from.port};
    ping_target* target = table.get(key);
    // Strangers and malformed replies are skipped. So is a second reply from the same server,
    // because its target was removed after the first.
    if (!target || !ping_is_reply(data, size_t(length))) continue;
    // The callback must run before the removal: `target` points into the table, and its identifier
    // goes away with it.
    result(nullptr, float(ping_now() - target->sent), target->identifier.c_str());
    table.remove_if([&key](const ping_key& k, const ping_target&) { return k == key; });
  }
}

void run_ping_job(const ping_job& job) {
  if (!job.targets) return;
  ping_table table = resolve_targets(*job.targets);
  if (table.count() == 0) return;
  send_hello(table, 0);
  for (int round = 0; round < ping_rounds; round++) {
    // The deadline is fixed per round, so replies do not extend it. With 2.5 s a round, silent
    // servers hold the job for about 7.5 s; it ends early once the table is empty.
    const double deadline = ping_now() + ping_round_seconds;
    while (table.count() > 0 && wait_readable(ping_socket, deadline)) take_replies(table, job.result);
    if (table.count() == 0 || ping_stopping) return;
    send_hello(table, round);
  }
  log_warn("Some servers did not reply to ping requests");
}

uint32_t little_endian_host(const ENetAddress& address) {
  uint8_t bytes[4];
  std::memcpy(bytes, &address.host, 4);
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void run_lan_job(const ping_job& job) {
  for (int i = 0; i < ping_lan_port_count; i++) {
    ENetAddress to{};
    to.host = ENET_HOST_BROADCAST;
    to.port = uint16_t(ping_lan_port + i);
    send_text(lan_socket, to, "HELLOLAN");
  }
  // All LAN pings are measured from here, after the last broadcast, since one hello serves every
  // server.
  const double start = ping_now();
  std::vector<ping_key> seen;
  bool warned = false;
  uint8_t data[ping_datagram_max];
  while (wait_readable(lan_socket, start + ping_lan_seconds)) {
    ENetAddress from{};
    for (int i = 0; i < 256; i++) {
      const int length = receive(lan_socket, from, data);
      if (length == 0) break;
      const ping_key key{from.host, from.port};
      // A server that heard the broadcast twice (on two interfaces) is listed once.
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      std::optional<server_entry> entry =
          ping_parse_lan_reply(data, size_t(length), little_endian_host(from), from.port);
      if (!entry) continue;
      // Checked after parsing, so only real entries count towards the limit. Further replies are
      // still read, to drain the socket.
      if (seen.size() >= size_t(ping_lan_entry_limit)) {
        if (!warned) log_warn("More than %i local servers answered, the rest are ignored", ping_lan_entry_limit);
        warned = true;
        continue;
      }
      seen.push_back(key);
      // Rounded up to whole milliseconds, 12.3 ms giving 13, and capped before the conversion,
      // since a double beyond int's range has no defined result.
      entry->ping = int(std::min(std::ceil((ping_now() - start) * 1000.0), double(INT_MAX)));
      job.result(&*entry, 0.0f, nullptr);
    }
  }
  if (seen.empty()) log_info("No local servers found");
}

// Body of both threads. The thread closes its own socket on the way out, so no job can be using it
// then; `socket` refers to the global, which is reset for a later ping_init.
void thread_body(channel<ping_job>& jobs, void (*run)(const ping_job&), ENetSocket& socket) {
  for (;;) {
    ping_job job = jobs.take();
    if (job.stop) break;
    if (!ping_stopping && job.result) run(job);
  }
  enet_socket_destroy(socket);
  socket = ENET_SOCKET_NULL;
}

ENetSocket open_socket(bool broadcast) {
  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (socket == ENET_SOCKET_NULL) return socket;
  enet_socket_set_option(socket, ENET_SOCKOPT_NONBLOCK, 1);
  // The system refuses to send to the broadcast address unless this option is set.
  if (broadcast) enet_socket_set_option(socket, ENET_SOCKOPT_BROADCAST, 1);
  return socket;
}

}  // namespace

bool ping_init() {
  // ping_stop joins the thread, so joinable means already running; a second call changes nothing.
  if (ping_worker.joinable()) return true;
  if (enet_initialize() != 0) {
    log_error("Could not initialise ENet for pings");
    return false;
  }
  // Cleared before the threads start; left over from an earlier ping_stop, it would make them skip
  // every job.
  ping_stopping = false;
  ping_socket = open_socket(false);
  lan_socket = open_socket(true);
  if (ping_socket == ENET_SOCKET_NULL || lan_socket == ENET_SOCKET_NULL) {
    log_error("Could not create the ping sockets");
    if (ping_socket != ENET_SOCKET_NULL) enet_socket_destroy(ping_socket);
    if (lan_socket != ENET_SOCKET_NULL) enet_socket_destroy(lan_socket);
    ping_socket = lan_socket = ENET_SOCKET_NULL;
    return false;
  }
  ping_worker = std::thread(thread_body, std::ref(ping_jobs), run_ping_job, std::ref(ping_socket));
  lan_worker = std::thread(thread_body, std::ref(lan_jobs), run_lan_job, std::ref(lan_socket));
  return true;
}

void ping_stop() {
  // The flag goes up first so that a running job gives up at its next wait, within about 0.1 s,
  // and the thread reaches the stop job.
  ping_stopping = true;
  ping_jobs.clear();
  lan_jobs.clear();
  ping_jobs.put(ping_job{nullptr, nullptr, true});
  lan_jobs.put(ping_job{nullptr, nullptr, true});
  if (ping_worker.joinable()) ping_worker.join();
  if (lan_worker.joinable()) lan_worker.join();
  // Removes stop jobs nobody took, as when the threads were never started; otherwise the next
  // ping_init would start threads that end at once.
  ping_jobs.clear();
  lan_jobs.clear();
}

void ping_queue(std::vector<ping_host> targets) {
  // Only waiting jobs are dropped. One already taken runs on, and the new job follows it.
  ping_jobs.clear();
  lan_jobs.clear();
  ping_jobs.put(ping_job{std::make_shared<const std::vector<ping_host>>(std::move(targets)), server_list_update, false});
  lan_jobs.put(ping_job{nullptr, server_list_update, false});
}

std::optional<ping_host> ping_target_of(const std::string& identifier) {
  const size_t scheme = identifier.find("zim://");
  if (scheme == std::string::npos) return std::nullopt;
  const std::string rest = identifier.substr(scheme + 6);
  const size_t colon = rest.find(':');
  ping_host target;
  target.identifier = identifier.substr(0, 63);
  target.port = 32887;
  if (colon != std::string::npos) {
    unsigned long port = 0;
    size_t digits = 0;
    // Stops at the first non-digit or once the value passes 65535, so it cannot overflow:
    // "99999999" stops at 99999 and is refused below.
    for (size_t i = colon + 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && port <= 65535; i++, digits++)
      port = port * 10 + unsigned(rest[i] - '0');
    if (digits == 0 || port == 0 || port > 65535) return std::nullopt;
    target.port = uint16_t(port);
  }
  const std::string host = rest.substr(0, colon);
  if (host.find('.') != std::string::npos) {
    if (host.size() > 255) return std::nullopt;
    target.host = host;
    return target;
  }
  // The decimal form: a 32-bit number whose bytes, lowest first, are the dotted address.
  if (host.empty() || host.size() > 10 || host.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long long number = std::stoull(host);
  if (number > 0xFFFFFFFFull) return std::nullopt;
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%i.%i.%i.%i", int(number & 255), int(number >> 8 & 255),
                int(number >> 16 & 255), int(number >> 24 & 255));
  target.host = dotted;
  return target;
}

bool ping_is_reply(const uint8_t* data, size_t length) {
  if (length < 2 || data[0] != 'H' || data[1] != 'I') return false;
  // The third byte is read only when the length shows there is one; "HIT" is refused.
  return length == 2 || data[2] == 0;
}

std::optional<server_entry> ping_parse_lan_reply(const uint8_t* data, size_t length, uint32_t host, uint16_t port) {
  // A game server's reply may carry its name in the game's code page rather than UTF-8.
  const std::string text = text_codec_decode(std::string_view(reinterpret_cast<const char*>(data), std::min(length, ping_datagram_max)));
  const nlohmann::json object = serverlist_parse_json(text, nullptr);
  if (!object.is_object()) return std::nullopt;
  server_entry entry;
  serverlist_copy_text(entry.name, object, "name");
  serverlist_copy_text(entry.mode, object, "game_mode");
  serverlist_copy_text(entry.map, object, "map");
  entry.players_current = serverlist_int(object, "players_current");
  entry.players_max = serverlist_int(object, "players_max");
  std::snprintf(entry.identifier.data(), entry.identifier.size(), "zim://%u:%u", unsigned(host), unsigned(port));
  // The four bytes include the terminating zero.
  std::memcpy(entry.country.data(), "LAN", 4);
  return entry;
}

void server_list_update(const server_entry* entry, float seconds, const char* identifier) {
  // Both threads call this, so the lock is held through the change, the sort and the new count.
  std::lock_guard lock(serverlist.lock);
  if (entry) {
    serverlist.entries.push_back(*entry);
  } else if (identifier) {
    for (server_entry& listed : serverlist.entries) {
      if (std::strcmp(listed.identifier.data(), identifier) != 0) continue;
      // Clamped while still a double, so the conversion to int stays in range; 0.0123 s becomes 13
      // ms.
      listed.ping = int(std::clamp(std::ceil(double(seconds) * 1000.0), 0.0, double(INT_MAX)));
      break;
    }
  }
  serverlist.count = int(serverlist.entries.size());
  serverlist_sort_default_locked();
  // Counts up on every call, even when no entry matched the identifier.
  ++serverlist.changes;
}
