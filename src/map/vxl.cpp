// VXL codec of the map store: columns of spans, each an air gap, a top colour run, hidden
// solid blocks and a bottom colour run resting on the next span's air.
#include <array>
#include <cstring>

#include "map/map.h"
#include "map/map_detail.h"

namespace {

uint32_t read_colour(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void append_colour(std::vector<uint8_t>& out, uint32_t colour) {
  uint32_t written = (colour & 0xFFFFFFu) | 0x7F000000u;
  out.push_back(uint8_t(written));
  out.push_back(uint8_t(written >> 8));
  out.push_back(uint8_t(written >> 16));
  out.push_back(uint8_t(written >> 24));
}

// Decodes column (x, y) starting at `offset`; false when its spans run past the bytes or
// describe blocks outside the column or out of top-to-bottom order. Changes made to the
// column before such a failure are the caller's to undo.
bool decode_column(map_store& m, uint32_t x, uint32_t y, const uint8_t* bytes, size_t length, size_t& offset) {
  std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
  const uint32_t depth = m.depth;
  const size_t column_bit = map_bit_index(m, x, y, 0);
  const uint32_t key_base = map_key(x, y, 0);
  uint32_t next_free_z = 0;  // first z not yet described by an earlier run of this column
  size_t at = offset;
  if (length < 4 || at > length - 4) return false;
  for (;;) {
    const uint8_t* span = bytes + at;
    uint32_t n = span[0], s = span[1], e = span[2], a = span[3];
    // Air a … s−1 and the top run s … e must lie inside the column, below what came before.
    if (a < next_free_z || a > s || s > e + 1 || e + 1 > depth) return false;
    uint32_t top_count = e + 1 - s;
    if (n != 0 && n < 1 + top_count) return false;
    size_t span_bytes = n != 0 ? 4 * size_t(n) : 4 * size_t(top_count) + 4;
    if (span_bytes > length - at) return false;

    if (a < s) map_bits_fill(m, column_bit + a, s - a, false);
    const uint8_t* colours = span + 4;
    for (uint32_t z = s; z <= e; ++z, colours += 4) entries.push_back({key_base | z, read_colour(colours)});
    next_free_z = e + 1;
    if (n == 0) {
      offset = at + span_bytes;
      return true;
    }
    if (span_bytes + 4 > length - at) return false;
    uint32_t next_air = span[span_bytes + 3];
    uint32_t bottom_count = n - 1 - top_count;
    if (bottom_count > 0) {
      if (next_air < next_free_z + bottom_count) return false;
      for (uint32_t z = next_air - bottom_count; z < next_air; ++z, colours += 4)
        entries.push_back({key_base | z, read_colour(colours)});
      next_free_z = next_air;
    }
    at += span_bytes;
  }
}

// Gives border blocks that face air across the wrap-around the default colour, since
// exposure wraps but a file's runs only follow its own columns.
void edge_pass(map_store& m) {
  auto pair_up = [&m](uint32_t ax, uint32_t ay, uint32_t bx, uint32_t by, uint32_t z) {
    bool a_solid = map_bit(m, map_bit_index(m, ax, ay, z));
    bool b_solid = map_bit(m, map_bit_index(m, bx, by, z));
    if (a_solid == b_solid) return;
    if (a_solid && !map_entry_exists(m, ax, ay, z))
      map_entry_insert(m, ax, ay, z, map_default_colour);
    else if (b_solid && !map_entry_exists(m, bx, by, z))
      map_entry_insert(m, bx, by, z, map_default_colour);
  };
  for (uint32_t z = 0; z < m.depth; ++z) {
    for (uint32_t x = 0; x < m.width; ++x) pair_up(x, 0, x, m.height - 1, z);
    for (uint32_t y = 0; y < m.height; ++y) pair_up(0, y, m.width - 1, y, z);
  }
}

// One column's solid bits, bit z of word z / 64.
struct column_bits {
  std::array<uint64_t, map_max_depth / 64> words{};
  uint32_t depth = 0;

  bool solid(uint32_t z) const { return (words[z >> 6] >> (z & 63)) & 1u; }

  // First z ≥ from whose bit equals `want`, or depth.
  uint32_t find(uint32_t from, bool want) const {
    for (uint32_t z = from; z < depth;) {
      uint64_t word = want ? words[z >> 6] : ~words[z >> 6];
      word >>= (z & 63);
      if (word != 0) {
        uint32_t found = z + uint32_t(__builtin_ctzll(word));
        return found < depth ? found : depth;
      }
      z = (z | 63) + 1;
    }
    return depth;
  }
};

column_bits read_column(const map_store& m, uint32_t x, uint32_t y) {
  column_bits column;
  column.depth = m.depth;
  size_t first = map_bit_index(m, x, y, 0);
  const uint32_t* g = m.geometry.data();
  size_t words = m.geometry.size();
  for (uint32_t z = 0; z < m.depth; z += 32) {
    size_t bit = first + z;
    size_t word = bit >> 5;
    unsigned shift = bit & 31;
    uint64_t value = g[word];
    if (shift != 0 && word + 1 < words) value |= uint64_t(g[word + 1]) << 32;
    uint32_t part = uint32_t(value >> shift);
    if (m.depth - z < 32) part &= (1u << (m.depth - z)) - 1;
    column.words[z >> 6] |= uint64_t(part) << (z & 32);
  }
  return column;
}

// The coloured blocks of one column, top to bottom.
struct column_colours {
  std::array<uint8_t, map_max_depth> z{};
  std::array<uint32_t, map_max_depth> colour{};
  uint32_t count = 0;
};

// Encodes one column. The spans follow the column from the top: each covers an air gap, the
// run of coloured blocks under it, hidden solid blocks, and a run of coloured blocks that
// ends on the next air gap (or on hidden solid, which gives the next span no air and an
// empty top run). Colourless solid blocks are left to the hidden stretches.
void encode_column(const column_bits& bits, const column_colours& colours, std::vector<uint8_t>& out) {
  const uint32_t depth = bits.depth;
  uint32_t p = 0;  // next unwritten coloured block
  auto coloured_at = [&](uint32_t z) { return p < colours.count && colours.z[p] == z; };
  uint32_t a = 0;
  uint32_t s = bits.find(0, true);  // depth for a column of air only
  if (s == 0 && !coloured_at(0)) a = s = 1;  // a colourless top block: start below it, no air
  for (;;) {
    size_t header = out.size();
    out.resize(header + 4);
    uint32_t end = s;
    while (coloured_at(end)) append_colour(out, colours.colour[p++]), ++end;
    uint32_t n = 0;
    uint32_t next_a = 0;
    bool last = end >= depth;
    if (!last) {
      if (!bits.solid(end)) {
        n = end - s + 1;
        next_a = end;
      } else {
        uint32_t air = bits.find(end, false);
        uint32_t g = p < colours.count ? std::min<uint32_t>(colours.z[p], air) : air;
        if (g >= depth) {
          last = true;
        } else if (!coloured_at(g)) {
          n = end - s + 1;
          next_a = g;
        } else {
          uint32_t h = g;
          for (uint32_t q = p; q < colours.count && colours.z[q] == h; ++q) ++h;
          if (h < depth) {
            while (p < colours.count && colours.z[p] < h) append_colour(out, colours.colour[p++]);
            n = (end - s) + (h - g) + 1;
            next_a = h;
          } else {
            n = end - s + 1;
            next_a = g;
          }
        }
      }
    }
    out[header] = uint8_t(last ? 0 : n);
    out[header + 1] = uint8_t(s);
    out[header + 2] = uint8_t(end - 1);
    out[header + 3] = uint8_t(a);
    if (last) return;
    a = next_a;
    s = bits.find(a, true);
  }
}

}  // namespace

bool map_decode_vxl(map_store& m, const uint8_t* bytes, size_t length) {
  size_t offset = 0;
  for (uint32_t y = 0; y < m.height; ++y) {
    for (uint32_t x = 0; x < m.width; ++x) {
      std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
      size_t kept = entries.size();
      if (!decode_column(m, x, y, bytes, length, offset)) {
        // The failing column goes back to solid and colourless like every one after it.
        entries.resize(kept);
        map_bits_fill(m, map_bit_index(m, x, y, 0), m.depth, true);
        return false;
      }
    }
  }
  edge_pass(m);
  return true;
}

std::vector<uint8_t> map_encode(const map_store& m) {
  std::vector<uint8_t> out;
  if (m.width == 0 || m.height == 0 || m.depth == 0) return out;
  size_t entry_total = 0;
  for (const map_chunk& chunk : m.chunks) entry_total += chunk.entries.size();
  out.reserve(size_t(m.width) * m.height * 8 + entry_total * 4);
  std::vector<uint32_t> cursor(m.chunks.size(), 0);
  column_colours colours;
  for (uint32_t y = 0; y < m.height; ++y) {
    for (uint32_t x = 0; x < m.width; ++x) {
      size_t chunk_index = (y / map_chunk_side) * map_chunks_across(m) + x / map_chunk_side;
      const std::vector<map_entry>& entries = m.chunks[chunk_index].entries;
      uint32_t& next = cursor[chunk_index];
      uint32_t column_key = map_key(x, y, 0) >> 8;
      column_bits bits = read_column(m, x, y);
      colours.count = 0;
      while (next < entries.size() && (entries[next].key >> 8) <= column_key) {
        const map_entry& entry = entries[next++];
        uint32_t z = entry.key & 0xFFu;
        // Only colours of solid blocks inside the column can be written.
        if ((entry.key >> 8) != column_key || z >= m.depth || !bits.solid(z)) continue;
        if (colours.count > 0 && colours.z[colours.count - 1] >= z) continue;
        colours.z[colours.count] = uint8_t(z);
        colours.colour[colours.count++] = entry.colour;
      }
      encode_column(bits, colours, out);
    }
  }
  return out;
}
