// The "Demos" tab: hud_demos lists the demo shelf, plays a demo on a double click and deletes one after asking.
#pragma once

#include <string>
#include <vector>

#include "browser/demo_shelf.h"

// What the screen asks of the program to watch a demo; the program fills them at start-up, empty slots are skipped.
struct demo_screen_hook_table {
  // Starts replaying the file; false (logged) when it cannot be read.
  bool (*play)(const std::string& path) = nullptr;
  // Ends a replay, if one runs.
  void (*stop)() = nullptr;
};
extern demo_screen_hook_table demo_screen_hooks;

// The folder the shelf lists; empty: the demos folder of the program (demo_dir).
extern std::string demo_screen_folder;

// The shelf as the screen shows it, read at every activation and after a deletion.
extern std::vector<demo_shelf_entry> demo_screen_shelf;

// Fills the slots of hud_demos (start-up, after ui_init).
void demo_screen_init();
