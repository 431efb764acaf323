// Packets captured from real servers of this protocol, fed to their handlers through the real
// dispatch table: what each one does to the mirrored state, the state data of both modes with its
// intel carriers, and the stale positions another server leaves in its state data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "block_lines_table.h"
#include "fixtures.h"
#include "base/lifecycle.h"
#include "game/block_edit.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "net/packet.h"

namespace fs = std::filesystem;

namespace {

// Replays recorded packets from disk against the live handlers and compares the global session
// state, chat, kill feed and log with what the recorded session is known to have shown. The
// fixture's begin rebuilds a known session from a state data and the client's own spawn, after
// which a case adjusts it, dispatches one packet and checks the outcome. State data is also
// decoded directly, so that its fields can be compared and, for capture the intel, encoded back.
// The last tests cover positions that are not numbers and payloads cut short, where the number of
// warnings matters as much as the resulting state.
const fs::path captures = fs::path(COBALITE_FIXTURES_DIR) / "packets";

// A captured packet as it arrived: the id byte, then the payload.
std::optional<std::vector<uint8_t>> capture(const std::string& name) {
  // Binary mode keeps the bytes exactly as recorded. Only a file that cannot be opened gives
  // nullopt; an empty one gives an empty vector. Callers that dereference the result directly rely
  // on the file being there.
  std::ifstream in(captures / name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads the payload after the id byte. A wrong id or a failed decode marks the test as failed but
// still returns the packet, so the caller's later checks run as well; an empty capture throws at
// the first access.
template <typename P>
P decoded(const std::vector<uint8_t>& bytes) {
  P p;
  EXPECT_EQ(bytes.at(0), P::id);
  EXPECT_TRUE(packet_decode(std::span(bytes).subspan(1), p));
  return p;
}

// Takes the whole frame including the id byte, because the dispatch table picks the handler by it.
// Handlers called directly take an already decoded packet instead.
void dispatch(const std::vector<uint8_t>& bytes) { network_dispatch(bytes.data(), bytes.size()); }

// What a handler logged while `act` ran.
std::string logged(const std::function<void()>& act) {
  // Only one capture of stderr can be active at a time, so act must not call logged itself. The
  // flush comes before the capture ends, so that whatever it writes is part of the returned text.
  testing::internal::CaptureStderr();
  act();
  log_flush_suppressed();
  return testing::internal::GetCapturedStderr();
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

glm::vec3 world(WireVec w) { return wire_to_world_point(w); }

// Red goes in the lowest byte, so 0xAA, 0xBB, 0xCC packs to 0xCCBBAA. Map colours compare the
// other way round, as 0xAABBCC.
uint32_t text_colour(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

// A player of the session, as its existing-player packet would have told the client.
void joined(uint8_t id, int8_t team, uint8_t weapon, const char* name) {
  // Goes through the real handler, so it also leaves a join line in the chat. Entry 0 is the
  // newest line, which is why a case can still read its own packet's line there.
  dispatch(packet_frame(PacketPlayerInfo{id, team, weapon, TOOL_WEAPON, 0, {0x70, 0x70, 0x70}, name}));
}

class CapturedPackets : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!capture("index.tsv")) FIXTURE_MISSING() << "no captured packets in " << captures;
    // A width of zero means that no map is set up yet. Once it is, later tests keep it along with
    // the blocks earlier ones changed.
    if (map.width == 0) map_init();
    network_init();
    gamestate_init();
  }
  // A map start packet leaves a download running, and a failed ASSERT leaves a test before its own
  // abort is reached. Ending the download here keeps it out of the next test.
  void TearDown() override { map_download_abort(); }

  // The capture-the-intel (or territory) session as the first client saw it: its state data, then
  // its own spawn as "fxgreen" of the second team.
  static void begin(bool territory) {
    // Chat, kill feed, notice and kick reason are emptied so that a check cannot pass on text left
    // by an earlier case.
    session_connection.chat = {};
    session_connection.killfeed = {};
    session_connection.notice = {};
    network_session.kick_reason.clear();
    player_reset_all();
    const auto state = capture(territory ? "state_tc.bin" : "state_ctf_no_intel_carried.bin");
    // The state data must come before the spawn: it names the local player, id 0 in both of these
    // captures, and the spawn of that id is what puts the client in the game.
    read_PacketStateData_game(decoded<PacketStateData>(*state));
    dispatch(*capture("create_player_own.bin"));
    // Emptied a second time, so that lines written while the session was being set up cannot be
    // taken for the packet's own.
    session_connection.chat = {};
  }
};

// The territory flag picks the state data that begin loads. The before function runs after begin,
// so what it sets survives into the dispatch.
struct capture_case {
  const char* file;
  bool territory;
  std::function<void()> before;  // the session's state the packet arrived in
  std::function<void()> check;
};

TEST_F(CapturedPackets, EveryCapturedPacketDoesWhatTheSessionShows) {
  // Stands in for either function. As a check it leaves only the loop's own demand: the packet is
  // handled without being dropped and without a warning.
  const auto none = [] {};
  const capture_case cases[] = {
      {"map_start.bin", false, none,
       [] {
         // The download is still running when this check ends, which is why the loop aborts it
         // before the next case.
         EXPECT_EQ(map_download.loading, 1);
         EXPECT_EQ(map_download.announced, 1572864u);
         EXPECT_EQ(map_download.cached, 0) << "the short form never looks in the cache";
       }},
      {"handshake_init.bin", false, none, none},
      {"version_request.bin", false, none, none},
      {"extensions_offer.bin", false, none, none},
      {"existing_player.bin", false, none,
       [] {
         const player& p = session_map.players[1];
         EXPECT_EQ(p.present, 1);
         EXPECT_EQ(p.team, 0);
         EXPECT_EQ(p.weapon, WEAPON_SMG);
         EXPECT_EQ(p.tool, TOOL_WEAPON);
         EXPECT_EQ(p.block_color, (std::array<uint8_t, 3>{0x70, 0x70, 0x70}));
         EXPECT_EQ(player_name(p), "fxblue") << "the NUL inside the payload ends the name";
         EXPECT_EQ(session_connection.chat[0].text, "fxblue joined the Blue team");
       }},
      {"existing_player_kills_10.bin", false, none,
       [] {
         EXPECT_EQ(session_map.players[1].score, 10);
         EXPECT_EQ(session_map.players[1].weapon, WEAPON_RIFLE);
         EXPECT_EQ(player_name(session_map.players[1]), "fxblue2");
       }},
      {"existing_player_block_tool_colour.bin", false, none,
       [] {
         EXPECT_EQ(session_map.players[2].tool, TOOL_BLOCK);
         EXPECT_EQ(session_map.players[2].block_color, (std::array<uint8_t, 3>{0xAA, 0xBB, 0xCC}));
         EXPECT_EQ(player_name(session_map.players[2]), "fxbuilder");
       }},
      {"create_player_own.bin", false, [] { session_map.camera.mode = camera_view::overview; },
       [] {
         // begin has already dispatched this same packet, so position, team and name would hold
         // anyway. The camera was put back to the overview just before, and its change to first
         // person shows that this second spawn took effect.
         const player& me = session_map.players[0];
         EXPECT_EQ(session_map.local_player_id, 0);
         EXPECT_EQ(me.team, 1);
         EXPECT_EQ(me.position, world({410.5f, 256.5f, 59.6f}));
         EXPECT_EQ(player_name(me), "fxgreen");
         EXPECT_EQ(session_map.camera.mode, camera_view::first_person);
         EXPECT_EQ(network_session.in_game, 1);
       }},
      {"create_player_other.bin", false, none,
       [] {
         EXPECT_EQ(session_map.players[1].position, world({110.5f, 256.5f, 59.6f}));
         EXPECT_EQ(session_map.players[1].weapon, WEAPON_SMG);
         EXPECT_EQ(session_map.players[1].orientation, glm::vec3(1, 0, 0));
         EXPECT_EQ(session_connection.chat[0].text, "fxblue joined the Blue team");
       }},
      {"kill_headshot.bin", false,
       [] {
         // Both players must exist first, since the kill feed line is built from their names. The
         // killer is on the second team, so the line takes that team's green.
         joined(3, 1, WEAPON_SHOTGUN, "fxshoot");
         joined(4, 0, WEAPON_RIFLE, "fxtarget");
       },
       [] {
         EXPECT_EQ(session_map.players[4].alive, 0);
         EXPECT_EQ(session_map.players[3].score, 1);
         EXPECT_EQ(session_connection.killfeed[0].text, "fxshoot killed fxtarget (Headshot)");
         EXPECT_EQ(session_connection.killfeed[0].color, text_colour(0, 0xFF, 0)) << "the killer's team colour";
       }},
      {"kill_self_command.bin", false, none,
       [] {
         // A player's own death earns no score, and its line is red instead of the team's green.
         // As the victim is the local player, the camera goes to the death view as well.
         EXPECT_EQ(session_map.players[0].alive, 0);
         EXPECT_EQ(session_map.camera.mode, camera_view::death);
         EXPECT_EQ(session_map.local_stats.respawn_time, 14);
         EXPECT_EQ(session_map.players[0].score, 0);
         EXPECT_EQ(session_connection.killfeed[0].color, color_red);
       }},
      {"kill_weapon_change.bin", false, [] { joined(3, 1, WEAPON_SHOTGUN, "fxshoot"); },
       [] {
         EXPECT_EQ(session_map.players[3].alive, 0);
         EXPECT_EQ(session_connection.killfeed[0].text, "fxshoot changed weapons");
       }},
      {"kill_team_change.bin", false, [] { joined(1, 0, WEAPON_RIFLE, "fxblue2"); },
       [] { EXPECT_EQ(session_connection.killfeed[0].text, "fxblue2 changed teams"); }},
      {"kill_dead_player_on_join.bin", false, [] { joined(1, 0, WEAPON_RIFLE, "fxblue2"); },
       [] {
         EXPECT_EQ(session_map.players[1].alive, 0) << "already dead when the client joined";
         EXPECT_EQ(session_map.players[1].present, 1);
         EXPECT_EQ(session_connection.killfeed[0].text, "") << "nobody fell just now";
         EXPECT_EQ(session_map.camera.mode, camera_view::first_person);
       }},
      {"health_torso_hit.bin", false, [] { session_map.local_stats.hurt_time = -5.0f; },
       [] {
         // hurt_time was set to -5 beforehand, so its matching the clock can only come from this
         // hit. The hurt position keeps the map's x and y, 240.5 and 255.5, with no height.
         EXPECT_EQ(session_map.local_stats.health, 73);
         EXPECT_FLOAT_EQ(session_map.local_stats.hurt_x, 240.5f);
         EXPECT_FLOAT_EQ(session_map.local_stats.hurt_y, 255.5f);
         EXPECT_EQ(session_map.local_stats.hurt_time, game_clock_now()) << "a hurting hit";
       }},
      {"health_head_hit.bin", false, none, [] { EXPECT_EQ(session_map.local_stats.health, 36); }},
      {"chat_system_welcome.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "Welcome to fx test server") << "the NUL in the payload is not shown";
         EXPECT_EQ(session_connection.chat[0].color, color_info) << "the server's lines in grey, not the red of errors";
       }},
      {"chat_player_all.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "fxgreen (Green): fx hello all");
         EXPECT_EQ(session_connection.chat[0].color, color_white);
       }},
      {"chat_player_team_own_echo.bin", false, none,
       [] {
         // A team line takes the sender's team colour, while the same player's line to everybody
         // is white. The text has the same form in both.
         EXPECT_EQ(session_connection.chat[0].text, "fxgreen (Green): fx hello team");
         EXPECT_EQ(session_connection.chat[0].color, text_colour(0, 0xFF, 0));
       }},
      {"chat_command_reply.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "fxbuild done");
         EXPECT_EQ(session_connection.chat[0].color, color_info) << "the server's lines in grey, not the red of errors";
       }},
      {"chat_server_broadcast.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "fx broadcast") << "a server line, not a team line of an unknown player";
         EXPECT_EQ(session_connection.chat[0].color, color_info) << "the server's lines in grey, not the red of errors";
       }},
      {"chat_type3_status.bin", false, none,
       [] {
         // This type fills the notice and leaves the chat empty, so both are checked: a handler
         // that wrote to the two places would fail.
         EXPECT_EQ(session_connection.notice.text, "fx status");
         EXPECT_EQ(session_connection.notice.color, color_info);
         EXPECT_EQ(session_connection.notice.duration, 5.0f);
         EXPECT_EQ(session_connection.chat[0].text, "");
       }},
      {"chat_type4_notice.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.notice.text, "fx notice");
         EXPECT_EQ(session_connection.notice.color, color_white);
       }},
      {"chat_type5_warning.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.notice.text, "fx warning");
         EXPECT_EQ(session_connection.notice.color, color_yellow);
       }},
      {"chat_type6_error.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.notice.text, "fx error");
         EXPECT_EQ(session_connection.notice.color, color_red);
       }},
      {"chat_kick_broadcast.bin", false, none,
       [] {
         EXPECT_EQ(session_connection.chat[0].text, "fxkicked was kicked: fx kick reason");
         EXPECT_EQ(session_connection.chat[0].color, color_info) << "the server's lines in grey, not the red of errors";
       }},
      {"chat_kick_reason.bin", false, none,
       [] {
         // The reason is kept for the session and not shown as chat. begin cleared it, so the text
         // must come from this packet.
         EXPECT_EQ(network_session.kick_reason, "fx kick reason");
         EXPECT_EQ(session_connection.chat[0].text, "");
       }},
      {"block_color_player.bin", false, [] { joined(2, 0, WEAPON_RIFLE, "fxbuilder"); },
       [] { EXPECT_EQ(session_map.players[2].block_color, (std::array<uint8_t, 3>{0xAA, 0xBB, 0xCC})); }},
      {"block_line_player.bin", false,
       [] {
         joined(2, 0, WEAPON_RIFLE, "fxbuilder");
         // The line packet brings no colour of its own to this check; the blocks take the
         // builder's current block colour, so it is set here first.
         session_map.players[2].block_color = {0xAA, 0xBB, 0xCC};
         // Empties the box that is counted later, so blocks already in the map cannot add to the
         // total. map_set_block takes the height second, so z 58 to 62 become heights 5 down to 1,
         // while the reads below take x, y and z directly.
         for (int x = 120; x < 130; x++)
           for (int y = 242; y < 254; y++)
             for (int z = 58; z < 63; z++) map_set_block(x, 63 - z, y, block_remove);
       },
       [] {
         int built = 0;
         for (int x = 120; x < 130; x++)
           for (int y = 242; y < 254; y++)
             for (int z = 58; z < 63; z++)
               if (map_global_is_solid(x, y, z)) {
                 built++;
                 // The mask drops the top byte, leaving only the colour to compare.
                 EXPECT_EQ(map_global_get_colour(x, y, z) & 0xFFFFFF, 0xAABBCCu) << x << "," << y << "," << z;
               }
         EXPECT_EQ(built, 9) << "one block per step of a line of 1 + 3 + 4 + 1 cells";
         // The very cells the server filled (the map it sent the next client had them).
         const auto table = block_lines_table();
         ASSERT_TRUE(table);
         // Only the rows marked as built describe this line. The count of 9 rules out extra blocks
         // in the box, and these cells prove that the line took the right path.
         for (const block_lines_row& row : *table) {
           if (row.set != "built") continue;
           for (const block_cell& c : row.a_cells) EXPECT_TRUE(map_global_is_solid(c.x, c.y, c.z)) << c.x << "," << c.y << "," << c.z;
         }
       }},
      {"tool_relay.bin", false, [] { joined(2, 0, WEAPON_RIFLE, "fxbuilder"); },
       [] { EXPECT_EQ(session_map.players[2].tool, TOOL_BLOCK); }},
      {"weapon_keys_relay.bin", false,
       [] {
         joined(3, 1, WEAPON_SHOTGUN, "fxshoot");
         // An old press time makes the later comparison with the clock meaningful: it must have
         // been written by this packet.
         session_map.players[3].primary_press_time = -5.0f;
       },
       [] {
         // Masks out the primary bit alone, so the other weapon keys may have either value.
         EXPECT_EQ(session_map.players[3].weapon_keys & PLAYER_WEAPON_PRIMARY, PLAYER_WEAPON_PRIMARY);
         EXPECT_EQ(session_map.players[3].primary_press_time, game_clock_now());
       }},
      {"intel_taken.bin", false, [] { joined(1, 0, WEAPON_SMG, "fxblue"); },
       [] {
         // Bit t of the flags stands for team t's intel, so 2 is team 1's. The carrier is a player
         // id, here fxblue's 1, and counts only while the bit is set.
         EXPECT_EQ(session_map.intel.intel_flags, 2) << "the second team's intel";
         EXPECT_EQ(session_map.intel.intel[1].carrier, 1);
         EXPECT_FALSE(gamestate_intel_on_ground(1));
         EXPECT_TRUE(gamestate_intel_on_ground(0));
         EXPECT_EQ(session_connection.chat[0].text, "fxblue has the Green Intel");
       }},
      {"intel_dropped_on_disconnect.bin", false,
       [] {
         joined(1, 0, WEAPON_SMG, "fxblue");
         // Uses the recorded pickup rather than setting the fields by hand, so the drop follows a
         // real take. This runs outside the log capture, so only the drop itself is checked for
         // warnings.
         dispatch(*capture("intel_taken.bin"));
       },
       [] {
         EXPECT_EQ(session_map.intel.intel_flags, 0);
         EXPECT_EQ(session_map.intel.intel[1].pos, (WireVec{110, 256, 62}));
         EXPECT_TRUE(gamestate_intel_on_ground(1));
         EXPECT_EQ(session_connection.chat[0].text, "fxblue has dropped the Green Intel");
       }},
      {"intel_dropped_on_kill.bin", false,
       [] {
         // Gives the first team's intel to the local player by hand: bit 0 for the team, id 0 for
         // the carrier.
         session_map.intel.intel_flags = 1;
         session_map.intel.intel[0].carrier = 0;
       },
       [] {
         EXPECT_EQ(session_map.intel.intel_flags, 0);
         EXPECT_EQ(session_map.intel.intel[0].pos, (WireVec{410, 256, 62}));
         EXPECT_EQ(session_connection.chat[0].text, "fxgreen has dropped the Blue Intel");
       }},
      {"intel_captured.bin", false, [] { joined(1, 0, WEAPON_RIFLE, "fxblue2"); },
       [] {
         // The point goes to the capturing player's team, index 0, not to the team whose intel was
         // taken. The player gains 10 as well.
         EXPECT_EQ(session_map.intel.score, (std::array<uint8_t, 2>{1, 0}));
         EXPECT_EQ(session_map.players[1].score, 10);
         EXPECT_EQ(session_connection.chat[0].text, "fxblue2 has captured the Green Intel");
       }},
      {"object_move_intel_reset.bin", false,
       [] {
         // Marks the intel as carried first, to show that a move of the object also takes it from
         // its carrier: the bit is cleared and the intel lies at the new place.
         session_map.intel.intel_flags = 2;
         session_map.intel.intel[1].carrier = 1;
       },
       [] {
         EXPECT_EQ(session_map.intel.intel_flags, 0);
         EXPECT_EQ(session_map.intel.intel[1].pos, (WireVec{112, 256, 62}));
         EXPECT_TRUE(gamestate_intel_on_ground(1));
       }},
      {"restock_at_base.bin", false,
       [] {
         // Low values make each refill visible: health 20 to 100, blocks 3 to 50, reserve 1 to 50.
         session_map.local_stats.health = 20;
         session_map.local_stats.blocks = 3;
         session_map.local_stats.ammo_reserve = 1;
       },
       [] {
         EXPECT_EQ(session_map.local_stats.health, 100) << "the zero byte is not an id to check";
         EXPECT_EQ(session_map.local_stats.blocks, 50);
         EXPECT_EQ(session_map.local_stats.ammo_reserve, 50);
       }},
      {"player_left.bin", false, [] { joined(1, 0, WEAPON_SMG, "fxblue"); },
       [] {
         EXPECT_EQ(session_map.players[1].present, 0);
         EXPECT_EQ(session_connection.chat[0].text, "fxblue disconnected");
       }},
      {"fog_color.bin", false, none,
       [] {
         EXPECT_FLOAT_EQ(session_map.fog.r, 0x11 / 255.0f);
         EXPECT_FLOAT_EQ(session_map.fog.g, 0x22 / 255.0f);
         EXPECT_FLOAT_EQ(session_map.fog.b, 0x33 / 255.0f);
       }},
      {"weapon_reload_relay.bin", false,
       [] {
         // The clip is set to 3 so that a full 6 afterwards shows the reload was applied to this
         // player.
         joined(3, 1, WEAPON_SHOTGUN, "fxshoot");
         session_map.players[3].ammo_clip = 3;
       },
       [] {
         EXPECT_EQ(session_map.players[3].ammo_clip, 6);
         EXPECT_EQ(session_map.players[3].ammo_reserve, 48);
       }},
      {"change_weapon_relay.bin", false,
       [] {
         joined(3, 1, WEAPON_SHOTGUN, "fxshoot");
         session_map.players[0].weapon = WEAPON_SMG;
       },
       [] {
         EXPECT_EQ(session_map.players[0].weapon, WEAPON_SMG) << "the relay names nobody: player 0 keeps its weapon";
         EXPECT_EQ(session_map.players[3].weapon, WEAPON_SHOTGUN);
       }},
      {"world_update_1_player.bin", false, none,
       [] { EXPECT_EQ(session_map.players[0].position, world({410.5f, 256.5f, 59.6f})) << "the local player moves itself"; }},
      {"world_update_5_players.bin", false,
       [] {
         joined(1, 0, WEAPON_RIFLE, "fxblue2");
         joined(2, 0, WEAPON_RIFLE, "fxbuilder");
         joined(3, 1, WEAPON_SHOTGUN, "fxshoot");
         joined(4, 0, WEAPON_RIFLE, "fxtarget");
       },
       [] {
         // Map y becomes world z, and height is 63 minus map z: 63 - 59.746 = 3.254. The local
         // player, id 0, keeps its spawn position even though the others move.
         EXPECT_NEAR(session_map.players[3].position.x, 240.5f, 1e-4f);
         EXPECT_NEAR(session_map.players[3].position.z, 255.5f, 1e-4f);
         EXPECT_NEAR(session_map.players[3].position.y, 63.0f - 59.746f, 1e-3f);
         EXPECT_EQ(session_map.players[3].orientation, glm::vec3(1, 0, 0));
         EXPECT_NEAR(session_map.players[1].position.x, 100.5f, 1e-4f);
         EXPECT_EQ(session_map.players[0].position, world({410.5f, 256.5f, 59.6f}));
       }},
      {"progress_bar_tc.bin", true, none,
       [] {
         EXPECT_EQ(session_map.capture_progress.territory, 3);
         EXPECT_EQ(session_map.capture_progress.team, 0);
         EXPECT_FLOAT_EQ(session_map.capture_progress.rate, 1.0f);
         // The value is so small that an ordinary tolerance would accept zero, so the margin is
         // 1e-9.
         EXPECT_NEAR(session_map.capture_progress.progress, 2.348e-6f, 1e-9f);
       }},
      {"territory_captured_tc.bin", true, none,
       [] {
         // The loaded state data gives territory 3 to team 1, so finding team 0 here is a real
         // change.
         EXPECT_EQ(session_map.territory.territories[3].team, 0);
         EXPECT_EQ(session_connection.chat[0].text, "Blue have captured E5");
       }},
  };
  for (const capture_case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = capture(c.file);
    ASSERT_TRUE(bytes) << "missing capture";
    // The order matters: begin resets the session, before adjusts it, and only then does the
    // packet arrive. Just the dispatch is inside the log capture, so warnings from the preparation
    // do not count against the packet.
    begin(c.territory);
    c.before();
    const std::string log = logged([&] { dispatch(*bytes); });
    // These two checks apply to the whole table, including the packets with no check of their own.
    EXPECT_EQ(log.find("Dropped packet"), std::string::npos) << log;
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    c.check();
    map_download_abort();
  }
}

// What the README of the captures states of each state data: local id, mode data, carriers.
struct state_case {
  // The slots first and second belong to teams 0 and 1. Each holds a carrier and a position, and
  // the flags decide which of the two has meaning.
  const char* file;
  uint8_t local_id;
  uint8_t flags;  // bit t: team t's intel is carried
  IntelSlot first, second;
  std::array<uint8_t, 2> score;
  WireColor fog;
};

TEST_F(CapturedPackets, CaptureTheIntelStateDataGivesTheCarriersAndPositionsOfTheSession) {
  const WireColor fog{0xFF, 0xE8, 0x80};
  // Carrier 0 is ambiguous without the flags: in the first row it means nobody, as no bit is set,
  // but with flags 3 it is player 0 holding the first intel while player 1 holds the second. A
  // carried intel has a zero position.
  const state_case cases[] = {
      {"state_ctf_no_intel_carried.bin", 0, 0, {0, {408, 256, 62}}, {0, {112, 256, 62}}, {0, 0}, fog},
      {"state_ctf_second_team_intel_carried.bin", 2, 2, {0, {408, 256, 62}}, {1, {}}, {0, 0}, fog},
      {"state_ctf_first_team_intel_carried.bin", 1, 1, {0, {}}, {0, {110, 256, 62}}, {0, 0}, fog},
      {"state_ctf_both_intels_carried.bin", 2, 3, {0, {}}, {1, {}}, {0, 0}, fog},
      {"state_ctf_score_1_0_fog_changed.bin", 5, 0, {0, {410, 256, 62}}, {0, {112, 256, 62}}, {1, 0},
       {0x33, 0x22, 0x11}},
  };
  for (const state_case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = capture(c.file);
    ASSERT_TRUE(bytes);
    const PacketStateData s = decoded<PacketStateData>(*bytes);
    EXPECT_EQ(s.player, c.local_id);
    EXPECT_EQ(s.fog, c.fog);
    // WireColor lists blue first, so {0xFF, 0, 0} is the pure blue of the team named Blue.
    EXPECT_EQ(s.team_color[0], (WireColor{0xFF, 0, 0}));
    EXPECT_EQ(s.team_color[1], (WireColor{0, 0xFF, 0}));
    EXPECT_EQ(s.team_name[0], "Blue");
    EXPECT_EQ(s.team_name[1], "Green");
    EXPECT_EQ(s.mode, GAME_MODE_CTF);
    EXPECT_EQ(s.ctf.score, c.score);
    EXPECT_EQ(s.ctf.capture_limit, 10);
    EXPECT_EQ(s.ctf.intel_flags, c.flags);
    EXPECT_EQ(s.ctf.intel[0], c.first);
    EXPECT_EQ(s.ctf.intel[1], c.second);
    EXPECT_EQ(s.ctf.base[0], (WireVec{100, 244, 62}));
    EXPECT_EQ(s.ctf.base[1], (WireVec{420, 268, 62}));
    // The id byte is skipped because packet_encode gives the payload alone. An exact match shows
    // that decoding lost nothing, padding included.
    EXPECT_EQ(packet_encode(s), std::vector<uint8_t>(bytes->begin() + 1, bytes->end())) << "encodes back to the same bytes";

    // The handler shows an intel on the ground where it lies, and none where it is carried.
    const std::string log = logged([&] { read_PacketStateData_game(s); });
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log;
    // The shift binds tighter than the mask. With flags 2, team 0 gives 0 and its intel lies on
    // the ground, while team 1 gives 1 and its intel is carried.
    for (int t = 0; t < 2; t++) EXPECT_EQ(gamestate_intel_on_ground(t), !(c.flags >> t & 1)) << "team " << t;
  }
}

TEST_F(CapturedPackets, TerritoryStateDataGivesTheTerritoriesOfTheSession) {
  const std::vector<Territory> places = {{{7, 368, 0}, 0},    {{92, 234, 62}, 0}, {{205, 343, 1}, 0},
                                         {{271, 265, 22}, 1}, {{361, 383, 2}, 1}, {{468, 374, 1}, 1}};
  for (const char* file : {"state_tc.bin", "state_tc_after_capture.bin"}) {
    SCOPED_TRACE(file);
    const bool captured = std::string(file) == "state_tc_after_capture.bin";
    const PacketStateData s = decoded<PacketStateData>(*capture(file));
    EXPECT_EQ(s.player, captured ? 1 : 0);
    EXPECT_EQ(s.mode, GAME_MODE_TC);
    ASSERT_EQ(s.tc.count, 6);
    // Goes through the 16 slots, not just the 6 in use, so the unused ones must equal an empty
    // Territory.
    for (size_t k = 0; k < 16; k++) {
      Territory expected = k < places.size() ? places[k] : Territory{};
      // The second capture was taken after the first team won territory 3, so only its owner
      // differs; the position stays the same.
      if (captured && k == 3) expected.team = 0;
      EXPECT_EQ(s.tc.territories[k], expected) << "territory " << k;
    }
  }
}

// Server B fills the intel slots with stale bytes (NaN) until its object moves arrive.
TEST_F(CapturedPackets, StaleIntelPositionsShowNoIntelAndWarnOnceUntilTheServerPlacesThem) {
  const auto state = capture("server_b/state_ctf_no_intel_carried.bin");
  ASSERT_TRUE(state);
  const PacketStateData s = decoded<PacketStateData>(*state);
  EXPECT_EQ(s.team_name[0], "Blue Team");
  EXPECT_EQ(s.team_name[1], "Red Team");
  // No intel is carried, so when neither shows on the ground below, the cause is its position and
  // not a carrier.
  EXPECT_EQ(s.ctf.intel_flags, 0);
  EXPECT_EQ(s.ctf.base[0], (WireVec{77, 240, 62}));
  EXPECT_TRUE(std::isnan(s.ctf.intel[0].pos.x));

  // Begins with a session whose intel positions are good, so the stale ones have to replace them
  // for the checks below to hold.
  begin(false);
  const std::string log = logged([&] { read_PacketStateData_game(s); });
  // Both slots are checked in one pass of the handler, yet a single warning is expected for the
  // whole state data.
  EXPECT_EQ(occurrences(log, "WARN"), 1u) << log;
  EXPECT_FALSE(gamestate_intel_on_ground(0)) << "no intel at a nonsense place";
  EXPECT_FALSE(gamestate_intel_on_ground(1));
  EXPECT_TRUE(gamestate_place_known(session_map.intel.base[0]));

  // A capture of its own keeps the earlier warning out of this text. The moves bring real
  // positions, so they must pass without one.
  const std::string moves = logged([] {
    dispatch(*capture("server_b/object_move_intel_0.bin"));
    dispatch(*capture("server_b/object_move_intel_1.bin"));
  });
  EXPECT_EQ(moves.find("WARN"), std::string::npos) << moves;
  ASSERT_TRUE(gamestate_intel_on_ground(0));
  ASSERT_TRUE(gamestate_intel_on_ground(1));
  EXPECT_NEAR(session_map.intel.intel[0].pos.x, 71.9267f, 1e-3f);
  EXPECT_NEAR(session_map.intel.intel[1].pos.y, 236.671f, 1e-3f);

  // Its other packets: a welcome line without a NUL, names padded to 16 bytes.
  dispatch(*capture("server_b/chat_system_welcome.bin"));
  EXPECT_EQ(session_connection.chat[0].text, "Welcome to fx test server");
  dispatch(*capture("server_b/create_player_own.bin"));
  EXPECT_EQ(player_name(session_map.players[0]), "fxgreen");
  EXPECT_EQ(session_map.players[0].team, 1);
}

// State data the lifecycle list heard of.
int state_data_heard = 0;

// A state data whose mode data stops short is read with the rest at zeros, and one warning.
TEST_F(CapturedPackets, StateDataCutShortInItsModeDataIsKeptWithZerosAndOneWarning) {
  const std::vector<uint8_t> whole = *capture("state_ctf_score_1_0_fog_changed.bin");
  // Payload sizes, without the id byte. They put the cut at different depths of the mode data,
  // which the log check below confirms for each.
  for (size_t payload : {size_t(31), size_t(34), size_t(47), size_t(70), size_t(82)}) {
    SCOPED_TRACE(payload);
    // The extra 1 keeps the id byte: a payload of 31 leaves a frame of 32 bytes.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(1 + payload));
    std::vector<uint8_t> padded = cut;
    // The full length with zeros after the cut is the reference: decoding it must give the same
    // mode data as the handler made of the short frame.
    padded.resize(whole.size(), 0);
    begin(false);
    // Reset after begin, because begin reads a state data of its own and the listener of the
    // previous round may hear it.
    state_data_heard = 0;
    const lifecycle_component listener[] = {{.name = "listener", .state_ready = [] { state_data_heard++; }}};
    lifecycle_use(listener);
    const std::string log = logged([&] { dispatch(cut); });
    EXPECT_EQ(occurrences(log, "short in its mode data"), 1u) << log;
    EXPECT_EQ(occurrences(log, "no place on the map"), 0u) << "zeros are places not set yet, not stale ones: " << log;
    EXPECT_EQ(log.find("Dropped packet"), std::string::npos) << log;
    EXPECT_EQ(state_data_heard, 1) << "the state data is not dropped";
    // begin left the local id at 0, so 5 must have come from the shortened packet: the part before
    // the cut is used.
    EXPECT_EQ(session_map.local_player_id, 5);
    PacketStateData expected;
    ASSERT_TRUE(packet_decode(std::span(padded).subspan(1), expected));
    EXPECT_EQ(session_map.intel, expected.ctf);
    map_download_abort();
  }
  // Takes the listener out again, so later tests do not go on counting through it.
  lifecycle_use({});
}

}  // namespace
