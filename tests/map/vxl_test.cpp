// The VXL codec: round trips of real and generated maps, the span layouts the encoder
// writes, the edge pass, malformed and truncated input, and writing map files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "map/map.h"
#include "map_support.h"
#include "fixtures.h"

namespace {

// ---- Hand-written columns ----

// Colour of letter `c` in the column pictures below ('a' → 0x010101, 'b' → 0x020202 …).
uint32_t letter_colour(char c) { return 0x010101u * uint32_t(c - 'a' + 1); }

// One span: header, then the colour dwords of `letters`, each with shade byte `shade`.
void put_span(std::vector<uint8_t>& out, int n, int s, int e, int a, const std::string& letters, uint8_t shade = 0x7F) {
  out.insert(out.end(), {uint8_t(n), uint8_t(s), uint8_t(e), uint8_t(a)});
  for (char c : letters) {
    uint32_t colour = letter_colour(c);
    out.insert(out.end(), {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), shade});
  }
}

struct span {
  int n, s, e, a;
  std::string letters;
};

// A 1 × 1 column map from a picture, top first: '.' air, '#' solid without colour, '*' solid
// with the default colour, a letter a coloured solid block.
map_store column_map(const std::string& picture) {
  map_store m;
  map_create(m, 1, 1, uint32_t(picture.size()), nullptr, 0);
  std::fill(m.geometry.begin(), m.geometry.end(), 0u);
  m.chunks[0].entries.clear();
  for (uint32_t z = 0; z < picture.size(); ++z) {
    if (picture[z] == '.') continue;
    m.geometry[z / 32] |= 1u << (z % 32);
    if (picture[z] == '#') continue;
    uint32_t colour = picture[z] == '*' ? map_default_colour : letter_colour(picture[z]);
    m.chunks[0].entries.push_back({map_key(0, 0, z), colour});
  }
  return m;
}

struct column_case {
  const char* picture;
  std::vector<span> spans;
  const char* decodes_as = nullptr;  // the picture read back, when it is not `picture`
};

TEST(VxlCodec, ColumnsEncodeToTheirSpansAndBack) {
  const column_case cases[] = {
      {".......a", {{0, 7, 7, 0, "a"}}},
      {"abcdefgh", {{0, 0, 7, 0, "abcdefgh"}}},
      {"a.b.c..d", {{2, 0, 0, 0, "a"}, {2, 2, 2, 1, "b"}, {2, 4, 4, 3, "c"}, {0, 7, 7, 5, "d"}}},
      // A run reaching the bottom behind a hidden gap: the last span has A = S.
      {"..ab##cd", {{3, 2, 3, 0, "ab"}, {0, 6, 7, 6, "cd"}}},
      // A bottom run followed by hidden solid: the next span has A = S and an empty top run.
      {"ab#cd###", {{5, 0, 1, 0, "abcd"}, {0, 5, 4, 5, ""}}},
      {"a#b#c#d#", {{3, 0, 0, 0, "ab"}, {2, 3, 2, 3, "c"}, {2, 5, 4, 5, "d"}, {0, 7, 6, 7, ""}}},
      // Solid blocks without colours next to air stay colourless.
      {"..##..#a", {{1, 2, 1, 0, ""}, {1, 6, 5, 4, ""}, {0, 7, 7, 7, "a"}}},
      // Real maps have columns of air only, bottom layer included: they read back as air.
      {"........", {{0, 8, 7, 0, ""}}},
      {"ab..a...", {{3, 0, 1, 0, "ab"}, {2, 4, 4, 2, "a"}, {0, 8, 7, 5, ""}}},
      // A colourless top block: the first span starts below it without air.
      {"#a..bc#d", {{2, 1, 1, 1, "a"}, {3, 4, 5, 2, "bc"}, {0, 7, 7, 7, "d"}}},
      {"########", {{0, 1, 0, 1, ""}}},
      {"#", {{0, 1, 0, 1, ""}}},
  };
  for (const column_case& c : cases) {
    SCOPED_TRACE(c.picture);
    map_store m = column_map(c.picture);
    std::vector<uint8_t> expected;
    for (const span& s : c.spans) put_span(expected, s.n, s.s, s.e, s.a, s.letters);
    std::vector<uint8_t> bytes = map_encode(m);
    EXPECT_EQ(bytes, expected);
    bool ok = false;
    map_store again = decoded(bytes, 1, 1, uint32_t(std::string(c.picture).size()), &ok);
    EXPECT_TRUE(ok);
    expect_same_map(again, c.decodes_as ? column_map(c.decodes_as) : m, true);
  }
}

// ---- Malformed input ----

struct malformed_case {
  const char* what;
  std::vector<span> second_column;
  bool decodes;
};

TEST(VxlCodec, MalformedColumnsStopTheDecodeThere) {
  // Two columns 8 deep. The first is always air 0 … 4, colours at 5 and 6, hidden 7.
  const malformed_case cases[] = {
      {"a plain column", {{0, 7, 7, 0, "a"}}, true},
      {"a bottom run on a span without air", {{3, 5, 5, 0, "ab"}, {0, 7, 7, 7, "c"}}, true},
      {"header cut", {}, false},
      {"colours cut", {{0, 5, 7, 0, "a"}}, false},
      {"S beyond E + 1", {{0, 6, 4, 0, ""}}, false},
      {"A below S", {{0, 5, 5, 6, "a"}}, false},
      {"top run beyond the depth", {{0, 7, 8, 0, "ab"}}, false},
      {"air through the bottom layer", {{0, 8, 7, 0, ""}}, true},
      {"S beyond the depth", {{0, 9, 8, 0, ""}}, false},
      {"N shorter than its own top run", {{1, 5, 6, 0, "ab"}, {0, 7, 7, 7, "c"}}, false},
      {"bottom run overlapping the top run", {{4, 2, 2, 0, "abc"}, {0, 4, 4, 3, "d"}}, false},
      {"next air above the previous run", {{3, 3, 4, 0, "ab"}, {0, 5, 5, 2, "c"}}, false},
      {"bottom run above the column top", {{4, 5, 5, 0, "abc"}, {0, 7, 7, 1, "d"}}, false},
      {"bottom run below the column bottom", {{3, 5, 5, 0, "ab"}, {0, 9, 9, 9, "c"}}, false},
      {"next span header cut", {{3, 5, 5, 0, "ab"}}, false},
  };
  for (const malformed_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    put_span(bytes, 0, 5, 6, 0, "xy", 0x33);
    for (const span& s : c.second_column) put_span(bytes, s.n, s.s, s.e, s.a, s.letters);
    if (c.second_column.empty()) bytes.insert(bytes.end(), {0, 7});
    bool ok = true;
    map_store m = decoded(bytes, 2, 1, 8, &ok);
    EXPECT_EQ(ok, c.decodes);
    for (int32_t z = 0; z < 8; ++z) {
      EXPECT_EQ(map_is_solid(m, 0, 0, z), z >= 5) << z;
      uint32_t first = z == 5 ? 0x33000000u | letter_colour('x') : z == 6 ? 0x33000000u | letter_colour('y') : 0;
      EXPECT_EQ(map_get_colour(m, 0, 0, z), z == 7 ? map_default_colour : first) << z;
    }
    if (!c.decodes) {
      for (int32_t z = 0; z < 8; ++z) EXPECT_TRUE(map_is_solid(m, 1, 0, z)) << z;
      EXPECT_EQ(m.chunks[0].entries.size(), 2u);
    }
  }
}

struct sloppy_case {
  const char* what;
  std::vector<span> middle_column;
  const char* decodes_as;  // picture of the middle column after decoding
};

// Columns that are not malformed but that no careful encoder writes: the decoder reads them
// as the format does.
TEST(VxlCodec, SloppyColumnsDecodeAndLaterColumnsStillShow) {
  const sloppy_case cases[] = {
      {"air through the bottom layer", {{0, 8, 7, 0, ""}}, "........"},
      {"air through the bottom layer under a run", {{2, 0, 0, 0, "a"}, {0, 8, 7, 1, ""}}, "a......."},
      {"air through the bottom layer after a span", {{2, 0, 0, 0, "a"}, {1, 8, 7, 3, ""}, {0, 8, 7, 8, ""}},
       "a##....."},
      // Three bottom colours cannot rest on air that starts at z = 2: the run is skipped.
      {"bottom run longer than the air above the next span", {{5, 0, 0, 0, "abcd"}, {0, 7, 7, 2, "e"}},
       "a#.....e"},
      {"bottom run under an empty top run, longer than the air above the next span",
       {{4, 1, 0, 0, "abc"}, {0, 3, 3, 2, "d"}}, ".#.d####"},
  };
  for (const sloppy_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    put_span(bytes, 0, 7, 7, 0, "x");
    for (const span& s : c.middle_column) put_span(bytes, s.n, s.s, s.e, s.a, s.letters);
    put_span(bytes, 0, 6, 7, 0, "yz");
    bool ok = false;
    map_store m = decoded(bytes, 3, 1, 8, &ok);
    EXPECT_TRUE(ok);
    for (int32_t z = 0; z < 8; ++z) {
      const char want = c.decodes_as[z];
      EXPECT_EQ(map_is_solid(m, 1, 0, z), want != '.') << z;
      bool has_entry = false;
      for (const map_entry& e : m.chunks[0].entries) has_entry |= e.key == map_key(1, 0, uint32_t(z));
      EXPECT_EQ(has_entry, want != '.' && want != '#') << z;
      uint32_t colour = want == '.' ? 0 : want == '#' || want == '*' ? map_default_colour
                                                                       : 0x7F000000u | letter_colour(want);
      EXPECT_EQ(map_get_colour(m, 1, 0, z), colour) << z;
    }
    // The columns on either side decode as they stand.
    EXPECT_EQ(map_get_colour(m, 0, 0, 7), 0x7F000000u | letter_colour('x'));
    EXPECT_FALSE(map_is_solid(m, 2, 0, 5));
    EXPECT_EQ(map_get_colour(m, 2, 0, 6), 0x7F000000u | letter_colour('y'));
    EXPECT_EQ(map_get_colour(m, 2, 0, 7), 0x7F000000u | letter_colour('z'));
  }
}

// The bytes of a column whose air runs through the whole column, as 512 columns of a real
// map have it: air to the bottom, as the servers hold it, and written back the same way. The
// bottom layer still cannot be dug; a block built there stands.
TEST(VxlCodec, AirColumnIsAirDownToTheBottom) {
  const std::vector<uint8_t> bytes = {0x00, 0x40, 0x3F, 0x00};
  bool ok = false;
  map_store m = decoded(bytes, 1, 1, 64, &ok);
  EXPECT_TRUE(ok);
  for (int32_t z = 0; z < 64; ++z) {
    EXPECT_FALSE(map_is_solid(m, 0, 0, z)) << z;
    EXPECT_EQ(map_get_colour(m, 0, 0, z), 0u) << z;
  }
  EXPECT_TRUE(m.chunks[0].entries.empty());
  EXPECT_TRUE(map_is_solid(m, 0, 0, 64)) << "below the map stays solid";
  EXPECT_EQ(map_encode(m), bytes);
  map_set(m, 0, 0, 63, 0x123456);
  EXPECT_EQ(map_get_colour(m, 0, 0, 63), 0x123456u);
  map_set_air(m, 0, 0, 63);
  EXPECT_TRUE(map_is_solid(m, 0, 0, 63));
}

TEST(VxlCodec, BytesAfterTheLastColumnAreIgnored) {
  std::vector<uint8_t> bytes;
  put_span(bytes, 0, 7, 7, 0, "a");
  bytes.insert(bytes.end(), {1, 2, 3});
  bool ok = false;
  map_store m = decoded(bytes, 1, 1, 8, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(map_get_colour(m, 0, 0, 7), 0x7F000000u | letter_colour('a'));
}

TEST(VxlCodec, ColumnOfOneBlockAirGapsFillsTheDepth) {
  // 255 spans of 256-deep column, each with an empty top run and one block of air, then the
  // coloured bottom block: as many gaps as a column can describe.
  std::vector<uint8_t> bytes;
  for (int z = 0; z < 254; ++z) put_span(bytes, 1, z + 1, z, z, "");
  put_span(bytes, 0, 255, 255, 254, "a");
  bool ok = false;
  map_store m = decoded(bytes, 1, 1, 256, &ok);
  ASSERT_TRUE(ok);
  for (int32_t z = 0; z < 255; ++z) ASSERT_FALSE(map_is_solid(m, 0, 0, z)) << z;
  EXPECT_EQ(map_get_colour(m, 0, 0, 255), 0x7F000000u | letter_colour('a'));
  map_store again = decoded(map_encode(m), 1, 1, 256, &ok);
  EXPECT_TRUE(ok);
  expect_same_map(again, m, true);
}

// ---- Edge pass ----

TEST(VxlCodec, EdgePassColoursBorderBlocksFacingAirAcrossTheWrap) {
  // 4 × 4 × 4: every column has a coloured top block and hidden solid below, except three
  // columns that are air down to a coloured bottom block.
  auto open_column = [](uint32_t x, uint32_t y) {
    return (x == 3 && y == 1) || (x == 1 && y == 3) || (x == 0 && y == 2);
  };
  std::vector<uint8_t> bytes;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      if (open_column(x, y))
        put_span(bytes, 0, 3, 3, 0, "b");
      else
        put_span(bytes, 0, 0, 0, 0, "a");
    }
  bool ok = false;
  map_store m = decoded(bytes, 4, 4, 4, &ok);
  ASSERT_TRUE(ok);
  struct expectation {
    const char* what;
    int32_t x, y;
  };
  const expectation coloured[] = {
      {"x = 0 facing air at x = W-1", 0, 1},
      {"y = 0 facing air at y = H-1", 1, 0},
      {"x = W-1 facing air at x = 0", 3, 2},
  };
  for (const expectation& e : coloured) {
    SCOPED_TRACE(e.what);
    for (int32_t z = 1; z <= 2; ++z) {
      EXPECT_TRUE(map_is_exposed(m, e.x, e.y, z));
      EXPECT_EQ(map_get_colour(m, e.x, e.y, z), map_default_colour);
      const auto& entries = m.chunks[0].entries;
      bool found = false;
      for (const map_entry& entry : entries) found |= entry.key == map_key(uint32_t(e.x), uint32_t(e.y), uint32_t(z));
      EXPECT_TRUE(found) << z;
    }
  }
  // Inside the map the file decides: the hidden blocks beside the open columns stay colourless.
  size_t entries = m.chunks[0].entries.size();
  EXPECT_EQ(entries, 16u + 3 * 2);
}

// Every border block of maps of several shapes (one and many chunks, one column wide, depths
// that are and are not whole words) against the rule itself: a block has an entry when the
// file coloured it or when it is solid and a block across an edge at its height is air; the
// file's colour stays. Each column: air down to a picked height, a coloured top block, hidden
// solid below.
TEST(VxlCodec, EdgePassMatchesTheRuleOnEveryBorderBlock) {
  struct shape {
    uint32_t width, height, depth;
  };
  const shape shapes[] = {{4, 4, 4}, {33, 17, 40}, {1, 5, 8}, {20, 1, 64}, {18, 35, 100}, {16, 16, 256}};
  for (const shape& sh : shapes) {
    SCOPED_TRACE(std::to_string(sh.width) + " x " + std::to_string(sh.height) + " x " + std::to_string(sh.depth));
    uint32_t seed = 12345u + sh.width * 7u + sh.depth;
    std::vector<uint32_t> tops(size_t(sh.width) * sh.height);
    std::vector<uint8_t> bytes;
    for (uint32_t& top : tops) {
      seed = seed * 1103515245u + 12345u;
      top = (seed >> 8) % sh.depth;
      put_span(bytes, 0, int(top), int(top), 0, "c");
    }
    bool ok = false;
    map_store m = decoded(bytes, sh.width, sh.height, sh.depth, &ok);
    ASSERT_TRUE(ok);
    auto top_of = [&](uint32_t x, uint32_t y) { return tops[size_t(y) * sh.width + x]; };
    const uint32_t last_x = sh.width - 1, last_y = sh.height - 1;
    size_t added = 0;
    for (uint32_t y = 0; y < sh.height; ++y)
      for (uint32_t x = 0; x < sh.width; ++x) {
        if (x != 0 && y != 0 && x != last_x && y != last_y) continue;
        for (uint32_t z = 0; z < sh.depth; ++z) {
          bool faces_air = false;
          auto across = [&](uint32_t ox, uint32_t oy) { faces_air |= z < top_of(ox, oy); };
          if (y == 0) across(x, last_y);
          if (y == last_y) across(x, 0);
          if (x == 0) across(last_x, y);
          if (x == last_x) across(0, y);
          const bool solid = z >= top_of(x, y);
          const uint32_t expected = z == top_of(x, y) ? letter_colour('c') : solid && faces_air ? map_default_colour : 0;
          const std::vector<map_entry>& chunk = m.chunks[(y / 16) * ((sh.width + 15) / 16) + x / 16].entries;
          const auto entry = std::find_if(chunk.begin(), chunk.end(),
                                          [&](const map_entry& e) { return e.key == map_key(x, y, z); });
          const uint32_t found = entry == chunk.end() ? 0 : entry->colour & 0xFFFFFFu;
          ASSERT_EQ(found, expected & 0xFFFFFFu) << x << ", " << y << ", " << z;
          added += expected == map_default_colour;
        }
      }
    size_t entries = 0;
    for (const map_chunk& chunk : m.chunks) {
      entries += chunk.entries.size();
      EXPECT_EQ(std::adjacent_find(chunk.entries.begin(), chunk.entries.end(),
                                   [](const map_entry& a, const map_entry& b) { return a.key >= b.key; }),
                chunk.entries.end());  // in key order, each key once
    }
    EXPECT_EQ(entries, tops.size() + added);  // nothing but the tops and the border blocks
    if (sh.width > 1 && sh.height > 1) {
      EXPECT_GT(added, 0u);
    }
  }
}

// ---- Real and generated maps ----

TEST(VxlCodec, RealMapsRoundTrip) {
  for (const char* name : real_map_names) {
    SCOPED_TRACE(name);
    auto file = real_map_bytes(name);
    if (!file) FIXTURE_MISSING() << "no real maps in " << COBALITE_MAPS_DIR;
    map_store m;
    ASSERT_TRUE(map_create(m, 512, 512, 64, file->data(), file->size()));
    std::vector<uint8_t> bytes = map_encode(m);
    bool ok = false;
    map_store again = decoded(bytes, 512, 512, 64, &ok);
    ASSERT_TRUE(ok);
    expect_same_map(again, m, true);
    EXPECT_EQ(map_encode(again), bytes);
  }
}

TEST(VxlCodec, EmptyOceanEncodesToItsOwnBytesButForShades) {
  auto file = real_map_bytes("empty_ocean.vxl");
  if (!file) FIXTURE_MISSING() << "no real maps in " << COBALITE_MAPS_DIR;
  map_store m;
  ASSERT_TRUE(map_create(m, 512, 512, 64, file->data(), file->size()));
  // The map's own count: one block in every column but the 512 of air at x = 0.
  size_t solid = 0;
  for (uint32_t word : m.geometry) solid += size_t(__builtin_popcount(word));
  EXPECT_EQ(solid, 261632u);
  for (int32_t y = 0; y < 512; ++y) ASSERT_EQ(map_is_solid(m, 0, y, 63), false) << y;
  std::vector<uint8_t> bytes = map_encode(m);
  // Every column is one span. Compare them column by column, all but the shade bytes.
  const std::vector<uint8_t> air_column = {0x00, 0x40, 0x3F, 0x00};
  size_t at = 0;
  size_t differences = 0, air_columns = 0;
  ASSERT_EQ(bytes.size(), file->size());
  for (size_t column = 0; column < 512 * 512; ++column) {
    ASSERT_LT(at + 3, file->size());
    const uint8_t* theirs = file->data() + at;
    ASSERT_EQ(theirs[0], 0) << column;
    if (std::equal(air_column.begin(), air_column.end(), theirs)) ++air_columns;
    size_t span_bytes = 4u * size_t(theirs[2] + 1 - theirs[1]) + 4;
    for (size_t i = 0; i < span_bytes; ++i) {
      bool shade = i >= 4 && i % 4 == 3;
      if (!shade && bytes[at + i] != theirs[i]) ++differences;
      if (shade && bytes[at + i] != 0x7F) ++differences;
    }
    at += span_bytes;
  }
  EXPECT_EQ(at, file->size());
  EXPECT_EQ(differences, 0u);
  EXPECT_EQ(air_columns, 512u);
}

TEST(VxlCodec, TruncatedRealMapKeepsTheColumnsBeforeTheCut) {
  auto file = real_map_bytes("border_hallway.vxl");
  if (!file) FIXTURE_MISSING() << "no real maps in " << COBALITE_MAPS_DIR;
  map_store full;
  ASSERT_TRUE(map_create(full, 512, 512, 64, file->data(), file->size()));
  map_store cut;
  EXPECT_FALSE(map_create(cut, 512, 512, 64, file->data(), file->size() / 2 + 5));
  auto column_entries = [](const map_store& m, uint32_t x, uint32_t y) {
    std::vector<map_entry> out;
    for (const map_entry& e : m.chunks[(y / 16) * 32 + x / 16].entries)
      if ((e.key >> 8) == (map_key(x, y, 0) >> 8)) out.push_back(e);
    return out;
  };
  auto same_column = [&](uint32_t x, uint32_t y) {
    for (int32_t z = 0; z < 64; ++z)
      if (map_is_solid(full, x, y, z) != map_is_solid(cut, x, y, z)) return false;
    bool border = x == 0 || y == 0 || x == 511 || y == 511;  // the edge pass only ran on `full`
    if (border) return true;
    auto a = column_entries(full, x, y), b = column_entries(cut, x, y);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].key != b[i].key || a[i].colour != b[i].colour) return false;
    return true;
  };
  size_t first_lost = 0;
  while (first_lost < 512 * 512 && same_column(first_lost % 512, first_lost / 512)) ++first_lost;
  ASSERT_GT(first_lost, 0u);
  ASSERT_LT(first_lost, 512u * 512u);
  for (size_t column = first_lost; column < 512 * 512; ++column) {
    uint32_t x = column % 512, y = column / 512;
    for (int32_t z = 0; z < 64; ++z) ASSERT_TRUE(map_is_solid(cut, x, y, z)) << x << "," << y << "," << z;
    ASSERT_TRUE(column_entries(cut, x, y).empty()) << x << "," << y;
  }
}

// ---- Files ----

TEST(VxlCodec, WriteFileWritesTheEncodingAndReportsFailures) {
  map_store m = ground_map(30, 10, 64, 40);
  map_set_air(m, 3, 3, 40);
  std::string dir = std::string(COBALITE_BINARY_DIR) + "/test-output";
  std::filesystem::create_directories(dir);
  std::string path = dir + "/written.vxl";
  std::vector<uint8_t> expected = map_encode(m);
  ASSERT_GT(expected.size(), 1024u);  // several 1024-byte blocks and a short last one
  ASSERT_NE(expected.size() % 1024, 0u);
  EXPECT_EQ(map_write_file(m, path), expected.size());
  auto written = file_read(path);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::vector<uint8_t>(written->bytes.begin(), written->bytes.end() - 1), expected);
  EXPECT_EQ(map_write_file(m, ""), 0u);
  EXPECT_EQ(map_write_file(m, dir + "/no/such/folder/x.vxl"), 0u);
  std::remove(path.c_str());
}

}  // namespace
