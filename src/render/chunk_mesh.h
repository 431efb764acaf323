// The chunk meshers: one 16 × 16 column chunk of a map snapshot turned into shaded quads, its height and its top-view tile.
#pragma once

#include <array>
#include <cstdint>

#include "render/tesselator.h"

struct map_snapshot;

// 16 × 16 top-view pixels of one chunk, index (y − y0) · 16 + (x − x0), red in the low byte.
using chunk_tile = std::array<std::uint32_t, 256>;

// Face shade factors, in the meshers' face order −Z, +Z, −X, +X, top, bottom.
inline constexpr float chunk_face_factors[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};

// One quad per visible face of every coloured block, with sun shadow and optional
// ambient occlusion; returns one more than the highest block height met (1 for none).
int chunk_mesh_blocks(const map_snapshot& snapshot, int x0, int y0, tesselator& t, int ambient_occlusion);

// The block mesher's picture with fewer quads: faces it draws in one flat colour (equal at all
// four corners) are merged with their neighbours of the same final colour, i.e. of equal block
// colour, face shade, sun shadow and occlusion; faces shaded across by occlusion stay single.
// Returns what chunk_mesh_blocks returns.
int chunk_mesh_merged(const map_snapshot& snapshot, int x0, int y0, tesselator& t, int ambient_occlusion);

// One chunk's blocks as the world's colour textures hold them: each coloured block's colour with
// its sun shadow applied, exactly as the block mesher shades it (red in the low byte, alpha 255),
// 0 for air; index (height · 16 + (y − y0)) · 16 + (x − x0), the height being 63 − z.
using chunk_colours = std::array<std::uint32_t, 16 * 16 * 64>;

// The block mesher's faces merged by exposure alone: every visible face of a direction joins its
// neighbours in the same plane whatever their colours, and `colours` receives the chunk's blocks,
// from which the world's colour program finds each pixel's colour (so the quads are only drawn
// through it). A vertex's colour says where the block behind it lies: per world axis (red X, green
// height, blue Z) 0 or 255 along the face's normal (half a block against it) and 127 or 128 across
// it (a hair into the quad, so a pixel on the quad's edge never reads the block beside it), read
// as colour − 0.5. Returns what chunk_mesh_blocks returns.
int chunk_mesh_exposed(const map_snapshot& snapshot, int x0, int y0, tesselator& t, chunk_colours& colours);

// Equal-coloured visible faces merged into rectangles, face factors only; returns one
// more than the highest solid block height of the chunk's columns (1 for none).
int chunk_mesh_greedy(const map_snapshot& snapshot, int x0, int y0, tesselator& t);

// Face directions of an ordered chunk mesh, in the order its quads lie: each pair of opposite
// directions with its negative side first.
enum chunk_face_direction : int {
  CHUNK_FACES_NX, CHUNK_FACES_PX, CHUNK_FACES_NZ, CHUNK_FACES_PZ, CHUNK_FACES_BOTTOM, CHUNK_FACES_TOP
};

// Where the quads of an ordered chunk mesh lie: by direction, then by rank, the plane the face
// lies in counted from the chunk's corner (world x − x0 and z − y0, 0 … 16, or the height,
// 0 … 64) for faces towards −axis and 64 less that for faces towards +axis. Either way a
// direction's faces that can face one eye are a run from some rank to the end, nearest first.
struct chunk_face_order {
  static constexpr int planes = 65;
  // first[d][r]: the first quad of direction d at rank r or above; first[d][planes] ends direction d.
  std::array<std::array<std::uint32_t, planes + 1>, 6> first{};
  // False when a quad fitted no direction and plane; the mesh is then drawn whole.
  bool ordered = false;
};

// The rank of a face of direction `direction` lying in plane `plane` (see chunk_face_order).
inline int chunk_face_rank(int direction, int plane) {
  return direction % 2 ? chunk_face_order::planes - 1 - plane : plane;
}

// Reorders the quads of chunk (x0, y0)'s mesh by direction and rank (stable within one plane)
// and records where they lie.
void chunk_mesh_order_faces(tesselator& t, int x0, int y0, chunk_face_order& order);

// The chunk seen from above: each column's topmost coloured block, white on the 64-block grid, 0 where none.
void chunk_mesh_top_tile(const map_snapshot& snapshot, int x0, int y0, chunk_tile& tile);
