// Map inflate: the zlib stream of a downloaded map inflated in one pass into a buffer no larger than the largest map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "map/map.h"

// Largest VXL the global map (512 × 512 × 64) can need: per column at most one colour dword per
// block plus one span header per gap between runs (each gap costs a colour), so 4 · (64 + 1) bytes.
inline constexpr size_t map_vxl_max_size =
    size_t(4) * (map_global_depth + 1) * map_global_width * map_global_height;

// Why an inflate gave no map.
enum class MapInflateError { bad_data, too_large };

// The inflated bytes, or why there are none, and how many passes over the input it took.
struct MapInflateResult {
  std::vector<uint8_t> bytes;
  std::optional<MapInflateError> error;
  int attempts = 0;
};

// Inflates a complete zlib stream in one pass into a buffer of `bound` bytes; a stream that
// would inflate past the bound is refused the moment the buffer is full.
MapInflateResult map_inflate(const uint8_t* data, size_t size, size_t bound = map_vxl_max_size);
