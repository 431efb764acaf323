/*
 * Hits add up in one entry per block, and the scene pass turns the entries into darkened cube
 * faces while dropping stale ones. Adding and requesting are separate steps: block_damage_add only
 * reports that a destroy request is due, and block_damage_request stamps the time that holds back
 * the next report for 5 seconds.
 */
#include "game/block_damage.h"

#include <algorithm>

#include "game/game_clock.h"
#include "game/session.h"
#include "game/hit_scan.h"
#include "game/sends.h"
#include "game/weapons.h"
#include "render/tesselator.h"


namespace {

// The overlay's quads, rebuilt each frame.
tesselator overlay;

}  // namespace

bool block_damage_add(glm::ivec3 cell, int amount, float now) {
  const uint32_t key = block_damage_key(cell.x, cell.y, cell.z);
  block_damage_entry* e = session_effects.block_damage.get(key);
  if (!e) e = session_effects.block_damage.put(key, block_damage_entry{});
  e->damage = std::min(100, e->damage + amount);
  e->time = now;
  return e->damage >= 100 && now - e->request_time > 5.0f;
}

void block_damage_scene(world_scene& scene) {
  if (overlay.vertex_type != TESSELATOR_VERTEX_F32 || overlay.capacity == 0) tesselator_create(overlay, TESSELATOR_VERTEX_F32, 0);
  overlay.quad_count = 0;
  const float now = game_clock_now();  // the clock that stamped the entries
  constexpr int faces[6] = {4, 5, 0, 1, 3, 2};  // −Z, +Z, −X, +X, top, bottom
  session_effects.block_damage.remove_if([&](uint32_t key, const block_damage_entry& e) {
    const glm::ivec3 c{int(key >> 8 & 511), int(key & 255), int(key >> 20 & 511)};
    if (now - e.time > 10.0f || !hit_scan_solid(c)) return true;
    // Only the top byte is set and grows with the damage: 100 × 1.9125 is cut to 191, 40 gives 76.
    tesselator_set_colour(overlay, uint32_t(int(float(e.damage) * 1.9125f)) << 24);
    for (int f : faces) tesselator_add_cube_face(overlay, f, float(c.x), float(c.y), float(c.z), 1.0f);
    return false;
  });
  if (overlay.quad_count > 0) scene.block_damage = &overlay;
}

void block_damage_clear() {
  session_effects.block_damage.remove_if([](uint32_t, const block_damage_entry&) { return true; });
}

void block_damage_request(glm::ivec3 cell, float now) {
  block_damage_entry* e = session_effects.block_damage.get(block_damage_key(cell.x, cell.y, cell.z));
  if (!e) return;
  // Stamped before the height test, so a block at height 0 or 1 also waits 5 seconds although
  // nothing is sent.
  e->request_time = now;
  if (cell.y > 1) sends_block_edit(SENDS_DESTROY, cell);
}
