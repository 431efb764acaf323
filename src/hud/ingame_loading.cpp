/*
 * Draws the screen shown while a map downloads: the splash picture, a bar and a kilobyte caption
 * fed by the download's counters, and the Cancel button. The button's rectangle is worked out
 * apart from its drawing, so the mouse can be tested against the very place that is painted. The
 * draw colour is shared state that stays until changed, so the parts set their colour before
 * drawing and the drawing functions end on white.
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

// The two rectangles meet at p × 440 u: at p = 0.25 the full part is 110 u wide and the empty part
// the other 330 u. p is not clamped here, and above 1 the empty part's width would turn negative.
void ingame_progress_bar(const ingame_layout& l, float p, const std::array<std::uint8_t, 3>& empty, const std::array<std::uint8_t, 3>& full) {
  const float u = l.u, left = (l.w - 440 * u) / 2, top = l.h / 4;
  ingame_colour(empty);
  ingame_textured(textures.white, left + p * 440 * u, top, (1 - p) * 440 * u, 20 * u);
  ingame_colour(full);
  ingame_textured(textures.white, left, top, p * 440 * u, 20 * u);
  ingame_white();
}

ingame_rect ingame_loading_cancel_button(const ingame_layout& l) {
  const float u = l.u, w = 160 * u;
  return {(l.w - w) / 2, 92 * u, w, 28 * u};
}

void ingame_loading_screen(const ingame_layout& l) {
  const float u = l.u;
  ingame_white();
  const float h = 0.7f * l.h, w = h * 4.0f / 3.0f;
  ingame_textured(textures.splash, (l.w - w) / 2, 560 * u, w, h);
  ingame_progress_bar(l, map_download_progress(), {68, 68, 68}, {255, 255, 50});
  // Light on the black around the picture (the world is not drawn while the map loads).
  draw_colour_bytes(210, 210, 210);
  char caption[64];
  // Whole kilobytes, rounded down: 2047 bytes read as 1KB.
  std::snprintf(caption, sizeof caption, "Loading Map %iKB/%iKB", int(map_download.received / 1024),
                int(map_download_expected() / 1024));
  const float shadow = chat_shadow_offset(u);
  // The text is placed by its left edge, so half its width is taken off the centre.
  font_draw_shadowed(caption, l.w / 2 - font_width(caption, 27 * u) / 2, 130 * u, 27 * u, shadow);
  const ingame_rect cancel = ingame_loading_cancel_button(l);
  ingame_colour({68, 68, 68});
  ingame_textured(textures.white, cancel.x, cancel.top, cancel.w, cancel.h);
  ingame_white();
  ingame_text_centred("Cancel (Esc)", l.w / 2, cancel.top - 5 * u, 18 * u);
  ingame_colour(color_yellow);
  font_draw_shadowed("Cobalite - a voxel shooter client", 4 * u, 4 * u + chat_text_size(u), chat_text_size(u), shadow);
  ingame_white();
}
