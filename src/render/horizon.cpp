#include "render/horizon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr float box_side = 16.0f;
constexpr float two_pi = 6.28318531f;
// Directions around the eye: the horizon keeps, per sector, the steepest sight line known to end
// in solid ground.
constexpr int sectors = 4096;
constexpr float sector_width = two_pi / float(sectors);
// A box this close to the eye spans too wide a view to be told apart by direction.
constexpr float nearest_usable = 1.0f;
// Sight lines this much steeper than the horizon are not trusted to it (rounding).
constexpr float slope_margin = 1e-3f;

// Where a box lies seen from above the eye: its horizontal distances (nearest point and farthest
// corner) and the directions its corners span, as absolute angles lo ≤ hi.
struct box_view {
  float near = 0, far = 0;
  float lo = 0, hi = 0;
  bool usable = false;
};

float wrap_angle(float a) {
  while (a > 3.14159265f) a -= two_pi;
  while (a <= -3.14159265f) a += two_pi;
  return a;
}

box_view view_of(const horizon_box& b, const glm::vec3& eye) {
  box_view v;
  const float dx = std::max({b.x - eye.x, 0.0f, eye.x - (b.x + box_side)});
  const float dz = std::max({b.z - eye.z, 0.0f, eye.z - (b.z + box_side)});
  v.near = std::sqrt(dx * dx + dz * dz);
  const float centre = std::atan2(b.z + box_side / 2 - eye.z, b.x + box_side / 2 - eye.x);
  v.lo = std::numeric_limits<float>::max();
  v.hi = -v.lo;
  for (int corner = 0; corner < 4; ++corner) {
    const float cx = b.x + box_side * float(corner & 1) - eye.x, cz = b.z + box_side * float(corner >> 1) - eye.z;
    v.far = std::max(v.far, std::sqrt(cx * cx + cz * cz));
    const float turn = wrap_angle(std::atan2(cz, cx) - centre);
    v.lo = std::min(v.lo, centre + turn);
    v.hi = std::max(v.hi, centre + turn);
  }
  v.usable = v.near >= nearest_usable;
  return v;
}

int sector_of(int index) { return ((index % sectors) + sectors) % sectors; }

// The steepest sight line (height per horizontal distance) that ends in the box's solid ground on
// every direction the box spans: below the ground's top the line enters the ground at most `far`
// away, above it the line is under the top by `near` at the latest.
float ground_slope(const horizon_box& b, const box_view& v, float eye_height) {
  const float rise = float(b.solid_height) - eye_height;
  return rise >= 0 ? rise / v.far : rise / v.near;
}

// The steepest sight line from the eye to any point of the box.
float box_slope(const horizon_box& b, const box_view& v, float eye_height) {
  const float rise = float(b.max_height) - eye_height;
  return rise >= 0 ? rise / v.near : rise / v.far;
}

}  // namespace

std::vector<std::uint8_t> horizon_hidden(const std::vector<horizon_box>& boxes, const glm::vec3& eye) {
  std::vector<std::uint8_t> hidden(boxes.size(), 0);
  std::vector<box_view> views(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) views[i] = view_of(boxes[i], eye);
  std::vector<size_t> by_far(boxes.size()), by_near(boxes.size());
  std::iota(by_far.begin(), by_far.end(), size_t{0});
  std::iota(by_near.begin(), by_near.end(), size_t{0});
  std::sort(by_far.begin(), by_far.end(), [&](size_t a, size_t b) { return views[a].far < views[b].far; });
  std::sort(by_near.begin(), by_near.end(), [&](size_t a, size_t b) { return views[a].near < views[b].near; });
  std::array<float, sectors> horizon;
  horizon.fill(-std::numeric_limits<float>::infinity());
  size_t next_ground = 0;
  for (size_t i : by_near) {
    const box_view& v = views[i];
    // Ground joins the horizon once it lies wholly nearer than the box tested next.
    for (; next_ground < by_far.size() && views[by_far[next_ground]].far <= v.near; ++next_ground) {
      const size_t g = by_far[next_ground];
      const box_view& gv = views[g];
      if (!gv.usable || boxes[g].solid_height <= 0) continue;
      const float slope = ground_slope(boxes[g], gv, eye.y);
      // Only the sectors the ground spans whole.
      const int first = int(std::ceil(gv.lo / sector_width)), end = int(std::floor(gv.hi / sector_width));
      for (int s = first; s < end; ++s) {
        float& h = horizon[size_t(sector_of(s))];
        h = std::max(h, slope);
      }
    }
    if (!v.usable) continue;
    const float slope = box_slope(boxes[i], v, eye.y) + slope_margin;
    const int first = int(std::floor(v.lo / sector_width)), last = int(std::floor(v.hi / sector_width));
    bool covered = true;
    for (int s = first; s <= last && covered; ++s) covered = slope <= horizon[size_t(sector_of(s))];
    hidden[i] = covered;
  }
  return hidden;
}
