// Textures: every 2D image of the client as an OpenGL texture, the block colour palette and the generated textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/weapon_table.h"

// One OpenGL texture and, where kept, its RGBA pixels.
struct texture {
  int width = 0;              // width in pixels as uploaded
  int height = 0;             // height in pixels as uploaded
  unsigned int name = 0;      // OpenGL texture name; 0 when it could not be loaded (draws untextured)
  std::vector<uint8_t> pixels;  // RGBA, 4 bytes a pixel, rows top to bottom; may be empty
};

// Every texture of the client, kept for the program's whole life: the images are loaded by
// texture_init (or the first-screen and later steps) and the generated ones made after them.
struct texture_set {
  // Images loaded from png/, in load order.
  texture splash, health, block, grenade;
  texture ammo_semi, ammo_smg, ammo_shotgun;
  texture gun_semi, gun_smg, gun_shotgun;
  texture white, target, indicator;
  texture player, medical, intel, command, tracer;
  // Images loaded from png/ui/.
  texture ui_wait, ui_join, ui_reload, ui_bg, ui_input;
  texture ui_box_empty, ui_box_check, ui_collapsed, ui_expanded;
  texture ui_flags, ui_alert;
  // Generated: the 64 × 64 colour picker palette.
  texture palette;
  // Generated: the 512 × 512 minimap canvas, filled chunk by chunk by the display.
  texture minimap;
  // Generated: the 512 × 512 radial fog gradient (black centre, white from radius 256).
  texture fog;
  // Generated: a 1 × 1 texture of value 0 for model drawing.
  texture zero;
};
extern texture_set textures;

// Ammunition and weapon icons indexed by weapon (the weapon table's order).
extern texture* const texture_ammo_by_weapon[weapon_count];
extern texture* const texture_gun_by_weapon[weapon_count];

// An image decoded from PNG to 8-bit RGBA, rows top to bottom; error is LodePNG's error number
// for a file that cannot be decoded (0 on success).
struct texture_image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  unsigned error = 0;
};

struct FileBytes;
// Decodes PNG bytes into RGBA with LodePNG, inflating with libdeflate. Any thread.
texture_image texture_decode(const FileBytes& file);

// Starts decoding every image of texture_init on worker threads; needs no OpenGL.
void texture_prefetch();

// Starts decoding the images the first screen (the server browser) draws on one worker thread,
// so that the window can be opened meanwhile; needs no OpenGL.
void texture_prefetch_first_screen();

// Start-up's first step: ends the program (file_load's FATAL) at the first image of the table
// that is missing, then uploads the first screen's images. Main thread, context current, once.
void texture_init_first_screen();

// Starts decoding the remaining images on worker threads (after the first frame).
void texture_start_rest();

// Uploads remaining images that are decoded, then the generated textures, until `budget_seconds`
// are spent (at least one step a call); true once every texture is made. Main thread, per frame.
bool texture_load_some(double budget_seconds);

// Waits for the remaining images and makes every texture not made yet. Main thread.
void texture_finish();

// Loads every PNG and builds the generated textures. Main thread, context current, once.
void texture_init();

// Loads one PNG into `t` (exits when the file is missing; WARN and name 0 when it cannot be decoded).
// Returns true when the texture was uploaded.
bool texture_load(texture& t, const std::string& path);

// Fills `t` with a new texture of the given size and uploads `pixels` (RGBA; empty = undefined content).
void texture_create(texture& t, int width, int height, std::vector<uint8_t> pixels);

// Binds the OpenGL texture `name`, sets linear minification and magnification, unbinds.
void texture_filter_linear(unsigned int name);

// Makes an OpenGL texture name for `target` (a 2D or 3D target), leaves it bound there, and sets
// nearest filtering (each texel read whole: nothing blends neighbours) and the given wrap modes
// (`wrap_r` only for 3D).
unsigned int texture_make_nearest(unsigned int target, int wrap_s, int wrap_t, int wrap_r);

// Resamples `t.pixels` when the OpenGL implementation cannot take the size (limit at least `minimum_limit`).
void texture_resize_pow2(texture& t, int minimum_limit);

// texture_resize_pow2 for given capabilities: the size limit and whether non-power-of-two sizes work.
void texture_resize_for(texture& t, int limit, bool non_power_of_two);

// Block colour of shade 0–7 and hue 0–7 as red | green << 8 | blue << 16.
uint32_t palette_colour(int shade, int hue);
