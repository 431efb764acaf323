#include "map/block_line.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "map/map_world.h"

namespace {

constexpr int64_t units_per_cell = 1024;
constexpr int64_t never = std::numeric_limits<int64_t>::max();

int64_t labs64(int64_t v) { return v < 0 ? -v : v; }

bool inside(int64_t x, int64_t y, int64_t z) { return map_cell_inside(x, y, z); }

}  // namespace

int64_t block_line_length(block_cell s, block_cell e) {
  return 1 + labs64(int64_t(e.x) - s.x) + labs64(int64_t(e.y) - s.y) + labs64(int64_t(e.z) - s.z);
}

// Each axis keeps the line parameter, in fixed point, at which the line crosses into the next
// cell along it (`error`) and what one cell along it costs (`cost`). Every step moves along the
// axis that is crossed first. Where the line crosses two or three cell boundaries at once, the
// servers' rounding decides, and this function takes it so that a line fills the cells the
// server fills: the first crossing lies half a cell in, rounded up on an axis that steps
// forward and down on one that steps back, and an exact tie goes to z, then y, then x.
std::vector<block_cell> block_line(block_cell start, block_cell end) {
  const std::array<int64_t, 3> from{start.x, start.y, start.z}, to{end.x, end.y, end.z};
  std::array<int64_t, 3> at = from, step{}, cost{}, error{};
  int64_t longest = 0;
  for (int i = 0; i < 3; ++i) longest = std::max(longest, labs64(to[i] - from[i]));
  for (int i = 0; i < 3; ++i) {
    const int64_t distance = labs64(to[i] - from[i]);
    step[i] = to[i] > from[i] ? 1 : -1;
    cost[i] = distance == 0 ? never : units_per_cell * longest / distance;
    error[i] = distance == 0 ? never : step[i] > 0 ? (cost[i] + 1) / 2 : cost[i] / 2;
  }
  std::vector<block_cell> cells;
  cells.reserve(block_line_max);
  cells.push_back(start);
  while (int(cells.size()) < block_line_max && at != to) {
    int axis = 2;
    for (int i = 1; i >= 0; --i)
      if (error[i] < error[axis]) axis = i;
    if (error[axis] == never) break;
    std::array<int64_t, 3> next = at;
    next[axis] += step[axis];
    if (!inside(next[0], next[1], next[2])) break;
    at = next;
    // An axis that has arrived is never stepped again, whatever the rounding of its cost.
    error[axis] = at[axis] == to[axis] ? never : error[axis] + cost[axis];
    cells.push_back({int32_t(at[0]), int32_t(at[1]), int32_t(at[2])});
  }
  return cells;
}
