// Decoding cost of effect files: mono and stereo (mixed down) WAVs of two seconds.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace {

// Writes a two-second test file and returns its path; the process id and channel count in the name
// keep parallel runs and the two variants apart.
std::string write_wav(int channels) {
  const std::string path = "/tmp/cobalite_bench_sound_" + std::to_string(getpid()) + "_" + std::to_string(channels) + ".wav";
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = 44100;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  std::vector<int16_t> samples(size_t(44100 * 2 * channels));
  // Narrowing makes a sawtooth: sample 1057 is 32767, and 1058 wraps to -32738.
  for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(i * 31);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // Counts frames, not samples, so 88200 is right for stereo too, where the buffer holds 176400
  // values.
  sf_writef_short(file, samples.data(), 44100 * 2);
  sf_close(file);
  return path;
}

void decode(benchmark::State& state) {
  const std::string path = write_wav(int(state.range(0)));
  for (auto _ : state) {
    auto decoded = sound_decode(path);
    benchmark::DoNotOptimize(decoded);
  }
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(decode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
