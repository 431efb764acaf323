/*
 * Finds what a shot or a swing meets first. A walk from cell to cell looks for the first solid
 * block, then the body boxes of the players in session_map are tested, and the nearer hit wins.
 * The block's distance is set before the players are tested and is the bar they must beat, so a
 * wall shields whoever stands behind it.
 */
#include "game/hit_scan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/glm.hpp>

#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "map/map.h"
#include "map/map_world.h"

namespace {

// Slab entry parameter of the ray into a unit cell.
float cell_entry(glm::vec3 origin, glm::vec3 direction, glm::ivec3 cell) {
  // The result counts in lengths of the direction and is 0 for an origin inside the cell. It
  // assumes a ray known to meet the cell: from x 0.5 with direction x 2, cell 3 is entered at (3 -
  // 0.5) / 2 = 1.25.
  float enter = 0.0f;
  for (int axis = 0; axis < 3; ++axis) {
    if (direction[axis] == 0.0f) continue;
    float t0 = (float(cell[axis]) - origin[axis]) / direction[axis];
    float t1 = (float(cell[axis] + 1) - origin[axis]) / direction[axis];
    enter = std::max(enter, std::min(t0, t1));
  }
  return enter;
}

}  // namespace

bool hit_scan_solid(glm::ivec3 c) { return map_world_inside(c.x, c.y, c.z) && map_world_is_solid(c.x, c.y, c.z); }

map_ray_result map_ray(glm::vec3 origin, glm::vec3 direction, int mode) {
  map_ray_result r;
  glm::ivec3 cell{int(std::floor(origin.x)), int(std::floor(origin.y)), int(std::floor(origin.z))};
  if (cell.x < 0 || cell.x >= map_side || cell.z < 0 || cell.z >= map_side || cell.y < 0) return r;
  if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z)) return r;
  // Crossings are kept as fractions of this segment, so one beyond 1 ends the walk. An axis
  // without movement keeps FLT_MAX and is not stepped.
  const glm::vec3 segment = direction * 128.0f;
  glm::ivec3 step{0};
  glm::vec3 next{FLT_MAX}, delta{FLT_MAX};
  for (int axis = 0; axis < 3; ++axis) {
    if (segment[axis] > 0) {
      step[axis] = 1;
      delta[axis] = 1.0f / segment[axis];
      next[axis] = (float(cell[axis] + 1) - origin[axis]) * delta[axis];
    } else if (segment[axis] < 0) {
      step[axis] = -1;
      delta[axis] = -1.0f / segment[axis];
      next[axis] = (origin[axis] - float(cell[axis])) * delta[axis];
    }
  }
  glm::ivec3 before = cell;
  if (mode == MAP_RAY_SOLID && hit_scan_solid(cell)) return {true, cell, cell};
  for (int guard = 0; guard < 3 * 130; ++guard) {
    const int axis = next.x <= next.y && next.x <= next.z ? 0 : next.y <= next.z ? 1 : 2;
    if (next[axis] > 1.0f) return r;
    before = cell;
    cell[axis] += step[axis];
    next[axis] += delta[axis];
    if (hit_scan_solid(cell)) {
      if (mode == MAP_RAY_SOLID) return {true, cell, before};
      // The free ray wants the empty cell in front, so the two are swapped: `cell` is the last one
      // before the block, `before` the block itself.
      return {true, before, cell};
    }
  }
  return r;
}

hit_result hit_scan(glm::vec3 origin, glm::vec3 direction, float range, int excluded) {
  hit_result best;
  float best_distance = FLT_MAX;
  const map_ray_result r = map_ray(origin, direction, MAP_RAY_SOLID);
  if (r.found && glm::length(glm::vec3(r.cell) - origin) <= range) {
    best.kind = HIT_BLOCK;
    best.cell = r.cell;
    best.before = r.before;
    best_distance = cell_entry(origin, direction, r.cell) * glm::length(direction);
    best.distance = best_distance;
    best.point = origin + glm::normalize(direction) * best_distance;
  }
  for (int id = 0; id < player_count; ++id) {
    const player& p = session_map.players[size_t(id)];
    if (id == excluded || !p.present || !p.alive || p.team == TEAM_SPECTATOR) continue;
    // Shots meet the figure where it is drawn (see player_drawn_eye).
    const glm::vec3 at = player_drawn_position(p);
    const glm::vec2 flat{at.x - origin.x, at.z - origin.z};
    if (glm::length(flat) >= range) continue;
    float distance;
    const int part = body_hits_nearest(player_hit_boxes(p, id, origin, direction), &distance);
    if (part < 0 || distance >= best_distance) continue;
    best_distance = distance;
    // The point is the figure's drawn position, not the spot on the body that was hit.
    best = hit_result{HIT_PLAYER, distance, at, {}, {}, id, part};
  }
  return best;
}
