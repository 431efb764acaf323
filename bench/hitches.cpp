// Frame-time logs of the real client around the moments that used to make long frames: a map's
// arrival, an F5 screenshot, a grenade crater and sixty at once, the collapse of a 10,000-block
// structure and 31 bots joining. Per case the stand-in server (in this process) serves the map and the client program
// joins it from the command line; once the world has settled the case's moment comes a few times,
// and the frames from a second before each moment to a few seconds after it are the case's
// frames. Prints per case their median, the longest and how many are over max(2 x median, 20 ms),
// the median and longest main-thread processor time of a frame (on a loaded machine the frames
// are long mostly while the thread waits for the renderer's threads to be run), the machine's load,
// and what the longest frames spent where.
//   tools/sandbox --display -- build/bench_hitches [case ...] [--map FILE.vxl] [--perf]
// --perf records the client with `perf record -g -k mono` (times on the log's clock) into perf.data
// beside its frame-time log.
// Cases: arrival, screenshot, crater, craters, collapse, join (default: all of them).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench_client.h"
#include "bench_clock.h"
#include "child_process.h"
#include "net/packet.h"
#include "server.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

constexpr double rule_floor_ms = 20;
constexpr uint8_t edit_player = 31;  // the edits come from a player id nobody holds

// What a case's moments run against.
struct session {
  GameServer& server;
  std::string window;
  int slot = 0;
};

// One case: the bots the server starts with, how many moments, what one moment does, and how long
// its frames are counted after it.
struct hitch_case {
  const char* name;
  int bots;
  int moments;
  double tail_s;
  std::function<void(session&, int)> moment;
};

int joins_of(const GameServer& server, int slot) {
  const std::vector<ServerEvent> events = server.events();
  return int(std::count_if(events.begin(), events.end(), [slot](const ServerEvent& e) {
    return e.kind == ServerEvent::PACKET && e.player == slot && !e.bytes.empty() && e.bytes[0] == PACKET_PLAYER_INFO;
  }));
}

// The map z (0 top, 63 bottom) of the highest solid block of column (x, y).
int32_t top_of(const GameServer& server, int32_t x, int32_t y) {
  for (int32_t z = 0; z < 63; ++z)
    if (server.block_solid(x, y, z)) return z;
  return 63;
}

void send(GameServer& server, const auto& packet) { server.send_raw(-1, packet_frame(packet)); }

void xdotool(const session& s, const std::string& keys) {
  const std::string command = "timeout 10 xdotool windowfocus --sync " + s.window + " " + keys + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::printf("  (xdotool could not send: %s)\n", keys.c_str());
}

// A new map start; the client takes the map, then the keys of the team screen join it again.
void arrival(session& s, int) {
  const int joins = joins_of(s.server, s.slot);
  s.server.restart_map(-1);
  for (int tries = 0; tries < 10 && joins_of(s.server, s.slot) == joins; ++tries) {
    bench_sleep_seconds(1.5);
    if (joins_of(s.server, s.slot) == joins) xdotool(s, "key --delay 300 1 1");
  }
}

void screenshot(session& s, int) { xdotool(s, "key F5"); }

// A grenade's crater near the middle of the first team's spawn area.
void crater(session& s, int i) {
  const int32_t x = 80 + 8 * i, y = 250 + 4 * i;
  send(s.server, PacketBlockEdit{edit_player, 3, x, y, top_of(s.server, x, y)});
}

// Sixty craters at once over the first team's half, as a round of grenades leaves them.
void craters(session& s, int i) {
  for (int k = 0; k < 60; ++k) {
    const int32_t x = 40 + (k % 10) * 16 + 3 * i, y = 200 + (k / 10) * 20 + 2 * i;
    send(s.server, PacketBlockEdit{edit_player, 3, x, y, top_of(s.server, x, y)});
  }
}

// A wall of 100 x 4 x 25 blocks just north of the spawn area, held up three blocks above the
// ground by one pillar; the moment digs the pillar's foot away and the wall falls. The server's
// own map stays as it was (the wall is sent as lines), so every moment builds it anew.
void collapse(session& s, int) {
  constexpr int32_t x0 = 46, y0 = 300, width = 100, depth = 4, tall = 25, pillar_x = 96;
  int32_t ground = 63;
  for (int32_t y = y0; y < y0 + depth; ++y)
    for (int32_t x = x0; x < x0 + width; ++x) ground = std::min(ground, top_of(s.server, x, y));
  const int32_t bottom = ground - 4, top = bottom - tall + 1;
  if (top < 1) {
    std::printf("  (no room for the wall above the ground at map z %d)\n", ground);
    return;
  }
  const int32_t foot = top_of(s.server, pillar_x, y0) - 1;
  send(s.server, PacketBlockLine{edit_player, pillar_x, y0, foot, pillar_x, y0, bottom + 1});
  for (int32_t y = y0; y < y0 + depth; ++y)
    for (int32_t x = x0; x < x0 + width; ++x) send(s.server, PacketBlockLine{edit_player, x, y, bottom, x, y, top});
  bench_sleep_seconds(4);  // the wall meshed and drawn: the frames before the fall are its view
  send(s.server, PacketBlockEdit{edit_player, 1, pillar_x, y0, foot});
}

void join(session& s, int) { s.server.add_bots(31); }

const hitch_case cases[] = {
    {"arrival", 0, 3, 8, arrival},
    {"screenshot", 0, 4, 2, screenshot},
    {"crater", 0, 5, 2, crater},
    {"craters", 0, 3, 3, craters},
    {"collapse", 0, 3, 5, collapse},
    {"join", 0, 1, 6, join},
};

// The first child of process `pid` (perf's client), or `pid` when it has none.
pid_t child_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  return in >> child ? child : pid;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool run(const hitch_case& c, const fs::path& map, bool perf) {
  ServerOptions options;
  options.port = 0;
  options.map_path = map.string();
  options.bots = c.bots;
  options.motion_rate = 20;
  GameServer server;
  if (!server.open(options)) return false;
  server.start();
  const fs::path dir = bench_game_folder(COBALITE_GAME_DIR, std::string("cobalite-hitches-") + c.name);
  const fs::path log_path = dir / "frames.log";
  const child_environment env{{"ALSOFT_DRIVERS", "null"}, {"COBALITE_FRAME_LOG", log_path.c_str()}};
  const std::string client = (fs::path(COBALITE_GAME_DIR) / "cobalite").string();
  std::vector<std::string> args{"-zim://127.0.0.1:" + std::to_string(server.port()), "--join-team", "0"};
  if (perf) args.insert(args.begin(), {"record", "-F", "999", "-k", "mono", "-g", "-o", (dir / "perf.data").string(), "--", client});
  const pid_t pid = child_start(dir, perf ? "/usr/bin/perf" : client, args, "out.txt", env);
  const std::optional<ServerEvent> connected =
      server.wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, 30);
  session s{server, x_window_of(perf ? child_of(pid) : pid, "Cobalite"), connected ? connected->player : 0};
  bool joined = false;
  for (int i = 0; i < 300 && connected && !joined; ++i) {
    joined = joins_of(server, s.slot) > 0;
    bench_sleep_seconds(0.1);
  }
  if (!joined || s.window.empty()) {
    std::printf("%s: the client did not join (log in %s)\n", c.name, dir.c_str());
    bench_stop_client(pid);
    server.stop();
    return false;
  }
  bench_sleep_seconds(6);  // the first map's chunks meshed and uploaded
  struct span {
    double from, to;
  };
  std::vector<span> spans;
  double load = 0;
  for (int i = 0; i < c.moments; ++i) {
    const double from = bench_monotonic_seconds() - 1;
    c.moment(s, i);
    bench_sleep_seconds(c.tail_s);
    spans.push_back({from, bench_monotonic_seconds()});
    load = std::max(load, bench_load_average());
  }
  bench_stop_client(pid);
  server.stop();

  bench_frame_reader reader(log_path);
  std::vector<bench_frame> frames;
  for (const bench_frame& f : reader.read_new())
    if (std::any_of(spans.begin(), spans.end(), [&f](const span& w) { return f.at >= w.from && f.at <= w.to; }))
      frames.push_back(f);
  std::vector<double> ms, cpu;
  for (const bench_frame& f : frames) ms.push_back(f.ms), cpu.push_back(f.cpu_ms);
  const double mid = median(ms), limit = std::max(2 * mid, rule_floor_ms);
  const double cpu_max = cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end());
  std::vector<bench_frame> over;
  for (const bench_frame& f : frames)
    if (f.ms > limit) over.push_back(f);
  std::sort(frames.begin(), frames.end(), [](const bench_frame& a, const bench_frame& b) { return a.ms > b.ms; });
  std::printf("%-10s | %6zu | %7.2f | %7.1f | %5.1f | %5zu | %4.1f / %5.1f | %5.1f |", c.name, frames.size(), mid,
              frames.empty() ? 0.0 : frames[0].ms, limit, over.size(), median(cpu), cpu_max, load);
  for (size_t i = 0; i < std::min<size_t>(frames.size(), 4); ++i)
    std::printf(" %.0f (%.0f/%.0f/%.0f/%.0f/%.0f)", frames[i].ms, frames[i].network_ms, frames[i].upload_ms,
                frames[i].draw_ms, frames[i].swap_ms, frames[i].cpu_ms);
  std::printf("\n  log: %s\n", log_path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path binary_dir = fs::path(COBALITE_GAME_DIR).parent_path();
  fs::path map = binary_dir / "maps" / "generated.vxl";
  std::vector<std::string> wanted;
  bool perf = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--map") == 0 && i + 1 < argc)
      map = argv[++i];
    else if (std::strcmp(argv[i], "--perf") == 0)
      perf = true;
    else
      wanted.push_back(argv[i]);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  log_level = LOG_LEVEL_WARN;
  std::printf("%s, frames from 1 s before each moment to its end\n", map.filename().c_str());
  std::printf("%-10s | %6s | %7s | %7s | %5s | %5s | %-12s | %5s | longest frames ms (network/upload/draw/swap/processor ms)\n",
              "case", "frames", "median", "max", "rule", "over", "cpu med/max", "load");
  bool ok = true;
  for (const hitch_case& c : cases) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), c.name) == wanted.end()) continue;
    ok = run(c, map, perf) && ok;
  }
  return ok ? 0 : 1;
}
