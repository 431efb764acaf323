/*
 * Keeps block colours on the GPU in 3D textures, one per square region of the map, each made when
 * the first chunk in it is uploaded. Uploading and binding find the texture through the same
 * wrapped region index, so a chunk's colours must be uploaded before its region is bound for
 * drawing. Releasing empties the shared table, and later uploads fill it again.
 */
#include "render/world_colours.h"

#include <GL/glew.h>

#include <array>

#include "map/map.h"
#include "render/texture.h"

namespace {

// Texel axes: s along map x, t along map y, r along the height (63 − z).
constexpr int regions_per_side = int(map_global_width) / world_colours_region;
constexpr int texture_depth = int(map_global_depth);
// Regions must tile the map exactly, and a square map lets one count serve both axes.
static_assert(regions_per_side * world_colours_region == int(map_global_width) && map_global_width == map_global_height);
constexpr unsigned long region_bytes = 4ul * world_colours_region * world_colours_region * texture_depth;

// Row by row along y; 0 marks a region without a texture.
std::array<GLuint, size_t(regions_per_side * regions_per_side)> region_textures{};

size_t region_of(int x, int y) { return size_t(world_colours_region_of(x, y)); }

GLuint region_make() {
  // One texel per block, read at its centre. The program reads the region's texels at map
  // coordinates, which repeat across the region.
  const GLuint name = texture_make_nearest(GL_TEXTURE_3D, GL_REPEAT, GL_REPEAT, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  // Allocates storage only: texels stay undefined until their chunk is uploaded.
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, world_colours_region, world_colours_region, texture_depth, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  return name;
}

}  // namespace

int world_colours_region_of(int x, int y) {
  // Masking wraps coordinates off the map, given a power-of-two width: x = −1 becomes width − 1,
  // in the last region.
  const int mask = int(map_global_width) - 1;
  return (y & mask) / world_colours_region * regions_per_side + (x & mask) / world_colours_region;
}

void world_colours_upload(int x0, int y0, const chunk_colours& colours) {
  GLuint& texture = region_textures[region_of(x0, y0)];
  // region_make leaves its new texture bound, so only an existing one needs binding.
  if (!texture)
    texture = region_make();
  else
    glBindTexture(GL_TEXTURE_3D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Unlike the mask, % keeps a negative sign, so the corner must not be negative.
  glTexSubImage3D(GL_TEXTURE_3D, 0, x0 % world_colours_region, y0 % world_colours_region, 0, 16, 16, texture_depth,
                  GL_RGBA, GL_UNSIGNED_BYTE, colours.data());
  glBindTexture(GL_TEXTURE_3D, 0);
}

void world_colours_bind(int unit, int x, int y) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  // A region nothing was uploaded to binds texture 0.
  glBindTexture(GL_TEXTURE_3D, region_textures[region_of(x, y)]);
  glActiveTexture(GL_TEXTURE0);
}

void world_colours_unbind(int unit) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_3D, 0);
  glActiveTexture(GL_TEXTURE0);
}

unsigned long world_colours_bytes() {
  unsigned long bytes = 0;
  for (GLuint texture : region_textures) bytes += texture ? region_bytes : 0;
  return bytes;
}

void world_colours_release() {
  for (GLuint& texture : region_textures) {
    if (texture) glDeleteTextures(1, &texture);
    // Zeroing makes the next upload create a new texture instead of using a deleted name.
    texture = 0;
  }
}
