// Processor use of the real client at a frame limit (the default: the monitor's refresh rate;
// none; given rates), on the team and weapon selection screens and in game, joined to the
// stand-in server (in this process, with walking bots) on the generated map. Prints processor
// seconds per wall second (cores) and frames per second for each, and in game the threads that
// use the most.
//   tools/sandbox --display -- build/bench_frame_cap [seconds per measurement (10)] [bots (20)]
//                                                    [frame limits, comma separated (-1,0,60,30)] [vsync (0)]
#include <GLFW/glfw3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_client.h"
#include "bench_clock.h"
#include "base/log.h"
#include "child_process.h"
#include "net/packet.h"
#include "server.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

// Processor seconds of each of a process's threads so far, summed by thread name.
std::map<std::string, double> thread_seconds(pid_t pid) {
  std::map<std::string, double> by_name;
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    const pid_t tid = pid_t(std::atoi(task.path().filename().c_str()));
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    // Numbered threads of one pool ("llvmpipe-3") count together.
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '-')) name.pop_back();
    by_name[name.empty() ? "(unnamed)" : name] += ticks / double(sysconf(_SC_CLK_TCK));
  }
  return by_name;
}

// Frames the client logged between two moments of the monotonic clock.
int frames_between(const fs::path& log, double t0, double t1) {
  std::ifstream in(log);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double since_start = 0, frame_ms = 0, network_ms = 0, upload_ms = 0, at = 0;
    if (fields >> since_start >> frame_ms >> network_ms >> upload_ms >> at && at >= t0 && at < t1) n++;
  }
  return n;
}

// One measurement: cores used, frames per second and the busiest threads' cores.
struct measurement {
  double cores = -1, fps = -1;
  std::vector<std::pair<double, std::string>> threads;
};

measurement measure_for(pid_t pid, const fs::path& log, double seconds) {
  measurement m;
  const std::map<std::string, double> before = thread_seconds(pid);
  const double cpu0 = bench_cpu_seconds(pid), t0 = bench_monotonic_seconds();
  bench_sleep_seconds(seconds);
  const double t1 = bench_monotonic_seconds();
  m.cores = (bench_cpu_seconds(pid) - cpu0) / (t1 - t0);
  m.fps = double(frames_between(log, t0, t1)) / (t1 - t0);
  for (const auto& [name, cpu] : thread_seconds(pid)) {
    const auto was = before.find(name);
    m.threads.push_back({(cpu - (was == before.end() ? 0.0 : was->second)) / (t1 - t0), name});
  }
  std::sort(m.threads.rbegin(), m.threads.rend());
  return m;
}

// A private game folder sharing the build's assets, its config.ini the build's with `frame_limit`
// and `vsync`.
fs::path make_game_folder(const fs::path& game, int frame_limit, int vsync) {
  const fs::path dir = fs::temp_directory_path() / ("cobalite-frame-cap-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* folder : {"png", "kv6", "wav", "fonts"}) fs::create_directory_symlink(game / folder, dir / folder);
  std::ifstream in(game / "config.ini");
  std::ofstream out(dir / "config.ini");
  std::string line;
  bool written = false;
  while (std::getline(in, line)) {
    if (line.rfind("frame_limit ", 0) == 0 || line.rfind("vsync ", 0) == 0) continue;
    out << line << "\n";
    if (!written && line.rfind("[client]", 0) == 0) {
      out << "frame_limit = " << frame_limit << "\n";
      out << "vsync = " << vsync << "\n";
      written = true;
    }
  }
  return dir;
}

int joins_of(const GameServer& server, int slot) {
  const std::vector<ServerEvent> events = server.events();
  return int(std::count_if(events.begin(), events.end(), [slot](const ServerEvent& e) {
    return e.kind == ServerEvent::PACKET && e.player == slot && !e.bytes.empty() && e.bytes[0] == PACKET_PLAYER_INFO;
  }));
}

struct figures {
  measurement team, weapon, game;
};

bool type_keys(const std::string& window, const char* keys) {
  const std::string command = "timeout 10 xdotool windowfocus --sync " + window + " key --delay 300 " + keys + " >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) return true;
  std::printf("  (xdotool could not type %s)\n", keys);
  return false;
}

// One client with `frame_limit`: the team screen, the weapon screen (the first team), then
// (the rifle) the game.
figures measure(GameServer& server, int frame_limit, int vsync, double seconds) {
  figures f;
  const fs::path client = fs::path(COBALITE_GAME_DIR) / "cobalite";
  const fs::path dir = make_game_folder(COBALITE_GAME_DIR, frame_limit, vsync), log = dir / "frames.txt";
  const size_t events_before = server.events().size();
  const std::string log_path = log.string();
  const pid_t pid = child_start(dir, client.string(), {"-zim://127.0.0.1:" + std::to_string(server.port())}, "out.txt",
                                {{"ALSOFT_DRIVERS", "null"}, {"COBALITE_FRAME_LOG", log_path.c_str()}});
  const std::optional<ServerEvent> connected = server.wait_for(
      [&](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, 30);
  const std::string window = x_window_of(pid, "Cobalite");
  if (!connected || window.empty()) {
    std::printf("  the client did not connect (events before: %zu)\n", events_before);
    bench_stop_client(pid);
    return f;
  }
  bench_sleep_seconds(5);  // the map arrives and the team screen is up
  f.team = measure_for(pid, log, seconds);
  type_keys(window, "1");
  bench_sleep_seconds(2);
  f.weapon = measure_for(pid, log, seconds);
  for (int attempt = 0; attempt < 3 && joins_of(server, connected->player) < 1; attempt++) {
    type_keys(window, attempt == 0 ? "1" : "1 1");
    bench_sleep_seconds(2);
  }
  if (joins_of(server, connected->player) < 1) {
    std::printf("  the client did not join a team\n");
    bench_stop_client(pid);
    return f;
  }
  bench_sleep_seconds(2);  // spawned, the world drawn
  f.game = measure_for(pid, log, seconds);
  bench_stop_client(pid);
  fs::remove_all(dir);
  return f;
}

std::string limit_name(int limit) {
  if (limit == -1) return "-1 (monitor, the default)";
  if (limit == 0) return "0 (no limit)";
  return std::to_string(limit);
}

std::string cell(const measurement& m) {
  char text[64];
  std::snprintf(text, sizeof text, "%5.2f (%4.0f fps)", m.cores, m.fps);
  return text;
}

std::vector<int> parse_limits(const char* text) {
  std::vector<int> limits;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',') && limits.size() < 16)
    if (!item.empty()) limits.push_back(std::clamp(std::atoi(item.c_str()), -1, 1000));
  return limits;
}

}  // namespace

// The refresh rate the window library reports for the primary monitor (what the default follows), 0 unknown.
int monitor_refresh_rate() {
  if (!glfwInit()) return 0;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  const int rate = mode ? mode->refreshRate : 0;
  glfwTerminate();
  return rate;
}

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 10.0;
  const int bots = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 31) : 20;
  const std::vector<int> limits = parse_limits(argc > 3 ? argv[3] : "-1,0,60,30");
  const int vsync = argc > 4 ? std::clamp(std::atoi(argv[4]), 0, 1000) : 0;
  const fs::path map = fs::path(COBALITE_GAME_DIR).parent_path() / "maps" / "generated.vxl";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  log_level = LOG_LEVEL_WARN;
  ServerOptions options;
  options.port = 0;
  options.map_path = map.string();
  options.bots = bots;
  GameServer server;
  if (!server.open(options)) return 1;
  server.start();
  std::printf("frame cap: %s, %d bots, %.0f s per measurement, monitor refresh %d Hz, %u processors, vsync %d; cores (processor\n"
              "seconds per wall second) and frames per second\n",
              map.filename().c_str(), bots, seconds, monitor_refresh_rate(), std::thread::hardware_concurrency(), vsync);
  std::printf("%-26s | %-17s | %-17s | %-17s | %s\n", "frame_limit", "team screen", "weapon screen", "in game",
              "in game, busiest threads (cores)");
  for (const int limit : limits) {
    const figures f = measure(server, limit, vsync, seconds);
    std::string threads;
    for (size_t i = 0; i < f.game.threads.size() && i < 4; i++) {
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %.2f", i ? ", " : "", f.game.threads[i].second.c_str(), f.game.threads[i].first);
      threads += part;
    }
    std::printf("%-26s | %s | %s | %s | %s\n", limit_name(limit).c_str(), cell(f.team).c_str(), cell(f.weapon).c_str(),
                cell(f.game).c_str(), threads.c_str());
  }
  server.stop();
  return 0;
}
