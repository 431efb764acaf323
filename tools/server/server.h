// Stand-in game server: one ENet host that sends a VXL map, relays players between clients, answers
// raw UDP pings and LAN queries, and can misbehave on request so client tests can check their error paths.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Game modes the server can run, by their wire value.
enum ServerMode : uint8_t {
  SERVER_MODE_CTF = 0,  // capture the intel
  SERVER_MODE_TC = 1,   // territory control
};

// Ways the server can break the protocol on purpose. All off by default.
struct ServerFaults {
  // Connect-data versions answered with disconnect code 3 ("Wrong protocol") right after connecting.
  std::vector<uint32_t> refuse_versions;
  // Disconnect a downloading client (with `drop_code`) once this many map chunks went out; -1 never.
  int drop_after_chunks = -1;
  uint32_t drop_code = 5;
  // Flip bytes inside the compressed map so the zlib stream does not inflate.
  bool corrupt_map = false;
  // Send only the first half of the compressed map, then the state data.
  bool truncate_map = false;
  // Announce a CRC-32 in the long map start that is not the map's.
  bool wrong_checksum = false;
  // Stream the map chunks even when the client said it has the map cached.
  bool chunks_despite_cache = false;
  // Never send the state data after the map (the client stays on its loading screen).
  bool skip_state_data = false;
  // Skip the version request and the extension list sent on connect.
  bool skip_handshake = false;
  // Ends every connection this many seconds after its connect (negative: never) with `end_code`
  // (1 banned, 2 connection limit, 4 server full, 10 kicked, 20 invalid name, 0 none given...),
  // after `end_reason` as the system chat from player 255 when it is not empty, as a kick sends it.
  double end_after = -1;
  uint32_t end_code = 10;
  std::string end_reason;
  // Packets (id byte + payload, sent as they are) queued for each client right after its state data.
  std::vector<std::vector<uint8_t>> after_state;
};

// Everything the server is started with.
struct ServerOptions {
  std::string bind_address = "127.0.0.1";  // never a public address in tests
  uint16_t port = 32887;                   // 0 picks a free port (see GameServer::port)
  std::string map_path;                    // VXL file to serve; ignored when map_bytes is set
  std::vector<uint8_t> map_bytes;          // map served from memory (any bytes: the server does not decode them)
  std::string map_name;                    // announced name; default: the file's stem, or "memory"
  bool short_map_start = false;            // 4-byte map start without checksum and name
  ServerMode mode = SERVER_MODE_CTF;
  std::string name = "Cobalite test server";  // LAN reply "name"
  size_t chunk_size = 8192;                // bytes of compressed map per map-chunk packet
  double chunk_interval = 0;               // seconds between two map chunks (a slow link); 0: as fast as ticks go
  int max_players = 32;                    // 1..32
  double cached_reply_timeout = 3.0;       // seconds to wait for the map-cached answer before streaming
  std::vector<uint8_t> handshake;          // when not empty, sent as the handshake packet on connect
  std::vector<std::pair<uint8_t, uint8_t>> extensions;  // (id, version) pairs offered on connect
  double motion_rate = 10.0;               // player-motion broadcasts per second, 10..60
  double respawn_seconds = 5.0;            // delay between a kill and the respawn (0..255)
  int bots = 0;                            // server-side players walking the map (0..31)
  double bot_shot_interval = 0;            // seconds between a bot's shots at the nearest enemy; 0 never
  ServerFaults faults;
};

// One thing the server saw, in arrival order.
struct ServerEvent {
  enum Kind : uint8_t { CONNECTED, DISCONNECTED, PACKET, REFUSED };  // REFUSED: a connection turned away
  Kind kind = PACKET;
  int player = -1;             // the connection's player slot (-1 when refused)
  uint32_t data = 0;           // CONNECTED: connect data (protocol version); DISCONNECTED: ENet data;
                               // REFUSED: the disconnect code sent (3 wrong protocol, 4 server full)
  std::vector<uint8_t> bytes;  // PACKET: id byte followed by the payload, as received
};

// The server. Drive it either with poll() from one thread or with start()/stop() on its own thread;
// every other public call may come from any thread (commands are run by the serving thread).
class GameServer {
 public:
  GameServer();
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  // Loads and compresses the map and binds the ENet host; false (logged) on any failure.
  bool open(const ServerOptions& options);
  // The UDP port the server listens on (the chosen one when the options asked for 0).
  uint16_t port() const { return port_; }
  // CRC-32 of the map bytes as announced in the long map start.
  uint32_t map_crc32() const { return map_crc_; }
  // The zlib stream the map is sent as (before any fault is applied).
  const std::vector<uint8_t>& compressed_map() const { return compressed_; }

  // Services the host once, waiting at most `timeout_ms` for traffic. Call only when not started.
  void poll(int timeout_ms);
  // Serves on a thread of its own until stop().
  void start();
  // Asks the serving loop to end; from start(): joins the thread; then closes every connection. Idempotent.
  void stop();
  // True once stop() was called (from any thread or from a signal handler via request_stop()).
  bool stopping() const { return stop_requested_.load(); }
  // Signal-safe request to end; the owner of the loop then calls stop().
  void request_stop() { stop_requested_.store(true); }

  // The server's copy of the map as the players' block edits left it (map coordinates): solid?
  // and the colour word (0 for air). Safe from any thread while the server is open.
  bool block_solid(int32_t x, int32_t y, int32_t z) const;
  uint32_t block_colour(int32_t x, int32_t y, int32_t z) const;
  // The same map as VXL bytes. Safe from any thread while the server is open.
  std::vector<uint8_t> map_vxl() const;
  // Builds one block itself, as real servers do for gates and rebuilds: a colour packet for
  // `player` (an id no client holds, such as 32) with `colour` (wire order blue, green, red),
  // then the build, to everybody; its own map takes the block too.
  void build_as_server(uint8_t player, uint8_t blue, uint8_t green, uint8_t red, int32_t x, int32_t y, int32_t z);

  // Stops answering anything, as a hung server or one whose link died: from now on the host is not
  // serviced, so no packet and no transport acknowledgement leaves it; stop() then ends it without
  // telling the clients.
  void go_silent() { silent_.store(true); }

  // Adds up to `count` walking bots (as many as there are free slots), spawned at once, as players
  // joining a game in progress.
  void add_bots(int count);

  // Replaces the fault switches for connections made from now on (and for downloads in progress).
  void set_faults(const ServerFaults& faults);
  // Sends the reason as a system chat from player 255, then disconnects with `code` (10 "Kicked").
  // player -1 kicks everybody.
  void kick(int player, const std::string& reason, uint32_t code = 10);
  // Starts the map over for one player, or for everybody with -1: a new map start, the transfer and
  // the state data follow as on connect, and the players have to join again.
  void restart_map(int player = -1);
  // Kills `victim` as `killer` would (kind as in the kill packet); it respawns after the delay.
  void kill(int victim, int killer, uint8_t kind);
  // Sends raw bytes (id byte + payload, no checks) to one player, or to everybody with -1.
  void send_raw(int player, std::vector<uint8_t> bytes);

  // Copy of everything seen so far.
  std::vector<ServerEvent> events() const;
  // Waits up to `timeout_s` seconds for an event (seen before or after the call) that `match` accepts.
  std::optional<ServerEvent> wait_for(const std::function<bool(const ServerEvent&)>& match, double timeout_s) const;
  // Waits for a packet with id `id`, from `player` unless it is -1.
  std::optional<ServerEvent> wait_for_packet(uint8_t id, double timeout_s, int player = -1) const;

  struct State;  // serving-thread state (ENet host, peers, map), private to the implementation

 private:
  void run_commands();
  void record(ServerEvent event);

  std::unique_ptr<State> state_;
  uint16_t port_ = 0;
  uint32_t map_crc_ = 0;
  std::vector<uint8_t> compressed_;

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> silent_{false};
  std::thread thread_;
  bool closed_ = false;

  std::mutex command_mutex_;
  std::vector<std::function<void(State&)>> commands_;

  mutable std::mutex event_mutex_;
  mutable std::condition_variable event_cv_;
  std::vector<ServerEvent> events_;
};

// Health a hit takes: the weapon table's damage by weapon and body part, or the spade's for melee.
int server_hit_damage(uint8_t weapon, uint8_t part);
inline constexpr int server_melee_damage = 80;
// Grenade damage at `distance` blocks from the explosion (0 beyond the range).
int server_grenade_damage(float distance);
// How far a shot, a spade swing and a grenade reach, and how often a base restocks a player.
inline constexpr float server_melee_reach = 5.0f;
inline constexpr float server_grenade_range = 16.0f;
inline constexpr float server_restock_interval = 15.0f;
inline constexpr float server_bot_sight = 60.0f;

// CRC-32 (the zlib polynomial) of a byte range.
uint32_t server_crc32(const uint8_t* data, size_t size);

// zlib-compresses `data` (libdeflate at level 9); empty on failure.
std::vector<uint8_t> server_zlib_compress(const uint8_t* data, size_t size);

// The JSON object the server answers "HELLOLAN" with.
std::string server_lan_reply(const std::string& name, const std::string& map, ServerMode mode, int players_current,
                             int players_max);

// Command-line entry of the cobalite-server program; returns its exit status.
int server_main(int argc, char** argv);
