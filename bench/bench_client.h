// The client program as the session benchmarks run it: a private game folder, its frame-time log
// read as it grows, its end, and the machine's load while it ran.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_clock.h"

// One frame of the log: when it ended (monotonic seconds), how long it took, and how much of that
// the network step, the chunk uploads, the composition and the swap took, and the main thread's
// processor time in it (the last three 0 in logs of older clients).
struct bench_frame {
  double at, ms, network_ms, upload_ms;
  double draw_ms = 0, swap_ms = 0, cpu_ms = 0;
};

// Reads the frame lines the client appended since the last call.
class bench_frame_reader {
 public:
  explicit bench_frame_reader(std::filesystem::path path) : path_(std::move(path)) {}
  std::vector<bench_frame> read_new() {
    std::vector<bench_frame> frames;
    std::ifstream in(path_);
    if (!in) return frames;
    in.seekg(offset_);
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written: read it next time
      offset_ += std::streamoff(line.size() + 1);
      if (line.rfind("# ", 0) == 0) continue;
      std::istringstream words(line);
      double since = 0, ms = 0, network = 0, upload = 0, at = 0;
      if (!(words >> since >> ms >> network >> upload >> at)) continue;
      bench_frame f{at, ms, network, upload};
      words >> f.draw_ms >> f.swap_ms >> f.cpu_ms;
      frames.push_back(f);
    }
    return frames;
  }

 private:
  std::filesystem::path path_;
  std::streamoff offset_ = 0;
};

// The machine's load average over the last minute (other work slows the client's frames).
inline double bench_load_average() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

// Processor seconds (user and system) a process has used so far.
inline double bench_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A private game folder `name`-<pid> in the temporary folder, at 1024 × 768, sharing the build's
// assets.
inline std::filesystem::path bench_game_folder(const std::filesystem::path& game, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* folder : {"png", "kv6", "wav", "fonts"}) fs::create_directory_symlink(game / folder, dir / folder);
  std::ifstream in(game / "config.ini");
  std::ofstream out(dir / "config.ini");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("xres ", 0) == 0) line = "xres = 1024";
    if (line.rfind("yres ", 0) == 0) line = "yres = 768";
    out << line << "\n";
  }
  return dir;
}

// Ends a process the benchmark started (the client, or a server it runs apart): SIGTERM, then
// (after 5 s) SIGKILL.
inline void bench_stop_client(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    bench_sleep_seconds(0.01);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}
