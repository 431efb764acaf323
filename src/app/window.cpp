/*
 * Opens the program's one GLFW window, pairs it with an OpenGL context made through the gl_context
 * functions, and passes later requests for size, vsync, title and cursor to them. window_open
 * comes first: it starts GLFW, sets the hints, makes window and context, then shows the window and
 * installs the callbacks. The global `window` is null until then and again after window_close, and
 * several functions test it and do nothing or fall back. The joystick callback records the
 * gamepad's presence and id, which window_read_gamepad uses when it polls.
 */
#include "app/window.h"

#include <cctype>
#include <cstring>
#include <string>

#include "app/frame_log.h"
#include "app/gl_context.h"
#include "base/leak_check.h"
#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "hud/hud.h"
#include "hud/ingame.h"

GLFWwindow* window = nullptr;
std::uint8_t gamepad_present = 0;
int gamepad_id = 0;

namespace {

// GLFW hints apply to windows created afterwards, so this runs after glfwInit and before
// window_make. The window starts hidden so that it appears only once it is centred.
void window_set_hints(const window_options& options) {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  if (options.multisamples > 0) glfwWindowHint(GLFW_SAMPLES, options.multisamples);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
  // The context is made by gl_context_create (version 1.1 asks for any compatible one).
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
}

// Half the space left over goes on each side: 800 × 600 on a 1920 × 1080 mode lands at (560, 240).
// Without a monitor or mode the window stays where the system put it.
void window_centre(const window_options& options) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) return;
  glfwSetWindowPos(window, int((mode->width - options.width) * 0.5),
                   int((mode->height - options.height) * 0.5));
}

void window_install_callbacks(const window_callbacks& callbacks) {
  glfwSetFramebufferSizeCallback(window, callbacks.framebuffer_size);
  glfwSetCursorPosCallback(window, callbacks.cursor_position);
  glfwSetKeyCallback(window, callbacks.key);
  glfwSetMouseButtonCallback(window, callbacks.mouse_button);
  glfwSetScrollCallback(window, callbacks.scroll);
  glfwSetCharCallback(window, callbacks.character);
  glfwSetWindowRefreshCallback(window, callbacks.refresh);
}

// glGetString gives null on an error, which must not reach a %s in the log.
const char* gl_string(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void window_report_context(const window_options& options) {
  // Has to be set before glewInit, which reads it when deciding which entry points to load.
  glewExperimental = GL_TRUE;
  // A failure is only logged; window_open still goes on and returns true.
  if (glewInit() != GLEW_OK) log_error("Could not load extended OpenGL functions!");
  log_info("Vendor: %s", gl_string(GL_VENDOR));
  log_info("Renderer: %s", gl_string(GL_RENDERER));
  log_info("Version: %s", gl_string(GL_VERSION));
  if (options.multisamples > 0) {
    glEnable(GL_MULTISAMPLE);
    log_info("MSAAx%i on", options.multisamples);
  }
  // Drains errors left by the calls above, so that a later glGetError reports only its own
  // caller's.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Starts GLFW and makes the window and its context. What GLFW and the driver allocate here lives
// until the process ends (some of it stays unreachable after glfwTerminate), so it is not
// counted as a leak.
bool window_system_start() {
  leak_check_pause pause;
  return glfwInit();
}

// The driver sets up its shader compiler at the first draw and keeps it for the whole process;
// under the leak checker one draw into the back buffer (cleared by the first frame) does that
// while the check is paused.
void window_warm_driver() {
#ifdef COBALITE_LEAK_CHECK
  const float corners[6] = {-1, -1, 1, -1, -1, 1};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, corners);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // Waits for the draw to complete, so the driver's set-up falls within the pause held by
  // window_make.
  glFinish();
  glDisableClientState(GL_VERTEX_ARRAY);
#endif
}

GLFWwindow* window_make(const window_options& options) {
  // Lives until the function returns, so it covers the window, the context and the warm-up draw.
  leak_check_pause pause;
  GLFWmonitor* monitor = options.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
  GLFWwindow* made = glfwCreateWindow(options.width, options.height, "Cobalite v0.1.5", monitor, nullptr);
  // A window without a context is of no use: it is destroyed, and the caller sees the same null as
  // for a failed creation.
  if (made && !gl_context_create(made, options.multisamples)) {
    glfwDestroyWindow(made);
    made = nullptr;
  }
  if (made) window_warm_driver();
  return made;
}

}  // namespace

bool window_open(const window_options& options, const window_callbacks& callbacks) {
  // GLFW allows this before glfwInit, so errors during initialisation are reported too.
  glfwSetErrorCallback(callbacks.error);
  const bool initialised = window_system_start();
  frame_log_event("glfw init");
  if (!initialised) {
    log_fatal("GLFW3 init failed");
    return false;
  }
  glfwSetJoystickCallback(window_joystick_callback);
  window_set_hints(options);
  window = window_make(options);
  if (!window) {
    log_fatal("Could not open window");
    glfwTerminate();
    return false;
  }
  frame_log_event("window created");
  // The window has no GLFW context, so the game cannot find it as the current one.
  hud_hooks.window = [] { return window; };
  window_centre(options);
  glfwShowWindow(window);
  window_install_callbacks(callbacks);
  // GLFW applies raw motion only while the cursor is disabled, so a free cursor keeps the system's
  // acceleration.
  if (glfwRawMouseMotionSupported()) glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
  frame_log_event("context current");
  window_report_context(options);
  return true;
}

// The latest joystick to connect replaces the earlier id. The id is kept after a disconnect, so it
// means something only while gamepad_present is 1.
void window_joystick_callback(int joystick, int event) {
  if (event == GLFW_CONNECTED) {
    gamepad_present = 1;
    gamepad_id = joystick;
    const char* name = glfwGetJoystickName(joystick);
    log_info("Joystick detected: %s", name ? name : "");
  } else if (event == GLFW_DISCONNECTED) {
    gamepad_present = 0;
    const char* name = glfwGetJoystickName(gamepad_id);
    log_info("Joystick removed: %s", name ? name : "");
  }
}

// A joystick for which GLFW has no gamepad mapping counts as none. The state is zeroed before each
// false return, so no button stays held from an earlier read.
bool window_read_gamepad(GLFWgamepadstate& state) {
  std::memset(&state, 0, sizeof state);
  if (!gamepad_present || !glfwJoystickIsGamepad(gamepad_id)) return false;
  if (glfwGetGamepadState(gamepad_id, &state)) return true;
  std::memset(&state, 0, sizeof state);
  return false;
}

int window_refresh_rate() {
  // GLFW gives a window's monitor only in fullscreen, hence the fallback to the primary one.
  GLFWmonitor* monitor = window ? glfwGetWindowMonitor(window) : nullptr;
  if (!monitor) monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  return mode && mode->refreshRate > 0 ? mode->refreshRate : 0;
}

// 0 and 1 pass through unchanged, while a setting of 60 gives interval 0, so the swap does not
// wait as well.
int window_swap_interval(int vsync) { return vsync > 1 ? 0 : vsync; }

void window_follow_vsync() { gl_context_swap_interval(window_swap_interval(settings.vsync)); }

void window_swap_buffers() { gl_context_swap(); }

// The context goes while its window still exists; glfwTerminate then destroys the window itself.
void window_close() {
  gl_context_destroy();
  glfwTerminate();
  window = nullptr;
}

void window_apply_settings() {
  if (!window) return;
  glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
  glfwSetWindowSize(window, settings.xres, settings.yres);
  gl_context_swap_interval(window_swap_interval(settings.vsync));
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  // Without a video mode the size and swap interval are already applied, but the window stays
  // fullscreen or windowed as it was.
  if (!mode) return;
  if (settings.fullscreen)
    glfwSetWindowMonitor(window, monitor, 0, 0, settings.xres, settings.yres, mode->refreshRate);
  else
    glfwSetWindowMonitor(window, nullptr, (mode->width - settings.xres) / 2, (mode->height - settings.yres) / 2,
                         settings.xres, settings.yres, GLFW_DONT_CARE);
}

void window_set_title(const char* title) {
  if (window) glfwSetWindowTitle(window, title);
}

void window_release_cursor() {
  if (window) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

// GLFW names only printable keys and gives null for the others, which take the controls label. The
// cast matters because toupper is undefined for negative char values, as in non-ASCII names.
std::string window_key_name(int key) {
  if (const char* name = glfwGetKeyName(key, 0)) {
    std::string text = name;
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  return controls_key_label(key);
}
