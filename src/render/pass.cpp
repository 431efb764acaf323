/*
 * Sets OpenGL's fixed-function state for the stages of a frame. What it sets stays in the OpenGL
 * context until another call changes it, so the order of calls matters and each begin needs its
 * end. Light positions and fog planes go through the modelview matrix loaded at the moment they
 * are set. Only the texture fog's on/off flag is remembered on the program's side.
 */
#include "render/pass.h"

#include <GL/glew.h>

#include <glm/gtc/type_ptr.hpp>

#include "config/config.h"
#include "render/matrix.h"
#include "render/texture.h"

namespace {

bool texture_fog_on = false;

}  // namespace

void pass_defaults() {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glClearDepth(1.0);
  glDepthFunc(GL_LEQUAL);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_FOG);
}

void pass_viewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

pass_rect pass_viewport_get() {
  GLint v[4] = {};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}

void pass_clear_colour(const glm::vec4& colour) { glClearColor(colour.r, colour.g, colour.b, colour.a); }

void pass_clear() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

void pass_clear_depth() { glClear(GL_DEPTH_BUFFER_BIT); }

void pass_clear_colour_only() { glClear(GL_COLOR_BUFFER_BIT); }

void pass_depth_range(double near_value, double far_value) { glDepthRange(near_value, far_value); }

void pass_depth_test(bool on) {
  if (on)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}

void pass_depth_bias(bool on) {
  if (on) {
    // Both values are negative, so depth shrinks by the face's depth slope plus four of the
    // smallest depth steps; a face seen flat on, with slope 0, moves by the four steps alone.
    glPolygonOffset(-1.0f, -4.0f);
    glEnable(GL_POLYGON_OFFSET_FILL);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
}

void pass_sun() {
  // The last component 0 makes this a direction, not a place, so the view's translation does not
  // affect it.
  const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, light_position);
}

void pass_fog_smooth_begin(const glm::vec4& fog, const glm::vec3& camera) {
  // The lamp below is given in world coordinates, so the model matrix must be the identity in the
  // upload; a leftover model transform would move the fog.
  matrix_push();
  matrices.model = glm::mat4(1.0f);
  matrix_upload();
  matrix_pop();
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT1);
  // The vertex colours feed the diffuse term only; the ambient material stays white, whatever
  // colour the models or the 2D pass drew with last (enabling colour tracking copies it).
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  glMaterialfv(GL_FRONT, GL_AMBIENT, white);
  glEnable(GL_COLOR_MATERIAL);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, glm::value_ptr(fog));
  // The lamp hangs four render distances up. With distance 128 that is 512, and the cutoff angle
  // gives a cone of radius about 134 at height 0.
  const float position[4] = {camera.x, settings.render_distance * 4.0f, camera.z, 1.0f};
  const float direction[3] = {0.0f, -1.0f, 0.0f};
  const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The negative ambient cancels the global fog term where the lamp shines. With spot factor s a
  // vertex gets fog × (1 − s) + s × its lit colour: s = 0 is pure fog, s = 1 has none.
  const float ambient[4] = {-fog.r, -fog.g, -fog.b, 1.0f};
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
  glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0f);
  glNormal3f(0.0f, 1.0f, 0.0f);
}

void pass_fog_smooth_end() {
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHT1);
  glDisable(GL_LIGHTING);
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

void pass_fog_texture_begin(const glm::vec4& fog, const glm::vec3& camera) {
  const float d = settings.render_distance;
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, glm::value_ptr(fog));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, textures.fog.name);
  // Beyond the render distance the coordinates leave 0 … 1; clamping holds the edge texel there,
  // where repeating would bring the clear centre back.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Gives t = 0.5 + 0.5 × (x − camera.x) / d. With d = 128 and the camera at x = 100, x = 100
  // gives 0.5 and x = 228 gives 1.
  const float t_plane[4] = {0.5f / d, 0.0f, 0.0f, 0.5f - 0.5f * camera.x / d};
  const float s_plane[4] = {0.0f, 0.0f, 0.5f / d, 0.5f - 0.5f * camera.z / d};
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_S);
  // Other texture calls act on the active unit, so unit 0 is selected again.
  glActiveTexture(GL_TEXTURE0);
  texture_fog_on = true;
}

void pass_fog_texture_end() {
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  texture_fog_on = false;
}

bool pass_fog_texture_on() { return texture_fog_on; }

void pass_distance_fog_off() { glDisable(GL_FOG); }

void pass_2d_begin() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_MULTISAMPLE);
}

void pass_2d_end() {
  // The depth test stays off here; whoever draws in depth next must turn it on.
  if (settings.multisamples > 0) glEnable(GL_MULTISAMPLE);
}

void pass_read_frame(int w, int h, std::uint8_t* pixels) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}
