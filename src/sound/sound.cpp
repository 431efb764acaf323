/*
 * Plays sound effects through OpenAL, keeping one mono buffer per effect and one source per
 * playing voice. sound_open does the set-up, either directly in sound_init or on a worker begun by
 * sound_init_start; sound_adopt then sets sound_enabled, and until it does, starting, updating and
 * volume calls return at once. start_voice creates a source and records it in sound_voices, and
 * the per-frame sound_update moves the voices tied to a player and deletes the sources that have
 * finished. Positions and distances stay in world units until they are multiplied by audio_scale
 * on their way to OpenAL. A sound_prefetch has to come before the set-up to save it any work.
 */
#include "sound/sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "config/config.h"

entity_list<sound_voice> sound_voices(256);
int sound_enabled = 0;
sound_hook_table sound_hooks;

sound_set sounds;

// These tables point into `sounds`, so they can be built before any effect is loaded and see the
// buffers filled in later.
sound* const sound_footsteps[4] = {&sounds.footstep1, &sounds.footstep2, &sounds.footstep3, &sounds.footstep4};
sound* const sound_wades[4] = {&sounds.wade1, &sounds.wade2, &sounds.wade3, &sounds.wade4};
sound* const sound_shoot_by_weapon[weapon_count] = {&sounds.semishoot, &sounds.smgshoot, &sounds.shotgunshoot};
sound* const sound_reload_by_weapon[weapon_count] = {&sounds.semireload, &sounds.smgreload, &sounds.shotgunreload};

namespace {

// World units to OpenAL units.
constexpr float audio_scale = 0.6f;

struct sound_file {
  sound* target;
  const char* path;
  float max_distance;
};

// The index here is also the index into prefetched.decoded. sound_open loads from this table and
// sound_shutdown frees by it, so an effect without a row gets no buffer from the set-up and none
// deleted at the end.
const sound_file sound_files[] = {
    {&sounds.footstep1, "wav/footstep1.wav", 32},  {&sounds.footstep2, "wav/footstep2.wav", 32},
    {&sounds.footstep3, "wav/footstep3.wav", 32},  {&sounds.footstep4, "wav/footstep4.wav", 32},
    {&sounds.wade1, "wav/wade1.wav", 32},          {&sounds.wade2, "wav/wade2.wav", 32},
    {&sounds.wade3, "wav/wade3.wav", 32},          {&sounds.wade4, "wav/wade4.wav", 32},
    {&sounds.jump, "wav/jump.wav", 32},            {&sounds.land, "wav/land.wav", 32},
    {&sounds.waterjump, "wav/waterjump.wav", 32},  {&sounds.waterland, "wav/waterland.wav", 32},
    {&sounds.explode, "wav/explode.wav", 53},      {&sounds.waterexplode, "wav/waterexplode.wav", 53},
    {&sounds.grenadebounce, "wav/grenadebounce.wav", 48}, {&sounds.pin, "wav/pin.wav", 48},
    {&sounds.fallhurt, "wav/fallhurt.wav", 32},    {&sounds.pickup, "wav/pickup.wav", 1024},
    {&sounds.horn, "wav/horn.wav", 1024},          {&sounds.semishoot, "wav/semishoot.wav", 96},
    {&sounds.semireload, "wav/semireload.wav", 16}, {&sounds.smgshoot, "wav/smgshoot.wav", 96},
    {&sounds.smgreload, "wav/smgreload.wav", 16},  {&sounds.shotgunshoot, "wav/shotgunshoot.wav", 96},
    {&sounds.shotgunreload, "wav/shotgunreload.wav", 16}, {&sounds.cock, "wav/cock.wav", 16},
    {&sounds.hitground, "wav/hitground.wav", 32},  {&sounds.hitplayer, "wav/hitplayer.wav", 32},
    {&sounds.build, "wav/build.wav", 32},          {&sounds.woosh, "wav/woosh.wav", 32},
    {&sounds.whack, "wav/whack.wav", 32},          {&sounds.death, "wav/death.wav", 24},
    {&sounds.beep1, "wav/beep1.wav", 1024},        {&sounds.beep2, "wav/beep2.wav", 1024},
    {&sounds.switch_, "wav/switch.wav", 1024},      {&sounds.empty, "wav/empty.wav", 1024},
    {&sounds.intro, "wav/intro.wav", 1024},        {&sounds.debris, "wav/debris.wav", 53},
    {&sounds.bounce, "wav/bounce.wav", 32},        {&sounds.impact, "wav/impact.wav", 53},
};

// sound_open leaves both set or both null, never just one of them.
ALCdevice* device = nullptr;
ALCcontext* context = nullptr;

// The effects decoded ahead on a worker thread (sound_prefetch), by sound_files index; sound_init
// joins the worker before it reads them.
struct prefetched_sounds {
  std::vector<std::optional<sound_samples>> decoded;
  std::thread worker;

  // Destroying a std::thread that is still joinable ends the program, so an exit before sound_init
  // has to wait for the decoding here.
  ~prefetched_sounds() {
    if (worker.joinable()) worker.join();
  }
};
prefetched_sounds prefetched;

// Fills effect `s` with a buffer of `decoded`.
void sound_buffer(sound& s, float max_distance, const sound_samples& decoded) {
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  // OpenAL takes the size in bytes, two per sample, and copies the data, so `decoded` may be freed
  // afterwards.
  alBufferData(buffer, AL_FORMAT_MONO16, decoded.samples.data(), ALsizei(decoded.samples.size() * sizeof(int16_t)),
               decoded.rate);
  s.buffer = buffer;
  s.reference_distance = 0.1f;
  s.max_distance = max_distance;
}

// What opening the device found.
struct sound_opening {
  bool opened = false;
  std::string missing;  // the effect that could not be decoded, if any
};

// The opening begun on a worker thread by sound_init_start.
struct sound_opener {
  std::thread worker;
  // Set last by the worker with release order; a reader that sees true with acquire order also
  // sees the finished `result`.
  std::atomic<bool> done{false};
  sound_opening result;

  ~sound_opener() {
    if (worker.joinable()) worker.join();
  }
};
sound_opener opener;

// The caller must drop the voice holding this name as well, since OpenAL may hand the same name to
// a later source.
void delete_source(uint32_t source) {
  ALuint name = source;
  alSourceStop(name);
  alDeleteSources(1, &name);
}

// Past the voice limit or on an OpenAL error the sound is left out without a message. A local
// voice sits at the origin relative to the listener, so its distance is 0 and its gain full. A
// world voice fades linearly: with max_distance 96 the limit is 96 × 0.6 = 57.6 units, and a shot
// 48 blocks away (28.8 units) plays at about half gain.
void start_voice(bool local, const sound& s, int player, glm::vec3 point) {
  if (!sound_enabled || sound_voices.count() >= sound_voice_limit) return;
  // Clears an error left by an earlier call, so that the check below speaks only for alGenSources.
  alGetError();
  ALuint source = 0;
  alGenSources(1, &source);
  if (alGetError() != AL_NO_ERROR) return;

  alSourcef(source, AL_PITCH, 1.0f);
  alSourcef(source, AL_GAIN, 1.0f);
  const glm::vec3 position = local ? glm::vec3(0.0f) : point * audio_scale;
  alSourcef(source, AL_REFERENCE_DISTANCE, local ? 0.0f : s.reference_distance * audio_scale);
  alSourcef(source, AL_MAX_DISTANCE, local ? 2048.0f : s.max_distance * audio_scale);
  alSource3f(source, AL_POSITION, position.x, position.y, position.z);
  alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  alSourcei(source, AL_SOURCE_RELATIVE, local ? AL_TRUE : AL_FALSE);
  alSourcei(source, AL_LOOPING, AL_FALSE);
  alSourcei(source, AL_BUFFER, ALint(s.buffer));
  alSourcePlay(source);
  // One check covers all the calls since the source was made; the source is deleted here because
  // no voice will own it.
  if (alGetError() != AL_NO_ERROR) {
    alDeleteSources(1, &source);
    return;
  }
  sound_voices.add(sound_voice{source, uint8_t(local ? 1 : 0), player});
}

// False for a negative id or while the hook is unset, and then the two outputs are not written.
bool player_state(int player, glm::vec3* position, glm::vec3* velocity) {
  return player >= 0 && sound_hooks.player_position && sound_hooks.player_position(player, position, velocity);
}

// Mean of the frame's channels, truncated toward zero.
int16_t mix_frame(const int16_t* frame, int channels) {
  // The sum needs an int: two channels at 32767 add up to 65534, beyond 16 bits, before the
  // division brings them back to 32767. Channels of -3 and 0 give -1.
  int sum = 0;
  for (int c = 0; c < channels; c++) sum += frame[c];
  return int16_t(sum / channels);
}

}  // namespace

std::optional<sound_samples> sound_decode(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return std::nullopt;
  // mix_frame divides by the channel count, so a count of zero must not get past here.
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    return std::nullopt;
  }
  sound_samples out;
  out.rate = info.samplerate;
  // The header's count is only a hint for the reservation, held to 2^24 samples (32 MiB) so that a
  // false count cannot ask for huge memory; a longer file still grows the vector.
  out.samples.reserve(size_t(std::clamp<sf_count_t>(info.frames, 0, sf_count_t(1) << 24)));
  // Read in blocks rather than trusting the header's frame count.
  std::vector<int16_t> block(size_t(4096) * size_t(info.channels));
  for (;;) {
    const sf_count_t frames = sf_readf_short(file, block.data(), 4096);
    if (frames <= 0) break;
    for (sf_count_t f = 0; f < frames; f++) out.samples.push_back(mix_frame(&block[size_t(f) * size_t(info.channels)], info.channels));
  }
  // A read of no frames ends the loop both at the end of the file and on an error, so the error
  // state tells them apart. It has to be read before sf_close frees the handle.
  const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
  sf_close(file);
  if (failed) return std::nullopt;
  return out;
}

void sound_load(sound& s, const std::string& path, float max_distance) {
  // sound_enabled is still 0 while sound_open runs, which is why that function fills the buffers
  // itself instead of calling this one.
  if (!sound_enabled) return;
  const std::optional<sound_samples> decoded = sound_decode(path);
  if (!decoded) {
    log_fatal("Could not load sound %s", path.c_str());
    fatal_exit();
  }
  sound_buffer(s, max_distance, *decoded);
}

void sound_prefetch() {
  if (prefetched.worker.joinable() || !prefetched.decoded.empty()) return;
  // Sized before the worker starts, so the worker only assigns to existing elements and the vector
  // never moves under it. Nothing may read them until the worker is joined.
  prefetched.decoded.resize(std::size(sound_files));
  prefetched.worker = std::thread([] {
    for (size_t i = 0; i < std::size(sound_files); i++) prefetched.decoded[i] = sound_decode(sound_files[i].path);
  });
}

bool sound_output_present() {
  for (const char* chosen : {"ALSOFT_DRIVERS", "ALSOFT_CONF", "PULSE_SERVER"}) {
    const char* value = std::getenv(chosen);
    if (value && value[0]) return true;
  }
  if (const char* home = std::getenv("HOME"); home && file_exists(std::string(home) + "/.alsoftrc")) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0]) {
    for (const char* server : {"/pulse/native", "/pipewire-0"}) {
      struct stat s{};
      if (stat((std::string(runtime) + server).c_str(), &s) == 0) return true;
    }
  }
  std::error_code error;
  // With the error code passed in, a missing or unreadable directory gives an empty loop instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    const std::string name = entry.path().filename().string();
    // ALSA names its PCM devices by card, device and direction: pcmC0D0p plays, pcmC0D0c captures
    // and does not count.
    if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;  // an ALSA playback device
  }
  return false;
}

void sound_set_volume(int volume) {
  if (!sound_enabled) return;
  alListenerf(AL_GAIN, float(std::clamp(volume, 0, 10)) / 10.0f);
}

namespace {

// Opens the default device, makes a context current, sets the distance model and the listener
// gain for `volume`, and loads every effect (those decoded ahead first). Touches neither
// sound_enabled nor the settings, so it may run on a worker thread.
sound_opening sound_open(int volume) {
  sound_opening result;
  if (!sound_output_present()) {
    log_warn("No sound device found: playing without sound");
    return result;
  }
  device = alcOpenDevice(nullptr);
  if (!device) {
    log_warn("Could not open sound device!");
    return result;
  }
  context = alcCreateContext(device, nullptr);
  // The current context belongs to the whole process, so one made current on the worker also
  // serves the main thread's later calls. On failure the context goes before its device, and both
  // pointers return to null so that sound_shutdown skips them.
  if (!context || !alcMakeContextCurrent(context)) {
    log_warn("Could not enter sound device context!");
    if (context) alcDestroyContext(context);
    context = nullptr;
    alcCloseDevice(device);
    device = nullptr;
    return result;
  }
  alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
  alListenerf(AL_GAIN, float(std::clamp(volume, 0, 10)) / 10.0f);
  if (prefetched.worker.joinable()) prefetched.worker.join();
  // Without a prefetch `decoded` is empty and each file is decoded here. A prefetched effect that
  // failed is not tried again: its empty entry ends the loop and names the file in `missing`.
  for (size_t i = 0; i < std::size(sound_files); i++) {
    const sound_file& file = sound_files[i];
    const std::optional<sound_samples> decoded =
        i < prefetched.decoded.size() ? std::move(prefetched.decoded[i]) : sound_decode(file.path);
    if (!decoded) {
      result.missing = file.path;
      return result;
    }
    sound_buffer(*file.target, file.max_distance, *decoded);
  }
  // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
  std::vector<std::optional<sound_samples>>().swap(prefetched.decoded);
  result.opened = true;
  return result;
}

// Takes what sound_open found on the main thread: sound on or off, or the FATAL end for an
// effect that could not be loaded.
void sound_adopt(const sound_opening& opening) {
  sound_enabled = opening.opened ? 1 : 0;
  if (!opening.missing.empty()) {
    log_fatal("Could not load sound %s", opening.missing.c_str());
    fatal_exit();
  }
}

}  // namespace

void sound_init() { sound_adopt(sound_open(settings.volume)); }

void sound_init_start() {
  // `done` stays true after the result is taken, so a later call does not open the device a second
  // time.
  if (opener.worker.joinable() || opener.done) return;
  // The volume is copied before the thread starts, so the worker never reads `settings` while the
  // main thread may change it.
  opener.worker = std::thread([volume = settings.volume] {
    opener.result = sound_open(volume);
    opener.done.store(true, std::memory_order_release);
  });
}

bool sound_init_finish(bool wait) {
  // Joining below makes the worker no longer joinable, so the result is adopted once and further
  // calls return true here.
  if (!opener.worker.joinable()) return true;
  if (!wait && !opener.done.load(std::memory_order_acquire)) return false;
  opener.worker.join();
  sound_adopt(opener.result);
  return true;
}

void sound_play_local(const sound& s) { start_voice(true, s, -1, glm::vec3(0.0f)); }

void sound_play(int local, const sound& s, int player, float x, float y, float z) {
  // Only the value 1 means local. With a player id of 0 or more, a world voice starts at the point
  // given but moves to that player at the next sound_update.
  start_voice(local == 1, s, player, glm::vec3(x, y, z));
}

void sound_play_attached(const sound& s, int player) {
  glm::vec3 position, velocity;
  // The velocity is fetched only because the hook supplies both; the source starts at rest and
  // gets its velocity from the next sound_update.
  if (!player_state(player, &position, &velocity)) return;
  start_voice(false, s, player, position);
}

void sound_update(const sound_listener& listener) {
  if (!sound_enabled) return;
  const glm::vec3 position = listener.position * audio_scale;
  const glm::vec3 velocity = listener.velocity * audio_scale;
  const glm::vec3 at = listener.direction;
  // OpenAL expects the view direction followed by the up vector, here +y. The direction is left
  // unscaled, as its length carries no meaning.
  const ALfloat orientation[6] = {at.x, at.y, at.z, 0.0f, 1.0f, 0.0f};
  alListener3f(AL_POSITION, position.x, position.y, position.z);
  alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
  alListenerfv(AL_ORIENTATION, orientation);

  // Returning true removes the voice from the list, so each path that deletes the source must
  // return true, and the others false.
  sound_voices.walk([](sound_voice& voice) {
    // Starting from AL_STOPPED, a query that writes nothing counts as finished and the voice is
    // dropped.
    ALint state = AL_STOPPED;
    alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
      delete_source(voice.source);
      return true;
    }
    if (voice.player < 0) return false;
    glm::vec3 at_player, moving;
    // A voice whose player is gone is cut off mid-sound, and this holds for local voices carrying
    // a player id too.
    if (!player_state(voice.player, &at_player, &moving)) {
      delete_source(voice.source);
      return true;
    }
    if (!voice.local) {
      at_player *= audio_scale;
      moving *= audio_scale;
      alSource3f(voice.source, AL_POSITION, at_player.x, at_player.y, at_player.z);
      alSource3f(voice.source, AL_VELOCITY, moving.x, moving.y, moving.z);
    }
    return false;
  });
}

void sound_shutdown() {
  // The order matters: OpenAL refuses to delete a buffer that a source still uses, so the voices
  // go first. Both deletions need the context current, so it is released and destroyed after them,
  // and the device is closed last.
  sound_voices.walk([](sound_voice& voice) {
    delete_source(voice.source);
    return true;
  });
  for (const sound_file& file : sound_files) {
    if (file.target->buffer) {
      ALuint buffer = file.target->buffer;
      alDeleteBuffers(1, &buffer);
      file.target->buffer = 0;
    }
  }
  alcMakeContextCurrent(nullptr);
  if (context) alcDestroyContext(context);
  if (device) alcCloseDevice(device);
  context = nullptr;
  device = nullptr;
  sound_enabled = 0;
}
