// The in-game HUD's parts, one file each: the shared drawing helpers, the loading screen, the scoreboard, the selection screens, the status layer (health, tools, sights, palette, kill feed, notices, network graph, frame rate) and the 3D models over the game.
#pragma once

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

struct kv6_model;
struct texture;

// The health and ammunition row along the bottom edge: the top (and size) of its texts, in units.
inline constexpr float ingame_status_row = 53;

// Drawing helpers the in-game screens share (ingame_draw.cpp).
// The layout of one frame: u pixels per reference unit, the screen size.
struct ingame_layout {
  float u, sx, w, h;
};
// The colour the next draws use: red | green << 8 | blue << 16, or three bytes; white.
void ingame_colour(std::uint32_t rgb);
void ingame_colour(const std::array<std::uint8_t, 3>& c);
void ingame_white();
// Text in the current font with its left edge, centre or right edge at x.
void ingame_text(const std::string& s, float x, float top, float size);
void ingame_text_centred(const std::string& s, float x, float top, float size);
void ingame_text_right(const std::string& s, float x, float top, float size);
// printf formatting of one or two numbers (at most 63 characters).
std::string ingame_format(const char* f, int a);
std::string ingame_format(const char* f, int a, int b);
// A dark, half-transparent panel behind texts, with its top-left corner at (x, top).
void ingame_backdrop(float x, float top, float w, float h);
// `t` blended over the rectangle with its top-left corner at (x, top).
void ingame_textured(const texture& t, float x, float top, float w, float h);
// Team 0 or 1; the colour and name of team t (any other value reads as team 0).
bool ingame_valid_team(int t);
const std::array<std::uint8_t, 3>& ingame_team_colour(int t);
std::string ingame_team_name(int t);
// The local player id names a slot of the player table.
bool ingame_local_valid();
// The player whose view the HUD shows, or −1 (overview, death camera, free camera not following).
int ingame_viewed_player();
// Model transform of `m` at eye-space `at`, turned by `degrees` about the vertical, offset by
// (pivot − size / 2) × `offset_scale` and scaled by `scale`.
glm::mat4 ingame_model_at(const kv6_model& m, glm::vec3 at, float degrees, float offset_scale, float scale);
// Draws `m` at model matrix `at` in `team`'s colour.
void ingame_draw_model(kv6_model& m, const glm::mat4& at, int team);
// Team t for drawing: 0 or 1, else 255 (black).
int ingame_draw_team(int t);

// The loading screen (ingame_loading.cpp).
// A progress bar 440 u wide at the loading screen's place: `empty` right of p, `full` left of it.
void ingame_progress_bar(const ingame_layout& l, float p, const std::array<std::uint8_t, 3>& empty, const std::array<std::uint8_t, 3>& full);
// The map loading screen with its progress bar and its Cancel button.
void ingame_loading_screen(const ingame_layout& l);
// A screen rectangle: its left edge, its top (y up from the bottom of the screen) and its size.
struct ingame_rect {
  float x, top, w, h;
  bool contains(float px, float py_up) const { return px >= x && px <= x + w && py_up <= top && py_up >= top - h; }
};
// Where the loading screen's Cancel button is.
ingame_rect ingame_loading_cancel_button(const ingame_layout& l);

// The scoreboard (ingame_scoreboard.cpp).
// Both teams' scores and players.
void ingame_scoreboard(const ingame_layout& l);

// The team and weapon selection screens (ingame_selection.cpp).
// The texts of the open selection screen.
void ingame_selection_texts(const ingame_layout& l);
// The weapon screen's facts of weapon `w` (from the weapon table): name, clip and reserve; fire rate.
std::array<std::string, 2> ingame_weapon_facts(int w);
// The controls table's rows: what, and the keys the player has bound to it.
std::vector<std::array<std::string, 2>> ingame_help_rows();
// Rows of a scoreboard column drawn with their step, from its first row's top down to `floor`:
// all of them when they fit, else as many as fit with the last row saying how many are left out.
struct ingame_rows {
  int shown;     // player rows drawn
  int left_out;  // players summed up in the last row (0: none)
};
ingame_rows ingame_fit_rows(int players, float first_top, float step, float floor);
// Lowest top a scoreboard row may have: above the team figures and weapons of the selection screens.
float ingame_list_floor(const ingame_layout& l);
// The two team figures of the team screen and the three weapons of the weapon screen (3D pass).
void ingame_team_figures();
void ingame_weapon_models(float now);

// The status layer over the game (ingame_status.cpp).
// The traffic and ping graph of the last 40 seconds.
void ingame_network_graph(const ingame_layout& l);
// Who the spectator cameras follow, and the respawn count-down.
void ingame_follow_display(const ingame_layout& l, int v, float now);
// The respawn count-down's top: above the exit question ("EXIT GAME? Y/N", top h / 2 + 53 u).
float ingame_countdown_top(const ingame_layout& l);
// The gun sight while aiming, else the crosshair.
void ingame_sight_or_crosshair(const ingame_layout& l, int v, float now);
// The arrow towards the last hit, for half a second.
void ingame_damage_direction(const ingame_layout& l, float now);
// Health and the held tool's counter with its icon.
void ingame_health_and_tools(const ingame_layout& l, int v);
// The block colour palette with the held colour marked.
void ingame_palette(const ingame_layout& l, int v, float now);
// The controls table over the map overview, and the right edge of its panel.
void ingame_overview_help(const ingame_layout& l);
float ingame_help_right(const ingame_layout& l);
// The recent kills.
void ingame_kill_feed(const ingame_layout& l, float now);
// The lower edge of the kill feed's last line (the full map stays below it).
float ingame_kill_feed_bottom(const ingame_layout& l);
// The progress of the territory being captured.
void ingame_capture_bar(const ingame_layout& l, float now);
// The name and body part of a team-mate under the crosshair, the quit prompt and the notice.
void ingame_overlays(const ingame_layout& l, float now);
// Ping and frame rate, when the settings show them.
void ingame_fps_display(const ingame_layout& l);

// The 3D models over the game (ingame_models.cpp).
// The four tools turning along the bottom while the weapon is lowered (3D pass).
void ingame_tool_bar(float now);
// The territory or the carried intel turning in the corner (3D pass).
void ingame_objective_model(float now);
