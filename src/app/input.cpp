/*
 * Turns window events and gamepad changes into control actions, HUD calls and UI input. A key is
 * looked up in the bindings and passes through keys(), which updates the control state and runs
 * program-wide actions, before the HUD hears of it. Gamepad buttons join that path, and clicks
 * from both devices meet in input_click. The user and window event callbacks also stamp
 * input_last_event, which the gamepad path does not. HUD slots and the UI context are optional, so
 * they are tested before use.
 */
#include "app/input.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "app/replay.h"
#include "app/screenshot.h"
#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_codec.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "hud/chat.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "hud/ui.h"
#include "map/map.h"
#include "render/font.h"
#include "render/pass.h"

GLFWgamepadstate gamepad_previous{};
float gamepad_cursor[2] = {0.0f, 0.0f};

namespace {

// Window-system action (0 release, 1 press, 2 repeat) as internal action code.
int input_action(int action) {
  switch (action) {
    case GLFW_RELEASE: return CONTROL_RELEASE;
    case GLFW_PRESS: return CONTROL_PRESS;
    case GLFW_REPEAT: return CONTROL_REPEAT;
    default: return -1;
  }
}

// Window-system mouse button as program button: 0 left, 1 middle, 2 right.
int input_button(int button) {
  if (button == GLFW_MOUSE_BUTTON_RIGHT) return 2;
  if (button == GLFW_MOUSE_BUTTON_MIDDLE) return 1;
  return 0;
}

// Confirmations go to the chat lines in red (which also logs them).
void input_confirm(const std::string& text) { chat_add_line(session_connection.chat, text, color_red); }

// Delivers a click first to the HUD's own handler, then to its UI kit. hud_active is tested again
// in between, so if the handler switches HUDs, the UI part goes to the new one.
void input_click(int button, int released, int ctrl) {
  double x = 0, y = 0;
  if (hud_active && hud_active->mouse_click) {
    glfwGetCursorPos(window, &x, &y);
    hud_active->mouse_click(x, y, button, released, ctrl);
  }
  if (hud_active && hud_active->ui_context) {
    glfwGetCursorPos(window, &x, &y);
    if (released)
      ui_input_mouse_up(hud_active->ui_context, int(x), int(y), ui_mouse_bit(button));
    else
      ui_input_mouse_down(hud_active->ui_context, int(x), int(y), ui_mouse_bit(button));
  }
}

// UI key bit of a control (Enter, Backspace, left Shift), or 0.
std::uint8_t input_ui_key(int id) {
  switch (static_cast<control_id>(id)) {
    case control_id::ui_enter: return UI_KEY_RETURN;
    case control_id::ui_backspace: return UI_KEY_BACKSPACE;
    case control_id::ui_shift: return UI_KEY_SHIFT;
    default: return 0;
  }
}

// The UI keys of `keys`: true when the event ends there (a repeat).
bool input_ui_keys(ui_kit* ui, int id, int action, int ctrl) {
  // A key bit of 0 means the control is not a UI key, and nothing is sent for it. Repeats count as
  // further presses, so holding Backspace keeps deleting.
  if (const std::uint8_t key = input_ui_key(id)) {
    if (action == CONTROL_PRESS || action == CONTROL_REPEAT)
      ui_input_key_down(ui, key);
    else if (action == CONTROL_RELEASE)
      ui_input_key_up(ui, key);
  }
  if (id == static_cast<int>(control_id::paste) && action == CONTROL_PRESS && ctrl)
    ui_input_text(ui, input_clipboard_text());
  return action == CONTROL_REPEAT;
}

void input_toggle_fullscreen() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  // Without a monitor or video mode nothing changes, and settings.fullscreen keeps matching the
  // window.
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) return;
  if (settings.fullscreen) {
    // Centres an 800 by 600 window: on a 1920 by 1080 screen its corner lands at (560, 240).
    glfwSetWindowMonitor(window, nullptr, (mode->width - 800) / 2, (mode->height - 600) / 2, 800, 600,
                         GLFW_DONT_CARE);
    settings.fullscreen = 0;
  } else {
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    settings.fullscreen = 1;
  }
}

// Buttons mapped to controls, in the order they are delivered.
struct gamepad_mapping {
  int button;
  control_id id;
};
constexpr gamepad_mapping gamepad_buttons[] = {
    {GLFW_GAMEPAD_BUTTON_DPAD_UP, control_id::tool_spade},
    {GLFW_GAMEPAD_BUTTON_DPAD_DOWN, control_id::tool_gun},
    {GLFW_GAMEPAD_BUTTON_DPAD_LEFT, control_id::tool_grenade},
    {GLFW_GAMEPAD_BUTTON_DPAD_RIGHT, control_id::tool_block},
    {GLFW_GAMEPAD_BUTTON_START, control_id::quit_game},
    {GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, control_id::jump},
    {GLFW_GAMEPAD_BUTTON_LEFT_THUMB, control_id::crouch},
    {GLFW_GAMEPAD_BUTTON_LEFT_BUMPER, control_id::sprint},
    {GLFW_GAMEPAD_BUTTON_X, control_id::reload},
};

}  // namespace

// Buttons are compared with gamepad_previous and sent only when they change, so the caller must
// store the new state after this call; storing it before would hide every change.
void gamepad_apply(const GLFWgamepadstate& now) {
  for (const gamepad_mapping& m : gamepad_buttons) {
    const bool was = gamepad_previous.buttons[m.button], is = now.buttons[m.button];
    if (was != is) gamepad_button(static_cast<int>(m.id), is);
  }
  const float lx = now.axes[GLFW_GAMEPAD_AXIS_LEFT_X], ly = now.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
  // Up on the stick is negative. Deflections up to 0.25 count as rest, so a stick slightly off
  // centre does not move the player. These four states are overwritten on each call, whatever the
  // keyboard set.
  key_state[control_id::move_forward] = ly < -0.25f;
  key_state[control_id::move_backward] = ly > 0.25f;
  key_state[control_id::move_left] = lx < -0.25f;
  key_state[control_id::move_right] = lx > 0.25f;
  // Full deflection moves the cursor 15 units per call, so its speed follows the rate of calls.
  gamepad_cursor[0] += now.axes[GLFW_GAMEPAD_AXIS_RIGHT_X] * 15.0f;
  gamepad_cursor[1] += now.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y] * 15.0f;
  if (hud_active && hud_active->mouse_motion) hud_active->mouse_motion(gamepad_cursor[0], gamepad_cursor[1]);
  if (hud_active && hud_active->ui_context)
    ui_input_mouse_move(hud_active->ui_context, int(gamepad_cursor[0]), int(gamepad_cursor[1]));
  // Each row pairs a gamepad button with a mouse button number. input_click expects a released
  // flag, hence the negation below.
  constexpr int mouse_buttons[2][2] = {{GLFW_GAMEPAD_BUTTON_A, 0}, {GLFW_GAMEPAD_BUTTON_B, 2}};
  for (const auto& [button, mouse] : mouse_buttons) {
    const bool was = gamepad_previous.buttons[button], is = now.buttons[button];
    if (was != is) gamepad_mouse_button(mouse, !is);
  }
}

void input_error_callback(int code, const char* description) {
  log_fatal("Major error occured: [%i] %s", code, description ? description : "");
  // Give a user at a console the chance to read the error; never wait on a pipe or file.
  if (isatty(STDIN_FILENO)) std::getchar();
}

double input_last_event = 0;

void input_framebuffer_callback(GLFWwindow*, int width, int height) {
  input_last_event = glfwGetTime();
  // The order counts: the cache is emptied and the new size stored before ingame_prepare_fonts
  // runs, so the fonts are prepared for the new size into an empty cache.
  font_cache_clear();
  pass_viewport(0, 0, width, height);
  settings.xres = width;
  settings.yres = height;
  ingame_prepare_fonts();
  window_follow_vsync();
}

void input_cursor_callback(GLFWwindow*, double x, double y) {
  input_last_event = glfwGetTime();
  // With a gamepad present the cursor follows gamepad_cursor alone; mouse movement still counts as
  // recent activity.
  if (gamepad_present) return;
  if (hud_active && hud_active->mouse_motion) hud_active->mouse_motion(x, y);
  if (hud_active && hud_active->ui_context) ui_input_mouse_move(hud_active->ui_context, int(x), int(y));
}

void input_key_callback(GLFWwindow*, int key, int, int action, int mods) {
  input_last_event = glfwGetTime();
  // The replay sees each key first, and a key it takes reaches neither the controls nor the HUD.
  if (replay_key(key, action)) return;
  const int ctrl = mods & GLFW_MOD_CONTROL;
  const std::vector<int> ids = controls_find(key);
  if (ids.empty()) {
    // An unbound key still reaches the HUD, with control id 0 and the raw key code.
    if (hud_active && hud_active->keyboard) hud_active->keyboard(0, action, ctrl, key);
    return;
  }
  // One key may be bound to several controls; each gets its own action and its own HUD call.
  for (int id : ids) {
    keys(id, input_action(action), ctrl);
    if (hud_active && hud_active->keyboard) hud_active->keyboard(id, action, ctrl, key);
  }
}

void input_mouse_button_callback(GLFWwindow*, int button, int action, int mods) {
  input_last_event = glfwGetTime();
  // Needed because input_click knows only two states and would take anything but a release for a
  // press.
  if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
  input_click(input_button(button), action == GLFW_RELEASE, mods & GLFW_MOD_CONTROL);
}

void input_scroll_callback(GLFWwindow*, double x, double y) {
  input_last_event = glfwGetTime();
  if (hud_active && hud_active->scroll) hud_active->scroll(y);
  // Scaled before the fraction is dropped, so fine scrolling survives: an offset of 0.5 gives -25,
  // where truncating first would give 0.
  if (hud_active && hud_active->ui_context) ui_input_scroll(hud_active->ui_context, int(x * -50), int(y * -50));
}

void input_char_callback(GLFWwindow*, unsigned int codepoint) {
  input_last_event = glfwGetTime();
  if (hud_active && hud_active->ui_context) {
    std::string typed;
    text_codec_append(typed, char32_t(codepoint));
    ui_input_text(hud_active->ui_context, typed);
  }
  // Typed text goes to the chat as well as the UI kit, but only while a chat line is open.
  if (hud_connection.chat_mode != chat_view::closed) chat_type(codepoint);
}

void input_refresh_callback(GLFWwindow*) { input_last_event = glfwGetTime(); }

std::string input_clipboard_text() {
  const char* text = window ? glfwGetClipboardString(window) : nullptr;
  // The text belongs to GLFW and may be replaced by a later clipboard call, so a copy is returned.
  // No window or no text gives an empty string.
  return text ? std::string(text) : std::string();
}

window_callbacks input_callbacks() {
  // Filled by position, so the order has to match the members of window_callbacks.
  return {input_error_callback,         input_framebuffer_callback, input_cursor_callback,
          input_key_callback,           input_mouse_button_callback, input_scroll_callback,
          input_char_callback,          input_refresh_callback};
}

void keys(int id, int action, int ctrl) {
  // Ids 30 to 42 are offered to the UI kit when the HUD has one. Presses and releases carry on
  // below afterwards; a repeat ends here.
  if (hud_active && hud_active->ui_context && id >= 30 && id <= 42 &&
      input_ui_keys(hud_active->ui_context, id, action, ctrl))
    return;
  // Drops repeats and the -1 that input_action gives for unknown actions, so a held key triggers
  // nothing twice.
  if (action != CONTROL_PRESS && action != CONTROL_RELEASE) return;
  controls_update_state(id, action, hud_connection.chat_mode != chat_view::closed);
  // Releases matter only to the control state; the actions below run once per press.
  if (action == CONTROL_RELEASE) return;
  switch (static_cast<control_id>(id)) {
    case control_id::fullscreen: input_toggle_fullscreen(); break;
    case control_id::screenshot: input_screenshot(); break;
    case control_id::save_map: input_save_map(); break;
    default: break;
  }
}

void gamepad_button(int id, int pressed) {
  // The control flag is 0, so a gamepad button can never trigger the paste shortcut.
  keys(id, pressed ? CONTROL_PRESS : CONTROL_RELEASE, 0);
  if (hud_active && hud_active->keyboard) hud_active->keyboard(id, pressed ? 0 : 1, 0, 0);
}

void gamepad_mouse_button(int button, int released) { input_click(button, released, 0); }

std::string input_screenshot() { return screenshot_take(); }

std::string input_save_map() {
  const long t = long(std::time(nullptr));
  // The name is the time in whole seconds, so two saves within one second get the same name.
  const std::string name = paths.maps + "/" + std::to_string(t) + ".vxl";
  // The folder is made ready before writing. If that fails, the reason goes to the chat and the
  // empty result tells the caller that no file was written.
  if (const std::string reason = paths_make_for_use(paths.maps); !reason.empty()) {
    input_confirm("Map not saved: " + reason);
    return {};
  }
  map_global_write_file(name);
  input_confirm("Saved map as " + name);
  return name;
}
