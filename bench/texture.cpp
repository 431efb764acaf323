// Resampling cost of images that need power-of-two sides.
#include <benchmark/benchmark.h>

#include "base/log.h"
#include "render/texture.h"

namespace {

void resample_to_pow2(benchmark::State& state) {
  log_level = LOG_LEVEL_WARN;
  const int width = int(state.range(0)), height = int(state.range(1));
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 7);
  for (auto _ : state) {
    texture t;
    t.width = width;
    t.height = height;
    t.pixels = pixels;
    texture_resize_for(t, 16384, false);
    benchmark::DoNotOptimize(t.pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void palette(benchmark::State& state) {
  for (auto _ : state)
    for (int hue = 0; hue < 8; hue++)
      for (int shade = 0; shade < 8; shade++) benchmark::DoNotOptimize(palette_colour(shade, hue));
}

}  // namespace

BENCHMARK(resample_to_pow2)->Args({300, 200})->Args({1000, 600})->Args({2000, 1500})->Unit(benchmark::kMillisecond);
BENCHMARK(palette);
BENCHMARK_MAIN();
