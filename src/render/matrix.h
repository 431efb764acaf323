// The frame's projection, view and model matrices, the model-matrix stack, and the frustum test against the view.
#pragma once

#include <array>
#include <glm/glm.hpp>

// Perspective of the world pass, then orthographic for the 2D pass.
extern glm::mat4 projection_matrix;
// Camera transform built by the camera each frame.
extern glm::mat4 view_matrix;
// Current model transform: the top of the matrix stack.
extern glm::mat4 model_matrix;
// Right, left, bottom, top, far, near; (a, b, c) of unit length, inside when a·x+b·y+c·z+d > 0.
extern std::array<glm::vec4, 6> frustum_planes;

// Results of frustum_test_box.
enum : int { FRUSTUM_OUTSIDE = 0, FRUSTUM_CROSSING = 1, FRUSTUM_INSIDE = 2 };

// Saves model_matrix (at most 8 deep; an overflow is logged and ignored).
void matrix_push();
// Restores the last saved model_matrix (an underflow is logged and ignored).
void matrix_pop();
// Current depth of the matrix stack, 0 … 8.
int matrix_depth();
// Loads view_matrix × model_matrix as the OpenGL model-view matrix.
void matrix_upload();
// Loads projection_matrix as the OpenGL projection matrix.
void matrix_upload_projection();
// Rebuilds frustum_planes from projection_matrix × view_matrix × model_matrix.
void matrix_extract_frustum();
// Tests the box x±d, y-d … y+e, z±d against frustum_planes: outside, crossing or inside.
int frustum_test_box(float x, float y, float z, float d, float e);
