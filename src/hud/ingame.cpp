#include "hud/ingame.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "hud/chat.h"
#include "hud/hud.h"
#include "hud/ingame_parts.h"
#include "hud/map_view.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/matrix.h"
#include "render/pass.h"
#include "render/model.h"
#include "render/texture.h"
#include "sound/sound.h"

bool ingame_watching = false;

namespace {

// The full map lies between the kill feed above and the chat and the health row below, so
// that it covers neither and no line runs over its grid labels, however long. It stands on the
// chat only while the chat shows something: the six lines would leave a small map on small windows.
map_view_band ingame_full_map_band(const ingame_layout& l, float now) {
  const float gap = 4 * l.u;
  return {ingame_kill_feed_bottom(l) - gap, std::max(chat_area_top(now), ingame_status_row * l.u) + gap};
}

void game_layer(const ingame_layout& l, float now) {
  if (hud_connection.selection_screen != selection_view::none) ingame_selection_texts(l);
  if (key_state[control_id::view_score] || session_map.camera.mode == camera_view::overview) ingame_scoreboard(l);
  const int v = ingame_viewed_player();
  if (v >= 0) {
    if (session_map.camera.mode == camera_view::follow || session_map.camera.mode == camera_view::free) ingame_follow_display(l, v, now);
    ingame_sight_or_crosshair(l, v, now);
    if (v == session_map.local_player_id) ingame_damage_direction(l, now);
    if (ingame_local_valid() && player_local().team != TEAM_SPECTATOR) ingame_health_and_tools(l, v);
    if (session_map.players[size_t(v)].tool == TOOL_BLOCK) ingame_palette(l, v, now);
  }
  if (session_map.camera.mode == camera_view::overview) {
    ingame_overview_help(l);
  } else {
    chat_render(now);
    ingame_kill_feed(l, now);
  }
  ingame_capture_bar(l, now);
  if (session_map.camera.mode != camera_view::overview) {
    if (key_state[control_id::view_map])
      map_view_full(l.u, ingame_full_map_band(l, now));
    else
      map_view_minimap(l.u);
  }
  ingame_overlays(l, now);
}

}  // namespace

void ingame_capture_cursor(bool captured) {
  GLFWwindow* w = hud_hooks.window();
  if (!w) return;
  glfwSetInputMode(w, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
  if (!captured) return;
  // The captured cursor goes on from where it was taken: the first motion after it turns the view.
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  ingame_mouse_anchor(x, y);
}

void ingame_on_state_ready() { hud_connection.selection_screen = ingame_watching ? selection_view::none : selection_view::team; }

// The loading screen wants the pointer free for its Cancel; the game takes it again once the
// map is in (unless the exit question holds it).
bool ingame_update() {
  static int pointer_freed_for = 0;
  if (map_download.loading != pointer_freed_for) {
    pointer_freed_for = map_download.loading;
    ingame_capture_cursor(!map_download.loading && !hud_connection.quit_prompt);
  }
  return false;
}

void ingame_cancel_loading() {
  log_info("Map loading cancelled");
  hud_connection.quit_prompt = 0;
  // The end of the connection goes back to the browser itself; without one there is none to end.
  if (network_disconnect() == network_leave::not_connected) hud_change(&hud_serverlist);
}

void ingame_tick() {
  command_local.selecting = hud_connection.selection_screen != selection_view::none;
}

bool ingame_palette_find(std::uint32_t c, int* shade, int* hue) {
  for (int h = 0; h < 8; h++)
    for (int s = 0; s < 8; s++)
      if (palette_colour(s, h) == c) {
        *shade = s;
        *hue = h;
        return true;
      }
  return false;
}

void ingame_init() {
  hud_connection.chat_mode = chat_view::closed;
  hud_connection.quit_prompt = 0;
  GLFWwindow* w = hud_hooks.window();
  if (w && glfwGetInputMode(w, GLFW_CURSOR) == GLFW_CURSOR_NORMAL) ingame_capture_cursor(true);
}

void ingame_render_2d(ui_kit*, float scale_x, float scale_y) {
  command_local.chat_open = hud_connection.chat_mode != chat_view::closed;
  const float now = game_clock_now();
  const ingame_layout l{scale_y, scale_x, float(settings.xres), float(settings.yres)};
  hud_ingame.draw_local_player =
      ingame_local_valid() && player_local().team != TEAM_SPECTATOR && (hud_connection.selection_screen == selection_view::none || session_map.camera.mode != camera_view::first_person);
  font_batch_begin();
  if (key_state[control_id::network_stats]) ingame_network_graph(l);
  if (map_download.loading) {
    ingame_loading_screen(l);
  } else if (!key_state[control_id::hide_hud]) {
    game_layer(l, now);
  }
  if (map_download.loading || !key_state[control_id::hide_hud]) ingame_fps_display(l);
  font_batch_end();
  ingame_white();
}

void ingame_render_3d() {
  const float now = game_clock_now();
  pass_depth_range(0.0, 0.05);
  pass_depth_test(true);
  const glm::mat4 saved_projection = matrices.projection, saved_view = matrices.view, saved_model = matrices.model;
  matrices.projection = glm::perspective(1.2217305f, float(settings.xres) / float(std::max(settings.yres, 1)), 0.1f, 128.0f);
  matrices.view = glm::mat4(1.0f);
  matrix_upload_projection();
  if (session_map.camera.mode == camera_view::first_person && ingame_local_valid() && !map_download.loading && player_local().weapon_lowered)
    ingame_tool_bar(now);
  if (!map_download.loading) {
    if (hud_connection.selection_screen == selection_view::team) ingame_team_figures();
    if (hud_connection.selection_screen == selection_view::weapon) ingame_weapon_models(now);
    ingame_objective_model(now);
  }
  matrices.projection = saved_projection;
  matrices.view = saved_view;
  matrices.model = saved_model;
  matrix_upload_projection();
  matrix_upload();
  pass_depth_range(0.0, 1.0);
}
