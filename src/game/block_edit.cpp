#include "game/block_edit.h"

#include <mutex>
#include <shared_mutex>

#include "base/colour.h"
#include "base/log.h"
#include "game/collapse.h"
#include "game/effects.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/session.h"
#include "map/block_line.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/network.h"
#include "render/chunk.h"
#include "sound/sound.h"

namespace {

// The height of a server's map layer: only for layers map_cell_inside accepted.
int height_of(int32_t z) { return int(map_height_of_z(z)); }

// The colour a build by `id` takes: its record's, whether or not a player holds the id, since
// servers build with ids of their own (gates, rebuilds, rollbacks) after a colour packet for them.
uint32_t player_colour(uint8_t id) { return colour_pack(session_map.players[id].block_color); }

// The burst of cubes where a block was removed.
void removal_burst(uint32_t colour, int x, int height, int z) {
  particles_burst(colour, glm::vec3(float(x) + 0.5f, float(height) + 0.5f, float(z) + 0.5f), 2.5f, 0.25f);
}

void play_build(float x, float y, float z) { sound_play(0, sounds.build, -1, x, y, z); }

// Removes one block (world coordinates, inside the map) with its neighbours' searches.
void remove_and_queue(int x, int height, int z) {
  map_set_block(x, height, z, block_remove);
  collapse_queue_neighbours(x, height, z);
}

// Removes the block at map (x, y, z) with the burst of its colour.
void remove_with_burst(int x, int y, int z) {
  const int height = height_of(z);
  const uint32_t colour = map_colour_to_rgb(map_global_get_colour(x, y, z));
  remove_and_queue(x, height, y);
  removal_burst(colour, x, height, y);
}

void build_one(const PacketBlockEdit& p, uint32_t colour) {
  const bool was_solid = map_global_is_solid(p.x, p.y, p.z);
  const int height = height_of(p.z);
  map_set_block(p.x, height, p.y, colour);
  if (!was_solid) play_build(float(p.x) + 0.5f, float(height) + 0.5f, float(p.y) + 0.5f);
}

void remove_stack(const PacketBlockEdit& p) {
  const int height = height_of(p.z);
  if (height - 1 > 1) remove_and_queue(p.x, height - 1, p.y);
  if (height > 1) remove_with_burst(p.x, p.y, p.z);
  if (height + 1 <= map_top) remove_and_queue(p.x, height + 1, p.y);
}

// The grenade's cube: cells beyond the map's edges are left out (no wrap-around), and so are the
// two bottom layers.
void remove_cube(const PacketBlockEdit& p) {
  int removed = 0;
  const int64_t centre = map_height_of_z(p.z);
  for (int64_t height = centre - 1; height <= centre + 1; ++height)
    for (int64_t y = int64_t(p.y) - 1; y <= int64_t(p.y) + 1; ++y)
      for (int64_t x = int64_t(p.x) - 1; x <= int64_t(p.x) + 1; ++x) {
        if (!map_world_inside(x, height, y) || height < 2) continue;
        remove_and_queue(int(x), int(height), int(y));
        ++removed;
      }
  if (removed == 0) log_warn_limited("Block edit: grenade cube at (%d, %d, %d) misses the map", p.x, p.y, p.z);
}

}  // namespace

bool map_set_block(int x, int height, int z, uint32_t colour) {
  if (!map_world_inside(x, height, z)) return false;
  {
    std::unique_lock lock(map_lock);
    const glm::ivec3 m = map_cell_from_world({x, height, z});
    if (colour == block_remove)
      map_set_air(map, m.x, m.y, m.z);
    else
      map_set(map, m.x, m.y, m.z, map_colour_from_rgb(colour));
  }
  chunk_block_changed(x, z);
  return true;
}

void read_PacketBlockEdit(const PacketBlockEdit& p) {
  if (p.action == 3) {
    remove_cube(p);
    return;
  }
  if (p.action > 3) {
    log_warn_limited("Block edit: unknown action %d ignored", int(p.action));
    return;
  }
  if (!map_cell_inside(p.x, p.y, p.z)) {
    log_warn_limited("Block edit: (%d, %d, %d) lies outside the map, ignored", p.x, p.y, p.z);
    return;
  }
  if (p.action == 0) {
    build_one(p, player_colour(p.player));
  } else if (p.action == 1) {
    if (p.z == map_top) {
      log_warn_limited("Block edit: the bottom layer at (%d, %d) cannot be removed", p.x, p.y);
      return;
    }
    remove_with_burst(p.x, p.y, p.z);
  } else {
    remove_stack(p);
  }
}

void read_PacketBlockLine(const PacketBlockLine& p) {
  const uint32_t colour = player_colour(p.player);
  const block_cell start{p.sx, p.sy, p.sz}, end{p.ex, p.ey, p.ez};
  if (!map_cell_inside(p.sx, p.sy, p.sz) || !map_cell_inside(p.ex, p.ey, p.ez))
    log_warn_limited("Block line: an end lies outside the map, building only the cells inside");
  if (start == end) {
    if (map_cell_inside(p.sx, p.sy, p.sz)) map_set_block(p.sx, height_of(p.sz), p.sy, colour);
  } else {
    const std::vector<block_cell> cells = block_line(start, end);
    for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell) {
      if (!map_cell_inside(cell->x, cell->y, cell->z) || map_global_is_solid(cell->x, cell->y, cell->z)) continue;
      map_set_block(cell->x, height_of(cell->z), cell->y, colour);
    }
  }
  // The sound plays from the middle of the line (the ends may lie anywhere).
  const double x = (double(p.sx) + p.ex) / 2 + 0.5, z = (double(p.sy) + p.ey) / 2 + 0.5;
  const double y = double(map_height_of_z(p.sz) + map_height_of_z(p.ez)) / 2 + 0.5;
  play_build(float(x), float(y), float(z));
}

void block_colour_send_local() { sends_block_colour(); }

void block_colour_set_local(std::array<uint8_t, 3> rgb) {
  player_local().block_color = rgb;
  block_colour_send_local();
}
