// The country-flag atlas: the system's flag pictures scaled into the cells, and for codes without a
// picture procedural stripes, crosses and emblems lettered with the code.
#include "flags.h"

#include "base/country_codes.h"

#include <lodepng.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <tuple>

namespace {

// Builds one cell per country code and copies the cells into a single atlas image. For each code,
// flag_cell first asks flag_picture for a decoded PNG cropped to its opaque part; if that comes
// back empty, it draws a fixed design for the empty code and for LAN, or a pattern chosen by a
// hash of the code. These hashed designs are settled once, in list order, and kept in a
// function-local static. The same list order fixes each cell's place in the atlas, so reordering
// the codes moves cells and can alter designs.
const uint32_t kPalette[] = {0xC8102E, 0xF4F4F4, 0x0A3A8C, 0x5AA0E0, 0x128A3C,
                             0xF2C318, 0x202020, 0xF08020, 0x7A1E2E, 0x0E8A8A};
// Must equal the number of entries in kPalette, because hashed values are reduced modulo this and
// then used as indices.
constexpr int kPaletteSize = 10;
// Cases 0 to 11 of paint_design plus its default, which draws pattern 12. Change the switch and
// this count together; a new count also alters h % kPatterns and so can move existing codes to
// other patterns.
constexpr int kPatterns = 13;

// Takes a palette index, not a colour: 1, 3 and 5 count as light, the rest as dark. Reordering
// kPalette means changing this test too.
bool light(int c) { return c == 1 || c == 5 || c == 3; }

// A pattern number and three kPalette indices. The ordering covers all four fields, which lets
// std::set recognise a design that is already taken.
struct Design {
  int pattern, c1, c2, c3;
  auto key() const { return std::tie(pattern, c1, c2, c3); }
  bool operator<(const Design& o) const { return key() < o.key(); }
};

// FNV-1a over the bytes, with the salt mixed into the starting value; salt 0 leaves the usual
// start. The closing shifts and multiply spread the bits further, since design_for cuts several
// small numbers out of one result.
uint32_t hash(const std::string& s, uint32_t salt) {
  uint32_t h = 2166136261u ^ salt * 16777619u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
  return h;
}

// Takes the pattern and colours from different bit positions of one hash, then repairs clashes in
// the order c2, c3. The c3 loop needs at most two steps, because only c1 and c2 are barred.
Design design_for(const std::string& code, uint32_t salt) {
  uint32_t h = hash(code, salt);
  Design d{int(h % kPatterns), int((h >> 4) % kPaletteSize), 0, 0};
  d.c2 = int((h >> 9) % kPaletteSize);
  d.c3 = int((h >> 14) % kPaletteSize);
  // Neighbouring fields differ, and at least one light and one dark colour meet.
  if (d.c2 == d.c1) d.c2 = (d.c2 + 3) % kPaletteSize;
  // Two dark colours turn c2 into 1, two light ones turn it dark. With c1 = c2 = 4, the line above
  // gives 7, also dark, so c2 ends as 1. The replacement has the opposite lightness to c1, so the
  // two cannot become equal again.
  if (light(d.c1) == light(d.c2)) d.c2 = light(d.c1) ? (d.c2 == 2 ? 0 : 2) : 1;
  while (d.c3 == d.c1 || d.c3 == d.c2) d.c3 = (d.c3 + 1) % kPaletteSize;
  return d;
}

// The design of every code, all different from each other.
const std::vector<std::pair<std::string, Design>>& designs() {
  // Built on the first call and reused afterwards. A code whose design is taken tries salts 1, 2
  // and so on until one is free, so the earlier code in the list keeps its salt 0 design.
  static const std::vector<std::pair<std::string, Design>> all = [] {
    std::vector<std::pair<std::string, Design>> out;
    std::set<Design> used;
    for (const std::string& code : assetgen_country_codes()) {
      uint32_t salt = 0;
      Design d = design_for(code, salt);
      while (used.count(d)) d = design_for(code, ++salt);
      used.insert(d);
      out.push_back({code, d});
    }
    return out;
  }();
  return all;
}

// Paints in layers: colour a over the whole cell, then b, then c on top. Sizes are fractions of
// the image, apart from a few thin lines given in pixels.
void paint_design(Image& img, const Design& d) {
  const float w = float(img.width), h = float(img.height);
  Colour a = rgb(kPalette[d.c1]), b = rgb(kPalette[d.c2]), c = rgb(kPalette[d.c3]);
  fill(img, a);
  switch (d.pattern) {
    case 0:  // horizontal tricolour
      fill_shape(img, rect(0, h / 3, w, 2 * h / 3), b);
      fill_shape(img, rect(0, 2 * h / 3, w, h), c);
      break;
    case 1:  // vertical tricolour
      fill_shape(img, rect(w / 3, 0, 2 * w / 3, h), b);
      fill_shape(img, rect(2 * w / 3, 0, w, h), c);
      break;
    case 2:  // two bands with a thin divider
      fill_shape(img, rect(0, h / 2, w, h), b);
      fill_shape(img, rect(0, h / 2 - 2, w, h / 2 + 2), c);
      break;
    case 3:  // hoist band
      fill_shape(img, rect(0, 0, w * 0.36f, h), b);
      fill_shape(img, circle(w * 0.18f, h / 2, h * 0.16f), c);
      break;
    case 4:  // nordic cross
      fill_shape(img, unite(rect(w * 0.28f, 0, w * 0.42f, h), rect(0, h * 0.39f, w, h * 0.61f)), b);
      fill_shape(img, unite(rect(w * 0.32f, 0, w * 0.38f, h), rect(0, h * 0.45f, w, h * 0.55f)), c);
      break;
    case 5:  // centred cross
      fill_shape(img, unite(rect(w * 0.42f, 0, w * 0.58f, h), rect(0, h * 0.38f, w, h * 0.62f)), b);
      break;
    case 6:  // saltire
      fill_shape(img, unite(segment(0, 0, w, h, h * 0.11f), segment(0, h, w, 0, h * 0.11f)), b);
      fill_shape(img, circle(w / 2, h / 2, h * 0.14f), c);
      break;
    case 7:  // disc
      fill_shape(img, circle(w / 2, h / 2, h * 0.3f), b);
      fill_shape(img, outline(circle(w / 2, h / 2, h * 0.3f), 1.5f), c);
      break;
    case 8:  // hoist triangle over two bands
      fill_shape(img, rect(0, h / 2, w, h), b);
      fill_shape(img, polygon({0, 0, w * 0.45f, h / 2, 0, h}), c);
      break;
    case 9:  // diagonal split
      fill_shape(img, polygon({w, 0, w, h, 0, h}), b);
      fill_shape(img, segment(0, h, w, 0, h * 0.07f), c);
      break;
    case 10:  // canton and stripes
      // Seven stripes: i = 1, 3, 5 are painted in b, while 0, 2, 4 and 6 keep the field colour.
      for (int i = 1; i < 7; i += 2) fill_shape(img, rect(0, h * i / 7, w, h * (i + 1) / 7), b);
      // 4/7 of the height makes the canton end exactly on a stripe boundary.
      fill_shape(img, rect(0, 0, w * 0.42f, h * 4 / 7), c);
      break;
    case 11:  // diamond
      fill_shape(img, polygon({w / 2, h * 0.1f, w * 0.9f, h / 2, w / 2, h * 0.9f, w * 0.1f, h / 2}), b);
      fill_shape(img, circle(w / 2, h / 2, h * 0.12f), c);
      break;
    default:  // bordered field
      fill_shape(img, rect(w * 0.1f, h * 0.14f, w * 0.9f, h * 0.86f), b);
      fill_shape(img, rect(w * 0.3f, h * 0.38f, w * 0.7f, h * 0.62f), c);
      break;
  }
}

void letter(Image& img, const std::string& text, const Font& bold, float px) {
  draw_text_centred(img, bold, text, img.width / 2.0f, img.height / 2.0f, px, rgb(0xFFFFFF), 2.2f, rgb(0x101010, 0.9f));
}

// The band is centred on the image border, so only its inner half, one pixel wide, falls inside
// the cell.
void frame(Image& img) { fill_shape(img, outline(rect(0, 0, float(img.width), float(img.height)), 1.0f), rgb(0, 0.45f)); }

// The flag itself inside a picture: the bounding box of its opaque pixels (the pictures have a
// transparent margin and a soft shadow around a rounded flag).
Image crop_to_flag(const std::vector<unsigned char>& rgba, int w, int h) {
  // Starts as an inverted box, so the first opaque pixel sets all four sides. If none is found, x1
  // stays -1 and the test below returns an empty image.
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (rgba[(size_t(y) * w + x) * 4 + 3] >= 250) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < x0) return {};
  // Both ends are inclusive, hence the + 1: opaque columns 10 to 309 give a width of 300.
  Image out(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = 0; y < out.height; y++)
    std::copy_n(&rgba[(size_t(y0 + y) * w + x0) * 4], size_t(out.width) * 4, out.px(0, y));
  return out;
}

}  // namespace

Image flag_picture(const std::string& code) {
  // Longer codes such as LAN stop here, before any file is looked up.
  if (code.empty() || code.size() > 2) return {};
  std::string file = code;
  // The cast matters because std::tolower is undefined for negative char values.
  for (char& c : file) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::vector<unsigned char> rgba;
  unsigned w = 0, h = 0;
  if (lodepng::decode(rgba, w, h, std::string(kFlagPictureDir) + "/" + file + ".png") != 0) return {};
  return crop_to_flag(rgba, int(w), int(h));
}

Image flag_cell(const std::string& code, const Font& bold) {
  Image img(kFlagCellW, kFlagCellH);
  const Image picture = flag_picture(code);
  if (picture.width > 0) {
    // Shows through where the cropped picture is still transparent, as at rounded corners.
    fill(img, rgb(0x3C3C3C));
    // Stretched to the full cell whatever the picture's own proportions; no lettering is added.
    draw_image(img, picture, 0, 0, kFlagCellW, kFlagCellH);
  } else if (code.empty()) {  // unknown country
    fill(img, rgb(0x5A5A5A));
    fill_shape(img, rect(4, 4, kFlagCellW - 4.0f, kFlagCellH - 4.0f, 3), rgb(0x787878));
    letter(img, "?", bold, 30);
  } else if (code == "LAN") {
    fill(img, rgb(0x14281E));
    const float pts[3][2] = {{14, 12}, {58, 12}, {36, 38}};
    for (int i = 0; i < 3; i++) {
      fill_shape(img, segment(pts[i][0], pts[i][1], pts[(i + 1) % 3][0], pts[(i + 1) % 3][1], 1.6f), rgb(0x50D080));
      fill_shape(img, circle(pts[i][0], pts[i][1], 5), rgb(0x80F0A8));
    }
    letter(img, "LAN", bold, 21);
  } else {
    // A code outside the list matches nothing here and gets only the lettering and the frame.
    for (const auto& [c, d] : designs())
      if (c == code) paint_design(img, d);
    letter(img, code, bold, 22);
  }
  frame(img);
  return img;
}

Image flag_atlas(const Font& bold) {
  Image atlas(kFlagAtlasSize, kFlagAtlasSize);
  // Copies the four channels as they are, without blending, so a cell replaces what was there,
  // transparency included.
  auto put = [&](const Image& cell, int x0, int y0) {
    for (int y = 0; y < cell.height; y++)
      for (int x = 0; x < cell.width; x++) std::copy_n(cell.px(x, y), 4, atlas.px(x0 + x, y0 + y));
  };
  // Index k becomes a column and a row: k = 15 lands at x = 72, y = 48. The unknown cell at y =
  // 960 is row 20, so the list has room for 20 × 14 = 280 codes before it would reach that cell.
  const auto& codes = assetgen_country_codes();
  for (size_t k = 0; k < codes.size(); k++)
    put(flag_cell(codes[k], bold), int(k % kFlagsPerRow) * kFlagCellW, int(k / kFlagsPerRow) * kFlagCellH);
  put(flag_cell("", bold), kFlagUnknownX, kFlagUnknownY);
  return atlas;
}

const std::vector<std::string>& assetgen_country_codes() {
  static const std::vector<std::string> codes(country_codes.begin(), country_codes.end());
  return codes;
}
