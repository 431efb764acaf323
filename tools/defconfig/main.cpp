// Writes config.ini with every setting and key binding at its default, unless the file exists.
#include <cstdio>
#include <string>

#include "base/file.h"
#include "config/config.h"
#include "config/controls.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <path of config.ini>\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  if (file_exists(path)) return 0;
  settings_reset();
  controls_create();
  config_entries.clear();
  if (!config_save(path)) {
    std::fprintf(stderr, "cobalite_defconfig: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("cobalite_defconfig: wrote %s\n", path.c_str());
  return 0;
}
