// Logging: one operation that writes a levelled, located message to the console and the day's log file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

// Message levels, lowest first.
enum LogLevel : int {
  LOG_LEVEL_TRACE = 0,
  LOG_LEVEL_DEBUG = 1,
  LOG_LEVEL_INFO = 2,
  LOG_LEVEL_WARN = 3,
  LOG_LEVEL_ERROR = 4,
  LOG_LEVEL_FATAL = 5,
};

// Threshold: messages below it are dropped. Set once at start-up.
extern int log_level;

// Writes one message of `level` from source position file:line (a __FILE__ path is
// shortened by log_source_name, only once the message has passed the threshold).
// Never ends the program.
void log_print(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Bytes the day's log file may grow to (64 MiB): the first line that would pass it is replaced
// by one line saying so, and the file gets no more lines (the console still does).
inline constexpr size_t log_file_limit = size_t{64} << 20;

// Lines one rate-limited call site writes per second; past them it only counts.
inline constexpr int log_site_burst = 5;

// State of one rate-limited call site (see log_print_limited); one static instance per site.
struct log_site {
  std::chrono::steady_clock::time_point window_start{};
  int written = 0;          // lines written in the current one-second window
  long suppressed = 0;      // lines dropped since the last "suppressed" line
  int level = 0;            // of the dropped lines, for their summary
  const char* file = nullptr;
  int line = 0;
  log_site* next = nullptr;  // sites holding a count, for log_flush_suppressed
  bool listed = false;
};

// log_print for lines a peer can cause at will (network input): past log_site_burst lines in
// a second from `site`, lines are counted instead, and the next line the site may write is
// preceded by one "suppressed N similar lines" line.
void log_print_limited(log_site& site, int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Writes the "suppressed N similar lines" line of every site still holding a count.
void log_flush_suppressed();

// True when console lines carry colour codes: the console (standard error) is a terminal and
// NO_COLOR is unset or empty. Looked at for every line, so a redirected console gets plain text.
bool log_console_colours();

// Opens `path` for appending as the log file; false (console only) when it cannot be opened.
bool log_open_file(const char* path);

// Flushes the log file, if one is open.
void log_flush();

// Writes the pending "suppressed" lines, then flushes and closes the log file, if one is open.
void log_close_file();

// The level's exact name ("TRACE" … "FATAL").
const char* log_level_name(int level);

// Short source name of a __FILE__ path: the part after the last "src/", "tools/" or "tests/".
const char* log_source_name(const char* path);

#define log_trace(...) log_print(LOG_LEVEL_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_print(LOG_LEVEL_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define log_info(...) log_print(LOG_LEVEL_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_print(LOG_LEVEL_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define log_error(...) log_print(LOG_LEVEL_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_print(LOG_LEVEL_FATAL, __FILE__, __LINE__, __VA_ARGS__)

// The same for lines caused by network input, rate-limited per call site.
#define log_limited_at_(level, ...)                                               \
  do {                                                                            \
    static log_site log_site_here_;                                               \
    log_print_limited(log_site_here_, level, __FILE__, __LINE__, __VA_ARGS__);    \
  } while (0)
#define log_debug_limited(...) log_limited_at_(LOG_LEVEL_DEBUG, __VA_ARGS__)
#define log_info_limited(...) log_limited_at_(LOG_LEVEL_INFO, __VA_ARGS__)
#define log_warn_limited(...) log_limited_at_(LOG_LEVEL_WARN, __VA_ARGS__)
#define log_error_limited(...) log_limited_at_(LOG_LEVEL_ERROR, __VA_ARGS__)
