#include "game/sends.h"

#include <cmath>
#include <cstring>
#include <string>

#include <GLFW/glfw3.h>
#include <glm/glm.hpp>

#include "config/config.h"
#include "game/player.h"
#include "net/network.h"

sends_last_record sends_last;

namespace {

constexpr float position_interval = 1.0f;
constexpr float orientation_interval = 0.008333334f;
constexpr float orientation_threshold = 0.008726389f;  // half a degree

uint8_t local_id() { return uint8_t(local_player_id & 255); }

// The angle between two view vectors (their dot product clamped so rounding cannot leave acos's range).
float angle_between(glm::vec3 a, glm::vec3 b) { return std::acos(std::fmax(-1.0f, std::fmin(1.0f, glm::dot(a, b)))); }

}  // namespace

void sends_periodic_at(float now) {
  const player& me = player_local();
  if (me.team == TEAM_SPECTATOR || !me.alive) return;
  const uint8_t id = local_id();
  if (me.keys != sends_last.keys) {
    sends_last.keys = me.keys;
    network_send_packet(PacketKeys{id, me.keys});
  }
  // Weapon keys wait while sprinting and go out once it ends.
  if (me.weapon_keys != sends_last.weapon_keys && !(me.keys & PLAYER_KEY_SPRINT)) {
    sends_last.weapon_keys = me.weapon_keys;
    network_send_packet(PacketWeaponKeys{id, uint8_t(me.weapon_keys & 3)});
  }
  if (me.tool != sends_last.tool) {
    sends_last.tool = me.tool;
    network_send_packet(PacketTool{id, me.tool});
  }
  const glm::vec3 moved = me.position - sends_last.position;
  if (now - sends_last.position_time > position_interval && glm::dot(moved, moved) > 0.01f) {
    sends_last.position_time = now;
    sends_last.position = me.position;
    network_send_packet(PacketPosition{world_to_wire_point(me.position)});
  }
  if (now - sends_last.orientation_time > orientation_interval &&
      angle_between(me.orientation, sends_last.orientation) > orientation_threshold) {
    sends_last.orientation_time = now;
    sends_last.orientation = me.orientation;
    network_send_packet(PacketOrientation{world_to_wire_dir(me.orientation)});
  }
}

void sends_periodic() { sends_periodic_at(float(glfwGetTime())); }

void sends_join(int8_t team, uint8_t weapon) {
  const player& me = player_local();
  PacketPlayerInfo info;
  info.player = local_id();
  info.team = team;
  info.weapon = weapon;
  info.tool = TOOL_WEAPON;
  info.kills = 0;
  info.color = wire_color(me.block_color);
  info.name = std::string(settings.name.data(), strnlen(settings.name.data(), settings.name.size()));
  network_send_packet(info);
}
