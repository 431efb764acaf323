// Drawing for the generated images.
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

// Private copy of the rasteriser: static functions, so it never clashes with the game's own.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

// Bits above the lowest 24 are ignored. 0x3A3E46 gives 58, 62 and 70, each divided by 255.
Colour rgb(uint32_t hex, float alpha) {
  return {float((hex >> 16) & 255) / 255.0f, float((hex >> 8) & 255) / 255.0f, float(hex & 255) / 255.0f, alpha};
}

// Moves linearly from a at t = 0 to b at t = 1, alpha included; t is not clamped, so values
// outside that range extrapolate.
Colour mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace {

// Clamps before converting, as a float outside the byte's range has no defined conversion.
// Rounding makes 0.5 become 128, not 127.
uint8_t to_byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

// Composites a colour over a pixel with straight alpha; positions outside the image are ignored,
// so shapes may overhang its edges.
void blend(Image& img, int x, int y, Colour c, float coverage) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  float sa = std::clamp(c.a * coverage, 0.0f, 1.0f);
  // Besides saving work, this keeps oa above zero for the division below.
  if (sa <= 0) return;
  uint8_t* p = img.px(x, y);
  float da = p[3] / 255.0f;
  float oa = sa + da * (1 - sa);
  // Dividing by oa undoes the alpha weighting. White at half coverage over a transparent pixel
  // stays pure white with alpha 0.5 instead of turning grey.
  auto channel = [&](float s, uint8_t d) { return (s * sa + d / 255.0f * da * (1 - sa)) / oa; };
  p[0] = to_byte(channel(c.r, p[0]));
  p[1] = to_byte(channel(c.g, p[1]));
  p[2] = to_byte(channel(c.b, p[2]));
  p[3] = to_byte(oa);
}

void fill(Image& img, Colour c) {
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      uint8_t* p = img.px(x, y);
      p[0] = to_byte(c.r), p[1] = to_byte(c.g), p[2] = to_byte(c.b), p[3] = to_byte(c.a);
    }
}

// Draws the part of a distance shape inside the given box, whose x1 and y1 are exclusive; a
// negative one stands for the image's edge.
void fill_shape(Image& img, const Distance& d, Colour c, int x0, int y0, int x1, int y1) {
  if (x1 < 0) x1 = img.width;
  if (y1 < 0) y1 = img.height;
  x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(img.width, x1), y1 = std::min(img.height, y1);
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      // Turns distance from the pixel's centre into a one-pixel soft edge: 0.5 or more outside
      // gives 0, on the edge 0.5, and 0.5 inside gives 1. This relies on distances being measured
      // in pixels and negative inside.
      float cover = std::clamp(0.5f - d(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
      if (cover > 0) blend(img, x, y, c, cover);
    }
}

// Replaces every pixel, alpha included, with the function's colour at the pixel's centre; nothing
// is blended.
void shade(Image& img, const std::function<Colour(float, float)>& f) {
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      Colour c = f(x + 0.5f, y + 0.5f);
      uint8_t* p = img.px(x, y);
      p[0] = to_byte(c.r), p[1] = to_byte(c.g), p[2] = to_byte(c.b), p[3] = to_byte(c.a);
    }
}

Distance circle(float cx, float cy, float r) {
  return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Distance rect(float x0, float y0, float x1, float y1, float radius) {
  // hx and hy are the half sizes of an inner box shrunk by the radius; subtracting the radius from
  // the distance to it grows it back with round corners.
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
  return [=](float x, float y) {
    float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    // One of the first two terms is always zero. For a 10 x 10 box with radius 2, the centre gives
    // 0 - 3 - 2 = -5, while the corner gives 2.83 - 2 = 0.83 and so lies outside.
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Distance segment(float ax, float ay, float bx, float by, float half_width) {
  return [=](float x, float y) {
    float vx = bx - ax, vy = by - ay;
    float len2 = vx * vx + vy * vy;
    // Projects the point onto the line and clamps to its ends, which makes the caps round. Equal
    // end points give a dot.
    float t = len2 > 0 ? std::clamp(((x - ax) * vx + (y - ay) * vy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(x - (ax + t * vx), y - (ay + t * vy)) - half_width;
  };
}

Distance polygon(std::vector<float> xy) {
  return [pts = std::move(xy)](float x, float y) {
    size_t n = pts.size() / 2;
    float best = 1e30f;
    bool in = false;
    // j trails i and starts at the last point, so the closing edge is included without repeating
    // the first point.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      float xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
      float vx = xj - xi, vy = yj - yi;
      float t = std::clamp(((x - xi) * vx + (y - yi) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
      best = std::min(best, std::hypot(x - (xi + t * vx), y - (yi + t * vy)));
      // Counts edges crossed by a ray to the right; an odd count means inside. Comparing with > on
      // both ends counts a shared corner once and skips horizontal edges, so yj - yi is never zero
      // here.
      if (((yi > y) != (yj > y)) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in ? -best : best;
  };
}

Distance unite(Distance a, Distance b) {
  // A point is inside the union when either distance is negative, hence the minimum; intersect
  // needs both and takes the maximum.
  return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}
Distance intersect(Distance a, Distance b) {
  return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}
Distance outline(Distance a, float half_width) {
  // The band is centred on the original edge, half_width to each side, so its full width is twice
  // that.
  return [=](float x, float y) { return std::fabs(a(x, y)) - half_width; };
}

Font font_open(const std::string& path) {
  Font f;
  std::ifstream in(path, std::ios::binary);
  if (!in) return f;
  f.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  f.info.resize(sizeof(stbtt_fontinfo));
  auto* info = reinterpret_cast<stbtt_fontinfo*>(f.info.data());
  // The font info keeps a pointer into f.data, so those bytes must stay in place for as long as
  // the font is used.
  f.ok = !f.data.empty() && stbtt_InitFont(info, f.data.data(), stbtt_GetFontOffsetForIndex(f.data.data(), 0)) != 0;
  return f;
}

namespace {

const stbtt_fontinfo* info_of(const Font& f) { return reinterpret_cast<const stbtt_fontinfo*>(f.info.data()); }

// Renders the text's coverage into a mask of the image's size, top-left at (x, y).
struct Bounds {
  // Starts inverted so that the first pixel sets all four limits; x1 still at -1 means no glyph
  // pixel fell inside the image.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// Every byte is taken as one code point, so characters beyond Latin-1 cannot be drawn. The limits
// in b cover the glyph boxes after clipping to the image.
std::vector<float> text_mask(const Font& f, const std::string& text, float x, float y, float px, int w, int h,
                             Bounds& b) {
  std::vector<float> mask(size_t(w) * h, 0.0f);
  if (!f.ok) return mask;
  const stbtt_fontinfo* info = info_of(f);
  float scale = stbtt_ScaleForPixelHeight(info, px);
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  float baseline = y + ascent * scale;
  float pen = x;
  for (size_t i = 0; i < text.size(); i++) {
    int ch = (unsigned char)text[i];
    int advance, lsb;
    stbtt_GetCodepointHMetrics(info, ch, &advance, &lsb);
    // The fraction of the pen position is rendered into the glyph and the whole part places it: at
    // 10.3 the bitmap is shifted by 0.3 and put at column 10 plus its offset. This keeps letter
    // spacing even.
    float shift_x = pen - std::floor(pen);
    int gw = 0, gh = 0, ox = 0, oy = 0;
    unsigned char* bmp = stbtt_GetCodepointBitmapSubpixel(info, scale, scale, shift_x, 0, ch, &gw, &gh, &ox, &oy);
    int bx = int(std::floor(pen)) + ox, by = int(std::lround(baseline)) + oy;
    for (int j = 0; j < gh; j++)
      for (int k = 0; k < gw; k++) {
        int tx = bx + k, ty = by + j;
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        b.x0 = std::min(b.x0, tx), b.y0 = std::min(b.y0, ty), b.x1 = std::max(b.x1, tx), b.y1 = std::max(b.y1, ty);
        float& m = mask[size_t(ty) * w + tx];
        // Neighbouring glyph boxes can overlap, so coverage is added and capped at 1 instead of
        // overwritten.
        m = std::min(1.0f, m + bmp[j * gw + k] / 255.0f);
      }
    stbtt_FreeBitmap(bmp, nullptr);
    pen += advance * scale;
    // text_width repeats this advance and kerning sum; the two must stay the same or centred text
    // drifts.
    if (i + 1 < text.size()) pen += scale * stbtt_GetCodepointKernAdvance(info, ch, (unsigned char)text[i + 1]);
  }
  return mask;
}

}  // namespace

float text_width(const Font& f, const std::string& text, float px) {
  if (!f.ok) return 0;
  const stbtt_fontinfo* info = info_of(f);
  float scale = stbtt_ScaleForPixelHeight(info, px), w = 0;
  for (size_t i = 0; i < text.size(); i++) {
    int advance, lsb;
    stbtt_GetCodepointHMetrics(info, (unsigned char)text[i], &advance, &lsb);
    w += advance * scale;
    if (i + 1 < text.size())
      w += scale * stbtt_GetCodepointKernAdvance(info, (unsigned char)text[i], (unsigned char)text[i + 1]);
  }
  return w;
}

void draw_text(Image& img, const Font& f, const std::string& text, float x, float y, float px, Colour c,
               float outline_px, Colour outline_colour) {
  Bounds b;
  std::vector<float> mask = text_mask(f, text, x, y, px, img.width, img.height, b);
  if (b.x1 < 0) return;
  int r = int(std::ceil(outline_px));
  int ya = std::max(0, b.y0 - r), yb = std::min(img.height - 1, b.y1 + r);
  int xa = std::max(0, b.x0 - r), xb = std::min(img.width - 1, b.x1 + r);
  // The outline goes first, so the lettering drawn from the same mask ends up on top of it.
  if (outline_px > 0) {
    for (int yy = ya; yy <= yb; yy++)
      for (int xx = xa; xx <= xb; xx++) {
        float best = 0;
        for (int dy = -r; dy <= r && best < 1; dy++)
          for (int dx = -r; dx <= r; dx++) {
            int sx = xx + dx, sy = yy + dy;
            if (sx < 0 || sy < 0 || sx >= img.width || sy >= img.height) continue;
            // Weights neighbours by a soft-edged disc. With an outline of 1.5, a direct neighbour
            // counts fully, a diagonal one 0.59 and one two pixels away 0.
            float reach = std::clamp(outline_px + 0.5f - std::hypot(float(dx), float(dy)), 0.0f, 1.0f);
            best = std::max(best, mask[size_t(sy) * img.width + sx] * reach);
          }
        if (best > 0) blend(img, xx, yy, outline_colour, best);
      }
  }
  for (int yy = ya; yy <= yb; yy++)
    for (int xx = xa; xx <= xb; xx++)
      if (float m = mask[size_t(yy) * img.width + xx]; m > 0) blend(img, xx, yy, c, m);
}

void draw_text_centred(Image& img, const Font& f, const std::string& text, float cx, float cy, float px, Colour c,
                       float outline_px, Colour outline_colour) {
  if (!f.ok) return;
  const stbtt_fontinfo* info = info_of(f);
  float scale = stbtt_ScaleForPixelHeight(info, px);
  int ascent, descent, gap;
  stbtt_GetFontVMetrics(info, &ascent, &descent, &gap);
  // Centre on the capital letters' height rather than the full line box.
  int x0, y0, x1, y1;
  stbtt_GetCodepointBox(info, 'H', &x0, &y0, &x1, &y1);
  float cap = y1 * scale;
  // draw_text adds ascent * scale to reach the baseline. With ascent 28, capitals 20 high and cy
  // 100, top is 82 and the baseline 110, so capitals span 90 to 110.
  float top = cy - cap / 2 - (ascent * scale - cap);
  draw_text(img, f, text, cx - text_width(f, text, px) / 2, top, px, c, outline_px, outline_colour);
}

void draw_image(Image& dst, const Image& src, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0 || src.width == 0 || src.height == 0) return;
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      // Box filter over the source area this pixel covers (bilinear when enlarging).
      float sx0 = float(i) * src.width / w, sx1 = float(i + 1) * src.width / w;
      float sy0 = float(j) * src.height / h, sy1 = float(j + 1) * src.height / h;
      float acc[4] = {0, 0, 0, 0}, n = 0;
      // Every source pixel touched counts equally, and at least one is read. Going from 3 to 2
      // pixels, the middle one is used in both results; going from 2 to 4, each is simply
      // repeated.
      for (int sy = int(sy0); sy < std::max(int(sy0) + 1, int(std::ceil(sy1))); sy++)
        for (int sx = int(sx0); sx < std::max(int(sx0) + 1, int(std::ceil(sx1))); sx++) {
          const uint8_t* p = src.px(std::min(sx, src.width - 1), std::min(sy, src.height - 1));
          float a = p[3] / 255.0f;
          // Colours are weighted by alpha so that hidden colours of transparent pixels do not
          // bleed in. One opaque red and one transparent pixel give pure red at alpha 0.5.
          acc[0] += p[0] * a, acc[1] += p[1] * a, acc[2] += p[2] * a, acc[3] += a, n += 1;
        }
      if (acc[3] <= 0) continue;
      Colour c{acc[0] / acc[3] / 255.0f, acc[1] / acc[3] / 255.0f, acc[2] / acc[3] / 255.0f, acc[3] / n};
      blend(dst, x + i, y + j, c);
    }
}

// An xorshift generator with a final multiplication, returning the upper 32 bits. The state must
// not be 0, which would stay 0 forever; equal states give equal sequences.
uint32_t Random::next() {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return uint32_t((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// Keeps 24 bits, which a float holds exactly, so the result runs from 0 up to but never reaching
// 1.
float Random::uniform() { return float(next() >> 8) / float(1u << 24); }
