// Falling debris: structures cut loose from the map, tumbling and bouncing until they break into particles, and their drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "base/list.h"
#include "map/map_world.h"
#include "render/tesselator.h"

// Packed position of a block in world coordinates: z << 20 | x << 8 | height (x, z 0 … 511, height 0 … 63).
constexpr uint32_t block_key(int x, int height, int z) {
  return uint32_t(z) << 20 | uint32_t(x) << 8 | uint32_t(height);
}
constexpr int block_key_x(uint32_t key) { return int(key >> 8 & 0x1FF); }
constexpr int block_key_height(uint32_t key) { return int(key & 0xFF); }
constexpr int block_key_z(uint32_t key) { return int(key >> 20); }

// A set of packed block positions over the whole map, one bit per cell (2 MiB), emptied again
// through the list of the positions put in, so clearing costs what was used.
class block_set {
 public:
  block_set() : columns_(size_t(map_side) * map_side, 0) {}
  bool contains(uint32_t key) const { return columns_[column(key)] >> (key & 63u) & 1u; }
  // Adds `key` (height below 64); false when it was there already.
  bool insert(uint32_t key) {
    uint64_t& bits = columns_[column(key)];
    const uint64_t bit = uint64_t(1) << (key & 63u);
    if (bits & bit) return false;
    bits |= bit;
    keys_.push_back(key);
    return true;
  }
  // The positions in the order they were put in.
  const std::vector<uint32_t>& keys() const { return keys_; }
  void clear() {
    for (uint32_t key : keys_) columns_[column(key)] = 0;
    keys_.clear();
  }

 private:
  static size_t column(uint32_t key) { return size_t(key >> 20) * map_side + (key >> 8 & 0x1FFu); }
  std::vector<uint64_t> columns_;
  std::vector<uint32_t> keys_;
};

// One block of a piece of debris: its packed map position and its colour (red in the low byte).
struct debris_block {
  uint32_t key = 0;
  uint32_t colour = 0;
};

// One falling structure. Copies share the block list and the faces; the mesh is released once,
// when the piece breaks up.
struct debris {
  std::shared_ptr<const std::vector<debris_block>> blocks;  // in the order the search found them
  glm::vec3 velocity{0.0f};  // blocks per 1/32 s
  glm::vec3 position{0.0f};  // world position of the centre
  glm::vec3 centre{0.0f};    // the centre as cut out; block offsets are measured from it
  float angle_x = 0.0f;      // degrees
  float angle_y = 0.0f;      // degrees
  int block_count = 0;
  int spin = 0;              // bit 0: sign of the x rotation, bit 1: of the y rotation
  int uploaded = 0;          // 1 once the mesh is on the GPU
  mesh_buffer mesh{};
  std::shared_ptr<tesselator> faces;  // float quads without normals; dropped after upload
};

// The blocks of a piece whose places give the particles of its break-up (two each): every block
// of a smaller piece. Thousands of cubes at once would cost the frames of their two seconds far
// more than they show.
inline constexpr size_t debris_break_blocks = 1024;

// The falling debris lives in session_effects.debris (game/session.h), one map long.

// Builds a piece of debris from the blocks cut out (key → colour), their centre and the spin:
// the faces of every block whose neighbour is not part of the piece, shaded per side.
debris debris_create(const std::vector<debris_block>& blocks, glm::vec3 centre, int spin);

// Frame loop: moves every result of the collapse worker into session_effects.debris, each with its sound.
void debris_arrive();

// One step of dt seconds for every piece: gravity, tumbling, bounces on the map, and the break
// into particles once a bounce leaves it almost still.
void debris_update(float dt);

// Draws one piece at its position and angles (mesh uploaded on the first draw).
void debris_draw(debris& d);

// The frame's debris pass: every piece, blended, under the list's lock.
void debris_draw_all();

// Map change: every piece is dropped (meshes released).
void debris_clear();
