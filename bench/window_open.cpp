// What opening a window costs a program that does nothing else: each launch initialises GLFW,
// creates the client's kind of window (hidden, OpenGL 1.1, then shown and made current), loads
// the GL entry points, clears and presents one frame. Prints the median milliseconds from the
// launch (before fork) to each step, so the client's start-up can be set against it.
//   tools/sandbox --display -- build/bench_window_open [launches]
#include <GL/glew.h>
#include <GLFW/glfw3.h>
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

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

constexpr std::array<const char*, 6> window_steps = {"main entered", "glfwInit", "window created",
                                                     "shown and current", "glewInit", "first frame presented"};

// The launched side: writes the monotonic time of each step to `out`, one a line.
int window_open_child(int out) {
  std::vector<double> times{monotonic_seconds()};
  if (!glfwInit()) return 1;
  times.push_back(monotonic_seconds());
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  GLFWwindow* window = glfwCreateWindow(1024, 768, "window_open", nullptr, nullptr);
  if (!window) return 1;
  times.push_back(monotonic_seconds());
  glfwShowWindow(window);
  glfwMakeContextCurrent(window);
  times.push_back(monotonic_seconds());
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK) return 1;
  times.push_back(monotonic_seconds());
  glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glfwSwapBuffers(window);
  times.push_back(monotonic_seconds());
  std::string text;
  for (double t : times) text += std::to_string(t) + "\n";
  if (write(out, text.data(), text.size()) != ssize_t(text.size())) return 1;
  glfwTerminate();
  return 0;
}

// One launch of this program as the child: milliseconds from the fork to each step, or empty.
std::vector<double> window_open_launch(const char* self) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const double t0 = monotonic_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execl(self, self, "--child", fd.c_str(), nullptr);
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
  if (argc == 3 && std::string(argv[1]) == "--child") return window_open_child(std::atoi(argv[2]));
  const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<std::vector<double>> by_step(window_steps.size());
  int good = 0;
  for (int i = 0; i < launches; i++) {
    const std::vector<double> ms = window_open_launch("/proc/self/exe");
    if (ms.empty()) continue;
    good++;
    for (size_t s = 0; s < ms.size(); s++) by_step[s].push_back(ms[s]);
  }
  if (good == 0) {
    std::printf("no launch opened a window (is there a display?)\n");
    return 1;
  }
  std::printf("window and first frame alone (median of %d launches, ms after launch, and since the step before):\n", good);
  double before = 0;
  for (size_t s = 0; s < window_steps.size(); s++) {
    const double at = median(by_step[s]);
    std::printf("  %7.1f  %+7.1f  %s\n", at, at - before, window_steps[s]);
    before = at;
  }
  return 0;
}
