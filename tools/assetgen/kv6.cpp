// KV6 encoding of the model descriptions: face masks, surface normals and the file layout.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "assetgen.h"

// Turns a grid of coloured cells into the bytes of a KV6 file and checks such bytes. kv6_encode
// takes its voxels from kv6_surface, which keeps the cells with an open face and gives each one a
// face mask and an index into a table of directions. Cells count height upwards while the file
// counts z downwards, so voxel heights, table entries and the pivot are each flipped once.
// kv6_validate works from the finished bytes alone and needs no model.
VoxelModel::VoxelModel(std::string model_name, int size_x, int size_y, int size_z)
    : name(std::move(model_name)), sx(size_x), sy(size_y), sz(size_z),
      cells(size_t(size_x) * size_y * size_z, kVoxelEmpty) {}

void VoxelModel::set(int x, int y, int h, int32_t colour) {
  // Cells outside the grid are dropped silently, so a shape may overrun its model. Height varies
  // fastest: with sy = 4 and sz = 9, cell (1, 2, 3) is at (1 * 4 + 2) * 9 + 3 = 57.
  if (inside(x, y, h)) cells[(size_t(x) * sy + y) * sz + h] = colour;
}

namespace {

struct Face {
  int dx, dy, dh;
  uint8_t bit;
};

// The six faces in model axes (height up).
constexpr Face kFaces[6] = {
    {-1, 0, 0, KV6_FACE_NEG_X}, {1, 0, 0, KV6_FACE_POS_X}, {0, -1, 0, KV6_FACE_NEG_Y},
    {0, 1, 0, KV6_FACE_POS_Y},  {0, 0, 1, KV6_FACE_TOP},   {0, 0, -1, KV6_FACE_BOTTOM},
};

float round5(double v) { return float(std::round(v * 100000.0) / 100000.0); }

std::array<float, 3> unit(std::array<float, 3> v) {
  float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Callers compare the result with exact zeros to detect that there is no direction.
  if (n <= 1e-6f) return {0, 0, 0};
  return {v[0] / n, v[1] / n, v[2] / n};
}

float dot(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A table entry (z down) in model axes (height up).
std::array<float, 3> entry_model_axes(int i) {
  const auto& e = kv6_normal_table()[i];
  return {e[0], e[1], -e[2]};
}

// Sum of the directions of the cell's exposed faces.
std::array<float, 3> face_sum(const VoxelModel& m, int x, int y, int h) {
  // Opposite faces cancel, so a zero sum can also come from a cell open on both sides, such as one
  // in a thin plate.
  std::array<float, 3> s{0, 0, 0};
  for (const Face& f : kFaces) {
    if (!m.solid(x + f.dx, y + f.dy, h + f.dh)) {
      s[0] += float(f.dx);
      s[1] += float(f.dy);
      s[2] += float(f.dh);
    }
  }
  return s;
}

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  // Low byte first: 0x1234 becomes 34 12.
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

void put_f32(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(out, v);
}

uint32_t get_u32(const std::vector<uint8_t>& in, size_t at) {
  return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
}

}  // namespace

uint8_t kv6_face_mask(const VoxelModel& m, int x, int y, int h) {
  // Zero stands for an empty cell as well as for a solid one with six solid neighbours;
  // kv6_surface skips both.
  if (!m.solid(x, y, h)) return 0;
  uint8_t mask = 0;
  for (const Face& f : kFaces)
    if (!m.solid(x + f.dx, y + f.dy, h + f.dh)) mask |= f.bit;
  return mask;
}

const std::array<std::array<float, 3>, 256>& kv6_normal_table() {
  static const std::array<std::array<float, 3>, 256> table = [] {
    std::array<std::array<float, 3>, 256> t{};
    // The golden angle, about 2.4 radians: turning by it at equal steps of z spreads the entries
    // evenly over the sphere.
    const double g = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < 255; i++) {
      // Runs from -254/255 to 254/255, with 0 at i = 127, so the root below never gets a negative
      // value.
      double z = (2.0 * i + 1.0) / 255.0 - 1.0;
      double r = std::sqrt(1.0 - z * z);
      t[i] = {round5(r * std::cos(i * g)), round5(r * std::sin(i * g)), round5(z)};
    }
    t[255] = {0, 0, 1};
    return t;
  }();
  return table;
}

std::array<float, 3> kv6_outward_normal(const VoxelModel& m, int x, int y, int h) {
  // The mean direction towards empty cells within a small sphere: smooth on curved surfaces.
  constexpr int kRadius = 2;
  std::array<float, 3> g{0, 0, 0};
  for (int dx = -kRadius; dx <= kRadius; dx++)
    for (int dy = -kRadius; dy <= kRadius; dy++)
      for (int dh = -kRadius; dh <= kRadius; dh++) {
        int d2 = dx * dx + dy * dy + dh * dh;
        // Skipping the cell itself avoids a division by zero. The limit of 5 admits offsets like
        // (2, 1, 0) but not (2, 1, 1).
        if (d2 == 0 || d2 > kRadius * kRadius + 1) continue;
        if (!m.solid(x + dx, y + dy, h + dh)) {
          // Scales the offset to length one, so near and far empty cells count equally.
          float w = 1.0f / std::sqrt(float(d2));
          g[0] += dx * w;
          g[1] += dy * w;
          g[2] += dh * w;
        }
      }
  std::array<float, 3> f = unit(face_sum(m, x, y, h));
  std::array<float, 3> n = unit(g);
  bool flat = f[0] == 0 && f[1] == 0 && f[2] == 0;
  // With no direction from either source, straight up is the fallback.
  if (n[0] == 0 && n[1] == 0 && n[2] == 0) return flat ? std::array<float, 3>{0, 0, 1} : f;
  // The wider neighbourhood can point against the cell's own open faces; the faces win then.
  if (!flat && dot(n, f) <= 0.0f) return f;
  return n;
}

uint8_t kv6_normal_index(const VoxelModel& m, int x, int y, int h) {
  std::array<float, 3> n = kv6_outward_normal(m, x, y, h);
  std::array<float, 3> f = unit(face_sum(m, x, y, h));
  bool flat = f[0] == 0 && f[1] == 0 && f[2] == 0;
  // Entries allowed: those on the open side of the surface.
  auto allowed = [&](const std::array<float, 3>& e) {
    // Accepts entries up to about 78 degrees from the face direction.
    if (!flat) return dot(e, f) > 0.2f;
    // The face sum gives no direction here, so an entry within 60 degrees of one exposed face is
    // enough.
    for (const Face& face : kFaces)
      if (!m.solid(x + face.dx, y + face.dy, h + face.dh) &&
          e[0] * face.dx + e[1] * face.dy + e[2] * face.dh > 0.5f)
        return true;
    return false;
  };
  int best = -1;
  // Below the dot product of two unit vectors, so the first allowed entry is taken; on a tie the
  // lower index stays.
  float best_dot = -2.0f;
  for (int i = 0; i < 256; i++) {
    std::array<float, 3> e = entry_model_axes(i);
    if (!allowed(e)) continue;
    float d = dot(e, n);
    if (d > best_dot) {
      best_dot = d;
      best = i;
    }
  }
  if (best >= 0) return uint8_t(best);
  for (int i = 0; i < 256; i++)  // no entry on the open side (cannot happen for the table): nearest one
    if (float d = dot(entry_model_axes(i), n); d > best_dot) best_dot = d, best = i;
  return uint8_t(best);
}

std::vector<Kv6Voxel> kv6_surface(const VoxelModel& m) {
  std::vector<Kv6Voxel> out;
  // This order must stay: the file stores no x or y per voxel, and a reader recovers them from the
  // counts.
  for (int x = 0; x < m.sx; x++)
    for (int y = 0; y < m.sy; y++)
      for (int h = m.sz - 1; h >= 0; h--) {  // z from the top
        uint8_t mask = kv6_face_mask(m, x, y, h);
        if (mask == 0) continue;
        Kv6Voxel v;
        v.x = uint16_t(x);
        v.y = uint16_t(y);
        // With sz = 9, the top cell h = 8 becomes z = 0 and h = 0 becomes z = 8.
        v.z = uint16_t(m.sz - 1 - h);
        v.rgb = uint32_t(m.at(x, y, h)) & 0xFFFFFF;
        v.mask = mask;
        v.normal = kv6_normal_index(m, x, y, h);
        out.push_back(v);
      }
  return out;
}

std::vector<uint8_t> kv6_encode(const VoxelModel& m) {
  std::vector<Kv6Voxel> voxels = kv6_surface(m);
  std::vector<uint32_t> per_x(m.sx, 0);
  std::vector<uint16_t> per_column(size_t(m.sx) * m.sy, 0);
  for (const Kv6Voxel& v : voxels) {
    per_x[v.x]++;
    // The same x-major index that kv6_validate uses to read the columns back.
    per_column[size_t(v.x) * m.sy + v.y]++;
  }
  std::vector<uint8_t> out;
  for (char c : {'K', 'v', 'x', 'l'}) out.push_back(uint8_t(c));
  put_u32(out, uint32_t(m.sx));
  put_u32(out, uint32_t(m.sy));
  put_u32(out, uint32_t(m.sz));
  put_f32(out, m.pivot_x);
  put_f32(out, m.pivot_y);
  // The result may be negative: a height of 9 with pivot_h 9.5 gives -0.5, half a cell above the
  // model.
  put_f32(out, float(m.sz) - m.pivot_h);  // the file counts the pivot from the top
  put_u32(out, uint32_t(voxels.size()));
  for (const Kv6Voxel& v : voxels) {
    out.push_back(uint8_t(v.rgb));        // blue
    out.push_back(uint8_t(v.rgb >> 8));   // green
    out.push_back(uint8_t(v.rgb >> 16));  // red
    out.push_back(128);                   // brightness, unused by the game
    put_u16(out, v.z);
    out.push_back(v.mask);
    out.push_back(v.normal);
  }
  for (uint32_t c : per_x) put_u32(out, c);
  for (uint16_t c : per_column) put_u16(out, c);
  return out;
}

// Returns an empty string on success, otherwise the first problem found.
std::string kv6_validate(const std::vector<uint8_t>& file, float scale, float limit) {
  if (file.size() < 32 || std::memcmp(file.data(), "Kvxl", 4) != 0) return "not a KV6 file";
  uint32_t sx = get_u32(file, 4), sy = get_u32(file, 8), sz = get_u32(file, 12), n = get_u32(file, 28);
  if (sx == 0 || sy == 0 || sz == 0 || sx > 1024 || sy > 1024 || sz > 1024) return "bad size";
  // The exact length must match before the tables are read, as get_u32 does no bounds check. For
  // sx = 3, sy = 5 and 10 voxels it is 32 + 80 + 12 + 30 = 154.
  size_t expect = 32 + size_t(n) * 8 + size_t(sx) * 4 + size_t(sx) * sy * 2;
  if (file.size() != expect) return "length does not match its counts";
  size_t xs = 32 + size_t(n) * 8, cols = xs + size_t(sx) * 4;
  uint64_t by_x = 0, by_col = 0;
  for (uint32_t x = 0; x < sx; x++) {
    uint32_t cx = get_u32(file, xs + x * 4), sum = 0;
    for (uint32_t y = 0; y < sy; y++) sum += file[cols + (x * sy + y) * 2] | file[cols + (x * sy + y) * 2 + 1] << 8;
    if (sum != cx) return "per-x count differs from its columns";
    by_x += cx;
    by_col += sum;
  }
  if (by_x != n || by_col != n) return "counts do not add up to the voxel count";
  for (uint32_t i = 0; i < n; i++) {
    uint16_t z = uint16_t(file[32 + i * 8 + 4] | file[32 + i * 8 + 5] << 8);
    if (z >= sz) return "voxel below the model";
    // A mask of 0 would be a hidden voxel, which kv6_surface never emits; 63 is all six face bits.
    if (file[32 + i * 8 + 6] == 0 || file[32 + i * 8 + 6] > 63) return "bad face mask";
  }
  // A limit of 0 turns the check off. A longest side of 34 at scale 0.05 measures 1.7.
  if (limit > 0 && float(std::max({sx, sy, sz})) * scale > limit) return "larger than its size limit";
  return "";
}
