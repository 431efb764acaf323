#include "app/frame_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::FILE* frame_log_file = nullptr;
long frame_log_count = 0;

// The system-wide monotonic clock, so other processes can relate the times to their own.
double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

void frame_log_open() {
  const char* path = std::getenv("COBALITE_FRAME_LOG");
  if (!path || !*path || frame_log_file) return;
  frame_log_file = std::fopen(path, "w");
}

void frame_log_frame(double frame_seconds) {
  if (!frame_log_file) return;
  std::fprintf(frame_log_file, "frame %ld %.6f %.3f\n", ++frame_log_count, monotonic_seconds(), frame_seconds * 1000.0);
  std::fflush(frame_log_file);
}

void frame_log_event(const char* what) {
  if (!frame_log_file) return;
  std::fprintf(frame_log_file, "event %.6f %s\n", monotonic_seconds(), what);
  std::fflush(frame_log_file);
}
