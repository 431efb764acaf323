/*
 * Keeps the chat input line, completes words in it, sends it and draws it with the recent
 * messages. Text enters by opening, typing or pasting into hud_connection.chat_input, and the
 * keyboard handler edits, sends or closes it. Completion scores the last word against players,
 * teams and commands. Drawing derives its sizes and positions from the window height, and
 * chat_area_top uses the same base so that other elements can learn how high the chat reaches.
 */
#include "hud/chat.h"


#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/text_codec.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/player.h"
#include "game/gamestate.h"
#include "game/sends.h"
#include "game/session.h"
#include "hud/hud.h"
#include "hud/ingame_parts.h"
#include "net/network.h"
#include "render/draw.h"
#include "render/font.h"


namespace {

constexpr const char* chat_commands[] = {"/help",      "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                         "/streak",    "/ratio",  "/intel", "/time",     "/admin", "/ping"};
// Chat lines stay on screen this long (always while the line is open).
constexpr float chat_line_seconds = 10.0f;
constexpr int chat_visible_lines = 6;

std::vector<std::string> chat_present_players() {
  std::vector<std::string> names;
  for (const player& p : session_map.players)
    if (p.present) names.push_back(player_name(p));
  return names;
}

// Compares over the shorter length: 2 for an equal character, 1 for a different case or a typed
// '*', and 0 for the whole candidate at the first mismatch. "/He" against "/help" scores 2 + 1 + 2
// = 5. An empty word scores 0.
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
  hud_connection.chat_mode = mode;
  hud_connection.chat_input.assign(text.substr(0, chat_input_capacity));
  // Clears the movement controls, so a key held while the chat opens no longer counts as held.
  for (control_id held : {control_id::move_forward, control_id::move_backward, control_id::move_left,
                          control_id::move_right, control_id::sneak, control_id::crouch, control_id::sprint,
                          control_id::jump})
    key_state[held] = 0;
}

void chat_type(unsigned int codepoint) {
  if (hud_connection.chat_mode == chat_view::closed) return;
  size_t characters = 0;
  // Characters are counted by decoding, since one may take several bytes; the capacity test below
  // counts bytes and drops a character whole if its encoding does not fit.
  for (size_t at = 0; at < hud_connection.chat_input.size(); characters++) text_codec_next(hud_connection.chat_input, at);
  if (characters > chat_type_limit) return;
  std::string typed;
  text_codec_append(typed, char32_t(codepoint));
  if (hud_connection.chat_input.size() + typed.size() <= chat_input_capacity) hud_connection.chat_input += typed;
}

void chat_paste(std::string_view text) {
  // Must come before the subtraction below, which would wrap around if the input were longer than
  // the capacity.
  if (hud_connection.chat_input.size() >= chat_input_capacity) return;
  std::string pasted(text_codec_cut(text, chat_input_capacity - hud_connection.chat_input.size()));
  // Line breaks, tabs and other control characters become spaces, so a paste stays one line.
  for (char& c : pasted)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  hud_connection.chat_input += pasted;
}

void chat_keyboard(int id, int action, int ctrl) {
  if (action == 1) return;
  switch (static_cast<control_id>(id)) {
    case control_id::paste:
      if (ctrl && hud_hooks.clipboard) chat_paste(hud_hooks.clipboard());
      break;
    case control_id::ui_enter:
      // Enter on an empty line closes the chat without sending.
      if (!hud_connection.chat_input.empty()) chat_send(hud_connection.chat_mode, hud_connection.chat_input);
      hud_connection.chat_mode = chat_view::closed;
      break;
    case control_id::quit_game: hud_connection.chat_mode = chat_view::closed; break;
    case control_id::ui_backspace:
      // Removes all the bytes of the last character at once, so no partial one is left behind.
      hud_connection.chat_input.resize(hud_connection.chat_input.size() - text_codec_last_size(hud_connection.chat_input));
      break;
    case control_id::view_score:
      if (action == 0 && !hud_connection.chat_input.empty()) chat_complete_input();
      break;
    default: break;
  }
}

std::vector<std::string> chat_candidates() {
  std::vector<std::string> candidates = hud_hooks.player_names ? hud_hooks.player_names() : chat_present_players();
  for (const team_entry& team : session_map.teams) candidates.push_back(team.name);
  candidates.insert(candidates.end(), std::begin(chat_commands), std::end(chat_commands));
  return candidates;
}

// A tie keeps the earlier candidate, so in the list from chat_candidates names come before teams
// and teams before commands. Without any score above 0, as for an empty word, there is no result.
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
  const size_t space = hud_connection.chat_input.rfind(' ');
  // The word starts after the last space, or at 0 without one: in "hi /he" the space is at 2, the
  // word starts at 3, and completing it to "/help" gives "hi /help".
  const size_t start = space == std::string::npos ? 0 : space + 1;
  const std::optional<std::string> candidate = chat_complete(std::string_view(hud_connection.chat_input).substr(start));
  // The sum still includes the word about to be replaced, so the finished line is never longer
  // than the length tested.
  if (!candidate || hud_connection.chat_input.size() + candidate->size() >= chat_complete_limit) return;
  hud_connection.chat_input.replace(start, std::string::npos, *candidate);
}

// Without a connection the text is dropped silently.
void chat_send(chat_view mode, std::string_view text) {
  if (!network_session.connected) return;
  sends_chat(mode == chat_view::team, text_codec_encode(text, chat_input_capacity));
}

// At a height of 600, u is 1 and the text is 16; at 1200, u is 2 and it is 24. The minimum gives
// way above a height of 800.
float chat_text_size(float u) { return std::max(16.0f, 12.0f * u); }

float chat_line_step(float u) { return chat_text_size(u) + 2.0f; }

float chat_shadow_offset(float u) { return std::max(1.0f, std::floor(u / 1.5f)); }

// The lines (and their backdrop, one step for each) stand on the health and ammunition row: a
// long line at the bottom ran over the health number on small windows.
float chat_base(float u, float yres) {
  // Takes the larger of 15% of the height and the room six lines need above the status row. Lines
  // step down from this base, so the second term keeps the lowest one clear.
  return std::max(0.15f * yres, (ingame_status_row + 4) * u + float(chat_visible_lines) * chat_line_step(u));
}

// Returns 0 when the chat is closed and no line is recent enough to show. An open chat adds two
// steps for its label and input line.
float chat_area_top(float now) {
  const float u = float(settings.yres) / 600.0f, base = chat_base(u, float(settings.yres));
  if (hud_connection.chat_mode != chat_view::closed) return base + 2 * chat_line_step(u) + 6 * u;
  for (int i = 0; i < chat_visible_lines; i++) {
    const text_line& line = session_connection.chat[size_t(i)];
    if (!line.text.empty() && now - line.time < chat_line_seconds) return base + 6 * u;
  }
  return 0;
}

void chat_render(float now) {
  const float u = float(settings.yres) / 600.0f, base = chat_base(u, float(settings.yres));
  const float size = chat_text_size(u), step = chat_line_step(u), shadow = chat_shadow_offset(u);
  const bool open = hud_connection.chat_mode != chat_view::closed;
  if (settings.chat_shadow) {
    float w = 0;
    int k = 0;
    for (int i = 0; i < chat_visible_lines; i++) {
      const text_line& line = session_connection.chat[size_t(i)];
      if (line.text.empty() || (!open && now - line.time >= chat_line_seconds)) continue;
      w = std::max(w, font_width(line.text, size));
      k = i + 1;
    }
    if (open) {
      // While open, the backdrop is at least half the window wide, whatever the messages measure,
      // and two steps taller for the label and input line.
      w = std::max(w, float(settings.xres) / 2);
      k += 2;
    }
    if (k > 0) {
      draw_blend_begin();
      draw_colour(0, 0, 0, 0.5f);
      draw_rect(3 * u, base + (open ? 2 * step : 0.0f) + 6 * u, w + 16 * u, float(k) * step + 6 * u);
      draw_blend_end();
    }
  }
  if (open) {
    draw_colour(1, 1, 1);
    font_draw_shadowed(hud_connection.chat_mode == chat_view::team ? "Team:" : "Global:", 11 * u, base + 2 * step, size, shadow);
    font_draw_shadowed(hud_connection.chat_input + "_", 11 * u, base + step, size, shadow);
  }
  for (int i = 0; i < chat_visible_lines; i++) {
    const text_line& line = session_connection.chat[size_t(i)];
    // The same age test as for the backdrop, so text and backdrop disappear together.
    if (!open && now - line.time >= chat_line_seconds) continue;
    chat_colour(line.color);
    font_draw_shadowed(line.text, 11 * u, base - float(i) * step, size, shadow);
  }
  draw_colour(1, 1, 1);
}
