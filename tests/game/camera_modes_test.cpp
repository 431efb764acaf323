// Camera modes against small fixture maps: the follow camera's target and orbit rules, the death
// camera's throw and bounce, the free camera's collision, first person, and mouse look.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <glm/glm.hpp>

#include "config/config.h"
#include "config/controls.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"

namespace {

// Drives the camera through its modes by writing straight into the global session_map, stepping
// time with camera_update_at or feeding a kill packet, then reading the camera and player state
// back. The fixture resets the map, commands and keys and points the view along +x, so expected
// offsets fall on a single axis. The rule cases sit in a table of setup and check functions that
// share one fixture object, and the loop at the end resets it between them. Mouse look has a
// separate test that works on yaw and pitch alone.
class CameraModes : public ::testing::Test {
 protected:
  void SetUp() override {
    map_init();
    fresh_map();
    command_local = {};
    key_state = {};
    session_map.camera.yaw = 1.57075f;  // along +x
  }
  void TearDown() override { fresh_map(); }

  // Fills in only what these cases need and returns the slot itself, so a test can go on to set a
  // tool, ammo or keys. The eye starts at the position, with no height added.
  static player& join(int id, int8_t team, glm::vec3 at) {
    player& p = session_map.players[size_t(id)];
    p.present = 1;
    p.alive = 1;
    p.team = team;
    p.position = at;
    p.eye_position = at;
    return p;
  }

  // A wall of solid blocks filling map column x over map y in [y0, y1), world heights [h0, h1).
  static void wall(int x, int y0, int y1, int h0, int h1) {
    // Map z grows downward while heights grow upward, hence 63 - h: heights 35 to 44 become z 28
    // down to 19. The upper bounds y1 and h1 are left out.
    for (int y = y0; y < y1; y++)
      for (int h = h0; h < h1; h++) map_global_set(x, y, 63 - h, 0x808080);
  }
};

// The setup both arranges the state and runs the action; the check only reads results. They share
// nothing but the globals, since the lambdas capture nothing.
struct camera_case {
  const char* name;
  std::function<void()> setup;
  std::function<void()> check;
};

TEST_F(CameraModes, Rules) {
  const camera_case cases[] = {
      {"follow camera with no other player keeps the last id tried",
       [] {
         // The search starts after id 7, wraps round and gives up one short of a full lap, so 6 is
         // what remains. A lone spectator is not accepted as a target.
         join(0, TEAM_SPECTATOR, {100, 40, 100});
         session_map.camera.follow_target = 7;
         session_map.camera.mode = camera_view::follow;
         camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] { EXPECT_EQ(session_map.camera.follow_target, 6); }},
      {"follow camera picks the next player on the local team",
       [] {
         // The local player is on team 1. Starting after id 1, the search passes id 3, which is on
         // team 0, and stops at 9.
         join(0, 1, {100, 40, 100});
         join(3, 0, {100, 40, 100});
         join(9, 1, {120, 40, 100});
         session_map.camera.follow_target = 1;
         session_map.camera.mode = camera_view::follow;
         camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] { EXPECT_EQ(session_map.camera.follow_target, 9); }},
      {"follow camera orbits five blocks behind a target in the open, growing 8 blocks a second",
       [] {
         // A quarter of a second at 8 blocks a second gives 2 of the wanted 5 blocks. The view
         // runs along +x, so behind the target means x = 100.5 - 2 = 98.5.
         join(0, 0, {100.5f, 40.5f, 100.5f});
         session_map.camera.mode = camera_view::follow;
         camera_update_at(0.25f, 1.0f);
       },
       [] {
         EXPECT_FLOAT_EQ(camera_follow_wanted_distance(0), 5.0f);
         EXPECT_FLOAT_EQ(session_map.camera.follow_distance, 2.0f);
         EXPECT_NEAR(session_map.camera.position.x, 100.5f - 2.0f, 1e-4f);
       }},
      {"follow camera in front of a player backed by a wall",
       [] {
         // The wall's near face is at x = 100, only 0.1 behind the player. The wanted distance
         // turns negative, which puts the camera ahead of the player at about 100.15. The distance
         // drops from 3 to -0.05 within one frame: only growth is gradual.
         wall(99, 90, 110, 35, 45);
         join(0, 0, {100.1f, 40.5f, 100.5f});
         session_map.camera.follow_distance = 3.0f;
         session_map.camera.mode = camera_view::follow;
         camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] {
         EXPECT_NEAR(camera_follow_wanted_distance(0), -0.05f, 1e-5f);
         EXPECT_NEAR(session_map.camera.follow_distance, -0.05f, 1e-5f);
         EXPECT_GT(session_map.camera.position.x, 100.1f);
       }},
      {"death camera with the local player as its own killer starts from the world origin's direction",
       [] {
         // With no separate killer to be thrown away from, the direction is the camera's own
         // position taken as a vector: {30, 40, 0} has length 50, so at speed 3 it gives {1.8,
         // 2.4, 0}.
         join(0, 0, {100, 40, 100});
         player_set_name(session_map.players[0], "Me");
         session_map.camera.position = {30, 40, 0};
         read_PacketKill(PacketKill{0, 0, 4, 5});
       },
       [] {
         EXPECT_EQ(session_map.camera.mode, camera_view::death);
         EXPECT_EQ(session_map.camera.follow_target, 0);
         EXPECT_NEAR(session_map.camera.death_velocity.x, 1.8f, 1e-5f);
         EXPECT_NEAR(session_map.camera.death_velocity.y, 2.4f, 1e-5f);
         EXPECT_EQ(session_map.players[0].alive, 0);
         EXPECT_EQ(session_map.local_stats.respawn_time, 5);
       }},
      {"death camera thrown away from another killer",
       [] {
         // The camera is 10 blocks from the killer along +z, so the whole speed of 3 goes into z.
         // hurt_y holds the killer's world z, 90, not a height.
         join(0, 0, {100, 40, 100});
         join(4, 1, {100, 40, 90});
         session_map.camera.position = {100, 40, 100};
         read_PacketKill(PacketKill{0, 4, 0, 5});
       },
       [] {
         EXPECT_NEAR(session_map.camera.death_velocity.z, 3.0f, 1e-5f);
         EXPECT_FLOAT_EQ(session_map.local_stats.hurt_x, 100.0f);
         EXPECT_FLOAT_EQ(session_map.local_stats.hurt_y, 90.0f);
         EXPECT_EQ(session_map.players[4].score, 1);
       }},
      {"death camera falls, bounces on the ground and hands over to the follow camera",
       [] {
         join(0, 0, {100, 3, 100});
         session_map.camera.position = {100.5f, 5.0f, 100.5f};
         session_map.camera.death_velocity = {0.0f, 0.0f, 0.0f};
         session_map.camera.mode = camera_view::death;
         // The 600 steps cap the wait at ten simulated seconds, so a camera that never settles
         // fails the check instead of hanging the test.
         for (int i = 0; i < 600 && session_map.camera.mode == camera_view::death; i++) camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] {
         EXPECT_EQ(session_map.camera.mode, camera_view::follow);
         EXPECT_GT(session_map.camera.position.y, 1.0f + 0.4f);  // above the bottom layer's blocks
       }},
      {"mode 0 shows the fixed top-down view whatever happened before",
       [] {
         session_map.camera.position = {1, 2, 3};
         session_map.camera.mode = camera_view::overview;
         camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] { EXPECT_EQ(session_map.camera.position, glm::vec3(256, 79, 256)); }},
      {"free camera flies along the view and stops at a wall",
       [] {
         wall(110, 90, 110, 30, 50);
         session_map.camera.position = {105.5f, 40.5f, 100.5f};
         key_state[control_id::move_forward] = 1;
         session_map.camera.mode = camera_view::free;
         for (int i = 0; i < 120; i++) camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] {
         // The lower bound proves that the camera moved at all; the upper one keeps 0.4 of
         // clearance from the wall face at x = 110.
         EXPECT_GT(session_map.camera.position.x, 107.0f);
         EXPECT_LT(session_map.camera.position.x + 0.4f, 110.0f);
       }},
      {"first person follows the local player's eye and sets its keys",
       [] {
         player& p = join(0, 0, {100.5f, 40.0f, 100.5f});
         p.ammo_clip = 10;
         key_state[control_id::move_forward] = 1;
         key_state[control_id::sprint] = 1;
         session_map.camera.mode = camera_view::first_person;
         camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] {
         // The expected height is 1.1 above the player's position of 40, although join placed the
         // eye at 40.
         EXPECT_EQ(session_map.camera.position, glm::vec3(100.5f, 41.1f, 100.5f));
         EXPECT_EQ(session_map.players[0].keys, PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT);
         EXPECT_NEAR(glm::length(session_map.players[0].orientation), 1.0f, 1e-5f);
       }},
      {"first person with the chat line open presses nothing",
       [] {
         join(0, 0, {100.5f, 40.0f, 100.5f});
         key_state[control_id::move_forward] = 1;
         // The forward key stays held, so zero keys can only come from the open chat line.
         command_local.chat_open = 1;
         session_map.camera.mode = camera_view::first_person;
         camera_update_at(1.0f / 60.0f, 1.0f);
       },
       [] { EXPECT_EQ(session_map.players[0].keys, 0); }},
  };
  for (const camera_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setup();
    c.check();
  }
}

TEST_F(CameraModes, MouseLookTurnsHalfAsFastWhileAiming) {
  // At sensitivity 5 one unit of mouse movement turns 0.002 radians, so 100 units take yaw from
  // 3.0 to 2.8, and to 2.9 while aiming.
  settings.mouse_sensitivity = 5.0f;
  settings.inverty = 0;
  player& p = join(0, 0, {100, 40, 100});
  p.tool = TOOL_WEAPON;
  session_map.camera.mode = camera_view::first_person;
  session_map.camera.yaw = 3.0f;
  camera_mouse_look(100.0f, 0.0f);
  const float full = 3.0f - session_map.camera.yaw;
  EXPECT_NEAR(full, 100.0f * 0.002f, 1e-5f);
  p.weapon_keys = PLAYER_WEAPON_SECONDARY;
  session_map.camera.yaw = 3.0f;
  camera_mouse_look(100.0f, 0.0f);
  EXPECT_NEAR(3.0f - session_map.camera.yaw, full * 0.5f, 1e-5f);
  // A huge movement must stop at 3.14, just short of straight down, rather than carry the view
  // over.
  session_map.camera.pitch = 3.1f;
  camera_mouse_look(0.0f, 1e6f);
  EXPECT_FLOAT_EQ(session_map.camera.pitch, 3.14f);
  // Turning 0.2 from 0.1 would give -0.1; yaw wraps by adding 6.283 and ends near 6.183.
  session_map.camera.yaw = 0.1f;
  p.weapon_keys = 0;
  camera_mouse_look(100.0f, 0.0f);
  EXPECT_NEAR(session_map.camera.yaw, 0.1f - 0.2f + 6.283f, 1e-4f);
}

}  // namespace
