// The world pass's effects under real OpenGL: cube particles in their own colour and shrinking with age,
// particles beyond the render distance skipped, and the grenade, tracer and casing models drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <optional>

#include "config/config.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/session.h"
#include "gl_context.h"
#include "map/map.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/world.h"
#include "world_frames.h"

namespace {

float fixed_now = 50.0f;
float fixed_clock() { return fixed_now; }

class EffectsDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gl_context_ready()) return;
    world_frames_load_models();
    effects_init();
  }
  void SetUp() override {
    if (!gl_context_ready()) GTEST_SKIP() << "no OpenGL context";
    settings_reset();
    map_init();
    game_clock_source(fixed_clock);
    session_wipe_effects();
    session_map.camera.position = {100.0f, 20.0f, 100.0f};
    world_frames_look_from(session_map.camera.position);
  }
  void TearDown() override {
    session_wipe_effects();
    game_clock_source(nullptr);  // the window clock again
  }

  // Screen pixel (y from the top) of world point p.
  static std::pair<int, int> screen_of(glm::vec3 p) {
    const glm::vec4 clip = matrices.projection * matrices.view * glm::vec4(p, 1.0f);
    return {int((clip.x / clip.w * 0.5f + 0.5f) * 800), int((0.5f - clip.y / clip.w * 0.5f) * 600)};
  }

  frame_pixels draw(const std::string& artifact) {
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    matrix_upload();
    world_scene scene;
    effects_scene(scene);
    world_draw_effects(scene);
    const frame_pixels frame = gl_read_frame();
    gl_save_artifact(frame, artifact);
    return frame;
  }

  static void add_cube(glm::vec3 at, float size, std::uint32_t colour, float created) {
    particle p;
    p.position = at;
    p.size = size;
    p.colour = colour;
    p.created = created;
    session_effects.particles.add(p);
  }
};

bool is_background(rgba c) { return c.r == 0 && c.g == 0 && c.b == 255; }

TEST_F(EffectsDraw, CubeParticlesInTheirColourShrinkingAndCulledByDistance) {
  const glm::vec3 at{100.0f, 20.0f, 96.0f};
  add_cube(at, 1.0f, 0x0000FF, fixed_now);                  // red, new: edge 1
  add_cube({101.5f, 20.0f, 96.0f}, 1.0f, 0x00FF00, fixed_now - 1.5f);  // green, edge 0.25
  add_cube({100.0f, 20.0f, 96.0f - 200.0f}, 100.0f, 0xFFFFFF, fixed_now);  // beyond the render distance
  const frame_pixels frame = draw("effects_cubes");
  const auto [cx, cy] = screen_of(at);
  const rgba centre = frame.at(cx, cy);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);
  // The red cube's edge of 1 at distance 3.5 (its front face) spans about 0.2 of the frame height.
  const auto [ex, ey] = screen_of({100.45f, 20.0f, 96.5f});
  EXPECT_EQ(frame.at(ex, ey).r, 255);
  const auto [ox, oy] = screen_of({100.6f, 20.0f, 96.5f});
  EXPECT_TRUE(is_background(frame.at(ox, oy)));
  // The old green one is a quarter of its size: its centre is drawn, a point 0.2 off it is not.
  const auto [gx, gy] = screen_of({101.5f, 20.0f, 96.125f});
  EXPECT_EQ(frame.at(gx, gy).g, 255);
  const auto [hx, hy] = screen_of({101.5f, 20.2f, 96.125f});
  EXPECT_TRUE(is_background(frame.at(hx, hy)));
  // Nothing of the far white cube, which would cover the frame below the red one.
  EXPECT_TRUE(is_background(frame.at(400, 380)));
  EXPECT_EQ(session_effects.particles.count(), 3u) << "drawing never removes a particle";
  EXPECT_EQ(matrix_depth(), 0);
}

TEST_F(EffectsDraw, GrenadeTracerAndCasingModelsAreDrawn) {
  grenade_add(0, 5.0f, {99.0f, 19.0f, 95.0f}, {0.2f, 0.0f, 0.1f});
  tracer_add(1, {101.0f, 20.0f, 95.0f}, {0.0f, 0.0f, -1.0f});
  casing_add(2, {100.0f, 20.5f, 98.5f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  const frame_pixels frame = draw("effects_models");
  auto drawn_near = [&](glm::vec3 p) {
    const auto [x, y] = screen_of(p);
    int hits = 0;
    for (int dy = -20; dy <= 20; ++dy)
      for (int dx = -20; dx <= 20; ++dx) {
        const int px = std::clamp(x + dx, 0, 799), py = std::clamp(y + dy, 0, 599);
        hits += !is_background(frame.at(px, py));
      }
    return hits;
  };
  const float lift = (2.0f * float(models.grenade.size_z) + models.grenade.pivot_height) * models.grenade.scale;
  EXPECT_GT(drawn_near({99.0f, 19.0f + lift, 95.0f}), 20) << "grenade";
  EXPECT_GT(drawn_near({101.0f, 20.0f, 94.75f}), 5) << "tracer";
  EXPECT_GT(drawn_near({100.0f, 20.5f, 98.5f}), 5) << "casing";
  EXPECT_EQ(matrix_depth(), 0);
}

}  // namespace
