/*
 * Picks the cell a block would go into by casting a ray from the camera, then spends blocks on a
 * single cell or on a line. weapon_build_line_start records the first cell in session_map.weapon
 * and weapon_build_line_end reads it back, so the start has to come first. Both ways of building
 * draw on the same block count and stamp the same last_tool_action.
 */
#include "game/weapon_build.h"

#include <cmath>

#include <glm/glm.hpp>

#include "game/handlers.h"
#include "game/sends.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/block_line.h"
#include "map/map_world.h"

namespace {

constexpr float build_reach_squared = 25.0f;

// A valid build target within reach of the camera, not the camera's own column at or just below it.
bool build_target_ok(const map_ray_result& r) {
  if (!r.found || r.cell.y <= 1) return false;
  const glm::vec3 cam = weapon_camera_point();
  const glm::vec3 d = glm::vec3(r.cell) - cam;
  // Measured to the cell's integer corner, not its centre; an offset of (3, 0, 4) gives exactly 25
  // and is refused.
  if (glm::dot(d, d) >= build_reach_squared) return false;
  // Floor rather than a plain cast, which would turn −0.5 into cell 0 instead of −1.
  const glm::ivec3 c{int(std::floor(cam.x)), int(std::floor(cam.y)), int(std::floor(cam.z))};
  return !(r.cell.x == c.x && r.cell.z == c.z && (r.cell.y == c.y || r.cell.y == c.y - 1));
}

block_cell to_map_cell(glm::ivec3 c) {
  const glm::ivec3 m = map_cell_from_world(c);
  return {m.x, m.y, m.z};
}
glm::ivec3 to_world_cell(block_cell c) { return map_cell_to_world({c.x, c.y, c.z}); }

}  // namespace

map_ray_result weapon_build_target() {
  const player& me = player_local();
  map_ray_result r = map_ray(weapon_camera_point(), me.orientation, MAP_RAY_FREE);
  if (!build_target_ok(r)) r.found = false;
  return r;
}

void weapon_build_step(player& me, float now) {
  if (me.tool != TOOL_BLOCK || !(me.weapon_keys & PLAYER_WEAPON_PRIMARY)) return;
  // The zero check keeps the decrement below from going past zero. The time is stamped only once a
  // target is found, so a key held over an invalid spot builds as soon as a valid one appears.
  if (now - me.last_tool_action < 0.5f || session_map.local_stats.blocks == 0) return;
  const map_ray_result target = weapon_build_target();
  if (!target.found) return;
  me.last_tool_action = now;
  session_map.local_stats.blocks--;
  sends_block_edit(SENDS_BUILD, target.cell);
}

void weapon_build_line_start() {
  const map_ray_result target = weapon_build_target();
  session_map.weapon.line_started = target.found;
  if (target.found) session_map.weapon.line_start = target.cell;
}

void weapon_build_line_end(player& me, float now) {
  session_map.weapon.line_started = 0;
  me.last_tool_action = now;  // with or without a target
  const map_ray_result target = weapon_build_target();
  if (!target.found) return;
  const std::vector<glm::ivec3> cells = weapon_build_line_cells(session_map.weapon.line_start, target.cell);
  // All or nothing: with 5 blocks left, a line of 6 cells sends nothing and costs nothing.
  if (!cells.empty() && session_map.local_stats.blocks >= cells.size()) {
    sends_block_line(cells.front(), cells.back());
    session_map.local_stats.blocks = uint8_t(session_map.local_stats.blocks - cells.size());
  }
}

std::vector<glm::ivec3> weapon_build_line_cells(glm::ivec3 start, glm::ivec3 end) {
  std::vector<glm::ivec3> cells;
  for (const block_cell& c : block_line(to_map_cell(start), to_map_cell(end))) cells.push_back(to_world_cell(c));
  return cells;
}
