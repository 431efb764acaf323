// Drawing for the generated images: anti-aliased shapes from distance functions, blending and lettering.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assetgen.h"

// A straight-alpha colour, components 0 … 1.
struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};

// A colour from 0xRRGGBB and an alpha 0 … 1.
Colour rgb(uint32_t hex, float alpha = 1.0f);
// Linear mix of two colours.
Colour mix(Colour a, Colour b, float t);

// Signed distance in pixels from a point to a shape's edge, negative inside.
using Distance = std::function<float(float x, float y)>;

// Composites `c` with the given coverage over pixel (x, y), "source over".
void blend(Image& img, int x, int y, Colour c, float coverage = 1.0f);
// Sets every pixel to `c`.
void fill(Image& img, Colour c);
// Paints a shape with anti-aliased edges (one pixel wide), inside the rectangle [x0, x1) × [y0, y1).
void fill_shape(Image& img, const Distance& d, Colour c, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);
// Paints every pixel with the colour a function gives for its centre.
void shade(Image& img, const std::function<Colour(float x, float y)>& f);

// Distance functions of the basic shapes.
Distance circle(float cx, float cy, float r);
Distance rect(float x0, float y0, float x1, float y1, float radius = 0.0f);
Distance segment(float ax, float ay, float bx, float by, float half_width);
Distance polygon(std::vector<float> xy);  // any simple polygon, corners as x, y pairs
Distance unite(Distance a, Distance b);
Distance intersect(Distance a, Distance b);
Distance outline(Distance a, float half_width);  // a band along the edge

// A TrueType face read from a file (the DejaVu fonts of the system).
struct Font {
  std::vector<uint8_t> data;
  std::vector<uint8_t> info;  // the library's font record
  bool ok = false;
};

// Opens a font file; `ok` false when it cannot be read.
Font font_open(const std::string& path);
// Width in pixels of a text at a pixel height.
float text_width(const Font& f, const std::string& text, float px);
// Draws text with its top-left corner at (x, y), with an optional outline of `outline_px`.
void draw_text(Image& img, const Font& f, const std::string& text, float x, float y, float px, Colour c,
               float outline_px = 0.0f, Colour outline_colour = {0, 0, 0, 1});
// Draws text centred on (cx, cy).
void draw_text_centred(Image& img, const Font& f, const std::string& text, float cx, float cy, float px, Colour c,
                       float outline_px = 0.0f, Colour outline_colour = {0, 0, 0, 1});

// Copies `src` scaled (box filter / bilinear) into the rectangle at (x, y) of size w × h, blended.
void draw_image(Image& dst, const Image& src, int x, int y, int w, int h);

// A small deterministic random source.
struct Random {
  uint64_t state;
  explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint32_t next();
  float uniform();  // 0 … 1
  float signed_unit() { return uniform() * 2.0f - 1.0f; }
};
