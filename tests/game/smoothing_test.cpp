// Remote players drawn without jumps: the server's corrections, fed through the real dispatch
// table, move the simulated position at once while the drawn figure closes the gap tick by tick;
// far corrections and spawns are drawn at once, and the local player is never smoothed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/glm.hpp>

#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/hit_scan.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/network.h"
#include "net/packet.h"

namespace {

// The floor the players stand on (map depth) and the wire depth of a standing player's eye on it.
constexpr int floor_depth = 40;
constexpr float standing_depth = float(floor_depth) - 2.25f - 0.001f;
// Ticks the drawn figure takes to close any gap it closes gradually.
const int smooth_ticks = int(std::ceil(player_smooth_time / physics_tick_length - 1e-3f));

template <typename P>
void send(const P& p) {
  const std::vector<uint8_t> bytes = packet_frame(p);
  network_dispatch(bytes.data(), bytes.size());
}

void send_motion(int id, WireVec at) {
  PacketPlayerMotion m;
  m.with_ids = true;
  m.entries = {{uint8_t(id), at, {1, 0, 0}}};
  send(m);
}

float ground_distance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

class Smoothing : public ::testing::Test {
 protected:
  void SetUp() override {
    map_init();
    for (int y = 96; y < 160; y++)
      for (int x = 96; x < 160; x++) map_global_set(x, y, floor_depth, 0x808080);
    network_init();
    gamestate_init();
    player_reset_all();
    PacketStateData s;
    s.player = 0;
    s.team_name = {"Blue", "Green"};
    read_PacketStateData_game(s);
    session_map.camera.mode = camera_view::overview;
    send(PacketPlayerSpawn{0, WEAPON_RIFLE, 0, {110, 110, standing_depth}, "Me"});
    send(PacketPlayerSpawn{1, WEAPON_RIFLE, 1, {128, 128, standing_depth}, "Ann"});
    tick(30);  // everybody settles on the floor
  }

  // Runs n physics ticks, going on from the last.
  void tick(int n) {
    for (int i = 0; i < n; i++) physics_tick_at(now_ += physics_tick_length);
  }

  float now_ = 10.0f;
};

struct correction_case {
  const char* name;
  WireVec by;      // the correction, on the wire
  bool gradual;    // false: drawn at once
};

const correction_case correction_cases[] = {
    {"half a block along x", {0.5f, 0, 0}, true},
    {"half a block along y", {0, -0.5f, 0}, true},
    {"half a block diagonally", {0.36f, 0.36f, 0}, true},
    {"two and a half blocks", {-1.5f, 2.0f, 0}, true},
    {"a far teleport", {40, 0, 0}, false},
    {"just past the limit", {player_smooth_limit + 0.2f, 0, 0}, false},
    {"a fall of ten blocks", {0, 0, 10}, true},
    {"a fall past the height limit", {0, 0, player_smooth_limit_height + 0.5f}, false},
};

class SmoothingTable : public Smoothing, public testing::WithParamInterface<correction_case> {};

// The simulated position takes the correction at once; the drawn one stays, then closes the gap
// at an even speed: every tick a step of at most tick / smoothing time of the gap, never back,
// and none left after the smoothing time. A far one is drawn there at once.
TEST_P(SmoothingTable, ACorrectionIsDrawnOverTheSmoothingTimeOrAtOnce) {
  const correction_case& c = GetParam();
  const player& ann = session_map.players[1];
  const glm::vec3 before = player_drawn_eye(ann);
  const WireVec from = world_to_wire_point(ann.position);
  const WireVec to{from.x + c.by.x, from.y + c.by.y, from.z + c.by.z};
  send_motion(1, to);
  const glm::vec3 target = wire_to_world_point(to);
  ASSERT_NEAR(glm::length(ann.position - target), 0.0f, 1e-4f) << "the simulated position is the server's";
  if (!c.gradual) {
    EXPECT_NEAR(glm::length(player_drawn_eye(ann) - ann.eye_position), 0.0f, 1e-4f);
    EXPECT_NEAR(ground_distance(player_drawn_eye(ann), target), 0.0f, 1e-4f);
    return;
  }
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - before), 0.0f, 1e-4f) << "no step when the correction arrives";
  // The gap between the drawn and the simulated figure (the one a fall moves on its own).
  glm::vec3 last = player_drawn_eye(ann) - ann.eye_position;
  const float gap = glm::length(last);
  EXPECT_NEAR(gap, glm::length(glm::vec3(c.by.x, c.by.y, c.by.z)), 1e-3f);
  const float largest_step = gap * physics_tick_length / player_smooth_time + 1e-4f;
  for (int i = 0; i < smooth_ticks; i++) {
    tick(1);
    const glm::vec3 now = player_drawn_eye(ann) - ann.eye_position;
    EXPECT_LE(glm::length(now - last), largest_step) << "tick " << i;
    EXPECT_LT(glm::length(now), glm::length(last)) << "the gap shrinks every tick until it is closed, tick " << i;
    EXPECT_NEAR(glm::dot(now, last), glm::length(now) * glm::length(last), 1e-4f) << "straight at the simulated figure";
    last = now;
  }
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - ann.eye_position), 0.0f, 1e-5f) << "closed after the smoothing time";
  EXPECT_NEAR(ground_distance(player_drawn_eye(ann), target), 0.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Corrections, SmoothingTable, testing::ValuesIn(correction_cases),
                         [](const testing::TestParamInfo<correction_case>& i) {
                           std::string s;
                           for (const char* c = i.param.name; *c; ++c) s += std::isalnum(*c) ? *c : '_';
                           return s;
                         });

// Corrections that follow each other before the gap is closed add up from where the figure is
// drawn: no step, and the figure still arrives within the smoothing time of the last one.
TEST_F(Smoothing, CorrectionsInARowGoOnFromTheDrawnFigure) {
  const player& ann = session_map.players[1];
  const WireVec from = world_to_wire_point(ann.position);
  send_motion(1, {from.x + 0.5f, from.y, from.z});
  tick(3);
  const glm::vec3 drawn = player_drawn_eye(ann);
  send_motion(1, {from.x + 0.5f, from.y + 0.5f, from.z});
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - drawn), 0.0f, 1e-4f);
  tick(smooth_ticks);
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - ann.eye_position), 0.0f, 1e-5f);
}

// The corrections one network update brings after a stall, before the next tick: once one is
// drawn at once, so are those after it (the figure goes to the newest, it does not slide on from
// the first); after the tick, corrections close by are smoothed again. Corrections that add up
// close by close the net gap as one.
TEST_F(Smoothing, ABurstOfCorrectionsAfterAStall) {
  player& ann = session_map.players[1];
  const WireVec from = world_to_wire_point(ann.position);
  send_motion(1, {from.x + 4.0f, from.y, from.z});
  send_motion(1, {from.x + 4.5f, from.y + 0.5f, from.z});
  EXPECT_EQ(player_drawn_eye(ann), ann.eye_position);
  EXPECT_EQ(ann.position, wire_to_world_point({from.x + 4.5f, from.y + 0.5f, from.z}));
  tick(1);
  const glm::vec3 settled = player_drawn_eye(ann);
  const WireVec here = world_to_wire_point(ann.position);
  send_motion(1, {here.x + 0.5f, here.y, here.z});
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - settled), 0.0f, 1e-4f) << "smoothed again after the tick";

  tick(smooth_ticks);
  const WireVec now = world_to_wire_point(ann.position);
  const glm::vec3 drawn = player_drawn_eye(ann);
  send_motion(1, {now.x + 2.5f, now.y, now.z});
  send_motion(1, {now.x + 0.5f, now.y, now.z});
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - drawn), 0.0f, 1e-4f);
  tick(1);
  EXPECT_NEAR(glm::length(player_drawn_eye(ann) - ann.eye_position), 0.5f * (1.0f - 1.0f / float(smooth_ticks)), 1e-3f);
}

// A respawn is drawn where it happens, even close by; so is the first position of a player who
// joined without one (the join names no position).
TEST_F(Smoothing, ARespawnAndAFirstPositionAreDrawnAtOnce) {
  const player& ann = session_map.players[1];
  const WireVec from = world_to_wire_point(ann.position);
  send_motion(1, {from.x + 0.5f, from.y, from.z});
  send(PacketPlayerSpawn{1, WEAPON_RIFLE, 1, {from.x + 1.0f, from.y, from.z}, "Ann"});
  EXPECT_EQ(player_drawn_eye(ann), ann.eye_position);
  EXPECT_EQ(ann.position, wire_to_world_point({from.x + 1.0f, from.y, from.z}));

  send(PacketPlayerInfo{2, 0, WEAPON_SMG, TOOL_WEAPON, 0, {1, 2, 3}, "Bob"});
  const player& bob = session_map.players[2];
  const WireVec near_stale = world_to_wire_point(bob.position + glm::vec3(1.0f, 0.0f, 0.0f));
  send_motion(2, near_stale);
  EXPECT_EQ(player_drawn_eye(bob), bob.eye_position);
  EXPECT_EQ(player_drawn_position(bob), wire_to_world_point(near_stale));
}

// The local player goes where the server puts it at once, and a motion entry naming it changes
// nothing; nothing of it is ever drawn anywhere but at its simulated eye.
TEST_F(Smoothing, TheLocalPlayerIsNeverSmoothed) {
  const player& me = player_local();
  const WireVec from = world_to_wire_point(me.position);
  send(PacketPosition{{from.x + 0.5f, from.y, from.z}});
  EXPECT_EQ(me.position, wire_to_world_point({from.x + 0.5f, from.y, from.z}));
  EXPECT_EQ(player_drawn_position(me), me.position);
  const glm::vec3 placed = me.position;
  send_motion(0, {from.x + 2.0f, from.y, from.z});
  EXPECT_EQ(me.position, placed);
  for (int i = 0; i < smooth_ticks; i++) {
    tick(1);
    EXPECT_EQ(player_drawn_eye(me), me.eye_position);
  }
}

// The local player's shot meets the figure where it is drawn (where the player aims), not the
// simulated position it is still closing in on.
TEST_F(Smoothing, AShotMeetsTheDrawnFigure) {
  const player& ann = session_map.players[1];
  const WireVec from = world_to_wire_point(ann.position);
  send_motion(1, {from.x, from.y + 2.0f, from.z});  // two blocks sideways to the shooter's ray
  tick(1);
  const glm::vec3 drawn = player_drawn_eye(ann);
  const glm::vec3 origin = drawn + glm::vec3(-10.0f, 0.4f, 0.0f);  // at the torso
  const hit_result at_drawn = hit_scan(origin, {1, 0, 0}, 128.0f, 0);
  EXPECT_EQ(at_drawn.kind, HIT_PLAYER);
  EXPECT_EQ(at_drawn.player, 1);
  const hit_result at_simulated = hit_scan(ann.eye_position + glm::vec3(-10.0f, 0.4f, 0.0f), {1, 0, 0}, 128.0f, 0);
  EXPECT_NE(at_simulated.kind, HIT_PLAYER);
}

}  // namespace
