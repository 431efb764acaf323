// The game's one clock: every time stamp of the game reads it, a test sets it through its source,
// and a fixed tick holds the moment it stands for, so what the tick stamps agrees with it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fresh_session.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/game_hooks.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "game/simulation.h"
#include "game/weapons.h"
#include "map/map.h"
#include "net/map_download.h"

namespace {

float clock_now = 0.0f;
float test_clock() { return clock_now; }

// When the newest grenade or tracer was made.
template <class T>
float newest_created(entity_list<T>& list) {
  float created = -1.0f;
  list.for_each([&](const T& e) { created = e.created; });
  return created;
}

// A time stamp the game writes, and where it lands.
struct stamp_case {
  std::string what;
  std::function<float()> stamp;  // writes the stamp, returns it
};

const stamp_case stamp_cases[] = {
    {"the notice's start", [] { notice_show("NOTICE", color_white, 1.0f); return session_connection.notice.start; }},
    {"a chat line", [] { chat_add_line(session_connection.chat, "hello", color_white); return session_connection.chat[0].time; }},
    {"a grenade's throw", [] { grenade_add(0, 3.0f, {100, 40, 100}, {0, 0, 0}); return newest_created(session_effects.grenades); }},
    {"a tracer's start", [] { tracer_add(0, {100, 40, 100}, {1, 0, 0}); return newest_created(session_effects.tracers); }},
};

class GameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    lifecycle_use({});
    map_init();
    fresh_connection();
    game_hooks.effects_hit_scan = nullptr;
    clock_now = 75.0f;
    game_clock_source(test_clock);
  }
  void TearDown() override {
    fresh_connection();
    game_clock_source(nullptr);  // the window clock again
  }
};

TEST_F(GameClock, EveryTimeStampReadsTheSourceATestInstalled) {
  for (const stamp_case& c : stamp_cases) {
    clock_now += 1.5f;
    EXPECT_FLOAT_EQ(c.stamp(), clock_now) << c.what;
  }
}

TEST_F(GameClock, AHeldMomentIsTheTimeUntilItEndsAndTheOuterComesBack) {
  {
    const game_clock_moment outer(10.0f);
    EXPECT_FLOAT_EQ(game_clock_now(), 10.0f);
    {
      const game_clock_moment inner(20.0f);
      for (const stamp_case& c : stamp_cases) EXPECT_FLOAT_EQ(c.stamp(), 20.0f) << c.what;
    }
    EXPECT_FLOAT_EQ(game_clock_now(), 10.0f) << "the outer moment again";
  }
  EXPECT_FLOAT_EQ(game_clock_now(), 75.0f) << "the source again";
  game_clock_source(nullptr);
  EXPECT_NE(game_clock_now(), 75.0f) << "the window clock";
}

// A grenade held past its fuse drops in the tick: its throw is stamped with the tick's moment,
// not with the source's time, as is the next pin.
TEST_F(GameClock, WhatATickStampsIsTheMomentTheTickStandsFor) {
  session_map.local_player_id = 3;
  player& me = session_map.players[3];
  me.present = me.alive = 1;
  me.team = 0;
  me.tool = TOOL_GRENADE;
  me.position = me.eye_position = {256.5f, 40.0f, 256.5f};
  session_map.local_stats.grenades = 2;
  session_map.camera.mode = camera_view::first_person;
  command_local = {};
  map_download.loading = 0;
  session_map.weapon.pin_pulled = 1;
  session_map.weapon.pin_time = 40.0f;
  me.last_tool_action = 0.0f;
  clock_now = 1000.0f;
  simulation_tick(44.0f);
  ASSERT_EQ(session_effects.grenades.count(), 1u) << "the grenade held 4 s past its pin dropped";
  EXPECT_FLOAT_EQ(newest_created(session_effects.grenades), 44.0f);
  EXPECT_FLOAT_EQ(session_map.weapon.pin_time, 44.0f);
  EXPECT_FLOAT_EQ(game_clock_now(), 1000.0f) << "after the tick, the source again";
}

}  // namespace
