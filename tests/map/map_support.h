// Helpers shared by the map tests: building small worlds, reading real maps, comparing stores.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "map/map.h"

// A map whose blocks at z >= ground are solid, built through the store's own edits, then with
// colours only where a downloaded map has them: on the blocks that touch air.
inline map_store ground_map(uint32_t width, uint32_t height, uint32_t depth, uint32_t ground) {
  map_store m;
  map_create(m, width, height, depth, nullptr, 0);
  for (int32_t z = int32_t(depth) - 2; z >= int32_t(ground); --z)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) map_set(m, int32_t(x), int32_t(y), z, 0x00A0B0C0u + z);
  for (map_chunk& chunk : m.chunks)
    std::erase_if(chunk.entries, [&m](const map_entry& e) {
      return !map_is_exposed(m, int32_t(e.key >> 8 & 0xFFF), int32_t(e.key >> 20), int32_t(e.key & 0xFF));
    });
  return m;
}

// Bytes of a real map from the shared folder, or nothing when it is absent.
inline std::optional<FileBytes> real_map_bytes(const std::string& name) {
  return file_read(std::string(COBALITE_MAPS_DIR) + "/" + name);
}

inline const char* const real_map_names[] = {"border_hallway.vxl", "empty_ocean.vxl"};

// The colour as an encode/decode round trip gives it back.
inline uint32_t shade_written(uint32_t colour) { return (colour & 0xFFFFFFu) | 0x7F000000u; }

// Same size, same solid bits and the same entries (colours compared after the shade byte
// is normalised when `normalise_shade`).
inline void expect_same_map(const map_store& a, const map_store& b, bool normalise_shade) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_EQ(a.depth, b.depth);
  size_t bits = size_t(a.width) * a.height * a.depth;
  ASSERT_EQ(a.geometry.size(), b.geometry.size());
  size_t full_words = bits / 32;
  size_t first_difference = full_words;
  for (size_t i = 0; i < full_words; ++i)
    if (a.geometry[i] != b.geometry[i]) {
      first_difference = i;
      break;
    }
  ASSERT_EQ(first_difference, full_words) << "solid bits differ from bit " << first_difference * 32;
  if (bits % 32 != 0) {
    uint32_t mask = (1u << (bits % 32)) - 1;
    ASSERT_EQ(a.geometry[full_words] & mask, b.geometry[full_words] & mask);
  }
  ASSERT_EQ(a.chunks.size(), b.chunks.size());
  for (size_t c = 0; c < a.chunks.size(); ++c) {
    const auto& ea = a.chunks[c].entries;
    const auto& eb = b.chunks[c].entries;
    ASSERT_EQ(ea.size(), eb.size()) << "chunk " << c;
    for (size_t i = 0; i < ea.size(); ++i) {
      ASSERT_EQ(ea[i].key, eb[i].key) << "chunk " << c << " entry " << i;
      uint32_t ca = normalise_shade ? shade_written(ea[i].colour) : ea[i].colour;
      uint32_t cb = normalise_shade ? shade_written(eb[i].colour) : eb[i].colour;
      ASSERT_EQ(ca, cb) << "chunk " << c << " key " << std::hex << ea[i].key;
    }
  }
}

// Decodes `bytes` into a new map of the given size; `ok` receives map_create's result.
inline map_store decoded(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h, uint32_t d, bool* ok = nullptr) {
  map_store m;
  bool result = map_create(m, w, h, d, bytes.data(), bytes.size());
  if (ok) *ok = result;
  return m;
}
