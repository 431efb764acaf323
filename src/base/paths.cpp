/*
 * Decides at start-up where assets are read and the player's files are kept, and creates folders
 * for them. paths_start collects the surroundings with paths_read_environment, hands them to
 * paths_choose, which looks at neither disk nor environment variables, and stores the answer in
 * the global `paths`. It then makes the assets folder the working directory, because a game
 * folder's other paths are relative to it. Failures travel as strings, with empty meaning success.
 */
#include "base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/file.h"

// Filled by position, so the values must follow the declaration order of paths_folders; "vxl", for
// one, lands in `maps`.
paths_folders paths = {false, ".", ".", "config.ini", "", "logs", "screenshots", "vxl", "demos", "cache"};

namespace {

namespace fs = std::filesystem;

// The installed game's data beside its binary: <prefix>/bin/cobalite and <prefix>/share/cobalite.
constexpr const char* paths_install_data = "../share/cobalite";

// An XDG folder: its variable when that is an absolute path (the XDG rules say to ignore any
// other value), else its usual place under the home folder.
std::string paths_xdg(const paths_environment& env, const std::string& value, const char* fallback) {
  // With no usable XDG_DATA_HOME and a home of "/home/p", the fallback gives
  // "/home/p/.local/share".
  if (!value.empty() && value[0] == '/') return value;
  return env.home + "/" + fallback;
}

paths_folders paths_game_folder(const std::string& dir) {
  // Every field is overwritten below, so the result does not depend on what `paths` holds now. The
  // relative names are right only once `dir` is the working directory.
  paths_folders f = paths;  // the relative names of old
  f.installed = false;
  f.assets = dir;
  f.config = ".";
  f.config_file = "config.ini";
  f.default_config.clear();
  f.logs = "logs";
  f.screenshots = "screenshots";
  f.maps = "vxl";
  f.demos = "demos";
  f.cache = "cache";
  return f;
}

paths_folders paths_installed(const paths_environment& env) {
  const std::string config = paths_xdg(env, env.xdg_config_home, ".config") + "/cobalite";
  const std::string data = paths_xdg(env, env.xdg_data_home, ".local/share") + "/cobalite";
  const std::string state = paths_xdg(env, env.xdg_state_home, ".local/state") + "/cobalite";
  paths_folders f;
  f.installed = true;
  // Folds the ".." as text, without asking the disk: "/opt/game/bin" becomes
  // "/opt/game/share/cobalite".
  f.assets = fs::path(env.program_dir + "/" + paths_install_data).lexically_normal().string();
  f.config = config;
  f.config_file = config + "/config.ini";
  f.default_config = f.assets + "/config.ini";
  f.logs = state + "/logs";
  f.screenshots = data + "/screenshots";
  f.maps = data + "/maps";
  f.demos = data + "/demos";
  f.cache = data + "/cache";
  return f;
}

std::string paths_program_dir() {
  std::error_code error;
  // The link names the running binary, whatever the working directory or the command used to start
  // it.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

std::string paths_home() {
  // A relative HOME is passed over, since folders built on it would move with the working
  // directory.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::string paths_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty look the same to the caller; paths_xdg uses its fallback for both.
  return value ? value : "";
}

// Copies the default config.ini to `to` through a temporary file, so an interrupted copy never
// leaves half a configuration behind.
std::string paths_copy_default(const std::string& from, const std::string& to) {
  std::optional<FileBytes> bytes = file_read(from);
  if (!bytes) return "cannot read the default configuration '" + from + "'";
  const std::string temporary = to + ".new";
  // The temporary file sits beside its target, so the rename stays within one file system and
  // replaces the name in one step.
  if (!file_write(temporary, bytes->data(), bytes->size()) || std::rename(temporary.c_str(), to.c_str()) != 0) {
    // Taken before std::remove, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return "cannot write '" + to + "': " + reason;
  }
  return {};
}

bool paths_is_game_folder(const std::string& dir) {
  return file_exists(dir + "/config.ini") && dir_exists(dir + "/png");
}

std::string paths_start_dir;  // the working directory at the start, for paths_from_start

}  // namespace

paths_folders paths_choose(const paths_environment& env) {
  if (env.cwd_is_game_folder) return paths_game_folder(env.cwd);
  if (env.program_dir_is_game_folder) return paths_game_folder(env.program_dir);
  if (env.install_has_config) return paths_installed(env);
  return paths_game_folder(env.cwd);
}

paths_environment paths_read_environment() {
  paths_environment env;
  std::error_code error;
  // The error_code form does not throw. On failure cwd stays empty, and paths_from_start then
  // returns paths unchanged.
  env.cwd = fs::current_path(error).string();
  env.program_dir = paths_program_dir();
  // Tests ".", so this has to run before paths_start changes the working directory.
  env.cwd_is_game_folder = paths_is_game_folder(".");
  // With an empty folder name the checks would look at "/config.ini" in the root.
  if (!env.program_dir.empty()) {
    env.program_dir_is_game_folder = paths_is_game_folder(env.program_dir);
    env.install_has_config = file_exists(env.program_dir + "/" + paths_install_data + "/config.ini");
  }
  env.home = paths_home();
  env.xdg_config_home = paths_env("XDG_CONFIG_HOME");
  env.xdg_data_home = paths_env("XDG_DATA_HOME");
  env.xdg_state_home = paths_env("XDG_STATE_HOME");
  return env;
}

std::string paths_make(const std::string& folder) {
  if (folder.empty()) return "no folder named";
  struct stat s{};
  // stat follows symbolic links, so a link to a folder counts as one.
  if (stat(folder.c_str(), &s) == 0) {
    if (S_ISDIR(s.st_mode)) return {};
    return "'" + folder + "' is not a folder";
  }
  const fs::path parent = fs::path(folder).parent_path();
  // Parents come first: for "/a/b/c" with only "/a" present, "/a/b" is made and then "/a/b/c". The
  // recursion ends at something that exists, at a relative name without a parent, or at the root,
  // which is its own parent.
  if (!parent.empty() && parent != fs::path(folder)) {
    std::string reason = paths_make(parent.string());
    if (!reason.empty()) return reason;
  }
  // EEXIST is no failure: another process may have made the folder since the stat, or `folder`
  // ends in a slash and the parent step made it.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return "cannot create '" + folder + "': " + std::strerror(errno);
  return {};
}

std::string paths_make_for_use(const std::string& folder) { return paths.installed ? paths_make(folder) : std::string(); }

std::string paths_start() {
  const paths_environment env = paths_read_environment();
  // Saved before chdir, after which the starting directory could no longer be asked for.
  paths_start_dir = env.cwd;
  paths = paths_choose(env);
  if (paths.assets != env.cwd && chdir(paths.assets.c_str()) != 0)
    return "cannot enter '" + paths.assets + "': " + std::strerror(errno);
  if (!paths.installed) {
    // These names are relative, so the loop must follow the chdir above. The demos folder is not
    // among them.
    for (const std::string* folder : {&paths.logs, &paths.cache, &paths.screenshots, &paths.maps}) {
      if (!dir_exists(*folder)) mkdir(folder->c_str(), 0755);
    }
    return {};
  }
  if (std::string reason = paths_make(paths.config); !reason.empty()) return reason;
  // The default is copied only when there is no config file, so the player's settings survive
  // later starts.
  if (!file_exists(paths.config_file)) return paths_copy_default(paths.default_config, paths.config_file);
  return {};
}

std::string paths_from_start(const std::string& path) {
  // Absolute paths need no help. Started in "/home/p", "a/b.vxl" becomes "/home/p/a/b.vxl".
  if (path.empty() || path[0] == '/' || paths_start_dir.empty()) return path;
  return paths_start_dir + "/" + path;
}
