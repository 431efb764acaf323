/*
 * Draws the flat status layer over the game from the session, connection and settings state:
 * gauges, sights, palette, help table, kill feed, capture progress, prompts and notices. Heights
 * count up from the bottom of the screen, mostly in units of u, and several are chosen to clear
 * one another, so moving one part can make it overlap another. Colour and font_type are shared by
 * all drawing; parts that switch the font set it back to 0. Functions taking a player number v
 * index the player table with it directly, so the caller must rule out −1 first.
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

// The controls table: what, the controls whose keys name it (none: the fixed text), a text after them.
struct help_row {
  const char* what;
  std::vector<control_id> controls;
  // Appended straight after the keys, so the weapons row can read "1-4/Wheel"; a row without
  // controls shows this text alone.
  const char* fixed;
};
// The length matters: 18 rows of 16 units end at 393 − 288 = 105 units, just above the weapon
// facts. Another row would run into them.
const help_row help_table[] = {
    {"Movement", {control_id::move_forward, control_id::move_backward, control_id::move_left, control_id::move_right}, ""},
    {"Fire", {}, "L. Mouse"},
    {"Gunsight", {}, "R. Mouse"},
    {"Weapons", {control_id::tool_spade, control_id::tool_block, control_id::tool_gun, control_id::tool_grenade}, "/Wheel"},
    {"Reload", {control_id::reload}, ""},
    {"Jump", {control_id::jump}, ""},
    {"Crouch", {control_id::crouch}, ""},
    {"Sneak", {control_id::sneak}, ""},
    {"Sprint", {control_id::sprint}, ""},
    {"View Score", {control_id::view_score}, ""},
    {"Map", {control_id::view_map}, ""},
    {"Change Team", {control_id::change_team}, ""},
    {"Change Weapon", {control_id::change_weapon}, ""},
    {"Global Chat", {control_id::chat_global}, ""},
    {"Team Chat", {control_id::answer_yes}, ""},
    {"Color Select", {control_id::cube_color_up, control_id::cube_color_down, control_id::cube_color_left, control_id::cube_color_right}, ""},
    {"Grab Color", {control_id::cube_color_sample}, ""},
    {"Quit", {control_id::quit_game}, ""},
};

// The keys bound to `ids`, by their labels; the usual groups shortly ("1-4", "Arrow Keys").
std::string help_keys(const std::vector<control_id>& ids) {
  std::vector<int> keys;
  for (control_id id : ids) {
    const control* c = controls_by_id(static_cast<int>(id));
    // A control that is not found keeps its place as key 0, so the groups below cannot match by
    // accident.
    keys.push_back(c ? c->key : 0);
  }
  // The groups match in exactly this order, so a table row must list its controls in the same
  // order.
  if (keys == std::vector<int>{'1', '2', '3', '4'}) return "1-4";
  if (keys == std::vector<int>{GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_LEFT, GLFW_KEY_RIGHT}) return "Arrow Keys";
  std::string text;
  for (int key : keys) text += (text.empty() ? "" : " ") + controls_key_label(key);
  return text;
}

// Indexed by the part number under the crosshair.
constexpr const char* part_names[4] = {"torso", "head", "arms", "legs"};

}  // namespace

// The graph stands 240 units up (a 160 unit square), its labels just below it, clear of the open chat
// line on small windows.
void ingame_network_graph(const ingame_layout& l) {
  constexpr float bottom = 240, size = 160;
  const float u = l.u, sx = l.sx;
  // White frame while the map loads, when the screen behind is black; black over the game.
  const float frame = map_download.loading ? 1.0f : 0.0f;
  draw_rect_frame(8 * sx, (bottom + size) * u, size * u, size * u, 7 * sx, (bottom + size + 1) * u, (size + 2) * u,
                  (size + 2) * u, frame, frame, frame);
  // Starts at 1, so that a graph without traffic does not divide by zero.
  int max = 1;
  for (const network_stat& s : network_session.stats) max = std::max(max, s.sent + s.received);
  for (int i = 0; i < 40; i++) {
    // Entry 39 stands at the left and entry 0 at the right; 40 bars of 4 units fill the 160.
    const network_stat& s = network_session.stats[size_t(39 - i)];
    const float x = 8 * sx + 4 * float(i) * u, base = bottom * u;
    draw_colour(0, 0, 1);
    // The blue bar is the whole traffic and the green one is drawn over its lower part, so the
    // blue left visible is what was sent. With 100 sent, 300 received and a maximum of 400, blue
    // is 160 units high, green 120, and 40 stay blue.
    draw_rect(x, base + float(s.sent + s.received) / float(max) * size * u, 4 * u, float(s.sent + s.received) / float(max) * size * u);
    draw_colour(0, 1, 0);
    draw_rect(x, base + float(s.received) / float(max) * size * u, 4 * u, float(s.received) / float(max) * size * u);
    // 25 ms a unit, so 500 ms gives 20 units; from 4000 ms on the bar stays at the full height.
    const float rtt = std::min(size, float(s.rtt) / 25.0f) * u;
    draw_colour(1, 0, 0);
    draw_rect(x, base + rtt, 4 * u, rtt);
  }
  // The figures come from entry 1, not from entry 0 at the graph's right edge.
  const network_stat& last = network_session.stats[1];
  font_type = 1;
  draw_colour(0, 0, 1);
  ingame_text(ingame_format("out: %i b/s", last.sent), 8 * sx + 80 * u, (bottom - 8) * u, 8 * u);
  draw_colour(0, 1, 0);
  ingame_text(ingame_format("in: %i b/s", last.received), 8 * sx, (bottom - 8) * u, 8 * u);
  draw_colour(1, 0, 0);
  ingame_text(ingame_format("ping: %i", last.rtt), 8 * sx, (bottom - 18) * u, 8 * u);
  font_type = 0;
  ingame_white();
}

// 53 for the question's top over the centre, 4 of gap and 53 for this text's own height, as texts
// hang down from their top.
float ingame_countdown_top(const ingame_layout& l) { return l.h / 2 + (53 + 4 + 53) * l.u; }

void ingame_follow_display(const ingame_layout& l, int v, float now) {
  const float u = l.u;
  const player& p = session_map.players[size_t(v)];
  if (v != session_map.local_player_id) {
    font_type = 1;
    if (ingame_valid_team(p.team)) ingame_colour(ingame_team_colour(p.team));
    ingame_text_centred(player_name(p), l.w / 2, l.h / 4, 8 * u);
    font_type = 0;
  }
  ingame_colour(color_yellow);
  ingame_text_centred("Click to switch players", l.w / 2, l.h, 18 * u);
  // The count-down shows from death until the respawn time has passed.
  if (now - session_map.local_stats.death_time <= float(session_map.local_stats.respawn_time)) {
    // Elapsed seconds are cut to whole ones: with a respawn time of 5 and 2.3 s gone it shows 3.
    const int n = int(session_map.local_stats.respawn_time) - int(now - session_map.local_stats.death_time);
    ingame_colour(color_red);
    // Above the exit question's line: at the bottom it garbled the health number, and a little
    // higher the chat's long lines ran through it.
    ingame_text_centred(ingame_format("INSERT COIN:%i", n), l.w / 2, ingame_countdown_top(l), 53 * u);
    // This runs on every drawn frame, so the last number announced is remembered and each beep
    // sounds once. At 3 and 2 it is beep2, at 1 beep1.
    if (n != session_map.local_stats.respawn_announced) {
      if (n < 4) sound_play_local(n == 1 ? sounds.beep1 : sounds.beep2);
      session_map.local_stats.respawn_announced = std::uint8_t(n);
    }
  }
  ingame_white();
}

void ingame_sight_or_crosshair(const ingame_layout& l, int v, float now) {
  const player& p = session_map.players[size_t(v)];
  // The weapon is checked here because the aiming branch uses it as an index into the sight
  // textures and the weapon table.
  const bool aiming = p.tool == TOOL_WEAPON && (p.weapon_keys & PLAYER_WEAPON_SECONDARY) && p.alive &&
                      !(p.keys & PLAYER_KEY_SPRINT) && weapon_valid(p.weapon);
  ingame_white();
  if (aiming) {
    const texture& t = *texture_gun_by_weapon[p.weapon];
    // The local player's last shot is kept with the weapon state, the others' in their own
    // records.
    const float last = v == session_map.local_player_id ? session_map.weapon.last_shot : p.last_shot_time;
    // A shot enlarges the sight to 1.25 times, and it shrinks evenly back to 1 over the firing
    // interval: halfway through it is 1.125. The lower limit holds it at 1 afterwards.
    const float s = std::max(1 + 0.25f * (1 - (now - last) / weapon_table[p.weapon].interval), 1.0f);
    // At least 1, since both are divisors below.
    const float tw = float(std::max(t.width, 1)), th = float(std::max(t.height, 1));
    // The sight fills the screen's height and takes its width from the texture's proportions.
    const float H = l.h * s, W = l.h * (tw / th) * s;
    // The top rises by half the enlargement, so the sight grows about the screen's centre.
    ingame_textured(t, (l.w - W) / 2, l.h * (0.5f + 0.5f * s), W, H);
    // The strips beside the sight are filled by stretching the texture's outermost columns, one
    // texel wide, to the screen's edges.
    draw_textured_rect(t, 0, l.h * s, (l.w - W) / 2, l.h * s, 0, 0, 1 / tw, 1);
    draw_textured_rect(t, (l.w + W) / 2, l.h * s, (l.w - W) / 2, l.h * s, (tw - 1) / tw, 0, 1 / tw, 1);
  } else {
    // A fixed 16 pixels, not scaled with the window.
    ingame_textured(textures.target, (l.w - 16) / 2, (l.h + 16) / 2, 16, 16);
  }
}

void ingame_damage_direction(const ingame_layout& l, float now) {
  if (now - session_map.local_stats.hurt_time > 0.5f) return;
  const player& me = player_local();
  // The second angle points from the hit's origin to the camera, and adding about π turns it round
  // towards the origin. A hit from straight ahead therefore gives 0. The stored hurt_y is a map
  // coordinate that corresponds to z in the world.
  const float angle = std::atan2(me.orientation.z, me.orientation.x) -
                      std::atan2(session_map.camera.position.z - session_map.local_stats.hurt_y, session_map.camera.position.x - session_map.local_stats.hurt_x) + 3.1415f;
  ingame_white();
  draw_texture_rect_rotated(textures.indicator, l.w / 2, l.h / 2, 200, 200, angle);
}

void ingame_health_and_tools(const ingame_layout& l, int v) {
  const float u = l.u;
  const player& p = session_map.players[size_t(v)];
  const bool local = v == session_map.local_player_id;
  // Exact health is read for the local player; anyone else shows 100 while alive, and the dead
  // show 0.
  int health = p.alive ? (local ? session_map.local_stats.health : 100) : 0;
  ingame_colour(!p.alive || (local && health < 31) ? color_red : color_white);
  // The number ends at the middle of the screen, where the icon begins.
  ingame_text_right(ingame_format("%i", health), l.w / 2, ingame_status_row * u, ingame_status_row * u);
  ingame_white();
  ingame_textured(textures.health, l.w / 2, 44 * u, 32 * u, 32 * u);
  std::string value;
  // Remains the icon for the block tool and the spade, which both show the block count.
  const texture* icon = &textures.block;
  ingame_colour(color_yellow);
  if (p.tool == TOOL_WEAPON) {
    const int clip = local ? session_map.local_stats.ammo_clip : p.ammo_clip, reserve = local ? session_map.local_stats.ammo_reserve : p.ammo_reserve;
    value = ingame_format("%i-%i", clip, reserve);
    // Overrides the yellow set above, so an empty clip stands out even with ammunition in reserve.
    if (clip == 0) ingame_colour(color_red);
    icon = texture_ammo_by_weapon[weapon_or_rifle(p.weapon)];
  } else if (p.tool == TOOL_GRENADE) {
    value = ingame_format("%i", local ? session_map.local_stats.grenades : 3);
    icon = &textures.grenade;
  } else {
    value = ingame_format("%i", local ? session_map.local_stats.blocks : 50);
  }
  // With the block tool the counter moves left by the palette's width of 64 units, cut to whole
  // pixels.
  const float o = p.tool == TOOL_BLOCK ? std::trunc(64 * u) : 0.0f;
  ingame_text_right(value, l.w - 44 * u - o, ingame_status_row * u, ingame_status_row * u);
  ingame_white();
  ingame_textured(*icon, l.w - 44 * u - o, 44 * u, 32 * u, 32 * u);
}

void ingame_palette(const ingame_layout& l, int v, float now) {
  const float u = l.u;
  const std::array<std::uint8_t, 3>& c = session_map.players[size_t(v)].block_color;
  int shade, hue;
  // The colour is packed with red in the lowest byte. A colour the palette does not hold gets no
  // marker.
  if (ingame_palette_find(std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16, &shade, &hue)) {
    // Changes every quarter of a second between white and black, so the marker shows against light
    // and dark colours.
    if (int(now * 4) % 2) ingame_white(); else draw_colour(0, 0, 0);
    // Cells are 8 units apart, and the marker starts one unit outside its cell: shade 3 and hue 2
    // put it 41 units from the right edge with its top at 49. The palette is drawn afterwards,
    // over it.
    draw_rect(l.w + float(8 * shade - 65) * u, float(65 - 8 * hue) * u, 8 * u, 8 * u);
  }
  ingame_white();
  ingame_textured(textures.palette, l.w - 64 * u, 64 * u, 64 * u, 64 * u);
}

// Must stay above the constant help_row, which hides the struct of that name from there on.
std::vector<std::array<std::string, 2>> ingame_help_rows() {
  std::vector<std::array<std::string, 2>> rows;
  for (const help_row& row : help_table) rows.push_back({row.what, (row.controls.empty() ? "" : help_keys(row.controls)) + row.fixed});
  return rows;
}

namespace {

// The controls table's rows are 16 units apart (and high), so that it ends above the weapon
// facts of the weapon screen; its panel reaches this far beyond the texts.
constexpr float help_row = 16, help_margin = 6;

// Widest label and widest key text (with the space before it) of the controls table.
std::pair<float, float> help_widths(const std::vector<std::array<std::string, 2>>& rows, float u) {
  // Both widths are measured from the screen's centre, so each side starts with half the heading,
  // and the panel covers it even over short rows.
  float left = font_width("CONTROLS", 27 * u) / 2, right = left;
  const float space = font_width(" ", help_row * u);
  for (const auto& row : rows)
    left = std::max(left, font_width(row[0], help_row * u)), right = std::max(right, space + font_width(row[1], help_row * u));
  return {left, right};
}

}  // namespace

float ingame_help_right(const ingame_layout& l) {
  // Measured with the same rows and widths as the panel itself, so it follows when keys are bound
  // anew.
  return l.w / 2 + help_widths(ingame_help_rows(), l.u).second + help_margin * l.u;
}

void ingame_overview_help(const ingame_layout& l) {
  const float u = l.u;
  ingame_white();
  ingame_textured(textures.splash, (l.w - 240 * u) / 2, 599 * u, 240 * u, 180 * u);
  const std::vector<std::array<std::string, 2>> rows = ingame_help_rows();
  const float space = font_width(" ", help_row * u);
  const auto [left, right] = help_widths(rows, u);
  // The lower edge follows the number of rows; the first row's top is at 393 units.
  const float top = 422 * u, bottom = (393 - help_row * float(rows.size())) * u;
  ingame_backdrop(l.w / 2 - left - help_margin * u, top, left + right + 2 * help_margin * u, top - bottom + 4 * u);
  ingame_colour(color_yellow);
  ingame_text_centred("CONTROLS", l.w / 2, 420 * u, 27 * u);
  for (size_t k = 0; k < rows.size(); k++) {
    const float row_top = (393 - help_row * float(k)) * u;
    // Labels end at the centre and keys begin one space to the right of it, which lines both
    // columns up.
    ingame_text_right(rows[k][0], l.w / 2, row_top, help_row * u);
    ingame_text(rows[k][1], l.w / 2 + space, row_top, help_row * u);
  }
  ingame_white();
}

void ingame_kill_feed(const ingame_layout& l, float now) {
  const float u = l.u;
  for (int k = 0; k < 6; k++) {
    const text_line& line = session_connection.killfeed[size_t(k)];
    // Lines disappear after ten seconds. The place depends on k alone, so the remaining lines do
    // not move up.
    if (line.text.empty() || now - line.time >= 10.0f) continue;
    ingame_colour(line.color);
    font_draw_shadowed(line.text, 11 * u, l.h - 22 * u - float(k) * chat_line_step(u), chat_text_size(u), chat_shadow_offset(u));
  }
  ingame_white();
}

// The lower edge of the sixth line, its shadow included.
float ingame_kill_feed_bottom(const ingame_layout& l) {
  // The 22 units, the step and the shadow repeat the feed's own placement, with 5 as the index of
  // its last line; change both together.
  return l.h - 22 * l.u - 5 * chat_line_step(l.u) - chat_text_size(l.u) - chat_shadow_offset(l.u);
}

void ingame_capture_bar(const ingame_layout& l, float now) {
  if (session_map.mode != 1 || !ingame_local_valid()) return;
  const int count = std::min<int>(session_map.territory.count, 16);
  // A territory number outside the table means no capture is to be shown.
  if (session_map.capture_progress.territory >= count) return;
  const Territory& t = session_map.territory.territories[session_map.capture_progress.territory];
  // Nothing is being taken when the progress belongs to the team that already owns the territory.
  if (session_map.capture_progress.team == t.team) return;
  // Carries the last reported progress forward by the time since: 0.4 at rate 2 becomes 0.4 + 3 ×
  // 2 × 0.05 = 0.7 after 3 s.
  float p = session_map.capture_progress.progress + (now - session_map.capture_progress.time) * session_map.capture_progress.rate * 0.05f;
  // Written as a negation so that a value that is not a number also ends here.
  if (!(p < 1)) return;
  p = std::max(p, 0.0f);
  const glm::vec3 d = wire_to_world_point(t.pos) - player_local().position;
  // Shown only to a player less than 20 blocks away, compared as squares.
  if (glm::dot(d, d) >= 400) return;
  const std::array<std::uint8_t, 3> none{0, 0, 0};
  // The bar fills from the owner's colour to the capturing team's; a side without a valid team is
  // black.
  ingame_progress_bar(l, p, ingame_valid_team(t.team) ? ingame_team_colour(t.team) : none,
               ingame_valid_team(session_map.capture_progress.team) ? ingame_team_colour(session_map.capture_progress.team) : none);
}

void ingame_overlays(const ingame_layout& l, float now) {
  const float u = l.u;
  // Part and player are both used as indices below, so both are checked at either end.
  if (hud_map.crosshair_part >= 0 && hud_map.crosshair_part < 4 && ingame_local_valid() && hud_map.crosshair_player >= 0 && hud_map.crosshair_player < player_count) {
    const player& target = session_map.players[size_t(hud_map.crosshair_player)];
    // Spectators see the name of whoever is under the crosshair, players only those of their own
    // team.
    if (player_local().team == TEAM_SPECTATOR || target.team == player_local().team) {
      font_type = 1;
      if (ingame_valid_team(target.team)) ingame_colour(ingame_team_colour(target.team)); else ingame_white();
      ingame_text_centred(player_name(target) + "'s " + part_names[hud_map.crosshair_part], l.w / 2, 0.2f * l.h, 8 * u);
      font_type = 0;
    }
  }
  if (hud_connection.quit_prompt) {
    // On the team screen the controls help fills the middle: the question sits above it, over
    // the picture. The playing time goes under the notice's line (in the top right corner it
    // covered the minimap), or on the team screen above the question.
    const bool team_screen = session_map.camera.mode == camera_view::overview;
    ingame_colour(color_red);
    ingame_text_centred("EXIT GAME? Y/N", l.w / 2, team_screen ? 540 * u : l.h / 2 + 53 * u, 53 * u);
    ingame_white();
    const int seconds = int(glfwGetTime());
    // Seconds are not padded with a zero: 125 seconds read as 2m5s.
    ingame_text_centred(ingame_format("Playing for %im%is", seconds / 60, seconds % 60), l.w / 2,
                        team_screen ? 596 * u : l.h / 2 - 61 * u, 27 * u);
  }
  // The notice expires by the clock alone; nothing clears its text here.
  if (now - session_connection.notice.start < session_connection.notice.duration) {
    ingame_colour(session_connection.notice.color);
    ingame_text_centred(session_connection.notice.text, l.w / 2, l.h / 2, 53 * u);
  }
  ingame_white();
}

void ingame_fps_display(const ingame_layout& l) {
  if (!settings.show_fps) return;
  const float u = l.u;
  // Under the kill feed: a third of the way up, where it was, the open chat reaches it.
  const float top = ingame_kill_feed_bottom(l) - 4 * u;
  ingame_white();
  // Shows 0 without a connection, as the frame rate below does when no hook supplies it.
  ingame_text(ingame_format("%ims", network_session.connected ? network_session.stats[0].rtt : 0), 11 * u, top, 20 * u);
  ingame_text(ingame_format("%i", hud_hooks.fps ? hud_hooks.fps() : 0), 11 * u, top - 20 * u, 20 * u);
}
