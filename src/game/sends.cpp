/*
 * Turns the local player's state and actions into packets handed to network_send_packet. The
 * periodic path compares the live player with the copies in session_map.sent and sends only what
 * differs, updating each copy as it sends; the other functions send as soon as they are called.
 * sends_shot shares the weapon-key copy with the periodic path, so a change that went out with a
 * shot is not sent again by the next periodic call. Positions, directions and cells are converted
 * from world to wire or map coordinates on the way out.
 */
#include "game/sends.h"

#include <cmath>
#include <cstring>
#include <string>

#include <glm/glm.hpp>

#include "base/text_codec.h"
#include "config/config.h"
#include "game/game_clock.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map_world.h"
#include "net/network.h"


namespace {

constexpr float position_interval = 1.0f;
constexpr float orientation_interval = 0.008333334f;
constexpr float orientation_threshold = 0.008726389f;  // half a degree

uint8_t local_id() { return uint8_t(session_map.local_player_id & 255); }

// The local player's block colour as the wire carries it (blue, green, red).

// The angle between two view vectors (their dot product clamped so rounding cannot leave acos's range).
float angle_between(glm::vec3 a, glm::vec3 b) { return std::acos(std::fmax(-1.0f, std::fmin(1.0f, glm::dot(a, b)))); }

}  // namespace

void sends_periodic_at(float now) {
  const player& me = player_local();
  // The copies stay untouched here, so a difference that still exists when the player is back
  // alive on a team goes out on the first call after that.
  if (me.team == TEAM_SPECTATOR || !me.alive) return;
  const uint8_t id = local_id();
  if (me.keys != session_map.sent.keys) {
    session_map.sent.keys = me.keys;
    network_send_packet(PacketKeys{id, me.keys});
  }
  // Weapon keys wait while sprinting and go out once it ends.
  if (me.weapon_keys != session_map.sent.weapon_keys && !(me.keys & PLAYER_KEY_SPRINT)) {
    session_map.sent.weapon_keys = me.weapon_keys;
    network_send_packet(PacketWeaponKeys{id, uint8_t(me.weapon_keys & 3)});
  }
  if (me.tool != session_map.sent.tool) {
    session_map.sent.tool = me.tool;
    network_send_packet(PacketTool{id, me.tool});
  }
  // Movement is measured from the last sent position, so slow drift adds up until it counts. The
  // limit is a squared length: a move of 0.2 gives 0.04 and passes, one of 0.05 gives 0.0025 and
  // waits.
  const glm::vec3 moved = me.position - session_map.sent.position;
  if (now - session_map.sent.position_time > position_interval && glm::dot(moved, moved) > 0.01f) {
    session_map.sent.position_time = now;
    session_map.sent.position = me.position;
    network_send_packet(PacketPosition{world_to_wire_point(me.position)});
  }
  // A fresh record holds a zero vector, whose dot product is 0 and angle therefore 90°, so the
  // first orientation clears the threshold.
  if (now - session_map.sent.orientation_time > orientation_interval &&
      angle_between(me.orientation, session_map.sent.orientation) > orientation_threshold) {
    session_map.sent.orientation_time = now;
    session_map.sent.orientation = me.orientation;
    network_send_packet(PacketOrientation{world_to_wire_dir(me.orientation)});
  }
}

void sends_periodic() { sends_periodic_at(game_clock_now()); }

// Weapon keys go out even while sprinting, and ahead of the orientation. The periodic orientation
// copy is left alone, so the next periodic check still measures from its own last send.
void sends_shot(glm::vec3 orientation) {
  const player& me = player_local();
  if (me.weapon_keys != session_map.sent.weapon_keys) {
    session_map.sent.weapon_keys = me.weapon_keys;
    network_send_packet(PacketWeaponKeys{local_id(), uint8_t(me.weapon_keys & 3)});
  }
  network_send_packet(PacketOrientation{world_to_wire_dir(orientation)});
}

// Both values are narrowed to a byte: a part of −1, the "none" of body_hits_nearest, would go out
// as 255, so call this only for a real hit.
void sends_hit(int target, int part) { network_send_packet(PacketHit{uint8_t(target), uint8_t(part)}); }

void sends_block_edit(uint8_t action, glm::ivec3 cell) {
  const glm::ivec3 m = map_cell_from_world(cell);
  network_send_packet(PacketBlockEdit{local_id(), action, m.x, m.y, m.z});
}

void sends_block_line(glm::ivec3 s, glm::ivec3 e) {
  const glm::ivec3 ms = map_cell_from_world(s), me = map_cell_from_world(e);
  network_send_packet(PacketBlockLine{local_id(), ms.x, ms.y, ms.z, me.x, me.y, me.z});
}

void sends_grenade(float fuse, glm::vec3 position, glm::vec3 velocity) {
  network_send_packet(PacketGrenade{local_id(), fuse, world_to_wire_point(position), world_to_wire_dir(velocity)});
}

void sends_reload(uint8_t clip, uint8_t reserve) { network_send_packet(PacketReload{local_id(), clip, reserve}); }

void sends_chat(bool team, std::string_view text) {
  network_send_packet(PacketChat{local_id(), uint8_t(team ? 1 : 0), std::string(text)});
}

void sends_change_team(int8_t team) { network_send_packet(PacketChangeTeam{local_id(), team}); }

void sends_change_weapon(uint8_t weapon) { network_send_packet(PacketChangeWeapon{local_id(), weapon}); }

void sends_block_colour() { network_send_packet(PacketBlockColor{local_id(), wire_color(player_local().block_color)}); }

void sends_join(int8_t team, uint8_t weapon) {
  const player& me = player_local();
  PacketPlayerInfo info;
  info.player = local_id();
  info.team = team;
  info.weapon = weapon;
  info.tool = TOOL_WEAPON;
  info.kills = 0;
  info.color = wire_color(me.block_color);
  // strnlen stops at the end of the array, so a name that fills it without a terminator is not
  // read past.
  info.name = text_codec_encode(std::string_view(settings.name.data(), strnlen(settings.name.data(), settings.name.size())),
                                size_t(settings_name_max));
  network_send_packet(info);
}
