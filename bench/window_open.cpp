// What opening a window costs a program that does nothing else: each launch initialises GLFW,
// creates the client's kind of window (hidden, OpenGL 1.1, then shown and made current), loads
// the GL entry points, clears and presents one frame, then presents a frame with one textured,
// blended quad (the driver compiles its first shaders there). Prints the median milliseconds
// from the launch (before fork) to each step, with the context made by GLFW and with the one
// the client makes (app/gl_context: GLX with a config the driver picks), launched in turn.
//   tools/sandbox --display -- build/bench_window_open [launches]
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "bench_clock.h"
#include "app/gl_context.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::array<const char*, 7> window_steps = {"main entered", "glfwInit", "window created",
                                                     "shown and current", "glewInit", "first frame presented",
                                                     "textured quad presented"};

// One frame with a 64 × 64 texture drawn blended over the window in immediate mode.
void window_open_textured_frame() {
  std::vector<unsigned char> pixels(64 * 64 * 4);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<unsigned char>(i * 7);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, 1);
  glTexCoord2f(0, 1);
  glVertex2f(-1, 1);
  glEnd();
}

// The launched side: writes the monotonic time of each step to `out`, one a line. With `glx`
// the window has no GLFW context and gl_context makes one, as the client does.
int window_open_child(int out, bool glx) {
  std::vector<double> times{bench_monotonic_seconds()};
  if (!glfwInit()) return 1;
  times.push_back(bench_monotonic_seconds());
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  if (glx) glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  GLFWwindow* window = glfwCreateWindow(1024, 768, "window_open", nullptr, nullptr);
  if (!window || (glx && !gl_context_create(window, 0))) return 1;
  times.push_back(bench_monotonic_seconds());
  glfwShowWindow(window);
  if (!glx) glfwMakeContextCurrent(window);
  times.push_back(bench_monotonic_seconds());
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return 1;
  times.push_back(bench_monotonic_seconds());
  auto swap = [&] {
    if (glx)
      gl_context_swap();
    else
      glfwSwapBuffers(window);
  };
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  swap();
  times.push_back(bench_monotonic_seconds());
  window_open_textured_frame();
  swap();
  times.push_back(bench_monotonic_seconds());
  std::string text;
  for (double t : times) text += std::to_string(t) + "\n";
  if (write(out, text.data(), text.size()) != ssize_t(text.size())) return 1;
  if (glx) gl_context_destroy();
  glfwTerminate();
  return 0;
}

// One launch of this program as the child: milliseconds from the fork to each step, or empty.
std::vector<double> window_open_launch(const char* self, bool glx) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const double t0 = bench_monotonic_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execl(self, self, glx ? "--child-glx" : "--child", fd.c_str(), nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<double> ms;
  for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    ms.push_back((std::atof(text.substr(from, end - from).c_str()) - t0) * 1000.0);
  if (ms.size() != window_steps.size()) return {};
  return ms;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return window_open_child(std::atoi(argv[2]), false);
  if (argc == 3 && std::string(argv[1]) == "--child-glx") return window_open_child(std::atoi(argv[2]), true);
  const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<std::vector<double>> by_step[2] = {std::vector<std::vector<double>>(window_steps.size()),
                                                 std::vector<std::vector<double>>(window_steps.size())};
  int good[2] = {0, 0};
  for (int i = 0; i < launches; i++)
    for (int glx = 0; glx < 2; glx++) {
      const std::vector<double> ms = window_open_launch("/proc/self/exe", glx == 1);
      if (ms.empty()) continue;
      good[glx]++;
      for (size_t s = 0; s < ms.size(); s++) by_step[glx][s].push_back(ms[s]);
    }
  if (good[0] == 0 && good[1] == 0) {
    std::printf("no launch opened a window (is there a display?)\n");
    return 1;
  }
  std::printf("window and first frames alone (median of %d / %d launches; ms after launch, and since the step before)\n",
              good[0], good[1]);
  std::printf("  %-26s | %-17s | %s\n", "step", "GLFW's context", "GLX, driver-picked config");
  double before[2] = {0, 0};
  for (size_t s = 0; s < window_steps.size(); s++) {
    std::printf("  %-26s |", window_steps[s]);
    for (int glx = 0; glx < 2; glx++) {
      const double at = median(by_step[glx][s]);
      std::printf(" %7.1f %+7.1f |", at, at - before[glx]);
      before[glx] = at;
    }
    std::printf("\n");
  }
  return 0;
}
