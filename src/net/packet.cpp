#include "net/packet.h"

#include <algorithm>
#include <bit>
#include <cstring>

glm::vec3 wire_to_world_point(WireVec w) { return {w.x, 63.0f - w.z, w.y}; }
WireVec world_to_wire_point(glm::vec3 p) { return {p.x, p.z, 63.0f - p.y}; }
glm::vec3 wire_to_world_dir(WireVec w) { return {w.x, -w.z, w.y}; }
WireVec world_to_wire_dir(glm::vec3 d) { return {d.x, d.z, -d.y}; }

namespace {

// Sequential little-endian reader that never reads past the payload: a read that
// would run out clears `ok` and yields zeros.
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
  uint8_t u8() { return need(1) ? data[pos++] : 0; }
  int8_t i8() { return static_cast<int8_t>(u8()); }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
                 uint32_t(data[pos + 3]) << 24;
    pos += 4;
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() { return std::bit_cast<float>(u32()); }
  WireVec vec() {
    WireVec v;
    v.x = f32();
    v.y = f32();
    v.z = f32();
    return v;
  }
  WireColor color() {
    WireColor c;
    c.b = u8();
    c.g = u8();
    c.r = u8();
    return c;
  }
  void skip(size_t n) {
    if (need(n)) pos += n;
  }
  size_t left() const { return ok ? data.size() - pos : 0; }
  // Text of at most `n` bytes, cut at the first NUL.
  std::string text(size_t n) {
    if (!need(n)) return {};
    const char* p = reinterpret_cast<const char*>(data.data() + pos);
    pos += n;
    return std::string(p, strnlen(p, n));
  }
  std::string text_to_end() { return text(left()); }
  std::vector<uint8_t> rest() {
    std::vector<uint8_t> v(data.begin() + pos, data.end());
    pos = data.size();
    return v;
  }
};

struct Writer {
  std::vector<uint8_t> out;

  void u8(uint8_t v) { out.push_back(v); }
  void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void vec(WireVec v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  void color(WireColor c) {
    u8(c.b);
    u8(c.g);
    u8(c.r);
  }
  void bytes(std::span<const uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
  void text(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
  // Exactly `n` bytes: the text cut or padded with NULs.
  void fixed_text(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; i++) u8(i < s.size() ? uint8_t(s[i]) : 0);
  }
  void zeros(size_t n) { out.insert(out.end(), n, 0); }
};

// Commits the decoded record only when every read stayed inside the payload.
template <typename P>
bool finish(const Reader& r, P& tmp, P& out) {
  if (!r.ok) return false;
  out = std::move(tmp);
  return true;
}

}  // namespace

// Each codec below is a decoder and an encoder written side by side, field by field.
#define DECODE(P) bool packet_decode(std::span<const uint8_t> payload, P& out)
#define ENCODE(P) std::vector<uint8_t> packet_encode(const P& p)

DECODE(PacketPosition) {
  Reader r{payload};
  PacketPosition t;
  t.pos = r.vec();
  return finish(r, t, out);
}
ENCODE(PacketPosition) {
  Writer w;
  w.vec(p.pos);
  return w.out;
}

DECODE(PacketOrientation) {
  Reader r{payload};
  PacketOrientation t;
  t.dir = r.vec();
  return finish(r, t, out);
}
ENCODE(PacketOrientation) {
  Writer w;
  w.vec(p.dir);
  return w.out;
}

DECODE(PacketPlayerMotion) {
  size_t n = payload.size();
  PacketPlayerMotion t;
  if (n >= 24 && n % 24 == 0) {
    t.with_ids = false;
  } else if (n >= 25 && n % 25 == 0) {
    t.with_ids = true;
  } else {
    return false;
  }
  Reader r{payload};
  size_t count = n / (t.with_ids ? 25 : 24);
  t.entries.resize(count);
  for (size_t i = 0; i < count; i++) {
    PlayerMotionEntry& e = t.entries[i];
    e.player = t.with_ids ? r.u8() : uint8_t(i);
    e.pos = r.vec();
    e.dir = r.vec();
  }
  return finish(r, t, out);
}
ENCODE(PacketPlayerMotion) {
  Writer w;
  for (const PlayerMotionEntry& e : p.entries) {
    if (p.with_ids) w.u8(e.player);
    w.vec(e.pos);
    w.vec(e.dir);
  }
  return w.out;
}

DECODE(PacketKeys) {
  Reader r{payload};
  PacketKeys t;
  t.player = r.u8();
  t.keys = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketKeys) { return {p.player, p.keys}; }

DECODE(PacketWeaponKeys) {
  Reader r{payload};
  PacketWeaponKeys t;
  t.player = r.u8();
  t.bits = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketWeaponKeys) { return {p.player, p.bits}; }

DECODE(PacketHit) {
  Reader r{payload};
  PacketHit t;
  t.target = r.u8();
  t.type = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketHit) { return {p.target, p.type}; }

DECODE(PacketHealth) {
  Reader r{payload};
  PacketHealth t;
  t.health = r.u8();
  t.kind = r.u8();
  t.source = r.vec();
  return finish(r, t, out);
}
ENCODE(PacketHealth) {
  Writer w;
  w.u8(p.health);
  w.u8(p.kind);
  w.vec(p.source);
  return w.out;
}

DECODE(PacketGrenade) {
  Reader r{payload};
  PacketGrenade t;
  t.player = r.u8();
  t.fuse = r.f32();
  t.pos = r.vec();
  t.vel = r.vec();
  return finish(r, t, out);
}
ENCODE(PacketGrenade) {
  Writer w;
  w.u8(p.player);
  w.f32(p.fuse);
  w.vec(p.pos);
  w.vec(p.vel);
  return w.out;
}

DECODE(PacketTool) {
  Reader r{payload};
  PacketTool t;
  t.player = r.u8();
  t.tool = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketTool) { return {p.player, p.tool}; }

DECODE(PacketBlockColor) {
  Reader r{payload};
  PacketBlockColor t;
  t.player = r.u8();
  t.color = r.color();
  return finish(r, t, out);
}
ENCODE(PacketBlockColor) {
  Writer w;
  w.u8(p.player);
  w.color(p.color);
  return w.out;
}

DECODE(PacketPlayerInfo) {
  Reader r{payload};
  PacketPlayerInfo t;
  t.player = r.u8();
  t.team = r.i8();
  t.weapon = r.u8();
  t.tool = r.u8();
  t.kills = r.u32();
  t.color = r.color();
  t.name = r.text_to_end();
  return finish(r, t, out);
}
ENCODE(PacketPlayerInfo) {
  Writer w;
  w.u8(p.player);
  w.i8(p.team);
  w.u8(p.weapon);
  w.u8(p.tool);
  w.u32(p.kills);
  w.color(p.color);
  w.text(p.name);
  w.u8(0);
  return w.out;
}

DECODE(PacketShortPlayerData) {
  out.bytes.assign(payload.begin(), payload.end());
  return true;
}
ENCODE(PacketShortPlayerData) { return p.bytes; }

DECODE(PacketObjectMove) {
  Reader r{payload};
  PacketObjectMove t;
  t.object = r.u8();
  t.team = r.u8();
  t.pos = r.vec();
  return finish(r, t, out);
}
ENCODE(PacketObjectMove) {
  Writer w;
  w.u8(p.object);
  w.u8(p.team);
  w.vec(p.pos);
  return w.out;
}

DECODE(PacketPlayerSpawn) {
  Reader r{payload};
  PacketPlayerSpawn t;
  t.player = r.u8();
  t.weapon = r.u8();
  t.team = r.i8();
  t.pos = r.vec();
  t.name = r.text_to_end();
  return finish(r, t, out);
}
ENCODE(PacketPlayerSpawn) {
  Writer w;
  w.u8(p.player);
  w.u8(p.weapon);
  w.i8(p.team);
  w.vec(p.pos);
  w.text(p.name);
  return w.out;
}

DECODE(PacketBlockEdit) {
  Reader r{payload};
  PacketBlockEdit t;
  t.player = r.u8();
  t.action = r.u8();
  t.x = r.i32();
  t.y = r.i32();
  t.z = r.i32();
  return finish(r, t, out);
}
ENCODE(PacketBlockEdit) {
  Writer w;
  w.u8(p.player);
  w.u8(p.action);
  w.i32(p.x);
  w.i32(p.y);
  w.i32(p.z);
  return w.out;
}

DECODE(PacketBlockLine) {
  Reader r{payload};
  PacketBlockLine t;
  t.player = r.u8();
  t.sx = r.i32();
  t.sy = r.i32();
  t.sz = r.i32();
  t.ex = r.i32();
  t.ey = r.i32();
  t.ez = r.i32();
  return finish(r, t, out);
}
ENCODE(PacketBlockLine) {
  Writer w;
  w.u8(p.player);
  for (int32_t v : {p.sx, p.sy, p.sz, p.ex, p.ey, p.ez}) w.i32(v);
  return w.out;
}

namespace {

// Each intel slot takes 12 bytes: the carrier id and padding, or the position.
void read_intel(Reader& r, IntelSlot& slot, bool carried) {
  if (carried) {
    slot.carrier = r.u8();
    r.skip(11);
  } else {
    slot.pos = r.vec();
  }
}

void write_intel(Writer& w, const IntelSlot& slot, bool carried) {
  if (carried) {
    w.u8(slot.carrier);
    w.zeros(11);
  } else {
    w.vec(slot.pos);
  }
}

}  // namespace

// Unknown modes decode with no mode data (the handler reports them).
DECODE(PacketStateData) {
  Reader r{payload};
  PacketStateData t;
  t.player = r.u8();
  t.fog = r.color();
  t.team_color[0] = r.color();
  t.team_color[1] = r.color();
  t.team_name[0] = r.text(10);
  t.team_name[1] = r.text(10);
  t.mode = r.u8();
  if (t.mode == GAME_MODE_CTF) {
    CtfState& c = t.ctf;
    c.score[0] = r.u8();
    c.score[1] = r.u8();
    c.capture_limit = r.u8();
    c.intel_flags = r.u8();
    read_intel(r, c.intel[0], c.intel_flags & 1);
    read_intel(r, c.intel[1], c.intel_flags & 2);
    c.base[0] = r.vec();
    c.base[1] = r.vec();
  } else if (t.mode == GAME_MODE_TC) {
    // Users index the territories by this count: a server's count past the 16 slots is cut there.
    t.tc.count = std::min<uint8_t>(r.u8(), uint8_t(t.tc.territories.size()));
    for (Territory& tr : t.tc.territories) {
      tr.pos = r.vec();
      tr.team = r.u8();
    }
  }
  return finish(r, t, out);
}
ENCODE(PacketStateData) {
  Writer w;
  w.u8(p.player);
  w.color(p.fog);
  w.color(p.team_color[0]);
  w.color(p.team_color[1]);
  w.fixed_text(p.team_name[0], 10);
  w.fixed_text(p.team_name[1], 10);
  w.u8(p.mode);
  if (p.mode == GAME_MODE_CTF) {
    const CtfState& c = p.ctf;
    w.u8(c.score[0]);
    w.u8(c.score[1]);
    w.u8(c.capture_limit);
    w.u8(c.intel_flags);
    write_intel(w, c.intel[0], c.intel_flags & 1);
    write_intel(w, c.intel[1], c.intel_flags & 2);
    w.vec(c.base[0]);
    w.vec(c.base[1]);
  } else if (p.mode == GAME_MODE_TC) {
    w.u8(p.tc.count);
    for (const Territory& tr : p.tc.territories) {
      w.vec(tr.pos);
      w.u8(tr.team);
    }
  }
  return w.out;
}

DECODE(PacketKill) {
  Reader r{payload};
  PacketKill t;
  t.victim = r.u8();
  t.killer = r.u8();
  t.kind = r.u8();
  t.respawn = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketKill) { return {p.victim, p.killer, p.kind, p.respawn}; }

DECODE(PacketChat) {
  Reader r{payload};
  PacketChat t;
  t.player = r.u8();
  t.type = r.u8();
  t.text = r.text_to_end();
  return finish(r, t, out);
}
ENCODE(PacketChat) {
  Writer w;
  w.u8(p.player);
  w.u8(p.type);
  w.text(p.text);
  w.u8(0);
  return w.out;
}

// Exactly 4 bytes is the short form; the long form needs size, checksum and a name (possibly empty).
DECODE(PacketMapStart) {
  Reader r{payload};
  PacketMapStart t;
  t.size = r.u32();
  if (payload.size() != 4) {
    t.long_form = true;
    t.crc32 = r.u32();
    t.name = r.text_to_end();
  }
  return finish(r, t, out);
}
ENCODE(PacketMapStart) {
  Writer w;
  w.u32(p.size);
  if (p.long_form) {
    w.u32(p.crc32);
    w.text(p.name);
    w.u8(0);
  }
  return w.out;
}

DECODE(PacketMapChunk) {
  out.bytes.assign(payload.begin(), payload.end());
  return true;
}
ENCODE(PacketMapChunk) { return p.bytes; }

DECODE(PacketPlayerLeft) {
  Reader r{payload};
  PacketPlayerLeft t;
  t.player = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketPlayerLeft) { return {p.player}; }

DECODE(PacketTerritoryCaptured) {
  Reader r{payload};
  PacketTerritoryCaptured t;
  t.territory = r.u8();
  t.winning = r.u8();
  t.team = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketTerritoryCaptured) { return {p.territory, p.winning, p.team}; }

DECODE(PacketCaptureProgress) {
  Reader r{payload};
  PacketCaptureProgress t;
  t.territory = r.u8();
  t.team = r.u8();
  t.rate = r.i8();
  t.progress = r.f32();
  return finish(r, t, out);
}
ENCODE(PacketCaptureProgress) {
  Writer w;
  w.u8(p.territory);
  w.u8(p.team);
  w.i8(p.rate);
  w.f32(p.progress);
  return w.out;
}

DECODE(PacketIntelCaptured) {
  Reader r{payload};
  PacketIntelCaptured t;
  t.player = r.u8();
  t.winning = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketIntelCaptured) { return {p.player, p.winning}; }

DECODE(PacketIntelTaken) {
  Reader r{payload};
  PacketIntelTaken t;
  t.player = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketIntelTaken) { return {p.player}; }

DECODE(PacketIntelDropped) {
  Reader r{payload};
  PacketIntelDropped t;
  t.player = r.u8();
  t.pos = r.vec();
  return finish(r, t, out);
}
ENCODE(PacketIntelDropped) {
  Writer w;
  w.u8(p.player);
  w.vec(p.pos);
  return w.out;
}

DECODE(PacketRestock) {
  (void)payload;
  (void)out;
  return true;
}
ENCODE(PacketRestock) {
  (void)p;
  return {};
}

DECODE(PacketFogColor) {
  Reader r{payload};
  PacketFogColor t;
  r.skip(1);
  t.color = r.color();
  return finish(r, t, out);
}
ENCODE(PacketFogColor) {
  Writer w;
  w.u8(0);
  w.color(p.color);
  return w.out;
}

DECODE(PacketReload) {
  Reader r{payload};
  PacketReload t;
  t.player = r.u8();
  t.clip = r.u8();
  t.reserve = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketReload) { return {p.player, p.clip, p.reserve}; }

DECODE(PacketChangeTeam) {
  Reader r{payload};
  PacketChangeTeam t;
  t.player = r.u8();
  t.team = r.i8();
  return finish(r, t, out);
}
ENCODE(PacketChangeTeam) { return {p.player, static_cast<uint8_t>(p.team)}; }

DECODE(PacketChangeWeapon) {
  Reader r{payload};
  PacketChangeWeapon t;
  t.player = r.u8();
  t.weapon = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketChangeWeapon) { return {p.player, p.weapon}; }

DECODE(PacketHandshake) {
  out.bytes.assign(payload.begin(), payload.end());
  return true;
}
ENCODE(PacketHandshake) { return p.bytes; }

DECODE(PacketMapCached) {
  Reader r{payload};
  PacketMapCached t;
  t.cached = r.u8();
  return finish(r, t, out);
}
ENCODE(PacketMapCached) { return {p.cached}; }

DECODE(PacketHandshakeReply) {
  out.bytes.assign(payload.begin(), payload.end());
  return true;
}
ENCODE(PacketHandshakeReply) { return p.bytes; }

DECODE(PacketVersionRequest) {
  (void)payload;
  (void)out;
  return true;
}
ENCODE(PacketVersionRequest) {
  (void)p;
  return {};
}

DECODE(PacketVersionReply) {
  Reader r{payload};
  PacketVersionReply t;
  t.client = r.u8();
  t.major = r.u8();
  t.minor = r.u8();
  t.revision = r.u8();
  if (r.ok) {
    auto rest = r.rest();
    t.os_info.assign(rest.begin(), rest.end());
  }
  return finish(r, t, out);
}
ENCODE(PacketVersionReply) {
  Writer w;
  w.u8(p.client);
  w.u8(p.major);
  w.u8(p.minor);
  w.u8(p.revision);
  w.text(p.os_info);
  return w.out;
}

// A list shorter than its count announces is rejected as a whole.
DECODE(PacketExtensions) {
  Reader r{payload};
  PacketExtensions t;
  uint8_t count = r.u8();
  if (!r.need(size_t(count) * 2)) return false;
  t.list.resize(count);
  for (Extension& e : t.list) {
    e.id = r.u8();
    e.version = r.u8();
  }
  return finish(r, t, out);
}
ENCODE(PacketExtensions) {
  Writer w;
  w.u8(uint8_t(p.list.size()));
  for (const Extension& e : p.list) {
    w.u8(e.id);
    w.u8(e.version);
  }
  return w.out;
}

DECODE(PacketPlayerProperties) {
  Reader r{payload};
  PacketPlayerProperties t;
  t.subkind = r.u8();
  t.player = r.u8();
  t.health = r.u8();
  t.blocks = r.u8();
  t.grenades = r.u8();
  t.clip = r.u8();
  t.reserve = r.u8();
  t.score = r.i32();
  return finish(r, t, out);
}
ENCODE(PacketPlayerProperties) {
  Writer w;
  for (uint8_t v : {p.subkind, p.player, p.health, p.blocks, p.grenades, p.clip, p.reserve}) w.u8(v);
  w.i32(p.score);
  return w.out;
}
