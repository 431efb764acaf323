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

namespace {

int team_score(int t) {
  if (session_map.mode == 1) {
    int owned = 0;
    for (int k = 0; k < std::min<int>(session_map.territory.count, 16); k++) owned += session_map.territory.territories[size_t(k)].team == t;
    return owned;
  }
  return session_map.intel.score[size_t(t)];
}

int score_limit() { return session_map.mode == 1 ? std::min<int>(session_map.territory.count, 16) : session_map.intel.capture_limit; }

bool carries_intel(int id) {
  for (int k = 0; k < 2; k++)
    if ((session_map.intel.intel_flags >> k & 1) && session_map.intel.intel[size_t(k)].carrier == id) return true;
  return false;
}

// A scoreboard column: where its names end (they are right-aligned there), its first row's top,
// the step between rows, their text size and the lowest row top, in units (x in pixels).
struct score_column {
  float x, first_top, step, size, floor;
};
constexpr float row_first_top = 427, row_step = 18, row_size = 18;
// The watchers' column over the map overview: above the first team's score (top 487) and left
// of the exit question, however long the names.
constexpr float watcher_first_top = 590, watcher_step = 14, watcher_size = 12, watcher_floor = 487 + 3 + watcher_step;

}  // namespace

ingame_rows ingame_fit_rows(int players, float first_top, float step, float floor) {
  const int fit = step > 0 && first_top >= floor ? int((first_top - floor) / step) + 1 : 1;
  if (players <= fit) return {players, 0};
  return {fit - 1, players - (fit - 1)};
}

float ingame_list_floor(const ingame_layout&) {
  // The team figures' heads reach up to 240 units; in game the rows stay above health and ammunition.
  return hud_connection.selection_screen != selection_view::none ? 265.0f : 71.0f;
}

void ingame_scoreboard(const ingame_layout& l) {
  const float u = l.u;
  if (network_session.connected && network_session.in_game) {
    font_type = 1;
    ingame_colour(color_red);
    ingame_text_centred(ingame_format("PING: %ims", network_session.stats[0].rtt), l.w / 2, 0.92f * l.h, 8 * u);
    font_type = 0;
  }
  for (int t = 0; t < 2; t++) {
    const float x = t == 0 ? l.w / 4 : 3 * l.w / 4;
    const std::string score = ingame_format("%i-%i", team_score(t), score_limit());
    const float sw = font_width(score, 53 * u);
    ingame_colour(ingame_team_colour(t));
    ingame_text(score, x - sw / 2, 487 * u, 53 * u);
    const std::string name = ingame_team_name(t);
    ingame_text(name, x - sw / 2 - font_width(name, 18 * u), 460 * u, 18 * u);
  }
  std::vector<int> order;
  for (int id = 0; id < player_count; id++)
    if (session_map.players[size_t(id)].present) order.push_back(id);
  std::stable_sort(order.begin(), order.end(),
                   [](int a, int b) { return session_map.players[size_t(a)].score > session_map.players[size_t(b)].score; });
  auto column_of = [](const player& p) { return p.team == 0 ? 0 : p.team == 1 ? 1 : 2; };
  const bool overview = session_map.camera.mode == camera_view::overview;
  std::array<score_column, 3> columns{};
  for (int c = 0; c < 3; c++) columns[size_t(c)] = {c == 0 ? l.w / 4 : c == 1 ? 3 * l.w / 4 : l.w / 2, row_first_top, row_step, row_size, ingame_list_floor(l)};
  // Over the map overview the controls table fills the middle: the watchers' column moves into
  // the top left corner, in smaller rows above the first team's score.
  if (overview) columns[2] = {0, watcher_first_top, watcher_step, watcher_size, watcher_floor};
  int counts[3] = {0, 0, 0};
  float widest[3] = {0, 0, 0};
  for (int id : order) {
    const int c = column_of(session_map.players[size_t(id)]);
    counts[c]++;
    widest[c] = std::max(widest[c], font_width(player_name(session_map.players[size_t(id)]), columns[size_t(c)].size * u));
  }
  // ... and the second team's names (right-aligned at their column) move right until they
  // clear it, as far as the scores fit.
  if (overview) {
    columns[1].x = std::clamp(ingame_help_right(l) + widest[1] + 2 * u, columns[1].x, std::max(columns[1].x, l.w - 70 * u));
    columns[2].x = 11 * u + widest[2];
  }
  ingame_rows fits[3];
  for (int c = 0; c < 3; c++) {
    const score_column& k = columns[size_t(c)];
    fits[c] = ingame_fit_rows(counts[c], k.first_top, k.step, k.floor);
  }
  int rows[3] = {0, 0, 0};
  for (int id : order) {
    const player& p = session_map.players[size_t(id)];
    const int column = column_of(p);
    if (rows[column] >= fits[column].shown) continue;
    const score_column& k = columns[size_t(column)];
    const float x = k.x, size = k.size * u, top = (k.first_top - k.step * float(rows[column]++)) * u;
    if (id == session_map.local_player_id)
      ingame_colour(color_yellow);
    else if (p.alive)
      ingame_white();
    else
      draw_colour(0.6f, 0.6f, 0.6f);
    const std::string name = player_name(p);
    const float nw = font_width(name, size);
    ingame_text(name, x - nw, top, size);
    ingame_text(ingame_format("#%i", id), x + 0.49f * size, top, size);
    if (column < 2) ingame_text(ingame_format("%i", p.score), x + 2.45f * size, top, size);
    if (session_map.mode == 0 && carries_intel(id)) {
      ingame_white();
      ingame_textured(textures.intel, x - nw - 1.5f * size, top, size, size);
    }
  }
  draw_colour(0.6f, 0.6f, 0.6f);
  for (int c = 0; c < 3; c++) {
    const score_column& k = columns[size_t(c)];
    if (fits[c].left_out > 0)
      ingame_text_right(ingame_format("+%i more", fits[c].left_out), k.x, (k.first_top - k.step * float(fits[c].shown)) * u, k.size * u);
  }
  ingame_white();
}
