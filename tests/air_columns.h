// VXL bytes of small made-up 512 × 512 × 64 maps for tests: flat ground, and columns that are
// either the bare bottom block or air all the way down, as real maps have them (for tests of what
// stands, falls and is drawn over a column with no bottom block).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Every column is one coloured bottom block (the default colour) unless `air(x, y)`, which
// makes it air through the bottom layer.
inline std::vector<uint8_t> vxl_bottom_with_air_columns(const std::function<bool(int x, int y)>& air) {
  std::vector<uint8_t> bytes;
  bytes.reserve(512 * 512 * 8);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      if (air(x, y))
        bytes.insert(bytes.end(), {0x00, 0x40, 0x3F, 0x00});
      else
        bytes.insert(bytes.end(), {0x00, 0x3F, 0x3F, 0x00, 0x28, 0x40, 0x67, 0x7F});
    }
  return bytes;
}

// Flat ground: every column solid from `depth` down, one colour on top.
inline std::vector<uint8_t> vxl_flat_ground(int depth) {
  std::vector<uint8_t> bytes;
  bytes.reserve(512 * 512 * 8);
  for (int i = 0; i < 512 * 512; i++) {
    const uint8_t column[8] = {0, uint8_t(depth), uint8_t(depth), 0, 0x40, 0x80, 0x40, 0x7F};
    bytes.insert(bytes.end(), column, column + 8);
  }
  return bytes;
}
