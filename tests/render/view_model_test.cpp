// The first-person view model in whole frames through display_frame: each tool at two fields of
// view covers a bounded part of the lower right and the same pixels whatever the camera's field
// of view, the grenade shows in the hand, no sleeve fills the lower left (standing, crouched,
// looking down), a wall or a player right in front and a camera inside a block leave it whole,
// and the HUD's tool bar shown after a tool change does not lie over it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/display.h"
#include "app/main.h"
#include "config/config.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapons.h"
#include "gl_context.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "map/map.h"
#include "net/map_download.h"
#include "render/chunk.h"
#include "render/model.h"
#include "render/texture.h"
#include "world_frames.h"

namespace {

constexpr int me_id = 5, other_id = 9;
constexpr int frame_pixels_total = 800 * 600;
// The ground under the player: the block at map depth 40 spans world heights 23 … 24.
constexpr int ground_depth = 40;
const glm::vec3 feet{256.5f, 24.0f, 256.5f};

float vm_now = 50.0f;

// The pixels the view model covers: where a frame with it differs from one without.
struct coverage {
  int count = 0, lower_left = 0;
  int x0 = 800, y0 = 600, x1 = -1, y1 = -1;
  std::vector<std::uint8_t> mask;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < 800 && y < 600 && mask[size_t(y * 800 + x)]; }
};

coverage covered(const frame_pixels& with, const frame_pixels& without) {
  coverage c;
  c.mask.assign(size_t(frame_pixels_total), 0);
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 800; x++) {
      const rgba a = with.at(x, y), b = without.at(x, y);
      if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
      c.mask[size_t(y * 800 + x)] = 1;
      c.count++;
      if (x < 400 && y >= 300) c.lower_left++;
      c.x0 = std::min(c.x0, x), c.y0 = std::min(c.y0, y), c.x1 = std::max(c.x1, x), c.y1 = std::max(c.y1, y);
    }
  return c;
}

float share(int pixels) { return float(pixels) / float(frame_pixels_total); }

struct held {
  const char* name;
  std::uint8_t tool, weapon;
};
const held tools[] = {{"spade", TOOL_SPADE, 0},   {"block", TOOL_BLOCK, 0},     {"rifle", TOOL_WEAPON, WEAPON_RIFLE},
                      {"smg", TOOL_WEAPON, 1},    {"shotgun", TOOL_WEAPON, 2}, {"grenade", TOOL_GRENADE, 0}};

class ViewModel : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GL();
    static bool loaded = false;
    if (!loaded) {
      const std::filesystem::path previous = std::filesystem::current_path();
      std::filesystem::current_path(COBALITE_GAME_DIR);
      texture_init();
      std::filesystem::current_path(previous);
      world_frames_load_models();
      loaded = true;
    }
    fresh_connection();
    scene_.render_world = 1;
    scene_.draw_local_player = true;
    scene_.render_3d = nullptr;
    world_frames_start(scene_);
    render_hooks.kv6_team_colour = [](int team) {
      return team == 0 ? std::array<std::uint8_t, 3>{40, 80, 230} : std::array<std::uint8_t, 3>{40, 200, 60};
    };
    game_clock_source([] { return vm_now; });
    session_map.local_player_id = me_id;
    session_map.teams[0] = {"Blue", {40, 80, 230}};
    session_map.teams[1] = {"Green", {40, 200, 60}};
    session_map.local_stats.blocks = 50;
    session_map.local_stats.grenades = 3;
    session_map.local_stats.ammo_clip = 10;
    session_map.local_stats.ammo_reserve = 50;
    ground({});
  }
  void TearDown() override {
    if (!gl_context_ready()) return;
    world_frames_end();
    render_hooks.kv6_team_colour = nullptr;
    game_clock_source(nullptr);
    fresh_connection();
  }

  // A flat ground at `ground_depth` and the given extra blocks (map x, y, depth), meshed.
  static void ground(const std::vector<std::array<int, 3>>& blocks) {
    map_store m;
    map_create(m, 512, 512, 64, nullptr, 0);
    for (int y = 240; y < 272; y++)
      for (int x = 240; x < 272; x++) map_set(m, x, y, ground_depth, 0x706050);
    for (const auto& b : blocks) map_set(m, b[0], b[1], b[2], 0xC03020);
    const std::vector<std::uint8_t> bytes = map_encode(m);
    const std::uint64_t before = chunk_snapshot_serial();
    map_replace(bytes.data(), bytes.size());
    for (int i = 0; i < 6000; i++) {
      display_frame();
      bool done = true;
      for (const chunk& c : chunks) done = done && c.created && c.uploaded_serial > before;
      if (done) break;
      glfwWaitEventsTimeout(0.01);
    }
  }

  // The local player standing (or crouching) at `feet`, looking along yaw and pitch, holding `h`.
  static player& stand(const held& h, float pitch = 1.7f, bool crouched = false) {
    player& p = session_map.players[size_t(me_id)];
    p.present = p.alive = 1;
    p.team = 0;
    p.tool = h.tool;
    p.weapon = h.weapon;
    p.block_color = {200, 60, 30};
    p.keys = crouched ? PLAYER_KEY_CROUCH : 0;
    p.weapon_keys = 0;
    p.weapon_lowered = 0;
    p.last_tool_action = -100.0f;
    p.position = feet;
    p.eye_position = feet + glm::vec3(0, crouched ? 0.8f : 1.1f, 0);
    session_map.camera.eye_height = p.eye_position.y;
    session_map.camera.mode = camera_view::first_person;
    session_map.camera.yaw = 1.57075f;  // along +x
    session_map.camera.pitch = pitch;
    session_map.camera.position = p.eye_position + glm::vec3(0.0f, crouched ? 1.05f : 1.1f, 0.0f);
    p.orientation = p.orientation_smooth = camera_direction();
    return p;
  }

  // The frame with and without the view model.
  coverage view_model(const std::string& artifact) {
    scene_.draw_local_player = true;
    display_frame();
    const frame_pixels with = gl_read_frame();
    if (!artifact.empty()) gl_save_artifact(with, artifact);
    scene_.draw_local_player = false;
    display_frame();
    const frame_pixels without = gl_read_frame();
    scene_.draw_local_player = true;
    return covered(with, without);
  }

  hud scene_;
};

// Each tool covers a bounded share of the frame, in the lower right, the same at fov 70 and 100.
TEST_F(ViewModel, EachToolCoversABoundedPartOfTheLowerRightAtAnyFieldOfView) {
  for (const held& h : tools) {
    SCOPED_TRACE(h.name);
    stand(h);
    std::vector<coverage> seen;
    for (const int fov : {70, 100}) {
      settings.camera_fov = float(fov);
      seen.push_back(view_model(std::string("view_model_") + h.name + "_fov" + std::to_string(fov)));
      const coverage& c = seen.back();
      EXPECT_GT(share(c.count), 0.01f) << "the tool shows at fov " << fov;
      EXPECT_LT(share(c.count), h.tool == TOOL_BLOCK || h.tool == TOOL_GRENADE ? 0.10f : 0.12f) << "at fov " << fov;
      EXPECT_LT(share(c.lower_left), 0.02f) << "at fov " << fov << ": little of it in the lower left";
      EXPECT_GE(c.x0, 200) << "at fov " << fov << ": clear of the left quarter";
      EXPECT_GE(c.y0, 300 - 40) << "at fov " << fov << ": below the centre";
    }
    int differ = 0;
    for (size_t i = 0; i < seen[0].mask.size(); i++) differ += seen[0].mask[i] != seen[1].mask[i];
    EXPECT_LT(differ, seen[0].count / 50) << "the camera's field of view leaves the view model as it is";
  }
}

// The held grenade shows: the frame with it differs from the empty hand by a grenade's worth.
TEST_F(ViewModel, TheGrenadeShowsInTheHand) {
  stand(tools[5]);
  const coverage with = view_model("view_model_grenade_in_hand");
  kv6_model empty;
  std::swap(models.grenade, empty);
  const coverage hand = view_model("");
  std::swap(models.grenade, empty);
  EXPECT_GT(with.count - hand.count, 1500) << "the grenade's own pixels";
}

// No flat sleeve fills the lower left standing, crouched or looking down.
TEST_F(ViewModel, NoSleeveFillsTheLowerLeft) {
  struct pose {
    const char* name;
    float pitch;
    bool crouched;
  };
  const pose poses[] = {{"standing", 1.7f, false}, {"crouched", 1.7f, true}, {"looking_down", 2.6f, false},
                        {"crouched_looking_down", 2.6f, true}, {"looking_up", 0.8f, false}};
  for (const pose& q : poses) {
    SCOPED_TRACE(q.name);
    stand(tools[2], q.pitch, q.crouched);
    const coverage c = view_model(std::string("view_model_rifle_") + q.name);
    EXPECT_GT(share(c.count), 0.01f);
    EXPECT_LT(share(c.count), 0.12f);
    EXPECT_LT(share(c.lower_left), 0.02f);
  }
}

// A wall right in front, a player right in front and a camera inside a block leave the view model whole.
TEST_F(ViewModel, NothingInFrontCutsIntoIt) {
  stand(tools[2]);
  const coverage open = view_model("view_model_open");
  ASSERT_GT(open.count, 1000);
  struct obstacle {
    const char* name;
    std::function<void()> place;
  };
  const obstacle obstacles[] = {
      {"wall", [] {
         // A wall half a block in front of the eye along +x, from the ground up past the eye.
         std::vector<std::array<int, 3>> wall;
         for (int depth = ground_depth - 1; depth > ground_depth - 6; depth--)
           for (int y = 250; y < 263; y++) wall.push_back({257, y, depth});
         ground(wall);
       }},
      {"player", [] {
         player& o = session_map.players[size_t(other_id)];
         o.present = o.alive = 1;
         o.team = 1;
         o.tool = TOOL_WEAPON;
         o.position = o.eye_position = session_map.players[size_t(me_id)].eye_position + glm::vec3(0.6f, 0.0f, 0.0f);
         o.orientation = o.orientation_smooth = {-1, 0, 0};
       }},
      {"camera_in_a_block", [] {
         ground({{256, 256, ground_depth - 3}});  // world heights 26 … 27, around the camera at 26.2
       }},
  };
  for (const obstacle& o : obstacles) {
    SCOPED_TRACE(o.name);
    stand(tools[2]);
    o.place();
    const coverage c = view_model(std::string("view_model_in_front_") + o.name);
    int kept = 0;
    for (size_t i = 0; i < open.mask.size(); i++) kept += open.mask[i] && c.mask[i];
    EXPECT_GT(kept, open.count * 95 / 100) << "the view model keeps its pixels";
    ground({});
    session_map.players[size_t(other_id)] = player{};
  }
}

// After a tool change the HUD shows the tool bar; the tool in hand stays clear of it.
TEST_F(ViewModel, TheToolBarDoesNotLieOverTheToolInHand) {
  for (const held& h : tools) {
    SCOPED_TRACE(h.name);
    player& p = stand(h);
    p.weapon_lowered = 1;
    scene_.render_3d = nullptr;
    const coverage in_hand = view_model(std::string("view_model_lowered_") + h.name);
    scene_.render_3d = ingame_render_3d;
    scene_.draw_local_player = false;
    display_frame();
    const frame_pixels bar = gl_read_frame();
    scene_.render_3d = nullptr;
    display_frame();
    const frame_pixels none = gl_read_frame();
    scene_.draw_local_player = true;
    scene_.render_3d = ingame_render_3d;
    display_frame();
    gl_save_artifact(gl_read_frame(), std::string("view_model_tool_bar_") + h.name);
    scene_.render_3d = nullptr;
    const coverage tool_bar = covered(bar, none);
    ASSERT_GT(tool_bar.count, 1000);
    EXPECT_GT(share(in_hand.count), 0.003f) << "the lowered tool still shows";
    int touching = 0;
    for (int y = 0; y < 600; y++)
      for (int x = 0; x < 800; x++) {
        if (!in_hand.at(x, y)) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; dy++)
          for (int dx = -2; dx <= 2 && !near; dx++) near = tool_bar.at(x + dx, y + dy);
        touching += near;
      }
    EXPECT_EQ(touching, 0) << "view model pixels on or next to the tool bar";
  }
}

}  // namespace
