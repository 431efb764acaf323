#include "render/chunk_mesh.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>
#include <utility>
#include <memory>

#include "map/map.h"

namespace {

// The meshers work on the program's one map: wrap masks and heights follow its size.
constexpr int map_mask = int(map_global_width) - 1;
constexpr int map_depth = int(map_global_depth);
static_assert(map_global_width == map_global_height && (map_global_width & (map_global_width - 1)) == 0);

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

// Ambient occlusion at one corner of a face: the two side neighbours and the diagonal in front
// of the face, each tested with `occluding` (world X, height, Z).
template <class Occluding>
float occlusion_at(Occluding occluding, int face, const int (&block)[3], const int (&corner)[3]) {
  const int* n = face_normals[face];
  const int front[3] = {block[0] + n[0], block[1] + n[1], block[2] + n[2]};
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
  const bool s1 = occluding(side1[0], side1[1], side1[2]);
  const bool s2 = occluding(side2[0], side2[1], side2[2]);
  if (s1 && s2) return 0.25f;
  const bool c = occluding(diagonal[0], diagonal[1], diagonal[2]);
  return 1.0f - 0.25f * float(int(s1) + int(s2) + int(c));
}

float occlusion(const map_snapshot& s, int face, const int (&block)[3], const int (&corner)[3]) {
  return occlusion_at([&s](int X, int height, int Z) { return solid_for_occlusion(s, X, height, Z); }, face, block,
                      corner);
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


// The chunk's solid bits as one 64-bit word per column (bit z), for the chunk and a one-column
// border, with the face cells of each face direction and the cells' colours, read once from
// the snapshot so the greedy passes work on whole columns of bits.
struct greedy_grid {
  std::array<std::uint64_t, 18 * 18> columns{};                  // local x and y −1 … 16
  std::array<std::array<std::uint64_t, 256>, 6> face_cells{};    // per face, index ly · 16 + lx
  std::array<std::uint32_t, 16 * 16 * 64> colours{};

  greedy_grid(const map_snapshot& s, int x0, int y0) {
    for (int ly = -1; ly <= 16; ++ly)
      for (int lx = -1; lx <= 16; ++lx) {
        columns[size_t((ly + 1) * 18 + lx + 1)] =
            map_copy_column(s, std::uint32_t((x0 + lx) & map_mask), std::uint32_t((y0 + ly) & map_mask));
      }
    constexpr std::uint64_t bottom_layer = std::uint64_t{1} << (map_depth - 1);
    for (int ly = 0; ly < 16; ++ly)
      for (int lx = 0; lx < 16; ++lx) {
        const std::uint64_t c = column(lx, ly);
        const size_t i = size_t(ly * 16 + lx);
        face_cells[FACE_NZ][i] = c & ~column(lx, ly - 1);
        face_cells[FACE_PZ][i] = c & ~column(lx, ly + 1);
        face_cells[FACE_NX][i] = c & ~column(lx - 1, ly);
        face_cells[FACE_PX][i] = c & ~column(lx + 1, ly);
        face_cells[FACE_TOP][i] = c & ~(c << 1);                    // open above; z = 0 always
        face_cells[FACE_BOTTOM][i] = c & ~((c >> 1) | bottom_layer);  // never below the bottom
      }
    for (const map_entry& entry : s.entries) {
      const int lx = key_x(entry.key) - x0, ly = key_y(entry.key) - y0, z = key_z(entry.key);
      if (lx < 0 || lx >= 16 || ly < 0 || ly >= 16 || z >= map_depth) continue;
      colours[size_t((ly * 16 + lx) * 64 + z)] = entry.colour & 0xFFFFFFu;
    }
  }
  std::uint64_t column(int lx, int ly) const { return columns[size_t((ly + 1) * 18 + lx + 1)]; }
  std::uint32_t colour(int lx, int ly, int z) const { return colours[size_t((ly * 16 + lx) * 64 + z)]; }
};

void emit_rectangle(tesselator& t, int face, int x, int y, int z, int first, int second, std::uint32_t colour) {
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
  t.colour = pack_colour(int(float(c.r) * factor), int(float(c.g) * factor), int(float(c.b) * factor));
  tesselator_add_quad_i16(t, coords);
}

// One wall slice of passes 1 and 2: 16 columns b of cells along the height. `at(b)` gives the
// local (x, y) of column b. Cells are visited b by b, each from the bottom up, both faces of
// the pass per cell.
template <class At>
void greedy_wall_slice(const greedy_grid& g, tesselator& t, int x0, int y0, const int (&faces)[2], At at) {
  std::uint64_t free_cells[2][16];
  for (int f = 0; f < 2; ++f)
    for (int b = 0; b < 16; ++b) {
      const auto [lx, ly] = at(b);
      free_cells[f][b] = g.face_cells[size_t(faces[f])][size_t(ly * 16 + lx)];
    }
  auto grow = [&](int f, int b, int z) {
    const auto [lx, ly] = at(b);
    const std::uint32_t colour = g.colour(lx, ly, z);
    auto accepts = [&](int column, int cell_z) {
      const auto [cx, cy] = at(column);
      return (free_cells[f][column] >> cell_z & 1) && g.colour(cx, cy, cell_z) == colour;
    };
    int first = 1;
    while (z - first >= 0 && accepts(b, z - first)) ++first;
    int second = 1;
    while (b + second < 16) {
      bool row = true;
      for (int cell_z = z; cell_z > z - first && row; --cell_z) row = accepts(b + second, cell_z);
      if (!row) break;
      ++second;
    }
    const std::uint64_t run = (first == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << first) - 1)) << (z - first + 1);
    for (int column = b; column < b + second; ++column) free_cells[f][column] &= ~run;
    emit_rectangle(t, faces[f], x0 + lx, y0 + ly, z, first, second, colour);
  };
  for (int b = 0; b < 16; ++b) {
    std::uint64_t limit = ~std::uint64_t{0};
    for (;;) {
      const std::uint64_t pending = (free_cells[0][b] | free_cells[1][b]) & limit;
      if (!pending) break;
      const int z = 63 - std::countl_zero(pending);
      for (int f = 0; f < 2; ++f)
        if (free_cells[f][b] >> z & 1) grow(f, b, z);
      limit = (std::uint64_t{1} << z) - 1;
    }
  }
}

// One layer of pass 3: cells x by x, each row along y, top then bottom face per cell.
void greedy_layer(const greedy_grid& g, tesselator& t, int x0, int y0, int z) {
  static constexpr int faces[2] = {FACE_TOP, FACE_BOTTOM};
  std::array<std::array<bool, 16>, 16> used[2] = {};
  auto accepts = [&](int f, int lx, int ly, std::uint32_t colour) {
    return !used[f][size_t(lx)][size_t(ly)] && (g.face_cells[size_t(faces[f])][size_t(ly * 16 + lx)] >> z & 1) &&
           g.colour(lx, ly, z) == colour;
  };
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b)
      for (int f = 0; f < 2; ++f) {
        if (used[f][size_t(a)][size_t(b)] || !(g.face_cells[size_t(faces[f])][size_t(b * 16 + a)] >> z & 1)) continue;
        const std::uint32_t colour = g.colour(a, b, z);
        int first = 1;
        while (a + first < 16 && accepts(f, a + first, b, colour)) ++first;
        int second = 1;
        while (b + second < 16) {
          bool row = true;
          for (int i = a; i < a + first && row; ++i) row = accepts(f, i, b + second, colour);
          if (!row) break;
          ++second;
        }
        for (int i = a; i < a + first; ++i)
          for (int j = b; j < b + second; ++j) used[f][size_t(i)][size_t(j)] = true;
        emit_rectangle(t, faces[f], x0 + a, y0 + b, z, first, second, colour);
      }
}

// The solid bits of the columns the block mesher's tests reach around one chunk (local x −1 … 16,
// local y −9 … 16, the sun-shadow rows included), one 64-bit word per column (bit z), read once
// from the snapshot so the merging mesher answers every test with shifts.
struct column_window {
  static constexpr int min_x = -1, min_y = -int(map_snapshot_shadow_rows), side_x = 18, side_y = 17 - min_y;
  std::array<std::uint64_t, size_t(side_x * side_y)> bits{};

  column_window(const map_snapshot& s, int x0, int y0) {
    for (int ly = min_y; ly < min_y + side_y; ++ly)
      for (int lx = min_x; lx < min_x + side_x; ++lx)
        bits[index(lx, ly)] =
            map_copy_column(s, std::uint32_t((x0 + lx) & map_mask), std::uint32_t((y0 + ly) & map_mask));
  }
  static size_t index(int lx, int ly) { return size_t((ly - min_y) * side_x + lx - min_x); }
  // As the snapshot's solid test: anything outside the depth counts as solid.
  bool solid(int lx, int ly, int z) const { return z < 0 || z >= map_depth || (bits[index(lx, ly)] >> z & 1); }
  // The occlusion test: open sky above the top, solid below the bottom.
  bool occluding(int lx, int ly, int z) const { return z >= 0 && solid(lx, ly, z); }
};

bool window_face_visible(const column_window& w, int face, int lx, int ly, int z) {
  switch (face) {
    case FACE_NZ: return !w.solid(lx, ly - 1, z);
    case FACE_PZ: return !w.solid(lx, ly + 1, z);
    case FACE_NX: return !w.solid(lx - 1, ly, z);
    case FACE_PX: return !w.solid(lx + 1, ly, z);
    case FACE_TOP: return z == 0 || !w.solid(lx, ly, z - 1);
    default: return !w.solid(lx, ly, z + 1);
  }
}

float window_sun_factor(const column_window& w, int lx, int ly, int z) {
  if (z == 0) return 1.0f;
  static constexpr int weights[9] = {18, 16, 14, 12, 10, 8, 6, 4, 2};
  int shade = 127;
  for (int k = 1; k <= std::min(9, z); ++k)
    if (w.solid(lx, ly - k, z - k)) shade -= weights[k - 1];
  return float(shade) / 127.0f;
}

// occlusion() on the window, with the block and corner in world (X, height, Z) local to the chunk.
float window_occlusion(const column_window& w, int face, const int (&block)[3], const int (&corner)[3]) {
  return occlusion_at([&w](int X, int height, int Z) { return w.occluding(X, Z, map_depth - 1 - height); }, face,
                      block, corner);
}

// Per face direction, the final colour of every face the block mesher would draw in one flat
// colour (0 where there is none), indexed by local x, local y and z; such faces merge.
struct flat_faces {
  std::array<std::array<std::uint32_t, 16 * 16 * 64>, 6> colour{};
  static size_t index(int lx, int ly, int z) { return size_t((ly * 16 + lx) * 64 + z); }
};

// The block mesher's quad for one face of the block at chunk-local (lx, ly, z): its four vertex
// colours, computed with the same arithmetic.
void block_face_colours(const column_window& w, int face, int lx, int ly, int z, rgb shaded, int ambient_occlusion,
                        std::uint32_t (&colours)[4]) {
  const float factor = chunk_face_factors[face];
  if (!ambient_occlusion) {
    const std::uint32_t c = pack_colour(int(float(shaded.r) * factor), int(float(shaded.g) * factor),
                                        int(float(shaded.b) * factor));
    for (std::uint32_t& v : colours) v = c;
    return;
  }
  const int block[3] = {lx, map_depth - 1 - z, ly};
  for (int v = 0; v < 4; ++v) {
    const float a = window_occlusion(w, face, block, face_corners[face][v]);
    colours[v] = pack_colour(int(float(shaded.r) * factor * a), int(float(shaded.g) * factor * a),
                             int(float(shaded.b) * factor * a));
  }
}

// One face quad (extents of 1) or a merged rectangle with its extents along world X, height and Z.
void emit_face(tesselator& t, int face, const int (&block)[3], const int (&size)[3], const std::uint32_t (&colours)[4]) {
  std::int16_t coords[12];
  for (int v = 0; v < 4; ++v)
    for (int axis = 0; axis < 3; ++axis)
      coords[v * 3 + axis] = std::int16_t(block[axis] + face_corners[face][v][axis] * size[axis]);
  tesselator_add_quad_colours(t, coords, colours);
}

// The vertex colours of an exposure-merged quad of direction `face` (see chunk_mesh_exposed):
// the same for every quad of a direction, as the corners' pattern is.
struct corner_colour_table {
  std::uint32_t colours[6][4];
};

const std::uint32_t (&exposed_corner_colours(int face))[4] {
  static const corner_colour_table table = [] {
    corner_colour_table made{};
    for (int f = 0; f < 6; ++f)
      for (int v = 0; v < 4; ++v) {
        int byte[3];
        for (int axis = 0; axis < 3; ++axis) {
          const int normal = face_normals[f][axis];
          byte[axis] = normal > 0 ? 0 : normal < 0 ? 255 : face_corners[f][v][axis] ? 127 : 128;
        }
        made.colours[f][v] = pack_colour(byte[0], byte[1], byte[2]);
      }
    return made;
  }();
  return table.colours[face];
}

// Merges the flat faces of one direction into rectangles of one colour. Each slice across the
// face's normal is a u × v grid (u horizontal, v the other in-plane axis); a rectangle grows along
// u, then row by row along v. With `exposed` the cells hold 1 for every visible face and the quads
// get the corner colours of exposed_corner_colours.
void merge_flat_faces(std::array<std::uint32_t, 16 * 16 * 64>& cells, tesselator& t, int face, int x0, int y0,
                      bool exposed = false) {
  // Per direction: the slice axis and the grid's (u, v) axes as (lx, ly, z) index triples.
  int slices, su, sv;
  auto cell = [&](int slice, int u, int v) -> std::uint32_t& {
    switch (face) {
      case FACE_NZ: case FACE_PZ: return cells[flat_faces::index(u, slice, v)];
      case FACE_NX: case FACE_PX: return cells[flat_faces::index(slice, u, v)];
      default: return cells[flat_faces::index(u, v, slice)];
    }
  };
  if (face == FACE_TOP || face == FACE_BOTTOM) {
    slices = map_depth, su = 16, sv = 16;
  } else {
    slices = 16, su = 16, sv = map_depth;
  }
  for (int slice = 0; slice < slices; ++slice)
    for (int v = 0; v < sv; ++v)
      for (int u = 0; u < su; ++u) {
        const std::uint32_t colour = cell(slice, u, v);
        if (!colour) continue;
        int width = 1;
        while (u + width < su && cell(slice, u + width, v) == colour) ++width;
        int rows = 1;
        for (; v + rows < sv; ++rows) {
          bool same = true;
          for (int i = u; i < u + width && same; ++i) same = cell(slice, i, v + rows) == colour;
          if (!same) break;
        }
        for (int j = v; j < v + rows; ++j)
          for (int i = u; i < u + width; ++i) cell(slice, i, j) = 0;
        // World minimum corner and extents. Along the height the grid's v is z, which grows downwards.
        int block[3], size[3] = {1, 1, 1};
        if (face == FACE_TOP || face == FACE_BOTTOM) {
          block[0] = x0 + u, block[1] = map_depth - 1 - slice, block[2] = y0 + v;
          size[0] = width, size[2] = rows;
        } else {
          const int lowest_z = v + rows - 1;
          block[1] = map_depth - 1 - lowest_z;
          size[1] = rows;
          if (face == FACE_NZ || face == FACE_PZ) {
            block[0] = x0 + u, block[2] = y0 + slice, size[0] = width;
          } else {
            block[0] = x0 + slice, block[2] = y0 + u, size[2] = width;
          }
        }
        if (exposed) {
          emit_face(t, face, block, size, exposed_corner_colours(face));
          continue;
        }
        const std::uint32_t colours[4] = {colour, colour, colour, colour};
        emit_face(t, face, block, size, colours);
      }
}

// The direction and plane of an axis-aligned quad (world X, height, Z coordinates): the axis all
// four corners share, and which side of it the winding faces; the direction −1 when none fits.
std::pair<int, int> quad_direction_and_plane(const std::int16_t* v, int x0, int y0) {
  static constexpr int negative[3] = {CHUNK_FACES_NX, CHUNK_FACES_BOTTOM, CHUNK_FACES_NZ};
  static constexpr int origin_axis[3] = {0, 1, 2};
  for (int axis = 0; axis < 3; ++axis) {
    if (v[axis] != v[3 + axis] || v[axis] != v[6 + axis] || v[axis] != v[9 + axis]) continue;
    // The outward normal's component on `axis` is the cross product of two edges there.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    const int e1a = v[3 + a] - v[a], e1b = v[3 + b] - v[b], e2a = v[6 + a] - v[a], e2b = v[6 + b] - v[b];
    const int normal = e1a * e2b - e1b * e2a;
    const int origin = origin_axis[axis] == 0 ? x0 : origin_axis[axis] == 2 ? y0 : 0;
    const int plane = v[axis] - origin;
    if (normal == 0 || plane < 0 || plane >= chunk_face_order::planes) return {-1, 0};
    return {negative[axis] + (normal > 0), plane};
  }
  return {-1, 0};
}

}  // namespace

void chunk_mesh_order_faces(tesselator& t, int x0, int y0, chunk_face_order& order) {
  order = chunk_face_order{};
  constexpr int planes = chunk_face_order::planes;
  std::vector<std::uint16_t> key(t.quad_count);
  std::array<std::uint32_t, 6 * planes + 1> start{};
  for (std::uint32_t q = 0; q < t.quad_count; ++q) {
    const auto [direction, plane] = quad_direction_and_plane(&t.vertices_i16[size_t{q} * 12], x0, y0);
    if (direction < 0) return;
    key[q] = std::uint16_t(direction * planes + chunk_face_rank(direction, plane));
    ++start[key[q] + 1u];
  }
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  for (int d = 0; d < 6; ++d)
    for (int r = 0; r <= planes; ++r) order.first[size_t(d)][size_t(r)] = start[size_t(d * planes + r)];
  std::vector<std::int16_t> vertices(t.vertices_i16.size());
  std::vector<std::uint8_t> colours(t.colours.size());
  for (std::uint32_t q = 0; q < t.quad_count; ++q) {
    const std::uint32_t to = start[key[q]]++;
    std::copy_n(&t.vertices_i16[size_t{q} * 12], 12, &vertices[size_t{to} * 12]);
    std::copy_n(&t.colours[size_t{q} * 16], 16, &colours[size_t{to} * 16]);
  }
  t.vertices_i16 = std::move(vertices);
  t.colours = std::move(colours);
  order.ordered = true;
}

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


namespace {

// Walks the snapshot's blocks inside the chunk at (x0, y0), handing each one's chunk column, z and
// sun-shaded colour to `f`; returns the highest block's height (0 for none).
template <typename F>
int each_shaded_block(const map_snapshot& s, const column_window& window, int x0, int y0, F&& f) {
  int highest = 0;
  for (const map_entry& entry : s.entries) {
    const int z = key_z(entry.key), lx = key_x(entry.key) - x0, ly = key_y(entry.key) - y0;
    if (lx < 0 || lx >= 16 || ly < 0 || ly >= 16 || z >= map_depth) continue;
    const float sun = window_sun_factor(window, lx, ly, z);
    const rgb c = unpack_map_colour(entry.colour);
    f(lx, ly, z, rgb{int(float(c.r) * sun), int(float(c.g) * sun), int(float(c.b) * sun)});
    highest = std::max(highest, map_depth - 1 - z);
  }
  return highest;
}

}  // namespace

int chunk_mesh_merged(const map_snapshot& s, int x0, int y0, tesselator& t, int ambient_occlusion) {
  const auto window = std::make_unique<column_window>(s, x0, y0);
  const auto flat = std::make_unique<flat_faces>();
  // Faces shaded across by occlusion, per direction: drawn on their own, as the block mesher does.
  struct single_face {
    int block[3];
    std::uint32_t colours[4];
  };
  std::array<std::vector<single_face>, 6> singles;
  const int highest = each_shaded_block(s, *window, x0, y0, [&](int lx, int ly, int z, rgb shaded) {
    for (int face = 0; face < 6; ++face) {
      if (!window_face_visible(*window, face, lx, ly, z)) continue;
      single_face f{{x0 + lx, map_depth - 1 - z, y0 + ly}, {}};
      block_face_colours(*window, face, lx, ly, z, shaded, ambient_occlusion, f.colours);
      if (f.colours[0] == f.colours[1] && f.colours[0] == f.colours[2] && f.colours[0] == f.colours[3])
        flat->colour[size_t(face)][flat_faces::index(lx, ly, z)] = f.colours[0];
      else
        singles[size_t(face)].push_back(f);
    }
  });
  for (int face = 0; face < 6; ++face) {
    for (const single_face& f : singles[size_t(face)]) emit_face(t, face, f.block, {1, 1, 1}, f.colours);
    merge_flat_faces(flat->colour[size_t(face)], t, face, x0, y0);
  }
  return highest + 1;
}

int chunk_mesh_exposed(const map_snapshot& s, int x0, int y0, tesselator& t, chunk_colours& colours) {
  const auto window = std::make_unique<column_window>(s, x0, y0);
  const auto cells = std::make_unique<flat_faces>();
  colours.fill(0);
  const int highest = each_shaded_block(s, *window, x0, y0, [&](int lx, int ly, int z, rgb shaded) {
    const int height = map_depth - 1 - z;
    colours[size_t((height * 16 + ly) * 16 + lx)] = pack_colour(shaded.r, shaded.g, shaded.b);
    for (int face = 0; face < 6; ++face)
      if (window_face_visible(*window, face, lx, ly, z)) cells->colour[size_t(face)][flat_faces::index(lx, ly, z)] = 1;
  });
  for (int face = 0; face < 6; ++face) merge_flat_faces(cells->colour[size_t(face)], t, face, x0, y0, true);
  return highest + 1;
}

int chunk_mesh_greedy(const map_snapshot& s, int x0, int y0, tesselator& t) {
  const auto grid = std::make_unique<greedy_grid>(s, x0, y0);
  // Walls facing ±Z: one slice per row; first axis height (z going up), second +x.
  for (int ly = 0; ly < 16; ++ly)
    greedy_wall_slice(*grid, t, x0, y0, {FACE_NZ, FACE_PZ}, [ly](int b) { return std::pair{b, ly}; });
  // Walls facing ±X: one slice per column; first axis height, second +y.
  for (int lx = 0; lx < 16; ++lx)
    greedy_wall_slice(*grid, t, x0, y0, {FACE_NX, FACE_PX}, [lx](int b) { return std::pair{lx, b}; });
  // Tops and bottoms: one slice per layer from the bottom up; first axis +x, second +y.
  std::uint64_t any_face = 0, any_solid = 0;
  for (size_t i = 0; i < 256; ++i) {
    any_face |= grid->face_cells[FACE_TOP][i] | grid->face_cells[FACE_BOTTOM][i];
    any_solid |= grid->column(int(i % 16), int(i / 16));
  }
  for (int z = map_depth - 1; z >= 0; --z)
    if (any_face >> z & 1) greedy_layer(*grid, t, x0, y0, z);
  // The highest solid block is the one with the smallest z in any column.
  return any_solid ? map_depth - std::countr_zero(any_solid) : 1;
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
