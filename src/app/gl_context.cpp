/*
 * Creates, presents and destroys one GLX context for a window GLFW made without one. Creation
 * reads the window's visual, searches for a config that shares it, asking for less until one fits,
 * and makes the new context current. The display, window and context are kept in file-wide
 * variables, and a null context turns swapping, interval changes and destruction into no-ops.
 */
#include "app/gl_context.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <GLFW/glfw3.h>

#include <cstring>
#include <vector>

// GLFW's native access (glfw3native.h wants headers of X extensions this build does not need).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

Display* gl_display = nullptr;
Window gl_window = 0;
GLXContext gl_context = nullptr;

// The first config the driver ranks best for `samples` (0: no multisampling) and at least
// `alpha` alpha bits that draws into the window's visual; null when none does.
GLXFBConfig gl_context_pick(int samples, int alpha, VisualID visual) {
  // Attribute and value pairs, closed by None. Sizes are minimums, so an alpha of 0 also accepts
  // configs that have alpha.
  std::vector<int> wanted = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                             GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                             GLX_ALPHA_SIZE, alpha, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8};
  if (samples > 0) wanted.insert(wanted.end(), {GLX_SAMPLE_BUFFERS, 1, GLX_SAMPLES, samples});
  wanted.push_back(None);
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(gl_display, DefaultScreen(gl_display), wanted.data(), &count);
  GLXFBConfig picked = nullptr;
  for (int i = 0; i < count && !picked; i++) {
    int id = 0;
    // The configs arrive in the driver's order of preference, so the first with the window's
    // visual is the best usable one.
    if (glXGetFBConfigAttrib(gl_display, configs[i], GLX_VISUAL_ID, &id) == Success && VisualID(id) == visual)
      picked = configs[i];
  }
  // Frees only the array; the picked handle stays valid.
  if (configs) XFree(configs);
  return picked;
}

bool gl_context_has_extension(const char* name) {
  const char* list = glXQueryExtensionsString(gl_display, DefaultScreen(gl_display));
  const size_t length = std::strlen(name);
  // Matches whole names only: GLX_EXT_swap_control is not found inside GLX_EXT_swap_control_tear,
  // and the search goes on behind it.
  for (const char* at = list; at && (at = std::strstr(at, name)); at += length)
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  return false;
}

}  // namespace

bool gl_context_create(GLFWwindow* window, int samples) {
  gl_display = glfwGetX11Display();
  gl_window = window ? glfwGetX11Window(window) : 0;
  if (!gl_display || !gl_window) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(gl_display, gl_window, &attributes)) return false;
  const VisualID visual = XVisualIDFromVisual(attributes.visual);
  // An alpha channel where the window's visual has one, as GLFW asks for by default.
  GLXFBConfig config = nullptr;
  // Alpha matters more than samples. For 4 samples the tries are 4, 2, 1 and 0 with 8 alpha bits,
  // then the same again with none.
  for (int alpha : {8, 0})
    for (int s = samples; !config; s /= 2) {
      config = gl_context_pick(s, alpha, visual);
      if (s <= 0) break;
    }
  if (!config) return false;
  gl_context = glXCreateNewContext(gl_display, config, GLX_RGBA_TYPE, nullptr, True);
  if (!gl_context) return false;
  if (!glXMakeCurrent(gl_display, gl_window, gl_context)) {
    gl_context_destroy();
    return false;
  }
  return true;
}

void gl_context_swap() {
  if (gl_context) glXSwapBuffers(gl_display, gl_window);
}

void gl_context_swap_interval(int interval) {
  if (!gl_context) return;
  using ext_fn = void (*)(Display*, GLXDrawable, int);
  using int_fn = int (*)(int);
  auto address = [](const char* name) { return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)); };
  // The extension is checked before the address, because GLX may return an address for a function
  // the driver does not support. The SGI call accepts no interval of 0, hence the extra test
  // there.
  if (gl_context_has_extension("GLX_EXT_swap_control")) {
    if (auto set = reinterpret_cast<ext_fn>(address("glXSwapIntervalEXT"))) set(gl_display, gl_window, interval);
  } else if (gl_context_has_extension("GLX_MESA_swap_control")) {
    if (auto set = reinterpret_cast<int_fn>(address("glXSwapIntervalMESA"))) set(interval);
  } else if (interval > 0 && gl_context_has_extension("GLX_SGI_swap_control")) {
    if (auto set = reinterpret_cast<int_fn>(address("glXSwapIntervalSGI"))) set(interval);
  }
}

void gl_context_destroy() {
  if (!gl_context) return;
  // Unbound first, since GLX puts off destroying a context that is still current.
  glXMakeCurrent(gl_display, None, nullptr);
  glXDestroyContext(gl_display, gl_context);
  gl_context = nullptr;
}
