#include "base/log.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

int log_level = LOG_LEVEL_INFO;

namespace {

std::FILE* log_file = nullptr;
std::mutex log_mutex;

const char* const level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

// ANSI equivalents of the console attributes: 10 bright green, 11 bright cyan,
// 6 dark yellow, 12 bright red; 7 light grey for the time, 8 dark grey for the place.
const char* const level_colours[] = {"\x1b[92m", "\x1b[96m", "\x1b[92m", "\x1b[33m", "\x1b[91m", "\x1b[91m"};
constexpr const char* colour_time = "\x1b[37m";
constexpr const char* colour_place = "\x1b[90m";
constexpr const char* colour_reset = "\x1b[0m";

}  // namespace

const char* log_level_name(int level) {
  if (level < LOG_LEVEL_TRACE || level > LOG_LEVEL_FATAL) return "?";
  return level_names[level];
}

const char* log_source_name(const char* path) {
  // The root named last in the path wins, whichever root it is; a root counts only as
  // a whole path component.
  const char* best = path;
  for (const char* at = path; *at; ++at) {
    if (at != path && at[-1] != '/') continue;
    for (const char* root : {"src/", "tools/", "tests/"}) {
      const size_t length = std::strlen(root);
      if (std::strncmp(at, root, length) == 0) best = at + length;
    }
  }
  return best;
}

bool log_open_file(const char* path) {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = std::fopen(path, "a");
  return log_file != nullptr;
}

void log_close_file() {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

void log_print(int level, const char* file, int line, const char* format, ...) {
  if (level < log_level) return;
  if (level > LOG_LEVEL_FATAL) level = LOG_LEVEL_FATAL;
  file = log_source_name(file);

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);

  std::lock_guard lock(log_mutex);

  char time_text[16];
  std::strftime(time_text, sizeof time_text, "%H:%M:%S", &local);
  const char* name = level_names[level];
  std::fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s", colour_time, time_text, level_colours[level], name,
               std::strlen(name) == 5 ? " " : "  ", colour_place, file, line, colour_reset);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);

  if (log_file) {
    char date_text[32];
    std::strftime(date_text, sizeof date_text, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(log_file, "%s %-5s %s:%d: ", date_text, name, file, line);
    va_start(args, format);
    std::vfprintf(log_file, format, args);
    va_end(args);
    std::fputc('\n', log_file);
  }
}
