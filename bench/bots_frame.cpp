// Frame time of the real frame loop (llvmpipe under tools/sandbox --display) on border_hallway,
// joined to the stand-in server, looking from the follow camera: with 31 walking bots (32
// players) against none. Prints its figures.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "app/input.h"
#include "app/main.h"
#include "app/window.h"
#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/session.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "net/map_download.h"
#include "net/network.h"
#include "server.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Mean and worst frame time in ms over `frames` frames, after the map's chunks had time to build.
bool measure(const std::string& map_path, int bots, double& mean_ms, double& worst_ms) {
  ServerOptions o;
  o.port = 0;
  o.map_path = map_path;
  o.bots = bots;
  o.motion_rate = 20;
  GameServer server;
  if (!server.open(o)) return false;
  server.start();
  if (!network_connect("zim://127.0.0.1:" + std::to_string(server.port()))) return false;
  hud_change(&hud_ingame);
  // The state data opens the team screen (the connection record starts with none open).
  if (!bench_frames_until([] { return hud_connection.selection_screen != selection_view::none && map_download.loading == 0; },
                          main_frame, 30)) return false;
  sends_join(0, WEAPON_RIFLE);
  if (!bench_frames_until([] { return network_session.in_game == 1; }, main_frame, 10)) return false;
  session_map.camera.follow_target = session_map.local_player_id;
  session_map.camera.mode = camera_view::follow;
  session_map.camera.yaw = 1.57075f;
  bench_frames_until([] { return false; }, main_frame, 8.0);  // chunks meshed and uploaded
  constexpr int frames = 300;
  double total = 0;
  worst_ms = 0;
  for (int i = 0; i < frames; i++) {
    const auto start = clock_type::now();
    main_frame();
    const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
    total += ms;
    worst_ms = std::max(worst_ms, ms);
  }
  mean_ms = total / frames;
  int present = 0;
  for (const player& p : session_map.players) present += p.present;
  std::printf("border_hallway, %2d bots (%2d players present): %7.2f ms mean, %7.2f ms worst frame\n", bots, present,
              mean_ms, worst_ms);
  network_disconnect();
  server.stop();
  return true;
}

}  // namespace

int main() {
  const std::string map_path = std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl";
  if (!std::filesystem::exists(map_path)) {
    std::printf("border_hallway.vxl not found\n");
    return 0;
  }
  std::filesystem::current_path(COBALITE_GAME_DIR);
  settings_reset();
  log_level = LOG_LEVEL_WARN;
  config_load("config.ini");
  settings.vsync = 0;
  if (!window_open(window_options{settings.xres, settings.yres, false, 0}, input_callbacks())) return 1;
  main_init();
  glfwSwapInterval(0);
  for (int bots : {0, 31, 0, 31}) {
    double mean = 0, worst = 0;
    if (!measure(map_path, bots, mean, worst)) {
      std::printf("could not play on the stand-in server with %d bots\n", bots);
      return 1;
    }
  }
  return 0;
}
