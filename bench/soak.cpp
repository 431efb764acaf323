// A long session of the real client: the stand-in server (in this process, 31 walking and shooting
// bots) with the client program joined for a given time; every minute a bot's block edits (craters,
// towers, towers cut loose so they fall) arrive, every five minutes the server starts its map over
// and the client joins again with the keys a player would press. Prints, per minute, the client's
// resident memory, processor use and frame times (from its frame-time log), then the figures
// against the goals: resident memory growing under 5 % after the first map, no frame over 50 ms
// outside map arrivals.
//   tools/sandbox --display -- build/bench_soak [minutes (30)] [map.vxl] [seconds between maps (300)]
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
#include "base/log.h"
#include "child_process.h"
#include "net/packet.h"
#include "server.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

constexpr double sample_interval_s = 10;
constexpr double edit_interval_s = 60;
constexpr double arrival_tail_s = 5;  // after the join that follows a map start, still counted as its arrival
constexpr double long_frame_ms = 50;

// Resident memory (kB) and processor seconds (user and system) of a process.
struct usage {
  long rss_kb = 0;
  double cpu_s = 0;
};

usage read_usage(pid_t pid) {
  usage u;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kb = std::atol(line.c_str() + 6);
  u.cpu_s = bench_cpu_seconds(pid);
  return u;
}

// How many times the client (server slot `slot`) has sent its join (the player info packet).
int joins_of(const GameServer& server, int slot) {
  const std::vector<ServerEvent> events = server.events();
  return int(std::count_if(events.begin(), events.end(), [slot](const ServerEvent& e) {
    return e.kind == ServerEvent::PACKET && e.player == slot && !e.bytes.empty() && e.bytes[0] == PACKET_PLAYER_INFO;
  }));
}

int edits_of(const GameServer& server, int slot) {
  const std::vector<ServerEvent> events = server.events();
  return int(std::count_if(events.begin(), events.end(), [slot](const ServerEvent& e) {
    return e.kind == ServerEvent::PACKET && e.player == slot && !e.bytes.empty() && e.bytes[0] == PACKET_BLOCK_EDIT;
  }));
}

// The map z (0 top, 63 bottom) of the highest solid block of column (x, y).
int32_t top_of(const GameServer& server, int32_t x, int32_t y) {
  for (int32_t z = 0; z < 63; ++z)
    if (server.block_solid(x, y, z)) return z;
  return 63;
}

// One round of a bot's block edits, seeded by the round: 60 grenade craters, up to 20 towers of 8
// blocks, and up to 20 more whose foot is then dug away so the rest falls. The server's own copy of
// the map is left as it is: the next map start sends it unchanged.
int send_edits(GameServer& server, uint8_t bot, int round) {
  uint32_t seed = 2166136261u ^ uint32_t(round) * 16777619u;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 8) % range);
  };
  int sent = 0;
  auto send = [&](const auto& packet) {
    server.send_raw(-1, packet_frame(packet));
    ++sent;
  };
  // Craters where there is ground to blow away (water columns keep only their bottom layers).
  for (int i = 0, craters = 0; i < 600 && craters < 60; ++i) {
    const int32_t x = 8 + next(496), y = 8 + next(496), top = top_of(server, x, y);
    if (top > 60) continue;
    send(PacketBlockEdit{bot, 3, x, y, top});
    ++craters;
  }
  for (int i = 0; i < 40; ++i) {
    const int32_t x = 8 + next(496), y = 8 + next(496), top = top_of(server, x, y);
    if (top < 10) continue;
    send(PacketBlockLine{bot, x, y, top - 1, x, y, top - 8});
    if (i % 2 == 1) send(PacketBlockEdit{bot, 1, x, y, top - 1});
  }
  return sent;
}

// The keys a player presses on the team and weapon selection screens: the first team, the rifle.
void press_join_keys(const std::string& window) {
  const std::string command = "timeout 10 xdotool windowfocus --sync " + window +
                              " key --delay 300 1 1 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::printf("  (xdotool could not type the join keys)\n");
}

// Looks at the ground and digs with the spade for two seconds, then looks up again and takes the
// gun: the player's own edits, through the server.
void dig(const std::string& window) {
  const std::string command = "timeout 10 xdotool windowfocus --sync " + window +
                              " key 1 mousemove_relative -- 0 300 mousedown 1 sleep 2 mouseup 1"
                              " mousemove_relative -- 0 -300 key 3 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::printf("  (xdotool could not dig)\n");
}

struct minute_row {
  double rss_mb = 0, cpu_percent = 0, mean_ms = 0, worst_ms = 0, load = 0;
  long frames = 0, long_frames = 0, long_outside = 0;
  bool arrival = false;
};

// A stretch of monotonic time; `to` 0 while it is still open.
struct interval {
  double from, to;
};

bool inside(const std::vector<interval>& spans, double t) {
  return std::any_of(spans.begin(), spans.end(),
                     [t](const interval& s) { return t >= s.from && (s.to == 0 || t <= s.to); });
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 30.0;
  const fs::path binary_dir = fs::path(COBALITE_GAME_DIR).parent_path();
  const fs::path map = argc > 2 ? fs::path(argv[2]) : binary_dir / "maps" / "generated.vxl";
  const double map_interval_s = argc > 3 ? std::max(30.0, std::atof(argv[3])) : 300.0;
  const fs::path client = fs::path(COBALITE_GAME_DIR) / "cobalite";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the table grows while the run goes on

  log_level = LOG_LEVEL_WARN;  // the server's own notes would bury the table
  ServerOptions options;
  options.port = 0;
  options.map_path = map.string();
  options.bots = 31;
  options.motion_rate = 20;
  options.bot_shot_interval = 3.0;
  GameServer server;
  if (!server.open(options)) return 1;
  server.start();

  const fs::path dir = bench_game_folder(COBALITE_GAME_DIR, "cobalite-soak");
  const fs::path log_path = dir / "frames.log";
  const child_environment env{{"ALSOFT_DRIVERS", "null"}, {"COBALITE_FRAME_LOG", log_path.c_str()}};
  const double t0 = bench_monotonic_seconds();
  const pid_t pid = child_start(dir, client.string(),
                                {"-zim://127.0.0.1:" + std::to_string(server.port()), "--join-team", "0"}, "out.txt", env);
  const std::optional<ServerEvent> connected =
      server.wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, 30);
  if (!connected) {
    std::printf("the client did not connect\n");
    bench_stop_client(pid);
    return 1;
  }
  const int slot = connected->player;
  const uint8_t bot = slot == 0 ? 1 : 0;
  const std::string window = x_window_of(pid, "Cobalite");
  std::printf("soak: %s, 31 bots, %.0f minutes, map start every %.0f s, block edits every %.0f s (client slot %d)\n",
              map.filename().c_str(), minutes, map_interval_s, edit_interval_s, slot);

  std::vector<interval> arrivals{{t0, 0}};  // map arrivals: from the map start to a while after the join
  int joins_expected = 1, edits_sent = 0, edit_round = 0, maps = 1;
  double next_map = t0 + map_interval_s, next_edit = t0 + 30, next_sample = t0 + sample_interval_s;
  double next_row = t0 + 60;
  const double end = t0 + minutes * 60;
  bench_frame_reader reader(log_path);
  std::vector<bench_frame> all_frames;
  std::vector<minute_row> rows;
  std::vector<usage> samples;
  std::vector<double> sample_times;
  usage row_start = read_usage(pid);
  double row_start_t = t0, rss_before_second_map = 0, last_keys = t0;
  bool alive = true;

  std::printf("%6s | %8s | %6s | %7s | %8s | %8s | %-26s | %s\n", "minute", "RSS MB", "CPU %", "frames", "mean ms",
              "worst ms", "> 50 ms (outside arrivals)", "machine load");
  while (alive && bench_monotonic_seconds() < end) {
    bench_sleep_seconds(0.5);
    const double now = bench_monotonic_seconds();
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      alive = false;
      std::printf("the client ended after %.0f s\n", now - t0);
      break;
    }
    // The join that closes the current map arrival.
    if (arrivals.back().to == 0 && joins_of(server, slot) >= joins_expected) arrivals.back().to = now + arrival_tail_s;
    // Keys lost while the selection screen was not up yet are pressed again, every ten seconds.
    if (arrivals.back().to == 0 && now > last_keys + 10 && now > arrivals.back().from + 10 && !window.empty()) {
      press_join_keys(window);
      last_keys = now;
    }
    if (now >= next_map) {
      if (maps == 1) rss_before_second_map = read_usage(pid).rss_kb / 1024.0;
      server.restart_map(-1);
      arrivals.push_back({now, 0});
      ++joins_expected;
      ++maps;
      next_map += map_interval_s;
      bench_sleep_seconds(3);  // the map transfer, then the team screen
      if (!window.empty()) press_join_keys(window);
      last_keys = bench_monotonic_seconds();
    }
    if (now >= next_edit && arrivals.back().to != 0) {
      edits_sent += send_edits(server, bot, edit_round++);
      if (!window.empty()) dig(window);
      next_edit += edit_interval_s;
    }
    if (now >= next_sample) {
      samples.push_back(read_usage(pid));
      sample_times.push_back(now);
      next_sample += sample_interval_s;
    }
    const std::vector<bench_frame> fresh = reader.read_new();
    all_frames.insert(all_frames.end(), fresh.begin(), fresh.end());
    if (now >= next_row) {
      const usage u = read_usage(pid);
      minute_row row;
      row.rss_mb = u.rss_kb / 1024.0;
      row.cpu_percent = (u.cpu_s - row_start.cpu_s) / (now - row_start_t) * 100.0;
      double sum = 0;
      for (const bench_frame& f : all_frames) {
        if (f.at < row_start_t || f.at >= now) continue;
        ++row.frames;
        sum += f.ms;
        row.worst_ms = std::max(row.worst_ms, f.ms);
        if (f.ms > long_frame_ms) {
          ++row.long_frames;
          if (!inside(arrivals, f.at)) ++row.long_outside;
        }
      }
      row.mean_ms = row.frames ? sum / double(row.frames) : 0;
      row.load = bench_load_average();
      rows.push_back(row);
      const std::string long_frames = std::to_string(row.long_frames) + " (" + std::to_string(row.long_outside) + ")";
      std::printf("%6zu | %8.1f | %6.1f | %7ld | %8.2f | %8.1f | %-26s | %.1f\n", rows.size(), row.rss_mb,
                  row.cpu_percent, row.frames, row.mean_ms, row.worst_ms, long_frames.c_str(), row.load);
      row_start = u;
      row_start_t = now;
      next_row += 60;
    }
  }
  const usage last = alive ? read_usage(pid) : usage{};
  const int own_edits = edits_of(server, slot);
  if (alive) bench_stop_client(pid);
  server.stop();
  const std::vector<bench_frame> fresh = reader.read_new();
  all_frames.insert(all_frames.end(), fresh.begin(), fresh.end());

  // Long frames outside the arrivals (an arrival still open at the end counts as one).
  std::vector<bench_frame> outside;
  for (const bench_frame& f : all_frames)
    if (f.ms > long_frame_ms && !inside(arrivals, f.at)) outside.push_back(f);
  double peak_after_first = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (arrivals.size() > 1 && arrivals[1].to != 0 && sample_times[i] > arrivals[1].to)
      peak_after_first = std::max(peak_after_first, samples[i].rss_kb / 1024.0);
  const double final_mb = last.rss_kb / 1024.0;
  std::printf("maps: %d (joins seen %d of %d), block edits sent by a bot: %d, by the client: %d\n", maps,
              joins_of(server, slot), joins_expected, edits_sent, own_edits);
  std::printf("frames: %zu, over %.0f ms outside map arrivals: %zu", all_frames.size(), long_frame_ms, outside.size());
  std::sort(outside.begin(), outside.end(), [](const bench_frame& a, const bench_frame& b) { return a.ms > b.ms; });
  for (size_t i = 0; i < std::min<size_t>(outside.size(), 5); ++i)
    std::printf("%s%.1f ms at %.0f s", i == 0 ? " (longest: " : ", ", outside[i].ms, outside[i].at - t0);
  std::printf("%s\n", outside.empty() ? "" : ")");
  if (!outside.empty()) {
    const long network = std::count_if(outside.begin(), outside.end(), [](const bench_frame& f) { return f.network_ms > f.ms / 2; });
    const long upload = std::count_if(outside.begin(), outside.end(), [](const bench_frame& f) { return f.upload_ms > f.ms / 2; });
    std::printf("  of these, the network step took most of %ld, the chunk uploads most of %ld, neither (drawing, or "
                "waiting for a processor) %ld\n",
                network, upload, long(outside.size()) - network - upload);
  }
  if (rss_before_second_map > 0 && alive)
    std::printf("RSS: %.1f MB before the second map, %.1f MB at the end (%+.1f %%), peak after the second map %.1f MB\n",
                rss_before_second_map, final_mb, (final_mb / rss_before_second_map - 1) * 100.0, peak_after_first);
  std::printf("client CPU: %.1f %% of one core over the run; output and frame log in %s\n",
              alive ? last.cpu_s / (bench_monotonic_seconds() - t0) * 100.0 : 0.0, dir.c_str());
  return alive ? 0 : 1;
}
