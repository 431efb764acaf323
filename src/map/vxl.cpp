// VXL codec of the map store: columns of spans, each an air gap, a top colour run, hidden
// solid blocks and a bottom colour run resting on the next span's air.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "map/map.h"
#include "map/map_detail.h"

namespace {

uint32_t read_colour(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Writes a colour dword at `out` with the shade byte 0x7F; returns the next write position.
uint8_t* put_colour(uint8_t* out, uint32_t colour) {
  out[0] = uint8_t(colour);
  out[1] = uint8_t(colour >> 8);
  out[2] = uint8_t(colour >> 16);
  out[3] = 0x7F;
  return out + 4;
}

// What one column decodes to, held back until the whole column has been read.
struct decoded_column {
  std::array<map_entry, map_max_depth> entries;
  uint32_t entry_count = 0;
  std::array<std::array<uint8_t, 2>, map_max_depth> air;  // first and last z of each gap, disjoint
  uint32_t air_count = 0;
};

// Reads column (x, y) starting at `offset`; false when its spans run past the bytes or
// describe blocks outside the column or out of top-to-bottom order. A bottom run longer than
// the blocks above the next span's air is skipped.
bool read_column(const uint8_t* bytes, size_t length, size_t& offset, uint32_t depth, uint32_t key_base,
                 decoded_column& out) {
  out.entry_count = 0;
  out.air_count = 0;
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

    const uint8_t* colours = span + 4;
    // Air may run through the whole rest of the column, bottom layer included (real maps have
    // whole columns of air, and servers hold them as air).
    if (a < s) out.air[out.air_count++] = {uint8_t(a), uint8_t(s - 1)};
    for (uint32_t z = s; z <= e; ++z, colours += 4)
      out.entries[out.entry_count++] = {key_base | z, read_colour(colours)};
    next_free_z = e + 1;
    if (n == 0) {
      offset = at + span_bytes;
      return true;
    }
    if (span_bytes + 4 > length - at) return false;
    uint32_t next_air = span[span_bytes + 3];
    uint32_t bottom_count = n - 1 - top_count;
    // More bottom colours than blocks above the next air: the format places none of them.
    if (bottom_count > next_air) bottom_count = 0;
    if (bottom_count > 0) {
      if (next_air < next_free_z + bottom_count || next_air > depth) return false;
      for (uint32_t z = next_air - bottom_count; z < next_air; ++z, colours += 4)
        out.entries[out.entry_count++] = {key_base | z, read_colour(colours)};
      next_free_z = next_air;
    }
    at += span_bytes;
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

column_bits column_bits_of(const map_store& m, uint32_t x, uint32_t y) {
  column_bits column;
  column.depth = m.depth;
  const size_t first = map_bit_index(m, x, y, 0);
  for (uint32_t z = 0; z < m.depth; z += 32)
    column.words[z >> 6] |= uint64_t(map_bits_word(m, first + z, std::min(m.depth - z, 32u))) << (z & 32);
  return column;
}

// Gives border blocks that face air across the wrap-around the default colour, since
// exposure wraps but a file's runs only follow its own columns. Each border column is compared
// with the columns across the edge a word of bits at a time, in key order, so that every chunk's
// new entries come out sorted and are merged into it at once (a block that has an entry keeps it).
void edge_pass(map_store& m) {
  const uint32_t last_x = m.width - 1, last_y = m.height - 1;
  std::vector<std::vector<uint32_t>> added(m.chunks.size());  // new keys per chunk, in key order
  auto border_column = [&](uint32_t x, uint32_t y) {
    const column_bits own = column_bits_of(m, x, y);
    column_bits facing_air{};  // bits solid here and air in a column across an edge
    auto across = [&](uint32_t ox, uint32_t oy) {
      const column_bits other = column_bits_of(m, ox, oy);
      for (size_t w = 0; w < own.words.size(); ++w) facing_air.words[w] |= own.words[w] & ~other.words[w];
    };
    if (y == 0) across(x, last_y);
    if (y == last_y) across(x, 0);
    if (x == 0) across(last_x, y);
    if (x == last_x) across(0, y);
    std::vector<uint32_t>* keys = nullptr;
    for (size_t w = 0; w < facing_air.words.size(); ++w)
      for (uint64_t bits = facing_air.words[w]; bits != 0; bits &= bits - 1) {
        if (!keys) keys = &added[(y / map_chunk_side) * map_chunks_across(m) + x / map_chunk_side];
        keys->push_back(map_key(x, y, uint32_t(w * 64) + uint32_t(__builtin_ctzll(bits))));
      }
  };
  for (uint32_t y = 0; y < m.height; ++y) {
    if (y == 0 || y == last_y) {
      for (uint32_t x = 0; x < m.width; ++x) border_column(x, y);
    } else {
      border_column(0, y);
      if (last_x != 0) border_column(last_x, y);
    }
  }
  for (size_t c = 0; c < added.size(); ++c) {
    if (added[c].empty()) continue;
    std::vector<map_entry>& entries = m.chunks[c].entries;
    std::vector<map_entry> merged;
    merged.reserve(std::max(entries.capacity(), entries.size() + added[c].size()));
    size_t i = 0;
    for (const uint32_t key : added[c]) {
      while (i < entries.size() && entries[i].key < key) merged.push_back(entries[i++]);
      if (i == entries.size() || entries[i].key != key) merged.push_back({key, map_default_colour});
    }
    merged.insert(merged.end(), entries.begin() + long(i), entries.end());
    entries.swap(merged);
  }
}

// The coloured blocks of one column, top to bottom.
struct column_colours {
  std::array<uint8_t, map_max_depth> z{};
  std::array<uint32_t, map_max_depth> colour{};
  uint32_t count = 0;
};

// Bytes one column can take at most: a span per block plus one, and a colour per block.
constexpr size_t max_column_bytes = 4 * (map_max_depth + 1) + 4 * map_max_depth;

// Writes the column's spans at `out`; returns the number of bytes written. The spans follow
// the column from the top: each covers an air gap, the run of coloured blocks under it,
// hidden solid blocks, and a run of coloured blocks that ends on the next air gap (or on
// hidden solid, which gives the next span no air and an empty top run). Colourless solid
// blocks are left to the hidden stretches.
size_t encode_column(const column_bits& bits, const column_colours& colours, uint8_t* out) {
  uint8_t* const start = out;
  const uint32_t depth = bits.depth;
  uint32_t p = 0;  // next unwritten coloured block
  auto coloured_at = [&](uint32_t z) { return p < colours.count && colours.z[p] == z; };
  uint32_t a = 0;
  uint32_t s = bits.find(0, true);  // depth for a column of air only
  if (s == 0 && !coloured_at(0)) a = s = 1;  // a colourless top block: start below it, no air
  for (;;) {
    uint8_t* header = out;
    out += 4;
    uint32_t end = s;
    while (coloured_at(end)) out = put_colour(out, colours.colour[p++]), ++end;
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
            while (p < colours.count && colours.z[p] < h) out = put_colour(out, colours.colour[p++]);
            n = (end - s) + (h - g) + 1;
            next_a = h;
          } else {
            n = end - s + 1;
            next_a = g;
          }
        }
      }
    }
    header[0] = uint8_t(last ? 0 : n);
    header[1] = uint8_t(s);
    header[2] = uint8_t(end - 1);
    header[3] = uint8_t(a);
    if (last) return size_t(out - start);
    a = next_a;
    s = bits.find(a, true);
  }
}

}  // namespace

bool map_decode_vxl(map_store& m, const uint8_t* bytes, size_t length) {
  size_t offset = 0;
  decoded_column column;
  for (uint32_t y = 0; y < m.height; ++y) {
    for (uint32_t x = 0; x < m.width; ++x) {
      // A column that fails leaves no trace: it stays solid and colourless like every later one.
      if (!read_column(bytes, length, offset, m.depth, map_key(x, y, 0), column)) return false;
      size_t column_bit = map_bit_index(m, x, y, 0);
      for (uint32_t i = 0; i < column.air_count; ++i)
        map_bits_fill(m, column_bit + column.air[i][0], size_t(column.air[i][1]) - column.air[i][0] + 1, false);
      std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
      entries.insert(entries.end(), column.entries.begin(), column.entries.begin() + column.entry_count);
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
  // Columns are written into a staging buffer that goes to `out` in large pieces. It is left
  // uninitialised: a small map writes a few hundred bytes of its 128 KiB.
  constexpr size_t staging_size = 64 * max_column_bytes;
  const std::unique_ptr<uint8_t[]> staging = std::make_unique_for_overwrite<uint8_t[]>(staging_size);
  size_t staged = 0;
  for (uint32_t y = 0; y < m.height; ++y) {
    for (uint32_t x = 0; x < m.width; ++x) {
      size_t chunk_index = (y / map_chunk_side) * map_chunks_across(m) + x / map_chunk_side;
      const std::vector<map_entry>& entries = m.chunks[chunk_index].entries;
      uint32_t& next = cursor[chunk_index];
      uint32_t column_key = map_key(x, y, 0) >> 8;
      column_bits bits = column_bits_of(m, x, y);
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
      if (staging_size - staged < max_column_bytes) {
        out.insert(out.end(), staging.get(), staging.get() + staged);
        staged = 0;
      }
      staged += encode_column(bits, colours, staging.get() + staged);
    }
  }
  out.insert(out.end(), staging.get(), staging.get() + staged);
  return out;
}
