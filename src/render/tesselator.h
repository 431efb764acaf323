// The quad accumulator every piece of geometry is built in, and the GPU meshes (display lists or buffer objects) it is uploaded into.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Vertex types of a tesselator: 16-bit integer or float coordinates.
enum : int { TESSELATOR_VERTEX_I16 = 0, TESSELATOR_VERTEX_F32 = 1 };

// Mesh kinds passed to mesh_buffer_upload and mesh_buffer_draw.
enum : int { MESH_QUADS_I16 = 0, MESH_QUADS_F32 = 1, MESH_POINTS_F32 = 2 };

// Growable list of coloured quads; arrays are parallel, four vertices per quad.
struct tesselator {
  std::vector<std::int16_t> vertices_i16;  // 12 per quad, vertex type 0
  std::vector<float> vertices_f32;         // 12 per quad, vertex type 1
  std::vector<std::int8_t> normals;        // 12 per quad, only with normals
  std::vector<std::uint8_t> colours;       // 16 per quad: red, green, blue, alpha
  std::uint32_t quad_count = 0;
  std::uint32_t capacity = 0;
  int has_normals = 0;
  std::uint32_t colour = 0;  // red in bits 0-7 … alpha in bits 24-31
  std::array<std::int8_t, 3> normal{};
  int vertex_type = TESSELATOR_VERTEX_I16;

  // The vertex array of the tesselator's type.
  const void* vertex_data() const;
};

// Empties `t` and prepares it for `vertex_type` coordinates with room for 128 quads.
void tesselator_create(tesselator& t, int vertex_type, int has_normals);
// Doubles the capacity when the tesselator is full, keeping its contents.
void tesselator_check_space(tesselator& t);
// Sets the colour of the quads added next (red in the low byte).
void tesselator_set_colour(tesselator& t, std::uint32_t colour);
// Sets the normal of the quads added next.
void tesselator_set_normal(tesselator& t, std::int8_t x, std::int8_t y, std::int8_t z);
// Adds one quad of 16-bit coordinates (x, y, z of four vertices) in the current colour.
void tesselator_add_quad_i16(tesselator& t, const std::int16_t (&coords)[12]);
// Adds one quad of float coordinates in the current colour.
void tesselator_add_quad_f32(tesselator& t, const float (&coords)[12]);
// Adds one quad of 16-bit coordinates with a colour per vertex.
void tesselator_add_quad_colours(tesselator& t, const std::int16_t (&coords)[12],
                                 const std::uint32_t (&colours)[4]);
// Adds face 0..5 (-x, +x, -y, +y, -z, +z) of the cube at (x, y, z) with edge size.
void tesselator_add_cube_face(tesselator& t, int face, float x, float y, float z, float size);
// Draws the quads straight from client memory.
void tesselator_draw(const tesselator& t);
// Frees the arrays; the tesselator must be created again before further use.
void tesselator_release(tesselator& t);

// Reads the OpenGL version once (context current) and sets render_switches.mesh_buffer_objects_available.
void tesselator_init();

// One mesh on the GPU: a display list or a buffer object.
struct mesh_buffer {
  std::uint32_t display_list = 0;
  std::uint32_t buffer = 0;
  std::uint32_t vertex_count = 0;
  std::uint32_t capacity = 0;
  std::uint8_t has_normals = 0;
  std::uint8_t has_colours = 0;
  // Set at creation: the mesh was made as a display list (kept for its whole life, so a
  // changed setting never draws a buffer through the wrong path).
  std::uint8_t uses_display_list = 0;
};

// True when new meshes are made as display lists (old OpenGL or force_displaylist).
bool mesh_buffer_use_display_lists();
// Obtains a display list or buffer name for the mesh.
void mesh_buffer_create(mesh_buffer& buffer, int has_normals, int has_colours);
// Replaces the mesh with vertex_count vertices of `kind`; the caller keeps the arrays.
void mesh_buffer_upload(mesh_buffer& buffer, std::uint32_t vertex_count, int kind, const void* colours,
                        const void* vertices, const void* normals);
// Uploads a whole tesselator (vertex count = quads × 4, kind = its vertex type).
void mesh_buffer_upload_tesselator(mesh_buffer& buffer, const tesselator& t);
// Draws the mesh as quads (kinds 0 and 1) or points (kind 2).
void mesh_buffer_draw(const mesh_buffer& buffer, int kind);
// Draws the mesh's depth first and then its colours, so each pixel of a translucent mesh shows
// only its nearest face.
void mesh_buffer_draw_nearest(const mesh_buffer& buffer, int kind);
// Draws `ranges` runs of quads of a kind 0 or 1 mesh, run i from vertex first[i], count[i]
// vertices, in one call; a display list is drawn whole.
void mesh_buffer_draw_ranges(const mesh_buffer& buffer, int kind, const std::int32_t* first, const std::int32_t* count,
                             int ranges);
// Points the fixed pipeline's vertex, colour and normal arrays at a buffer-object mesh for draws
// of its vertices; mesh_buffer_unbind turns those arrays off again.
void mesh_buffer_bind(const mesh_buffer& buffer, int kind);
void mesh_buffer_unbind(const mesh_buffer& buffer);
// Deletes the display list or buffer object.
void mesh_buffer_release(mesh_buffer& buffer);
