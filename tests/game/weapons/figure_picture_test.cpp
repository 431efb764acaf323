// Pictures kept as test artifacts: a figure of each team from the front and from the side, and the
// first-person view model with each tool, drawn with the game folder's models in a real GL context.
#include <gtest/gtest.h>

#include <filesystem>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "config/config.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "gl_context.h"
#include "world_frames.h"
#include "map/map.h"
#include "render/matrix.h"
#include "render/model.h"

namespace {

// Draws a figure and the first-person view model in a real GL frame, saves each picture and counts
// pixels to check that enough was drawn. A test fills a player slot of the shared session_map with
// place(), sets the matrices with look(), calls the drawing code, then reads the frame back and
// hands it to covered(). look() also clears the colour and depth buffers, so it has to run before
// the draw and once per picture.
constexpr int figure_id = 5;
const glm::vec3 eye{10.0f, 30.0f, 10.0f};
// Nothing here advances it, so poses that depend on the game clock come out the same in each
// picture.
float picture_now = 3.0f;
float picture_clock() { return picture_now; }

class FigurePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    settings_reset();
    static bool loaded = false;
    if (!loaded) {
      world_frames_load_models();
      loaded = true;
    }
    if (map.width == 0) map_init();
    // The tests hand these same two colours to covered(), so a change here has to be made there
    // too.
    render_hooks.kv6_team_colour = [](int team) {
      return team == 0 ? std::array<std::uint8_t, 3>{40, 80, 230} : std::array<std::uint8_t, 3>{40, 200, 60};
    };
    game_clock_source(picture_clock);
    fresh_map();
    glViewport(0, 0, 800, 600);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
  }
  void TearDown() override {
    game_clock_source(nullptr);  // the window clock again
    render_hooks.kv6_team_colour = nullptr;
    fresh_map();
  }

  // Writes straight into the session's slot and returns a reference to it. Raw and smoothed
  // orientation are set alike, and so are position and eye position, so no old value shows in the
  // picture. The figure faces +x, which makes a camera on the +x side the front view.
  static player& place(int id, int team, uint8_t tool, uint8_t weapon) {
    player& p = session_map.players[size_t(id)];
    p.present = 1;
    p.alive = 1;
    p.team = int8_t(team);
    p.tool = tool;
    p.weapon = weapon;
    p.block_color = {200, 60, 30};
    p.eye_position = p.position = eye;
    p.orientation = p.orientation_smooth = {1.0f, 0.0f, 0.0f};
    return p;
  }

  static void look(glm::vec3 from, glm::vec3 at, float fov_degrees) {
    matrices.projection = glm::perspective(glm::radians(fov_degrees), 800.0f / 600.0f, 0.05f, 100.0f);
    matrices.view = glm::lookAt(from, at, glm::vec3(0, 1, 0));
    matrices.model = glm::mat4(1.0f);
    matrix_upload_projection();
    matrix_upload();
    // The fourth component is 0, which makes this a direction; fixed-function GL transforms it by
    // the modelview matrix current at the call.
    const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    // In bytes this is about 140, 178, 229, the sky colour covered() compares with.
    glClearColor(0.55f, 0.7f, 0.9f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Pixels that are not the sky, and how many of them are close to `colour` (a team colour, lit).
  static std::pair<int, int> covered(const frame_pixels& f, std::array<int, 3> colour) {
    // Both count samples, not pixels: every second pixel each way gives 400 x 300 = 120000, so
    // 2000 drawn samples stand for about 8000 pixels.
    int drawn = 0, tinted = 0;
    for (int y = 0; y < 600; y += 2)
      for (int x = 0; x < 800; x += 2) {
        const rgba c = f.at(x, y);
        if (std::abs(c.r - 140) + std::abs(c.g - 178) + std::abs(c.b - 229) > 12) drawn++;
        // Lit at 0.5 to 1: the same hue at a lower brightness.
        const float k = colour[2] > colour[1] ? float(c.b) / float(colour[2]) : float(c.g) / float(colour[1]);
        // For blue {40, 80, 230} a pixel {20, 40, 115} gives k = 0.5 and a difference of 0, so it
        // counts. Black would differ by 0 as well; the lower limit on k keeps it out.
        if (k > 0.3f && std::abs(c.r - colour[0] * k) + std::abs(c.g - colour[1] * k) + std::abs(c.b - colour[2] * k) < 30)
          tinted++;
      }
    return {drawn, tinted};
  }
};

TEST_F(FigurePictures, EachTeamFromTheFrontAndTheSide) {
  for (int team = 0; team < 2; ++team) {
    place(figure_id, team, TOOL_WEAPON, WEAPON_RIFLE);
    const std::array<int, 3> colour = team == 0 ? std::array<int, 3>{40, 80, 230} : std::array<int, 3>{40, 200, 60};
    for (int side = 0; side < 2; ++side) {
      const glm::vec3 from = side ? eye + glm::vec3(0.3f, 0.3f, 4.5f) : eye + glm::vec3(4.5f, 0.3f, 0.0f);
      look(from, eye + glm::vec3(0.2f, 0.05f, 0.0f), 60.0f);
      player_draw(figure_id);
      const frame_pixels f = gl_read_frame();
      const std::string name = std::string("figure_team") + char('0' + team) + (side ? "_side" : "_front");
      gl_save_artifact(f, name);
      const auto [drawn, tinted] = covered(f, colour);
      EXPECT_GT(drawn, 2000) << name;
      EXPECT_GT(tinted, 200) << name << ": the team colour shows";
    }
  }
}

TEST_F(FigurePictures, ViewModelWithEachTool) {
  struct held {
    const char* name;
    uint8_t tool, weapon;
  };
  const held tools[] = {{"spade", TOOL_SPADE, 0},  {"block", TOOL_BLOCK, 0},      {"rifle", TOOL_WEAPON, WEAPON_RIFLE},
                        {"smg", TOOL_WEAPON, 1},   {"shotgun", TOOL_WEAPON, 2}, {"grenade", TOOL_GRENADE, 0}};
  session_map.local_player_id = figure_id;
  session_map.camera.mode = camera_view::first_person;
  for (const held& h : tools) {
    player& p = place(figure_id, 0, h.tool, h.weapon);
    session_map.camera.eye_height = p.eye_position.y;
    const glm::vec3 camera = p.eye_position + glm::vec3(0, 1.1f, 0);
    look(camera, camera + p.orientation, 70.0f);
    // The view model's own pass: drawn in eye space under an identity view.
    const glm::mat3 eye_from_world(matrices.view);
    // The rotation is copied before this line because afterwards the view is the identity and
    // holds none.
    matrices.view = glm::mat4(1.0f);
    player_draw_view_model(false, eye_from_world);
    const frame_pixels f = gl_read_frame();
    gl_save_artifact(f, std::string("view_model_") + h.name);
    EXPECT_GT(covered(f, {40, 80, 230}).first, 1500) << h.name << ": the arms and tool fill part of the view";
  }
}

}  // namespace
