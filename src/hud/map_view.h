// Map views: the full 512 × 512 map and the minimap of the in-game HUD, drawn from the minimap texture with markers for tracers, objectives, team mates and the camera.
#pragma once

// A band of the screen from `top` down to `bottom` (2D pass, y up).
struct map_view_band {
  float top = 0, bottom = 0;
};
// Draws the full map centred across the screen within `band`, its grid letters included, as large
// as fits there up to one u per map column (2D pass, y up); u = yres / 600.
void map_view_full(float u, map_view_band band);

// Draws the minimap of the 128 × 128 columns around the camera in the top-right corner, with the sector name.
void map_view_minimap(float u);

// The sector name of world position (x, z): a letter from "A" per 64 columns of x and a digit from "1" per 64 of z.
char map_view_sector_letter(float x);
char map_view_sector_digit(float z);
