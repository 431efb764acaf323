// Every game-state handler fed through the real dispatch table: a table of packets with the
// state each must change, both game modes, and the untrusted inputs that must change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/log.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "net/network.h"
#include "net/packet.h"

namespace {

// The refusal cases at the end put these into packet fields. NaN compares unequal even to itself,
// so the checks on the table use std::isfinite instead of comparing values.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Frames a packet struct with its id and hands it to the dispatcher as if it had arrived from the
// server. The cases read session state on the next statement, so they rely on the handler having
// run by the time network_dispatch returns.
template <typename P>
void send(const P& p) {
  const std::vector<uint8_t> bytes = packet_frame(p);
  network_dispatch(bytes.data(), bytes.size());
}

// Takes the whole packet with the id as its first byte. It serves packets that are built by hand,
// such as ones cut short or lacking a name terminator.
void send_raw(std::vector<uint8_t> bytes) { network_dispatch(bytes.data(), bytes.size()); }

// Builds the join state for either mode and fills both objective blocks, so the mode byte alone
// decides which one applies. Player 0 is the local player, which is why a spawn of player 0 takes
// the local path in the cases.
PacketStateData state_data(uint8_t mode) {
  PacketStateData s;
  s.player = 0;
  s.fog = {10, 20, 30};
  // Wire colours are in blue, green, red order, so {255, 0, 0} is blue and appears in the chat and
  // kill checks as 0xFF0000, with red in the low byte.
  s.team_color = {WireColor{255, 0, 0}, WireColor{0, 255, 0}};
  s.team_name = {"Blue", "Green"};
  s.mode = mode;
  s.ctf.capture_limit = 3;
  s.ctf.intel[0].pos = {80, 256, 40};
  s.ctf.intel[1].pos = {432, 256, 40};
  // Two territories make index 2 the first one out of range, which the territory cases use.
  // Territory 1 starts with owner 2, which is neither team 0 nor team 1, so a change to either
  // team is visible.
  s.tc.count = 2;
  s.tc.territories[0] = {{130.5f, 70, 40}, 0};
  s.tc.territories[1] = {{300, 300, 40}, 2};
  return s;
}

// Every float of the table, for the no-NaN check.
bool table_finite() {
  // Includes orientation_smooth and eye_position, which table_picture leaves out, so a NaN that
  // reaches a derived vector is caught as well.
  for (const player& p : session_map.players)
    for (const glm::vec3* v : {&p.position, &p.orientation, &p.orientation_smooth, &p.velocity, &p.eye_position})
      if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return false;
  return true;
}

// The fields handlers write, of every player, for "changes nothing" checks.
std::string table_picture() {
  // Flattens the table into one string so that a single comparison covers all players, and a
  // mismatch prints both states. std::to_string writes six decimals, so a smaller movement does
  // not show. Objectives and local_stats are not part of the picture; a case about those needs its
  // own check.
  std::string s;
  for (const player& p : session_map.players) {
    s += player_name(p);
    for (float f : {p.position.x, p.position.y, p.position.z, p.orientation.x, p.orientation.y, p.orientation.z,
                    p.velocity.x, p.velocity.y, p.velocity.z})
      s += std::to_string(f) + ",";
    for (int v : {int(p.team), int(p.weapon), int(p.tool), int(p.alive), int(p.present), int(p.keys),
                  int(p.weapon_keys), int(p.jump_request), p.score, p.ammo_clip, p.ammo_reserve,
                  int(p.block_color[0]), int(p.block_color[1]), int(p.block_color[2])})
      s += std::to_string(v) + ";";
  }
  // Slot 0 holds the newest chat or kill line, so a line added by a refused packet changes the
  // picture.
  return s + session_connection.chat[0].text + "|" + session_connection.killfeed[0].text + "|" + std::to_string(static_cast<int>(session_map.camera.mode));
}

// Each test starts from a known session with four players. The table-driven tests call begin again
// before every case, so a case never sees what an earlier one left behind, and cases can be added
// or reordered freely.
class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The map is built once and kept by later tests in the same process. The handlers must be
    // registered before begin, because begin already sends packets through the dispatch table.
    if (map.width == 0) map_init();
    network_init();
    gamestate_init();
    begin(GAME_MODE_CTF);
  }

  // State data, then the local player 0 (Blue) and Alice (Blue), Bob (Green), Sam (spectator).
  static void begin(uint8_t mode) {
    // The order matters: the old connection is wiped first, then the state data sets the local id,
    // the team names and the mode, and the players come last because their handling depends on all
    // three.
    fresh_connection();
    read_PacketStateData_game(state_data(mode));
    // Fields are player, weapon, team, wire position and name. Being the local player's spawn, it
    // also sets up the camera and the local counters that later cases expect.
    send(PacketPlayerSpawn{0, WEAPON_RIFLE, 0, {100, 100, 50}, "Me"});
    // Alice's score of 3 is deliberately not zero: the cases expect 3 where nothing may be added
    // and 13 after a capture.
    send(PacketPlayerInfo{1, 0, WEAPON_SMG, TOOL_WEAPON, 3, {1, 2, 3}, "Alice"});
    send(PacketPlayerInfo{2, 1, WEAPON_SHOTGUN, TOOL_SPADE, 0, {1, 2, 3}, "Bob"});
    send(PacketPlayerInfo{3, -1, WEAPON_RIFLE, TOOL_WEAPON, 0, {1, 2, 3}, "Sam"});
  }
};

// One table row: act sends the packets, check looks at the end state. Where a later packet
// overwrites what an earlier one did, act holds the intermediate expectations itself.
struct handler_case {
  const char* name;
  std::function<void()> act;
  std::function<void()> check;
};

TEST_F(Handlers, EachPacketChangesItsState) {
  // Positions arrive in wire axes and are stored in world axes: wire (x, y, z) becomes (x, 63 − z,
  // y), so {10, 20, 30} is expected as (10, 33, 20). Directions become (x, −z, y), so {0, 1, 0}
  // turns into (0, 0, 1).
  const handler_case cases[] = {
      {"position corrects the local player", [] { send(PacketPosition{{10, 20, 30}}); },
       [] { EXPECT_EQ(session_map.players[0].position, glm::vec3(10, 33, 20)); }},
      {"orientation of the local player", [] { send(PacketOrientation{{0, 1, 0}}); },
       [] { EXPECT_EQ(session_map.players[0].orientation, glm::vec3(0, 0, 1)); }},
      {"motion moves others beyond 0.1, always turns them, leaves the local player",
       [] {
         session_map.players[1].position = wire_to_world_point({50, 50, 40});
         session_map.players[2].position = wire_to_world_point({60, 60, 40});
         std::vector<uint8_t> payload;
         // This form of the packet carries no ids: the place of an entry in the payload names its
         // player. Three single-entry payloads are therefore joined in the order 0, 1, 2.
         for (int i = 0; i < 3; i++) {
           PlayerMotionEntry e;
           // Player 1 is sent 0.05 from where it stands, under the 0.1 threshold, so its position
           // must stay. Player 2 is sent a full block away and must move. Both directions must be
           // taken over regardless of the distance.
           e.pos = i == 1 ? WireVec{50.05f, 50, 40} : i == 2 ? WireVec{61, 60, 40} : WireVec{1, 1, 1};
           e.dir = {0, 1, 0};
           PacketPlayerMotion one;
           one.entries = {e};
           std::vector<uint8_t> b = packet_encode(one);
           payload.insert(payload.end(), b.begin(), b.end());
         }
         payload.insert(payload.begin(), PACKET_PLAYER_MOTION);
         send_raw(payload);
       },
       [] {
         EXPECT_EQ(session_map.players[1].position, wire_to_world_point({50, 50, 40}));
         EXPECT_EQ(session_map.players[1].orientation, glm::vec3(0, 0, 1));
         EXPECT_EQ(session_map.players[2].position, wire_to_world_point({61, 60, 40}));
         EXPECT_EQ(session_map.players[0].position, wire_to_world_point({100, 100, 50}));
       }},
      {"motion with ids skips the dead",
       [] {
         // Bob is marked dead directly, without a kill packet, so that the kill handler has no
         // part in the result.
         session_map.players[2].alive = 0;
         PacketPlayerMotion m;
         m.with_ids = true;
         m.entries = {{1, {70, 70, 30}, {1, 0, 0}}, {2, {80, 80, 30}, {1, 0, 0}}};
         send(m);
       },
       [] {
         EXPECT_EQ(session_map.players[1].position, wire_to_world_point({70, 70, 30}));
         EXPECT_NE(session_map.players[2].position, wire_to_world_point({80, 80, 30}));
       }},
      {"keys replace another's byte; jump reaches everybody", [] {
         send(PacketKeys{1, PLAYER_KEY_FORWARD | PLAYER_KEY_JUMP});
         send(PacketKeys{0, PLAYER_KEY_BACK | PLAYER_KEY_JUMP});
       },
       [] {
         EXPECT_EQ(session_map.players[1].keys, PLAYER_KEY_FORWARD | PLAYER_KEY_JUMP);
         EXPECT_EQ(session_map.players[1].jump_request, 1);
         // The local player's key byte is not overwritten by the server's echo, yet the jump bit
         // in the same packet still raises jump_request.
         EXPECT_EQ(session_map.players[0].keys, 0);
         EXPECT_EQ(session_map.players[0].jump_request, 1);
       }},
      {"weapon keys of others keep their other bits; the local player's are ignored",
       [] {
         session_map.players[1].weapon_keys = 0x84;
         send(PacketWeaponKeys{1, 0xFF});
         send(PacketWeaponKeys{0, 3});
       },
       [] {
         // 0x84 has bits 2 and 7 set. The incoming 0xFF may add just bits 0 and 1, giving 0x84 |
         // 0x03 = 0x87; bits 3 to 6 must not get through.
         EXPECT_EQ(session_map.players[1].weapon_keys, 0x87);
         EXPECT_EQ(session_map.players[0].weapon_keys, 0);
       }},
      {"health with kind 1 marks the hurt", [] { send(PacketHealth{42, 1, {5, 6, 7}}); },
       [] {
         EXPECT_EQ(session_map.local_stats.health, 42);
         // The hurt point stays in wire axes: x and y are the first two wire values, 5 and 6. A
         // converted y would have been 63 − 7 = 56.
         EXPECT_FLOAT_EQ(session_map.local_stats.hurt_x, 5);
         EXPECT_FLOAT_EQ(session_map.local_stats.hurt_y, 6);
       }},
      {"tool up to 3, larger values ignored", [] {
         send(PacketTool{1, 3});
         send(PacketTool{2, 4});
       },
       [] {
         EXPECT_EQ(session_map.players[1].tool, 3);
         // Bob still holds the spade that begin gave him, so the value 4 was dropped and not
         // clamped to 3.
         EXPECT_EQ(session_map.players[2].tool, TOOL_SPADE);
       }},
      {"block colour arrives blue, green, red", [] { send(PacketBlockColor{2, {1, 2, 3}}); },
       [] { EXPECT_EQ(session_map.players[2].block_color, (std::array<uint8_t, 3>{3, 2, 1})); }},
      {"existing player announced and filled",
       [] { send(PacketPlayerInfo{5, 1, WEAPON_SMG, TOOL_BLOCK, 7, {9, 8, 7}, "Carol"}); },
       [] {
         const player& p = session_map.players[5];
         EXPECT_EQ(session_connection.chat[0].text, "Carol joined the Green team");
         EXPECT_EQ(session_connection.chat[0].color, color_info) << "a join in grey, not the red of errors";
         EXPECT_EQ(p.present, 1);
         EXPECT_EQ(p.alive, 1);
         EXPECT_EQ(p.team, 1);
         EXPECT_EQ(p.tool, TOOL_BLOCK);
         EXPECT_EQ(p.score, 7);
         // The packet carries no ammunition; 30 and 120 come from the SMG's defaults.
         EXPECT_EQ(p.ammo_clip, 30);
         EXPECT_EQ(p.ammo_reserve, 120);
         EXPECT_EQ(player_name(p), "Carol");
       }},
      {"object move in capture the intel", [] {
         // Both intels start as carried, one bit each. Moving object 0 puts the first intel on the
         // ground and clears bit 0, so 3 becomes 2. Object 3 is the second team's base and leaves
         // the flags alone.
         session_map.intel.intel_flags = 3;
         send(PacketObjectMove{0, 0, {1, 2, 3}});
         send(PacketObjectMove{3, 0, {4, 5, 6}});
       },
       [] {
         EXPECT_EQ(session_map.intel.intel_flags, 2);
         EXPECT_EQ(session_map.intel.intel[0].pos, (WireVec{1, 2, 3}));
         EXPECT_EQ(session_map.intel.base[1], (WireVec{4, 5, 6}));
       }},
      {"spawn of another player", [] { send(PacketPlayerSpawn{6, WEAPON_SHOTGUN, 1, {10, 20, 30}, "Dave"}); },
       [] {
         const player& p = session_map.players[6];
         EXPECT_EQ(session_connection.chat[0].text, "Dave joined the Green team");
         EXPECT_EQ(p.position, glm::vec3(10, 33, 20));
         // The start direction depends on the team: the second team looks along −x.
         EXPECT_EQ(p.orientation, glm::vec3(-1, 0, 0));
         EXPECT_EQ(p.tool, TOOL_WEAPON);
         EXPECT_EQ(p.ammo_clip, 6);
         EXPECT_EQ(p.ammo_reserve, 48);
         EXPECT_EQ(session_map.camera.mode, camera_view::first_person);  // the local spawn's, unchanged
       }},
      {"local spawn: first person, in game, counters full", [] {},
       [] {
         EXPECT_EQ(session_map.camera.mode, camera_view::first_person);
         EXPECT_EQ(network_session.in_game, 1);
         // 1.57075 is a shortened π/2 (1.570796). EXPECT_FLOAT_EQ allows a difference of only 4
         // ULPs, so replacing it with the exact value would fail here.
         EXPECT_FLOAT_EQ(session_map.camera.yaw, 1.57075f);
         EXPECT_EQ(session_map.local_stats.health, 100);
         EXPECT_EQ(session_map.local_stats.blocks, 50);
         EXPECT_EQ(session_map.local_stats.grenades, 3);
         EXPECT_EQ(session_map.local_stats.ammo_clip, 10);
       }},
      {"local spawn as a spectator: free camera at the spawn point",
       [] { send(PacketPlayerSpawn{0, WEAPON_RIFLE, -1, {30, 40, 20}, "Me"}); },
       [] {
         EXPECT_EQ(session_map.camera.mode, camera_view::free);
         EXPECT_EQ(session_map.camera.position, glm::vec3(30, 43, 40));
         EXPECT_FLOAT_EQ(session_map.camera.yaw, 4.7122498f);
       }},
      {"kill by a shotgun", [] { send(PacketKill{1, 2, 0, 5}); },
       [] {
         // The packet names the victim first and the killer second. Kind 0 has no fixed word of
         // its own; the text takes the name of the weapon the killer holds, here Bob's shotgun.
         EXPECT_EQ(session_connection.killfeed[0].text, "Bob killed Alice (Shotgun)");
         EXPECT_EQ(session_connection.killfeed[0].color, 0x00FF00u);  // Green's colour
         EXPECT_EQ(session_map.players[1].alive, 0);
         EXPECT_EQ(session_map.players[2].score, 1);
       }},
      {"kill texts by kind, red when the local player is in it", [] {
         send(PacketKill{2, 0, 1, 5});
         // Each new line takes slot 0, so every text has to be checked before the next kill is
         // sent. Alice is not respawned in between: a kill of somebody already dead still writes
         // its line.
         EXPECT_EQ(session_connection.killfeed[0].text, "Me killed Bob (Headshot)");
         EXPECT_EQ(session_connection.killfeed[0].color, 0x0000FFu);
         send(PacketKill{1, 2, 2, 5});
         EXPECT_EQ(session_connection.killfeed[0].text, "Bob killed Alice (Spade)");
         send(PacketKill{1, 2, 3, 5});
         EXPECT_EQ(session_connection.killfeed[0].text, "Bob killed Alice (Grenade)");
         send(PacketKill{1, 1, 4, 5});
         EXPECT_EQ(session_connection.killfeed[0].text, "Alice fell too far");
         send(PacketKill{1, 1, 5, 5});
         EXPECT_EQ(session_connection.killfeed[0].text, "Alice changed teams");
         send(PacketKill{1, 1, 6, 5});
       },
       [] {
         EXPECT_EQ(session_connection.killfeed[0].text, "Alice changed weapons");
         EXPECT_EQ(session_map.players[1].score, 3);  // self-kills give nothing
       }},
      {"kill of kind 7 changes nothing", [] { send(PacketKill{1, 2, 7, 5}); },
       [] {
         EXPECT_EQ(session_map.players[1].alive, 1);
         EXPECT_EQ(session_map.players[2].score, 0);
         EXPECT_EQ(session_connection.killfeed[0].text, "");
       }},
      {"kill by a spectator between others adds no line", [] { send(PacketKill{1, 3, 0, 5}); },
       [] {
         EXPECT_EQ(session_map.players[1].alive, 0);
         EXPECT_EQ(session_connection.killfeed[0].text, "");
       }},
      {"chat to all from a player, white", [] { send(PacketChat{1, 0, "hello"}); },
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "Alice (Blue): hello");
         EXPECT_EQ(session_connection.chat[0].color, 0xFFFFFFu);
       }},
      {"team chat from someone not present: local team colour, bare prefix", [] { send(PacketChat{77, 1, "psst"}); },
       [] {
         EXPECT_EQ(session_connection.chat[0].text, ": psst");
         EXPECT_EQ(session_connection.chat[0].color, 0xFF0000u);  // Blue's colour
       }},
      {"chat from a spectator", [] { send(PacketChat{3, 0, "hi"}); },
       [] { EXPECT_EQ(session_connection.chat[0].text, "Sam (Spectator): hi"); }},
      {"player left", [] { send(PacketPlayerLeft{2}); },
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "Bob disconnected");
         EXPECT_EQ(session_map.players[2].present, 0);
         EXPECT_EQ(session_map.players[2].alive, 0);
       }},
      {"intel taken, dropped and captured twice, the second winning", [] {
         // The packet names just the carrier. Alice is on team 0, so what she takes is the intel
         // of team 1, and its bit is 1 << 1 = 2.
         send(PacketIntelTaken{1});
         EXPECT_EQ(session_map.intel.intel_flags, 2);
         EXPECT_EQ(session_map.intel.intel[1].carrier, 1);
         EXPECT_EQ(session_connection.chat[0].text, "Alice has the Green Intel");
         send(PacketIntelDropped{1, {7, 8, 9}});
         EXPECT_EQ(session_map.intel.intel_flags, 0);
         EXPECT_EQ(session_map.intel.intel[1].pos, (WireVec{7, 8, 9}));
         EXPECT_EQ(session_connection.chat[0].text, "Alice has dropped the Green Intel");
         send(PacketIntelCaptured{1, 0});
         EXPECT_EQ(session_map.intel.score[0], 1);
         EXPECT_EQ(session_connection.chat[0].text, "Alice has captured the Green Intel");
         // The second field marks the winning capture. The score is then 1 to 1, below the capture
         // limit of 3, so the notice follows this flag and not the client's own count. The win
         // also sets both team scores back to 0.
         send(PacketIntelCaptured{2, 1});
       },
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "Bob has captured the Blue Intel");
         EXPECT_EQ(session_connection.notice.text, "Green Team Wins!");
         EXPECT_EQ(session_map.intel.score, (std::array<uint8_t, 2>{0, 0}));
         // A capture is worth 10 points to the player: Alice goes from 3 to 13 and Bob from 0 to
         // 10. Player scores survive the win, unlike the team scores.
         EXPECT_EQ(session_map.players[1].score, 13);
         EXPECT_EQ(session_map.players[2].score, 10);
       }},
      {"restock refills all but the clip", [] {
         // Everything is zeroed first, so the full values in the check can only come from the
         // restock.
         session_map.local_stats = {};
         session_map.local_stats.health = 5;
         session_map.local_stats.ammo_clip = 2;
         session_map.local_stats.reloading = 1;
         send(PacketRestock{});
       },
       [] {
         EXPECT_EQ(session_map.local_stats.health, 100);
         EXPECT_EQ(session_map.local_stats.ammo_clip, 2);
         EXPECT_EQ(session_map.local_stats.ammo_reserve, 50);
         EXPECT_EQ(session_map.local_stats.reloading, 0);
       }},
      {"reload: the local counts as sent, others their weapon's defaults", [] {
         send(PacketReload{0, 4, 9});
         // Lowered first, so that a clip of 30 proves the refill. The 4 and 9 sent for Alice must
         // not be used.
         session_map.players[1].ammo_clip = 1;
         send(PacketReload{1, 4, 9});
       },
       [] {
         EXPECT_EQ(session_map.local_stats.ammo_clip, 4);
         EXPECT_EQ(session_map.local_stats.ammo_reserve, 9);
         EXPECT_EQ(session_map.players[1].ammo_clip, 30);
         EXPECT_EQ(session_map.players[1].ammo_reserve, 120);
       }},
      {"weapon change of another player; the local one only warns", [] {
         send(PacketChangeWeapon{1, 2});
         send(PacketChangeWeapon{0, 2});
       },
       [] {
         EXPECT_EQ(session_map.players[1].weapon, 2);
         EXPECT_EQ(session_map.players[0].weapon, 0);
       }},
      {"player properties, sub-kind 0 only", [] {
         send(PacketPlayerProperties{0, 0, 77, 20, 1, 5, 6, 42});
         send(PacketPlayerProperties{1, 1, 77, 20, 1, 5, 6, 42});
       },
       [] {
         EXPECT_EQ(session_map.local_stats.health, 77);
         EXPECT_EQ(session_map.local_stats.blocks, 20);
         EXPECT_EQ(session_map.local_stats.grenades, 1);
         EXPECT_EQ(session_map.players[0].score, 42);
         // The second packet has sub-kind 1, so Alice keeps her score of 3 and does not get 42.
         EXPECT_EQ(session_map.players[1].score, 3);
       }},
  };
  for (const handler_case& c : cases) {
    // Adds the case name to any failure message, since all cases fail on the same few lines of
    // this loop.
    SCOPED_TRACE(c.name);
    begin(GAME_MODE_CTF);
    c.act();
    c.check();
    EXPECT_TRUE(table_finite());
  }
}

TEST_F(Handlers, TerritoryModeObjectives) {
  const handler_case cases[] = {
      {"capture by the second team names the sector", [] { send(PacketTerritoryCaptured{0, 0, 1}); },
       [] {
         // Territory captures carry the territory, the winning flag and the team. The sector comes
         // from the place in the state data: x = 130.5 lies in the third column, C, and y = 70 in
         // the second row, hence C2.
         EXPECT_EQ(session_map.territory.territories[0].team, 1);
         EXPECT_EQ(session_connection.chat[0].text, "Green have captured C2");
         EXPECT_EQ(session_connection.notice.duration, 0.0f);
       }},
      {"a winning capture shows the notice", [] { send(PacketTerritoryCaptured{1, 1, 0}); },
       [] { EXPECT_EQ(session_connection.notice.text, "Blue Team Wins!"); }},
      {"capture of a territory past the count changes nothing", [] { send(PacketTerritoryCaptured{2, 1, 1}); },
       [] { EXPECT_EQ(session_map.territory.territories[2].team, 0); }},
      {"capture progress is clamped", [] { send(PacketCaptureProgress{1, 0, -3, 1.7f}); },
       [] {
         EXPECT_EQ(session_map.capture_progress.territory, 1);
         // Just the progress is limited, from 1.7 to 1; the negative rate is kept as sent.
         EXPECT_FLOAT_EQ(session_map.capture_progress.rate, -3.0f);
         EXPECT_FLOAT_EQ(session_map.capture_progress.progress, 1.0f);
       }},
      {"object move sets a territory's place and owner", [] { send(PacketObjectMove{1, 1, {5, 6, 7}}); },
       [] {
         // In this mode the object number means a territory and the second value its new owner,
         // where the intel mode reads intels and bases. The owner goes from 2 to 1.
         EXPECT_EQ(session_map.territory.territories[1].pos, (WireVec{5, 6, 7}));
         EXPECT_EQ(session_map.territory.territories[1].team, 1);
       }},
      {"intel packets do nothing in territory mode", [] { send(PacketIntelTaken{1}); },
       [] { EXPECT_EQ(session_map.intel.intel_flags, 0); }},
  };
  for (const handler_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from zero so that the first case can tell an ordinary capture raised no notice.
    session_connection.notice.duration = 0;
    begin(GAME_MODE_TC);
    c.act();
    c.check();
  }
}

// Untrusted values: each is refused (or given its neutral default) and no NaN reaches the table.
TEST_F(Handlers, BadInputChangesNothingOrTakesTheNeutralDefault) {
  // Each of these must leave the table picture as it was and also log a warning, so a silently
  // dropped packet fails too. 1e30 is finite but still refused as a position, and in the motion
  // packet one entry has a bad position and the other a bad direction.
  const std::vector<std::function<void()>> unchanged = {
      [] { send(PacketPosition{{nan, 1, 1}}); },
      [] { send(PacketPosition{{1e30f, 1, 1}}); },
      [] { send(PacketOrientation{{inf, 0, 0}}); },
      [] { send(PacketPlayerMotion{true, {{1, {nan, 5, 5}, {1, 0, 0}}, {2, {5, 5, 5}, {nan, 0, 0}}}}); },
      [] { send(PacketPlayerSpawn{7, 0, 0, {inf, 1, 1}, "X"}); },
      [] { send(PacketKeys{200, 0xFF}); },
      [] { send(PacketWeaponKeys{200, 3}); },
      [] { send(PacketTool{200, 1}); },
      [] { send(PacketReload{200, 1, 1}); },
      [] { send(PacketChangeWeapon{1, 9}); },
      [] { send(PacketPlayerLeft{200}); },
      [] { send(PacketIntelDropped{1, {nan, 0, 0}}); },
      [] { send(PacketIntelTaken{3}); },  // a spectator carries nothing
      [] { send(PacketObjectMove{0, 0, {nan, 0, 0}}); },
      [] { send(PacketKill{200, 1, 0, 5}); },
      [] { send_raw({PACKET_PLAYER_MOTION, 1, 2, 3}); },
      [] { send_raw({PACKET_KILL, 1}); },
  };
  for (size_t i = 0; i < unchanged.size(); i++) {
    SCOPED_TRACE(i);
    begin(GAME_MODE_CTF);
    // Taken after begin and before the packet, and the log capture starts after begin as well, so
    // a warning from the setup cannot count for the case.
    const std::string before = table_picture();
    testing::internal::CaptureStderr();
    unchanged[i]();
    // Must run before the captured text is fetched: warnings are limited per site, and a case
    // whose own warning was held back would otherwise find no WARN.
    log_flush_suppressed();  // a site past its burst still says how many it held back
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(table_picture(), before);
    EXPECT_NE(log.find("WARN"), std::string::npos) << log;
  }

  begin(GAME_MODE_CTF);
  // An unknown killer is not the same as an unknown victim: the kill of player 200 above is
  // refused, but here Alice still dies. Nobody is credited and no line is written.
  send(PacketKill{1, 99, 0, 5});
  EXPECT_EQ(session_map.players[1].alive, 0);
  EXPECT_EQ(session_map.players[99].score, 0);
  EXPECT_EQ(session_connection.killfeed[0].text, "");

  // Weapon 9 and team 7 do not exist, so the player becomes a spectator with a rifle, and the clip
  // is 0 instead of the rifle's 10. The 40-character name is cut to 16.
  send(PacketPlayerSpawn{8, 9, 7, {1, 2, 3}, std::string(40, 'n')});
  EXPECT_EQ(session_map.players[8].team, TEAM_SPECTATOR);
  EXPECT_EQ(session_map.players[8].weapon, WEAPON_RIFLE);
  EXPECT_EQ(session_map.players[8].ammo_clip, 0);
  EXPECT_EQ(player_name(session_map.players[8]), std::string(16, 'n'));

  // An unknown tool falls back to the weapon here, whereas an out-of-range PacketTool leaves the
  // tool already held.
  send(PacketPlayerInfo{9, 0, 0, 9, 0, {}, "T"});
  EXPECT_EQ(session_map.players[9].tool, TOOL_WEAPON);

  // A name without its terminator, cut at the field.
  send_raw({PACKET_PLAYER_INFO, 10, 0, 0, 2, 0, 0, 0, 0, 1, 2, 3, 'a', 'b', 'c'});
  // The name runs to the end of the packet when no zero byte ends it, and must not read beyond
  // that.
  EXPECT_EQ(player_name(session_map.players[10]), "abc");

  // The local player spawned twice: one join line, the second spawn places it again.
  const std::string line = session_connection.chat[0].text;
  // The newest chat line at this point belongs to a later arrival, so a second join line for "Me"
  // would change slot 0. The position still follows the new spawn: wire z 20 gives height 43.
  send(PacketPlayerSpawn{0, 0, 0, {200, 200, 20}, "Me"});
  EXPECT_EQ(session_connection.chat[0].text, line);
  EXPECT_EQ(session_map.players[0].position, glm::vec3(200, 43, 200));

  // A 24-byte motion packet of 300 entries names only the first 256 players.
  send_raw([] {
    // One id byte plus 300 entries of six floats, all zero. Entries 256 to 299 have no player to
    // go to and must not be written past the table. The zero directions also have no length, so
    // normalising one without a check would put NaN into the table, which the next expectation
    // would catch.
    std::vector<uint8_t> b(1 + 24 * 300, 0);
    b[0] = PACKET_PLAYER_MOTION;
    return b;
  }());
  EXPECT_TRUE(table_finite());
}

}  // namespace
