// The benchmarks' OpenGL context: one hidden window of the size they measure at.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

// Opens a hidden window with a current context and loads the GL entry points; false when
// the display or the driver cannot give one.
inline bool bench_gl_window(int width, int height, const char* title) {
  if (!glfwInit()) return false;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
  if (!window) return false;
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  return glewInit() == GLEW_OK;
}
