// Real runs of the client under the sandbox's Xvfb, read from their frame-time logs
// (COBALITE_FRAME_LOG): start-up to the first frame, the idle server browser's CPU use and
// frame rate, and the longest frame around an F5 press in game on loopback (stand-in server,
// 1024 × 768). Each figure is taken for this build and for a reference build (bench/baseline.sh
// builds main with the same log) in alternating runs of the same session.
//   tools/sandbox --display -- build/bench_session [reference client] [runs] [startup]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.h"
#include "bench_clock.h"
#include "child_process.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

struct frame_log {
  std::vector<double> frames;                           // monotonic start of each frame
  std::vector<std::pair<double, std::string>> events;   // monotonic time, what
};

// Frame lines "<since start> <frame ms> <network ms> <upload ms> <monotonic>" give each frame's
// start; "# <monotonic> <what>" lines mark moments.
frame_log read_log(const fs::path& path) {
  frame_log log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    if (line.rfind("# ", 0) == 0) {
      std::string hash, what;
      double t = 0;
      if (!(words >> hash >> t)) continue;
      std::getline(words, what);
      const size_t from = what.find_first_not_of(' ');
      log.events.push_back({t, from == std::string::npos ? std::string() : what.substr(from)});
      continue;
    }
    double since = 0, frame_ms = 0, network_ms = 0, upload_ms = 0, t = 0;
    if (words >> since >> frame_ms >> network_ms >> upload_ms >> t) log.frames.push_back(t);
  }
  return log;
}

// When the first frame was presented, or 0.
double first_frame_time(const frame_log& log) {
  for (const auto& [t, what] : log.events)
    if (what == "first frame") return t;
  return 0;
}

// A private game folder of `client`'s build at 1024 × 768, everything else at its defaults.
fs::path make_game_folder(const fs::path& client, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("cobalite-session-" + std::to_string(getpid()) + "-" + tag);
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(client.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name == "logs" || name == "screenshots" || name == "vxl" || name == "cache") continue;
    fs::copy(entry.path(), dir / name, fs::copy_options::recursive);
  }
  std::ifstream in(dir / "config.ini");
  std::stringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("xres ", 0) == 0) line = "xres = 1024";
    if (line.rfind("yres ", 0) == 0) line = "yres = 768";
    out << line << "\n";
  }
  in.close();
  std::ofstream(dir / "config.ini") << out.str();
  return dir;
}

pid_t spawn(const fs::path& dir, const std::string& binary, const std::vector<std::string>& args,
            const fs::path& frame_log_path) {
  child_environment env{{"ALSOFT_DRIVERS", "null"}};
  if (!frame_log_path.empty()) env.push_back({"COBALITE_FRAME_LOG", frame_log_path.c_str()});
  return child_start(dir, binary, args, "out.txt", env);
}

struct build {
  std::string name;
  fs::path client;
  fs::path dir;
  std::vector<double> startup_ms, idle_cpu, idle_fps, f5_longest_ms, f5_elsewhere_ms, f5_median_ms;
  std::vector<std::pair<std::string, std::vector<double>>> phases;  // marked moment, ms after launch in each run
};

// Adds one launch's marked moments to the build's phases, keeping the order they first appeared in.
void add_phases(build& b, const frame_log& log, double t0) {
  for (const auto& event : log.events) {
    // Named members, not a structured binding: clang 14 cannot capture a binding in a lambda.
    const double t = event.first;
    const std::string& what = event.second;
    auto it = std::find_if(b.phases.begin(), b.phases.end(), [&](const auto& p) { return p.first == what; });
    if (it == b.phases.end()) it = b.phases.insert(b.phases.end(), {what, {}});
    it->second.push_back((t - t0) * 1000.0);
  }
}

void measure_startup(build& b) {
  const fs::path log = b.dir / "startup.log";
  fs::remove(log);
  const double t0 = bench_monotonic_seconds();
  const pid_t pid = spawn(b.dir, b.client.string(), {}, log);
  for (int i = 0; i < 1000 && first_frame_time(read_log(log)) == 0; ++i) bench_sleep_seconds(0.005);
  const frame_log l = read_log(log);
  const double first = first_frame_time(l);
  bench_stop_client(pid);
  if (first <= 0) return;
  b.startup_ms.push_back((first - t0) * 1000.0);
  add_phases(b, l, t0);
}

void measure_idle(build& b) {
  const fs::path log = b.dir / "idle.log";
  fs::remove(log);
  const pid_t pid = spawn(b.dir, b.client.string(), {}, log);
  bench_sleep_seconds(1.5);
  const double c0 = bench_cpu_seconds(pid), t0 = bench_monotonic_seconds();
  bench_sleep_seconds(3.0);
  const double c1 = bench_cpu_seconds(pid), t1 = bench_monotonic_seconds();
  const frame_log l = read_log(log);
  bench_stop_client(pid);
  b.idle_cpu.push_back((c1 - c0) / (t1 - t0) * 100.0);
  const long frames = std::count_if(l.frames.begin(), l.frames.end(), [&](double t) { return t >= t0 && t <= t1; });
  b.idle_fps.push_back(double(frames) / (t1 - t0));
}

int run(const std::string& command) { return std::system(command.c_str()); }

// In game on the stand-in server: three F5 presses a second and a half apart once the map is in.
void measure_f5(build& b, const fs::path& server, const fs::path& map, int port) {
  const fs::path log = b.dir / "f5.log";
  fs::remove(log);
  const pid_t server_pid = spawn(b.dir, server.string(), {"--port", std::to_string(port), "--map", map.string()}, {});
  bench_sleep_seconds(0.5);
  const pid_t pid = spawn(b.dir, b.client.string(), {"-zim://127.0.0.1:" + std::to_string(port)}, log);
  bench_sleep_seconds(8.0);  // connect, download and mesh the map
  const std::string window = x_window_of(pid);
  run("xdotool windowfocus --sync " + window + " mousemove --window " + window + " 512 384 >/dev/null 2>&1");
  for (int i = 0; i < 3; ++i) {
    run("xdotool key F5 >/dev/null 2>&1");
    bench_sleep_seconds(1.5);
  }
  const frame_log l = read_log(log);
  bench_stop_client(pid);
  bench_stop_client(server_pid);
  std::vector<double> presses;
  for (const auto& [t, what] : l.events)
    if (what == "screenshot taken") presses.push_back(t);
  if (presses.empty()) return;
  // Frame lengths (from one frame's start to the next) ending within a quarter second of a press, against the longest elsewhere in
  // the same stretch of play (from a second before the first press to the end).
  auto near_press = [&](double t) {
    return std::any_of(presses.begin(), presses.end(), [t](double p) { return t >= p - 0.25 && t <= p + 0.25; });
  };
  double longest_near = 0, longest_elsewhere = 0;
  std::vector<double> intervals;
  for (size_t i = 1; i < l.frames.size(); ++i) {
    if (l.frames[i] < presses.front() - 1.0) continue;
    const double ms = (l.frames[i] - l.frames[i - 1]) * 1000.0;
    intervals.push_back(ms);
    double& longest = near_press(l.frames[i]) ? longest_near : longest_elsewhere;
    longest = std::max(longest, ms);
  }
  std::sort(intervals.begin(), intervals.end());
  b.f5_longest_ms.push_back(longest_near);
  b.f5_elsewhere_ms.push_back(longest_elsewhere);
  if (!intervals.empty()) b.f5_median_ms.push_back(intervals[intervals.size() / 2]);
  fs::copy_file(log, fs::temp_directory_path() / ("cobalite-f5-" + b.name + ".log"),
                fs::copy_options::overwrite_existing);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  const fs::path binary_dir = fs::path(COBALITE_GAME_DIR).parent_path();
  const fs::path reference = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/cobalite-baseline/build/game/cobalite");
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool startup_only = argc > 3 && std::string(argv[3]) == "startup";
  const fs::path server = binary_dir / "cobalite-server";
  const fs::path map = fs::path(COBALITE_MAPS_DIR) / "border_hallway.vxl";
  std::vector<build> builds(2);
  builds[0].name = "reference";
  builds[0].client = reference;
  builds[1].name = "this";
  builds[1].client = fs::path(COBALITE_GAME_DIR) / "cobalite";
  for (build& b : builds) {
    if (!fs::exists(b.client)) {
      std::printf("no client at %s (build the reference with bench/baseline.sh)\n", b.client.c_str());
      return 1;
    }
    b.dir = make_game_folder(b.client, b.name);
  }
  int port = 32887;
  for (int r = 0; r < runs; ++r)
    for (build& b : builds) {
      for (int i = 0; i < 3; ++i) measure_startup(b);
      if (startup_only) continue;
      measure_idle(b);
      measure_f5(b, server, map, port++);
    }
  std::printf("%-10s | %-9s | %-15s | %-16s | %s\n", "build", "start-up", "idle browser", "in game at 1024 x 768",
              "longest frame within 0.25 s of F5 (longest elsewhere)");
  for (const build& b : builds)
    std::printf("%-10s | %6.0f ms | %5.1f %% %4.0f fps | median frame %4.1f ms | %6.1f ms (%.1f ms)\n", b.name.c_str(),
                median(b.startup_ms), median(b.idle_cpu), median(b.idle_fps), median(b.f5_median_ms),
                largest(b.f5_longest_ms), largest(b.f5_elsewhere_ms));
  for (const build& b : builds) {
    std::printf("start-up phases of %s (median ms after launch, and since the moment before):\n", b.name.c_str());
    double before = 0;
    for (const auto& [what, times] : b.phases) {
      const double at = median(times);
      std::printf("  %7.1f  %+7.1f  %s\n", at, at - before, what.c_str());
      before = at;
    }
  }
  const build &ref = builds[0], &now = builds[1];
  std::printf("ratio this/reference: start-up %.2f, idle CPU %.3f, longest F5 frame %.2f\n",
              median(now.startup_ms) / median(ref.startup_ms), median(now.idle_cpu) / median(ref.idle_cpu),
              largest(now.f5_longest_ms) / largest(ref.f5_longest_ms));
  std::printf("runs: %d (start-up: median of %zu launches each); frame-time logs of the last F5 run: %s/cobalite-f5-*.log\n",
              runs, now.startup_ms.size(), fs::temp_directory_path().c_str());
  for (const build& b : builds) fs::remove_all(b.dir);
  return 0;
}
