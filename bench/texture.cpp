// Resampling cost of images that need power-of-two sides.
#include <benchmark/benchmark.h>

#include "base/log.h"
#include "render/texture.h"
#include "base/file.h"

#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <vector>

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
    // Each pass needs a fresh copy because the resize changes the texture in place; the copy is
    // therefore part of the measured time.
    t.pixels = pixels;
    texture_resize_for(t, 16384, false);
    benchmark::DoNotOptimize(t.pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void palette(benchmark::State& state) {
  // One iteration is 64 lookups, so the reported time is for the whole 8 by 8 grid.
  for (auto _ : state)
    for (int hue = 0; hue < 8; hue++)
      for (int shade = 0; shade < 8; shade++) benchmark::DoNotOptimize(palette_colour(shade, hue));
}

// The game's 29 images as start-up reads them.
std::vector<FileBytes> game_images() {
  // Loaded into memory before the timed loops start, so disk reads stay out of the decoding
  // figures.
  std::vector<FileBytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(COBALITE_GAME_DIR) + "/png"))
    if (entry.path().extension() == ".png") files.push_back(file_load(entry.path().string()));
  return files;
}

// Start-up's decoding as it was: LodePNG, one image after the other.
void decode_game_images_lodepng(benchmark::State& state) {
  const std::vector<FileBytes> files = game_images();
  for (auto _ : state)
    for (const FileBytes& f : files) {
      unsigned char* out = nullptr;
      unsigned w = 0, h = 0;
      lodepng_decode32(&out, &w, &h, f.data(), f.size());
      // LodePNG allocates the output buffer with malloc, and the caller has to release it for
      // every image.
      std::free(out);
    }
}

// texture_decode (LodePNG inflating with libdeflate), one image after the other.
void decode_game_images_libdeflate(benchmark::State& state) {
  const std::vector<FileBytes> files = game_images();
  for (auto _ : state)
    for (const FileBytes& f : files) benchmark::DoNotOptimize(texture_decode(f).pixels.data());
}

// As texture_prefetch decodes at start-up: largest first, on as many threads as it uses.
void decode_game_images_parallel(benchmark::State& state) {
  std::vector<FileBytes> files = game_images();
  // Starting with the big files keeps one of them from being picked up last and holding up the
  // join while other threads idle.
  std::sort(files.begin(), files.end(), [](const FileBytes& a, const FileBytes& b) { return a.size() > b.size(); });
  // Half the hardware threads, from 1 to 6: 16 gives 6, 4 gives 2, and an unknown count, reported
  // as 0, gives 1.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
  for (auto _ : state) {
    // Counter and threads are made anew in each iteration, so thread start and join are timed too.
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
      pool.emplace_back([&] {
        // The atomic increment hands each index to one thread only; every thread stops on its
        // first index past the end, so 29 files and 6 threads leave the counter at 35.
        for (size_t i = next++; i < files.size(); i = next++) benchmark::DoNotOptimize(texture_decode(files[i]).pixels.data());
      });
    for (std::thread& t : pool) t.join();
  }
}

}  // namespace

BENCHMARK(decode_game_images_lodepng)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_game_images_libdeflate)->Unit(benchmark::kMillisecond);
// Wall-clock time is used because the decoding runs on the pool, which the main thread's processor
// time would not show.
BENCHMARK(decode_game_images_parallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(resample_to_pow2)->Args({300, 200})->Args({1000, 600})->Args({2000, 1500})->Unit(benchmark::kMillisecond);
BENCHMARK(palette);
BENCHMARK_MAIN();
