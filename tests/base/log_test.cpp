#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "base/file.h"
#include "base/log.h"

namespace {

std::string read_all(const std::string& path) {
  const auto file = file_read(path);
  return file ? std::string(file->text(), file->size()) : std::string();
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file per test and process: ctest runs the tests of this fixture side by side,
    // and other build folders' runs may share the temporary folder.
    path_ = ::testing::TempDir() + "/cobalite_log_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid()) +
            ".log";
    std::remove(path_.c_str());
    ASSERT_TRUE(log_open_file(path_.c_str()));
    log_level = LOG_LEVEL_INFO;
  }
  void TearDown() override { log_close_file(); }
  std::string path_;
};

}  // namespace

TEST_F(LogFile, LinesCarryDateLevelPaddedToFiveAndPlace) {
  log_print(LOG_LEVEL_WARN, "map/map.cpp", 12, "hello %d", 7);
  log_print(LOG_LEVEL_ERROR, "map/map.cpp", 13, "bye");
  log_print(LOG_LEVEL_INFO, "x.cpp", 1, "info");
  log_print(LOG_LEVEL_FATAL, "x.cpp", 2, "fatal");
  log_close_file();
  std::string text = read_all(path_);
  const std::string date = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";
  EXPECT_TRUE(std::regex_search(text, std::regex(date + " WARN  map/map.cpp:12: hello 7\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(date + " ERROR map/map.cpp:13: bye\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(date + " INFO  x.cpp:1: info\n"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(date + " FATAL x.cpp:2: fatal\n"))) << text;
}

TEST_F(LogFile, FullSourcePathIsWrittenRelativeToItsRoot) {
  log_print(LOG_LEVEL_WARN, "/build/cobalite/src/net/network.cpp", 3, "short");
  log_close_file();
  const std::string text = read_all(path_);
  EXPECT_NE(text.find(" WARN  net/network.cpp:3: short\n"), std::string::npos) << text;
}

TEST_F(LogFile, BelowThresholdWritesNothing) {
  log_print(LOG_LEVEL_DEBUG, "x.cpp", 1, "hidden");
  log_print(LOG_LEVEL_TRACE, "x.cpp", 1, "hidden");
  log_close_file();
  EXPECT_EQ(read_all(path_), "");
}

// Runs `f` with the console (standard error) going to /dev/null.
template <typename F>
void without_console(F f) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  close(null);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
}

TEST_F(LogFile, TheDaysFileStopsAtItsSizeLimitWithOneLineSayingSo) {
  const std::string long_text(4000, 'x');
  // 80 MB of lines, more than the file may take.
  without_console([&] {
    for (int i = 0; i < 20000; ++i) log_print(LOG_LEVEL_INFO, "net/gamestate.cpp", 44, "%d %s", i, long_text.c_str());
  });
  log_close_file();
  const auto size = std::filesystem::file_size(path_);
  EXPECT_LE(size, size_t{64} << 20);
  EXPECT_GT(size, (size_t{64} << 20) - 8192);
  const std::string text = read_all(path_);
  EXPECT_EQ(text.back(), '\n');
  const size_t last = text.rfind('\n', text.size() - 2);
  const std::string last_line = text.substr(last + 1);
  EXPECT_NE(last_line.find("Log file reached 64 MiB, no more lines are written to it"), std::string::npos) << last_line;
  EXPECT_EQ(text.find("no more lines"), text.rfind("no more lines"));

  // A later run of the same day keeps the file within the limit too.
  ASSERT_TRUE(log_open_file(path_.c_str()));
  without_console([&] {
    for (int i = 0; i < 100; ++i) log_print(LOG_LEVEL_WARN, "x.cpp", 1, "after the limit %s", long_text.c_str());
  });
  log_close_file();
  EXPECT_LE(std::filesystem::file_size(path_), size_t{64} << 20);
}

void limited_line(int i) { log_warn_limited("limited %d", i); }

TEST_F(LogFile, ARateLimitedSiteWritesAFewLinesAndCountsTheRestBeforeClosing) {
  for (int i = 0; i < 40; ++i) limited_line(i);
  log_print(LOG_LEVEL_INFO, "x.cpp", 1, "another site");
  log_close_file();
  const std::string text = read_all(path_);
  size_t written = 0;
  for (size_t at = text.find("limited "); at != std::string::npos; at = text.find("limited ", at + 1)) ++written;
  EXPECT_GE(written, size_t(log_site_burst));
  // Within one second the site writes its burst; the count of the rest comes at the latest
  // when the file is closed, as a line of the same level and place.
  const std::regex count(R"( WARN  [a-z]+/log_test.cpp:\d+: suppressed (\d+) similar lines\n)");
  long suppressed = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), count); it != std::sregex_iterator(); ++it)
    suppressed += std::stol((*it)[1].str());
  EXPECT_EQ(long(written) + suppressed, 40) << text;
  EXPECT_NE(text.find("another site"), std::string::npos);
}

TEST(Log, SourceNameIsRelativeToItsRoot) {
  EXPECT_STREQ(log_source_name("/a/b/src/map/map.cpp"), "map/map.cpp");
  EXPECT_STREQ(log_source_name("/w/src/tools/server/x.cpp"), "server/x.cpp");
  EXPECT_STREQ(log_source_name("plain.cpp"), "plain.cpp");
  // The root that comes last in the path decides, not the order the roots are tried in.
  EXPECT_STREQ(log_source_name("/home/u/tools/cobalite/src/map/map.cpp"), "map/map.cpp");
  EXPECT_STREQ(log_source_name("/home/u/tests/cobalite/tools/server/x.cpp"), "server/x.cpp");
  // Only whole folder names count as roots.
  EXPECT_STREQ(log_source_name("/a/src/mytools/x.cpp"), "mytools/x.cpp");
}

TEST(File, EmptyFileLoadsAsOneZeroByte) {
  std::string path = ::testing::TempDir() + "/cobalite_empty_file";
  ASSERT_TRUE(file_write(path, "", 0));
  FileBytes bytes = file_load(path);
  EXPECT_EQ(bytes.size(), 0u);
  ASSERT_EQ(bytes.bytes.size(), 1u);
  EXPECT_EQ(bytes.bytes[0], 0);
}

TEST(File, MissingFileEndsTheProgramWithStatusOne) {
  EXPECT_EXIT(file_load("/nonexistent/cobalite"), ::testing::ExitedWithCode(1),
              "ERROR: failed to open '/nonexistent/cobalite', exiting");
}

TEST(File, DirExists) {
  EXPECT_TRUE(dir_exists(::testing::TempDir()));
  EXPECT_FALSE(dir_exists("/nonexistent/cobalite"));
}

namespace {

// What one console line looks like when standard error is `console`: a file, or a terminal
// (the far side of a pseudo-terminal, read back from its near side).
enum class console_kind { file, terminal, terminal_no_colour };

std::string console_line(console_kind kind) {
  std::fflush(stderr);
  const int saved = dup(2);
  int reader = -1;
  std::string file_path;
  if (kind == console_kind::file) {
    file_path = ::testing::TempDir() + "/cobalite_console_" + std::to_string(getpid()) + ".txt";
    const int out = open(file_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 2);
    close(out);
  } else {
    reader = posix_openpt(O_RDWR | O_NOCTTY);
    if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) return "no pseudo-terminal";
    const int terminal = open(ptsname(reader), O_WRONLY | O_NOCTTY);
    dup2(terminal, 2);
    close(terminal);
  }
  if (kind == console_kind::terminal_no_colour) setenv("NO_COLOR", "1", 1);
  log_print(LOG_LEVEL_WARN, "x.cpp", 5, "plain or painted");
  unsetenv("NO_COLOR");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  if (reader < 0) return read_all(file_path);
  char buffer[512];
  const ssize_t got = read(reader, buffer, sizeof buffer);
  close(reader);
  return got > 0 ? std::string(buffer, size_t(got)) : std::string();
}

}  // namespace

TEST(LogConsole, ColourCodesOnlyWhenTheConsoleIsATerminal) {
  const struct {
    console_kind kind;
    bool coloured;
  } cases[] = {{console_kind::file, false}, {console_kind::terminal, true}, {console_kind::terminal_no_colour, false}};
  for (const auto& c : cases) {
    const std::string line = console_line(c.kind);
    if (!c.coloured) {
      EXPECT_NE(line.find("WARN  x.cpp:5: plain or painted"), std::string::npos) << line;
    }
    EXPECT_EQ(line.find('\x1b') != std::string::npos, c.coloured) << int(c.kind) << ": " << line;
    EXPECT_NE(line.find("plain or painted"), std::string::npos) << line;
  }
}
