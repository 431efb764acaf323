// The local weapon rules that need no server: the spread generator, the map ray in both modes, the
// hit scan's choice between map and players, block damage and its overlay, the grenade held too long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "base/lifecycle.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/player_model.h"
#include "game/session.h"
#include "game/weapon_hits.h"
#include "game/weapon_remote.h"
#include "game/weapon_spade.h"
#include "game/weapons.h"
#include "gl_context.h"
#include "map/map.h"
#include "render/tesselator.h"

namespace {

// Checks the weapon rules by calling the game's functions directly and reading back the global
// state they change. Each test starts from an empty map, places blocks and players by hand, then
// presses, steps or releases a weapon. Time comes from `rules_now`, which the fixture installs as
// the game clock, so a test moves it forward itself and passes the same value to the step
// functions. Results are read from `session_effects` (grenades, tracers, block damage) and
// `session_map` (players, stock, weapon state). Both outlive a test, so the fixture resets what
// the tests rely on.
float rules_now = 50.0f;
float rules_clock() { return rules_now; }

// Solid at world (x, height, z) after building there.
void build(int x, int height, int z) { map_global_set(x, z, 63 - height, 0x00808080u); }

class WeaponRules : public ::testing::Test {
 protected:
  void SetUp() override {
    lifecycle_use({});
    map_init();  // an empty map
    player_reset_all();
    effects_clear();
    weapons_init();
    rules_now = 50.0f;
    game_clock_source(rules_clock);
    // Tests that act as the local player must set up id 2 with `standing`, because the press,
    // release and local step functions take no player id.
    session_map.local_player_id = 2;
  }
  void TearDown() override {
    game_clock_source(nullptr);  // the window clock again
    effects_clear();
    block_damage_clear();
    session_map.local_player_id = 0;
  }

  // Returns a reference into the player table, so later changes by the test reach the weapon code.
  // The last tool action is set to 0, which is 50 seconds before the starting clock.
  static player& standing(int id, int team, glm::vec3 eye, glm::vec3 facing) {
    player& p = session_map.players[size_t(id)];
    p.present = p.alive = 1;
    p.team = int8_t(team);
    p.position = p.eye_position = eye;
    p.orientation = p.orientation_smooth = facing;
    p.last_tool_action = 0.0f;
    return p;
  }

  // The local player's view (the camera angles) and its orientation along `d`.
  static void aim(player& p, glm::vec3 d) {
    // Expects `d` at unit length. Pitch is measured from straight up: (0, 1, 0) gives 0 and a
    // level direction gives π/2. Yaw runs from +z towards +x, so (1, 0, 0) gives π/2. The clamp
    // keeps `acos` from returning NaN when rounding pushes a normalised y just past 1.
    p.orientation = p.orientation_smooth = d;
    session_map.camera.pitch = std::acos(std::clamp(d.y, -1.0f, 1.0f));
    session_map.camera.yaw = std::atan2(d.x, d.z);
  }
};

// The values hold only for the first three draws, so nothing may take a number from the generator
// before them.
TEST_F(WeaponRules, SpreadGeneratorStartsAtOneAndStepsTheLinearCongruence) {
  EXPECT_EQ(weapon_spread_next(), 41);
  EXPECT_EQ(weapon_spread_next(), 18467);
  EXPECT_EQ(weapon_spread_next(), 6334);
}

TEST_F(WeaponRules, MapRayFindsTheSolidCellAndTheFreeCellBeforeIt) {
  build(20, 10, 30);
  // The ray starts in cell 15 and crosses free cells up to 19 before it enters 20, which is why
  // `before` is the neighbour on the near side.
  const map_ray_result solid_hit = map_ray({15.5f, 10.5f, 30.5f}, {1, 0, 0}, MAP_RAY_SOLID);
  ASSERT_TRUE(solid_hit.found);
  EXPECT_EQ(solid_hit.cell, glm::ivec3(20, 10, 30));
  EXPECT_EQ(solid_hit.before, glm::ivec3(19, 10, 30));
  // In free mode the same ray reports the last free cell as the hit itself, where solid mode gives
  // it as `before`.
  const map_ray_result free_hit = map_ray({15.5f, 10.5f, 30.5f}, {1, 0, 0}, MAP_RAY_FREE);
  ASSERT_TRUE(free_hit.found);
  EXPECT_EQ(free_hit.cell, glm::ivec3(19, 10, 30));
  EXPECT_FALSE(map_ray({15.5f, 10.5f, 30.5f}, {-1, 0, 0}, MAP_RAY_SOLID).found) << "nothing behind";
  // This ray points at the block from half a cell outside the map, so the origin alone decides the
  // miss.
  EXPECT_FALSE(map_ray({-0.5f, 10.5f, 30.5f}, {1, 0, 0}, MAP_RAY_SOLID).found) << "origin outside the map";
  EXPECT_FALSE(map_ray({15.5f, -0.5f, 30.5f}, {1, 0, 0}, MAP_RAY_SOLID).found) << "origin below the map";
  // The length of the direction sets the reach, so `map_ray` must not normalise it. The block's
  // face is 4.5 away, which a direction of 0.01 would reach only after 450 lengths.
  EXPECT_FALSE(map_ray({15.5f, 10.5f, 30.5f}, {0.01f, 0, 0}, MAP_RAY_SOLID).found) << "the segment ends first";
}

TEST_F(WeaponRules, HitScanTakesTheNearerOfBlockAndPlayerAndNeverASpectator) {
  build(30, 31, 100);  // at the height of the camera point
  const glm::vec3 eye{20.5f, 30.0f, 100.0f};
  // The ray starts 1.1 above the eye, at height 31.1, and so runs through the layer of the block
  // at 31. The last argument is the player id to leave out; -1 leaves out nobody.
  hit_result h = hit_scan(eye + glm::vec3(0, 1.1f, 0), {1, 0, 0}, 128, -1);
  ASSERT_EQ(h.kind, HIT_BLOCK);
  EXPECT_EQ(h.cell, glm::ivec3(30, 31, 100));
  EXPECT_NEAR(h.distance, 30.0f - 20.5f, 1e-4f);
  // The block's near face is 9.5 away, just past this range of 9.
  EXPECT_EQ(hit_scan(eye + glm::vec3(0, 1.1f, 0), {1, 0, 0}, 9.0f, -1).kind, HIT_NONE) << "beyond the range";

  standing(5, 1, {25.0f, 30.0f, 100.0f}, {-1, 0, 0});  // in front of the block, head at the ray
  h = hit_scan(eye + glm::vec3(0, 1.1f, 0), {1, 0, 0}, 128, -1);
  ASSERT_EQ(h.kind, HIT_PLAYER);
  EXPECT_EQ(h.player, 5);
  EXPECT_EQ(h.part, BODY_HEAD);
  // For a player the reported point is the player's position, not the place where the ray meets
  // the body.
  EXPECT_EQ(h.point, session_map.players[5].position);
  EXPECT_EQ(hit_scan(eye + glm::vec3(0, 1.1f, 0), {1, 0, 0}, 128, 5).kind, HIT_BLOCK) << "the excluded player";
  session_map.players[5].team = TEAM_SPECTATOR;
  EXPECT_EQ(hit_scan(eye + glm::vec3(0, 1.1f, 0), {1, 0, 0}, 128, -1).kind, HIT_BLOCK) << "spectators are never hit";
  // Back on a playing team, so that only being dead can explain the next miss.
  session_map.players[5].team = 1;
  session_map.players[5].alive = 0;
  EXPECT_EQ(hit_scan(eye + glm::vec3(0, 1.1f, 0), {1, 0, 0}, 128, -1).kind, HIT_BLOCK) << "nor the dead";
}

// The sum goes 50, 84, then 134 capped to 100. The call returns true once the block is at full
// damage, unless a request was stamped within the last five seconds.
TEST_F(WeaponRules, BlockDamageCapsAtHundredAndAsksAgainOnlyAfterFiveSeconds) {
  const glm::ivec3 cell{40, 12, 41};
  EXPECT_FALSE(block_damage_add(cell, 50, rules_now));
  EXPECT_FALSE(block_damage_add(cell, 34, rules_now));
  EXPECT_TRUE(block_damage_add(cell, 50, rules_now));
  block_damage_entry* e = session_effects.block_damage.get(block_damage_key(cell.x, cell.y, cell.z));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->damage, 100);
  // The test stamps the request time by hand; the two calls below are measured from it, at 4 and
  // 5.5 seconds.
  e->request_time = rules_now;
  EXPECT_FALSE(block_damage_add(cell, 20, rules_now + 4.0f)) << "asked less than 5 s ago";
  EXPECT_TRUE(block_damage_add(cell, 20, rules_now + 5.5f));
  // The key packs z from bit 20, x from bit 8 and height in the lowest bits, so (1, 2, 3) becomes
  // 3145728 + 256 + 2 = 3145986.
  EXPECT_EQ(block_damage_key(1, 2, 3), (3u << 20) | (1u << 8) | 2u);
}

TEST_F(WeaponRules, OverlayDropsOldEntriesAndThoseOfRemovedBlocks) {
  REQUIRE_GL();
  build(10, 10, 10);
  build(11, 10, 10);
  block_damage_add({10, 10, 10}, 50, rules_now - 10.5f);  // too old
  block_damage_add({11, 10, 10}, 50, rules_now - 1.0f);
  block_damage_add({12, 10, 10}, 50, rules_now);          // air
  world_scene scene;
  // Building the scene also prunes the table: of the three entries, the one 10.5 seconds old and
  // the one in air are removed, not merely left undrawn.
  block_damage_scene(scene);
  EXPECT_EQ(session_effects.block_damage.count(), 1u);
  ASSERT_NE(scene.block_damage, nullptr) << "the remaining entry is drawn";
  // All six faces of the cube are drawn, even the one that touches the solid block at x 10.
  EXPECT_EQ(scene.block_damage->quad_count, 6u);
  EXPECT_NE(session_effects.block_damage.get(block_damage_key(11, 10, 10)), nullptr);
}

TEST_F(WeaponRules, GrenadeHeldForThreeSecondsDropsAtTheFeetWithFuseZero) {
  player& me = standing(2, 0, {100.5f, 30.0f, 100.5f}, {1, 0, 0});
  me.tool = TOOL_GRENADE;
  // The player is moving so that the zero velocity checked below shows a dropped grenade does not
  // inherit it.
  me.velocity = {0.1f, 0, 0};
  session_map.local_stats.grenades = 3;
  weapon_primary_press();
  EXPECT_EQ(session_map.weapon.pin_pulled, 1);
  rules_now += 3.0f;
  weapon_local_step(rules_now);
  // The limit is strict: exactly 3 seconds after the press at 50 nothing drops, and 53.05 is the
  // first step past it.
  EXPECT_EQ(session_effects.grenades.count(), 0u) << "not before three seconds";
  rules_now += 0.05f;
  weapon_local_step(rules_now);
  ASSERT_EQ(session_effects.grenades.count(), 1u);
  EXPECT_EQ(session_map.local_stats.grenades, 2);
  session_effects.grenades.for_each([&](grenade& g) {
    EXPECT_EQ(g.fuse, 0.0f);
    EXPECT_EQ(g.velocity, glm::vec3(0.0f));
    EXPECT_EQ(g.position, me.position);
  });
  EXPECT_EQ(session_map.weapon.pin_pulled, 1) << "the pin time became the drop's: the next grenade is cooking";
}

// The pin time restarts at each drop: press at 50, drops at 53.05 and 56.10, release at 57.10. The
// stock falls from 3 to 0 over the two drops and the throw.
TEST_F(WeaponRules, AfterADropTheHeldGrenadeDropsAgainOrIsThrownOnRelease) {
  player& me = standing(2, 0, {100.5f, 30.0f, 100.5f}, {1, 0, 0});
  me.tool = TOOL_GRENADE;
  session_map.local_stats.grenades = 3;
  weapon_primary_press();
  rules_now += 3.05f;
  weapon_local_step(rules_now);
  ASSERT_EQ(session_effects.grenades.count(), 1u);
  rules_now += 3.0f;
  weapon_local_step(rules_now);
  EXPECT_EQ(session_effects.grenades.count(), 1u) << "three seconds from the drop, not from the press";
  rules_now += 0.05f;
  weapon_local_step(rules_now);
  ASSERT_EQ(session_effects.grenades.count(), 2u) << "held on, the next grenade drops in turn";
  EXPECT_EQ(session_map.local_stats.grenades, 1);
  rules_now += 1.0f;
  weapon_primary_release();
  ASSERT_EQ(session_effects.grenades.count(), 3u) << "the release throws the grenade cooking since the last drop";
  EXPECT_EQ(session_map.local_stats.grenades, 0);
  int thrown = 0;
  session_effects.grenades.for_each([&](grenade& g) {
    // Dropped grenades have fuse 0, so this leaves only the thrown one to check.
    if (g.fuse == 0.0f) return;
    thrown++;
    // The last drop was one second before the release, which leaves 3 - 1 = 2 seconds of fuse.
    EXPECT_NEAR(g.fuse, 2.0f, 1e-4f);
    EXPECT_EQ(g.velocity, glm::vec3(1, 0, 0));
  });
  EXPECT_EQ(thrown, 1);
  EXPECT_EQ(session_map.weapon.pin_pulled, 0);

  // The next press and release after it throw normally.
  session_map.local_stats.grenades = 1;
  rules_now += 0.5f;
  weapon_primary_press();
  rules_now += 0.5f;
  weapon_primary_release();
  // The three earlier grenades still count, since nothing in this test advances or removes them.
  EXPECT_EQ(session_effects.grenades.count(), 4u);
  EXPECT_EQ(session_map.local_stats.grenades, 0);
}

TEST_F(WeaponRules, GrenadeThrownEarlyKeepsTheRestOfItsFuse) {
  player& me = standing(2, 1, {100.5f, 30.0f, 100.5f}, {0, 0, 1});
  me.tool = TOOL_GRENADE;
  session_map.local_stats.grenades = 1;
  weapon_primary_press();
  rules_now += 1.0f;
  weapon_primary_release();
  ASSERT_EQ(session_effects.grenades.count(), 1u);
  session_effects.grenades.for_each([](grenade& g) {
    EXPECT_NEAR(g.fuse, 2.0f, 1e-5f);
    EXPECT_EQ(g.velocity, glm::vec3(0, 0, 1));
    EXPECT_EQ(g.team, 1);
  });
  EXPECT_EQ(session_map.local_stats.grenades, 0);
  rules_now += 1.0f;
  weapon_primary_press();
  // With an empty stock the press must not pull the pin, or a later step or release would have a
  // grenade to let go.
  EXPECT_EQ(session_map.weapon.pin_pulled, 0) << "no grenades left";
}

TEST_F(WeaponRules, RemoteShotsAreReplayedAtTheirRateFromTheRelayedKeys) {
  player& p = standing(7, 1, {200.5f, 30.0f, 200.5f}, {1, 0, 0});
  p.tool = TOOL_WEAPON;
  p.weapon = WEAPON_RIFLE;
  p.ammo_clip = 2;
  p.weapon_keys = PLAYER_WEAPON_PRIMARY;
  weapon_remote_step(7, rules_now);
  EXPECT_EQ(p.ammo_clip, 1);
  EXPECT_EQ(session_effects.tracers.count(), 1u);
  EXPECT_EQ(p.last_shot_time, rules_now);
  // The rifle's interval is strict as well: nothing is fired at exactly 0.5 seconds after the
  // shot, but 0.51 is enough.
  rules_now += 0.5f;
  weapon_remote_step(7, rules_now);
  EXPECT_EQ(p.ammo_clip, 1) << "not more than the interval yet";
  rules_now += 0.01f;
  weapon_remote_step(7, rules_now);
  EXPECT_EQ(p.ammo_clip, 0);
  // A full second rules out the firing rate, leaving the empty clip as the only reason for no
  // shot.
  rules_now += 1.0f;
  weapon_remote_step(7, rules_now);
  EXPECT_EQ(p.ammo_clip, 0) << "an empty clip fires nothing";
  EXPECT_EQ(session_effects.block_damage.count(), 0u) << "replayed shots record no damage";
}

TEST_F(WeaponRules, ShotgunShotPutsAllEightPelletsIntoOneBlockCappedAtHundred) {
  // Five by five blocks at x 103, heights 29 to 33 and z 98 to 102, centred on the camera ray at
  // height 31.1, so pellets that spread still meet the wall.
  for (int dz = -2; dz <= 2; ++dz)
    for (int dh = -2; dh <= 2; ++dh) build(103, 31 + dh, 100 + dz);  // a wall in front
  player& me = standing(2, 0, {100.5f, 30.0f, 100.5f}, {1, 0, 0});
  me.tool = TOOL_WEAPON;
  me.weapon = WEAPON_SHOTGUN;
  weapon_fire_local(rules_now);
  EXPECT_EQ(session_effects.tracers.count(), 8u);
  int total = 0;
  session_effects.block_damage.for_each([&](uint32_t, const block_damage_entry& e) { total += e.damage; });
  const block_damage_entry* centre = session_effects.block_damage.get(block_damage_key(103, 31, 100));
  ASSERT_NE(centre, nullptr);
  EXPECT_LE(centre->damage, 100);
  // The cap applies per block, so the total depends on the spread. The bounds run from 100, with
  // every pellet in one capped block, to 160, which is eight pellets of 20 with nothing cut off.
  EXPECT_LE(total, 160);
  EXPECT_GE(total, 100);
}

TEST_F(WeaponRules, SpadeSwingsDamageBlocksAndGainOneAboveTheSecondLayer) {
  build(101, 29, 100);  // in front of the feet, above height 1
  build(100, 1, 101);   // height 1, never destroyed
  player& me = standing(2, 0, {100.5f, 30.0f, 100.5f}, {0, 0, 0});
  me.tool = TOOL_SPADE;
  me.weapon_keys = PLAYER_WEAPON_PRIMARY;
  session_map.local_stats.blocks = 10;
  // Aims from the camera point, 1.1 above the eye, at the middle of the block's top face.
  aim(me, glm::normalize(glm::vec3(101.5f, 30.0f, 100.5f) - glm::vec3(100.5f, 31.1f, 100.5f)));
  weapon_spade_step(2, rules_now);
  EXPECT_EQ(me.spade_swing_kind, 1);
  rules_now += 0.1f;
  weapon_spade_step(2, rules_now);  // within 0.2 s: no swing
  // Now 0.25 seconds after the first swing, so this one counts: 50 + 50 destroys the block.
  rules_now += 0.15f;
  weapon_spade_step(2, rules_now);
  EXPECT_EQ(session_effects.block_damage.get(block_damage_key(101, 29, 100))->damage, 100);
  EXPECT_EQ(session_map.local_stats.blocks, 11) << "a destroyed block is one more to build with";

  me.eye_position = me.position = {100.5f, 3.0f, 100.5f};
  aim(me, glm::normalize(glm::vec3(100.5f, 2.0f, 101.5f) - glm::vec3(100.5f, 4.1f, 100.5f)));
  // Two swings already reach 100; the third shows that striking on at full damage still gains no
  // block.
  for (int swing = 0; swing < 3; ++swing) {
    rules_now += 0.25f;
    weapon_spade_step(2, rules_now);
  }
  EXPECT_EQ(session_effects.block_damage.get(block_damage_key(100, 1, 101))->damage, 100);
  EXPECT_EQ(session_map.local_stats.blocks, 11) << "a block at height 1 is never destroyed";
  // Letting go of the key clears the swing state on the next step.
  me.weapon_keys = 0;
  weapon_spade_step(2, rules_now);
  EXPECT_EQ(me.spade_armed, 0);
  EXPECT_EQ(me.spade_swing_kind, 0);
}

}  // namespace

namespace {

TEST_F(WeaponRules, LocalSpadeSwingsAlongTheViewNotTheOrientationStillCatchingUp) {
  build(101, 29, 100);
  player& me = standing(2, 0, {100.5f, 30.0f, 100.5f}, {0, 0, 0});
  me.tool = TOOL_SPADE;
  me.weapon_keys = PLAYER_WEAPON_PRIMARY;
  // `weapon_camera_point` depends on the local player, so `standing` has to come first.
  aim(me, glm::normalize(glm::vec3(101.5f, 30.0f, 100.5f) - weapon_camera_point()));
  // Must follow `aim`, which sets the orientation too; overwriting it here leaves only the camera
  // angles pointing at the block.
  me.orientation = me.orientation_smooth = {-1, 0, 0};  // the smoothed orientation lags behind the view
  weapon_spade_step(2, rules_now);
  const block_damage_entry* hit = session_effects.block_damage.get(block_damage_key(101, 29, 100));
  ASSERT_NE(hit, nullptr) << "the swing goes where the camera looks";
  EXPECT_EQ(hit->damage, 50);

  // Another player's swing follows its relayed orientation: turned away, it misses the block.
  player& other = standing(5, 1, {100.5f, 30.0f, 100.5f}, {-1, 0, 0});
  other.tool = TOOL_SPADE;
  other.weapon_keys = PLAYER_WEAPON_PRIMARY;
  rules_now += 1.0f;
  weapon_spade_step(5, rules_now);
  // Shows that the swing did take place, so the unchanged damage below is not just a swing that
  // never started.
  EXPECT_EQ(other.spade_swing_kind, 1);
  EXPECT_EQ(session_effects.block_damage.get(block_damage_key(101, 29, 100))->damage, 50) << "remote swings record no damage";
}

TEST_F(WeaponRules, BlockLineReleaseWithoutATargetStillCountsAsAToolAction) {
  player& me = standing(2, 0, {100.5f, 30.0f, 100.5f}, {0, 1, 0});
  me.tool = TOOL_BLOCK;
  session_map.local_stats.blocks = 50;
  aim(me, {0, 1, 0});  // at the sky: no build target
  // Puts the line in its started state directly, without the press that would normally begin it.
  session_map.weapon.line_started = 1;
  session_map.weapon.line_start = {100, 29, 101};
  rules_now += 2.0f;
  weapon_secondary_release();
  // The clock has moved on to 52, so the stamp can only come from this release. The line is
  // cancelled and no blocks are spent.
  EXPECT_EQ(me.last_tool_action, rules_now);
  EXPECT_EQ(session_map.weapon.line_started, 0);
  EXPECT_EQ(session_map.local_stats.blocks, 50);
}

}  // namespace
