// Sound: the OpenAL device and context, the effect buffers loaded from wav/ and the voices playing them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "base/list.h"
#include "base/weapon_table.h"

// One effect, loaded once into a mono 16-bit OpenAL buffer.
struct sound {
  uint32_t buffer = 0;              // OpenAL buffer name
  float reference_distance = 0.1f;  // world blocks
  float max_distance = 0.0f;        // world blocks, before the audio scale
};

// One playing effect with its own OpenAL source.
struct sound_voice {
  uint32_t source = 0;  // OpenAL source name
  uint8_t local = 0;    // 1 = played relative to the listener
  int player = -1;      // id of the player it follows, -1 for none
};

// Voices that may play at once; a sound started while that many play is left out. OpenAL Soft
// makes 256 sources by default, and asking it for more fails only after a search that stalls the
// frame (22 ms the first time, then about a millisecond each), as the build sounds of a few
// hundred block lines in one update would.
inline constexpr size_t sound_voice_limit = 128;

// The playing voices (starting capacity 256), guarded by the list's own lock.
extern entity_list<sound_voice> sound_voices;

// 1 after a successful device set-up; every sound call does nothing while it is 0.
extern int sound_enabled;

// What the sound module asks of the game, installed by the game layer at start-up; the program's.
struct sound_hook_table {
  // Resolves a player id to its position and velocity in world units; false when that player is
  // not present. Unset, every player counts as absent (attached sounds do not play).
  bool (*player_position)(int player, glm::vec3* position, glm::vec3* velocity) = nullptr;
};
extern sound_hook_table sound_hooks;

// The effects, named after their files under wav/, in load order: loaded once by sound_init
// and kept for the program's whole life.
struct sound_set {
  sound footstep1, footstep2, footstep3, footstep4;
  sound wade1, wade2, wade3, wade4;
  sound jump, land, waterjump, waterland;
  sound explode, waterexplode, grenadebounce, pin, fallhurt;
  sound pickup, horn;
  sound semishoot, semireload, smgshoot, smgreload;
  sound shotgunshoot, shotgunreload, cock;
  sound hitground, hitplayer, build, woosh, whack, death;
  sound beep1, beep2, switch_, empty, intro;  // switch_: wav/switch.wav (switch is a keyword)
  sound debris, bounce, impact;
};
extern sound_set sounds;

// The four footsteps and the four wading steps, for picking one by rand() % 4.
extern sound* const sound_footsteps[4];
extern sound* const sound_wades[4];
// Shot and reload sounds indexed by weapon (the weapon table's order).
extern sound* const sound_shoot_by_weapon[weapon_count];
extern sound* const sound_reload_by_weapon[weapon_count];

// Opens the default device, makes a context current, sets the distance model and the listener gain from
// `settings.volume`, and loads every effect from wav/. Without a device or context: WARN, sound stays
// off and the program runs silently.
void sound_init();

// True when a sound output may be there to open: OpenAL Soft was told which output to use
// (ALSOFT_DRIVERS, ALSOFT_CONF, ~/.alsoftrc), a PulseAudio or PipeWire server runs
// (PULSE_SERVER, or its socket in $XDG_RUNTIME_DIR), or an ALSA playback device exists. Without
// one, sound_init says so in one line instead of letting the probing print ALSA's failures.
bool sound_output_present();

// sound_init on a worker thread: opens the device and loads the effects there while the frames
// go on; sound stays off until sound_init_finish takes the result. Main thread, once.
void sound_init_start();

// Takes the result of sound_init_start (its warnings, or the FATAL end for an effect that could
// not be loaded): waits for it with `wait`, else returns false while it is still at work.
// True once taken, or when nothing was started.
bool sound_init_finish(bool wait);

// Starts decoding every effect of sound_init on a worker thread, so that the window can be
// opened meanwhile; touches no OpenAL state. Once, before sound_init.
void sound_prefetch();

// Loads one WAV file (stereo mixed to mono) into `s`; exits with FATAL when it cannot be decoded.
void sound_load(sound& s, const std::string& path, float max_distance);

// Sets the listener gain to volume / 10, volume clamped to 0 … 10.
void sound_set_volume(int volume);

// Plays `s` at the listener, unaffected by where it stands.
void sound_play_local(const sound& s);

// Plays `s` locally (local = 1) or at world point (x, y, z); `player` (-1 none) is kept with the voice.
void sound_play(int local, const sound& s, int player, float x, float y, float z);

// Plays `s` at player `player`'s position and keeps it following the player while it plays.
void sound_play_attached(const sound& s, int player);

// Where the listener is: the camera's position, velocity and view direction, in world coordinates.
struct sound_listener {
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

// Per frame: moves the listener, drops finished voices and those of players who left, and
// moves the attached ones.
void sound_update(const sound_listener& listener);

// Decoded WAV contents: mono signed 16-bit samples and their rate.
struct sound_samples {
  std::vector<int16_t> samples;
  int rate = 0;
};

// Decodes a WAV file to mono: stereo frames become the integer mean of both channels (more channels
// likewise the mean of all). Nothing when the file cannot be decoded.
std::optional<sound_samples> sound_decode(const std::string& path);

// Deletes every voice, the effects' buffers and the context, and closes the device (sound goes off).
void sound_shutdown();
