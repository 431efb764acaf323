/*
 * Checks textures from PNG bytes to the pixels OpenGL holds: decoding, resizing to what the driver
 * takes, upload, and loading all at once or in stages. The fixture opens one hidden window for its
 * suite and gives each test a scratch working folder, so relative png/ paths lead to images the
 * test wrote itself. Results are judged by reading textures back from OpenGL and by the text added
 * to the log. The palette and decoder tests need no context, and the decoder is held against
 * LodePNG's own output. The `textures` table is global and outlives a test, so a test that expects
 * empty entries must clear them first.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <lodepng.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/assetgen/test_files.h"
#include "base/file.h"
#include "base/leak_check.h"
#include "base/log.h"
#include "render/texture.h"

namespace fs = std::filesystem;

namespace {

// The textures texture_init loads, in the order of the game folder's image list.
texture* const loaded_textures[] = {
    &textures.splash,     &textures.health,       &textures.block,        &textures.grenade,
    &textures.ammo_semi,  &textures.ammo_smg,     &textures.ammo_shotgun, &textures.gun_semi,
    &textures.gun_smg,    &textures.gun_shotgun,  &textures.white,        &textures.target,
    &textures.indicator,  &textures.player,       &textures.medical,      &textures.intel,
    &textures.command,    &textures.tracer,       &textures.ui_wait,      &textures.ui_join,
    &textures.ui_reload,  &textures.ui_bg,        &textures.ui_input,     &textures.ui_box_empty,
    &textures.ui_box_check, &textures.ui_collapsed, &textures.ui_expanded, &textures.ui_flags,
    &textures.ui_alert};

// RGBA image whose pixel (x, y) is (x, y, x + y, 255) truncated to bytes.
std::vector<uint8_t> gradient(int width, int height) {
  // Rows run from the top without padding. Red follows x and green follows y, so swapped axes or
  // shifted rows show up in a comparison. Values wrap at 256: x = 299 is stored as 43.
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(x + y);
      p[3] = 255;
    }
  return pixels;
}

void write_png(const fs::path& path, int width, int height, const std::vector<uint8_t>& pixels) {
  fs::create_directories(path.parent_path());
  // A failed assertion here leaves only this helper; the calling test carries on with the file
  // missing.
  ASSERT_EQ(lodepng_encode32_file(path.c_str(), pixels.data(), unsigned(width), unsigned(height)), 0u);
}

// What OpenGL holds for a texture name: size, filters and pixels of level 0.
struct gl_texture {
  int width = 0, height = 0, min_filter = 0, mag_filter = 0, wrap_s = 0, wrap_t = 0;
  std::vector<uint8_t> pixels;
};

// Leaves no texture bound and the pack alignment at 1, so a caller must bind again before it works
// on a texture.
gl_texture read_back(unsigned int name) {
  gl_texture out;
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &out.width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &out.height);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &out.min_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &out.mag_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &out.wrap_s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &out.wrap_t);
  out.pixels.resize(size_t(out.width) * size_t(out.height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // A texture without storage reports size 0, and there is then nothing to fetch.
  if (!out.pixels.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

// Gives ints rather than bytes, so a failed comparison prints numbers and not characters. x and y
// must lie inside the image.
std::array<int, 4> pixel(const std::vector<uint8_t>& pixels, int width, int x, int y) {
  const uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// A hidden window with a current OpenGL context (the program's own hints: version 1.1, invisible)
// and a scratch folder as working directory.
class Texture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GLFW and the driver keep what they allocate for the window until the process ends.
    leak_check_pause pause;
    ASSERT_TRUE(glfwInit());
    // Hints affect only windows created after them, so they come before glfwCreateWindow.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    window_ = glfwCreateWindow(64, 64, "texture test", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
    // GLEW looks up its functions in the current context, so this has to follow
    // glfwMakeContextCurrent.
    ASSERT_EQ(glewInit(), GLEW_OK);
  }
  static void TearDownTestSuite() {
    // The window is null if creating it failed. It has to go before glfwTerminate, which ends its
    // handle.
    if (window_) glfwDestroyWindow(window_);
    glfwTerminate();
  }
  void SetUp() override {
    // Stops each test here if the suite set-up failed, before any OpenGL call is made without a
    // context.
    ASSERT_NE(window_, nullptr);
    previous_dir_ = fs::current_path();
    // The process id keeps test programs that run at the same time out of each other's folders.
    root_ = fs::path(::testing::TempDir()) / ("cobalite_texture_" + std::to_string(getpid()));
    fs::create_directories(root_);
    fs::current_path(root_);
    log_path_ = root_ / "test.log";
    log_open_file(log_path_.c_str());
    // The resize messages are at INFO level, so a stricter level left by other code would hide
    // them.
    log_level = LOG_LEVEL_INFO;
  }
  void TearDown() override {
    // The log file lies in the scratch folder, which is also the working directory: close the log
    // and step out first, then delete.
    log_close_file();
    fs::current_path(previous_dir_);
    fs::remove_all(root_);
  }
  std::string log_text() {
    // Closing the log puts everything written so far on disk before it is read. Tests take the
    // length before an action and cut the later text there, which relies on the reopened log being
    // appended to, not emptied.
    log_close_file();
    const std::vector<uint8_t> bytes = read_bytes(log_path_.string());
    std::string text(bytes.begin(), bytes.end());
    log_open_file(log_path_.c_str());
    return text;
  }

  // Static because one window serves all tests of the suite; the paths belong to a single test.
  static inline GLFWwindow* window_ = nullptr;
  fs::path previous_dir_, root_, log_path_;
};

}  // namespace

TEST(Palette, ColoursOfShadeAndHue) {
  struct Case {
    int shade, hue;
    int red, green, blue;
  };
  // Grey is 32 × shade + 15, so shade 3 gives 111. In the other hues shades 0 to 3 raise the full
  // channel by 64 a step from 31, and from 4 on that channel stays at 255 while the others rise:
  // shade 5 of hue 6 gives 95, 95, 255.
  const Case cases[] = {
      {0, 0, 15, 15, 15},   {1, 0, 47, 47, 47},   {3, 0, 111, 111, 111}, {7, 0, 239, 239, 239},
      {0, 1, 31, 0, 0},     {3, 1, 223, 0, 0},    {4, 1, 255, 31, 31},   {7, 1, 255, 223, 223},
      {7, 3, 255, 255, 223}, {0, 2, 31, 15, 0},   {4, 2, 255, 143, 31},  {5, 6, 95, 95, 255},
      {0, 4, 0, 31, 0},     {6, 7, 255, 159, 255},
  };
  for (const Case& c : cases) {
    const uint32_t colour = palette_colour(c.shade, c.hue);
    // Red is in the lowest byte, then green, then blue. The top byte stays 0, so whoever needs an
    // opaque pixel must add the alpha.
    EXPECT_EQ(colour >> 24, 0u) << c.shade << "," << c.hue;
    EXPECT_EQ(int(colour & 0xFF), c.red) << c.shade << "," << c.hue;
    EXPECT_EQ(int(colour >> 8 & 0xFF), c.green) << c.shade << "," << c.hue;
    EXPECT_EQ(int(colour >> 16 & 0xFF), c.blue) << c.shade << "," << c.hue;
  }
}

TEST_F(Texture, ResizeForCapabilities) {
  struct Case {
    int width, height, limit;
    bool non_power_of_two;
    int new_width, new_height;
    const char* logged;  // expected INFO text, or null for none
  };
  // Without support for other sizes each side is rounded up to a power of two, then cut to the
  // limit: 600 becomes 1024 and then 512, while 100 becomes 128. With support only the limit
  // counts. A size that doesn't change logs nothing.
  const Case cases[] = {
      {300, 200, 16384, true, 300, 200, nullptr},
      {300, 200, 16384, false, 512, 256, "texture original: 300:200 now: 512:256 limit: 16384"},
      {256, 64, 16384, false, 256, 64, nullptr},
      {1, 1, 16384, false, 1, 1, nullptr},
      {1, 3, 16384, false, 1, 4, "texture original: 1:3 now: 1:4 limit: 16384"},
      {600, 100, 512, false, 512, 128, "texture original: 600:100 now: 512:128 limit: 512"},
      {5000, 10, 4096, true, 4096, 10, "texture original: 5000:10 now: 4096:10 limit: 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The log grows over all the cases, so each one looks only at the text added after this point.
    const size_t log_before = log_text().size();
    texture t;
    t.width = c.width;
    t.height = c.height;
    t.pixels = gradient(c.width, c.height);
    texture_resize_for(t, c.limit, c.non_power_of_two);
    EXPECT_EQ(t.width, c.new_width);
    EXPECT_EQ(t.height, c.new_height);
    // The pixel array must match the new size, as an upload reads width × height × 4 bytes from
    // it.
    EXPECT_EQ(t.pixels.size(), size_t(c.new_width) * size_t(c.new_height) * 4);
    const std::string added = log_text().substr(log_before);
    if (c.logged) {
      EXPECT_NE(added.find("INFO  render/texture.cpp:"), std::string::npos) << added;
      EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    } else {
      EXPECT_EQ(added, "");
    }
  }
}

// With pixels this size would become 512 × 256. With none there is nothing to resample, and the
// size must stay as given.
TEST_F(Texture, ResizeWithoutPixelsDoesNothing) {
  texture t;
  t.width = 300;
  t.height = 200;
  texture_resize_for(t, 16384, false);
  EXPECT_EQ(t.width, 300);
  EXPECT_EQ(t.height, 200);
  EXPECT_TRUE(t.pixels.empty());
}

// Bilinear sampling by linear index; a neighbour past the image's end repeats the last row.
TEST_F(Texture, ResampleBlendsNeighboursAndExtendsTheLastRow) {
  texture row;
  row.width = 3;
  row.height = 1;
  row.pixels = {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255};
  texture_resize_for(row, 16384, false);  // 3 × 1 → 4 × 1
  ASSERT_EQ(row.width, 4);
  // Column i reads from source x = i × 3 / 4. At 0.75 the blend of 0 and 90 is 67.5, cut to 67; at
  // 1.5 it is halfway between 90 and 180, so 135. At 2.25 the right neighbour is past the end and
  // the value stays 180.
  const int expected[] = {0, 67, 135, 180};  // source x 0, 0.75, 1.5, 2.25
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(pixel(row.pixels, 4, i, 0), (std::array<int, 4>{expected[i], expected[i], expected[i], 255})) << i;
  }

  texture column;
  column.width = 1;
  column.height = 3;
  // Here alpha varies with the colours. Only the height changes, since a width of 1 is already a
  // power of two.
  column.pixels = {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200};
  texture_resize_for(column, 16384, false);  // 1 × 3 → 1 × 4
  ASSERT_EQ(column.height, 4);
  const int down[] = {0, 75, 150, 200};  // source y 0, 0.75, 1.5, 2.25 (last row has no row below)
  for (int j = 0; j < 4; j++) EXPECT_EQ(pixel(column.pixels, 1, 0, j)[0], down[j]) << j;
}

TEST_F(Texture, CreateUploadsAtItsSizeWithNearestRepeat) {
  // This renderer takes any size, so 300 × 200 stays as it is and nothing is logged.
  texture t;
  texture_create(t, 300, 200, gradient(300, 200));
  ASSERT_NE(t.name, 0u);
  EXPECT_EQ(t.width, 300);
  EXPECT_EQ(t.height, 200);
  const gl_texture gl = read_back(t.name);
  EXPECT_EQ(gl.width, 300);
  EXPECT_EQ(gl.height, 200);
  EXPECT_EQ(gl.min_filter, GL_NEAREST);
  EXPECT_EQ(gl.mag_filter, GL_NEAREST);
  EXPECT_EQ(gl.wrap_s, GL_REPEAT);
  EXPECT_EQ(gl.wrap_t, GL_REPEAT);
  // The texture keeps its own copy of the pixels after the upload, equal to what OpenGL holds.
  EXPECT_EQ(gl.pixels, t.pixels);
  EXPECT_EQ(log_text().find("texture original"), std::string::npos);

  texture empty;
  // An empty pixel list still reserves storage of the given size. Its content is undefined until
  // something is written, so only the size is checked.
  texture_create(empty, 512, 512, {});
  ASSERT_NE(empty.name, 0u);
  EXPECT_EQ(read_back(empty.name).width, 512);

  // Changes the filters of a texture that already exists, without a new upload.
  texture_filter_linear(t.name);
  const gl_texture linear = read_back(t.name);
  EXPECT_EQ(linear.min_filter, GL_LINEAR);
  EXPECT_EQ(linear.mag_filter, GL_LINEAR);
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
}

TEST_F(Texture, LoadDecodesPngAndKeepsPixels) {
  // Odd sides that are neither powers of two nor multiples of four would reveal padding or
  // rescaling on the way.
  write_png("png/odd.png", 37, 21, gradient(37, 21));
  texture t;
  ASSERT_TRUE(texture_load(t, "png/odd.png"));
  EXPECT_NE(t.name, 0u);
  EXPECT_EQ(t.width, 37);
  EXPECT_EQ(t.height, 21);
  EXPECT_EQ(t.pixels, gradient(37, 21));
  EXPECT_EQ(read_back(t.name).pixels, t.pixels);
}

// A file that exists but can't be decoded is only a warning: the load returns false and the
// texture keeps name 0. A missing file, tested next, ends the program.
TEST_F(Texture, UndecodablePngWarnsAndKeepsNameZero) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string truncated;
  {
    unsigned char* png = nullptr;
    size_t size = 0;
    const std::vector<uint8_t> pixels = gradient(16, 16);
    ASSERT_EQ(lodepng_encode32(&png, &size, pixels.data(), 16, 16), 0u);
    // Half of a valid file has a good signature and header, so decoding fails later than it does
    // for plain text.
    truncated.assign(reinterpret_cast<char*>(png), size / 2);
    // LodePNG's C functions allocate with malloc by default, so the buffer goes back through free.
    std::free(png);
  }
  const Case cases[] = {{"not a png", "hello, world"}, {"empty file", ""}, {"cut in half", truncated}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the load. Each case overwrites the file of the one before.
    std::ofstream("bad.png", std::ios::binary) << c.bytes;
    const size_t log_before = log_text().size();
    texture t;
    EXPECT_FALSE(texture_load(t, "bad.png"));
    EXPECT_EQ(t.name, 0u);
    const std::string added = log_text().substr(log_before);
    EXPECT_NE(added.find("WARN  render/texture.cpp:"), std::string::npos) << added;
    EXPECT_NE(added.find("Could not load texture ("), std::string::npos) << added;
  }
}

TEST_F(Texture, MissingPngEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a forked child of a process with driver threads hangs under TSan
  texture t;
  // The exit happens in a child process, and the text is matched against what the child writes to
  // its error output.
  EXPECT_EXIT(texture_load(t, "png/missing.png"), ::testing::ExitedWithCode(1),
              "ERROR: failed to open 'png/missing.png', exiting");
}

// texture_init over a png/ folder of small images written here: every texture exists, the
// generated ones carry the palette and the fog gradient.
TEST_F(Texture, InitBuildsEveryTexture) {
  const std::vector<std::string>& png_paths = expected_images();
  // The two lists are matched by index below, so they need the same length and the same order.
  ASSERT_EQ(png_paths.size(), std::size(loaded_textures));
  for (const std::string& path : png_paths) write_png(path, 12, 8, gradient(12, 8));
  texture_init();

  for (size_t i = 0; i < std::size(loaded_textures); i++) {
    SCOPED_TRACE(png_paths[i]);
    EXPECT_NE(loaded_textures[i]->name, 0u);
    EXPECT_EQ(loaded_textures[i]->width, 12);
    EXPECT_EQ(loaded_textures[i]->pixels, gradient(12, 8));
    const std::string& path = png_paths[i];
    // Three images are scaled smoothly; all others keep hard pixel edges. The names are matched as
    // parts of the path.
    const bool linear = path.find("wait") != std::string::npos || path.find("flags") != std::string::npos ||
                        path.find("alert") != std::string::npos;
    EXPECT_EQ(read_back(loaded_textures[i]->name).min_filter, linear ? GL_LINEAR : GL_NEAREST);
  }
  // The weapon tables point into `textures`, so the entries are compared by address. Index 1 is
  // the smg and index 2 the shotgun.
  EXPECT_EQ(texture_ammo_by_weapon[2], &textures.ammo_shotgun);
  EXPECT_EQ(texture_gun_by_weapon[1], &textures.gun_smg);

  const gl_texture palette = read_back(textures.palette.name);
  // 8 × 8 cells of 8 pixels each, shade across and hue down. The colour fills the first 6 × 6
  // pixels of a cell and the last two columns and rows are transparent: offset 5 is the last
  // coloured pixel, 6 and 7 are gap.
  ASSERT_EQ(palette.width, 64);
  for (int hue = 0; hue < 8; hue++)
    for (int shade = 0; shade < 8; shade++) {
      const uint32_t c = palette_colour(shade, hue);
      const std::array<int, 4> colour{int(c & 255), int(c >> 8 & 255), int(c >> 16 & 255), 255};
      EXPECT_EQ(pixel(palette.pixels, 64, 8 * shade, 8 * hue), colour);
      EXPECT_EQ(pixel(palette.pixels, 64, 8 * shade + 5, 8 * hue + 5), colour);
      EXPECT_EQ(pixel(palette.pixels, 64, 8 * shade + 6, 8 * hue), (std::array<int, 4>{0, 0, 0, 0}));
      EXPECT_EQ(pixel(palette.pixels, 64, 8 * shade, 8 * hue + 7), (std::array<int, 4>{0, 0, 0, 0}));
    }

  const gl_texture minimap = read_back(textures.minimap.name);
  EXPECT_EQ(minimap.width, 512);
  EXPECT_EQ(minimap.height, 512);

  const gl_texture fog = read_back(textures.fog.name);
  ASSERT_EQ(fog.width, 512);
  EXPECT_EQ(fog.min_filter, GL_LINEAR);
  struct FogCase {
    int x, y, grey;
  };
  // Grey is the distance from (256, 256) times 255 / 256, cut to a whole number and held at 255. A
  // distance of 128 gives 127.5, so 127; 1 gives 0 and 2 gives 1. The corner (0, 0) is about 362
  // away and is held at 255.
  const FogCase fog_cases[] = {
      {256, 256, 0}, {0, 0, 255}, {384, 256, 127}, {256, 1, 254}, {256, 0, 255}, {511, 256, 254}, {257, 256, 0}, {258, 256, 1},
  };
  for (const FogCase& c : fog_cases) {
    EXPECT_EQ(pixel(fog.pixels, 512, c.x, c.y), (std::array<int, 4>{c.grey, c.grey, c.grey, 255})) << c.x << "," << c.y;
  }
  EXPECT_EQ(fog.pixels, textures.fog.pixels);

  const gl_texture zero = read_back(textures.zero.name);
  EXPECT_EQ(zero.width, 1);
  // One pixel with all channels 0, alpha included.
  EXPECT_EQ(zero.pixels, (std::vector<uint8_t>{0, 0, 0, 0}));
}

// Start-up's staged loading: the first screen's images (png/ui/ but the flag atlas) before the
// first frame, the rest over later frames within a budget (tall ones strip by strip), ending with
// the same textures as texture_init.
TEST_F(Texture, StagedLoadingEndsWithEveryTextureAsInit) {
  const std::vector<std::string>& png_paths = expected_images();
  ASSERT_EQ(png_paths.size(), std::size(loaded_textures));
  // Tall images take several strips; the rest are small.
  auto height_of = [](const std::string& path) { return path.find("flags") != std::string::npos || path.find("splash") != std::string::npos ? 300 : 8; };
  for (const std::string& path : png_paths) write_png(path, 12, height_of(path), gradient(12, height_of(path)));
  // Earlier tests may have filled the global table. Cleared entries have name 0, which is how the
  // checks below tell a loaded image from one still to come.
  for (texture* t : loaded_textures) *t = texture{};
  textures.palette = textures.fog = textures.zero = texture{};

  // The order matters: prefetch, first screen, start of the rest, then repeated calls until
  // loading reports that it is done.
  texture_prefetch_first_screen();
  texture_init_first_screen();
  for (size_t i = 0; i < std::size(loaded_textures); i++) {
    const bool first_screen = png_paths[i].find("png/ui/") != std::string::npos && png_paths[i].find("flags") == std::string::npos;
    // Checks both ways: each first screen image is there, and no other image has been loaded
    // early.
    EXPECT_EQ(loaded_textures[i]->name != 0, first_screen) << png_paths[i];
  }
  EXPECT_EQ(textures.palette.name, 0u);

  texture_start_rest();
  // Starts at 1 because the call that returns true ends the loop without being counted in it.
  int calls = 1;
  // A loader that never finishes then fails the checks below after 20 seconds instead of hanging
  // the run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!texture_load_some(0.0) && std::chrono::steady_clock::now() < give_up) calls++;
  EXPECT_GT(calls, 20) << "a budget of nothing makes one step a call: 10 images, 10 strips, 4 generated";
  for (size_t i = 0; i < std::size(loaded_textures); i++) {
    SCOPED_TRACE(png_paths[i]);
    ASSERT_NE(loaded_textures[i]->name, 0u);
    const gl_texture back = read_back(loaded_textures[i]->name);
    EXPECT_EQ(back.height, height_of(png_paths[i]));
    // For the 300-row images this also shows that the strips were joined in order, with no row
    // lost or repeated.
    EXPECT_EQ(back.pixels, gradient(12, height_of(png_paths[i])));
    const bool linear = png_paths[i].find("wait") != std::string::npos || png_paths[i].find("flags") != std::string::npos ||
                        png_paths[i].find("alert") != std::string::npos;
    EXPECT_EQ(back.min_filter, linear ? GL_LINEAR : GL_NEAREST);
  }
  EXPECT_EQ(read_back(textures.palette.name).width, 64);
  EXPECT_EQ(read_back(textures.fog.name).min_filter, GL_LINEAR);
  EXPECT_NE(textures.zero.name, 0u);
  // Once all is loaded, a further call has nothing to do and still reports that it is done.
  EXPECT_TRUE(texture_load_some(0.003));
}

// A missing image of a later stage still ends the program before the first frame, with the
// message of a missing file, and the first missing one in the table is the one named.
TEST_F(Texture, MissingLaterImageEndsTheProgramAtTheFirstStage) {
  const std::vector<std::string>& png_paths = expected_images();
  for (const std::string& path : png_paths) write_png(path, 4, 4, gradient(4, 4));
  // Neither image belongs to the first screen, so the error shows that the first stage looks for
  // all files. Two are removed to test the order: smg.png comes before tracer.png in the table and
  // must be the one named.
  fs::remove("png/smg.png");
  fs::remove("png/tracer.png");
  // In this style the child is a new run of the test program that goes through the lines above
  // again, so it writes and removes the images in a scratch folder of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(texture_init_first_screen(), ::testing::ExitedWithCode(1), "ERROR: failed to open 'png/smg.png', exiting");
}

// The images the game folder ships (made by the project's asset tool) all decode and upload.
TEST_F(Texture, GameFolderImagesAllLoad) {
  const fs::path game = COBALITE_GAME_DIR;
  if (!fs::is_directory(game / "png")) GTEST_SKIP() << "no png/ in the game folder";
  // texture_init uses paths relative to the working directory. TearDown goes back to the earlier
  // directory, so the game folder isn't the one removed.
  fs::current_path(game);
  texture_init();
  const std::vector<std::string>& png_paths = expected_images();
  ASSERT_EQ(png_paths.size(), std::size(loaded_textures));
  for (size_t i = 0; i < std::size(loaded_textures); i++) {
    SCOPED_TRACE(png_paths[i]);
    EXPECT_NE(loaded_textures[i]->name, 0u);
    EXPECT_GT(loaded_textures[i]->width, 0);
    EXPECT_EQ(loaded_textures[i]->pixels.size(), size_t(loaded_textures[i]->width) * size_t(loaded_textures[i]->height) * 4);
  }
  // An image that can't be decoded doesn't stop texture_init, so the log is searched for the
  // warning as well.
  EXPECT_EQ(log_text().find("Could not load texture"), std::string::npos);
}

namespace {

// LodePNG's default output is 8-bit RGBA, the form the decoder has to match. The size comes back
// through w and h.
std::vector<uint8_t> lodepng_rgba(const std::vector<uint8_t>& png, unsigned& w, unsigned& h) {
  std::vector<uint8_t> out;
  EXPECT_EQ(lodepng::decode(out, w, h, png), 0u);
  return out;
}

// Builds the file in memory, so the decoder can be given chosen bytes without touching the disk.
// One zero byte follows the content.
FileBytes as_file(const std::vector<uint8_t>& bytes) {
  FileBytes file;
  file.bytes = bytes;
  file.bytes.push_back(0);
  return file;
}

// The decoder gives what LodePNG's 8-bit RGBA decoding gives, for every kind of PNG: greys of
// 1 to 16 bits, grey with alpha, RGB of 8 and 16 bits, a palette with transparent entries, and
// grey and RGB with a transparent colour key.
TEST(TextureDecode, EveryColourTypeMatchesLodePng) {
  struct kind {
    const char* name;
    LodePNGColorType type;
    unsigned depth;
    bool key;
  };
  const kind kinds[] = {{"grey1", LCT_GREY, 1, false},      {"grey4", LCT_GREY, 4, false},
                        {"grey8", LCT_GREY, 8, false},      {"grey16", LCT_GREY, 16, false},
                        {"grey8 key", LCT_GREY, 8, true},   {"grey alpha", LCT_GREY_ALPHA, 8, false},
                        {"rgb8", LCT_RGB, 8, false},        {"rgb16", LCT_RGB, 16, false},
                        {"rgb8 key", LCT_RGB, 8, true},     {"rgba16", LCT_RGBA, 16, false},
                        {"palette", LCT_PALETTE, 8, false}, {"palette4", LCT_PALETTE, 4, false}};
  // With 37 pixels a row, rows of 1-bit and 4-bit images end in the middle of a byte, so a decoder
  // that mishandles the row ends is caught.
  const unsigned w = 37, h = 23;
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    lodepng::State state;
    state.info_raw.colortype = k.type;
    state.info_raw.bitdepth = k.depth;
    state.info_png.color.colortype = k.type;
    state.info_png.color.bitdepth = k.depth;
    // Otherwise LodePNG may store the image in a smaller colour type that fits it, and the kind
    // named in the case wouldn't be tested.
    state.encoder.auto_convert = 0;
    const unsigned channels = lodepng_get_channels(&state.info_raw);
    // The bits needed, rounded up to bytes, plus 8 spare bytes a row. For 1-bit grey that is 37 ×
    // 23 = 851 bits, so 107 bytes, and 184 spare.
    std::vector<uint8_t> raw((size_t(w) * h * channels * k.depth + 7) / 8 + h * 8);
    // A fixed pattern, so each run encodes the same images and a failure can be repeated.
    for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 37 + i / 7);
    if (k.type == LCT_PALETTE) {
      // Fills the palette completely, 16 or 256 entries, so that any index the raw bytes happen to
      // hold is valid. Alpha cycles through 0, 128 and 255, giving clear, half-clear and solid
      // entries.
      for (unsigned c = 0; c < (1u << k.depth); c++) {
        const uint8_t alpha = c % 3 == 0 ? 0 : c % 3 == 1 ? 128 : 255;
        lodepng_palette_add(&state.info_png.color, uint8_t(c * 13), uint8_t(c * 29), uint8_t(c * 7), alpha);
        // The raw data and the PNG need the same palette, as the encoder would otherwise have to
        // translate the indices.
        lodepng_palette_add(&state.info_raw, uint8_t(c * 13), uint8_t(c * 29), uint8_t(c * 7), alpha);
      }
    }
    if (k.key) {
      state.info_png.color.key_defined = state.info_raw.key_defined = 1;
      // The key is the colour of the first pixel, so at least that one must come out transparent.
      // For grey the single value is used for all three channels.
      state.info_png.color.key_r = state.info_raw.key_r = raw[0];
      state.info_png.color.key_g = state.info_raw.key_g = k.type == LCT_RGB ? raw[1] : raw[0];
      state.info_png.color.key_b = state.info_raw.key_b = k.type == LCT_RGB ? raw[2] : raw[0];
    }
    std::vector<uint8_t> png;
    // Stops here if LodePNG rejects the image, since there would be nothing to compare.
    ASSERT_EQ(lodepng::encode(png, raw.data(), w, h, state), 0u);
    unsigned lw = 0, lh = 0;
    const std::vector<uint8_t> expected = lodepng_rgba(png, lw, lh);
    const texture_image got = texture_decode(as_file(png));
    EXPECT_EQ(got.error, 0u);
    EXPECT_EQ(unsigned(got.width), lw);
    EXPECT_EQ(unsigned(got.height), lh);
    EXPECT_TRUE(got.pixels == expected);
  }
}

TEST(TextureDecode, GameImagesMatchLodePng) {
  const fs::path folder = fs::path(COBALITE_GAME_DIR) / "png";
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The walk also returns folders and may meet other files; only .png names are decoded.
    if (entry.path().extension() != ".png") continue;
    SCOPED_TRACE(entry.path().string());
    const FileBytes file = file_load(entry.path().string());
    const std::vector<uint8_t> bytes(file.data(), file.data() + file.size());
    unsigned w = 0, h = 0;
    const std::vector<uint8_t> expected = lodepng_rgba(bytes, w, h);
    const texture_image got = texture_decode(file);
    EXPECT_EQ(got.error, 0u);
    EXPECT_EQ(unsigned(got.width), w);
    EXPECT_TRUE(got.pixels == expected);
    ++checked;
  }
  // The table of loaded textures has 29 entries. Without this check a nearly empty folder would
  // pass with hardly anything compared.
  EXPECT_GE(checked, 29);
}

TEST(TextureDecode, BrokenFilesCarryLodePngsErrorNumber) {
  // Nothing at all, three bytes that aren't a PNG, and a correct 8-byte signature followed by only
  // two bytes.
  const std::vector<uint8_t> cases[] = {{}, {1, 2, 3}, {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}};
  for (const std::vector<uint8_t>& bytes : cases) {
    unsigned char* out = nullptr;
    unsigned w = 0, h = 0;
    const unsigned expected = lodepng_decode32(&out, &w, &h, bytes.data(), bytes.size());
    // On failure `out` may still be null, which free accepts.
    std::free(out);
    // Makes sure LodePNG itself refuses the bytes; otherwise equal numbers would only mean that
    // both succeeded.
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(texture_decode(as_file(bytes)).error, expected);
  }
}

}  // namespace
