/*
 * Settles the program's folders at start-up and hands them to the menu, demo and map cache
 * modules. paths_start has to succeed first, since the other steps read the paths it fills in.
 * Without a configuration folder the start fails, while a missing log folder only costs the log
 * file.
 */
#include "app/folders.h"

#include <ctime>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "hud/menu.h"
#include "net/demo.h"
#include "net/map_cache.h"

namespace {

// An installed game's log folder is made here, at its first use; a game folder has made its own.
void folders_open_log() {
  char name[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // A result of 0 means the name did not fit the buffer, whose contents are then undefined, so no
  // file is opened.
  if (std::strftime(name, sizeof name, "/%m-%d-%Y.log", &local) == 0) return;
  if (paths.installed) {
    if (const std::string reason = paths_make(paths.logs); !reason.empty()) {
      log_error("No log file, the console only: %s", reason.c_str());
      return;
    }
  }
  log_open_file((paths.logs + name).c_str());
}

}  // namespace

bool folders_start() {
  log_level = LOG_LEVEL_INFO;
  if (const std::string reason = paths_start(); !reason.empty()) {
    log_fatal("Cannot use the configuration folder: %s", reason.c_str());
    return false;
  }
  menu_config_path = paths.config_file;
  demo_dir = paths.demos;
  map_cache_dir = paths.cache;
  folders_open_log();
  return true;
}

void folders_log_in_use() {
  const char* where = paths.installed ? "installed game" : "game folder";
  log_info("Folders (%s):", where);
  // The rows refer to the strings in paths instead of copying them.
  const struct {
    const char* what;
    const std::string& path;
  } rows[] = {{"assets", paths.assets},           {"config", paths.config_file}, {"logs", paths.logs},
              {"screenshots", paths.screenshots}, {"maps", paths.maps},          {"demos", paths.demos},
              {"map cache", paths.cache}};
  for (const auto& row : rows) log_info("  %-12s %s", row.what, row.path.c_str());
}
