// The build preview: the cells the block tool would fill this frame, outlined in the world pass.
#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "render/world.h"

// Cells the build preview outlines this frame (none when nothing is to be drawn) and how many are affordable.
std::vector<glm::ivec3> weapon_preview_cells(int* affordable);
// The build preview's outlines: white for the cells the blocks held pay for, red beyond.
std::vector<world_outline> weapon_preview_outlines();
