// Logging: one operation that writes a levelled, located message to the console and the day's log file.
#pragma once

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

// Opens `path` for appending as the log file; false (console only) when it cannot be opened.
bool log_open_file(const char* path);

// Flushes and closes the log file, if one is open.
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
