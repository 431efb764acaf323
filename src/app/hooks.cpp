/*
 * Fills the hook tables of the menus and the demo screen with window and replay functions, so
 * those modules need not include the app's headers.
 */
#include "app/hooks.h"

#include "app/replay.h"
#include "app/window.h"
#include "browser/demo_screen.h"
#include "hud/menu.h"

void hooks_register_screens() {
  menu_window_hooks.apply_settings = window_apply_settings;
  menu_window_hooks.set_title = window_set_title;
  menu_window_hooks.release_cursor = window_release_cursor;
  menu_window_hooks.key_name = window_key_name;
  // Only sets GLFW's close flag; the window stays open until that flag is acted on.
  menu_window_hooks.quit = [] { glfwSetWindowShouldClose(window, GLFW_TRUE); };
  demo_screen_hooks.play = [](const std::string& path) { return replay_start(path); };
  demo_screen_hooks.stop = [] {
    if (replay_active()) replay_stop();
  };
}
