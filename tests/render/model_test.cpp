// KV6 models: the loader's checks on hand-made files, the cube faces and shades of single voxels, face
// merging, the point positions, the map light, team colours drawn by real OpenGL, and the game folder's models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "base/log.h"
#include "gl_context.h"
#include "map/map.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/pass.h"

namespace {

namespace fs = std::filesystem;

// One voxel as written to a file: column (x, y), z from the top, colour 0xRRGGBB, face mask, normal index.
struct file_voxel {
  int x, y, z;
  std::uint32_t rgb;
  std::uint8_t mask;
  std::uint8_t normal = 255;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void put_f32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(out, v);
}

// A well-formed KV6 file of the given size and pivot; voxels are sorted into column order.
std::vector<std::uint8_t> kv6_file(std::uint32_t sx, std::uint32_t sy, std::uint32_t sz, glm::vec3 pivot,
                                   std::vector<file_voxel> voxels) {
  std::sort(voxels.begin(), voxels.end(),
            [](const file_voxel& a, const file_voxel& b) { return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z); });
  std::vector<std::uint8_t> out{'K', 'v', 'x', 'l'};
  put_u32(out, sx), put_u32(out, sy), put_u32(out, sz);
  put_f32(out, pivot.x), put_f32(out, pivot.y), put_f32(out, pivot.z);
  put_u32(out, std::uint32_t(voxels.size()));
  std::vector<std::uint32_t> per_x(sx, 0);
  std::vector<std::uint16_t> per_column(size_t(sx) * sy, 0);
  for (const file_voxel& v : voxels) {
    out.insert(out.end(), {std::uint8_t(v.rgb), std::uint8_t(v.rgb >> 8), std::uint8_t(v.rgb >> 16), 128});
    out.push_back(std::uint8_t(v.z)), out.push_back(std::uint8_t(v.z >> 8));
    out.push_back(v.mask), out.push_back(v.normal);
    per_x[size_t(v.x)]++;
    per_column[size_t(v.x) * sy + size_t(v.y)]++;
  }
  for (std::uint32_t c : per_x) put_u32(out, c);
  for (std::uint16_t c : per_column) out.push_back(std::uint8_t(c)), out.push_back(std::uint8_t(c >> 8));
  return out;
}

constexpr std::uint8_t all_faces = 63;

// Parses from a heap block of exactly the file's size, so a read past its end trips AddressSanitizer.
bool parse_exact(kv6_model& m, const std::vector<std::uint8_t>& bytes, float scale = 1.0f) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  return kv6_parse(m, copy.get(), bytes.size(), scale);
}

std::uint32_t quad_colour(const tesselator& t, std::uint32_t quad) {
  std::uint32_t c;
  std::memcpy(&c, &t.colours[size_t(quad) * 16], 4);
  return c;
}

std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16; }

// Log lines written while the fixture runs, read from a log file of its own.
class Kv6Log : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::path(::testing::TempDir()) / ("cobalite_kv6_" + std::to_string(getpid()) + ".log");
    fs::remove(path_);
    log_level = LOG_LEVEL_INFO;
    log_open_file(path_.c_str());
  }
  void TearDown() override {
    log_close_file();
    fs::remove(path_);
  }
  std::vector<std::string> lines() {
    log_close_file();
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    fs::remove(path_);
    log_open_file(path_.c_str());
    return out;
  }
  fs::path path_;
};

using Kv6Loader = Kv6Log;

TEST_F(Kv6Loader, ReadsPositionsHeightsPivotAndColour) {
  kv6_model m;
  ASSERT_TRUE(parse_exact(m, kv6_file(2, 3, 4, {1.0f, 1.5f, 3.0f},
                                      {{1, 2, 0, 0x102030, 16, 7}, {1, 2, 3, 0x405060, 32, 9}, {0, 1, 1, 0, 1, 255}}),
                          0.5f));
  EXPECT_EQ(m.voxel_count, 3u);
  EXPECT_EQ(m.size_x, 2);
  EXPECT_EQ(m.size_y, 3);
  EXPECT_EQ(m.size_z, 4);
  EXPECT_FLOAT_EQ(m.pivot_x, 1.0f);
  EXPECT_FLOAT_EQ(m.pivot_y, 1.5f);
  EXPECT_FLOAT_EQ(m.pivot_height, 1.0f);
  EXPECT_FLOAT_EQ(m.scale, 0.5f);
  ASSERT_EQ(m.voxels.size(), 3u);
  // File order: x, then y, then height descending (z from the top ascending).
  EXPECT_EQ(m.voxels[0].x, 0);
  EXPECT_EQ(m.voxels[0].y, 1);
  EXPECT_EQ(m.voxels[0].height, 2);
  EXPECT_EQ(m.voxels[1].height, 3);
  EXPECT_EQ(m.voxels[2].height, 0);
  EXPECT_EQ(m.voxels[1].colour, 0x07102030u);
  EXPECT_EQ(m.voxels[1].faces, 16);
  EXPECT_EQ(kv6_find(m, 1, 2, 0), 2);
  EXPECT_EQ(kv6_find(m, 1, 2, 3), 1);
  EXPECT_EQ(kv6_find(m, 1, 2, 1), -1);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Kv6Loader, WrongMagicLoadsEmptyAndLogsOnce) {
  std::vector<std::uint8_t> bytes = kv6_file(1, 1, 1, {}, {{0, 0, 0, 0x808080, all_faces}});
  bytes[0] = 'k';
  kv6_model m;
  EXPECT_FALSE(parse_exact(m, bytes));
  EXPECT_EQ(m.voxel_count, 0u);
  EXPECT_EQ(m.size_x + m.size_y + m.size_z, 0);
  const std::vector<std::string> log = lines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("ERROR"), std::string::npos);
  EXPECT_NE(log[0].find("Data not in kv6 format"), std::string::npos);
}

// Files whose counts do not fit their length or each other: each is refused with one line and
// never read beyond its end (the bytes sit in a block of exactly their size).
TEST_F(Kv6Loader, RefusesMalformedFilesWithoutReadingPastThem) {
  const std::vector<std::uint8_t> good =
      kv6_file(2, 2, 4, {1, 1, 2}, {{0, 0, 0, 0x112233, all_faces}, {0, 0, 2, 0x112233, 32}, {1, 1, 3, 0, 8}});
  const size_t per_x_at = 32 + 3 * 8, per_column_at = per_x_at + 2 * 4;
  auto with_u32 = [&](size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = std::uint8_t(v >> (8 * i));
    return b;
  };
  auto with_u16 = [&](size_t at, std::uint16_t v) {
    std::vector<std::uint8_t> b = good;
    b[at] = std::uint8_t(v), b[at + 1] = std::uint8_t(v >> 8);
    return b;
  };
  auto cut = [&](size_t length) { return std::vector<std::uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(length)); };
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"magic only", cut(4)},
      {"header cut", cut(31)},
      {"voxels cut", cut(32 + 8 * 2)},
      {"per-x counts cut", cut(per_x_at + 5)},
      {"per-column counts cut by one byte", cut(good.size() - 1)},
      {"voxel count far beyond the file", with_u32(28, 0xFFFFFFFFu)},
      {"voxel count one more than the columns hold", with_u32(28, 4)},
      {"voxel count one less than the columns hold", with_u32(28, 2)},
      {"size x beyond 16 bits", with_u32(4, 0x10002)},
      {"size z beyond the mesh coordinates", with_u32(12, 0x8000)},
      {"sizes whose product overflows", with_u32(8, 0xFFFFFFFFu)},
      {"size x larger than the counts present", with_u32(4, 3)},
      {"column count above the voxel count", with_u16(per_column_at, 7)},
      {"per-x count disagrees with its columns", with_u32(per_x_at, 1)},
      {"voxel below the model's height", with_u16(32 + 2 * 8 + 4, 4)},
      {"column not ordered from the top", with_u16(32 + 1 * 8 + 4, 0)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    kv6_model m;
    EXPECT_FALSE(parse_exact(m, bytes));
    EXPECT_EQ(m.voxel_count, 0u);
    EXPECT_TRUE(m.voxels.empty());
    const std::vector<std::string> log = lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Data not in kv6 format"), std::string::npos);
  }
  kv6_model m;
  EXPECT_TRUE(parse_exact(m, good));
  std::vector<std::uint8_t> trailing = good;
  trailing.insert(trailing.end(), {'S', 'P', 'a', 'l'});
  EXPECT_TRUE(parse_exact(m, trailing)) << "bytes after the counts (a palette) are allowed";
  EXPECT_TRUE(lines().empty());
}

TEST_F(Kv6Loader, OversizedModelDrawsNothing) {
  kv6_model m;
  ASSERT_TRUE(parse_exact(m, kv6_file(4, 1, 30, {}, {{0, 0, 0, 0x808080, all_faces}}), 0.1f));
  kv6_check_size(m, 3.0f);
  EXPECT_EQ(m.voxel_count, 1u);
  kv6_check_size(m, 2.9f);
  EXPECT_EQ(m.voxel_count, 0u);
  const std::vector<std::string> log = lines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Model dimensions too large"), std::string::npos);
}

TEST(Kv6Cubes, SingleVoxelGivesSixShadedFacesInOrder) {
  kv6_model m;
  ASSERT_TRUE(parse_exact(m, kv6_file(1, 1, 1, {}, {{0, 0, 0, 0xC08040, all_faces, 255}})));
  kv6_cube_meshes meshes = kv6_build_cubes(m, false);
  ASSERT_EQ(meshes.main.quad_count, 6u);
  EXPECT_EQ(meshes.team.quad_count, 0u);
  // top, bottom, −y, +y, −x, +x with 1.0, 0.6, 0.95, 0.9, 0.85, 0.8; alpha 0.
  const std::uint32_t expected[6] = {rgb(192, 128, 64), rgb(115, 76, 38), rgb(182, 121, 60),
                                     rgb(172, 115, 57), rgb(163, 108, 54), rgb(153, 102, 51)};
  for (std::uint32_t q = 0; q < 6; ++q) EXPECT_EQ(quad_colour(meshes.main, q), expected[q]) << "quad " << q;
  // Each quad lies on its face: the constant coordinate of its four corners (x, height, y).
  const int axis[6] = {1, 1, 2, 2, 0, 0}, value[6] = {1, 0, 0, 1, 0, 1};
  for (int q = 0; q < 6; ++q)
    for (int corner = 0; corner < 4; ++corner)
      EXPECT_EQ(meshes.main.vertices_i16[size_t(q * 12 + corner * 3 + axis[q])], value[q]) << "quad " << q;
  // Normal 255 is (0, 0, 1) in the file's axes (z down): straight down in the model.
  EXPECT_EQ(meshes.main.normals[0], 0);
  EXPECT_EQ(meshes.main.normals[1], -128);
  EXPECT_EQ(meshes.main.normals[2], 0);
}

TEST(Kv6Cubes, ColourZeroGoesToTheTeamMeshInWhiteAndTintedModelsAreWhite) {
  kv6_model m;
  ASSERT_TRUE(parse_exact(m, kv6_file(2, 1, 1, {}, {{0, 0, 0, 0, 16}, {1, 0, 0, 0x204060, 16 | 32}})));
  kv6_cube_meshes meshes = kv6_build_cubes(m, false);
  ASSERT_EQ(meshes.team.quad_count, 1u);
  EXPECT_EQ(quad_colour(meshes.team, 0), rgb(255, 255, 255));
  ASSERT_EQ(meshes.main.quad_count, 2u);
  EXPECT_EQ(quad_colour(meshes.main, 0), rgb(0x20, 0x40, 0x60));
  m.tinted = 1;
  meshes = kv6_build_cubes(m, false);
  EXPECT_EQ(quad_colour(meshes.main, 1), rgb(153, 153, 153));
}

TEST(Kv6Cubes, GreedyMergesEqualFacesOnly) {
  kv6_model m;
  // A 2 × 2 slab of equal tops, and a third column of another colour beside it.
  ASSERT_TRUE(parse_exact(m, kv6_file(3, 2, 1, {},
                                      {{0, 0, 0, 0x808080, 16}, {0, 1, 0, 0x808080, 16}, {1, 0, 0, 0x808080, 16},
                                       {1, 1, 0, 0x808080, 16}, {2, 0, 0, 0x404040, 16}})));
  EXPECT_EQ(kv6_build_cubes(m, false).main.quad_count, 5u);
  kv6_cube_meshes greedy = kv6_build_cubes(m, true);
  ASSERT_EQ(greedy.main.quad_count, 2u);
  const std::vector<std::int16_t> top(greedy.main.vertices_i16.begin(), greedy.main.vertices_i16.begin() + 12);
  EXPECT_EQ(top, (std::vector<std::int16_t>{0, 1, 0, 0, 1, 2, 2, 1, 2, 2, 1, 0}));
  // A column of three −x faces merges downwards into one quad of height 3.
  ASSERT_TRUE(parse_exact(m, kv6_file(1, 1, 3, {}, {{0, 0, 0, 0x11, 1}, {0, 0, 1, 0x11, 1}, {0, 0, 2, 0x11, 1}})));
  greedy = kv6_build_cubes(m, true);
  ASSERT_EQ(greedy.main.quad_count, 1u);
  EXPECT_EQ(greedy.main.vertices_i16[1], 0);  // h + 1 − a with h = 2, a = 3
  EXPECT_EQ(greedy.main.vertices_i16[7], 3);
}

// Merged meshes join faces of one direction only where they light the same: equal colour and
// equal normal (greedy: colour alone); tinted models compare normals only; team-coloured quads
// are white with alpha 255, the others keep the cube meshes' shades with alpha 0.
TEST(Kv6Merged, MergesFacesThatLightTheSame) {
  struct merge_case {
    const char* name;
    std::vector<file_voxel> voxels;  // a 2 × 2 slab of tops at height 0
    bool tinted;
    kv6_merging merging;
    std::uint32_t top_quads;
  };
  auto slab = [](std::uint32_t c1, std::uint8_t n1, std::uint32_t c2, std::uint8_t n2) {
    return std::vector<file_voxel>{{0, 0, 0, c1, 16, n1}, {0, 1, 0, c1, 16, n1}, {1, 0, 0, c2, 16, n2},
                                   {1, 1, 0, c2, 16, n2}};
  };
  const merge_case cases[] = {
      {"one colour, one normal", slab(0x808080, 7, 0x808080, 7), false, kv6_merging::lighting, 1},
      {"one colour, two normals", slab(0x808080, 7, 0x808080, 9), false, kv6_merging::lighting, 2},
      {"two normals, by colour", slab(0x808080, 7, 0x808080, 9), false, kv6_merging::colour, 1},
      {"two colours, one normal", slab(0x808080, 7, 0x404040, 7), false, kv6_merging::lighting, 2},
      {"two colours tinted, one normal", slab(0x808080, 7, 0x404040, 7), true, kv6_merging::lighting, 1},
      {"team and own colour tinted", slab(0, 7, 0x404040, 7), true, kv6_merging::lighting, 2},
      {"one colour, one normal, every face alone", slab(0x808080, 7, 0x808080, 7), false, kv6_merging::none, 4},
      {"two normals, lit per cell", slab(0x808080, 7, 0x808080, 9), false, kv6_merging::cells, 1},
      {"two colours, coloured per cell", slab(0x808080, 7, 0x404040, 9), false, kv6_merging::cells, 1},
      {"team and own colour, coloured per cell", slab(0, 7, 0x404040, 9), false, kv6_merging::cells, 1},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    kv6_model m;
    ASSERT_TRUE(parse_exact(m, kv6_file(2, 2, 1, {}, c.voxels)));
    m.tinted = c.tinted;
    const kv6_merged_mesh merged = kv6_build_merged(m, c.merging);
    EXPECT_EQ(merged.runs[0].face, KV6_FACE_TOP);
    EXPECT_EQ(merged.runs[0].count, c.top_quads);
    EXPECT_EQ(merged.quads.quad_count, c.top_quads);
    for (std::uint32_t q = 0; q < merged.quads.quad_count; ++q) {
      const std::uint32_t colour = quad_colour(merged.quads, q);
      const bool team = (colour >> 24) == 255;
      EXPECT_TRUE(colour >> 24 == 0 || team);
      if (team || c.tinted) {
        EXPECT_EQ(colour & 0xFFFFFF, rgb(255, 255, 255));
      }
    }
  }
}

// Meshes coloured and lit per cell join the faces of one plane whatever their colours and normals,
// and their quads carry their faces' own normals (the fragments find each voxel by stepping half a
// voxel in) and, in the red byte of their colour, their direction's place in the face order (which
// gives the fragments the face's shade).
TEST(Kv6Merged, CellMeshesJoinWholePlanesAndCarryFaceNormalsAndOrder) {
  std::vector<file_voxel> row;
  for (int x = 0; x < 10; ++x) row.push_back({x, 0, 0, x % 3 ? 0x808080u : 0x102030u * std::uint32_t(x), all_faces, std::uint8_t(x)});
  kv6_model m;
  ASSERT_TRUE(parse_exact(m, kv6_file(10, 1, 1, {}, row)));
  const kv6_merged_mesh merged = kv6_build_merged(m, kv6_merging::cells);
  // Top, bottom, −y and +y: the whole row in one quad; −x and +x: each voxel's in its own plane.
  const std::uint32_t expected[6] = {1, 1, 1, 1, 10, 10};
  const std::array<std::int8_t, 3> normals[6] = {{0, 127, 0}, {0, -127, 0}, {0, 0, -127},
                                                 {0, 0, 127},  {-127, 0, 0}, {127, 0, 0}};
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(merged.runs[k].count, expected[k]);
    for (std::uint32_t q = merged.runs[k].first; q < merged.runs[k].first + merged.runs[k].count; ++q) {
      EXPECT_EQ(quad_colour(merged.quads, q), std::uint32_t(k));
      for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(merged.quads.normals[(q * 4 + v) * 3 + c], normals[k][c]);
    }
  }
}

// The cell texture holds each voxel's colour as drawn (white for a tinted model's own voxels, 0
// for team-coloured ones) and its normal index, at (x, height, y) with x fastest; empty cells are 0.
TEST(Kv6Merged, CellTexelsHoldColourAsDrawnAndNormalIndex) {
  struct texel_case {
    const char* name;
    std::uint32_t rgb;
    bool tinted;
    std::array<std::uint8_t, 4> texel;
  };
  const texel_case cases[] = {
      {"own colour", 0xC08040, false, {0xC0, 0x80, 0x40, 17}},
      {"team colour", 0, false, {0, 0, 0, 17}},
      {"own colour, tinted", 0xC08040, true, {255, 255, 255, 17}},
      {"team colour, tinted", 0, true, {0, 0, 0, 17}},
  };
  for (const texel_case& c : cases) {
    SCOPED_TRACE(c.name);
    kv6_model m;
    // A 3 × 2 × 2 box with the voxel at x 2, y 1, file z 0 (height 1).
    ASSERT_TRUE(parse_exact(m, kv6_file(3, 2, 2, {}, {{2, 1, 0, c.rgb, all_faces, 17}})));
    m.tinted = c.tinted;
    const std::vector<std::uint8_t> texels = kv6_cell_texels(m);
    ASSERT_EQ(texels.size(), 3u * 2u * 2u * 4u);
    const std::size_t at = ((1 * 2 + 1) * 3 + 2) * 4;  // (y × heights + height) × width + x
    for (std::size_t i = 0; i < texels.size(); ++i) {
      const std::uint8_t want = i >= at && i < at + 4 ? c.texel[i - at] : 0;
      EXPECT_EQ(int(texels[i]), int(want)) << "byte " << i;
    }
  }
}

// The merged mesh holds the cube mesh's faces, one direction after the other in the cube order,
// each run knowing the planes its faces lie in.
TEST(Kv6Merged, RunsByDirectionWithTheirPlanes) {
  kv6_model m;
  ASSERT_TRUE(parse_exact(m, kv6_file(3, 1, 2, {}, {{0, 0, 1, 0xC08040, all_faces, 255}, {2, 0, 0, 0, all_faces, 255}})));
  const kv6_merged_mesh merged = kv6_build_merged(m, kv6_merging::lighting);
  const kv6_cube_meshes cubes = kv6_build_cubes(m, false);
  ASSERT_EQ(merged.quads.quad_count, cubes.main.quad_count + cubes.team.quad_count);
  // Voxel (0, 0, height 0) and voxel (2, 0, height 1).
  struct run_case {
    std::uint8_t face;
    int plane_min, plane_max;
    std::vector<std::uint32_t> plane_first;  // where each plane's quads start, then the count
  };
  const run_case expected[6] = {{KV6_FACE_TOP, 1, 2, {0, 1, 2}},        {KV6_FACE_BOTTOM, 0, 1, {0, 1, 2}},
                                {KV6_FACE_MINUS_Y, 0, 0, {0, 2}},       {KV6_FACE_PLUS_Y, 1, 1, {0, 2}},
                                {KV6_FACE_MINUS_X, 0, 2, {0, 1, 1, 2}}, {KV6_FACE_PLUS_X, 1, 3, {0, 1, 1, 2}}};
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(merged.runs[k].face, expected[k].face);
    EXPECT_EQ(merged.runs[k].first, k * 2);
    EXPECT_EQ(merged.runs[k].count, 2u);
    EXPECT_EQ(merged.runs[k].plane_min, expected[k].plane_min);
    EXPECT_EQ(merged.runs[k].plane_max, expected[k].plane_max);
    EXPECT_EQ(merged.runs[k].plane_first, expected[k].plane_first);
  }
  // The first quad of the top run is the cube mesh's top face of the first voxel, shade and all.
  EXPECT_EQ(quad_colour(merged.quads, 0), quad_colour(cubes.main, 0));
  EXPECT_EQ(std::vector<std::int16_t>(merged.quads.vertices_i16.begin(), merged.quads.vertices_i16.begin() + 12),
            std::vector<std::int16_t>(cubes.main.vertices_i16.begin(), cubes.main.vertices_i16.begin() + 12));
}

// Which runs an eye can see: a run is left out only when the eye is more than the margin behind
// all of its planes; neighbouring runs drawn make one range.
TEST(Kv6Merged, RunsFacingTheEye) {
  std::array<kv6_face_run, 6> runs{};
  const std::uint8_t faces[6] = {KV6_FACE_TOP, KV6_FACE_BOTTOM, KV6_FACE_MINUS_Y,
                                 KV6_FACE_PLUS_Y, KV6_FACE_MINUS_X, KV6_FACE_PLUS_X};
  for (std::uint32_t k = 0; k < 6; ++k) runs[k] = {faces[k], k * 10, 10, 2, 8, {}};  // not known by plane
  struct eye_case {
    const char* name;
    glm::vec3 eye;
    float margin;
    std::vector<int> first, count;  // vertices
  };
  const eye_case cases[] = {
      {"above, in front of -y, beyond +x", {20, 20, -5}, 0.1f, {0, 80, 200}, {40, 40, 40}},
      {"inside the box sees all", {5, 5, 5}, 0.1f, {0}, {240}},
      {"below, beyond +y, before -x", {-5, -5, 20}, 0.1f, {40, 120}, {40, 80}},
      {"just behind the lowest top plane, within the margin", {-5, 1.95f, 20}, 0.1f, {0, 120}, {80, 80}},
      {"further behind it", {-5, 1.8f, 20}, 0.1f, {40, 120}, {40, 80}},
  };
  for (const eye_case& c : cases) {
    SCOPED_TRACE(c.name);
    const kv6_visible_runs v = kv6_runs_facing(runs, c.eye, c.margin);
    EXPECT_EQ(std::vector<int>(v.first, v.first + v.runs), c.first);
    EXPECT_EQ(std::vector<int>(v.count, v.count + v.runs), c.count);
  }
  const kv6_visible_runs all = kv6_runs_all(runs);
  EXPECT_EQ(all.runs, 1);
  EXPECT_EQ(all.quads, 60u);
}

// Runs known by plane leave out the quads of the planes the eye lies behind: an eye between the
// planes of the top and bottom runs sees the tops below it and the bottoms above it.
TEST(Kv6Merged, RunsFacingTheEyeLeaveOutThePlanesBehindIt) {
  std::array<kv6_face_run, 6> runs{};
  const std::uint8_t faces[6] = {KV6_FACE_TOP, KV6_FACE_BOTTOM, KV6_FACE_MINUS_Y,
                                 KV6_FACE_PLUS_Y, KV6_FACE_MINUS_X, KV6_FACE_PLUS_X};
  // Ten quads in each run, on planes 2 … 8: 1, 2, 1, 2, 2, 1 and 1 of them.
  for (std::uint32_t k = 0; k < 6; ++k) runs[k] = {faces[k], k * 10, 10, 2, 8, {0, 1, 3, 4, 6, 8, 9, 10}};
  struct eye_case {
    const char* name;
    float height;  // the eye is beyond −y and −x (whose runs it sees whole), before +y and +x
    std::vector<int> first, count;  // vertices; ranges that meet are one
  };
  const eye_case cases[] = {
      // Tops of planes 2 … 5 (quads 0 … 5); bottoms of planes 6 … 8 (quads 16 … 19), then −y.
      {"between planes 5 and 6", 5.5f, {0, 64, 160}, {24, 56, 40}},
      {"within the margin above plane 6, its tops too", 5.95f, {0, 64, 160}, {32, 56, 40}},
      {"within the margin below plane 5, its bottoms too", 5.05f, {0, 56, 160}, {24, 64, 40}},
      {"above every plane: every top, no bottom", 9.0f, {0, 80, 160}, {40, 40, 40}},
      {"below every plane: every bottom, no top", 1.0f, {40, 160}, {80, 40}},
      {"on the lowest plane: its tops within the margin", 2.0f, {0, 40, 160}, {4, 80, 40}},
  };
  for (const eye_case& c : cases) {
    SCOPED_TRACE(c.name);
    const kv6_visible_runs v = kv6_runs_facing(runs, {-5.0f, c.height, -5.0f}, 0.1f);
    EXPECT_EQ(std::vector<int>(v.first, v.first + v.runs), c.first);
    EXPECT_EQ(std::vector<int>(v.count, v.count + v.runs), c.count);
    int quads = 0;
    for (int n : c.count) quads += n / 4;
    EXPECT_EQ(v.quads, std::uint32_t(quads));
  }
}

TEST(Kv6Points, PlacesVoxelsAroundThePivot) {
  kv6_model m;
  // Pivot z 1.0 from the top of a height-3 model: pivot height 2.0.
  ASSERT_TRUE(parse_exact(m, kv6_file(2, 2, 3, {1.5f, 1.0f, 1.0f}, {{0, 0, 2, 0x112233, 16}, {1, 1, 0, 0, 16}}),
                          0.1f));
  ASSERT_FLOAT_EQ(m.pivot_height, 2.0f);
  const kv6_point_meshes p = kv6_build_points(m);
  ASSERT_EQ(p.main.count(), 1u);
  ASSERT_EQ(p.team.count(), 1u);
  EXPECT_NEAR(p.main.positions[0], -0.1f, 1e-6f);
  EXPECT_NEAR(p.main.positions[1], -0.15f, 1e-6f);
  EXPECT_NEAR(p.main.positions[2], -0.05f, 1e-6f);
  EXPECT_EQ(std::vector<std::uint8_t>(p.main.colours.begin(), p.main.colours.end()),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 255}));
}

TEST(Kv6Light, AboveTheMapAndUnderABlock) {
  REQUIRE_GL();
  map_init();
  EXPECT_FLOAT_EQ(kv6_light_value(100, 63, 100), 0.5f);  // one sample, above the map
  EXPECT_FLOAT_EQ(kv6_light_value(-1, 10, 100), 0.5f);
  EXPECT_FLOAT_EQ(kv6_light_value(100, 64, 100), 0.5f);
  EXPECT_FLOAT_EQ(kv6_light_value(100, 10, 100), 0.5f);
  // World block (x, 11, z − 1) is map (x, z − 1, 63 − 11).
  map_global_set(100, 99, 52, 0x808080);
  EXPECT_FLOAT_EQ(kv6_light_value(100, 10, 100), 0.5f * 109.0f / 127.0f);
  kv6_light_at(100, 10, 100);
  float ambient[4], diffuse[4];
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  EXPECT_FLOAT_EQ(ambient[0], 0.5f * 109.0f / 127.0f);
  EXPECT_FLOAT_EQ(diffuse[2], 0.5f * 109.0f / 127.0f);
  EXPECT_FLOAT_EQ(ambient[3], 1.0f);
  map_init();
}

// Real drawing: one unit voxel filling the middle of an orthographic view, read back from the frame.
class Kv6Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gl_context_ready()) GTEST_SKIP() << "no OpenGL context";
    settings_reset();
    glViewport(0, 0, 800, 600);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    matrices.projection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -10.0f, 10.0f);
    matrices.view = glm::mat4(1.0f);
    matrices.model = glm::mat4(1.0f);
    matrix_upload_projection();
    matrix_upload();
    const float towards_viewer[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, towards_viewer);
    render_hooks.kv6_team_colour = [](int team) { return team == 0 ? std::array<std::uint8_t, 3>{200, 0, 0}
                                                      : std::array<std::uint8_t, 3>{0, 200, 0}; };
    const float light[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
  }
  void TearDown() override { render_hooks.kv6_team_colour = nullptr; }

  // The pixel in the middle after drawing `m` with `team` over a blue background.
  rgba draw_centre(kv6_model& m, int team, const std::string& artifact) {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kv6_draw(m, team);
    const frame_pixels frame = gl_read_frame();
    gl_save_artifact(frame, artifact);
    return frame.at(400, 300);
  }

  // One voxel of `colour` with all faces, centred on the origin (pivot in its middle).
  static kv6_model unit_voxel(std::uint32_t colour) {
    kv6_model m;
    EXPECT_TRUE(parse_exact(m, kv6_file(1, 1, 1, {0.5f, 0.5f, 0.5f}, {{0, 0, 0, colour, all_faces, 100}})));
    return m;
  }
};

TEST_F(Kv6Draw, ColourZeroTakesTheTeamColourAndNoTeamIsBlack) {
  // Cubes (merged meshes through the model program, and the fixed pipeline's cube meshes),
  // points through the shader, and points on the fixed pipeline (no buffer objects).
  const int buffers = render_switches.mesh_buffer_objects_available;
  const char* const names[4] = {"cubes", "fixed cubes", "points", "fixed points"};
  for (int mode = 0; mode < 4; ++mode) {
    const int points = mode > 1;
    SCOPED_TRACE(names[mode]);
    settings.voxlap_models = points;
    render_switches.kv6_merged_models = mode != 1;
    render_switches.mesh_buffer_objects_available = mode == 3 ? 0 : buffers;
    kv6_model m = unit_voxel(0);
    const rgba red = draw_centre(m, 0, "kv6_team0_mode" + std::to_string(mode));
    EXPECT_GT(red.r, 20);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    const rgba green = draw_centre(m, 1, "kv6_team1");
    EXPECT_GT(green.g, 20);
    EXPECT_EQ(green.r, 0);
    EXPECT_EQ(green.b, 0);
    for (int team : {255, -1}) {
      const rgba black = draw_centre(m, team, "kv6_no_team");
      EXPECT_EQ(black.r + black.g + black.b, 0) << "team " << team;
    }
    kv6_release(m);
    EXPECT_EQ(m.built, 0);
  }
  render_switches.kv6_merged_models = 1;
  render_switches.mesh_buffer_objects_available = buffers;
}

TEST_F(Kv6Draw, OwnColourAndTintBothPaths) {
  for (int mode = 0; mode < 3; ++mode) {
    const int points = mode == 2;
    SCOPED_TRACE(mode == 0 ? "cubes" : mode == 1 ? "fixed cubes" : "points");
    settings.voxlap_models = points;
    render_switches.kv6_merged_models = mode != 1;
    kv6_model m = unit_voxel(0x00C000);  // green in the file's colour word
    const rgba own = draw_centre(m, 0, "kv6_own_colour");
    EXPECT_GT(own.g, 20);
    EXPECT_EQ(own.r, 0);
    EXPECT_EQ(own.b, 0);
    kv6_release(m);
    m.tinted = 1;
    m.tint = {1.0f, 0.0f, 0.0f};
    const rgba tinted = draw_centre(m, 0, "kv6_tinted");
    EXPECT_GT(tinted.r, 20);
    EXPECT_EQ(tinted.g, 0);
    EXPECT_EQ(tinted.b, 0);
    kv6_release(m);
  }
  render_switches.kv6_merged_models = 1;
  EXPECT_EQ(matrix_depth(), 0);
}

TEST(Kv6GameFolder, TheTwentyOneModelsLoadWithinTheirLimits) {
  const fs::path previous = fs::current_path();
  fs::current_path(COBALITE_GAME_DIR);
  kv6_init();
  fs::current_path(previous);
  for (const kv6_table_entry& entry : kv6_models) {
    SCOPED_TRACE(entry.path);
    EXPECT_GT(entry.model->voxel_count, 0u);
    EXPECT_FLOAT_EQ(entry.model->scale, entry.scale);
    const kv6_cube_meshes cubes = kv6_build_cubes(*entry.model, false);
    EXPECT_GT(cubes.main.quad_count + cubes.team.quad_count, 0u);
    EXPECT_LE(kv6_build_cubes(*entry.model, true).main.quad_count, cubes.main.quad_count);
  }
  EXPECT_EQ(models.block.tinted, 1);
  EXPECT_EQ(model_tracer_by_weapon[2], &models.shotguntracer);
  EXPECT_EQ(model_casing_by_weapon[1], &models.smgcasing);
}

}  // namespace

namespace {

// Every model of the game folder in a 7 × 3 grid, each scaled to about the same size, in both drawing
// paths; kept as pictures, and each grid cell must show its model.
TEST_F(Kv6Draw, GameFolderModelsInBothPaths) {
  const fs::path previous = fs::current_path();
  fs::current_path(COBALITE_GAME_DIR);
  kv6_init();
  fs::current_path(previous);
  matrices.projection = glm::perspective(glm::radians(60.0f), 800.0f / 600.0f, 0.1f, 100.0f);
  matrices.view = glm::lookAt(glm::vec3(0, 0, 12), glm::vec3(0), glm::vec3(0, 1, 0));
  matrix_upload_projection();
  const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
  matrices.model = glm::mat4(1.0f);
  matrix_upload();
  glLightfv(GL_LIGHT0, GL_POSITION, light_position);
  glEnable(GL_CULL_FACE);
  for (int points = 0; points < 2; ++points) {
    SCOPED_TRACE(points ? "points" : "cubes");
    settings.voxlap_models = points;
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::vector<glm::vec3> centres;
    for (size_t i = 0; i < kv6_models.size(); ++i) {
      kv6_model& m = *kv6_models[i].model;
      kv6_release(m);
      const glm::vec3 centre(-7.5f + 2.5f * float(i % 7), 3.0f - 3.0f * float(i / 7), 0.0f);
      centres.push_back(centre);
      const float largest = float(std::max({m.size_x, m.size_y, m.size_z})) * m.scale;
      matrices.model = glm::translate(glm::mat4(1.0f), centre);
      matrices.model = glm::scale(matrices.model, glm::vec3(2.0f / largest));
      matrices.model = glm::rotate(matrices.model, 0.6f, glm::vec3(0, 1, 0));
      matrices.model = glm::rotate(matrices.model, 0.3f, glm::vec3(1, 0, 0));
      matrix_upload();
      kv6_draw(m, int(i % 2));
    }
    const frame_pixels frame = gl_read_frame();
    gl_save_artifact(frame, points ? "kv6_game_models_points" : "kv6_game_models_cubes");
    for (size_t i = 0; i < centres.size(); ++i) {
      const glm::vec4 clip = matrices.projection * matrices.view * glm::vec4(centres[i], 1.0f);
      const int x = int((clip.x / clip.w * 0.5f + 0.5f) * 800), y = int((0.5f - clip.y / clip.w * 0.5f) * 600);
      int drawn = 0;
      for (int dy = -40; dy <= 40; dy += 2)
        for (int dx = -40; dx <= 40; dx += 2) {
          const rgba c = frame.at(std::clamp(x + dx, 0, 799), std::clamp(y + dy, 0, 599));
          drawn += !(c.r == 0 && c.g == 0 && c.b == 255);
        }
      EXPECT_GT(drawn, 10) << kv6_models[i].path;
    }
    for (const kv6_table_entry& entry : kv6_models) kv6_release(*entry.model);
  }
  matrices.model = glm::mat4(1.0f);
}

}  // namespace

namespace {

// Starts a frame of the model comparisons: no model turn, the sun from above and behind, a blue
// background and the quad count at zero.
void start_model_frame() {
  matrices.model = glm::mat4(1.0f);
  matrix_upload();
  const float sun[4] = {0.0f, -1.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  render_stats.kv6_drawn_quads = 0;
}

// The merged meshes of the model program draw the cube meshes' picture: every model of the game
// folder, turned several ways, near and far, lit from the map's sun direction with each team and
// no team, with and without face merging by colour alone. Models only touch the background, so
// the pictures may differ only by rounding of the light (a level or two) and along edges where
// a merged face meets its neighbours' corners; frames and differences are kept.
TEST_F(Kv6Draw, MergedMeshesDrawTheCubeMeshesPicture) {
  const fs::path previous = fs::current_path();
  fs::current_path(COBALITE_GAME_DIR);
  kv6_init();
  fs::current_path(previous);
  models.block.tint = {0.8f, 0.3f, 0.1f};
  render_hooks.kv6_team_colour = [](int team) {
    return team == 0 ? std::array<std::uint8_t, 3>{40, 80, 230} : std::array<std::uint8_t, 3>{40, 200, 60};
  };
  matrices.projection = glm::perspective(glm::radians(60.0f), 800.0f / 600.0f, 0.1f, 400.0f);
  matrix_upload_projection();
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  struct view_case {
    const char* name;
    float distance;  // of the camera from the grid
    glm::vec3 turn;  // yaw, pitch, roll of every model
    int greedy;
    int glsl_130 = 1;  // the cell program's spelling
  };
  const view_case views[] = {
      {"near", 12.0f, {0.6f, 0.3f, 0.0f}, 0},       {"near_from_below", 12.0f, {2.4f, -0.9f, 0.2f}, 0},
      {"near_behind", 12.0f, {3.7f, 0.5f, -0.3f}, 0}, {"far", 150.0f, {1.1f, 0.2f, 0.1f}, 0},
      {"near_greedy", 12.0f, {0.6f, 0.3f, 0.0f}, 1}, {"near_glsl_110", 12.0f, {0.6f, 0.3f, 0.0f}, 0, 0},
      {"far_glsl_110", 150.0f, {1.1f, 0.2f, 0.1f}, 0, 0},
  };
  const float a_light[4] = {0.4f, 0.4f, 0.4f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, a_light);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, a_light);
  std::uint64_t quads[2] = {0, 0};
  for (const view_case& view : views) {
    SCOPED_TRACE(view.name);
    settings.greedy_meshing = view.greedy;
    render_switches.kv6_cells_glsl_130 = view.glsl_130;
    matrices.view = glm::lookAt(glm::vec3(0, 0, view.distance), glm::vec3(0), glm::vec3(0, 1, 0));
    frame_pixels frames[2];
    for (int merged : {0, 1}) {
      render_switches.kv6_merged_models = merged;
      start_model_frame();
      const float spread = view.distance / 12.0f;
      for (size_t i = 0; i < kv6_models.size(); ++i) {
        kv6_model& m = *kv6_models[i].model;
        kv6_release(m);
        const glm::vec3 centre = glm::vec3(-7.5f + 2.5f * float(i % 7), 3.0f - 3.0f * float(i / 7), 0.0f) * spread;
        const float largest = float(std::max({m.size_x, m.size_y, m.size_z})) * m.scale;
        matrices.model = glm::translate(glm::mat4(1.0f), centre);
        matrices.model = glm::scale(matrices.model, glm::vec3(2.0f * spread / largest));
        matrices.model = glm::rotate(matrices.model, view.turn.x, glm::vec3(0, 1, 0));
        matrices.model = glm::rotate(matrices.model, view.turn.y, glm::vec3(1, 0, 0));
        matrices.model = glm::rotate(matrices.model, view.turn.z, glm::vec3(0, 0, 1));
        matrix_upload();
        kv6_draw(m, int(i % 3) == 2 ? 255 : int(i % 3));
        EXPECT_EQ(m.built_merged, merged) << kv6_models[i].path;
      }
      frames[merged] = gl_read_frame();
      quads[merged] = render_stats.kv6_drawn_quads;
    }
    const std::string stem = std::string("kv6_models_") + view.name;
    gl_save_artifact(frames[0], stem + "_cubes");
    gl_save_artifact(frames[1], stem + "_merged");
    const frame_difference d = compare_frames(frames[0], frames[1]);
    gl_save_artifact(d.image, stem + "_difference");
    std::printf("%-32s %5d pixels differ by more than 2 levels, %5d at all (of 480000), largest %d; "
                "quads drawn %llu as cubes, %llu merged\n",
                stem.c_str(), d.visible, d.pixels, d.largest, (unsigned long long)quads[0],
                (unsigned long long)quads[1]);
    int covered = 0;
    for (int y = 0; y < 600; y += 2)
      for (int x = 0; x < 800; x += 2) {
        const rgba c = frames[0].at(x, y);
        covered += !(c.r == 0 && c.g == 0 && c.b == 255);
      }
    EXPECT_GT(covered, 2000) << "the models cover part of the frame";
    EXPECT_LE(d.visible, 200) << "more of the picture differs visibly than edges explain";
    // Merging by colour and normal, and leaving out the directions turned away from the eye.
    EXPECT_LT(quads[1] * (view.greedy ? 1 : 2), quads[0]) << "the merged meshes hand fewer quads to OpenGL";
  }
  render_switches.kv6_merged_models = 1;
  render_switches.kv6_cells_glsl_130 = 1;
  settings.greedy_meshing = 0;
  for (const kv6_table_entry& entry : kv6_models) kv6_release(*entry.model);
  matrices.model = glm::mat4(1.0f);
}

// Draws recorded in a batch and drawn together, model by model (one instanced draw per model
// and set of faces turned to the eye, or one draw each), look as the same draws made one at a
// time: every model of the game folder twice, in the sun light of its own place, each team, the
// block in two tints; frames and differences are kept.
TEST_F(Kv6Draw, BatchedDrawsLookAsDrawsOneAtATime) {
  const fs::path previous = fs::current_path();
  fs::current_path(COBALITE_GAME_DIR);
  kv6_init();
  fs::current_path(previous);
  render_hooks.kv6_team_colour = [](int team) {
    return team == 0 ? std::array<std::uint8_t, 3>{40, 80, 230} : std::array<std::uint8_t, 3>{40, 200, 60};
  };
  matrices.projection = glm::perspective(glm::radians(60.0f), 800.0f / 600.0f, 0.1f, 400.0f);
  matrix_upload_projection();
  matrices.view = glm::lookAt(glm::vec3(0, 0, 14), glm::vec3(0), glm::vec3(0, 1, 0));
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  bool hands_biased = true;
  auto draw_all = [&] {
    start_model_frame();
    for (int copy = 0; copy < 2; ++copy)
      for (size_t i = 0; i < kv6_models.size(); ++i) {
        kv6_model& m = *kv6_models[i].model;
        const float level = 0.25f + 0.05f * float((i + size_t(copy) * 3) % 5);
        const float light[4] = {level, level, level, 1.0f};
        glLightfv(GL_LIGHT0, GL_AMBIENT, light);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, light);
        models.block.tint = copy ? std::array<float, 3>{0.8f, 0.3f, 0.1f} : std::array<float, 3>{0.2f, 0.7f, 0.4f};
        const glm::vec3 centre(-7.5f + 2.5f * float(i % 7), 5.0f - 2.0f * float(i / 7 + size_t(copy) * 3), 0.0f);
        const float largest = float(std::max({m.size_x, m.size_y, m.size_z})) * m.scale;
        matrices.model = glm::translate(glm::mat4(1.0f), centre);
        matrices.model = glm::scale(matrices.model, glm::vec3(1.6f / largest));
        matrices.model = glm::rotate(matrices.model, 0.6f + 2.0f * float(copy), glm::vec3(0, 1, 0));
        matrices.model = glm::rotate(matrices.model, 0.3f - 0.7f * float(copy), glm::vec3(1, 0, 0));
        matrix_upload();
        kv6_draw(m, copy);
      }
    // The view model's pair: hands drawn with a depth bias, so that they stay in front of the
    // weapon they grip where the two meet, then the weapon in the same frame without one.
    matrices.model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(3.5f, -4.2f, 3.0f)), glm::vec3(1.6f));
    matrices.model = glm::rotate(matrices.model, 0.9f, glm::vec3(0, 1, 0));
    matrix_upload();
    pass_depth_bias(hands_biased);
    kv6_draw(models.playerarms, 0);
    pass_depth_bias(false);
    kv6_draw(models.semi, 0);
    matrices.model = glm::mat4(1.0f);
    return gl_read_frame();
  };
  // Pixels off the blue background.
  auto covered = [](const frame_pixels& f) {
    int n = 0;
    for (size_t i = 0; i < f.bytes.size(); i += 4) n += f.bytes[i] != 0 || f.bytes[i + 1] != 0 || f.bytes[i + 2] != 255;
    return n;
  };
  render_switches.kv6_instanced_models = 0;
  const frame_pixels alone = draw_all();
  EXPECT_GT(covered(alone), 20000) << "the models cover part of the frame";
  const std::uint64_t quads_alone = render_stats.kv6_drawn_quads;
  EXPECT_EQ(models.semi.built_merged, 1);
  gl_save_artifact(alone, "kv6_batch_one_at_a_time");
  hands_biased = false;
  const frame_pixels unbiased = draw_all();
  hands_biased = true;
  gl_save_artifact(unbiased, "kv6_batch_hands_unbiased");
  EXPECT_GT(compare_frames(alone, unbiased).visible, 20) << "the depth bias shows where the hands meet the weapon";
  struct batch_case {
    const char* name;
    int instanced;
  };
  for (const batch_case c : {batch_case{"instanced", 1}, batch_case{"one_by_one", 0}}) {
    SCOPED_TRACE(c.name);
    render_switches.kv6_instanced_models = c.instanced;
    kv6_batch_begin();
    kv6_batch_begin();  // batches nest: only the outermost end draws
    const frame_pixels inner = draw_all();
    kv6_batch_end();
    const frame_pixels before_end = gl_read_frame();
    kv6_batch_end();
    const frame_pixels batched = gl_read_frame();
    const std::string stem = std::string("kv6_batch_") + c.name;
    gl_save_artifact(batched, stem);
    const frame_difference d = compare_frames(alone, batched);
    gl_save_artifact(d.image, stem + "_difference");
    std::printf("%-28s %5d pixels differ by more than 2 levels, %5d at all (of 480000), largest %d\n", stem.c_str(),
                d.visible, d.pixels, d.largest);
    EXPECT_EQ(d.visible, 0);
    EXPECT_EQ(render_stats.kv6_drawn_quads, quads_alone) << "the same faces are handed to OpenGL";
    // Nothing was drawn before the outermost end: the frame was still the cleared one.
    EXPECT_EQ(compare_frames(inner, before_end).pixels, 0);
    EXPECT_EQ(covered(inner), 0) << "recorded draws wait for the end of the batch";
  }
  render_switches.kv6_instanced_models = 1;
  for (const kv6_table_entry& entry : kv6_models) kv6_release(*entry.model);
}

}  // namespace
