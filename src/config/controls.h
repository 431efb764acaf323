// Controls: the key-binding table, the per-control held/toggled state and the rules that update it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "base/list.h"

// Every keyboard action of the program. Several controls may share one id.
enum class control_id : int {
  none = 0,
  move_forward = 1,
  move_backward = 2,
  move_left = 3,
  move_right = 4,
  sneak = 5,
  crouch = 6,
  sprint = 7,
  jump = 8,
  cube_color_up = 9,
  cube_color_down = 10,
  cube_color_left = 11,
  cube_color_right = 12,
  view_score = 13,
  quit_game = 14,
  answer_yes = 15,  // Y or Z: yes in prompts, team chat in game
  answer_no = 16,   // N
  reload = 17,
  tool_spade = 18,
  tool_block = 19,
  tool_gun = 20,
  tool_grenade = 21,
  cube_color_sample = 22,
  chat_global = 23,
  hud_f1 = 24,
  hud_f2 = 25,
  hud_f3 = 26,
  hud_f4 = 27,
  change_team = 28,
  change_weapon = 29,
  ui_enter = 30,
  ui_backspace = 31,
  view_map = 32,
  volume_up = 33,
  volume_down = 34,
  paste = 35,  // V: pastes the clipboard while Control is held
  fullscreen = 36,
  screenshot = 37,
  chat_command = 38,
  hide_hud = 39,
  last_tool = 40,
  network_stats = 41,
  ui_shift = 42,
  save_map = 43,
  hud_1 = 44,
  hud_2 = 45,
  hud_3 = 46,
  chat_team = 47,  // the team's chat line (Y, which also answers yes)
  reconnect = 60,  // the server browser: joins the last server again
};

// Number of entries of `key_state` (one per possible control id).
inline constexpr int control_id_count = 64;

// Internal key actions passed to controls_update_state.
enum : int {
  CONTROL_PRESS = 0,
  CONTROL_RELEASE = 1,
  CONTROL_REPEAT = 2,
};

// One key binding; names are empty for controls that are neither saved nor shown.
struct control {
  int control_id = 0;
  int key = 0;
  int default_key = 0;
  int toggle = 0;            // 1: a press flips the state, a release does nothing
  std::string config_name;   // key in the "controls" section of config.ini
  std::string display_name;  // row label in the controls menu
  std::string section;       // group heading in the controls menu
};

// State of every control id: 1 while held (or toggled on), else 0.
struct control_states {
  std::array<int, control_id_count> state{};

  int& operator[](control_id id) { return state[static_cast<size_t>(id)]; }
  int operator[](control_id id) const { return state[static_cast<size_t>(id)]; }
  int& operator[](int id) { return state[static_cast<size_t>(id)]; }
  int operator[](int id) const { return state[static_cast<size_t>(id)]; }
  // Sets every entry to 0.
  void clear() { state.fill(0); }
};

// The key-binding table: unnamed controls first, then the menu's sections in their order (movement,
// weapons, tools, chat, interface), each in a fixed logical order.
extern list<control> control_table;

// Held/toggled state per control id, read by the simulation and the HUDs.
extern control_states key_state;

// Builds (or rebuilds) control_table with its 49 default bindings and sorts it.
void controls_create();

// The menu's other controls (those with a display name) already bound to `key` that act where
// `binding` acts (the choice keys of the selection screens share keys with the game's tools): a
// rebinding to `key` is shown them and asked about first.
std::vector<control*> controls_conflicts(const control& binding, int key);

// Binds `binding` to `key`, giving every conflicting control the key `binding` had (a swap).
void controls_swap(control& binding, int key);

// Ids of every control bound to `key`, in table order.
std::vector<int> controls_find(int key);

// The first control of the table with `id`, or nullptr.
control* controls_by_id(int id);

// The first control whose config name is `config_name`, or nullptr.
control* controls_by_config_name(const std::string& config_name);

// Applies a press, release or repeat of control `id` to key_state. While the chat
// input line is open a press does not flip toggles (held controls still go down).
void controls_update_state(int id, int action, bool chat_open);

// A key's name on a US layout, the same on every machine ("W", "Space", "Left Shift", "F5",
// "Keypad +"); the window names printable keys by the user's own layout and falls back to it.
std::string controls_key_label(int key);

// Clears the state of every toggle control; held controls keep theirs.
void controls_clear_toggles();
