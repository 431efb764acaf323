// Block lines: the cells a line of built blocks covers between two map cells, shared by building and the server's echo.
#pragma once

#include <cstdint>
#include <vector>

// A map cell: x and y horizontal (0 … 511), z the depth (0 top … 63 bottom).
struct block_cell {
  int32_t x = 0, y = 0, z = 0;
  bool operator==(const block_cell&) const = default;
};

// The longest line, in cells.
inline constexpr int block_line_max = 64;

// The cells from `start` to `end`, one axis step at a time, at most block_line_max of them; the
// list stops early where a step would leave the map (0 … 511 across, 0 … 63 deep). Any inputs
// are safe: the arithmetic is wide enough for the whole int32 range.
std::vector<block_cell> block_line(block_cell start, block_cell end);

// Cells of the uncut line from `start` to `end`: one plus the steps along all three axes.
int64_t block_line_length(block_cell start, block_cell end);
