/*
 * Applies received packets to the session's shared state: the player records, the local player's
 * stats, the camera, the objectives and the chat and kill-feed lines. Where a handler checks an
 * id, position, team or mode, a failed check either drops the packet or substitutes a default, so
 * bad values do not reach the records. Joins and spawns share the helpers that announce, reset and
 * arm a record, and their order matters because the reset marks the player present. The local
 * player's ammunition is held both in its record and in local_stats, so spawn, restock and
 * property packets write both. game_handlers_init must run before packets arrive, since it
 * connects the handlers to the network layer.
 */
#include "game/handlers.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "base/colour.h"
#include "base/log.h"
#include "base/text_codec.h"
#include "game/block_edit.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/player.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/map_world.h"
#include "net/network.h"
#include "sound/sound.h"


namespace {

// Largest coordinate a received point may have: the map is 512 wide, anything far beyond it is garbage.
constexpr float point_limit = 4096.0f;
// Largest component of a received direction (unit vectors, with room for rounding).
constexpr float direction_limit = 2.0f;

// The mask keeps any id inside the 256 records: 255 stays 255, 256 wraps to 0 and −1 becomes 255.
// Whether somebody holds the record is a separate question, answered by known().
player& record(int id) { return session_map.players[size_t(id & 255)]; }

bool is_local(int id) { return id == session_map.local_player_id; }

// A player packet naming someone who is not on the server changes nothing.
bool known(const char* packet, int id) {
  if (record(id).present) return true;
  log_warn_limited("%s for player %i, who is not on the server: ignored", packet, id);
  return false;
}

// Tests the wire coordinates before conversion. The limit is far wider than the map, so passing
// does not mean the point lies on it.
bool point_ok(const char* packet, WireVec w) {
  if (player_vector_ok({w.x, w.y, w.z}, point_limit)) return true;
  log_warn_limited("%s with an invalid position: ignored", packet);
  return false;
}

bool direction_ok(const char* packet, WireVec w) {
  if (player_vector_ok({w.x, w.y, w.z}, direction_limit)) return true;
  log_warn_limited("%s with an invalid direction: ignored", packet);
  return false;
}

// Teams outside 0, 1 and spectator become spectators.
int8_t checked_team(const char* packet, int8_t team) {
  if (team == 0 || team == 1 || team == TEAM_SPECTATOR) return team;
  log_warn_limited("%s with team %i: taken as spectator", packet, int(team));
  return TEAM_SPECTATOR;
}


std::string team_name(int team) {
  if (team == 0 || team == 1) return session_map.teams[size_t(team)].name;
  return "Spectator";
}

// Anyone outside teams 0 and 1 gets 0, which is black, because the team table has entries for
// those two alone.
uint32_t team_color(int team) {
  if (team != 0 && team != 1) return 0;
  return colour_pack(session_map.teams[size_t(team)].color);
}

// The result is cut to 511 bytes plus the terminator. Formats with fewer than three %s also work,
// as printf ignores surplus arguments; b and c default to empty for that case.
std::string format(const char* fmt, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, a.c_str(), b.c_str(), c.c_str());
  return text;
}

// Must run before clear_motion, which sets present: after it, no join would be announced. The name
// is passed in because the record still holds the previous one at this point. A respawning player
// is already present and gets no line.
void announce_join(const player& p, const std::string& name, int team) {
  if (p.present) return;
  chat_add_line(session_connection.chat, format("%s joined the %s team", name, team_name(team)), color_info);
}

// The state every join and spawn starts from.
void clear_motion(player& p) {
  p.velocity = glm::vec3(0.0f);
  p.jump_request = 0;
  p.airborne = 0;
  p.wading = 0;
  p.keys = 0;
  p.weapon_keys = 0;
  // From here on known() accepts the player, so whatever depends on the old value of present has
  // to be done before this call.
  p.alive = 1;
  p.present = 1;
  p.placed = 0;  // a join names no position: the first correction is drawn at once
  p.draw_offset = glm::vec3(0.0f);
}

// The weapon and its starting ammunition; a weapon without an entry is kept as the rifle with none.
void set_weapon(const char* packet, player& p, uint8_t raw) {
  const weapon_rules* w = weapon_get(raw);
  if (!w) log_warn_limited("%s with weapon %i: taken as rifle without ammunition", packet, int(raw));
  p.weapon = w ? raw : uint8_t(WEAPON_RIFLE);
  p.ammo_clip = w ? w->clip : 0;
  p.ammo_reserve = w ? w->reserve : 0;
}

// Clip and reserve of `p`'s weapon as a spawn or a reload leaves them.
void refill_ammo(player& p) {
  const weapon_rules* w = weapon_get(p.weapon);
  p.ammo_clip = w ? w->clip : 0;
  p.ammo_reserve = w ? w->reserve : 0;
}

// Returns zero instead of dividing by a zero length. An overflow to infinity also ends in zero,
// and so does NaN, which fails the comparison with 0.
glm::vec3 unit_or_zero(glm::vec3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
}

// The sector name of a wire position on the 8 × 8 grid: a letter for x, a digit for y.
std::string sector(WireVec pos) {
  static constexpr float last = float(map_side - 1), sector_side = float(map_side / 8);
  // Clamping to 511 keeps the cell within 0 to 7; an x of 512 would otherwise give 8 and the
  // letter I. Non-finite values take cell 0, since converting NaN to int is undefined. Example: x
  // 200 gives 200 / 64 = 3, y 450 gives 7, so the sector is D8.
  auto cell = [](float v) { return std::isfinite(v) ? int(std::clamp(v, 0.0f, last) / sector_side) : 0; };
  return {char('A' + cell(pos.x)), char('1' + cell(pos.y))};
}

void show_win(int team) { notice_show(format("%s Team Wins!", team_name(team)), color_red, 5); }

}  // namespace

// Leaves ammunition alone, because that depends on the weapon: callers set clip and reserve
// themselves.
void local_stats_refill() {
  session_map.local_stats.health = 100;
  session_map.local_stats.blocks = 50;
  session_map.local_stats.grenades = 3;
  session_map.local_stats.reloading = 0;
}

// The packet carries no player id and applies to the local player. The position is set outright,
// without the player_correct step used for others.
void read_PacketPosition(const PacketPosition& p) {
  if (point_ok("PacketPosition", p.pos)) player_local().position = wire_to_world_point(p.pos);
}

void read_PacketOrientation(const PacketOrientation& p) {
  if (direction_ok("PacketOrientation", p.dir)) player_local().orientation = wire_to_world_dir(p.dir);
}

void read_PacketPlayerMotion(const PacketPlayerMotion& p) {
  // Entries past the 256th name no player (the 24-byte form numbers them by position).
  const size_t n = std::min(p.entries.size(), size_t(player_count));
  for (size_t i = 0; i < n; i++) {
    const PlayerMotionEntry& e = p.entries[i];
    player& r = record(e.player);
    // The local player's own movement is not overwritten by this broadcast, and dead or absent
    // players stay as they are.
    if (!r.present || !r.alive || is_local(e.player)) continue;
    // A bad entry is skipped on its own; the entries after it are still applied.
    if (!point_ok("PacketPlayerMotion", e.pos) || !direction_ok("PacketPlayerMotion", e.dir)) continue;
    const glm::vec3 at = wire_to_world_point(e.pos);
    const glm::vec3 d = at - r.position;
    // Compares squared distance, so the threshold is 0.1 block: an error of 0.08 (0.0064) is left
    // alone, one of 0.2 (0.04) is corrected. The orientation is taken either way.
    if (glm::dot(d, d) > 0.01f) player_correct(r, at);
    r.orientation = wire_to_world_dir(e.dir);
  }
}

void read_PacketKeys(const PacketKeys& p) {
  if (!known("PacketKeys", p.player)) return;
  player& r = record(p.player);
  // The local player's keys are not replaced by the server's echo, but the jump request below is
  // set or cleared for everyone, the local player included.
  if (!is_local(p.player)) r.keys = p.keys;
  r.jump_request = (p.keys & PLAYER_KEY_JUMP) ? 1 : 0;
}

void read_PacketWeaponKeys(const PacketWeaponKeys& p) {
  if (is_local(p.player) || !known("PacketWeaponKeys", p.player)) return;
  player& r = record(p.player);
  // Replaces the two low bits and keeps the other six: weapon_keys 5 with bits 2 becomes (5 & ~3)
  // | 2 = 6.
  r.weapon_keys = uint8_t((r.weapon_keys & ~3) | (p.bits & 3));
  const float now = game_clock_now();
  // Stamped by any packet with the bit set, even if the button was already down, so a repeated
  // packet renews the press time.
  if (p.bits & PLAYER_WEAPON_PRIMARY) r.primary_press_time = now;
  if (p.bits & PLAYER_WEAPON_SECONDARY) r.secondary_press_time = now;
}

void read_PacketHealth(const PacketHealth& p) {
  session_map.local_stats.health = p.health;
  // Kind 1 is treated as a hit, with the hurt time and sound; other kinds just set the health.
  if (p.kind == 1) {
    session_map.local_stats.hurt_time = game_clock_now();
    sound_play_local(sounds.hitplayer);
  }
  // The health above has already been applied, so a bad source costs nothing but the direction,
  // which keeps its previous value.
  if (std::isfinite(p.source.x) && std::isfinite(p.source.y)) {
    session_map.local_stats.hurt_x = p.source.x;
    session_map.local_stats.hurt_y = p.source.y;
  } else {
    log_warn_limited("PacketHealth with an invalid source: source ignored");
  }
}

void read_PacketTool(const PacketTool& p) {
  if (p.tool > TOOL_GRENADE || !known("PacketTool", p.player)) return;
  record(p.player).tool = p.tool;
}

// Any of the 256 records takes a colour: servers colour their own builds through ids no player
// holds before they send them.
void read_PacketBlockColor(const PacketBlockColor& p) { record(p.player).block_color = wire_color_rgb(p.color); }

// The record is announced while present still has its old value, then reset, then filled. Setting
// team, weapon or name earlier would not upset the reset, but moving clear_motion before the
// announcement would silence it.
void read_PacketPlayerInfo(const PacketPlayerInfo& p) {
  const int8_t team = checked_team("PacketPlayerInfo", p.team);
  player& r = record(p.player);
  announce_join(r, text_codec_decode(p.name.substr(0, 16)), team);
  clear_motion(r);
  r.team = team;
  set_weapon("PacketPlayerInfo", r, p.weapon);
  // PacketTool drops an unknown tool, but here the rest of the record is still wanted, so the tool
  // falls back to the weapon.
  if (p.tool <= TOOL_GRENADE) {
    r.tool = p.tool;
  } else {
    log_warn_limited("PacketPlayerInfo with tool %i: taken as weapon", int(p.tool));
    r.tool = TOOL_WEAPON;
  }
  // The wire value is unsigned 32-bit; capping it keeps the score from turning negative.
  // 0xFFFFFFFF becomes 2147483647.
  r.score = int(std::min<uint32_t>(p.kills, 0x7FFFFFFF));
  r.block_color = wire_color_rgb(p.color);
  player_set_name(r, p.name);
}

void read_PacketObjectMove(const PacketObjectMove& p) {
  if (!point_ok("PacketObjectMove", p.pos)) return;
  if (session_map.mode == GAME_MODE_CTF) {
    // Objects 0 and 1 are the teams' intels, 2 and 3 their bases, so object 3 writes base[1].
    // Placing an intel also clears its carried bit: flags 3 with object 0 become 2. Higher numbers
    // are ignored.
    if (p.object < 2) {
      session_map.intel.intel_flags &= uint8_t(~(1 << p.object));
      session_map.intel.intel[p.object].pos = p.pos;
    } else if (p.object < 4) {
      session_map.intel.base[p.object - 2] = p.pos;
    }
  } else if (session_map.mode == GAME_MODE_TC) {
    // count comes from the server's state data, so the index is also checked against the array's
    // real size.
    if (p.object >= session_map.territory.count || p.object >= session_map.territory.territories.size()) return;
    session_map.territory.territories[p.object] = {p.pos, p.team};
  }
}

// Handles both a first join and a respawn. The default block colour and the announcement depend on
// the old present flag and so come before clear_motion; everything after the is_local test
// concerns the local player's view and stats.
void read_PacketPlayerSpawn(const PacketPlayerSpawn& p) {
  if (!point_ok("PacketPlayerSpawn", p.pos)) return;
  const int8_t team = checked_team("PacketPlayerSpawn", p.team);
  player& r = record(p.player);
  // Servers keep a player's block colour across spawns and give a new player their own default;
  // the local player keeps the colour it chose and tells the server below.
  if (!r.present && !is_local(p.player)) r.block_color = player_server_block_colour;
  announce_join(r, text_codec_decode(p.name.substr(0, 16)), team);
  clear_motion(r);
  r.tool = TOOL_WEAPON;
  set_weapon("PacketPlayerSpawn", r, p.weapon);
  r.team = team;
  // Comes after clear_motion, which zeroes placed and draw_offset and would wipe anything placing
  // records there.
  player_place(r, wire_to_world_point(p.pos));
  player_set_name(r, p.name);
  r.orientation = {team == 0 ? 1.0f : -1.0f, 0.0f, 0.0f};
  // Both directions start equal, so the smoothed one does not begin from where the player faced
  // before the spawn.
  r.orientation_smooth = r.orientation;
  if (!is_local(p.player)) return;
  if (team == TEAM_SPECTATOR) {
    session_map.camera.mode = camera_view::free;
    session_map.camera.position = r.position;
  } else {
    session_map.camera.mode = camera_view::first_person;
  }
  // The two yaws are half a turn apart (4.71225 − 1.57075 = 3.1415), like the two orientations
  // above. Spectators take the second, as they take the −x orientation.
  session_map.camera.yaw = team == 0 ? 1.57075f : 4.7122498f;
  session_map.camera.pitch = 1.57075f;
  network_session.in_game = 1;
  local_stats_refill();
  session_map.local_stats.previous_tool = TOOL_WEAPON;
  // Copied from the record, so set_weapon must have run before this.
  session_map.local_stats.ammo_clip = uint8_t(r.ammo_clip);
  session_map.local_stats.ammo_reserve = uint8_t(r.ammo_reserve);
  block_colour_send_local();
}

// A joining client hears of every player already dead as a fall with no respawn time: the
// player is dead, but nobody fell just now.
bool already_dead(const PacketKill& p) { return p.kind == 4 && p.respawn == 0 && !is_local(p.victim); }

void read_PacketKill(const PacketKill& p) {
  // Limits the kinds to 0 to 6, which is why the default case of the text switch below can stand
  // for 6.
  if (p.kind > 6) return;
  if (!known("PacketKill", p.victim)) return;
  player& victim = record(p.victim);
  if (already_dead(p)) {
    victim.alive = 0;
    victim.keys = 0;
    victim.weapon_keys = 0;
    return;
  }
  // A killer who is not on the server gets no credit and no kill-feed line.
  const bool killer_known = record(p.killer).present || p.killer == p.victim;
  if (!killer_known) log_warn_limited("PacketKill by player %i, who is not on the server: no credit", int(p.killer));
  // An unknown killer is handled like a suicide: killer then refers to the victim's own record,
  // which gives the reference something valid to name. Code that credits or points at a killer
  // must therefore test self first.
  const bool self = p.killer == p.victim || !killer_known;
  player& killer = record(self ? p.victim : p.killer);
  const float now = game_clock_now();

  if (is_local(p.victim)) {
    session_map.local_stats.respawn_announced = 255;
    session_map.local_stats.death_time = now;
    session_map.local_stats.respawn_time = p.respawn;
    sound_play_local(sounds.death);
    session_map.camera.mode = camera_view::death;
    session_map.camera.follow_target = p.victim;
    if (!self) {
      session_map.local_stats.hurt_time = session_map.local_stats.death_time;
      session_map.local_stats.hurt_x = killer.position.x;
      // hurt_y takes world z, the second horizontal axis of a record's position; PacketHealth
      // fills the same field from the wire's y.
      session_map.local_stats.hurt_y = killer.position.z;
    }
    const glm::vec3 from = self ? glm::vec3(0.0f) : killer.position;
    // The camera is thrown away from the killer at speed 3. With no killer the direction runs from
    // the world origin, and a camera exactly at that point gets no velocity.
    session_map.camera.death_velocity = unit_or_zero(session_map.camera.position - from) * 3.0f;
  }
  victim.alive = 0;
  victim.keys = 0;
  victim.weapon_keys = 0;
  if (!self) killer.score++;
  // The death itself is already applied; an unknown killer just means there is nobody to name in
  // the feed.
  if (!killer_known) return;

  const std::string killer_name = player_name(killer), victim_name = player_name(victim);
  std::string text;
  switch (p.kind) {
    case 0: text = format("%s killed %s (%s)", killer_name, victim_name, weapon_table[weapon_or_rifle(killer.weapon)].name); break;
    case 1: text = format("%s killed %s (Headshot)", killer_name, victim_name); break;
    case 2: text = format("%s killed %s (Spade)", killer_name, victim_name); break;
    case 3: text = format("%s killed %s (Grenade)", killer_name, victim_name); break;
    case 4: text = format("%s fell too far", victim_name); break;
    case 5: text = format("%s changed teams", victim_name); break;
    default: text = format("%s changed weapons", victim_name); break;
  }
  // Red marks kills that involve the local player; others take the killer's team colour. A kill by
  // somebody on neither team adds no line unless the local player is part of it.
  if (is_local(p.killer) || is_local(p.victim)) {
    chat_add_line(session_connection.killfeed, text, color_red);
  } else if (killer.team == 0 || killer.team == 1) {
    chat_add_line(session_connection.killfeed, text, team_color(killer.team));
  }
}

void read_PacketPlayerLeft(const PacketPlayerLeft& p) {
  if (!known("PacketPlayerLeft", p.player)) return;
  player& r = record(p.player);
  r.alive = 0;
  // The record is not erased: its name is still needed for the line below. Clearing present is
  // what makes known() reject later packets for this id.
  r.present = 0;
  r.score = 0;
  chat_add_line(session_connection.chat, format("%s disconnected", player_name(r)), color_info);
}

void read_PacketTerritoryCaptured(const PacketTerritoryCaptured& p) {
  if (session_map.mode != GAME_MODE_TC || p.territory >= session_map.territory.count ||
      p.territory >= session_map.territory.territories.size())
    return;
  Territory& t = session_map.territory.territories[p.territory];
  t.team = p.team;
  sound_play_local(p.winning ? sounds.horn : sounds.pickup);
  // A territory going to neither team still changes hands and plays its sound, but has no team to
  // announce.
  if (p.team != 0 && p.team != 1) return;
  chat_add_line(session_connection.chat, format("%s have captured %s", team_name(p.team), sector(t.pos)), color_red);
  if (p.winning) show_win(p.team);
}

void read_PacketCaptureProgress(const PacketCaptureProgress& p) {
  if (session_map.mode != GAME_MODE_TC || p.territory >= session_map.territory.count) return;
  // Must precede the clamp, because std::clamp passes NaN through unchanged. Finite values are
  // limited, so 1.2 is stored as 1.
  if (!std::isfinite(p.progress)) {
    log_warn_limited("PacketCaptureProgress with an invalid progress: ignored");
    return;
  }
  session_map.capture_progress = {p.territory, p.team, float(p.rate), std::clamp(p.progress, 0.0f, 1.0f), game_clock_now()};
}

void read_PacketIntelCaptured(const PacketIntelCaptured& p) {
  if (session_map.mode != GAME_MODE_CTF || !known("PacketIntelCaptured", p.player)) return;
  player& r = record(p.player);
  if (r.team != 0 && r.team != 1) {
    log_warn_limited("PacketIntelCaptured by player %i, who is on no team: ignored", int(p.player));
    return;
  }
  const int team = r.team;
  // A capture counts for the carrier's team, while the intel named in the chat is the other one's:
  // a player of team 0 scores for 0 with intel 1.
  session_map.intel.score[size_t(team)]++;
  sound_play_local(p.winning ? sounds.horn : sounds.pickup);
  r.score += 10;
  chat_add_line(session_connection.chat, format("%s has captured the %s Intel", player_name(r), team_name(1 - team)), color_red);
  if (p.winning) {
    show_win(team);
    // The winning capture is counted first and then both scores start again from zero.
    session_map.intel.score = {0, 0};
  }
}

void read_PacketIntelTaken(const PacketIntelTaken& p) {
  if (session_map.mode != GAME_MODE_CTF || !known("PacketIntelTaken", p.player)) return;
  const player& r = record(p.player);
  if (r.team != 0 && r.team != 1) {
    log_warn_limited("PacketIntelTaken by player %i, who is on no team: ignored", int(p.player));
    return;
  }
  const int intel = 1 - r.team;  // the other team's intel
  // The bit marks the intel as carried, so gamestate_intel_on_ground reports false for it whatever
  // place it had. A player of team 0 takes intel 1 and sets bit value 2.
  session_map.intel.intel_flags |= uint8_t(1 << intel);
  session_map.intel.intel[size_t(intel)].carrier = p.player;
  chat_add_line(session_connection.chat, format("%s has the %s Intel", player_name(r), team_name(intel)), color_red);
  sound_play_local(sounds.pickup);
}

void read_PacketIntelDropped(const PacketIntelDropped& p) {
  if (session_map.mode != GAME_MODE_CTF || !known("PacketIntelDropped", p.player) || !point_ok("PacketIntelDropped", p.pos))
    return;
  const player& r = record(p.player);
  if (r.team != 0 && r.team != 1) {
    log_warn_limited("PacketIntelDropped by player %i, who is on no team: ignored", int(p.player));
    return;
  }
  // The packet names the player and not the intel, so the intel follows from the player's team.
  // Clearing the bit and writing the place belong together: the bit alone would show the intel at
  // an outdated spot.
  const int intel = 1 - r.team;
  session_map.intel.intel_flags &= uint8_t(~(1 << intel));
  session_map.intel.intel[size_t(intel)].pos = p.pos;
  chat_add_line(session_connection.chat, format("%s has dropped the %s Intel", player_name(r), team_name(intel)), color_red);
}

// Fills health, blocks, grenades and the reserve, but leaves the clip as it is. Both copies of the
// reserve are written so that they agree.
void read_PacketRestock(const PacketRestock&) {
  local_stats_refill();
  const weapon_rules* w = weapon_get(player_local().weapon);
  const int reserve = w ? w->reserve : 0;
  session_map.local_stats.ammo_reserve = uint8_t(reserve);
  player_local().ammo_reserve = reserve;
  sound_play_local(sounds.switch_);
}

// For the local player the server's counts are handed to the weapon code. For others the packet's
// counts are not used: their record is refilled from the weapon's own table entry.
void read_PacketReload(const PacketReload& p) {
  if (!known("PacketReload", p.player)) return;
  player& r = record(p.player);
  if (is_local(p.player)) {
    weapon_reload_counts(p.clip, p.reserve);
    return;
  }
  // The weapon number indexes the sound table, so an invalid one skips the sound; the refill still
  // runs and gives it zero ammunition.
  if (weapon_valid(r.weapon)) sound_play(0, *sound_reload_by_weapon[r.weapon], p.player, r.position.x, r.position.y, r.position.z);
  refill_ammo(r);
}

void read_PacketChangeWeapon(const PacketChangeWeapon& p) {
  // Servers relay a weapon change with both fields left at zero, whoever changed: it names nobody
  // (the kill of kind 6 that follows does, and the respawn carries the new weapon).
  if (p.player == 0 && p.weapon == 0) return;
  if (is_local(p.player)) {
    log_warn_limited("Unexpected ChangeWeaponPacket");
    return;
  }
  if (!known("PacketChangeWeapon", p.player)) return;
  if (!weapon_valid(p.weapon)) {
    log_warn_limited("PacketChangeWeapon with weapon %i: ignored", int(p.weapon));
    return;
  }
  // The clip and reserve still belong to the old weapon until a spawn, reload or properties packet
  // sets them.
  record(p.player).weapon = p.weapon;
}

// Subkinds other than 0 are ignored. The record is updated for any known player, and the local
// player's values are mirrored into local_stats.
void read_PacketPlayerProperties(const PacketPlayerProperties& p) {
  if (p.subkind != 0 || !known("PacketPlayerProperties", p.player)) return;
  player& r = record(p.player);
  r.ammo_clip = p.clip;
  r.ammo_reserve = p.reserve;
  r.score = p.score;
  if (!is_local(p.player)) return;
  session_map.local_stats.health = p.health;
  session_map.local_stats.blocks = p.blocks;
  session_map.local_stats.grenades = p.grenades;
  session_map.local_stats.ammo_clip = p.clip;
  session_map.local_stats.ammo_reserve = p.reserve;
}

// Every packet the list gives to the game gets its `read_<record>` here; one missing is a
// compile error.
#define COBALITE_HANDLER_net(P)
#define COBALITE_HANDLER_game(P) network_register_handler<P, read_##P>();
#define COBALITE_HANDLER_server(P)
// Pasting handled_by onto the prefix picks one of the three macros above; net and server expand to
// nothing. An entry PacketKill marked game becomes network_register_handler<PacketKill,
// read_PacketKill>().
#define COBALITE_HANDLER(name, number, P, handled_by) COBALITE_HANDLER_##handled_by(P)

void game_handlers_init() { COBALITE_PACKETS(COBALITE_HANDLER) }

#undef COBALITE_HANDLER
#undef COBALITE_HANDLER_server
#undef COBALITE_HANDLER_game
#undef COBALITE_HANDLER_net
