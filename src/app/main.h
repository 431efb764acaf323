// Program entry: start-up, the frame loop and shutdown.
#pragma once

#include <ctime>
#include <span>

#include "base/lifecycle.h"

// Length of one physics tick in seconds.
inline constexpr double main_tick_length = 1.0 / 60.0;

// The simulation clock of the frame loop: time not yet consumed by the fixed physics
// ticks and by the per-frame steps of at most one tick length.
struct frame_clock {
  double tick_accumulator = 0.0;
  double step_accumulator = 0.0;

  // What one frame's time buys: `ticks` physics ticks, then `steps` steps of `step` seconds.
  // The ticks stand for moments one tick length apart, the last one `tick_accumulator` before the
  // frame's time: the first is `first_tick_lag` seconds before it.
  struct advance_result {
    int ticks = 0;
    int steps = 0;
    double step = 0.0;
    double first_tick_lag = 0.0;

    // The moment tick `i` stands for, in a frame at time `now`.
    double tick_time(double now, int i) const { return now - first_tick_lag + i * main_tick_length; }
  };

  // Adds a frame time of dt seconds and consumes whole ticks and steps from it.
  advance_result advance(float dt);
};

// Frames per second the loop is held to, 0 for none: `vsync` when it is above 1; else a positive
// `frame_limit`; with frame_limit config_frame_limit_monitor the monitor's `refresh_rate` (or 60 when
// that is unknown, 0), a tenth above it with the swap interval (vsync 1), which waits for the monitor
// on most displays but not on all; with frame_limit 0, the same on a screen where nothing moves (a
// HUD that does not render the world) and none in game.
int main_frame_cap_rate(int vsync, int frame_limit, bool render_world, int refresh_rate);

// Sleeps `seconds` precisely without holding a processor: the system's high-resolution sleep to
// the moment `seconds` ahead (it wakes within a fraction of a millisecond of it).
void main_sleep_precisely(double seconds);

// How long the frame loop sleeps after a frame that took `spent` seconds: the rest of
// 1/rate when a cap rate above 1 holds, else nothing.
timespec main_frame_cap_wait(int rate, float spent);

// What a pass of the frame loop on a menu knows when it decides whether to draw.
struct main_menu_pass {
  double now = 0;                // window clock
  double last_event = -1e9;      // the last input or window event
  double last_drawn = -1e9;      // the last drawn frame
  bool screen_changing = false;  // the HUD's update slot said its screen changes on its own
  bool text_focus = false;       // a text field has the keyboard
  bool switched = false;         // another HUD is active than at the last drawn frame
};

// A menu is drawn again this long after the last event (hover, tooltips and the kit's own
// state settle within it), and at least this often when nothing happens.
inline constexpr double main_menu_linger = 1.0;
inline constexpr double main_menu_heartbeat = 1.0;
// Longest sleep of a menu pass that draws nothing: how late a ping or a fetch that ends shows.
inline constexpr double main_idle_wait = 0.05;

// Whether a pass draws a frame: always while the world is shown; on a menu only while it can look
// different (see main_menu_pass), so a screen where nothing moves costs next to nothing.
bool main_pass_draws(bool render_world, const main_menu_pass& pass);

// The clock of the running program; advances only while the active HUD renders the world.
extern frame_clock main_clock;
// Time at the start of the current frame; 0 before the first frame.
extern float frame_start;
// Duration of the previous frame.
extern double frame_time;
// int(1 / dt) of the last frame, shown by the HUD.
extern int fps;

// Runs the whole program with the process's arguments; returns its exit status.
int main_run(int argc, char** argv);

// One pass of the frame loop: simulation, drawing, sound, network, present, events, frame cap;
// on a menu where nothing changes only the network, the screen's update and a wait for events.
void main_frame();

// The program's lifecycle list: every module's component, once, in start-up order (the end
// goes through it backwards). Tests that run parts of the program use it too.
std::span<const lifecycle_component> main_components();

// Makes main_components the list and starts every component in order; called once after the
// window exists.
void main_init();

// Exit handler: the end of every component in reverse order (threads stopped, the server left,
// the UI kit's contexts destroyed, the window closed).
void main_shutdown();
