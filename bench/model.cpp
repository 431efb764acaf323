// Loading the 21 KV6 models of the game folder, and building their cube meshes and merged meshes.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "base/log.h"
#include "render/model.h"

namespace {

void in_game_folder() {
  log_level = LOG_LEVEL_WARN;
  std::filesystem::current_path(COBALITE_GAME_DIR);
}

// The start-up step: every file read, checked and decoded (no OpenGL needed).
void load_all_models(benchmark::State& state) {
  in_game_folder();
  for (auto _ : state) {
    kv6_init();
    benchmark::DoNotOptimize(models.playerdead.voxels.data());
  }
  state.SetItemsProcessed(state.iterations() * 21);
}

// The first draw's mesh build of every model, without and with face merging.
void build_all_cube_meshes(benchmark::State& state) {
  in_game_folder();
  kv6_init();
  std::uint32_t quads = 0;
  for (auto _ : state) {
    quads = 0;
    for (const kv6_table_entry& entry : kv6_models) {
      const kv6_cube_meshes meshes = kv6_build_cubes(*entry.model, state.range(0) != 0);
      quads += meshes.main.quad_count + meshes.team.quad_count;
    }
    benchmark::DoNotOptimize(quads);
  }
  state.counters["quads"] = quads;
}

// The first draw's build of every model's merged mesh, by lighting (the default), by colour alone
// (greedy_meshing) and every face alone (smooth fog).
void build_all_merged_meshes(benchmark::State& state) {
  in_game_folder();
  kv6_init();
  const kv6_merging merging = kv6_merging(state.range(0));
  std::uint32_t quads = 0;
  for (auto _ : state) {
    quads = 0;
    for (const kv6_table_entry& entry : kv6_models) quads += kv6_build_merged(*entry.model, merging).quads.quad_count;
    benchmark::DoNotOptimize(quads);
  }
  state.counters["quads"] = quads;
}

}  // namespace

BENCHMARK(build_all_merged_meshes)
    ->Arg(int(kv6_merging::lighting))
    ->Arg(int(kv6_merging::colour))
    ->Arg(int(kv6_merging::none))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(load_all_models)->Unit(benchmark::kMicrosecond);
BENCHMARK(build_all_cube_meshes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
