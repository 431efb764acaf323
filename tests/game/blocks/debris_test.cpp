// Falling debris: gravity and tumbling, bounces, the break into particles on the bounce that
// leaves it almost still, and a piece drawn in a whole frame of a real map.
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/display.h"
#include "app/main.h"
#include "blocks_support.h"
#include "config/config.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "gl_context.h"
#include "hud/hud.h"
#include "net/map_download.h"
#include "render/switches.h"
#include "render/texture.h"
#include "render/world.h"
#include "world_frames.h"

namespace {

constexpr float dt = 1.0f / 60.0f;

// A row of `n` blocks along x from (x, height, z), cut out as one piece (the map is not touched).
debris row_piece(int x, int height, int z, int n, uint32_t colour, int spin) {
  std::vector<debris_block> blocks;
  for (int i = 0; i < n; ++i) blocks.push_back({block_key(x + i, height, z), colour});
  const glm::vec3 centre(float(x) + float(n - 1) / 2.0f + 0.5f, float(height) + 0.5f, float(z) + 0.5f);
  return debris_create(blocks, centre, spin);
}

debris only_piece() {
  debris out;
  session_effects.debris.for_each([&](debris& d) { out = d; });
  return out;
}

using Debris = BlocksTest;

TEST_F(Debris, FallsAndTumblesWhileNothingIsInTheWay) {
  struct spin_case {
    int spin;
    float sign_x, sign_y;
  };
  for (spin_case c : {spin_case{0, -1, -1}, spin_case{1, 1, -1}, spin_case{2, -1, 1}, spin_case{3, 1, 1}}) {
    SCOPED_TRACE(c.spin);
    debris_clear();
    session_effects.debris.add(row_piece(50, 30, 50, 2, 0x123456, c.spin));
    debris_update(dt);
    const debris d = only_piece();
    EXPECT_FLOAT_EQ(d.velocity.y, -dt);
    EXPECT_FLOAT_EQ(d.position.y, 30.5f - dt * dt * 32.0f);
    EXPECT_FLOAT_EQ(d.angle_x, c.sign_x * 75.0f * dt);
    EXPECT_FLOAT_EQ(d.angle_y, c.sign_y * 75.0f * dt);
    EXPECT_EQ(d.spin, c.spin);
  }
}

TEST_F(Debris, BouncesOffTheGroundWithoutMovingThatStep) {
  debris piece = row_piece(50, 1, 50, 2, 0x123456, 0);
  piece.position.y = 1.1f;
  piece.velocity = {0.2f, -0.5f + dt, 0.1f};  // −0.5 once gravity has acted
  session_effects.debris.add(piece);
  debris_update(dt);
  ASSERT_EQ(session_effects.debris.count(), 1u);
  const debris d = only_piece();
  EXPECT_FLOAT_EQ(d.velocity.x, 0.2f * 0.85f);
  EXPECT_FLOAT_EQ(d.velocity.y, 0.5f * 0.85f);
  EXPECT_FLOAT_EQ(d.velocity.z, 0.1f * 0.85f);
  EXPECT_FLOAT_EQ(d.position.y, 1.1f);
  EXPECT_EQ(d.spin, 1);
  EXPECT_FLOAT_EQ(d.angle_x, 75.0f * dt) << "tumbles with the new spin";
  EXPECT_EQ(session_effects.particles.count(), 0u);
}

TEST_F(Debris, BreaksIntoTwoParticlesPerBlockWhenTheBounceLeavesItAlmostStill) {
  // Under a ceiling at height 3, rising slowly: the bounce turns the vertical speed into −0.05.
  build_box(60, 3, 60, 62, 3, 60, 0x999999);
  debris piece = row_piece(60, 2, 60, 3, 0x0A0B0C, 0);
  piece.position.y = 2.99f;
  piece.velocity.y = 0.05f / 0.85f + dt;
  session_effects.debris.add(piece);
  blocks_now = 250.0f;
  debris_update(dt);
  EXPECT_EQ(session_effects.debris.count(), 0u) << "came to rest and broke up";
  ASSERT_EQ(session_effects.particles.count(), 6u);
  int near_block[3] = {0, 0, 0};
  session_effects.particles.for_each([&](const particle& p) {
    EXPECT_EQ(p.type, particle_cube);
    EXPECT_EQ(p.colour, 0x0A0B0Cu);
    EXPECT_FLOAT_EQ(p.created, 250.0f);
    EXPECT_NEAR(glm::length(p.velocity), 2.5f, 1e-3f);
    EXPECT_GE(p.size, 0.25f);
    EXPECT_LE(p.size, 0.40f);
    EXPECT_NEAR(p.position.y, 2.99f, 1e-4f);
    for (int i = 0; i < 3; ++i) near_block[i] += std::fabs(p.position.x - (60.5f + float(i))) < 1e-4f;
  });
  EXPECT_EQ(near_block[0], 2);
  EXPECT_EQ(near_block[1], 2);
  EXPECT_EQ(near_block[2], 2);
  // A bounce that leaves −0.5 keeps it whole.
  session_effects.debris.add(row_piece(60, 2, 60, 3, 0x0A0B0C, 0));
  debris piece2 = only_piece();
  debris_clear();
  piece2.position.y = 2.9f;
  piece2.velocity.y = 0.5f / 0.85f + dt;
  session_effects.debris.add(piece2);
  debris_update(dt);
  EXPECT_EQ(session_effects.debris.count(), 1u);
}

TEST_F(Debris, ABigPieceBreaksIntoParticlesFromBlocksSpreadOverIt) {
  struct size_case {
    int rows;  // rows of 80 blocks along x, one after the other along z
    size_t particles;
  };
  // 12 rows: two particles for each of 960 blocks; 40 rows (3,200 blocks): from 1,024 of them.
  for (size_case c : {size_case{12, 2 * 960}, size_case{40, 2 * debris_break_blocks}}) {
    SCOPED_TRACE(c.rows);
    debris_clear();
    effects_clear();
    build_box(60, 3, 60, 139, 3, 60 + c.rows - 1, 0x999999);
    std::vector<debris_block> blocks;
    for (int z = 60; z < 60 + c.rows; ++z)
      for (int x = 60; x < 140; ++x) blocks.push_back({block_key(x, 2, z), 0x0A0B0C});
    debris piece = debris_create(blocks, glm::vec3(100.0f, 2.5f, 60.0f + float(c.rows) / 2.0f), 0);
    piece.position.y = 2.99f;  // rising slowly under the ceiling, as above
    piece.velocity.y = 0.05f / 0.85f + dt;
    session_effects.debris.add(piece);
    debris_update(dt);
    ASSERT_EQ(session_effects.debris.count(), 0u) << "came to rest and broke up";
    EXPECT_EQ(session_effects.particles.count(), c.particles);
    float low_x = 1e9f, high_x = -1e9f, low_z = 1e9f, high_z = -1e9f;
    session_effects.particles.for_each([&](const particle& p) {
      low_x = std::min(low_x, p.position.x), high_x = std::max(high_x, p.position.x);
      low_z = std::min(low_z, p.position.z), high_z = std::max(high_z, p.position.z);
    });
    EXPECT_NEAR(low_x, 60.5f, 1e-3f);
    EXPECT_NEAR(high_x, 139.5f, 1e-3f);
    EXPECT_NEAR(low_z, 60.5f, 1e-3f);
    EXPECT_NEAR(high_z, 60.5f + float(c.rows - 1), 1e-3f) << "the last row gives particles too";
  }
}

TEST_F(Debris, ArrivingResultsJoinTheListInOrder) {
  for (int i = 0; i < 3; ++i) collapse_results.put(row_piece(10 * i, 20, 10, i + 1, 0x111111, 0));
  debris_arrive();
  EXPECT_EQ(collapse_results.count(), 0u);
  std::vector<int> counts;
  session_effects.debris.for_each([&](debris& d) { counts.push_back(d.block_count); });
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
}

// Whole frames of the program's frame composition with debris in the air over a real map.
class DebrisFrames : public BlocksTest {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    BlocksTest::SetUp();
    gl_load_game_textures();
    world_frames_start(hud_ingame);
  }
  void TearDown() override {
    if (!gl_context_ready()) return;
    world_frames_end();
    BlocksTest::TearDown();
  }

  // Draws frames until every chunk holds a mesh made after `serial`; false on time-out.
  static bool draw_until_meshed(uint64_t serial) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      chunk_queue_dirty();
      display_frame();
      bool done = true;
      for (const chunk& c : chunks) done = done && c.created && c.uploaded_serial > serial;
      if (done) return true;
    }
    return false;
  }
};

TEST_F(DebrisFrames, AFallingPieceIsDrawnInTheWorldPass) {
  std::optional<FileBytes> bytes = file_read(std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl");
  if (!bytes) GTEST_SKIP() << "no real maps";
  const uint64_t before = chunk_snapshot_serial();
  map_replace(bytes->data(), bytes->size());
  ASSERT_TRUE(draw_until_meshed(before));
  // A bright 3 × 3 × 3 cube high in the sky over the hallway, seen from the side.
  std::vector<debris_block> blocks;
  for (int h = 50; h < 53; ++h)
    for (int z = 255; z < 258; ++z)
      for (int x = 255; x < 258; ++x) blocks.push_back({block_key(x, h, z), 0x00FFFF});  // yellow
  debris piece = debris_create(blocks, glm::vec3(256.5f, 51.5f, 256.5f), 3);
  piece.angle_x = 20.0f;
  piece.angle_y = 30.0f;
  session_effects.debris.add(piece);
  session_map.camera.mode = camera_view::free;
  session_map.camera.position = {256.5f, 51.5f, 246.5f};
  session_map.camera.yaw = 0.0f;
  session_map.camera.pitch = 1.57075f;
  display_frame();
  const frame_pixels frame = gl_read_frame();
  gl_save_artifact(frame, "falling_debris");
  const rgba centre = frame.at(400, 300);
  EXPECT_GT(centre.r, 150);
  EXPECT_GT(centre.g, 150);
  EXPECT_LT(centre.b, 120) << "the yellow piece covers the middle of the view";
  EXPECT_EQ(only_piece().uploaded, 1);
  EXPECT_FALSE(only_piece().faces) << "the faces are dropped once on the GPU";
  // Without it the map behind shows there.
  debris_clear();
  display_frame();
  const rgba behind = gl_read_frame().at(400, 300);
  EXPECT_FALSE(behind.r > 150 && behind.g > 150 && behind.b < 120) << behind.r << " " << behind.g << " " << behind.b;
}

TEST_F(DebrisFrames, ParticleCubesLookTheSameWithTheFacesCullingDropsLeftOut) {
  std::optional<FileBytes> bytes = file_read(std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl");
  if (!bytes) GTEST_SKIP() << "no real maps";
  const uint64_t before = chunk_snapshot_serial();
  map_replace(bytes->data(), bytes->size());
  ASSERT_TRUE(draw_until_meshed(before));
  effects_init();  // the particles' tesselator
  // Cubes as a break-up leaves them, right in front of the camera and around it: seen from every
  // side, some from level with a face.
  blocks_now = 300.0f;
  for (int h = 48; h < 56; ++h)
    for (int x = 248; x < 266; ++x)
      for (int i = 0; i < 2; ++i) {
        particle p;
        p.position = {float(x) + 0.5f + float(i) * 0.3f, float(h) + 0.5f, 252.5f - float(i)};
        p.size = 0.4f;
        p.created = blocks_now;
        p.colour = i ? 0x20E0FFu : 0xFF4020u;
        session_effects.particles.add(p);
      }
  session_map.camera.mode = camera_view::free;
  session_map.camera.position = {256.5f, 51.5f, 246.5f};
  session_map.camera.yaw = 0.0f;
  session_map.camera.pitch = 1.57075f;
  frame_pixels frames[2];
  unsigned quads[2] = {};
  for (int culling : {1, 0}) {
    render_switches.particle_face_culling = culling;
    display_frame();
    frames[culling] = gl_read_frame();
    world_scene scene;
    effects_scene(scene);
    quads[culling] = unsigned(scene.particles->quad_count);
  }
  render_switches.particle_face_culling = 1;
  gl_save_artifact(frames[1], "particles_facing_faces");
  gl_save_artifact(frames[0], "particles_all_faces");
  EXPECT_EQ(quads[0], 6u * unsigned(session_effects.particles.count()));
  EXPECT_LE(quads[1], 3u * unsigned(session_effects.particles.count()));
  EXPECT_GT(quads[1], unsigned(session_effects.particles.count())) << "most cubes show more than one face";
  ASSERT_EQ(frames[0].bytes.size(), frames[1].bytes.size());
  size_t differing = 0;
  for (size_t i = 0; i < frames[0].bytes.size(); i += 4)
    differing += !std::equal(frames[0].bytes.begin() + long(i), frames[0].bytes.begin() + long(i) + 4,
                             frames[1].bytes.begin() + long(i));
  EXPECT_EQ(differing, 0u) << "pixels that differ of " << frames[0].bytes.size() / 4;
  // The cubes are in the picture: without them the middle shows the map.
  const rgba middle = frames[1].at(400, 300);
  effects_clear();
  display_frame();
  const rgba behind = gl_read_frame().at(400, 300);
  EXPECT_NE(middle.r * 65536 + middle.g * 256 + middle.b, behind.r * 65536 + behind.g * 256 + behind.b);
}

}  // namespace
