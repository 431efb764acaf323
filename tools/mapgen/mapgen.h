// Terrain generator: a playable 512 × 512 × 64 map from a seed (hills, a river valley with
// bridges, the water layer, buildings with overhangs and two team bases).
#pragma once

#include <cstdint>

#include "map/map.h"

// Columns of the two team bases: team 0 around x = 128, team 1 around x = 384, both around
// y = 256 (map coordinates).
constexpr int32_t mapgen_team_centre_x[2] = {128, 384};
constexpr int32_t mapgen_team_centre_y = 256;
constexpr int32_t mapgen_team_half_size = 40;

// Builds the map of `seed` into `m` (replacing it). The same seed always gives the same map.
void mapgen_generate(map_store& m, uint64_t seed);
