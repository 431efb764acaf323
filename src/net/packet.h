// Packet codec: the wire records of every game packet, their little-endian encoders and length-checked decoders, and the wire/world coordinate conversions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

// Every packet, once: its name, its id (the first byte of every ENet packet), its record and
// who handles it when it arrives: `net` (the connection itself), `game` (the game layer's
// handlers; until they are registered the packet is only checked against its layout) or
// `server` (sent to the server only: arriving, its id means the other packet of the same id).
// The ids, the codec and the handler table are made from this list.
#define COBALITE_PACKETS(X)                                         \
  X(POSITION, 0, PacketPosition, game)                              \
  X(ORIENTATION, 1, PacketOrientation, game)                        \
  X(PLAYER_MOTION, 2, PacketPlayerMotion, game)                     \
  X(KEYS, 3, PacketKeys, game)                                      \
  X(WEAPON_KEYS, 4, PacketWeaponKeys, game)                         \
  X(HIT, 5, PacketHit, server)                                      \
  X(HEALTH, 5, PacketHealth, game)                                  \
  X(GRENADE, 6, PacketGrenade, game)                                \
  X(TOOL, 7, PacketTool, game)                                      \
  X(BLOCK_COLOR, 8, PacketBlockColor, game)                         \
  X(PLAYER_INFO, 9, PacketPlayerInfo, game)                         \
  X(SHORT_PLAYER_DATA, 10, PacketShortPlayerData, net)              \
  X(OBJECT_MOVE, 11, PacketObjectMove, game)                        \
  X(PLAYER_SPAWN, 12, PacketPlayerSpawn, game)                      \
  X(BLOCK_EDIT, 13, PacketBlockEdit, game)                          \
  X(BLOCK_LINE, 14, PacketBlockLine, game)                          \
  X(STATE_DATA, 15, PacketStateData, net)                           \
  X(KILL, 16, PacketKill, game)                                     \
  X(CHAT, 17, PacketChat, game)                                     \
  X(MAP_START, 18, PacketMapStart, net)                             \
  X(MAP_CHUNK, 19, PacketMapChunk, net)                             \
  X(PLAYER_LEFT, 20, PacketPlayerLeft, game)                        \
  X(TERRITORY_CAPTURED, 21, PacketTerritoryCaptured, game)          \
  X(CAPTURE_PROGRESS, 22, PacketCaptureProgress, game)              \
  X(INTEL_CAPTURED, 23, PacketIntelCaptured, game)                  \
  X(INTEL_TAKEN, 24, PacketIntelTaken, game)                        \
  X(INTEL_DROPPED, 25, PacketIntelDropped, game)                    \
  X(RESTOCK, 26, PacketRestock, game)                               \
  X(FOG_COLOR, 27, PacketFogColor, game)                            \
  X(RELOAD, 28, PacketReload, game)                                 \
  X(CHANGE_TEAM, 29, PacketChangeTeam, server)                      \
  X(CHANGE_WEAPON, 30, PacketChangeWeapon, game)                    \
  X(HANDSHAKE, 31, PacketHandshake, net)                            \
  X(MAP_CACHED, 31, PacketMapCached, server)                        \
  X(HANDSHAKE_REPLY, 32, PacketHandshakeReply, server)              \
  X(VERSION_REQUEST, 33, PacketVersionRequest, net)                 \
  X(VERSION_REPLY, 34, PacketVersionReply, server)                  \
  X(EXTENSIONS, 60, PacketExtensions, net)                          \
  X(PLAYER_PROPERTIES, 64, PacketPlayerProperties, game)

// Packet ids. Two ids carry one packet each way: 5 (hit up, health down) and 31 (map cached
// up, handshake down).
enum PacketId : uint8_t {
#define COBALITE_PACKET_ID(name, number, record, handled_by) PACKET_##name = number,
  COBALITE_PACKETS(COBALITE_PACKET_ID)
#undef COBALITE_PACKET_ID
};

// Game modes carried by the state data.
enum GameMode : uint8_t {
  GAME_MODE_CTF = 0,  // capture the intel
  GAME_MODE_TC = 1,   // territory control
};

// A colour as the wire carries it: blue, green, red.
struct WireColor {
  uint8_t b = 0, g = 0, r = 0;
  bool operator==(const WireColor&) const = default;
};

// The game's red, green, blue order to the wire's and back.
constexpr WireColor wire_color(std::array<uint8_t, 3> rgb) { return {rgb[2], rgb[1], rgb[0]}; }
constexpr std::array<uint8_t, 3> wire_color_rgb(WireColor c) { return {c.r, c.g, c.b}; }

// A point or direction in map (wire) coordinates: z = 0 at the top, 63 at the bottom. The
// conversions below are the map's (map_world.h).
struct WireVec {
  float x = 0, y = 0, z = 0;
  bool operator==(const WireVec&) const = default;
};

// Wire point (x, y, z) -> world point (x, height of layer z, y).
glm::vec3 wire_to_world_point(WireVec w);
// World point (x, height, depth) -> wire point (x, depth, layer of the height).
WireVec world_to_wire_point(glm::vec3 p);
// Wire direction (x, y, z) -> world direction (x, -z, y).
glm::vec3 wire_to_world_dir(WireVec w);
// World direction (x, y, z) -> wire direction (x, z, -y).
WireVec world_to_wire_dir(glm::vec3 d);

// ---- Records, one per layout. Fields hold wire values; texts hold raw bytes. ----

struct PacketPosition {
  static constexpr uint8_t id = PACKET_POSITION;
  WireVec pos;
  bool operator==(const PacketPosition&) const = default;
};

struct PacketOrientation {
  static constexpr uint8_t id = PACKET_ORIENTATION;
  WireVec dir;
  bool operator==(const PacketOrientation&) const = default;
};

// One player's movement entry; `player` is the entry index in the 24-byte form.
struct PlayerMotionEntry {
  uint8_t player = 0;
  WireVec pos, dir;
  bool operator==(const PlayerMotionEntry&) const = default;
};

struct PacketPlayerMotion {
  static constexpr uint8_t id = PACKET_PLAYER_MOTION;
  bool with_ids = false;  // 25-byte entries carrying the player id
  std::vector<PlayerMotionEntry> entries;
  bool operator==(const PacketPlayerMotion&) const = default;
};

struct PacketKeys {
  static constexpr uint8_t id = PACKET_KEYS;
  uint8_t player = 0, keys = 0;
  bool operator==(const PacketKeys&) const = default;
};

struct PacketWeaponKeys {
  static constexpr uint8_t id = PACKET_WEAPON_KEYS;
  uint8_t player = 0, bits = 0;
  bool operator==(const PacketWeaponKeys&) const = default;
};

// Client -> server hit report.
struct PacketHit {
  static constexpr uint8_t id = PACKET_HIT;
  uint8_t target = 0, type = 0;
  bool operator==(const PacketHit&) const = default;
};

// Server -> client health update.
struct PacketHealth {
  static constexpr uint8_t id = PACKET_HEALTH;
  uint8_t health = 0, kind = 0;
  WireVec source;
  bool operator==(const PacketHealth&) const = default;
};

struct PacketGrenade {
  static constexpr uint8_t id = PACKET_GRENADE;
  uint8_t player = 0;
  float fuse = 0;
  WireVec pos, vel;
  bool operator==(const PacketGrenade&) const = default;
};

struct PacketTool {
  static constexpr uint8_t id = PACKET_TOOL;
  uint8_t player = 0, tool = 0;
  bool operator==(const PacketTool&) const = default;
};

struct PacketBlockColor {
  static constexpr uint8_t id = PACKET_BLOCK_COLOR;
  uint8_t player = 0;
  WireColor color;
  bool operator==(const PacketBlockColor&) const = default;
};

// The name runs to the end; encoding appends a terminating NUL, decoding stops at the first NUL.
struct PacketPlayerInfo {
  static constexpr uint8_t id = PACKET_PLAYER_INFO;
  uint8_t player = 0;
  int8_t team = 0;
  uint8_t weapon = 0, tool = 0;
  uint32_t kills = 0;
  WireColor color;
  std::string name;
  bool operator==(const PacketPlayerInfo&) const = default;
};

// Not expected from servers; its payload is kept only for logging.
struct PacketShortPlayerData {
  static constexpr uint8_t id = PACKET_SHORT_PLAYER_DATA;
  std::vector<uint8_t> bytes;
  bool operator==(const PacketShortPlayerData&) const = default;
};

struct PacketObjectMove {
  static constexpr uint8_t id = PACKET_OBJECT_MOVE;
  uint8_t object = 0, team = 0;
  WireVec pos;
  bool operator==(const PacketObjectMove&) const = default;
};

struct PacketPlayerSpawn {
  static constexpr uint8_t id = PACKET_PLAYER_SPAWN;
  uint8_t player = 0, weapon = 0;
  int8_t team = 0;
  WireVec pos;
  std::string name;
  bool operator==(const PacketPlayerSpawn&) const = default;
};

struct PacketBlockEdit {
  static constexpr uint8_t id = PACKET_BLOCK_EDIT;
  uint8_t player = 0, action = 0;
  int32_t x = 0, y = 0, z = 0;
  bool operator==(const PacketBlockEdit&) const = default;
};

struct PacketBlockLine {
  static constexpr uint8_t id = PACKET_BLOCK_LINE;
  uint8_t player = 0;
  int32_t sx = 0, sy = 0, sz = 0;
  int32_t ex = 0, ey = 0, ez = 0;
  bool operator==(const PacketBlockLine&) const = default;
};

// One team's intel slot: the carrier (when carried) or a position.
struct IntelSlot {
  uint8_t carrier = 0;
  WireVec pos;
  bool operator==(const IntelSlot&) const = default;
};

// Capture-the-intel mode data, 52 bytes on the wire.
struct CtfState {
  std::array<uint8_t, 2> score{};
  uint8_t capture_limit = 0;
  uint8_t intel_flags = 0;  // bit 0: first team's intel carried; bit 1: second team's (swapped on the wire)
  std::array<IntelSlot, 2> intel{};
  std::array<WireVec, 2> base{};
  bool operator==(const CtfState&) const = default;
};

struct Territory {
  WireVec pos;
  uint8_t team = 0;
  bool operator==(const Territory&) const = default;
};

// Territory-control mode data, 209 bytes on the wire.
struct TcState {
  uint8_t count = 0;  // territories in use, at most 16 once decoded
  std::array<Territory, 16> territories{};
  bool operator==(const TcState&) const = default;
};

// Team names are 10 NUL-padded bytes; decoding cuts them at the first NUL.
struct PacketStateData {
  static constexpr uint8_t id = PACKET_STATE_DATA;
  uint8_t player = 0;
  WireColor fog;
  std::array<WireColor, 2> team_color{};
  std::array<std::string, 2> team_name{};
  uint8_t mode = 0;
  CtfState ctf;  // meaningful for mode 0
  TcState tc;    // meaningful for mode 1
  bool operator==(const PacketStateData&) const = default;
};

struct PacketKill {
  static constexpr uint8_t id = PACKET_KILL;
  uint8_t victim = 0, killer = 0, kind = 0, respawn = 0;
  bool operator==(const PacketKill&) const = default;
};

// The text runs to the end; encoding appends a terminating NUL, decoding stops at the first NUL.
struct PacketChat {
  static constexpr uint8_t id = PACKET_CHAT;
  uint8_t player = 0, type = 0;
  std::string text;
  bool operator==(const PacketChat&) const = default;
};

// Short form (4 bytes, size only) or long form with checksum and NUL-terminated name.
struct PacketMapStart {
  static constexpr uint8_t id = PACKET_MAP_START;
  uint32_t size = 0;
  bool long_form = false;
  uint32_t crc32 = 0;
  std::string name;
  bool operator==(const PacketMapStart&) const = default;
};

struct PacketMapChunk {
  static constexpr uint8_t id = PACKET_MAP_CHUNK;
  std::vector<uint8_t> bytes;
  bool operator==(const PacketMapChunk&) const = default;
};

struct PacketPlayerLeft {
  static constexpr uint8_t id = PACKET_PLAYER_LEFT;
  uint8_t player = 0;
  bool operator==(const PacketPlayerLeft&) const = default;
};

struct PacketTerritoryCaptured {
  static constexpr uint8_t id = PACKET_TERRITORY_CAPTURED;
  uint8_t territory = 0, winning = 0, team = 0;
  bool operator==(const PacketTerritoryCaptured&) const = default;
};

struct PacketCaptureProgress {
  static constexpr uint8_t id = PACKET_CAPTURE_PROGRESS;
  uint8_t territory = 0, team = 0;
  int8_t rate = 0;
  float progress = 0;
  bool operator==(const PacketCaptureProgress&) const = default;
};

struct PacketIntelCaptured {
  static constexpr uint8_t id = PACKET_INTEL_CAPTURED;
  uint8_t player = 0, winning = 0;
  bool operator==(const PacketIntelCaptured&) const = default;
};

struct PacketIntelTaken {
  static constexpr uint8_t id = PACKET_INTEL_TAKEN;
  uint8_t player = 0;
  bool operator==(const PacketIntelTaken&) const = default;
};

struct PacketIntelDropped {
  static constexpr uint8_t id = PACKET_INTEL_DROPPED;
  uint8_t player = 0;
  WireVec pos;
  bool operator==(const PacketIntelDropped&) const = default;
};

// Payload not read.
struct PacketRestock {
  static constexpr uint8_t id = PACKET_RESTOCK;
  bool operator==(const PacketRestock&) const = default;
};

// One unread byte, then blue, green, red.
struct PacketFogColor {
  static constexpr uint8_t id = PACKET_FOG_COLOR;
  WireColor color;
  bool operator==(const PacketFogColor&) const = default;
};

struct PacketReload {
  static constexpr uint8_t id = PACKET_RELOAD;
  uint8_t player = 0, clip = 0, reserve = 0;
  bool operator==(const PacketReload&) const = default;
};

struct PacketChangeTeam {
  static constexpr uint8_t id = PACKET_CHANGE_TEAM;
  uint8_t player = 0;
  int8_t team = 0;
  bool operator==(const PacketChangeTeam&) const = default;
};

struct PacketChangeWeapon {
  static constexpr uint8_t id = PACKET_CHANGE_WEAPON;
  uint8_t player = 0, weapon = 0;
  bool operator==(const PacketChangeWeapon&) const = default;
};

// Server -> client: any bytes, echoed back as the handshake reply.
struct PacketHandshake {
  static constexpr uint8_t id = PACKET_HANDSHAKE;
  std::vector<uint8_t> bytes;
  bool operator==(const PacketHandshake&) const = default;
};

// Client -> server: 1 when the announced map was found in the cache.
struct PacketMapCached {
  static constexpr uint8_t id = PACKET_MAP_CACHED;
  uint8_t cached = 0;
  bool operator==(const PacketMapCached&) const = default;
};

struct PacketHandshakeReply {
  static constexpr uint8_t id = PACKET_HANDSHAKE_REPLY;
  std::vector<uint8_t> bytes;
  bool operator==(const PacketHandshakeReply&) const = default;
};

// Payload not read.
struct PacketVersionRequest {
  static constexpr uint8_t id = PACKET_VERSION_REQUEST;
  bool operator==(const PacketVersionRequest&) const = default;
};

// The text runs to the end without a NUL.
struct PacketVersionReply {
  static constexpr uint8_t id = PACKET_VERSION_REPLY;
  uint8_t client = 0, major = 0, minor = 0, revision = 0;
  std::string os_info;
  bool operator==(const PacketVersionReply&) const = default;
};

struct Extension {
  uint8_t id = 0, version = 0;
  bool operator==(const Extension&) const = default;
};

struct PacketExtensions {
  static constexpr uint8_t id = PACKET_EXTENSIONS;
  std::vector<Extension> list;
  bool operator==(const PacketExtensions&) const = default;
};

struct PacketPlayerProperties {
  static constexpr uint8_t id = PACKET_PLAYER_PROPERTIES;
  uint8_t subkind = 0, player = 0, health = 0, blocks = 0, grenades = 0, clip = 0, reserve = 0;
  int32_t score = 0;
  bool operator==(const PacketPlayerProperties&) const = default;
};

// ---- Codec. `packet_decode` returns false (and leaves `out` untouched) when the payload
// is too short for the layout or its length fits no form; bytes past a fixed layout are ignored.
// `packet_encode` returns the payload without the id byte. ----

#define COBALITE_PACKET_CODEC(name, number, P, handled_by)           \
  static_assert(P::id == PACKET_##name, #P " carries the id of " #name); \
  bool packet_decode(std::span<const uint8_t> payload, P& out);      \
  std::vector<uint8_t> packet_encode(const P& p);
COBALITE_PACKETS(COBALITE_PACKET_CODEC)
#undef COBALITE_PACKET_CODEC

// The whole packet as sent: the record's id byte followed by its encoded payload.
template <typename P>
std::vector<uint8_t> packet_frame(const P& p) {
  std::vector<uint8_t> bytes = packet_encode(p);
  bytes.insert(bytes.begin(), P::id);
  return bytes;
}
