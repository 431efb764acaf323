/*
 * Answers with the held moment while a game_clock_moment lives, else with whatever source is
 * installed. Each moment saves the state it replaces and restores it on destruction, so nested
 * moments must end in reverse order of creation.
 */
#include "game/game_clock.h"

#include <GLFW/glfw3.h>

namespace {

float game_clock_window() { return float(glfwGetTime()); }

struct game_clock_state {
  float (*source)() = game_clock_window;
  bool held = false;  // a moment is held
  float moment = 0;
};
game_clock_state game_clock;

}  // namespace

float game_clock_now() { return game_clock.held ? game_clock.moment : game_clock.source(); }

void game_clock_source(float (*source)()) { game_clock.source = source ? source : game_clock_window; }

game_clock_moment::game_clock_moment(float now) : held_before_(game_clock.held), before_(game_clock.moment) {
  game_clock.held = true;
  game_clock.moment = now;
}

game_clock_moment::~game_clock_moment() {
  game_clock.held = held_before_;
  game_clock.moment = before_;
}
