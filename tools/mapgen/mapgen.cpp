/*
 * Turns a seed into terrain heights by layered noise, paints ground and structures into a dense
 * block array, and copies the result into the map store. Heights count upwards from the water
 * while z counts downwards, so level n lies at z = water_z - n. Painting order matters, because
 * later steps overwrite or carve what earlier ones placed: terrain, buildings, bridges, bases. The
 * height table keeps the bare terrain throughout, so structures are placed by the ground and not
 * by each other. The store is filled last, once the solid blocks are final.
 */
#include "mapgen.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t side = 512;
constexpr int32_t depth = 64;
constexpr int32_t water_z = depth - 1;

// Scrambles 64 bits with wrapping unsigned arithmetic. Each step can be undone, so different
// inputs give different outputs, and neighbouring seeds or coordinates still look unrelated.
uint64_t mix(uint64_t v) {
  v += 0x9E3779B97F4A7C15ull;
  v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
  v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
  return v ^ (v >> 31);
}

// Deterministic generator for placements (splitmix64).
struct random_source {
  uint64_t state;
  uint64_t next() { return mix(state++); }
  // Both ends are included and lo must not exceed hi: range(8, 16) takes a remainder of 0 to 8 and
  // adds 8.
  int32_t range(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint64_t(hi - lo + 1)); }
};

// A coordinate wrapped into 0 … n−1.
int32_t wrap(int32_t v, int32_t n) { return ((v % n) + n) % n; }

// 0 … 1 from a lattice point.
double lattice(uint64_t seed, int32_t x, int32_t y) {
  // Going through uint32_t stops a negative y from spreading its sign bits over x in the upper
  // half. The shift leaves 53 bits, which a double holds exactly, so the result stays below 1.
  return double(mix(seed ^ mix(uint64_t(uint32_t(x)) << 32 | uint32_t(y))) >> 11) / double(1ull << 53);
}

// Smooth value noise with a lattice of `cell` columns; periodic over the map so the terrain
// joins up across the wrap-around.
double value_noise(uint64_t seed, double x, double y, int32_t cell) {
  // `cell` must divide 512 for the noise to repeat cleanly. With 64 there are 8 cells, and lattice
  // column 8 wraps to column 0.
  int32_t cells = side / cell;
  double fx = x / cell, fy = y / cell;
  int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
  double tx = fx - ix, ty = fy - iy;
  // Eases the fraction so that the slope is zero at lattice lines and no creases show there: 0.25
  // becomes 0.15625, while 0, 0.5 and 1 stay put.
  tx = tx * tx * (3 - 2 * tx);
  ty = ty * ty * (3 - 2 * ty);
  auto at = [&](int32_t cx, int32_t cy) { return lattice(seed, wrap(cx, cells), wrap(cy, cells)); };
  double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
  double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
  return top + (bottom - top) * ty;
}

double fractal(uint64_t seed, double x, double y) {
  double sum = 0, weight = 0, amplitude = 1;
  // Five layers with cells of 128, 64, 32, 16 and 8 weigh 1 down to 0.0625. Dividing by their sum,
  // 1.9375, brings the result back to the range of a single layer. Adding the cell size to the
  // seed gives each layer its own lattice.
  for (int32_t cell = 128; cell >= 8; cell /= 2, amplitude *= 0.5) {
    sum += value_noise(seed + uint64_t(cell), x, y, cell) * amplitude;
    weight += amplitude;
  }
  return sum / weight;
}

// Clamps before packing, since a channel outside 0 to 255 would spill into its neighbours.
uint32_t rgb(int32_t r, int32_t g, int32_t b) {
  auto clamp = [](int32_t c) { return uint32_t(std::clamp(c, 0, 255)); };
  return clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// Shortest distance between two coordinates on the wrapped map.
int32_t wrapped_distance(int32_t a, int32_t b) {
  // Takes the shorter way round: 10 and 500 are 490 apart directly but 22 across the edge.
  int32_t d = std::abs(a - b) % side;
  return std::min(d, side - d);
}

// The world being painted: one solid flag and one colour per block.
struct world {
  // Must stay declared before `colour`, whose initialiser reads its size. Members are initialised
  // in the order of declaration.
  std::vector<uint8_t> solid = std::vector<uint8_t>(size_t(side) * side * depth);
  std::vector<uint32_t> colour = std::vector<uint32_t>(solid.size());

  static size_t at(int32_t x, int32_t y, int32_t z) {
    // z runs fastest, so a column is 64 consecutive entries and (0, 1, 0) is index 32768. x and y
    // wrap but z does not, so callers must keep z in range.
    return (size_t(wrap(y, side)) * side + size_t(wrap(x, side))) * depth + size_t(z);
  }
  void put(int32_t x, int32_t y, int32_t z, uint32_t c) {
    if (z < 0 || z >= depth) return;
    solid[at(x, y, z)] = 1;
    colour[at(x, y, z)] = c;
  }
  void clear(int32_t x, int32_t y, int32_t z) {
    // Stops one layer earlier than put(), so carving cannot open a hole in the water layer.
    if (z < 0 || z >= water_z) return;
    solid[at(x, y, z)] = 0;
  }
};

// Ground height above the water layer (0 = water surface) of every column.
std::vector<int32_t> heights(uint64_t seed) {
  std::vector<int32_t> height(size_t(side) * side);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      double n = fractal(seed, x, y);
      // The exponent flattens low ground more than peaks: noise of 0.5 gives a height of about
      // 24.7, and 1 gives 62.
      double h = 2 + std::pow(n, 1.4) * 60;
      // A river valley between the bases, meandering along y.
      double river_x = 256 + 18 * std::sin(y * 2 * M_PI / side * 2) + 8 * value_noise(seed + 7, 0, y, 64);
      double d = std::abs(x - river_x);
      // Squaring makes the banks shallow near the water: 15 columns from the centre a quarter of
      // the height is left, and at the centre none.
      if (d < 30) h *= std::pow(d / 30, 2.0);
      // The bases: flat plateaus that blend into the hills.
      for (int32_t team = 0; team < 2; ++team) {
        double dx = wrapped_distance(x, mapgen_team_centre_x[team]);
        double dy = wrapped_distance(y, mapgen_team_centre_y);
        double r = std::max(dx, dy);
        // Up to 40 columns from the centre t is 0 and the ground is 12 high; at 52 it is halfway
        // to the hills, and from 64 on it is unchanged. Taking the larger of dx and dy makes the
        // plateau square.
        double t = std::clamp((r - mapgen_team_half_size) / 24.0, 0.0, 1.0);
        h = 12 * (1 - t) + h * t;
      }
      // The cap of 48 leaves 15 levels of air above the highest ground.
      height[size_t(y) * side + size_t(x)] = std::clamp(int32_t(h), 0, 48);
    }
  return height;
}

uint32_t ground_colour(uint64_t seed, int32_t x, int32_t y, int32_t h, int32_t below_surface) {
  // Ranges from -6 to 5 and depends on x and y alone, so a whole column shares one shade.
  int32_t jitter = int32_t(lattice(seed + 99, x, y) * 12) - 6;
  if (below_surface > 0) {
    int32_t darken = std::min(below_surface * 3, 30);
    return h > 30 ? rgb(110 - darken + jitter, 104 - darken + jitter, 98 - darken + jitter)
                  : rgb(120 - darken + jitter, 84 - darken + jitter, 50 - darken / 2 + jitter);
  }
  if (h <= 2) return rgb(200 + jitter, 186 + jitter, 120 + jitter);  // sand by the water
  if (h > 38) return rgb(236 + jitter, 236 + jitter, 240 + jitter);  // snow
  if (h > 30) return rgb(128 + jitter, 122 + jitter, 116 + jitter);  // rock
  int32_t patch = int32_t(value_noise(seed + 31, x, y, 32) * 50) - 25;  // meadows and darker grass
  return rgb(60 + jitter + h + patch / 2, 140 + jitter - h + patch, 40 + jitter);
}

void paint_terrain(world& w, uint64_t seed, const std::vector<int32_t>& height) {
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      // Laid under hills as well, so each column has a bottom block. A column of height 0 gets
      // nothing more and shows as water.
      w.put(x, y, water_z, rgb(32, 80, 160 + int32_t(lattice(seed + 5, x, y) * 20)));
      int32_t h = height[size_t(y) * side + size_t(x)];
      for (int32_t level = 1; level <= h; ++level)
        w.put(x, y, water_z - level, ground_colour(seed, x, y, h, h - level));
    }
}

int32_t ground_at(const std::vector<int32_t>& height, int32_t x, int32_t y) {
  return height[size_t(wrap(y, side)) * side + size_t(wrap(x, side))];
}

// A box of `wall` colour standing on its highest ground, hollow inside, with a door on the
// −y side, windows, and a roof slab that overhangs the walls by one block.
void building(world& w, const std::vector<int32_t>& height, int32_t x0, int32_t y0, int32_t sx, int32_t sy,
              int32_t storeys, uint32_t wall, uint32_t roof) {
  int32_t base = 0;
  for (int32_t y = y0; y < y0 + sy; ++y)
    for (int32_t x = x0; x < x0 + sx; ++x) base = std::max(base, ground_at(height, x, y));
  // The cap keeps the roof, one level higher, inside the map.
  int32_t top = std::min(base + storeys * 4, 58);
  for (int32_t y = y0; y < y0 + sy; ++y)
    for (int32_t x = x0; x < x0 + sx; ++x) {
      // On a slope, fills the gap between the ground and the common base level with wall blocks,
      // so the house does not hang in the air.
      for (int32_t level = ground_at(height, x, y) + 1; level <= base; ++level) w.put(x, y, water_z - level, wall);
      bool edge = x == x0 || y == y0 || x == x0 + sx - 1 || y == y0 + sy - 1;
      for (int32_t level = base + 1; level <= top; ++level) {
        // Storeys are four levels high. With base 10 and two storeys the slabs lie at 14 and 18
        // and the windows at 12 and 16. The door ends at 13, just below the first slab.
        bool floor = (level - base) % 4 == 0;
        bool window = edge && (level - base) % 4 == 2 && (x + y) % 3 == 0;
        bool door = y == y0 && x >= x0 + sx / 2 - 1 && x <= x0 + sx / 2 && level <= base + 3;
        if ((edge && !window && !door) || floor)
          w.put(x, y, water_z - level, floor ? roof : wall);
        else
          w.clear(x, y, water_z - level);
      }
    }
  for (int32_t y = y0 - 1; y <= y0 + sy; ++y)
    for (int32_t x = x0 - 1; x <= x0 + sx; ++x) w.put(x, y, water_z - top - 1, roof);
}

// A deck across the river at `y` from x0 to x1 at `level`, with railings and pillars.
void bridge(world& w, int32_t y, int32_t x0, int32_t x1, int32_t level) {
  uint32_t deck = rgb(140, 100, 60), rail = rgb(90, 60, 40), stone = rgb(120, 120, 128);
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t dy = -2; dy <= 2; ++dy) {
      w.put(x, y + dy, water_z - level, deck);
      // Cuts headroom through any bank in the way. It must come before the railings, which stand
      // in the space it clears.
      for (int32_t above = 1; above <= 6; ++above) w.clear(x, y + dy, water_z - level - above);
    }
    if (x % 4 == 0) {
      w.put(x, y - 2, water_z - level - 1, rail);
      w.put(x, y + 2, water_z - level - 1, rail);
    }
    // Pillars start 8 blocks in and repeat every 16: a bridge from 220 to 292 has them at 228,
    // 244, 260, 276 and 292. They begin at level 1, leaving the water layer as painted.
    if ((x - x0) % 16 == 8)
      for (int32_t l = 1; l < level; ++l)
        for (int32_t dy = -1; dy <= 1; ++dy) w.put(x, y + dy, water_z - l, stone);
  }
}

void team_base(world& w, int32_t team, const std::vector<int32_t>& height) {
  uint32_t main = team == 0 ? rgb(40, 70, 200) : rgb(40, 170, 60);
  uint32_t light = team == 0 ? rgb(120, 150, 240) : rgb(130, 220, 140);
  int32_t cx = mapgen_team_centre_x[team], cy = mapgen_team_centre_y;
  int32_t floor_level = ground_at(height, cx, cy);
  for (int32_t y = cy - 24; y <= cy + 24; ++y)
    for (int32_t x = cx - 24; x <= cx + 24; ++x)
      w.put(x, y, water_z - floor_level, ((x / 4 + y / 4) & 1) ? main : light);
  // A tower with a wide lookout platform: an overhang all around.
  for (int32_t level = floor_level + 1; level <= floor_level + 14; ++level)
    for (int32_t y = cy - 2; y <= cy + 2; ++y)
      for (int32_t x = cx - 2; x <= cx + 2; ++x) {
        // Leaves a 3 × 3 shaft inside a 5 × 5 tower, open at the bottom through a door one block
        // wide and closed on top by the platform.
        bool inside = std::abs(x - cx) < 2 && std::abs(y - cy) < 2;
        bool door = y == cy - 2 && x == cx && level <= floor_level + 3;
        if (inside || door)
          w.clear(x, y, water_z - level);
        else
          w.put(x, y, water_z - level, main);
      }
  for (int32_t y = cy - 6; y <= cy + 6; ++y)
    for (int32_t x = cx - 6; x <= cx + 6; ++x) w.put(x, y, water_z - floor_level - 15, light);
}

bool near_base(int32_t x, int32_t y, int32_t margin) {
  for (int32_t team = 0; team < 2; ++team)
    if (wrapped_distance(x, mapgen_team_centre_x[team]) < mapgen_team_half_size + margin &&
        wrapped_distance(y, mapgen_team_centre_y) < mapgen_team_half_size + margin)
      return true;
  return false;
}

void buildings(world& w, uint64_t seed, const std::vector<int32_t>& height) {
  // Salting the seed keeps the placement sequence apart from the terrain noise.
  random_source random{mix(seed ^ 0xB01D)};
  const uint32_t walls[] = {rgb(180, 170, 150), rgb(160, 80, 60), rgb(200, 200, 190), rgb(110, 110, 120)};
  int32_t placed = 0;
  // The limit on attempts ends the search on maps with few suitable sites, which then get fewer
  // than 14 buildings.
  for (int32_t attempt = 0; attempt < 400 && placed < 14; ++attempt) {
    int32_t sx = random.range(8, 16), sy = random.range(8, 16);
    int32_t x = random.range(0, side - 1), y = random.range(0, side - 1);
    // The margin of 24 covers the slope around each plateau. The 50 columns beside x = 256 keep
    // even the widest building and its roof off the bridges, which span 216 to 296.
    if (near_base(x + sx / 2, y + sy / 2, 24) || wrapped_distance(x + sx / 2, 256) < 50) continue;
    int32_t low = 99, high = 0;
    for (int32_t dy = 0; dy < sy; ++dy)
      for (int32_t dx = 0; dx < sx; ++dx) {
        low = std::min(low, ground_at(height, x + dx, y + dy));
        high = std::max(high, ground_at(height, x + dx, y + dy));
      }
    // Rejects shores, ground that varies by more than 8 levels, and high sites where a building
    // would rise too far.
    if (low < 3 || high - low > 8 || high > 36) continue;
    building(w, height, x, y, sx, sy, random.range(1, 3), walls[random.next() % 4], rgb(70, 60, 60));
    ++placed;
  }
}

// Copies the painted world into the store: solid bits, then colours of the exposed blocks.
void fill_store(map_store& m, const world& w) {
  map_create(m, side, side, depth, nullptr, 0);
  std::fill(m.geometry.begin(), m.geometry.end(), 0u);
  for (map_chunk& chunk : m.chunks) chunk.entries.clear();
  // Uses the same index order as world::at, 32 blocks to a word: block 70 is bit 6 of word 2. The
  // bits must all be set before the next loop, because map_is_exposed reads them from the store.
  for (size_t i = 0; i < w.solid.size(); ++i)
    if (w.solid[i]) m.geometry[i >> 5] |= 1u << (i & 31);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      // Chunks cover 16 × 16 columns, 32 chunks to a row: column (20, 40) belongs to chunk 2 * 32
      // + 1 = 65.
      auto& entries = m.chunks[size_t(y / 16) * (side / 16) + size_t(x / 16)].entries;
      for (int32_t z = 0; z < depth; ++z) {
        size_t i = world::at(x, y, z);
        if (w.solid[i] && map_is_exposed(m, x, y, z))
          entries.push_back({map_key(uint32_t(x), uint32_t(y), uint32_t(z)), w.colour[i]});
      }
    }
}

}  // namespace

void mapgen_generate(map_store& m, uint64_t seed) {
  // About 80 MiB while it lives: 16,777,216 blocks with one byte for the flag and four for the
  // colour.
  world w;
  std::vector<int32_t> height = heights(seed);
  paint_terrain(w, seed, height);
  buildings(w, seed, height);
  bridge(w, mapgen_team_centre_y, 220, 292, 14);
  bridge(w, 100, 216, 296, 10);
  bridge(w, 420, 216, 296, 18);
  for (int32_t team = 0; team < 2; ++team) team_base(w, team, height);
  fill_store(m, w);
}
