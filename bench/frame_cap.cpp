// Processor use of the real client with the default frame limit (the monitor's refresh rate) against
// no limit, on the team selection screen and in game, joined to the stand-in server (in this process,
// with walking bots) on the generated map. Prints processor seconds per wall second for each.
//   tools/sandbox --display -- build/bench_frame_cap [seconds per measurement (10)] [bots (20)]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "base/log.h"
#include "child_process.h"
#include "net/packet.h"
#include "server.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

// Processor seconds (user and system) a process has used so far.
double cpu_seconds(pid_t pid) {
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

// Processor seconds per wall second over the next `seconds`.
double cpu_per_second(pid_t pid, double seconds) {
  const double cpu0 = cpu_seconds(pid), t0 = bench_monotonic_seconds();
  bench_sleep_seconds(seconds);
  return (cpu_seconds(pid) - cpu0) / (bench_monotonic_seconds() - t0);
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    bench_sleep_seconds(0.01);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private game folder sharing the build's assets, its config.ini the build's with `frame_limit`.
fs::path make_game_folder(const fs::path& game, int frame_limit) {
  const fs::path dir = fs::temp_directory_path() / ("cobalite-frame-cap-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* folder : {"png", "kv6", "wav", "fonts"}) fs::create_directory_symlink(game / folder, dir / folder);
  std::ifstream in(game / "config.ini");
  std::ofstream out(dir / "config.ini");
  std::string line;
  bool written = false;
  while (std::getline(in, line)) {
    if (line.rfind("frame_limit ", 0) == 0) continue;
    out << line << "\n";
    if (!written && line.rfind("[client]", 0) == 0) {
      out << "frame_limit = " << frame_limit << "\n";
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
  double selection = -1, game = -1;
};

// One client with `frame_limit`: the team screen, then (the first team, the rifle) the game.
figures measure(GameServer& server, int frame_limit, double seconds) {
  figures f;
  const fs::path client = fs::path(COBALITE_GAME_DIR) / "cobalite";
  const fs::path dir = make_game_folder(COBALITE_GAME_DIR, frame_limit);
  const size_t events_before = server.events().size();
  const pid_t pid = child_start(dir, client.string(), {"-zim://127.0.0.1:" + std::to_string(server.port())}, "out.txt",
                                {{"ALSOFT_DRIVERS", "null"}});
  const std::optional<ServerEvent> connected = server.wait_for(
      [&](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, 30);
  const std::string window = x_window_of(pid, "Cobalite");
  if (!connected || window.empty()) {
    std::printf("  the client did not connect (events before: %zu)\n", events_before);
    stop(pid);
    return f;
  }
  bench_sleep_seconds(5);  // the map arrives and the team screen is up
  f.selection = cpu_per_second(pid, seconds);
  for (int attempt = 0; attempt < 3 && joins_of(server, connected->player) < 1; attempt++) {
    const std::string keys = "timeout 10 xdotool windowfocus --sync " + window + " key --delay 300 1 1 >/dev/null 2>&1";
    if (std::system(keys.c_str()) != 0) std::printf("  (xdotool could not type the join keys)\n");
    bench_sleep_seconds(2);
  }
  if (joins_of(server, connected->player) < 1) {
    std::printf("  the client did not join a team\n");
    stop(pid);
    return f;
  }
  bench_sleep_seconds(2);  // spawned, the world drawn
  f.game = cpu_per_second(pid, seconds);
  stop(pid);
  fs::remove_all(dir);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 10.0;
  const int bots = argc > 2 ? std::clamp(std::atoi(argv[2]), 0, 31) : 20;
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
  std::printf("frame cap: %s, %d bots, %.0f s per measurement; processor seconds per wall second\n",
              map.filename().c_str(), bots, seconds);
  std::printf("%-28s | %14s | %8s\n", "frame_limit", "team screen", "in game");
  struct run {
    int limit;
    const char* name;
  };
  for (const run& r : {run{-1, "-1 (monitor, the default)"}, run{0, "0 (no limit)"}}) {
    const figures f = measure(server, r.limit, seconds);
    std::printf("%-28s | %14.2f | %8.2f\n", r.name, f.selection, f.game);
  }
  server.stop();
  return 0;
}
