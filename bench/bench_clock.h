// The benchmarks' clocks: monotonic seconds comparable across processes (the frame-time logs use
// the same clock), a sleep, and a wait that keeps the client's frames running.
#pragma once

#include <time.h>

#include <chrono>
#include <thread>

inline double bench_monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline void bench_sleep_seconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Runs the client's frames (`frame`, the program's main_frame) until `done` holds or `seconds` pass;
// whether it held.
template <typename Done, typename Frame>
bool bench_frames_until(Done done, Frame frame, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    frame();
  }
  return done();
}
