/*
 * Draws turning 3D models over the game: the row of tools the local player still has, and the one
 * objective that matters to that player at the moment. Both read the session state afresh on each
 * call and derive the angle from the clock, so no animation state is kept. The objective borrows
 * the viewport to move its model off centre and puts it back afterwards.
 */
#include "hud/ingame_parts.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <glm/gtc/matrix_transform.hpp>

#include "hud/ingame.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "hud/chat.h"
#include "hud/hud.h"
#include "hud/map_view.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/pass.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/sound.h"

void ingame_tool_bar(float now) {
  const player& me = player_local();
  // Indexed like the tools below and like the player's tool number, so the three must keep the
  // same order. The spade has no supply to run out of; the gun counts clip and reserve together.
  const bool shown[4] = {true, session_map.local_stats.blocks > 0, session_map.local_stats.ammo_clip + session_map.local_stats.ammo_reserve > 0,
                         session_map.local_stats.grenades > 0};
  kv6_model* tools[4] = {&models.spade, &models.block, model_by_weapon[weapon_or_rifle(me.weapon)], &models.grenade};
  // The tint belongs to the shared block model, so it is set again from the player's colour before
  // each drawing.
  models.block.tint = {me.block_color[0] / 255.0f, me.block_color[1] / 255.0f, me.block_color[2] / 255.0f};
  kv6_batch_begin();
  for (int i = 0; i < 4; i++) {
    // A skipped tool leaves its gap, because the place follows from i: x is −2.25, −0.75, 0.75 or
    // 2.25.
    if (!shown[i]) continue;
    const bool held = me.tool == i;
    ingame_draw_model(*tools[i], ingame_model_at(*tools[i], {-2.25f + 1.5f * float(i), held ? -2.0f : -1.5f, -6.0f}, now * 57.4f, 0.05f,
                                    held ? 1.5f : 1.0f),
               ingame_draw_team(me.team));
  }
  kv6_batch_end();
}

void ingame_objective_model(float now) {
  if (!ingame_local_valid()) return;
  const player& me = player_local();
  kv6_model* m = nullptr;
  int team = 255;
  if (session_map.mode == 1) {
    // The loop stops at the first territory in range, so the lowest index wins where two overlap.
    for (int k = 0; k < std::min<int>(session_map.territory.count, 16) && !m; k++) {
      const Territory& t = session_map.territory.territories[size_t(k)];
      const glm::vec3 d = wire_to_world_point(t.pos) - me.position;
      // Squared distance against 20 × 20, which saves the square root.
      if (glm::dot(d, d) <= 400) {
        m = &models.cp;
        team = ingame_draw_team(t.team);
      }
    }
  } else if (session_map.mode == 0 && ingame_valid_team(me.team)) {
    // A player carries the other team's intel, so team 0 looks at entry 1. The carrier counts only
    // while that entry's flag bit is set.
    const int intel = 1 - me.team;
    if ((session_map.intel.intel_flags >> intel & 1) && session_map.intel.intel[size_t(intel)].carrier == session_map.local_player_id) {
      m = &models.intel;
      team = intel;
    }
  }
  // Leaves before the viewport is touched, so there is nothing to restore.
  if (!m) return;
  const pass_rect viewport = pass_viewport_get();
  // The viewport keeps its full size but shifts, so the model keeps its proportions: at 1000
  // pixels wide the centre moves from x = 500 to 100.
  pass_viewport(int(-0.4f * float(settings.xres)), int(0.2f * float(settings.yres)), settings.xres, settings.yres);
  ingame_draw_model(*m, ingame_model_at(*m, {0.0f, -(m->size_z / 2.0f + m->pivot_height) * m->scale, -10.0f}, now * 90.0f, 0.0f, 1.0f), team);
  pass_viewport(viewport.x, viewport.y, viewport.w, viewport.h);
}
