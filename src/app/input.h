// Input dispatch: the window-system callbacks and the program-wide key actions.
#pragma once

#include <string>

#include "app/window.h"

// Window-system error: logged at FATAL; the program continues.
void input_error_callback(int code, const char* description);
// Framebuffer resize: viewport, xres/yres and the swap interval follow the new size.
void input_framebuffer_callback(GLFWwindow* w, int width, int height);
// Cursor movement, passed to the active HUD unless a gamepad is in use.
void input_cursor_callback(GLFWwindow* w, double x, double y);
// Key event: control events through `keys`, then the active HUD's keyboard slot.
void input_key_callback(GLFWwindow* w, int key, int scancode, int action, int mods);
// Mouse button press or release, passed to the active HUD.
void input_mouse_button_callback(GLFWwindow* w, int button, int action, int mods);
// Scroll wheel, passed to the active HUD.
void input_scroll_callback(GLFWwindow* w, double x, double y);
// Typed character, for the UI text input and the chat line.
void input_char_callback(GLFWwindow* w, unsigned int codepoint);

// The window's contents were damaged (uncovered, exposed) and need drawing again.
void input_refresh_callback(GLFWwindow*);

// Time (glfwGetTime) of the last event from the user or the window system; menus are drawn
// while it is recent.
extern double input_last_event;

// The callbacks above, in the set window_open installs.
window_callbacks input_callbacks();

// Program-wide key actions for control `id` with internal action (0 press, 1 release,
// 2 repeat, -1 ignored) and control-key flag `ctrl` (2 or 0).
void keys(int id, int action, int ctrl);

// A mapped gamepad button that changed: pressed now (1) or released now (0).
void gamepad_button(int id, int pressed);

// The gamepad state read in the previous frame (all released and zero at start).
extern GLFWgamepadstate gamepad_previous;
// Virtual cursor moved by the gamepad's right stick.
extern float gamepad_cursor[2];

// Delivers the changes from gamepad_previous to a state just read: mapped buttons as
// control events, the left stick as movement keys, the right stick as cursor motion,
// A and B as the left and right mouse buttons. The caller stores it as the previous state.
void gamepad_apply(const GLFWgamepadstate& now);

// Gamepad button A or B acting as mouse button `button` (0 left, 2 right).
void gamepad_mouse_button(int button, int released);

// The clipboard's text (empty when it holds none).
std::string input_clipboard_text();

// Reads the framebuffer and has it written to "screenshots/<local time>.png" off the main
// thread (screenshot_take); the chat confirms it once written. Returns the file name.
std::string input_screenshot();

// Writes the map to "vxl/<calendar time>.vxl" under the map read lock; returns the file name.
std::string input_save_map();
