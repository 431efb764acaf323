// The game layer's hooks: the slots through which one game file reaches another that it must not include, each filled at start-up by the file named with it; the program's.
#pragma once

#include <glm/vec3.hpp>

#include "game/effects.h"

struct game_hook_table {
  // Hit scan of a tracer from `origin` along the unit `direction` within `range`, excluding
  // nobody; installed by the weapon code. Unset, tracers hit nothing.
  tracer_hit (*effects_hit_scan)(glm::vec3 origin, glm::vec3 direction, float range) = nullptr;
  // Team (0, 1, 255 spectator) of a present player, −1 when absent. Unset: the player table.
  int (*effects_player_team)(int player) = nullptr;
  // The grenade step run at the end of every physics tick (set by the effects code; none when
  // unset).
  void (*physics_grenade_step)(float now) = nullptr;
};
extern game_hook_table game_hooks;
