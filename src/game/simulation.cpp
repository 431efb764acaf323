#include "game/session.h"
#include "game/simulation.h"

#include "game/camera.h"
#include "game/game_clock.h"
#include "game/player.h"
#include "game/weapon_remote.h"
#include "game/weapon_spade.h"
#include "game/weapons.h"
#include "net/map_download.h"

namespace {

// Sprinting lowers the sights: the secondary weapon key drops while the sprint key is held.
void simulation_aim_rule() {
  if (session_map.camera.mode != camera_view::first_person || session_map.local_player_id < 0 || session_map.local_player_id >= player_count) return;
  player& me = player_local();
  if (me.keys & PLAYER_KEY_SPRINT) me.weapon_keys &= uint8_t(~PLAYER_WEAPON_SECONDARY);
}

void simulation_tools(float now) {
  if (session_map.camera.mode == camera_view::first_person) weapon_local_step(now);
  for (int id = 0; id < player_count; ++id) {
    const player& p = session_map.players[size_t(id)];
    if (!p.present || p.team == TEAM_SPECTATOR) continue;
    weapon_spade_step(id, now);
    weapon_remote_step(id, now);
  }
}

}  // namespace

void simulation_tick(float now) {
  const game_clock_moment moment(now);  // what the tick reads and stamps is the tick's moment
  physics_tick_at(now);
  simulation_aim_rule();
  // The world is not there to aim at while a map loads.
  if (!map_download.loading) simulation_tools(now);
}
