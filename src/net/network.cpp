#include "net/network.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/lifecycle.h"
#include "base/log.h"
#include "base/text_codec.h"
#include "config/config.h"
#include "net/demo.h"
#include "net/map_download.h"
#include "net/transport.h"

#ifndef COBALITE_REVISION
#define COBALITE_REVISION "unknown"
#endif

std::array<packet_handler, 256> packet_handlers{};
network_connection network_session;
network_limit_table network_limits;
network_hook_table network_hooks;
std::string network_end_reason;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The connection's own side of the session, wiped with it.
struct session_link {
  // The network thread's link to the server (0 when there is none).
  uint64_t link = 0;
  // Received packets in arrival order, taken from the network thread but not yet dispatched:
  // those past the frame's budget, and those after a complete map that is still being decoded
  // (they belong to the new map, so they wait until it is in place).
  std::deque<std::vector<uint8_t>> inbox;
  size_t inbox_bytes = 0;
  // The server's answer to the connect came (in the last packets taken).
  bool answered = false;
  // The server's disconnect, once the transport reported it: it ends the session when the
  // packets received before it have been dispatched (a kick reason among them).
  std::optional<uint32_t> ending_code;
  // A handler asked to leave (network_give_up), with the reason to show.
  std::optional<std::string> give_up;
  // When the server was last heard from (a packet or a transport acknowledgement), and the
  // transport's round trip as last reported.
  clock_type::time_point last_heard{};
  int rtt = 0;
  clock_type::time_point last_stats_shift{};
};
session_link link_state;
// The number of the last link opened.
uint64_t links_opened = 0;

// Lets the network thread's link go, `how`; what it still held goes with it.
void drop_link(transport_leave how) {
  if (link_state.link) transport_close(link_state.link, how);
  link_state.link = 0;
}

constexpr size_t host_max = 31;

// A connect from its start to its end, advanced by network_update. The phases of one attempt:
// the host name is looked up (a dotted address needs no look-up), the server's answer is waited
// for, then the first second (the probation) must pass without a disconnect.
enum class attempt_phase : uint8_t { none, resolving, waiting, probation, connected, failed };

constexpr double attempt_answer_seconds = 2.5;
constexpr double attempt_probation_seconds = 1.0;

// A host name looked up on a thread of its own (a resolver may take seconds); the connect
// polls it, and a cancelled connect just lets go of it.
struct resolve_job {
  std::mutex lock;
  bool done = false;
  bool found = false;
  ENetAddress address{};
};

struct connect_attempt {
  attempt_phase phase = attempt_phase::none;
  network_address address;
  ENetAddress resolved{};
  uint32_t version = 3;
  clock_type::time_point since;  // start of the current phase
  std::shared_ptr<resolve_job> lookup;
  uint32_t end_code = 0;  // the disconnect code that ended the probation, 0 when none did
  std::string failure;
};
connect_attempt attempt;

bool in_probation() { return attempt.phase == attempt_phase::probation; }

// Packets the game layer handles, until it registers its handlers: the packet is checked
// against its layout and dropped.
template <typename P>
void checked_only(const P&) {}

void read_PacketHandshake(const PacketHandshake& p) {
  network_send(PACKET_HANDSHAKE_REPLY, p.bytes.data(), p.bytes.size());
}

void read_PacketVersionRequest(const PacketVersionRequest&) { network_send_packet(network_version_reply()); }

void read_PacketExtensions(const PacketExtensions& p) {
  if (p.list.empty()) {
    log_info_limited("Server does not support extensions");
  } else {
    log_info_limited("Server supports the following extensions:");
    for (const Extension& e : p.list) {
      log_info_limited("Extension 0x%02X of version %i%s", e.id, e.version, e.id >= 0xC0 ? " (which is packetless)" : "");
    }
  }
  network_send_packet(network_extension_list());
}

void read_PacketShortPlayerData(const PacketShortPlayerData&) { log_warn_limited("Unexpected ShortPlayerDataPacket"); }

// Each arriving packet's handler, from the packet list: the connection's own `read_<record>`,
// the layout check for the game's, none for packets only the server receives.
#define COBALITE_HANDLER_net(P) packet_handlers[P::id] = network_handle<P, read_##P>;
#define COBALITE_HANDLER_game(P) packet_handlers[P::id] = network_handle<P, checked_only<P>>;
#define COBALITE_HANDLER_server(P)
#define COBALITE_HANDLER(name, number, P, handled_by) COBALITE_HANDLER_##handled_by(P)

void fill_handlers() {
  packet_handlers.fill(nullptr);
  COBALITE_PACKETS(COBALITE_HANDLER)
}

#undef COBALITE_HANDLER
#undef COBALITE_HANDLER_server
#undef COBALITE_HANDLER_game
#undef COBALITE_HANDLER_net

// Digits from the start of `s`, as a number; nothing when there is no digit or it overflows `limit`.
std::optional<uint64_t> leading_number(const std::string& s, uint64_t limit) {
  uint64_t v = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    v = v * 10 + uint64_t(s[i] - '0');
    if (v > limit) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  return v;
}

void reset_stats() {
  network_session.stats.fill({});
  link_state.last_stats_shift = clock_type::now();
}

void shift_stats() {
  if (!network_session.connected || seconds_since(link_state.last_stats_shift) < 1.0) return;
  for (size_t i = network_session.stats.size() - 1; i > 0; i--) network_session.stats[i] = network_session.stats[i - 1];
  network_session.stats[0] = {0, 0, link_state.rtt};
  link_state.last_stats_shift = clock_type::now();
}

// What one update may still spend on received packets.
class frame_budget {
 public:
  frame_budget()
      : end_(clock_type::now() + std::chrono::duration_cast<clock_type::duration>(
                                     std::chrono::duration<double>(network_limits.frame_seconds))),
        left_(network_limits.frame_packets) {}
  // The count is a hard bound; the time is looked at once a packet went (so every update moves on).
  bool spent() const { return left_ <= 0 || (charged_ > 0 && clock_type::now() >= end_); }
  void charge() {
    left_--;
    charged_++;
  }

 private:
  clock_type::time_point end_;
  int left_;
  int charged_ = 0;
};

bool inbox_full() {
  return link_state.inbox_bytes >= network_limits.inbox_bytes || link_state.inbox.size() >= network_limits.inbox_packets;
}

transport_caps inbox_caps() { return {network_limits.inbox_packets, network_limits.inbox_bytes}; }

void begin_probation();

// Takes what the network thread has received, in order: it reads the socket on its own, up to the
// inbox's caps (counting what waits here), and nothing past the server's disconnect.
void take_received() {
  if (!link_state.link) return;
  transport_batch batch = transport_take(link_state.link, inbox_caps());
  network_session.stats[0].received += int(batch.received_bytes);
  link_state.last_heard = std::max(link_state.last_heard, batch.last_heard);
  link_state.rtt = batch.rtt;
  for (transport_event& e : batch.events) {
    switch (e.type) {
      case transport_event::kind::connect:
        link_state.answered = true;
        if (attempt.phase == attempt_phase::waiting) begin_probation();
        break;
      case transport_event::kind::receive:
        demo_note_packet(demo_direction::received, e.bytes.data(), e.bytes.size());
        link_state.inbox_bytes += e.bytes.size();
        link_state.inbox.push_back(std::move(e.bytes));
        break;
      case transport_event::kind::disconnect: link_state.ending_code = e.code; break;
    }
  }
  // Packets still waiting count as heard: the server was sending.
  if (!link_state.inbox.empty()) link_state.last_heard = clock_type::now();
}

// Dispatches inbox packets in order until the budget is spent, none is left, or a map is being
// decoded: then the rest waits for it, unless the waiting packets pass the inbox's size, when the
// decode is waited for. Stops at once when a handler gave up on the server.
void dispatch_inbox(frame_budget& budget) {
  const uint64_t link = link_state.link;
  size_t packets = 0, bytes = 0;
  while (!link_state.inbox.empty() && !link_state.give_up && !budget.spent()) {
    if (map_download_busy()) {
      if (!inbox_full()) break;
      map_download_wait();
      continue;
    }
    const std::vector<uint8_t> packet = std::move(link_state.inbox.front());
    link_state.inbox.pop_front();
    link_state.inbox_bytes -= packet.size();
    packets++;
    bytes += packet.size();
    budget.charge();
    network_dispatch(packet.data(), packet.size());
    // A handler may have ended the session (its link is gone, and the inbox with it).
    if (link_state.link != link) return;
  }
  if (packets) transport_release(link, packets, bytes);
}

// The end of a session, however it ended: the connection's state is wiped before the layers
// above hear of it, so whatever they do then (the browser's refresh leaves the server too) finds
// no connection left to wait for.
void end_session(std::string reason, bool keep_demo) {
  drop_link(transport_leave::reset);
  network_session = {};
  link_state = {};
  map_download_abort();
  demo_end_session(keep_demo);
  network_end_reason = std::move(reason);
  lifecycle_disconnect();
}

void on_disconnect(uint32_t code) {
  std::string reason = network_disconnect_reason(code);
  log_error("server disconnected! reason: %s", reason.c_str());
  const bool probation = in_probation();
  if (probation) attempt.end_code = code;
  // A refused version 3 is tried again with 4: no end the player is told of.
  const bool retried = probation && attempt.version == 3 && network_wrong_version(code);
  end_session(retried ? std::string() : std::move(reason), !probation);
}

// Leaves a server the client cannot go on with: the server is told, without a wait for its answer.
void give_up(std::string reason) {
  log_error("Leaving the server: %s", reason.c_str());
  drop_link(transport_leave::now);
  end_session(std::move(reason), !in_probation());
}

// True once nothing, not even an acknowledgement of what the client sent, came for the silence
// limit (the transport pings an idle server twice a second, so a live one always answers).
bool server_silent() {
  if (!link_state.link) return false;
  const clock_type::time_point now = clock_type::now();
  if (link_state.last_heard == clock_type::time_point{}) link_state.last_heard = now;
  return std::chrono::duration<double>(now - link_state.last_heard).count() >= network_limits.silence_seconds;
}

// The session's checks after the packets: the server's disconnect, a handler's give-up, silence,
// a stalled map download. True when the session ended.
bool session_ended() {
  if (link_state.give_up) {
    give_up(std::move(*link_state.give_up));
    return true;
  }
  if (link_state.ending_code && link_state.inbox.empty()) {
    on_disconnect(*link_state.ending_code);
    return true;
  }
  if (!network_session.connected || link_state.ending_code) return false;
  if (server_silent()) {
    log_error("server disconnected! reason: nothing heard for %.0f s", network_limits.silence_seconds);
    drop_link(transport_leave::reset);
    end_session("Connection lost", !in_probation());
    return true;
  }
  if (map_download_stalled(network_limits.map_data_seconds)) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "No map data for %.0f s", network_limits.map_data_seconds);
    give_up(reason);
    return true;
  }
  return false;
}

// One pass over the connection: statistics, received packets within the budget, the session's
// checks, the periodic sends. False when the session ended.
bool service() {
  shift_stats();
  map_download_poll();
  frame_budget budget;
  take_received();
  dispatch_inbox(budget);
  if (session_ended()) return false;
  if (network_session.connected && network_session.in_game && !link_state.ending_code && network_hooks.periodic_sends) network_hooks.periodic_sends();
  return true;
}

void fail_attempt(std::string reason) {
  log_error("Could not connect: %s", reason.c_str());
  attempt.phase = attempt_phase::failed;
  attempt.failure = std::move(reason);
  if (network_hooks.connect_failed) network_hooks.connect_failed();
}

// Offers `version` to the resolved address, on a fresh link (a fresh socket): the one peer slot
// would otherwise take a late packet of the previous attempt (a refused version's disconnect) as
// its own.
void begin_attempt(uint32_t version) {
  attempt.version = version;
  attempt.phase = attempt_phase::waiting;
  attempt.since = clock_type::now();
  attempt.end_code = 0;
  drop_link(transport_leave::reset);
  link_state = {};
  network_session.in_game = 0;
  reset_stats();
  network_session.kick_reason.clear();
  // The thread ends with the program (or a test's end of it); a connect after that starts it again.
  if (!transport_start()) return fail_attempt("No network");
  link_state.link = ++links_opened;
  transport_open(link_state.link, attempt.resolved, version, inbox_caps());
}

// The answer that the version is wrong is followed by the other version, once; every other
// end is the attempt's failure, with its reason.
void end_attempt(uint32_t code, std::string reason) {
  if (attempt.version == 3 && network_wrong_version(code)) {
    log_info("Protocol version 3 refused, trying version 4");
    begin_attempt(4);
    return;
  }
  fail_attempt(std::move(reason));
}

void step_resolving() {
  resolve_job result;
  {
    std::lock_guard lock(attempt.lookup->lock);
    if (!attempt.lookup->done) return;
    result.found = attempt.lookup->found;
    result.address = attempt.lookup->address;
  }
  attempt.lookup.reset();
  if (!result.found) {
    log_error("Could not resolve host '%s'", attempt.address.host.c_str());
    return fail_attempt("Unknown host");
  }
  attempt.resolved = result.address;
  attempt.resolved.port = attempt.address.port;
  begin_attempt(3);
}

void begin_probation() {
  attempt.phase = attempt_phase::probation;
  attempt.since = clock_type::now();
  network_session.received_packets = 0;
  network_session.connected = 1;
  if (settings.record_demos || demo_record_always)
    demo_begin_session(attempt.address.host + ":" + std::to_string(attempt.address.port), attempt.version);
}

// The probation: the connection is served as usual, and a disconnect in it ends the attempt.
bool step_probation() {
  if (!service()) {
    // The server's disconnect, silence or a give-up: the session's end says why.
    end_attempt(attempt.end_code, network_end_reason);
    return false;
  }
  // A disconnect already received ends the attempt once the packets before it are handled.
  if (seconds_since(attempt.since) < attempt_probation_seconds || link_state.ending_code) return true;
  attempt.phase = attempt_phase::connected;
  if (network_hooks.connected) network_hooks.connected();
  return true;
}

// Waiting for the server's answer; the connect event begins the probation in the same pass.
void step_waiting() {
  take_received();
  if (attempt.phase == attempt_phase::probation) {
    step_probation();
    return;
  }
  if (link_state.ending_code) {
    // Refused before the connection stood (ENet has let go of the peer).
    const uint32_t code = *link_state.ending_code;
    drop_link(transport_leave::reset);
    link_state = {};
    return end_attempt(code, code ? network_disconnect_reason(code) : "No response");
  }
  if (seconds_since(attempt.since) < attempt_answer_seconds) return;
  if (network_hooks.no_response) network_hooks.no_response();
  drop_link(transport_leave::reset);
  fail_attempt("No response");
}

// Logs the disconnects the network thread finished in the background.
void note_left(const std::vector<transport_left>& finished) {
  for (const transport_left& l : finished)
    log_info("Left %s: %s", l.name.c_str(), l.acknowledged ? "acknowledged" : "no acknowledgement, gave up");
}

}  // namespace

std::optional<network_address> network_parse_address(const std::string& text) {
  size_t scheme = text.find("zim://");
  if (scheme == std::string::npos) return std::nullopt;
  std::string rest = text.substr(scheme + 6);
  size_t colon = rest.find(':');
  std::string host_part = rest.substr(0, colon);
  network_address out;
  if (colon != std::string::npos) {
    std::optional<uint64_t> port = leading_number(rest.substr(colon + 1), 65535);
    if (!port) {
      log_error("Invalid port in server address '%s'", text.c_str());
      return std::nullopt;
    }
    out.port = uint16_t(*port);
  }
  if (host_part.find('.') == std::string::npos && (host_part.empty() || (host_part[0] >= '0' && host_part[0] <= '9'))) {
    // The decimal form: a 32-bit address number, lowest byte first.
    std::optional<uint64_t> n = leading_number(host_part, 0xFFFFFFFFu);
    if (!n) {
      log_error("Invalid server address '%s'", text.c_str());
      return std::nullopt;
    }
    char dotted[16];
    snprintf(dotted, sizeof dotted, "%i.%i.%i.%i", int(*n & 255), int(*n >> 8 & 255), int(*n >> 16 & 255),
             int(*n >> 24 & 255));
    out.host = dotted;
  } else {
    out.host = host_part;
  }
  if (out.host.size() > host_max) {
    log_error("Server host name is longer than %zu characters: '%s'", host_max, out.host.c_str());
    return std::nullopt;
  }
  return out;
}

bool network_init() {
  fill_handlers();
  if (transport_running()) return true;
  if (enet_initialize() != 0) {
    log_error("Could not initialise ENet");
    return false;
  }
  return transport_start();
}

void network_stop() {
  note_left(transport_take_left());
  note_left(transport_stop());
}

bool network_wrong_version(uint32_t code) { return code == 3; }

bool network_connect_start(const std::string& text) {
  network_connect_cancel();
  attempt = {};
  std::optional<network_address> a = network_parse_address(text);
  if (!a) return false;
  log_info("Connecting to %s at port %i", a->host.c_str(), int(a->port));
  if (network_session.connected) network_disconnect();
  attempt.address = *a;
  if (enet_address_set_host_ip(&attempt.resolved, a->host.c_str()) == 0) {
    attempt.resolved.port = a->port;
    begin_attempt(3);
    return true;
  }
  attempt.phase = attempt_phase::resolving;
  attempt.since = clock_type::now();
  attempt.lookup = std::make_shared<resolve_job>();
  std::thread([job = attempt.lookup, name = a->host] {
    ENetAddress found{};
    const bool ok = enet_address_set_host(&found, name.c_str()) == 0;
    std::lock_guard lock(job->lock);
    job->address = found;
    job->found = ok;
    job->done = true;
  }).detach();
  return true;
}

network_connect_state network_connect_status() {
  switch (attempt.phase) {
    case attempt_phase::none: return network_connect_state::none;
    case attempt_phase::connected: return network_connect_state::connected;
    case attempt_phase::failed: return network_connect_state::failed;
    default: return network_connect_state::connecting;
  }
}

std::string network_connect_target() { return attempt.address.host + ":" + std::to_string(attempt.address.port); }

const std::string& network_connect_failure() { return attempt.failure; }

void network_connect_cancel() {
  switch (attempt.phase) {
    case attempt_phase::resolving: attempt.lookup.reset(); break;
    case attempt_phase::waiting: drop_link(transport_leave::reset); break;
    case attempt_phase::probation:
      // Told once, not waited for: the server forgets a client that is gone anyway.
      drop_link(transport_leave::now);
      attempt.phase = attempt_phase::none;
      end_session("", false);
      break;
    default: return;
  }
  log_info("Connecting to %s cancelled", network_connect_target().c_str());
  attempt.phase = attempt_phase::none;
}

bool network_connect(const std::string& address) {
  if (!network_connect_start(address)) return false;
  // Every phase ends on its own within seconds; only a host look-up could take longer.
  const clock_type::time_point start = clock_type::now();
  while (network_connect_status() == network_connect_state::connecting) {
    if (seconds_since(start) > 30.0) network_connect_cancel();
    network_update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return network_connect_status() == network_connect_state::connected;
}

int network_leaving() {
  note_left(transport_take_left());
  return transport_leaving();
}

bool network_update() {
  if (!transport_running()) return true;
  note_left(transport_take_left());
  switch (attempt.phase) {
    case attempt_phase::resolving: step_resolving(); return true;
    case attempt_phase::waiting: step_waiting(); return attempt.phase != attempt_phase::failed;
    case attempt_phase::probation: return step_probation();
    default: return service();
  }
}

void network_log_undecodable(int id, size_t length) {
  log_warn_limited("Dropped packet id %i: payload length %zu does not fit its layout", id, length);
}

void network_dispatch(const uint8_t* data, size_t length) {
  if (length == 0) {
    log_error_limited("Invalid empty packet");
    return;
  }
  uint8_t id = data[0];
  if (packet_handlers[id]) {
    log_debug_limited("Packet id %i", id);
    packet_handlers[id](data + 1, length - 1);
  } else {
    log_error_limited("Invalid packet id %i, length: %i", id, int(length - 1));
  }
  network_session.received_packets++;
}

void network_send(uint8_t id, const uint8_t* payload, size_t length) {
  if (!network_session.connected || !link_state.link) return;
  std::vector<uint8_t> packet(length + 1);
  packet[0] = id;
  if (length) std::memcpy(packet.data() + 1, payload, length);
  network_session.stats[0].sent += int(length + 1);
  demo_note_packet(demo_direction::sent, packet.data(), packet.size());
  transport_send(link_state.link, std::move(packet));
}

network_leave network_disconnect() {
  if (network_connect_status() == network_connect_state::connecting) {
    network_connect_cancel();
    return network_leave::not_connected;
  }
  if (!network_session.connected || !link_state.link) return network_leave::not_connected;
  // The network thread tells the server and waits for its acknowledgement in the background.
  drop_link(transport_leave::polite);
  end_session("", true);
  return network_leave::left;
}

void network_set_kick_reason(const std::string& text) { network_session.kick_reason = text_codec_decode(text.substr(0, 16)); }

void network_give_up(std::string reason) {
  if (network_session.connected && !link_state.give_up) link_state.give_up = std::move(reason);
}

std::string network_disconnect_reason(uint32_t code) {
  if (!network_session.kick_reason.empty()) return network_session.kick_reason;
  switch (code) {
    case 1: return "Banned";
    case 2: return "Connection limit";
    case 3: return "Wrong protocol";
    case 4: return "Server full";
    case 5: return "Server shutdown";
    case 10: return "Kicked";
    case 20: return "Invalid name";
    default: return "Unknown";
  }
}

std::string network_system_name() {
  utsname names{};
  if (uname(&names) != 0 || names.sysname[0] == '\0') return "Unknown";
  return names.sysname;
}

PacketVersionReply network_version_reply() {
  return {'C', 0, 1, 5, "Cobalite (" + network_system_name() + ") " + COBALITE_REVISION};
}

PacketExtensions network_extension_list() { return {{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}}; }
