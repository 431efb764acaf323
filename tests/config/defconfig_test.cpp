/*
 * Runs the built default-config tool as a separate process and compares the file it leaves with
 * the expected text, then loads the game folder's own config through the client's loader.
 */
#include <gtest/gtest.h>

#include <string>

#include "config_fixture.h"

namespace {

using DefaultConfigTool = ConfigTest;

int run_tool(const std::string& path) {
  // Single quotes keep spaces in either path from splitting the command; only standard output is
  // discarded, so error messages still show.
  std::string command = std::string("'") + COBALITE_BINARY_DIR + "/tools/defconfig/cobalite_defconfig' '" + path +
                        "' >/dev/null";
  return std::system(command.c_str());
}

TEST_F(DefaultConfigTool, WritesTheDefaultsWhenNoFileIsThere) {
  ASSERT_EQ(run_tool(path_), 0);
  EXPECT_EQ(read_file(path_), default_config_text());
}

TEST_F(DefaultConfigTool, NeverOverwritesAnExistingFile) {
  const std::string mine = "[client]\nname = mine\n";
  write_text(path_, mine);
  ASSERT_EQ(run_tool(path_), 0);
  EXPECT_EQ(read_file(path_), mine);
}

TEST_F(DefaultConfigTool, GameFolderHasAConfigTheClientCanLoad) {
  std::string game_config = std::string(COBALITE_GAME_DIR) + "/config.ini";
  ASSERT_TRUE(file_exists(game_config));
  config_load(game_config);
  EXPECT_FALSE(settings_table.empty());
}

}  // namespace
