/*
 * Holds the table of key bindings and the current state of each control. controls_create fills the
 * table from the built-in defaults and has to run before any lookup; afterwards the key of a row
 * can be replaced, by a configuration override or by controls_swap. A key is turned into control
 * ids by controls_find, and controls_update_state turns an id and an action into an entry of
 * key_state. That state is indexed by control id rather than by key, so it doesn't depend on which
 * key is bound.
 */
#include "config/controls.h"

#include <algorithm>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// Lookups return pointers into this table, so they must not be kept across controls_create, which
// replaces the rows.
list<control> control_table;
control_states key_state;

namespace {

struct control_default {
  // Not unique: answer_yes has two rows, for Y and Z, which share one state.
  control_id id;
  int key;
  // Nonzero makes each press flip the state, as for view_map; zero makes the state follow the key
  // being held.
  int toggle;
  // The name used in section "controls" of the configuration. Changing one makes existing
  // overrides for that control stop matching.
  const char* config_name;
  // An empty name also keeps a row out of conflict checks, so ui_shift and sprint can share Left
  // Shift.
  const char* display_name;
  const char* section;
};

// The bindings in creation order; the menu order comes from the sort afterwards.
constexpr control_default control_defaults[] = {
    // Unnamed: neither saved nor shown.
    {control_id::ui_shift, GLFW_KEY_LEFT_SHIFT, 0, "", "", ""},
    {control_id::ui_backspace, GLFW_KEY_BACKSPACE, 0, "", "", ""},
    {control_id::ui_enter, GLFW_KEY_ENTER, 0, "", "", ""},
    {control_id::hud_f1, GLFW_KEY_F1, 0, "", "", ""},
    {control_id::hud_f2, GLFW_KEY_F2, 0, "", "", ""},
    {control_id::hud_f3, GLFW_KEY_F3, 0, "", "", ""},
    {control_id::hud_f4, GLFW_KEY_F4, 0, "", "", ""},
    {control_id::answer_yes, GLFW_KEY_Y, 0, "", "", ""},
    {control_id::answer_yes, GLFW_KEY_Z, 0, "", "", ""},
    {control_id::answer_no, GLFW_KEY_N, 0, "", "", ""},
    {control_id::paste, GLFW_KEY_V, 0, "", "", ""},
    // The menu's rows, in the order a player looks for them.
    {control_id::move_forward, GLFW_KEY_W, 0, "move_forward", "Forward", "Movement"},
    {control_id::move_backward, GLFW_KEY_S, 0, "move_backward", "Backward", "Movement"},
    {control_id::move_left, GLFW_KEY_A, 0, "move_left", "Left", "Movement"},
    {control_id::move_right, GLFW_KEY_D, 0, "move_right", "Right", "Movement"},
    {control_id::jump, GLFW_KEY_SPACE, 0, "jump", "Jump", "Movement"},
    {control_id::crouch, GLFW_KEY_LEFT_CONTROL, 0, "crouch", "Crouch", "Movement"},
    {control_id::sneak, GLFW_KEY_V, 0, "sneak", "Sneak", "Movement"},
    {control_id::sprint, GLFW_KEY_LEFT_SHIFT, 0, "sprint", "Sprint", "Movement"},
    {control_id::reload, GLFW_KEY_R, 0, "reload", "Reload", "Weapons"},
    {control_id::change_weapon, GLFW_KEY_PERIOD, 0, "change_weapon", "Gun select", "Weapons"},
    {control_id::tool_spade, GLFW_KEY_1, 0, "tool_spade", "Select spade", "Tools"},
    {control_id::tool_block, GLFW_KEY_2, 0, "tool_block", "Select block", "Tools"},
    {control_id::tool_gun, GLFW_KEY_3, 0, "tool_gun", "Select gun", "Tools"},
    {control_id::tool_grenade, GLFW_KEY_4, 0, "tool_grenade", "Select grenade", "Tools"},
    {control_id::last_tool, GLFW_KEY_Q, 0, "last_tool", "Last tool", "Tools"},
    {control_id::cube_color_up, GLFW_KEY_UP, 0, "cube_color_up", "Color up", "Tools"},
    {control_id::cube_color_down, GLFW_KEY_DOWN, 0, "cube_color_down", "Color down", "Tools"},
    {control_id::cube_color_left, GLFW_KEY_LEFT, 0, "cube_color_left", "Color left", "Tools"},
    {control_id::cube_color_right, GLFW_KEY_RIGHT, 0, "cube_color_right", "Color right", "Tools"},
    {control_id::cube_color_sample, GLFW_KEY_E, 0, "cube_color_sample", "Pick color", "Tools"},
    {control_id::chat_global, GLFW_KEY_T, 0, "chat_global", "Chat", "Chat"},
    {control_id::chat_team, GLFW_KEY_Y, 0, "chat_team", "Team chat", "Chat"},
    {control_id::chat_command, GLFW_KEY_SLASH, 0, "chat_command", "Command", "Chat"},
    {control_id::view_score, GLFW_KEY_TAB, 0, "view_score", "Score", "Interface"},
    {control_id::view_map, GLFW_KEY_M, 1, "view_map", "Map", "Interface"},
    {control_id::network_stats, GLFW_KEY_F12, 1, "network_stats", "Network stats", "Interface"},
    {control_id::change_team, GLFW_KEY_COMMA, 0, "change_team", "Team select", "Interface"},
    {control_id::hud_1, GLFW_KEY_1, 0, "choice_1", "Choice 1 (team, weapon)", "Interface"},
    {control_id::hud_2, GLFW_KEY_2, 0, "choice_2", "Choice 2 (team, weapon)", "Interface"},
    {control_id::hud_3, GLFW_KEY_3, 0, "choice_3", "Choice 3 (spectate, weapon)", "Interface"},
    {control_id::hide_hud, GLFW_KEY_F6, 1, "hide_hud", "Hide HUD", "Interface"},
    {control_id::fullscreen, GLFW_KEY_F11, 0, "fullscreen", "Fullscreen", "Interface"},
    {control_id::screenshot, GLFW_KEY_F5, 0, "screenshot", "Screenshot", "Interface"},
    {control_id::save_map, GLFW_KEY_F9, 0, "save_map", "Save map", "Interface"},
    {control_id::volume_up, GLFW_KEY_KP_ADD, 0, "volume_up", "Volume up", "Interface"},
    {control_id::volume_down, GLFW_KEY_KP_SUBTRACT, 0, "volume_down", "Volume down", "Interface"},
    {control_id::reconnect, GLFW_KEY_F8, 0, "reconnect", "Reconnect", "Interface"},
    {control_id::quit_game, GLFW_KEY_ESCAPE, 0, "quit_game", "Quit", "Interface"},
};

// The sections of the controls menu in their order; unnamed controls (no section) come first.
constexpr const char* control_sections[] = {"", "Movement", "Weapons", "Tools", "Chat", "Interface"};

// Where a control acts: the game, the team and weapon selection screens, or both. Keys only clash
// where both controls act.
enum : int { CONTEXT_GAME = 1, CONTEXT_SELECTION = 2 };

// Returns a bit mask, and two controls can clash only if their masks overlap. tool_spade (1) and
// hud_1 (2) both use key 1 by default, but 1 & 2 is 0. change_team has both bits and can clash
// with either.
int control_contexts(int id) {
  switch (static_cast<control_id>(id)) {
    case control_id::hud_1:
    case control_id::hud_2:
    case control_id::hud_3: return CONTEXT_SELECTION;
    case control_id::change_team:
    case control_id::change_weapon:
    case control_id::quit_game: return CONTEXT_GAME | CONTEXT_SELECTION;
    default: return CONTEXT_GAME;
  }
}

int control_section_rank(const std::string& section) {
  for (size_t i = 0; i < std::size(control_sections); i++)
    if (section == control_sections[i]) return int(i);
  // An unlisted section ranks 6, after the six listed ones (0 to 5), so its rows sort to the end.
  return int(std::size(control_sections));
}

// Adding or removing a default requires changing this count too.
static_assert(std::size(control_defaults) == 49);

}  // namespace

void controls_create() {
  // Drops all rebindings, so overrides have to be applied again afterwards, as config_load does.
  // key_state is left alone.
  control_table.clear();
  for (const control_default& entry : control_defaults) {
    // The default key fills two fields of the row; rebinding changes only `key`.
    control_table.add(control{static_cast<int>(entry.id), entry.key, entry.key, entry.toggle,
                              entry.config_name, entry.display_name, entry.section});
  }
  // By section in the menu's order, each in the order of the defaults above.
  std::stable_sort(control_table.begin(), control_table.end(), [](const control& a, const control& b) {
    return control_section_rank(a.section) < control_section_rank(b.section);
  });
}

// Lists the other controls that would clash if `binding` used `key`. The row itself is recognised
// by its address, so `binding` must be a row of control_table; a copy could be reported as
// clashing with its own original.
std::vector<control*> controls_conflicts(const control& binding, int key) {
  std::vector<control*> others;
  for (control& entry : control_table)
    if (&entry != &binding && !entry.display_name.empty() && entry.key == key &&
        (control_contexts(entry.control_id) & control_contexts(binding.control_id)) != 0)
      others.push_back(&entry);
  return others;
}

void controls_swap(control& binding, int key) {
  // The clashing rows take over the old key, so this must happen before binding.key changes. With
  // Forward on W and Backward on S, giving Forward S moves Backward to W. If several rows clash,
  // they all receive the old key.
  for (control* other : controls_conflicts(binding, key)) other->key = binding.key;
  binding.key = key;
}

// One key can drive several controls, so all matches are returned in table order, unnamed ones
// included: by default Left Shift gives ui_shift, then sprint. An unbound key gives an empty list.
std::vector<int> controls_find(int key) {
  std::vector<int> ids;
  for (const control& entry : control_table)
    if (entry.key == key) ids.push_back(entry.control_id);
  return ids;
}

control* controls_by_id(int id) {
  // The first row wins when an id has several; for answer_yes that is the Y row, because the
  // stable sort keeps it before Z.
  for (control& entry : control_table)
    if (entry.control_id == id) return &entry;
  return nullptr;
}

control* controls_by_config_name(const std::string& config_name) {
  // Unnamed controls have an empty config_name, so without this test an empty name would match the
  // first of them.
  if (config_name.empty()) return nullptr;
  for (control& entry : control_table)
    if (entry.config_name == config_name) return &entry;
  return nullptr;
}

void controls_update_state(int id, int action, bool chat_open) {
  const control* entry = controls_by_id(id);
  // An id without a row is ignored, so no state is touched for it.
  if (!entry) return;
  int& state = key_state[entry->control_id];
  switch (action) {
    case CONTROL_PRESS:
      // A held control is set even while chat is open; only toggles are blocked then, so typing
      // "m" doesn't flip the map.
      if (!entry->toggle)
        state = 1;
      else if (!chat_open)
        state = !state;
      break;
    case CONTROL_RELEASE:
      // Not tied to chat_open, so a key released while chat is open doesn't stay stuck at 1.
      if (!entry->toggle) state = 0;
      break;
    // Other actions leave the state as it is, so they can't flip a toggle.
    default:
      break;
  }
}

void controls_clear_toggles() {
  // Held controls are skipped; their state goes back to 0 on release.
  for (const control& entry : control_table)
    if (entry.toggle) key_state[entry.control_id] = 0;
}

std::string controls_key_label(int key) {
  struct named_key {
    int key;
    const char* name;
  };
  // Searched before the ranges below, so a key listed here gets its word rather than a character
  // or number.
  static constexpr named_key names[] = {
      {GLFW_KEY_SPACE, "Space"},         {GLFW_KEY_ESCAPE, "Escape"},       {GLFW_KEY_ENTER, "Enter"},
      {GLFW_KEY_TAB, "Tab"},             {GLFW_KEY_BACKSPACE, "Backspace"}, {GLFW_KEY_INSERT, "Insert"},
      {GLFW_KEY_DELETE, "Delete"},       {GLFW_KEY_RIGHT, "Right"},         {GLFW_KEY_LEFT, "Left"},
      {GLFW_KEY_DOWN, "Down"},           {GLFW_KEY_UP, "Up"},               {GLFW_KEY_PAGE_UP, "Page Up"},
      {GLFW_KEY_PAGE_DOWN, "Page Down"}, {GLFW_KEY_HOME, "Home"},           {GLFW_KEY_END, "End"},
      {GLFW_KEY_CAPS_LOCK, "Caps Lock"}, {GLFW_KEY_PRINT_SCREEN, "Print"},  {GLFW_KEY_PAUSE, "Pause"},
      {GLFW_KEY_KP_ENTER, "Keypad Enter"}, {GLFW_KEY_KP_ADD, "Keypad +"},   {GLFW_KEY_KP_SUBTRACT, "Keypad -"},
      {GLFW_KEY_LEFT_SHIFT, "Left Shift"}, {GLFW_KEY_LEFT_CONTROL, "Left Control"},
      {GLFW_KEY_LEFT_ALT, "Left Alt"},   {GLFW_KEY_RIGHT_SHIFT, "Right Shift"},
      {GLFW_KEY_RIGHT_CONTROL, "Right Control"}, {GLFW_KEY_RIGHT_ALT, "Right Alt"}, {GLFW_KEY_MENU, "Menu"},
  };
  for (const named_key& n : names)
    if (n.key == key) return n.name;
  // Relies on GLFW numbering the function keys consecutively: F12 is 301 and F1 is 290, so 301 -
  // 290 + 1 gives "F12".
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) return "F" + std::to_string(key - GLFW_KEY_F1 + 1);
  // Printable keys are their own character: letters, digits and punctuation.
  if (key > GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT) return std::string(1, char(key));
  // Any other code still gets a visible label, including odd values from the configuration: -1
  // reads "Key -1".
  return "Key " + std::to_string(key);
}
