// The model-matrix stack and the box test against the frustum planes.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "render/matrix.h"

namespace {

TEST(MatrixStack, OverflowAndUnderflowAreLoggedAndChangeNothing) {
  matrices.model = glm::mat4(1.0f);
  for (int i = 0; i < 8; ++i) {
    // Each pushed matrix carries its own index as x translation, so a pop shows which entry came
    // back.
    matrices.model = glm::translate(glm::mat4(1.0f), glm::vec3(float(i), 0, 0));
    matrix_push();
  }
  EXPECT_EQ(matrix_depth(), 8);
  testing::internal::CaptureStderr();
  // The ninth push finds all eight entries taken: it must log, keep the depth at 8 and overwrite
  // nothing.
  matrix_push();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Matrix stack overflow!"), std::string::npos);
  EXPECT_EQ(matrix_depth(), 8);
  // Entries return last in, first out: x 7 down to 0. A refused push that had replaced the top
  // entry would show up in the first pop.
  for (int i = 7; i >= 0; --i) {
    matrix_pop();
    EXPECT_EQ(matrices.model[3][0], float(i));
  }
  testing::internal::CaptureStderr();
  matrix_pop();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Matrix stack underflow!"), std::string::npos);
  EXPECT_EQ(matrix_depth(), 0);
  // The model matrix still holds the entry popped last, with x 0, because a refused pop must not
  // load anything.
  EXPECT_EQ(matrices.model[3][0], 0.0f);
}

// A camera at (0, eye, 0) looking along +z with a 90° vertical field of view.
void look_along_z(float eye, float pitch_down) {
  matrices.projection = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
  const glm::vec3 from(0.0f, eye, 0.0f);
  // A negative pitch looks up: −0.9 gives a direction of about 0.78 up and 0.62 forward.
  const glm::vec3 to = from + glm::vec3(0.0f, -std::sin(pitch_down), std::cos(pitch_down));
  matrices.view = glm::lookAt(from, to, glm::vec3(0.0f, 1.0f, 0.0f));
  matrices.model = glm::mat4(1.0f);
  // The planes come from the matrices set above, so extraction has to run last.
  matrix_extract_frustum();
}

TEST(Frustum, PlanesAreUnitAndFaceInwards) {
  look_along_z(0.0f, 0.0f);
  for (const glm::vec4& plane : matrices.frustum) {
    EXPECT_NEAR(glm::length(glm::vec3(plane)), 1.0f, 1e-5f);
    // This is the plane equation at the point (0, 0, 10); a positive result means the inner side.
    EXPECT_GT(plane.x * 0 + plane.y * 0 + plane.z * 10 + plane.w, 0.0f) << "a point straight ahead is inside";
  }
  EXPECT_NEAR(matrices.frustum[4].z, -1.0f, 1e-4f);  // far
  EXPECT_NEAR(matrices.frustum[5].z, 1.0f, 1e-4f);   // near
}

TEST(Frustum, BoxesOutsideCrossingAndInside) {
  struct box_case {
    const char* name;
    float eye, pitch_down;
    float x, y, z, d, e;
    int expected;
  };
  // With a 90° view the side planes at z 20 lie at x = ±20, so the box centred on x −20 straddles
  // one. The far plane is at 100, well short of the box at 150.
  const box_case cases[] = {
      {"ahead and small", 0, 0, 0, 0, 20, 1, 1, FRUSTUM_INSIDE},
      {"behind", 0, 0, 0, 0, -20, 1, 1, FRUSTUM_OUTSIDE},
      {"across the left edge", 0, 0, -20, 0, 20, 2, 2, FRUSTUM_CROSSING},
      {"beyond the far plane", 0, 0, 0, 0, 150, 8, 8, FRUSTUM_OUTSIDE},
      {"around the camera", 0, 0, 0, 0, 0, 8, 8, FRUSTUM_CROSSING},
      // Looking up from height 40: a chunk box of height 1 spans −8 … 1 and is culled,
      // one reaching height 50 is not.
      {"flat chunk below a view looking up", 40, -0.9f, 0, 0, 20, 8, 1, FRUSTUM_OUTSIDE},
      {"tall chunk below a view looking up", 40, -0.9f, 0, 0, 20, 8, 50, FRUSTUM_CROSSING},
  };
  for (const box_case& c : cases) {
    SCOPED_TRACE(c.name);
    look_along_z(c.eye, c.pitch_down);
    EXPECT_EQ(frustum_test_box(c.x, c.y, c.z, c.d, c.e), c.expected);
  }
}

}  // namespace
