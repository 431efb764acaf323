// A KV6 reader written for the tests, independent of the generator's writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "test_files.h"

struct ReadVoxel {
  int x, y, height;  // height = size z − z − 1
  uint32_t rgb;      // 0xRRGGBB
  uint8_t mask, normal;
};

struct ReadModel {
  uint32_t sx = 0, sy = 0, sz = 0;
  float pivot_x = 0, pivot_y = 0, pivot_z = 0;  // as stored: z from the top
  std::vector<ReadVoxel> voxels;
  std::vector<uint32_t> per_x;
  std::vector<uint16_t> per_column;
};

// Parses a KV6 file; nothing when it is malformed or its counts do not fit its length.
inline std::optional<ReadModel> read_kv6(const std::vector<uint8_t>& f) {
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &f[at], 4); return v; };
  auto u16 = [&](size_t at) { return uint16_t(f[at] | f[at + 1] << 8); };
  auto f32 = [&](size_t at) { float v; std::memcpy(&v, &f[at], 4); return v; };
  if (f.size() < 32 || std::memcmp(f.data(), "Kvxl", 4) != 0) return std::nullopt;
  ReadModel m;
  m.sx = u32(4), m.sy = u32(8), m.sz = u32(12);
  m.pivot_x = f32(16), m.pivot_y = f32(20), m.pivot_z = f32(24);
  uint32_t n = u32(28);
  if (m.sx > 4096 || m.sy > 4096 || m.sz > 4096) return std::nullopt;
  size_t need = 32 + size_t(n) * 8 + size_t(m.sx) * 4 + size_t(m.sx) * m.sy * 2;
  if (f.size() != need) return std::nullopt;
  size_t xs = 32 + size_t(n) * 8, cols = xs + size_t(m.sx) * 4;
  for (uint32_t x = 0; x < m.sx; x++) m.per_x.push_back(u32(xs + x * 4));
  for (size_t c = 0; c < size_t(m.sx) * m.sy; c++) m.per_column.push_back(u16(cols + c * 2));
  // Voxels follow the per-column counts: x outer, y inner.
  size_t v = 0;
  for (uint32_t x = 0; x < m.sx; x++)
    for (uint32_t y = 0; y < m.sy; y++)
      for (uint16_t k = 0; k < m.per_column[size_t(x) * m.sy + y]; k++, v++) {
        if (v >= n) return std::nullopt;
        size_t at = 32 + v * 8;
        uint16_t z = u16(at + 4);
        if (z >= m.sz) return std::nullopt;
        m.voxels.push_back({int(x), int(y), int(m.sz) - int(z) - 1,
                            uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 1]) << 8 | f[at], f[at + 6], f[at + 7]});
      }
  if (v != n) return std::nullopt;
  return m;
}
