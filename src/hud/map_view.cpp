/*
 * Draws the world from above, either whole or as a window around the camera, and lays markers over
 * it. Both public draw functions put down the minimap texture first, then fill a `view` with scale
 * and origins and hand it to the same three marker functions, so tracers lie lowest and players on
 * top. `view::place` turns map columns into pixels and decides whether a point is shown. The
 * current draw colour is shared state, which both functions leave white.
 */
#include "hud/map_view.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "config/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map_world.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/texture.h"

namespace {

using rgb = std::array<std::uint8_t, 3>;

bool valid_team(int t) { return t == 0 || t == 1; }
// A team other than 0 and 1 comes out black, which keeps the index into `teams` in range.
rgb team_colour(int t) { return valid_team(t) ? session_map.teams[size_t(t)].color : rgb{0, 0, 0}; }
rgb dimmed(rgb c) {
  // The cast drops the fraction: 255 becomes 239.
  for (std::uint8_t& b : c) b = std::uint8_t(float(b) * 0.94f);
  return c;
}

// A textured square of side `size` centred on (cx, cy), turned by `angle`, in colour c.
void marker(const texture& t, float cx, float cy, float size, float angle, const rgb& c) {
  draw_colour_bytes(c[0], c[1], c[2]);
  draw_texture_rect_rotated(t, cx, cy, size, size, angle);
}

void square(float cx, float cy, float size, const rgb& c) {
  draw_colour_bytes(c[0], c[1], c[2]);
  // With y up, draw_rect is given the upper left corner, hence minus half in x and plus half in y.
  draw_rect(cx - size / 2, cy + size / 2, size, size);
}

float player_angle(const player& p) { return -std::atan2(p.orientation.z, p.orientation.x) - 1.57075f; }

// Where a map view puts the point at columns (x, z): `place` maps them to the screen.
struct view {
  float u;                   // marker sizes are in u
  float column;              // pixels per map column
  float origin_x, origin_y;  // screen point of map column (0, 0) or of the window origin
  float window_x, window_z;  // map column of the window origin (0, 0 for the full map)
  bool clamp;                // objectives sit on the window's edge when outside
  bool minimap;
  // Screen point of map position (x, z), clamped into the window when asked.
  bool place(float x, float z, float& sx, float& sy, bool clamped) const {
    float dx = x - window_x, dz = z - window_z;
    if (minimap) {
      if (clamped) {
        dx = std::clamp(dx, 0.0f, 128.0f);
        dz = std::clamp(dz, 0.0f, 128.0f);
      } else if (!(dx > 0 && dx < 128 && dz > 0 && dz < 128)) {
        // Points on or beyond the edge are left out and sx and sy stay unwritten, so callers must
        // test the result.
        return false;
      }
    }
    sx = origin_x + dx * column;
    // Map z runs down the screen while y runs up, so dz is subtracted. With the minimap at u = 1
    // and the camera at x = 256, the window starts at 192 and a point at x = 200 lands 8 pixels
    // from its left edge.
    sy = origin_y - dz * column;
    return true;
  }
};

void tracer_markers(const view& v) {
  session_effects.tracers.for_each([&](const tracer& t) {
    float x, y;
    if (!v.place(t.position.x, t.position.z, x, y, false)) return;
    marker(textures.tracer, x, y, 15 * v.u, -1.57075f - std::atan2(t.velocity.z, t.velocity.x), {255, 255, 255});
  });
}

void objective_markers(const view& v, bool dim_intel) {
  float x, y;
  const float s = 12 * v.u;
  if (session_map.mode == 0) {
    for (int t = 0; t < 2; t++) {
      if (!gamestate_intel_on_ground(t)) continue;
      const WireVec& p = session_map.intel.intel[size_t(t)].pos;
      if (v.place(p.x, p.y, x, y, true)) marker(textures.intel, x, y, s, 0, dim_intel ? dimmed(team_colour(t)) : team_colour(t));
    }
    for (int t = 0; t < 2; t++) {
      const WireVec& b = session_map.intel.base[size_t(t)];
      if (!gamestate_place_known(b) || !v.place(b.x, b.y, x, y, true)) continue;
      // The square goes first, as the backing on which the white symbol is drawn.
      square(x, y, s, dimmed(team_colour(t)));
      marker(textures.medical, x, y, s, 0, {255, 255, 255});
    }
  } else if (session_map.mode == 1) {
    for (int k = 0; k < std::min<int>(session_map.territory.count, 16); k++) {
      const Territory& t = session_map.territory.territories[size_t(k)];
      if (v.place(t.pos.x, t.pos.y, x, y, true)) marker(textures.command, x, y, s, 0, dimmed(team_colour(t.team)));
    }
  }
}

void player_markers(const view& v) {
  // The id is range-checked before player_local() is asked; without a valid local player the
  // viewer counts as a spectator.
  const int own = session_map.local_player_id >= 0 && session_map.local_player_id < player_count ? player_local().team : TEAM_SPECTATOR;
  float x, y;
  for (int id = 0; id < player_count; id++) {
    const player& p = session_map.players[size_t(id)];
    if (id == session_map.local_player_id || !p.present || !p.alive || p.team == TEAM_SPECTATOR) continue;
    // Players of another team show only with the free camera.
    if (p.team != own && session_map.camera.mode != camera_view::free) continue;
    if (v.place(p.position.x, p.position.z, x, y, false)) marker(textures.player, x, y, 12 * v.u, player_angle(p), team_colour(p.team));
  }
  // The clamped call cannot fail, so x and y are written here. This marker stands in for the local
  // player, whom the loop skips.
  v.place(session_map.camera.position.x, session_map.camera.position.z, x, y, true);
  marker(textures.player, x, y, 12 * v.u, session_map.camera.yaw + 3.1415f, {0, 255, 255});
}

}  // namespace

// The lower clamp of -65 keeps the sum at 0 or above, since 'A' is 65; for the digit it is -49, as
// '1' is 49. x = 200 gives 3 and so 'D'.
char map_view_sector_letter(float x) { return char('A' + std::clamp(int(x / 64), -65, 100)); }
char map_view_sector_digit(float z) { return char('1' + std::clamp(int(z / 64), -49, 100)); }

void map_view_full(float u, map_view_band band) {
  // The grid letters stand 8 u above the map's top edge.
  const float letters = 10 * u;
  // With u = 1 and a band from 590 down to 20, 560 is left after the letters and is cut to the 512
  // of one pixel per column. In a tight band the side stops shrinking at 64 u.
  const float side = std::clamp(band.top - letters - band.bottom, 64 * u, float(map_side) * u);
  const float c = side / float(map_side);
  const float x0 = (float(settings.xres) - side - c) / 2, y0 = band.bottom + side;
  draw_colour(1, 1, 1);
  draw_textured_rect(textures.minimap, x0, y0, side, side, 0, 0, 1, 1);
  font_type = 1;
  for (int k = 0; k < 8; k++) {
    const std::string letter(1, char('A' + k)), digit(1, char('1' + k));
    // Middle of sector k: column 32 for A, 96 for B.
    const float middle = float(32 + 64 * k) * c;
    font_draw(letter, x0 + middle - font_width(letter, 8 * u) / 2, y0 + 8 * u, 8 * u);
    font_draw(digit, x0 - 8 * u - font_width(digit, 8 * u) / 2, y0 - middle + 4 * u, 8 * u);
  }
  font_type = 0;
  const view v{u, c, x0, y0, 0, 0, false, false};
  tracer_markers(v);
  objective_markers(v, false);
  player_markers(v);
  draw_colour(1, 1, 1);
}

void map_view_minimap(float u) {
  const float xres = float(settings.xres);
  const float cx = session_map.camera.position.x, cz = session_map.camera.position.z;
  const int own = session_map.local_player_id >= 0 && session_map.local_player_id < player_count ? player_local().team : TEAM_SPECTATOR;
  const rgb c = team_colour(own);
  draw_colour_bytes(c[0], c[1], c[2]);
  const std::string sector{map_view_sector_letter(cx), map_view_sector_digit(cz)};
  font_draw(sector, xres - 79 * u - font_width(sector, 20 * u) / 2, 456 * u, 20 * u);
  draw_colour(0, 0, 0);
  // One u larger on each side than the map drawn over it, which leaves a black frame.
  draw_rect(xres - 144 * u, 586 * u, 130 * u, 130 * u);
  draw_colour(1, 1, 1);
  // 0.25 is 128 of the map's 512 columns; the start lies 64 columns before the camera, which puts
  // the camera in the middle.
  draw_textured_rect(textures.minimap, xres - 143 * u, 585 * u, 128 * u, 128 * u, (cx - 64) / float(map_side), (cz - 64) / float(map_side), 0.25f, 0.25f);
  const view v{u, u, xres - 143 * u, 585 * u, cx - 64, cz - 64, true, true};
  tracer_markers(v);
  objective_markers(v, false);
  player_markers(v);
  draw_colour(1, 1, 1);
}
