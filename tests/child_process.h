// Starting one of the project's programs from a test: in a folder of its own, its output into a
// file there, its input empty.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Environment changes for the child: a name and its value, or no value to unset it.
using child_environment = std::vector<std::pair<const char*, const char*>>;

// Forks and runs `binary` with `args` in `dir`, standard output and error into `dir`/`out_name`,
// standard input from /dev/null, after applying `env`; the child's process id (-1 when fork fails).
inline pid_t child_start(const std::filesystem::path& dir, const std::string& binary,
                         const std::vector<std::string>& args, const char* out_name,
                         const child_environment& env = {}) {
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(out, 2);
    dup2(in, 0);
    for (const auto& [name, value] : env) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}
