// What the player keeps, on the real screen: starred servers first (one the list service does not name
// among them, pinged like the others), the Recent view with the time of each last join, Reconnect
// (Enter, and the reconnect key) after a stand-in server drops the player, and the Demos tab listing
// a real recording, a cut copy and a foreign file, playing on a double click and deleting after asking.
#include "app/replay.h"
#include "browser/demo_screen.h"
#include "dead_address.h"
#include "net/demo.h"
#include "screens_fixture.h"

namespace fs = std::filesystem;

class Keep : public Screens {
 protected:
  void TearDown() override {
    if (!IsSkipped()) {
      if (replay_active()) replay_stop();
      demo_screen_folder.clear();
      demo_dir = "demos";
      settings.record_demos = 0;
    }
    Screens::TearDown();
  }
  void key(int code) {
    input_key_callback(window, code, 0, GLFW_PRESS, 0);
    frame();
    input_key_callback(window, code, 0, GLFW_RELEASE, 0);
    frame();
  }
  void double_click(const menu_item& i) {
    const float x = (i.x0 + i.x1) / 2, y = (i.y0 + i.y1) / 2;
    glfwSetCursorPos(window, x, y);
    input_cursor_callback(window, x, y);
    frame();
    for (int n = 0; n < 2; n++) {
      input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
      frame();
      input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
      frame();
    }
  }
  // The pointer comes to rest on the item for a frame, then clicks (a window that has just appeared
  // takes the pointer's first frame over it).
  void pointed_click(const menu_item& i) {
    const float x = (i.x0 + i.x1) / 2, y = (i.y0 + i.y1) / 2;
    glfwSetCursorPos(window, x, y);
    input_cursor_callback(window, x, y);
    frame();
    click(i);
  }
  std::string file_text(const fs::path& p) const {
    std::optional<FileBytes> f = file_read(p.string());
    return f ? std::string(f->text(), f->size()) : std::string();
  }
  // Joins `address` from the browser and waits for the map.
  void join_and_load(const std::string& address, const char* name) {
    hud_change(&hud_serverlist);
    frame();
    ASSERT_TRUE(server_join(address, name, false));
    ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame && network_session.connected; }, 15));
    ASSERT_TRUE(frames_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }, 30));
  }
  // The server drops every player; the client is back on the browser with the reason.
  void dropped_by(GameServer& server) {
    server.kick(-1, "Server restarting");
    ASSERT_TRUE(frames_until([] { return !network_session.connected && hud_active == &hud_serverlist; }, 15));
    ASSERT_TRUE(frames_until([] { return item("reconnect", "Reconnect") != nullptr; }, 10));
  }
  static int connections(const GameServer& server) {
    int n = 0;
    for (const ServerEvent& e : server.events()) n += e.kind == ServerEvent::CONNECTED;
    return n;
  }
};

TEST_F(Keep, StarredServersComeFirstAndTheRecentViewShowsTheLastJoins) {
  GameServer& a = game_server("Alpha");
  GameServer& b = game_server("Bravo");
  const std::string alpha = loopback_address(a.port()), bravo = loopback_address(b.port()), gone = loopback_address(dead_udp_port());
  serve({{alpha, "Alpha", "mesa", "tc", "DE", 20, 32}, {bravo, "Bravo", "arena", "ctf", "US", 5, 16}});
  // The player starred Bravo and a server the list no longer names, and joined Alpha and Bravo before.
  const std::string favs = "# mine\n" + bravo + " Bravo\n" + gone + " Old haunt\nnot an address at all\n";
  file_write((dir_ / favourites_file_name).string(), favs.data(), favs.size());
  const std::string recent = "1766300000 " + bravo + " Bravo\n1766200000 " + alpha + " Alpha\n";
  file_write((dir_ / recent_file_name).string(), recent.data(), recent.size());
  player_servers_load(dir_.string());
  ASSERT_EQ(player_favourites.size(), 2u) << "the damaged line is skipped";

  hud_change(&hud_serverlist);
  auto pinged = [&] {
    std::lock_guard lock(serverlist.lock);
    int known = 0;
    for (const server_entry& e : serverlist.entries) known += e.ping >= 0;
    return serverlist.count.load() == 3 && known == 2 && !serverlist_list_running();
  };
  ASSERT_TRUE(frames_until(pinged, 15)) << "the two listed servers answer, the unlisted favourite does not";
  frame();
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Bravo", "Old haunt", "Alpha"}))
      << "favourites first; a server kept only as recent is not listed here";
  const std::vector<menu_item> stars = items("star");
  ASSERT_EQ(stars.size(), 3u);
  EXPECT_EQ(stars[0].text, "*");
  EXPECT_EQ(stars[2].text, ".");
  const menu_item* silent = item_after("name", "Old haunt", "ping");
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->text, "?");
  frame().save("browser_favourites");

  // Starring Alpha writes the file at once and moves it up.
  click(stars[2]);
  EXPECT_TRUE(player_servers_is_favourite(alpha));
  EXPECT_NE(file_text(dir_ / favourites_file_name).find(alpha + " Alpha\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / (std::string(favourites_file_name) + ".tmp")));
  frame();
  EXPECT_EQ(row_names().size(), 3u);

  const menu_item* recent_view = item("view_recent", "Recent");
  ASSERT_NE(recent_view, nullptr);
  click(*recent_view);
  frame();
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Bravo", "Alpha"})) << "newest join first";
  EXPECT_NE(item("Last joined", "Last joined"), nullptr);
  const menu_item* when = item_after("name", "Bravo", "map");
  ASSERT_NE(when, nullptr);
  EXPECT_EQ(when->text, recent_time_text(1766300000));
  frame().save("browser_recent");

  // Joining Alpha from the Recent view puts it on top with the time of this join.
  const menu_item* alpha_row = item("name", "Alpha");
  ASSERT_NE(alpha_row, nullptr);
  const int64_t before = int64_t(std::time(nullptr));
  double_click(*alpha_row);  // a click selects; a double click joins
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame; }, 10));
  ASSERT_FALSE(player_recent.empty());
  EXPECT_EQ(player_recent.front().address, alpha);
  EXPECT_GE(player_recent.front().joined, before);
  EXPECT_EQ(recent_load((dir_ / recent_file_name).string()), player_recent);
}

TEST_F(Keep, ReconnectRejoinsAfterTheServerDropsThePlayerByEnterAndByTheKey) {
  GameServer& server = game_server("Flaky");
  const std::string address = loopback_address(server.port());
  serve({{address, "Flaky", "generated", "ctf", "DE", 1, 32}});
  join_and_load(address, "Flaky");
  ASSERT_EQ(connections(server), 1);

  dropped_by(server);
  EXPECT_NE(item("close_notice", "Close"), nullptr);
  frame().save("browser_reconnect");
  key(GLFW_KEY_ENTER);
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame && network_session.connected; }, 10)) << "Enter reconnects";
  ASSERT_TRUE(frames_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }, 30));
  EXPECT_EQ(connections(server), 2);

  // Dropped again: Close hides the window, and the reconnect key (F8 unless rebound) still rejoins.
  dropped_by(server);
  // A window that has just appeared may let its first click pass while it settles (a hand is never
  // that fast); a click that came too early is given again.
  for (int tries = 0; tries < 5 && item("reconnect", "Reconnect"); tries++) pointed_click(*item("close_notice", "Close"));
  EXPECT_EQ(item("reconnect", "Reconnect"), nullptr);
  ASSERT_EQ(controls_by_config_name("reconnect")->key, GLFW_KEY_F8);
  controls_by_config_name("reconnect")->key = GLFW_KEY_F7;
  key(GLFW_KEY_F8);
  EXPECT_FALSE(network_session.connected) << "F8 is no longer the key";
  key(GLFW_KEY_F7);
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame && network_session.connected; }, 10));
  EXPECT_EQ(connections(server), 3);
}

TEST_F(Keep, AFailedJoinOffersReconnectToo) {
  const std::string address = loopback_address(dead_udp_port());
  serve({});
  hud_change(&hud_serverlist);
  frame();
  server_join(address, "Nobody", false);
  ASSERT_TRUE(frames_until([] { return item("reconnect", "Reconnect") != nullptr; }, 15));
  EXPECT_FALSE(network_session.connected);
  EXPECT_EQ(player_last.address, address);
  EXPECT_TRUE(player_recent.empty()) << "a failed join is not a recent server";
}

TEST_F(Keep, TheDemosTabListsARecordingACutCopyAndAForeignFileAndPlaysAndDeletes) {
  // A real recording of a session with a stand-in server.
  const fs::path demos = dir_ / "demos";
  fs::create_directories(demos);
  demo_dir = demos.string();
  settings.record_demos = 1;
  GameServer& server = game_server("Recorded");
  serve({});
  join_and_load(loopback_address(server.port()), "Recorded");
  for (int i = 0; i < 20; i++) frame();
  network_disconnect();
  settings.record_demos = 0;
  std::vector<fs::path> recorded;
  for (const fs::directory_entry& e : fs::directory_iterator(demos)) recorded.push_back(e.path());
  ASSERT_EQ(recorded.size(), 1u);
  const demo_file_info info = demo_peek_file(recorded[0].string());
  ASSERT_TRUE(info.summary);
  // A copy cut in the middle, as a crash leaves one, and a file that is no demo.
  fs::copy_file(recorded[0], demos / "0000-cut.demo");
  fs::resize_file(demos / "0000-cut.demo", fs::file_size(recorded[0]) / 2);
  const std::string foreign = "GIF89a and then nothing a demo has";
  file_write((demos / "holiday.demo").string(), foreign.data(), foreign.size());
  demo_screen_folder = demos.string();

  hud_change(&hud_serverlist);
  frame();
  const menu_item* tab = item("Demos", "Demos");
  ASSERT_NE(tab, nullptr);
  click(*tab);
  ASSERT_EQ(hud_active, &hud_demos);
  frame();
  const std::vector<menu_item> servers = items("demo_server");
  ASSERT_EQ(servers.size(), 3u);
  const std::string where = "127.0.0.1:" + std::to_string(server.port());
  int whole = 0, cut = 0, damaged = 0;
  for (const demo_shelf_entry& e : demo_screen_shelf) {
    whole += e.state == demo_shelf_state::whole;
    cut += e.state == demo_shelf_state::cut;
    damaged += e.state == demo_shelf_state::damaged;
  }
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(damaged, 1);
  EXPECT_NE(item("demo_server", "damaged: not a demo file"), nullptr);
  EXPECT_NE(item("demo_map", "(cut short)"), nullptr);
  EXPECT_NE(item("demo_map", info.summary->map), nullptr) << info.summary->map;
  EXPECT_EQ(items("demo_server", where).size(), 2u);
  frame().save("demo_shelf");

  // Deleting asks first: Cancel keeps the file, Delete removes it.
  const menu_item* foreign_row = item("demo_server", "damaged: not a demo file");
  const menu_item* remove = item_after("demo_server", "damaged: not a demo file", "demo_delete");
  ASSERT_NE(remove, nullptr);
  click(*remove);
  ASSERT_NE(item("delete_no", "Cancel"), nullptr);
  frame().save("demo_shelf_delete");
  click(*item("delete_no", "Cancel"));
  EXPECT_TRUE(fs::exists(demos / "holiday.demo"));
  EXPECT_EQ(item("delete_yes", "Delete"), nullptr);
  click(*item_after("demo_server", "damaged: not a demo file", "demo_delete"));
  click(*item("delete_yes", "Delete"));
  EXPECT_FALSE(fs::exists(demos / "holiday.demo"));
  frame();
  EXPECT_EQ(items("demo_server").size(), 2u);
  (void)foreign_row;

  // A double click on the recording plays it.
  const menu_item* date = nullptr;
  for (const demo_shelf_entry& e : demo_screen_shelf)
    if (e.state == demo_shelf_state::whole) date = item("demo_date", e.date.substr(0, 16));
  ASSERT_NE(date, nullptr);
  double_click(*date);
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame; }, 10));
  EXPECT_TRUE(replay_active());
  for (int i = 0; i < 30; i++) frame();
  // Back in the browser the replay ends.
  hud_change(&hud_serverlist);
  EXPECT_FALSE(replay_active());
}
