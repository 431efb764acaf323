// Block lines: one axis step per cell, at most 64 cells, never past the map's edges, safe for any ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "block_lines_table.h"
#include "fixtures.h"
#include "map/block_line.h"

namespace {

// Consecutive cells differ by exactly one step along one axis.
void expect_connected(const std::vector<block_cell>& cells) {
  for (size_t i = 1; i < cells.size(); ++i) {
    const int64_t d = std::llabs(int64_t(cells[i].x) - cells[i - 1].x) + std::llabs(int64_t(cells[i].y) - cells[i - 1].y) +
                      std::llabs(int64_t(cells[i].z) - cells[i - 1].z);
    EXPECT_EQ(d, 1) << "between cells " << i - 1 << " and " << i;
  }
}

struct line_case {
  const char* label;
  block_cell start, end;
  size_t cells;
  bool reaches_end;
};

TEST(BlockLine, TableOfLines) {
  const line_case cases[] = {
      {"one cell", {5, 5, 5}, {5, 5, 5}, 1, true},
      {"along x", {5, 5, 5}, {9, 5, 5}, 5, true},
      {"backwards along depth", {5, 5, 40}, {5, 5, 30}, 11, true},
      {"diagonal in a plane", {0, 0, 10}, {2, 2, 10}, 5, true},
      {"diagonal in space", {10, 10, 10}, {13, 12, 11}, 7, true},
      {"64 cells", {0, 0, 10}, {63, 0, 10}, 64, true},
      {"70 cells cut to 64", {0, 0, 10}, {69, 0, 10}, 64, false},
      {"stops at the left edge", {2, 5, 5}, {-10, 5, 5}, 3, false},
      {"stops at the far edge", {509, 5, 5}, {520, 5, 5}, 3, false},
      {"stops at the bottom", {5, 5, 61}, {5, 5, 70}, 3, false},
      {"stops at the top", {5, 5, 1}, {5, 5, -4}, 2, false},
      {"start outside, stepping in", {-1, 5, 5}, {5, 5, 5}, 7, true},
      {"start outside, stepping away", {-1, 5, 5}, {-5, 5, 5}, 1, false},
      {"extreme ends", {INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MAX, INT_MAX}, 1, false},
      {"from inside to the extremes", {0, 0, 0}, {INT_MAX, INT_MAX, INT_MAX}, 64, false},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<block_cell> cells = block_line(c.start, c.end);
    ASSERT_EQ(cells.size(), c.cells);
    EXPECT_EQ(cells.front(), c.start);
    EXPECT_EQ(cells.back() == c.end, c.reaches_end);
    expect_connected(cells);
  }
}

TEST(BlockLine, LengthCountsEveryAxisStep) {
  EXPECT_EQ(block_line_length({0, 0, 0}, {0, 0, 0}), 1);
  EXPECT_EQ(block_line_length({0, 0, 0}, {3, -3, 2}), 9);
  EXPECT_EQ(block_line_length({INT_MIN, 0, 0}, {INT_MAX, 0, 0}), int64_t(UINT32_MAX) + 1);
}

TEST(BlockLine, EveryCellOfAShortLineLiesNearTheStraightLine) {
  const block_cell start{100, 100, 20}, end{110, 104, 27};
  const std::vector<block_cell> cells = block_line(start, end);
  ASSERT_EQ(cells.size(), size_t(block_line_length(start, end)));
  for (const block_cell& c : cells) {
    // Distance of the cell centre from the line through both centres stays below one cell.
    const double dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
    const double px = c.x - start.x, py = c.y - start.y, pz = c.z - start.z;
    const double t = (px * dx + py * dy + pz * dz) / (dx * dx + dy * dy + dz * dz);
    const double ex = px - t * dx, ey = py - t * dy, ez = pz - t * dz;
    EXPECT_LT(ex * ex + ey * ey + ez * ez, 1.0) << c.x << ", " << c.y << ", " << c.z;
  }
}

// The lines real servers built: the function gives server A's cells in its order for every one
// of them, and so server B's wherever the two servers agree (up to B's shorter cap).
TEST(BlockLine, FillsTheCellsTheServersFill) {
  const std::optional<std::vector<block_lines_row>> rows = block_lines_table();
  if (!rows) FIXTURE_MISSING() << "no block line table at " << block_lines_table_path();
  ASSERT_EQ(rows->size(), 1548u);
  size_t same_as_b = 0;
  for (const block_lines_row& row : *rows) {
    SCOPED_TRACE(testing::Message() << row.set << " (" << row.start.x << "," << row.start.y << "," << row.start.z
                                    << ") to (" << row.end.x << "," << row.end.y << "," << row.end.z << ")");
    const std::vector<block_cell> cells = block_line(row.start, row.end);
    EXPECT_EQ(cells, row.a_cells);
    if (row.agree == "yes") {
      EXPECT_EQ(cells, row.b_cells);
      ++same_as_b;
    } else if (row.agree == "cap") {
      ASSERT_LE(row.b_cells.size(), cells.size());
      EXPECT_TRUE(std::equal(row.b_cells.begin(), row.b_cells.end(), cells.begin()));
      ++same_as_b;
    }
  }
  EXPECT_EQ(same_as_b, 1548u - 26u);
}

}  // namespace
