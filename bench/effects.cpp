// effects_update with 2,000 live particles: explosion-speed cubes thrown over a real map, where they
// fall, bounce and come to rest (the clock stands still, so none expires during the run).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/file.h"
#include "base/log.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/session.h"
#include "map/map.h"

namespace {

float bench_clock() { return 10.0f; }

void load_map() {
  log_level = LOG_LEVEL_WARN;
  const std::optional<FileBytes> file = file_read(std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl");
  if (file)
    map_replace(file->data(), file->size());
  else
    map_init();
}

void effects_update_2000_particles(benchmark::State& state) {
  load_map();
  game_clock_source(bench_clock);
  effects_clear();
  std::srand(1);
  // 250 bursts of 8 cubes over a 50 × 50 area of the map's middle.
  for (int i = 0; i < 250; ++i)
    particles_burst(0x505050, {230.0f + float(i % 25) * 2, 50.0f, 230.0f + float(i / 25) * 5}, 20.0f, 0.5f);
  for (auto _ : state) effects_update(1.0f / 60.0f);
  state.counters["particles"] = double(session_effects.particles.count());
  state.SetItemsProcessed(state.iterations() * std::int64_t(session_effects.particles.count()));
}

}  // namespace

BENCHMARK(effects_update_2000_particles)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
