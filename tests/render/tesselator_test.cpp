// The tesselator's arrays and the mesh buffers in both modes.
#include <gtest/gtest.h>

#include "config/config.h"
#include "gl_context.h"
#include "render/switches.h"
#include "render/tesselator.h"

namespace {

// Room is counted in quads: 128 fit at first, and the 129th makes it 256. Growth must carry over
// the vertices, colours and normals already stored.
TEST(Tesselator, TheQuadAfterCapacityDoublesAndKeepsEveryArray) {
  for (int has_normals : {0, 1}) {
    SCOPED_TRACE(has_normals ? "with normals" : "without normals");
    tesselator t;
    tesselator_create(t, TESSELATOR_VERTEX_F32, has_normals);
    EXPECT_EQ(t.capacity, 128u);
    for (int q = 0; q < 129; ++q) {
      tesselator_set_colour(t, 0xFF000000u | std::uint32_t(q));
      // The remainder keeps the value at 99 or less, inside a signed byte; quad 128 gets 28.
      tesselator_set_normal(t, std::int8_t(q % 100), 1, -1);
      const float v = float(q);
      tesselator_add_quad_f32(t, {v, 0, 0, v, 1, 0, v, 1, 1, v, 0, 1});
    }
    EXPECT_EQ(t.capacity, 256u);
    EXPECT_EQ(t.quad_count, 129u);
    EXPECT_EQ(t.normals.empty(), !has_normals);
    for (std::uint32_t q = 0; q < 129; ++q) {
      // A quad takes 12 coordinates, 16 colour bytes and 12 normal components. Offset 9 is the x
      // of its fourth corner and offset 12 that corner's first colour byte, so the last corner of
      // each quad is checked.
      EXPECT_EQ(t.vertices_f32[q * 12 + 9], float(q));
      EXPECT_EQ(t.colours[q * 16 + 12], std::uint8_t(q));
      EXPECT_EQ(t.colours[q * 16 + 15], 0xFF);
      if (has_normals) {
        EXPECT_EQ(t.normals[q * 12 + 9], std::int8_t(q % 100));
      }
    }
  }
}

// Checks place, size and winding of the corners. Face 3 at (1, 2, 3) with size 2 is the top: y is
// 2 + 2 = 4, x runs from 1 to 3 and z from 3 to 5.
TEST(Tesselator, CubeFacesFollowTheirCornerOrder) {
  tesselator t;
  tesselator_create(t, TESSELATOR_VERTEX_F32, 0);
  tesselator_add_cube_face(t, 1, 0, 0, 0, 1);
  tesselator_add_cube_face(t, 3, 1, 2, 3, 2);
  tesselator_add_cube_face(t, 9, 0, 0, 0, 1);  // unknown faces are −x
  const float expected[3][12] = {
      {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1},
      {1, 4, 3, 1, 4, 5, 3, 4, 5, 3, 4, 3},
      {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0},
  };
  for (int q = 0; q < 3; ++q)
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t.vertices_f32[size_t(q * 12 + i)], expected[q][i]) << q << ":" << i;
}

TEST(Tesselator, PerVertexColoursAreKeptInOrder) {
  tesselator t;
  tesselator_create(t, TESSELATOR_VERTEX_I16, 0);
  // Colours are stored lowest byte first, so 0x11223344 begins with 0x44. Byte 7 is the top byte
  // of the second colour, 0x55, and the third and fourth colours begin at bytes 8 and 12.
  tesselator_add_quad_colours(t, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0x11223344u, 0x55667788u, 1u, 2u});
  EXPECT_EQ(t.colours[0], 0x44);
  EXPECT_EQ(t.colours[7], 0x55);
  EXPECT_EQ(t.colours[8], 1);
  EXPECT_EQ(t.colours[12], 2);
}

// Runs each test with display lists forced and not forced. The setting is global and read when a
// mesh is created, so it is set before the body and put back afterwards.
class MeshBufferModes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    saved_ = settings.force_displaylist;
    settings.force_displaylist = GetParam();
  }
  void TearDown() override { settings.force_displaylist = saved_; }
  int saved_ = 0;
};

// Draws `mesh` over a cleared black frame with identity matrices; the centre pixel.
rgba draw_centre(const mesh_buffer& mesh) {
  // Depth test, culling, texture, lighting and fog are all off, so the pixel shows the plain
  // vertex colour. With identity matrices a quad from −1 to 1 fills the viewport and is sure to
  // cover (400, 300).
  glViewport(0, 0, 800, 600);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  mesh_buffer_draw(mesh, MESH_QUADS_I16);
  return gl_read_frame().at(400, 300);
}

TEST_P(MeshBufferModes, UploadDrawAndStorageThatFollowsTheLargestMesh) {
  mesh_buffer mesh;
  mesh_buffer_create(mesh, 0, 1);
  // Display lists are also the fallback when buffer objects aren't available, even with the
  // setting at 0.
  EXPECT_EQ(mesh.uses_display_list, GetParam() || !render_switches.mesh_buffer_objects_available);
  EXPECT_NE(mesh.uses_display_list ? mesh.display_list : mesh.buffer, 0u);

  // An upload of no vertices may pass null arrays, and drawing the mesh afterwards must leave the
  // frame black.
  mesh_buffer_upload(mesh, 0, MESH_QUADS_I16, nullptr, nullptr, nullptr);
  EXPECT_EQ(draw_centre(mesh).r, 0);

  tesselator t;
  tesselator_create(t, TESSELATOR_VERTEX_I16, 0);
  tesselator_set_colour(t, 0xFF0000FFu);
  tesselator_add_quad_i16(t, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  // The second, identical quad adds nothing to the picture; it brings the mesh to 8 vertices,
  // which sets the capacity.
  tesselator_add_quad_i16(t, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  mesh_buffer_upload_tesselator(mesh, t);
  EXPECT_EQ(mesh.capacity, 8u);
  const rgba red = draw_centre(mesh);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);

  tesselator small;
  tesselator_create(small, TESSELATOR_VERTEX_I16, 0);
  tesselator_set_colour(small, 0xFF00FF00u);
  tesselator_add_quad_i16(small, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  // The smaller mesh reuses the storage: 4 vertices are drawn while the capacity stays at 8. Green
  // in the centre shows that the old red vertices were replaced.
  mesh_buffer_upload_tesselator(mesh, small);
  EXPECT_EQ(mesh.vertex_count, 4u);
  EXPECT_EQ(mesh.capacity, 8u);
  EXPECT_EQ(draw_centre(mesh).g, 255);
  mesh_buffer_release(mesh);
  // OpenGL keeps an error until it is asked for, so this one check covers the calls before it.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(MeshBufferModes, AChangedSettingKeepsEachMeshOnItsOwnPath) {
  mesh_buffer mesh;
  mesh_buffer_create(mesh, 0, 1);
  tesselator t;
  tesselator_create(t, TESSELATOR_VERTEX_I16, 0);
  tesselator_set_colour(t, 0xFFFF0000u);
  tesselator_add_quad_i16(t, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  mesh_buffer_upload_tesselator(mesh, t);
  // Flipped between upload and draw: the mesh must go by the path it recorded at creation, because
  // its data exists only there. The release below runs under the flipped setting too.
  settings.force_displaylist = !GetParam();
  EXPECT_EQ(draw_centre(mesh).b, 255);
  mesh_buffer_release(mesh);
}

// Names the two runs in the test output by the kind of storage instead of by index.
INSTANTIATE_TEST_SUITE_P(BothModes, MeshBufferModes, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "DisplayLists" : "BufferObjects"; });

}  // namespace
