#include "app/window.h"

#include <cstring>

#include "base/log.h"

GLFWwindow* window = nullptr;
std::uint8_t gamepad_present = 0;
int gamepad_id = 0;

namespace {

void window_set_hints(const window_options& options) {
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  if (options.multisamples > 0) glfwWindowHint(GLFW_SAMPLES, options.multisamples);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
}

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
}

const char* gl_string(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : "";
}

void window_report_context(const window_options& options) {
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) log_error("Could not load extended OpenGL functions!");
  log_info("Vendor: %s", gl_string(GL_VENDOR));
  log_info("Renderer: %s", gl_string(GL_RENDERER));
  log_info("Version: %s", gl_string(GL_VERSION));
  if (options.multisamples > 0) {
    glEnable(GL_MULTISAMPLE);
    log_info("MSAAx%i on", options.multisamples);
  }
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace

bool window_open(const window_options& options, const window_callbacks& callbacks) {
  glfwSetErrorCallback(callbacks.error);
  if (!glfwInit()) {
    log_fatal("GLFW3 init failed");
    return false;
  }
  glfwSetJoystickCallback(window_joystick_callback);
  window_set_hints(options);
  GLFWmonitor* monitor = options.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
  window = glfwCreateWindow(options.width, options.height, "Cobalite v0.1.5", monitor, nullptr);
  if (!window) {
    log_fatal("Could not open window");
    glfwTerminate();
    return false;
  }
  window_centre(options);
  glfwShowWindow(window);
  glfwMakeContextCurrent(window);
  window_install_callbacks(callbacks);
  if (glfwRawMouseMotionSupported()) glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, GLFW_TRUE);
  window_report_context(options);
  return true;
}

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

bool window_read_gamepad(GLFWgamepadstate& state) {
  std::memset(&state, 0, sizeof state);
  if (!gamepad_present || !glfwJoystickIsGamepad(gamepad_id)) return false;
  if (glfwGetGamepadState(gamepad_id, &state)) return true;
  std::memset(&state, 0, sizeof state);
  return false;
}

int window_refresh_rate() {
  GLFWmonitor* monitor = window ? glfwGetWindowMonitor(window) : nullptr;
  if (!monitor) monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  return mode && mode->refreshRate > 0 ? mode->refreshRate : 0;
}

int window_swap_interval(int vsync) { return vsync > 1 ? 0 : vsync; }
