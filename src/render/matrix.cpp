/*
 * Holds the shared matrices, loads them into OpenGL's fixed pipeline and tests boxes against the
 * view. Changing a matrix reaches neither OpenGL nor the frustum until the matching upload or
 * extraction runs. Boxes are tested in the model space current at extraction.
 */
#include "render/matrix.h"

#include <GL/glew.h>

#include <cmath>
#include <glm/gtc/type_ptr.hpp>

#include "base/log.h"

matrix_state matrices;

namespace {

constexpr int stack_size = 8;
std::array<glm::mat4, stack_size> matrix_stack;
int matrix_stack_depth = 0;

}  // namespace

void matrix_push() {
  if (matrix_stack_depth == stack_size) {
    log_fatal("Matrix stack overflow!");
    return;
  }
  // The current model stays in place, so later transforms build on it until the pop.
  matrix_stack[matrix_stack_depth++] = matrices.model;
}

void matrix_pop() {
  if (matrix_stack_depth == 0) {
    log_fatal("Matrix stack underflow!");
    return;
  }
  matrices.model = matrix_stack[--matrix_stack_depth];
}

int matrix_depth() { return matrix_stack_depth; }

void matrix_upload() {
  glm::mat4 model_view = matrices.view * matrices.model;
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(glm::value_ptr(model_view));
}

void matrix_upload_projection() {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(glm::value_ptr(matrices.projection));
  // Later fixed-pipeline matrix calls then change the model-view, not the projection.
  glMatrixMode(GL_MODELVIEW);
}

void matrix_extract_frustum() {
  glm::mat4 m = matrices.projection * matrices.view * matrices.model;
  // glm is column-major: row i of M is (m[0][i], m[1][i], m[2][i], m[3][i]).
  auto row = [&m](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
  glm::vec4 r1 = row(0), r2 = row(1), r3 = row(2), r4 = row(3);
  // Clip space keeps -w < x < w, so r4 - r1 is w - x, positive left of the right plane.
  matrices.frustum = {r4 - r1, r4 + r1, r4 + r2, r4 - r2, r4 - r3, r4 + r3};
  for (glm::vec4& plane : matrices.frustum) {
    float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
    // Scaling all four components leaves the plane where it was.
    if (length > 0.0f) plane /= length;
  }
}

int frustum_test_box(float x, float y, float z, float d, float e) {
  const float xs[2] = {x - d, x + d};
  const float ys[2] = {y - d, y + e};
  const float zs[2] = {z - d, z + d};
  int fully_passed = 0;
  for (const glm::vec4& p : matrices.frustum) {
    int in_front = 0;
    for (float cx : xs)
      for (float cy : ys)
        for (float cz : zs) in_front += p.x * cx + p.y * cy + p.z * cz + p.w > 0.0f;
    // One plane with all eight corners behind it suffices; a box past a frustum corner may still
    // count as crossing.
    if (in_front == 0) return FRUSTUM_OUTSIDE;
    if (in_front == 8) ++fully_passed;
  }
  return fully_passed == 6 ? FRUSTUM_INSIDE : FRUSTUM_CROSSING;
}
