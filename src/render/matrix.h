// The frame's projection, view and model matrices, the model-matrix stack, and the frustum test against the view.
#pragma once

#include <array>
#include <glm/glm.hpp>

// The frame's matrices and frustum, rebuilt every frame; the program's, main thread.
struct matrix_state {
  glm::mat4 projection{1.0f};  // perspective of the world pass, then orthographic for the 2D pass
  glm::mat4 view{1.0f};        // camera transform built by the camera each frame
  glm::mat4 model{1.0f};       // current model transform: the top of the matrix stack
  // Right, left, bottom, top, far, near; (a, b, c) of unit length, inside when a·x+b·y+c·z+d > 0.
  std::array<glm::vec4, 6> frustum{};
};
extern matrix_state matrices;

// Results of frustum_test_box.
enum : int { FRUSTUM_OUTSIDE = 0, FRUSTUM_CROSSING = 1, FRUSTUM_INSIDE = 2 };

// Saves matrices.model (at most 8 deep; an overflow is logged and ignored).
void matrix_push();
// Restores the last saved matrices.model (an underflow is logged and ignored).
void matrix_pop();
// Current depth of the matrix stack, 0 … 8.
int matrix_depth();
// Loads matrices.view × matrices.model as the OpenGL model-view matrix.
void matrix_upload();
// Loads matrices.projection as the OpenGL projection matrix.
void matrix_upload_projection();
// Rebuilds matrices.frustum from matrices.projection × matrices.view × matrices.model.
void matrix_extract_frustum();
// Tests the box x±d, y-d … y+e, z±d against matrices.frustum: outside, crossing or inside.
int frustum_test_box(float x, float y, float z, float d, float e);
