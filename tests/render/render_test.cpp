// Whole frames through display_frame under a real OpenGL context: sky, block colours, face shades, the wrapped map copy, a camera inside a block, map loading, and real maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/main.h"
#include "base/file.h"
#include "config/config.h"
#include "fresh_session.h"
#include "game/block_damage.h"
#include "game/block_edit.h"
#include "game/camera.h"
#include "hud/hud.h"
#include "gl_context.h"
#include "world_frames.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/map.h"
#include "map/map_support.h"
#include "map/map_world.h"
#include "net/map_download.h"
#include "render/chunk.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/texture.h"
#include "render/world.h"
#include "render/world_program.h"
#include "fixtures.h"

namespace {

constexpr float pi = 3.14159265f;

std::uint32_t vxl(int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); }

// The textures start-up makes (the fog gradient and the minimap among them), from the game
// folder's images.
void make_world_textures() {
  static bool made = false;
  if (made) return;
  made = true;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  texture_init();
  std::filesystem::current_path(previous);
}

// Where world point p lands on the 800 × 600 frame (y from the top), with the frame's camera.
std::optional<std::pair<int, int>> screen_of(glm::vec3 p) {
  const glm::mat4 projection = glm::perspective(glm::radians(settings.camera_fov), 800.0f / 600.0f, 0.1f,
                                                settings.render_distance + 64.0f);
  const glm::vec4 clip = projection * camera_apply(glm::mat4(1.0f)) * glm::vec4(p, 1.0f);
  if (clip.w <= 0.0f) return std::nullopt;
  const float x = (clip.x / clip.w * 0.5f + 0.5f) * 800.0f, y = (0.5f - clip.y / clip.w * 0.5f) * 600.0f;
  if (x < 0 || x >= 800 || y < 0 || y >= 600) return std::nullopt;
  return std::pair{int(x), int(y)};
}

// Draws frames until every chunk holds a mesh of the current map; false on time-out.
bool draw_until_meshed(std::uint64_t serial_before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    display_frame();
    bool done = true;
    for (const chunk& c : chunks) done = done && c.created && c.uploaded_serial > serial_before;
    if (done) {
      display_frame();
      return true;
    }
  }
  return false;
}

bool load_map(const std::vector<std::uint8_t>& bytes) {
  const std::uint64_t before = chunk_snapshot_serial();
  map_replace(bytes.data(), bytes.size());
  return draw_until_meshed(before);
}

map_store flat_map() {
  map_store m;
  map_create(m, 512, 512, 64, nullptr, 0);
  return m;
}

bool close_to(rgba got, int r, int g, int b, int tolerance) {
  return std::abs(got.r - r) <= tolerance && std::abs(got.g - g) <= tolerance && std::abs(got.b - b) <= tolerance;
}

// Face colour c seen at horizontal distance d through the texture fog.
int fogged(float c, float fog, float d) {
  const float t = std::min(1.0f, d / settings.render_distance);
  return int(c * (1.0f - t) + fog * 255.0f * t);
}

void place_camera(glm::vec3 position, glm::vec3 target) {
  session_map.camera.mode = camera_view::free;
  session_map.camera.position = position;
  const glm::vec3 d = glm::normalize(target - position);
  session_map.camera.pitch = std::acos(d.y);
  session_map.camera.yaw = std::atan2(d.x, d.z);
  if (session_map.camera.yaw < 0) session_map.camera.yaw += 2 * pi;
}

// A camera of the frame comparisons: the overview (mode 0) at `position`, or a free camera at
// `position` (lifted out of the ground where the map has it there) looking at `target`.
struct camera_case {
  const char* name;
  int mode;
  glm::vec3 position, target;
};

// The world drawn from each camera in turn, read back.
std::vector<frame_pixels> draw_from(std::span<const camera_case> cameras) {
  std::vector<frame_pixels> frames;
  for (const camera_case& cam : cameras) {
    if (cam.mode == 0) {
      session_map.camera.mode = camera_view::overview;
      session_map.camera.position = cam.position;
    } else {
      glm::vec3 at = cam.position;
      while (at.y < 64 && map_global_is_solid(int(at.x), int(at.z), 63 - int(at.y))) at.y += 1;
      place_camera(at, cam.target);
    }
    display_frame();
    frames.push_back(gl_read_frame());
  }
  return frames;
}

// A map of the frame comparisons, and the cameras to draw it from where the test names them per map.
struct map_case {
  std::string name;
  std::optional<FileBytes> bytes;
  std::vector<camera_case> cameras = {};
};

// How many of a grid of 4,800 pixels show the sky's colour: a camera that shows the map leaves
// fewer than nine in ten of them.
int sky_samples(const frame_pixels& frame) {
  int sky = 0;
  for (int y = 0; y < 600; y += 10)
    for (int x = 0; x < 800; x += 10) sky += close_to(frame.at(x, y), 127, 153, 178, 2);
  return sky;
}

class RenderFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    make_world_textures();
    fresh_map();
    // A HUD that draws the world and nothing over it (the in-game HUD's layers are the HUD tests').
    static hud world_only{.render_world = 1};
    world_frames_start(world_only);
  }
  void TearDown() override {
    if (!gl_context_ready()) return;
    world_frames_end();
    map_download = {};
  }
  static std::string name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
};

TEST_F(RenderFrames, SkyBlockColoursAndFaceShades) {
  struct mode_case {
    const char* name;
    int greedy, display_lists, occlusion;
  };
  const mode_case modes[] = {{"blocks", 0, 0, 0}, {"greedy", 1, 0, 0}, {"occlusion", 0, 0, 1}, {"lists", 0, 1, 0}};
  map_store m = flat_map();
  map_set(m, 256, 256, 32, vxl(200, 160, 120));  // world cube (256, 31, 256) … (257, 32, 257)
  for (const mode_case& mode : modes) {
    SCOPED_TRACE(mode.name);
    settings.greedy_meshing = mode.greedy;
    settings.force_displaylist = mode.display_lists;
    settings.ambient_occlusion = mode.occlusion;
    ASSERT_TRUE(load_map(map_encode(m)));
    place_camera({254.2f, 33.6f, 254.2f}, {256.5f, 31.5f, 256.5f});
    display_frame();
    const frame_pixels frame = gl_read_frame();
    gl_save_artifact(frame, name() + "_" + mode.name);

    EXPECT_TRUE(close_to(frame.at(400, 2), 127, 153, 178, 2)) << "sky at the top of the frame";
    struct face_case {
      const char* name;
      glm::vec3 centre;
      float factor;
    };
    const face_case faces[] = {{"top", {256.5f, 32.0f, 256.5f}, 1.0f},
                               {"-Z", {256.5f, 31.5f, 256.0f}, 0.875f},
                               {"-X", {256.0f, 31.5f, 256.5f}, 0.75f}};
    for (const face_case& face : faces) {
      SCOPED_TRACE(face.name);
      const auto at = screen_of(face.centre);
      ASSERT_TRUE(at.has_value());
      const float d = std::hypot(face.centre.x - session_map.camera.position.x, face.centre.z - session_map.camera.position.z);
      const rgba got = frame.at(at->first, at->second);
      EXPECT_TRUE(close_to(got, fogged(200 * face.factor, 0.5f, d), fogged(160 * face.factor, 0.6f, d),
                           fogged(120 * face.factor, 0.7f, d), 6))
          << got.r << " " << got.g << " " << got.b;
    }
  }
}

TEST_F(RenderFrames, AChunkWithoutAMeshIsNotDrawn) {
  map_store m = flat_map();
  map_set(m, 256, 256, 32, vxl(250, 250, 250));
  ASSERT_TRUE(load_map(map_encode(m)));
  place_camera({254.2f, 33.6f, 254.2f}, {256.5f, 31.5f, 256.5f});
  display_frame();
  const rgba block = gl_read_frame().at(400, 300);
  EXPECT_GT(block.r, 170) << "the white block";
  chunk& c = chunk_at(16, 16);
  c.created = 0;
  display_frame();
  const frame_pixels frame = gl_read_frame();
  c.created = 1;
  gl_save_artifact(frame, name());
  // What lies behind shows instead: the ground of the chunks beyond, with the sky
  // through the hole chunk (16, 16) leaves below the camera.
  EXPECT_FALSE(close_to(frame.at(400, 300), block.r, block.g, block.b, 20));
  EXPECT_TRUE(close_to(frame.at(400, 590), 127, 153, 178, 2));
}

TEST_F(RenderFrames, TheMapContinuesAcrossItsBorder) {
  map_store m = flat_map();
  for (int z = 20; z < 63; ++z) map_set(m, 505, 256, z, vxl(20, 220, 30));  // a green pillar near x = 511
  ASSERT_TRUE(load_map(map_encode(m)));
  place_camera({2.0f, 30.0f, 256.5f}, {-10.0f, 30.0f, 256.5f});  // looking −x across the border
  display_frame();
  const frame_pixels frame = gl_read_frame();
  gl_save_artifact(frame, name());
  const rgba centre = frame.at(400, 300);
  // The pillar's +X face at x = 506 − 512 = −6, 8 blocks away: 0.75 of its colour, barely fogged.
  EXPECT_TRUE(close_to(centre, fogged(15, 0.5f, 8), fogged(165, 0.6f, 8), fogged(22, 0.7f, 8), 6))
      << centre.r << " " << centre.g << " " << centre.b;

  matrices.projection = glm::perspective(glm::radians(settings.camera_fov), 800.0f / 600.0f, 0.1f, 192.0f);
  matrices.view = camera_apply(glm::mat4(1.0f));
  matrices.model = glm::mat4(1.0f);
  matrix_extract_frustum();
  bool copy_of_column_31 = false;
  for (const visible_chunk& v : chunk_visible_list(session_map.camera.position))
    copy_of_column_31 = copy_of_column_31 || (v.target->chunk_x == 31 && v.offset_x == -1 && v.offset_z == 0);
  EXPECT_TRUE(copy_of_column_31);
}

TEST_F(RenderFrames, CameraInsideABlockShowsOnlyTheClearColour) {
  map_store m = flat_map();
  for (int z = 10; z < 63; ++z) map_set(m, 100, 100, z, vxl(250, 10, 10));
  for (int z = 10; z < 63; ++z) map_set(m, 103, 100, z, vxl(250, 10, 10));
  ASSERT_TRUE(load_map(map_encode(m)));
  for (bool smooth : {false, true}) {
    settings.smooth_fog = smooth;
    place_camera({100.5f, 30.5f, 100.5f}, {110.0f, 30.5f, 100.5f});  // inside (100, 100, 33)
    display_frame();
    frame_pixels frame = gl_read_frame();
    gl_save_artifact(frame, name() + (smooth ? "_smooth" : "_texture"));
    for (int y = 0; y < 600; y += 37)
      for (int x = 0; x < 800; x += 41) ASSERT_TRUE(close_to(frame.at(x, y), 127, 153, 178, 1)) << x << "," << y;
    // One step out of the block the other pillar shows again.
    place_camera({101.5f, 30.5f, 100.5f}, {110.0f, 30.5f, 100.5f});
    display_frame();
    frame = gl_read_frame();
    EXPECT_GT(frame.at(400, 300).r, 150) << "the pillar at x = 103";
    EXPECT_LT(frame.at(400, 300).g, 100);
  }
}

TEST_F(RenderFrames, WhileTheMapLoadsTheFrameIsBlackButMeshesArrive) {
  map_store m = flat_map();
  map_set(m, 256, 256, 40, vxl(250, 250, 250));
  const std::vector<std::uint8_t> bytes = map_encode(m);
  map_download.loading = 1;
  place_camera({254.0f, 30.0f, 254.0f}, {256.5f, 23.5f, 256.5f});
  ASSERT_TRUE(load_map(bytes));
  const frame_pixels frame = gl_read_frame();
  gl_save_artifact(frame, name());
  for (int y = 0; y < 600; y += 50)
    for (int x = 0; x < 800; x += 50) ASSERT_TRUE(close_to(frame.at(x, y), 0, 0, 0, 0)) << x << "," << y;
  map_download.loading = 0;
  display_frame();
  EXPECT_GT(gl_read_frame().at(400, 300).r, 150);
}

TEST_F(RenderFrames, UploadsFillTheMinimapWithEachChunksTopView) {
  map_store m = flat_map();
  map_set(m, 300, 200, 20, vxl(10, 200, 30));
  map_set(m, 511, 511, 20, vxl(200, 10, 30));
  ASSERT_TRUE(load_map(map_encode(m)));
  std::vector<std::uint32_t> pixels(512 * 512);
  glBindTexture(GL_TEXTURE_2D, textures.minimap.name);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  auto at = [&](int x, int y) { return pixels[size_t(y * 512 + x)]; };
  EXPECT_EQ(at(300, 200), 0xFF1EC80Au);  // red 10, green 200, blue 30
  EXPECT_EQ(at(511, 511), 0xFF1E0AC8u);
  EXPECT_EQ(at(301, 200), 0xFF284067u);  // the bottom layer's default colour
  EXPECT_EQ(at(320, 200), 0xFFFFFFFFu);  // the 64-block grid
  EXPECT_EQ(at(300, 192), 0xFFFFFFFFu);
}

TEST_F(RenderFrames, SmoothFogKeepsTheSkyAndTheWorld) {
  map_store m = flat_map();
  map_set(m, 256, 256, 32, vxl(200, 160, 120));
  settings.smooth_fog = 1;
  ASSERT_TRUE(load_map(map_encode(m)));
  place_camera({254.2f, 33.6f, 254.2f}, {256.5f, 31.5f, 256.5f});
  // What a red model drawn with colour tracking leaves behind, and the 2D pass's last colour.
  const float red[4] = {0.8f, 0.0f, 0.0f, 1.0f};
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glMaterialfv(GL_FRONT, GL_AMBIENT, red);
  glColor4fv(red);
  display_frame();
  const frame_pixels frame = gl_read_frame();
  gl_save_artifact(frame, name());
  EXPECT_TRUE(close_to(frame.at(400, 2), 127, 153, 178, 2));
  const rgba block = frame.at(400, 300);
  EXPECT_FALSE(close_to(block, 127, 153, 178, 10)) << "the block is drawn";
  // The spot light above the camera fades out with distance, where the fog-coloured
  // ambient light is left: far ground shows the fog colour, near ground its own.
  const auto far_ground = screen_of({254.2f + 80.0f, 1.0f, 254.2f + 80.0f});
  ASSERT_TRUE(far_ground.has_value());
  EXPECT_TRUE(close_to(frame.at(far_ground->first, far_ground->second), 127, 153, 178, 12));
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

// First solid block along the ray through frame pixel (x, y) and the face it is entered by.
struct ray_hit {
  int map_x, map_y, map_z;
  int face;  // 0 −Z, 1 +Z, 2 −X, 3 +X, 4 top, 5 bottom
  float distance;
};

std::optional<ray_hit> cast_pixel(int px, int py) {
  const glm::mat4 projection = glm::perspective(glm::radians(settings.camera_fov), 800.0f / 600.0f, 0.1f,
                                                settings.render_distance + 64.0f);
  const glm::mat4 inverse = glm::inverse(projection * camera_apply(glm::mat4(1.0f)));
  const float nx = (float(px) + 0.5f) / 400.0f - 1.0f, ny = 1.0f - (float(py) + 0.5f) / 300.0f;
  glm::vec4 near = inverse * glm::vec4(nx, ny, -1, 1), far = inverse * glm::vec4(nx, ny, 1, 1);
  const glm::vec3 from = glm::vec3(near) / near.w, direction = glm::normalize(glm::vec3(far) / far.w - from);
  glm::ivec3 previous = glm::ivec3(glm::floor(from));
  for (float t = 0; t < settings.render_distance; t += 0.01f) {
    const glm::vec3 p = from + direction * t;
    const glm::ivec3 cell = glm::ivec3(glm::floor(p));
    if (cell == previous) continue;
    const int mx = ((cell.x % 512) + 512) % 512, my = ((cell.z % 512) + 512) % 512, mz = 63 - cell.y;
    if (mz >= 0 && map_global_is_solid(mx, my, mz)) {
      const glm::ivec3 step = cell - previous;
      if (std::abs(step.x) + std::abs(step.y) + std::abs(step.z) != 1) return std::nullopt;  // an edge: ambiguous
      const int face = step.z == 1 ? 0 : step.z == -1 ? 1 : step.x == 1 ? 2 : step.x == -1 ? 3 : step.y == -1 ? 4 : 5;
      return ray_hit{mx, my, mz, face, std::hypot(p.x - from.x, p.z - from.z)};
    }
    previous = cell;
  }
  return std::nullopt;
}

TEST_F(RenderFrames, RealMapsShowTheirBlockColours) {
  if (!real_map_bytes(real_map_names[0])) FIXTURE_MISSING() << "no real maps";
  const float factors[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
  for (const char* file : real_map_names) {
    SCOPED_TRACE(file);
    const std::optional<FileBytes> bytes = real_map_bytes(file);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(load_map(std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->size())));
    place_camera({200.0f, 72.0f, 180.0f}, {256.0f, 40.0f, 256.0f});  // above the highest block
    display_frame();
    const frame_pixels frame = gl_read_frame();
    gl_save_artifact(frame, name() + "_" + std::filesystem::path(file).stem().string());
    int sampled = 0, matching = 0;
    for (int py = 20; py < 600; py += 23)
      for (int px = 10; px < 800; px += 29) {
        const rgba got = frame.at(px, py);
        const std::optional<ray_hit> hit = cast_pixel(px, py);
        if (!hit) continue;
        // Shade = face factor × sun factor (109/127 … 1 for most blocks); compare channel ratios.
        const std::uint32_t c = map_global_get_colour(hit->map_x, hit->map_y, hit->map_z);
        const float base[3] = {float(c >> 16 & 255), float(c >> 8 & 255), float(c & 255)};
        const float t = std::min(1.0f, hit->distance / settings.render_distance);
        if (t > 0.7f) continue;  // mostly fog
        const float fog[3] = {0.5f * 255, 0.6f * 255, 0.7f * 255};
        const int channel[3] = {got.r, got.g, got.b};
        float low = 2, high = -1;
        for (int i = 0; i < 3; ++i) {
          if (base[i] < 60) continue;
          const float shade = (float(channel[i]) - fog[i] * t) / (base[i] * factors[hit->face] * (1 - t));
          low = std::min(low, shade);
          high = std::max(high, shade);
        }
        if (high < 0) continue;  // a dark block tells little
        ++sampled;
        matching += low > 0.25f && high < 1.08f && high - low < 0.12f;
      }
    EXPECT_GT(sampled, 50);
    EXPECT_GE(matching, sampled * 9 / 10) << matching << " of " << sampled;
  }
}

// The merging mesher draws the block mesher's picture: the real maps and the generated map
// from above, across the map and at eye height, with and without ambient occlusion, merging faces
// of equal colour and (without occlusion) merging by exposure with colours per pixel. Only pixels
// along merged edges may differ (where a long edge meets the corners of its neighbours'
// smaller faces the rasteriser rounds differently); the frames and their differences are kept.
TEST_F(RenderFrames, MergedMesherDrawsTheBlockMeshersPicture) {
  std::vector<map_case> maps;
  for (const char* file : real_map_names) maps.push_back({std::filesystem::path(file).stem().string(), real_map_bytes(file)});
  maps.push_back({"generated", file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl")});
  const camera_case cameras[] = {
      {"overview", 0, {256.0f, camera_overview_height, 256.0f}, {}},
      {"across", 2, {60.0f, 66.0f, 170.0f}, {460.0f, 20.0f, 300.0f}},
      {"low", 2, {40.0f, 4.0f, 250.0f}, {200.0f, 3.0f, 256.0f}},
      {"border", 2, {500.0f, 8.0f, 250.0f}, {540.0f, 4.0f, 262.0f}},
  };
  for (const map_case& map : maps) {
    SCOPED_TRACE(map.name);
    if (!map.bytes) GTEST_SKIP() << "no map " << map.name;
    const std::vector<std::uint8_t> bytes(map.bytes->data(), map.bytes->data() + map.bytes->size());
    for (int occlusion : {0, 1}) {
      settings.ambient_occlusion = occlusion;
      settings.smooth_fog = 0;
      // Block by block, merged by colour, merged by exposure (occlusion shades faces per vertex,
      // so there every merged mesh is merged by colour).
      struct variant {
        const char* name;
        int merge, per_pixel;
      };
      const variant variants[] = {{"blocks", 0, 0}, {"merged", 1, 0}, {"per_pixel", 1, 1}};
      std::vector<frame_pixels> frames[std::size(variants)];
      for (size_t v = 0; v < std::size(variants); ++v) {
        if (occlusion && variants[v].per_pixel) continue;
        render_switches.chunk_merge_faces = variants[v].merge;
        render_switches.chunk_colour_per_pixel = variants[v].per_pixel;
        ASSERT_TRUE(load_map(bytes));
        frames[v] = draw_from(cameras);
      }
      render_switches.chunk_merge_faces = 1;
      render_switches.chunk_colour_per_pixel = 1;
      for (size_t v = 1; v < std::size(variants); ++v) {
        for (size_t i = 0; i < frames[v].size(); ++i) {
          SCOPED_TRACE(cameras[i].name);
          SCOPED_TRACE(variants[v].name);
          const std::string stem = "merged_" + map.name + "_" + cameras[i].name + (occlusion ? "_occlusion" : "");
          if (v == 1) gl_save_artifact(frames[0][i], stem + "_blocks");
          gl_save_artifact(frames[v][i], stem + "_" + variants[v].name);
          const frame_difference d = compare_frames(frames[0][i], frames[v][i]);
          gl_save_artifact(d.image, stem + "_" + variants[v].name + "_difference");
          std::printf("%-42s %-9s %5d pixels differ by more than 2 levels, %5d at all (of 480000); largest %d\n",
                      stem.c_str(), variants[v].name, d.visible, d.pixels, d.largest);
          EXPECT_LT(sky_samples(frames[0][i]), 4800 * 9 / 10) << "the camera shows the map";
          // With occlusion, a face shaded across its corners comes out a few levels apart when it
          // sits elsewhere in a draw: llvmpipe splits the same quad differently in a batch that
          // also holds quads it must clip (one quad drawn alone and drawn after 37 quads behind
          // the eye differs in 1581 bytes). The merged meshes order such faces by direction, so
          // allow for it there.
          EXPECT_LE(d.visible, occlusion ? 7200 : 480) << "more of the frame differs visibly than edges explain";
        }
      }
    }
  }
  settings.ambient_occlusion = 0;
}

// Leaving out the faces that point away from the eye changes no pixel: the same meshes drawn whole
// and drawn culled, and meshes in the meshers' own order drawn whole, from cameras standing
// inside a chunk, exactly on chunk borders and just past them, looking up, and looking across
// the map's wrap into its copies (where a wrong skip would show as missing walls).
TEST_F(RenderFrames, FaceCullingKeepsThePicture) {
  const camera_case overview{"overview", 0, {256.0f, camera_overview_height, 256.0f}, {}};
  const map_case maps[] = {
      {"border_hallway",
       real_map_bytes(real_map_names[0]),
       {overview,
        {"inside_a_chunk", 2, {60.5f, 3.5f, 250.5f}, {130.0f, 20.0f, 240.0f}},
        {"on_chunk_borders", 2, {64.0f, 4.0f, 240.0f}, {128.0f, 10.0f, 256.0f}},
        {"just_past_borders", 2, {80.01f, 4.5f, 207.99f}, {40.0f, 3.0f, 260.0f}},
        {"corridor_looking_up", 2, {300.5f, 3.5f, 256.5f}, {330.0f, 30.0f, 250.0f}},
        {"across_the_wrap_x", 2, {470.5f, 6.0f, 250.5f}, {560.0f, 2.0f, 300.0f}},
        {"across_the_wrap_z", 2, {100.5f, 66.0f, 8.5f}, {90.0f, 55.0f, -40.0f}},
        {"across_the_wrap_corner", 2, {505.5f, 66.0f, 505.5f}, {540.0f, 50.0f, 540.0f}}}},
      {"generated",
       file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl"),
       {overview,
        {"inside_a_chunk", 2, {120.5f, 14.0f, 248.5f}, {128.5f, 20.0f, 256.5f}},
        {"on_chunk_borders", 2, {96.0f, 14.0f, 240.0f}, {130.0f, 13.0f, 262.0f}},
        {"just_past_borders", 2, {112.01f, 13.5f, 271.99f}, {80.0f, 13.0f, 240.0f}},
        {"under_the_bridge", 2, {262.5f, 3.0f, 248.5f}, {262.5f, 13.0f, 262.5f}},
        {"across_the_wrap_x", 2, {500.5f, 25.0f, 256.5f}, {560.0f, 10.0f, 262.0f}},
        {"across_the_wrap_z", 2, {100.5f, 40.0f, 8.5f}, {90.0f, 20.0f, -40.0f}},
        {"across_the_wrap_corner", 2, {505.5f, 30.0f, 505.5f}, {540.0f, 15.0f, 540.0f}}}},
  };
  struct mesher_case {
    const char* name;
    int merge, occlusion, per_pixel = 0;
  };
  const mesher_case meshers[] = {
      {"blocks", 0, 0}, {"merged", 1, 0}, {"merged_per_pixel", 1, 0, 1}, {"merged_occlusion", 1, 1}};
  for (const map_case& map : maps) {
    SCOPED_TRACE(map.name);
    if (!map.bytes) GTEST_SKIP() << "no map " << map.name;
    const std::vector<std::uint8_t> bytes(map.bytes->data(), map.bytes->data() + map.bytes->size());
    for (const mesher_case& mesher : meshers) {
      SCOPED_TRACE(mesher.name);
      render_switches.chunk_merge_faces = mesher.merge;
      render_switches.chunk_colour_per_pixel = mesher.per_pixel;
      settings.ambient_occlusion = mesher.occlusion;
      render_switches.chunk_face_culling = 1;
      ASSERT_TRUE(load_map(bytes));
      const std::vector<frame_pixels> culled = draw_from(map.cameras);
      render_switches.chunk_face_culling = 0;
      const std::vector<frame_pixels> whole = draw_from(map.cameras);
      ASSERT_TRUE(load_map(bytes));
      const std::vector<frame_pixels> unordered = draw_from(map.cameras);
      render_switches.chunk_face_culling = 1;
      for (size_t i = 0; i < map.cameras.size(); ++i) {
        SCOPED_TRACE(map.cameras[i].name);
        const std::string stem = "culling_" + map.name + "_" + mesher.name + "_" + map.cameras[i].name;
        gl_save_artifact(culled[i], stem);
        const frame_difference same_mesh = compare_frames(whole[i], culled[i]);
        const frame_difference mesher_order = compare_frames(unordered[i], culled[i]);
        gl_save_artifact(mesher_order.image, stem + "_difference");
        std::printf("%-62s %5d pixels (%d visibly) differ from the same meshes drawn whole, %5d (%d visibly, "
                    "largest %d) from the meshers' order\n",
                    stem.c_str(), same_mesh.pixels, same_mesh.visible, mesher_order.pixels, mesher_order.visible,
                    mesher_order.largest);
        EXPECT_LT(sky_samples(culled[i]), 4800 * 9 / 10) << "the camera shows the map";
        // Flat faces come out the same whatever the draw, but for a pixel or two where a merged
        // face's long edge meets its neighbours' corners in another order. Faces shaded across
        // their corners by occlusion may be split along the other diagonal by llvmpipe in
        // another batch (see above): whole faces a few levels apart, never a missing one.
        // Colours per pixel are read where the interpolated position falls, which llvmpipe works
        // out a hair differently in a batch with quads it must clip: a pixel centre on the line
        // between two blocks of a merged face may read the other block (three pixels at most).
        if (!mesher.occlusion && !mesher.per_pixel) {
          EXPECT_EQ(same_mesh.pixels, 0);
          EXPECT_LE(mesher_order.pixels, 16);
        } else if (mesher.per_pixel) {
          EXPECT_LE(same_mesh.pixels, 8);
          EXPECT_LE(mesher_order.pixels, 24);
        } else {
          EXPECT_LE(same_mesh.visible, 7200);
          EXPECT_LE(mesher_order.visible, 7200);
        }
      }
    }
  }
  render_switches.chunk_merge_faces = 1;
  render_switches.chunk_colour_per_pixel = 1;
  settings.ambient_occlusion = 0;
}

// Leaving out the chunks that nearer ground hides changes no pixel: the same meshes drawn with
// and without the horizon from low in valleys and corridors, from inside a chunk, over walls and
// ridges, looking up, across the map's wrap, from above and with the eye exactly in a top face's
// plane (which sees through that face into the ground); the frames are kept and the chunks and
// quads left out are printed. Low cameras do leave chunks out.
TEST_F(RenderFrames, HorizonCullingKeepsThePicture) {
  const camera_case overview{"overview", 0, {256.0f, camera_overview_height, 256.0f}, {}};
  const map_case maps[] = {
      {"border_hallway",
       real_map_bytes(real_map_names[0]),
       {overview,
        {"low_in_a_corridor", 2, {40.0f, 4.0f, 250.0f}, {200.0f, 3.0f, 256.0f}},
        {"inside_a_chunk", 2, {60.5f, 3.5f, 250.5f}, {130.0f, 20.0f, 240.0f}},
        {"over_a_wall", 2, {300.5f, 14.0f, 256.5f}, {420.0f, 6.0f, 250.0f}},
        {"looking_up", 2, {300.5f, 3.5f, 256.5f}, {330.0f, 30.0f, 250.0f}},
        {"across_the_wrap_x", 2, {470.5f, 6.0f, 250.5f}, {560.0f, 2.0f, 300.0f}},
        {"across", 2, {60.0f, 66.0f, 170.0f}, {460.0f, 20.0f, 300.0f}}}},
      {"generated",
       file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl"),
       {overview,
        {"low", 2, {40.0f, 4.5f, 250.0f}, {200.0f, 3.0f, 256.0f}},
        {"eye_in_a_face_plane", 2, {40.0f, 4.0f, 250.0f}, {200.0f, 3.0f, 256.0f}},
        {"inside_a_chunk", 2, {120.5f, 14.5f, 248.5f}, {128.5f, 20.0f, 256.5f}},
        {"under_the_bridge", 2, {262.5f, 3.5f, 248.5f}, {262.5f, 13.0f, 262.5f}},
        {"over_a_ridge", 2, {200.5f, 24.5f, 300.5f}, {300.0f, 10.0f, 300.0f}},
        {"in_a_valley", 2, {180.5f, 2.5f, 140.5f}, {330.0f, 2.0f, 150.0f}},
        {"across_the_wrap_z", 2, {100.5f, 20.5f, 8.5f}, {90.0f, 10.0f, -40.0f}},
        {"across", 2, {60.0f, 66.0f, 170.0f}, {460.0f, 20.0f, 300.0f}}}},
  };
  unsigned long hidden_low = 0;
  for (const map_case& map : maps) {
    SCOPED_TRACE(map.name);
    if (!map.bytes) GTEST_SKIP() << "no map " << map.name;
    ASSERT_TRUE(load_map(std::vector<std::uint8_t>(map.bytes->data(), map.bytes->data() + map.bytes->size())));
    std::vector<frame_pixels> culled, whole;
    std::vector<unsigned long> hidden, quads[2];
    for (const camera_case& cam : map.cameras) {
      render_switches.chunk_horizon_culling = 1;
      culled.push_back(draw_from({&cam, 1})[0]);
      hidden.push_back(render_stats.chunk_hidden_chunks);
      quads[1].push_back(render_stats.chunk_drawn_quads);
      render_switches.chunk_horizon_culling = 0;
      whole.push_back(draw_from({&cam, 1})[0]);
      quads[0].push_back(render_stats.chunk_drawn_quads);
      render_switches.chunk_horizon_culling = 1;
    }
    for (size_t i = 0; i < map.cameras.size(); ++i) {
      SCOPED_TRACE(map.cameras[i].name);
      const std::string stem = "horizon_" + map.name + "_" + map.cameras[i].name;
      gl_save_artifact(culled[i], stem);
      const frame_difference d = compare_frames(whole[i], culled[i]);
      gl_save_artifact(d.image, stem + "_difference");
      std::printf("%-44s %4lu chunks hidden, %6lu of %6lu quads drawn; %d pixels differ\n", stem.c_str(), hidden[i],
                  quads[1][i], quads[0][i], d.pixels);
      EXPECT_LT(sky_samples(culled[i]), 4800 * 9 / 10) << "the camera shows the map";
      EXPECT_EQ(d.pixels, 0);
      EXPECT_LE(quads[1][i], quads[0][i]);
      if (map.cameras[i].position.y < 10.0f) hidden_low += hidden[i];
    }
  }
  EXPECT_GT(hidden_low, 0u) << "low cameras see chunks hidden behind ground";
}

// A view that stands still gets its chunk pass put back from the copy taken on its second
// frame, and the frames are the ones drawn without the copy, pixel for pixel: from the overview
// and across the map, then after a block edit in view (the new mesh is drawn, and shows), a
// setting the chunks are drawn with and a moved camera.
TEST_F(RenderFrames, AStillViewPutsBackTheChunkPassAsItWasDrawn) {
  const std::optional<FileBytes> bytes = file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl");
  if (!bytes) GTEST_SKIP() << "no generated map";
  ASSERT_TRUE(load_map(std::vector<std::uint8_t>(bytes->data(), bytes->data() + bytes->size())));
  const camera_case overview{"overview", 0, {256.0f, camera_overview_height, 256.0f}, {}};
  const camera_case across{"across", 2, {60.0f, 66.0f, 170.0f}, {460.0f, 20.0f, 300.0f}};
  const camera_case low{"low", 2, {40.0f, 4.5f, 250.0f}, {200.0f, 3.0f, 256.0f}};
  // The fourth of four frames of `cam` with the copy in use (taken over from what came before),
  // then a frame of it drawn without the copy.
  auto both_ways = [](const camera_case& cam) {
    world_still_view_reuse = 1;
    const unsigned long before = world_still_view_frames;
    const camera_case four[] = {cam, cam, cam, cam};
    const frame_pixels reused = draw_from(four)[3];
    EXPECT_GE(world_still_view_frames - before, 2u) << "the third and fourth frames put the copy back";
    world_still_view_reuse = 0;
    const frame_pixels drawn = draw_from({&cam, 1})[0];
    world_still_view_reuse = 1;
    return std::pair{drawn, reused};
  };
  struct change {
    const char* name;
    camera_case camera;
    std::function<void()> apply;
  };
  int top = 0;
  while (top < 63 && !map_global_is_solid(256, 256, top)) ++top;
  // Each change comes while the copy holds the view before it.
  const change changes[] = {
      {"overview", overview, [] {}},
      {"a block edit in view", overview,
       [top] {
         const std::uint64_t serial = chunk_snapshot_serial();
         for (int z = top - 1; z > top - 6; --z)
           for (int d = -2; d <= 2; ++d) {
             map_global_set(256 + d, 256, z, vxl(250, 20, 20));
             chunk_block_changed(256 + d, 256);
           }
         chunk_queue_dirty();
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         // The edit spans two chunks (x 254 … 258): both new meshes are up before the view
         // stands still, or a late one would restart the copy.
         while ((chunk_at(15, 16).uploaded_serial <= serial || chunk_at(16, 16).uploaded_serial <= serial) &&
                std::chrono::steady_clock::now() < deadline)
           display_frame();
       }},
      {"a shorter render distance", overview, [] { settings.render_distance = 96.0f; }},
      {"a moved camera", across, [] {}},
      {"a camera low in a valley", low, [] {}},
  };
  frame_pixels last;
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply();
    const auto [drawn, reused] = both_ways(c.camera);
    const frame_difference d = compare_frames(drawn, reused);
    gl_save_artifact(reused, std::string("still_view_") + c.name);
    EXPECT_EQ(d.pixels, 0);
    EXPECT_LT(sky_samples(reused), 4800 * 9 / 10) << "the camera shows the map";
    if (!last.bytes.empty()) {
      EXPECT_GT(compare_frames(last, reused).pixels, 0) << "the change shows";
    }
    last = reused;
  }
  world_still_view_reuse = 1;
}

// The world program works the texture fog out per pixel instead of reading the fog texture: the
// same meshes drawn both ways from above, across the map, low in a valley, in the fog's far ring
// and across the map's wrap differ by no more than the fog texture's own rounding (its bytes and
// its linear filter), one level at most; the frames and their differences are kept.
TEST_F(RenderFrames, TheWorldProgramDrawsTheTextureFogsPicture) {
  const map_case maps[] = {{"border_hallway", real_map_bytes(real_map_names[0])},
                           {"generated", file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl")}};
  const camera_case cameras[] = {
      {"overview", 0, {256.0f, camera_overview_height, 256.0f}, {}},
      {"across", 2, {60.0f, 66.0f, 170.0f}, {460.0f, 20.0f, 300.0f}},
      {"low", 2, {40.0f, 4.0f, 250.0f}, {200.0f, 3.0f, 256.0f}},
      {"far_ring", 2, {256.0f, 40.0f, 256.0f}, {380.0f, 20.0f, 256.0f}},
      {"across_the_wrap", 2, {500.5f, 25.0f, 256.5f}, {560.0f, 10.0f, 262.0f}},
  };
  for (const map_case& map : maps) {
    SCOPED_TRACE(map.name);
    if (!map.bytes) GTEST_SKIP() << "no map " << map.name;
    ASSERT_TRUE(load_map(std::vector<std::uint8_t>(map.bytes->data(), map.bytes->data() + map.bytes->size())));
    render_switches.world_program_use = 0;
    const std::vector<frame_pixels> texture = draw_from(cameras);
    render_switches.world_program_use = 1;
    const std::vector<frame_pixels> program = draw_from(cameras);
    for (size_t i = 0; i < std::size(cameras); ++i) {
      SCOPED_TRACE(cameras[i].name);
      const std::string stem = "world_program_" + map.name + "_" + cameras[i].name;
      gl_save_artifact(texture[i], stem + "_fog_texture");
      gl_save_artifact(program[i], stem + "_program");
      const frame_difference d = compare_frames(texture[i], program[i]);
      gl_save_artifact(d.image, stem + "_difference");
      std::printf("%-44s %6d pixels differ (of 480000); largest %d\n", stem.c_str(), d.pixels, d.largest);
      EXPECT_LT(sky_samples(texture[i]), 4800 * 9 / 10) << "the camera shows the map";
      EXPECT_LE(d.largest, 1);
    }
  }
}

// The height of the highest solid block of world column (x, z), −1 for none.
int top_height(int x, int z) {
  int height = 63;
  while (height >= 0 && !map_world_is_solid(x, height, z)) --height;
  return height;
}

// Draws frames until every chunk that was dirty when this was called holds a mesh of a newer
// snapshot than before it; false on time-out.
bool draw_until_edits_meshed() {
  std::vector<chunk*> dirty;
  {
    std::lock_guard lock(chunk_dirty_lock);
    chunk_dirty.for_each([&dirty](chunk* c, const chunk_job&) { dirty.push_back(c); });
  }
  const std::uint64_t before = chunk_snapshot_serial();
  chunk_queue_dirty();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    display_frame();
    if (std::all_of(dirty.begin(), dirty.end(), [before](const chunk* c) { return c->uploaded_serial > before; })) {
      display_frame();
      return true;
    }
  }
  return false;
}

// Faces merged by exposure and coloured per pixel from the world's colour texture draw the block
// mesher's picture up close, where a merged face's edges and corners meet other faces: along
// chunk borders, grazing long walls, on the flat ocean, across the map's wrap on both axes and at
// its corner; after block edits (a repainted patch inside a merged face, a dug crater, a tower, a
// block on the wrap edge), which the colours follow with their chunk's mesh; and with the fog read
// from the fog texture as the fixed pipeline reads it. The frames and differences are kept.
TEST_F(RenderFrames, ColoursPerPixelDrawTheBlockMeshersPicture) {
  const map_case maps[] = {
      {"border_hallway",
       real_map_bytes(real_map_names[0]),
       {{"on_chunk_borders", 2, {64.0f, 4.0f, 240.0f}, {128.0f, 10.0f, 256.0f}},
        {"grazing_a_wall", 2, {40.5f, 4.0f, 250.5f}, {200.0f, 4.0f, 251.0f}},
        {"close_to_the_ground", 2, {300.5f, 2.2f, 256.5f}, {310.0f, 0.0f, 262.0f}},
        {"across_the_wrap_x", 2, {470.5f, 6.0f, 250.5f}, {560.0f, 2.0f, 300.0f}},
        {"across_the_wrap_z", 2, {100.5f, 66.0f, 8.5f}, {90.0f, 55.0f, -40.0f}},
        {"across_the_wrap_corner", 2, {505.5f, 66.0f, 505.5f}, {540.0f, 50.0f, 540.0f}}}},
      {"generated",
       file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl"),
       {{"on_chunk_borders", 2, {96.0f, 14.0f, 240.0f}, {130.0f, 13.0f, 262.0f}},
        {"under_the_bridge", 2, {262.5f, 3.0f, 248.5f}, {262.5f, 13.0f, 262.5f}},
        {"over_a_ridge", 2, {200.5f, 24.5f, 300.5f}, {300.0f, 10.0f, 300.0f}},
        {"across_the_wrap_x", 2, {500.5f, 25.0f, 256.5f}, {560.0f, 10.0f, 262.0f}},
        {"across_the_wrap_corner", 2, {505.5f, 30.0f, 505.5f}, {540.0f, 15.0f, 540.0f}}}},
  };
  // Edits on the ground around world column (x, z), each seen from above the map, looking down at it.
  struct edit_case {
    const char* name;
    int x, z;
    void (*apply)(int x, int z);
  };
  const edit_case edits[] = {
      {"repainted_patch", 256, 256,
       [](int x0, int z0) {
         for (int x = x0 - 6; x < x0 + 6; ++x)
           for (int z = z0 - 6; z < z0 + 6; ++z)
             map_set_block(x, top_height(x, z), z, (x + z) % 3 ? 0x3040F0 : 0x20C020);
       }},
      {"crater", 128, 188,
       [](int x0, int z0) {
         const int centre = top_height(x0, z0);
         for (int x = x0 - 5; x <= x0 + 5; ++x)
           for (int z = z0 - 5; z <= z0 + 5; ++z)
             for (int height = std::max(0, centre - 5); height <= centre + 5; ++height)
               if ((x - x0) * (x - x0) + (z - z0) * (z - z0) + (height - centre) * (height - centre) < 26)
                 map_set_block(x, height, z, block_remove);
       }},
      {"tower", 304, 272,
       [](int x0, int z0) {
         const int ground = top_height(x0, z0);
         for (int height = ground + 1; height < std::min(64, ground + 16); ++height)
           for (int x = x0 - 1; x <= x0 + 1; ++x) map_set_block(x, height, z0, 0x805020 + 0x10 * height);
       }},
      {"on_the_wrap_edge", 511, 250,
       [](int, int z0) {
         for (int z = z0 - 3; z <= z0 + 3; ++z)
           for (int x : {510, 511, 0, 1}) {
             const int ground = top_height(x, z);
             for (int height = ground + 1; height < std::min(64, ground + 6); ++height)
               map_set_block(x, height, z, x > 256 ? 0xE02020 : 0x20E0E0);
           }
       }},
  };
  for (const map_case& map : maps) {
    SCOPED_TRACE(map.name);
    if (!map.bytes) GTEST_SKIP() << "no map " << map.name;
    const std::vector<std::uint8_t> bytes(map.bytes->data(), map.bytes->data() + map.bytes->size());
    // Per mesher: the close-ups, the close-ups under the fog texture, then each edit's frame before and after.
    std::vector<frame_pixels> views[2], fog_texture[2], before_edit[2], after_edit[2];
    for (int per_pixel : {0, 1}) {
      render_switches.chunk_merge_faces = per_pixel;
      render_switches.chunk_colour_per_pixel = per_pixel;
      ASSERT_TRUE(load_map(bytes));
      EXPECT_EQ(std::count_if(chunks.begin(), chunks.end(), [](const chunk& c) { return c.coloured_per_pixel != 0; }),
                per_pixel ? std::ptrdiff_t(chunks.size()) : 0);
      views[per_pixel] = draw_from(map.cameras);
      render_switches.world_program_use = 0;
      fog_texture[per_pixel] = draw_from(map.cameras);
      render_switches.world_program_use = 1;
      for (const edit_case& edit : edits) {
        const camera_case camera{edit.name, 2, {float(edit.x) - 16.5f, 66.0f, float(edit.z) - 12.5f},
                                 {float(edit.x) + 0.5f, float(top_height(edit.x, edit.z)), float(edit.z) + 0.5f}};
        before_edit[per_pixel].push_back(draw_from({&camera, 1})[0]);
        edit.apply(edit.x, edit.z);
        ASSERT_TRUE(draw_until_edits_meshed());
        after_edit[per_pixel].push_back(draw_from({&camera, 1})[0]);
      }
    }
    render_switches.chunk_merge_faces = 1;
    render_switches.chunk_colour_per_pixel = 1;
    auto check = [&](const frame_pixels& blocks, const frame_pixels& per_pixel, const std::string& stem) {
      gl_save_artifact(blocks, stem + "_blocks");
      gl_save_artifact(per_pixel, stem + "_per_pixel");
      const frame_difference d = compare_frames(blocks, per_pixel);
      gl_save_artifact(d.image, stem + "_difference");
      std::printf("%-56s %5d pixels differ by more than 2 levels, %5d at all (of 480000); largest %d\n", stem.c_str(),
                  d.visible, d.pixels, d.largest);
      EXPECT_LT(sky_samples(blocks), 4800 * 9 / 10) << "the camera shows the map";
      EXPECT_LE(d.visible, 480) << "more of the frame differs visibly than edges explain";
    };
    for (size_t i = 0; i < map.cameras.size(); ++i) {
      SCOPED_TRACE(map.cameras[i].name);
      const std::string stem = "per_pixel_" + map.name + "_" + map.cameras[i].name;
      check(views[0][i], views[1][i], stem);
      check(fog_texture[0][i], fog_texture[1][i], stem + "_fog_texture");
    }
    for (size_t i = 0; i < std::size(edits); ++i) {
      SCOPED_TRACE(edits[i].name);
      const std::string stem = "per_pixel_" + map.name + "_edit_" + edits[i].name;
      check(after_edit[0][i], after_edit[1][i], stem);
      const frame_difference change = compare_frames(before_edit[1][i], after_edit[1][i]);
      std::printf("%-56s %5d pixels changed by the edit\n", stem.c_str(), change.visible);
      EXPECT_GT(change.visible, 200) << "the edit shows";
    }
  }
}

// The block-damage overlay darkens the damaged blocks' faces however the chunks are meshed: a
// patch of damaged blocks in the middle of the ground's merged faces and on a wall, seen from
// above, darkens as many pixels over faces merged by colour or by exposure as over single faces.
TEST_F(RenderFrames, BlockDamageShowsOnMergedFaces) {
  const std::optional<FileBytes> bytes = file_read(std::string(COBALITE_BINARY_DIR) + "/maps/generated.vxl");
  if (!bytes) GTEST_SKIP() << "no generated map";
  const std::vector<std::uint8_t> map(bytes->data(), bytes->data() + bytes->size());
  static float (*const clock)() = [] { return 50.0f; };
  game_clock_source(clock);
  struct mesher_case {
    const char* name;
    int merge, per_pixel;
  };
  const mesher_case meshers[] = {{"blocks", 0, 0}, {"merged", 1, 0}, {"per_pixel", 1, 1}};
  int darkened[std::size(meshers)] = {};
  for (size_t m = 0; m < std::size(meshers); ++m) {
    SCOPED_TRACE(meshers[m].name);
    render_switches.chunk_merge_faces = meshers[m].merge;
    render_switches.chunk_colour_per_pixel = meshers[m].per_pixel;
    ASSERT_TRUE(load_map(map));
    const int x0 = 256, z0 = 256;
    const camera_case camera{"damage", 2, {float(x0) - 10.5f, 66.0f, float(z0) - 8.5f},
                             {float(x0) + 0.5f, float(top_height(x0, z0)), float(z0) + 0.5f}};
    block_damage_clear();
    const frame_pixels clean = draw_from({&camera, 1})[0];
    for (int x = x0 - 2; x <= x0 + 2; ++x)
      for (int z = z0 - 2; z <= z0 + 2; ++z) block_damage_add({x, top_height(x, z), z}, 100, clock());
    const frame_pixels damaged = draw_from({&camera, 1})[0];
    block_damage_clear();
    gl_save_artifact(damaged, std::string("block_damage_") + meshers[m].name);
    darkened[m] = compare_frames(clean, damaged).visible;
    std::printf("block damage over %-9s faces: %5d pixels darkened\n", meshers[m].name, darkened[m]);
  }
  render_switches.chunk_merge_faces = 1;
  render_switches.chunk_colour_per_pixel = 1;
  game_clock_source(nullptr);  // the window clock again
  EXPECT_GT(darkened[0], 1000) << "the damaged patch shows on single faces";
  for (size_t m = 1; m < std::size(meshers); ++m) EXPECT_GE(darkened[m], darkened[0] * 95 / 100) << meshers[m].name;
}

// Smooth fog lights each vertex: merged faces would sample the light more coarsely, so while it
// is on chunks are meshed block by block and the picture is the block mesher's.
TEST_F(RenderFrames, SmoothFogMeshesBlockByBlock) {
  const std::optional<FileBytes> bytes = real_map_bytes(real_map_names[1]);
  if (!bytes) GTEST_SKIP() << "no real maps";
  const std::vector<std::uint8_t> map(bytes->data(), bytes->data() + bytes->size());
  settings.smooth_fog = 1;
  frame_pixels frames[2];
  std::uint64_t vertices[2] = {0, 0};
  auto total_vertices = [] {
    std::uint64_t n = 0;
    for (const chunk& c : chunks) n += c.mesh.vertex_count;
    return n;
  };
  for (int merge : {0, 1}) {
    render_switches.chunk_merge_faces = merge;
    ASSERT_TRUE(load_map(map));
    session_map.camera.mode = camera_view::overview;
    session_map.camera.position = {256.0f, camera_overview_height, 256.0f};
    display_frame();
    frames[merge] = gl_read_frame();
    vertices[merge] = total_vertices();
  }
  EXPECT_EQ(vertices[1], vertices[0]) << "one quad per face either way";
  render_switches.chunk_merge_faces = 1;
  const frame_difference d = compare_frames(frames[0], frames[1]);
  gl_save_artifact(frames[1], name());
  EXPECT_EQ(d.pixels, 0);
  // Switching the setting off has every chunk meshed again, merged.
  chunk_follow_fog_setting();
  settings.smooth_fog = 0;
  const std::uint64_t before = chunk_snapshot_serial();
  chunk_follow_fog_setting();
  ASSERT_TRUE(draw_until_meshed(before));
  EXPECT_LT(total_vertices(), vertices[0] / 10) << "the ocean's faces merged";
}


// Players drawn as the models' merged meshes through the model program look as they did drawn
// as cube meshes on the fixed pipeline: 32 players of both teams holding every tool, near and
// far, in the world of border_hallway with the texture fog and the smooth fog (whose spot light is
// sampled at each vertex, so its meshes keep every face alone), and the view model in first
// person. Frames and differences are kept.
TEST_F(RenderFrames, PlayersLookTheSameMergedAndAsCubes) {
  const std::optional<FileBytes> bytes = real_map_bytes(real_map_names[0]);
  if (!bytes) FIXTURE_MISSING() << "no real maps";
  const std::vector<std::uint8_t> map_bytes(bytes->data(), bytes->data() + bytes->size());
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  kv6_init();
  std::filesystem::current_path(previous);
  render_hooks.kv6_team_colour = [](int team) {
    return team == 0 ? std::array<std::uint8_t, 3>{40, 80, 230} : std::array<std::uint8_t, 3>{40, 200, 60};
  };
  static float (*const clock)() = [] { return 3.0f; };
  game_clock_source(clock);
  static hud world_and_view_model{.render_world = 1, .draw_local_player = 1};
  hud_active = &world_and_view_model;
  ASSERT_TRUE(load_map(map_bytes));
  auto ground = [](int x, int z) {
    for (int depth = 0; depth < 63; ++depth)
      if (map_global_is_solid(x, z, depth)) return 63.0f - (float(depth) - 2.26f);
    return 1.26f;
  };
  const glm::vec3 eye{200.5f, ground(200, 256), 256.5f};
  session_map.players = {};
  constexpr int local = 40;
  for (int i = 0; i <= local; ++i) {
    player& p = session_map.players[size_t(i)];
    const float distance = 4.0f + float(i % 8) * 5.0f, across = (float(i / 8 % 4) - 1.5f) * 1.2f;
    const int x = int(eye.x + distance), z = int(eye.z + across);
    p.present = 1;
    p.alive = i % 9 != 4;  // a few lie dead
    p.team = std::int8_t(i % 2);
    p.tool = std::uint8_t(i % 4);
    p.weapon = std::uint8_t(i % 3);
    p.keys = i % 5 == 1 ? PLAYER_KEY_CROUCH : 0;
    p.block_color = {200, 60, 30};
    p.position = p.eye_position = {float(x) + 0.5f, ground(x, z), float(z) + 0.5f};
    p.orientation = p.orientation_smooth = glm::normalize(glm::vec3(std::cos(float(i)), 0.3f * std::sin(float(3 * i)), std::sin(float(i))));
    if (i >= 32 && i < local) p.present = 0;
  }
  player& me = session_map.players[local];
  me.position = me.eye_position = eye;
  me.tool = TOOL_WEAPON;
  me.alive = 1;
  me.last_tool_action = -10.0f;
  me.orientation = me.orientation_smooth = {1.0f, -0.1f, 0.0f};
  session_map.local_player_id = local;
  session_map.camera.eye_height = eye.y;
  struct view_case {
    const char* name;
    camera_view mode;
    int smooth_fog;
  };
  const view_case views[] = {{"free", camera_view::free, 0}, {"first_person", camera_view::first_person, 0},
                             {"free_smooth_fog", camera_view::free, 1}};
  for (const view_case& view : views) {
    SCOPED_TRACE(view.name);
    settings.smooth_fog = view.smooth_fog;
    frame_pixels frames[2];
    for (int merged : {0, 1}) {
      render_switches.kv6_merged_models = merged;
      kv6_release_all();
      session_map.camera.mode = view.mode;
      session_map.camera.position = eye;
      session_map.camera.yaw = 1.5708f;
      session_map.camera.pitch = 1.65f;
      display_frame();
      frames[merged] = gl_read_frame();
    }
    const std::string stem = std::string("players_") + view.name;
    gl_save_artifact(frames[0], stem + "_cubes");
    gl_save_artifact(frames[1], stem + "_merged");
    const frame_difference d = compare_frames(frames[0], frames[1]);
    gl_save_artifact(d.image, stem + "_difference");
    std::printf("%-28s %5d pixels differ by more than 2 levels, %5d at all (of 480000); largest %d\n", stem.c_str(),
                d.visible, d.pixels, d.largest);
    // The players are there: the frame differs from the world drawn without them.
    for (player& p : session_map.players) p.present = 0;
    display_frame();
    const frame_pixels empty = gl_read_frame();
    for (int i = 0; i <= local; ++i) session_map.players[size_t(i)].present = i < 32 || i == local;
    EXPECT_GT(compare_frames(empty, frames[1]).visible, 5000) << "the players cover part of the frame";
    EXPECT_LE(d.visible, 200) << "more of the picture differs visibly than edges explain";
  }
  render_switches.kv6_merged_models = 1;
  kv6_release_all();
  render_hooks.kv6_team_colour = nullptr;
  game_clock_source(nullptr);  // the window clock again
  fresh_map();
}

}  // namespace
