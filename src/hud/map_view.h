// Map views: the full 512 × 512 map and the minimap of the in-game HUD, drawn from the minimap texture with markers for tracers, objectives, team mates and the camera.
#pragma once

// Draws the full map in the middle of the screen (2D pass, y up); u = yres / 600.
void map_view_full(float u);

// Draws the minimap of the 128 × 128 columns around the camera in the top-right corner, with the sector name.
void map_view_minimap(float u);

// The sector name of world position (x, z): a letter from "A" per 64 columns of x and a digit from "1" per 64 of z.
char map_view_sector_letter(float x);
char map_view_sector_digit(float z);
