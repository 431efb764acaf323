// The 40 sound effects, synthesised from noise, filters, envelopes and tones, and their WAV encoding.
#include <algorithm>
#include <cmath>

#include "assetgen.h"
#include "draw.h"

namespace {

// Synthesises the game's effects as float sample vectors and encodes such vectors as 16-bit WAV.
// Sources such as noise(), rumble() and tone() make raw sound, filtered() and shaped() colour it
// and give it a loudness curve, and mix_in() layers the results at chosen times. Builders such as
// clink(), thud() and report() combine these into reusable parts. Layers may exceed full scale
// while they are mixed, so each effect goes through finish() once, last, before assetgen_sounds()
// stores it under its name.
constexpr float kRate = float(kSoundRate);
constexpr float kTwoPi = 2.0f * float(M_PI);

using Samples = std::vector<float>;

// The length is cut down to whole samples, and the generators below take their buffer size from
// here.
Samples silence(float seconds) { return Samples(size_t(seconds * kRate), 0.0f); }

// A biquad filter (the usual cookbook forms).
struct Biquad {
  // Coefficients are stored already divided by a0. x1, x2 and y1, y2 hold the last two inputs and
  // outputs, and the defaults pass sound through unchanged.
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad make(int kind, float freq, float q) {
    Biquad f;
    // The clamp keeps w between 0 and pi, where the sine and so alpha stay positive; sweeps may
    // therefore ask for a cutoff outside the range. `q` is a divisor and must not be zero.
    float w = kTwoPi * std::clamp(freq, 10.0f, kRate * 0.45f) / kRate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    float a0 = 1 + alpha;
    if (kind == 0) {  // low-pass
      f.b0 = (1 - cw) / 2 / a0, f.b1 = (1 - cw) / a0, f.b2 = (1 - cw) / 2 / a0;
    } else if (kind == 1) {  // high-pass
      f.b0 = (1 + cw) / 2 / a0, f.b1 = -(1 + cw) / a0, f.b2 = (1 + cw) / 2 / a0;
    } else {  // band-pass, peak gain 1
      f.b0 = alpha / a0, f.b1 = 0, f.b2 = -alpha / a0;
    }
    f.a1 = -2 * cw / a0, f.a2 = (1 - alpha) / a0;
    return f;
  }
  // Has to be called once for each sample in order, as the result depends on the history it keeps.
  float step(float x) {
    float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older values move first; storing x in x1 before x2 = x1 would lose the previous input.
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

enum { LOW = 0, HIGH = 1, BAND = 2 };

// Filters a whole sound with a cutoff that may change over time (t in seconds).
Samples filtered(const Samples& in, int kind, const std::function<float(float)>& freq, float q = 0.707f) {
  Samples out(in.size());
  Biquad f = Biquad::make(kind, freq(0), q);
  for (size_t i = 0; i < in.size(); i++) {
    // New coefficients every 32 samples follow the sweep without the cost of a sine and cosine per
    // sample. The history is carried into the new filter, because starting from zeros would put a
    // click at each block edge.
    if (i % 32 == 0) {
      Biquad g = Biquad::make(kind, freq(float(i) / kRate), q);
      g.x1 = f.x1, g.x2 = f.x2, g.y1 = f.y1, g.y2 = f.y2;
      f = g;
    }
    out[i] = f.step(in[i]);
  }
  return out;
}
// A fixed cutoff takes the same path with a function that ignores time.
Samples filtered(const Samples& in, int kind, float freq, float q = 0.707f) {
  return filtered(in, kind, [=](float) { return freq; }, q);
}

Samples noise(float seconds, uint64_t seed) {
  Random r(seed);
  Samples s = silence(seconds);
  for (float& v : s) v = r.signed_unit();
  return s;
}

// Brown-ish noise: integrated white noise with a leak, for rumbles.
Samples rumble(float seconds, uint64_t seed) {
  Random r(seed);
  Samples s = silence(seconds);
  float v = 0;
  for (float& x : s) {
    // The leak forgets old input with a time constant of about 200 samples, which stops the sum
    // from drifting off. With inputs up to 1 it can still reach 0.1 / 0.005 = 20, so the gain has
    // to be brought down later by finish().
    v = v * 0.995f + r.signed_unit() * 0.1f;
    x = v;
  }
  return s;
}

// A tone whose frequency follows `freq` (Hz over time); wave 0 sine, 1 triangle, 2 saw, 3 square.
Samples tone(float seconds, const std::function<float(float)>& freq, int wave = 0) {
  Samples s = silence(seconds);
  float phase = 0;
  for (size_t i = 0; i < s.size(); i++) {
    float t = float(i) / kRate;
    // Phase is counted in cycles and accumulated, so a changing frequency bends the pitch without
    // a jump in the wave. Dropping the whole cycles keeps it in 0 to 1, which the shapes below
    // rely on.
    phase += freq(t) / kRate;
    phase -= std::floor(phase);
    switch (wave) {
      case 0: s[i] = std::sin(kTwoPi * phase); break;
      // Runs from 1 at phase 0 down to -1 at phase 0.5 and back up.
      case 1: s[i] = 4 * std::fabs(phase - 0.5f) - 1; break;
      case 2: s[i] = 2 * phase - 1; break;
      default: s[i] = phase < 0.5f ? 1.0f : -1.0f; break;
    }
  }
  return s;
}
Samples tone(float seconds, float freq, int wave = 0) {
  return tone(seconds, [=](float) { return freq; }, wave);
}

// Multiplies by an envelope of time.
Samples shaped(Samples s, const std::function<float(float)>& env) {
  // Time counts from the start of this layer, not of the finished effect, so an envelope is
  // applied before mix_in() shifts the layer to its place.
  for (size_t i = 0; i < s.size(); i++) s[i] *= env(float(i) / kRate);
  return s;
}

// Attack then exponential decay with time constant `tau`.
std::function<float(float)> hit(float attack, float tau) {
  // hit(0.002, 0.03) reaches 0.5 at 1 ms, 1 at 2 ms and about 0.37 at 32 ms. The max() holds the
  // decay at 1 during the attack, and an attack of 0 skips the division.
  return [=](float t) { return (t < attack ? t / attack : 1.0f) * std::exp(-std::max(0.0f, t - attack) / tau); };
}

// Adds `b` (scaled) into `a` starting at `at` seconds, growing `a` as needed.
void mix_in(Samples& a, const Samples& b, float gain = 1.0f, float at = 0.0f) {
  // `at` must not be negative. `a` and `b` have to be separate vectors, since growing `a` would
  // otherwise change the length of `b` during the loop.
  size_t start = size_t(at * kRate);
  if (a.size() < start + b.size()) a.resize(start + b.size(), 0.0f);
  for (size_t i = 0; i < b.size(); i++) a[start + i] += b[i] * gain;
}

// A metallic click: a noise tick through a few inharmonic resonances.
Samples clink(float base, float tau, uint64_t seed, float length = 0.25f) {
  Samples s = silence(length);
  const float ratios[] = {1.0f, 2.32f, 3.71f, 5.13f};
  const float gains[] = {1.0f, 0.6f, 0.35f, 0.2f};
  for (int k = 0; k < 4; k++) {
    float f = base * ratios[k];
    // Higher partials are quieter and die sooner: a `tau` of 30 ms gives 30, 20, 15 and 12 ms.
    mix_in(s, shaped(tone(length, f), hit(0.0005f, tau / (1 + k * 0.5f))), gains[k]);
  }
  mix_in(s, shaped(filtered(noise(0.01f, seed), HIGH, 2500), hit(0.0002f, 0.002f)), 0.8f);
  return s;
}

// A dull thud: low-passed noise and a falling sine.
Samples thud(float length, float cutoff, float pitch, float tau, uint64_t seed) {
  Samples s = shaped(filtered(noise(length, seed), LOW, cutoff), hit(0.002f, tau));
  // The sine starts at 1.8 times `pitch` and settles within a few 20 ms time constants, so 60 Hz
  // begins at 108 Hz. Its longer decay lets the low end outlast the noise.
  mix_in(s, shaped(tone(length, [=](float t) { return pitch * (1 + 0.8f * std::exp(-t / 0.02f)); }), hit(0.002f, tau * 1.3f)), 0.7f);
  return s;
}

// A gun report: a sharp broadband crack, a body of filtered noise and a low boom.
Samples report(float length, float body_cut, float boom, float tau, uint64_t seed) {
  // The crack lasts just 20 ms; mixing in the body stretches the sound to `length`. The three
  // noises use `seed` to `seed` + 2, so a caller adding a layer should pick another seed.
  Samples s = shaped(filtered(noise(0.02f, seed), HIGH, 1500), hit(0.0003f, 0.004f));
  // The cutoff closes as the shot dies away: with body_cut 4500 and `tau` 0.07 it starts at 4700
  // Hz and is down to about 1855 Hz after 105 ms.
  mix_in(s, shaped(filtered(noise(length, seed + 1), LOW, [=](float t) { return body_cut * std::exp(-t / (tau * 1.5f)) + 200; }),
                   hit(0.001f, tau)), 1.1f);
  mix_in(s, shaped(tone(length, [=](float t) { return boom * (1 + 1.5f * std::exp(-t / 0.015f)); }), hit(0.001f, tau * 0.8f)), 0.8f);
  // A faint tail as the shot echoes.
  mix_in(s, shaped(filtered(noise(length, seed + 2), BAND, 700, 0.8f), [=](float t) { return 0.15f * std::exp(-t / (tau * 3)); }), 1.0f);
  return s;
}

// Water: band-passed noise with a swelling envelope and a few bubbles.
Samples splash(float length, float centre, uint64_t seed, float bubbles) {
  // The band's centre sways by up to 60 percent either way, about three times a second. The
  // half-sine in the envelope brings the loudness to zero at both ends.
  Samples s = shaped(filtered(noise(length, seed), BAND, [=](float t) { return centre * (1 + 0.6f * std::sin(t * 20)); }, 0.9f),
                     [=](float t) { return std::sin(float(M_PI) * std::min(1.0f, t / length)) * std::exp(-t / (length * 0.5f)); });
  Random r(seed + 9);
  for (int i = 0; i < int(bubbles); i++) {
    // Bubbles start within the first 70 percent of the splash. `at` is drawn before `f`, and
    // swapping the two would change every splash. Each bubble's pitch rises to 1.6 times its start
    // over its 50 ms.
    float at = r.uniform() * length * 0.7f, f = 400 + r.uniform() * 900;
    mix_in(s, shaped(tone(0.05f, [=](float t) { return f * (1 + t * 12); }), hit(0.002f, 0.012f)), 0.25f, at);
  }
  return s;
}

// A vocal grunt: a buzzing saw through two formants, pitch falling.
Samples grunt(float length, float from, float to, uint64_t seed) {
  // The buzz glides in a straight line from `from` to `to`, and both formant filters take the same
  // buzz so that they are heard as one voice.
  Samples buzz = tone(length, [=](float t) { return from + (to - from) * t / length; }, 2);
  Samples s = filtered(buzz, BAND, 700, 2.5f);
  mix_in(s, filtered(buzz, BAND, 1200, 3.0f), 0.6f);
  // A little noise adds breath to the voice.
  mix_in(s, filtered(noise(length, seed), BAND, 1800, 1.0f), 0.08f);
  return shaped(s, [=](float t) { return std::min(1.0f, t / 0.03f) * std::exp(-t / (length * 0.45f)); });
}

// Scales to the given peak and fades the ends so nothing clicks.
Samples finish(Samples s, float peak) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  // A silent or empty sound has peak 0 and is left alone, which avoids a division by zero.
  if (m > 0)
    for (float& v : s) v *= peak / m;
  // The fade covers the last 4 ms, or a quarter of a shorter sound, and brings the final sample to
  // 0. The start is not faded, so it depends on the attack in the layers' envelopes.
  size_t fade = std::min(s.size() / 4, size_t(0.004f * kRate));
  for (size_t i = 0; i < fade; i++) {
    float g = float(i) / float(fade);
    s[s.size() - 1 - i] *= g;
  }
  // Trim the silent end.
  size_t end = s.size();
  while (end > size_t(0.02f * kRate) && std::fabs(s[end - 1]) < 1e-4f) end--;
  // The threshold of 1e-4 is about 3 steps of 16-bit output and makes sense only after the scaling
  // above. At least 20 ms are kept, even of pure silence.
  s.resize(end);
  return s;
}

// `i` shifts cutoff, pitch and seeds together, so the four steps differ but stay related: the
// cutoff runs from 500 to 770 Hz.
Samples footstep(int i) {
  Samples s = thud(0.16f, 500.0f + 90 * i, 70.0f + 8 * i, 0.028f, 100 + i);
  mix_in(s, shaped(filtered(noise(0.08f, 110 + i), BAND, 2400 + 300 * i, 1.2f), hit(0.004f, 0.015f)), 0.18f, 0.006f);
  return finish(s, 0.42f);
}

Samples wade(int i) {
  // The bubble count grows with `i` too, from 4 to 7 over the four variants.
  Samples s = splash(0.34f + 0.03f * i, 650.0f + 120 * i, 200 + i, 4 + i);
  mix_in(s, thud(0.12f, 300, 60, 0.03f, 210 + i), 0.5f);
  return finish(s, 0.45f);
}

Samples semi_reload() {
  // Starts empty and grows with each layer; the last click begins at 0.74 s and lasts 0.25 s, so
  // the whole is 0.99 s before trimming.
  Samples s;
  mix_in(s, clink(1900, 0.03f, 300), 0.8f, 0.0f);      // magazine out
  mix_in(s, thud(0.08f, 1200, 180, 0.015f, 301), 0.5f, 0.02f);
  mix_in(s, clink(1500, 0.04f, 302), 1.0f, 0.38f);     // magazine in
  mix_in(s, thud(0.1f, 1500, 150, 0.02f, 303), 0.7f, 0.38f);
  mix_in(s, clink(2300, 0.03f, 304), 0.9f, 0.62f);     // bolt back
  mix_in(s, clink(2000, 0.05f, 305), 1.0f, 0.74f);     // bolt home
  return finish(s, 0.7f);
}

Samples smg_reload() {
  Samples s;
  mix_in(s, clink(2400, 0.025f, 310), 0.8f, 0.0f);
  mix_in(s, clink(1700, 0.035f, 311), 1.0f, 0.3f);
  mix_in(s, thud(0.08f, 1500, 170, 0.015f, 312), 0.6f, 0.3f);
  mix_in(s, clink(2800, 0.03f, 313), 0.9f, 0.52f);
  return finish(s, 0.7f);
}

Samples shotgun_reload() {
  Samples s = clink(1300, 0.04f, 320);
  mix_in(s, thud(0.1f, 900, 120, 0.02f, 321), 0.8f, 0.01f);
  // A short band of hiss, 60 ms in, adds a scrape after the click.
  mix_in(s, shaped(filtered(noise(0.12f, 322), BAND, 3000, 1.5f), hit(0.01f, 0.03f)), 0.2f, 0.06f);
  return finish(s, 0.7f);
}

Samples cock() {
  Samples s = clink(1100, 0.03f, 330);
  mix_in(s, shaped(filtered(noise(0.1f, 331), BAND, 2500, 1.0f), hit(0.005f, 0.03f)), 0.3f, 0.02f);
  // The second, lower-pitched stroke falls 0.2 s after the first, with a thud at the same moment
  // to give it weight.
  mix_in(s, clink(1400, 0.05f, 332), 1.0f, 0.2f);
  mix_in(s, thud(0.08f, 1200, 140, 0.02f, 333), 0.6f, 0.2f);
  return finish(s, 0.75f);
}

Samples explosion(uint64_t seed) {
  Samples s = shaped(filtered(noise(0.05f, seed), LOW, 6000), hit(0.0005f, 0.012f));
  // The cutoff drops from 3120 Hz towards 120 Hz, so a bright blast turns quickly into a dull
  // roar.
  mix_in(s, shaped(filtered(noise(1.3f, seed + 1), LOW, [](float t) { return 3000 * std::exp(-t / 0.12f) + 120; }),
                   hit(0.002f, 0.35f)), 1.2f);
  Samples low = rumble(1.3f, seed + 2);
  mix_in(s, shaped(filtered(low, LOW, 180), hit(0.01f, 0.45f)), 2.5f);
  mix_in(s, shaped(tone(1.0f, [](float t) { return 55 * (1 + 0.8f * std::exp(-t / 0.05f)); }), hit(0.003f, 0.3f)), 0.7f);
  Random r(seed + 3);  // falling debris crackle
  for (int i = 0; i < 18; i++) {
    float at = 0.1f + r.uniform() * 0.8f;
    // Later crackles are quieter: the gain falls from 0.108 at 0.1 s to 0.012 at 0.9 s. It stays
    // positive because `at` is below 1.
    mix_in(s, shaped(filtered(noise(0.02f, seed + 10 + i), HIGH, 1500), hit(0.0005f, 0.005f)), 0.12f * (1 - at), at);
  }
  return finish(s, 0.95f);
}

Samples water_explosion() {
  Samples s = thud(0.4f, 300, 45, 0.12f, 400);
  // The splash comes 30 ms after the thump and the hiss 50 ms after it, so the blast is heard
  // before the water.
  mix_in(s, splash(1.0f, 1100, 401, 20), 1.3f, 0.03f);
  mix_in(s, shaped(filtered(noise(0.9f, 402), HIGH, 3000), [](float t) { return 0.25f * std::exp(-t / 0.25f) * std::min(1.0f, t / 0.05f); }), 1.0f, 0.05f);
  return finish(s, 0.9f);
}

Samples chime(std::vector<float> notes, float step, float length, float tau, int wave, float peak) {
  Samples s;
  for (size_t i = 0; i < notes.size(); i++) {
    Samples n = shaped(tone(length, notes[i], wave), hit(0.004f, tau));
    // A sine an octave up, with half the decay time, brightens the start of each note.
    mix_in(n, shaped(tone(length, notes[i] * 2), hit(0.004f, tau * 0.5f)), 0.25f);
    // Notes overlap when `step` is shorter than `length`; four notes at 0.07 s apart and 0.35 s
    // long make 0.56 s in all.
    mix_in(s, n, 1.0f, step * float(i));
  }
  return finish(s, peak);
}

Samples horn() {
  Samples s;
  for (float f : {220.0f, 277.18f, 329.63f}) {
    // Three saws form a major chord, each with a vibrato of 0.6 percent at 5.5 Hz.
    Samples v = tone(1.3f, [=](float t) { return f * (1 + 0.006f * std::sin(kTwoPi * 5.5f * t)); }, 2);
    mix_in(s, v, 0.5f);
  }
  s = filtered(s, LOW, [](float t) { return 900 + 1600 * std::min(1.0f, t / 0.15f); });
  // Holds until 1.0 s and then falls to zero over 0.3 s, which matches the 1.3 s length of the
  // tones; changing one means changing the other.
  s = shaped(s, [](float t) { return std::min(1.0f, t / 0.06f) * (t > 1.0f ? std::max(0.0f, 1 - (t - 1.0f) / 0.3f) : 1.0f); });
  return finish(s, 0.8f);
}

Samples intro() {
  Samples s;
  const float notes[] = {261.63f, 329.63f, 392.0f, 523.25f, 659.25f};
  for (int i = 0; i < 5; i++) {
    // Each note starts 0.14 s later but is 0.15 s shorter, so all five end close together at about
    // 1.4 s. The 2 s pad sets the full length.
    Samples n = shaped(tone(1.4f - 0.15f * i, notes[i], 1), hit(0.01f, 0.5f));
    mix_in(s, n, 0.6f, 0.14f * i);
  }
  Samples pad;  // a soft chord under it
  for (float f : {130.81f, 196.0f, 261.63f}) mix_in(pad, tone(2.0f, f, 2), 0.3f);
  pad = shaped(filtered(pad, LOW, 1200), [](float t) { return std::min(1.0f, t / 0.4f) * std::exp(-std::max(0.0f, t - 0.8f) / 0.4f); });
  mix_in(s, pad, 0.7f);
  return finish(s, 0.75f);
}

Samples beep(float f, float length) {
  // The tone is level apart from a 5 ms rise and a 20 ms fall, both there to prevent clicks.
  Samples s = shaped(tone(length, f, 0), [=](float t) { return std::min(1.0f, t / 0.005f) * std::min(1.0f, (length - t) / 0.02f); });
  mix_in(s, shaped(tone(length, f * 2, 0), [=](float t) { return 0.15f * std::min(1.0f, (length - t) / 0.02f); }), 1.0f);
  return finish(s, 0.6f);
}

Samples debris() {
  Samples s = shaped(filtered(rumble(0.8f, 500), LOW, 300), hit(0.02f, 0.3f));
  Random r(501);
  for (int i = 0; i < 40; i++) {
    // Forty short hits, each with its own band between 600 and 3100 Hz, thin out in loudness from
    // 1.5 to 0.6 over the first 0.6 s.
    float at = r.uniform() * 0.6f, f = 600 + r.uniform() * 2500;
    mix_in(s, shaped(filtered(noise(0.03f, 510 + i), BAND, f, 2.0f), hit(0.001f, 0.008f)), 1.5f * (1 - at), at);
  }
  return finish(s, 0.75f);
}

Samples woosh() {
  // Pitch and loudness both peak at 0.15 s, with the band going from 350 to 1750 Hz and back. The
  // min() holds the sine at its end, so the last 20 ms are silent and finish() trims them.
  Samples s = shaped(filtered(noise(0.32f, 600), BAND, [](float t) { return 350 + 1400 * std::sin(float(M_PI) * std::min(1.0f, t / 0.3f)); }, 1.2f),
                     [](float t) { return std::pow(std::sin(float(M_PI) * std::min(1.0f, t / 0.3f)), 2.0f); });
  return finish(s, 0.55f);
}

}  // namespace

std::vector<NamedSound> assetgen_sounds() {
  std::vector<NamedSound> out;
  // Adds the folder and extension, so callers give the bare name.
  auto add = [&](std::string name, Samples s) { out.push_back({"wav/" + name + ".wav", std::move(s)}); };
  for (int i = 0; i < 4; i++) add("footstep" + std::to_string(i + 1), footstep(i));
  for (int i = 0; i < 4; i++) add("wade" + std::to_string(i + 1), wade(i));
  {
    Samples s = shaped(filtered(noise(0.2f, 700), BAND, [](float t) { return 500 + 2500 * t; }, 0.8f), hit(0.02f, 0.06f));
    mix_in(s, thud(0.1f, 600, 90, 0.02f, 701), 0.6f);
    add("jump", finish(s, 0.45f));
  }
  add("land", finish(thud(0.22f, 700, 60, 0.05f, 710), 0.6f));
  {
    Samples s = splash(0.3f, 900, 720, 5);
    mix_in(s, thud(0.1f, 500, 80, 0.02f, 721), 0.4f);
    add("waterjump", finish(s, 0.5f));
  }
  add("waterland", finish(splash(0.45f, 700, 730, 8), 0.6f));
  add("explode", explosion(800));
  add("waterexplode", water_explosion());
  {
    Samples s = clink(1250, 0.05f, 810, 0.2f);
    mix_in(s, thud(0.06f, 2000, 300, 0.008f, 811), 0.5f);
    add("grenadebounce", finish(s, 0.55f));
  }
  {
    Samples s = shaped(filtered(noise(0.08f, 820), BAND, 4000, 2.0f), hit(0.01f, 0.02f));
    mix_in(s, clink(3100, 0.06f, 821, 0.3f), 1.0f, 0.05f);
    add("pin", finish(s, 0.6f));
  }
  {
    Samples s = thud(0.25f, 600, 55, 0.06f, 830);
    // The voice starts 20 ms after the landing thud, as a reaction to it.
    mix_in(s, grunt(0.32f, 170, 95, 831), 0.9f, 0.02f);
    add("fallhurt", finish(s, 0.75f));
  }
  add("pickup", chime({523.25f, 659.25f, 783.99f, 1046.5f}, 0.07f, 0.35f, 0.12f, 1, 0.6f));
  add("horn", horn());
  add("semishoot", finish(report(0.5f, 4500, 85, 0.07f, 900), 0.95f));
  add("semireload", semi_reload());
  {
    // A `tau` half that of the semi's report keeps rapid shots distinct.
    Samples s = report(0.25f, 5500, 120, 0.035f, 910);
    add("smgshoot", finish(s, 0.9f));
  }
  add("smgreload", smg_reload());
  {
    Samples s = report(0.7f, 3000, 60, 0.11f, 920);
    // Seed 923 follows the 920 to 922 that report() uses, so the rumble has a noise of its own.
    mix_in(s, shaped(filtered(rumble(0.6f, 923), LOW, 200), hit(0.002f, 0.15f)), 1.5f);
    add("shotgunshoot", finish(s, 0.95f));
  }
  add("shotgunreload", shotgun_reload());
  add("cock", cock());
  {
    Samples s = thud(0.18f, 1800, 140, 0.03f, 940);
    mix_in(s, shaped(filtered(noise(0.12f, 941), BAND, 900, 1.0f), hit(0.001f, 0.03f)), 0.6f);
    add("hitground", finish(s, 0.7f));
  }
  {
    Samples s = thud(0.16f, 900, 95, 0.03f, 950);
    mix_in(s, shaped(filtered(noise(0.05f, 951), HIGH, 2000), hit(0.0005f, 0.006f)), 0.4f);
    add("hitplayer", finish(s, 0.75f));
  }
  {
    Samples s = shaped(filtered(noise(0.15f, 960), BAND, 650, 4.0f), hit(0.001f, 0.035f));
    mix_in(s, shaped(tone(0.15f, 880), hit(0.001f, 0.025f)), 0.25f);
    mix_in(s, thud(0.1f, 800, 130, 0.015f, 961), 0.6f);
    add("build", finish(s, 0.6f));
  }
  add("woosh", woosh());
  {
    Samples s = shaped(filtered(noise(0.03f, 970), HIGH, 1200), hit(0.0003f, 0.006f));
    mix_in(s, thud(0.22f, 1400, 110, 0.04f, 971), 1.0f);
    mix_in(s, clink(700, 0.03f, 972, 0.15f), 0.3f);
    add("whack", finish(s, 0.85f));
  }
  {
    Samples s = grunt(0.6f, 210, 80, 980);
    // The body falls 0.2 s into the cry.
    mix_in(s, thud(0.2f, 500, 60, 0.05f, 981), 0.6f, 0.2f);
    add("death", finish(s, 0.7f));
  }
  add("beep1", beep(1320, 0.16f));
  add("beep2", beep(880, 0.12f));
  {
    Samples s = clink(2600, 0.015f, 990, 0.08f);
    mix_in(s, clink(2000, 0.02f, 991, 0.1f), 0.9f, 0.06f);
    add("switch", finish(s, 0.55f));
  }
  add("empty", finish(clink(3400, 0.012f, 995, 0.07f), 0.5f));
  add("intro", intro());
  add("debris", debris());
  add("bounce", finish(thud(0.12f, 1200, 160, 0.018f, 1000), 0.5f));
  {
    Samples s = shaped(filtered(noise(0.02f, 1010), HIGH, 2500), hit(0.0003f, 0.004f));
    mix_in(s, thud(0.25f, 1600, 120, 0.04f, 1011), 0.9f);
    mix_in(s, shaped(filtered(noise(0.25f, 1012), BAND, 1200, 1.0f), hit(0.001f, 0.05f)), 0.4f, 0.01f);
    add("impact", finish(s, 0.8f));
  }
  return out;
}

std::vector<uint8_t> wav_encode(const std::vector<float>& samples, int rate) {
  std::vector<uint8_t> out;
  // Values are written byte by byte, lowest first, as WAV requires, whatever the host's byte
  // order.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  uint32_t data = uint32_t(samples.size() * 2);
  auto tag = [&](const char* t) { for (int i = 0; i < 4; i++) out.push_back(uint8_t(t[i])); };
  tag("RIFF");
  // The RIFF size leaves out the first 8 bytes: 100 samples make 200 data bytes, a size field of
  // 236 and a file of 244 bytes.
  u32(36 + data);
  tag("WAVE"), tag("fmt ");
  // A 16-byte format block: PCM, one channel, the rate, bytes per second, 2 bytes per frame and 16
  // bits per sample.
  u32(16), u16(1), u16(1), u32(uint32_t(rate)), u32(uint32_t(rate) * 2), u16(2), u16(16);
  tag("data");
  u32(data);
  for (float v : samples) {
    // Clamping prevents loud samples from wrapping round to the opposite sign. Scaling by 32767
    // maps -1 to -32767, so both halves are symmetric.
    int s = int(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    u16(uint32_t(uint16_t(int16_t(s))));
  }
  return out;
}
