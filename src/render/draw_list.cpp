/*
 * Draws indexed triangles given in y-down pixels through fixed-function OpenGL. draw_list_begin
 * sets the state and the flipping matrix, draw_list_use points the client arrays at the caller's
 * vertices, draw_list_command draws a clipped run of indices from them, and draw_list_end switches
 * it all off again. The calls must come in that order, since a command relies on the frame height
 * and the arrays set before it.
 */
#include "render/draw_list.h"

#include <GL/glew.h>

namespace {

int draw_list_yres = 0;

}  // namespace

draw_list_saved draw_list_begin(int yres) {
  draw_list_yres = yres;
  draw_list_saved saved;
  saved.culling = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_TEXTURE_2D);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // Together with the scale this maps y to yres − y: in a frame 600 high, a vertex at y 10 lands
  // at 590.
  glTranslatef(0, float(yres), 0);
  glScalef(1, -1, 1);
  // Client arrays are read from memory only while no buffer object is bound.
  if (GLEW_VERSION_1_5) glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (GLEW_VERSION_1_5) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  return saved;
}

void draw_list_use(const draw_list_vertices& v) {
  glVertexPointer(2, GL_FLOAT, v.stride, v.positions);
  glTexCoordPointer(2, GL_FLOAT, v.stride, v.coords);
  glColorPointer(4, GL_UNSIGNED_BYTE, v.stride, v.colours);
}

void draw_list_command(float x0, float y0, float x1, float y1, unsigned texture, unsigned count, const void* indices,
                       bool short_indices) {
  if (x1 <= x0 || y1 <= y0 || count == 0) return;
  // The scissor box ignores the matrix and counts from the bottom, so it is flipped by hand: with
  // yres 600, a clip from y 100 to 150 starts at 450 and is 50 high.
  glScissor(int(x0), int(float(draw_list_yres) - y1), int(x1 - x0), int(y1 - y0));
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawElements(GL_TRIANGLES, GLsizei(count), short_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, indices);
}

void draw_list_end(const draw_list_saved& saved) {
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopMatrix();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  if (saved.culling) glEnable(GL_CULL_FACE);
  glColor4f(1, 1, 1, 1);
}

unsigned draw_list_alpha_texture(unsigned name, int w, int h, const std::uint8_t* pixels) {
  GLuint texture = name;
  if (!texture) glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are packed, so the default alignment of 4 would skew widths that are not multiples of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void draw_list_release_texture(unsigned name) {
  const GLuint texture = name;
  if (texture) glDeleteTextures(1, &texture);
}
