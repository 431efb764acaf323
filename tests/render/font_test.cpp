// Fonts through a real OpenGL context: atlas baking and its cache, measuring, the placement of drawn text read back from the frame, untrusted bytes, and the draw-call batching.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "base/file.h"
#include "base/log.h"
#include "base/text_codec.h"
#include "gl_context.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/stats.h"

#include <glm/gtc/matrix_transform.hpp>
#include <limits>

namespace fs = std::filesystem;

namespace {

// Lit pixels of a frame drawn on black: their bounding box (y from the top) and count.
struct ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  int count = 0;
  bool empty() const { return count == 0; }
};

ink ink_of(const frame_pixels& frame, int threshold = 40) {
  ink out;
  for (int y = 0; y < frame.height; y++)
    for (int x = 0; x < frame.width; x++) {
      const rgba p = frame.at(x, y);
      if (std::max({p.r, p.g, p.b}) < threshold) continue;
      out.left = std::min(out.left, x);
      out.right = std::max(out.right, x);
      out.top = std::min(out.top, y);
      out.bottom = std::max(out.bottom, y);
      out.count++;
    }
  return out;
}

// The 2D pass's projection: x 0 … 800 left to right, y 0 … 600 bottom to top.
void begin_2d() {
  glViewport(0, 0, 800, 600);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  matrices.projection = glm::ortho(0.0f, 800.0f, 0.0f, 600.0f, -1.0f, 1.0f);
  matrices.view = glm::mat4(1.0f);
  matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
}

// Draws `text` in white at (x, y) on a cleared frame and reads it back.
frame_pixels drawn(std::string_view text, float x, float y, float size) {
  begin_2d();
  glColor4f(1, 1, 1, 1);
  font_draw(text, x, y, size);
  return gl_read_frame();
}

class Font : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    previous_ = fs::current_path();
    fs::current_path(COBALITE_GAME_DIR);
    font_init();
    fs::current_path(previous_);
    log_path_ = fs::path(testing::TempDir()) / ("cobalite_font_" + std::to_string(getpid()) + ".log");
    log_open_file(log_path_.c_str());
    log_level = LOG_LEVEL_INFO;
    font_type = 0;
    settings_reset();
  }
  void TearDown() override {
    font_type = 0;
    log_close_file();
    fs::remove(log_path_);
  }
  std::string log_text() {
    log_close_file();
    const auto file = file_read(log_path_.string());
    log_open_file(log_path_.c_str());
    return file ? std::string(file->text(), file->size()) : std::string();
  }
  static size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }

  fs::path previous_, log_path_;
};

TEST_F(Font, AtlasGrowsUntilEveryCharacterFitsAndIsCachedPerFontAndSize) {
  struct Case {
    int type;
    float size;
  };
  for (const Case c : {Case{0, 8}, Case{0, 16}, Case{0, 40}, Case{1, 12}}) {
    font_type = c.type;
    const font_baked* font = font_find(c.size);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font_find(c.size), font) << "second lookup hits the cache";
    // Every character placed, inside the atlas, on the sequence 64², 64×128, 128², …
    EXPECT_TRUE(font->width == font->height || font->height == 2 * font->width) << font->width << "x" << font->height;
    for (const font_glyph& g : font->chars) {
      EXPECT_LE(g.x1, font->width);
      EXPECT_LE(g.y1, font->height);
    }
    EXPECT_GT(font->chars[size_t('M' - font_first_char)].x1, 0) << "the last characters were placed too";
    EXPECT_GT(font->chars[font_char_count - 1].x_advance, 0.0f);
    glBindTexture(GL_TEXTURE_2D, font->name);
    GLint format = 0, width = 0, min_filter = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, font->width);
    EXPECT_TRUE(format == GL_ALPHA || format == GL_ALPHA8) << format;
    EXPECT_EQ(min_filter, GL_LINEAR);
  }
  const std::string log = log_text();
  // 335 glyphs (ASCII, code page 437, the rest of Latin-1, the euro sign, Russian) at 8 px: 128 × 256.
  EXPECT_EQ(occurrences(log, "font texsize: 128:256px [size 8.000000] type: 0"), 1u) << log;
  EXPECT_EQ(occurrences(log, "[size 18.000000] type: 1"), 1u) << "font 1 sizes are multiplied by 1.5\n" << log;
  EXPECT_NE(log.find("INFO  render/font.cpp:"), std::string::npos);
}

TEST_F(Font, MeasuresTheWidestLinePlusAnEighth) {
  const float size = 16;
  const font_baked* font = font_find(size);
  ASSERT_NE(font, nullptr);
  const float advance = font->chars[size_t('a' - font_first_char)].x_advance;  // a monospaced face
  ASSERT_GT(advance, 0.0f);
  struct Case {
    std::string text;
    float glyphs;  // advances of the widest line
  };
  const Case cases[] = {
      {"", 0},           {"abc", 3},          {"abc\nabcde", 5},     {"abcde\nab", 5},
      {"\n\n", 0},       {"ab\n", 2},         {std::string("a\0b", 3), 3},  // a zero byte is a placeholder
      {"a\xff\x80", 3},  {"\t\r", 2},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(font_width(c.text, size), c.glyphs * advance + size / 8) << testing::PrintToString(c.text);

  font_type = 1;
  const font_baked* second = font_find(10);
  ASSERT_NE(second, nullptr);
  // Glyphs of the 15-pixel bake, the eighth added of the size asked for.
  EXPECT_FLOAT_EQ(font_width("ab", 10), 2 * second->chars[size_t('a' - font_first_char)].x_advance + 10.0f / 8);
  font_type = 2;
  EXPECT_EQ(font_find(10), nullptr);
  EXPECT_EQ(font_width("ab", 10), 0.0f);
  font_type = -1;
  EXPECT_EQ(font_width("ab", 10), 0.0f);
}

TEST_F(Font, UnusableSizesFindNothing) {
  for (float size : {0.0f, -4.0f, 1e9f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(font_find(size), nullptr) << size;
    EXPECT_EQ(font_width("abc", size), 0.0f) << size;
    font_draw("abc", 10, 10, size);  // draws nothing, reads nothing
  }
}

TEST_F(Font, TextHangsBelowItsTopLeftCornerAndFurtherLinesStartOneSizeLower) {
  const float size = 32;
  const ink one = ink_of(drawn("HH", 100, 500, size));  // top edge at 100 px from the window's top
  gl_save_artifact(gl_read_frame(), "font_placement");
  ASSERT_FALSE(one.empty());
  // The cap height of the face is about 0.63 of the baked pixel height and the first baseline is 0.75 size down.
  EXPECT_NEAR(one.top, 100 + 0.75 * size - 0.63 * size, 2);
  EXPECT_NEAR(one.bottom, 100 + 0.75 * size, 2);
  EXPECT_NEAR(one.left, 100, 5);
  EXPECT_LT(one.right, 100 + font_width("HH", size));

  const ink two = ink_of(drawn("HH\nH", 100, 500, size));
  EXPECT_EQ(two.top, one.top);
  EXPECT_EQ(two.left, one.left);
  EXPECT_EQ(two.bottom, one.bottom + int(size));
  EXPECT_EQ(two.right, one.right);

  // Font 1: glyphs baked at 1.5 × 20 px on the line box of 20 px (baseline 15 down, step 20).
  font_type = 1;
  const ink big = ink_of(drawn("HH", 100, 500, 20));
  const ink big_two = ink_of(drawn("HH\nH", 100, 500, 20));
  font_type = 0;
  EXPECT_NEAR(big.bottom, 100 + 15, 2);
  EXPECT_NEAR(big.bottom - big.top, 0.63 * 30, 2);
  EXPECT_EQ(big_two.bottom, big.bottom + 20);

  EXPECT_TRUE(ink_of(drawn("", 100, 500, size)).empty());
  EXPECT_TRUE(ink_of(drawn("\n\n", 100, 500, size)).empty());
}

TEST_F(Font, TextTakesTheCurrentColourAndBlendsOverTheFrame) {
  begin_2d();
  glColor4f(1, 0, 0, 1);
  font_draw("################", 50, 300, 48);
  const frame_pixels frame = gl_read_frame();
  const ink lit = ink_of(frame);
  ASSERT_FALSE(lit.empty());
  int red = 0, other = 0;
  for (int y = lit.top; y <= lit.bottom; y++)
    for (int x = lit.left; x <= lit.right; x++) {
      const rgba p = frame.at(x, y);
      if (p.r > 200) red++;
      if (p.g > 10 || p.b > 10) other++;
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(other, 0);
  // The state the caller had is back: no texturing, blending or client arrays left on.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  GLfloat texture_matrix[16];
  glGetFloatv(GL_TEXTURE_MATRIX, texture_matrix);
  EXPECT_EQ(texture_matrix[0], 1.0f);
}

// Server texts may hold any byte: the ones without a glyph draw the placeholder box, which
// is visible and as wide as any other character, and nothing is read outside the atlas.
TEST_F(Font, BytesWithoutAGlyphDrawAVisiblePlaceholder) {
  const float size = 24;
  const ink reference = ink_of(drawn("\x7f", 100, 500, size));
  ASSERT_FALSE(reference.empty()) << "the placeholder glyph has ink";
  const std::string bytes[] = {std::string(1, '\0'), "\x01", "\t", "\r", "\x1e", "\x80", "\xa9", "\xe9", "\xff"};
  for (const std::string& b : bytes) {
    const ink lit = ink_of(drawn(b, 100, 500, size));
    EXPECT_EQ(lit.left, reference.left) << int(static_cast<unsigned char>(b[0]));
    EXPECT_EQ(lit.right, reference.right) << int(static_cast<unsigned char>(b[0]));
    EXPECT_EQ(lit.count, reference.count) << int(static_cast<unsigned char>(b[0]));
  }
  const ink line = ink_of(drawn("a\xff" "b", 100, 500, size));
  gl_save_artifact(gl_read_frame(), "font_placeholder");
  EXPECT_GT(line.right - line.left, 2 * (reference.right - reference.left));
}

TEST_F(Font, LinesFarLongerThanTheScreenStayOutOfSightInsteadOfWrapping) {
  // 16-bit positions: a glyph beyond x 32767 is left out, not wrapped onto the screen.
  const std::string long_line(4000, 'W');
  EXPECT_GT(font_width(long_line, 16), 32768.0f);
  const ink lit = ink_of(drawn(long_line, 790, 500, 16));
  EXPECT_TRUE(lit.empty() || lit.left >= 780) << lit.left;
  EXPECT_TRUE(ink_of(drawn("W", -40000, 500, 16)).empty());
  EXPECT_TRUE(ink_of(drawn("W", 100, 1e9f, 16)).empty());
  EXPECT_TRUE(ink_of(drawn(std::string(3000, '\n') + "W", 100, 500, 16)).empty());
}

TEST_F(Font, OneDrawCallPerTextAndOnePerAtlasInABatch) {
  begin_2d();
  glColor4f(1, 1, 1, 1);
  const std::uint64_t before = render_stats.font_draw_calls;
  font_draw(std::string(2000, 'x'), 0, 300, 8);  // far more than 341 glyphs
  EXPECT_EQ(render_stats.font_draw_calls, before + 1);
  font_draw("", 0, 300, 8);
  EXPECT_EQ(render_stats.font_draw_calls, before + 1) << "an empty text draws nothing";

  // Unbatched reference frame, then the same texts in one batch: same picture, two calls.
  auto scene = [] {
    glColor4f(1, 0, 0, 1);
    font_draw("red line", 20, 580, 16);
    font_type = 1;
    glColor4f(0, 1, 0, 1);
    font_draw("green line", 20, 540, 16);
    font_type = 0;
    glColor4f(0, 0, 1, 1);
    font_draw("blue line", 20, 500, 16);
    font_draw("white\nlines", 20, 460, 16);
  };
  begin_2d();
  scene();
  const frame_pixels unbatched = gl_read_frame();
  begin_2d();
  const std::uint64_t batch_before = render_stats.font_draw_calls;
  font_batch_begin();
  scene();
  glColor4f(0.25f, 0.5f, 0.75f, 1);
  font_batch_end();
  EXPECT_EQ(render_stats.font_draw_calls, batch_before + 2) << "one call per atlas";
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[1], 0.5f) << "the caller's colour is kept";
  const frame_pixels batched = gl_read_frame();
  gl_save_artifact(batched, "font_batch");
  size_t differing = 0;
  for (size_t i = 0; i < batched.bytes.size(); i++)
    if (std::abs(int(batched.bytes[i]) - int(unbatched.bytes[i])) > 2) differing++;
  EXPECT_EQ(differing, 0u);
}

TEST_F(Font, ClearingTheCacheDeletesTheAtlasesAndTheNextUseBakesAgain) {
  const font_baked* before = font_find(20);
  ASSERT_NE(before, nullptr);
  const unsigned int name = before->name;
  EXPECT_EQ(occurrences(log_text(), "[size 20.000000] type: 0"), 1u);
  font_cache_clear();
  EXPECT_FALSE(glIsTexture(name));
  ASSERT_NE(font_find(20), nullptr);
  ASSERT_NE(font_find(20), nullptr);
  EXPECT_EQ(occurrences(log_text(), "[size 20.000000] type: 0"), 2u);
}

// Atlases prepared on their own threads are the ones font_find would bake itself, glyph for
// glyph and pixel for pixel, and font_find takes them instead of baking: per font and size,
// the text drawn from a prepared atlas matches the text drawn from one baked on demand.
TEST_F(Font, PreparedAtlasesAreTakenInsteadOfBakedAndDrawTheSame) {
  struct Case {
    int type;
    float size;
  };
  const Case cases[] = {{0, 12}, {0, 27}, {0, 53}, {1, 8}};
  for (const Case c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.size));
    font_type = c.type;
    font_cache_clear();
    const size_t on_demand = render_stats.font_baked_on_demand.size();
    const font_baked baked = *font_find(c.size);
    ASSERT_EQ(render_stats.font_baked_on_demand.size(), on_demand + 1);
    const frame_pixels expected = drawn("Prepared AWy 0123", 10, 100, c.size);
    font_cache_clear();
    const float sizes[] = {c.size, c.size};  // the same size twice is prepared once
    font_prepare(c.type, sizes);
    const font_baked* prepared = font_find(c.size);
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(render_stats.font_baked_on_demand.size(), on_demand + 1) << "taken, not baked";
    EXPECT_EQ(prepared->width, baked.width);
    EXPECT_EQ(prepared->height, baked.height);
    ASSERT_EQ(prepared->chars.size(), baked.chars.size());
    for (size_t i = 0; i < baked.chars.size(); ++i) {
      EXPECT_EQ(prepared->chars[i].x0, baked.chars[i].x0) << i;
      EXPECT_EQ(prepared->chars[i].y1, baked.chars[i].y1) << i;
      EXPECT_EQ(prepared->chars[i].x_advance, baked.chars[i].x_advance) << i;
    }
    EXPECT_TRUE(drawn("Prepared AWy 0123", 10, 100, c.size).bytes == expected.bytes) << "the same pixels";
  }
  font_type = 0;
  // Sizes that cannot be baked are left out, a cached size is not baked again, and clearing the
  // cache drops the bakes still waiting (the next use bakes on demand).
  font_cache_clear();
  ASSERT_NE(font_find(20), nullptr);
  const size_t on_demand = render_stats.font_baked_on_demand.size();
  const float sizes[] = {20, -1, 1e9f, 31};
  font_prepare(0, sizes);
  font_prepare(5, sizes);
  font_cache_clear();
  ASSERT_NE(font_find(31), nullptr);
  EXPECT_EQ(render_stats.font_baked_on_demand.size(), on_demand + 1);
}

// Every character of the protocol's code page has a glyph of its own, and a text draws the
// same whether its bytes came as code page 437 or as UTF-8.
TEST_F(Font, CodePage437AndUtf8TextsDrawTheirOwnGlyphs) {
  const float size = 24;
  const ink placeholder = ink_of(drawn("\x7f", 100, 500, size));
  for (int b = 128; b < 256; b++) {
    const char32_t c = text_codec_cp437_char(static_cast<unsigned char>(b));
    const int index = font_glyph_index(c);
    ASSERT_NE(index, font_placeholder_index) << b;
    EXPECT_EQ(font_char_at(index), c) << b;
    const ink lit = ink_of(drawn(text_codec_decode(std::string(1, char(b))), 100, 500, size));
    if (c == 0xA0) {
      EXPECT_TRUE(lit.empty()) << "the no-break space is blank";
      continue;
    }
    ASSERT_FALSE(lit.empty()) << b;
    EXPECT_FALSE(lit.count == placeholder.count && lit.left == placeholder.left && lit.right == placeholder.right &&
                 lit.top == placeholder.top)
        << b << " draws the placeholder";
  }
  struct Case {
    const char* what;
    std::string wire, same;  // two byte forms of one text
  };
  const Case cases[] = {
      {"accents", "caf\x82 na\x8bve", "caf\xc3\xa9 na\xc3\xafve"},
      {"shades", "\xb0\xb1\xb2\xdb", "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88"},
      {"a frame", "\xc9\xcd\xbb\n\xc8\xcd\xbc", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x9d"},
      {"Greek", "\xe0\xe1\xe2\xe3", "\xce\xb1\xc3\x9f\xce\x93\xcf\x80"},
  };
  for (const Case& c : cases) {
    const frame_pixels one = drawn(text_codec_decode(c.wire), 100, 500, size);
    const frame_pixels two = drawn(text_codec_decode(c.same), 100, 500, size);
    EXPECT_EQ(one.bytes, two.bytes) << c.what;
    EXPECT_FLOAT_EQ(font_width(text_codec_decode(c.wire), size), font_width(c.same, size)) << c.what;
  }
  drawn(text_codec_decode("\xc9\xcd\xcd\xbb caf\x82 \xb0\xb1\xb2\xdb \xe0\xe1\xe3\xec \x9c" "5 \xf1\xf8") + "\n" +
            text_codec_decode("UTF-8: \xe2\x82\xac \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xc3\x80 \xc3\xa9"),
        20, 500, size);
  gl_save_artifact(gl_read_frame(), "font_code_page_437");
  // The Russian alphabet and the extra Latin letters have glyphs too.
  for (char32_t c : {char32_t(0x410), char32_t(0x44F), char32_t(0x401), char32_t(0xC0), char32_t(0x20AC)})
    EXPECT_NE(font_glyph_index(c), font_placeholder_index) << unsigned(c);
  for (char32_t c : {char32_t(0x1F600), char32_t(0x4E2D), text_codec_invalid, char32_t(9), char32_t(0)})
    EXPECT_EQ(font_glyph_index(c), font_placeholder_index) << unsigned(c);
  EXPECT_EQ(font_glyph_index('\n'), -1);
}

}  // namespace
