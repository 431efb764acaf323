#include "render/world_colours.h"

#include <GL/glew.h>

#include "map/map.h"

namespace {

// Texel axes: s along map x, t along map y, r along the height (63 − z).
constexpr int texture_width = int(map_global_width), texture_height = int(map_global_height);
constexpr int texture_depth = int(map_global_depth);

GLuint world_colours_texture = 0;

void world_colours_make() {
  glGenTextures(1, &world_colours_texture);
  glBindTexture(GL_TEXTURE_3D, world_colours_texture);
  // One texel per block, read at its centre: nothing may blend neighbours.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, texture_width, texture_height, texture_depth, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
}

}  // namespace

void world_colours_upload(int x0, int y0, const chunk_colours& colours) {
  if (!world_colours_texture)
    world_colours_make();
  else
    glBindTexture(GL_TEXTURE_3D, world_colours_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage3D(GL_TEXTURE_3D, 0, x0, y0, 0, 16, 16, texture_depth, GL_RGBA, GL_UNSIGNED_BYTE, colours.data());
  glBindTexture(GL_TEXTURE_3D, 0);
}

void world_colours_bind(int unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_3D, world_colours_texture);
  glActiveTexture(GL_TEXTURE0);
}

void world_colours_unbind(int unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_3D, 0);
  glActiveTexture(GL_TEXTURE0);
}

unsigned long world_colours_bytes() {
  return world_colours_texture ? 4ul * texture_width * texture_height * texture_depth : 0;
}

void world_colours_release() {
  if (world_colours_texture) glDeleteTextures(1, &world_colours_texture);
  world_colours_texture = 0;
}
