// VXL bytes of a 512 × 512 × 64 map whose columns are either the bare bottom block or air all
// the way down, as real maps have them: for tests of what stands, falls and is drawn over a
// column with no bottom block.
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
