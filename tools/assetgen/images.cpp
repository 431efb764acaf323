// The 29 images: HUD icons, gun sights, crosshair, markers, splash, UI icons, background tile, flag atlas.
#include <algorithm>
#include <cmath>
#include <limits>

#include "draw.h"
#include "flags.h"
#include "render.h"

#include <lodepng.h>

namespace {

// Draws each image in a function of its own and gathers them, with their output paths, into one
// list. Most drawing functions start with a new Image and paint from back to front, so the order
// of the calls decides what covers what. assetgen_images loads the font and the voxel models once
// and passes them to the drawings that take them. Random detail comes from fixed seeds, which
// keeps it the same from run to run. png_encode is separate and turns any finished Image into PNG
// bytes.
const Colour kInk = rgb(0x1A1A1A, 0.92f);
const Colour kWhite = rgb(0xF4F4F4);
const Colour kLight = rgb(0xD2D2D2);
const Colour kMid = rgb(0xA8A8A8);
const Colour kDark = rgb(0x787878);

// A light shape with a dark rim, so it reads on any background and takes any tint.
void icon(Image& img, const Distance& d, Colour c = kWhite, float rim = 3.0f) {
  // Subtracting from a signed distance moves the edge outward, so this paints the same shape grown
  // by `rim` pixels. It must come before the shape itself, which then leaves only the border
  // visible.
  fill_shape(img, [&](float x, float y) { return d(x, y) - rim; }, kInk);
  fill_shape(img, d, c);
}

Image health() {
  Image img(64, 64);
  icon(img, unite(rect(23, 7, 41, 57, 3), rect(7, 23, 57, 41, 3)));
  // A paler strip near the upper left edges of both arms, as if lit from there.
  fill_shape(img, unite(rect(27, 11, 31, 53, 1), rect(11, 27, 53, 31, 1)), rgb(0xFFFFFF, 0.7f));
  return img;
}

Image block_icon() {
  Image img(64, 64);
  auto top = polygon({32, 6, 58, 19, 32, 32, 6, 19});
  auto left = polygon({6, 19, 32, 32, 32, 59, 6, 46});
  auto right = polygon({32, 32, 58, 19, 58, 46, 32, 59});
  // The smallest of the three distances is the distance to their union, so one rim runs round the
  // whole block and no ink is laid between the faces.
  fill_shape(img, [&](float x, float y) { return std::min({top(x, y), left(x, y), right(x, y)}) - 3; }, kInk);
  fill_shape(img, top, kWhite);
  fill_shape(img, left, kMid);
  fill_shape(img, right, kDark);
  fill_shape(img, outline(top, 0.6f), rgb(0x303030, 0.6f));
  fill_shape(img, outline(left, 0.6f), rgb(0x303030, 0.6f));
  return img;
}

Image grenade_icon() {
  Image img(64, 64);
  auto body = unite(circle(30, 40, 17), rect(24, 14, 36, 24, 2));
  auto lever = segment(37, 17, 47, 34, 3);
  auto ring = outline(circle(17, 16, 6), 1.8f);
  // Joined before the call so that the rim follows the common silhouette; separate calls would
  // draw dark borders where the parts meet.
  icon(img, unite(unite(body, lever), ring));
  fill_shape(img, unite(rect(14, 39, 46, 41), rect(29, 25, 31, 56)), rgb(0x606060, 0.8f));
  fill_shape(img, circle(24, 34, 4), rgb(0xFFFFFF, 0.6f));
  return img;
}

// A cartridge standing upright: brass case, bullet tip; `w` wide with its bottom at `bottom`.
Distance cartridge(float cx, float bottom, float w, float case_h, float tip_h) {
  // y grows downward, so the top is the smaller value. For semi_ammo's first round (cx 16, bottom
  // 58, w 10, case 30, tip 18) the case spans x 11 to 21 and y 28 to 58, and the bullet ends at y
  // = 10. The polygon starts one pixel inside the case, so the union has no gap.
  float x0 = cx - w / 2, x1 = cx + w / 2, top = bottom - case_h;
  return unite(rect(x0, top, x1, bottom, 1.5f),
               polygon({x0 + 1, top + 1, cx - w * 0.15f, top - tip_h, cx + w * 0.15f, top - tip_h, x1 - 1, top + 1}));
}

Image semi_ammo() {
  Image img(64, 64);
  for (int i = 0; i < 3; i++) {
    float cx = 16 + i * 16;
    icon(img, cartridge(cx, 58, 10, 30, 18), kWhite, 2.5f);
    fill_shape(img, rect(cx - 5, 22, cx + 5, 24), rgb(0x505050, 0.8f));
    fill_shape(img, rect(cx - 5, 52, cx + 5, 54), rgb(0x505050, 0.8f));
  }
  return img;
}

Image smg_ammo() {
  Image img(64, 64);
  // The magazine goes first; the cartridges end at y = 24, two pixels below its top edge, and so
  // appear to sit in it.
  auto mag = polygon({18, 22, 42, 22, 50, 60, 28, 60});
  icon(img, mag, kLight);
  for (int i = 0; i < 2; i++) icon(img, cartridge(24 + i * 12, 24, 9, 10, 10), kWhite, 2.0f);
  fill_shape(img, polygon({22, 30, 38, 30, 40, 34, 23, 34}), rgb(0x505050, 0.7f));
  fill_shape(img, polygon({25, 44, 42, 44, 44, 48, 26, 48}), rgb(0x505050, 0.7f));
  return img;
}

Image shotgun_ammo() {
  Image img(64, 64);
  for (int i = 0; i < 2; i++) {
    float cx = 21 + i * 22;
    icon(img, rect(cx - 8, 8, cx + 8, 58, 3), kWhite);
    fill_shape(img, rect(cx - 8, 45, cx + 8, 58, 2), kMid);
    fill_shape(img, rect(cx - 8, 45, cx + 8, 47), rgb(0x404040, 0.8f));
    for (int k = 0; k < 4; k++) fill_shape(img, rect(cx - 6 + k * 4, 12, cx - 5 + k * 4, 42), rgb(0x808080, 0.5f));
  }
  return img;
}

// Full-screen sights: black beyond the glass, transparent inside.
Image rifle_sight() {
  // The glass has a radius of about 471 pixels around the centre at 512.
  const float n = 1024, c = n / 2, r = n * 0.46f;
  Image img(1024, 1024);
  // Sets every pixel, so it has to run before the lines and dots are painted.
  shade(img, [&](float x, float y) {
    float d = std::hypot(x - c, y - c);
    if (d > r + 1) return rgb(0x000000);
    // Falls from 1 to 0 across the two pixels around the rim, which smooths the step to solid
    // black.
    float edge = std::clamp((r + 1 - d) / 2.0f, 0.0f, 1.0f);
    // Darkening starts at 78% of the radius. Halfway to the rim the value is 0.5, and squaring
    // gives an alpha of 0.25 × 0.75 = 0.19, so it builds up slowly before reaching 0.75 at the
    // rim.
    float vignette = std::clamp((d - r * 0.78f) / (r * 0.22f), 0.0f, 1.0f);
    return Colour{0.02f, 0.03f, 0.04f, std::max(1 - edge, vignette * vignette * 0.75f)};
  });
  Colour line = rgb(0x080808, 0.95f);
  fill_shape(img, rect(c - r, c - 1.5f, c + r, c + 1.5f), line);
  fill_shape(img, rect(c - 1.5f, c - r, c + 1.5f, c + r), line);
  for (float s : {-1.0f, 1.0f}) {  // thick outer posts
    // Each post starts 0.35 r from the centre and is r long, so its outer end lies past the rim,
    // in the black area.
    fill_shape(img, rect(c + s * r * 0.35f - (s > 0 ? 0 : r), c - 6, c + s * r * 0.35f + (s > 0 ? r : 0), c + 6), line);
    // Only the lower vertical post is drawn; above the centre there is just the thin line.
    if (s > 0) fill_shape(img, rect(c - 6, c + r * 0.35f, c + 6, c + r), line);
  }
  // Dots at 36, 72, 108 and 144 pixels, all short of the posts, which begin at about 165.
  for (int k = 1; k <= 4; k++)
    for (float s : {-1.0f, 1.0f}) {
      fill_shape(img, circle(c + s * k * 36, c, 4.5f), line);
      fill_shape(img, circle(c, c + s * k * 36, 4.5f), line);
    }
  fill_shape(img, circle(c, c, 2.5f), rgb(0xE02020, 0.9f));
  return img;
}

Image smg_sight() {
  const float n = 1024, c = n / 2;
  Image img(1024, 1024);
  // Reaches 330 pixels above the centre but 360 below it, so the window is not vertically centred.
  auto window = rect(c - 440, c - 330, c + 440, c + 360, 70);
  shade(img, [&](float x, float y) {
    float d = window(x, y);
    if (d > 1) return rgb(0x000000);
    // Rises from 0 at 24 pixels inside the edge to 1 at the edge; 12 pixels inside, it is 0.5 and
    // the alpha 0.475.
    float body = std::clamp(d + 24, 0.0f, 24.0f) / 24.0f;  // a dark frame just inside the window
    // Coverage of the opening: full from half a pixel inside, none from half a pixel outside.
    float in = std::clamp(0.5f - d, 0.0f, 1.0f);
    return Colour{0.08f, 0.085f, 0.09f, std::max(1 - in, body * 0.95f)};
  });
  fill_shape(img, outline(circle(c, c, 120), 2.5f), rgb(0xFF3020, 0.75f));
  fill_shape(img, circle(c, c, 16), rgb(0xFF3020, 0.25f));
  fill_shape(img, circle(c, c, 6), rgb(0xFF4030, 0.95f));
  // Four ticks a quarter turn apart. They start at 130 pixels, clear of the ring, whose outer edge
  // is at 122.5.
  for (float a = 0; a < 4; a++) {
    float dx = std::cos(a * float(M_PI) / 2), dy = std::sin(a * float(M_PI) / 2);
    fill_shape(img, segment(c + dx * 130, c + dy * 130, c + dx * 160, c + dy * 160, 2.5f), rgb(0xFF3020, 0.75f));
  }
  return img;
}

Image shotgun_sight() {
  const float n = 1024, c = n / 2;
  Image img(1024, 1024);
  // A ghost ring over the rib of the barrel, the bead in the middle; the world shows all around.
  shade(img, [&](float x, float y) {
    // Distance as a share of half the image width: 1 at the middle of each side, about 1.41 in the
    // corners. The alpha is therefore 0 up to 0.55, 0.405 at the middle of a side and capped at
    // 0.45 further out.
    float d = std::hypot(x - c, y - c) / (n * 0.5f);
    return Colour{0, 0, 0, std::clamp((d - 0.55f) * 0.9f, 0.0f, 0.45f)};
  });
  // The half width of 22 makes the ring run from radius 128 to 172; the next line adds a thin
  // lighter band along its middle.
  fill_shape(img, outline(circle(c, c, 150), 22), rgb(0x202224, 0.97f));
  fill_shape(img, outline(circle(c, c, 150), 3), rgb(0x50545a, 0.9f));
  // Narrows from 68 pixels at the bottom of the image to 18 just below the centre, which suggests
  // a barrel seen from behind. Painted after the ring, it crosses the ring's lower part.
  auto rib = polygon({c - 34, n, c - 9, c + 12, c + 9, c + 12, c + 34, n});
  fill_shape(img, rib, rgb(0x1A1B1D));
  fill_shape(img, polygon({c - 4, c + 14, c + 4, c + 14, c + 14, n, c - 14, n}), rgb(0x2C2E31));
  // Reaches down to c + 13 and so covers the end of the rib at c + 12.
  fill_shape(img, circle(c, c + 4, 9), rgb(0xE8C050));
  fill_shape(img, circle(c - 2.5f, c + 1.5f, 3), rgb(0xFFF0C0, 0.9f));
  return img;
}

Image white() {
  Image img(16, 16);
  fill(img, rgb(0xFFFFFF));
  return img;
}

Image target() {
  Image img(16, 16);
  // The arms stop at 6 and start again at 10. The one-pixel rim takes part of that gap and leaves
  // the middle 2 × 2 pixels clear.
  auto arms = unite(unite(rect(7, 0, 9, 6), rect(7, 10, 9, 16)), unite(rect(0, 7, 6, 9), rect(10, 7, 16, 9)));
  fill_shape(img, [&](float x, float y) { return arms(x, y) - 1; }, rgb(0x000000, 0.7f));
  fill_shape(img, arms, rgb(0xFFFFFF));
  return img;
}

// The damage indicator: a red arc at the top (the source's direction when the angle is 0).
Image indicator() {
  const float c = 128;
  Image img(256, 256);
  shade(img, [&](float x, float y) {
    float dx = x - c, dy = y - c, d = std::hypot(dx, dy);
    // The arguments are swapped and y negated, so that 0 points up and positive angles lie to the
    // right.
    float ang = std::atan2(dx, -dy);  // 0 straight up
    // Full at the top and gone at 0.85 radians, about 49 degrees, to either side.
    float spread = std::clamp(1.0f - std::fabs(ang) / 0.85f, 0.0f, 1.0f);
    float band = std::clamp(1.0f - std::fabs(d - 100) / 22.0f, 0.0f, 1.0f);
    // The root keeps the arc strong for longer: at half the spread it gives 0.71 instead of 0.5.
    // The band factor fades it over 22 pixels on both sides of radius 100.
    float a = std::sqrt(spread) * band;
    return Colour{0.95f, 0.1f, 0.08f, a * 0.9f};
  });
  fill_shape(img, polygon({128, 6, 116, 24, 140, 24}), rgb(0xFF3020, 0.9f));
  return img;
}

Image player_marker() {
  Image img(32, 32);
  // The third corner, (16, 22), lies above the two at y = 28 and cuts the notch into the arrow's
  // tail.
  icon(img, polygon({16, 3, 28, 28, 16, 22, 4, 28}), kWhite, 2.0f);
  return img;
}

Image medical_marker() {
  Image img(32, 32);
  icon(img, unite(rect(12, 5, 20, 27, 1), rect(5, 12, 27, 20, 1)), kWhite, 1.5f);
  return img;
}

Image intel_marker() {
  Image img(32, 32);
  auto handle = outline(rect(11, 5, 21, 13, 3), 1.5f);
  // The intersection keeps only the part of the handle above y = 11. The case starts at y = 10, so
  // the two overlap by a pixel.
  icon(img, unite(rect(4, 10, 28, 28, 3), intersect(handle, rect(0, 0, 32, 11))), kWhite, 1.8f);
  fill_shape(img, rect(4, 17, 28, 19), rgb(0x404040, 0.8f));
  fill_shape(img, rect(14, 15, 18, 21, 1), rgb(0x404040, 0.9f));
  return img;
}

Image command_marker() {
  Image img(32, 32);
  auto pole = rect(7, 3, 10, 29, 1);
  auto flag = polygon({10, 4, 27, 9, 10, 16});
  auto base = rect(4, 26, 16, 30, 1);
  icon(img, unite(unite(pole, flag), base), kWhite, 1.8f);
  return img;
}

Image tracer_marker() {
  Image img(32, 32);
  shade(img, [&](float x, float y) {
    float t = std::clamp((y - 2) / 28.0f, 0.0f, 1.0f);  // hot at the top (the heading), fading tail
    // Half the width of the streak: 2.2 pixels at the head, narrowing to 0.88 at the tail.
    float w = 2.2f * (1 - t * 0.6f);
    // The clamp softens the sides and the second factor fades the tail. At y = 16, t is 0.5 and w
    // is 1.54, so the columns beside the centre line get 1 × 0.575. The last factor cuts the
    // streak off outside y 2 to 30.
    float a = std::clamp(w - std::fabs(x - 16), 0.0f, 1.0f) * (1 - t * 0.85f) * (y > 2 && y < 30 ? 1.0f : 0.0f);
    Colour c = mix(rgb(0xFFFFD0), rgb(0xFF8020), t);
    c.a = a;
    return c;
  });
  return img;
}

// Server browser icons: white on transparent, tinted by the kit's colour.
Image arrows_icon(int n, float line) {
  Image img(n, n);
  float c = n / 2.0f, r = n * 0.32f;
  auto ring = intersect(outline(circle(c, c, r), line), [=](float x, float y) {
    float a = std::atan2(y - c, x - c);
    // Adding a full turn makes the angle positive, and the remainder by half a turn folds both
    // halves together. This opens two gaps of 0.45 radians, starting at the right and at the left
    // of the ring. The result tells only which side a point is on; it is not a distance in pixels.
    return (std::fmod(a + 2 * float(M_PI), float(M_PI)) < 0.45f) ? 1.0f : -1.0f;
  });
  auto head = [&](float s) {
    // For s = 1 the head sits at the right and points down; for s = -1 it sits at the left and
    // points up. Both therefore follow the ring clockwise, and each head covers the gap that
    // starts at its base.
    float ax = c + s * r, ay = c;
    return polygon({ax - s * line * 2.6f, ay - s * 0.3f * line, ax + s * line * 2.6f, ay - s * 0.3f * line, ax,
                    ay + s * line * 3.0f});
  };
  auto shape = unite(ring, unite(head(1), head(-1)));
  fill_shape(img, [&](float x, float y) { return shape(x, y) - n / 32.0f; }, rgb(0x000000, 0.5f));
  fill_shape(img, shape, kWhite);
  return img;
}

Image join_icon() {
  Image img(32, 32);
  // The shaft runs two pixels into the head, so no seam shows between them.
  auto arrow = unite(rect(4, 13, 17, 19, 1), polygon({15, 6, 27, 16, 15, 26}));
  fill_shape(img, [&](float x, float y) { return arrow(x, y) - 1; }, rgb(0x000000, 0.5f));
  fill_shape(img, arrow, kWhite);
  return img;
}

Image input_box() {
  Image img(32, 32);
  fill_shape(img, rect(1, 1, 31, 31, 3), rgb(0x101010, 0.8f));
  fill_shape(img, outline(rect(1, 1, 31, 31, 3), 0.8f), rgb(0x808080));
  return img;
}

Image box_icon(bool checked) {
  Image img(32, 32);
  fill_shape(img, outline(rect(4, 4, 28, 28, 3), 1.5f), kWhite);
  if (checked) {
    auto tick = unite(segment(9, 16, 14, 22, 2.5f), segment(14, 22, 24, 9, 2.5f));
    fill_shape(img, tick, kWhite);
  }
  return img;
}

Image check_icon() {
  Image img(32, 32);
  // The two strokes share the point (13, 24), which joins them into one tick.
  auto tick = unite(segment(6, 17, 13, 24, 3.2f), segment(13, 24, 26, 8, 3.2f));
  fill_shape(img, tick, kWhite);
  return img;
}

Image triangle_icon(bool down) {
  Image img(32, 32);
  // Points down for the expanded state and right for the collapsed one.
  auto tri = down ? polygon({7, 11, 25, 11, 16, 23}) : polygon({11, 7, 23, 16, 11, 25});
  fill_shape(img, tri, kWhite);
  return img;
}

Image alert_icon(const Font& bold) {
  Image img(64, 64);
  auto tri = polygon({32, 5, 60, 56, 4, 56});
  fill_shape(img, [&](float x, float y) { return tri(x, y) - 2.5f; }, kInk);
  fill_shape(img, tri, rgb(0xF2C230));
  fill_shape(img, unite(rect(29, 20, 35, 42, 2.5f), circle(32, 49, 3.5f)), rgb(0x202020));
  (void)bold;
  return img;
}

// A seamless 512 × 512 tile of bevelled blocks in slate tones with faint grain.
Image background() {
  Image img(512, 512);
  Random rnd(7);
  // 16 cells of 32 pixels fill the 512-pixel tile, which keeps the indices into shadeof within 0
  // to 15. Cell size, array size and image size have to change together.
  const int cell = 32;
  float shadeof[16][16];
  for (auto& row : shadeof)
    for (float& v : row) v = rnd.uniform();
  shade(img, [&](float x, float y) {
    int cx = int(x) / cell, cy = int(y) / cell;
    float fx = std::fmod(x, float(cell)), fy = std::fmod(y, float(cell));
    float v = 0.32f + 0.16f * shadeof[cy][cx];
    // Samples are taken at pixel centres, so this lights the offsets 0.5 and 1.5, and the next
    // line shades 30.5 and 31.5: two pixels on each side.
    if (fx < 2 || fy < 2) v += 0.12f;                   // lit edges
    if (fx > cell - 2.5f || fy > cell - 2.5f) v -= 0.14f;  // shaded edges
    float grain = 0.03f * std::sin(x * 0.9f + 3 * std::sin(y * 0.21f)) * std::sin(y * 1.3f);
    v += grain;
    // The unequal factors give the blue tint. v stays between about 0.15 and 0.63, so no channel
    // leaves 0 to 1 and no clamp is needed.
    return Colour{v * 0.82f, v * 0.9f, v * 1.05f, 1};
  });
  return img;
}

// The splash shown while a map loads: a voxel island at dusk with two soldiers and the title.
Image splash(const Font& bold, const std::vector<VoxelModel>& models) {
  const int w = 1024, h = 768;
  Image img(w, h);
  shade(img, [&](float, float y) {
    float t = y / h;
    // The sky reaches its lighter blue at t = 0.625, while the warm tone sets in at 0.45 and grows
    // to just over half strength at the bottom.
    return mix(mix(rgb(0x1E3C72), rgb(0x6FA8DC), std::min(1.0f, t * 1.6f)), rgb(0xF4C78A), std::max(0.0f, t - 0.45f));
  });
  // Island terrain as one voxel model.
  VoxelModel land("land", 72, 72, 22);
  Random rnd(11);
  for (int x = 0; x < land.sx; x++)
    for (int y = 0; y < land.sy; y++) {
      float dx = (x - 36) / 36.0f, dy = (y - 36) / 36.0f;
      float r = std::sqrt(dx * dx + dy * dy);
      // A dome, 14 high in the middle and 0 at radius 1, plus waves adding at most 5. In the
      // corners it is negative, so no land is placed there and only the water loop below fills the
      // column.
      float height = 14 * (1 - r * r) + 3 * std::sin(x * 0.21f) * std::cos(y * 0.17f) + 2 * std::sin((x + y) * 0.11f);
      int top = int(height);
      for (int k = 0; k <= std::min(top, land.sz - 1); k++) {
        // From the bottom up: earth, two layers of darker green, then grass on top. Columns with a
        // top below 6 are sand from two layers under the top upward.
        uint32_t c = k < top - 2 ? 0x7A5A3C : (top < 6 ? 0xD8C890 : (k == top ? 0x4E9A38 : 0x3E7E2C));
        // Adds 0, 1 or 2 small brightness steps; the largest gives 0x56A640, so no channel carries
        // into the next. The random numbers are drawn only for grass tops, so changing the terrain
        // also shifts the sequence that places the trees.
        if (k == top && top >= 6) c += (rnd.next() % 3) * 0x040604;
        if (top > 15 && k == top) c = 0x9A9A90;
        land.set(x, y, k, int32_t(c));
      }
      // Fills low columns with water up to level 4; land whose top is 4 or more is left alone.
      for (int k = std::max(0, top + 1); k <= 4; k++) land.set(x, y, k, 0x2E6EB0);
    }
  for (int t = 0; t < 9; t++) {  // trees
    // Positions run from 14 to 57, so a crown reaching two cells sideways stays within the 72-cell
    // model.
    int tx = 14 + int(rnd.next() % 44), ty = 14 + int(rnd.next() % 44), base = 0;
    while (base < land.sz && land.solid(tx, ty, base)) base++;
    // base is the first free cell above the ground. Below 7 the ground is sand or water, so no
    // tree is placed.
    if (base < 7) continue;
    for (int k = base; k < base + 4; k++) land.set(tx, ty, k, 0x5C3A1E);
    // The sum limit shrinks the crown as dk rises: at dk = 2 only the centre and its four
    // neighbours remain.
    for (int dx = -2; dx <= 2; dx++)
      for (int dy = -2; dy <= 2; dy++)
        for (int dk = 0; dk < 3; dk++)
          if (std::abs(dx) + std::abs(dy) + dk < 4) land.set(tx + dx, ty + dy, base + 4 + dk, 0x2E6A24);
  }
  // Starts at the largest float, so that anything drawn counts as nearer than the empty
  // background.
  std::vector<float> depth(size_t(w) * h, std::numeric_limits<float>::max());
  RenderView view;
  view.yaw_deg = 35, view.pitch_deg = 32, view.zoom = 8.5f;
  view.centre_x = 36, view.centre_y = 36, view.centre_h = 6;
  view.screen_x = w * 0.5f, view.screen_y = h * 0.62f;
  render_voxels(land, view, img, depth);
  // Two soldiers in the foreground, one of each team colour.
  VoxelModel fig = assemble_figure(models, "semi", false);
  VoxelModel fig2 = assemble_figure(models, "spade", false);
  for (int i = 0; i < 2; i++) {
    // A new depth buffer for each soldier, so the island's depths cannot hide any part of the
    // figure.
    std::vector<float> d2(size_t(w) * h, std::numeric_limits<float>::max());
    RenderView v;
    v.yaw_deg = i == 0 ? 210 : 140, v.pitch_deg = 12, v.zoom = 7.0f;
    v.centre_x = fig.sx / 2.0f, v.centre_y = fig.sy / 2.0f, v.centre_h = fig.sz / 2.0f;
    v.screen_x = i == 0 ? w * 0.2f : w * 0.82f, v.screen_y = h * 0.7f;
    v.team_rgb = i == 0 ? 0x2F5FD0 : 0x3FA83A;
    render_voxels(i == 0 ? fig : fig2, v, img, d2);
  }
  // The lettering comes last and so lies over the sky, the island and the soldiers.
  draw_text_centred(img, bold, "COBALITE", w / 2.0f, h * 0.16f, 150, rgb(0xFFF6E0), 6, rgb(0x1A1410, 0.85f));
  draw_text_centred(img, bold, "DIG  BUILD  FIGHT", w / 2.0f, h * 0.29f, 34, rgb(0xFFE080), 3, rgb(0x1A1410, 0.8f));
  return img;
}

}  // namespace

// Passes the pixels to lodepng as 8-bit RGBA, so the buffer must hold width × height × 4 bytes. An
// encoding error gives an empty vector, which assetgen_write_icons reports as a failed write.
std::vector<uint8_t> png_encode(const Image& image) {
  unsigned char* out = nullptr;
  size_t size = 0;
  unsigned err = lodepng_encode32(&out, &size, image.rgba.data(), unsigned(image.width), unsigned(image.height));
  std::vector<uint8_t> bytes;
  if (!err && out) bytes.assign(out, out + size);
  // lodepng's C interface allocates the buffer and leaves it to the caller. The bytes are copied
  // out first, and free accepts the null pointer left by a failure.
  free(out);
  return bytes;
}

std::vector<NamedImage> assetgen_images(const std::string& font_dir) {
  Font bold = font_open(font_dir + "/DejaVuSans-Bold.ttf");
  std::vector<VoxelModel> models = assetgen_models();
  std::vector<NamedImage> out;
  // Takes the image by value and moves it into the list, so the pixels of a freshly drawn image
  // are not copied again.
  auto add = [&](const char* path, Image img) { out.push_back({path, std::move(img)}); };
  add("png/splash.png", splash(bold, models));
  add("png/health.png", health());
  add("png/block.png", block_icon());
  add("png/grenade.png", grenade_icon());
  add("png/semiammo.png", semi_ammo());
  add("png/smgammo.png", smg_ammo());
  add("png/shotgunammo.png", shotgun_ammo());
  add("png/semi.png", rifle_sight());
  add("png/smg.png", smg_sight());
  add("png/shotgun.png", shotgun_sight());
  add("png/white.png", white());
  add("png/target.png", target());
  add("png/indicator.png", indicator());
  add("png/player.png", player_marker());
  add("png/medical.png", medical_marker());
  add("png/intel.png", intel_marker());
  add("png/command.png", command_marker());
  add("png/tracer.png", tracer_marker());
  add("png/ui/wait.png", arrows_icon(64, 5.0f));
  add("png/ui/join.png", join_icon());
  add("png/ui/reload.png", arrows_icon(32, 2.5f));
  add("png/ui/bg.png", background());
  add("png/ui/input.png", input_box());
  add("png/ui/box_empty.png", box_icon(false));
  add("png/ui/box_check.png", check_icon());
  add("png/ui/collapsed.png", triangle_icon(false));
  add("png/ui/expanded.png", triangle_icon(true));
  add("png/ui/flags.png", flag_atlas(bold));
  add("png/ui/alert.png", alert_icon(bold));
  return out;
}
