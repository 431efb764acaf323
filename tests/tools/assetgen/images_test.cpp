// Every image decodes with LodePNG at a size that fits how the game draws it; the sights, the
// background tile and the flag atlas have the properties their drawing relies on.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "assetgen.h"
#include "draw.h"
#include "flags.h"
#include "test_files.h"

namespace {

struct Decoded {
  unsigned w = 0, h = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* px(unsigned x, unsigned y) const { return &rgba[(size_t(y) * w + x) * 4]; }
};

Decoded decode(const std::string& path) {
  Decoded d;
  std::vector<uint8_t> png = read_bytes(game_path(path));
  unsigned char* out = nullptr;
  unsigned err = lodepng_decode32(&out, &d.w, &d.h, png.data(), png.size());
  EXPECT_EQ(err, 0u) << path << ": " << lodepng_error_text(err);
  if (!err) d.rgba.assign(out, out + size_t(d.w) * d.h * 4);
  free(out);
  return d;
}

}  // namespace

TEST(Images, EveryImageDecodesAtItsDrawingSize) {
  struct Size {
    const char* path;
    unsigned w, h;
  };
  // Icons are drawn at up to 64 u, markers at 12–15 u, the crosshair at 16 × 16 pixels,
  // the indicator at 200 × 200 pixels; the sights and splash fill the screen's height.
  const Size sizes[] = {{"png/target.png", 16, 16},     {"png/ui/bg.png", 512, 512},
                        {"png/ui/flags.png", 1024, 1024}, {"png/splash.png", 1024, 768},
                        {"png/semi.png", 1024, 1024},   {"png/smg.png", 1024, 1024},
                        {"png/shotgun.png", 1024, 1024}, {"png/indicator.png", 256, 256}};
  for (const std::string& path : expected_images()) {
    Decoded d = decode(path);
    EXPECT_GE(d.w, 16u) << path;
    EXPECT_GE(d.h, 16u) << path;
  }
  for (const Size& s : sizes) {
    Decoded d = decode(s.path);
    EXPECT_EQ(d.w, s.w) << s.path;
    EXPECT_EQ(d.h, s.h) << s.path;
  }
}

TEST(Images, SightsAreClearInTheMiddleAndOpaqueOrClearAtTheSides) {
  for (const char* path : {"png/semi.png", "png/smg.png", "png/shotgun.png"}) {
    Decoded d = decode(path);
    ASSERT_FALSE(d.rgba.empty());
    unsigned c = d.w / 2;
    // Just off the aiming point the world must show through.
    for (auto [dx, dy] : {std::pair{60, 40}, std::pair{-80, 30}, std::pair{45, -70}})
      EXPECT_LT(d.px(c + dx, c + dy)[3], 40) << path << " at offset " << dx << "," << dy;
    // The first and last columns are stretched over the screen's sides: each must be uniform.
    for (unsigned x : {0u, d.w - 1}) {
      const uint8_t* top = d.px(x, 0);
      for (unsigned y = 0; y < d.h; y += 7)
        EXPECT_NEAR(d.px(x, y)[3], top[3], 120) << path << " column " << x << " row " << y;
    }
  }
  Decoded rifle = decode("png/semi.png");
  EXPECT_EQ(rifle.px(0, 512)[3], 255);  // a scope blacks out everything beyond its glass
}

TEST(Images, BackgroundTileIsSeamless) {
  Decoded d = decode("png/ui/bg.png");
  ASSERT_EQ(d.w, 512u);
  // The wrap from the last column to the first looks like any other seam of the tile.
  auto column_step = [&](unsigned a, unsigned b) {
    double sum = 0;
    for (unsigned y = 0; y < d.h; y++)
      for (int k = 0; k < 3; k++) sum += std::abs(int(d.px(a, y)[k]) - int(d.px(b, y)[k]));
    return sum / d.h;
  };
  auto row_step = [&](unsigned a, unsigned b) {
    double sum = 0;
    for (unsigned x = 0; x < d.w; x++)
      for (int k = 0; k < 3; k++) sum += std::abs(int(d.px(x, a)[k]) - int(d.px(x, b)[k]));
    return sum / d.w;
  };
  double worst_inner_column = 0, worst_inner_row = 0;
  for (unsigned i = 0; i + 1 < 512; i++) {
    worst_inner_column = std::max(worst_inner_column, column_step(i, i + 1));
    worst_inner_row = std::max(worst_inner_row, row_step(i, i + 1));
  }
  EXPECT_LE(column_step(511, 0), worst_inner_column + 1e-9);
  EXPECT_LE(row_step(511, 0), worst_inner_row + 1e-9);
  for (unsigned i = 0; i < d.w * d.h; i++) ASSERT_EQ(d.rgba[i * 4 + 3], 255) << "the tile must be opaque";
}

TEST(Images, FlagAtlasGivesEveryCodeItsOwnCell) {
  Decoded d = decode("png/ui/flags.png");
  ASSERT_EQ(d.w, 1024u);
  // Cells are 0.0703125 × 0.046875 of the texture, 14 a row; the unknown cell at (0, 0.9375).
  const unsigned cw = unsigned(0.0703125 * d.w), ch = unsigned(0.046875 * d.h);
  const std::vector<std::string>& codes = assetgen_country_codes();
  std::vector<std::pair<unsigned, unsigned>> origins;
  for (size_t k = 0; k < codes.size(); k++) origins.push_back({unsigned(k % 14) * cw, unsigned(k / 14) * ch});
  origins.push_back({0, unsigned(0.9375 * d.h)});
  auto cell = [&](size_t i) {
    std::vector<uint8_t> out;
    for (unsigned y = 0; y < ch; y++)
      for (unsigned x = 0; x < cw; x++) out.insert(out.end(), d.px(origins[i].first + x, origins[i].second + y), d.px(origins[i].first + x, origins[i].second + y) + 4);
    return out;
  };
  std::vector<std::vector<uint8_t>> cells;
  for (size_t i = 0; i < origins.size(); i++) {
    cells.push_back(cell(i));
    for (size_t p = 3; p < cells.back().size(); p += 4) ASSERT_EQ(cells.back()[p], 255) << "cell " << i << " has holes";
  }
  // Every cell holds the generator's picture for its own code, so each code finds its own flag.
  const Font bold = font_open(std::string(COBALITE_ASSETGEN_FONT_DIR) + "/DejaVuSans-Bold.ttf");
  ASSERT_TRUE(bold.ok);
  for (size_t i = 0; i < origins.size(); i++) {
    const Image expected = flag_cell(i < codes.size() ? codes[i] : "", bold);
    ASSERT_EQ(cells[i], expected.rgba) << (i < codes.size() ? codes[i] : "unknown");
  }
  // Codes the system has a flag picture of show that flag; the others, and the unknown cell, keep a
  // generated cell, and those differ clearly from every other cell: a good share of their pixels
  // changes colour. (Real flags may be alike: a territory can fly its country's flag.)
  size_t pictured = 0;
  std::vector<bool> generated(origins.size(), true);
  for (size_t k = 0; k < codes.size(); k++) {
    generated[k] = flag_picture(codes[k]).width == 0;
    pictured += !generated[k];
  }
  EXPECT_GE(pictured, 240u);
  for (const char* code : {"AN", "CS", "FX", "LAN", "TP", "XT", "YU"}) {
    const size_t k = size_t(std::lower_bound(codes.begin(), codes.end(), std::string(code)) - codes.begin());
    EXPECT_TRUE(generated[k]) << code;
  }
  for (size_t i = 0; i < cells.size(); i++)
    for (size_t j = i + 1; j < cells.size(); j++) {
      if (!generated[i] && !generated[j]) continue;
      size_t differ = 0;
      for (size_t p = 0; p < cells[i].size(); p += 4) {
        int delta = std::abs(cells[i][p] - cells[j][p]) + std::abs(cells[i][p + 1] - cells[j][p + 1]) +
                    std::abs(cells[i][p + 2] - cells[j][p + 2]);
        differ += delta > 60;
      }
      EXPECT_GT(differ, cells[i].size() / 4 / 20)
          << (i < codes.size() ? codes[i] : "unknown") << " and " << (j < codes.size() ? codes[j] : "unknown");
    }
  // The German flag: black, red and gold bands from the top.
  const size_t de = size_t(std::lower_bound(codes.begin(), codes.end(), std::string("DE")) - codes.begin());
  auto band = [&](unsigned y) { return d.px(origins[de].first + cw / 2, origins[de].second + y); };
  EXPECT_LT(band(ch / 6)[0], 60);
  EXPECT_GT(band(ch / 2)[0], 150);
  EXPECT_LT(band(ch / 2)[1], 80);
  EXPECT_GT(band(ch * 5 / 6)[1], 150);
  // "LAN" is one of the codes and has its own cell.
  EXPECT_TRUE(std::binary_search(codes.begin(), codes.end(), std::string("LAN")));
  // Nothing is drawn past the unknown cell's row.
  EXPECT_EQ(d.px(cw + 5, unsigned(0.9375 * d.h) + 5)[3], 0);
}

TEST(Images, MarkersAndIconsAreLightSoTheyTakeTheirTint) {
  // The map markers and HUD icons are drawn in team or text colours over a texture.
  for (const char* path : {"png/player.png", "png/intel.png", "png/command.png", "png/health.png", "png/block.png",
                           "png/grenade.png", "png/semiammo.png", "png/smgammo.png", "png/shotgunammo.png",
                           "png/ui/join.png", "png/ui/wait.png", "png/ui/box_check.png"}) {
    Decoded d = decode(path);
    double weight = 0, light = 0;
    for (size_t i = 0; i < d.rgba.size(); i += 4) {
      float a = d.rgba[i + 3] / 255.0f;
      weight += a;
      light += a * (d.rgba[i] + d.rgba[i + 1] + d.rgba[i + 2]) / (3 * 255.0);
    }
    ASSERT_GT(weight, 0) << path << " is empty";
    EXPECT_GT(light / weight, 0.5) << path;
    EXPECT_EQ(d.px(0, 0)[3], 0) << path << " has no transparent surround";
  }
}

// The desktop icon the build draws for the icon theme: every size square, clear in its corners
// (the desktop's panel shows through) and opaque over the block in the middle.
TEST(Images, DesktopIconIsDrawnAtEveryThemeSize) {
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = std::string(COBALITE_BINARY_DIR) + "/icons/hicolor/" + name + "/apps/cobalite.png";
    std::vector<uint8_t> png = read_bytes(path);
    unsigned char* out = nullptr;
    unsigned w = 0, h = 0;
    const unsigned err = lodepng_decode32(&out, &w, &h, png.data(), png.size());
    ASSERT_EQ(err, 0u) << path;
    const auto alpha = [&](unsigned x, unsigned y) { return out[(size_t(y) * w + x) * 4 + 3]; };
    EXPECT_EQ(w, unsigned(size)) << name;
    EXPECT_EQ(h, unsigned(size)) << name;
    for (unsigned x : {0u, w - 1})
      for (unsigned y : {0u, h - 1}) EXPECT_EQ(alpha(x, y), 0) << name << " corner " << x << "," << y;
    EXPECT_EQ(alpha(w / 2, h / 4), 255) << name << " over the block";
    EXPECT_EQ(alpha(w / 4, h / 2), 255) << name << " over the block";
    free(out);
  }
}
