// The built game folder holds every asset file, the fonts bake, and the generator is repeatable.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdlib>
#include <filesystem>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Builds the paths, relative to the game folder, that both the presence test and the repeatability
// test walk, so an asset added to the expected lists is covered by both. The two font paths are
// added by hand, because those files are copied in and not generated.
std::vector<std::string> every_asset() {
  std::vector<std::string> all;
  for (const ExpectedModel& m : expected_models()) all.push_back(std::string("kv6/") + m.name + ".kv6");
  for (const std::string& p : expected_images()) all.push_back(p);
  for (const std::string& s : expected_sounds()) all.push_back("wav/" + s + ".wav");
  all.push_back("fonts/Fixedsys.ttf");
  all.push_back("fonts/Terminal.ttf");
  return all;
}

// Runs the generator into a fresh folder; true when it succeeded.
bool generate(const fs::path& dir) {
  // Clearing the folder first keeps a file left by an earlier run from passing as fresh output.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The arguments are the output folder, the font folder and the preview path, each quoted so that
  // a path with spaces stays one argument.
  std::string cmd = std::string("\"") + COBALITE_ASSETGEN_EXE + "\" \"" + dir.string() + "\" \"" +
                    COBALITE_ASSETGEN_FONT_DIR + "\" \"" + (dir / "preview.png").string() + "\"";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

TEST(AssetFiles, EveryFileTheGameLoadsIsInTheGameFolder) {
  std::vector<std::string> all = every_asset();
  for (const std::string& p : all) {
    // With an error_code a missing file is reported without an exception, so the loop goes on and
    // names every absent asset.
    std::error_code ec;
    EXPECT_TRUE(fs::is_regular_file(game_path(p), ec)) << p;
    EXPECT_GT(fs::file_size(game_path(p), ec), 0u) << p;
  }
}

TEST(AssetFiles, BothFontsBakeEveryDrawnCharacter) {
  for (const char* name : {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"}) {
    std::vector<uint8_t> ttf = read_bytes(game_path(name));
    ASSERT_FALSE(ttf.empty()) << name;
    std::vector<unsigned char> bitmap(512 * 512);
    // One entry per code: index 0 is code 31 and index 223 is code 254.
    stbtt_bakedchar chars[224];
    // The game bakes the codes 31 … 254 at the text size it needs.
    int result = stbtt_BakeFontBitmap(ttf.data(), 0, 24.0f, bitmap.data(), 512, 512, 31, 224, chars);
    // The result is positive only when all 224 characters fit in the bitmap; a negative one means
    // that some were left out.
    EXPECT_GT(result, 0) << name;
    // 'A' is code 65, so its entry is 65 - 31 = 34.
    EXPECT_GT(chars['A' - 31].xadvance, 0) << name;
  }
}

TEST(AssetFiles, TwoGeneratorRunsWriteIdenticalBytes) {
  fs::path base = fs::path(COBALITE_BINARY_DIR) / "assetgen_repeat";
  ASSERT_TRUE(generate(base / "a"));
  ASSERT_TRUE(generate(base / "b"));
  for (const std::string& p : every_asset()) {
    if (p.rfind("fonts/", 0) == 0) continue;  // copied by the build, not generated
    std::vector<uint8_t> a = read_bytes((base / "a" / p).string()), b = read_bytes((base / "b" / p).string());
    // Two missing files would both read as empty and compare equal, so emptiness is ruled out
    // first.
    ASSERT_FALSE(a.empty()) << p;
    EXPECT_EQ(a, b) << p;
    EXPECT_EQ(a, read_bytes(game_path(p))) << p << " differs from the built game folder";
  }
  // The preview is not in the asset list, so it needs its own comparison.
  EXPECT_EQ(read_bytes((base / "a/preview.png").string()), read_bytes((base / "b/preview.png").string()));
  fs::remove_all(base);
}

TEST(AssetFiles, PreviewSheetIsWrittenByTheBuild) {
  std::vector<uint8_t> png = read_bytes(std::string(COBALITE_BINARY_DIR) + "/asset_preview.png");
  unsigned char* pixels = nullptr;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng_decode32(&pixels, &w, &h, png.data(), png.size()), 0u);
  // LodePNG allocates the pixels with malloc by default, and only the size is checked below.
  free(pixels);
  EXPECT_GE(w, 1024u);
  EXPECT_GE(h, 1024u);
}

TEST(AssetFiles, GeneratorFailsClearlyWithoutItsFonts) {
  fs::path dir = fs::path(COBALITE_BINARY_DIR) / "assetgen_nofont";
  // The folder must exist before the command runs, since the shell opens err.txt inside it.
  fs::create_directories(dir);
  std::string cmd = std::string("\"") + COBALITE_ASSETGEN_EXE + "\" \"" + dir.string() + "\" \"" +
                    (dir / "missing").string() + "\" 2> \"" + (dir / "err.txt").string() + "\"";
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::vector<uint8_t> err = read_bytes((dir / "err.txt").string());
  std::string text(err.begin(), err.end());
  EXPECT_NE(text.find("FAILED"), std::string::npos) << text;
  EXPECT_NE(text.find("font"), std::string::npos) << text;
  fs::remove_all(dir);
}
