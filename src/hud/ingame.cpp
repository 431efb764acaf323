#include "hud/ingame.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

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

selection_view selection_screen = selection_view::none;
bool ingame_watching = false;
std::uint8_t chosen_team = 0;
int quit_prompt = 0;
int ingame_button_held[3] = {0, 0, 0};
int crosshair_player = 0;
int crosshair_part = -1;
float crosshair_distance = 3.4e38f;
int (*ingame_fps)() = nullptr;
float (*ingame_clock)() = [] { return float(glfwGetTime()); };
GLFWwindow* (*ingame_window)() = glfwGetCurrentContext;

namespace {

int state_data_seen = 0;

constexpr const char* help_rows[18][2] = {
    {"Movement", "W S A D"},   {"Fire", "L. Mouse"},       {"Gunsight", "R. Mouse"},   {"Weapons", "1-4/Wheel"},
    {"Reload", "R"},           {"Jump", "Space"},          {"Crouch", "CTRL"},         {"Sneak", "V"},
    {"Sprint", "SHIFT"},       {"View Score", "TAB"},      {"Map", "M"},               {"Change Team", ","},
    {"Change Weapon", "."},    {"Global Chat", "T"},       {"Team Chat", "Y"},         {"Color Select", "Arrow Keys"},
    {"Grab Color", "E"},       {"Quit", "ESC"}};
constexpr const char* part_names[4] = {"torso", "head", "arms", "legs"};
constexpr float fire_interval[3] = {0.5f, 0.1f, 1.0f};

// The layout of one frame: u pixels per reference unit, the screen size.
struct layout {
  float u, sx, w, h;
};

void colour(std::uint32_t rgb) { draw_colour_rgb(rgb); }
void colour(const std::array<std::uint8_t, 3>& c) { draw_colour_bytes(c[0], c[1], c[2]); }
void white() { draw_colour(1, 1, 1); }

void text(const std::string& s, float x, float top, float size) { font_draw(s, x, top, size); }
void text_centred(const std::string& s, float x, float top, float size) {
  font_draw(s, x - font_width(s, size) / 2, top, size);
}
void text_right(const std::string& s, float x, float top, float size) { font_draw(s, x - font_width(s, size), top, size); }

std::string format(const char* f, int a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}
std::string format(const char* f, int a, int b) {
  char s[64];
  std::snprintf(s, sizeof s, f, a, b);
  return s;
}

void textured(const texture& t, float x, float top, float w, float h) { draw_texture_rect(t, x, top, w, h); }

bool valid_team(int t) { return t == 0 || t == 1; }
const std::array<std::uint8_t, 3>& team_colour(int t) { return game_teams[size_t(t == 1 ? 1 : 0)].color; }
std::string team_name(int t) { return game_teams[size_t(t == 1 ? 1 : 0)].name; }

bool local_valid() { return local_player_id >= 0 && local_player_id < player_count; }

// The player whose view the HUD shows, or −1 (overview, death camera, free camera not following).
int viewed_player() {
  if (camera_mode == camera_view::first_person) return local_valid() ? local_player_id : -1;
  if (camera_mode == camera_view::follow || (camera_mode == camera_view::free && follow_enabled)) return follow_target & 255;
  return -1;
}

void network_graph(const layout& l) {
  const float u = l.u, sx = l.sx;
  const float frame = map_loading ? 1.0f : 0.0f;
  draw_rect_frame(8 * sx, 380 * u, 160 * u, 160 * u, 7 * sx, 381 * u, 162 * u, 162 * u, frame, frame, frame);
  int max = 1;
  for (const network_stat& s : network_stats) max = std::max(max, s.sent + s.received);
  for (int i = 0; i < 40; i++) {
    const network_stat& s = network_stats[size_t(39 - i)];
    const float x = 8 * sx + 4 * float(i) * u, base = 220 * u;
    draw_colour(0, 0, 1);
    draw_rect(x, base + float(s.sent + s.received) / float(max) * 160 * u, 4 * u, float(s.sent + s.received) / float(max) * 160 * u);
    draw_colour(0, 1, 0);
    draw_rect(x, base + float(s.received) / float(max) * 160 * u, 4 * u, float(s.received) / float(max) * 160 * u);
    const float rtt = std::min(160.0f, float(s.rtt) / 25.0f) * u;
    draw_colour(1, 0, 0);
    draw_rect(x, base + rtt, 4 * u, rtt);
  }
  const network_stat& last = network_stats[1];
  font_type = 1;
  draw_colour(0, 0, 1);
  text(format("out: %i b/s", last.sent), 8 * sx + 80 * u, 212 * u, 8 * u);
  draw_colour(0, 1, 0);
  text(format("in: %i b/s", last.received), 8 * sx, 212 * u, 8 * u);
  draw_colour(1, 0, 0);
  text(format("ping: %i", last.rtt), 8 * sx, 202 * u, 8 * u);
  font_type = 0;
  white();
}

// A progress bar 440 u wide at the loading screen's place: `empty` right of p, `full` left of it.
void progress_bar(const layout& l, float p, const std::array<std::uint8_t, 3>& empty, const std::array<std::uint8_t, 3>& full) {
  const float u = l.u, left = (l.w - 440 * u) / 2, top = l.h / 4;
  colour(empty);
  textured(texture_white, left + p * 440 * u, top, (1 - p) * 440 * u, 20 * u);
  colour(full);
  textured(texture_white, left, top, p * 440 * u, 20 * u);
  white();
}

void loading_screen(const layout& l) {
  const float u = l.u;
  white();
  const float h = 0.7f * l.h, w = h * 4.0f / 3.0f;
  textured(texture_splash, (l.w - w) / 2, 560 * u, w, h);
  const float p = map_download_announced < 1 ? 0.0f
                                             : std::min(1.0f, float(map_download_received) / float(map_download_announced));
  progress_bar(l, p, {68, 68, 68}, {255, 255, 50});
  draw_colour_bytes(69, 69, 69);
  char caption[64];
  std::snprintf(caption, sizeof caption, "Loading Map %iKB/%iKB", int(map_download_received / 1024),
                int(map_download_announced / 1024));
  text_centred(caption, l.w / 2, 130 * u, 27 * u);
  font_type = 1;
  colour(color_yellow);
  text("Cobalite - a voxel shooter client", 0, 8 * u, 8 * u);
  font_type = 0;
  white();
}

void selection_texts(const layout& l) {
  const float u = l.u;
  colour(color_red);
  if (selection_screen == selection_view::team) {
    text_centred("Press 1 to join " + team_name(0), l.w / 4, 61 * u, 18 * u);
    text_centred("Press 2 to join " + team_name(1), 3 * l.w / 4, 61 * u, 18 * u);
    text_centred("Press 3 to spectate", l.w / 2, 61 * u, 18 * u);
  } else if (selection_screen == selection_view::weapon) {
    text_centred("Press 1 to select", l.w / 4, 61 * u, 18 * u);
    text_centred("Press 2 to select", l.w / 2, 61 * u, 18 * u);
    text_centred("Press 3 to select", 3 * l.w / 4, 61 * u, 18 * u);
  }
  white();
}

int team_score(int t) {
  if (game_mode == 1) {
    int owned = 0;
    for (int k = 0; k < std::min<int>(territory_state.count, 16); k++) owned += territory_state.territories[size_t(k)].team == t;
    return owned;
  }
  return intel_state.score[size_t(t)];
}
int score_limit() { return game_mode == 1 ? std::min<int>(territory_state.count, 16) : intel_state.capture_limit; }

bool carries_intel(int id) {
  for (int k = 0; k < 2; k++)
    if ((intel_state.intel_flags >> k & 1) && intel_state.intel[size_t(k)].carrier == id) return true;
  return false;
}

void scoreboard(const layout& l) {
  const float u = l.u;
  if (network_connected && network_in_game) {
    font_type = 1;
    colour(color_red);
    text_centred(format("PING: %ims", network_stats[0].rtt), l.w / 2, 0.92f * l.h, 8 * u);
    font_type = 0;
  }
  for (int t = 0; t < 2; t++) {
    const float x = t == 0 ? l.w / 4 : 3 * l.w / 4;
    const std::string score = format("%i-%i", team_score(t), score_limit());
    const float sw = font_width(score, 53 * u);
    colour(team_colour(t));
    text(score, x - sw / 2, 487 * u, 53 * u);
    const std::string name = team_name(t);
    text(name, x - sw / 2 - font_width(name, 18 * u), 460 * u, 18 * u);
  }
  std::vector<int> order;
  for (int id = 0; id < player_count; id++)
    if (players[size_t(id)].present) order.push_back(id);
  std::stable_sort(order.begin(), order.end(),
                   [](int a, int b) { return players[size_t(a)].score > players[size_t(b)].score; });
  int rows[3] = {0, 0, 0};
  for (int id : order) {
    const player& p = players[size_t(id)];
    const int column = p.team == 0 ? 0 : p.team == 1 ? 1 : 2;
    const float x = column == 0 ? l.w / 4 : column == 1 ? 3 * l.w / 4 : l.w / 2;
    const float top = float(427 - 18 * rows[column]++) * u;
    if (id == local_player_id)
      colour(color_yellow);
    else if (p.alive)
      white();
    else
      draw_colour(0.6f, 0.6f, 0.6f);
    const std::string name = player_name(p);
    const float nw = font_width(name, 18 * u);
    text(name, x - nw, top, 18 * u);
    text(format("#%i", id), x + 8.82f * u, top, 18 * u);
    if (column < 2) text(format("%i", p.score), x + 44.1f * u, top, 18 * u);
    if (game_mode == 0 && carries_intel(id)) {
      white();
      textured(texture_intel, x - nw - 27 * u, top, 18 * u, 18 * u);
    }
  }
  white();
}

void follow_display(const layout& l, int v, float now) {
  const float u = l.u;
  const player& p = players[size_t(v)];
  if (v != local_player_id) {
    font_type = 1;
    if (valid_team(p.team)) colour(team_colour(p.team));
    text_centred(player_name(p), l.w / 2, l.h / 4, 8 * u);
    font_type = 0;
  }
  colour(color_yellow);
  text_centred("Click to switch players", l.w / 2, l.h, 18 * u);
  if (now - local_stats.death_time <= float(local_stats.respawn_time)) {
    const int n = int(local_stats.respawn_time) - int(now - local_stats.death_time);
    colour(color_red);
    text_centred(format("INSERT COIN:%i", n), l.w / 2, (follow_enabled ? 106 : 53) * u, 53 * u);
    if (n != local_stats.respawn_announced) {
      if (n < 4) sound_play_local(n == 1 ? sound_beep1 : sound_beep2);
      local_stats.respawn_announced = std::uint8_t(n);
    }
  }
  white();
}

void sight_or_crosshair(const layout& l, int v, float now) {
  const player& p = players[size_t(v)];
  const bool aiming = p.tool == TOOL_WEAPON && (p.weapon_keys & PLAYER_WEAPON_SECONDARY) && p.alive &&
                      !(p.keys & PLAYER_KEY_SPRINT) && p.weapon < 3;
  white();
  if (aiming) {
    const texture& t = *texture_gun_by_weapon[p.weapon];
    const float last = v == local_player_id ? weapon_local.last_shot : p.last_shot_time;
    const float s = std::max(1 + 0.25f * (1 - (now - last) / fire_interval[p.weapon]), 1.0f);
    const float tw = float(std::max(t.width, 1)), th = float(std::max(t.height, 1));
    const float H = l.h * s, W = l.h * (tw / th) * s;
    textured(t, (l.w - W) / 2, l.h * (0.5f + 0.5f * s), W, H);
    draw_textured_rect(t, 0, l.h * s, (l.w - W) / 2, l.h * s, 0, 0, 1 / tw, 1);
    draw_textured_rect(t, (l.w + W) / 2, l.h * s, (l.w - W) / 2, l.h * s, (tw - 1) / tw, 0, 1 / tw, 1);
  } else {
    textured(texture_target, (l.w - 16) / 2, (l.h + 16) / 2, 16, 16);
  }
}

void damage_direction(const layout& l, float now) {
  if (now - local_stats.hurt_time > 0.5f) return;
  const player& me = player_local();
  const float angle = std::atan2(me.orientation.z, me.orientation.x) -
                      std::atan2(camera_position.z - local_stats.hurt_y, camera_position.x - local_stats.hurt_x) + 3.1415f;
  white();
  draw_texture_rect_rotated(texture_indicator, l.w / 2, l.h / 2, 200, 200, angle);
}

void health_and_tools(const layout& l, int v) {
  const float u = l.u;
  const player& p = players[size_t(v)];
  const bool local = v == local_player_id;
  int health = p.alive ? (local ? local_stats.health : 100) : 0;
  colour(!p.alive || (local && health < 31) ? color_red : color_white);
  text_right(format("%i", health), l.w / 2, 53 * u, 53 * u);
  white();
  textured(texture_health, l.w / 2, 44 * u, 32 * u, 32 * u);
  std::string value;
  const texture* icon = &texture_block;
  colour(color_yellow);
  if (p.tool == TOOL_WEAPON) {
    const int clip = local ? local_stats.ammo_clip : p.ammo_clip, reserve = local ? local_stats.ammo_reserve : p.ammo_reserve;
    value = format("%i-%i", clip, reserve);
    if (clip == 0) colour(color_red);
    icon = texture_ammo_by_weapon[std::min<int>(p.weapon, 2)];
  } else if (p.tool == TOOL_GRENADE) {
    value = format("%i", local ? local_stats.grenades : 3);
    icon = &texture_grenade;
  } else {
    value = format("%i", local ? local_stats.blocks : 50);
  }
  const float o = p.tool == TOOL_BLOCK ? std::trunc(64 * u) : 0.0f;
  text_right(value, l.w - 44 * u - o, 53 * u, 53 * u);
  white();
  textured(*icon, l.w - 44 * u - o, 44 * u, 32 * u, 32 * u);
}

void palette(const layout& l, int v, float now) {
  const float u = l.u;
  const std::array<std::uint8_t, 3>& c = players[size_t(v)].block_color;
  int shade, hue;
  if (ingame_palette_find(std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]) << 16, &shade, &hue)) {
    if (int(now * 4) % 2) white(); else draw_colour(0, 0, 0);
    draw_rect(l.w + float(8 * shade - 65) * u, float(65 - 8 * hue) * u, 8 * u, 8 * u);
  }
  white();
  textured(texture_palette, l.w - 64 * u, 64 * u, 64 * u, 64 * u);
}

void overview_help(const layout& l) {
  const float u = l.u;
  white();
  textured(texture_splash, (l.w - 240 * u) / 2, 599 * u, 240 * u, 180 * u);
  colour(color_yellow);
  text_centred("CONTROLS", l.w / 2, 420 * u, 27 * u);
  const float space = font_width(" ", 18 * u);
  for (int k = 0; k < 18; k++) {
    const float top = float(393 - 18 * k) * u;
    text_right(help_rows[k][0], l.w / 2, top, 18 * u);
    text(help_rows[k][1], l.w / 2 + space, top, 18 * u);
  }
  white();
}

void kill_feed(const layout& l, float now) {
  const float u = l.u;
  font_type = 1;
  for (int k = 0; k < 6; k++) {
    const text_line& line = killfeed_lines[size_t(k)];
    if (line.text.empty() || now - line.time >= 10.0f) continue;
    colour(line.color);
    text(line.text, 11 * u, l.h - 22 * u - float(10 * k) * u, 8 * u);
  }
  font_type = 0;
  white();
}

void capture_bar(const layout& l, float now) {
  if (game_mode != 1 || !local_valid()) return;
  const int count = std::min<int>(territory_state.count, 16);
  if (capture_progress.territory >= count) return;
  const Territory& t = territory_state.territories[capture_progress.territory];
  if (capture_progress.team == t.team) return;
  float p = capture_progress.progress + (now - capture_progress.time) * capture_progress.rate * 0.05f;
  if (!(p < 1)) return;
  p = std::max(p, 0.0f);
  const glm::vec3 d = wire_to_world_point(t.pos) - player_local().position;
  if (glm::dot(d, d) >= 400) return;
  const std::array<std::uint8_t, 3> none{0, 0, 0};
  progress_bar(l, p, valid_team(t.team) ? team_colour(t.team) : none,
               valid_team(capture_progress.team) ? team_colour(capture_progress.team) : none);
}

void overlays(const layout& l, float now) {
  const float u = l.u;
  if (crosshair_part >= 0 && crosshair_part < 4 && local_valid() && crosshair_player >= 0 && crosshair_player < player_count) {
    const player& target = players[size_t(crosshair_player)];
    if (player_local().team == TEAM_SPECTATOR || target.team == player_local().team) {
      font_type = 1;
      if (valid_team(target.team)) colour(team_colour(target.team)); else white();
      text_centred(player_name(target) + "'s " + part_names[crosshair_part], l.w / 2, 0.2f * l.h, 8 * u);
      font_type = 0;
    }
  }
  if (quit_prompt) {
    colour(color_red);
    text_centred("EXIT GAME? Y/N", l.w / 2, l.h / 2 + 53 * u, 53 * u);
    white();
    const int seconds = int(glfwGetTime());
    text_right(format("Playing for %im%is", seconds / 60, seconds % 60), l.w, l.h, 27 * u);
  }
  if (now - notice.start < notice.duration) {
    colour(notice.color);
    text_centred(notice.text, l.w / 2, l.h / 2, 53 * u);
  }
  white();
}

void fps_display(const layout& l) {
  if (!settings.show_fps) return;
  const float u = l.u;
  white();
  text(format("%ims", network_connected ? network_stats[0].rtt : 0), 11 * u, 0.33f * l.h, 20 * u);
  text(format("%i", ingame_fps ? ingame_fps() : 0), 11 * u, 0.33f * l.h - 20 * u, 20 * u);
}

void game_layer(const layout& l, float now) {
  if (selection_screen != selection_view::none) selection_texts(l);
  if (key_state[control_id::view_score] || camera_mode == camera_view::overview) scoreboard(l);
  const int v = viewed_player();
  if (v >= 0) {
    if (camera_mode == camera_view::follow || camera_mode == camera_view::free) follow_display(l, v, now);
    sight_or_crosshair(l, v, now);
    if (v == local_player_id) damage_direction(l, now);
    if (local_valid() && player_local().team != TEAM_SPECTATOR) health_and_tools(l, v);
    if (players[size_t(v)].tool == TOOL_BLOCK) palette(l, v, now);
  }
  if (camera_mode == camera_view::overview) {
    overview_help(l);
  } else {
    chat_render(now);
    kill_feed(l, now);
  }
  capture_bar(l, now);
  if (camera_mode != camera_view::overview) {
    if (key_state[control_id::view_map])
      map_view_full(l.u);
    else
      map_view_minimap(l.u);
  }
  overlays(l, now);
}

// Model transform of `m` at eye-space `at`, turned by `degrees` about the vertical, offset by
// (pivot − size / 2) × `offset_scale` and scaled by `scale`.
glm::mat4 model_at(const kv6_model& m, glm::vec3 at, float degrees, float offset_scale, float scale) {
  glm::mat4 t = glm::translate(glm::mat4(1.0f), at);
  t = glm::rotate(t, glm::radians(degrees), glm::vec3(0, 1, 0));
  t = glm::scale(t, glm::vec3(scale));
  return glm::translate(t, glm::vec3(m.pivot_x - m.size_x / 2.0f, m.pivot_height - m.size_z / 2.0f,
                                     m.pivot_y - m.size_y / 2.0f) * offset_scale);
}

void draw_model(kv6_model& m, const glm::mat4& at, int team) {
  model_matrix = at;
  matrix_upload();
  kv6_draw(m, team);
}

kv6_model& weapon_model(int weapon) {
  if (weapon == WEAPON_SMG) return model_smg;
  if (weapon == WEAPON_SHOTGUN) return model_shotgun;
  return model_semi;
}

int draw_team(int t) { return valid_team(t) ? t : 255; }

void tool_bar(float now) {
  const player& me = player_local();
  const bool shown[4] = {true, local_stats.blocks > 0, local_stats.ammo_clip + local_stats.ammo_reserve > 0,
                         local_stats.grenades > 0};
  kv6_model* models[4] = {&model_spade, &model_block, &weapon_model(me.weapon), &model_grenade};
  model_block.tint = {me.block_color[0] / 255.0f, me.block_color[1] / 255.0f, me.block_color[2] / 255.0f};
  for (int i = 0; i < 4; i++) {
    if (!shown[i]) continue;
    const bool held = me.tool == i;
    draw_model(*models[i], model_at(*models[i], {-2.25f + 1.5f * float(i), held ? -2.0f : -1.5f, -6.0f}, now * 57.4f, 0.05f,
                                    held ? 1.5f : 1.0f),
               draw_team(me.team));
  }
}

void team_figures() {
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

void weapon_models(float now) {
  const int team = network_in_game && local_valid() ? player_local().team : chosen_team == 255 ? -1 : chosen_team;
  for (int w = 0; w < 3; w++) {
    kv6_model& m = weapon_model(w);
    draw_model(m, model_at(m, {-1.5f + 1.5f * float(w), -1.25f, -3.25f}, now * 90.0f, m.scale, 1.0f), draw_team(team));
  }
}

void objective_model(float now) {
  if (!local_valid()) return;
  const player& me = player_local();
  kv6_model* m = nullptr;
  int team = 255;
  if (game_mode == 1) {
    for (int k = 0; k < std::min<int>(territory_state.count, 16) && !m; k++) {
      const Territory& t = territory_state.territories[size_t(k)];
      const glm::vec3 d = wire_to_world_point(t.pos) - me.position;
      if (glm::dot(d, d) <= 400) {
        m = &model_cp;
        team = draw_team(t.team);
      }
    }
  } else if (game_mode == 0 && valid_team(me.team)) {
    const int intel = 1 - me.team;
    if ((intel_state.intel_flags >> intel & 1) && intel_state.intel[size_t(intel)].carrier == local_player_id) {
      m = &model_intel;
      team = intel;
    }
  }
  if (!m) return;
  const pass_rect viewport = pass_viewport_get();
  pass_viewport(int(-0.4f * float(settings.xres)), int(0.2f * float(settings.yres)), settings.xres, settings.yres);
  draw_model(*m, model_at(*m, {0.0f, -(m->size_z / 2.0f + m->pivot_height) * m->scale, -10.0f}, now * 90.0f, 0.0f, 1.0f), team);
  pass_viewport(viewport.x, viewport.y, viewport.w, viewport.h);
}

}  // namespace

void ingame_capture_cursor(bool captured) {
  GLFWwindow* w = ingame_window();
  if (!w) return;
  glfwSetInputMode(w, GLFW_CURSOR, captured ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
  if (!captured) return;
  // The captured cursor goes on from where it was taken: the first motion after it turns the view.
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  ingame_mouse_anchor(x, y);
}

void ingame_sync_state() {
  if (gamestate_state_data_count == state_data_seen) return;
  state_data_seen = gamestate_state_data_count;
  selection_screen = ingame_watching ? selection_view::none : selection_view::team;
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
  chat_mode = chat_view::closed;
  quit_prompt = 0;
  GLFWwindow* w = ingame_window();
  if (w && glfwGetInputMode(w, GLFW_CURSOR) == GLFW_CURSOR_NORMAL) ingame_capture_cursor(true);
}

void ingame_render_2d(ui_kit*, float scale_x, float scale_y) {
  ingame_sync_state();
  camera_chat_open = chat_mode != chat_view::closed;
  const float now = ingame_clock();
  const layout l{scale_y, scale_x, float(settings.xres), float(settings.yres)};
  hud_ingame.draw_local_player =
      local_valid() && player_local().team != TEAM_SPECTATOR && (selection_screen == selection_view::none || camera_mode != camera_view::first_person);
  font_batch_begin();
  if (key_state[control_id::network_stats]) network_graph(l);
  if (map_loading) {
    loading_screen(l);
  } else if (!key_state[control_id::hide_hud]) {
    game_layer(l, now);
  }
  if (map_loading || !key_state[control_id::hide_hud]) fps_display(l);
  font_batch_end();
  white();
}

void ingame_render_3d() {
  const float now = ingame_clock();
  pass_depth_range(0.0, 0.05);
  pass_depth_test(true);
  const glm::mat4 saved_projection = projection_matrix, saved_view = view_matrix, saved_model = model_matrix;
  projection_matrix = glm::perspective(1.2217305f, float(settings.xres) / float(std::max(settings.yres, 1)), 0.1f, 128.0f);
  view_matrix = glm::mat4(1.0f);
  matrix_upload_projection();
  if (camera_mode == camera_view::first_person && local_valid()) {
    player& me = player_local();
    if (me.keys & PLAYER_KEY_SPRINT) me.weapon_keys &= std::uint8_t(~PLAYER_WEAPON_SECONDARY);
    if (!map_loading && me.weapon_lowered) tool_bar(now);
  }
  if (!map_loading) {
    if (selection_screen == selection_view::team) team_figures();
    if (selection_screen == selection_view::weapon) weapon_models(now);
    objective_model(now);
  }
  projection_matrix = saved_projection;
  view_matrix = saved_view;
  model_matrix = saved_model;
  matrix_upload_projection();
  matrix_upload();
  pass_depth_range(0.0, 1.0);
}
