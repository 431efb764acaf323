#include "render/world.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "config/config.h"
#include "render/chunk.h"
#include "render/matrix.h"

namespace {

constexpr float map_size = float(chunk_grid_side * chunk_side);
// Half the diagonal of a chunk, so a chunk counts while any part may be in range.
constexpr float chunk_reach = 22.624f;

int floor_div(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }

float horizontal_distance_squared(const glm::vec3& eye, float x, float z) {
  const float dx = x - eye.x, dz = z - eye.z;
  return dx * dx + dz * dz;
}

void world_run_step(void (*step)()) {
  if (step) step();
}

}  // namespace

world_step_table world_steps;

std::vector<visible_chunk> chunk_visible_list(const glm::vec3& eye) {
  const float distance = settings.render_distance;
  const int n = int((distance + chunk_side - 1) * 0.0625f + 1);
  const float reach = distance + chunk_reach;
  std::vector<visible_chunk> visible;
  visible.reserve(size_t((2 * n + chunk_grid_side) * (2 * n + chunk_grid_side)));
  for (int j = -n; j < chunk_grid_side + n; ++j)
    for (int i = -n; i < chunk_grid_side + n; ++i) {
      const float cx = (float(i) + 0.5f) * chunk_side, cz = (float(j) + 0.5f) * chunk_side;
      if (horizontal_distance_squared(eye, cx, cz) > reach * reach) continue;
      chunk& c = chunk_at(i, j);
      if (frustum_test_box(cx, 0.0f, cz, 8.0f, float(c.max_height)) == FRUSTUM_OUTSIDE) continue;
      visible.push_back({&c, floor_div(i, chunk_grid_side), floor_div(j, chunk_grid_side)});
    }
  auto own_distance = [&eye](const visible_chunk& v) {
    return horizontal_distance_squared(eye, float(v.target->chunk_x * chunk_side + 8),
                                       float(v.target->chunk_y * chunk_side + 8));
  };
  std::stable_sort(visible.begin(), visible.end(), [&](const visible_chunk& a, const visible_chunk& b) {
    return own_distance(a) < own_distance(b);
  });
  return visible;
}

void chunk_render_all(const glm::vec3& eye) {
  for (const visible_chunk& v : chunk_visible_list(eye)) {
    if (!v.target->created) continue;
    matrix_push();
    model_matrix = glm::translate(model_matrix, glm::vec3(map_size * float(v.offset_x), 0.0f, map_size * float(v.offset_z)));
    matrix_upload();
    mesh_buffer_draw(v.target->mesh, MESH_QUADS_I16);
    matrix_pop();
  }
}

void world_render(const glm::vec4& fog, const glm::vec3& eye) {
  glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
  matrix_upload();
  chunk_render_all(eye);

  if (settings.smooth_fog) {
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, 0.015f);
    glFogfv(GL_FOG_COLOR, glm::value_ptr(fog));
    glEnable(GL_FOG);
  }

  glShadeModel(GL_FLAT);
  const float light_ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float light_diffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
  matrix_upload();

  world_run_step(world_steps.effects);

  model_matrix = glm::mat4(1.0f);
  matrix_upload();
  world_run_step(world_steps.block_damage);
  matrix_upload();
  world_run_step(world_steps.map_objects);
}
