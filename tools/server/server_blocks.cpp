/*
 * Judges block edits and block lines by map bounds, line length and distance from the player, and
 * writes them into a map store. The check functions touch no map: they return the first refusal
 * that applies, or BLOCK_OK. The apply functions do not repeat the reach and length tests, so a
 * client's packet has to pass its check first. Both halves share one lowest editable depth, 61,
 * which keeps layers 62 and 63 out of reach of clients and of multi-block removals.
 */
#include "server_blocks.h"

#include <cmath>

#include "map/block_line.h"
#include "server_map.h"

namespace {

// Clients build and dig only at height 2 and above: depth 61 at the lowest.
constexpr int lowest_editable = server_map_depth - 3;

bool editable(int32_t x, int32_t y, int32_t z) {
  return x >= 0 && x < server_map_size && y >= 0 && y < server_map_size && z >= 0 && z <= lowest_editable;
}

// Takes 64-bit coordinates so that a neighbour of a cell at the int32_t limit can be tested before
// it is narrowed.
bool editable_wide(int64_t x, int64_t y, int64_t z) {
  return x >= 0 && x < server_map_size && y >= 0 && y < server_map_size && z >= 0 && z <= lowest_editable;
}

// Measures to the block's centre, hence the 0.5, and includes the limit itself. From x 10.5 on the
// same row with reach 8, block 18 passes (64 <= 64) and block 19 does not (81).
bool within(int32_t x, int32_t y, int32_t z, WireVec player, float reach) {
  const double dx = x + 0.5 - player.x, dy = y + 0.5 - player.y, dz = z + 0.5 - player.z;
  return dx * dx + dy * dy + dz * dz <= double(reach) * reach;
}

// Blue goes in the lowest byte and red in the third: r 1, g 2, b 3 gives 0x010203.
uint32_t map_colour(WireColor c) { return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16; }

}  // namespace

BlockVerdict server_check_block_edit(const PacketBlockEdit& p, WireVec player) {
  if (p.action > 2) return BLOCK_ACTION;
  if (!editable(p.x, p.y, p.z)) return BLOCK_OUTSIDE;
  // Only a single remove gets the 130-block shot reach; building and the three-block remove are
  // held to 8.
  const float reach = p.action == 1 ? server_shot_reach : server_build_reach;
  return within(p.x, p.y, p.z, player, reach) ? BLOCK_OK : BLOCK_REACH;
}

BlockVerdict server_check_block_line(const PacketBlockLine& p, WireVec player) {
  if (!editable(p.sx, p.sy, p.sz) || !editable(p.ex, p.ey, p.ez)) return BLOCK_OUTSIDE;
  // Comes after the bounds test, so the length is only worked out between cells inside the map.
  if (block_line_length({p.sx, p.sy, p.sz}, {p.ex, p.ey, p.ez}) > block_line_max) return BLOCK_LENGTH;
  if (!within(p.sx, p.sy, p.sz, player, server_build_reach) || !within(p.ex, p.ey, p.ez, player, server_build_reach))
    return BLOCK_REACH;
  return BLOCK_OK;
}

void server_apply_block_edit(map_store& world, const PacketBlockEdit& p, WireColor colour) {
  switch (p.action) {
    case 0:
      map_set(world, p.x, p.y, p.z, map_colour(colour));
      break;
    case 1:
      map_set_air(world, p.x, p.y, p.z);
      break;
    case 2:
      // The block, the one above and the one below, never into the two bottom layers.
      for (int32_t z = p.z - 1; z <= p.z + 1; ++z)
        if (z >= 0 && z <= lowest_editable) map_set_air(world, p.x, p.y, z);
      break;
    case 3:
      // A grenade's cube: the cells inside the map (no wrap-around) above the two bottom layers.
      for (int64_t z = int64_t(p.z) - 1; z <= int64_t(p.z) + 1; ++z)
        for (int64_t y = int64_t(p.y) - 1; y <= int64_t(p.y) + 1; ++y)
          for (int64_t x = int64_t(p.x) - 1; x <= int64_t(p.x) + 1; ++x)
            if (editable_wide(x, y, z)) map_set_air(world, int32_t(x), int32_t(y), int32_t(z));
      break;
    default:
      break;
  }
}

void server_apply_block_line(map_store& world, const PacketBlockLine& p, WireColor colour) {
  // A line of one cell recolours it; a longer line fills only air.
  if (p.sx == p.ex && p.sy == p.ey && p.sz == p.ez) {
    map_set(world, p.sx, p.sy, p.sz, map_colour(colour));
    return;
  }
  for (const block_cell& cell : block_line({p.sx, p.sy, p.sz}, {p.ex, p.ey, p.ez}))
    if (!map_is_solid(world, cell.x, cell.y, cell.z)) map_set(world, cell.x, cell.y, cell.z, map_colour(colour));
}

const char* server_block_verdict_name(BlockVerdict v) {
  switch (v) {
    case BLOCK_OK: return "accepted";
    case BLOCK_ACTION: return "an action clients do not send";
    case BLOCK_OUTSIDE: return "outside the editable map";
    case BLOCK_REACH: return "beyond reach";
    case BLOCK_LENGTH: return "a line too long";
  }
  return "refused";
}
