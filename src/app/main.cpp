#include "app/main.h"


#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <thread>

#include "app/display.h"
#include "app/folders.h"
#include "app/frame_log.h"
#include "app/hooks.h"
#include "app/replay.h"
#include "app/input.h"
#include "app/screenshot.h"
#include "app/window.h"
#include "base/file.h"
#include "base/lifecycle.h"
#include "base/log.h"
#include "base/paths.h"
#include "browser/browser.h"
#include "browser/http.h"
#include "browser/ping.h"
#include "config/config.h"
#include "game/block_edit.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/collapse.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/simulation.h"
#include "hud/chat.h"
#include "net/map_download.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "hud/menu.h"
#include "hud/ui.h"
#include "map/map.h"
#include "net/demo.h"
#include "net/network.h"
#include "render/chunk.h"
#include "render/font.h"
#include "render/model.h"
#include "render/pass.h"
#include "game/weapons.h"
#include "render/stats.h"
#include "render/tesselator.h"
#include "render/texture.h"
#include "sound/sound.h"

frame_clock main_clock;
float frame_start = 0.0f;
double frame_time = 0.0;
int fps = 0;

namespace {

// The window clock at the start of the current frame at full precision, for the frame cap
// (frame_start is a float: after an hour its steps are a quarter of a millisecond).
double main_frame_began = 0;

// Set by SIGINT/SIGTERM: the frame loop ends as if the window had been closed.
volatile std::sig_atomic_t main_stop_requested = 0;
// What main_run returns once the frame loop ended.
int main_exit_status = 0;

void main_on_signal(int) { main_stop_requested = 1; }

// Builds the empty start-up map while the window opens; main_init waits for it.
std::thread main_map_builder;

std::array<uint8_t, 3> main_team_colour(int team) { return session_map.teams[size_t(team & 1)].color; }

void main_gl_defaults() { pass_defaults(); }

// Set while textures the first screen does not draw are still to be made; frames after the
// first make them within a budget, and the first frame that renders the world makes the rest.
bool main_textures_pending = false;

// Opens the sound device and loads the effects on a worker thread: after the first frame is
// presented, or (waiting for it) before a command-line game starts.
bool main_sound_pending = true;
void main_start_sound(bool wait) {
  if (!main_sound_pending) return;
  sound_init_start();
  main_sound_pending = !sound_init_finish(wait);
  if (!main_sound_pending) frame_log_event("sound");
}

// A test and headless aid beside the selection screens: join the team given by --join-team N
// (0, 1, or -1 spectator) once the state data arrived, closing the selection screen, and look
// from the follow or free camera (--view follow|free) once spawned.
struct main_autojoin_record {
  bool pending = false;
  int8_t team = 0;
  int view = 0;  // 0 first person, 2 free, 3 follow
  bool state_ready = false;  // the first map's state data arrived
  bool joined = false;
};
main_autojoin_record main_autojoin;

void main_autojoin_state_ready() { main_autojoin.state_ready = true; }

// Sends the join once the state data is in, then switches the camera once the spawn came.
void main_autojoin_step() {
  if (!main_autojoin.pending || !network_session.connected) return;
  if (!main_autojoin.joined && main_autojoin.state_ready && map_download.loading == 0) {
    main_autojoin.joined = true;
    sends_join(main_autojoin.team, WEAPON_RIFLE);
    hud_connection.selection_screen = selection_view::none;
    log_info("Joining team %i", int(main_autojoin.team));
  }
  if (main_autojoin.joined && network_session.in_game && session_map.camera.mode == camera_view::first_person && main_autojoin.view != 0) {
    if (main_autojoin.view == 2) session_map.camera.position = player_local().eye_position + glm::vec3(-6.0f, 4.0f, 0.0f);
    session_map.camera.follow_target = session_map.local_player_id;
    session_map.camera.mode = static_cast<camera_view>(main_autojoin.view);
    main_autojoin.pending = false;
  }
}

// Takes the switches out of the arguments, leaving the program name and the address.
// Returns the demo to replay, or none.
const char* main_read_switches(int& argc, char** argv) {
  const char* replay_path = nullptr;
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--record") == 0) {
      demo_record_always = true;
    } else if (std::strcmp(argv[i], "--replay") == 0 && i + 1 < argc) {
      // Named from where the program was started, which an installed game has left.
      static std::string replay_file;
      replay_file = paths_from_start(argv[++i]);
      replay_path = replay_file.c_str();
    } else if (std::strcmp(argv[i], "--join-team") == 0 && i + 1 < argc) {
      const int team = std::atoi(argv[++i]);
      main_autojoin.pending = true;
      main_autojoin.team = int8_t(team == 0 || team == 1 ? team : -1);
    } else if (std::strcmp(argv[i], "--view") == 0 && i + 1 < argc) {
      const char* view = argv[++i];
      main_autojoin.view = std::strcmp(view, "free") == 0 ? 2 : std::strcmp(view, "follow") == 0 ? 3 : 0;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return replay_path;
}

// Ends the program from its start-up steps, once the workers are stopped (see lifecycle_stop).
[[noreturn]] void main_exit(int status) {
  lifecycle_stop();
  std::exit(status);
}

// The command line's server, until its connect (run by the frame loop like the browser's) ends.
std::string main_command_line_address;

// The end of the command line's connect: logged; a failure ends the program with status 1, a
// cancel leaves the player in the browser, success has made the game view active.
void main_follow_command_line(network_connect_state state) {
  if (main_command_line_address.empty() || state == network_connect_state::connecting) return;
  if (state == network_connect_state::connected) {
    log_info("Connection to %s successful", main_command_line_address.c_str());
  } else if (state == network_connect_state::failed) {
    log_error("Error: Connection failed (use --help for instructions)");
    main_exit_status = 1;
    main_stop_requested = 1;
  }
  main_command_line_address.clear();
}

// Marks each change of the connect in the frame-time log, and follows the command line's.
void main_follow_connect() {
  static network_connect_state last = network_connect_state::none;
  const network_connect_state now = network_connect_status();
  if (now == last) return;
  last = now;
  static constexpr const char* names[] = {"connect cancelled", "connecting", "connected", "connect failed"};
  frame_log_event(names[static_cast<int>(now)]);
  main_follow_command_line(now);
}

void main_command_line(int argc, char** argv) {
  const char* replay_path = main_read_switches(argc, argv);
  if (replay_path || (argc >= 2 && std::strcmp(argv[1], "--help") != 0)) {
    // The first frame will be a game frame, which needs every image: they decode while the
    // connection is made.
    if (main_textures_pending) texture_start_rest();
    main_start_sound(true);
  }
  if (replay_path) {
    if (!replay_start(replay_path)) main_exit(1);
    hud_change(&hud_ingame);
    return;
  }
  if (argc < 2) return;
  if (std::strcmp(argv[1], "--help") == 0) {
    log_info("Usage: client                     [server browser]");
    log_info("       client -zim://<ip>:<port>  [custom address]");
    log_info("       client zim://<ip>:<port>   [a server link, as the desktop passes it]");
    log_info("       --record                   records every session to demos/");
    log_info("       --replay <file>            replays a recorded demo");
    log_info("       --join-team <0|1|-1>       joins that team once the map is in");
    log_info("       --view <follow|free>       with --join-team: the camera after the spawn");
    folders_log_in_use();
    main_exit(0);
  }
  // The address follows a leading dash, or is the whole argument (a zim:// link as the desktop
  // passes it).
  const char* address = argv[1][0] == '-' ? argv[1] + 1 : argv[1];
  if (!network_connect_start(address)) {
    log_error("Error: Connection failed (use --help for instructions)");
    main_exit(1);
  }
  main_command_line_address = address;
}

// One frame's simulation: fixed ticks, each at the moment it stands for and after the screen has
// handed over the local command, then steps of at most one tick.
void main_simulate(float dt) {
  const frame_clock::advance_result advance = main_clock.advance(dt);
  for (int i = 0; i < advance.ticks; i++) {
    const float moment = float(advance.tick_time(double(frame_start), i));
    const game_clock_moment held(moment);  // the screen's command and the tick read the tick's moment
    if (hud_active->tick) hud_active->tick();
    simulation_tick(moment);
  }
  for (int i = 0; i < advance.steps; i++) {
    physics_smooth_orientations(float(advance.step));
    camera_update(float(advance.step));
    effects_update(float(advance.step));
    debris_arrive();
    debris_update(float(advance.step));
  }
}

sound_listener main_listener() { return {session_map.camera.position, session_map.camera.velocity, camera_direction()}; }

void main_poll_gamepad() {
  if (!gamepad_present || !glfwJoystickIsGamepad(gamepad_id)) return;
  GLFWgamepadstate now{};
  if (window_read_gamepad(now)) gamepad_apply(now);
  gamepad_previous = now;
}

void main_cap_frame_rate() {
  const int rate = main_frame_cap_rate(settings.vsync, settings.frame_limit, hud_active->render_world, window_refresh_rate());
  const timespec wait = main_frame_cap_wait(rate, float(glfwGetTime() - main_frame_began));
  main_sleep_precisely(double(wait.tv_sec) + double(wait.tv_nsec) * 1e-9);
}

// The last frame's network time (for the frame-time log) and whether a frame was presented yet.
double main_network_ms = 0;
// The last frame's composition and buffer swap, for the frame-time log.
double main_draw_ms = 0, main_swap_ms = 0;
bool main_first_frame = true;
// The last drawn frame: when, and which HUD it showed.
double main_last_drawn = -1e9;
const hud* main_drawn_hud = nullptr;

main_menu_pass main_menu_state(bool screen_changing) {
  main_menu_pass pass;
  pass.now = glfwGetTime();
  pass.last_event = input_last_event;
  pass.last_drawn = main_last_drawn;
  pass.screen_changing = screen_changing;
  pass.text_focus = ui_text_focus(hud_active->ui_context);
  pass.switched = hud_active != main_drawn_hud;
  return pass;
}

void main_network_pass() {
  const double network_start = glfwGetTime();
  if (replay_active()) {
    replay_update(frame_time);
  } else {
    network_update();
    main_follow_connect();
    main_autojoin_step();
  }
  main_network_ms = (glfwGetTime() - network_start) * 1e3;
  chunk_queue_dirty();
}

constexpr double main_texture_budget_seconds = 0.003;

// Work the first frame does not need, one piece a frame once it is presented: the remaining
// images begin to decode, the sound device begins to open, and last (no thread can be created
// while it runs) the HTTP library loads; later frames take the sound device once it is open.
void main_after_first_frame() {
  static int step = 0;
  switch (step++) {
    case 0:
      if (main_textures_pending) texture_start_rest();
      break;
    case 1: main_start_sound(false); break;
    case 2:
      http_preload();
      frame_log_event("http library loading");
      break;
    default: main_start_sound(false); break;
  }
}

// Makes the textures still to be made: within the budget, or all of them.
void main_load_textures(bool all) {
  if (!main_textures_pending) return;
  if (all) texture_finish();
  main_textures_pending = !(all || texture_load_some(main_texture_budget_seconds));
  if (!main_textures_pending) frame_log_event("textures done");
}

// The start-up work left after the first frame, a bounded piece per pass of the loop.
void main_start_up_steps() {
  if (main_first_frame) return;
  main_after_first_frame();
  main_load_textures(false);
}

// A menu pass that draws nothing: the connection and the screen's fetches still advance, and the
// loop sleeps until an event (which wakes it at once) or main_idle_wait.
void main_idle_pass() {
  frame_start = float(glfwGetTime());
  main_network_pass();
  glfwWaitEventsTimeout(main_idle_wait);
  main_poll_gamepad();
  screenshot_poll();
  main_start_up_steps();
}

void main_loop() {
  while (!glfwWindowShouldClose(window) && !main_stop_requested) main_frame();
  frame_log_close();
}

// ---- The program's life: every module's component, once, in start-up order ----

// The empty start-up map, built while the window opened (or now).
void main_start_map() {
  if (main_map_builder.joinable())
    main_map_builder.join();
  else
    map_init();
}

// What the lower layers ask of the program: the clipboard, the frame rate, team colours, and
// the models made again when the settings are saved.
void main_register_hooks() {
  hud_hooks.clipboard = input_clipboard_text;
  hud_hooks.fps = [] { return fps; };
  render_hooks.kv6_team_colour = main_team_colour;
  config_hooks.on_save = kv6_release_all;
}

void main_start_textures() {
  texture_init_first_screen();
  main_textures_pending = true;
}

void main_show_browser() {
  hooks_register_screens();
  hud_change(&hud_serverlist);
}

// The end of a connection, whichever way: back to the server browser (unless it shows already, a
// recorded game is watched or the program ends), with the server's reason as the notice.
void main_on_disconnect() {
  if (lifecycle_ending() || replay_active()) return;
  if (hud_active != &hud_serverlist) hud_change(&hud_serverlist);
  if (!network_end_reason.empty()) notice_show(network_end_reason, color_red, 10);
}

void main_end_sound() {
  if (sound_enabled) sound_shutdown();
}

// A start-up step of the frame-time log, as a component of its own.
template <const char* Step>
void main_mark() {
  frame_log_event(Step);
}
constexpr char main_mark_map[] = "map ready", main_mark_fonts[] = "fonts", main_mark_network[] = "network",
               main_mark_models[] = "models", main_mark_textures[] = "textures", main_mark_screens[] = "screens",
               main_mark_map_start[] = "map start", main_mark_map_loaded[] = "map loaded";

const lifecycle_component main_component_list[] = {
    {.name = "window", .start = main_gl_defaults, .end = window_close},
    {.name = "", .map_start = main_mark<main_mark_map_start>, .map_loaded = main_mark<main_mark_map_loaded>},
    {.name = "http library", .start = http_defer_load, .stop = http_wait_load},
    {.name = "map", .start = main_start_map, .stop = map_release_wait},
    {.name = "tesselator", .start = tesselator_init},
    {.name = "collapse", .start = collapse_init, .stop = collapse_stop_worker, .map_loaded = collapse_clear},
    {.name = "", .start = main_mark<main_mark_map>},
    {.name = "fonts", .start = font_init},
    {.name = "", .start = main_mark<main_mark_fonts>},
    {.name = "program hooks", .start = main_register_hooks},
    {.name = "players", .start = player_start},
    {.name = "network", .start = [] { network_init(); }, .stop = network_stop, .end = [] { network_disconnect(); }},
    session_component,
    {.name = "pings", .start = [] { ping_init(); }, .stop = ping_stop},
    {.name = "", .start = main_mark<main_mark_network>},
    {.name = "models", .start = kv6_init},
    {.name = "", .start = main_mark<main_mark_models>},
    {.name = "textures", .start = main_start_textures},
    {.name = "", .start = main_mark<main_mark_textures>},
    {.name = "ui kit", .start = ui_init, .end = ui_shutdown},
    {.name = "menus", .start = menu_init},
    {.name = "browser", .start = browser_init},
    {.name = "screens", .start = main_show_browser},
    {.name = "", .start = main_mark<main_mark_screens>},
    {.name = "chunks", .start = chunk_init, .stop = chunk_stop_workers, .map_loaded = chunk_rebuild_all},
    {.name = "effects", .start = effects_init},
    {.name = "weapons", .start = weapons_init},
    hud_component,
    {.name = "sound", .end = main_end_sound},
    {.name = "join switch", .state_ready = main_autojoin_state_ready},
    {.name = "leaving", .disconnect = main_on_disconnect},
    {.name = "screenshots", .stop = screenshot_finish},
};

}  // namespace

frame_clock::advance_result frame_clock::advance(float dt) {
  advance_result result;
  tick_accumulator += dt;
  step_accumulator += dt;
  while (tick_accumulator >= main_tick_length) {
    tick_accumulator -= main_tick_length;
    result.ticks++;
  }
  if (result.ticks > 0) result.first_tick_lag = tick_accumulator + (result.ticks - 1) * main_tick_length;
  result.step = std::min(double(dt), main_tick_length);
  if (result.step > 0) {
    while (step_accumulator >= result.step) {
      step_accumulator -= result.step;
      result.steps++;
    }
  }
  return result;
}

bool main_pass_draws(bool render_world, const main_menu_pass& pass) {
  if (render_world || pass.switched || pass.screen_changing || pass.text_focus) return true;
  return pass.now - pass.last_event < main_menu_linger || pass.now - pass.last_drawn >= main_menu_heartbeat;
}

void main_frame() {
  const bool screen_changing = hud_active->update && hud_active->update();
  if (!main_pass_draws(hud_active->render_world, main_menu_state(screen_changing))) {
    main_idle_pass();
    return;
  }
  const float now = float(glfwGetTime());
  const float dt = now - frame_start;
  main_frame_began = glfwGetTime();
  frame_start = float(main_frame_began);
  frame_time = dt;
  frame_log_frame(double(frame_start), {double(dt) * 1e3, main_network_ms, render_stats.chunk_upload_seconds * 1e3, main_draw_ms,
                                        main_swap_ms});
  command_local.chat_open = hud_connection.chat_mode != chat_view::closed;  // an open chat line takes the movement keys
  if (hud_active->render_world) {
    main_load_textures(true);  // a game frame draws with every texture and plays every sound
    main_start_sound(true);
    main_simulate(dt);
  }
  const double draw_start = glfwGetTime();
  display_frame();
  main_draw_ms = (glfwGetTime() - draw_start) * 1e3;
  if (main_first_frame) frame_log_event("first frame drawn");
  if (sound_enabled) sound_update(main_listener());
  main_network_pass();
  chunk_follow_fog_setting();
  const double swap_start = glfwGetTime();
  window_swap_buffers();
  main_swap_ms = (glfwGetTime() - swap_start) * 1e3;
  main_last_drawn = glfwGetTime();
  main_drawn_hud = hud_active;
  if (main_first_frame) frame_log_event("first frame");
  main_first_frame = false;
  glfwPollEvents();
  main_poll_gamepad();
  screenshot_poll();
  main_start_up_steps();
  main_cap_frame_rate();
  if (dt > 0) fps = int(1.0f / dt);
}

int main_frame_cap_rate(int vsync, int frame_limit, bool render_world, int refresh_rate) {
  // A display that does not say its rate (a virtual X server says 0) gets the rate every
  // display shows: at 120 the default held nothing back on a software renderer.
  const int monitor = refresh_rate > 0 ? refresh_rate : 60;
  if (vsync > 1) return vsync;
  if (frame_limit > 0) return frame_limit;
  // A swap interval of one waits for the monitor only where the display does (a virtual X server
  // does not, nor a driver told to ignore it): there a ceiling a tenth above the monitor's rate
  // holds the loop, and where the swap waits it never delays a frame past the next refresh.
  const int ceiling = vsync == 1 ? monitor + monitor / 10 : monitor;
  if (frame_limit < 0 || !render_world) return ceiling;
  return 0;
}

void main_sleep_precisely(double seconds) {
  if (!(seconds > 0)) return;
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double whole = std::floor(seconds);
  end.tv_sec += time_t(whole);
  end.tv_nsec += long((seconds - whole) * 1e9);
  if (end.tv_nsec >= 1000000000L) end.tv_sec++, end.tv_nsec -= 1000000000L;
  // To a moment, not for a time: a signal that wakes it early resumes toward the same end.
  // Bounded: each pass either ends the sleep or was interrupted by a signal.
  for (int i = 0; i < 1000 && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR; i++) {
  }
}

timespec main_frame_cap_wait(int rate, float spent) {
  timespec wait{};
  if (rate <= 1) return wait;
  const float target = 1.0f / float(rate);
  if (target <= spent) return wait;
  const float rest = target - spent;
  wait.tv_sec = time_t(rest);
  wait.tv_nsec = long((rest - float(wait.tv_sec)) * 1e9f);
  return wait;
}

std::span<const lifecycle_component> main_components() { return main_component_list; }

void main_init() {
  lifecycle_use(main_components());
  lifecycle_start();
}

void main_shutdown() { lifecycle_end(); }

int main_run(int argc, char** argv) {
  frame_log_open();
  frame_log_event("start");
  std::signal(SIGINT, main_on_signal);
  std::signal(SIGTERM, main_on_signal);
  // A fatal exit stops the threads of the program's list first (see lifecycle_stop).
  lifecycle_use(main_components());
  base_hooks.fatal_before_exit = lifecycle_stop;
  settings_reset();
  if (!folders_start()) return 1;
  std::srand(unsigned(std::time(nullptr)));
  log_info("Game started!");
  config_load(paths.config_file);
  frame_log_event("config");
  // The first screen's images and the sounds decode while the window and its context are made.
  texture_prefetch_first_screen();
  sound_prefetch();
  main_map_builder = std::thread(map_init);

  const window_options options{settings.xres, settings.yres, settings.fullscreen != 0, settings.multisamples};
  if (!window_open(options, input_callbacks())) {
    main_map_builder.join();
    return 1;
  }
  frame_log_event("window open");
  main_init();
  frame_log_event("started");
  std::atexit(main_shutdown);
  window_follow_vsync();
  main_command_line(argc, argv);
  main_loop();
  http_wait_load();
  return main_exit_status;
}
