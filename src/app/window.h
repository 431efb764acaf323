// The window: creation of the one window and its OpenGL context, and the gamepad glue.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>

// The one window; created once by window_open, never recreated.
extern GLFWwindow* window;

// Set by the joystick connect event, cleared by the disconnect event.
extern std::uint8_t gamepad_present;
// Joystick id of the last connected gamepad.
extern int gamepad_id;

// What the window is opened with.
struct window_options {
  int width = 800;
  int height = 600;
  bool fullscreen = false;
  int multisamples = 0;
};

// Callbacks the window installs, in window-system signatures; empty ones are skipped.
struct window_callbacks {
  GLFWerrorfun error = nullptr;
  GLFWframebuffersizefun framebuffer_size = nullptr;
  GLFWcursorposfun cursor_position = nullptr;
  GLFWkeyfun key = nullptr;
  GLFWmousebuttonfun mouse_button = nullptr;
  GLFWscrollfun scroll = nullptr;
  GLFWcharfun character = nullptr;
  GLFWwindowrefreshfun refresh = nullptr;
};

// Initialises the window system, opens the centred window with its current context,
// installs the callbacks and loads the OpenGL extensions. False (after logging FATAL)
// when the window system or the window cannot be had; the caller then exits 1.
bool window_open(const window_options& options, const window_callbacks& callbacks);

// Joystick connect/disconnect: tracks gamepad_present and gamepad_id.
void window_joystick_callback(int joystick, int event);

// Reads the connected gamepad's state; false (and all released/zero) when there is none.
bool window_read_gamepad(GLFWgamepadstate& state);

// Refresh rate in hertz of the monitor showing the window (the primary one when windowed);
// 0 when the window system does not know it.
int window_refresh_rate();

// The swap interval for a vsync setting: 0 when it caps the frame rate itself (> 1).
int window_swap_interval(int vsync);

// Sets the window's swap interval for the `vsync` setting.
void window_follow_vsync();

// Presents the window's back buffer.
void window_swap_buffers();

// Destroys the context and the window and terminates the window system.
void window_close();

// Re-applies the window settings: the sample-count hint (next window), size, swap interval, and
// fullscreen on the primary monitor or a window centred on it.
void window_apply_settings();

// Sets the window title.
void window_set_title(const char* title);

// Shows the cursor again after it was captured.
void window_release_cursor();

// The display name of a key code: the keyboard layout's name for printable keys (upper case),
// else the key's usual name.
std::string window_key_name(int key);
