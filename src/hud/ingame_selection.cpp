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

void ingame_selection_texts(const ingame_layout& l) {
  const float u = l.u;
  ingame_colour(color_red);
  if (selection_screen == selection_view::team) {
    ingame_text_centred("Press 1 to join " + ingame_team_name(0), l.w / 4, 61 * u, 18 * u);
    ingame_text_centred("Press 2 to join " + ingame_team_name(1), 3 * l.w / 4, 61 * u, 18 * u);
    ingame_text_centred("Press 3 to spectate", l.w / 2, 61 * u, 18 * u);
  } else if (selection_screen == selection_view::weapon) {
    ingame_text_centred("Press 1 to select", l.w / 4, 61 * u, 18 * u);
    ingame_text_centred("Press 2 to select", l.w / 2, 61 * u, 18 * u);
    ingame_text_centred("Press 3 to select", 3 * l.w / 4, 61 * u, 18 * u);
  }
  ingame_white();
}

void ingame_team_figures() {
  const float turns[2] = {-1.1780972f, -1.9634954f};
  const float xs[2] = {-1.4f, 1.4f};
  for (int t = 0; t < 2; t++) {
    player figure;
    figure.team = std::int8_t(t);
    figure.alive = 1;
    figure.present = 1;
    figure.tool = TOOL_WEAPON;
    figure.orientation = figure.orientation_smooth = {std::cos(turns[t]), 0.0f, -std::sin(turns[t])};
    figure.position = figure.eye_position = {xs[t], -2.0f, -3.0f};
    figure.last_leg_swing_time = 1.0f;
    figure.last_footstep_time = 3.4e38f;
    player_draw_record(figure, -1);
  }
}

void ingame_weapon_models(float now) {
  const int team = network_in_game && ingame_local_valid() ? player_local().team : chosen_team == 255 ? -1 : chosen_team;
  for (int w = 0; w < 3; w++) {
    kv6_model& m = ingame_weapon_model(w);
    ingame_draw_model(m, ingame_model_at(m, {-1.5f + 1.5f * float(w), -1.25f, -3.25f}, now * 90.0f, m.scale, 1.0f), ingame_draw_team(team));
  }
}
