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

// The port in the stand-in server's "server: serving … on <address>:<port>" line of `output`
// (a server started with --port 0 takes a free one and names it there); empty when absent.
inline std::string child_served_port(const std::string& output) {
  const size_t line = output.find("server: serving");
  if (line == std::string::npos) return {};
  const size_t end = output.find('\n', line);
  const std::string text = output.substr(line, end == std::string::npos ? std::string::npos : end - line);
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return {};
  std::string port;
  for (size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) port += text[i];
  return port;
}
