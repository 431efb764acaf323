// The stand-in game server: connections, map transfer, relaying between players, raw UDP replies.
#include "server.h"

#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/file.h"
#include "base/log.h"
#include "net/packet.h"
#include "server_map.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int max_slots = 32;
constexpr int chunks_per_tick = 8;           // bounds how much of the map one poll queues per client
constexpr double world_update_period = 0.1;  // seconds between player-motion broadcasts
constexpr size_t max_chat_text = 255;
constexpr size_t max_name = 16;
constexpr int max_line_blocks = 64;  // the longest line a client builds at once
constexpr uint32_t code_wrong_protocol = 3;
constexpr uint32_t code_server_full = 4;
constexpr uint32_t code_shutdown = 5;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

enum class Phase : uint8_t {
  FREE,           // slot unused
  AWAIT_CACHED,   // long map start sent, waiting for the map-cached answer
  DOWNLOADING,    // map chunks going out
  LOADED,         // state data sent, not yet joined
  JOINED,         // spawned in the game
  LEAVING,        // disconnect requested, waiting for ENet to finish it
};

struct Client {
  Phase phase = Phase::FREE;
  ENetPeer* peer = nullptr;
  uint32_t version = 0;
  Clock::time_point map_start_time;
  size_t sent = 0;  // compressed map bytes sent
  int chunks = 0;
  int8_t team = -1;
  uint8_t weapon = 0, tool = 2, keys = 0, weapon_keys = 0;
  WireColor color{111, 111, 111};
  WireVec pos, dir{1, 0, 0};
  uint32_t kills = 0;
  bool spawned = false;  // the others know this player (kept while leaving)
  std::string name;
};

bool in_world(const Client& c) { return c.phase == Phase::LOADED || c.phase == Phase::JOINED; }

bool finite(WireVec v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool block_in_map(int32_t x, int32_t y, int32_t z) {
  return x >= 0 && x < server_map_size && y >= 0 && y < server_map_size && z >= 0 && z < server_map_depth;
}

// Blocks a line covers: one per step along its longest axis.
int line_blocks(const PacketBlockLine& p) {
  return 1 + std::max({std::abs(p.ex - p.sx), std::abs(p.ey - p.sy), std::abs(p.ez - p.sz)});
}

std::string stem_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The bytes of `text` up to its first NUL, at most `limit` of them.
std::string clean_text(const std::string& text, size_t limit) { return text.substr(0, std::min(text.find('\0'), limit)); }

}  // namespace

struct GameServer::State {
  GameServer* owner = nullptr;
  ServerOptions options;
  ENetHost* host = nullptr;
  std::vector<uint8_t> map;
  std::vector<uint8_t> stream;  // the compressed map as sent (faults applied)
  std::vector<uint8_t> ground;  // top solid depth per column, or empty
  std::array<Client, max_slots> clients{};
  Clock::time_point last_world_update = Clock::now();
  std::mt19937 random{20261220u};

  ~State() {
    if (host) enet_host_destroy(host);
  }

  int slot_of(const ENetPeer* peer) const {
    for (int i = 0; i < max_slots; i++)
      if (clients[i].phase != Phase::FREE && clients[i].peer == peer) return i;
    return -1;
  }

  int players_current() const {
    return int(std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.phase == Phase::JOINED; }));
  }

  void send_bytes(Client& c, const std::vector<uint8_t>& bytes) {
    if (c.phase == Phase::FREE || c.phase == Phase::LEAVING || bytes.empty()) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(c.peer, 0, packet) != 0) enet_packet_destroy(packet);
  }

  template <typename P>
  void send(Client& c, const P& p) {
    send_bytes(c, packet_frame(p));
  }

  // Sends to every client in the world; `except` (a slot) is skipped.
  template <typename P>
  void broadcast(const P& p, int except = -1) {
    std::vector<uint8_t> bytes = packet_frame(p);
    for (int i = 0; i < max_slots; i++)
      if (i != except && in_world(clients[i])) send_bytes(clients[i], bytes);
  }

  void disconnect(Client& c, uint32_t code) {
    if (c.phase == Phase::FREE || c.phase == Phase::LEAVING) return;
    // Later: what is already queued (a kick reason, some chunks) still reaches the client.
    enet_peer_disconnect_later(c.peer, code);
    c.phase = Phase::LEAVING;
    // Out of the game now, even if its ENet peer takes a while to acknowledge.
    if (c.spawned) broadcast(PacketPlayerLeft{uint8_t(&c - clients.data())});
    c.spawned = false;
  }

  float ground_z(int x, int y) const {
    if (ground.empty()) return 30.0f;
    return float(ground[size_t(y) * server_map_size + size_t(x)]);
  }

  WireVec spawn_point(int8_t team) {
    std::uniform_int_distribution<int> along(0, 63);
    int x = team == 0 ? 64 + along(random) : team == 1 ? 384 + along(random) : 256;
    int y = 224 + along(random);
    if (team != 0 && team != 1) return {float(x) + 0.5f, float(y) + 0.5f, 10.0f};
    return {float(x) + 0.5f, float(y) + 0.5f, ground_z(x, y) - 3.0f};
  }

  PacketStateData state_for(int slot) const {
    PacketStateData s;
    s.player = uint8_t(slot);
    s.fog = {255, 232, 128};
    s.team_color = {WireColor{255, 0, 0}, WireColor{0, 255, 0}};
    s.team_name = {"Blue", "Green"};
    s.mode = options.mode;
    if (options.mode == SERVER_MODE_CTF) {
      s.ctf.capture_limit = 10;
      s.ctf.intel[0].pos = {80.5f, 256.5f, ground_z(80, 256) - 1.0f};
      s.ctf.intel[1].pos = {432.5f, 256.5f, ground_z(432, 256) - 1.0f};
      s.ctf.base[0] = {96.5f, 256.5f, ground_z(96, 256) - 1.0f};
      s.ctf.base[1] = {416.5f, 256.5f, ground_z(416, 256) - 1.0f};
    } else {
      s.tc.count = 8;
      for (int i = 0; i < 8; i++) {
        int x = 32 + 64 * i;
        s.tc.territories[i].pos = {float(x) + 0.5f, 256.5f, ground_z(x, 256) - 1.0f};
        s.tc.territories[i].team = uint8_t(i < 3 ? 0 : i > 4 ? 1 : 2);
      }
    }
    return s;
  }

  void start_map(int slot) {
    Client& c = clients[slot];
    c.sent = 0;
    c.chunks = 0;
    c.map_start_time = Clock::now();
    PacketMapStart start;
    start.size = uint32_t(stream.size());
    start.long_form = !options.short_map_start;
    start.crc32 = options.faults.wrong_checksum ? ~owner->map_crc_ : owner->map_crc_;
    start.name = options.map_name;
    send(c, start);
    c.phase = start.long_form ? Phase::AWAIT_CACHED : Phase::DOWNLOADING;
  }

  void finish_map(int slot) {
    Client& c = clients[slot];
    c.phase = Phase::LOADED;
    if (options.faults.skip_state_data) return;
    send(c, state_for(slot));
    for (int i = 0; i < max_slots; i++) {
      const Client& other = clients[i];
      if (i == slot || other.phase != Phase::JOINED) continue;
      PacketPlayerInfo info;
      info.player = uint8_t(i);
      info.team = other.team;
      info.weapon = other.weapon;
      info.tool = other.tool;
      info.kills = other.kills;
      info.color = other.color;
      info.name = other.name;
      send(c, info);
    }
    for (const std::vector<uint8_t>& raw : options.faults.after_state) send_bytes(c, raw);
  }

  void continue_download(int slot) {
    Client& c = clients[slot];
    size_t end = options.faults.truncate_map ? stream.size() / 2 : stream.size();
    for (int n = 0; n < chunks_per_tick && c.sent < end; n++) {
      if (options.faults.drop_after_chunks >= 0 && c.chunks >= options.faults.drop_after_chunks) {
        log_info("dropping player %d after %d map chunks", slot, c.chunks);
        disconnect(c, options.faults.drop_code);
        return;
      }
      size_t size = std::min(options.chunk_size, end - c.sent);
      PacketMapChunk chunk;
      chunk.bytes.assign(stream.begin() + ptrdiff_t(c.sent), stream.begin() + ptrdiff_t(c.sent + size));
      send(c, chunk);
      c.sent += size;
      c.chunks++;
    }
    if (c.sent >= end) finish_map(slot);
  }

  void on_connect(ENetPeer* peer, uint32_t version) {
    const ServerFaults& faults = options.faults;
    bool refused = std::find(faults.refuse_versions.begin(), faults.refuse_versions.end(), version) !=
                   faults.refuse_versions.end();
    if (refused || (version != 3 && version != 4)) {
      log_info("refusing protocol version %u", version);
      enet_peer_disconnect_later(peer, code_wrong_protocol);
      owner->record({ServerEvent::REFUSED, -1, code_wrong_protocol, {}});
      return;
    }
    int slot = -1;
    for (int i = 0; i < std::min(options.max_players, max_slots) && slot < 0; i++)
      if (clients[i].phase == Phase::FREE) slot = i;
    if (slot < 0) {
      log_info("server full, refusing a connection");
      enet_peer_disconnect_later(peer, code_server_full);
      owner->record({ServerEvent::REFUSED, -1, code_server_full, {}});
      return;
    }
    Client& c = clients[slot];
    c = Client{};
    c.phase = Phase::AWAIT_CACHED;  // live from here on; start_map picks the real phase
    c.peer = peer;
    c.version = version;
    owner->record({ServerEvent::CONNECTED, slot, version, {}});
    log_info("player slot %d connected with protocol version %u", slot, version);

    if (!options.handshake.empty()) send(c, PacketHandshake{options.handshake});
    if (!faults.skip_handshake) {
      send(c, PacketVersionRequest{});
      PacketExtensions extensions;
      for (auto [id, version] : options.extensions) extensions.list.push_back({id, version});
      send(c, extensions);
    }
    start_map(slot);
  }

  void on_disconnect(ENetPeer* peer, uint32_t data) {
    int slot = slot_of(peer);
    if (slot < 0) return;
    Client& c = clients[slot];
    bool was_joined = c.spawned;
    c = Client{};
    owner->record({ServerEvent::DISCONNECTED, slot, data, {}});
    log_info("player slot %d disconnected", slot);
    if (was_joined) broadcast(PacketPlayerLeft{uint8_t(slot)});
  }

  void spawn(int slot) {
    Client& c = clients[slot];
    c.phase = Phase::JOINED;
    c.spawned = true;
    c.pos = spawn_point(c.team);
    c.dir = {c.team == 0 ? 1.0f : -1.0f, 0, 0};
    c.tool = 2;
    PacketPlayerSpawn spawn;
    spawn.player = uint8_t(slot);
    spawn.weapon = c.weapon;
    spawn.team = c.team;
    spawn.pos = c.pos;
    spawn.name = c.name;
    broadcast(spawn);
  }

  void on_join(int slot, const PacketPlayerInfo& info) {
    Client& c = clients[slot];
    if (c.phase != Phase::LOADED) return;
    c.team = info.team == 0 || info.team == 1 ? info.team : -1;
    c.weapon = info.weapon <= 2 ? info.weapon : 0;
    c.color = info.color;
    c.name = clean_text(info.name, max_name);
    if (c.name.empty()) c.name = "Player" + std::to_string(slot);
    log_info("player slot %d joins as '%s' on team %d", slot, c.name.c_str(), int(c.team));
    spawn(slot);
  }

  void on_chat(int slot, PacketChat chat) {
    // Only everybody and team chat come from clients; the other types are the server's own.
    if (chat.type > 1) return;
    Client& c = clients[slot];
    chat.player = uint8_t(slot);
    chat.text = clean_text(chat.text, max_chat_text);
    std::vector<uint8_t> bytes = packet_frame(chat);
    for (Client& other : clients)
      if (in_world(other) && (chat.type == 0 || other.team == c.team)) send_bytes(other, bytes);
  }

  // A team or weapon change: the player dies with the matching kill kind and spawns again at once.
  void on_change(int slot, int8_t team, uint8_t weapon) {
    Client& c = clients[slot];
    team = team == 0 || team == 1 ? team : -1;
    uint8_t kind = team != c.team ? 5 : 6;
    c.team = team;
    c.weapon = weapon;
    broadcast(PacketKill{uint8_t(slot), uint8_t(slot), kind, 0});
    spawn(slot);
  }

  // Packets of a client that has joined: relay with the sender's own id, never the one it claims.
  void on_game_packet(int slot, uint8_t id, std::span<const uint8_t> payload) {
    Client& c = clients[slot];
    const uint8_t me = uint8_t(slot);
    switch (id) {
      case PACKET_POSITION: {
        PacketPosition p;
        if (packet_decode(payload, p) && finite(p.pos)) c.pos = p.pos;
        break;
      }
      case PACKET_ORIENTATION: {
        PacketOrientation p;
        if (packet_decode(payload, p) && finite(p.dir)) c.dir = p.dir;
        break;
      }
      case PACKET_KEYS: {
        PacketKeys p;
        if (!packet_decode(payload, p)) break;
        c.keys = p.keys;
        broadcast(PacketKeys{me, p.keys}, slot);
        break;
      }
      case PACKET_WEAPON_KEYS: {
        PacketWeaponKeys p;
        if (!packet_decode(payload, p)) break;
        c.weapon_keys = p.bits & 3;
        broadcast(PacketWeaponKeys{me, c.weapon_keys}, slot);
        break;
      }
      case PACKET_TOOL: {
        PacketTool p;
        if (!packet_decode(payload, p) || p.tool > 3) break;
        c.tool = p.tool;
        broadcast(PacketTool{me, p.tool}, slot);
        break;
      }
      case PACKET_BLOCK_COLOR: {
        PacketBlockColor p;
        if (!packet_decode(payload, p)) break;
        c.color = p.color;
        broadcast(PacketBlockColor{me, p.color}, slot);
        break;
      }
      case PACKET_BLOCK_EDIT: {
        PacketBlockEdit p;
        if (!packet_decode(payload, p) || p.action > 2 || !block_in_map(p.x, p.y, p.z)) break;
        p.player = me;
        broadcast(p);
        break;
      }
      case PACKET_BLOCK_LINE: {
        PacketBlockLine p;
        if (!packet_decode(payload, p) || !block_in_map(p.sx, p.sy, p.sz) || !block_in_map(p.ex, p.ey, p.ez) ||
            line_blocks(p) > max_line_blocks)
          break;
        p.player = me;
        broadcast(p);
        break;
      }
      case PACKET_GRENADE: {
        PacketGrenade p;
        if (!packet_decode(payload, p) || !finite(p.pos) || !finite(p.vel) || !std::isfinite(p.fuse)) break;
        p.player = me;
        broadcast(p, slot);
        break;
      }
      case PACKET_RELOAD: {
        PacketReload p;
        if (!packet_decode(payload, p)) break;
        p.player = me;
        broadcast(p, slot);
        break;
      }
      case PACKET_CHANGE_WEAPON: {
        PacketChangeWeapon p;
        if (packet_decode(payload, p) && p.weapon <= 2) on_change(slot, c.team, p.weapon);
        break;
      }
      case PACKET_CHANGE_TEAM: {
        PacketChangeTeam p;
        if (packet_decode(payload, p)) on_change(slot, p.team, c.weapon);
        break;
      }
      default:
        break;
    }
  }

  void on_packet(ENetPeer* peer, const ENetPacket* packet) {
    int slot = slot_of(peer);
    if (slot < 0 || packet->dataLength == 0) return;
    std::vector<uint8_t> bytes(packet->data, packet->data + packet->dataLength);
    owner->record({ServerEvent::PACKET, slot, 0, bytes});
    Client& c = clients[slot];
    uint8_t id = bytes[0];
    std::span<const uint8_t> payload(bytes.data() + 1, bytes.size() - 1);

    if (id == PACKET_MAP_CACHED && c.phase == Phase::AWAIT_CACHED) {
      PacketMapCached cached;
      if (!packet_decode(payload, cached)) return;
      log_info("player slot %d has the map cached: %d", slot, int(cached.cached));
      if (cached.cached && !options.faults.chunks_despite_cache)
        finish_map(slot);
      else
        c.phase = Phase::DOWNLOADING;
    } else if (id == PACKET_CHAT && in_world(c)) {
      PacketChat chat;
      if (packet_decode(payload, chat)) on_chat(slot, chat);
    } else if (id == PACKET_PLAYER_INFO) {
      PacketPlayerInfo info;
      if (packet_decode(payload, info)) on_join(slot, info);
    } else if (c.phase == Phase::JOINED) {
      on_game_packet(slot, id, payload);
    }
  }

  void send_world_update() {
    last_world_update = Clock::now();
    if (players_current() == 0) return;
    PacketPlayerMotion motion;
    for (int i = 0; i < max_slots; i++) {
      const Client& c = clients[i];
      PlayerMotionEntry entry;
      entry.player = uint8_t(i);
      if (c.phase == Phase::JOINED) {
        entry.pos = c.pos;
        entry.dir = c.dir;
      }
      motion.entries.push_back(entry);
    }
    std::vector<uint8_t> bytes = packet_frame(motion);
    for (Client& c : clients)
      if (c.phase == Phase::JOINED) send_bytes(c, bytes);
  }

  void tick() {
    for (int i = 0; i < max_slots; i++) {
      Client& c = clients[i];
      if (c.phase == Phase::AWAIT_CACHED && seconds_since(c.map_start_time) > options.cached_reply_timeout) {
        log_warn("player slot %d did not answer the map start, streaming the map", i);
        c.phase = Phase::DOWNLOADING;
      }
      if (c.phase == Phase::DOWNLOADING) continue_download(i);
    }
    if (seconds_since(last_world_update) >= world_update_period) send_world_update();
  }
};

namespace {

// The host of the thread currently inside enet_host_service; raw datagrams are answered for it.
thread_local GameServer::State* serving = nullptr;

int ENET_CALLBACK intercept_datagram(ENetHost* host, ENetEvent*) {
  GameServer::State* state = serving;
  if (!state || !host->receivedData) return 0;
  const char* data = reinterpret_cast<const char*>(host->receivedData);
  size_t size = host->receivedDataLength;
  std::string reply;
  if (size == 5 && std::memcmp(data, "HELLO", 5) == 0) {
    reply = "HI";
  } else if (size == 8 && std::memcmp(data, "HELLOLAN", 8) == 0) {
    reply = server_lan_reply(state->options.name, state->options.map_name, state->options.mode,
                             state->players_current(), std::min(state->options.max_players, max_slots));
  } else {
    return 0;
  }
  ENetBuffer buffer;
  buffer.data = reply.data();
  buffer.dataLength = reply.size();
  enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
  return 1;
}

std::once_flag enet_once;
bool enet_ready = false;

}  // namespace

GameServer::GameServer() = default;
GameServer::~GameServer() { stop(); }

bool GameServer::open(const ServerOptions& options) {
  std::call_once(enet_once, [] {
    enet_ready = enet_initialize() == 0;
    if (enet_ready) std::atexit(enet_deinitialize);
  });
  if (!enet_ready) {
    log_error("server: ENet could not be initialised");
    return false;
  }
  auto state = std::make_unique<State>();
  state->owner = this;
  state->options = options;
  state->options.max_players = std::clamp(options.max_players, 1, max_slots);
  state->options.chunk_size = std::max<size_t>(options.chunk_size, 1);
  if (!options.map_bytes.empty()) {
    state->map = options.map_bytes;
    if (state->options.map_name.empty()) state->options.map_name = "memory";
  } else {
    std::optional<FileBytes> file = file_read(options.map_path);
    if (!file || file->size() == 0) {
      log_error("server: cannot read the map '%s'", options.map_path.c_str());
      return false;
    }
    state->map.assign(file->data(), file->data() + file->size());
    if (state->options.map_name.empty()) state->options.map_name = stem_of(options.map_path);
  }
  map_crc_ = server_crc32(state->map.data(), state->map.size());
  compressed_ = server_zlib_compress(state->map.data(), state->map.size());
  if (compressed_.empty()) {
    log_error("server: map compression failed");
    return false;
  }
  state->stream = compressed_;
  if (options.faults.corrupt_map) {
    // Garble the middle of the deflate data; the stream no longer inflates or fails its checksum.
    size_t from = state->stream.size() / 2, to = std::min(state->stream.size(), from + 64);
    for (size_t i = from; i < to; i++) state->stream[i] ^= 0xA5;
  }
  state->ground = server_ground_heights(state->map.data(), state->map.size());

  ENetAddress address{};
  if (enet_address_set_host_ip(&address, options.bind_address.c_str()) != 0) {
    log_error("server: bad bind address '%s'", options.bind_address.c_str());
    return false;
  }
  address.port = options.port;
  // A few peers beyond the slots, so a full server can still say so before disconnecting.
  state->host = enet_host_create(&address, size_t(state->options.max_players) + 4, 1, 0, 0);
  if (!state->host) {
    log_error("server: cannot listen on %s:%u", options.bind_address.c_str(), unsigned(options.port));
    return false;
  }
  enet_host_compress_with_range_coder(state->host);
  state->host->intercept = intercept_datagram;
  ENetAddress bound{};
  enet_socket_get_address(state->host->socket, &bound);
  port_ = bound.port;
  log_info("server: serving '%s' (%zu bytes, %zu compressed, crc32 0x%08X) on %s:%u",
           state->options.map_name.c_str(), state->map.size(), compressed_.size(), map_crc_,
           options.bind_address.c_str(), unsigned(port_));
  state_ = std::move(state);
  return true;
}

void GameServer::run_commands() {
  std::vector<std::function<void(State&)>> pending;
  {
    std::lock_guard lock(command_mutex_);
    pending.swap(commands_);
  }
  for (auto& command : pending) command(*state_);
}

void GameServer::poll(int timeout_ms) {
  if (!state_ || closed_) return;
  run_commands();
  serving = state_.get();
  ENetEvent event;
  int wait = std::max(timeout_ms, 0);
  while (enet_host_service(state_->host, &event, enet_uint32(wait)) > 0) {
    wait = 0;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        state_->on_connect(event.peer, event.data);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        state_->on_packet(event.peer, event.packet);
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        state_->on_disconnect(event.peer, event.data);
        break;
      default:
        break;
    }
  }
  serving = nullptr;
  state_->tick();
  enet_host_flush(state_->host);
}

void GameServer::start() {
  if (!state_ || thread_.joinable()) return;
  thread_ = std::thread([this] {
    while (!stop_requested_.load()) poll(10);
  });
}

void GameServer::stop() {
  stop_requested_.store(true);
  if (thread_.joinable()) thread_.join();
  if (!state_ || closed_) return;
  closed_ = true;
  run_commands();
  // Tell every client, then give ENet a short, bounded time to deliver it.
  bool any = false;
  for (Client& c : state_->clients) {
    if (c.phase == Phase::FREE) continue;
    enet_peer_disconnect(c.peer, code_shutdown);
    any = true;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(any ? 300 : 0);
  ENetEvent event;
  auto open_peers = [host = state_->host] {
    for (size_t i = 0; i < host->peerCount; i++)
      if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) return true;
    return false;
  };
  enet_host_flush(state_->host);
  while (open_peers() && Clock::now() < deadline) {
    if (enet_host_service(state_->host, &event, 20) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
      enet_packet_destroy(event.packet);
  }
  state_.reset();
  log_info("server: stopped");
}

void GameServer::set_faults(const ServerFaults& faults) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([faults](State& s) { s.options.faults = faults; });
}

void GameServer::kick(int player, const std::string& reason, uint32_t code) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([player, reason, code](State& s) {
    for (int i = 0; i < max_slots; i++) {
      if (player >= 0 && i != player) continue;
      Client& c = s.clients[i];
      PacketChat chat;
      chat.player = 255;
      chat.type = 2;
      chat.text = reason;
      s.send(c, chat);
      s.disconnect(c, code);
    }
  });
}

void GameServer::restart_map(int player) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([player](State& s) {
    for (int i = 0; i < max_slots; i++) {
      Client& c = s.clients[i];
      if ((player >= 0 && i != player) || c.phase == Phase::FREE || c.phase == Phase::LEAVING) continue;
      if (c.spawned) s.broadcast(PacketPlayerLeft{uint8_t(i)}, i);
      c.spawned = false;
      s.start_map(i);
    }
  });
}

void GameServer::send_raw(int player, std::vector<uint8_t> bytes) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([player, bytes = std::move(bytes)](State& s) {
    for (int i = 0; i < max_slots; i++)
      if (player < 0 || i == player) s.send_bytes(s.clients[i], bytes);
  });
}

void GameServer::record(ServerEvent event) {
  {
    std::lock_guard lock(event_mutex_);
    events_.push_back(std::move(event));
  }
  event_cv_.notify_all();
}

std::vector<ServerEvent> GameServer::events() const {
  std::lock_guard lock(event_mutex_);
  return events_;
}

std::optional<ServerEvent> GameServer::wait_for(const std::function<bool(const ServerEvent&)>& match,
                                                double timeout_s) const {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  std::unique_lock lock(event_mutex_);
  size_t checked = 0;
  for (;;) {
    for (; checked < events_.size(); checked++)
      if (match(events_[checked])) return events_[checked];
    if (event_cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; checked < events_.size(); checked++)
        if (match(events_[checked])) return events_[checked];
      return std::nullopt;
    }
  }
}

std::optional<ServerEvent> GameServer::wait_for_packet(uint8_t id, double timeout_s, int player) const {
  return wait_for(
      [id, player](const ServerEvent& e) {
        return e.kind == ServerEvent::PACKET && !e.bytes.empty() && e.bytes[0] == id &&
               (player < 0 || e.player == player);
      },
      timeout_s);
}
