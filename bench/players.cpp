// Movement physics figures on a real map: one physics tick for 32 moving players (walking,
// sprinting, strafing and jumping over the ground of border_hallway), and the 224 absent records
// the tick skips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "base/file.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"

namespace {

bool load_map() {
  static const bool loaded = [] {
    map_init();
    auto file = file_read(std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl");
    if (!file) return false;
    map_replace(file->data(), file->size());
    return true;
  }();
  return loaded;
}

// The eye height of a player standing on the ground of column (x, z).
float standing_height(int x, int z) {
  for (int depth = 0; depth < 63; depth++)
    if (map_global_is_solid(x, z, depth)) return 63.0f - (float(depth) - 2.26f);
  return 63.0f - 61.74f;
}

void place_players(int count) {
  player_start();
  session_map.players = {};
  session_map.camera.mode = camera_view::overview;
  session_map.local_player_id = 255;
  const uint8_t keys[] = {PLAYER_KEY_FORWARD, PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT,
                          PLAYER_KEY_FORWARD | PLAYER_KEY_LEFT, PLAYER_KEY_BACK};
  for (int i = 0; i < count; i++) {
    player& p = session_map.players[size_t(i)];
    const int x = 200 + (i % 8) * 12, z = 200 + (i / 8) * 12;
    p.present = 1;
    p.alive = 1;
    p.position = {float(x) + 0.5f, standing_height(x, z), float(z) + 0.5f};
    p.orientation = {std::cos(float(i)), 0.0f, std::sin(float(i))};
    p.keys = keys[i % 4];
  }
}

void BM_PhysicsTick(benchmark::State& state) {
  if (!load_map()) {
    state.SkipWithError("border_hallway.vxl not found");
    return;
  }
  const int count = int(state.range(0));
  place_players(count);
  float now = 1.0f;
  int tick = 0;
  for (auto _ : state) {
    physics_tick_at(now);
    now += 1.0f / 60.0f;
    if (++tick % 600 == 0) {  // back to the start: on the map's ground, not piled up at walls
      state.PauseTiming();
      place_players(count);
      state.ResumeTiming();
    }
    if (count > 0 && tick % 97 == 0) session_map.players[size_t(tick % count)].jump_request = 1;
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["players"] = count;
}
BENCHMARK(BM_PhysicsTick)->Arg(32)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
