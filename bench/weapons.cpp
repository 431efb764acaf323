// Player figures and hit scans: the frame time of drawing 32 players in view against drawing none
// (hidden window, whatever driver the display offers, llvmpipe under the sandbox), and one hit_scan
// of 128 blocks against 32 players and the map of border_hallway. Prints its figures.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "base/file.h"
#include "base/log.h"
#include "config/config.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/map.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/tesselator.h"

namespace {

using Clock = std::chrono::steady_clock;
const glm::vec3 camera{256.0f, 40.0f, 256.0f};

// 32 players on an arc 6 … 20 blocks in front of the camera (looking along +x), facing it.
void place_players() {
  player_start();
  session_map.players = {};
  for (int i = 0; i < 32; ++i) {
    // Slots 1 to 32 are filled and slot 0 is left empty, which is why frame_ms draws from i + 1.
    player& p = session_map.players[size_t(i + 1)];
    p.present = p.alive = 1;
    p.team = int8_t(i % 2);
    p.tool = uint8_t(i % 4);
    p.weapon = uint8_t(i % 3);
    // Eight columns by four rows: i % 8 spreads the angle from -0.42 to 0.42 radians and i / 8
    // sets the distance to 6, 10, 14 or 18. Player 0 stands at -0.42 and 6, player 31 at 0.42 and
    // 18.
    const float angle = (float(i % 8) - 3.5f) * 0.12f, distance = 6.0f + float(i / 8) * 4.0f;
    p.position = p.eye_position = camera + glm::vec3(std::cos(angle) * distance, -1.0f, std::sin(angle) * distance);
    p.orientation = p.orientation_smooth = glm::normalize(camera - p.position);
    p.velocity = {0.1f, 0.0f, 0.05f};
  }
}

// Averages the milliseconds of a frame that draws the first count players. Five extra frames run
// first and are not counted, so first-use work such as building models stays out of the mean.
// glFinish sits inside the timed span, so the rendering itself is measured and not just its
// submission. A count of 0 gives the baseline of clear and swap.
double frame_ms(GLFWwindow* window, int count, int frames) {
  double total = 0;
  for (int f = 0; f < frames + 5; ++f) {
    const auto start = Clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < count; ++i) player_draw(i + 1);
    glFinish();
    glfwSwapBuffers(window);
    if (f >= 5) total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  return total / frames;
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_WARN;
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(800, 600, "bench", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  // Without this a swap could wait for the display's refresh, and that wait would swamp the
  // drawing time.
  glfwSwapInterval(0);
  glewInit();
  tesselator_init();
  settings_reset();
  std::printf("renderer: %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  kv6_init();
  std::filesystem::current_path(previous);
  const std::optional<FileBytes> file = file_read(std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl");
  // If the map file can't be read, the scans run against whatever map_init sets up, so their times
  // are not comparable with those on border_hallway.
  if (file)
    map_replace(file->data(), file->size());
  else
    map_init();
  render_hooks.kv6_team_colour = [](int team) {
    return team == 0 ? std::array<std::uint8_t, 3>{40, 80, 230} : std::array<std::uint8_t, 3>{40, 200, 60};
  };
  place_players();
  glViewport(0, 0, 800, 600);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  matrices.projection = glm::perspective(glm::radians(70.0f), 800.0f / 600.0f, 0.1f, 192.0f);
  matrices.view = glm::lookAt(camera, camera + glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
  matrices.model = glm::mat4(1.0f);
  matrix_upload_projection();
  matrix_upload();
  const char* names[3] = {"cubes", "greedy cubes", "point sprites"};
  for (int path = 0; path < 3; ++path) {
    // Path 0 leaves both settings off, path 1 turns on greedy meshing and path 2 voxlap models.
    // The models are released after the settings change, so that none made for the previous path
    // is drawn in this one.
    settings.voxlap_models = path == 2;
    settings.greedy_meshing = path == 1;
    kv6_release_all();
    const double none = frame_ms(window, 0, 60), all = frame_ms(window, 32, 60);
    std::printf("%s: frame with no players %.3f ms, with 32 players in view %.3f ms (%.3f ms per player)\n",
                names[path], none, all, (all - none) / 32);
  }

  // Hit scans from the camera across the group, each one a little further round the arc.
  constexpr int scans = 20000;
  // Adding up the hits uses every scan's result, which keeps the calls from being optimised away.
  int hits = 0;
  const auto start = Clock::now();
  for (int i = 0; i < scans; ++i) {
    // The angle runs from -0.5 to 0.495 radians in steps of 0.005, so the 20000 scans sweep the
    // same 200 directions 100 times. The players' centres end at 0.42 either side, so the
    // outermost rays can pass beside the group and test the map alone.
    const float angle = (float(i % 200) / 200.0f - 0.5f) * 1.0f;
    const hit_result h = hit_scan(camera, {std::cos(angle), -0.05f, std::sin(angle)}, 128.0f, 0);
    hits += h.kind == HIT_PLAYER;
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / scans;
  std::printf("hit_scan over 128 blocks against 32 players and the map: %.2f us per scan (%d of %d hit a player)\n", us,
              hits, scans);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
