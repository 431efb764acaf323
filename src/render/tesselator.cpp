/*
 * Collects quads in memory and hands them to OpenGL, either directly from the arrays or through a
 * mesh buffer that outlives them. A tesselator grows as quads are added, each taking the colour
 * and normal set before it unless it brings its own colours. A mesh buffer is a display list or a
 * buffer object, decided once at its creation, so tesselator_init has to run before the first one
 * is made. Uploading and drawing must name the same kind, because the offsets of colours and
 * normals are worked out again from it at each bind.
 */
#include "render/tesselator.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/file.h"
#include "config/config.h"
#include "render/switches.h"


namespace {

constexpr std::uint32_t initial_capacity = 128;

// Sizes every array of `t` for `capacity` quads; ends the program when memory runs out.
void tesselator_resize(tesselator& t, std::uint32_t capacity, const char* operation, int line) {
  try {
    // A quad takes 4 vertices of 3 coordinates, hence 12, and 16 colour bytes. Only the array of
    // the chosen vertex type gets room, so quads of the other type must not be added.
    if (t.vertex_type == TESSELATOR_VERTEX_F32)
      t.vertices_f32.resize(size_t{capacity} * 12);
    else
      t.vertices_i16.resize(size_t{capacity} * 12);
    t.colours.resize(size_t{capacity} * 16);
    if (t.has_normals) t.normals.resize(size_t{capacity} * 12);
  } catch (const std::bad_alloc&) {
    fatal_out_of_memory(operation, line);
  }
  t.capacity = capacity;
}

// Writes the current colour (and normal) into the four vertices of quad `quad`.
void tesselator_fill_attributes(tesselator& t, std::uint32_t quad) {
  std::uint8_t* colour = &t.colours[size_t{quad} * 16];
  // The colour is copied in memory order: on a little-endian machine 0xFF332211 becomes red 0x11,
  // green 0x22, blue 0x33, alpha 0xFF.
  for (int v = 0; v < 4; ++v) std::memcpy(colour + v * 4, &t.colour, 4);
  if (!t.has_normals) return;
  std::int8_t* normal = &t.normals[size_t{quad} * 12];
  for (int v = 0; v < 4; ++v) std::memcpy(normal + v * 3, t.normal.data(), 3);
}

// Tesselator vertex types are passed here as mesh kinds too, so the constants of both sets have to
// agree.
GLenum gl_vertex_type(int kind) { return kind == MESH_QUADS_I16 ? GL_SHORT : GL_FLOAT; }
GLenum gl_primitive(int kind) { return kind == MESH_POINTS_F32 ? GL_POINTS : GL_QUADS; }
size_t vertex_size(int kind) { return kind == MESH_QUADS_I16 ? 6 : 12; }

}  // namespace

const void* tesselator::vertex_data() const {
  return vertex_type == TESSELATOR_VERTEX_F32 ? static_cast<const void*>(vertices_f32.data())
                                              : static_cast<const void*>(vertices_i16.data());
}

void tesselator_create(tesselator& t, int vertex_type, int has_normals) {
  // Drops any quads and attributes the tesselator held before.
  t = tesselator{};
  t.vertex_type = vertex_type;
  t.has_normals = has_normals;
  tesselator_resize(t, initial_capacity, "tesselator_create", __LINE__);
}

void tesselator_check_space(tesselator& t) {
  if (t.quad_count < t.capacity) return;
  // Doubling keeps the copying rare: 128, 256, 512 quads. A capacity of 0, as after a release,
  // starts again at 128.
  tesselator_resize(t, t.capacity ? t.capacity * 2 : initial_capacity, "tesselator_check_space", __LINE__);
}

void tesselator_set_colour(tesselator& t, std::uint32_t colour) { t.colour = colour; }

void tesselator_set_normal(tesselator& t, std::int8_t x, std::int8_t y, std::int8_t z) { t.normal = {x, y, z}; }

void tesselator_add_quad_i16(tesselator& t, const std::int16_t (&coords)[12]) {
  // Space comes first, since growing may move the arrays. The count rises last, as until then it
  // is the index of the new quad.
  tesselator_check_space(t);
  tesselator_fill_attributes(t, t.quad_count);
  std::memcpy(&t.vertices_i16[size_t{t.quad_count} * 12], coords, sizeof coords);
  ++t.quad_count;
}

void tesselator_add_quad_f32(tesselator& t, const float (&coords)[12]) {
  tesselator_check_space(t);
  tesselator_fill_attributes(t, t.quad_count);
  std::memcpy(&t.vertices_f32[size_t{t.quad_count} * 12], coords, sizeof coords);
  ++t.quad_count;
}

void tesselator_add_quad_colours(tesselator& t, const std::int16_t (&coords)[12],
                                 const std::uint32_t (&colours)[4]) {
  // No normal is written here, so this suits tesselators created without normals.
  tesselator_check_space(t);
  std::memcpy(&t.colours[size_t{t.quad_count} * 16], colours, sizeof colours);
  std::memcpy(&t.vertices_i16[size_t{t.quad_count} * 12], coords, sizeof coords);
  ++t.quad_count;
}

void tesselator_add_cube_face(tesselator& t, int face, float x, float y, float z, float s) {
  // Faces 0 to 5 lie at x, x + s, y, y + s, z and z + s. The corners run counter-clockwise seen
  // from outside, which back-face culling relies on. For a unit cube at the origin, face 3 is
  // (0,1,0), (0,1,1), (1,1,1), (1,1,0).
  switch (face) {
    case 1: tesselator_add_quad_f32(t, {x + s, y, z, x + s, y + s, z, x + s, y + s, z + s, x + s, y, z + s}); break;
    case 2: tesselator_add_quad_f32(t, {x, y, z, x + s, y, z, x + s, y, z + s, x, y, z + s}); break;
    case 3: tesselator_add_quad_f32(t, {x, y + s, z, x, y + s, z + s, x + s, y + s, z + s, x + s, y + s, z}); break;
    case 4: tesselator_add_quad_f32(t, {x, y, z, x, y + s, z, x + s, y + s, z, x + s, y, z}); break;
    case 5: tesselator_add_quad_f32(t, {x, y, z + s, x + s, y, z + s, x + s, y + s, z + s, x, y + s, z + s}); break;
    default: tesselator_add_quad_f32(t, {x, y, z, x, y, z + s, x, y + s, z + s, x, y + s, z}); break;
  }
}

void tesselator_draw(const tesselator& t) {
  glEnableClientState(GL_VERTEX_ARRAY);
  if (t.has_normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_BYTE, 0, t.normals.data());
  }
  // The pointers are memory addresses only while no array buffer is bound; otherwise OpenGL would
  // read them as offsets into it.
  glVertexPointer(3, gl_vertex_type(t.vertex_type), 0, t.vertex_data());
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, t.colours.data());
  glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(t.quad_count * 4));
  glDisableClientState(GL_COLOR_ARRAY);
  if (t.has_normals) glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void tesselator_release(tesselator& t) { t = tesselator{}; }

void tesselator_init() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Needs a current OpenGL context; a null version counts as no buffer objects. Reading stops at
  // the dot, so "2.1" gives 2 and passes, while "1.5" gives 1 and does not.
  render_switches.mesh_buffer_objects_available = version && std::atoi(version) > 1;
}

bool mesh_buffer_use_display_lists() { return !render_switches.mesh_buffer_objects_available || settings.force_displaylist; }

void mesh_buffer_create(mesh_buffer& buffer, int has_normals, int has_colours) {
  // The old names are overwritten without being deleted, so a live buffer must be released first.
  buffer = mesh_buffer{};
  buffer.has_normals = static_cast<std::uint8_t>(has_normals);
  buffer.has_colours = static_cast<std::uint8_t>(has_colours);
  buffer.uses_display_list = mesh_buffer_use_display_lists();
  if (buffer.uses_display_list) {
    buffer.display_list = glGenLists(1);
  } else {
    GLuint name = 0;
    glGenBuffers(1, &name);
    buffer.buffer = name;
  }
}

void mesh_buffer_upload(mesh_buffer& buffer, std::uint32_t vertex_count, int kind, const void* colours,
                        const void* vertices, const void* normals) {
  // Kept from before the update below, to tell later whether the storage is too small.
  std::uint32_t old_capacity = buffer.capacity;
  buffer.vertex_count = vertex_count;
  if (vertex_count > buffer.capacity) buffer.capacity = vertex_count;
  size_t n = vertex_count;
  if (buffer.uses_display_list) {
    // Compiling copies the vertices into the list, so the caller's arrays may go afterwards. The
    // client state switches take effect at once and are not recorded, which is why they are undone
    // after the list ends. With no vertices the list becomes empty.
    glNewList(buffer.display_list, GL_COMPILE);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (buffer.has_colours) glEnableClientState(GL_COLOR_ARRAY);
    if (buffer.has_normals) glEnableClientState(GL_NORMAL_ARRAY);
    if (n) {
      if (buffer.has_colours) glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
      glVertexPointer(3, gl_vertex_type(kind), 0, vertices);
      if (buffer.has_normals) glNormalPointer(GL_BYTE, 0, normals);
      glDrawArrays(gl_primitive(kind), 0, static_cast<GLsizei>(n));
    }
    glEndList();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    return;
  }
  // Positions, colours and normals lie in three blocks. One 16-bit quad with both takes 24 + 16 +
  // 12 = 52 bytes, its colours at 24 and normals at 40.
  size_t vertex_bytes = n * vertex_size(kind);
  size_t colour_bytes = buffer.has_colours ? n * 4 : 0;
  size_t normal_bytes = buffer.has_normals ? n * 3 : 0;
  glBindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
  // Storage is made anew only for more vertices than before: 400, then 200, then 400 allocates
  // once. Capacity counts vertices, not bytes, so a buffer must keep to one kind.
  if (old_capacity < vertex_count)
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_bytes + colour_bytes + normal_bytes), nullptr,
                 GL_STATIC_DRAW);
  if (n) {
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertex_bytes), vertices);
    if (colour_bytes)
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertex_bytes), static_cast<GLsizeiptr>(colour_bytes),
                      colours);
    if (normal_bytes)
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(vertex_bytes + colour_bytes),
                      static_cast<GLsizeiptr>(normal_bytes), normals);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void mesh_buffer_upload_tesselator(mesh_buffer& buffer, const tesselator& t) {
  // A buffer created with normals needs a tesselator that has them, since null is passed
  // otherwise.
  mesh_buffer_upload(buffer, t.quad_count * 4, t.vertex_type, t.colours.data(), t.vertex_data(),
                     t.has_normals ? t.normals.data() : nullptr);
}

void mesh_buffer_bind(const mesh_buffer& buffer, int kind) {
  // For buffer objects only. The blocks are packed by the current vertex count, not the capacity,
  // so the offsets follow the last upload.
  size_t n = buffer.vertex_count;
  size_t colour_offset = n * vertex_size(kind);
  size_t normal_offset = colour_offset + (buffer.has_colours ? n * 4 : 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
  glVertexPointer(3, gl_vertex_type(kind), 0, nullptr);
  if (buffer.has_colours) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(colour_offset));
  }
  if (buffer.has_normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_BYTE, 0, reinterpret_cast<const void*>(normal_offset));
  }
  // Each pointer call has already remembered the buffer, so unbinding does not disturb the draw
  // and leaves later client-memory draws working.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void mesh_buffer_unbind(const mesh_buffer& buffer) {
  if (buffer.has_normals) glDisableClientState(GL_NORMAL_ARRAY);
  if (buffer.has_colours) glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void mesh_buffer_draw(const mesh_buffer& buffer, int kind) {
  if (buffer.uses_display_list) {
    glCallList(buffer.display_list);
    return;
  }
  mesh_buffer_bind(buffer, kind);
  glDrawArrays(gl_primitive(kind), 0, static_cast<GLsizei>(buffer.vertex_count));
  mesh_buffer_unbind(buffer);
}

void mesh_buffer_draw_ranges(const mesh_buffer& buffer, int kind, const std::int32_t* first, const std::int32_t* count,
                             int ranges) {
  // A display list cannot be played in part, so the ranges are ignored and the whole mesh is
  // drawn.
  if (buffer.uses_display_list) {
    glCallList(buffer.display_list);
    return;
  }
  mesh_buffer_bind(buffer, kind);
  glMultiDrawArrays(gl_primitive(kind), first, count, ranges);
  mesh_buffer_unbind(buffer);
}

void mesh_buffer_release(mesh_buffer& buffer) {
  if (buffer.uses_display_list) {
    if (buffer.display_list) glDeleteLists(buffer.display_list, 1);
  } else if (buffer.buffer) {
    GLuint name = buffer.buffer;
    glDeleteBuffers(1, &name);
  }
  // With the names at 0 a second release does nothing; the buffer has to be created again before
  // its next upload.
  buffer.display_list = buffer.buffer = 0;
  buffer.vertex_count = buffer.capacity = 0;
}

void mesh_buffer_draw_nearest(const mesh_buffer& buffer, int kind) {
  // The first pass writes depth alone, so in the second only the nearest surface passes and
  // blended faces do not show through one another. This needs depth writes on and a less-or-equal
  // test, as pass_defaults sets, because the second pass meets its own depths.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  mesh_buffer_draw(buffer, kind);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  mesh_buffer_draw(buffer, kind);
}
