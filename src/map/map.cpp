#include "map/map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/heap.h"
#include "base/lifecycle.h"
#include "base/log.h"
#include "map/map_detail.h"

map_store map;
std::shared_mutex map_lock;
uint64_t map_generation = 0;

namespace {

// Wraps a coordinate into 0 … n−1 (n > 0), the map's horizontal wrap-around.
uint32_t wrap(int64_t value, uint32_t n) {
  if (value >= 0 && value < n) return uint32_t(value);
  int64_t r = value % int64_t(n);
  return uint32_t(r < 0 ? r + n : r);
}

bool has_columns(const map_store& m) { return m.width != 0 && m.height != 0 && m.depth != 0; }

bool in_box(const map_store& m, int32_t x, int32_t y, int32_t z) {
  return x >= 0 && y >= 0 && z >= 0 && uint32_t(x) < m.width && uint32_t(y) < m.height &&
         uint32_t(z) < m.depth;
}

bool solid_at(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  return map_bit(m, map_bit_index(m, x, y, z));
}

// Exposure of an in-range block: the four sides (wrapping), the block below unless it is
// beyond the bottom, the open sky at z = 0, then the block above.
bool exposed_at(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  uint32_t up_y = y + 1 == m.height ? 0 : y + 1;
  uint32_t down_y = y == 0 ? m.height - 1 : y - 1;
  uint32_t up_x = x + 1 == m.width ? 0 : x + 1;
  uint32_t down_x = x == 0 ? m.width - 1 : x - 1;
  if (!solid_at(m, x, up_y, z) || !solid_at(m, x, down_y, z) || !solid_at(m, up_x, y, z) ||
      !solid_at(m, down_x, y, z))
    return true;
  if (z + 1 < m.depth && !solid_at(m, x, y, z + 1)) return true;
  if (z == 0) return true;
  return !solid_at(m, x, y, z - 1);
}

struct position {
  uint32_t x, y, z;
};

// The six neighbours in the store's fixed order (y+1, y−1, x+1, x−1, z+1, z−1), x and y
// wrapped; `count` leaves out those beyond the top or the bottom.
struct neighbours {
  position at[6];
  int count = 0;
};

neighbours neighbours_of(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  neighbours n;
  n.at[n.count++] = {x, y + 1 == m.height ? 0 : y + 1, z};
  n.at[n.count++] = {x, y == 0 ? m.height - 1 : y - 1, z};
  n.at[n.count++] = {x + 1 == m.width ? 0 : x + 1, y, z};
  n.at[n.count++] = {x == 0 ? m.width - 1 : x - 1, y, z};
  if (z + 1 < m.depth) n.at[n.count++] = {x, y, z + 1};
  if (z > 0) n.at[n.count++] = {x, y, z - 1};
  return n;
}

}  // namespace

// ---- Bits and entries ----

void map_bits_fill(map_store& m, size_t first, size_t count, bool solid) {
  if (count == 0) return;
  size_t last = first + count - 1;
  size_t first_word = first >> 5, last_word = last >> 5;
  uint32_t first_mask = 0xFFFFFFFFu << (first & 31);
  uint32_t last_mask = 0xFFFFFFFFu >> (31 - (last & 31));
  uint32_t* words = m.geometry.data();
  auto apply = [solid](uint32_t& word, uint32_t mask) { word = solid ? word | mask : word & ~mask; };
  if (first_word == last_word) {
    apply(words[first_word], first_mask & last_mask);
    return;
  }
  apply(words[first_word], first_mask);
  std::fill(words + first_word + 1, words + last_word, solid ? 0xFFFFFFFFu : 0u);
  apply(words[last_word], last_mask);
}

void map_entry_insert(map_store& m, uint32_t x, uint32_t y, uint32_t z, uint32_t colour) {
  std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
  uint32_t key = map_key(x, y, z);
  size_t at = size_t(map_entry_lower_bound(entries, key) - entries.data());
  if (at < entries.size() && entries[at].key == key) {
    entries[at].colour = colour;
    return;
  }
  if (entries.size() == entries.capacity())
    entries.reserve(std::max(entries.capacity() * 2, map_chunk_initial_capacity));
  entries.insert(entries.begin() + long(at), map_entry{key, colour});
}

void map_entry_remove(map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  if (!solid_at(m, x, y, z)) return;
  std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
  uint32_t key = map_key(x, y, z);
  size_t at = size_t(map_entry_lower_bound(entries, key) - entries.data());
  if (at == entries.size() || entries[at].key != key) return;
  entries.erase(entries.begin() + long(at));
  size_t capacity = entries.capacity();
  if (capacity / 2 >= map_chunk_initial_capacity && capacity >= 4 * entries.size()) {
    std::vector<map_entry> smaller;
    smaller.reserve(capacity / 2);
    smaller.assign(entries.begin(), entries.end());
    entries.swap(smaller);
  }
}

bool map_entry_exists(const map_store& m, uint32_t x, uint32_t y, uint32_t z) {
  const std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
  uint32_t key = map_key(x, y, z);
  const map_entry* found = map_entry_lower_bound(entries, key);
  return found != entries.data() + entries.size() && found->key == key;
}

// ---- Store operations ----

bool map_create(map_store& m, uint32_t width, uint32_t height, uint32_t depth, const uint8_t* bytes,
                size_t length) {
  map_free(m);
  if (width == 0 || height == 0 || depth == 0 || width > map_max_side || height > map_max_side ||
      depth > map_max_depth)
    return false;
  m.width = width;
  m.height = height;
  m.depth = depth;
  uint32_t chunks_across = map_chunks_across(m);
  uint32_t chunks_down = (height + map_chunk_side - 1) / map_chunk_side;
  m.chunks.resize(size_t(chunks_across) * chunks_down);
  for (map_chunk& chunk : m.chunks) chunk.entries.reserve(map_chunk_initial_capacity);
  size_t words = (size_t(width) * height * depth + 31) / 32;
  bool decode = bytes != nullptr && length != 0;
  m.geometry.assign(words, decode ? 0xFFFFFFFFu : 0u);
  if (decode) return map_decode_vxl(m, bytes, length);
  // The flat bottom layer, built directly: each of its blocks is exposed (nothing lies above it),
  // and walking rows then columns appends every chunk's entries in key order.
  const uint32_t bottom = depth - 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t bit = map_bit_index(m, x, y, bottom);
      m.geometry[bit >> 5] |= 1u << (bit & 31);
      map_chunk_of(m, x, y).entries.push_back(map_entry{map_key(x, y, bottom), map_default_colour});
    }
  return true;
}

void map_free(map_store& m) {
  m.width = m.height = m.depth = 0;
  std::vector<map_chunk>().swap(m.chunks);
  std::vector<uint32_t>().swap(m.geometry);
}

bool map_is_solid(const map_store& m, int32_t x, int32_t y, int32_t z) {
  if (z < 0) return false;
  if (uint32_t(z) >= m.depth) return true;
  if (!has_columns(m)) return false;
  return solid_at(m, wrap(x, m.width), wrap(y, m.height), uint32_t(z));
}

uint32_t map_get_colour(const map_store& m, int32_t x, int32_t y, int32_t z) {
  if (!in_box(m, x, y, z)) return 0;
  if (!solid_at(m, uint32_t(x), uint32_t(y), uint32_t(z))) return 0;
  const std::vector<map_entry>& entries = map_chunk_of(m, uint32_t(x), uint32_t(y)).entries;
  uint32_t key = map_key(uint32_t(x), uint32_t(y), uint32_t(z));
  const map_entry* found = map_entry_lower_bound(entries, key);
  if (found != entries.data() + entries.size() && found->key == key) return found->colour;
  return map_default_colour;
}

bool map_is_exposed(const map_store& m, int32_t x, int32_t y, int32_t z) {
  if (!has_columns(m)) return false;
  if (z < 0) return true;
  if (uint32_t(z) >= m.depth) return false;  // nothing below the bottom layer touches air
  return exposed_at(m, wrap(x, m.width), wrap(y, m.height), uint32_t(z));
}

void map_set(map_store& m, int32_t x, int32_t y, int32_t z, uint32_t colour) {
  if (!in_box(m, x, y, z)) return;
  uint32_t ux = uint32_t(x), uy = uint32_t(y), uz = uint32_t(z);
  size_t bit = map_bit_index(m, ux, uy, uz);
  m.geometry[bit >> 5] |= 1u << (bit & 31);
  // The block keeps its colour even where it is hidden, and so do the neighbours it hides: servers
  // hold the colour of every block built, and an edit that uncovers one later must show it.
  map_entry_insert(m, ux, uy, uz, colour);
}

void map_set_air(map_store& m, int32_t x, int32_t y, int32_t z) {
  if (!in_box(m, x, y, z) || uint32_t(z) + 1 >= m.depth) return;
  uint32_t ux = uint32_t(x), uy = uint32_t(y), uz = uint32_t(z);
  neighbours n = neighbours_of(m, ux, uy, uz);
  bool hidden[6] = {};
  for (int i = 0; i < n.count; ++i) {
    const position& p = n.at[i];
    hidden[i] = solid_at(m, p.x, p.y, p.z) && !exposed_at(m, p.x, p.y, p.z);
  }
  map_entry_remove(m, ux, uy, uz);
  size_t bit = map_bit_index(m, ux, uy, uz);
  m.geometry[bit >> 5] &= ~(1u << (bit & 31));
  for (int i = 0; i < n.count; ++i) {
    const position& p = n.at[i];
    // On maps one or two columns wide a neighbour can be the removed block itself. A block that
    // kept its colour while hidden shows that colour; one hidden since the map arrived has none.
    if (hidden[i] && solid_at(m, p.x, p.y, p.z) && exposed_at(m, p.x, p.y, p.z) && !map_entry_exists(m, p.x, p.y, p.z))
      map_entry_insert(m, p.x, p.y, p.z, map_default_colour);
  }
}

size_t map_write_file(const map_store& m, const std::string& path) {
  if (path.empty() || !has_columns(m)) return 0;
  std::vector<uint8_t> bytes = map_encode(m);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    log_error("cannot write map file '%s'", path.c_str());
    return 0;
  }
  constexpr size_t block = 1024;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += block) {
    size_t count = std::min(block, bytes.size() - at);
    ok = std::fwrite(bytes.data() + at, 1, count, file) == count;
  }
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    log_error("writing map file '%s' failed", path.c_str());
    return 0;
  }
  return bytes.size();
}

// ---- Snapshots ----

namespace {

// Copies the solid bits of `count` columns starting at in-range column (x, y) (no wrap inside
// the run) into `out`, ceil(D/32) words per column.
void copy_columns(const map_store& m, uint32_t x, uint32_t y, uint32_t count, uint32_t* out) {
  uint32_t words_per_column = (m.depth + 31) / 32;
  if (m.depth % 32 == 0) {
    const uint32_t* from = m.geometry.data() + (size_t(y) * m.width + x) * words_per_column;
    std::memcpy(out, from, size_t(count) * words_per_column * sizeof(uint32_t));
    return;
  }
  for (uint32_t column = 0; column < count; ++column) {
    size_t first = map_bit_index(m, x + column, y, 0);
    uint32_t* words = out + size_t(column) * words_per_column;
    for (uint32_t z = 0; z < m.depth; z += 32) words[z >> 5] = map_bits_word(m, first + z, std::min(m.depth - z, 32u));
  }
}

}  // namespace

void map_copy_chunk(const map_store& m, map_snapshot& snapshot, uint32_t x, uint32_t y) {
  if (x >= m.width || y >= m.height) return;
  snapshot.width = m.width;
  snapshot.height = m.height;
  snapshot.depth = m.depth;
  snapshot.chunk_x = x / map_chunk_side * map_chunk_side;
  snapshot.chunk_y = y / map_chunk_side * map_chunk_side;
  snapshot.window_width = std::min(m.width, map_chunk_side + 2 * map_snapshot_border);
  snapshot.window_height =
      std::min(m.height, map_chunk_side + map_snapshot_shadow_rows + map_snapshot_border);
  snapshot.window_x = wrap(int64_t(snapshot.chunk_x) - map_snapshot_border, m.width);
  snapshot.window_y = wrap(int64_t(snapshot.chunk_y) - map_snapshot_shadow_rows, m.height);
  snapshot.words_per_column = (m.depth + 31) / 32;

  size_t row_words = size_t(snapshot.window_width) * snapshot.words_per_column;
  snapshot.geometry.resize(row_words * snapshot.window_height);
  for (uint32_t row = 0; row < snapshot.window_height; ++row) {
    uint32_t row_y = (snapshot.window_y + row) % m.height;
    uint32_t* out = snapshot.geometry.data() + row * row_words;
    uint32_t first_run = std::min(snapshot.window_width, m.width - snapshot.window_x);
    copy_columns(m, snapshot.window_x, row_y, first_run, out);
    if (first_run < snapshot.window_width)
      copy_columns(m, 0, row_y, snapshot.window_width - first_run,
                   out + size_t(first_run) * snapshot.words_per_column);
  }
  const std::vector<map_entry>& entries = map_chunk_of(m, x, y).entries;
  snapshot.entries.assign(entries.begin(), entries.end());
}

namespace {

// The first copied word of column (x, y), or null when the column lies outside the map or the window.
const uint32_t* copied_column(const map_snapshot& snapshot, uint32_t x, uint32_t y) {
  if (x >= snapshot.width || y >= snapshot.height) return nullptr;
  uint32_t dx = x >= snapshot.window_x ? x - snapshot.window_x : x + snapshot.width - snapshot.window_x;
  uint32_t dy = y >= snapshot.window_y ? y - snapshot.window_y : y + snapshot.height - snapshot.window_y;
  if (dx >= snapshot.window_width || dy >= snapshot.window_height) return nullptr;
  return snapshot.geometry.data() + (size_t(dy) * snapshot.window_width + dx) * snapshot.words_per_column;
}

}  // namespace

bool map_copy_is_solid(const map_snapshot& snapshot, uint32_t x, uint32_t y, uint32_t z) {
  if (z >= snapshot.depth) return true;
  const uint32_t* column = copied_column(snapshot, x, y);
  return !column || ((column[z >> 5] >> (z & 31)) & 1u);
}

uint64_t map_copy_column(const map_snapshot& snapshot, uint32_t x, uint32_t y) {
  const uint32_t* column = copied_column(snapshot, x, y);
  if (!column) return ~uint64_t{0};
  uint64_t bits = column[0];
  if (snapshot.words_per_column > 1) bits |= uint64_t(column[1]) << 32;
  if (snapshot.depth < 64) bits |= ~uint64_t{0} << snapshot.depth;
  return bits;
}

uint32_t map_copy_get_colour(const map_snapshot& snapshot, uint32_t x, uint32_t y, uint32_t z) {
  if (x >= snapshot.width || y >= snapshot.height || z >= snapshot.depth) return 0;
  uint32_t key = map_key(x, y, z);
  const map_entry* found = map_entry_lower_bound(snapshot.entries, key);
  if (found == snapshot.entries.data() + snapshot.entries.size() || found->key != key) return 0;
  return found->colour & 0xFFFFFFu;
}

void map_copy_free(map_snapshot& snapshot) {
  std::vector<uint32_t>().swap(snapshot.geometry);
  std::vector<map_entry>().swap(snapshot.entries);
}

// ---- The global map ----

void map_init() {
  std::unique_lock lock(map_lock);
  map_create(map, map_global_width, map_global_height, map_global_depth, nullptr, 0);
}

bool map_replace(const uint8_t* bytes, size_t length) {
  // Decode beside the live map so readers wait only for the swap.
  map_store replaced;
  bool decoded = map_create(replaced, map_global_width, map_global_height, map_global_depth, bytes, length);
  if (!decoded) log_warn("map data is truncated or malformed, keeping what was decoded");
  map_replace(std::move(replaced));
  return decoded;
}

namespace {

// The thread that frees the map a replacement took out and trims the heap after it; one at a
// time, joined by the next replacement or map_release_wait.
std::mutex map_release_lock;
std::jthread map_release_thread;  // joins on destruction too, at exit

// Frees the old map, then the heap gives back the pages it and the arrival's buffers leave free
// (their threads' arenas would keep them resident). Madvising those pages away takes several
// milliseconds on a large heap, which the frame installing the map need not wait for.
void map_release(map_store old) {
  map_free(old);
  const size_t resident_before = heap_read().resident;
  heap_release();
  const heap_figures after = heap_read();
  log_info("heap after the map change: %zu MB from the system, %zu MB in use; resident %zu MB (%zu MB given back)",
           after.from_system >> 20, after.in_use >> 20, after.resident >> 20,
           (resident_before - std::min(resident_before, after.resident)) >> 20);
}

}  // namespace

void map_replace(map_store replacement) {
  {
    std::unique_lock lock(map_lock);
    std::swap(map, replacement);
    ++map_generation;
  }
  {
    std::lock_guard lock(map_release_lock);
    if (map_release_thread.joinable()) map_release_thread.join();
    map_release_thread = std::jthread(map_release, std::move(replacement));
  }
  lifecycle_map_loaded();
}

void map_release_wait() {
  std::lock_guard lock(map_release_lock);
  if (map_release_thread.joinable()) map_release_thread.join();
}

bool map_global_is_solid(int32_t x, int32_t y, int32_t z) {
  std::shared_lock lock(map_lock);
  return map_is_solid(map, x, y, z);
}

uint32_t map_global_get_colour(int32_t x, int32_t y, int32_t z) {
  std::shared_lock lock(map_lock);
  return map_get_colour(map, x, y, z);
}

bool map_global_is_exposed(int32_t x, int32_t y, int32_t z) {
  std::shared_lock lock(map_lock);
  return map_is_exposed(map, x, y, z);
}

void map_global_set(int32_t x, int32_t y, int32_t z, uint32_t colour) {
  std::unique_lock lock(map_lock);
  map_set(map, x, y, z, colour);
}

void map_global_set_air(int32_t x, int32_t y, int32_t z) {
  std::unique_lock lock(map_lock);
  map_set_air(map, x, y, z);
}

void map_global_copy_chunk(map_snapshot& snapshot, uint32_t x, uint32_t y) {
  std::shared_lock lock(map_lock);
  map_copy_chunk(map, snapshot, x, y);
}

std::vector<uint8_t> map_global_encode() {
  std::shared_lock lock(map_lock);
  return map_encode(map);
}

size_t map_global_write_file(const std::string& path) {
  std::shared_lock lock(map_lock);
  return map_write_file(map, path);
}
