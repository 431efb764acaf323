// The game's one clock: the moment in seconds that every rule, time stamp, effect and figure of the game reads.
#pragma once

// The game's time now: the moment a running tick stands for, else the clock's source (the window
// clock, or the one a test installed).
float game_clock_now();

// Installs the clock's source; tests install their own, nullptr restores the window clock.
void game_clock_source(float (*source)());

// While it lives, the game's time is `now` (a fixed tick holds the moment it stands for, so
// everything the tick reads and stamps agrees with it); the previous time comes back at its end.
class game_clock_moment {
 public:
  explicit game_clock_moment(float now);
  ~game_clock_moment();
  game_clock_moment(const game_clock_moment&) = delete;
  game_clock_moment& operator=(const game_clock_moment&) = delete;

 private:
  bool held_before_;
  float before_;
};
