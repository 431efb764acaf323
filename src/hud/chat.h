// Chat: the chat input line (opening, typed and pasted text, its editing keys and Tab completion), the chat packet it sends, and the drawing of the chat lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The chat line: closed, or open for everybody or for the team (see hud_connection).
enum class chat_view { closed, global, team };

// Bytes the input holds at most.
inline constexpr size_t chat_input_capacity = 255;
// A typed character is taken while the input holds at most this many characters.
inline constexpr size_t chat_type_limit = 127;
// Completion keeps the text below this length.
inline constexpr size_t chat_complete_limit = 128;


// Opens the line in `mode` (global or team) holding `text`, and lets go of the held
// movement keys so the player does not keep walking while typing.
void chat_open(chat_view mode, std::string_view text);

// A typed character (appended as UTF-8), taken while the line is open, holds at most
// chat_type_limit characters and has room for its bytes.
void chat_type(unsigned int codepoint);

// Appends pasted text, control characters as spaces, up to chat_input_capacity.
void chat_paste(std::string_view text);

// Line editing while the line is open: control id, window-system action (1 press is ignored,
// 0 release and 2 repeat are handled), control-key flag. Enter sends, Escape closes,
// Backspace deletes, Ctrl+V pastes, Tab (on release) completes.
void chat_keyboard(int control_id, int action, int ctrl);

// Every completion candidate: present players' names by id, the two team names, the commands.
std::vector<std::string> chat_candidates();

// The best-scoring candidate for `word` among `candidates`, or none when nothing scores.
std::optional<std::string> chat_complete_from(std::string_view word, const std::vector<std::string>& candidates);

// chat_complete_from over chat_candidates().
std::optional<std::string> chat_complete(std::string_view word);

// Replaces the word being typed (after the last space) by its completion when the text stays short enough.
void chat_complete_input();

// Sends `text` as chat of `mode` (global: everybody, team) from the local player while connected.
void chat_send(chat_view mode, std::string_view text);

// Chat and kill-feed text in pixels, for u pixels per unit (yres / 600): 12 units, at least 16
// pixels, so that 1 and I, l and |, 0 and O stay apart; lines two pixels further apart; its
// shadow one pixel (more on very large windows).
float chat_text_size(float u);
float chat_line_step(float u);
float chat_shadow_offset(float u);
// Top of the newest chat line: 0.15 × yres, raised where the six lines would not fit between it
// and the health and ammunition row.
float chat_base(float u, float yres);

// Draws the open line and the recent chat lines in the lower left (2D pass, y up) at time `now`.
void chat_render(float now);

// The top edge of what chat_render draws at time `now` (the open line's backdrop, or the newest
// visible line's), in 2D pass pixels; 0 when it draws nothing.
float chat_area_top(float now);
