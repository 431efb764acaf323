/*
 * Appends timing lines to an optional text file, whose handle doubles as the on switch: while it
 * is null, the logging calls return at once.
 */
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

// Processor time of the calling thread.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

void frame_log_open() {
  const char* path = std::getenv("COBALITE_FRAME_LOG");
  // An unset or empty variable leaves the log off, and a second call keeps the file already open.
  if (!path || !*path || frame_log_file) return;
  frame_log_file = std::fopen(path, "w");
}

void frame_log_frame(double since_start, const frame_log_times& t) {
  if (!frame_log_file) return;
  // Set on the first logged frame, so that line shows almost no processor time. The clock belongs
  // to the calling thread, so frames must be logged from one thread.
  static double cpu_before = thread_cpu_seconds();
  const double cpu = thread_cpu_seconds();
  std::fprintf(frame_log_file, "%.4f %.3f %.3f %.3f %.6f %.3f %.3f %.3f\n", since_start, t.frame_ms, t.network_ms,
               t.upload_ms, monotonic_seconds(), t.draw_ms, t.swap_ms, (cpu - cpu_before) * 1e3);
  cpu_before = cpu;
  // Flushing each line keeps it in the file if the program later crashes.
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
