// Leaving a server, every way the program can: the server ends the connection, the exit question,
// the browser's refresh, joining another server from the browser, a failed connect, and the
// program's end. Each goes through the same end of the connection, so after it, and after joining
// a second stand-in server, nothing of the first remains: no player, score, chat or kill-feed
// line, objective or block damage.
#include "game/game_clock.h"
#include "screens_fixture.h"

#include <GLFW/glfw3.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/main.h"
#include "app/window.h"
#include "base/lifecycle.h"
#include "browser/browser.h"
#include "game/block_damage.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "game/weapons.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "net/map_download.h"
#include "net/network.h"
#include "net/packet.h"

namespace {

// A packet as the server sends it: the id byte, then the payload.
template <typename P>
std::vector<uint8_t> wire(const P& p) {
  std::vector<uint8_t> bytes = packet_encode(p);
  bytes.insert(bytes.begin(), uint8_t(P::id));
  return bytes;
}

std::vector<int> present_players() {
  std::vector<int> ids;
  for (int i = 0; i < player_count; i++)
    if (session_map.players[size_t(i)].present) ids.push_back(i);
  return ids;
}

bool any_line(const text_lines& lines) {
  for (const text_line& l : lines)
    if (!l.text.empty()) return true;
  return false;
}

bool line_contains(const text_lines& lines, const std::string& part) {
  for (const text_line& l : lines)
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

int total_score() {
  int total = 0;
  for (const player& p : session_map.players) total += p.score;
  return total;
}

void tap(int key) {
  input_key_callback(window, key, 0, GLFW_PRESS, 0);
  input_key_callback(window, key, 0, GLFW_RELEASE, 0);
}

class Leaving;

// One way of leaving the first server; `second` is the address of the server joined afterwards.
struct leaving_way {
  const char* name;
  void (*leave)(Leaving& test, GameServer& first, const std::string& second);
  bool joins = false;       // the way itself joins the second server
  bool to_browser = true;   // the way ends in the server browser
};

void PrintTo(const leaving_way& way, std::ostream* out) { *out << way.name; }

class Leaving : public Screens, public testing::WithParamInterface<leaving_way> {
 public:
  using Screens::frames_until;

  void TearDown() override {
    lifecycle_use(main_components());
    Screens::TearDown();
  }

  // A stand-in server with two bots walking the filler map.
  GameServer& server_with_bots() {
    ServerOptions o;
    o.bind_address = "127.0.0.1";
    o.port = 0;
    o.bots = 2;
    o.map_bytes = std::vector<uint8_t>(64 * 1024, 0x42);
    auto server = std::make_unique<GameServer>();
    EXPECT_TRUE(server->open(o));
    server->start();
    servers_.push_back(std::move(server));
    return *servers_.back();
  }

  // Joins `address` from the browser and waits for its map and state.
  void join(const std::string& address) {
    ASSERT_TRUE(server_join(address, "test", false));
    ASSERT_TRUE(frames_until(
        [] {
          return map_download.loading == 0 && hud_connection.selection_screen == selection_view::team && network_session.connected &&
                 network_connect_status() == network_connect_state::connected;
        },
        30))
        << "the map and the state data arrived";
  }

  // Players, a kill with its kill-feed line and score, a captured intel, chat, a notice and
  // block damage: the first server's marks on the client.
  void mark_the_first(GameServer& first) {
    ASSERT_TRUE(frames_until([] { return present_players().size() >= 2; }, 20)) << "the bots are announced";
    const std::vector<int> bots = present_players();
    first.kill(bots[0], bots[1], 0);
    first.send_raw(-1, wire(PacketChat{uint8_t(bots[1]), 0, "hello from the first"}));
    first.send_raw(-1, wire(PacketChat{255, 3, "notice from the first"}));
    first.send_raw(-1, wire(PacketIntelCaptured{uint8_t(bots[1]), 0}));
    ASSERT_TRUE(frames_until(
        [] {
          return any_line(session_connection.killfeed) && line_contains(session_connection.chat, "hello from the first") &&
                 session_map.intel.score[0] + session_map.intel.score[1] > 0 && session_connection.notice.text == "notice from the first";
        },
        10));
    block_damage_add({100, 30, 100}, 40, game_clock_now());
    ASSERT_GT(total_score(), 0);
    ASSERT_EQ(session_effects.block_damage.count(), 1u);
  }

  // Nothing of the first server is left (the texts it sent are not among the lines).
  static void expect_nothing_of_the_first(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(present_players().empty());
    EXPECT_EQ(total_score(), 0);
    EXPECT_FALSE(any_line(session_connection.killfeed));
    EXPECT_FALSE(line_contains(session_connection.chat, "from the first"));
    EXPECT_FALSE(line_contains(session_connection.chat, "Intel"));
    EXPECT_NE(session_connection.notice.text, "notice from the first");
    EXPECT_EQ(session_effects.block_damage.count(), 0u);
    EXPECT_EQ(session_map.intel.score[0] + session_map.intel.score[1], 0);
    EXPECT_EQ(hud_connection.quit_prompt, 0);
  }
};

TEST_P(Leaving, NothingOfTheFirstServerRemains) {
  serve({});
  GameServer& first = server_with_bots();
  // The second has no bots: any player or score after joining it is a leftover of the first.
  const std::string second = "zim://127.0.0.1:" + std::to_string(game_server("Second").port());
  hud_change(&hud_serverlist);
  join("zim://127.0.0.1:" + std::to_string(first.port()));
  ASSERT_EQ(hud_active, &hud_ingame);
  mark_the_first(first);

  const leaving_way& way = GetParam();
  way.leave(*this, first, second);
  if (!way.joins) {
    EXPECT_FALSE(network_session.connected);
    if (way.to_browser) {
      EXPECT_EQ(hud_active, &hud_serverlist) << "back in the browser";
    }
    expect_nothing_of_the_first("after leaving");
    lifecycle_use(main_components());
    join(second);
  }
  expect_nothing_of_the_first("after joining the second");
}

const leaving_way leaving_ways[] = {
    {"TheServersDisconnect",
     [](Leaving& t, GameServer& first, const std::string&) {
       first.kick(-1, "Go away");
       ASSERT_TRUE(t.frames_until([] { return !network_session.connected; }, 10));
       EXPECT_EQ(hud_active, &hud_serverlist) << "at the frame that saw the disconnect";
       EXPECT_EQ(session_connection.notice.text, "Go away") << "the server's reason is the notice";
     }},
    {"TheExitQuestion",
     [](Leaving&, GameServer&, const std::string&) {
       tap(GLFW_KEY_ESCAPE);
       ASSERT_EQ(hud_connection.quit_prompt, 1);
       tap(GLFW_KEY_Y);
     }},
    {"TheBrowsersRefresh", [](Leaving&, GameServer&, const std::string&) { hud_change(&hud_serverlist); }},
    {"JoiningAnotherFromTheBrowser", [](Leaving& t, GameServer&, const std::string& second) { t.join(second); },
     true},
    {"AFailedConnect",
     [](Leaving& t, GameServer&, const std::string&) {
       ASSERT_TRUE(server_join("zim://127.0.0.1:1", "nowhere", false));
       EXPECT_TRUE(t.frames_until([] { return network_connect_status() != network_connect_state::connecting; }, 10));
       EXPECT_EQ(network_connect_status(), network_connect_state::failed);
     }},
    {"TheEnd",
     [](Leaving&, GameServer&, const std::string&) {
       // The end of the program's list, less the components whose end would close the window
       // or stop the threads the next test needs.
       std::vector<lifecycle_component> list;
       for (const lifecycle_component& c : main_components())
         for (const char* kept : {"network", "game session", "hud", "leaving"})
           if (std::string(c.name) == kept) list.push_back(c);
       lifecycle_use(list);
       lifecycle_end();
     },
     false, false},
};

INSTANTIATE_TEST_SUITE_P(EveryWay, Leaving, testing::ValuesIn(leaving_ways),
                         [](const testing::TestParamInfo<leaving_way>& info) { return std::string(info.param.name); });

}  // namespace
