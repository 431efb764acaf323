// Finding a program's window on the tests' shared X display, by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

// The X id of the first window of process `pid` whose title matches `name` (any title when empty),
// as xdotool prints it; empty when none appears within `seconds`. xdotool walks every window on
// the display and gives up when one of them closes under it, which happens whenever tests run in
// parallel on one display, so a failed search is tried again until the deadline.
inline std::string x_window_of(pid_t pid, const std::string& name = "", double seconds = 20) {
  const std::string command = "timeout 5 xdotool search --sync --all --limit 1 --pid " + std::to_string(pid) +
                              (name.empty() ? "" : " --name '" + name + "'") + " 2>/dev/null";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FILE* out = popen(command.c_str(), "r")) {
      unsigned long id = 0;
      const bool found = std::fscanf(out, "%lu", &id) == 1;
      const int status = pclose(out);
      if (found && status == 0) return std::to_string(id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}
