// Every sound decodes with libsndfile as mono 16-bit, is short, audible and never clips.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "assetgen.h"
#include "test_files.h"

// Decodes the built WAV files and measures length, level and ending, then looks at the shape of a
// few: where the shots peak and how often the explosion's tail changes sign. The last test reads
// no file; it encodes four samples in memory and checks the bytes that come back. The tests share
// no state, but the first two find their files through game_path, so the sounds must be built
// before they run.
TEST(Sounds, EveryFileIsShortMono16BitAndNormalised) {
  const std::set<std::string> longer = {"intro", "horn", "explode", "waterexplode"};
  for (const std::string& name : expected_sounds()) {
    SCOPED_TRACE(name);
    std::string path = game_path("wav/" + name + ".wav");
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 1);
    // Sized by channels as well as frames, because a stereo file only fails an EXPECT above and is
    // still read here.
    std::vector<short> samples(size_t(info.frames) * std::max(1, info.channels));
    EXPECT_EQ(sf_readf_short(f, samples.data(), info.frames), info.frames);
    sf_close(f);
    double seconds = double(info.frames) / info.samplerate;
    EXPECT_GT(seconds, 0.03);
    EXPECT_LE(seconds, longer.count(name) ? 2.0 : 1.0);
    int peak = 0;
    double energy = 0;
    // Widened to int before abs, since 32768 does not fit in a short.
    for (short s : samples) peak = std::max(peak, std::abs(int(s))), energy += double(s) * s;
    EXPECT_LT(peak, 32767 * 0.97) << "too close to clipping";
    EXPECT_GT(peak, 32767 * 0.25) << "too quiet";
    EXPECT_GT(std::sqrt(energy / samples.size()), 300.0) << "barely audible";
    EXPECT_LT(std::abs(samples.back()), 800) << "ends with a click";
  }
}

TEST(Sounds, WeaponReportsStartSharplyAndExplosionsRumble) {
  auto load = [](const std::string& name) {
    SF_INFO info{};
    SNDFILE* f = sf_open(game_path("wav/" + name + ".wav").c_str(), SFM_READ, &info);
    std::vector<float> s(f ? size_t(info.frames) : 0);
    if (f) sf_readf_float(f, s.data(), info.frames), sf_close(f);
    return s;
  };
  // A shot reaches its peak within 10 ms.
  for (const char* name : {"semishoot", "smgshoot", "shotgunshoot"}) {
    std::vector<float> s = load(name);
    ASSERT_FALSE(s.empty()) << name;
    // Compares magnitudes, so a negative peak counts too. At a rate of 22050, for example, index
    // 220 is 9.98 ms and passes, while 221 is 10.02 ms and fails.
    size_t at = std::max_element(s.begin(), s.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }) - s.begin();
    EXPECT_LT(double(at) / kSoundRate, 0.01) << name;
  }
  // The explosion's second half still carries low rumble: a crude zero-crossing rate stays low.
  std::vector<float> boom = load("explode");
  ASSERT_GT(boom.size(), size_t(kSoundRate / 2));
  size_t crossings = 0;
  for (size_t i = boom.size() / 2 + 1; i < boom.size(); i++) crossings += (boom[i - 1] < 0) != (boom[i] < 0);
  // Crossings per second, halved because one cycle crosses zero twice: the limit of 600 means 1200
  // sign changes a second.
  double rate = crossings / (double(boom.size() / 2) / kSoundRate) / 2;
  EXPECT_LT(rate, 600.0) << "explosion tail is hiss, not rumble";
}

TEST(Sounds, EncoderWritesStandardRiffHeaders) {
  std::vector<uint8_t> wav = wav_encode({0.0f, 0.5f, -1.0f, 2.0f}, 22050);
  ASSERT_EQ(wav.size(), 44u + 8u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  auto s16 = [&](size_t at) { return int16_t(wav[at] | wav[at + 1] << 8); };
  EXPECT_EQ(s16(44), 0);
  // 0.5 × 32767 is 16383.5, rounded up.
  EXPECT_EQ(s16(46), 16384);
  EXPECT_EQ(s16(48), -32767);
  EXPECT_EQ(s16(50), 32767);  // out-of-range input is clamped, not wrapped
}
