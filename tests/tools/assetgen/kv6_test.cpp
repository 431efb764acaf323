// The KV6 files read back as the model descriptions say, with exact face masks, outward normals,
// sizes within their limits, and player parts that match the hit boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

#include "assetgen.h"
#include "kv6_reader.h"

namespace {

// The file format's normal table, computed here from its definition (x, y, z with z down).
std::array<float, 3> table_normal(int i) {
  if (i == 255) return {0, 0, 1};
  auto r5 = [](double v) { return float(std::round(v * 1e5) / 1e5); };
  double z = (2.0 * i + 1) / 255 - 1, r = std::sqrt(1 - z * z), g = M_PI * (3 - std::sqrt(5.0));
  return {r5(r * std::cos(i * g)), r5(r * std::sin(i * g)), r5(z)};
}

// A file normal in model axes (x, y, height up).
std::array<float, 3> model_normal(int i) {
  std::array<float, 3> n = table_normal(i);
  return {n[0], n[1], -n[2]};
}

struct Dir {
  int dx, dy, dh;
  uint8_t bit;
};
constexpr Dir kDirs[6] = {{-1, 0, 0, 1}, {1, 0, 0, 2}, {0, -1, 0, 4}, {0, 1, 0, 8}, {0, 0, 1, 16}, {0, 0, -1, 32}};

uint8_t exposed_faces(const VoxelModel& m, int x, int y, int h) {
  uint8_t mask = 0;
  for (const Dir& d : kDirs)
    if (!m.solid(x + d.dx, y + d.dy, h + d.dh)) mask |= d.bit;
  return mask;
}

ReadModel load(const std::string& name) {
  std::optional<ReadModel> m = read_kv6(read_bytes(game_path("kv6/" + name + ".kv6")));
  EXPECT_TRUE(m.has_value()) << name;
  return m.value_or(ReadModel{});
}

const VoxelModel& description(const std::string& name) {
  static const std::vector<VoxelModel> models = assetgen_models();
  for (const VoxelModel& m : models)
    if (m.name == name) return m;
  static const VoxelModel none;
  ADD_FAILURE() << "no description of " << name;
  return none;
}

}  // namespace

TEST(Kv6Files, ReadBackAsTheirDescriptionsWithinTheirLimits) {
  for (const ExpectedModel& e : expected_models()) {
    SCOPED_TRACE(e.name);
    const VoxelModel& d = description(e.name);
    ReadModel m = load(e.name);
    ASSERT_EQ(m.sx, uint32_t(d.sx));
    ASSERT_EQ(m.sy, uint32_t(d.sy));
    ASSERT_EQ(m.sz, uint32_t(d.sz));
    EXPECT_FLOAT_EQ(m.pivot_x, d.pivot_x);
    EXPECT_FLOAT_EQ(m.pivot_y, d.pivot_y);
    EXPECT_FLOAT_EQ(m.pivot_z, float(d.sz) - d.pivot_h);
    EXPECT_FLOAT_EQ(d.scale, e.scale);
    if (e.limit > 0) {
      EXPECT_LE(float(std::max({m.sx, m.sy, m.sz})) * e.scale, e.limit);
    }
    EXPECT_FALSE(m.voxels.empty());

    // Per-x counts agree with the columns.
    for (uint32_t x = 0; x < m.sx; x++) {
      uint32_t sum = 0;
      for (uint32_t y = 0; y < m.sy; y++) sum += m.per_column[x * m.sy + y];
      EXPECT_EQ(m.per_x[x], sum) << "x " << x;
    }
    // File order: x, then y, then height descending.
    for (size_t i = 1; i < m.voxels.size(); i++) {
      const ReadVoxel &a = m.voxels[i - 1], &b = m.voxels[i];
      EXPECT_LT(std::make_tuple(a.x, a.y, -a.height), std::make_tuple(b.x, b.y, -b.height)) << "voxel " << i;
    }
    // Exactly the described cells that show a face, each with its colour and exposed faces.
    std::map<std::tuple<int, int, int>, const ReadVoxel*> by_pos;
    for (const ReadVoxel& v : m.voxels) by_pos[{v.x, v.y, v.height}] = &v;
    size_t surface = 0;
    for (int x = 0; x < d.sx; x++)
      for (int y = 0; y < d.sy; y++)
        for (int h = 0; h < d.sz; h++) {
          uint8_t mask = d.solid(x, y, h) ? exposed_faces(d, x, y, h) : 0;
          auto it = by_pos.find({x, y, h});
          if (mask == 0) {
            EXPECT_TRUE(it == by_pos.end()) << "hidden or empty cell stored at " << x << "," << y << "," << h;
            continue;
          }
          surface++;
          ASSERT_TRUE(it != by_pos.end()) << "missing voxel " << x << "," << y << "," << h;
          EXPECT_EQ(it->second->rgb, uint32_t(d.at(x, y, h))) << x << "," << y << "," << h;
          EXPECT_EQ(it->second->mask, mask) << x << "," << y << "," << h;
        }
    EXPECT_EQ(surface, m.voxels.size());
  }
}

TEST(Kv6Files, EveryNormalPointsOutOfTheModel) {
  for (const ExpectedModel& e : expected_models()) {
    SCOPED_TRACE(e.name);
    ReadModel m = load(e.name);
    for (const ReadVoxel& v : m.voxels) {
      std::array<float, 3> n = model_normal(v.normal), open{0, 0, 0};
      bool towards_some_face = false;
      for (const Dir& d : kDirs)
        if (v.mask & d.bit) {
          open[0] += float(d.dx), open[1] += float(d.dy), open[2] += float(d.dh);
          towards_some_face |= n[0] * d.dx + n[1] * d.dy + n[2] * d.dh > 0;
        }
      float along = n[0] * open[0] + n[1] * open[1] + n[2] * open[2];
      bool balanced = open[0] == 0 && open[1] == 0 && open[2] == 0;  // e.g. both sides of a thin sheet
      EXPECT_TRUE(balanced ? towards_some_face : along > 0)
          << "voxel " << v.x << "," << v.y << "," << v.height << " normal " << int(v.normal);
    }
  }
}

TEST(Kv6Encoding, NormalsFollowCurvedAndFlatSurfaces) {
  // A ball: surface normals point away from its centre.
  VoxelModel ball("ball", 15, 15, 15);
  for (int x = 0; x < 15; x++)
    for (int y = 0; y < 15; y++)
      for (int h = 0; h < 15; h++)
        if ((x - 7) * (x - 7) + (y - 7) * (y - 7) + (h - 7) * (h - 7) <= 42) ball.set(x, y, h, 0x808080);
  std::optional<ReadModel> m = read_kv6(kv6_encode(ball));
  ASSERT_TRUE(m);
  for (const ReadVoxel& v : m->voxels) {
    std::array<float, 3> n = model_normal(v.normal);
    float rx = v.x - 7.0f, ry = v.y - 7.0f, rh = v.height - 7.0f, len = std::sqrt(rx * rx + ry * ry + rh * rh);
    EXPECT_GT((n[0] * rx + n[1] * ry + n[2] * rh) / len, std::cos(35.0f * float(M_PI) / 180))
        << v.x << "," << v.y << "," << v.height;
  }
  // A slab: the middle of its top points up, the middle of its bottom down (the file's z points down).
  VoxelModel slab("slab", 9, 9, 4);
  for (int x = 0; x < 9; x++)
    for (int y = 0; y < 9; y++)
      for (int h = 0; h < 4; h++) slab.set(x, y, h, 0x808080);
  m = read_kv6(kv6_encode(slab));
  ASSERT_TRUE(m);
  for (const ReadVoxel& v : m->voxels) {
    if (v.x != 4 || v.y != 4) continue;
    float up = model_normal(v.normal)[2];
    if (v.height == 3) {
      EXPECT_GT(up, 0.95f);
    } else if (v.height == 0) {
      EXPECT_LT(up, -0.95f);
    }
  }
}

TEST(Kv6Encoding, SingleVoxelAndHollowInterior) {
  VoxelModel one("one", 1, 1, 1);
  one.set(0, 0, 0, 0x102030);
  std::optional<ReadModel> m = read_kv6(kv6_encode(one));
  ASSERT_TRUE(m);
  ASSERT_EQ(m->voxels.size(), 1u);
  EXPECT_EQ(m->voxels[0].mask, 63);
  EXPECT_EQ(m->voxels[0].rgb, 0x102030u);
  EXPECT_EQ(m->voxels[0].height, 0);

  // A solid 3 × 3 × 3 cube stores its 26 shell voxels, not the hidden centre.
  VoxelModel cube("cube", 3, 3, 3);
  for (int i = 0; i < 27; i++) cube.set(i / 9, i / 3 % 3, i % 3, kVoxelTeam);
  m = read_kv6(kv6_encode(cube));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->voxels.size(), 26u);
  for (const ReadVoxel& v : m->voxels) EXPECT_FALSE(v.x == 1 && v.y == 1 && v.height == 1);
  EXPECT_TRUE(std::all_of(m->voxels.begin(), m->voxels.end(), [](const ReadVoxel& v) { return v.rgb == 0; }));
}

TEST(Kv6Validation, RejectsFilesWhoseCountsDoNotFit) {
  std::vector<uint8_t> good = kv6_encode(description("grenade"));
  EXPECT_EQ(kv6_validate(good, 0.05f, 2.25f), "");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    float limit;
  };
  std::vector<uint8_t> magic = good, count = good, cut = good, column = good;
  magic[0] = 'X';
  count[28]++;
  cut.pop_back();
  column[column.size() - 2]++;
  const Case cases[] = {{"wrong magic", magic, 2.25f},     {"voxel count", count, 2.25f},
                        {"truncated", cut, 2.25f},         {"column count", column, 2.25f},
                        {"over the limit", good, 0.1f},    {"empty", {}, 2.25f}};
  for (const Case& c : cases) {
    EXPECT_NE(kv6_validate(c.bytes, 0.05f, c.limit), "") << c.what;
  }
  EXPECT_FALSE(read_kv6(cut).has_value());
  EXPECT_FALSE(read_kv6(count).has_value());
}

// The hit boxes: pivot and size in voxels, pivot z measured from the bottom.
struct HitBox {
  const char* model;
  float px, py, pz;
  int sx, sy, sz;
};

TEST(PlayerParts, SizesAndPivotsMatchTheHitBoxes) {
  const HitBox boxes[] = {
      {"playerhead", 2.5f, 2.5f, 0.5f, 6, 6, 6},   {"playertorso", 3.5f, 1.5f, 9.5f, 8, 4, 9},
      {"playertorsoc", 3.5f, 6.5f, 6.5f, 8, 8, 7}, {"playerleg", 1.0f, 1.5f, 12.0f, 3, 5, 12},
      {"playerlegc", 1.0f, 1.5f, 7.0f, 3, 7, 8},
  };
  for (const HitBox& b : boxes) {
    SCOPED_TRACE(b.model);
    ReadModel m = load(b.model);
    EXPECT_EQ(m.sx, uint32_t(b.sx));
    EXPECT_EQ(m.sy, uint32_t(b.sy));
    EXPECT_EQ(m.sz, uint32_t(b.sz));
    EXPECT_FLOAT_EQ(m.pivot_x, b.px);
    EXPECT_FLOAT_EQ(m.pivot_y, b.py);
    EXPECT_FLOAT_EQ(float(m.sz) - m.pivot_z, b.pz);  // the file counts z from the top
    // The part fills its box's corners of the outline: something in every layer and column band.
    std::vector<int> per_layer(b.sz, 0);
    for (const ReadVoxel& v : m.voxels) per_layer[v.height]++;
    for (int h = 0; h < b.sz; h++) EXPECT_GT(per_layer[h], 0) << "empty layer " << h;
  }
}

TEST(PlayerParts, ArmsModelHoldsBothArmBoxes) {
  ReadModel m = load("playerarms");
  const float px = m.pivot_x, py = m.pivot_y, ph = float(m.sz) - m.pivot_z;
  const float c = std::sqrt(0.5f);
  // First box: pivot (5.5, −0.5, 5.5), 2 × 9 × 6. Second: pivot (−3.5, 4.25, 1.5), 3 × 14 × 2,
  // turned −45° about the vertical axis.
  auto in_first = [](float x, float y, float h) { return x >= -5.5f && x <= -3.5f && y >= 0.5f && y <= 9.5f && h >= -5.5f && h <= 0.5f; };
  auto local_second = [&](float x, float y) { return std::array<float, 2>{c * (x + y), c * (y - x)}; };
  auto in_second = [&](float x, float y, float h) {
    auto l = local_second(x, y);
    return l[0] >= 3.5f && l[0] <= 6.5f && l[1] >= -4.25f && l[1] <= 9.75f && h >= -1.5f && h <= 0.5f;
  };
  float first_min = 1e9f, first_max = -1e9f, second_min = 1e9f, second_max = -1e9f;
  for (const ReadVoxel& v : m.voxels) {
    float x = v.x + 0.5f - px, y = v.y + 0.5f - py, h = v.height + 0.5f - ph;
    bool a = in_first(x, y, h), b = in_second(x, y, h);
    EXPECT_TRUE(a || b) << "voxel outside both arm boxes: " << x << "," << y << "," << h;
    if (a) first_min = std::min(first_min, y), first_max = std::max(first_max, y);
    if (b) {
      float ly = local_second(x, y)[1];
      second_min = std::min(second_min, ly), second_max = std::max(second_max, ly);
    }
  }
  // Each arm runs the length of its box, from the shoulder to the hands.
  EXPECT_LT(first_min, 2.0f);
  EXPECT_GT(first_max, 8.0f);
  EXPECT_LT(second_min, -2.5f);
  EXPECT_GT(second_max, 8.0f);
  // The first box's walls fall on voxel boundaries, so the model covers it exactly.
  for (float wall : {-5.5f + px, -3.5f + px}) EXPECT_FLOAT_EQ(wall, std::round(wall));
  for (float wall : {0.5f + py, 9.5f + py}) EXPECT_FLOAT_EQ(wall, std::round(wall));
}

TEST(PlayerParts, DeadBodyLiesFlatAndClothesTakeTheTeamColour) {
  ReadModel dead = load("playerdead");
  EXPECT_LT(dead.sz * 2, dead.sy);
  EXPECT_LT(dead.sz, dead.sx);
  // Clothing is team-coloured (0); skin, hair and boots keep their own colours.
  for (const char* part : {"playertorso", "playerleg", "playerarms", "playerdead", "playertorsoc", "playerlegc"}) {
    ReadModel m = load(part);
    size_t team = std::count_if(m.voxels.begin(), m.voxels.end(), [](const ReadVoxel& v) { return v.rgb == 0; });
    EXPECT_GT(team * 2, m.voxels.size() / 2) << part;
    EXPECT_LT(team, m.voxels.size()) << part << " has no own-coloured detail";
  }
  ReadModel head = load("playerhead");
  EXPECT_TRUE(std::none_of(head.voxels.begin(), head.voxels.end(), [](const ReadVoxel& v) { return v.rgb == 0; }));
}

TEST(ToolModels, BlockIsWhiteAndTracersAndCasingsHaveNoTeamColour) {
  ReadModel block = load("block");
  EXPECT_TRUE(std::all_of(block.voxels.begin(), block.voxels.end(), [](const ReadVoxel& v) { return v.rgb == 0xFFFFFF; }));
  // Drawn with no team, colour-0 voxels would turn black.
  for (const char* name : {"semitracer", "smgtracer", "shotguntracer", "semicasing", "smgcasing", "shotguncasing"}) {
    ReadModel m = load(name);
    EXPECT_TRUE(std::none_of(m.voxels.begin(), m.voxels.end(), [](const ReadVoxel& v) { return v.rgb == 0; })) << name;
    EXPECT_GT(m.sx, std::max(m.sy, m.sz)) << name << " is not long along x";
  }
  for (const char* name : {"cp", "intel"}) {
    ReadModel m = load(name);
    EXPECT_TRUE(std::any_of(m.voxels.begin(), m.voxels.end(), [](const ReadVoxel& v) { return v.rgb == 0; })) << name;
    EXPECT_FLOAT_EQ(m.pivot_z, float(m.sz)) << name << " does not stand on its pivot";
  }
}
