// Map store: the voxel world's solid bits and per-tile colour entries, its VXL codec, and the one global map with its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

// Map coordinates: x 0 … W−1, y 0 … H−1, z 0 … D−1 with z = 0 the top layer and z = D−1 the
// bottom layer, which edits never remove (a map file may still leave air in it, and servers
// hold such columns as air too). Colours are VXL colour words: blue bits 0–7, green 8–15,
// red 16–23, a shade byte in 24–31.

// Colour of a solid block that has no entry of its own (red 0x67, green 0x40, blue 0x28).
constexpr uint32_t map_default_colour = 0x674028;

// Size of the program's one map.
constexpr uint32_t map_global_width = 512;
constexpr uint32_t map_global_height = 512;
constexpr uint32_t map_global_depth = 64;

// Largest supported width and height (x and y have 12 bits in a key) and depth (z has 8 bits).
constexpr uint32_t map_max_side = 2048;
constexpr uint32_t map_max_depth = 256;

// Columns per side of one colour chunk.
constexpr uint32_t map_chunk_side = 16;

// The sort key of block (x, y, z): y << 20 | x << 8 | z.
constexpr uint32_t map_key(uint32_t x, uint32_t y, uint32_t z) { return (y << 20) | (x << 8) | z; }

// One coloured block: its key and its colour word.
struct map_entry {
  uint32_t key;
  uint32_t colour;
};

// The colour entries of one 16 × 16-column tile over the full depth, sorted by key.
struct map_chunk {
  std::vector<map_entry> entries;
};

// A map store of any size: solid bits plus colours of the visible blocks. A value type;
// copying copies the whole world.
struct map_store {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  std::vector<map_chunk> chunks;   // ceil(W/16) × ceil(H/16) tiles, row-major by y
  std::vector<uint32_t> geometry;  // bit z + D·(x + W·y), 1 = solid
};

// A lock-free picture of one colour chunk for the chunk mesher: the chunk's entries (walk them
// in key order directly) and the solid bits of the columns a mesher reads around the chunk
// (read them through map_copy_is_solid).
struct map_snapshot {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t chunk_x = 0;                // first column of the copied chunk
  uint32_t chunk_y = 0;                // first row of the copied chunk
  uint32_t window_x = 0;               // first column of the copied solid bits (wrapped)
  uint32_t window_y = 0;               // first row of the copied solid bits (wrapped)
  uint32_t window_width = 0;           // copied columns along x
  uint32_t window_height = 0;          // copied rows along y
  uint32_t words_per_column = 0;       // ceil(D / 32)
  std::vector<uint32_t> geometry;      // window bits, column after column, row-major by y
  std::vector<map_entry> entries;      // the chunk's entries in key order
};

// Columns the snapshot copies around its 16 × 16 chunk: one on each side along x, one after
// along y, and nine before along y (the meshers' neighbour tests and the sun-shadow rays).
constexpr uint32_t map_snapshot_border = 1;
constexpr uint32_t map_snapshot_shadow_rows = 9;

// ---- Store operations (no locking of their own) ----

// Sizes the map and decodes `length` VXL bytes into it; with no bytes (null or length 0) makes
// a flat coloured bottom layer. False when the bytes end early or are malformed: the columns
// decoded so far stay, the rest stay solid and colourless. False too for an unsupported size
// (0, or beyond map_max_side / map_max_depth), leaving the map empty.
bool map_create(map_store& m, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* bytes,
                size_t length);

// Releases every allocation; the map is empty (0 × 0 × 0) afterwards.
void map_free(map_store& m);

// 1 for solid. z < 0 is air, z ≥ D solid; x and y wrap around the map.
bool map_is_solid(const map_store& m, int32_t x, int32_t y, int32_t z);

// The block's colour word: 0 outside the map (no wrap) and for air, its entry's colour, or
// map_default_colour for a solid block without an entry.
uint32_t map_get_colour(const map_store& m, int32_t x, int32_t y, int32_t z);

// Whether the block touches air (sides wrapping, top open at z = 0, never through the bottom).
bool map_is_exposed(const map_store& m, int32_t x, int32_t y, int32_t z);

// Makes the block solid with `colour`, kept even when the block is hidden; neighbours it hides
// keep theirs. Out-of-range coordinates do nothing.
void map_set(map_store& m, int32_t x, int32_t y, int32_t z, uint32_t colour);

// Makes the block air; neighbours it uncovers show their kept colour, or map_default_colour when
// they have none (hidden since the map was decoded). Refuses the bottom layer
// and out-of-range coordinates.
void map_set_air(map_store& m, int32_t x, int32_t y, int32_t z);

// The whole map in VXL (shade bytes written as 0x7F).
std::vector<uint8_t> map_encode(const map_store& m);

// Writes the map in VXL to `path` (replacing it); the number of bytes written, 0 on failure.
size_t map_write_file(const map_store& m, const std::string& path);

// Fills `snapshot` for the colour chunk holding column (x, y); nothing unless x < W and y < H.
void map_copy_chunk(const map_store& m, map_snapshot& snapshot, uint32_t x, uint32_t y);

// 1 for solid, and for anything outside the box (unsigned compare, so z < 0 too). Inside the
// box answers the map's bit within the copied window and 1 beyond it.
bool map_copy_is_solid(const map_snapshot& snapshot, uint32_t x, uint32_t y, uint32_t z);

// map_copy_is_solid for z = 0 … 63 of column (x, y) at once, bit z for block z.
uint64_t map_copy_column(const map_snapshot& snapshot, uint32_t x, uint32_t y);

// The low 24 bits of the copied chunk's entry for (x, y, z), 0 when it has none.
uint32_t map_copy_get_colour(const map_snapshot& snapshot, uint32_t x, uint32_t y, uint32_t z);

// Releases the snapshot's copies.
void map_copy_free(map_snapshot& snapshot);

// ---- The global map ----

// The program's one map, 512 × 512 × 64. Hold map_lock around every call on it.
extern map_store map;

// Readers–writer lock of `map`: exclusive for replacement and single-block edits, shared
// around each other single store call.
extern std::shared_mutex map_lock;

// Number of replacements of `map` so far; changes only while map_lock is held for writing, so a
// holder of the lock can tell whether the map is still the one it looked at before.
extern uint64_t map_generation;

// Start-up: makes `map` an empty 512 × 512 × 64 map (flat coloured bottom layer).
void map_init();

// Replaces `map` with the decoded bytes (a failed decode still replaces it, see map_create),
// then tells the lifecycle list (lifecycle_map_loaded). Returns the decode result.
bool map_replace(const uint8_t* bytes, size_t length);

// Puts an already decoded 512 × 512 × 64 map in place of `map` (the swap under the write
// lock), then tells the lifecycle list (lifecycle_map_loaded). The old map is freed and the
// heap's free pages given back on a thread of their own (see map_release_wait).
void map_replace(map_store replacement);

// Waits until the map the last replacement took out is freed and the heap trimmed after it.
void map_release_wait();

// The store calls on `map`, each under map_lock (shared for readers, exclusive for edits).
bool map_global_is_solid(int32_t x, int32_t y, int32_t z);
uint32_t map_global_get_colour(int32_t x, int32_t y, int32_t z);
bool map_global_is_exposed(int32_t x, int32_t y, int32_t z);
void map_global_set(int32_t x, int32_t y, int32_t z, uint32_t colour);
void map_global_set_air(int32_t x, int32_t y, int32_t z);
void map_global_copy_chunk(map_snapshot& snapshot, uint32_t x, uint32_t y);

// Encodes or saves `map` holding the read lock for the whole write.
std::vector<uint8_t> map_global_encode();
size_t map_global_write_file(const std::string& path);
