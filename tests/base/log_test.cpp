#include <gtest/gtest.h>

#include <cstdio>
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
    path_ = ::testing::TempDir() + "/cobalite_log_test.log";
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
