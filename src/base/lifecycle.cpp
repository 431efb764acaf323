/*
 * Keeps the component list and calls one chosen slot, or several, on each component. Start-up, map
 * and disconnect events walk forwards, stopping and ending walk backwards, so later components go
 * before those they were started after.
 */
#include "base/lifecycle.h"

#include <initializer_list>
#include <vector>

namespace {

std::vector<lifecycle_component> lifecycle_list;
bool lifecycle_is_ending = false;

using lifecycle_slot = void (*lifecycle_component::*)();

// A walk goes over a copy: a slot may replace the list (a test does) without ending the walk.
void lifecycle_walk(lifecycle_slot slot) {
  const std::vector<lifecycle_component> list = lifecycle_list;
  for (const lifecycle_component& c : list)
    if (c.*slot) (c.*slot)();
}

// All slots of one component run before the previous component's: for A then B, stop and end give
// B.stop, B.end, A.stop, A.end.
void lifecycle_walk_back(std::initializer_list<lifecycle_slot> slots) {
  const std::vector<lifecycle_component> list = lifecycle_list;
  for (auto c = list.rbegin(); c != list.rend(); ++c)
    for (lifecycle_slot slot : slots)
      if ((*c).*slot) ((*c).*slot)();
}

}  // namespace

void lifecycle_use(std::span<const lifecycle_component> components) {
  lifecycle_list.assign(components.begin(), components.end());
  lifecycle_is_ending = false;
}

void lifecycle_start() { lifecycle_walk(&lifecycle_component::start); }
void lifecycle_map_start() { lifecycle_walk(&lifecycle_component::map_start); }
void lifecycle_state_ready() { lifecycle_walk(&lifecycle_component::state_ready); }
void lifecycle_map_loaded() { lifecycle_walk(&lifecycle_component::map_loaded); }
void lifecycle_disconnect() { lifecycle_walk(&lifecycle_component::disconnect); }
// Leaves the ending flag alone, so a later lifecycle_end calls every stop again.
void lifecycle_stop() { lifecycle_walk_back({&lifecycle_component::stop}); }

void lifecycle_end() {
  if (lifecycle_is_ending) return;
  // Set before the walk, so a slot that calls lifecycle_end again returns at once.
  lifecycle_is_ending = true;
  lifecycle_walk_back({&lifecycle_component::stop, &lifecycle_component::end});
}

bool lifecycle_ending() { return lifecycle_is_ending; }
