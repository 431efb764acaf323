// Sound on real OpenAL Soft recording into a wave file: effect loading and mixing to mono, what
// the recorded output holds for local and placed voices, the listener, and attached voices.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <sndfile.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/session.h"
#include "sound/sound.h"

namespace fs = std::filesystem;

namespace {

// The fixture writes one file per name. The list has to cover what the sound start-up loads,
// because a missing effect ends the program.
const char* const effect_names[] = {
    "footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4",
    "jump", "land", "waterjump", "waterland", "explode", "waterexplode", "grenadebounce", "pin",
    "fallhurt", "pickup", "horn", "semishoot", "semireload", "smgshoot", "smgreload", "shotgunshoot",
    "shotgunreload", "cock", "hitground", "hitplayer", "build", "woosh", "whack", "death",
    "beep1", "beep2", "switch", "empty", "intro", "debris", "bounce", "impact"};

// Writes a 16-bit WAV of `channels` interleaved channels.
void write_wav(const fs::path& path, int channels, int rate, const std::vector<int16_t>& interleaved) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion inside a helper returns from the helper alone; the calling test carries on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // libsndfile counts frames here, one sample per channel: twelve values in two channels are six
  // frames.
  sf_writef_short(file, interleaved.data(), sf_count_t(interleaved.size() / size_t(channels)));
  sf_close(file);
}

// A mono sine tone of the given length.
std::vector<int16_t> tone(double seconds, int rate = 22050) {
  // The length is cut to whole samples: 0.15 s at 22050 Hz is 3307.5, so 3307 samples. The
  // amplitude of 20000 is about 0.61 of full scale, well above the peaks the tests ask for.
  std::vector<int16_t> samples(size_t(seconds * rate));
  for (size_t i = 0; i < samples.size(); i++) samples[i] = int16_t(20000 * std::sin(double(i) * 2 * M_PI * 440 / rate));
  return samples;
}

// Loudest absolute sample of a recorded file (any sample format), 0 … 1.
float peak_of(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // A file that cannot be opened gives −1, which tells it apart from silence, whose peak is 0.
  if (!file) return -1.0f;
  // Room for 4096 frames of all channels, so 8192 floats for the stereo recording. The read
  // returns frames, hence the multiplication by the channel count in the loop below.
  std::vector<float> block(size_t(4096) * size_t(info.channels));
  float peak = 0.0f;
  sf_count_t frames;
  while ((frames = sf_readf_float(file, block.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < frames * info.channels; i++) peak = std::max(peak, std::fabs(block[size_t(i)]));
  sf_close(file);
  return peak;
}

// The listener where the camera is, as the frame loop hands it to the sound.
sound_listener camera_listener() { return {session_map.camera.position, session_map.camera.velocity, camera_direction()}; }

// Runs sound_update until no voice is left, for at most `limit`.
bool drain_voices(std::chrono::milliseconds limit) {
  // Finished voices are dropped by sound_update, so waiting without calling it would leave the
  // count unchanged. The steady clock keeps the limit independent of changes to the system time.
  // Returns false if voices are left at the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    sound_update(camera_listener());
    if (sound_voices.count() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Test players for attached voices: id → position and velocity.
struct test_player {
  bool present = false;
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
};
// Indexed by player id and shared by all tests of the fixture, so SetUp clears it.
std::array<test_player, 256> test_players;

// Stands in for the game's player lookup through sound_hooks. False means there is no such player
// and leaves both outputs untouched; the range check also covers −1, the id used for voices
// without a player.
bool test_player_position(int id, glm::vec3* position, glm::vec3* velocity) {
  if (id < 0 || id >= 256 || !test_players[size_t(id)].present) return false;
  *position = test_players[size_t(id)].position;
  *velocity = test_players[size_t(id)].velocity;
  return true;
}

// A game folder with the 40 effects in wav/ (short tones; pickup is two seconds long) and an OpenAL
// Soft configuration that records the output into a wave file.
class Sound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs running at the same time out of each other's folders.
    root_ = fs::path(::testing::TempDir()) / ("cobalite_sound_" + std::to_string(getpid()));
    fs::create_directories(root_ / "wav");
    // The two-second pickup is for tests that look at a voice while it plays; the other effects
    // last 0.15 s, so waiting for them to end is quick.
    for (const char* name : effect_names)
      write_wav(root_ / "wav" / (std::string(name) + ".wav"), 1, 22050, tone(std::string(name) == "pickup" ? 2.0 : 0.15));
    recording_ = root_ / "out.wav";
    std::ofstream(root_ / "alsoft.conf") << "[general]\ndrivers=wave\nchannels=stereo\nfrequency=22050\n"
                                         << "[wave]\nfile=" << recording_.string() << "\n";
    // Set before any test opens a device, so that OpenAL Soft finds the wave output instead of
    // real speakers.
    setenv("ALSOFT_CONF", (root_ / "alsoft.conf").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  void SetUp() override {
    previous_dir_ = fs::current_path();
    // Effects are loaded by paths relative to the working folder, such as wav/pin.wav, so each
    // test runs inside the prepared folder.
    fs::current_path(root_);
    fresh_map();
    test_players = {};
    sound_hooks.player_position = test_player_position;
    session_map.camera.position = glm::vec3(0.0f);
  }
  void TearDown() override {
    // Sound is shut down while the player hook is still set and the working folder still in place.
    // In a test that used recorded_peak this is the second shutdown, so sound_shutdown has to
    // accept being called again.
    sound_shutdown();
    sound_hooks.player_position = nullptr;
    fs::current_path(previous_dir_);
  }

  // Closes the device (which finishes the recording) and returns its peak.
  float recorded_peak() {
    // The recording is read after the device is closed, since until then the wave file may be
    // incomplete. To play anything more, a test has to call sound_init again.
    sound_shutdown();
    return peak_of(recording_);
  }

  // Reads the position back from OpenAL rather than from the voice's own fields, so the tests
  // check what the mixer uses. It is in OpenAL units, 0.6 for each unit of world distance.
  static glm::vec3 source_position(const sound_voice& voice) {
    glm::vec3 p;
    alGetSource3f(voice.source, AL_POSITION, &p.x, &p.y, &p.z);
    return p;
  }

  // Static because the suite's set-up makes these once for all tests, while the previous working
  // folder belongs to each test.
  static inline fs::path root_, recording_;
  fs::path previous_dir_;
};

}  // namespace

TEST_F(Sound, InitLoadsEveryEffectAsMonoSixteenBit) {
  settings.volume = 10;
  sound_init();
  ASSERT_EQ(sound_enabled, 1);
  for (const sound* s : {&sounds.footstep1, &sounds.wade4, &sounds.jump, &sounds.explode, &sounds.pickup, &sounds.intro, &sounds.impact}) {
    ASSERT_NE(s->buffer, 0u);
    ALint channels = 0, bits = 0;
    alGetBufferi(s->buffer, AL_CHANNELS, &channels);
    alGetBufferi(s->buffer, AL_BITS, &bits);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_FLOAT_EQ(s->reference_distance, 0.1f);
  }
  // Under the linear clamped model checked below, a voice fades with distance up to its maximum,
  // so these values set how far each effect carries: a rifle-like semishoot at 96 reaches three
  // times as far as a footstep at 32.
  EXPECT_FLOAT_EQ(sounds.footstep1.max_distance, 32.0f);
  EXPECT_FLOAT_EQ(sounds.semishoot.max_distance, 96.0f);
  EXPECT_FLOAT_EQ(sounds.explode.max_distance, 53.0f);
  EXPECT_FLOAT_EQ(sounds.death.max_distance, 24.0f);
  EXPECT_FLOAT_EQ(sounds.beep2.max_distance, 1024.0f);
  EXPECT_FLOAT_EQ(sounds.cock.max_distance, 16.0f);
  ALint model = 0;
  model = alGetInteger(AL_DISTANCE_MODEL);
  EXPECT_EQ(model, AL_LINEAR_DISTANCE_CLAMPED);
}

// Start-up's way: the effects decode ahead, the device opens on a worker thread, and sound stays
// off until the frame loop takes the result.
TEST_F(Sound, OpenedOnAWorkerTheEffectsArriveWhenTaken) {
  settings.volume = 10;
  sound_prefetch();
  sound_init_start();
  EXPECT_EQ(sound_enabled, 0);
  sound_play_local(sounds.jump);  // before it is taken: silently nothing
  // With true the call has to wait for the worker: the very next line expects sound to be on.
  EXPECT_TRUE(sound_init_finish(true));
  ASSERT_EQ(sound_enabled, 1);
  for (const sound* s : {&sounds.footstep1, &sounds.pin, &sounds.intro, &sounds.impact}) EXPECT_NE(s->buffer, 0u);
  EXPECT_FLOAT_EQ(sounds.explode.max_distance, 53.0f);
  // True therefore means that nothing is outstanding, not that this call took a result.
  EXPECT_TRUE(sound_init_finish(false)) << "nothing left to take";
  sound_play_local(sounds.semishoot);
  EXPECT_TRUE(drain_voices(std::chrono::seconds(10)));
  // A peak above the threshold shows that the buffers loaded by the worker hold real samples, not
  // just valid names.
  EXPECT_GT(recorded_peak(), 0.01f);
}

// An effect missing from wav/ still ends the program with the same message, when the result is taken.
TEST_F(Sound, MissingEffectEndsTheProgramWhenTheWorkersResultIsTaken) {
  // The threadsafe style runs the test program afresh for the child instead of continuing from a
  // bare fork, which matters because the statement starts a worker thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child copies the effects except pin and starts from that folder. If loading got past the
  // gap, the child would reach exit status 0 and fail the expected status 1.
  EXPECT_EXIT(
      {
        fs::create_directories("partial/wav");
        for (const char* name : effect_names)
          if (std::string(name) != "pin") fs::copy_file(fs::path("wav") / (std::string(name) + ".wav"), fs::path("partial/wav") / (std::string(name) + ".wav"), fs::copy_options::overwrite_existing);
        fs::current_path("partial");
        settings.volume = 10;
        sound_prefetch();
        sound_init_start();
        sound_init_finish(true);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Could not load sound wav/pin.wav");
}

// The effects the game folder ships (made by the project's asset tool) all load and can be heard.
TEST_F(Sound, GameFolderEffectsAllLoad) {
  const fs::path game = COBALITE_GAME_DIR;
  if (!fs::is_directory(game / "wav")) GTEST_SKIP() << "no wav/ in the game folder";
  // TearDown returns to the earlier working folder, so the change lasts for this test alone.
  fs::current_path(game);
  settings.volume = 10;
  sound_init();
  ASSERT_EQ(sound_enabled, 1);
  for (const char* name : effect_names) {
    SCOPED_TRACE(name);
    // Each file is also decoded on its own, so that an empty effect is reported by its name.
    const auto decoded = sound_decode(game / "wav" / (std::string(name) + ".wav"));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->samples.empty());
  }
  EXPECT_NE(sounds.impact.buffer, 0u);
  sound_play_local(sounds.semishoot);
  EXPECT_TRUE(drain_voices(std::chrono::seconds(10)));
  EXPECT_GT(recorded_peak(), 0.01f);
}

// What reaches the speakers depends on the voice kind, where it sits and the volume.
TEST_F(Sound, RecordedOutputFollowsPositionAndVolume) {
  struct Case {
    const char* what;
    int volume;
    // 1 plays the sound at the listener whatever the point given; 0 places it at the point.
    int local;
    glm::vec3 listener;
    glm::vec3 point;
    bool audible;
  };
  const Case cases[] = {
      {"local voice at the listener", 10, 1, {0, 0, 0}, {0, 0, 0}, true},
      {"local voice ignores a far listener and its point", 10, 1, {5000, 0, 0}, {0, 0, 0}, true},
      {"point voice next to the listener", 10, 0, {100, 30, 100}, {101, 30, 100}, true},
      {"point voice beyond its max distance", 10, 0, {100, 30, 100}, {100 + 40, 30, 100}, false},
      {"volume 0 silences a local voice", 0, 1, {0, 0, 0}, {0, 0, 0}, false},
      {"volume above 10 counts as 10", 15, 1, {0, 0, 0}, {0, 0, 0}, true},
  };
  // Each case opens its own device and closes it through recorded_peak, so the peak belongs to
  // that case and not to an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.volume = c.volume;
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    session_map.camera.position = c.listener;
    // The listener is moved before the voice starts. Otherwise the start of the sound could be
    // mixed for the previous position and a distant voice might be heard.
    sound_update(camera_listener());
    sound_play(c.local, sounds.footstep1, -1, c.point.x, c.point.y, c.point.z);
    EXPECT_EQ(sound_voices.count(), 1u) << "a voice is created even when it cannot be heard";
    // The wait also lets the whole 0.15 s tone reach the recording before the device is closed.
    EXPECT_TRUE(drain_voices(std::chrono::seconds(3))) << "finished voices are dropped";
    const float peak = recorded_peak();
    if (c.audible)
      EXPECT_GT(peak, 0.05f);
    else
      EXPECT_LT(peak, 0.001f);
  }
}

// The gain is the volume divided by 10, with the volume held to 0 … 10: 7 gives 0.7, −3 gives 0
// and 12 gives 1. This holds both for the volume found at start-up and for later changes.
TEST_F(Sound, ListenerGainFollowsVolume) {
  settings.volume = 7;
  sound_init();
  ALfloat gain = -1;
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.7f);
  sound_set_volume(-3);
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.0f);
  sound_set_volume(12);
  alGetListenerf(AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 1.0f);
}

// Positions and velocities reach OpenAL multiplied by 0.6, so the camera at (10, 20, 30) becomes
// (6, 12, 18) and the velocity's x and z, 1 and 3, become 0.6 and 1.8. Directions are not scaled.
TEST_F(Sound, ListenerFollowsCamera) {
  settings.volume = 10;
  sound_init();
  session_map.camera.position = {10, 20, 30};
  session_map.camera.velocity = {1, 2, 3};
  session_map.camera.yaw = float(M_PI / 2);
  // A pitch of about pi/2 is level, so the view direction has no notable vertical part.
  session_map.camera.pitch = 1.57075f;
  sound_update(camera_listener());
  glm::vec3 p, v;
  // OpenAL gives the forward vector in the first three values and the up vector in the last three;
  // index 4 is the up vector's y.
  ALfloat orientation[6];
  alGetListener3f(AL_POSITION, &p.x, &p.y, &p.z);
  alGetListener3f(AL_VELOCITY, &v.x, &v.y, &v.z);
  alGetListenerfv(AL_ORIENTATION, orientation);
  EXPECT_NEAR(p.x, 6, 1e-4);
  EXPECT_NEAR(p.y, 12, 1e-4);
  EXPECT_NEAR(p.z, 18, 1e-4);
  EXPECT_NEAR(v.x, 0.6, 1e-4);
  EXPECT_NEAR(v.z, 1.8, 1e-4);
  EXPECT_NEAR(orientation[0], 1, 1e-3);  // yaw pi/2 looks along +x
  EXPECT_NEAR(orientation[2], 0, 1e-3);
  EXPECT_FLOAT_EQ(orientation[4], 1);
}

// An attached voice takes its player's position when it starts, follows position and velocity at
// each update, and ends at the first update after the player is gone.
TEST_F(Sound, AttachedVoiceFollowsItsPlayerUntilItLeaves) {
  settings.volume = 10;
  sound_init();
  test_players[5] = {true, {10, 20, 30}, {0, 0, 0}};
  sound_play_attached(sounds.pickup, 5);
  ASSERT_EQ(sound_voices.count(), 1u);
  // Checked before any update: the position is already the player's, (10, 20, 30) times 0.6.
  sound_voices.for_each([](sound_voice& voice) {
    EXPECT_EQ(voice.player, 5);
    EXPECT_EQ(voice.local, 0);
    glm::vec3 p = source_position(voice);
    EXPECT_NEAR(p.x, 6, 1e-4);
    EXPECT_NEAR(p.y, 12, 1e-4);
    EXPECT_NEAR(p.z, 18, 1e-4);
  });

  test_players[5].position = {20, 0, -5};
  test_players[5].velocity = {1, 0, 0};
  // Moving the player does nothing to the source until this update, which asks the hook again: x
  // 20 becomes 12 and z −5 becomes −3.
  sound_update(camera_listener());
  sound_voices.for_each([](sound_voice& voice) {
    glm::vec3 p = source_position(voice), v;
    alGetSource3f(voice.source, AL_VELOCITY, &v.x, &v.y, &v.z);
    EXPECT_NEAR(p.x, 12, 1e-4);
    EXPECT_NEAR(p.z, -3, 1e-4);
    EXPECT_NEAR(v.x, 0.6, 1e-4);
  });

  test_players[5].present = false;
  // The two-second effect has not run out yet, so it is the missing player that ends the voice.
  sound_update(camera_listener());
  EXPECT_EQ(sound_voices.count(), 0u);
}

// Requests beyond sound_voice_limit are dropped and running voices are kept. The long pickup
// effect is used so that the first voices are still playing when the last request is made.
TEST_F(Sound, AtTheVoiceLimitNewSoundsAreLeftOutUntilVoicesEnd) {
  settings.volume = 10;
  sound_init();
  for (size_t i = 0; i < sound_voice_limit + 150; i++) sound_play(0, sounds.pickup, -1, float(i), 0, 0);
  EXPECT_EQ(sound_voices.count(), sound_voice_limit);
  size_t playing = 0;
  sound_voices.for_each([&](sound_voice& voice) {
    ALint state = 0;
    alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
    // Counts sources that exist and play in OpenAL, so a voice kept in the list without a working
    // source would show up as a shortfall.
    playing += alIsSource(voice.source) && state == AL_PLAYING;
  });
  EXPECT_EQ(playing, sound_voice_limit);
  // Once the voices end, sounds play again.
  sound_voices.for_each([](sound_voice& voice) { alSourceStop(voice.source); });
  // Each update ends the stopped voices it meets (one moved into a freed place waits for the next).
  for (int frame = 0; frame < 16 && sound_voices.count() > 0; frame++) sound_update(camera_listener());
  EXPECT_EQ(sound_voices.count(), 0u);
  // A new voice shows that the places of the ended ones can be used again.
  sound_play_local(sounds.pickup);
  EXPECT_EQ(sound_voices.count(), 1u);
}

// The player id given to sound_play does two things: a placed voice follows that player, and any
// voice with the id, even a local one, ends when the player leaves. Voices with −1 are not
// affected by who is present.
TEST_F(Sound, VoicesOfPlayersWhoLeaveStopButOthersStay) {
  settings.volume = 10;
  sound_init();
  test_players[1] = {true, {1, 1, 1}, {}};
  test_players[2] = {true, {2, 2, 2}, {}};
  sound_play(1, sounds.pickup, 1, 0, 0, 0);   // local, tagged with player 1: never moved
  sound_play(0, sounds.pickup, 2, 50, 5, 50);  // at a point, tagged with player 2: follows
  sound_play_local(sounds.pickup);
  sound_play_attached(sounds.pickup, 9);  // player 9 is not present: nothing plays
  // Four requests give three voices, because player 9 does not exist.
  ASSERT_EQ(sound_voices.count(), 3u);

  sound_update(camera_listener());
  sound_voices.for_each([](sound_voice& voice) {
    const glm::vec3 p = source_position(voice);
    if (voice.player == 1) {
      // Player 1 stands at (1, 1, 1), so a voice that followed would be at 0.6 on each axis
      // instead of the origin.
      EXPECT_EQ(p, glm::vec3(0.0f));
    }
    if (voice.player == 2) {
      // The x of 50 given at the start has been replaced by player 2's, 2 times 0.6.
      EXPECT_NEAR(p.x, 1.2, 1e-4);
    }
  });

  test_players[1].present = false;
  sound_update(camera_listener());
  std::vector<int> owners;
  sound_voices.for_each([&](sound_voice& voice) { owners.push_back(voice.player); });
  // Sorted because ending a voice can move another into its place, so the order of the list is not
  // fixed.
  std::sort(owners.begin(), owners.end());
  // The −1 is the voice from sound_play_local; the local voice tagged with player 1 has ended with
  // its player.
  EXPECT_EQ(owners, (std::vector<int>{-1, 2}));
}

// Channels are averaged frame by frame and the rate is kept. Two files that cannot be decoded give
// an empty result here; ending the program is left to sound_load.
TEST_F(Sound, DecodeMixesStereoToTheTruncatedMean) {
  // Frames (left, right): the mean is truncated toward zero.
  write_wav("stereo.wav", 2, 11025, {1000, -3001, 3, 4, -3, -4, 32767, 32767, -32768, -32768, 100, 0});
  const auto stereo = sound_decode("stereo.wav");
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->rate, 11025);
  // 1000 and −3001 sum to −2001, whose half is −1000.5 and becomes −1000; −3 and −4 give −3, where
  // rounding down would give −4. The full-scale pairs need a sum wider than 16 bits: 32767 twice
  // is 65534 before halving.
  EXPECT_EQ(stereo->samples, (std::vector<int16_t>{-1000, 3, -3, 32767, -32768, 50}));

  write_wav("mono.wav", 1, 8000, {5, -7, 32767});
  const auto mono = sound_decode("mono.wav");
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->rate, 8000);
  EXPECT_EQ(mono->samples, (std::vector<int16_t>{5, -7, 32767}));

  write_wav("three.wav", 3, 8000, {3, 3, 4, -9, 0, 0});
  const auto three = sound_decode("three.wav");
  ASSERT_TRUE(three);
  // The divisor is the channel count: 3 + 3 + 4 is 10, a third of which truncates to 3, and −9
  // over three channels gives −3.
  EXPECT_EQ(three->samples, (std::vector<int16_t>{3, -3}));

  std::ofstream("broken.wav") << "RIFF....WAVEjunk";
  EXPECT_FALSE(sound_decode("broken.wav"));
  EXPECT_FALSE(sound_decode("missing.wav"));
}

// Takes a stereo file through the whole load, not just the decoder. The opposite channels cancel
// to zeros, so the test looks at the buffer's format and size and not at its sound.
TEST_F(Sound, LoadedStereoFileBecomesMonoBuffer) {
  settings.volume = 10;
  sound_init();
  std::vector<int16_t> frames;
  for (int i = 0; i < 1000; i++) frames.insert(frames.end(), {int16_t(i), int16_t(-i)});
  write_wav("stereo_long.wav", 2, 16000, frames);
  sound s;
  sound_load(s, "stereo_long.wav", 20);
  ASSERT_NE(s.buffer, 0u);
  ALint channels = 0, size = 0, frequency = 0;
  alGetBufferi(s.buffer, AL_CHANNELS, &channels);
  alGetBufferi(s.buffer, AL_SIZE, &size);
  alGetBufferi(s.buffer, AL_FREQUENCY, &frequency);
  EXPECT_EQ(channels, 1);
  // 1000 frames of one 16-bit sample are 2000 bytes; a buffer left in stereo would hold 4000.
  EXPECT_EQ(size, 2000);
  EXPECT_EQ(frequency, 16000);
  EXPECT_FLOAT_EQ(s.max_distance, 20);
  // The test loaded this buffer into its own sound, so it deletes it itself, while the OpenAL
  // context is still open.
  ALuint buffer = s.buffer;
  alDeleteBuffers(1, &buffer);
}

TEST_F(Sound, UndecodableFileEndsTheProgram) {
  settings.volume = 10;
  sound_init();
  std::ofstream("wav/bad.wav") << "not a wave file";
  sound s;
  // The load runs in a child process, because it exits instead of returning an error.
  EXPECT_EXIT(sound_load(s, "wav/bad.wav", 32), ::testing::ExitedWithCode(1), "Could not load sound wav/bad.wav");
}

// Without a usable output the game runs silently: every call returns at once.
TEST_F(Sound, WithoutDeviceEverythingIsSilentAndHarmless) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Naming a driver counts as having an output, so sound_init goes on to try the device and
  // reports the failed opening. Exit status 2 means that sound came on regardless, 3 that a voice
  // or buffer was made, 0 that all calls did nothing.
  EXPECT_EXIT(
      {
        std::ofstream("none.conf") << "[general]\ndrivers=cobalite-no-such-output\n";
        setenv("ALSOFT_CONF", "none.conf", 1);
        setenv("ALSOFT_DRIVERS", "cobalite-no-such-output", 1);
        settings.volume = 10;
        sound_init();
        if (sound_enabled != 0) std::exit(2);
        sound s;
        sound_load(s, "wav/does-not-exist.wav", 32);  // not even read
        test_players[3].present = true;
        sound_play_local(sounds.jump);
        sound_play(0, sounds.jump, -1, 1, 2, 3);
        sound_play_attached(sounds.jump, 3);
        sound_set_volume(5);
        sound_update(camera_listener());
        std::exit(sound_voices.count() == 0 && s.buffer == 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "Could not open sound device!");
}

namespace {

// Whether this machine has an ALSA playback device of its own (then "no output" cannot be shown).
bool machine_has_alsa_playback() {
  std::error_code error;
  // With the error code, a missing or unreadable folder gives an empty loop instead of an
  // exception, and the answer is false.
  for (const auto& entry : fs::directory_iterator("/dev/snd", error)) {
    const std::string name = entry.path().filename().string();
    // ALSA names its PCM devices by card, device and direction, as in pcmC0D0p; the final p is
    // playback and c is capture.
    if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;
  }
  return false;
}

// The environment of sound_output_present, set for one case and restored after.
struct sound_environment {
  // An empty optional records a variable that was not set, which differs from one set to an empty
  // string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  explicit sound_environment(const fs::path& home) {
    // All five are cleared, so that a setting of the machine running the tests cannot decide a
    // case.
    for (const char* name : {"ALSOFT_DRIVERS", "ALSOFT_CONF", "PULSE_SERVER", "HOME", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    // Home and runtime folder are the same place, so a case needs just one relative path, whether
    // the file belongs to the one or the other.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
  }
  ~sound_environment() {
    // Variables that were unset before are removed again, not left empty, because a variable's
    // mere presence could change the answer.
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
};

}  // namespace

TEST(SoundOutput, PresentWhenADriverIsChosenOrASoundServerRuns) {
  if (machine_has_alsa_playback()) GTEST_SKIP() << "this machine has a sound card";
  const fs::path home = fs::path(::testing::TempDir()) / ("cobalite_outputs_" + std::to_string(getpid()));
  // Each case adds at most one variable or one file to an otherwise empty environment, so the
  // result can be traced to that one thing.
  const struct {
    const char* what;
    const char* variable;  // set to "x", or none
    const char* file;      // made under the home / runtime folder, or none
    bool present;
  } cases[] = {
      {"nothing at all", nullptr, nullptr, false},
      {"a chosen driver", "ALSOFT_DRIVERS", nullptr, true},
      {"a chosen configuration", "ALSOFT_CONF", nullptr, true},
      {"a named sound server", "PULSE_SERVER", nullptr, true},
      {"OpenAL's user configuration", nullptr, ".alsoftrc", true},
      {"a PulseAudio socket", nullptr, "pulse/native", true},
      {"a PipeWire socket", nullptr, "pipewire-0", true},
      {"an unrelated file", nullptr, "pulse/cookie", false},
  };
  for (const auto& c : cases) {
    // Emptied for each case, or a file from the case before would still count as an output.
    fs::remove_all(home);
    fs::create_directories(home);
    // Built before the case's variable is set, since the constructor clears it. It goes out of
    // scope at the end of each round and restores the environment.
    sound_environment env(home);
    if (c.variable) setenv(c.variable, "x", 1);
    if (c.file) {
      fs::create_directories((home / c.file).parent_path());
      // An empty ordinary file takes the place of a socket, so these cases depend on the path
      // being there and not on a server answering. The cookie case shows that the pulse folder
      // alone is not enough.
      std::ofstream(home / c.file) << "";
    }
    EXPECT_EQ(sound_output_present(), c.present) << c.what;
  }
  fs::remove_all(home);
}

// Without any output, opening the sound says so in one line; ALSA's search never prints.
TEST(SoundOutput, NoOutputIsOneQuietLine) {
  if (machine_has_alsa_playback()) GTEST_SKIP() << "this machine has a sound card";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path home = fs::path(::testing::TempDir()) / ("cobalite_quiet_" + std::to_string(getpid()));
  fs::create_directories(home);
  // The child points file descriptor 2 at a file, which also catches text that libraries write
  // past the program's own streams. It then counts the lines itself and reports through its exit
  // status, so the expected message here is empty.
  EXPECT_EXIT(
      {
        sound_environment env(home);
        const std::string console = (home / "console.txt").string();
        const int file = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, 2);
        sound_init();
        std::fflush(stderr);
        std::ifstream in(console);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool one_line = std::count(text.begin(), text.end(), '\n') == 1 &&
                              text.find("No sound device found: playing without sound") != std::string::npos;
        std::exit(sound_enabled == 0 && one_line ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(home);
}
