// The window's OpenGL context on X11, made with GLX directly: a config picked by the driver
// instead of GLFW's walk over every config the server offers (hundreds under Xvfb).
#pragma once

struct GLFWwindow;

// Creates a double-buffered RGBA 8-8-8-8 context with a 24-bit depth and 8-bit stencil buffer
// (and `samples` samples when above 0, fewer or none when the driver has no such config) for a
// window made without a context (GLFW_NO_API), and makes it current. False when the window is
// not an X11 one or no config suits its visual.
bool gl_context_create(GLFWwindow* window, int samples);

// Presents the back buffer.
void gl_context_swap();

// Sets the swap interval (0 = no wait for the display) when the driver offers a way to.
void gl_context_swap_interval(int interval);

// Releases and destroys the context (before the window system is terminated).
void gl_context_destroy();
