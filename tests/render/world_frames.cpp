/*
 * Brings OpenGL, the settings and the chunk system to a known state around tests that render. A
 * test calls world_frames_start before its first frame and world_frames_end after its last, since
 * the chunk workers and meshes are global. world_frames_look_from needs no frame loop: it sets the
 * projection, view and model matrices itself.
 */
#include "world_frames.h"

#include <GL/glew.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "app/main.h"
#include "base/lifecycle.h"
#include "config/config.h"
#include "game/session.h"
#include "hud/hud.h"
#include "net/map_download.h"
#include "render/chunk.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/tesselator.h"

namespace {

void world_frames_gl_defaults() {
  glViewport(0, 0, 800, 600);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_FOG);
}

}  // namespace

void world_frames_start(hud& h) {
  world_frames_gl_defaults();
  settings = settings_record{};
  hud_active = &h;
  map_download = {};
  session_map.fog = {0.5f, 0.6f, 0.7f};
  chunk_init();
  lifecycle_use(main_components());
}

void world_frames_end() {
  // The workers stop before the meshes are released, so none is still running when the buffers go.
  chunk_stop_workers();
  chunk_update_all();
  for (chunk& c : chunks)
    if (c.created) mesh_buffer_release(c.mesh);
  settings = settings_record{};
}

void world_frames_load_models() {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  kv6_init();
  std::filesystem::current_path(previous);
}

void world_frames_look_from(glm::vec3 eye) {
  world_frames_gl_defaults();
  matrices.projection = glm::perspective(glm::radians(70.0f), 800.0f / 600.0f, 0.1f, 192.0f);
  matrices.view = glm::lookAt(eye, eye + glm::vec3(0, 0, -1), glm::vec3(0, 1, 0));
  matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  // The fourth component 0 makes the light directional. OpenGL transforms it by the modelview
  // matrix current at the call, so the matrices are uploaded first.
  const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, light_position);
}
