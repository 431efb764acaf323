// Opens the sound device on OpenAL Soft's null output for a test suite, with the game
// folder's sounds and default settings.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "sound/sound.h"

// Writes a configuration naming the null driver (its file name carries `name` and the
// process id), then loads the sounds from the game folder.
inline void null_sound_open(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path conf = fs::path(::testing::TempDir()) / ("cobalite_" + name + "_" + std::to_string(getpid()) + ".conf");
  std::ofstream(conf) << "[general]\ndrivers=null\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  const fs::path previous = fs::current_path();
  fs::current_path(COBALITE_GAME_DIR);
  settings_reset();
  sound_init();
  fs::current_path(previous);
}
