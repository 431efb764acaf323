#include "game/session.h"

#include "game/block_damage.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/sends.h"
#include "game/weapons.h"

session_map_record session_map;
session_connection_record session_connection;

// The names the game code has always used, bound once to their place in the records.
std::array<player, player_count>& players = session_map.players;
int& local_player_id = session_map.local_player_id;
local_stats_record& local_stats = session_map.local_stats;
capture_progress_record& capture_progress = session_map.capture_progress;
std::array<team_entry, 2>& game_teams = session_map.teams;
uint8_t& game_mode = session_map.mode;
CtfState& intel_state = session_map.intel;
TcState& territory_state = session_map.territory;
glm::vec3& fog_color = session_map.fog;
camera_view& camera_mode = session_map.camera.mode;
glm::vec3& camera_position = session_map.camera.position;
float& camera_yaw = session_map.camera.yaw;
float& camera_pitch = session_map.camera.pitch;
glm::vec3& camera_velocity = session_map.camera.velocity;
int& follow_target = session_map.camera.follow_target;
int& follow_enabled = session_map.camera.follow_enabled;
float& follow_distance = session_map.camera.follow_distance;
glm::vec3& camera_free_velocity = session_map.camera.free_velocity;
glm::vec3& camera_death_velocity = session_map.camera.death_velocity;
text_lines& chat_lines = session_connection.chat;
text_lines& killfeed_lines = session_connection.killfeed;
notice_record& notice = session_connection.notice;

void session_wipe_map() {
  session_map = {};
  block_damage_clear();
  effects_clear();
  debris_clear();
}

void session_wipe_connection() {
  session_wipe_map();
  session_connection = {};
}

namespace {

// A new map installed outside a connection's map start (a replay starting over, a test) still
// starts without the last map's effects, debris and block damage.
void session_map_loaded() {
  block_damage_clear();
  effects_clear();
  debris_clear();
}

}  // namespace

const lifecycle_component session_component{
    .name = "game session",
    .start = gamestate_init,
    .map_start = session_wipe_map,
    .map_loaded = session_map_loaded,
    .disconnect = session_wipe_connection,
};
