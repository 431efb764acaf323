// What the game hands the world pass: the map objects each game mode lists, drawn where the server
// placed them, and the build preview's outlines drawn over the world in their colours, under real OpenGL.
#include <gtest/gtest.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "config/config.h"
#include "fresh_session.h"
#include "game/gamestate.h"
#include "game/map_objects.h"
#include "game/session.h"
#include "gl_context.h"
#include "map/map.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/tesselator.h"
#include "render/world.h"
#include "world_frames.h"

namespace {

// One expected entry; `at` is in world axes, while the states below hold the server's x, y, z,
// where height is z counted downwards.
struct listed {
  kv6_model* model;
  int team;
  glm::vec3 at;  // world position
};

// Both states are filled in for each case, so a case can also show that the state of the other
// mode is ignored.
struct mode_case {
  const char* name;
  uint8_t mode;
  CtfState ctf;
  TcState tc;
  std::vector<listed> expected;
};

// Bit i of `flags` marks intel i as carried: 1 hides the first, 2 the second. A carried intel
// still has a position here, which must not be drawn.
CtfState ctf(uint8_t flags, WireVec intel0, WireVec intel1, WireVec base0, WireVec base1) {
  CtfState c;
  c.intel_flags = flags;
  c.intel[0].pos = intel0;
  c.intel[1].pos = intel1;
  c.base = {base0, base1};
  return c;
}

// The list must fit the territories array, since the loop writes by index with no check of its
// own.
TcState tc(std::vector<Territory> t) {
  TcState s;
  s.count = uint8_t(t.size());
  for (size_t i = 0; i < t.size(); ++i) s.territories[i] = t[i];
  return s;
}

TEST(WorldScene, MapObjectsOfEachModeAreListedWithTheirTeamsAndPlaces) {
  // A server position becomes world (x, 64 − z, y): a = (10, 20, 30) gives (10, 34, 20), and c =
  // (70, 80, 5) gives (70, 59, 80). An all-zero base counts as not placed.
  const WireVec a{10, 20, 30}, b{40, 50, 60}, c{70, 80, 5}, d{90, 100, 1}, zero{};
  const std::vector<mode_case> cases = {
      {"both intel on the ground, both bases", GAME_MODE_CTF, ctf(0, a, b, c, d), {},
       {{&models.intel, 0, {10, 34, 20}}, {&models.cp, 0, {70, 59, 80}}, {&models.intel, 1, {40, 4, 50}},
        {&models.cp, 1, {90, 63, 100}}}},
      {"the first intel carried, the second base not placed", GAME_MODE_CTF, ctf(1, a, b, c, zero), {},
       {{&models.cp, 0, {70, 59, 80}}, {&models.intel, 1, {40, 4, 50}}}},
      {"territories, a team beyond the two drawn neutral", GAME_MODE_TC, {},
       tc({{a, 0}, {b, 1}, {c, 7}}),
       {{&models.cp, 0, {10, 34, 20}}, {&models.cp, 1, {40, 4, 50}}, {&models.cp, 2, {70, 59, 80}}}},
      {"no objects in an unknown mode", 9, ctf(0, a, b, c, d), tc({{a, 0}}), {}},
  };
  for (const mode_case& m : cases) {
    SCOPED_TRACE(m.name);
    session_map.mode = m.mode;
    session_map.intel = m.ctf;
    session_map.territory = m.tc;
    world_scene scene;
    map_objects_scene(scene);
    // Fatal, because the loop below indexes the scene by the expected count. The order counts too:
    // each team's intel comes before its base.
    ASSERT_EQ(scene.map_objects.size(), m.expected.size());
    for (size_t i = 0; i < m.expected.size(); ++i) {
      const world_model& got = scene.map_objects[i];
      EXPECT_EQ(got.model, m.expected[i].model) << i;
      EXPECT_EQ(got.team, m.expected[i].team) << i;
      // Column 3 of the transform is its translation. Exact comparison works because these small
      // whole numbers have exact float values.
      EXPECT_EQ(glm::vec3(got.transform[3]), m.expected[i].at) << i;
      EXPECT_TRUE(got.lit) << "drawn in the sun light of its cell";
      EXPECT_EQ(got.light_cell, glm::ivec3(m.expected[i].at)) << i;
    }
  }
  // session_map is shared by the whole test program, so the objects set here must not reach later
  // tests.
  session_map.mode = GAME_MODE_CTF;
  session_map.intel = {};
  session_map.territory = {};
}

// Models are loaded once for the suite, while settings, map, view and frame are set afresh for
// each test. The suite set-up can only return early without a context; the skip itself happens in
// SetUp.
class SceneDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gl_context_ready()) return;
    world_frames_load_models();
  }
  void SetUp() override {
    if (!gl_context_ready()) GTEST_SKIP() << "no OpenGL context";
    settings_reset();
    map_init();
    // The view has to be in place before the test body runs, as screen_of reads the current
    // matrices to find its pixels.
    world_frames_look_from(eye);
    // This pure blue is the colour is_background looks for, so the two must change together.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override { fresh_map(); }

  // Screen pixel (y from the top) of world point p.
  static std::pair<int, int> screen_of(glm::vec3 p) {
    // Divides by w, then maps −1..1 to the 800 × 600 frame with y flipped: a point straight ahead
    // lands on (400, 300). The point must lie in front of the eye, where w is positive.
    const glm::vec4 clip = matrices.projection * matrices.view * glm::vec4(p, 1.0f);
    return {int((clip.x / clip.w * 0.5f + 0.5f) * 800), int((0.5f - clip.y / clip.w * 0.5f) * 600)};
  }

  // Pixels within `r` of the screen point of p that `wanted` accepts.
  template <typename F>
  static int count_near(const frame_pixels& frame, glm::vec3 p, int r, F wanted) {
    // Looks at a square of (2r + 1)² pixels, so r = 3 tests 49. Clamping keeps the reads inside
    // the frame, but at its border the same pixel may then be counted more than once.
    const auto [x, y] = screen_of(p);
    int hits = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int px = std::clamp(x + dx, 0, 799), py = std::clamp(y + dy, 0, 599);
        hits += wanted(frame.at(px, py));
      }
    return hits;
  }

  // Height 20 is server z 44, as 64 − 44 = 20, so the intel placed at z 44 below is level with the
  // eye.
  static constexpr glm::vec3 eye{100.0f, 20.0f, 100.0f};
};

bool is_background(rgba c) { return c.r == 0 && c.g == 0 && c.b == 255; }

TEST_F(SceneDraw, MapObjectsAreDrawnWhereTheServerPlacedThem) {
  session_map.mode = GAME_MODE_CTF;
  // The first intel 6 blocks ahead, a little to the left; the second team's is carried.
  session_map.intel = ctf(2, {98.0f, 94.0f, 44.0f}, {102.0f, 94.0f, 44.0f}, {}, {});
  world_scene scene;
  map_objects_scene(scene);
  ASSERT_EQ(scene.map_objects.size(), 1u);
  world_draw_models(scene.map_objects);
  const frame_pixels frame = gl_read_frame();
  gl_save_artifact(frame, "scene_map_objects");
  // Asks for more than 20 of the 1681 pixels in the square, so the check doesn't hang on the
  // model's exact outline.
  EXPECT_GT(count_near(frame, {98.0f, 20.0f, 94.0f}, 20, [](rgba c) { return !is_background(c); }), 20) << "the intel";
  EXPECT_EQ(count_near(frame, {102.0f, 20.0f, 94.0f}, 10, [](rgba c) { return !is_background(c); }), 0)
      << "nothing where the carried intel's stale place is";
  // The model drawing must pop every matrix it pushes.
  EXPECT_EQ(matrix_depth(), 0);
}

TEST_F(SceneDraw, OutlinesAreDrawnOverTheWorldInTheirColours) {
  // A white cube right in front of the eye covers both outlined cells behind it.
  tesselator wall;
  tesselator_create(wall, TESSELATOR_VERTEX_F32, 0);
  tesselator_set_colour(wall, 0xFFFFFF);
  // The cube spans z 92 to 96 and the eye is at z 100, so it hides the cells at z 90 to 91.
  for (int face = 0; face < 6; ++face) tesselator_add_cube_face(wall, face, 98.0f, 17.0f, 92.0f, 4.0f);
  matrix_upload();
  tesselator_draw(wall);
  tesselator_release(wall);
  glClear(GL_COLOR_BUFFER_BIT);  // keep the cube's depth only: the outlines must ignore it
  // Each entry is a cell's low corner and its colour, with components from 0 to 1.
  world_draw_outlines({{{98, 19, 90}, {1, 1, 1}}, {{101, 19, 90}, {1, 0, 0}}});
  const frame_pixels frame = gl_read_frame();
  gl_save_artifact(frame, "scene_outlines");
  const auto white = [](rgba c) { return c.r == 255 && c.g == 255 && c.b == 255; };
  const auto red = [](rgba c) { return c.r == 255 && c.g == 0 && c.b == 0; };
  // The near bottom edge of each cell runs through its lower front corner.
  EXPECT_GT(count_near(frame, {98.5f, 19.0f, 91.0f}, 3, white), 0) << "the affordable cell in white";
  // Checking the other colour at each cell catches swapped colours, and one colour used for both.
  EXPECT_EQ(count_near(frame, {98.5f, 19.0f, 91.0f}, 3, red), 0);
  EXPECT_GT(count_near(frame, {101.5f, 19.0f, 91.0f}, 3, red), 0) << "the cell beyond the blocks held in red";
  EXPECT_EQ(count_near(frame, {101.5f, 19.0f, 91.0f}, 3, white), 0);
  EXPECT_TRUE(is_background(frame.at(400, 100))) << "nothing but the lines";
  // Starts as false, so the check passes only if OpenGL reports true. A mask left off would stop
  // later depth clears and draws from writing depth.
  GLboolean depth_writes = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
  EXPECT_EQ(depth_writes, GL_TRUE) << "depth writes are back on";
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

}  // namespace
