// How remote players move on the client over a slow, lossy link: the real frame loop (llvmpipe
// under tools/sandbox --display) joined to the stand-in server with eight walking bots, once
// directly on loopback and once through the relay (150 ± 50 ms, 5 % of the datagrams lost each
// way). Every frame it takes each bot's position as the client draws it (the simulated position
// plus what is left of the gap after a server correction) and measures how far it moved across
// the ground since the frame before: walking and sprinting players cover 8 to 10 blocks a second,
// so a step of half a block or more at over 20 blocks a second of game time is a jump a player
// would see. Game time is the ticks the frame ran (a frame after a slow one runs more of them:
// everything moves further, which is a hitch of the whole picture, not a jump of a player). The
// simulated position, which the client drew before it smoothed corrections, is counted beside it.
//   tools/sandbox --display -- build/bench_lossy_link [seconds of play (20)]
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_client.h"
#include "bench_clock.h"
#include "app/input.h"
#include "app/main.h"
#include "app/window.h"
#include "base/log.h"
#include "config/config.h"
#include "game/camera.h"
#include "game/game_hooks.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/session.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "net/map_download.h"
#include "net/network.h"
#include "relay.h"
#include "server.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double jump_step = 0.5, jump_speed = 20;

// The jumps of one point of the bots: the drawn one or the simulated one.
struct jump_figures {
  long jumps = 0, jumps_over_one = 0;
  double largest = 0;

  // A step across the ground in a frame of `dt` seconds of game time.
  void step(double length, double dt) {
    if (length < jump_step || length / dt < jump_speed) return;
    ++jumps;
    jumps_over_one += length >= 1.0;
    largest = std::max(largest, length);
  }
};

struct motion_figures {
  long frames = 0, steps = 0;
  double median_speed = 0, bot_seconds = 0;
  jump_figures drawn, simulated;
};

// A step of a player's point across the ground (y is up).
double ground_step(glm::vec3 from, glm::vec3 to) { return std::hypot(double(to.x - from.x), double(to.z - from.z)); }

// Ticks run so far: counted at the end of every tick, through the hook the grenade step uses.
long ticks_run = 0;
void (*grenades_after_tick)(float) = nullptr;
void count_tick(float now) {
  ++ticks_run;
  if (grenades_after_tick) grenades_after_tick(now);
}

motion_figures play(const std::string& map_path, bool lossy, double seconds, RelayCounts& counts) {
  motion_figures f;
  ServerOptions so;
  so.port = 0;
  so.map_path = map_path;
  so.bots = 8;
  so.motion_rate = 20;
  GameServer server;
  if (!server.open(so)) return f;
  server.start();
  RelayOptions ro;
  ro.server_port = server.port();
  Relay relay;
  std::string error;
  if (lossy && !relay.open(ro, error)) {
    std::printf("relay: %s\n", error.c_str());
    return f;
  }
  if (lossy) relay.start();
  const uint16_t port = lossy ? relay.port() : server.port();
  if (!network_connect("zim://127.0.0.1:" + std::to_string(port))) return f;
  hud_change(&hud_ingame);
  // The state data opens the team screen (the connection record starts with none open).
  if (!bench_frames_until([] { return hud_connection.selection_screen != selection_view::none && map_download.loading == 0; },
                          main_frame, 120)) return f;
  sends_join(0, WEAPON_RIFLE);
  if (!bench_frames_until([] { return network_session.in_game == 1; }, main_frame, 20)) return f;
  session_map.camera.follow_target = session_map.local_player_id;
  session_map.camera.mode = camera_view::follow;
  bench_frames_until([] { return false; }, main_frame, 3.0);  // chunks meshed, bots announced and walking

  std::vector<double> speeds;
  std::vector<glm::vec3> last(player_count), last_simulated(player_count);
  std::vector<bool> had(player_count, false);
  const auto end = clock_type::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (clock_type::now() < end) {
    const long ticks_before = ticks_run;
    main_frame();
    const double dt = double(std::max(1L, ticks_run - ticks_before)) * double(physics_tick_length);
    ++f.frames;
    for (int id = 0; id < player_count; ++id) {
      const player& p = session_map.players[size_t(id)];
      const bool counted = p.present && p.alive && id != session_map.local_player_id;
      const glm::vec3 drawn = player_drawn_position(p);
      if (counted && had[size_t(id)]) {
        const double step = ground_step(last[size_t(id)], drawn);
        speeds.push_back(step / dt);
        f.bot_seconds += dt;
        f.drawn.step(step, dt);
        f.simulated.step(ground_step(last_simulated[size_t(id)], p.position), dt);
      }
      had[size_t(id)] = counted;
      last[size_t(id)] = drawn;
      last_simulated[size_t(id)] = p.position;
    }
  }
  network_disconnect();
  if (lossy) {
    relay.stop();
    counts = relay.counts();
  }
  server.stop();
  std::sort(speeds.begin(), speeds.end());
  f.steps = long(speeds.size());
  if (!speeds.empty()) f.median_speed = speeds[speeds.size() / 2];
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 20.0;
  setenv("ALSOFT_DRIVERS", "null", 0);  // sound plays into nothing
  const std::string map_path = (std::filesystem::path(COBALITE_GAME_DIR).parent_path() / "maps" / "generated.vxl").string();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  settings_reset();
  log_level = LOG_LEVEL_WARN;
  config_load("config.ini");
  settings.vsync = 0;
  if (!window_open(window_options{settings.xres, settings.yres, false, 0}, input_callbacks())) return 1;
  main_init();
  grenades_after_tick = game_hooks.physics_grenade_step;
  game_hooks.physics_grenade_step = count_tick;
  std::printf("%-24s | %-9s | %6s | %6s | %12s | %15s | %12s | %s\n", "eight walking bots", "position", "frames", "fps",
              "median speed", "jumps a minute", "of 1+ block", "largest jump");
  for (bool lossy : {false, true}) {
    RelayCounts counts;
    const motion_figures f = play(map_path, lossy, seconds, counts);
    if (f.steps == 0) {
      std::printf("%s: could not play\n", lossy ? "through the relay" : "direct");
      main_shutdown();
      return 1;
    }
    // Per bot: the jumps of all bots over the seconds all bots were watched.
    const double minutes = f.bot_seconds / 60.0;
    for (const bool drawn : {true, false}) {
      const jump_figures& j = drawn ? f.drawn : f.simulated;
      std::printf("%-24s | %-9s | %6ld | %6.1f | %8.1f b/s | %9.1f a bot | %12.1f | %.2f blocks\n",
                  lossy ? "150 +- 50 ms, 5 % lost" : "direct on loopback", drawn ? "drawn" : "simulated", f.frames,
                  double(f.frames) / seconds, f.median_speed, double(j.jumps) / minutes, double(j.jumps_over_one) / minutes,
                  j.largest);
    }
    std::printf("  load average at the end: %.1f\n", bench_load_average());
    if (lossy)
      std::printf("  relay: %llu of %llu datagrams to the server dropped, %llu of %llu to the client\n",
                  (unsigned long long)counts.dropped[RELAY_TO_SERVER], (unsigned long long)counts.received[RELAY_TO_SERVER],
                  (unsigned long long)counts.dropped[RELAY_TO_CLIENT], (unsigned long long)counts.received[RELAY_TO_CLIENT]);
  }
  // The program's end stops the chunk workers, which would otherwise keep the exit waiting on
  // the channel they sleep in.
  main_shutdown();
  return 0;
}
