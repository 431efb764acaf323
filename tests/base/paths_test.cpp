// The program's folders: which ones a start chooses, and making them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"

namespace fs = std::filesystem;

namespace {

// Describes a start as plain data, so the choice of folders is tested without touching the disk.
// Only the three flags vary; the XDG folders are left for the test that needs them to fill in.
paths_environment surroundings(bool cwd_config, bool program_config, bool install_config) {
  paths_environment env;
  env.cwd = "/home/p/somewhere";
  env.program_dir = "/opt/game/bin";
  env.cwd_is_game_folder = cwd_config;
  env.program_dir_is_game_folder = program_config;
  env.install_has_config = install_config;
  env.home = "/home/p";
  return env;
}

}  // namespace

// The rows go down the order of preference: each takes away the winner of the row before, until no
// folder holds a config and the working directory is used.
TEST(Paths, AFolderHoldingConfigIsTheGameFolderElseTheInstallation) {
  const struct {
    bool cwd_config, program_config, install_config;
    bool installed;
    const char* assets;
  } cases[] = {
      {true, true, true, false, "/home/p/somewhere"},   // a game folder wins over an installation
      {false, true, true, false, "/opt/game/bin"},      // the executable's own game folder
      {false, false, true, true, "/opt/game/share/cobalite"},
      {false, false, false, false, "/home/p/somewhere"},  // nothing: the working directory, as of old
  };
  for (const auto& c : cases) {
    // The installation's assets are found from the executable's folder: /opt/game/bin gives
    // /opt/game/share/cobalite.
    const paths_folders f = paths_choose(surroundings(c.cwd_config, c.program_config, c.install_config));
    EXPECT_EQ(f.installed, c.installed) << c.assets;
    EXPECT_EQ(f.assets, c.assets);
    // An installed game's writable folders depend on the XDG values, which the next test covers.
    if (c.installed) continue;
    // In a game folder these names stay relative, and maps live in "vxl" rather than the "maps" of
    // an installation.
    EXPECT_EQ(f.config_file, "config.ini");
    EXPECT_EQ(f.logs, "logs");
    EXPECT_EQ(f.screenshots, "screenshots");
    EXPECT_EQ(f.maps, "vxl");
    EXPECT_EQ(f.demos, "demos");
    EXPECT_EQ(f.cache, "cache");
  }
}

TEST(Paths, AnInstalledGameKeepsThePlayersFilesInTheXdgFolders) {
  const struct {
    const char *config_home, *data_home, *state_home;
    const char *config_file, *logs, *screenshots, *maps, *demos, *cache;
  } cases[] = {
      {"", "", "", "/home/p/.config/cobalite/config.ini", "/home/p/.local/state/cobalite/logs",
       "/home/p/.local/share/cobalite/screenshots", "/home/p/.local/share/cobalite/maps",
       "/home/p/.local/share/cobalite/demos", "/home/p/.local/share/cobalite/cache"},
      {"/c", "/d", "/s", "/c/cobalite/config.ini", "/s/cobalite/logs", "/d/cobalite/screenshots",
       "/d/cobalite/maps", "/d/cobalite/demos", "/d/cobalite/cache"},
      // Relative values are not XDG folders: ignored.
      {"rel/c", "./d", "s", "/home/p/.config/cobalite/config.ini", "/home/p/.local/state/cobalite/logs",
       "/home/p/.local/share/cobalite/screenshots", "/home/p/.local/share/cobalite/maps",
       "/home/p/.local/share/cobalite/demos", "/home/p/.local/share/cobalite/cache"},
  };
  for (const auto& c : cases) {
    // These flags select the installation, the one case in which the XDG values matter.
    paths_environment env = surroundings(false, false, true);
    env.xdg_config_home = c.config_home;
    env.xdg_data_home = c.data_home;
    env.xdg_state_home = c.state_home;
    const paths_folders f = paths_choose(env);
    ASSERT_TRUE(f.installed);
    // The shipped config stays with the assets whatever the XDG values are; the player's own is
    // config_file.
    EXPECT_EQ(f.default_config, "/opt/game/share/cobalite/config.ini");
    EXPECT_EQ(f.config_file, c.config_file);
    EXPECT_EQ(f.logs, c.logs);
    EXPECT_EQ(f.screenshots, c.screenshots);
    EXPECT_EQ(f.maps, c.maps);
    EXPECT_EQ(f.demos, c.demos);
    EXPECT_EQ(f.cache, c.cache);
  }
}

TEST(Paths, MakeCreatesMissingParentsAndNamesWhatStandsInTheWay) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path root = fs::path(testing::TempDir()) / ("cobalite-paths-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // The temporary stream closes at the end of this statement, so the file is on disk before
  // paths_make meets it.
  std::ofstream(root / "file") << "not a folder";

  // An empty result means success; otherwise the result is the message to show.
  EXPECT_EQ(paths_make((root / "a/b/c").string()), "");
  EXPECT_TRUE(fs::is_directory(root / "a/b/c"));
  EXPECT_EQ(paths_make((root / "a/b/c").string()), "") << "an existing folder is fine";

  // The message names the parent that blocks the way, "file", not the "file/sub" that was asked
  // for.
  const std::string blocked = paths_make((root / "file/sub").string());
  EXPECT_EQ(blocked, "'" + (root / "file").string() + "' is not a folder");
  EXPECT_EQ(paths_make((root / "file").string()), "'" + (root / "file").string() + "' is not a folder");
  // An empty path is an error too, but its wording is left open.
  EXPECT_NE(paths_make(""), "");
  fs::remove_all(root);
}
