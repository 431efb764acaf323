/*
 * Draws 2D rectangles, plain, textured, rotated or framed, with OpenGL's fixed-function calls.
 * Each shape becomes two triangles in stack arrays and goes through draw_triangles, which corrects
 * the winding and counts the draw call. Colour is GL's current colour, so the draw_colour
 * functions take effect on draws made after them.
 */
#include "render/draw.h"

#include <GL/glew.h>

#include <cmath>
#include <utility>

#include "render/stats.h"
#include "render/texture.h"


namespace {

// Swaps the second and third vertex of both triangles when they turn clockwise (a negative
// width or height), so face culling, which the 2D pass leaves on, keeps them.
void draw_keep_front_facing(float (&p)[12], float (&t)[12]) {
  // Twice the first triangle's signed area. For draw_quad this is w · h: 2 × 3 gives 6 and stays,
  // −2 × 3 gives −6 and is swapped, and two negative sizes give 6 again. The second triangle turns
  // the same way, so one test serves both.
  const float turn = (p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0]);
  if (turn >= 0) return;
  for (int triangle = 0; triangle < 2; triangle++) {
    const int a = triangle * 6 + 2, b = triangle * 6 + 4;
    std::swap(p[a], p[b]);
    std::swap(p[a + 1], p[b + 1]);
    std::swap(t[a], t[b]);
    std::swap(t[a + 1], t[b + 1]);
  }
}

// Six vertices (two triangles) as 2D positions and texture coordinates, from client memory.
void draw_triangles(float (&positions)[12], float (&coords)[12]) {
  draw_keep_front_facing(positions, coords);
  // Client arrays are read from memory only while no buffer object is bound.
  if (GLEW_VERSION_1_5) glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, positions);
  glTexCoordPointer(2, GL_FLOAT, 0, coords);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  render_stats.draw_calls++;
  // The pointers refer to the caller's stack arrays, so the arrays must not stay enabled for later
  // draws.
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// (x, y) is the top-left corner with y pointing up: y = 10, h = 4 covers 6 to 10, with v at 10 and
// v + th at 6.
void draw_quad(float x, float y, float w, float h, float u, float v, float tw, float th) {
  float positions[12] = {x, y, x, y - h, x + w, y - h, x, y, x + w, y - h, x + w, y};
  float coords[12] = {u, v, u, v + th, u + tw, v + th, u, v, u + tw, v + th, u + tw, v};
  draw_triangles(positions, coords);
}

}  // namespace

// Blending and texturing end up off whatever they were before, so a caller inside draw_blend_begin
// must enable blending again.
void draw_textured_rect(const texture& t, float x, float y, float w, float h, float u, float v, float tw, float th) {
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, t.name);
  draw_quad(x, y, w, h, u, v, tw, th);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

void draw_rect(float x, float y, float w, float h) { draw_quad(x, y, w, h, 0, 0, 1, 1); }

void draw_rect_rotated(float cx, float cy, float w, float h, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Same corner order as draw_quad, so the texture coordinates below match. With w = 4, h = 2 and
  // a quarter turn (radians), corner (−2, 1) lands at (cx − 1, cy − 2).
  const float corners[6][2] = {{-w / 2, h / 2}, {-w / 2, -h / 2}, {w / 2, -h / 2},
                               {-w / 2, h / 2}, {w / 2, -h / 2},  {w / 2, h / 2}};
  float positions[12];
  for (int i = 0; i < 6; i++) {
    const float dx = corners[i][0], dy = corners[i][1];
    positions[2 * i] = cx + dx * c - dy * s;
    positions[2 * i + 1] = cy + dx * s + dy * c;
  }
  float coords[12] = {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0};
  draw_triangles(positions, coords);
}

void draw_colour(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

// Red is the low byte, so 0x0000FF is pure red; the top byte is ignored and alpha becomes 1.
void draw_colour_rgb(std::uint32_t rgb) { glColor3ub(GLubyte(rgb), GLubyte(rgb >> 8), GLubyte(rgb >> 16)); }

void draw_colour_bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) { glColor3ub(r, g, b); }

void draw_blend_begin() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void draw_blend_end() { glDisable(GL_BLEND); }

namespace {

void draw_texture_begin(const texture& t) {
  glEnable(GL_TEXTURE_2D);
  draw_blend_begin();
  glBindTexture(GL_TEXTURE_2D, t.name);
}

void draw_texture_end() {
  glBindTexture(GL_TEXTURE_2D, 0);
  draw_blend_end();
  glDisable(GL_TEXTURE_2D);
}

}  // namespace

void draw_texture_rect(const texture& t, float x, float y, float w, float h) {
  draw_texture_begin(t);
  draw_rect(x, y, w, h);
  draw_texture_end();
}

void draw_texture_rect_rotated(const texture& t, float cx, float cy, float w, float h, float angle) {
  draw_texture_begin(t);
  draw_rect_rotated(cx, cy, w, h, angle);
  draw_texture_end();
}

void draw_rect_frame(float x, float y, float w, float h, float outer_x, float outer_y, float outer_w, float outer_h,
                     float r, float g, float b) {
  glEnable(GL_DEPTH_TEST);
  // The inner rectangle writes depth only. The outer one, at the same depth, then passes
  // GL_NOTEQUAL only outside it, leaving the inside untouched. This needs depth writes on and a
  // depth function that lets the inner rectangle pass.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  draw_rect(x, y, w, h);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthFunc(GL_NOTEQUAL);
  glColor3f(r, g, b);
  draw_rect(outer_x, outer_y, outer_w, outer_h);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_DEPTH_TEST);
}
