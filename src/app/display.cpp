/*
 * Composes a frame in layers whose order matters: the world, the HUD's own 3D, then the flat
 * overlay. The layers share the global matrices, which are rewritten and uploaded as the frame
 * moves from one projection to the next. The frustum taken from the camera matrices decides which
 * players are drawn, and the nearest player on the view ray is left in hud_map for the HUD. During
 * a map download the world step stops after clearing and setting up the camera.
 */
#include "app/display.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "config/config.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/map_objects.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapon_preview.h"
#include "game/weapons.h"
#include "hud/hud.h"
#include "hud/ui.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/map_download.h"
#include "render/chunk.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/pass.h"
#include "render/texture.h"
#include "render/world.h"

int world_pass_active = 0;

namespace {

glm::vec4 fog_rgba() { return {session_map.fog.r, session_map.fog.g, session_map.fog.b, 1.0f}; }

// The zoomed field of view, about 47 degrees, needs first person, the weapon in hand, its
// secondary key held, no sprint and a living player; otherwise the configured angle applies. The
// far plane lies 64 units past the render distance, so a distance of 128 puts it at 192.
void set_projection_and_view() {
  const player& me = player_local();
  const bool zoom = session_map.camera.mode == camera_view::first_person && me.tool == TOOL_WEAPON && (me.weapon_keys & PLAYER_WEAPON_SECONDARY) &&
                    !(me.keys & PLAYER_KEY_SPRINT) && me.alive;
  const float fov = zoom ? 0.8228485f : glm::radians(settings.camera_fov);
  const float aspect = float(settings.xres) / float(settings.yres);
  matrices.projection = glm::perspective(fov, aspect, 0.1f, settings.render_distance + 64.0f);
  matrices.view = camera_apply(glm::mat4(1.0f));
  matrix_upload_projection();
  matrix_upload();
  pass_sun();
}

bool camera_inside_block() {
  // The casts drop the fraction: a camera at (12.7, 30.2, 5.9) tests block (12, 30, 5).
  const int x = int(session_map.camera.position.x), height = int(session_map.camera.position.y), z = int(session_map.camera.position.z);
  return map_world_is_solid(x, height, z);
}

// The local player's whole figure, drawn in the world outside first person.
void draw_local_figure() {
  if (session_map.local_player_id < 0 || session_map.local_player_id >= player_count || !hud_active->draw_local_player) return;
  if (session_map.camera.mode != camera_view::first_person) player_draw_local();
}

// The view model's own projection: a fixed field of view whatever the camera's, and a near
// plane close enough that the arms are never cut.
constexpr float view_model_fov = 1.2217305f, view_model_near = 0.01f, view_model_far = 16.0f;

// The first-person view model, after the world: its own projection, in eye space, over a
// cleared depth buffer, so that nothing of the world (a wall, a player) cuts into it.
void draw_view_model() {
  if (session_map.local_player_id < 0 || session_map.local_player_id >= player_count || !hud_active->draw_local_player) return;
  if (session_map.camera.mode != camera_view::first_person) return;
  const player& me = player_local();
  // No view model is drawn until 0.3 seconds have passed since last_tool_action.
  if (game_clock_now() - me.last_tool_action < 0.3f) return;
  const glm::mat4 saved_projection = matrices.projection, saved_view = matrices.view;
  // Must be taken before the view becomes the identity below. The 3x3 part keeps the camera's
  // rotation and drops its translation.
  const glm::mat3 eye_from_world(matrices.view);
  matrices.projection = glm::perspective(view_model_fov, float(settings.xres) / float(std::max(settings.yres, 1)), view_model_near, view_model_far);
  matrices.view = glm::mat4(1.0f);
  matrix_upload_projection();
  pass_clear_depth();
  const bool aiming = me.tool == TOOL_WEAPON && (me.weapon_keys & PLAYER_WEAPON_SECONDARY);
  player_draw_view_model(aiming, eye_from_world);
  // The HUD's 3D slot runs after this and would otherwise inherit the view model's projection.
  matrices.projection = saved_projection;
  matrices.view = saved_view;
  matrix_upload_projection();
  matrix_upload();
}

// Every other player in view is drawn and tested against the view ray.
void draw_players() {
  const glm::vec3 eye = session_map.camera.position, ray = camera_direction();
  const float reach = settings.render_distance + 2.0f;
  kv6_batch_begin();
  for (int id = 0; id < player_count; ++id) {
    const player& p = session_map.players[size_t(id)];
    if (!p.present || p.team == TEAM_SPECTATOR) continue;
    // Distance is measured on the ground plane, so a player 3 away in x and 4 in z counts as 5
    // away at whatever height. The local player is left to draw_local_figure and draw_view_model.
    if (id != session_map.local_player_id &&
        frustum_test_box(p.position.x, p.position.y, p.position.z, 1.0f, 2.0f) != FRUSTUM_OUTSIDE &&
        glm::length(glm::vec2(p.position.x - eye.x, p.position.z - eye.z)) <= reach) {
      player_draw(id);
      // Dead players are drawn but cannot be targeted. A hit replaces the stored one only when it
      // is nearer, so the nearest wins whatever the id order. crosshair_player is written only on
      // a hit, so it means something only while crosshair_part is not negative.
      if (p.alive) {
        float distance;
        const int part = body_hits_nearest(player_hit_boxes(p, id, eye, ray), &distance);
        if (part >= 0 && distance < hud_map.crosshair_distance) {
          hud_map.crosshair_player = id;
          hud_map.crosshair_part = part;
          hud_map.crosshair_distance = distance;
        }
      }
    }
  }
  kv6_batch_end();
}

// What the game hands the world pass after the chunks this frame.
world_scene world_scene_now() {
  world_scene scene;
  effects_scene(scene);
  block_damage_scene(scene);
  map_objects_scene(scene);
  return scene;
}

void draw_world(const glm::vec4& fog) {
  pass_depth_test(true);
  pass_depth_range(0.0, 1.0);
  // Comes before the loading test below, so chunk updates go on while a map is downloading.
  chunk_update_all({session_map.camera.position.x, session_map.camera.position.z, chunk_upload_budget_seconds});
  pass_clear();
  set_projection_and_view();
  // draw_players culls against this frustum, so it has to follow the new projection and view.
  matrix_extract_frustum();
  if (map_download.loading) return;

  // Read once, so that the fog mode begun here is the one ended below.
  const bool smooth = settings.smooth_fog;
  if (smooth)
    pass_fog_smooth_begin(fog, session_map.camera.position);
  else
    pass_fog_texture_begin(fog, session_map.camera.position);
  world_pass_active = 1;
  kv6_view = {session_map.camera.position, glm::vec3(fog), 1};
  world_render(fog, session_map.camera.position, world_scene_now());

  world_draw_outlines(weapon_preview_outlines());
  draw_local_figure();

  matrix_upload_projection();
  matrix_upload();
  // Forgets the previous frame's target before draw_players looks for a new one; FLT_MAX lets the
  // first hit in.
  hud_map.crosshair_part = -1;
  hud_map.crosshair_distance = FLT_MAX;
  draw_players();
  debris_draw_all();

  // With the camera in a solid block, the world just drawn is wiped from the colour buffer. The
  // crosshair result stays, and the view model is still drawn afterwards.
  if (camera_inside_block()) pass_clear_colour_only();
  if (smooth)
    pass_fog_smooth_end();
  else
    pass_fog_texture_end();
  world_pass_active = 0;
  kv6_view.world_pass = 0;
  if (smooth) pass_distance_fog_off();
  draw_view_model();
}

void draw_2d() {
  pass_2d_begin();
  matrices.projection = glm::ortho(0.0f, float(settings.xres), 0.0f, float(settings.yres), -1.0f, 1.0f);
  matrices.view = glm::mat4(1.0f);
  matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  if (hud_active->render_2d) {
    // The HUD's scale is relative to 800 by 600: a 1600 by 900 window gives 2.0 and 1.5. The UI
    // kit is given the vertical factor alone.
    const float scale_x = float(settings.xres) / 800.0f, scale_y = float(settings.yres) / 600.0f;
    ui_kit* ui = hud_active->ui_context;
    if (ui) ui_begin(ui, scale_y);
    hud_active->render_2d(ui, scale_x, scale_y);
    if (ui) ui_end(ui);
  }
  pass_2d_end();
}

}  // namespace

void display_frame() {
  const glm::vec4 fog = fog_rgba();
  pass_clear_colour(map_download.loading ? glm::vec4(0.0f, 0.0f, 0.0f, 1.0f) : glm::vec4(fog.r, fog.g, fog.b, 1.0f));
  if (hud_active->render_world) draw_world(fog);
  if (hud_active->render_3d) hud_active->render_3d();
  draw_2d();
}
