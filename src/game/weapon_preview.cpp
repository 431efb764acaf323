/*
 * Works out which cells a click or line of the block tool would fill and colours them by what the
 * blocks held can pay for. The outlines are built from the cell list, whose order decides which
 * cells count as paid.
 */
#include "game/weapon_preview.h"

#include "game/camera.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "game/weapon_build.h"
#include "game/weapons.h"

std::vector<glm::ivec3> weapon_preview_cells(int* affordable) {
  *affordable = 0;
  if (session_map.local_player_id < 0 || session_map.local_player_id >= player_count) return {};
  const player& me = player_local();
  if (me.tool != TOOL_BLOCK || (me.keys & PLAYER_KEY_SPRINT) || !me.alive || session_map.camera.mode != camera_view::first_person) return {};
  const map_ray_result target = weapon_build_target();
  if (!target.found || target.cell.y < 2) return {};
  *affordable = session_map.local_stats.blocks;
  if (session_map.weapon.line_started && (me.weapon_keys & PLAYER_WEAPON_SECONDARY))
    return weapon_build_line_cells(session_map.weapon.line_start, target.cell);
  return {target.cell};
}

std::vector<world_outline> weapon_preview_outlines() {
  int affordable = 0;
  const std::vector<glm::ivec3> cells = weapon_preview_cells(&affordable);
  std::vector<world_outline> outlines;
  // With 3 blocks held and a line of 5 cells, indices 0 to 2 come out white and 3 and 4 red.
  for (size_t i = 0; i < cells.size(); ++i)
    outlines.push_back({cells[i], int(i) < affordable ? glm::vec3(1, 1, 1) : glm::vec3(1, 0, 0)});
  return outlines;
}
