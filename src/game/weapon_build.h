// The local player's building: the build target within reach, single blocks held down and block lines from the second button's press to its release, with the messages they send.
#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "game/hit_scan.h"
#include "game/player.h"

// The local player's build target: a free cell from the camera within reach, or none.
map_ray_result weapon_build_target();

// One tick of the block tool held down at `now`: a block on the target, one every 0.5 s while
// blocks are held.
void weapon_build_step(player& me, float now);

// The second button pressed with the block tool: the target, if any, starts a line.
void weapon_build_line_start();
// The second button released at `now`: the line from its start to the target, when the blocks
// held pay for every cell of it.
void weapon_build_line_end(player& me, float now);

// The world cells of a block line from `start` to `end`, as the server fills them.
std::vector<glm::ivec3> weapon_build_line_cells(glm::ivec3 start, glm::ivec3 end);
