// 2D rectangles through a real OpenGL context, read back from the frame: placement by the top-left corner with y up, atlas sub-rectangles, untextured textures, negative sizes and rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "gl_context.h"
#include "render/draw.h"
#include "render/matrix.h"
#include "render/texture.h"

namespace {

constexpr float pi = 3.14159265f;

// The 2D pass as the display sets it: orthographic, y up, culling still on.
void begin_2d() {
  glViewport(0, 0, 800, 600);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  matrices.projection = glm::ortho(0.0f, 800.0f, 0.0f, 600.0f, -1.0f, 1.0f);
  matrices.view = glm::mat4(1.0f);
  matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
}

// Bounding box (y from the top) of the pixels brighter than the black background.
struct box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
};
box lit(const frame_pixels& f) {
  box b;
  for (int y = 0; y < f.height; y++)
    for (int x = 0; x < f.width; x++) {
      const rgba p = f.at(x, y);
      if (p.r + p.g + p.b < 30) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      b.count++;
    }
  return b;
}

// A 4 × 2 texture of eight distinct colours: top row red, green, blue, white; bottom row
// yellow, cyan, magenta, grey.
texture quadrants() {
  const std::vector<uint8_t> pixels = {255, 0,   0,   255, 0,   255, 0,   255, 0,   0,   255, 255, 255, 255, 255, 255,
                                       255, 255, 0,   255, 0,   255, 255, 255, 255, 0,   255, 255, 128, 128, 128, 255};
  texture t;
  texture_create(t, 4, 2, pixels);
  glBindTexture(GL_TEXTURE_2D, t.name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}

bool same(rgba p, int r, int g, int b) { return std::abs(p.r - r) < 3 && std::abs(p.g - g) < 3 && std::abs(p.b - b) < 3; }

class Draw : public testing::Test {
 protected:
  void SetUp() override { REQUIRE_GL(); }
};

TEST_F(Draw, RectanglesHangBelowTheirTopLeftCorner) {
  struct Case {
    float x, y, w, h;
    int left, top, right, bottom;  // pixels covered, y from the top of the window
  };
  const Case cases[] = {
      {100, 500, 50, 20, 100, 100, 149, 119},
      {0, 600, 800, 600, 0, 0, 799, 599},
      {10, 500, 30, -20, 10, 80, 39, 99},   // negative height: above y
      {40, 500, -30, 20, 10, 100, 39, 119},  // negative width: left of x
      {40, 500, -30, -20, 10, 80, 39, 99},
  };
  for (const Case& c : cases) {
    begin_2d();
    glColor4f(0, 1, 0, 1);
    draw_rect(c.x, c.y, c.w, c.h);
    const box b = lit(gl_read_frame());
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.top, c.top);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.bottom, c.bottom);
    EXPECT_EQ(b.count, (c.right - c.left + 1) * (c.bottom - c.top + 1));
  }
}

TEST_F(Draw, TexturedRectanglesShowTheImageTopRowAtTheTopAndSelectAtlasCells) {
  texture t = quadrants();
  begin_2d();
  glColor4f(1, 1, 1, 1);
  draw_textured_rect(t, 0, 600, 400, 200, 0, 0, 1, 1);            // whole image
  draw_textured_rect(t, 500, 600, 100, 100, 0.5f, 0.5f, 0.25f, 0.5f);  // the magenta cell
  draw_textured_rect(t, 500, 400, 100, -100, 0.0f, 0.0f, 0.25f, 0.5f);  // red cell above y 400
  const frame_pixels f = gl_read_frame();
  gl_save_artifact(f, "draw_textured");
  EXPECT_TRUE(same(f.at(50, 50), 255, 0, 0));
  EXPECT_TRUE(same(f.at(150, 50), 0, 255, 0));
  EXPECT_TRUE(same(f.at(250, 50), 0, 0, 255));
  EXPECT_TRUE(same(f.at(350, 50), 255, 255, 255));
  EXPECT_TRUE(same(f.at(50, 150), 255, 255, 0));
  EXPECT_TRUE(same(f.at(350, 150), 128, 128, 128));
  EXPECT_TRUE(same(f.at(550, 50), 255, 0, 255));
  EXPECT_TRUE(same(f.at(550, 150), 255, 0, 0));
  EXPECT_TRUE(same(f.at(550, 250), 0, 0, 0)) << "nothing below y 400";
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLint bound = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  glDeleteTextures(1, &t.name);
}

TEST_F(Draw, ATextureOfNameZeroDrawsABlendedUntexturedRectangle) {
  begin_2d();
  glColor4f(1, 1, 1, 1);
  draw_rect(0, 600, 800, 600);
  const texture none;
  glColor4f(1, 0, 0, 0.5f);
  draw_textured_rect(none, 100, 500, 100, 100, 0, 0, 1, 1);
  const frame_pixels f = gl_read_frame();
  const rgba inside = f.at(150, 150), outside = f.at(50, 50);
  EXPECT_NEAR(inside.r, 255, 2);
  EXPECT_NEAR(inside.g, 128, 3);
  EXPECT_NEAR(inside.b, 128, 3);
  EXPECT_EQ(outside.g, 255);
}

TEST_F(Draw, DrawRectUsesTheCallersTextureAcrossTheWholeRectangle) {
  texture t = quadrants();
  begin_2d();
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, t.name);
  draw_rect(200, 400, 80, 40);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  const frame_pixels f = gl_read_frame();
  EXPECT_TRUE(same(f.at(205, 205), 255, 0, 0));     // top-left: first pixel of the top row
  EXPECT_TRUE(same(f.at(275, 205), 255, 255, 255));  // top-right
  EXPECT_TRUE(same(f.at(205, 235), 255, 255, 0));   // bottom-left
  glDeleteTextures(1, &t.name);
}

TEST_F(Draw, RotatedRectanglesTurnCounterClockwiseAboutTheirCentre) {
  struct Case {
    float angle;
    int width, height;  // extent of the lit box
  };
  for (const Case c : {Case{0, 100, 20}, Case{pi / 2, 20, 100}, Case{pi, 100, 20}, Case{-pi / 2, 20, 100}}) {
    begin_2d();
    glColor4f(1, 1, 1, 1);
    draw_rect_rotated(400, 300, 100, 20, c.angle);
    const box b = lit(gl_read_frame());
    SCOPED_TRACE(c.angle);
    EXPECT_NEAR(b.right - b.left + 1, c.width, 1);
    EXPECT_NEAR(b.bottom - b.top + 1, c.height, 1);
    EXPECT_NEAR((b.left + b.right + 1) / 2.0, 400, 1);
    EXPECT_NEAR((b.top + b.bottom + 1) / 2.0, 300, 1);
  }
  // A quarter turn counter-clockwise brings the texture's top edge (red) to the left.
  texture t = quadrants();
  begin_2d();
  glColor4f(1, 1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, t.name);
  draw_rect_rotated(400, 300, 200, 100, pi / 2);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  const frame_pixels f = gl_read_frame();
  gl_save_artifact(f, "draw_rotated");
  EXPECT_TRUE(same(f.at(360, 390), 255, 0, 0)) << "texture top-left corner lands bottom-left";
  EXPECT_TRUE(same(f.at(440, 390), 255, 255, 0));
  EXPECT_TRUE(same(f.at(360, 210), 255, 255, 255));
  glDeleteTextures(1, &t.name);
}

}  // namespace
