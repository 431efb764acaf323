// Folders: where the program reads its assets and keeps the player's files, either its game folder or, installed, the XDG folders.
#pragma once

#include <string>

// Every folder the program uses. In a game folder they are the relative names of today
// ("config.ini", "logs", "screenshots", "vxl", "demos", "cache"), the assets the working
// directory itself; installed, they are absolute paths under the XDG folders.
struct paths_folders {
  bool installed = false;
  std::string assets;          // the working directory the program runs in (png/, kv6/, wav/, fonts/)
  std::string config;          // the folder holding config.ini
  std::string config_file;     // config.ini itself
  std::string default_config;  // installed: the default config.ini copied on the first start
  std::string logs, screenshots, maps, demos, cache;
};

// What paths_choose decides from: the program's surroundings, already looked at.
struct paths_environment {
  std::string cwd;            // the working directory at the start
  std::string program_dir;    // the folder the executable is in
  // A game folder holds config.ini beside the game's images (png/): a config.ini of something
  // else in the folder a desktop starts programs in does not make it one.
  bool cwd_is_game_folder = false;
  bool program_dir_is_game_folder = false;
  bool install_has_config = false;  // <program_dir>/../share/cobalite/config.ini exists
  std::string home;                 // $HOME (or the password database's home)
  std::string xdg_config_home, xdg_data_home, xdg_state_home;  // as set, possibly empty
};

// The folders in use: a working directory that is a game folder; else the executable's folder
// when it is one; else an installation beside the executable
// (bin/../share/cobalite) with the XDG folders; else the working directory again (which then
// fails on the missing config.ini, as a game folder without one always has).
paths_folders paths_choose(const paths_environment& env);

// Looks at the real surroundings: the working directory, /proc/self/exe and the environment.
paths_environment paths_read_environment();

// The folders chosen at start-up (paths_start); a game folder's relative names until then.
extern paths_folders paths;

// Creates `folder` and its missing parents (mode 0755). Empty on success, else the reason,
// e.g. "'/x/y' is not a folder" or "cannot create '/x/y': Permission denied".
std::string paths_make(const std::string& folder);

// A folder at the moment something is written into it: an installed game makes it (paths_make);
// a game folder made its folders at the start, and one removed since stays missing, as it
// always has (the write then fails on its own). Empty, or why the folder cannot be had.
std::string paths_make_for_use(const std::string& folder);

// Chooses the folders, enters the assets folder and makes what the start needs: in a game
// folder the four folders of old (failures ignored); installed, the config folder with the
// default config.ini copied in, and the logs folder. Empty on success, else what went wrong.
std::string paths_start();

// `path` as seen from the working directory the program started in (absolute, so that it
// still names the same file after paths_start changed folders).
std::string paths_from_start(const std::string& path);
