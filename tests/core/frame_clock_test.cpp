// The frame loop's simulation clock, driven with synthetic frame times.
#include <gtest/gtest.h>

#include "core/main.h"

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

}  // namespace
