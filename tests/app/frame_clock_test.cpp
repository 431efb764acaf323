// The frame loop's simulation clock, driven with synthetic frame times.
#include <gtest/gtest.h>

#include <vector>

#include "app/main.h"
#include "app/window.h"

namespace {

TEST(FrameClock, LongFrameRunsSixTicksAndSixFullSteps) {
  frame_clock clock;
  const auto r = clock.advance(0.1f);
  EXPECT_EQ(r.ticks, 6);
  EXPECT_EQ(r.steps, 6);
  EXPECT_DOUBLE_EQ(r.step, 1.0 / 60.0);
}

TEST(FrameClock, SteadyHalfTickFramesTickEveryOtherFrameAndStepEachFrame) {
  frame_clock clock;
  int ticks = 0;
  for (int frame = 0; frame < 240; frame++) {
    const auto r = clock.advance(1.0f / 120.0f);
    ASSERT_EQ(r.steps, 1) << "frame " << frame;
    ASSERT_DOUBLE_EQ(r.step, double(1.0f / 120.0f));
    ASSERT_LE(r.ticks, 1) << "frame " << frame;
    ticks += r.ticks;
  }
  // Two seconds of simulated time: 120 ticks, give or take the one in flight.
  EXPECT_NEAR(ticks, 120, 1);
}

TEST(FrameClock, TimeCarriesOverBetweenFrames) {
  struct Case {
    float first, second;
    int ticks_after_first, ticks_after_second;
  };
  const Case cases[] = {
      {0.010f, 0.010f, 0, 1},  // 20 ms: one tick once the two frames add up
      {0.017f, 0.000f, 1, 0},  // a zero-length frame runs nothing
      {0.050f, 0.050f, 3, 3},  // 100 ms in total: six ticks
      {2.000f, 0.001f, 120, 0},  // the first frame of a long start-up catches up at once
  };
  for (const Case& c : cases) {
    frame_clock clock;
    EXPECT_EQ(clock.advance(c.first).ticks, c.ticks_after_first) << c.first;
    const auto second = clock.advance(c.second);
    EXPECT_EQ(second.ticks, c.ticks_after_second) << c.first << " then " << c.second;
    if (c.second == 0.0f) {
      EXPECT_EQ(second.steps, 0);
    }
  }
}

TEST(FrameClock, TicksStandForMomentsOneTickApartWhateverTheFrames) {
  frame_clock clock;
  const float frames[] = {0.004f, 0.03f, 0.011f, 0.05f, 0.0007f, 0.02f, 0.1f, 0.0169f};
  double now = 5.0;
  std::vector<double> moments;
  for (int round = 0; round < 10; round++) {
    for (float dt : frames) {
      now += double(dt);
      const auto r = clock.advance(dt);
      for (int i = 0; i < r.ticks; i++) moments.push_back(r.tick_time(now, i));
      if (r.ticks > 0) {
        EXPECT_NEAR(r.tick_time(now, r.ticks - 1), now - clock.tick_accumulator, 1e-9) << "the last tick is where time stops";
      }
    }
  }
  ASSERT_GT(moments.size(), 100u);
  for (size_t i = 1; i < moments.size(); i++) ASSERT_NEAR(moments[i] - moments[i - 1], main_tick_length, 1e-6) << "tick " << i;
}

TEST(FrameCap, SleepsForTheRestOfTheFrameOnlyAboveOne) {
  struct Case {
    int vsync;
    float spent;
    double expected_sleep;
    int swap_interval;
  };
  const Case cases[] = {
      {0, 0.001f, 0.0, 0},           // unthrottled
      {1, 0.001f, 0.0, 1},           // the display's refresh does the pacing
      {144, 0.002f, 1.0 / 144 - 0.002, 0},
      {144, 0.010f, 0.0, 0},         // the frame took longer than 1/144 s
      {2, 0.1f, 0.4, 0},             // whole seconds and nanoseconds are split
      {2, 0.0f, 0.5, 0},
  };
  for (const Case& c : cases) {
    const timespec wait = main_frame_cap_wait(c.vsync, c.spent);
    EXPECT_NEAR(double(wait.tv_sec) + double(wait.tv_nsec) * 1e-9, c.expected_sleep, 1e-6) << c.vsync;
    EXPECT_GE(wait.tv_nsec, 0);
    EXPECT_LT(wait.tv_nsec, 1000000000L);
    EXPECT_EQ(window_swap_interval(c.vsync), c.swap_interval) << c.vsync;
  }
}

TEST(FrameCap, ScreensWhereNothingMovesFollowTheMonitorWithoutVsync) {
  struct Case {
    int vsync;
    int frame_limit;
    bool render_world;
    int refresh;
    int rate;
  };
  const Case cases[] = {
      // Without a frame limit (0) as before: only the menus are held.
      {0, 0, false, 60, 60},     // browser and menus: the monitor's refresh
      {0, 0, false, 144, 144},
      {0, 0, false, 0, 60},      // refresh unknown (a virtual X server)
      {0, 0, true, 60, 0},       // in game vsync 0 stays unthrottled
      {1, 0, false, 60, 66},     // the swap interval paces it, a tenth above the monitor where it does not wait
      {144, 0, false, 60, 144},  // an explicit cap holds everywhere
      {144, 0, true, 60, 144},
      // The default frame limit follows the monitor in game too.
      {0, -1, true, 60, 60},
      {0, -1, true, 144, 144},
      {0, -1, true, 0, 60},
      {0, -1, false, 75, 75},
      {1, -1, true, 60, 66},     // the swap interval waits for the monitor, but not on every display:
      {1, -1, true, 144, 158},   // a ceiling a tenth above it holds there, and never delays a frame
      {1, -1, true, 0, 66},     // past the next refresh where it does wait
      {1, 0, true, 60, 0},       // no limit in game: the swap interval alone
      {144, -1, true, 60, 144},  // the old cap values of vsync still hold
      // A limit of its own holds everywhere, beside a swap interval too.
      {0, 90, true, 60, 90},
      {0, 90, false, 60, 90},
      {1, 30, true, 60, 30},
      {240, 90, true, 60, 240},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(main_frame_cap_rate(c.vsync, c.frame_limit, c.render_world, c.refresh), c.rate)
        << c.vsync << " " << c.frame_limit << " " << c.render_world << " " << c.refresh;
  }
  const timespec wait = main_frame_cap_wait(main_frame_cap_rate(0, 0, false, 0), 0.002f);
  EXPECT_NEAR(double(wait.tv_sec) + double(wait.tv_nsec) * 1e-9, 1.0 / 60 - 0.002, 1e-6);
}

// A menu where nothing happens is drawn about once a second; anything that can change it draws.
TEST(FrameCap, MenusDrawOnlyWhileTheyCanLookDifferent) {
  struct Case {
    const char* what;
    bool render_world;
    main_menu_pass pass;
    bool draws;
  };
  auto quiet = [] {
    main_menu_pass p;
    p.now = 100.0;
    p.last_event = 90.0;
    p.last_drawn = 99.9;
    return p;
  };
  auto with = [&](auto change) {
    main_menu_pass p = quiet();
    change(p);
    return p;
  };
  const Case cases[] = {
      {"nothing happens", false, quiet(), false},
      {"in game every pass draws", true, quiet(), true},
      {"an event half a second ago", false, with([](main_menu_pass& p) { p.last_event = 99.5; }), true},
      {"an event a second ago", false, with([](main_menu_pass& p) { p.last_event = 99.0; }), false},
      {"a second since the last frame", false, with([](main_menu_pass& p) { p.last_drawn = 99.0; }), true},
      {"the screen changes", false, with([](main_menu_pass& p) { p.screen_changing = true; }), true},
      {"a text field has the keyboard", false, with([](main_menu_pass& p) { p.text_focus = true; }), true},
      {"another screen came up", false, with([](main_menu_pass& p) { p.switched = true; }), true},
      {"the very first pass", false, main_menu_pass{.now = 0.5}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(main_pass_draws(c.render_world, c.pass), c.draws) << c.what;
}

}  // namespace
