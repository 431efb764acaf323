// The chunk meshers on small hand-made maps: face order and shades, layers, wrap, occlusion, shadow, greedy merging, top tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdio>
#include <array>
#include <optional>
#include <string>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <tuple>
#include <vector>

#include "air_columns.h"
#include "base/file.h"
#include "map/map.h"
#include "map/map_support.h"
#include "render/chunk_mesh.h"
#include "render/world.h"
#include "fixtures.h"

namespace {

// One emitted rectangle: coords holds x, height, z of four vertices in drawing order, and colours
// one packed value per vertex with red in the lowest byte. Tests rely on the vertex order, so it
// is kept as the mesher wrote it.
struct quad {
  std::array<int, 12> coords;
  std::array<std::uint32_t, 4> colours;
};

struct colour3 {
  int r, g, b;
  bool operator==(const colour3&) const = default;
};

// Mesh colours keep red in the low byte, the reverse of the words vxl() builds: 0xFF1E140A gives
// {10, 20, 30}. Alpha is dropped and has to be checked separately.
colour3 rgb_of(std::uint32_t packed) { return {int(packed & 255), int(packed >> 8 & 255), int(packed >> 16 & 255)}; }

// VXL colour word (red in bits 16–23) from red, green, blue.
std::uint32_t vxl(int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); }

struct mesh_result {
  std::vector<quad> quads;
  int max_height = 0;
};

// A 512 × 512 × 64 map with only its flat bottom layer, plus the blocks the test sets.
struct test_map {
  map_store store;
  test_map() { map_create(store, 512, 512, 64, nullptr, 0); }
  // Map z counts downwards from the top layer, so a block at z appears at height 63 − z in the
  // mesh, and map y becomes world Z: (5, 5, 30) is drawn at (5, 33, 5).
  void set(int x, int y, int z, std::uint32_t colour = vxl(192, 128, 64)) { map_set(store, x, y, z, colour); }

  // Meshes one chunk from a snapshot of the map and unpacks the vertex buffers into quads, so
  // tests can compare plain values. The greedy flag wins over merged, and the greedy mesher takes
  // no occlusion setting.
  mesh_result mesh(int chunk_x, int chunk_y, bool greedy, bool occlusion = false, bool merged = false) const {
    map_snapshot snapshot;
    // Chunks are 16 blocks wide, so chunk (1, 1) starts at block (16, 16). The snapshot is a
    // separate object that has to be released below.
    map_copy_chunk(store, snapshot, std::uint32_t(chunk_x * 16), std::uint32_t(chunk_y * 16));
    tesselator t;
    tesselator_create(t, TESSELATOR_VERTEX_I16, 0);
    mesh_result result;
    result.max_height = greedy   ? chunk_mesh_greedy(snapshot, chunk_x * 16, chunk_y * 16, t)
                        : merged ? chunk_mesh_merged(snapshot, chunk_x * 16, chunk_y * 16, t, occlusion)
                                 : chunk_mesh_blocks(snapshot, chunk_x * 16, chunk_y * 16, t, occlusion);
    // Each quad takes 12 coordinates and 16 colour bytes. Vertex 1 of quad 2, for example, has its
    // colour at byte 2 · 16 + 4 = 36.
    for (std::uint32_t q = 0; q < t.quad_count; ++q) {
      quad out{};
      for (int i = 0; i < 12; ++i) out.coords[size_t(i)] = t.vertices_i16[q * 12 + std::uint32_t(i)];
      for (int v = 0; v < 4; ++v) {
        const std::uint8_t* c = &t.colours[q * 16 + std::uint32_t(v) * 4];
        // Shifting the bytes together puts red lowest whatever the byte order of the machine.
        out.colours[size_t(v)] = std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16 |
                                 std::uint32_t(c[3]) << 24;
      }
      result.quads.push_back(out);
    }
    map_copy_free(snapshot);
    return result;
  }
};

// Quads lying on the faces of the unit cube of world block (X, height, Z).
std::vector<quad> quads_of_block(const std::vector<quad>& quads, int X, int h, int Z) {
  std::vector<quad> found;
  for (const quad& q : quads) {
    bool inside = true;
    for (int v = 0; v < 4 && inside; ++v) {
      const int* c = &q.coords[size_t(v) * 3];
      // The bounds are inclusive on both ends, so a neighbour's face lying on this cube's surface
      // counts too. The test of the air column uses that to find the walls around an empty cell. A
      // rectangle merged beyond the cube does not fit and is left out.
      inside = c[0] >= X && c[0] <= X + 1 && c[1] >= h && c[1] <= h + 1 && c[2] >= Z && c[2] <= Z + 1;
    }
    if (inside) found.push_back(q);
  }
  return found;
}

// Quads whose every vertex lies at or above `height`.
std::vector<quad> quads_above(const std::vector<quad>& quads, int height) {
  std::vector<quad> found;
  for (const quad& q : quads)
    if (q.coords[1] >= height && q.coords[4] >= height && q.coords[7] >= height && q.coords[10] >= height)
      found.push_back(q);
  return found;
}

TEST(BlockMesher, LoneBlockGivesSixFacesInOrderWithTheirShades) {
  test_map m;
  m.set(5, 5, 30);  // world (5, 33, 5)
  const mesh_result result = m.mesh(0, 0, false);
  const std::vector<quad> faces = quads_of_block(result.quads, 5, 33, 5);
  struct expected_face {
    const char* name;
    std::array<int, 12> coords;
    colour3 colour;
  };
  // The list fixes both the order of faces and the winding of their vertices. From the base colour
  // (192, 128, 64) the shades are 0.875 for −Z, 0.625 for +Z, 0.75 for both X sides, 1 for the top
  // and 0.5 for the bottom: 192 · 0.875 = 168.
  const expected_face expected[6] = {
      {"-Z", {5, 33, 5, 5, 34, 5, 6, 34, 5, 6, 33, 5}, {168, 112, 56}},
      {"+Z", {5, 33, 6, 6, 33, 6, 6, 34, 6, 5, 34, 6}, {120, 80, 40}},
      {"-X", {5, 33, 5, 5, 33, 6, 5, 34, 6, 5, 34, 5}, {144, 96, 48}},
      {"+X", {6, 33, 5, 6, 34, 5, 6, 34, 6, 6, 33, 6}, {144, 96, 48}},
      {"top", {5, 34, 5, 5, 34, 6, 6, 34, 6, 6, 34, 5}, {192, 128, 64}},
      {"bottom", {5, 33, 5, 6, 33, 5, 6, 33, 6, 5, 33, 6}, {96, 64, 32}},
  };
  ASSERT_EQ(faces.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(faces[i].coords, expected[i].coords);
    // Without occlusion all four vertices share the face's shade, and alpha is full.
    for (std::uint32_t c : faces[i].colours) {
      EXPECT_EQ(rgb_of(c), expected[i].colour);
      EXPECT_EQ(c >> 24, 255u);
    }
  }
  // The height returned is that of the top surface, one above the block's own layer at 33.
  EXPECT_EQ(result.max_height, 34);
}

TEST(BlockMesher, LayersAndTheMapBorder) {
  struct layer_case {
    const char* name;
    int x, y, z;
    bool neighbour_across_wrap;  // a solid block at x = 0 of the same row and layer
    int axis;                    // coordinate (0 X, 1 height) that is constant on the face
    int value;                   // its value on the face looked for
    bool face_expected;
  };
  const layer_case cases[] = {
      {"top layer has a top face at 64", 7, 7, 0, false, 1, 64, true},
      {"bottom layer has no bottom face", 7, 7, 63, false, 1, 0, false},
      {"x = 511 sees a solid x = 0 across the wrap", 511, 5, 30, true, 0, 512, false},
      {"x = 511 with air across the wrap keeps +X", 511, 5, 30, false, 0, 512, true},
  };
  for (const layer_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_map m;
    m.set(c.x, c.y, c.z);
    if (c.neighbour_across_wrap) m.set(0, c.y, c.z);
    // Only the chunk holding the tested block is meshed. For x = 511 that is chunk 31, so the
    // faces of the block placed at x = 0 cannot be mistaken for its own.
    const mesh_result result = m.mesh(c.x / 16, c.y / 16, false);
    bool found = false;
    for (const quad& q : quads_of_block(result.quads, c.x, 63 - c.z, c.y)) {
      bool on_face = true;
      // The axis picks the same coordinate from each vertex: for the wrap cases X of all four must
      // be 512, the plane just past the last block.
      for (int v = 0; v < 4; ++v) on_face = on_face && q.coords[size_t(v * 3 + c.axis)] == c.value;
      found = found || on_face;
    }
    EXPECT_EQ(found, c.face_expected);
  }
}

TEST(BlockMesher, AmbientOcclusionFactorsAtATopCorner) {
  // The top face's third vertex (X+1, h+1, Z+1) touches the blocks above +X, above +Z
  // and the one diagonally between them.
  struct occlusion_case {
    const char* name;
    bool side_x, side_z, corner;
    float factor;
  };
  // One touching block darkens to 0.75, a side with the corner to 0.5. Two sides give 0.25 with or
  // without the corner block, since they already close the corner off. For red 200 the steps are
  // 150, 100 and 50.
  const occlusion_case cases[] = {
      {"open", false, false, false, 1.0f},       {"one side", true, false, false, 0.75f},
      {"other side", false, true, false, 0.75f}, {"corner only", false, false, true, 0.75f},
      {"side and corner", true, false, true, 0.5f}, {"both sides", true, true, false, 0.25f},
      {"both sides and corner", true, true, true, 0.25f},
  };
  for (const occlusion_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_map m;
    m.set(5, 5, 30, vxl(200, 100, 40));
    // Layer 29 is one above the tested block. These three positions surround the corner at X+1,
    // Z+1, and none is the spot at y − 1 from which a block would add sun shadow and spoil the
    // factors.
    if (c.side_x) m.set(6, 5, 29);
    if (c.side_z) m.set(5, 6, 29);
    if (c.corner) m.set(6, 6, 29);
    const mesh_result result = m.mesh(0, 0, false, true);
    const std::vector<quad> faces = quads_of_block(result.quads, 5, 33, 5);
    const quad* top = nullptr;
    for (const quad& q : faces)
      if (q.coords[1] == 34 && q.coords[4] == 34 && q.coords[7] == 34 && q.coords[10] == 34) top = &q;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(rgb_of(top->colours[2]),
              (colour3{int(200 * c.factor), int(100 * c.factor), int(40 * c.factor)}));
    // The first vertex is the opposite corner (X, Z), which none of the three blocks touches, so
    // it has to keep the full colour.
    EXPECT_EQ(rgb_of(top->colours[0]), (colour3{200, 100, 40}));
  }
}

// A block that shares just an edge with the tested one counts against both faces meeting there.
// The two upper corners of −X drop from 144 to 108 and the two top corners on the X side from 192
// to 144, each a factor of 0.75; the other corners stay as they were.
TEST(BlockMesher, BlockAboveTheMinusXEdgeDarkensBothFaces) {
  test_map m;
  m.set(5, 5, 30, vxl(192, 128, 64));
  m.set(4, 5, 29);  // world (4, 34, 5): diagonally above the −X edge
  // The darkening block touches the tested cube along one edge only, so none of its own faces lies
  // within the cube and the searches below cannot pick them up.
  const std::vector<quad> faces = quads_of_block(m.mesh(0, 0, false, true).quads, 5, 33, 5);
  const quad* minus_x = nullptr;
  const quad* top = nullptr;
  for (const quad& q : faces) {
    if (q.coords[0] == 5 && q.coords[3] == 5 && q.coords[6] == 5 && q.coords[9] == 5) minus_x = &q;
    if (q.coords[1] == 34 && q.coords[4] == 34 && q.coords[7] == 34 && q.coords[10] == 34) top = &q;
  }
  ASSERT_NE(minus_x, nullptr);
  ASSERT_NE(top, nullptr);
  // −X vertices: (X, h, Z), (X, h, Z+1), (X, h+1, Z+1), (X, h+1, Z); base (144, 96, 48).
  const colour3 minus_x_expected[4] = {{144, 96, 48}, {144, 96, 48}, {108, 72, 36}, {108, 72, 36}};
  // Top vertices: (X, h+1, Z), (X, h+1, Z+1), (X+1, h+1, Z+1), (X+1, h+1, Z); base (192, 128, 64).
  const colour3 top_expected[4] = {{144, 96, 48}, {144, 96, 48}, {192, 128, 64}, {192, 128, 64}};
  for (size_t v = 0; v < 4; ++v) {
    EXPECT_EQ(rgb_of(minus_x->colours[v]), minus_x_expected[v]) << "−X vertex " << v;
    EXPECT_EQ(rgb_of(top->colours[v]), top_expected[v]) << "top vertex " << v;
  }
}

TEST(BlockMesher, SunShadowAndItsWrap) {
  // 200 · 109/127 = 171.6, 100 · 109/127 = 85.8, 40 · 109/127 = 34.3.
  const colour3 shaded{171, 85, 34};
  struct shadow_case {
    const char* name;
    int y, shadow_y;
  };
  // The block that casts the shadow sits one layer higher at y − 1. For y = 0 that is row 511 on
  // the far side of the map, so the second case needs the lookup to wrap and the snapshot of chunk
  // 0 to include that row.
  const shadow_case cases[] = {{"inside the map", 5, 4}, {"across y = 0", 0, 511}};
  for (const shadow_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_map m;
    m.set(5, c.y, 30, vxl(200, 100, 40));
    m.set(5, c.shadow_y, 29);
    const std::vector<quad> faces = quads_of_block(m.mesh(0, c.y / 16, false).quads, 5, 33, c.y);
    ASSERT_FALSE(faces.empty());
    for (const quad& q : faces) {
      const bool top = q.coords[1] == 34 && q.coords[4] == 34 && q.coords[7] == 34 && q.coords[10] == 34;
      // The top is drawn at factor 1, so it shows the shadowed colour itself. The side and bottom
      // shades only lower it, which is why every other face has to stay at or below it.
      if (top) {
        EXPECT_EQ(rgb_of(q.colours[0]), shaded);
      }
      for (std::uint32_t colour : q.colours) {
        const colour3 got = rgb_of(colour);
        EXPECT_LE(got.r, shaded.r);
        EXPECT_LT(got.r, 200);
      }
    }
    // The bottom face is 0.5 of the shaded colour.
    bool bottom_seen = false;
    for (const quad& q : faces)
      if (q.coords[1] == 33 && q.coords[4] == 33 && q.coords[7] == 33 && q.coords[10] == 33) {
        // Fractions are cut off, not rounded: 171.6 · 0.5 = 85.8 gives 85, 85.8 · 0.5 = 42.9 gives
        // 42 and 34.3 · 0.5 = 17.2 gives 17.
        EXPECT_EQ(rgb_of(q.colours[0]), (colour3{85, 42, 17}));
        bottom_seen = true;
      }
    EXPECT_TRUE(bottom_seen);
  }
}

// A slab of 4 × 2 blocks has to come out as one rectangle per side. Its halves differ only in the
// top byte of the colour word, so comparing whole words when merging would split four of the six
// rectangles at x = 4.
TEST(GreedyMesher, FlatSlabIsSixQuadsAndShadeBytesMerge) {
  test_map m;
  for (int x = 2; x <= 5; ++x)
    for (int y = 3; y <= 4; ++y)  // one colour; half of the slab with another shade byte
      m.set(x, y, 30, (x < 4 ? 0x7F000000u : 0x01000000u) | vxl(192, 128, 64));
  // The map's own bottom layer reaches only height 1, so keeping quads from height 33 upwards
  // leaves just the slab.
  const std::vector<quad> slab = quads_above(m.mesh(0, 0, true).quads, 33);
  const std::array<int, 12> expected[6] = {
      {2, 33, 3, 2, 34, 3, 6, 34, 3, 6, 33, 3},  // −Z
      {2, 33, 5, 6, 33, 5, 6, 34, 5, 2, 34, 5},  // +Z
      {2, 33, 3, 2, 33, 5, 2, 34, 5, 2, 34, 3},  // −X
      {6, 33, 3, 6, 34, 3, 6, 34, 5, 6, 33, 5},  // +X
      {2, 34, 3, 2, 34, 5, 6, 34, 5, 6, 34, 3},  // top
      {2, 33, 3, 6, 33, 3, 6, 33, 5, 2, 33, 5},  // bottom
  };
  ASSERT_EQ(slab.size(), 6u);
  const colour3 shades[6] = {{168, 112, 56}, {120, 80, 40}, {144, 96, 48}, {144, 96, 48}, {192, 128, 64}, {96, 64, 32}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(slab[i].coords, expected[i]) << "quad " << i;
    EXPECT_EQ(rgb_of(slab[i].colours[0]), shades[i]) << "quad " << i;
  }
}

// The odd block in the middle of a 3 × 3 surface forces the greedy mesher to break it up, which
// makes the order of its sweep visible in the result.
TEST(GreedyMesher, SurfaceWithADifferentCentre) {
  test_map m;
  for (int x = 2; x <= 4; ++x)
    for (int y = 3; y <= 5; ++y) m.set(x, y, 30, x == 3 && y == 4 ? vxl(10, 200, 10) : vxl(192, 128, 64));
  std::vector<quad> tops;
  for (const quad& q : m.mesh(0, 0, true).quads)
    if (q.coords[1] == 34 && q.coords[4] == 34 && q.coords[7] == 34 && q.coords[10] == 34) tops.push_back(q);
  struct rect {
    int x_from, x_to, y_from, y_to;
  };
  // Ranges are inclusive and listed in the order emitted. The sweep has x outermost and grows each
  // rectangle along x, then along y: (2, 3) takes its whole row, (2, 4) is stopped by the centre
  // and grows to y 5, then come the centre, (3, 5) with its neighbour, and (4, 4). Their areas 3 +
  // 2 + 1 + 2 + 1 cover the nine blocks.
  const rect expected[5] = {{2, 4, 3, 3}, {2, 2, 4, 5}, {3, 3, 4, 4}, {3, 4, 5, 5}, {4, 4, 4, 4}};
  ASSERT_EQ(tops.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const rect& r = expected[i];
    // Inclusive block ranges become corner coordinates, so the upper ends need one more: x 2 … 4
    // spans 2 to 5.
    const std::array<int, 12> coords = {r.x_from,     34, r.y_from,     r.x_from, 34, r.y_to + 1,
                                        r.x_to + 1,   34, r.y_to + 1,   r.x_to + 1, 34, r.y_from};
    EXPECT_EQ(tops[i].coords, coords) << "top quad " << i;
  }
  EXPECT_EQ(rgb_of(tops[2].colours[0]), (colour3{10, 200, 10}));
}

// A column of air through the bottom layer, as real maps have them: every mesher draws the four
// walls of its neighbours around the hole and nothing over it or below the map, and the top
// tile leaves it empty.
TEST(Meshers, ColumnOfAirThroughTheBottomIsAHoleInTheGround) {
  const std::vector<std::uint8_t> bytes = vxl_bottom_with_air_columns([](int x, int y) { return x == 5 && y == 5; });
  test_map m;
  ASSERT_TRUE(map_create(m.store, 512, 512, 64, bytes.data(), bytes.size()));
  struct mesher_case {
    const char* name;
    bool greedy, occlusion, merged;
  };
  const mesher_case cases[] = {
      {"blocks", false, false, false}, {"blocks with occlusion", false, true, false},
      {"merged", false, false, true},  {"merged with occlusion", false, true, true},
      {"greedy", true, false, false},
  };
  for (const mesher_case& c : cases) {
    SCOPED_TRACE(c.name);
    const mesh_result r = m.mesh(0, 0, c.greedy, c.occlusion, c.merged);
    // With only the bottom layer present, no surface is higher than 1, and the loop below holds
    // every vertex between 0 and that.
    EXPECT_EQ(r.max_height, 1);
    for (const quad& q : r.quads)
      for (int v = 0; v < 4; ++v) {
        ASSERT_GE(q.coords[size_t(v) * 3 + 1], 0);
        ASSERT_LE(q.coords[size_t(v) * 3 + 1], 1);
      }
    // The cell at (5, 0, 5) is empty, so what is found on its surface are the inner sides of its
    // four neighbours. A fifth quad would be a lid or a floor.
    const std::vector<quad> around = quads_of_block(r.quads, 5, 0, 5);
    ASSERT_EQ(around.size(), 4u);
    for (const quad& q : around) {
      // Three corners at one height are enough to make a rectangle horizontal; the walls must have
      // corners at two heights.
      EXPECT_FALSE(q.coords[1] == q.coords[4] && q.coords[4] == q.coords[7]) << "a horizontal face at the hole";
      EXPECT_NE(q.colours[0] & 0xFFFFFFu, 0u);
    }
  }
  map_snapshot snapshot;
  map_copy_chunk(m.store, snapshot, 0, 0);
  chunk_tile tile;
  chunk_mesh_top_tile(snapshot, 0, 0, tile);
  map_copy_free(snapshot);
  // The tile is indexed by y · 16 + x within the chunk. The hole stays 0, fully transparent, while
  // its neighbour at x = 4 shows the bottom layer's default colour.
  EXPECT_EQ(tile[5 * 16 + 5], 0u);
  EXPECT_EQ(tile[5 * 16 + 4], 0xFF284067u);
}

TEST(Meshers, EmptyChunkGivesNothing) {
  test_map m;
  map_snapshot snapshot;
  map_copy_chunk(m.store, snapshot, 32, 32);
  // Even a new map has its bottom layer, so a chunk with nothing in it has to be made by hand.
  // Both the colour entries and the geometry bits are cleared, since either alone would leave the
  // snapshot inconsistent.
  snapshot.entries.clear();
  std::fill(snapshot.geometry.begin(), snapshot.geometry.end(), 0u);
  for (bool greedy : {false, true}) {
    tesselator t;
    tesselator_create(t, TESSELATOR_VERTEX_I16, 0);
    const int height = greedy ? chunk_mesh_greedy(snapshot, 32, 32, t) : chunk_mesh_blocks(snapshot, 32, 32, t, 1);
    EXPECT_EQ(t.quad_count, 0u) << (greedy ? "greedy" : "blocks");
    // The height starts at 1 and does not fall to 0, even when no quad is drawn.
    EXPECT_EQ(height, 1);
  }
  chunk_tile tile;
  // A value that is not expected in the result shows whether every pixel is written, including
  // those without a block.
  tile.fill(7);
  chunk_mesh_top_tile(snapshot, 32, 32, tile);
  for (std::uint32_t pixel : tile) EXPECT_EQ(pixel, 0u);
}

TEST(Meshers, TopTileShowsTheTopmostColourAndTheGrid) {
  test_map m;
  m.set(65, 65, 30, vxl(10, 20, 30));
  m.set(65, 65, 40, vxl(99, 99, 99));  // hidden below: not the topmost
  // This block and the next have their own colour but lie at x = 64 and y = 64, where the white
  // grid line has to win over it.
  m.set(64, 70, 30, vxl(10, 20, 30));
  m.set(70, 64, 30, vxl(10, 20, 30));
  map_snapshot snapshot;
  map_copy_chunk(m.store, snapshot, 64, 64);
  chunk_tile tile;
  chunk_mesh_top_tile(snapshot, 64, 64, tile);
  map_copy_free(snapshot);
  EXPECT_EQ(tile[1 * 16 + 1], 0xFF1E140Au);     // (65, 65): red 10, green 20, blue 30
  EXPECT_EQ(tile[6 * 16 + 0], 0xFFFFFFFFu);     // x = 64
  EXPECT_EQ(tile[0 * 16 + 6], 0xFFFFFFFFu);     // y = 64
  EXPECT_EQ(tile[5 * 16 + 5], 0xFF284067u);     // bottom layer only: the default colour
  EXPECT_EQ(tile[0], 0xFFFFFFFFu);              // grid crossing, bottom layer
}

}  // namespace

namespace {

// Area of a quad of the meshers (an axis-aligned rectangle).
int quad_area(const quad& q) {
  // A flat rectangle has extent 0 along one axis. Counting that as 1 lets the product of all three
  // give the area: a top face of 4 × 0 × 2 yields 4 · 1 · 2 = 8.
  int extent[3];
  for (int axis = 0; axis < 3; ++axis) {
    int low = q.coords[size_t(axis)], high = low;
    for (int v = 1; v < 4; ++v) {
      low = std::min(low, q.coords[size_t(v * 3 + axis)]);
      high = std::max(high, q.coords[size_t(v * 3 + axis)]);
    }
    extent[axis] = high - low;
  }
  return std::max(1, extent[0]) * std::max(1, extent[1]) * std::max(1, extent[2]);
}

// The block mesher draws one unit square per visible face, so its number of quads is also the
// surface's area. The greedy rectangles of the whole map must add up to that same area without
// using more quads in any chunk.
TEST(Meshers, GreedyRectanglesCoverExactlyTheBlockFacesOfRealMaps) {
  for (const char* file : real_map_names) {
    SCOPED_TRACE(file);
    const std::optional<FileBytes> bytes = real_map_bytes(file);
    if (!bytes) FIXTURE_MISSING() << "no real maps";
    test_map m;
    map_create(m.store, 512, 512, 64, bytes->data(), bytes->size());
    long block_faces = 0, greedy_area = 0;
    int block_height = 0, greedy_height = 0;
    // 32 chunks of 16 blocks along each axis make up the full 512 × 512 map.
    for (int cy = 0; cy < 32; ++cy)
      for (int cx = 0; cx < 32; ++cx) {
        const mesh_result blocks = m.mesh(cx, cy, false), greedy = m.mesh(cx, cy, true);
        block_faces += long(blocks.quads.size());
        for (const quad& q : greedy.quads) greedy_area += quad_area(q);
        block_height = std::max(block_height, blocks.max_height);
        greedy_height = std::max(greedy_height, greedy.max_height);
        ASSERT_LE(greedy.quads.size(), blocks.quads.size()) << "chunk " << cx << "," << cy;
      }
    EXPECT_EQ(greedy_area, block_faces);
    EXPECT_EQ(greedy_height, block_height);
  }
}

}  // namespace

namespace {

// One unit face as drawn: its outward normal, the minimum corner of its unit square and its
// four vertex colours in drawing order (a merged rectangle gives each of its cells its colour).
struct unit_face {
  std::array<int, 3> normal, corner;
  std::array<std::uint32_t, 4> colours;
  // Comparing member by member gives an ordering for the sort and an equality that includes
  // normal, place and all four colours.
  auto operator<=>(const unit_face&) const = default;
};

// Cuts a rectangle into the unit squares it covers, so that meshes with different merging can be
// compared face by face. Each square gets the rectangle's colours unchanged, which holds only if
// merging joins faces whose vertex colours agree.
void add_unit_faces(const quad& q, std::vector<unit_face>& out) {
  std::array<int, 3> v0, e1, e3, low, high;
  for (int axis = 0; axis < 3; ++axis) {
    v0[size_t(axis)] = q.coords[size_t(axis)];
    e1[size_t(axis)] = q.coords[size_t(3 + axis)] - v0[size_t(axis)];
    e3[size_t(axis)] = q.coords[size_t(9 + axis)] - v0[size_t(axis)];
    low[size_t(axis)] = high[size_t(axis)] = v0[size_t(axis)];
    for (int v = 1; v < 4; ++v) {
      low[size_t(axis)] = std::min(low[size_t(axis)], q.coords[size_t(v * 3 + axis)]);
      high[size_t(axis)] = std::max(high[size_t(axis)], q.coords[size_t(v * 3 + axis)]);
    }
  }
  // The cross product of the edges to the second and fourth vertices follows the winding, so a
  // quad turned the wrong way gets the opposite normal and fails to match.
  std::array<int, 3> normal = {e1[1] * e3[2] - e1[2] * e3[1], e1[2] * e3[0] - e1[0] * e3[2],
                               e1[0] * e3[1] - e1[1] * e3[0]};
  // Its length is the rectangle's area, so only the sign is kept: 8 for a 4 × 2 top becomes 1, the
  // same as for a single block.
  for (int& n : normal) n = (n > 0) - (n < 0);
  // Along the flat axis low equals high, and the upper limit of low + 1 makes that loop run
  // exactly once.
  for (int a = low[0]; a < std::max(high[0], low[0] + 1); ++a)
    for (int b = low[1]; b < std::max(high[1], low[1] + 1); ++b)
      for (int c = low[2]; c < std::max(high[2], low[2] + 1); ++c) out.push_back({normal, {a, b, c}, q.colours});
}

std::vector<unit_face> unit_faces(const mesh_result& mesh) {
  std::vector<unit_face> faces;
  for (const quad& q : mesh.quads) add_unit_faces(q, faces);
  // Meshers emit their faces in different orders. Sorting removes that difference but keeps
  // duplicates, so a face drawn twice still makes two lists unequal.
  std::sort(faces.begin(), faces.end());
  return faces;
}

struct named_map {
  std::string name;
  std::optional<FileBytes> bytes;
};

// The real maps and the generated one.
std::vector<named_map> maps_to_compare() {
  std::vector<named_map> maps;
  // A map that cannot be had stays in the list without bytes, leaving it to the caller to skip.
  for (const char* file : real_map_names) maps.push_back({file, real_map_bytes(file)});
  maps.push_back({"generated.vxl", file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl")});
  return maps;
}

TEST(MergedMesher, DrawsExactlyTheBlockMeshersFacesWithFewerQuads) {
  for (const named_map& map : maps_to_compare()) {
    SCOPED_TRACE(map.name);
    if (!map.bytes) GTEST_SKIP() << "no " << map.name;
    test_map m;
    map_create(m.store, 512, 512, 64, map.bytes->data(), map.bytes->size());
    for (bool occlusion : {false, true}) {
      SCOPED_TRACE(occlusion ? "ambient occlusion" : "no occlusion");
      std::size_t block_quads = 0, merged_quads = 0;
      for (int cy = 0; cy < 32; ++cy)
        for (int cx = 0; cx < 32; ++cx) {
          const mesh_result blocks = m.mesh(cx, cy, false, occlusion);
          const mesh_result merged = m.mesh(cx, cy, false, occlusion, true);
          ASSERT_EQ(merged.max_height, blocks.max_height) << "chunk " << cx << "," << cy;
          // Equal unit faces mean that merging changed no position, no direction and no vertex
          // colour in this chunk, and left neither gaps nor overlaps.
          ASSERT_TRUE(unit_faces(merged) == unit_faces(blocks)) << "chunk " << cx << "," << cy;
          block_quads += blocks.quads.size();
          merged_quads += merged.quads.size();
        }
      // Fewer quads are demanded for the whole map only, because a single chunk may have nothing
      // to merge.
      EXPECT_LT(merged_quads, block_quads);
      std::printf("%s %s: %zu block quads, %zu merged\n", map.name.c_str(), occlusion ? "occlusion" : "plain",
                  block_quads, merged_quads);
    }
  }
}

// Equal block colour is not enough to merge: the shadow has to be worked out first, or the shaded
// block would vanish into the surface around it.
TEST(MergedMesher, MergesOnlyFacesOfOneFinalColour) {
  test_map m;
  // A 4 × 3 floor at height 34: one row of another colour, one block in the sun's shadow.
  for (int x = 2; x < 6; ++x)
    for (int y = 3; y < 6; ++y) m.set(x, y, 29, y == 5 ? vxl(10, 200, 10) : vxl(192, 128, 64));
  m.set(5, 2, 28, vxl(192, 128, 64));  // shades (5, 3): it sits on the diagonal towards −y and up
  const mesh_result merged = m.mesh(0, 0, false, false, true);
  // In the plane at height 35: x 2 … 4 at y 3 … 4, x 5 at y 4, (5, 3) alone (shadowed), the green
  // row, and the bottom face of the shading block.
  std::vector<int> areas;
  for (const quad& q : merged.quads)
    if (q.coords[1] == 35 && q.coords[4] == 35 && q.coords[7] == 35 && q.coords[10] == 35) areas.push_back(quad_area(q));
  // Sorting makes the check independent of the order in which the rectangles are emitted.
  std::sort(areas.begin(), areas.end());
  // The 6 is x 2 … 4 by y 3 … 4 and the 4 is the green row. The three ones are (5, 4), the
  // shadowed (5, 3) and the bottom of the shading block, so 13 unit faces lie in the plane, one
  // more than the 12 floor blocks.
  EXPECT_EQ(areas, (std::vector<int>{1, 1, 1, 4, 6}));
  EXPECT_TRUE(unit_faces(merged) == unit_faces(m.mesh(0, 0, false)));
}

// Chunk (1, 1) of a small scene for the face order: blocks on its four borders and corners, a
// tower, an overhang seen from below, and a block in the top layer.
struct ordered_mesh {
  tesselator t;
  chunk_face_order order;
  std::vector<quad> before;  // as the mesher emitted them
};

// Builds the scene, meshes it with block faces and occlusion (0), merged faces (1) or greedy
// rectangles (2), and sorts the result by direction. A copy from before the sort is kept for
// comparison.
ordered_mesh order_scene(int mesher) {
  test_map m;
  // Blocks 16 and 31 are the first and last of chunk 1 in both directions, so their outer faces
  // lie on the chunk's border planes 0 and 16.
  for (int x : {16, 31})
    for (int y : {16, 31}) m.set(x, y, 60, vxl(200, 40, 40));
  // The tower fills heights 1 to 23. The row of five added next sits at height 23 beside its top,
  // with open air below, which gives the scene downward faces.
  for (int z = 40; z < 63; ++z) m.set(24, 20, z, vxl(40, 200, 40));
  for (int x = 22; x < 27; ++x) m.set(x, 21, 40, vxl(40, 40, 200));
  // Map layer 0 is height 63, so this block's top lies at 64, the highest plane there is.
  m.set(20, 27, 0, vxl(250, 250, 250));
  map_snapshot snapshot;
  map_copy_chunk(m.store, snapshot, 16, 16);
  ordered_mesh out;
  tesselator_create(out.t, TESSELATOR_VERTEX_I16, 0);
  if (mesher == 0) chunk_mesh_blocks(snapshot, 16, 16, out.t, 1);
  if (mesher == 1) chunk_mesh_merged(snapshot, 16, 16, out.t, 0);
  if (mesher == 2) chunk_mesh_greedy(snapshot, 16, 16, out.t);
  map_copy_free(snapshot);
  // The quads are copied out first because ordering rearranges the buffers in place.
  for (std::uint32_t q = 0; q < out.t.quad_count; ++q) {
    quad one{};
    for (int i = 0; i < 12; ++i) one.coords[size_t(i)] = out.t.vertices_i16[q * 12 + std::uint32_t(i)];
    std::memcpy(one.colours.data(), &out.t.colours[q * 16], 16);
    out.before.push_back(one);
  }
  chunk_mesh_order_faces(out.t, 16, 16, out.order);
  return out;
}

// Direction (chunk_face_direction) and plane of quad q of an ordered mesh of chunk (1, 1), from its corners.
std::pair<int, int> direction_of(const tesselator& t, std::uint32_t q) {
  const std::int16_t* v = &t.vertices_i16[q * 12];
  for (int axis = 0; axis < 3; ++axis) {
    // Only the axis on which all four corners agree can be the normal's, so the others are passed
    // over.
    if (v[axis] != v[3 + axis] || v[axis] != v[6 + axis] || v[axis] != v[9 + axis]) continue;
    // The winding's normal: counter-clockwise seen from the side the face shows.
    const int origin = axis == 1 ? 0 : 16;
    const int negative = axis == 0 ? CHUNK_FACES_NX : axis == 1 ? CHUNK_FACES_BOTTOM : CHUNK_FACES_NZ;
    const glm::vec3 e1(v[3] - v[0], v[4] - v[1], v[5] - v[2]), e2(v[6] - v[0], v[7] - v[1], v[8] - v[2]);
    // Each negative direction is followed by its positive partner, so a normal pointing along the
    // axis adds 1. A top face at height 64 gives CHUNK_FACES_BOTTOM + 1 and plane 64.
    return {negative + (glm::cross(e1, e2)[axis] > 0), v[axis] - origin};
  }
  // A quad that is flat along no axis has no direction; the ordering test rejects the −1.
  return {-1, 0};
}

TEST(FaceOrder, QuadsLieByDirectionThenRankAndNoneIsLost) {
  for (int mesher : {0, 1, 2}) {
    SCOPED_TRACE(mesher);
    ordered_mesh m = order_scene(mesher);
    ASSERT_TRUE(m.order.ordered);
    ASSERT_EQ(m.t.quad_count, m.before.size());
    std::vector<quad> after;
    for (std::uint32_t q = 0; q < m.t.quad_count; ++q) {
      const auto [direction, plane] = direction_of(m.t, q);
      ASSERT_GE(direction, 0);
      // The table holds the first quad of each rank, and the next entry is where that rank ends. A
      // quad must therefore lie in the half-open range between the two, and an empty rank has
      // equal entries.
      const size_t rank = size_t(chunk_face_rank(direction, plane));
      EXPECT_GE(q, m.order.first[size_t(direction)][rank]);
      EXPECT_LT(q, m.order.first[size_t(direction)][rank + 1]);
      quad one{};
      for (int i = 0; i < 12; ++i) one.coords[size_t(i)] = m.t.vertices_i16[q * 12 + std::uint32_t(i)];
      std::memcpy(one.colours.data(), &m.t.colours[q * 16], 16);
      after.push_back(one);
    }
    // The top faces come last, so the end of their last rank has to be the number of all quads.
    EXPECT_EQ(m.order.first[CHUNK_FACES_TOP][chunk_face_order::planes], m.t.quad_count);
    auto by_value = [](const quad& a, const quad& b) {
      return std::tie(a.coords, a.colours) < std::tie(b.coords, b.colours);
    };
    // Both lists are sorted by position and colour, so the comparison shows whether the reordering
    // lost or doubled a quad or parted one from its colours.
    std::sort(after.begin(), after.end(), by_value);
    std::sort(m.before.begin(), m.before.end(), by_value);
    auto same = [](const quad& a, const quad& b) { return a.coords == b.coords && a.colours == b.colours; };
    EXPECT_TRUE(std::equal(after.begin(), after.end(), m.before.begin(), m.before.end(), same))
        << "the same quads with the same colours";
  }
}

// The runs chosen for an eye may include too much but must never leave out a face it could see.
// Each quad's distance in front of its plane is worked out here on its own and held against the
// runs.
TEST(FaceOrder, EveryFaceThatCanFaceTheEyeIsDrawn) {
  const ordered_mesh m = order_scene(0);
  struct eye_case {
    const char* name;
    glm::vec3 eye;  // world X, height, Z
  };
  // Besides ordinary views these put the eye exactly on planes, a thousandth off them, and a full
  // map width away, where rounding or a wrong clamp of the plane index would drop faces.
  const eye_case eyes[] = {
      {"inside the chunk", {24.5f, 10.5f, 25.5f}},
      {"on the chunk's corner planes", {16.0f, 3.0f, 32.0f}},
      {"on a block's planes inside", {24.0f, 23.0f, 21.0f}},
      {"just past a border", {31.999f, 4.001f, 15.999f}},
      {"under the overhang", {24.5f, 22.5f, 22.0f}},
      {"above the top layer", {20.5f, 70.0f, 27.5f}},
      {"below the bottom", {20.5f, -3.0f, 20.5f}},
      {"a map away in +x", {16.0f + 512.0f, 30.0f, 20.0f}},
      {"a map away in −z", {20.0f, 30.0f, 16.0f - 512.0f}},
  };
  const float margin = 0.01f;
  for (const eye_case& e : eyes) {
    SCOPED_TRACE(e.name);
    // The order counts planes from the chunk's corner, so the eye has to be moved into the same
    // frame.
    const glm::vec3 eye = e.eye - glm::vec3(16.0f, 0.0f, 16.0f);
    const chunk_face_runs runs = chunk_faces_facing(m.order, eye, margin);
    int drawn = 0, facing = 0;
    for (std::uint32_t q = 0; q < m.t.quad_count; ++q) {
      bool in_runs = false;
      for (int r = 0; r < runs.runs; ++r)
        in_runs = in_runs || (int(q * 4) >= runs.first[r] && int(q * 4) < runs.first[r] + runs.count[r]);
      const auto [direction, plane] = direction_of(m.t, q);
      // The directions come in pairs, X first, then Z, then height, so two comparisons are enough
      // to pick the eye's coordinate.
      const float along = direction < CHUNK_FACES_NZ ? eye.x : direction < CHUNK_FACES_BOTTOM ? eye.z : eye.y;
      // How far the eye stands in front of the face's plane.
      const float in_front = direction % 2 ? along - float(plane) : float(plane) - along;
      if (in_front > 0) {
        EXPECT_TRUE(in_runs) << "quad " << q << " faces the eye";
      }
      // Between −0.01 and 0 a face may be drawn or not, since the margin widens the choice; only
      // beyond that must it be left out.
      if (in_front < -margin) {
        EXPECT_FALSE(in_runs) << "quad " << q << " points away";
      }
      drawn += in_runs;
      facing += in_front > 0;
    }
    // Drawing everything would satisfy the check for missing faces, so each eye must also cause
    // some quads to be left out.
    EXPECT_LT(drawn, int(m.t.quad_count));
    EXPECT_GE(drawn, facing);
  }
}

}  // namespace
