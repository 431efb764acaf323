// Menus: the settings and controls menus, and the frame they share with the server browser (drifting background, the "Main" window, the tab row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hud/hud.h"

struct control;
struct texture;

// Window operations the menus and the browser ask of the program's window; the window module fills
// them at start-up, empty slots are skipped.
struct menu_window_hook_table {
  // Sample-count hint, window size, swap interval and fullscreen or windowed, all from `settings`.
  void (*apply_settings)() = nullptr;
  // Sets the window title.
  void (*set_title)(const char* title) = nullptr;
  // Releases a captured cursor (normal cursor mode).
  void (*release_cursor)() = nullptr;
  // The window system's display name of a key code (empty when it has none).
  std::string (*key_name)(int key) = nullptr;
  // Asks the program to end after the current frame.
  void (*quit)() = nullptr;
};
// The window operations of the menus and the browser.
extern menu_window_hook_table menu_window_hooks;

// The file the menus write on every apply and rebinding ("config.ini").
extern std::string menu_config_path;

// The control waiting for a new key in the controls menu, or none.
extern control* rebind_control;

// A pressed key that other controls already use, waiting for the player's answer.
struct controls_pending {
  control* binding = nullptr;
  int key = 0;
};
extern std::optional<controls_pending> rebind_conflict;

// Answers to the already-bound question.
enum : int {
  CONTROLS_SWAP = 0,    // the others take the rebound control's old key
  CONTROLS_BOTH = 1,    // the key works both
  CONTROLS_CANCEL = 2,  // nothing changes
};
// Settles rebind_conflict with `choice` (and saves unless cancelled).
void controls_resolve_conflict(int choice);

// Tabs of the tab row.
enum menu_tab : int {
  MENU_TAB_SERVERS = 0,
  MENU_TAB_SETTINGS = 1,
  MENU_TAB_CONTROLS = 2,
  MENU_TAB_DEMOS = 3,
};

// One item of the last menu frame (window coordinates, y down), kept while menu_record_items is set:
// what tests click on.
struct menu_item {
  std::string id, text;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Set to keep menu_items; off by default.
extern bool menu_record_items;
// The items of the last frame in declaration order; emptied when the next frame's "Main" window begins.
extern std::vector<menu_item> menu_items;
// Records the last declared item under `id` with `text`, when recording.
void menu_record(const char* id, const char* text);

// Fills the slots of hud_settings and hud_controls (start-up, after ui_init).
void menu_init();

// The drifting background over the whole window (2D pass).
void menu_background();

// Begins the "Main" window over the middle three quarters of the screen and its tab row, `tab`
// shown in yellow and the others switching HUDs, `info` right-aligned in the last cell. Always
// pair with menu_end_main.
void menu_begin_main(int tab, const char* info);
// Ends the "Main" window.
void menu_end_main();

// Text width in the UI font (the kit's own measure).
float menu_text_width(const char* text);

// Switches the active HUD from inside a UI frame; the caller's frame carries on in its own context.
void menu_switch(hud* next);

// A tab's click: switches, unless settings edits are not applied yet, which are asked about first.
void menu_leave_for(hud* next);

// True while the settings menu's staged copy differs from the live settings.
bool settings_unapplied();

// "Apply changes": settings_edit becomes settings, the window and the listener gain follow it, and
// the configuration is saved.
void settings_apply();

// The rebinding key handler of the controls menu: the next key press becomes the waiting control's
// key; Esc cancels; a key other controls already use where this one acts asks first.
void controls_menu_keyboard(int control_id, int action, int ctrl, int key);

// The icons of the menus: 2 check, 3 collapsed, 4 expanded; none for the other ids.
texture* menu_ui_icon(int icon, std::uint8_t* square);

// Options of menu_button.
enum : int {
  MENU_CENTRE = 1,        // text centred (else left-aligned)
  MENU_RIGHT = 2,         // text right-aligned
  MENU_NO_INTERACT = 4,   // shown, never hovered or clicked
  MENU_NO_FRAME = 8,      // no background
};

// A button `w` wide and one frame high showing `text` (clipped to it) and, unless 0, icon `icon`
// at its left; `id` names it in the current id scope. True when clicked.
bool menu_button(const char* id, const char* text, float w, int options = 0, int icon = 0);

// A collapsible header, open unless closed by a click; draws the collapsed or expanded icon.
bool menu_header(const char* label);

// A "?" button of the given width that opens a "Help" popup at the mouse showing `text`.
void menu_help_button(const char* text, float width);
