// The game runs in the frame loop's fixed ticks, not in its drawing: the real frame loop of a started
// program (window, world pass, HUD) is driven frame by frame on the window clock set by the test, so
// every weapon keeps its interval at any frame rate, and no tool is used while a selection screen is open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "app/input.h"
#include "app/main.h"
#include "app/window.h"
#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "game/weapons.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "map/map.h"
#include "net/map_download.h"

namespace {

// Where the local player stands: on a platform at `floor_height`, a wall one and a half blocks east.
constexpr int floor_height = 30;
constexpr glm::vec3 standing_at{100.5f, float(floor_height) + 5.0f, 100.5f};

class GameSteps : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::filesystem::current_path(COBALITE_GAME_DIR);
    settings_reset();
    saved_log_level_ = log_level;
    log_level = LOG_LEVEL_WARN;
    config_load("config.ini");
    settings.vsync = 0;  // the loop never sleeps: the test sets the clock
    settings.xres = 400;
    settings.yres = 300;
    if (!window_open(window_options{settings.xres, settings.yres, false, 0}, input_callbacks())) return;
    main_init();
    started_ = true;
  }
  static void TearDownTestSuite() {
    if (started_) main_shutdown();
    started_ = false;
    log_level = saved_log_level_;  // the log tests that share this binary count lines at INFO
  }

  void SetUp() override {
    if (!started_) GTEST_SKIP() << "no display";
    map_init();
    for (int x = 95; x < 106; ++x)
      for (int z = 95; z < 106; ++z) map_global_set(x, z, 63 - floor_height, 0x00808080u);
    for (int height = floor_height + 1; height < floor_height + 10; ++height)
      map_global_set(102, 100, 63 - height, 0x00808080u);  // the wall in front of the eyes
    map_download = {};
    fresh_connection();
    session_map.local_player_id = 3;
    player& me = player_local();
    me.present = me.alive = 1;
    me.team = 0;
    me.position = me.eye_position = standing_at;
    session_map.local_stats.ammo_clip = me.ammo_clip = 250;
    session_map.local_stats.ammo_reserve = me.ammo_reserve = 0;
    session_map.local_stats.blocks = 50;
    key_state.clear();
    hud_change(&hud_ingame);
    session_map.camera.mode = camera_view::first_person;
    now_ = glfwGetTime() + 1.0;  // the clock goes on from the last test's, never back
    frame();  // the frames counted below each carry one frame's time
  }
  void TearDown() override {
    if (!started_) return;
    hud_active->mouse_click(0, 0, 0, 1, 0);
    fresh_connection();
    hud_change(&hud_serverlist);
  }

  // One pass of the frame loop at the test's clock, which then moves on by `dt`.
  void frame(double dt = 0.0) {
    glfwSetTime(now_);
    main_frame();
    now_ += dt;
  }

  // A second passes without a frame, and the next frame takes it in with nothing held.
  void pause() {
    frame(1.0);
    frame(0.0);
  }

  // Holds the primary button for three seconds of frames at `rate` frames a second; each shot's tick time.
  std::vector<float> shots_in_three_seconds(int rate) {
    std::vector<float> shots;
    hud_active->mouse_click(0, 0, 0, 0, 0);
    for (int f = 0; f < 3 * rate; ++f) {
      const int clip = session_map.local_stats.ammo_clip;
      frame(1.0 / rate);
      if (session_map.local_stats.ammo_clip != clip) shots.push_back(session_map.weapon.last_shot);
    }
    hud_active->mouse_click(0, 0, 0, 1, 0);
    return shots;
  }

  // Looks along the world direction (yaw about the height axis, pitch from straight up).
  static void look(float yaw, float pitch) {
    session_map.camera.yaw = yaw;
    session_map.camera.pitch = pitch;
  }

  static inline bool started_ = false;
  static inline int saved_log_level_ = 0;
  double now_ = 0.0;
};

struct rate_case {
  uint8_t weapon;
  int frames_per_second;
};

// The SMG's 0.1 s makes 30 shots in three seconds at 20, 45, 60 and 144 frames a second alike.
TEST_F(GameSteps, EveryWeaponKeepsItsIntervalAtEveryFrameRate) {
  std::vector<rate_case> cases;
  for (uint8_t w = 0; w < weapon_count; ++w)
    for (int rate : {20, 45, 60, 144}) cases.push_back({w, rate});
  for (const rate_case& c : cases) {
    SCOPED_TRACE(testing::Message() << weapon_table[c.weapon].name << " at " << c.frames_per_second << " frames a second");
    player_local().weapon = c.weapon;
    session_map.local_stats.ammo_clip = 250;
    look(0.0f, 0.3f);  // high above the wall
    pause();
    const std::vector<float> shots = shots_in_three_seconds(c.frames_per_second);
    const float interval = weapon_table[c.weapon].interval;
    EXPECT_NEAR(double(shots.size()), 3.0 / interval, 1.0);
    for (size_t i = 1; i < shots.size(); ++i)
      EXPECT_NEAR(shots[i] - shots[i - 1], interval, 0.002f) << "between shots " << i - 1 << " and " << i;
  }
}

// What a tool leaves behind when used for a second: shots, a spade swing, a built block.
struct tool_case {
  const char* what;
  uint8_t tool;
  bool (*used)();
};

TEST_F(GameSteps, NoToolIsUsedWhileATeamOrWeaponScreenIsOpen) {
  const tool_case tools[] = {
      {"fire", TOOL_WEAPON, [] { return session_map.local_stats.ammo_clip != 250; }},
      {"dig", TOOL_SPADE, [] { return player_local().spade_swing_time != 0.0f; }},
      {"build", TOOL_BLOCK, [] { return session_map.local_stats.blocks != 50; }},
  };
  for (const tool_case& t : tools) {
    for (selection_view screen : {selection_view::team, selection_view::weapon, selection_view::none}) {
      SCOPED_TRACE(testing::Message() << t.what << " with selection screen " << int(screen));
      player& me = player_local();
      me.tool = t.tool;
      me.weapon = WEAPON_RIFLE;
      look(1.5708f, 1.5708f);  // level, east: at the wall
      pause();                 // the last case's keys are let go
      me.spade_swing_time = 0.0f;
      me.last_tool_action = 0.0f;
      session_map.local_stats.ammo_clip = 250;
      session_map.local_stats.blocks = 50;
      hud_connection.selection_screen = screen;
      hud_active->mouse_click(0, 0, 0, 0, 0);
      for (int f = 0; f < 60; ++f) frame(1.0 / 60);
      hud_active->mouse_click(0, 0, 0, 1, 0);
      if (screen == selection_view::none)
        EXPECT_TRUE(t.used()) << "with no screen open the tool works";
      else
        EXPECT_FALSE(t.used());
      hud_connection.selection_screen = selection_view::none;
    }
  }
}

}  // namespace
