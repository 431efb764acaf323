/*
 * Turns UTF-8 text into textured quads from glyph atlases baked with stb_truetype, one per font
 * type and pixel size. Measuring and drawing go through font_find, which returns a cached atlas,
 * takes one baked ahead by font_prepare or bakes it on the spot, and uploads new ones. font_layout
 * makes the vertices, which are drawn at once or, between font_batch_begin and font_batch_end,
 * gathered per atlas. A face must be installed before its sizes are asked for. Only baking may run
 * on other threads, because the cache, the pending list and the batch have no lock.
 */
#include "render/font.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/file.h"
#include "base/list.h"
#include "base/log.h"
#include "base/text_codec.h"
#include "render/stats.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

int font_type = 0;

namespace {

constexpr const char* font_files[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};
constexpr float font_size_factor[2] = {1.0f, 1.5f};
// Sizes beyond this (or not above 0) are refused: no face is drawn that large.
constexpr float font_size_limit = 2048.0f;

// Cache key: font type and pixel size, compared bytewise.
struct font_key {
  int type = 0;
  float size = 0;
  bool operator==(const font_key& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

// File bytes by font type; an empty entry means no usable face, and bakes of that type are
// refused.
std::array<std::vector<std::uint8_t>, 2> font_faces;
hash_table<font_key, font_baked> font_cache(8);

// An atlas font_prepare is baking (or has baked) on a thread of its own, until font_find takes it.
struct font_pending {
  font_key key;
  std::future<font_bitmap> bitmap;  // an empty atlas (width 0) when the bake failed
};
std::vector<font_pending> font_prepared;

// Vertices of one atlas waiting in the batch, with a colour per vertex.
struct font_run {
  unsigned int name = 0;
  std::vector<std::int16_t> positions, coords;
  std::vector<std::uint8_t> colours;
};
bool font_batching = false;
// Runs outlive their batch with their vectors emptied, so later batches reuse the memory.
std::vector<font_run> font_batch;
// Scratch buffers of the immediate path, kept between calls so drawing allocates only once.
std::vector<std::int16_t> font_positions, font_coords;

// Every baked character with its record index, sorted by character, for the lookup.
const std::vector<std::pair<char32_t, int>>& font_index_table() {
  static const std::vector<std::pair<char32_t, int>> table = [] {
    std::vector<std::pair<char32_t, int>> t;
    for (int i = 0; i < font_char_count; i++) t.emplace_back(font_char_at(i), i);
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

// The characters at `size` pixels into rows of a width × height bitmap, as the library's simple
// baking does for a range of codes, but for any list of characters. Returns the first free row
// (positive) when every character was placed, else minus the number placed.
int font_bake_chars(const std::vector<std::uint8_t>& face, float size, std::uint8_t* pixels, int width, int height,
                    std::vector<stbtt_bakedchar>& out) {
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, face.data(), stbtt_GetFontOffsetForIndex(face.data(), 0))) return 0;
  const float scale = stbtt_ScaleForPixelHeight(&info, size);
  // Placement starts at 1 and leaves a pixel between glyphs, so linear filtering does not pull in
  // a neighbour's edge.
  int x = 1, y = 1, bottom = 1;
  for (int i = 0; i < font_char_count; i++) {
    const int glyph = stbtt_FindGlyphIndex(&info, int(font_char_at(i)));
    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const int gw = x1 - x0, gh = y1 - y0;
    // Glyphs fill rows from the left, and a new row starts below the tallest glyph so far. In an
    // atlas 64 wide, a glyph 13 wide at x 50 gives 50 + 13 + 1 = 64 and wraps.
    if (x + gw + 1 >= width) y = bottom, x = 1;
    // Checked after the wrap, before anything is written, so a glyph never runs past the bitmap.
    // When the very first glyph does not fit this returns 0, so callers must test for a result
    // above 0, not for a negative one.
    if (y + gh + 1 >= height || gw + 2 >= width) return -i;
    stbtt_MakeGlyphBitmap(&info, pixels + x + y * width, gw, gh, width, scale, scale, glyph);
    stbtt_bakedchar& b = out[size_t(i)];
    b.x0 = std::uint16_t(x);
    b.y0 = std::uint16_t(y);
    b.x1 = std::uint16_t(x + gw);
    b.y1 = std::uint16_t(y + gh);
    b.xadvance = scale * float(advance);
    // The box is relative to the pen on the baseline with y down, so y0 is negative for a glyph
    // that rises above it.
    b.xoff = float(x0);
    b.yoff = float(y0);
    x += gw + 1;
    bottom = std::max(bottom, y + gh + 1);
  }
  return bottom;
}

bool font_size_usable(float size) { return std::isfinite(size) && size > 0.0f && size <= font_size_limit; }

// Fixed point, cut toward zero: the middle of the atlas, 0.5, becomes 4096, and its far edge, 1,
// becomes 8192, well inside 16 bits.
std::int16_t font_coord(float units) { return std::int16_t(units * float(font_coord_scale)); }

// NaN fails both comparisons, so it counts as not fitting and never reaches the integer
// conversion.
bool font_fits_int16(float v) { return v >= -32768.0f && v <= 32767.0f; }

int font_max_texture_side() {
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  // A failed query leaves side at 0, which the clamp raises to 64, the smallest atlas baked.
  return std::clamp(int(side), 64, font_atlas_limit);
}

unsigned int font_upload(const font_bitmap& bitmap) {
  unsigned int name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, bitmap.font.width, bitmap.font.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               bitmap.alpha.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

void font_gl_begin(unsigned int name) {
  // The texture matrix turns the fixed-point coordinates back into texture units, 4096 into 0.5.
  // font_gl_end has to reset it, or later textured drawing would be scaled too.
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glScalef(1.0f / float(font_coord_scale), 1.0f / float(font_coord_scale), 1.0f);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Client arrays are read from memory only while no buffer object is bound.
  if (GLEW_VERSION_1_5) glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void font_gl_end() {
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void font_gl_draw(unsigned int name, const std::vector<std::int16_t>& positions, const std::vector<std::int16_t>& coords,
                  const std::uint8_t* colours) {
  // Runs kept from earlier batches can be empty; they cost no state changes and are not counted as
  // draw calls.
  if (positions.empty()) return;
  font_gl_begin(name);
  // Without a colour array every vertex takes the current OpenGL colour, which is how the
  // immediate path draws.
  if (colours) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours);
  }
  glVertexPointer(2, GL_SHORT, 0, positions.data());
  glTexCoordPointer(2, GL_SHORT, 0, coords.data());
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(positions.size() / 2));
  render_stats.font_draw_calls++;
  if (colours) glDisableClientState(GL_COLOR_ARRAY);
  font_gl_end();
}

// Finds the run of an atlas or adds one. The reference holds only until the next run is added,
// since push_back may move the vector's elements.
font_run& font_batch_run(unsigned int name) {
  for (font_run& run : font_batch)
    if (run.name == name) return run;
  font_batch.push_back(font_run{name, {}, {}, {}});
  return font_batch.back();
}

void font_batch_append(const font_baked& font, std::string_view text, float x, float y, float size) {
  font_run& run = font_batch_run(font.name);
  // Marks where this text's vertices start, so that just the new ones get colours below.
  const size_t before = run.positions.size();
  font_layout(font, text, x, y, size, run.positions, run.coords);
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  std::uint8_t rgba[4];
  // Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. The clamp keeps out-of-range colours
  // from wrapping.
  for (int i = 0; i < 4; i++) rgba[i] = std::uint8_t(std::clamp(colour[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  // Positions hold two values per vertex, so this adds one four-byte colour for each new vertex
  // and keeps the three arrays in step.
  for (size_t i = before; i < run.positions.size(); i += 2) run.colours.insert(run.colours.end(), rgba, rgba + 4);
}

}  // namespace

void font_init() {
  for (int type = 0; type < 2; type++) {
    FileBytes file = file_load(font_files[type]);
    std::vector<std::uint8_t> bytes(file.data(), file.data() + file.size());
    if (!font_set_face(type, std::move(bytes))) log_error("font %s cannot be read", font_files[type]);
  }
  // Comes after the faces are replaced, so that no atlas baked from the former ones stays in use.
  font_cache_clear();
}

char32_t font_char_at(int index) {
  // The ranges follow each other: 0–96 are codes from 31 up, 97–224 the code page's high half,
  // 225–270 the extras and 271–334 the Russian letters. Index 34 gives 31 + 34 = 65, 'A'. The
  // order must match font_char_count and font_glyph_index.
  constexpr int high = 97, extra = high + 128, russian = extra + int(std::size(font_extra_chars));
  if (index < high) return char32_t(font_first_char + index);
  if (index < extra) return text_codec_cp437_high[size_t(index - high)];
  if (index < russian) return char32_t(font_extra_chars[index - extra]);
  return char32_t(0x410 + index - russian);
}

int font_glyph_index(char32_t c) {
  if (c == '\n') return -1;
  // Direct arithmetic for ASCII: 'A' is 65 − 31 = 34. Other control codes fall through to the
  // table, miss there and get the placeholder.
  if (c >= char32_t(font_first_char) && c <= 127) return int(c) - font_first_char;
  const auto& table = font_index_table();
  // Pairs compare by character first, and 0 is the lowest index, so the search lands on the first
  // entry for c if there is one.
  const auto found = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, int>{c, 0});
  return found != table.end() && found->first == c ? found->second : font_placeholder_index;
}

// Checks that the bytes parse before keeping them; a failure also drops the face installed before.
// Atlases already cached are left alone, so a caller replacing a face has to clear the cache
// itself.
bool font_set_face(int type, std::vector<std::uint8_t> bytes) {
  if (type < 0 || type > 1) return false;
  stbtt_fontinfo info;
  const int offset = bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) {
    font_faces[size_t(type)].clear();
    return false;
  }
  font_faces[size_t(type)] = std::move(bytes);
  return true;
}

const std::vector<std::uint8_t>& font_face(int type) {
  static const std::vector<std::uint8_t> none;
  return type == 0 || type == 1 ? font_faces[size_t(type)] : none;
}

namespace {

// font_bake over the bytes of a face, touching nothing shared (font_prepare's threads run it).
bool font_bake_face(const std::vector<std::uint8_t>& face, float size, int max_side, font_bitmap& out) {
  if (face.empty() || !font_size_usable(size)) return false;
  max_side = std::max(max_side, 64);
  std::vector<stbtt_bakedchar> baked(font_char_count);
  int width = 64, height = 64;
  for (;;) {
    // Each attempt starts from a blank bitmap and blank records, because a new width changes where
    // every glyph goes.
    out.alpha.assign(size_t(width) * size_t(height), 0);
    std::fill(baked.begin(), baked.end(), stbtt_bakedchar{});
    const int result = font_bake_chars(face, size, out.alpha.data(), width, height, baked);
    // At the largest size the loop stops even if characters are left over; their records stay
    // zero, so they have no area and no advance.
    if (result > 0 || (width >= max_side && height >= max_side)) break;
    // Sides double in turn, 64×64, 64×128, 128×128, 128×256, so the atlas stays close to square.
    if (width == height)
      height *= 2;
    else if (width < height)
      width *= 2;
    else
      height *= 2;
    width = std::min(width, max_side);
    height = std::min(height, max_side);
  }
  out.font = font_baked{};
  out.font.width = width;
  out.font.height = height;
  out.font.chars.resize(font_char_count);
  for (int i = 0; i < font_char_count; i++) {
    const stbtt_bakedchar& b = baked[size_t(i)];
    out.font.chars[size_t(i)] = font_glyph{b.x0, b.y0, b.x1, b.y1, b.xoff, b.yoff, b.xadvance};
  }
  return true;
}

// The atlas font_prepare baked for `key`, waiting for its thread when it is still at work; false
// when none was prepared (or its bake failed).
bool font_take_prepared(const font_key& key, font_bitmap& out) {
  const auto found = std::find_if(font_prepared.begin(), font_prepared.end(),
                                  [&key](const font_pending& p) { return p.key == key; });
  if (found == font_prepared.end()) return false;
  // get() blocks until the bake is done and can be called only once, so the entry is erased right
  // after.
  out = found->bitmap.get();
  font_prepared.erase(found);
  // Width 0 marks a failed bake; font_find then tries one itself.
  return out.font.width > 0;
}

}  // namespace

bool font_bake(int type, float size, int max_side, font_bitmap& out) {
  if (type < 0 || type > 1) return false;
  return font_bake_face(font_faces[size_t(type)], size, max_side, out);
}

void font_prepare(int type, std::span<const float> sizes) {
  if (type < 0 || type > 1 || font_faces[size_t(type)].empty()) return;
  // The threads bake from their own copy of the face, so a face installed meanwhile races nothing.
  const auto face = std::make_shared<const std::vector<std::uint8_t>>(font_faces[size_t(type)]);
  // Asked here because the baking threads have no OpenGL context.
  const int side = font_max_texture_side();
  for (float asked : sizes) {
    // The key holds the scaled size, as in font_find, or the prepared atlas would not be found:
    // size 16 of type 1 is stored as 24.
    const font_key key{type, asked * font_size_factor[size_t(type)]};
    const bool pending = std::any_of(font_prepared.begin(), font_prepared.end(),
                                     [&key](const font_pending& p) { return p.key == key; });
    if (pending || font_cache.get(key) || !font_size_usable(key.size)) continue;
    // The async policy forces a real thread; the default could put the bake off until get(). The
    // lambda holds the face by shared pointer, so the bytes live as long as any bake needs them.
    font_prepared.push_back({key, std::async(std::launch::async, [face, size = key.size, side] {
                               font_bitmap bitmap;
                               if (!font_bake_face(*face, size, side, bitmap)) bitmap.font.width = 0;
                               return bitmap;
                             })});
  }
}

// Looks in the cache, then among the prepared bakes, then bakes on the calling thread, which
// stalls the first draw at that size. An unknown font_type is refused by font_bake and ends as
// null.
font_baked* font_find(float size) {
  if (font_type == 1) size *= font_size_factor[1];
  const font_key key{font_type, size};
  if (font_baked* cached = font_cache.get(key)) return cached;
  font_bitmap bitmap;
  if (!font_take_prepared(key, bitmap)) {
    if (!font_bake(font_type, size, font_max_texture_side(), bitmap)) return nullptr;
    render_stats.font_baked_on_demand.push_back(size);
  }
  log_info("font texsize: %i:%ipx [size %f] type: %i", bitmap.font.width, bitmap.font.height, double(size),
           font_type);
  // The texture name must be in the record before it goes into the cache; the alpha bitmap is
  // dropped on return.
  bitmap.font.name = font_upload(bitmap);
  return font_cache.put(key, std::move(bitmap.font));
}

// Sums advances per line and keeps the largest sum; text_codec_next moves `at` on. Advances come
// from the atlas, while the margin uses the size asked for: 2 pixels at size 16. Empty text
// measures just that margin.
float font_measure(const font_baked& font, std::string_view text, float size) {
  float widest = 0, pen = 0;
  for (size_t at = 0; at < text.size();) {
    const int index = font_glyph_index(text_codec_next(text, at));
    if (index < 0) {
      widest = std::max(widest, pen);
      pen = 0;
    } else {
      pen += font.chars[size_t(index)].x_advance;
    }
  }
  // The last line has no newline to close it, so its pen is compared here.
  return std::max(widest, pen) + size / 8.0f;
}

size_t font_layout(const font_baked& font, std::string_view text, float x, float y, float size,
                   std::vector<std::int16_t>& positions, std::vector<std::int16_t>& coords) {
  // Guards the divisions below and the lookups by record index, which may reach font_char_count −
  // 1.
  if (font.width <= 0 || font.height <= 0 || font.chars.size() < size_t(font_char_count)) return 0;
  const float inverse_width = 1.0f / float(font.width), inverse_height = 1.0f / float(font.height);
  // Distances run downward from y: at size 16 the first baseline is 12 below the top edge and the
  // second 28.
  float pen = x, baseline = 0.75f * size;
  size_t glyphs = 0;
  for (size_t at = 0; at < text.size();) {
    const int index = font_glyph_index(text_codec_next(text, at));
    if (index < 0) {
      pen = x;
      baseline += size;
      continue;
    }
    const font_glyph& g = font.chars[size_t(index)];
    // Corners on whole pixels (the OpenGL fill rule), in a y-down system from y.
    const float x0 = std::floor(pen + g.x_offset + 0.5f), top = std::floor(baseline + g.y_offset + 0.5f);
    const float x1 = x0 + float(g.x1 - g.x0), bottom = top + float(g.y1 - g.y0);
    // The pen moves before the range check, so a glyph left out still takes up its space.
    pen += g.x_advance;
    // Turns y-down offsets into y-up positions: with y 100, a glyph from 2 to 12 below it spans 88
    // to 98.
    const float y_low = y - bottom, y_high = y - top;
    if (!font_fits_int16(x0) || !font_fits_int16(x1) || !font_fits_int16(y_low) || !font_fits_int16(y_high)) continue;
    const std::int16_t px0 = std::int16_t(x0), px1 = std::int16_t(x1), py0 = std::int16_t(y_low),
                       py1 = std::int16_t(y_high);
    const std::int16_t s0 = font_coord(g.x0 * inverse_width), s1 = font_coord(g.x1 * inverse_width);
    const std::int16_t t0 = font_coord(g.y0 * inverse_height), t1 = font_coord(g.y1 * inverse_height);
    // Two counter-clockwise triangles sharing the diagonal from lower left to upper right.
    const std::int16_t quad_positions[12] = {px0, py0, px1, py0, px1, py1, px0, py0, px1, py1, px0, py1};
    // The atlas is stored top row first, so the lower edge of the quad takes t1, the larger
    // coordinate.
    const std::int16_t quad_coords[12] = {s0, t1, s1, t1, s1, t0, s0, t1, s1, t0, s0, t0};
    positions.insert(positions.end(), quad_positions, quad_positions + 12);
    coords.insert(coords.end(), quad_coords, quad_coords + 12);
    glyphs++;
  }
  return glyphs;
}

float font_width(std::string_view text, float size) {
  const font_baked* font = font_find(size);
  if (!font) return 0;
  return font_measure(*font, text, size);
}

void font_draw(std::string_view text, float x, float y, float size) {
  const font_baked* font = font_find(size);
  if (!font) return;
  if (font_batching) {
    font_batch_append(*font, text, x, y, size);
    return;
  }
  font_positions.clear();
  font_coords.clear();
  font_layout(*font, text, x, y, size, font_positions, font_coords);
  font_gl_draw(font->name, font_positions, font_coords, nullptr);
}

// The shadow keeps the current alpha, so faded text has an equally faded shadow. The colour is put
// back before the second draw, which also leaves the caller's colour unchanged.
void font_draw_shadowed(std::string_view text, float x, float y, float size, float offset) {
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  glColor4f(0, 0, 0, colour[3]);
  font_draw(text, x + offset, y - offset, size);
  glColor4fv(colour);
  font_draw(text, x, y, size);
}

void font_cache_clear() {
  font_cache.for_each([](const font_key&, font_baked& font) {
    if (font.name) glDeleteTextures(1, &font.name);
    font.name = 0;
  });
  font_cache.remove_if([](const font_key&, const font_baked&) { return true; });
  // Batched vertices refer to textures just deleted, so they go too, including text collected in a
  // batch still open.
  font_batch.clear();
  font_prepared.clear();  // waits for bakes still at work: their sizes are no longer the ones in use
}

void font_batch_begin() {
  font_batching = true;
  for (font_run& run : font_batch) {
    run.positions.clear();
    run.coords.clear();
    run.colours.clear();
  }
}

// Draws runs in the order their atlases first joined the list, so where texts of different atlases
// overlap, that order decides which is on top, not the order of the font_draw calls.
void font_batch_end() {
  font_batching = false;
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  for (font_run& run : font_batch) {
    font_gl_draw(run.name, run.positions, run.coords, run.colours.data());
    run.positions.clear();
    run.coords.clear();
    run.colours.clear();
  }
  // A colour array leaves the current colour undefined; give the caller its own back.
  glColor4fv(colour);
}
