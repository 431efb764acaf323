/*
 * Draws the team and weapon selection screens: the key prompts on their dark panel, the facts read
 * from the weapon table, and the 3D figures and weapons. Which texts appear depends on the open
 * screen held in the connection state. Texts are first gathered with their positions, then
 * measured, so that the panel can be sized and drawn before the words that lie on it. Prompts and
 * facts share three x positions, at a quarter, half and three quarters of the width.
 */
#include "hud/ingame_parts.h"

#include <GLFW/glfw3.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>
#include <glm/gtc/matrix_transform.hpp>

#include "hud/ingame.h"
#include "config/config.h"
#include "config/controls.h"
#include "base/weapon_table.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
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

namespace {

// The prompts' line (top and size) and the two lines of weapon facts over it, in units (below
// the turning weapons, above the health and ammunition).
constexpr float prompt_top = 61, prompt_size = 18, fact_size = 12, fact_step = 14, fact_gap = 6;
// Comes to 93: the second fact line then runs from 79 down to 67, which leaves the gap of 6 above
// the prompts at 61.
constexpr float fact_top = prompt_top + fact_gap + fact_size + fact_step;
// Space a backdrop leaves around its texts, in units.
constexpr float backdrop_margin = 6;

// Texts centred on a line, each at its own x.
struct centred_line {
  // All three slots are read when measuring and drawing, so a line must be filled completely,
  // positions included.
  std::array<std::string, 3> texts;
  std::array<float, 3> xs;
};

// Left and right edge of a centred line's texts.
std::pair<float, float> line_extent(const centred_line& line, float size) {
  // Starts inside out, so the first text replaces both edges.
  float left = 1e9f, right = -1e9f;
  for (size_t i = 0; i < line.texts.size(); i++) {
    const float w = font_width(line.texts[i], size);
    left = std::min(left, line.xs[i] - w / 2);
    right = std::max(right, line.xs[i] + w / 2);
  }
  return {left, right};
}

void draw_line(const centred_line& line, float top, float size) {
  for (size_t i = 0; i < line.texts.size(); i++) ingame_text_centred(line.texts[i], line.xs[i], top, size);
}

}  // namespace

std::array<std::string, 2> ingame_weapon_facts(int w) {
  const weapon_rules& r = weapon_table[weapon_or_rifle(w)];
  // Rounded to the nearest whole number: an interval of 0.5 s gives 120 shots a minute.
  const int per_minute = int(std::lround(60.0f / r.interval));
  char first[64], second[64];
  std::snprintf(first, sizeof first, "%s: clip %i, reserve %i", r.name, r.clip, r.reserve);
  // Pellets are mentioned only for weapons that fire more than one at a shot.
  if (r.pellets > 1)
    std::snprintf(second, sizeof second, "%i shots/min, %i pellets", per_minute, r.pellets);
  else
    std::snprintf(second, sizeof second, "%i shots/min", per_minute);
  return {first, second};
}

void ingame_selection_texts(const ingame_layout& l) {
  const float u = l.u;
  centred_line prompts;
  if (hud_connection.selection_screen == selection_view::team) {
    // The order on screen is 1, 3, 2: spectating sits in the middle, between the two teams.
    prompts = {{"Press 1 to join " + ingame_team_name(0), "Press 3 to spectate", "Press 2 to join " + ingame_team_name(1)},
               {l.w / 4, l.w / 2, 3 * l.w / 4}};
  } else if (hud_connection.selection_screen == selection_view::weapon) {
    prompts = {{"Press 1 to select", "Press 2 to select", "Press 3 to select"}, {l.w / 4, l.w / 2, 3 * l.w / 4}};
  } else {
    // With no selection screen open there is nothing to draw, not even the panel.
    return;
  }
  std::array<centred_line, 2> facts;
  const bool weapons = hud_connection.selection_screen == selection_view::weapon;
  if (weapons)
    for (int w = 0; w < weapon_count; w++) {
      // The weapon number picks the column, so weapon_count must not exceed the three slots of a
      // line.
      const std::array<std::string, 2> f = ingame_weapon_facts(w);
      for (size_t k = 0; k < 2; k++) facts[k].texts[size_t(w)] = f[k], facts[k].xs[size_t(w)] = prompts.xs[size_t(w)];
    }
  // Not const, because wider fact lines push these edges outwards below.
  auto [left, right] = line_extent(prompts, prompt_size * u);
  const float top = weapons ? fact_top : prompt_top, bottom = prompt_top - prompt_size;
  if (weapons)
    for (const centred_line& f : facts) {
      const auto [l0, r0] = line_extent(f, fact_size * u);
      left = std::min(left, l0), right = std::max(right, r0);
    }
  const float m = backdrop_margin * u;
  // Sized with a margin on each side: on the weapon screen (93 − 43) + 12 = 62 units high, on the
  // team screen 18 + 12 = 30.
  ingame_backdrop(left - m, top * u + m, right - left + 2 * m, (top - bottom) * u + 2 * m);
  ingame_colour(color_red);
  draw_line(prompts, prompt_top * u, prompt_size * u);
  ingame_white();
  if (weapons)
    for (size_t k = 0; k < 2; k++) draw_line(facts[k], (fact_top - fact_step * float(k)) * u, fact_size * u);
}

void ingame_team_figures() {
  // In radians, 22.5 degrees to either side of −π/2: both figures face positive z and turn
  // slightly inwards, towards x = 0.
  const float turns[2] = {-1.1780972f, -1.9634954f};
  // Low and far enough that the head stays below the scoreboard's ten rows a team.
  const float xs[2] = {-2.1f, 2.1f};
  for (int t = 0; t < 2; t++) {
    // A temporary record outside the player table, so drawing the figure changes no real player.
    player figure;
    figure.team = std::int8_t(t);
    figure.alive = 1;
    figure.present = 1;
    figure.tool = TOOL_WEAPON;
    figure.orientation = figure.orientation_smooth = {std::cos(turns[t]), 0.0f, -std::sin(turns[t])};
    figure.position = figure.eye_position = {xs[t], -3.2f, -4.5f};
    figure.last_leg_swing_time = 1.0f;
    figure.last_footstep_time = 3.4e38f;
    player_draw_record(figure, -1);
  }
}

void ingame_weapon_models(float now) {
  // In game the player's own team decides, before that the team chosen so far. 255 stands for no
  // choice and becomes −1, which ingame_draw_team turns into black.
  const int team = network_session.in_game && ingame_local_valid() ? player_local().team : hud_connection.chosen_team == 255 ? -1 : hud_connection.chosen_team;
  for (int w = 0; w < weapon_count; w++) {
    kv6_model& m = *model_by_weapon[w];
    ingame_draw_model(m, ingame_model_at(m, {-1.5f + 1.5f * float(w), -1.25f, -3.25f}, now * 90.0f, m.scale, 1.0f), ingame_draw_team(team));
  }
}
