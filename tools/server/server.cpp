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
#include "base/weapon_table.h"
#include "net/packet.h"
#include "server_blocks.h"
#include "server_map.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int max_slots = 32;
constexpr int chunks_per_tick = 8;           // bounds how much of the map one poll queues per client
constexpr double pi = 3.14159265358979;
constexpr float walk_speed = 8.0f;     // blocks per second: the client's walking speed on flat ground
constexpr float jump_time = 0.65f;     // seconds from a jump to the landing
constexpr float jump_height = 1.6f;
constexpr float objective_reach = 3.0f;   // how close a player must come to an intel or a base
constexpr float territory_reach = 5.0f;
constexpr float capture_seconds = 5.0f;
constexpr size_t max_chat_text = 255;
constexpr size_t max_name = 16;
constexpr uint32_t code_wrong_protocol = 3;
constexpr uint32_t code_server_full = 4;
constexpr uint32_t code_shutdown = 5;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The usual path runs from top to bottom. A cached map skips DOWNLOADING, a short map start skips
// AWAIT_CACHED, bots go straight to JOINED, and restart_map sends a client back to the map
// transfer.
enum class Phase : uint8_t {
  FREE,           // slot unused
  AWAIT_CACHED,   // long map start sent, waiting for the map-cached answer
  DOWNLOADING,    // map chunks going out
  LOADED,         // state data sent, not yet joined
  JOINED,         // spawned in the game
  LEAVING,        // disconnect requested, waiting for ENet to finish it
};

// One slot. Its index in State::clients is the player id on the wire, and assigning Client{} is
// how a slot is cleared for its next user.
struct Client {
  Phase phase = Phase::FREE;
  // Belongs to the ENet host; null for bots and free slots.
  ENetPeer* peer = nullptr;
  uint32_t version = 0;
  Clock::time_point map_start_time;
  Clock::time_point connected_at;
  // Offset of the next chunk in State::stream.
  size_t sent = 0;  // compressed map bytes sent
  Clock::time_point last_chunk;  // when the last map chunk went out (paced by chunk_interval)
  int chunks = 0;
  int8_t team = -1;
  uint8_t weapon = 0, tool = 2, keys = 0, weapon_keys = 0;
  WireColor color = server_default_block_colour;
  WireVec pos, dir{1, 0, 0};
  uint32_t kills = 0;
  bool spawned = false;  // the others know this player (kept while leaving)
  std::string name;
  bool alive = false;
  int health = 100;
  bool respawn_pending = false;
  Clock::time_point respawn_at;
  int grenades = 3;           // left in this life
  float restock_wait = 0;     // seconds before the base restocks again
  // Server-side players only.
  bool bot = false;
  float heading = 0;          // radians in the map's x-y plane
  float next_turn = 0;        // seconds of walking left before the next turn
  float next_jump = 0;        // seconds left before the next jump
  float jump_left = 0;        // seconds left in the air
  float shot_wait = 0;        // seconds before the next shot
};

// A LOADED client has its state data but no player yet. It already gets broadcasts, so it misses
// no change between the state data and its join.
bool in_world(const Client& c) { return c.phase == Phase::LOADED || c.phase == Phase::JOINED; }

// Client values pass this before they are stored or simulated, because they later reach distance
// sums and conversions to int, where NaN or infinity has no usable result.
bool finite(WireVec v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// "maps/a.b.vxl" gives "a.b". A name that starts with its only dot, such as ".vxl", is kept whole
// instead of becoming empty.
std::string stem_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The bytes of `text` up to its first NUL, at most `limit` of them.
std::string clean_text(const std::string& text, size_t limit) { return text.substr(0, std::min(text.find('\0'), limit)); }

float flat_distance(WireVec a, WireVec b) { return std::hypot(a.x - b.x, a.y - b.y); }

float distance(WireVec a, WireVec b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

}  // namespace

// An unknown weapon or body part gives 0, which damage() ignores.
int server_hit_damage(uint8_t weapon, uint8_t part) {
  if (part == BODY_MELEE) return server_melee_damage;
  const weapon_rules* w = weapon_get(weapon);
  return w && part < weapon_body_parts ? w->damage[part] : 0;
}

int server_grenade_damage(float distance) {
  // Written as a negation so that a NaN distance also gives 0.
  if (!(distance < server_grenade_range)) return 0;
  if (distance < 1.0f) return 100;
  // Falls with the square of the distance: at 3 blocks, 4096 / 9 / 10.24 is 44.4, so 44. Below 2
  // blocks the formula passes 100 and is capped.
  return std::min(100, int(4096.0f / (distance * distance) / 10.24f));
}

// Belongs to the thread that polls. Calls from other threads change it through queued commands,
// and `world` has its own mutex so that blocks can be read from outside at any time.
struct GameServer::State {
  GameServer* owner = nullptr;
  ServerOptions options;
  ENetHost* host = nullptr;
  std::vector<uint8_t> map;
  std::vector<uint8_t> stream;  // the compressed map as sent (faults applied)
  // Computed once when the server opens. Block edits change `world` but not these heights, so
  // bots, spawns and grenades follow the ground as it was loaded.
  std::vector<uint8_t> ground;  // top solid depth per column, or empty
  map_store world;              // the map as edited by the players; guarded by world_mutex
  mutable std::mutex world_mutex;
  std::array<Client, max_slots> clients{};
  Clock::time_point last_world_update = Clock::now();
  Clock::time_point last_tick = Clock::now();
  float keys_refresh = 0;  // seconds until the bots' keys are sent again
  // The fixed seed gives the same sequence of draws in each run.
  std::mt19937 random{20261220u};
  // The objectives as they stand (wire coordinates).
  CtfState ctf;
  // Indexed by the team that owns the intel, holding the carrier's slot or -1. While it is
  // carried, the position in `ctf` is not updated.
  std::array<int, 2> carrier{-1, -1};  // who carries each team's intel
  std::array<WireVec, 2> intel_home{};
  TcState tc;
  std::array<float, 16> capture{};     // progress of the team capturing each territory
  // The team that `capture` counts for, or -1 for none. Progress means nothing without it.
  std::array<int, 16> capturing{};

  ~State() {
    if (host) enet_host_destroy(host);
  }

  // Gives -1 for a peer that was refused at connect, so later events from it find no slot and are
  // ignored.
  int slot_of(const ENetPeer* peer) const {
    for (int i = 0; i < max_slots; i++)
      if (clients[i].phase != Phase::FREE && clients[i].peer == peer) return i;
    return -1;
  }

  int players_current() const {
    return int(std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.phase == Phase::JOINED; }));
  }

  // The one gate for outgoing packets: bots, free and leaving slots are skipped here, so callers
  // may loop over every slot without checking.
  void send_bytes(Client& c, const std::vector<uint8_t>& bytes) {
    if (c.phase == Phase::FREE || c.phase == Phase::LEAVING || c.bot || !c.peer || bytes.empty()) return;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet takes the packet over only when the send succeeds; otherwise it must be destroyed here.
    if (packet && enet_peer_send(c.peer, 0, packet) != 0) enet_packet_destroy(packet);
  }

  template <typename P>
  void send(Client& c, const P& p) {
    send_bytes(c, packet_frame(p));
  }

  // Sends to every client in the world; `except` (a slot) is skipped.
  template <typename P>
  void broadcast(const P& p, int except = -1) {
    // Framed once, and the same bytes then go to each receiver.
    std::vector<uint8_t> bytes = packet_frame(p);
    for (int i = 0; i < max_slots; i++)
      if (i != except && in_world(clients[i])) send_bytes(clients[i], bytes);
  }

  void disconnect(Client& c, uint32_t code) {
    if (c.phase == Phase::FREE || c.phase == Phase::LEAVING || c.bot) return;
    // Later: what is already queued (a kick reason, some chunks) still reaches the client.
    enet_peer_disconnect_later(c.peer, code);
    // Set before the broadcast, so that the leaving client is no longer in the world and gets no
    // notice about itself. The slot stays taken until ENet reports the disconnect.
    c.phase = Phase::LEAVING;
    // Out of the game now, even if its ENet peer takes a while to acknowledge.
    if (c.spawned) broadcast(PacketPlayerLeft{uint8_t(&c - clients.data())});
    // Keeps on_disconnect from announcing the same departure again.
    c.spawned = false;
  }

  // The heights are stored row by row, so the index is y * size + x. Columns outside the map take
  // the nearest edge column, and without heights every column counts as 30.
  float ground_z(int x, int y) const {
    if (ground.empty()) return 30.0f;
    x = std::clamp(x, 0, server_map_size - 1);
    y = std::clamp(y, 0, server_map_size - 1);
    return float(ground[size_t(y) * server_map_size + size_t(x)]);
  }

  // Eye depth of a player standing on column (x, y): the body reaches 2.25 below the eye, and the
  // bottom layer (water) is stood in, not on.
  float standing_z(float x, float y) const {
    // Depth grows downwards, so the eye is at a smaller value than the ground: a top block at 40
    // gives 37.74.
    float floor = ground_z(int(x), int(y));
    if (floor >= float(server_map_depth - 1)) floor = float(server_map_depth);
    return floor - 2.26f;
  }

  // On the ground of the team's half (the first team west of the middle, the second east).
  WireVec spawn_point(int8_t team) {
    std::uniform_int_distribution<int> along(0, 63);
    // Team 0 gets x from 64 to 127 and team 1 from 384 to 447, both with y from 224 to 287. A
    // player of neither team starts at x 256, at a fixed depth of 10.
    int x = team == 0 ? 64 + along(random) : team == 1 ? 384 + along(random) : 256;
    int y = 224 + along(random);
    if (team != 0 && team != 1) return {float(x) + 0.5f, float(y) + 0.5f, 10.0f};
    return {float(x) + 0.5f, float(y) + 0.5f, standing_z(float(x) + 0.5f, float(y) + 0.5f)};
  }

  // Reads the ground heights, so `ground` must be filled first. Each objective sits one block
  // above the ground of its column.
  void setup_objectives() {
    ctf = {};
    ctf.capture_limit = 10;
    intel_home[0] = {80.5f, 256.5f, ground_z(80, 256) - 1.0f};
    intel_home[1] = {432.5f, 256.5f, ground_z(432, 256) - 1.0f};
    ctf.intel[0].pos = intel_home[0];
    ctf.intel[1].pos = intel_home[1];
    ctf.base[0] = {96.5f, 256.5f, ground_z(96, 256) - 1.0f};
    ctf.base[1] = {416.5f, 256.5f, ground_z(416, 256) - 1.0f};
    carrier = {-1, -1};
    tc = {};
    tc.count = 8;
    for (int i = 0; i < 8; i++) {
      // Eight points in a row along the middle, x = 32, 96 and so on to 480. The first three
      // belong to team 0, the last three to team 1 and the two between to neither, written as 2.
      int x = 32 + 64 * i;
      tc.territories[size_t(i)].pos = {float(x) + 0.5f, 256.5f, ground_z(x, 256) - 1.0f};
      tc.territories[size_t(i)].team = uint8_t(i < 3 ? 0 : i > 4 ? 1 : 2);
    }
    capture.fill(0);
    capturing.fill(-1);
  }

  // Builds the snapshot a new client starts from. The live `ctf` holds no carriers, so they are
  // merged into the copy: if slot 5 carries team 1's intel, bit 1 of the flags is set and that
  // intel names carrier 5.
  PacketStateData state_for(int slot) const {
    PacketStateData s;
    s.player = uint8_t(slot);
    s.fog = {255, 232, 128};
    s.team_color = {WireColor{255, 0, 0}, WireColor{0, 255, 0}};
    s.team_name = {"Blue", "Green"};
    s.mode = options.mode;
    if (options.mode == SERVER_MODE_CTF) {
      s.ctf = ctf;
      for (int t = 0; t < 2; t++) {
        if (carrier[size_t(t)] < 0) continue;
        s.ctf.intel_flags |= uint8_t(1 << t);
        s.ctf.intel[size_t(t)].carrier = uint8_t(carrier[size_t(t)]);
      }
    } else {
      s.tc = tc;
    }
    return s;
  }

  // Resets all transfer progress, so it serves a new connection and a restarted one alike. The
  // slot must not be FREE or LEAVING, or send() would drop the packet.
  void start_map(int slot) {
    Client& c = clients[slot];
    c.sent = 0;
    c.chunks = 0;
    c.map_start_time = Clock::now();
    PacketMapStart start;
    start.size = uint32_t(stream.size());
    start.long_form = !options.short_map_start;
    // The inverted checksum differs from the real one in every bit, so no cached copy of the map
    // can match it.
    start.crc32 = options.faults.wrong_checksum ? ~owner->map_crc_ : owner->map_crc_;
    start.name = options.map_name;
    send(c, start);
    // Only the long form asks for an answer. After the short form the chunks start with the next
    // tick.
    c.phase = start.long_form ? Phase::AWAIT_CACHED : Phase::DOWNLOADING;
  }

  void finish_map(int slot) {
    Client& c = clients[slot];
    c.phase = Phase::LOADED;
    if (options.faults.skip_state_data) return;
    // Reliable packets on one channel arrive in order, so the client has the state data before the
    // players listed below and before any later broadcast.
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

  // Called once per tick while DOWNLOADING. It queues a bounded part of the stream, and the call
  // that reaches the end also moves the client on to LOADED.
  void continue_download(int slot) {
    Client& c = clients[slot];
    // A truncated transfer stops at half the stream but still ends with the state data, as a
    // complete one would.
    size_t end = options.faults.truncate_map ? stream.size() / 2 : stream.size();
    const bool paced = options.chunk_interval > 0;
    // The first chunk does not wait; the interval counts from the chunk before.
    if (paced && c.chunks > 0 && seconds_since(c.last_chunk) < options.chunk_interval) return;
    for (int n = 0; n < (paced ? 1 : chunks_per_tick) && c.sent < end; n++) {
      // Checked before each chunk, so 0 drops the client before anything of the map is sent. A
      // negative value turns this off.
      if (options.faults.drop_after_chunks >= 0 && c.chunks >= options.faults.drop_after_chunks) {
        log_info("dropping player %d after %d map chunks", slot, c.chunks);
        disconnect(c, options.faults.drop_code);
        return;
      }
      // The last chunk takes the rest: 20000 bytes in chunks of 8192 go out as 8192, 8192 and
      // 3616.
      size_t size = std::min(options.chunk_size, end - c.sent);
      PacketMapChunk chunk;
      chunk.bytes.assign(stream.begin() + ptrdiff_t(c.sent), stream.begin() + ptrdiff_t(c.sent + size));
      send(c, chunk);
      c.sent += size;
      c.chunks++;
      c.last_chunk = Clock::now();
    }
    if (c.sent >= end) finish_map(slot);
  }

  // The version is the data word of the client's connect request. A refused peer gets no slot,
  // only a delayed disconnect with a code and a REFUSED event.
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
    // The lowest free slot wins, within both the configured limit and the size of the array.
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
    c.connected_at = Clock::now();
    owner->record({ServerEvent::CONNECTED, slot, version, {}});
    log_info("player slot %d connected with protocol version %u", slot, version);

    if (!options.handshake.empty()) send(c, PacketHandshake{options.handshake});
    if (!faults.skip_handshake) {
      send(c, PacketVersionRequest{});
      PacketExtensions extensions;
      for (auto [id, version] : options.extensions) extensions.list.push_back({id, version});
      send(c, extensions);
    }
    // Comes after the handshake packets, which therefore reach the client before the map start.
    start_map(slot);
  }

  void on_disconnect(ENetPeer* peer, uint32_t data) {
    int slot = slot_of(peer);
    if (slot < 0) return;
    Client& c = clients[slot];
    // Read before the slot is cleared, as is the position that drop_intel needs.
    bool was_joined = c.spawned;
    if (was_joined && options.mode == SERVER_MODE_CTF) drop_intel(slot);
    c = Client{};
    owner->record({ServerEvent::DISCONNECTED, slot, data, {}});
    log_info("player slot %d disconnected", slot);
    // The slot is already free, so the departed client is not among the receivers.
    if (was_joined) broadcast(PacketPlayerLeft{uint8_t(slot)});
  }

  // Serves joins, respawns, team and weapon changes, and bots. Team, weapon and name must be set
  // before; kills and colour carry over.
  void spawn(int slot) {
    Client& c = clients[slot];
    c.phase = Phase::JOINED;
    c.spawned = true;
    c.pos = spawn_point(c.team);
    c.dir = {c.team == 0 ? 1.0f : -1.0f, 0, 0};
    c.tool = 2;
    c.alive = true;
    c.health = 100;
    c.grenades = 3;
    c.restock_wait = 0;
    c.respawn_pending = false;
    // Heading 0 points along +x, towards the other half for team 0; pi points back along -x for
    // team 1.
    c.heading = c.team == 0 ? 0.0f : float(pi);
    PacketPlayerSpawn spawn;
    spawn.player = uint8_t(slot);
    spawn.weapon = c.weapon;
    spawn.team = c.team;
    spawn.pos = c.pos;
    spawn.name = c.name;
    // The phase is already JOINED, so the player gets its own spawn packet too.
    broadcast(spawn);
  }

  // Accepted only in LOADED, so a repeated join packet from a player in the game changes nothing.
  void on_join(int slot, const PacketPlayerInfo& info) {
    Client& c = clients[slot];
    if (c.phase != Phase::LOADED) return;
    // Teams other than 0 and 1 all become -1, which the rest of the code treats as being on
    // neither side.
    c.team = info.team == 0 || info.team == 1 ? info.team : -1;
    c.weapon = weapon_valid(info.weapon) ? info.weapon : uint8_t(WEAPON_RIFLE);
    // Like real servers, the colour of the join packet is not taken: the player builds in the
    // server's default until it sends a colour of its own.
    c.color = server_default_block_colour;
    c.name = clean_text(info.name, max_name);
    if (c.name.empty()) c.name = "Player" + std::to_string(slot);
    log_info("player slot %d joins as '%s' on team %d", slot, c.name.c_str(), int(c.team));
    spawn(slot);
  }

  void on_chat(int slot, PacketChat chat) {
    // Only everybody and team chat come from clients; the other types are the server's own.
    if (chat.type > 1) return;
    Client& c = clients[slot];
    // Replaces whatever id the client wrote, so nobody can speak as another player.
    chat.player = uint8_t(slot);
    chat.text = clean_text(chat.text, max_chat_text);
    std::vector<uint8_t> bytes = packet_frame(chat);
    // The sender is among the receivers, so its own line comes back to it. Team chat compares
    // teams directly.
    for (Client& other : clients)
      if (in_world(other) && (chat.type == 0 || other.team == c.team)) send_bytes(other, bytes);
  }

  // A carried intel falls where its carrier is.
  void drop_intel(int slot) {
    for (int t = 0; t < 2; t++) {
      if (carrier[size_t(t)] != slot) continue;
      carrier[size_t(t)] = -1;
      ctf.intel[size_t(t)].pos = clients[size_t(slot)].pos;
      broadcast(PacketIntelDropped{uint8_t(slot), ctf.intel[size_t(t)].pos});
    }
  }

  void kill(int victim, int killer, uint8_t kind) {
    Client& v = clients[size_t(victim)];
    // Makes a second kill of a dead player do nothing, so it neither counts twice nor restarts the
    // respawn delay.
    if (v.phase != Phase::JOINED || !v.alive) return;
    v.alive = false;
    v.health = 0;
    // The packet has one byte for the delay, so 2.5 seconds is announced as 2, while respawn_at
    // below keeps the fraction.
    const uint8_t delay = uint8_t(std::clamp(options.respawn_seconds, 0.0, 255.0));
    broadcast(PacketKill{uint8_t(victim), uint8_t(killer), kind, delay});
    // Killing oneself earns nothing, and a killer outside the slots is not counted.
    if (killer != victim && killer >= 0 && killer < max_slots) clients[size_t(killer)].kills++;
    if (options.mode == SERVER_MODE_CTF) drop_intel(victim);
    // tick() calls spawn() once respawn_at has passed.
    v.respawn_pending = true;
    v.respawn_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(options.respawn_seconds));
  }

  // A hit reported by a living player on a living player of the other team: shots need the weapon
  // in hand and a target within shooting range, melee the spade and a target within reach.
  void on_hit(int slot, const PacketHit& hit) {
    Client& shooter = clients[size_t(slot)];
    // The target comes from the packet, so it is checked here before it is used as an index.
    if (hit.target >= max_slots || hit.target == slot || hit.type > 4 || !shooter.alive) return;
    Client& target = clients[hit.target];
    if (target.phase != Phase::JOINED || !target.alive || target.team == shooter.team) return;
    const bool melee = hit.type == 4;
    // Type 4 is the melee hit and needs tool 0; the others need tool 2.
    if (shooter.tool != (melee ? 0 : 2)) {
      log_warn("player slot %d: hit of type %d with tool %d refused", slot, int(hit.type), int(shooter.tool));
      return;
    }
    const float reach = melee ? server_melee_reach : server_shot_reach;
    if (distance(shooter.pos, target.pos) > reach) {
      log_warn("player slot %d: hit on slot %d beyond reach refused", slot, int(hit.target));
      return;
    }
    // The last argument is the kill kind: 1 for hit type 1, 2 for melee, 0 for the rest.
    damage(hit.target, slot, server_hit_damage(shooter.weapon, hit.type), hit.type == 1 ? 1 : melee ? 2 : 0);
  }

  // Takes `amount` of health from `victim` (source: `attacker`'s position); kills with `kind` at 0.
  void damage(int victim, int attacker, int amount, uint8_t kind) {
    Client& target = clients[size_t(victim)];
    // Covers hits worth nothing, and victims already killed earlier in the same step.
    if (amount <= 0 || !target.alive) return;
    // Stops at 0, as health is sent as one byte: 30 minus 49 gives 0, not a wrapped value.
    target.health = std::max(0, target.health - amount);
    if (!target.bot) send(target, PacketHealth{uint8_t(target.health), 1, clients[size_t(attacker)].pos});
    if (target.health == 0) kill(victim, attacker, kind);
  }

  // A thrown grenade: flies (gravity, halved bounces on the ground) until its fuse ends, then hurts
  // everybody of the other team and the thrower within range.
  struct Grenade {
    int thrower;
    // The team at the time of the throw, so a later team change by the thrower does not alter whom
    // the grenade hurts.
    int8_t team;
    WireVec pos, vel;
    float fuse;
  };
  std::vector<Grenade> flying;

  void on_grenade(int slot, PacketGrenade p) {
    Client& c = clients[size_t(slot)];
    // The start must lie within 3 blocks of the position the server knows, and fuse and speed are
    // bounded. A fuse of 0 is allowed and goes off at the next step.
    if (!c.alive || c.grenades <= 0 || p.fuse < 0 || p.fuse > 3.0f || distance(p.pos, c.pos) > 3.0f ||
        std::hypot(p.vel.x, p.vel.y, p.vel.z) > 3.0f) {
      log_warn("player slot %d: grenade refused", slot);
      return;
    }
    c.grenades--;
    p.player = uint8_t(slot);
    broadcast(p, slot);
    flying.push_back({slot, c.team, p.pos, p.vel, p.fuse});
  }

  void grenades_step(float dt) {
    for (size_t i = 0; i < flying.size();) {
      Grenade& g = flying[i];
      // Moves in slices of at most 1/32 second, since velocity is measured per slice. A dt of 0.05
      // gives one full step and one of 0.6. Time past the fuse is not flown.
      for (float left = std::min(dt, g.fuse); left > 0; left -= 1.0f / 32) {
        const float step = std::min(left, 1.0f / 32) * 32;
        g.vel.z += 0.0625f * step;  // gravity, depth grows downwards
        g.pos = {g.pos.x + g.vel.x * step, g.pos.y + g.vel.y * step, g.pos.z + g.vel.z * step};
        const float floor = ground_z(int(g.pos.x), int(g.pos.y)) - 0.3f;
        if (g.pos.z > floor) {
          g.pos.z = floor;
          g.vel = {g.vel.x * 0.5f, g.vel.y * 0.5f, -g.vel.z * 0.36f};
        }
      }
      g.fuse -= dt;
      if (g.fuse > 0) {
        // The index advances only for a grenade that stays; after a removal the same index holds
        // the former last one, which still needs its step.
        i++;
        continue;
      }
      // Copied out because the next line overwrites the element that `g` refers to.
      const Grenade done = g;
      flying[i] = flying.back();
      flying.pop_back();
      explode(done);
    }
  }

  void explode(const Grenade& g) {
    // The explosion takes the 3 x 3 x 3 blocks around the grenade's cell and tells every client.
    // A cell index far outside the map, for a grenade wherever a client's positions put it.
    auto cell = [](float v) { return int32_t(std::clamp(std::floor(v), -2.0f, float(server_map_size + 1))); };
    const PacketBlockEdit blast{uint8_t(g.thrower), 3, cell(g.pos.x), cell(g.pos.y), cell(g.pos.z)};
    {
      // Locked for the edit alone; the broadcast and the damage need no access to the world.
      std::lock_guard lock(world_mutex);
      server_apply_block_edit(world, blast, {});
    }
    broadcast(blast);
    for (int v = 0; v < max_slots; v++) {
      const Client& c = clients[size_t(v)];
      if (c.phase != Phase::JOINED || !c.alive || (c.team == g.team && v != g.thrower)) continue;
      const float d = distance(c.pos, g.pos);
      if (d >= server_grenade_range) continue;
      damage(v, g.thrower, server_grenade_damage(d), 3);
    }
  }

  // Standing at the own team's base (or an own territory) refills health, blocks, grenades and ammunition.
  void restock_step(float dt) {
    for (int i = 0; i < max_slots; i++) {
      Client& c = clients[size_t(i)];
      // Counts down everywhere, not just at the base, so a player who returns after the interval
      // is restocked at once.
      c.restock_wait = std::max(0.0f, c.restock_wait - dt);
      if (c.phase != Phase::JOINED || !c.alive || c.bot || (c.team != 0 && c.team != 1) || c.restock_wait > 0) continue;
      bool at_base = false;
      if (options.mode == SERVER_MODE_CTF) {
        at_base = flat_distance(c.pos, ctf.base[size_t(c.team)]) < objective_reach;
      } else {
        // Any territory the team holds serves as its base in this mode.
        for (int t = 0; t < tc.count; t++)
          at_base |= tc.territories[size_t(t)].team == c.team && flat_distance(c.pos, tc.territories[size_t(t)].pos) < objective_reach;
      }
      if (!at_base) continue;
      c.health = 100;
      c.grenades = 3;
      c.restock_wait = server_restock_interval;
      send(c, PacketRestock{});
    }
  }

  void ctf_step() {
    for (int i = 0; i < max_slots; i++) {
      const Client& c = clients[size_t(i)];
      if (c.phase != Phase::JOINED || !c.alive || (c.team != 0 && c.team != 1)) continue;
      // Maps 0 to 1 and 1 to 0, which is why players of neither team are skipped above.
      const int own = c.team, enemy = 1 - c.team;
      // Slots are tested in order, so of two players arriving in the same tick the lower slot
      // takes the intel.
      if (carrier[size_t(enemy)] < 0 && flat_distance(c.pos, ctf.intel[size_t(enemy)].pos) < objective_reach) {
        carrier[size_t(enemy)] = i;
        broadcast(PacketIntelTaken{uint8_t(i)});
      }
      // Runs right after the pick-up, so a player within reach of both points takes and captures
      // in one step.
      if (carrier[size_t(enemy)] == i && flat_distance(c.pos, ctf.base[size_t(own)]) < objective_reach) {
        carrier[size_t(enemy)] = -1;
        ctf.score[size_t(own)]++;
        clients[size_t(i)].kills += 10;
        // Decided before the scores are cleared, as the packet must carry the result of this
        // capture.
        const bool winning = ctf.score[size_t(own)] >= ctf.capture_limit;
        broadcast(PacketIntelCaptured{uint8_t(i), uint8_t(winning)});
        if (winning) ctf.score = {0, 0};
        ctf.intel[size_t(enemy)].pos = intel_home[size_t(enemy)];
        // The captured intel goes back to its home, and clients are told the new place.
        broadcast(PacketObjectMove{uint8_t(enemy), 0, intel_home[size_t(enemy)]});
      }
    }
  }

  void tc_step(float dt) {
    for (int t = 0; t < tc.count; t++) {
      Territory& territory = tc.territories[size_t(t)];
      std::array<int, 2> near{0, 0};
      for (const Client& c : clients)
        if (c.phase == Phase::JOINED && c.alive && (c.team == 0 || c.team == 1) &&
            flat_distance(c.pos, territory.pos) < territory_reach)
          near[size_t(c.team)]++;
      // A team makes progress only while it stands there alone. With both teams or nobody present
      // the value is -1 and the progress stays where it was.
      const int team = near[0] > 0 && near[1] == 0 ? 0 : near[1] > 0 && near[0] == 0 ? 1 : -1;
      if (team < 0 || team == territory.team) continue;
      // A change of team starts from zero, so one side cannot finish what the other began.
      if (capturing[size_t(t)] != team) {
        capturing[size_t(t)] = team;
        capture[size_t(t)] = 0;
      }
      const float before = capture[size_t(t)];
      // Five seconds in total: a dt of 0.25 adds 0.05, so about 20 such steps complete it.
      capture[size_t(t)] = std::min(1.0f, before + dt / capture_seconds);
      // Announces the first step and each crossed tenth: going from 0.19 to 0.21 is sent, from
      // 0.21 to 0.23 is not.
      if (int(before * 10) != int(capture[size_t(t)] * 10) || before == 0)
        broadcast(PacketCaptureProgress{uint8_t(t), uint8_t(team), 1, capture[size_t(t)]});
      if (capture[size_t(t)] < 1.0f) continue;
      territory.team = uint8_t(team);
      // With no team recorded, the next attempt sees a change and resets the progress, which still
      // stands at 1.
      capturing[size_t(t)] = -1;
      const bool winning = std::all_of(tc.territories.begin(), tc.territories.begin() + tc.count,
                                       [team](const Territory& x) { return x.team == team; });
      broadcast(PacketTerritoryCaptured{uint8_t(t), uint8_t(winning), uint8_t(team)});
    }
  }

  // Server-side players: walk along the ground, turn now and then or where the ground rises more
  // than a block, and jump from time to time.
  void bot_step(int slot, float dt) {
    Client& b = clients[size_t(slot)];
    if (!b.alive) return;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    uint8_t keys = 1;  // forward
    b.next_turn -= dt;
    b.next_jump -= dt;
    if (b.next_turn <= 0) {
      // A turn of up to 90 degrees either way; the next follows after 2 to 5 seconds.
      b.heading = float(std::fmod(b.heading + (unit(random) - 0.5f) * pi, 2 * pi));
      b.next_turn = 2.0f + 3.0f * unit(random);
    }
    // A new jump waits for the landing. Bit 4 is set for this one step only, so the next step
    // sends the keys without it.
    if (b.next_jump <= 0 && b.jump_left <= 0) {
      b.jump_left = jump_time;
      b.next_jump = 3.0f + 4.0f * unit(random);
      keys |= 1 << 4;
    }
    const float nx = b.pos.x + std::cos(b.heading) * walk_speed * dt;
    const float ny = b.pos.y + std::sin(b.heading) * walk_speed * dt;
    const float ground_here = standing_z(b.pos.x, b.pos.y), ground_next = standing_z(nx, ny);
    // Depth shrinks as the ground rises: from 40 to 38 is two blocks up and blocks the way, 39
    // does not. The margin of 8 keeps bots away from the map's edge.
    if (nx < 8 || nx > server_map_size - 8 || ny < 8 || ny > server_map_size - 8 || ground_next < ground_here - 1.0f) {
      // Turns by 90 to 270 degrees, away from the obstacle, and stays in place for this step.
      b.heading = float(std::fmod(b.heading + pi * (0.5 + unit(random)), 2 * pi));
    } else {
      b.pos.x = nx;
      b.pos.y = ny;
    }
    float lift = 0;
    if (b.jump_left > 0) {
      b.jump_left = std::max(0.0f, b.jump_left - dt);
      // Half a sine wave over the jump: no lift at its start and end, 1.6 blocks in the middle.
      lift = jump_height * std::sin(float(pi) * (jump_time - b.jump_left) / jump_time);
    }
    b.pos.z = standing_z(b.pos.x, b.pos.y) - lift;
    b.dir = {std::cos(b.heading), std::sin(b.heading), 0};
    // Sent on a change, and about once a second as well, so clients that arrived later learn the
    // keys too.
    if (keys != b.keys || keys_refresh <= 0) {
      b.keys = keys;
      broadcast(PacketKeys{uint8_t(slot), keys}, slot);
    }
  }

  // A bot with an enemy in sight range turns to the nearest one and shoots now and then; a shot
  // hits the torso about one time in three.
  void bot_shoot(int slot, float dt) {
    Client& b = clients[size_t(slot)];
    // Releases the trigger on the step after a shot, so clients see a short press.
    if (b.weapon_keys) {
      b.weapon_keys = 0;
      broadcast(PacketWeaponKeys{uint8_t(slot), 0}, slot);
    }
    b.shot_wait -= dt;
    // An interval of 0 or less turns shooting off.
    if (options.bot_shot_interval <= 0 || b.shot_wait > 0) return;
    b.shot_wait = float(options.bot_shot_interval);
    int nearest = -1;
    // Starting at the sight range, the search ignores anyone farther away without a separate test.
    float best = server_bot_sight;
    for (int i = 0; i < max_slots; i++) {
      const Client& c = clients[size_t(i)];
      if (c.phase != Phase::JOINED || !c.alive || (c.team != 0 && c.team != 1) || c.team == b.team) continue;
      const float d = distance(b.pos, c.pos);
      if (d < best) best = d, nearest = i;
    }
    if (nearest < 0) return;
    const WireVec to = clients[size_t(nearest)].pos;
    b.dir = {(to.x - b.pos.x) / best, (to.y - b.pos.y) / best, (to.z - b.pos.z) / best};
    b.heading = std::atan2(b.dir.y, b.dir.x);
    b.tool = 2;
    b.weapon_keys = 1;
    broadcast(PacketWeaponKeys{uint8_t(slot), 1}, slot);
    if (std::uniform_int_distribution<int>(0, 2)(random) == 0) damage(nearest, slot, server_hit_damage(b.weapon, BODY_TORSO), 0);
  }

  // Bots take free slots from the highest down (players connect into the lowest), each spawned at
  // once, so players already in the game see them join.
  void add_bots(int count) {
    // Numbering goes on from the bots already present: with three in the game, the next is Bot4 on
    // team 1.
    int n = int(std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.bot; }));
    for (int slot = std::min(options.max_players, max_slots) - 1; slot >= 0 && count > 0; slot--) {
      if (clients[size_t(slot)].phase != Phase::FREE) continue;
      Client& b = clients[size_t(slot)];
      b = Client{};
      b.bot = true;
      b.phase = Phase::JOINED;
      b.team = int8_t(n % 2);
      b.name = "Bot" + std::to_string(n + 1);
      // Different first times keep bots added together from turning and jumping in step.
      b.next_turn = 1.0f + float(n % 5);
      b.next_jump = 2.0f + float(n % 7);
      // When open() adds bots there is no host yet. That works because the only slots in the world
      // are bots, which send_bytes skips.
      spawn(slot);
      n++;
      count--;
    }
  }

  // A team or weapon change: the player dies with the matching kill kind and spawns again at once.
  void on_change(int slot, int8_t team, uint8_t weapon) {
    Client& c = clients[slot];
    team = team == 0 || team == 1 ? team : -1;
    uint8_t kind = team != c.team ? 5 : 6;
    // Before spawn(), which moves the player, so the intel falls where the old life ended.
    if (options.mode == SERVER_MODE_CTF) drop_intel(slot);
    c.team = team;
    c.weapon = weapon;
    broadcast(PacketKill{uint8_t(slot), uint8_t(slot), kind, 0});
    // Also ends a pending respawn, so a dead player who changes comes back without waiting.
    spawn(slot);
  }

  // Packets of a client that has joined: relay with the sender's own id, never the one it claims.
  void on_game_packet(int slot, uint8_t id, std::span<const uint8_t> payload) {
    Client& c = clients[slot];
    const uint8_t me = uint8_t(slot);
    // Payloads that do not decode and ids not listed are ignored without a reply.
    switch (id) {
      case PACKET_POSITION: {
        PacketPosition p;
        // Only stored here; the other players see it with the next world update.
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
        // Built anew with the sender's slot and not sent back, as the sender knows its own keys.
        broadcast(PacketKeys{me, p.keys}, slot);
        break;
      }
      case PACKET_WEAPON_KEYS: {
        PacketWeaponKeys p;
        if (!packet_decode(payload, p)) break;
        // Keeps the two lowest bits and relays only those.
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
        if (!packet_decode(payload, p)) break;
        // Judged against the last position the player reported; a refused edit touches neither the
        // world nor the other clients.
        if (BlockVerdict v = server_check_block_edit(p, c.pos); v != BLOCK_OK) {
          log_warn("player slot %d: block edit %d at (%d, %d, %d) refused: %s", slot, int(p.action), p.x, p.y, p.z,
                   server_block_verdict_name(v));
          break;
        }
        p.player = me;
        {
          std::lock_guard lock(world_mutex);
          server_apply_block_edit(world, p, c.color);
        }
        // Goes to the sender as well, unlike the key and tool packets, so an edit by a client
        // comes back once it is applied.
        broadcast(p);
        break;
      }
      case PACKET_BLOCK_LINE: {
        PacketBlockLine p;
        if (!packet_decode(payload, p)) break;
        if (BlockVerdict v = server_check_block_line(p, c.pos); v != BLOCK_OK) {
          log_warn("player slot %d: block line refused: %s", slot, server_block_verdict_name(v));
          break;
        }
        p.player = me;
        {
          std::lock_guard lock(world_mutex);
          server_apply_block_line(world, p, c.color);
        }
        broadcast(p);
        break;
      }
      case PACKET_GRENADE: {
        PacketGrenade p;
        if (!packet_decode(payload, p) || !finite(p.pos) || !finite(p.vel) || !std::isfinite(p.fuse)) break;
        on_grenade(slot, p);
        break;
      }
      case PACKET_HIT: {
        PacketHit p;
        if (packet_decode(payload, p)) on_hit(slot, p);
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
        if (packet_decode(payload, p) && weapon_valid(p.weapon)) on_change(slot, c.team, p.weapon);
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
    // Recorded before any check of phase or content, so waiting code also sees packets that are
    // then ignored.
    owner->record({ServerEvent::PACKET, slot, 0, bytes});
    Client& c = clients[slot];
    uint8_t id = bytes[0];
    std::span<const uint8_t> payload(bytes.data() + 1, bytes.size() - 1);

    // Which packets count depends on the phase. A late answer, after the timeout has already
    // started the download, matches no branch and does nothing.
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
      // Every slot gets an entry, so the position in the list equals the player id; slots not in
      // the game carry default values.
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

  // The chat line of player 255 with the reason, then the disconnect: how a player is sent away.
  void send_away(Client& c, const std::string& reason, uint32_t code) {
    if (!reason.empty()) {
      PacketChat chat;
      chat.player = 255;
      chat.type = 2;
      chat.text = reason;
      send(c, chat);
    }
    disconnect(c, code);
  }

  // One step after the network events: first the connections and map transfers, then the players,
  // then grenades and objectives, and last the motion update, which thus carries this step's
  // positions.
  void tick() {
    for (int i = 0; i < max_slots; i++) {
      Client& c = clients[i];
      const ServerFaults& faults = options.faults;
      if (faults.end_after >= 0 && !c.bot && c.phase != Phase::FREE && c.phase != Phase::LEAVING &&
          seconds_since(c.connected_at) >= faults.end_after) {
        log_info("sending player slot %d away with code %u", i, faults.end_code);
        send_away(c, faults.end_reason, faults.end_code);
        continue;
      }
      if (c.phase == Phase::AWAIT_CACHED && seconds_since(c.map_start_time) > options.cached_reply_timeout) {
        log_warn("player slot %d did not answer the map start, streaming the map", i);
        // Falls through to the download check below, so the first chunk goes out in this same
        // tick.
        c.phase = Phase::DOWNLOADING;
      }
      if (c.phase == Phase::DOWNLOADING) continue_download(i);
    }
    // Capped at a quarter of a second, so after a stall a bot moves at most 2 blocks in one step.
    const float dt = float(std::min(seconds_since(last_tick), 0.25));
    last_tick = Clock::now();
    keys_refresh -= dt;
    for (int i = 0; i < max_slots; i++) {
      Client& c = clients[size_t(i)];
      if (c.phase != Phase::JOINED) continue;
      if (c.respawn_pending && Clock::now() >= c.respawn_at) spawn(i);
      if (c.bot) bot_step(i, dt);
      if (c.bot) bot_shoot(i, dt);
    }
    // Reset after the loop, so every bot sees the same expired timer.
    if (keys_refresh <= 0) keys_refresh = 1.0f;
    grenades_step(dt);
    restock_step(dt);
    if (options.mode == SERVER_MODE_CTF)
      ctf_step();
    else
      tc_step(dt);
    if (seconds_since(last_world_update) >= 1.0 / options.motion_rate) send_world_update();
  }
};

namespace {

// The host of the thread currently inside enet_host_service; raw datagrams are answered for it.
thread_local GameServer::State* serving = nullptr;

// Called by ENet for each raw datagram before it is parsed. Returning 1 means it was handled here,
// 0 passes it on to ENet. The reply goes straight out on the host's socket, without a connection.
int ENET_CALLBACK intercept_datagram(ENetHost* host, ENetEvent*) {
  GameServer::State* state = serving;
  if (!state || !host->receivedData) return 0;
  const char* data = reinterpret_cast<const char*>(host->receivedData);
  size_t size = host->receivedDataLength;
  std::string reply;
  // The exact size keeps an ENet datagram that merely begins with these bytes from matching, and
  // separates HELLO from HELLOLAN.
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

// ENet is initialised once per process, however many servers open; enet_ready keeps the outcome
// for later calls.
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
  // Built locally and moved to state_ at the end, so after a failed open poll() and start() find
  // no state and return.
  auto state = std::make_unique<State>();
  state->owner = this;
  state->options = options;
  state->options.max_players = std::clamp(options.max_players, 1, max_slots);
  // With a size of 0 the transfer would never advance.
  state->options.chunk_size = std::max<size_t>(options.chunk_size, 1);
  // Clamping does not remove NaN, so a rate that is not finite is replaced by 10 first.
  state->options.motion_rate = std::clamp(std::isfinite(options.motion_rate) ? options.motion_rate : 10.0, 10.0, 60.0);
  state->options.respawn_seconds =
      std::clamp(std::isfinite(options.respawn_seconds) ? options.respawn_seconds : 5.0, 0.0, 255.0);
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
  // The faults below change this copy, while compressed_ keeps the intact bytes.
  state->stream = compressed_;
  if (options.faults.corrupt_map) {
    // Garble the middle of the deflate data; the stream no longer inflates or fails its checksum.
    size_t from = state->stream.size() / 2, to = std::min(state->stream.size(), from + 64);
    for (size_t i = from; i < to; i++) state->stream[i] ^= 0xA5;
  }
  // Must precede the objectives and the bots, which are placed on these heights.
  state->ground = server_ground_heights(state->map.data(), state->map.size());
  // A map that does not decode completely is still edited as far as it decoded.
  map_create(state->world, server_map_size, server_map_size, server_map_depth, state->map.data(), state->map.size());
  state->setup_objectives();
  // Leaves at least one slot for a real player: with a limit of 4, a request for 8 bots gives 3.
  state->add_bots(std::min(options.bots, state->options.max_players - 1));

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
  // Clients must enable the same coder on their hosts.
  enet_host_compress_with_range_coder(state->host);
  state->host->intercept = intercept_datagram;
  ENetAddress bound{};
  // Reads the port back from the socket, since a requested port of 0 is chosen by the system.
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
    // Taken over in one swap, so callers are not blocked while the commands run. A command queued
    // meanwhile waits for the next round.
    pending.swap(commands_);
  }
  for (auto& command : pending) command(*state_);
}

void GameServer::poll(int timeout_ms) {
  if (!state_ || closed_) return;
  // A silent server neither reads nor sends, so to its clients the connection seems dead. The
  // sleep keeps the polling loop from spinning.
  if (silent_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeout_ms, 1, 100)));
    return;
  }
  run_commands();
  // Tells intercept_datagram, which ENet calls on this thread, which server to answer for.
  serving = state_.get();
  ENetEvent event;
  int wait = std::max(timeout_ms, 0);
  while (enet_host_service(state_->host, &event, enet_uint32(wait)) > 0) {
    // Only the first call waits; the rest drain what has already arrived.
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
  // Sends what the tick queued now instead of at the next poll.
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
  // After the join no other thread polls, so the rest may use the state from the calling thread.
  if (thread_.joinable()) thread_.join();
  if (!state_ || closed_) return;
  // Makes a later stop(), such as the destructor's, return early.
  closed_ = true;
  // Commands queued since the last poll still take effect before the clients are sent away.
  run_commands();
  // Tell every client, then give ENet a short, bounded time to deliver it.
  bool any = false;
  for (Client& c : state_->clients) {
    if (c.phase == Phase::FREE || c.bot || silent_.load()) continue;
    enet_peer_disconnect(c.peer, code_shutdown);
    any = true;
  }
  // At most 300 ms, and no wait when nobody was told.
  auto deadline = Clock::now() + std::chrono::milliseconds(any ? 300 : 0);
  ENetEvent event;
  auto open_peers = [host = state_->host] {
    for (size_t i = 0; i < host->peerCount; i++)
      if (host->peers[i].state != ENET_PEER_STATE_DISCONNECTED) return true;
    return false;
  };
  enet_host_flush(state_->host);
  while (open_peers() && Clock::now() < deadline) {
    // Servicing the host is what completes the disconnects; packets that still arrive are only
    // freed.
    if (enet_host_service(state_->host, &event, 20) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE)
      enet_packet_destroy(event.packet);
  }
  state_.reset();
  log_info("server: stopped");
}

// Before open() and after stop() there is no state, and the answer is false.
bool GameServer::block_solid(int32_t x, int32_t y, int32_t z) const {
  if (!state_) return false;
  std::lock_guard lock(state_->world_mutex);
  return map_is_solid(state_->world, x, y, z);
}

uint32_t GameServer::block_colour(int32_t x, int32_t y, int32_t z) const {
  if (!state_) return 0;
  std::lock_guard lock(state_->world_mutex);
  return map_get_colour(state_->world, x, y, z);
}

std::vector<uint8_t> GameServer::map_vxl() const {
  if (!state_) return {};
  std::lock_guard lock(state_->world_mutex);
  return map_encode(state_->world);
}

void GameServer::build_as_server(uint8_t player, uint8_t blue, uint8_t green, uint8_t red, int32_t x, int32_t y,
                                 int32_t z) {
  std::lock_guard lock(command_mutex_);
  // Queued rather than run here, because the client slots belong to the polling thread. The edit
  // is applied without the checks that a player's own edits go through.
  commands_.push_back([=](State& s) {
    const WireColor colour{blue, green, red};
    const PacketBlockEdit build{player, 0, x, y, z};
    {
      std::lock_guard world_lock(s.world_mutex);
      server_apply_block_edit(s.world, build, colour);
    }
    // The colour goes first, so clients know it when the block arrives.
    s.broadcast(PacketBlockColor{player, colour});
    s.broadcast(build);
  });
}

void GameServer::add_bots(int count) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([count](State& s) { s.add_bots(count); });
}

void GameServer::set_faults(const ServerFaults& faults) {
  std::lock_guard lock(command_mutex_);
  // Replaces the whole set. A corrupted map is prepared in open(), so that fault has no effect
  // here; the others act from their next check on.
  commands_.push_back([faults](State& s) { s.options.faults = faults; });
}

void GameServer::kick(int player, const std::string& reason, uint32_t code) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([player, reason, code](State& s) {
    for (int i = 0; i < max_slots; i++) {
      // A negative player means everyone. Free slots, leaving clients and bots need no test, as
      // send() and disconnect() skip them.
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
      if ((player >= 0 && i != player) || c.phase == Phase::FREE || c.phase == Phase::LEAVING || c.bot) continue;
      // The others see the player leave, while the client itself gets only the new map start.
      if (c.spawned) s.broadcast(PacketPlayerLeft{uint8_t(i)}, i);
      c.spawned = false;
      s.start_map(i);
    }
  });
}

void GameServer::kill(int victim, int killer, uint8_t kind) {
  std::lock_guard lock(command_mutex_);
  commands_.push_back([victim, killer, kind](State& s) {
    // Checked here because State::kill uses the victim as an index.
    if (victim >= 0 && victim < max_slots) s.kill(victim, killer, kind);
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
  // Notified after the lock is released, so a woken waiter can take it at once.
  event_cv_.notify_all();
}

std::vector<ServerEvent> GameServer::events() const {
  std::lock_guard lock(event_mutex_);
  return events_;
}

// Looks at past events first, then waits for new ones. `match` runs with event_mutex_ held, so it
// must not call events() or anything else that takes that lock.
std::optional<ServerEvent> GameServer::wait_for(const std::function<bool(const ServerEvent&)>& match,
                                                double timeout_s) const {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  std::unique_lock lock(event_mutex_);
  // An index rather than an iterator, as the vector may grow during a wait; it also keeps each
  // event from being tested twice.
  size_t checked = 0;
  for (;;) {
    for (; checked < events_.size(); checked++)
      if (match(events_[checked])) return events_[checked];
    if (event_cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // A last look, for events recorded just as the time ran out.
      for (; checked < events_.size(); checked++)
        if (match(events_[checked])) return events_[checked];
      return std::nullopt;
    }
  }
}

// A negative player accepts the packet from any slot. The first recorded byte is the packet id,
// hence the check for empty bytes.
std::optional<ServerEvent> GameServer::wait_for_packet(uint8_t id, double timeout_s, int player) const {
  return wait_for(
      [id, player](const ServerEvent& e) {
        return e.kind == ServerEvent::PACKET && !e.bytes.empty() && e.bytes[0] == id &&
               (player < 0 || e.player == player);
      },
      timeout_s);
}
