/*
 * Turns a printf-style message into one line on standard error and one in an append-mode log file.
 * Both print functions drop messages below the threshold, format the text and end in log_write,
 * which holds log_mutex so that one message's two lines cannot mix with another thread's.
 * Rate-limited sites keep their counts under sites_lock, which is released before anything is
 * written, so the two locks are not held together. Counts still pending come out through
 * log_flush_suppressed, which log_close_file runs while the file is still open.
 */
#include "base/log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

int log_level = LOG_LEVEL_INFO;

namespace {

// Null means console only. log_mutex guards this pointer and the two values below.
std::FILE* log_file = nullptr;
size_t log_file_bytes = 0;  // the file's size, earlier runs of the day included
// Stays set until log_open_file clears it, so the notice is attempted once per opened file.
bool log_file_full = false;
std::mutex log_mutex;

// Guards every log_site and the list of sites holding a count.
std::mutex sites_lock;
// Head of a list linked through log_site::next. It stores plain pointers, so a site must outlive
// its stay here, as the macros' static instances do.
log_site* counting_sites = nullptr;

// Room kept below the limit for the line that says the file is full.
constexpr size_t full_notice_room = 256;

// Indexed by LogLevel value, as are the colours below, so the order must match the enum.
const char* const level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

// ANSI equivalents of the console attributes: 10 bright green, 11 bright cyan,
// 6 dark yellow, 12 bright red; 7 light grey for the time, 8 dark grey for the place.
const char* const level_colours[] = {"\x1b[92m", "\x1b[96m", "\x1b[92m", "\x1b[33m", "\x1b[91m", "\x1b[91m"};
constexpr const char* colour_time = "\x1b[37m";
constexpr const char* colour_place = "\x1b[90m";
constexpr const char* colour_reset = "\x1b[0m";

}  // namespace

bool log_console_colours() {
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour && no_colour[0]) return false;
  return isatty(fileno(stderr)) == 1;
}

const char* log_level_name(int level) {
  if (level < LOG_LEVEL_TRACE || level > LOG_LEVEL_FATAL) return "?";
  return level_names[level];
}

const char* log_source_name(const char* path) {
  // The root named last in the path wins, whichever root it is; a root counts only as
  // a whole path component.
  const char* best = path;
  for (const char* at = path; *at; ++at) {
    // A root counts only at the start or after a slash. "/home/src/game/src/base/log.cpp" matches
    // twice and yields "base/log.cpp", while "mysrc/a.cpp" matches nothing and comes back whole.
    if (at != path && at[-1] != '/') continue;
    for (const char* root : {"src/", "tools/", "tests/"}) {
      const size_t length = std::strlen(root);
      if (std::strncmp(at, root, length) == 0) best = at + length;
    }
  }
  // Points into `path` itself, so the result lives only as long as the argument does.
  return best;
}

bool log_open_file(const char* path) {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = std::fopen(path, "a");
  log_file_bytes = 0;
  log_file_full = false;
  // The starting position of a stream opened for appending is implementation-defined, so seek to
  // the end before asking for the size.
  if (log_file && std::fseek(log_file, 0, SEEK_END) == 0) {
    const long size = std::ftell(log_file);
    if (size > 0) log_file_bytes = size_t(size);
  }
  return log_file != nullptr;
}

void log_flush() {
  std::lock_guard lock(log_mutex);
  if (log_file) std::fflush(log_file);
}

void log_close_file() {
  // Must come before the lock: it reaches log_write, which takes log_mutex itself, and that mutex
  // is not recursive.
  log_flush_suppressed();
  std::lock_guard lock(log_mutex);
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

namespace {

std::string format_text(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, and a long text needs the arguments a second
  // time.
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return {};
  // The length excludes the terminator, so 511 characters still fit the buffer and 512 take the
  // second pass.
  if (size_t(length) < sizeof small) return std::string(small, size_t(length));
  std::string text(size_t(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

void write_console(const std::tm& local, int level, const char* file, int line, const std::string& text) {
  char time_text[16];
  std::strftime(time_text, sizeof time_text, "%H:%M:%S", &local);
  const char* name = level_names[level];
  const bool colour = log_console_colours();
  auto paint = [colour](const char* code) { return colour ? code : ""; };
  // Four-letter names get two spaces and five-letter names one, so the places line up. The colour
  // is reset before the text.
  std::fprintf(stderr, "%s%s %s%s%s%s%s:%d: %s%s\n", paint(colour_time), time_text, paint(level_colours[level]), name,
               std::strlen(name) == 5 ? " " : "  ", paint(colour_place), file, line, paint(colour_reset), text.c_str());
}

// One file line; past the size limit the first line that does not fit becomes the notice.
void write_file(const std::tm& local, int level, const char* file, int line, const std::string& text) {
  // Expects log_mutex to be held by the caller.
  if (!log_file || log_file_full) return;
  char date_text[32];
  std::strftime(date_text, sizeof date_text, "%Y-%m-%d %H:%M:%S", &local);
  char prefix[128];
  const int prefix_length =
      std::snprintf(prefix, sizeof prefix, "%s %-5s %s:%d: ", date_text, level_names[level], file, line);
  // snprintf returns the length it wanted, not what it stored, so cap it at the 127 characters the
  // buffer can hold to keep the byte count right.
  const size_t written_prefix = prefix_length < 0 ? 0 : std::min(size_t(prefix_length), sizeof prefix - 1);
  const size_t length = written_prefix + text.size() + 1;
  // Ordinary lines stop at 67108864 - 256 = 67108608 bytes, which leaves the rest for the notice.
  if (log_file_bytes + length + full_notice_room <= log_file_limit) {
    std::fprintf(log_file, "%s%s\n", prefix, text.c_str());
    log_file_bytes += length;
    return;
  }
  // Set even if the notice below turns out not to fit, so no later, shorter line slips in.
  log_file_full = true;
  char notice[full_notice_room];
  const int notice_length =
      std::snprintf(notice, sizeof notice, "%s WARN  %s:%d: Log file reached %zu MiB, no more lines are written to it\n",
                    date_text, log_source_name(__FILE__), __LINE__, log_file_limit >> 20);
  // A file that was already nearly full when opened may lack room for the notice; the limit then
  // wins.
  if (notice_length > 0 && log_file_bytes + size_t(notice_length) <= log_file_limit) {
    std::fputs(notice, log_file);
    log_file_bytes += size_t(notice_length);
  }
  std::fflush(log_file);
  // Calls write_console directly because log_mutex is already held and log_write would lock it
  // again.
  write_console(local, LOG_LEVEL_WARN, log_source_name(__FILE__), __LINE__,
                "Log file reached its size limit, later lines go to the console only");
}

void log_write(int level, const char* file, int line, const std::string& text) {
  // Read once, so the console and file lines of a message carry the same time.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::lock_guard lock(log_mutex);
  write_console(local, level, file, line, text);
  write_file(local, level, file, line, text);
}

// Goes straight to log_write, so a summary is neither held to the threshold nor rate-limited.
void write_suppressed(int level, const char* file, int line, long count) {
  log_write(level, file, line, "suppressed " + std::to_string(count) + " similar lines");
}

}  // namespace

void log_print(int level, const char* file, int line, const char* format, ...) {
  if (level < log_level) return;
  if (level > LOG_LEVEL_FATAL) level = LOG_LEVEL_FATAL;
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  log_write(level, log_source_name(file), line, text);
}

void log_print_limited(log_site& site, int level, const char* file, int line, const char* format, ...) {
  if (level < log_level) return;
  if (level > LOG_LEVEL_FATAL) level = LOG_LEVEL_FATAL;
  file = log_source_name(file);
  // A steady clock keeps the one-second window right when the wall clock is adjusted.
  const auto now = std::chrono::steady_clock::now();
  long pending = 0;
  {
    std::lock_guard lock(sites_lock);
    site.level = level;
    site.file = file;
    site.line = line;
    // The window opens with a line, not on a whole second. Of eight messages within 0.3 s, five
    // are written and three counted; one at 1.2 s first reports the three, then itself.
    if (site.written == 0 || now - site.window_start >= std::chrono::seconds(1)) {
      site.window_start = now;
      site.written = 0;
      pending = site.suppressed;
      site.suppressed = 0;
    }
    if (site.written >= log_site_burst) {
      ++site.suppressed;
      // Linking a site twice would corrupt the list, possibly into a loop. A site stays listed
      // after its count is reported, until the next flush.
      if (!site.listed) {
        site.listed = true;
        site.next = counting_sites;
        counting_sites = &site;
      }
      return;
    }
    ++site.written;
  }
  // Done after sites_lock is released, so other sites need not wait for the output.
  if (pending > 0) write_suppressed(level, file, line, pending);
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  log_write(level, file, line, text);
}

void log_flush_suppressed() {
  struct pending_line {
    int level;
    const char* file;
    int line;
    long count;
  };
  // Copied under the lock and written after it, so sites can go on counting meanwhile.
  std::vector<pending_line> lines;
  {
    std::lock_guard lock(sites_lock);
    for (log_site* site = counting_sites; site; site = site->next) {
      // A listed site may hold zero, because log_print_limited reports a count without unlinking
      // the site.
      if (site->suppressed > 0) lines.push_back({site->level, site->file, site->line, site->suppressed});
      site->suppressed = 0;
      site->listed = false;
    }
    counting_sites = nullptr;
  }
  for (const pending_line& p : lines) write_suppressed(p.level, p.file, p.line, p.count);
}
