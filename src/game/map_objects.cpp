/*
 * Turns the objectives of the current mode into models for the world pass. Positions are read from
 * the session in the server's coordinates, converted to world coordinates and appended to the
 * scene's list; in modes other than the two handled here nothing is added.
 */
#include "game/map_objects.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "game/gamestate.h"
#include "game/session.h"
#include "render/model.h"
#include "render/world.h"

namespace {

// An object at its position in the server's coordinates (height counted down from 64).
world_model map_object(glm::vec3 wire_position, int team, kv6_model& m) {
  // The server's z becomes height and its y becomes world z: (10, 20, 60) lands at (10, 4, 20).
  const glm::vec3 at{wire_position.x, 64.0f - wire_position.z, wire_position.y};
  return {&m, glm::translate(glm::mat4(1.0f), at), team, true, glm::ivec3(int(at.x), int(at.y), int(at.z))};
}

}  // namespace

void map_objects_scene(world_scene& scene) {
  std::vector<world_model>& out = scene.map_objects;
  if (session_map.mode == GAME_MODE_CTF) {
    for (int team = 0; team < 2; ++team) {
      const WireVec& intel = session_map.intel.intel[size_t(team)].pos;
      if (gamestate_intel_on_ground(team)) out.push_back(map_object({intel.x, intel.y, intel.z}, team, models.intel));
      const WireVec& base = session_map.intel.base[size_t(team)];
      if (gamestate_place_known(base)) out.push_back(map_object({base.x, base.y, base.z}, team, models.cp));
    }
  } else if (session_map.mode == GAME_MODE_TC) {
    for (int t = 0; t < std::min<int>(session_map.territory.count, 16); ++t) {
      const Territory& territory = session_map.territory.territories[size_t(t)];
      // A team value above 2 is drawn as 2.
      out.push_back(map_object({territory.pos.x, territory.pos.y, territory.pos.z},
                               territory.team > 2 ? 2 : territory.team, models.cp));
    }
  }
}
