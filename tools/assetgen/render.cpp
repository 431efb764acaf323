// Software voxel projection for the preview sheet and the splash picture, and the assembled player figure.
#include <algorithm>
#include <cmath>
#include <limits>

#include "draw.h"
#include "render.h"

namespace {

// Projects a voxel model onto an image by drawing its visible cube faces as depth-tested
// triangles, and builds a player figure by copying part models into one finer grid.
// assetgen_render_model() picks a view that fits the model and hands it with a fresh depth buffer
// to render_voxels(), which culls and shades the faces and passes them to triangle(). The depth
// buffer belongs to the caller, who has to fill it with large values before the first draw.
// assemble_figure() places its parts through stamp() and returns an ordinary VoxelModel.
struct Vec3 {
  float x, y, h;
};

// Fills one triangle into colour and depth buffers with per-pixel depth.
void triangle(Image& img, std::vector<float>& depth, const float (&sx)[3], const float (&sy)[3], const float (&sd)[3],
              const uint8_t (&c)[4]) {
  // Twice the signed area. Dividing by it below cancels the sign, so either winding fills; near
  // zero the triangle is edge-on and the division would blow up.
  float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  if (std::fabs(area) < 1e-6f) return;
  int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
  int x1 = std::min(img.width - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
  int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
  int y1 = std::min(img.height - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      float px = x + 0.5f, py = y + 0.5f;
      float w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
      float w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
      float w2 = 1 - w0 - w1;
      // The small negative tolerance lets pixel centres on the diagonal shared by a face's two
      // triangles pass in spite of rounding, so no pinholes open there.
      const float eps = -1e-4f;
      if (w0 < eps || w1 < eps || w2 < eps) continue;
      float d = w0 * sd[0] + w1 * sd[1] + w2 * sd[2];
      float& z = depth[size_t(y) * img.width + x];
      // Smaller depth is nearer, and on a tie the pixel drawn first stays.
      if (d >= z) continue;
      z = d;
      uint8_t* p = img.px(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = c[3];
    }
}

}  // namespace

// `depth` must hold img.width * img.height floats, since triangle() indexes it unchecked.
void render_voxels(const VoxelModel& m, const RenderView& view, Image& img, std::vector<float>& depth) {
  const float yaw = view.yaw_deg * float(M_PI) / 180.0f, pitch = view.pitch_deg * float(M_PI) / 180.0f;
  const float cy = std::cos(yaw), syw = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  auto project = [&](Vec3 p, float& X, float& Y, float& D) {
    float x = p.x - view.centre_x, y = p.y - view.centre_y, h = p.h - view.centre_h;
    float xr = x * cy - y * syw, yr = x * syw + y * cy;
    X = view.screen_x + xr * view.zoom;
    Y = view.screen_y - (yr * sp + h * cp) * view.zoom;
    // Depth grows away from the viewer. At yaw and pitch 0, D = y, a look along +y; at pitch 90, D
    // = -h, a look straight down.
    D = yr * cp - h * sp;
  };
  // Face corners (unit cube, in x, y, h) and outward directions, in face-mask order.
  struct FaceDef {
    uint8_t bit;
    Vec3 n;
    Vec3 c[4];
    float factor;
  };
  // The corners run around each face's outline, because the quad is split along the diagonal from
  // corner 0 to corner 2.
  static const FaceDef faces[6] = {
      {KV6_FACE_TOP, {0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 1.0f},
      {KV6_FACE_BOTTOM, {0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, 0.6f},
      {KV6_FACE_NEG_Y, {0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, 0.95f},
      {KV6_FACE_POS_Y, {0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, 0.9f},
      {KV6_FACE_NEG_X, {-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, 0.85f},
      {KV6_FACE_POS_X, {1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, 0.8f},
  };
  // View direction in model axes: faces whose normal points against it are visible.
  const Vec3 towards_viewer{-cp * syw, -cp * cy, sp};
  for (int x = 0; x < m.sx; x++)
    for (int y = 0; y < m.sy; y++)
      for (int h = 0; h < m.sz; h++) {
        uint8_t mask = kv6_face_mask(m, x, y, h);
        if (!mask) continue;
        int32_t colour = m.at(x, y, h);
        uint32_t c = colour == kVoxelTeam ? view.team_rgb : uint32_t(colour);
        for (const FaceDef& f : faces) {
          if (!(mask & f.bit)) continue;
          // towards_viewer is the direction in which project()'s D falls fastest, so a change to
          // the depth formula has to be made there too.
          if (f.n.x * towards_viewer.x + f.n.y * towards_viewer.y + f.n.h * towards_viewer.h <= 0) continue;
          float X[4], Y[4], D[4];
          for (int k = 0; k < 4; k++)
            project({x + f.c[k].x, y + f.c[k].y, h + f.c[k].h}, X[k], Y[k], D[k]);
          // A top face gets 1.0 * (0.8 + 0.2 * 0.8) = 0.96, while a +x face points away from the
          // light and gets 0.8 * 0.8 = 0.64.
          float light = f.factor * (0.8f + 0.2f * std::max(0.0f, f.n.x * -0.3f + f.n.y * -0.5f + f.n.h * 0.8f));
          uint8_t col[4] = {uint8_t(std::min(255.0f, ((c >> 16) & 255) * light)),
                            uint8_t(std::min(255.0f, ((c >> 8) & 255) * light)),
                            uint8_t(std::min(255.0f, (c & 255) * light)), 255};
          triangle(img, depth, {X[0], X[1], X[2]}, {Y[0], Y[1], Y[2]}, {D[0], D[1], D[2]}, col);
          triangle(img, depth, {X[0], X[2], X[3]}, {Y[0], Y[2], Y[3]}, {D[0], D[2], D[3]}, col);
        }
      }
}

Image assetgen_render_model(const VoxelModel& m, float yaw_deg, float pitch_deg, int w, int h) {
  Image img(w, h);
  std::vector<float> depth(size_t(w) * h, std::numeric_limits<float>::max());
  RenderView view;
  view.yaw_deg = yaw_deg;
  view.pitch_deg = pitch_deg;
  view.centre_x = m.sx / 2.0f, view.centre_y = m.sy / 2.0f, view.centre_h = m.sz / 2.0f;
  // Half the box diagonal, so the model fits at any angle. A 2 x 3 x 6 model has radius 3.5, and a
  // 70 x 70 image then gives 35 / 3.5 = 10 pixels per voxel.
  float radius = 0.5f * std::sqrt(float(m.sx * m.sx + m.sy * m.sy + m.sz * m.sz));
  view.zoom = 0.5f * std::min(w, h) / std::max(radius, 0.5f);
  view.screen_x = w / 2.0f, view.screen_y = h / 2.0f;
  render_voxels(m, view, img, depth);
  return img;
}

namespace {

// The pointer refers into `models`, so it lasts only as long as that vector is left unchanged;
// null means no such name.
const VoxelModel* find(const std::vector<VoxelModel>& models, const std::string& name) {
  for (const VoxelModel& m : models)
    if (m.name == name) return &m;
  return nullptr;
}

// Copies a part into the figure grid: part cells become figure cells of 0.05 units,
// the part's pivot placed at `offset` (world units, x, y forward, h up) from the neck.
void stamp(VoxelModel& fig, const VoxelModel& part, float ox, float oy, float oh, float origin_x, float origin_y,
           float origin_h) {
  const float cell = 0.05f;
  // Figure cells along one edge of a part voxel: a part scale of 0.1 gives 2, so each voxel fills
  // a 2 x 2 x 2 block.
  int n = std::max(1, int(std::lround(part.scale / cell)));
  for (int x = 0; x < part.sx; x++)
    for (int y = 0; y < part.sy; y++)
      for (int h = 0; h < part.sz; h++) {
        int32_t c = part.at(x, y, h);
        if (c == kVoxelEmpty) continue;
        float wx = (x - part.pivot_x) * part.scale + ox, wy = (y - part.pivot_y) * part.scale + oy;
        float wh = (h - part.pivot_h) * part.scale + oh;
        int gx = int(std::lround((wx - origin_x) / cell)), gy = int(std::lround((wy - origin_y) / cell));
        int gh = int(std::lround((wh - origin_h) / cell));
        for (int i = 0; i < n; i++)
          for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) fig.set(gx + i, gy + j, gh + k, c);
      }
}

}  // namespace

VoxelModel assemble_figure(const std::vector<VoxelModel>& models, const std::string& tool, bool crouch) {
  // 30 x 50 x 56 cells span 1.5 x 2.5 x 2.8 units. With the corner below, y runs from -0.75 to
  // 1.75, which leaves more room in front than behind.
  VoxelModel fig("figure", 30, 50, 56);
  fig.scale = 0.05f;
  const float ox = -0.75f, oy = -0.75f, oh = -2.15f;  // world position of the grid's corner
  const VoxelModel* head = find(models, "playerhead");
  const VoxelModel* torso = find(models, crouch ? "playertorsoc" : "playertorso");
  const VoxelModel* leg = find(models, crouch ? "playerlegc" : "playerleg");
  const VoxelModel* arms = find(models, "playerarms");
  const VoxelModel* held = find(models, tool);
  // A missing body part yields the empty grid with its pivot not yet set; a missing tool is
  // tolerated and just leaves the hands empty.
  if (!head || !torso || !leg || !arms) return fig;
  float torso_w = 8, leg_w = 3, torso_h = crouch ? 7 : 9;
  // The hip offset is (8 - 3) * 0.05 = 0.25 to each side. The legs hang 0.9 below the neck when
  // standing; crouched they sit at -0.42 and 0.525 back.
  float side = (torso_w - leg_w) * 0.05f, drop = torso_h * 0.1f;
  float leg_h = crouch ? -0.6f * drop : -drop, leg_y = crouch ? -0.75f * drop : 0.0f;
  stamp(fig, *head, 0, 0, 0, ox, oy, oh);
  stamp(fig, *torso, 0, 0, 0, ox, oy, oh);
  stamp(fig, *leg, side, leg_y, leg_h, ox, oy, oh);
  stamp(fig, *leg, -side, leg_y, leg_h, ox, oy, oh);
  float arms_h = 0.1f * (crouch ? 1 : 0) - 0.2f;
  stamp(fig, *arms, 0, 0, arms_h, ox, oy, oh);
  if (held) stamp(fig, *held, 0, 0, arms_h, ox, oy, oh);
  // The neck, at world zero, becomes the pivot: cell 15, 15, 43.
  fig.pivot_x = -ox / 0.05f, fig.pivot_y = -oy / 0.05f, fig.pivot_h = -oh / 0.05f;
  return fig;
}
