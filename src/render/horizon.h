// The terrain horizon: which chunks the solid ground of nearer chunks hides from the eye, worked out on the CPU before anything is drawn.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

// One chunk as the horizon sees it: the corner of its 16 × 16 columns as drawn (world x and z,
// the copy's offset included), the height up to which every one of its columns is solid from the
// bottom (its drawn faces close that ground off; 0 when it hides nothing) and the height below
// which all its drawn faces lie.
struct horizon_box {
  float x = 0;
  float z = 0;
  int solid_height = 0;
  int max_height = 1;
};

// For each box, 1 when every sight line from `eye` (world x, height, z) to any point of it
// passes through the solid ground of a box wholly nearer the eye, else 0. Conservative: a box
// is only left out when no part of it can show.
std::vector<std::uint8_t> horizon_hidden(const std::vector<horizon_box>& boxes, const glm::vec3& eye);
