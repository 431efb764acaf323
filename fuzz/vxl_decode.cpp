// Fuzz target of the VXL decoder: the first byte picks a map size, the rest is VXL. Whatever
// the bytes, decoding must stay in bounds and leave a consistent store, which then answers
// queries and takes edits. A store that decoded survives an encode/decode round trip unchanged,
// before and after the edits. (A failed decode is checked for consistency only: the round trip
// costs as much as everything else together, and most inputs the fuzzer tries do not decode.)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "map/map.h"

// The target's own checks are left out of the coverage feedback: their loops over every block
// would make each input cost many times its decode without telling the fuzzer anything.
#if defined(__clang__)
#define FUZZ_CHECK_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_CHECK_UNTRACED
#endif

namespace {

struct shape {
  uint32_t width, height, depth;
};
constexpr shape shapes[] = {{16, 16, 64}, {20, 12, 40}, {5, 3, 256}, {1, 1, 8}};

void check(bool condition) {
  if (!condition) std::abort();
}

// The store's solid bit of in-box block (x, y, z), read from its bits directly: the checks ask
// for it thousands of times per input, and map_is_solid itself is exercised by the queries.
FUZZ_CHECK_UNTRACED bool store_solid(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  const size_t bit = z + size_t(m.depth) * (x + size_t(m.width) * y);
  return (m.geometry.data()[bit >> 5] >> (bit & 31)) & 1u;
}

// Entries sorted, inside their own chunk's columns and depth, and only on solid blocks.
// (The checks walk raw pointers: the containers' own accessors would be traced.)
FUZZ_CHECK_UNTRACED void check_consistent(const map_store& m) {
  uint32_t across = (m.width + 15) / 16;
  for (size_t c = 0; c < m.chunks.size(); ++c) {
    const map_entry* entries = m.chunks.data()[c].entries.data();
    const size_t count = m.chunks.data()[c].entries.size();
    for (size_t i = 0; i < count; ++i) {
      uint32_t key = entries[i].key;
      uint32_t x = (key >> 8) & 0xFFF, y = key >> 20, z = key & 0xFF;
      check(i == 0 || entries[i - 1].key < key);
      check(x < m.width && y < m.height && z < m.depth);
      check((y / 16) * across + x / 16 == c);
      check(store_solid(m, x, y, z));
    }
  }
}

// Same solid bits and the same colours (low 24 bits). A map whose decode failed skipped the
// edge pass, so after the round trip its border blocks may carry the default colour as an
// entry of their own; that reads the same.
FUZZ_CHECK_UNTRACED void check_same_world(const map_store& a, const map_store& b) {
  const size_t bits = size_t(a.width) * a.height * a.depth;
  const uint32_t *ga = a.geometry.data(), *gb = b.geometry.data();
  for (size_t w = 0; w < bits / 32; ++w) check(ga[w] == gb[w]);
  if (bits % 32 != 0) check(((ga[bits / 32] ^ gb[bits / 32]) & ((1u << (bits % 32)) - 1)) == 0);
  for (size_t c = 0; c < a.chunks.size(); ++c) {
    const map_entry* ea = a.chunks.data()[c].entries.data();
    const size_t count_a = a.chunks.data()[c].entries.size();
    const map_entry* eb = b.chunks.data()[c].entries.data();
    const size_t count_b = b.chunks.data()[c].entries.size();
    size_t i = 0;
    for (size_t j = 0; j < count_b; ++j) {
      const map_entry& e = eb[j];
      if (i < count_a && ea[i].key == e.key) {
        check(((ea[i].colour ^ e.colour) & 0xFFFFFF) == 0);
        ++i;
      } else {
        check(i == count_a || ea[i].key > e.key);
        check((e.colour & 0xFFFFFF) == map_default_colour);
      }
    }
    check(i == count_a);
  }
}

FUZZ_CHECK_UNTRACED void check_round_trip(const map_store& m) {
  std::vector<uint8_t> bytes = map_encode(m);
  map_store again;
  check(map_create(again, m.width, m.height, m.depth, bytes.data(), bytes.size()));
  check_consistent(again);
  check_same_world(m, again);
}

// The first chunk's snapshot answers as the store does for its two corner columns and eight
// more picked by `seed` (across inputs, every column of the window is compared): the top 64
// blocks of each through map_copy_column (the mesher's reader, one call), the blocks below them
// through map_copy_is_solid, all of them in the corner columns and four picked ones elsewhere;
// map_copy_is_solid is also asked for a picked block of every column and for the one below the box.
FUZZ_CHECK_UNTRACED void check_column(const map_store& m, const map_snapshot& snapshot, uint32_t x, uint32_t y,
                                      uint32_t& seed, bool whole) {
  const uint64_t top = map_copy_column(snapshot, x, y);
  for (uint32_t z = 0; z < 64; ++z) check(((top >> z) & 1u) == (z >= m.depth || store_solid(m, x, y, z)));
  auto same = [&](uint32_t z) { check(map_copy_is_solid(snapshot, x, y, z) == store_solid(m, x, y, z)); };
  seed = seed * 1103515245u + 12345u;
  same((seed >> 8) % m.depth);
  check(map_copy_is_solid(snapshot, x, y, m.depth));
  if (m.depth <= 64) return;
  if (whole) {
    for (uint32_t z = 64; z < m.depth; ++z) same(z);
    return;
  }
  for (int i = 0; i < 4; ++i) {
    seed = seed * 1103515245u + 12345u;
    same(64 + (seed >> 8) % (m.depth - 64));
  }
}

FUZZ_CHECK_UNTRACED void check_snapshot(const map_store& m, uint32_t seed) {
  map_snapshot snapshot;
  map_copy_chunk(m, snapshot, 0, 0);
  const uint32_t across = std::min<uint32_t>(m.width, 17), along = std::min<uint32_t>(m.height, 17);
  check_column(m, snapshot, 0, 0, seed, true);
  check_column(m, snapshot, across - 1, along - 1, seed, true);
  for (int i = 0; i < 8; ++i) {
    seed = seed * 1103515245u + 12345u;
    check_column(m, snapshot, (seed >> 8) % across, (seed >> 20) % along, seed, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const shape& s = shapes[data[0] % 4];
  map_store m;
  const bool decoded = map_create(m, s.width, s.height, s.depth, data + 1, size - 1);
  check(m.width == s.width && m.height == s.height && m.depth == s.depth);
  check_consistent(m);
  if (decoded) check_round_trip(m);

  // Queries on and around the box, then a few edits picked from the input's bytes.
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  for (int step = 0; step < 24; ++step) {
    seed = seed * 1103515245u + 12345u;
    int32_t x = int32_t((seed >> 8) % (s.width + 2)) - 1;
    int32_t y = int32_t((seed >> 16) % (s.height + 2)) - 1;
    int32_t z = int32_t((seed >> 4) % (s.depth + 2)) - 1;
    (void)map_is_exposed(m, x, y, z);
    (void)map_get_colour(m, x, y, z);
    if (seed & 1)
      map_set(m, x, y, z, seed >> 3);
    else
      map_set_air(m, x, y, z);
  }
  check_consistent(m);
  if (decoded) check_round_trip(m);

  check_snapshot(m, seed);
  return 0;
}
