// Fonts: the two TrueType faces, their glyph atlases baked per (font, pixel size), and the measuring and drawing of text.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

// The characters baked into every atlas, by record index: codes 31 … 127 first (so the record
// of an ASCII character c is c − font_first_char), then code page 437's high half, the rest of
// Latin-1, the euro sign and the Russian alphabet. Texts are UTF-8 (see base/text_codec.h).
inline constexpr int font_first_char = 31;
inline constexpr int font_extra_chars[] = {
    0x00A4, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AD, 0x00AE, 0x00AF, 0x00B3, 0x00B4, 0x00B6, 0x00B8, 0x00B9, 0x00BE, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C8, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D2, 0x00D3, 0x00D4, 0x00D5,
    0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DD, 0x00DE, 0x00E3, 0x00F0, 0x00F5, 0x00F8, 0x00FD, 0x00FE, 0x20AC, 0x0401,
    0x0451};
// Codes 31 … 127, code page 437's 128 high characters, the extras above and А … я.
inline constexpr int font_char_count = 97 + 128 + int(std::size(font_extra_chars)) + 64;
// Record index of the glyph drawn for every character that has none of its own (code 127,
// which the faces leave undefined, so it bakes as the face's missing-glyph box).
inline constexpr int font_placeholder_index = 127 - font_first_char;
// Largest atlas side baked, whatever OpenGL would take (keeps a bake below 16 MiB).
inline constexpr int font_atlas_limit = 4096;
// Atlas coordinates are stored as fixed point with this many steps per texture unit.
inline constexpr int font_coord_scale = 8192;

// One baked character: its atlas rectangle, the offset of that rectangle from the pen and
// the pen's advance, in pixels.
struct font_glyph {
  std::uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float x_offset = 0, y_offset = 0, x_advance = 0;
};

// One (font, size) atlas.
struct font_baked {
  std::vector<font_glyph> chars;  // font_char_count records, in the order of font_char_at
  unsigned int name = 0;          // OpenGL texture of the atlas (alpha only); 0 when not uploaded
  int width = 0;                  // atlas size in pixels
  int height = 0;
};

// A baked atlas with its alpha bitmap (width × height bytes, rows top to bottom).
struct font_bitmap {
  font_baked font;
  std::vector<std::uint8_t> alpha;
};

// Font of the following measure and draw calls: 0 "Fixedsys", 1 "Terminal" (its glyphs are
// baked at 1.5 × the size asked for, while the line box, the first baseline at 0.75 × size
// and the line step of size, stays that of the size asked for); any other value measures and
// draws nothing.
extern int font_type;

// Reads both font files from fonts/ (exits when one is missing) and empties the atlas cache.
void font_init();

// Installs the bytes of font file `type` (0 or 1); false for another type or an unreadable face.
bool font_set_face(int type, std::vector<std::uint8_t> bytes);

// The bytes of font file `type` (empty before font_init or for another type).
const std::vector<std::uint8_t>& font_face(int type);

// Bakes face `type` at pixel height `size` (already scaled) into the smallest atlas that holds
// every character, up to `max_side` square; none for an unknown face or an unusable size.
bool font_bake(int type, float size, int max_side, font_bitmap& out);

// The atlas for `size` in the current font (baked and uploaded on first use, or taken from
// font_prepare's bakes), or none.
font_baked* font_find(float size);

// Starts baking the atlases of font `type` at `sizes` (as font_find is asked for them) on threads
// of their own, so that the first text drawn at one of them only uploads it: font_find takes a
// prepared atlas, waiting for its bake when that is still at work. Sizes cached or being baked
// already are skipped. Main thread, context current.
void font_prepare(int type, std::span<const float> sizes);

// Width of the widest line of `text` at `size` in the current font, plus size / 8; 0 when
// the font cannot be had.
float font_width(std::string_view text, float size);

// Draws `text` with its first line's top edge at y (y up) from x, in the current OpenGL
// colour, as one draw call (inside a font batch: appended to it).
void font_draw(std::string_view text, float x, float y, float size);

// font_draw with a black copy `offset` pixels to the lower right underneath, so the text
// stands out over any background (inside a batch both go in, the shadow first).
void font_draw_shadowed(std::string_view text, float x, float y, float size, float offset = 1.0f);

// Deletes every cached atlas (the sizes in use change with the window height).
void font_cache_clear();

// Collects every font_draw until font_batch_end, which draws them with one call per atlas,
// above whatever else was drawn in between; each text keeps the colour current at its draw.
void font_batch_begin();
// Draws and ends the batch opened by font_batch_begin.
void font_batch_end();

// The character of record `index` (0 … font_char_count − 1).
char32_t font_char_at(int index);

// Record index of the glyph drawn for character `c` (text_codec_invalid included), or −1 for
// a newline (the line break).
int font_glyph_index(char32_t c);

// font_width over a given atlas: the widest line plus size / 8.
float font_measure(const font_baked& font, std::string_view text, float size);

// Appends the six vertices of every glyph of `text` (placed as font_draw places them) as
// 16-bit positions and atlas coordinates (× font_coord_scale); glyphs that fall outside the
// 16-bit range are left out. Returns the number of glyphs appended.
size_t font_layout(const font_baked& font, std::string_view text, float x, float y, float size,
                   std::vector<std::int16_t>& positions, std::vector<std::int16_t>& coords);
