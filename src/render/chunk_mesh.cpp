#include "render/chunk_mesh.h"

#include <algorithm>

#include "map/map.h"

namespace {

constexpr int map_mask = 511;
constexpr int map_depth = 64;

enum Face { FACE_NZ, FACE_PZ, FACE_NX, FACE_PX, FACE_TOP, FACE_BOTTOM };

struct rgb {
  int r, g, b;
};

// World-space corners of each face of the unit cube at the origin, in drawing order,
// as (X, height, Z) offsets.
constexpr int face_corners[6][4][3] = {
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},  // −Z
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},  // +Z
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},  // −X
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},  // +X
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},  // top
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},  // bottom
};

// Outward normal of each face in world (X, height, Z).
constexpr int face_normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

std::uint32_t pack_colour(int r, int g, int b) {
  return 0xFF000000u | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | std::uint32_t(r);
}

rgb unpack_map_colour(std::uint32_t colour) {
  return {int(colour >> 16 & 255), int(colour >> 8 & 255), int(colour & 255)};
}

int key_x(std::uint32_t key) { return int(key >> 8 & 0xFFF); }
int key_y(std::uint32_t key) { return int(key >> 20); }
int key_z(std::uint32_t key) { return int(key & 0xFF); }

bool solid(const map_snapshot& s, int x, int y, int z) {
  return map_copy_is_solid(s, std::uint32_t(x & map_mask), std::uint32_t(y & map_mask), std::uint32_t(z));
}

// The face's neighbour is air. Above the top counts as open for the top face of layer 0.
bool face_visible(const map_snapshot& s, int face, int x, int y, int z) {
  switch (face) {
    case FACE_NZ: return !solid(s, x, y - 1, z);
    case FACE_PZ: return !solid(s, x, y + 1, z);
    case FACE_NX: return !solid(s, x - 1, y, z);
    case FACE_PX: return !solid(s, x + 1, y, z);
    case FACE_TOP: return z == 0 || !solid(s, x, y, z - 1);
    default: return !solid(s, x, y, z + 1);
  }
}

// Solid test in world coordinates for ambient occlusion: open sky above, solid below.
bool solid_for_occlusion(const map_snapshot& s, int X, int height, int Z) {
  if (height >= map_depth) return false;
  if (height < 0) return true;
  return solid(s, X, Z, map_depth - 1 - height);
}

float occlusion(const map_snapshot& s, int face, const int (&block)[3], const int (&corner)[3]) {
  const int* n = face_normals[face];
  int front[3] = {block[0] + n[0], block[1] + n[1], block[2] + n[2]};
  int axis_a = -1, axis_b = -1;
  for (int axis = 0; axis < 3; ++axis) {
    if (n[axis] != 0) continue;
    (axis_a < 0 ? axis_a : axis_b) = axis;
  }
  int side1[3] = {front[0], front[1], front[2]};
  int side2[3] = {front[0], front[1], front[2]};
  side1[axis_a] += corner[axis_a] ? 1 : -1;
  side2[axis_b] += corner[axis_b] ? 1 : -1;
  int diagonal[3] = {front[0], front[1], front[2]};
  diagonal[axis_a] = side1[axis_a];
  diagonal[axis_b] = side2[axis_b];
  bool s1 = solid_for_occlusion(s, side1[0], side1[1], side1[2]);
  bool s2 = solid_for_occlusion(s, side2[0], side2[1], side2[2]);
  if (s1 && s2) return 0.25f;
  bool c = solid_for_occlusion(s, diagonal[0], diagonal[1], diagonal[2]);
  return 1.0f - 0.25f * float(int(s1) + int(s2) + int(c));
}

// Sun factor: shadow cast by the blocks on the diagonal towards −y and upwards.
float sun_factor(const map_snapshot& s, int x, int y, int z) {
  if (z == 0) return 1.0f;
  static constexpr int weights[9] = {18, 16, 14, 12, 10, 8, 6, 4, 2};
  int shade = 127;
  for (int k = 1; k <= std::min(9, z); ++k)
    if (solid(s, x, y - k, z - k)) shade -= weights[k - 1];
  return float(shade) / 127.0f;
}

void add_block_faces(const map_snapshot& s, tesselator& t, int x, int y, int z, rgb shaded, int ambient_occlusion) {
  const int height = map_depth - 1 - z;
  const int block[3] = {x, height, y};
  for (int face = 0; face < 6; ++face) {
    if (!face_visible(s, face, x, y, z)) continue;
    std::int16_t coords[12];
    int corners[4][3];
    for (int v = 0; v < 4; ++v)
      for (int axis = 0; axis < 3; ++axis) {
        corners[v][axis] = face_corners[face][v][axis];
        coords[v * 3 + axis] = std::int16_t(block[axis] + corners[v][axis]);
      }
    const float factor = chunk_face_factors[face];
    if (!ambient_occlusion) {
      t.colour = pack_colour(int(float(shaded.r) * factor), int(float(shaded.g) * factor),
                             int(float(shaded.b) * factor));
      tesselator_add_quad_i16(t, coords);
      continue;
    }
    std::uint32_t colours[4];
    for (int v = 0; v < 4; ++v) {
      float a = occlusion(s, face, block, corners[v]);
      colours[v] = pack_colour(int(float(shaded.r) * factor * a), int(float(shaded.g) * factor * a),
                               int(float(shaded.b) * factor * a));
    }
    tesselator_add_quad_colours(t, coords, colours);
  }
}

// One face direction of a greedy pass: the cell positions and rectangle shapes it sweeps.
struct greedy_cell {
  int x, y, z;
};

struct greedy_state {
  const map_snapshot& s;
  tesselator& t;
  int x0, y0;
};

std::uint32_t cell_colour(const map_snapshot& s, int x, int y, int z) {
  return map_copy_get_colour(s, std::uint32_t(x), std::uint32_t(y), std::uint32_t(z)) & 0xFFFFFFu;
}

bool cell_accepts(const greedy_state& g, int face, int x, int y, int z, std::uint32_t colour) {
  return solid(g.s, x, y, z) && cell_colour(g.s, x, y, z) == colour && face_visible(g.s, face, x, y, z);
}

void emit_rectangle(greedy_state& g, int face, int x, int y, int z, int first, int second, std::uint32_t colour) {
  // Extents of the rectangle along world X, height and Z.
  int size[3] = {1, 1, 1};
  switch (face) {
    case FACE_NZ: case FACE_PZ: size[1] = first; size[0] = second; break;
    case FACE_NX: case FACE_PX: size[1] = first; size[2] = second; break;
    default: size[0] = first; size[2] = second; break;
  }
  const int block[3] = {x, map_depth - 1 - z, y};
  std::int16_t coords[12];
  for (int v = 0; v < 4; ++v)
    for (int axis = 0; axis < 3; ++axis)
      coords[v * 3 + axis] = std::int16_t(block[axis] + face_corners[face][v][axis] * size[axis]);
  rgb c = unpack_map_colour(colour);
  const float factor = chunk_face_factors[face];
  g.t.colour = pack_colour(int(float(c.r) * factor), int(float(c.g) * factor), int(float(c.b) * factor));
  tesselator_add_quad_i16(g.t, coords);
}

// Visited marks of one slice for one face direction, indexed [first axis][second axis].
using slice_mask = std::array<std::array<bool, 64>, 64>;

// Grows and emits the rectangle starting at (a, b) of a slice. `cell(a, b)` maps slice
// coordinates to a map cell; the first axis runs a, a+1, … below first_end, the second
// b, b+1, … below second_end.
template <class Cell>
void greedy_try(greedy_state& g, int face, slice_mask& mask, int a, int b, int first_end, int second_end, Cell cell) {
  greedy_cell start = cell(a, b);
  if (mask[a][b] || !solid(g.s, start.x, start.y, start.z) || !face_visible(g.s, face, start.x, start.y, start.z))
    return;
  const std::uint32_t colour = cell_colour(g.s, start.x, start.y, start.z);
  auto accepts = [&](int i, int j) {
    greedy_cell c = cell(i, j);
    return !mask[i][j] && cell_accepts(g, face, c.x, c.y, c.z, colour);
  };
  int first = 1;
  while (a + first < first_end && accepts(a + first, b)) ++first;
  int second = 1;
  while (b + second < second_end) {
    bool row = true;
    for (int i = a; i < a + first && row; ++i) row = accepts(i, b + second);
    if (!row) break;
    ++second;
  }
  for (int i = a; i < a + first; ++i)
    for (int j = b; j < b + second; ++j) mask[i][j] = true;
  emit_rectangle(g, face, start.x, start.y, start.z, first, second, colour);
}

}  // namespace

int chunk_mesh_blocks(const map_snapshot& s, int x0, int y0, tesselator& t, int ambient_occlusion) {
  (void)x0;
  (void)y0;
  int highest = 0;
  for (const map_entry& entry : s.entries) {
    const int x = key_x(entry.key), y = key_y(entry.key), z = key_z(entry.key);
    const float sun = sun_factor(s, x, y, z);
    rgb c = unpack_map_colour(entry.colour);
    rgb shaded{int(float(c.r) * sun), int(float(c.g) * sun), int(float(c.b) * sun)};
    add_block_faces(s, t, x, y, z, shaded, ambient_occlusion);
    highest = std::max(highest, map_depth - 1 - z);
  }
  return highest + 1;
}

int chunk_mesh_greedy(const map_snapshot& s, int x0, int y0, tesselator& t) {
  greedy_state g{s, t, x0, y0};
  slice_mask first_mask, second_mask;
  // Walls facing ±Z: one slice per row y; first axis height (z going up), second +x.
  for (int y = y0; y < y0 + 16; ++y) {
    first_mask = {};
    second_mask = {};
    auto cell = [&](int a, int b) { return greedy_cell{x0 + b, y, map_depth - 1 - a}; };
    for (int b = 0; b < 16; ++b)
      for (int a = 0; a < map_depth; ++a) {
        greedy_try(g, FACE_NZ, first_mask, a, b, map_depth, 16, cell);
        greedy_try(g, FACE_PZ, second_mask, a, b, map_depth, 16, cell);
      }
  }
  // Walls facing ±X: one slice per column x; first axis height, second +y.
  for (int x = x0; x < x0 + 16; ++x) {
    first_mask = {};
    second_mask = {};
    auto cell = [&](int a, int b) { return greedy_cell{x, y0 + b, map_depth - 1 - a}; };
    for (int b = 0; b < 16; ++b)
      for (int a = 0; a < map_depth; ++a) {
        greedy_try(g, FACE_NX, first_mask, a, b, map_depth, 16, cell);
        greedy_try(g, FACE_PX, second_mask, a, b, map_depth, 16, cell);
      }
  }
  // Tops and bottoms: one slice per layer from the bottom up; first axis +x, second +y.
  int highest = 0;
  for (int z = map_depth - 1; z >= 0; --z) {
    first_mask = {};
    second_mask = {};
    auto cell = [&](int a, int b) { return greedy_cell{x0 + a, y0 + b, z}; };
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) {
        if (solid(s, x0 + a, y0 + b, z)) highest = std::max(highest, map_depth - 1 - z);
        greedy_try(g, FACE_TOP, first_mask, a, b, 16, 16, cell);
        greedy_try(g, FACE_BOTTOM, second_mask, a, b, 16, 16, cell);
      }
  }
  return highest + 1;
}

void chunk_mesh_top_tile(const map_snapshot& s, int x0, int y0, chunk_tile& tile) {
  tile.fill(0);
  const auto& entries = s.entries;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const int x = key_x(it->key), y = key_y(it->key);
    if (x < x0 || x >= x0 + 16 || y < y0 || y >= y0 + 16) continue;
    rgb c = unpack_map_colour(it->colour);
    tile[size_t((y - y0) * 16 + (x - x0))] = x % 64 == 0 || y % 64 == 0 ? 0xFFFFFFFFu : pack_colour(c.r, c.g, c.b);
  }
}
