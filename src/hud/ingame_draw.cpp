/*
 * Supplies the building blocks of the in-game screens: text placement and formatting, colours,
 * backdrops, model placement, and which team or player a screen is about. Colour and model matrix
 * are shared drawing state: a colour holds until the next one is set, and ingame_draw_model leaves
 * its matrix in place, so the caller restores it, as ingame_render_3d does.
 */
#include "hud/ingame_parts.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <glm/gtc/matrix_transform.hpp>

#include "hud/ingame.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "hud/chat.h"
#include "hud/hud.h"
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

void ingame_colour(std::uint32_t rgb) { draw_colour_rgb(rgb); }

void ingame_colour(const std::array<std::uint8_t, 3>& c) { draw_colour_bytes(c[0], c[1], c[2]); }

void ingame_white() { draw_colour(1, 1, 1); }

void ingame_text(const std::string& s, float x, float top, float size) { font_draw(s, x, top, size); }

namespace {

// The text sizes of the game's screens, in 600-line units: the scores (53), the loading and
// controls titles (27), the counters and sector names (20), scoreboard rows and prompts (18),
// the controls rows (16), the small facts and watchers (12); the network figures in Terminal (8).
constexpr float ingame_text_sizes[] = {53, 27, 20, 18, 16, 12};
constexpr float ingame_terminal_sizes[] = {8};

}  // namespace

// Sizes scale with the window's height: at 1200 lines u is 2, and the 53-unit size is prepared at
// 106 pixels. The chat size comes from chat_text_size instead, because its lower bound keeps it
// from scaling evenly.
void ingame_prepare_fonts() {
  const float u = float(settings.yres) / 600.0f;
  std::vector<float> sizes;
  for (float s : ingame_text_sizes) sizes.push_back(s * u);
  sizes.push_back(chat_text_size(u));
  font_prepare(0, sizes);
  sizes.clear();
  for (float s : ingame_terminal_sizes) sizes.push_back(s * u);
  font_prepare(1, sizes);
}

void ingame_text_centred(const std::string& s, float x, float top, float size) {
  font_draw(s, x - font_width(s, size) / 2, top, size);
}

void ingame_text_right(const std::string& s, float x, float top, float size) { font_draw(s, x - font_width(s, size), top, size); }

// The result is cut at 63 characters, and the format must take exactly one int.
std::string ingame_format(const char* f, int a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}

std::string ingame_format(const char* f, int a, int b) {
  char s[64];
  std::snprintf(s, sizeof s, f, a, b);
  return s;
}

void ingame_backdrop(float x, float top, float w, float h) {
  draw_blend_begin();
  draw_colour(0, 0, 0, 0.6f);
  draw_rect(x, top, w, h);
  draw_blend_end();
  ingame_white();
}

void ingame_textured(const texture& t, float x, float top, float w, float h) { draw_texture_rect(t, x, top, w, h); }

bool ingame_valid_team(int t) { return t == 0 || t == 1; }

// Every value but 1 reads team 0, so a spectator's number cannot index outside the teams.
const std::array<std::uint8_t, 3>& ingame_team_colour(int t) { return session_map.teams[size_t(t == 1 ? 1 : 0)].color; }

std::string ingame_team_name(int t) { return session_map.teams[size_t(t == 1 ? 1 : 0)].name; }

bool ingame_local_valid() { return session_map.local_player_id >= 0 && session_map.local_player_id < player_count; }

// Returns -1 when nobody is viewed, so callers test for that before indexing. The mask keeps a
// follow target within 0 to 255.
int ingame_viewed_player() {
  if (session_map.camera.mode == camera_view::first_person) return ingame_local_valid() ? session_map.local_player_id : -1;
  if (session_map.camera.mode == camera_view::follow || (session_map.camera.mode == camera_view::free && session_map.camera.follow_enabled)) return session_map.camera.follow_target & 255;
  return -1;
}

// The steps reach the model in reverse order: first the pivot offset in model units, then scale,
// turn about the vertical axis, and move to its place. A pivot_x of 5 in a size_x of 10 needs no
// shift. Height is the second axis here, hence pivot_height before pivot_y.
glm::mat4 ingame_model_at(const kv6_model& m, glm::vec3 at, float degrees, float offset_scale, float scale) {
  glm::mat4 t = glm::translate(glm::mat4(1.0f), at);
  t = glm::rotate(t, glm::radians(degrees), glm::vec3(0, 1, 0));
  t = glm::scale(t, glm::vec3(scale));
  return glm::translate(t, glm::vec3(m.pivot_x - m.size_x / 2.0f, m.pivot_height - m.size_z / 2.0f,
                                     m.pivot_y - m.size_y / 2.0f) * offset_scale);
}

void ingame_draw_model(kv6_model& m, const glm::mat4& at, int team) {
  matrices.model = at;
  matrix_upload();
  kv6_draw(m, team);
}

int ingame_draw_team(int t) { return ingame_valid_team(t) ? t : 255; }
