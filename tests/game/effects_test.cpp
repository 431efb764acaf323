// Effects on the real map and real OpenAL Soft (null output): grenade fuses, bounces and explosions with
// their sounds and fragments, the grenade packet through the dispatch table, tracers and particles.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glm/glm.hpp>
#include <vector>

#include "config/config.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/game_hooks.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "net/network.h"
#include "net/packet.h"
#include "null_sound.h"
#include "sound/sound.h"

namespace fs = std::filesystem;

namespace {

constexpr float tick = 1.0f / 60.0f;

// The simulated clock the effects run on in these tests.
double sim_now = 100.0;
float sim_clock() { return float(sim_now); }

// Buffers of the voices that are playing now.
std::vector<ALint> playing_buffers() {
  std::vector<ALint> out;
  sound_voices.for_each([&](const sound_voice& v) {
    ALint buffer = 0, state = 0;
    alGetSourcei(v.source, AL_BUFFER, &buffer);
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) out.push_back(buffer);
  });
  return out;
}

int count_playing(const sound& s) {
  int n = 0;
  for (ALint b : playing_buffers()) n += ALuint(b) == s.buffer;
  return n;
}

class Effects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { null_sound_open("effects"); }
  static void TearDownTestSuite() { sound_shutdown(); }

  void SetUp() override {
    std::srand(7);
    sim_now = 100.0;
    game_clock_source(sim_clock);
    game_hooks.effects_hit_scan = nullptr;
    session_wipe_effects();
    sound_voices.for_each([](sound_voice& v) { alSourceStop(v.source); });
    map_init();  // flat: only the bottom layer (world height 0) is solid
  }
  void TearDown() override {
    session_wipe_effects();
    game_clock_source(nullptr);  // the window clock again
  }

  // Advances the clock by one tick and runs the grenade step.
  static void physics_tick() {
    sim_now += tick;
    grenades_update(tick);
  }
  // Advances the clock by one per-frame step and runs effects_update.
  static void frame_step() {
    sim_now += tick;
    effects_update(tick);
  }
};

TEST_F(Effects, OneSecondFuseExplodesOnTimeIntoFragmentsThatLiveTwoSeconds) {
  const float thrown = sim_clock();
  grenade_add(0, 1.0f, {100.5f, 40.0f, 100.5f}, {0.1f, 0.0f, 0.0f});
  float exploded = -1;
  glm::vec3 last_position{};
  for (int i = 0; i < 120 && exploded < 0; ++i) {
    session_effects.grenades.for_each([&](const grenade& g) { last_position = g.position; });
    physics_tick();
    if (session_effects.grenades.count() == 0) exploded = sim_clock();
  }
  ASSERT_GT(exploded, 0);
  EXPECT_GT(exploded - thrown, 1.0f);
  EXPECT_LE(exploded - thrown, 1.0f + tick + 1e-4f) << "the first tick after the fuse ran out";
  EXPECT_EQ(count_playing(sounds.explode), 1);
  EXPECT_EQ(count_playing(sounds.waterexplode), 0);

  ASSERT_EQ(session_effects.particles.count(), 64u);
  session_effects.particles.for_each([&](const particle& p) {
    EXPECT_EQ(p.type, particle_cube);
    EXPECT_EQ(p.colour, 0x505050u);
    EXPECT_FLOAT_EQ(p.created, exploded);
    EXPECT_FLOAT_EQ(p.position.y, last_position.y + 1.5f);
    EXPECT_GE(p.size, 0.1f);
    EXPECT_LE(p.size, 0.5f);
    // Direction × 20, the vertical component 1.5 times more.
    EXPECT_NEAR(glm::length(glm::vec3(p.velocity.x, p.velocity.y / 1.5f, p.velocity.z)), 20.0f, 1e-3f);
    EXPECT_FLOAT_EQ(particle_drawn_size(p, p.created + 2.0f), 0.0f);
  });

  // Each fragment shrinks to nothing in exactly 2 s and is gone once it has shrunk below 0.01.
  bool alive_near_the_end = false;
  while (sim_now - exploded < 2.0 + 2 * tick) {
    frame_step();
    session_effects.particles.for_each([&](const particle& p) {
      EXPECT_LT(sim_clock() - p.created, 2.0f);
      EXPECT_GE(particle_drawn_size(p, sim_clock()), 0.01f);
      if (sim_clock() - p.created > 1.9f) alive_near_the_end = true;
    });
  }
  EXPECT_TRUE(alive_near_the_end) << "large fragments last until close to 2 s";
  EXPECT_EQ(session_effects.particles.count(), 0u);
}

TEST_F(Effects, GrenadeInTheBottomLayerGivesTheWaterSoundAndTheBlockColour) {
  map_global_set(200, 300, 63, 0x112233);  // bottom-layer colour word: red 0x11, green 0x22, blue 0x33
  grenade_add(1, 0.0f, {200.5f, 0.5f, 300.5f}, {0.0f, 0.0f, 0.0f});
  physics_tick();
  EXPECT_EQ(session_effects.grenades.count(), 0u) << "fuse 0 explodes at the first tick";
  EXPECT_EQ(count_playing(sounds.waterexplode), 1);
  EXPECT_EQ(count_playing(sounds.explode), 0);
  ASSERT_EQ(session_effects.particles.count(), 64u);
  session_effects.particles.for_each([](const particle& p) { EXPECT_EQ(p.colour, 0x332211u); });
}

TEST_F(Effects, BouncesReverseAndDampVelocityWithSoundOnlyWhenFast) {
  // Falling onto the bottom layer (map depth 63, reached below world height 0): the vertical component turns and shrinks, the grenade stays put.
  grenade_add(0, 10.0f, {50.5f, 0.2f, 50.5f}, {0.0f, -0.5f, 0.0f});
  physics_tick();
  session_effects.grenades.for_each([](const grenade& g) {
    EXPECT_FLOAT_EQ(g.position.y, 0.2f);
    EXPECT_NEAR(g.velocity.y, (0.5f + tick) * 0.36f, 1e-6f);
  });
  EXPECT_EQ(count_playing(sounds.grenadebounce), 1);
  effects_clear();
  sound_voices.for_each([](sound_voice& v) { alSourceStop(v.source); });

  // Rolling slowly into a wall: x turns, no component above 0.1, no sound.
  map_global_set(61, 50, 62, 0x808080);  // map depth 62: the grenade's depth 63 − 0.5 lies in it
  grenade_add(0, 10.0f, {60.99f, 0.5f, 50.5f}, {0.05f, 0.0f, 0.0f});
  physics_tick();
  session_effects.grenades.for_each([](const grenade& g) {
    EXPECT_FLOAT_EQ(g.position.x, 60.99f);
    EXPECT_NEAR(g.velocity.x, -0.05f * 0.36f, 1e-6f);
  });
  EXPECT_EQ(count_playing(sounds.grenadebounce), 0);
}

TEST_F(Effects, GrenadePacketThroughTheDispatchTable) {
  ASSERT_TRUE(network_init());
  effects_init();
  game_handlers_init();
  session_map.players = {};
  session_map.players[3].present = 1;
  session_map.players[3].team = 1;
  auto dispatch = [](const PacketGrenade& p) {
    std::vector<uint8_t> bytes{PacketGrenade::id};
    const std::vector<uint8_t> payload = packet_encode(p);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    network_dispatch(bytes.data(), bytes.size());
  };
  PacketGrenade p;
  p.player = 3;
  p.fuse = 2.5f;
  p.pos = {10.0f, 20.0f, 33.0f};  // wire (x, y, z) is world (x, 63 − z, y)
  p.vel = {0.5f, 0.25f, -1.0f};   // wire direction (x, y, z) is world (x, −z, y)
  dispatch(p);
  ASSERT_EQ(session_effects.grenades.count(), 1u);
  session_effects.grenades.for_each([](const grenade& g) {
    EXPECT_EQ(g.team, 1);
    EXPECT_FLOAT_EQ(g.fuse, 2.5f);
    EXPECT_EQ(g.position, glm::vec3(10.0f, 30.0f, 20.0f));
    EXPECT_EQ(g.velocity, glm::vec3(0.5f, 1.0f, 0.25f));
    EXPECT_FLOAT_EQ(g.created, sim_clock());
  });
  // The physics tick runs the grenade step.
  sim_now += 10.0;
  physics_tick_at(sim_clock());
  EXPECT_EQ(session_effects.grenades.count(), 0u) << "exploded within the physics tick";
  effects_clear();
  dispatch(p);
  // Refused: an absent thrower, non-finite values, a payload that does not fit.
  PacketGrenade absent = p;
  absent.player = 4;
  dispatch(absent);
  PacketGrenade nan_fuse = p;
  nan_fuse.fuse = std::nanf("");
  dispatch(nan_fuse);
  PacketGrenade huge = p;
  huge.vel.z = INFINITY;
  dispatch(huge);
  const uint8_t short_payload[] = {PacketGrenade::id, 3, 0, 0};
  network_dispatch(short_payload, sizeof short_payload);
  EXPECT_EQ(session_effects.grenades.count(), 1u);
  // Huge but finite values are kept and stepped without overflowing a cell index.
  effects_clear();
  PacketGrenade far = p;
  far.pos = {1e30f, -1e30f, 1e30f};
  far.vel = {3e38f, -3e38f, 3e38f};
  dispatch(far);
  for (int i = 0; i < 5; ++i) physics_tick();
  EXPECT_EQ(session_effects.grenades.count(), 1u);
  effects_clear();
  dispatch(p);
  // A spectator's grenade has no team.
  session_map.players[4].present = 1;
  session_map.players[4].team = -1;
  dispatch(absent);
  ASSERT_EQ(session_effects.grenades.count(), 2u);
  session_effects.grenades.walk([](grenade& g) { return g.team == 1; });
  session_effects.grenades.for_each([](const grenade& g) { EXPECT_EQ(g.team, 255); });
  session_map.players = {};
}

TEST_F(Effects, TracersEndAtTheirHitWithImpactOrSilentlyAfterHalfASecond) {
  tracer_add(0, {10.0f, 30.0f, 10.0f}, {0.0f, 1.0f, 0.0f});  // into the sky, nothing to hit
  ASSERT_EQ(session_effects.tracers.count(), 1u);
  session_effects.tracers.for_each([](const tracer& t) { EXPECT_EQ(t.start, glm::vec3(10.0f, 30.25f, 10.0f)); });
  int steps = 0;
  while (session_effects.tracers.count() && steps < 60) frame_step(), ++steps;
  EXPECT_EQ(steps, 31) << "older than 0.5 s at the 31st step";
  EXPECT_EQ(count_playing(sounds.impact), 0);

  game_hooks.effects_hit_scan = [](glm::vec3 origin, glm::vec3 direction, float range) {
    EXPECT_FLOAT_EQ(range, 128.0f);
    EXPECT_NEAR(glm::length(direction), 1.0f, 1e-6f);
    return tracer_hit{TRACER_HIT_BLOCK, 10.0f, origin + direction * 10.0f};
  };
  tracer_add(1, {10.0f, 30.0f, 10.0f}, {2.0f, 0.0f, 0.0f});  // 64 blocks a second
  steps = 0;
  float end_x = 0;
  while (session_effects.tracers.count() && steps < 60) {
    session_effects.tracers.for_each([&](const tracer& t) { end_x = t.position.x; });
    frame_step(), ++steps;
  }
  EXPECT_GT(end_x - 10.5f, 10.0f) << "ends once past the hit distance";
  EXPECT_LT(end_x - 10.5f, 10.0f + 64.0f * tick + 1e-3f);
  EXPECT_EQ(count_playing(sounds.impact), 1);
}

TEST_F(Effects, ParticlesFallBounceAndRestExceptAtHeightZero) {
  particles_burst(0x0000FF, {30.5f, 5.5f, 30.5f}, 2.5f, 0.25f);
  particles_debris(0x00FF00, {30.5f, 0.0f, 30.5f});
  ASSERT_EQ(session_effects.particles.count(), 12u);
  session_effects.particles.for_each([](const particle& p) {
    if (p.colour == 0x0000FF) {
      EXPECT_NEAR(glm::length(p.velocity), 2.5f, 1e-4f);
      EXPECT_GE(p.size, 0.1f);
      EXPECT_LE(p.size, 0.25f);
    } else {
      EXPECT_NEAR(glm::length(p.velocity), 2.5f, 1e-4f);
      EXPECT_LE(p.size, 0.25f);
    }
  });
  // A particle at exactly height 0, at rest, gets no gravity.
  effects_clear();
  particle still;
  still.position = {40.5f, 0.0f, 40.5f};
  still.size = 0.5f;
  still.created = sim_clock();
  session_effects.particles.add(still);
  particles_burst(0xFFFFFF, {45.5f, 3.0f, 45.5f}, 0.0f, 0.4f);
  for (int i = 0; i < 60; ++i) frame_step();
  session_effects.particles.for_each([](const particle& p) {
    if (p.colour == 0) {
      EXPECT_EQ(p.position, glm::vec3(40.5f, 0.0f, 40.5f));
      EXPECT_EQ(p.velocity, glm::vec3(0.0f));
    } else {
      // Dropped from height 3 onto the floor block (world height 0, top at 1): resting on it.
      EXPECT_GE(p.position.y, 1.0f);
      EXPECT_LT(p.position.y, 2.0f);
    }
  });
  casing_add(2, {1.0f, 2.0f, 3.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  session_effects.particles.for_each([](const particle& p) {
    if (p.type != 2) return;
    EXPECT_EQ(p.colour, 0x00FFFFu);
    EXPECT_FLOAT_EQ(p.size, 0.1f);
  });
}

}  // namespace
