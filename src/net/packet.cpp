#include "net/packet.h"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstring>
#include <type_traits>

#include "base/log.h"
#include "map/map_world.h"

namespace {

glm::vec3 map_vec(WireVec w) { return {w.x, w.y, w.z}; }
WireVec wire_vec(glm::vec3 m) { return {m.x, m.y, m.z}; }

}  // namespace

glm::vec3 wire_to_world_point(WireVec w) { return map_point_to_world(map_vec(w)); }
WireVec world_to_wire_point(glm::vec3 p) { return wire_vec(map_point_from_world(p)); }
glm::vec3 wire_to_world_dir(WireVec w) { return map_dir_to_world(map_vec(w)); }
WireVec world_to_wire_dir(glm::vec3 d) { return wire_vec(map_dir_from_world(d)); }

namespace {

uint8_t swap_low_bits(uint8_t v) { return uint8_t((v & ~3) | (v & 1) << 1 | (v >> 1 & 1)); }

// Every layout is one field list run by either of the two classes below. Both offer the
// same operations under the same names: the Reader fills the fields it is handed, the
// Writer appends them.

// Sequential little-endian reader that never reads past the payload: a read that
// would run out clears `ok` and yields zeros (or empty texts).
struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  bool ok = true;

  bool need(size_t n) {
    if (!ok || data.size() - pos < n) {
      ok = false;
      return false;
    }
    return true;
  }
  size_t left() const { return ok ? data.size() - pos : 0; }

  void u8(uint8_t& v) { v = need(1) ? data[pos++] : 0; }
  void i8(int8_t& v) {
    uint8_t b;
    u8(b);
    v = static_cast<int8_t>(b);
  }
  void u32(uint32_t& v) {
    if (!need(4)) {
      v = 0;
      return;
    }
    v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
        uint32_t(data[pos + 3]) << 24;
    pos += 4;
  }
  void i32(int32_t& v) {
    uint32_t u;
    u32(u);
    v = static_cast<int32_t>(u);
  }
  void f32(float& v) {
    uint32_t u;
    u32(u);
    v = std::bit_cast<float>(u);
  }
  void vec(WireVec& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void color(WireColor& c) {
    u8(c.b);
    u8(c.g);
    u8(c.r);
  }
  // A byte the record's users index by: a value past `cap` is cut to it.
  void u8_capped(uint8_t& v, uint8_t cap) {
    u8(v);
    v = std::min(v, cap);
  }
  // A byte whose bits 0 and 1 the wire holds the other way round.
  void u8_low_bits_swapped(uint8_t& v) {
    u8(v);
    v = swap_low_bits(v);
  }
  void pad(size_t n) {
    if (need(n)) pos += n;
  }
  // `n` bytes holding a text cut at the first NUL.
  void fixed_text(std::string& s, size_t n) {
    if (!need(n)) {
      s.clear();
      return;
    }
    const char* p = reinterpret_cast<const char*>(data.data() + pos);
    pos += n;
    s.assign(p, strnlen(p, n));
  }
  // Text running to the end, cut at the first NUL.
  void text(std::string& s) { fixed_text(s, left()); }
  // The same: the terminating NUL is where the text is cut.
  void terminated_text(std::string& s) { text(s); }
  // An 8-bit count; the entries that follow are read by the caller.
  template <typename List>
  void count(List& list) {
    uint8_t n;
    u8(n);
    list.resize(n);
  }
  // Every remaining byte, as is.
  template <typename Bytes>
  void rest(Bytes& b) {
    b.assign(data.begin() + pos, data.end());
    pos = data.size();
  }
};

// Little-endian writer appending to `out`.
struct Writer {
  std::vector<uint8_t> out;

  void u8(uint8_t v) { out.push_back(v); }
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void vec(const WireVec& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void color(const WireColor& c) {
    u8(c.b);
    u8(c.g);
    u8(c.r);
  }
  // Written as it is; only reading applies the cap.
  void u8_capped(uint8_t v, uint8_t /*cap*/) { u8(v); }
  void u8_low_bits_swapped(uint8_t v) { u8(swap_low_bits(v)); }
  void pad(size_t n) { out.insert(out.end(), n, 0); }
  // Exactly `n` bytes: the text cut or padded with NULs.
  void fixed_text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; i++) u8(i < s.size() ? uint8_t(s[i]) : 0);
  }
  void text(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
  // The text followed by its terminating NUL.
  void terminated_text(const std::string& s) {
    text(s);
    u8(0);
  }
  template <typename List>
  void count(const List& list) {
    u8(uint8_t(list.size()));
  }
  template <typename Bytes>
  void rest(const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
  }
};

// `P` is the record `R`, writable (decoding) or const (encoding).
template <typename P, typename R>
concept record = std::same_as<std::remove_const_t<P>, R>;

// ---- Field lists, one per layout, in wire order. ----

void packet_fields(auto& io, record<PacketPosition> auto& p) { io.vec(p.pos); }

void packet_fields(auto& io, record<PacketOrientation> auto& p) { io.vec(p.dir); }

// The decoder sizes `entries` and picks the form before the entries are read.
void packet_fields(auto& io, record<PacketPlayerMotion> auto& p) {
  for (auto& e : p.entries) {
    if (p.with_ids) io.u8(e.player);
    io.vec(e.pos);
    io.vec(e.dir);
  }
}

void packet_fields(auto& io, record<PacketKeys> auto& p) {
  io.u8(p.player);
  io.u8(p.keys);
}

void packet_fields(auto& io, record<PacketWeaponKeys> auto& p) {
  io.u8(p.player);
  io.u8(p.bits);
}

void packet_fields(auto& io, record<PacketHit> auto& p) {
  io.u8(p.target);
  io.u8(p.type);
}

void packet_fields(auto& io, record<PacketHealth> auto& p) {
  io.u8(p.health);
  io.u8(p.kind);
  io.vec(p.source);
}

void packet_fields(auto& io, record<PacketGrenade> auto& p) {
  io.u8(p.player);
  io.f32(p.fuse);
  io.vec(p.pos);
  io.vec(p.vel);
}

void packet_fields(auto& io, record<PacketTool> auto& p) {
  io.u8(p.player);
  io.u8(p.tool);
}

void packet_fields(auto& io, record<PacketBlockColor> auto& p) {
  io.u8(p.player);
  io.color(p.color);
}

void packet_fields(auto& io, record<PacketPlayerInfo> auto& p) {
  io.u8(p.player);
  io.i8(p.team);
  io.u8(p.weapon);
  io.u8(p.tool);
  io.u32(p.kills);
  io.color(p.color);
  io.terminated_text(p.name);
}

void packet_fields(auto& io, record<PacketShortPlayerData> auto& p) { io.rest(p.bytes); }

void packet_fields(auto& io, record<PacketObjectMove> auto& p) {
  io.u8(p.object);
  io.u8(p.team);
  io.vec(p.pos);
}

// The name is sent without a terminating NUL.
void packet_fields(auto& io, record<PacketPlayerSpawn> auto& p) {
  io.u8(p.player);
  io.u8(p.weapon);
  io.i8(p.team);
  io.vec(p.pos);
  io.text(p.name);
}

void packet_fields(auto& io, record<PacketBlockEdit> auto& p) {
  io.u8(p.player);
  io.u8(p.action);
  io.i32(p.x);
  io.i32(p.y);
  io.i32(p.z);
}

void packet_fields(auto& io, record<PacketBlockLine> auto& p) {
  io.u8(p.player);
  io.i32(p.sx);
  io.i32(p.sy);
  io.i32(p.sz);
  io.i32(p.ex);
  io.i32(p.ey);
  io.i32(p.ez);
}

// Each intel slot takes 12 bytes: the carrier id and padding, or the position.
void intel_fields(auto& io, record<IntelSlot> auto& slot, bool carried) {
  if (carried) {
    io.u8(slot.carrier);
    io.pad(11);
  } else {
    io.vec(slot.pos);
  }
}

// Servers set bit 0 of the intel flags when the second team's intel is carried and bit 1 for
// the first team's; the slots are in team order (first team's at offset 35, second's at 47).
void packet_fields(auto& io, record<CtfState> auto& c) {
  io.u8(c.score[0]);
  io.u8(c.score[1]);
  io.u8(c.capture_limit);
  io.u8_low_bits_swapped(c.intel_flags);
  intel_fields(io, c.intel[0], c.intel_flags & 1);
  intel_fields(io, c.intel[1], c.intel_flags & 2);
  io.vec(c.base[0]);
  io.vec(c.base[1]);
}

// Users index the territories by the count: a server's count past the 16 slots is cut there.
void packet_fields(auto& io, record<TcState> auto& tc) {
  io.u8_capped(tc.count, uint8_t(tc.territories.size()));
  for (auto& tr : tc.territories) {
    io.vec(tr.pos);
    io.u8(tr.team);
  }
}

// Unknown modes carry no mode data (the handler reports them).
void packet_fields(auto& io, record<PacketStateData> auto& p) {
  io.u8(p.player);
  io.color(p.fog);
  io.color(p.team_color[0]);
  io.color(p.team_color[1]);
  io.fixed_text(p.team_name[0], 10);
  io.fixed_text(p.team_name[1], 10);
  io.u8(p.mode);
  if (p.mode == GAME_MODE_CTF) {
    packet_fields(io, p.ctf);
  } else if (p.mode == GAME_MODE_TC) {
    packet_fields(io, p.tc);
  }
}

void packet_fields(auto& io, record<PacketKill> auto& p) {
  io.u8(p.victim);
  io.u8(p.killer);
  io.u8(p.kind);
  io.u8(p.respawn);
}

void packet_fields(auto& io, record<PacketChat> auto& p) {
  io.u8(p.player);
  io.u8(p.type);
  io.terminated_text(p.text);
}

// The decoder picks the form from the length before the fields are read.
void packet_fields(auto& io, record<PacketMapStart> auto& p) {
  io.u32(p.size);
  if (p.long_form) {
    io.u32(p.crc32);
    io.terminated_text(p.name);
  }
}

void packet_fields(auto& io, record<PacketMapChunk> auto& p) { io.rest(p.bytes); }

void packet_fields(auto& io, record<PacketPlayerLeft> auto& p) { io.u8(p.player); }

void packet_fields(auto& io, record<PacketTerritoryCaptured> auto& p) {
  io.u8(p.territory);
  io.u8(p.winning);
  io.u8(p.team);
}

void packet_fields(auto& io, record<PacketCaptureProgress> auto& p) {
  io.u8(p.territory);
  io.u8(p.team);
  io.i8(p.rate);
  io.f32(p.progress);
}

void packet_fields(auto& io, record<PacketIntelCaptured> auto& p) {
  io.u8(p.player);
  io.u8(p.winning);
}

void packet_fields(auto& io, record<PacketIntelTaken> auto& p) { io.u8(p.player); }

void packet_fields(auto& io, record<PacketIntelDropped> auto& p) {
  io.u8(p.player);
  io.vec(p.pos);
}

void packet_fields(auto&, record<PacketRestock> auto&) {}

void packet_fields(auto& io, record<PacketFogColor> auto& p) {
  io.pad(1);
  io.color(p.color);
}

void packet_fields(auto& io, record<PacketReload> auto& p) {
  io.u8(p.player);
  io.u8(p.clip);
  io.u8(p.reserve);
}

void packet_fields(auto& io, record<PacketChangeTeam> auto& p) {
  io.u8(p.player);
  io.i8(p.team);
}

void packet_fields(auto& io, record<PacketChangeWeapon> auto& p) {
  io.u8(p.player);
  io.u8(p.weapon);
}

void packet_fields(auto& io, record<PacketHandshake> auto& p) { io.rest(p.bytes); }

void packet_fields(auto& io, record<PacketMapCached> auto& p) { io.u8(p.cached); }

void packet_fields(auto& io, record<PacketHandshakeReply> auto& p) { io.rest(p.bytes); }

void packet_fields(auto&, record<PacketVersionRequest> auto&) {}

// The text runs to the end as is, NULs included.
void packet_fields(auto& io, record<PacketVersionReply> auto& p) {
  io.u8(p.client);
  io.u8(p.major);
  io.u8(p.minor);
  io.u8(p.revision);
  io.rest(p.os_info);
}

// A list shorter than its count announces is rejected as a whole.
void packet_fields(auto& io, record<PacketExtensions> auto& p) {
  io.count(p.list);
  for (auto& e : p.list) {
    io.u8(e.id);
    io.u8(e.version);
  }
}

void packet_fields(auto& io, record<PacketPlayerProperties> auto& p) {
  io.u8(p.subkind);
  io.u8(p.player);
  io.u8(p.health);
  io.u8(p.blocks);
  io.u8(p.grenades);
  io.u8(p.clip);
  io.u8(p.reserve);
  io.i32(p.score);
}

// Shapes the record before its fields are read, where the payload's length picks the form;
// false when the length fits no form. Most layouts have one form.
bool packet_shape(std::span<const uint8_t>, auto&) { return true; }

// Whole 24-byte entries (numbered by position) or else whole 25-byte entries carrying the player id.
bool packet_shape(std::span<const uint8_t> payload, PacketPlayerMotion& p) {
  const size_t n = payload.size();
  if (n >= 24 && n % 24 == 0) {
    p.entries.resize(n / 24);
    for (size_t i = 0; i < p.entries.size(); i++) p.entries[i].player = uint8_t(i);
  } else if (n >= 25 && n % 25 == 0) {
    p.with_ids = true;
    p.entries.resize(n / 25);
  } else {
    return false;
  }
  return true;
}

// Exactly 4 bytes is the short form; the long form needs size, checksum and a name (possibly empty).
bool packet_shape(std::span<const uint8_t> payload, PacketMapStart& p) {
  p.long_form = payload.size() != 4;
  return true;
}

// Shapes a fresh record, reads the fields into it and commits it to `out` only when every
// read stayed inside the payload.
template <typename P>
bool decode_fields(std::span<const uint8_t> payload, P& out) {
  P tmp;
  if (!packet_shape(payload, tmp)) return false;
  Reader r{payload};
  packet_fields(r, tmp);
  if (!r.ok) return false;
  out = std::move(tmp);
  return true;
}

// A state data cut short inside its mode data is read with the missing bytes as zeros (and
// one WARN) rather than dropped: without it the client would wait on the loading screen.
bool decode_fields(std::span<const uint8_t> payload, PacketStateData& out) {
  constexpr size_t header = 31;
  if (payload.size() < header) return false;
  const uint8_t mode = payload[header - 1];
  const size_t mode_data = mode == GAME_MODE_CTF ? 52 : mode == GAME_MODE_TC ? 209 : 0;
  std::vector<uint8_t> padded;
  if (payload.size() < header + mode_data) {
    log_warn_limited("State data of %zu bytes, %zu short in its mode data: the rest taken as zeros", payload.size(),
                     header + mode_data - payload.size());
    padded.assign(payload.begin(), payload.end());
    padded.resize(header + mode_data, 0);
    payload = padded;
  }
  return decode_fields<PacketStateData>(payload, out);
}

template <typename P>
std::vector<uint8_t> encode_fields(const P& p) {
  Writer w;
  packet_fields(w, p);
  return std::move(w.out);
}

}  // namespace

// ---- Entry points, one pair per packet of the list. ----

#define COBALITE_PACKET_CODEC(name, number, P, handled_by)                                             \
  bool packet_decode(std::span<const uint8_t> payload, P& out) { return decode_fields(payload, out); } \
  std::vector<uint8_t> packet_encode(const P& p) { return encode_fields(p); }
COBALITE_PACKETS(COBALITE_PACKET_CODEC)
#undef COBALITE_PACKET_CODEC
