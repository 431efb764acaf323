// The store's queries and edits: the empty map, wrap-around reads, the exposure rules of
// set and set_air, and a differential check against a plain dense model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "map/map.h"
#include "map_support.h"

namespace {

// Finds the chunk by the store's layout: squares of 16 × 16 columns, row by row, with the width
// rounded up to whole chunks. A width of 20 gives two chunks per row, so column (17, 3) is in
// chunk 1. The coordinates must lie inside the map, as nothing wraps here. It is needed beside
// map_get_colour, which gives the default colour for a solid block whether or not an entry is
// stored.
bool has_entry(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  const auto& entries = m.chunks[(y / 16) * ((m.width + 15) / 16) + x / 16].entries;
  for (const map_entry& e : entries)
    if (e.key == map_key(x, y, z)) return true;
  return false;
}

// Hidden blocks that still hold an entry count too, so the total can grow while the set of visible
// blocks stays the same.
size_t entry_count(const map_store& m) {
  size_t count = 0;
  for (const map_chunk& c : m.chunks) count += c.entries.size();
  return count;
}

TEST(MapStore, EmptyMapIsOneColouredBottomLayer) {
  map_store m;
  ASSERT_TRUE(map_create(m, 512, 512, 64, nullptr, 0));
  for (int32_t y = 0; y < 512; ++y)
    for (int32_t x = 0; x < 512; ++x) {
      ASSERT_EQ(map_get_colour(m, x, y, 63), map_default_colour);
    }
  // The range runs past both ends: -1 is air above the top, and 64 to 69 lie below the map and
  // read as solid.
  for (int32_t z = -1; z < 70; ++z) {
    SCOPED_TRACE(z);
    EXPECT_EQ(map_is_solid(m, 0, 0, z), z >= 63);
    EXPECT_EQ(map_is_solid(m, 300, 511, z), z >= 63);
  }
  std::vector<uint8_t> bytes = map_encode(m);
  ASSERT_EQ(bytes.size(), 2097152u);
  // One span per column: N = 0 marks the last span, the coloured run is S = E = 63, and air starts
  // at A = 0. The colour follows low byte first, then the shade byte. That is 8 bytes for each of
  // 512 × 512 columns, or 2097152 in all.
  const uint8_t span[8] = {0, 63, 63, 0, 0x28, 0x40, 0x67, 0x7F};
  for (size_t at = 0; at < bytes.size(); at += 8) {
    ASSERT_EQ(std::memcmp(bytes.data() + at, span, 8), 0) << at;
  }
}

// The empty map is the one block edits would make by setting every bottom block of an all-air
// store: the same solid bits and the same entries, in the same order, for odd sizes too.
TEST(MapStore, EmptyMapEqualsTheBottomLayerSetBlockByBlock) {
  const uint32_t sizes[][3] = {{512, 512, 64}, {20, 12, 8}, {17, 33, 1}, {1, 1, 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1] << " x " << s[2]);
    map_store direct, edited;
    ASSERT_TRUE(map_create(direct, s[0], s[1], s[2], nullptr, 0));
    ASSERT_TRUE(map_create(edited, s[0], s[1], s[2], nullptr, 0));
    // map_create has already laid the bottom layer and map_set_air refuses to remove it, so the
    // bits and entries are cleared by hand. The chunks themselves must stay, since map_set files
    // its entries in them.
    std::fill(edited.geometry.begin(), edited.geometry.end(), 0u);
    for (map_chunk& c : edited.chunks) c.entries.clear();
    for (uint32_t y = 0; y < s[1]; ++y)
      for (uint32_t x = 0; x < s[0]; ++x) map_set(edited, int32_t(x), int32_t(y), int32_t(s[2] - 1), map_default_colour);
    EXPECT_EQ(direct.geometry, edited.geometry);
    ASSERT_EQ(direct.chunks.size(), edited.chunks.size());
    for (size_t c = 0; c < direct.chunks.size(); ++c) {
      const std::vector<map_entry>& a = direct.chunks[c].entries;
      const std::vector<map_entry>& b = edited.chunks[c].entries;
      // The sizes must agree before the loop below, which indexes b by the length of a.
      ASSERT_EQ(a.size(), b.size()) << "chunk " << c;
      for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].key, b[i].key) << "chunk " << c << " entry " << i;
        ASSERT_EQ(a[i].colour, b[i].colour) << "chunk " << c << " entry " << i;
      }
    }
  }
}

// One read position with the expected answer of all three queries; `what` names the case in a
// failure message.
struct read_case {
  const char* what;
  int32_t x, y, z;
  bool solid;
  uint32_t colour;
  bool exposed;
};

TEST(MapStore, ReadsWrapHorizontallyButColoursDoNot) {
  map_store m;
  map_create(m, 512, 512, 64, nullptr, 0);
  // The block sits in the last column so that reads can cross the wrap: -1 + 512, -513 + 1024 and
  // 1023 - 512 all give 511. The colour has a nonzero top byte, which must come back unchanged.
  map_set(m, 511, 5, 10, 0x01123456);
  const read_case cases[] = {
      {"the block itself", 511, 5, 10, true, 0x01123456, true},
      {"x = -1 is column 511 for solidity only", -1, 5, 10, true, 0, true},
      {"x = -513 wraps twice", -513, 5, 10, true, 0, true},
      {"x = 1023 wraps", 1023, 5, 10, true, 0, true},
      {"y = 517 wraps to 5", 511, 517, 10, true, 0, true},
      {"neighbour across the wrap is air", 0, 5, 10, false, 0, true},
      {"above the top is air", 511, 5, -1, false, 0, true},
      {"below the bottom is solid and hidden", 511, 5, 64, true, 0, false},
      {"far below the bottom", 511, 5, 1000, true, 0, false},
      {"bottom layer", 7, 9, 63, true, map_default_colour, true},
      {"open air", 7, 9, 20, false, 0, true},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(map_is_solid(m, c.x, c.y, c.z), c.solid);
    EXPECT_EQ(map_get_colour(m, c.x, c.y, c.z), c.colour);
    EXPECT_EQ(map_is_exposed(m, c.x, c.y, c.z), c.exposed);
  }
}

TEST(MapStore, WrapOnWidthsThatAreNotPowersOfTwo) {
  map_store m;
  map_create(m, 20, 12, 8, nullptr, 0);
  map_set(m, 19, 11, 3, 0x0000FF00);
  // On a width of 20 and a height of 12, -1 and 39 both mean x = 19, and -1 and 23 both mean y =
  // 11. A bit mask would not do: 39 & 19 is 3.
  EXPECT_TRUE(map_is_solid(m, -1, -1, 3));
  EXPECT_TRUE(map_is_solid(m, 39, 23, 3));
  // This must come before the edits below, because -2 wraps to x = 18 and that block is about to
  // be set.
  EXPECT_FALSE(map_is_solid(m, -2, -1, 3));
  // Its neighbours across the wrap see it: (0, 11, 3) is air, so the block stays exposed
  // and keeps its colour when every other side is closed.
  map_set(m, 18, 11, 3, 1);
  map_set(m, 19, 10, 3, 1);
  // y = 0 is the neighbour at y + 1, reached across the wrap from y = 11.
  map_set(m, 19, 0, 3, 1);
  map_set(m, 19, 11, 2, 1);
  map_set(m, 19, 11, 4, 1);
  EXPECT_EQ(map_get_colour(m, 19, 11, 3), 0x0000FF00u);
  EXPECT_TRUE(map_is_exposed(m, 19, 11, 3));
  // x = 0 is the neighbour at x + 1 and the last open side, so this one edit turns the block from
  // exposed to hidden.
  map_set(m, 0, 11, 3, 1);
  EXPECT_FALSE(map_is_exposed(m, 19, 11, 3)) << "closed across the wrap";
  EXPECT_EQ(map_get_colour(m, 19, 11, 3), 0x0000FF00u) << "hidden, it keeps its colour";
}

TEST(MapStore, UnsupportedSizesLeaveAnEmptyMap) {
  // Each dimension is zero once, then the width and the depth are too large. A depth of 257 would
  // need z = 256, which does not fit the eight bits a key has for z.
  const uint32_t sizes[][3] = {{0, 16, 64}, {16, 0, 64}, {16, 16, 0}, {4096, 16, 64}, {16, 16, 257}};
  for (const auto& s : sizes) {
    map_store m;
    EXPECT_FALSE(map_create(m, s[0], s[1], s[2], nullptr, 0));
    EXPECT_EQ(m.width, 0u);
    // A refused map must still accept every call below. With a width of 0 there is no column to
    // wrap into, so reads answer air with colour 0 and edits change nothing.
    EXPECT_FALSE(map_is_exposed(m, 0, 0, 0));
    EXPECT_FALSE(map_is_solid(m, 0, 0, -1));
    EXPECT_EQ(map_get_colour(m, 0, 0, 0), 0u);
    map_set(m, 0, 0, 0, 1);
    map_set_air(m, 0, 0, 0);
    EXPECT_TRUE(map_encode(m).empty());
  }
}

// Solid ground from z = 1 down on an 8 × 8 × 8 map: everything below the surface is hidden.
map_store deep_ground() { return ground_map(8, 8, 8, 1); }

TEST(MapStore, EditsKeepExposureAndColours) {
  const uint32_t red = 0x00FF0000;
  {
    SCOPED_TRACE("the bottom layer cannot be removed");
    map_store m = deep_ground();
    map_set_air(m, 2, 2, 7);
    EXPECT_TRUE(map_is_solid(m, 2, 2, 7));
  }
  {
    SCOPED_TRACE("removing above the bottom layer exposes it with the default colour");
    // Only layers 6 and 7 are solid, so the bottom block starts out covered on top and has no
    // entry until the block above it goes.
    map_store m = ground_map(8, 8, 8, 6);
    EXPECT_FALSE(has_entry(m, 2, 2, 7));
    map_set_air(m, 2, 2, 6);
    EXPECT_TRUE(has_entry(m, 2, 2, 7));
    EXPECT_EQ(map_get_colour(m, 2, 2, 7), map_default_colour);
  }
  {
    SCOPED_TRACE("a hole inside the ground colours its six neighbours");
    map_store m = deep_ground();
    map_set_air(m, 3, 3, 4);
    EXPECT_EQ(map_get_colour(m, 3, 3, 4), 0u);
    // The ground starts at z = 1, so even the upper neighbour at z = 3 was hidden before the hole
    // was dug.
    const int32_t around[6][3] = {{3, 4, 4}, {3, 2, 4}, {4, 3, 4}, {2, 3, 4}, {3, 3, 5}, {3, 3, 3}};
    for (const auto& p : around) {
      EXPECT_TRUE(has_entry(m, p[0], p[1], p[2]));
      EXPECT_EQ(map_get_colour(m, p[0], p[1], p[2]), map_default_colour);
    }
  }
  {
    SCOPED_TRACE("neighbours across the border wrap");
    map_store m = deep_ground();
    map_set_air(m, 0, 0, 4);
    EXPECT_TRUE(has_entry(m, 7, 0, 4));
    EXPECT_TRUE(has_entry(m, 0, 7, 4));
  }
  {
    SCOPED_TRACE("a block set in a closed cavity keeps its colour, and so do the neighbours it hides");
    map_store m = deep_ground();
    // Counted before the hole is dug: digging adds six entries and the rebuilt block a seventh.
    // Closing the hole must not drop any of them.
    size_t before = entry_count(m);
    map_set_air(m, 3, 3, 4);
    map_set(m, 3, 3, 4, red);
    EXPECT_TRUE(has_entry(m, 3, 3, 4));
    EXPECT_FALSE(map_is_exposed(m, 3, 3, 4));
    EXPECT_EQ(entry_count(m), before + 7);  // the block and its six neighbours, all hidden again
    map_set_air(m, 3, 3, 3);
    EXPECT_EQ(map_get_colour(m, 3, 3, 4), red) << "uncovered, it shows the colour it was built with";
  }
  {
    SCOPED_TRACE("covering a block hides it with its colour; uncovering it shows the colour");
    map_store m;
    map_create(m, 8, 8, 8, nullptr, 0);
    map_set(m, 4, 4, 6, red);
    map_set(m, 4, 4, 5, 0x00000022);
    // With the bottom layer below and the block at z = 5 above, these four sides complete the
    // enclosure of (4, 4, 6).
    for (const auto& side : {std::array{3, 4}, std::array{5, 4}, std::array{4, 3}, std::array{4, 5}})
      map_set(m, side[0], side[1], 6, 0x00000033);
    EXPECT_FALSE(map_is_exposed(m, 4, 4, 6));
    EXPECT_EQ(map_get_colour(m, 4, 4, 6), red);
    map_set(m, 4, 4, 6, 0x00000011);  // recoloured while hidden
    EXPECT_EQ(map_get_colour(m, 4, 4, 6), 0x00000011u);
    map_set_air(m, 4, 4, 5);
    EXPECT_TRUE(map_is_exposed(m, 4, 4, 6));
    EXPECT_EQ(map_get_colour(m, 4, 4, 6), 0x00000011u);
  }
  {
    SCOPED_TRACE("a block hidden since the map was made takes the default colour when uncovered");
    map_store m = deep_ground();
    EXPECT_FALSE(has_entry(m, 3, 3, 3));
    map_set_air(m, 3, 3, 2);
    EXPECT_EQ(map_get_colour(m, 3, 3, 3), map_default_colour);
    EXPECT_TRUE(has_entry(m, 3, 3, 3));
  }
  {
    SCOPED_TRACE("edits outside the box do nothing");
    map_store m = deep_ground();
    map_store before = m;
    // Each point is one step past a different face of the box. Edits do not wrap as solidity reads
    // do, or (-1, 0, 3) would change column 7.
    const int32_t outside[][3] = {{-1, 0, 3}, {0, -1, 3}, {0, 0, -1}, {8, 0, 3}, {0, 8, 3}, {0, 0, 8}};
    for (const auto& p : outside) {
      map_set(m, p[0], p[1], p[2], red);
      map_set_air(m, p[0], p[1], p[2]);
    }
    expect_same_map(m, before, false);
  }
}

// A plain model of the store's rules over dense arrays, for differential checks.
struct dense_model {
  // Signed, so that a neighbour coordinate of -1 can be formed before it wraps.
  int w, h, d;
  std::vector<uint8_t> solid;
  std::vector<int64_t> colour;  // -1: no entry

  // `colour` takes its length from `solid`, which works because members are initialised in the
  // order they are declared; `solid` must stay first.
  dense_model(int w_, int h_, int d_) : w(w_), h(h_), d(d_), solid(size_t(w_ * h_ * d_)), colour(solid.size(), -1) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, d - 1, map_default_colour);
  }
  // Adding the size once before the remainder covers one step outside the map, no more. On 5 × 7 ×
  // 6, (-1, 0, 2) becomes column 4 and index 4 * 6 + 2 = 26. z does not wrap, so callers must keep
  // it in range.
  size_t at(int x, int y, int z) const { return size_t(((y + h) % h * w + (x + w) % w) * d + z); }
  // The tests on z come first and keep `at` from being called with a z outside the column.
  bool is_solid(int x, int y, int z) const { return z >= d || (z >= 0 && solid[at(x, y, z)]); }
  // Sides wrap, so on a map one column wide a solid block closes its own sides. The underside of
  // the bottom layer never counts as open, while a block at z = 0 is always exposed from above.
  bool exposed(int x, int y, int z) const {
    if (!is_solid(x, y + 1, z) || !is_solid(x, y - 1, z) || !is_solid(x + 1, y, z) || !is_solid(x - 1, y, z))
      return true;
    if (z + 1 < d && !is_solid(x, y, z + 1)) return true;
    return z == 0 || !is_solid(x, y, z - 1);
  }
  // Built blocks keep their colours, hidden or not.
  void set(int x, int y, int z, uint32_t c) {
    if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d) return;
    solid[at(x, y, z)] = 1;
    colour[at(x, y, z)] = int64_t(c);
  }
  void set_air(int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d - 1) return;
    const int n[6][3] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    // Recorded before the block is removed, since afterwards a neighbour uncovered by this edit
    // looks the same as one that was already exposed.
    bool hidden[6];
    for (int i = 0; i < 6; ++i) {
      int nz = z + n[i][2];
      hidden[i] = nz >= 0 && is_solid(x + n[i][0], y + n[i][1], nz) && !exposed(x + n[i][0], y + n[i][1], nz);
    }
    solid[at(x, y, z)] = 0;
    colour[at(x, y, z)] = -1;
    for (int i = 0; i < 6; ++i) {
      int nx = x + n[i][0], ny = y + n[i][1], nz = z + n[i][2];
      // On a map one column wide a side neighbour is the removed block itself, hidden before and
      // air now, so solidity is tested again. `hidden` is false for nz = -1, which keeps that
      // index out of the arrays.
      if (hidden[i] && is_solid(nx, ny, nz) && exposed(nx, ny, nz) && colour[at(nx, ny, nz)] < 0)
        colour[at(nx, ny, nz)] = map_default_colour;
    }
  }
  uint32_t get_colour(int x, int y, int z) const {
    if (!solid[at(x, y, z)]) return 0;
    return colour[at(x, y, z)] < 0 ? map_default_colour : uint32_t(colour[at(x, y, z)]);
  }
};

void expect_matches_model(const map_store& m, const dense_model& model) {
  for (int y = 0; y < model.h; ++y)
    for (int x = 0; x < model.w; ++x)
      for (int z = 0; z < model.d; ++z) {
        ASSERT_EQ(map_is_solid(m, x, y, z), model.is_solid(x, y, z)) << x << "," << y << "," << z;
        ASSERT_EQ(map_get_colour(m, x, y, z), model.get_colour(x, y, z)) << x << "," << y << "," << z;
        // Compared separately because a missing entry and a stored default colour read the same
        // through map_get_colour.
        ASSERT_EQ(has_entry(m, x, y, z), model.colour[model.at(x, y, z)] >= 0) << x << "," << y << "," << z;
        if (model.is_solid(x, y, z)) {
          ASSERT_EQ(map_is_exposed(m, x, y, z), model.exposed(x, y, z)) << x << "," << y << "," << z;
        }
      }
  for (const map_chunk& chunk : m.chunks) {
    // Strictly rising keys mean sorted and free of duplicates. Starting at 1 lets chunks with no
    // entry or a single one pass.
    for (size_t i = 1; i < chunk.entries.size(); ++i) {
      ASSERT_LT(chunk.entries[i - 1].key, chunk.entries[i].key);
    }
  }
}

TEST(MapStore, RandomEditsFollowTheDenseModel) {
  const int shapes[][3] = {{5, 7, 6}, {16, 16, 8}, {33, 18, 64}, {1, 1, 4}, {2, 3, 5}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2]);
    map_store m;
    ASSERT_TRUE(map_create(m, uint32_t(s[0]), uint32_t(s[1]), uint32_t(s[2]), nullptr, 0));
    dense_model model(s[0], s[1], s[2]);
    // The seed depends on the shape alone (5 × 7 × 6 gives 5076), so a failing sequence repeats on
    // the next run.
    std::mt19937 random(uint32_t(s[0] * 1000 + s[1] * 10 + s[2]));
    // Mostly solid-building first, then mostly digging, so both enclosed and open shapes occur.
    for (int step = 0; step < 6000; ++step) {
      // Each coordinate runs from -1 to the size itself, so some edits fall one step outside the
      // map, where store and model must both ignore them.
      int x = int(random() % uint32_t(s[0] + 2)) - 1;
      int y = int(random() % uint32_t(s[1] + 2)) - 1;
      int z = int(random() % uint32_t(s[2] + 2)) - 1;
      bool build = (random() % 100) < (step < 3000 ? 80u : 25u);
      if (build) {
        uint32_t colour = random() & 0x7FFFFFFFu;
        map_set(m, x, y, z, colour);
        model.set(x, y, z, colour);
      } else {
        map_set_air(m, x, y, z);
        model.set_air(x, y, z);
      }
      // The full comparison visits every block, so it runs only every 500 steps; the last one
      // falls on step 5999, after the final edit.
      if (step % 500 == 499) {
        ASSERT_NO_FATAL_FAILURE(expect_matches_model(m, model));
      }
    }
    std::vector<uint8_t> bytes = map_encode(m);
    bool ok = false;
    // The encoded bytes hold only column spans, so the dimensions have to be passed in again.
    map_store again = decoded(bytes, uint32_t(s[0]), uint32_t(s[1]), uint32_t(s[2]), &ok);
    EXPECT_TRUE(ok);
    expect_same_map(again, m, true);
  }
}

}  // namespace
