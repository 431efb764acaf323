/*
 * Turns frame times into counts of due ticks and steps, carrying the unused time over in two
 * accumulators from one call to the next.
 */
#include <algorithm>

#include "core/main.h"

frame_clock::advance_result frame_clock::advance(float dt) {
  advance_result result;
  tick_accumulator += dt;
  step_accumulator += dt;
  while (tick_accumulator >= main_tick_length) {
    tick_accumulator -= main_tick_length;
    result.ticks++;
  }
  result.step = std::min(double(dt), main_tick_length);
  if (result.step > 0) {
    while (step_accumulator >= result.step) {
      step_accumulator -= result.step;
      result.steps++;
    }
  }
  return result;
}
