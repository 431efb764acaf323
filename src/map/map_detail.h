// Map store internals shared by the store operations and the VXL codec: bit access and entry upkeep.
#pragma once

#include <algorithm>

#include "map/map.h"

// Entries a new colour chunk has room for, and the least capacity a chunk shrinks to.
constexpr size_t map_chunk_initial_capacity = 512;

// Number of colour chunks along x.
inline uint32_t map_chunks_across(const map_store& m) { return (m.width + map_chunk_side - 1) / map_chunk_side; }

// The colour chunk holding in-range column (x, y).
inline map_chunk& map_chunk_of(map_store& m, uint32_t x, uint32_t y) {
  return m.chunks[(y / map_chunk_side) * map_chunks_across(m) + x / map_chunk_side];
}
inline const map_chunk& map_chunk_of(const map_store& m, uint32_t x, uint32_t y) {
  return m.chunks[(y / map_chunk_side) * map_chunks_across(m) + x / map_chunk_side];
}

// Bit number of in-range block (x, y, z).
inline size_t map_bit_index(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  return z + size_t(m.depth) * (x + size_t(m.width) * y);
}

inline bool map_bit(const map_store& m, size_t bit) { return (m.geometry[bit >> 5] >> (bit & 31)) & 1u; }

// Bits [first, first + count) as a word, bit `first` lowest; count at most 32.
inline uint32_t map_bits_word(const map_store& m, size_t first, uint32_t count) {
  const size_t word = first >> 5;
  const unsigned shift = first & 31;
  uint64_t value = m.geometry[word];
  if (shift != 0 && word + 1 < m.geometry.size()) value |= uint64_t(m.geometry[word + 1]) << 32;
  const uint32_t part = uint32_t(value >> shift);
  return count < 32 ? part & ((1u << count) - 1) : part;
}

// Sets (solid) or clears (air) bits [first, first + count).
void map_bits_fill(map_store& m, size_t first, size_t count, bool solid);

// The first entry of `entries` whose key is not below `key`.
inline const map_entry* map_entry_lower_bound(const std::vector<map_entry>& entries, uint32_t key) {
  return std::lower_bound(entries.data(), entries.data() + entries.size(), key,
                          [](const map_entry& e, uint32_t k) { return e.key < k; });
}

// Stores `colour` for in-range block (x, y, z) at its sorted place (replacing an equal key).
void map_entry_insert(map_store& m, uint32_t x, uint32_t y, uint32_t z, uint32_t colour);

// Drops the entry of in-range block (x, y, z) when the block is solid and has one.
void map_entry_remove(map_store& m, uint32_t x, uint32_t y, uint32_t z);

// Whether in-range block (x, y, z) has an entry.
bool map_entry_exists(const map_store& m, uint32_t x, uint32_t y, uint32_t z);

// Decodes VXL bytes into a freshly sized, all-solid map; false at the first column that is
// truncated or malformed (that column and every later one left solid and colourless).
bool map_decode_vxl(map_store& m, const uint8_t* bytes, size_t length);
