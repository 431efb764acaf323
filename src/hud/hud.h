// The HUD records: the screen owner that receives each frame's drawing and every input event.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/lifecycle.h"
#include "hud/chat.h"
#include "hud/ingame.h"

struct ui_kit;
struct texture;

// One screen owner: optional callback slots (empty slots are skipped), two flags and
// an optional UI kit context.
struct hud {
  // Called by hud_change after the switch.
  void (*init)() = nullptr;
  // Called by the display after the world pass, with the 3D projection still set.
  void (*render_3d)() = nullptr;
  // Called in the 2D pass with the UI context (or none) and the scale xres/800, yres/600.
  void (*render_2d)(ui_kit* ui, float scale_x, float scale_y) = nullptr;
  // Key events: control id (0 when unbound), action (window-system code; gamepad: 0
  // press, 1 release), control-key flag (2 or 0), key code (0 for gamepad buttons).
  void (*keyboard)(int control_id, int action, int ctrl, int key) = nullptr;
  // Cursor movement in window coordinates.
  void (*mouse_motion)(double x, double y) = nullptr;
  // Mouse button: button 0 left, 1 middle, 2 right; released 1 for a release.
  void (*mouse_click)(double x, double y, int button, int released, int ctrl) = nullptr;
  // Scroll wheel, vertical offset.
  void (*scroll)(double y) = nullptr;
  // Called on every pass of the frame loop, drawn or not; true while the screen changes on its own
  // (data arriving, work in flight), so a menu is drawn although nobody touches it.
  bool (*update)() = nullptr;
  // Called before each of the simulation's fixed ticks (while render_world is set): the screen
  // brings what the game reads from it up to date (the local command).
  void (*tick)() = nullptr;
  // Reserved slot: nothing produces touch events.
  void (*touch)() = nullptr;
  // Texture for a UI icon id up to 62 (or none); sets *square when drawn square.
  texture* (*ui_icon)(int icon, std::uint8_t* square) = nullptr;
  // 1: the frame loop runs the simulation and the display draws the world.
  std::uint8_t render_world = 0;
  // Set each frame by the in-game 2D pass while the local model is to be drawn.
  std::uint8_t draw_local_player = 0;
  // The UI kit context of a menu HUD, or none.
  ui_kit* ui_context = nullptr;
};

// The in-game view.
extern hud hud_ingame;
// The server browser.
extern hud hud_serverlist;
// The settings menu.
extern hud hud_settings;
// The shelf of recorded games.
extern hud hud_demos;
// The controls menu.
extern hud hud_controls;

// The active HUD; empty until start-up makes the server browser active.
extern hud* hud_active;

// What the HUD keeps for one connection: wiped by assignment when the connection ends.
struct hud_connection_record {
  selection_view selection_screen = selection_view::none;
  std::uint8_t chosen_team = 0;  // picked on the team screen while not yet in game: 0, 1 or 255
  int quit_prompt = 0;           // 1 while "EXIT GAME? Y/N" is shown (mouse look is frozen)
  chat_view chat_mode = chat_view::closed;
  std::string chat_input;        // the typed text; kept when the line closes, replaced when it opens again
};
extern hud_connection_record hud_connection;

// What the HUD keeps for one map: wiped by assignment at every map start and when the
// connection ends.
struct hud_map_record {
  std::array<int, 3> button_held{};  // mouse buttons held: 0 left, 1 middle, 2 right
  // The nearest player body part under the view ray, found by the display's player pass each
  // frame (part −1: none).
  int crosshair_player = 0;
  int crosshair_part = -1;
  float crosshair_distance = 3.4e38f;
};
extern hud_map_record hud_map;

// What the HUD asks of the program, installed at start-up (main_register_hooks); the program's.
struct hud_hook_table {
  // Reads the clipboard text for Ctrl+V (none: nothing pasted).
  std::string (*clipboard)() = nullptr;
  // Supplies the names of the present players, by id (none: the player table).
  std::vector<std::string> (*player_names)() = nullptr;
  // The frame rate shown by the FPS display (none: 0).
  int (*fps)() = nullptr;
  // The window whose cursor the game captures (the one with the current context unless the
  // program installs its own).
  GLFWwindow* (*window)() = nullptr;
};
extern hud_hook_table hud_hooks;

// The HUD's part in the program's life: a map start wipes the map record, a map's state opens
// the team screen, the end of a connection wipes both records.
extern const lifecycle_component hud_component;

// Makes a HUD active: clears toggled controls, resets its UI context, calls its init.
void hud_change(hud* next);
