// The server browser screen against the local list service: three listed servers (two stand-in servers,
// one dead address) with their pings, sorting by each column, the filter, dimming and ping colours, the
// tab row, and joining by a real pointer click, which connects and downloads the map.
#include <cstring>
#include <optional>

#include "dead_address.h"
#include "game/camera.h"
#include "game/session.h"
#include "screens_fixture.h"

namespace {

// Most intense value of one channel (0 red, 1 green) inside an item, and of the other channels there.
struct ink {
  int red = 0, green = 0;
};
ink ink_in(const hud_frame& f, const menu_item& i) {
  ink k;
  for (int y = int(i.y0); y < int(i.y1); y++)
    for (int x = int(i.x0); x < int(i.x1); x++) {
      const hud_rgba p = f.at(x, y);
      k.red = std::max(k.red, p.r);
      k.green = std::max(k.green, p.g);
    }
  return k;
}

}  // namespace

class BrowserScreen : public Screens {
 protected:
  // Alpha (5/32, pinged), Bravo (0/16, pinged), "Charlie CTF" (12/12) where nothing listens.
  void three_servers() {
    GameServer& a = game_server("Alpha");
    GameServer& b = game_server("Bravo");
    alpha = loopback_address(a.port());
    bravo = loopback_address(b.port());
    charlie = loopback_address(dead_udp_port());
    serve({{alpha, "Alpha", "mesa", "tc", "DE", 5, 32},
           {bravo, "Bravo", "arena", "ctf", "US", 0, 16},
           {charlie, "Charlie CTF", "canyon", "babel", "ZZ", 12, 12}});
  }
  static int ping_of(const std::string& identifier) {
    std::lock_guard lock(serverlist.lock);
    for (const server_entry& e : serverlist.entries)
      if (identifier == e.identifier.data()) return e.ping;
    return -2;
  }
  // Frames until the three fetches are done (the news panel, once there, moves everything below it).
  void settle() {
    ASSERT_TRUE(frames_until([] { return serverlist.news_loaded && !serverlist.list_request && !serverlist.version_request && !serverlist.news_request; }, 10));
    frame();
  }
  void sort_by(const char* column) {
    const menu_item* header = item(column, column);
    ASSERT_NE(header, nullptr) << column;
    click(*header);
  }
  void type(const std::string& text) {
    for (char c : text) input_char_callback(window, static_cast<unsigned char>(c));
    frame();
    frame();
  }
  void erase(size_t count) {
    for (size_t i = 0; i < count; i++) {
      input_key_callback(window, GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
      frame();
      input_key_callback(window, GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
      frame();
    }
  }

  std::string alpha, bravo, charlie;
};

TEST_F(BrowserScreen, ThreeListedServersShowTheirPingsAndSortAndFilterByEveryColumn) {
  three_servers();
  testing::internal::CaptureStderr();
  hud_change(&hud_serverlist);
  const bool settled = frames_until([&] { return ping_of(alpha) >= 0 && ping_of(bravo) >= 0; }, 10);
  // The dead address gets its resends (three rounds of 2.5 s) before the ping job gives up on it.
  frames_until([] { return false; }, 8.0);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(settled);
  EXPECT_NE(log.find("Ping timeout on " + charlie + ", retrying (2)"), std::string::npos) << log;
  EXPECT_NE(log.find("Some servers did not reply to ping requests"), std::string::npos) << log;
  const hud_frame shown = frame();
  shown.save("browser");

  // Three rows in the default order (players, highest first); live ones with "<n>ms", the dead one "?".
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Charlie CTF", "Alpha", "Bravo"}));
  EXPECT_EQ(browser_rows_drawn, 3);
  const std::vector<menu_item> pings = items("ping");
  ASSERT_EQ(pings.size(), 3u);
  EXPECT_EQ(pings[0].text, "?");
  for (size_t i = 1; i < 3; i++) {
    EXPECT_EQ(pings[i].text, std::to_string(ping_of(i == 1 ? alpha : bravo)) + "ms");
    EXPECT_LT(ping_of(i == 1 ? alpha : bravo), 110);
  }
  ASSERT_NE(item("info", "17 players on 3 servers"), nullptr);
  const std::vector<menu_item> players = items("players");
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].text, "12/12");
  EXPECT_EQ(players[1].text, "5/32");
  EXPECT_EQ(players[2].text, "0/16");

  // Dimmed: the full and the empty server; bright: 5 of 32. A fast ping is green (dim for Bravo).
  const std::vector<menu_item> names = items("name");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_NEAR(ink_in(shown, names[0]).red, 115, 8) << "Charlie CTF is full";
  EXPECT_NEAR(ink_in(shown, names[1]).red, 230, 8) << "Alpha";
  EXPECT_NEAR(ink_in(shown, names[2]).red, 115, 8) << "Bravo is empty";
  EXPECT_NEAR(ink_in(shown, pings[1]).green, 255, 8);
  EXPECT_LT(ink_in(shown, pings[1]).red, 30);
  EXPECT_NEAR(ink_in(shown, pings[2]).green, 127, 8);

  // Every column sorts as its header says.
  sort_by("Name");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie CTF"}));
  sort_by("Players");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Charlie CTF", "Alpha", "Bravo"}));
  sort_by("Map");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Bravo", "Charlie CTF", "Alpha"}));  // arena, canyon, mesa
  sort_by("Mode");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Charlie CTF", "Bravo", "Alpha"}));  // babel, ctf, tc
  sort_by("Ping");
  std::vector<std::string> by_ping = row_names();
  ASSERT_EQ(by_ping.size(), 3u);
  EXPECT_EQ(by_ping[2], "Charlie CTF") << "unknown last";
  EXPECT_LE(ping_of(by_ping[0] == "Alpha" ? alpha : bravo), ping_of(by_ping[1] == "Alpha" ? alpha : bravo));
  ASSERT_NE(item("sort", "Ping ascending"), nullptr) << "the sorted column shows its direction";
  // A second click reverses the column; unknown pings stay last.
  sort_by("Ping");
  const std::vector<std::string> reversed = row_names();
  ASSERT_EQ(reversed.size(), 3u);
  EXPECT_GE(ping_of(reversed[0] == "Alpha" ? alpha : bravo), ping_of(reversed[1] == "Alpha" ? alpha : bravo));
  EXPECT_EQ(reversed[2], "Charlie CTF");
  ASSERT_NE(item("sort", "Ping descending"), nullptr);
  sort_by("Name");
  sort_by("Name");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Charlie CTF", "Bravo", "Alpha"}));
  ASSERT_NE(item("sort", "Name descending"), nullptr);
  EXPECT_EQ(items("sort").size(), 1u) << "one column is the sorted one";
  frame().save("browser_sorted");
  sort_by("Players");

  // Typing into the address box does not filter the list.
  const menu_item* box = item("address", "");
  ASSERT_NE(box, nullptr);
  click(*box);
  type("ctf");
  EXPECT_EQ(row_names().size(), 3u);
  erase(3);
  // The filter box filters over name, identifier, map and mode, in any case.
  const menu_item* filter = item("filter", "");
  ASSERT_NE(filter, nullptr);
  click(*filter);
  type("ctf");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Charlie CTF", "Bravo"}));
  erase(3);
  type("CTF");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Charlie CTF", "Bravo"}));
  erase(3);
  type("MeSa");
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha"}));
  erase(4);
  const std::string port = alpha.substr(alpha.rfind(':'));
  type(port);
  EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha"}));
  erase(port.size());
  type("nothing like it");
  EXPECT_TRUE(row_names().empty());
  EXPECT_NE(item("fetching", "No servers match"), nullptr);
  frame().save("browser_filtered");
  erase(15);
  EXPECT_EQ(row_names().size(), 3u);
}

TEST_F(BrowserScreen, TheTabsSwitchToTheMenusAndBack) {
  three_servers();
  hud_change(&hud_serverlist);
  frame();
  const menu_item* settings_tab = item("Settings", "Settings");
  ASSERT_NE(settings_tab, nullptr);
  click(*settings_tab);
  EXPECT_EQ(hud_active, &hud_settings);
  const menu_item* controls_tab = item("Controls", "Controls");
  ASSERT_NE(controls_tab, nullptr);
  click(*controls_tab);
  EXPECT_EQ(hud_active, &hud_controls);
  const menu_item* servers_tab = item("Servers", "Servers");
  ASSERT_NE(servers_tab, nullptr);
  click(*servers_tab);
  EXPECT_EQ(hud_active, &hud_serverlist);
  EXPECT_TRUE(frames_until([] { return serverlist.count.load() == 3; }, 10)) << "coming back fetches the list again";
}

TEST_F(BrowserScreen, ARealDoubleClickOnARowJoinsTheServerAndTheMapDownloads) {
  if (!xdotool("version >/dev/null")) GTEST_SKIP() << "no xdotool";
  GameServer& server = game_server("Joinable");
  const std::string id = loopback_address(server.port());
  serve({{id, "Joinable", "generated", "ctf", "DE", 3, 32}});
  hud_change(&hud_serverlist);
  settle();
  const menu_item* name = item("name", "Joinable");
  ASSERT_NE(name, nullptr);
  const menu_item row = *name;
  // One real click selects the row and stays in the browser.
  ASSERT_TRUE(real_click((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2));
  EXPECT_TRUE(frames_until([] { return item("row_selected", "Joinable") != nullptr; }, 5));
  EXPECT_EQ(hud_active, &hud_serverlist);
  frames_until([] { return false; }, 0.5);  // apart from the next two, so they are not taken for a double click
  ASSERT_TRUE(real_double_click((row.x0 + row.x1) / 2, (row.y0 + row.y1) / 2));
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame; }, 10)) << "joined by the double click";
  EXPECT_TRUE(network_session.connected);
  ASSERT_TRUE(frames_until([] { return map_download.loading == 0 && network_session.received_packets > 0; }, 30));
  EXPECT_EQ(map_download.received, server.compressed_map().size());
  EXPECT_GT(map_download.received, 0u);
}

TEST_F(BrowserScreen, JoinWithAnEmptyAddressStaysInTheBrowser) {
  serve({});
  hud_change(&hud_serverlist);
  frame();
  ASSERT_NE(item("fetching", "Fetching servers..."), nullptr);
  ASSERT_NE(item("info", "No servers"), nullptr);
  settle();
  const menu_item* join = item("join", "Join");
  ASSERT_NE(join, nullptr);
  click(*join);
  EXPECT_EQ(hud_active, &hud_serverlist);
  EXPECT_FALSE(network_session.connected);
  EXPECT_NE(item("address_problem", "Type a server address (host:port) or the path of a map file"), nullptr)
      << "says why";
}

TEST_F(BrowserScreen, TypingAMapFilePathAndJoinOpensItOffline) {
  const std::filesystem::path generated = std::filesystem::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  if (!std::filesystem::exists(generated)) GTEST_SKIP() << "no generated map";
  serve({});
  hud_change(&hud_serverlist);
  frame();
  const menu_item* box = item("address", "");
  ASSERT_NE(box, nullptr);
  click(*box);
  for (char c : generated.string()) input_char_callback(window, static_cast<unsigned char>(c));
  frame();
  input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  frame();
  input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
  frame();
  EXPECT_EQ(hud_active, &hud_ingame);
  EXPECT_FALSE(network_session.connected);
  EXPECT_EQ(session_map.camera.mode, camera_view::first_person);
}

TEST_F(BrowserScreen, NewsTilesAndTheNewVersionWindow) {
  serve({});
  service_->set_body(listservice_version_path, "v9.9.9");
  hud_change(&hud_serverlist);
  ASSERT_TRUE(frames_until([] { return serverlist.news_loaded && serverlist.version_outdated; }, 10));
  frame();
  const hud_frame f = frame();
  f.save("browser_news_version");
  EXPECT_EQ(items("news").size(), serverlist.news.size());
  ASSERT_FALSE(serverlist.news.empty());
  EXPECT_NE(serverlist.news[0].image.name, 0u);
  const menu_item* website = item("website", "Go to website");
  ASSERT_NE(website, nullptr);
  click(*website);
  ASSERT_EQ(opened_urls().size(), 1u);
  const menu_item* close = item("close", "Close");
  ASSERT_NE(close, nullptr);
  click(*close);
  EXPECT_EQ(item("close", "Close"), nullptr) << "closed";
  // A tile whose url is a web address opens it.
  const std::vector<menu_item> tiles = items("news");
  ASSERT_GE(tiles.size(), 2u);
  ASSERT_FALSE(serverlist.news[1].url.starts_with("zim://"));
  click(tiles[1]);
  ASSERT_EQ(opened_urls().size(), 2u);
  EXPECT_EQ(opened_urls()[1], serverlist.news[1].url);
}

TEST_F(BrowserScreen, TheDisconnectReasonShowsAndRefreshFetchesTheListAgain) {
  serve({{"zim://127.0.0.1:1", "Somewhere", "m", "ctf", "DE", 1, 8}});
  notice_show("Kicked by the admin", color_red, 10);
  hud_change(&hud_serverlist);
  ASSERT_TRUE(frames_until([] { return serverlist.count.load() == 1 && !serverlist_list_running(); }, 10));
  const hud_frame f = frame();
  f.save("browser_disconnected");
  EXPECT_NE(item("reason", "Reason:"), nullptr);
  const int fetched = service_->hits(listservice_list_path);
  const menu_item* refresh = item("refresh", "Refresh");
  ASSERT_NE(refresh, nullptr);
  click(*refresh);
  EXPECT_TRUE(frames_until([&] { return service_->hits(listservice_list_path) == fetched + 1 && serverlist.count.load() == 1; }, 10));
  notice_show("", color_red, 0);
  frame();
  EXPECT_EQ(item("reason", "Reason:"), nullptr) << "gone once the notice has run out";
}

namespace {

// Mean brightness (red + green + blue) over an item.
double brightness_in(const hud_frame& f, const menu_item& i) {
  double sum = 0;
  int count = 0;
  for (int y = int(i.y0); y < int(i.y1); y++)
    for (int x = int(i.x0); x < int(i.x1); x++) {
      const hud_rgba p = f.at(x, y);
      sum += p.r + p.g + p.b;
      count++;
    }
  return count ? sum / count : 0;
}

}  // namespace

TEST_F(BrowserScreen, AHostAndPortWithoutTheSchemeJoinsWithEnterAndABadAddressSaysWhy) {
  GameServer& server = game_server("Typed");
  serve({});
  hud_change(&hud_serverlist);
  settle();
  frame().save("browser_address_hint");
  const menu_item* box = item("address", "");
  ASSERT_NE(box, nullptr);
  struct Row {
    std::string typed, problem;
  };
  for (const Row& row : {Row{"127.0.0.1:99999", "The port must be a number from 1 to 65535"},
                         Row{"http://127.0.0.1", "Only zim:// server addresses can be joined"},
                         Row{"no such host:1", "The host name may not contain blanks"}}) {
    click(*box);
    type(row.typed);
    input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    frame();
    input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
    frame();
    EXPECT_EQ(hud_active, &hud_serverlist) << row.typed;
    EXPECT_NE(item("address_problem", row.problem), nullptr) << row.typed;
    if (row.typed == "127.0.0.1:99999") frame().save("browser_bad_address");
    click(*box);
    erase(row.typed.size());
    EXPECT_EQ(item("address_problem", row.problem), nullptr) << "editing clears the reason";
  }
  click(*box);
  type("127.0.0.1:" + std::to_string(server.port()));
  input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  frame();
  input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame; }, 10)) << "joined without zim://";
  EXPECT_TRUE(network_session.connected);
}

TEST_F(BrowserScreen, RowsLightUpUnderThePointerAClickSelectsAndJoinJoinsTheSelection) {
  three_servers();
  hud_change(&hud_serverlist);
  settle();
  const menu_item* name = item("name", "Alpha");
  ASSERT_NE(name, nullptr);
  const menu_item plain = *name;
  const double before = brightness_in(frame(), plain);
  glfwSetCursorPos(window, (plain.x0 + plain.x1) / 2, (plain.y0 + plain.y1) / 2);
  input_cursor_callback(window, (plain.x0 + plain.x1) / 2, (plain.y0 + plain.y1) / 2);
  frame();
  const hud_frame hovered = frame();
  hovered.save("browser_hover");
  EXPECT_NE(item("row_hovered", "Alpha"), nullptr);
  EXPECT_GT(brightness_in(hovered, plain), before + 5) << "the row under the pointer is lighter";
  EXPECT_EQ(items("row_hovered").size(), 1u);

  // One click selects: the row is marked and its address is in the box; nothing is joined yet.
  click(plain);
  EXPECT_EQ(hud_active, &hud_serverlist);
  EXPECT_NE(item("row_selected", "Alpha"), nullptr);
  EXPECT_NE(item("address", alpha), nullptr);
  frame().save("browser_selected");
  // Clicking another row moves the selection.
  click(*item("name", "Bravo"));
  EXPECT_NE(item("row_selected", "Bravo"), nullptr);
  EXPECT_EQ(item("row_selected", "Alpha"), nullptr);
  click(*item("name", "Alpha"));
  const menu_item* join = item("join", "Join");
  ASSERT_NE(join, nullptr);
  click(*join);
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame; }, 10)) << "Join joins the selected row";
  EXPECT_TRUE(network_session.connected);
}

TEST_F(BrowserScreen, AListServiceThatFailsSaysSoAndWhenItRetries) {
  serve({});
  service_->set_fault(listservice_list_path, ListFault::NOT_FOUND);
  hud_change(&hud_serverlist);
  const std::string prefix = "Server list unavailable, retrying in ";
  auto retrying = [&] {
    for (const menu_item& i : items("fetching"))
      if (i.text.starts_with(prefix) && i.text.ends_with(" s")) return true;
    return false;
  };
  ASSERT_TRUE(frames_until(retrying, 10)) << (items("fetching").empty() ? "" : items("fetching")[0].text);
  frame().save("browser_list_unavailable");
  const std::string text = items("fetching")[0].text;
  const int seconds = std::stoi(text.substr(prefix.size()));
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 60);
  // Once the service answers again, the next retry lists its servers.
  service_->set_fault(listservice_list_path, ListFault::NONE);
  EXPECT_TRUE(frames_until([] { return item("fetching", "No servers listed") != nullptr; }, 20));
}

TEST_F(BrowserScreen, QuitEndsTheProgramAndEscapeAsksFirst) {
  serve({});
  hud_change(&hud_serverlist);
  settle();
  auto escape = [&] {
    input_key_callback(window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
    frame();
    input_key_callback(window, GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
    frame();
  };
  escape();
  ASSERT_NE(item("quit_yes", "Quit"), nullptr) << "Esc asks";
  frame().save("browser_quit_question");
  EXPECT_FALSE(glfwWindowShouldClose(window));
  escape();
  EXPECT_EQ(item("quit_yes", "Quit"), nullptr) << "Esc again takes the question back";
  escape();
  click(*item("quit_no", "Cancel"));
  EXPECT_EQ(item("quit_yes", "Quit"), nullptr);
  EXPECT_FALSE(glfwWindowShouldClose(window));
  escape();
  click(*item("quit_yes", "Quit"));
  EXPECT_TRUE(glfwWindowShouldClose(window));
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  // The button in the address row quits at once.
  const menu_item* quit = item("quit", "Quit");
  ASSERT_NE(quit, nullptr);
  click(*quit);
  EXPECT_TRUE(glfwWindowShouldClose(window));
  glfwSetWindowShouldClose(window, GLFW_FALSE);
}

TEST_F(BrowserScreen, ANewsTileOpensOnlyAWebAddress) {
  serve({});
  auto tile = [](const std::string& url) {
    return "{\"caption\":\"" + url.substr(0, 12) + "\",\"url\":\"" + url + "\",\"tilesize\":1,\"color\":16777215}";
  };
  service_->set_body(listservice_news_path, "[" + tile("file:///etc/passwd") + "," + tile("--version") + "," +
                                                tile("javascript:alert(1)") + "," + tile("https://example.org/ok") + "]");
  hud_change(&hud_serverlist);
  ASSERT_TRUE(frames_until([] { return serverlist.news_loaded; }, 10));
  frame();
  const std::vector<menu_item> tiles = items("news");
  ASSERT_EQ(tiles.size(), 4u);
  for (const menu_item& t : tiles) click(t);
  EXPECT_EQ(opened_urls(), (std::vector<std::string>{"https://example.org/ok"}));
}
