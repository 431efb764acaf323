#include "hud/chat.h"


#include <algorithm>
#include <cctype>

#include "config/config.h"
#include "config/controls.h"
#include "game/player.h"
#include "game/gamestate.h"
#include "game/sends.h"
#include "net/network.h"
#include "render/draw.h"
#include "render/font.h"

std::string (*chat_clipboard)() = nullptr;
std::vector<std::string> (*chat_player_names)() = nullptr;

namespace {

constexpr const char* chat_commands[] = {"/help",      "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                         "/streak",    "/ratio",  "/intel", "/time",     "/admin", "/ping"};
// Chat lines stay on screen this long (always while the line is open).
constexpr float chat_line_seconds = 10.0f;
constexpr int chat_visible_lines = 6;

std::vector<std::string> chat_present_players() {
  std::vector<std::string> names;
  for (const player& p : players)
    if (p.present) names.push_back(player_name(p));
  return names;
}

int chat_score(std::string_view word, std::string_view candidate) {
  int score = 0;
  const size_t n = std::min(word.size(), candidate.size());
  for (size_t i = 0; i < n; i++) {
    const unsigned char typed = static_cast<unsigned char>(word[i]), have = static_cast<unsigned char>(candidate[i]);
    if (typed == have)
      score += 2;
    else if (typed == '*' || std::tolower(typed) == std::tolower(have))
      score += 1;
    else
      return 0;
  }
  return score;
}

void chat_colour(std::uint32_t rgb) { draw_colour_rgb(rgb); }

}  // namespace

void chat_open(chat_view mode, std::string_view text) {
  chat_mode = mode;
  chat_input.assign(text.substr(0, chat_input_capacity));
  for (control_id held : {control_id::move_forward, control_id::move_backward, control_id::move_left,
                          control_id::move_right, control_id::sneak, control_id::crouch, control_id::sprint,
                          control_id::jump})
    key_state[held] = 0;
}

void chat_type(unsigned int codepoint) {
  if (chat_mode == chat_view::closed || chat_input.size() > chat_type_limit) return;
  chat_input.push_back(char(codepoint & 0xFF));
}

void chat_paste(std::string_view text) {
  for (unsigned char c : text) {
    if (chat_input.size() >= chat_input_capacity) break;
    chat_input.push_back(c < 32 ? ' ' : char(c));
  }
}

void chat_keyboard(int id, int action, int ctrl) {
  if (action == 1) return;
  switch (static_cast<control_id>(id)) {
    case control_id::paste:
      if (ctrl && chat_clipboard) chat_paste(chat_clipboard());
      break;
    case control_id::ui_enter:
      if (!chat_input.empty()) chat_send(chat_mode, chat_input);
      chat_mode = chat_view::closed;
      break;
    case control_id::quit_game: chat_mode = chat_view::closed; break;
    case control_id::ui_backspace:
      if (!chat_input.empty()) chat_input.pop_back();
      break;
    case control_id::view_score:
      if (action == 0 && !chat_input.empty()) chat_complete_input();
      break;
    default: break;
  }
}

std::vector<std::string> chat_candidates() {
  std::vector<std::string> candidates = chat_player_names ? chat_player_names() : chat_present_players();
  for (const team_entry& team : game_teams) candidates.push_back(team.name);
  candidates.insert(candidates.end(), std::begin(chat_commands), std::end(chat_commands));
  return candidates;
}

std::optional<std::string> chat_complete_from(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string* best = nullptr;
  int best_score = 0;
  for (const std::string& c : candidates) {
    const int score = chat_score(word, c);
    if (score > best_score) {
      best = &c;
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<std::string> chat_complete(std::string_view word) { return chat_complete_from(word, chat_candidates()); }

void chat_complete_input() {
  const size_t space = chat_input.rfind(' ');
  const size_t start = space == std::string::npos ? 0 : space + 1;
  const std::optional<std::string> candidate = chat_complete(std::string_view(chat_input).substr(start));
  if (!candidate || chat_input.size() + candidate->size() >= chat_complete_limit) return;
  chat_input.replace(start, std::string::npos, *candidate);
}

void chat_send(chat_view mode, std::string_view text) {
  if (!network_connected) return;
  sends_chat(mode == chat_view::team, text.substr(0, chat_input_capacity));
}

void chat_render(float now) {
  const float u = float(settings.yres) / 600.0f, base = 0.15f * float(settings.yres);
  const bool open = chat_mode != chat_view::closed;
  font_type = 1;
  if (settings.chat_shadow) {
    float w = 0;
    int k = 0;
    for (int i = 0; i < chat_visible_lines; i++) {
      const text_line& line = chat_lines[size_t(i)];
      if (line.text.empty() || (!open && now - line.time >= chat_line_seconds)) continue;
      w = std::max(w, font_width(line.text, 8 * u));
      k = i + 1;
    }
    if (open) {
      w = std::max(w, float(settings.xres) / 2);
      k += 2;
    }
    if (k > 0) {
      draw_blend_begin();
      draw_colour(0, 0, 0, 0.5f);
      draw_rect(3 * u, base + (open ? 26 : 6) * u, w + 16 * u, float(10 * k) * u + 6 * u);
      draw_blend_end();
    }
  }
  if (open) {
    draw_colour(1, 1, 1);
    font_draw(chat_mode == chat_view::team ? "Team:" : "Global:", 11 * u, base + 20 * u, 8 * u);
    font_draw(chat_input + "_", 11 * u, base + 10 * u, 8 * u);
  }
  for (int i = 0; i < chat_visible_lines; i++) {
    const text_line& line = chat_lines[size_t(i)];
    if (!open && now - line.time >= chat_line_seconds) continue;
    chat_colour(line.color);
    font_draw(line.text, 11 * u, base - float(10 * i) * u, 8 * u);
  }
  font_type = 0;
  draw_colour(1, 1, 1);
}
