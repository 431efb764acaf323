#include "app/frame_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

std::FILE* frame_log_file = nullptr;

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

void frame_log_frame(double since_start, double frame_ms, double network_ms, double upload_ms) {
  if (!frame_log_file) return;
  std::fprintf(frame_log_file, "%.4f %.3f %.3f %.3f %.6f\n", since_start, frame_ms, network_ms, upload_ms,
               monotonic_seconds());
  std::fflush(frame_log_file);
}

void frame_log_event(const char* what) {
  if (!frame_log_file) return;
  std::fprintf(frame_log_file, "# %.6f %s\n", monotonic_seconds(), what);
  std::fflush(frame_log_file);
}

void frame_log_close() {
  if (frame_log_file) std::fclose(frame_log_file);
  frame_log_file = nullptr;
}
