#include "app/display.h"

#include <GL/glew.h>

#include <cfloat>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "config/config.h"
#include "game/camera.h"
#include "game/debris.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/weapons.h"
#include "hud/hud.h"
#include "hud/ui.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/map_download.h"
#include "render/chunk.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/texture.h"
#include "render/world.h"

int world_pass_active = 0;

namespace {

glm::vec4 fog_rgba() { return {fog_color.r, fog_color.g, fog_color.b, 1.0f}; }

void set_projection_and_view() {
  const player& me = player_local();
  const bool zoom = camera_mode == camera_view::first_person && me.tool == TOOL_WEAPON && (me.weapon_keys & PLAYER_WEAPON_SECONDARY) &&
                    !(me.keys & PLAYER_KEY_SPRINT) && me.alive;
  const float fov = zoom ? 0.8228485f : glm::radians(settings.camera_fov);
  const float aspect = float(settings.xres) / float(settings.yres);
  projection_matrix = glm::perspective(fov, aspect, 0.1f, settings.render_distance + 64.0f);
  view_matrix = camera_apply(glm::mat4(1.0f));
  matrix_upload_projection();
  matrix_upload();
  const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, light_position);
}

// Smooth fog: a spot light straight down on the camera column brightens the near world
// while the fog-coloured ambient term takes over with distance.
void fog_smooth_begin(const glm::vec4& fog) {
  matrix_push();
  model_matrix = glm::mat4(1.0f);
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
  const float position[4] = {camera_position.x, settings.render_distance * 4.0f, camera_position.z, 1.0f};
  const float direction[3] = {0.0f, -1.0f, 0.0f};
  const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float ambient[4] = {-fog.r, -fog.g, -fog.b, 1.0f};
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 14.6304455f);
  glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 128.0f);
  glNormal3f(0.0f, 1.0f, 0.0f);
}

void fog_smooth_end() {
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHT1);
  glDisable(GL_LIGHTING);
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
}

// Texture fog: the radial fog gradient, centred on the camera and reaching full fog at
// render_distance, blends the fog colour over the world on texture unit 1.
void fog_texture_begin(const glm::vec4& fog) {
  const float d = settings.render_distance;
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, glm::value_ptr(fog));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, texture_fog.name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const float t_plane[4] = {0.5f / d, 0.0f, 0.0f, 0.5f - 0.5f * camera_position.x / d};
  const float s_plane[4] = {0.0f, 0.0f, 0.5f / d, 0.5f - 0.5f * camera_position.z / d};
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGenfv(GL_T, GL_EYE_PLANE, t_plane);
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glTexGenfv(GL_S, GL_EYE_PLANE, s_plane);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_TEXTURE_GEN_S);
  glActiveTexture(GL_TEXTURE0);
}

void fog_texture_end() {
  glActiveTexture(GL_TEXTURE1);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
}

bool camera_inside_block() {
  const int x = int(camera_position.x), height = int(camera_position.y), z = int(camera_position.z);
  return map_world_is_solid(x, height, z);
}

// The local player's own model: the view model in first person, the whole figure otherwise.
void draw_view_model() {
  if (local_player_id < 0 || local_player_id >= player_count || !hud_active->draw_local_player) return;
  const player& me = player_local();
  if (weapon_clock() - me.last_tool_action < 0.3f) return;
  const bool first_person = camera_mode == camera_view::first_person;
  if (first_person) glDepthRange(0.0, 0.05);
  const glm::mat4 saved = projection_matrix;
  projection_matrix = glm::translate(projection_matrix, glm::vec3(0.0f, -0.25f, 0.0f));
  matrix_upload_projection();
  const bool aiming = me.tool == TOOL_WEAPON && (me.weapon_keys & PLAYER_WEAPON_SECONDARY);
  player_draw_local(first_person, aiming);
  projection_matrix = saved;
  matrix_upload_projection();
  glDepthRange(0.0, 1.0);
}

// Every other player in view is drawn and tested against the view ray; spades and replayed shots run for all.
void draw_players() {
  const glm::vec3 eye = camera_position, ray = camera_direction();
  const float reach = settings.render_distance + 2.0f;
  for (int id = 0; id < player_count; ++id) {
    player& p = players[size_t(id)];
    if (!p.present || p.team == TEAM_SPECTATOR) continue;
    weapon_spade_step(id);
    if (id != local_player_id &&
        frustum_test_box(p.position.x, p.position.y, p.position.z, 1.0f, 2.0f) != FRUSTUM_OUTSIDE &&
        glm::length(glm::vec2(p.position.x - eye.x, p.position.z - eye.z)) <= reach) {
      player_draw(id);
      if (p.alive) {
        float distance;
        const int part = body_hits_nearest(player_hit_boxes(p, id, eye, ray), &distance);
        if (part >= 0 && distance < crosshair_distance) {
          crosshair_player = id;
          crosshair_part = part;
          crosshair_distance = distance;
        }
      }
    }
    weapon_remote_step(id);
  }
}

void draw_world(const glm::vec4& fog) {
  glEnable(GL_DEPTH_TEST);
  glDepthRange(0.0, 1.0);
  chunk_update_all({camera_position.x, camera_position.z, chunk_upload_budget_seconds});
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  set_projection_and_view();
  matrix_extract_frustum();
  if (map_loading) return;

  const bool smooth = settings.smooth_fog;
  if (smooth)
    fog_smooth_begin(fog);
  else
    fog_texture_begin(fog);
  world_pass_active = 1;
  kv6_view = {camera_position, glm::vec3(fog), 1};
  world_render(fog, camera_position);

  if (camera_mode == camera_view::first_person) weapon_local_step();
  weapon_preview_draw();
  draw_view_model();

  matrix_upload_projection();
  matrix_upload();
  crosshair_part = -1;
  crosshair_distance = FLT_MAX;
  draw_players();
  debris_draw_all();

  if (camera_inside_block()) glClear(GL_COLOR_BUFFER_BIT);
  if (smooth)
    fog_smooth_end();
  else
    fog_texture_end();
  world_pass_active = 0;
  kv6_view.world_pass = 0;
  if (smooth) glDisable(GL_FOG);
}

void draw_2d() {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_MULTISAMPLE);
  projection_matrix = glm::ortho(0.0f, float(settings.xres), 0.0f, float(settings.yres), -1.0f, 1.0f);
  view_matrix = glm::mat4(1.0f);
  model_matrix = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  if (hud_active->render_2d) {
    const float scale_x = float(settings.xres) / 800.0f, scale_y = float(settings.yres) / 600.0f;
    ui_kit* ui = hud_active->ui_context;
    if (ui) ui_begin(ui, scale_y);
    hud_active->render_2d(ui, scale_x, scale_y);
    if (ui) ui_end(ui);
  }
  if (settings.multisamples > 0) glEnable(GL_MULTISAMPLE);
}

}  // namespace

void main_display() {
  const glm::vec4 fog = fog_rgba();
  if (map_loading)
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  else
    glClearColor(fog.r, fog.g, fog.b, 1.0f);
  if (hud_active->render_world) draw_world(fog);
  if (hud_active->render_3d) hud_active->render_3d();
  draw_2d();
}
