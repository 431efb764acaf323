// Movement physics on small fixture maps: each case is checked against positions worked out
// from the movement formulas (acceleration, drag, gravity), and the sounds of steps and landings
// are looked for among the voices real OpenAL Soft (null output) is playing.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "air_columns.h"
#include "config/config.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "sound/sound.h"

namespace fs = std::filesystem;

namespace {

constexpr float tick_move = 0.53333336f;
constexpr float walk_accel = 0.016666668f;
constexpr float ground_drag = 1.0666667f;
constexpr float gravity = 0.016666668f;
constexpr float air_drag = 1.0166667f;

// Distance walked from rest in n ground ticks: v_k = v*(1 - r^k) with v* = a / (drag - 1), r = 1 / drag.
double walked(double accel, double drag, int n) {
  const double terminal = accel / (drag - 1.0), r = 1.0 / drag;
  return tick_move * terminal * (n - r * (1.0 - std::pow(r, n)) / (1.0 - r));
}

// Vertical displacement (map depth, + is down) after n ticks from vertical speed v0.
double fallen(double v0, int n) {
  const double terminal = gravity / (air_drag - 1.0), r = 1.0 / air_drag;
  return tick_move * (n * terminal + (v0 - terminal) * r * (1.0 - std::pow(r, n)) / (1.0 - r));
}

// World height of a standing player whose feet are just above a floor at map depth `floor`.
float standing_height(int floor) { return 63.0f - (float(floor) - 2.25f - 0.001f); }

class Physics : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::path(::testing::TempDir()) / ("cobalite_physics_" + std::to_string(getpid()));
    fs::create_directories(root_);
    std::ofstream(root_ / "alsoft.conf") << "[general]\ndrivers=null\n";
    setenv("ALSOFT_CONF", (root_ / "alsoft.conf").c_str(), 1);
    previous_dir_ = fs::current_path();
    fs::current_path(COBALITE_GAME_DIR);
    settings.volume = 10;
    sound_init();
  }
  static void TearDownTestSuite() {
    sound_shutdown();
    fs::current_path(previous_dir_);
    fs::remove_all(root_);
  }

  void SetUp() override {
    map_init();
    fresh_map();
    stop_voices();
  }

  static void stop_voices() {
    // A pass skips the element moved into a freed slot: repeat until none is left.
    for (int pass = 0; pass < 64 && sound_voices.count() > 0; pass++)
      sound_voices.walk([](sound_voice& v) {
        alDeleteSources(1, &v.source);
        return true;
      });
  }

  // Voices playing `s`.
  static int voices_of(const sound& s) {
    int n = 0;
    sound_voices.for_each([&](sound_voice& v) {
      ALint buffer = 0;
      alGetSourcei(v.source, AL_BUFFER, &buffer);
      if (sound_enabled && ALuint(buffer) == s.buffer) n++;
    });
    return n;
  }
  static int footstep_voices(sound* const (&set)[4]) {
    int n = 0;
    for (const sound* s : set) n += voices_of(*s);
    return n;
  }

  // Solid blocks at map depth `depth` over x in [x0, x1), y in [y0, y1).
  static void fill(int x0, int x1, int y0, int y1, int depth) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) map_global_set(x, y, depth, 0x808080);
  }

  // A living remote player (id 1) at world `at` looking along `dir`.
  static player& place(glm::vec3 at, glm::vec3 dir = {1, 0, 0}, uint8_t keys = 0) {
    player& p = session_map.players[1];
    // The clock starts at 10 s in every test: times a test before left behind would lie ahead of it.
    p.last_climb_time = 0.0f;
    p.last_footstep_time = 0.0f;
    p.present = 1;
    p.alive = 1;
    p.position = at;
    p.orientation = dir;
    p.keys = keys;
    return p;
  }

  // Runs n ticks starting at t; returns the time after them.
  static float run(int n, float t = 10.0f) {
    for (int i = 0; i < n; i++) physics_tick_at(t + float(i) / 60.0f);
    return t + float(n) / 60.0f;
  }

  static inline fs::path root_, previous_dir_;
};

TEST_F(Physics, WalkingOnFlatGroundForOneSecond) {
  fill(90, 140, 96, 112, 62);
  player& p = place({100.5f, standing_height(62), 104.5f}, {1, 0, 0}, PLAYER_KEY_FORWARD);
  const glm::vec3 start = p.position;
  run(60);
  EXPECT_NEAR(p.position.x - start.x, walked(walk_accel, ground_drag, 60), 1e-3);
  EXPECT_FLOAT_EQ(p.position.y, start.y);
  EXPECT_FLOAT_EQ(p.position.z, start.z);
  EXPECT_EQ(p.airborne, 0);
  EXPECT_EQ(p.eye_position, p.position);
}

// A one-block wall three blocks ahead: climbed walking, refused sprinting or crouching.
struct wall_case {
  const char* name;
  uint8_t keys;
  float down_view;  // world y of the view direction (negative looks down)
  bool climbs;
};

TEST_F(Physics, OneBlockWallClimbedOnlyWhenWalkingUpright) {
  const wall_case cases[] = {
      {"walking", PLAYER_KEY_FORWARD, 0.0f, true},
      {"sprinting", PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT, 0.0f, false},
      {"crouching", PLAYER_KEY_FORWARD | PLAYER_KEY_CROUCH, 0.0f, false},
      {"looking steeply down", PLAYER_KEY_FORWARD, -0.8f, false},
  };
  for (const wall_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fill(90, 140, 96, 112, 62);
    fill(104, 140, 96, 112, 61);
    const glm::vec3 dir = glm::normalize(glm::vec3(1.0f, c.down_view, 0.0f));
    player& p = place({100.5f, standing_height(62), 104.5f}, dir, c.keys);
    const float start_height = p.position.y;
    run(180);
    if (c.climbs) {
      EXPECT_GT(p.position.x, 105.0f);
      EXPECT_NEAR(p.position.y, start_height + 1.0f, 1e-4f);
    } else {
      EXPECT_LT(p.position.x, 104.0f - 0.45f + 1e-4f);
      EXPECT_LE(p.position.y, start_height);
      EXPECT_EQ(p.velocity.x, 0.0f);
    }
  }
}

TEST_F(Physics, StepUpLowersTheEyeForAQuarterSecond) {
  fill(90, 140, 96, 112, 62);
  fill(102, 103, 96, 112, 61);
  player& p = place({100.5f, standing_height(62), 104.5f}, {1, 0, 0}, PLAYER_KEY_FORWARD);
  float t = 10.0f;
  for (int i = 0; i < 120 && p.last_climb_time == 0.0f; i++, t += 1.0f / 60.0f) physics_tick_at(t);
  ASSERT_GT(p.last_climb_time, 0.0f);
  EXPECT_NEAR(p.eye_position.y, p.position.y - 1.0f, 1e-5f);  // right after the step: one block lower
  p.keys = 0;
  physics_tick_at(p.last_climb_time + 0.125f);
  EXPECT_NEAR(p.eye_position.y, p.position.y - 0.5f, 1e-4f);
  physics_tick_at(p.last_climb_time + 0.3f);
  EXPECT_EQ(p.eye_position.y, p.position.y);
}

TEST_F(Physics, MapEdgeBlocksAtXPlusHalfWidth) {
  fill(480, 512, 96, 112, 62);
  player& p = place({511.7f, standing_height(62), 104.5f}, {1, 0, 0}, PLAYER_KEY_FORWARD);
  run(30);
  EXPECT_FLOAT_EQ(p.position.x, 511.7f);
  EXPECT_EQ(p.velocity.x, 0.0f);
}

TEST_F(Physics, WadingInTheBottomLayerWithItsDragAndSounds) {
  // No floor: the bottom layer is never tested, so the body sinks to it and stands there.
  player& p = place({200.5f, 63.0f - 61.5f, 200.5f});
  run(30);
  ASSERT_EQ(p.airborne, 0);
  EXPECT_EQ(p.wading, 1);
  EXPECT_GT(63.0f - p.position.y, 61.0f);
  stop_voices();
  p.keys = PLAYER_KEY_FORWARD;
  const float x0 = p.position.x;
  float t = run(1, 20.0f);
  EXPECT_FLOAT_EQ(p.velocity.x, walk_accel / 1.1f);
  EXPECT_FLOAT_EQ(p.position.x, x0 + walk_accel / 1.1f * tick_move);
  run(59, t);
  EXPECT_NEAR(p.position.x - x0, walked(walk_accel, 1.1, 60), 1e-3);
  EXPECT_GT(footstep_voices(sound_wades), 0);
  EXPECT_EQ(footstep_voices(sound_footsteps), 0);
}

// Real maps have columns of air through the bottom layer. The bottom layer is never tested, so
// a body falling into such a column (or a field of them) comes to rest exactly as over the
// bottom layer, wading, and never below the map.
TEST_F(Physics, AirThroughTheBottomLayerCatchesAFallAsTheBottomLayerDoes) {
  struct rest {
    glm::vec3 position, velocity;
    int airborne, wading;
  };
  auto fall = [this](bool air_columns) {
    SetUp();
    if (air_columns) {
      const std::vector<uint8_t> bytes =
          vxl_bottom_with_air_columns([](int x, int y) { return x == 200 || (x >= 190 && y >= 195 && y < 206); });
      EXPECT_TRUE(map_replace(bytes.data(), bytes.size()));
    }
    EXPECT_EQ(map_global_is_solid(200, 200, 63), !air_columns);
    player& p = place({200.5f, 30.0f, 200.5f});
    run(600);
    return rest{p.position, p.velocity, p.airborne, p.wading};
  };
  const rest bottom = fall(false), air = fall(true);
  EXPECT_EQ(air.airborne, 0);
  EXPECT_EQ(air.wading, 1);
  EXPECT_EQ(air.position, bottom.position);
  EXPECT_EQ(air.velocity, bottom.velocity);
  EXPECT_GT(air.position.y, -1.0f);
}

struct fall_case {
  float fall_speed;  // after the tick's gravity
  const sound* expected;
};

TEST_F(Physics, LandingSoundsByFallSpeed) {
  const fall_case cases[] = {{0.6f, &sounds.fallhurt}, {0.3f, &sounds.land}, {0.2f, nullptr}};
  for (const fall_case& c : cases) {
    SCOPED_TRACE(c.fall_speed);
    SetUp();
    fill(90, 140, 96, 112, 62);
    player& p = place({100.5f, standing_height(62) + 0.05f, 104.5f});
    p.airborne = 1;
    // World vertical speed before the tick that gives this fall speed after gravity and drag.
    p.velocity = {0.2f, -(c.fall_speed * air_drag - gravity), 0.0f};
    run(1);
    EXPECT_EQ(p.airborne, 0);
    EXPECT_EQ(p.velocity.y, 0.0f);
    const float air_x = 0.2f / air_drag;
    EXPECT_FLOAT_EQ(p.velocity.x, c.fall_speed > 0.24f ? air_x * 0.5f : air_x);
    for (const sound* s : {&sounds.fallhurt, &sounds.land, &sounds.waterland})
      EXPECT_EQ(voices_of(*s), s == c.expected ? 1 : 0);
  }
}

TEST_F(Physics, FootstepsStopWhileCrouchingOrSneaking) {
  struct {
    uint8_t extra;
    bool steps;
  } cases[] = {{0, true}, {PLAYER_KEY_CROUCH, false}, {PLAYER_KEY_SNEAK, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.extra));
    SetUp();
    fill(0, 512, 96, 112, 62);
    player& p = place({100.5f, standing_height(62), 104.5f}, {1, 0, 0}, PLAYER_KEY_FORWARD | c.extra);
    run(120);
    EXPECT_GT(p.position.x, 102.0f);
    EXPECT_EQ(footstep_voices(sound_footsteps) > 0, c.steps);
  }
}

TEST_F(Physics, JumpHeightAndTime) {
  fill(90, 140, 96, 112, 62);
  player& p = place({100.5f, standing_height(62), 104.5f});
  const float ground = p.position.y;
  p.jump_request = 1;
  // By the formulas: peak and landing tick of v_k = v* + (v0 - v*) r^k from v0 = -0.36.
  double peak = 0;
  int landing = 0;
  for (int n = 1; n < 200 && !landing; n++) {
    peak = std::max(peak, -fallen(-0.36, n));
    if (fallen(-0.36, n) >= 0.001) landing = n;
  }
  float highest = ground;
  int landed_at = 0;
  for (int n = 1; n <= 120 && !landed_at; n++) {
    physics_tick_at(10.0f + float(n) / 60.0f);
    highest = std::max(highest, p.position.y);
    if (n > 1 && !p.airborne) landed_at = n;
  }
  EXPECT_NEAR(highest - ground, peak, 1e-3);
  EXPECT_EQ(landed_at, landing);
  // Landing keeps the last free position: the feet stop short of the floor by that tick's step.
  EXPECT_NEAR(p.position.y, ground - fallen(-0.36, landing - 1), 1e-3);
  EXPECT_EQ(voices_of(sounds.jump), 1);
}

TEST_F(Physics, VerticalViewGetsNoPushFromMovementKeys) {
  fill(90, 140, 96, 112, 62);
  player& p = place({100.5f, standing_height(62), 104.5f}, {0, 1, 0},
                    PLAYER_KEY_FORWARD | PLAYER_KEY_LEFT);
  const glm::vec3 start = p.position;
  run(30);
  EXPECT_EQ(p.position.x, start.x);
  EXPECT_EQ(p.position.z, start.z);
}

TEST_F(Physics, ClipPointRules) {
  fill(10, 11, 10, 11, 62);
  struct {
    float x, y, z;
    bool blocked;
  } cases[] = {
      {-0.01f, 10, 30, true},  {512.0f, 10, 30, true}, {10, 512.0f, 30, true},  {10.5f, 10.5f, -5, false},
      {10.5f, 10.5f, 62.5f, true}, {10.5f, 10.5f, 63.5f, true},  // 63 is tested as 62
      {20.5f, 20.5f, 63.5f, false}, {20.5f, 20.5f, 64.0f, true}, {20.5f, 20.5f, 30, false},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_point(c.x, c.y, c.z), c.blocked) << c.x << " " << c.y << " " << c.z;
}

TEST_F(Physics, DeadBodyFallsAndBouncesDamped) {
  fill(90, 140, 96, 112, 62);
  player& p = place({100.5f, 5.0f, 104.5f});
  p.alive = 0;
  p.velocity = {0.1f, 0.0f, 0.0f};
  run(1);
  EXPECT_FLOAT_EQ(p.velocity.y, -gravity);
  EXPECT_FLOAT_EQ(p.position.x, 100.5f + 0.1f * tick_move);
  run(240, 20.0f);
  // Resting on the floor whose top is at height 2: the box bottom stays above it.
  EXPECT_GT(p.position.y - 0.075f, 2.0f);
  EXPECT_LT(p.position.y, 2.6f);
  EXPECT_LT(std::fabs(p.velocity.x), 0.01f);
}

TEST_F(Physics, SmoothingWeightsForOneTick) {
  session_map.players[3].present = 1;
  session_map.players[3].orientation = {0, 0, 1};
  session_map.players[3].orientation_smooth = {1, 0, 0};
  session_map.players[0].present = 1;
  session_map.players[0].orientation_smooth = {1, 0, 0};
  physics_smooth_orientations(1.0f / 60.0f);
  EXPECT_NEAR(session_map.players[3].orientation_smooth.x, 0.9f, 1e-5f);
  EXPECT_NEAR(session_map.players[3].orientation_smooth.z, 0.1f, 1e-5f);
  EXPECT_EQ(session_map.players[0].orientation_smooth, glm::vec3(1, 0, 0));  // the local player is the camera's
}

}  // namespace
