// The fixture of the screen tests: the program's window with the browser and the two menus set up as
// start-up sets them, a private config.ini and map cache, the local list service and stand-in servers
// on loopback, frames drawn by the real display with the connection serviced, and the items the last
// frame declared (to click on).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/hooks.h"
#include "app/main.h"
#include "app/input.h"
#include "app/window.h"
#include "base/file.h"
#include "browser/browser.h"
#include "browser/browser_keep.h"
#include "browser/player_servers.h"
#include "browser/ping.h"
#include "browser/serverlist.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/gamestate.h"
#include "hud/hud.h"
#include "hud/menu.h"
#include "hud/ui.h"
#include "hud_fixture.h"
#include "listservice.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "server.h"

class Screens : public testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("COBALITE_SANDBOXED") == nullptr) GTEST_SKIP() << "needs tools/sandbox";
    REQUIRE_HUD_WINDOW();
    start_once();
    settings_reset();
    controls_create();
    key_state.clear();
    settings.http_connect_timeout = 3;
    settings.http_timeout = 5;
    serverlist.news_loaded = false;
    serverlist.news.clear();
    menu_record_items = true;
    dir_ = std::filesystem::path(testing::TempDir()) / ("screens-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "cache");
    map_cache_dir = (dir_ / "cache").string();
    menu_config_path = (dir_ / "config.ini").string();
    player_servers_load(dir_.string());  // no favourites or recent servers of earlier runs
    player_last = {};
    browser_keep_view = browser_view::all;
    ping_lan_port = 36100;  // no LAN host answers there: the list holds only the fetched servers
    opened_urls().clear();
    browser_open_url = [](const std::string& url) { opened_urls().push_back(url); };
    ASSERT_TRUE(ping_init());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    network_disconnect();
    ping_stop();
    serverlist.list_request.reset();
    serverlist.version_request.reset();
    serverlist.news_request.reset();
    for (auto& s : servers_) s->stop();
    if (service_) service_->stop();
    menu_config_path = "config.ini";
    map_cache_dir = "cache";
    player_favourites.clear();
    player_recent.clear();
    player_servers_folder = ".";
    std::filesystem::remove_all(dir_);
  }

  static void start_once() {
    static bool started = false;
    if (started) return;
    started = true;
    map_init();
    lifecycle_use(main_components());
    network_init();
    gamestate_init();
    ui_init();
    menu_init();
    browser_init();
    hooks_register_screens();
  }

  static std::vector<std::string>& opened_urls() {
    static std::vector<std::string> urls;
    return urls;
  }

  // Writes `text` as the private config.ini and reads it as start-up does.
  void config_file(const std::string& text) {
    file_write(menu_config_path, text.data(), text.size());
    config_load(menu_config_path);
  }
  std::string config_text() const {
    std::optional<FileBytes> f = file_read(menu_config_path);
    return f ? std::string(f->text(), f->size()) : std::string();
  }

  // Serves `listed` from a local list service the browser's three services point at.
  void serve(std::vector<ListedServer> listed) {
    ListServiceOptions o;
    o.servers = std::move(listed);
    service_ = std::make_unique<ListService>();
    ASSERT_TRUE(service_->open(o));
    settings.list_service = settings.version_service = settings.news_service = service_->address();
  }

  // A stand-in game server on a free loopback port, serving the generated map when it is built.
  GameServer& game_server(const std::string& name) {
    ServerOptions o;
    o.bind_address = "127.0.0.1";
    o.port = 0;
    o.name = name;
    const std::filesystem::path generated = std::filesystem::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
    if (std::filesystem::exists(generated)) o.map_path = generated.string();
    else o.map_bytes = std::vector<uint8_t>(64 * 1024, 0x42);
    auto server = std::make_unique<GameServer>();
    EXPECT_TRUE(server->open(o));
    server->start();
    servers_.push_back(std::move(server));
    return *servers_.back();
  }

  // One frame: window events, the screen's own update, the display, the connection (or its connect).
  hud_frame frame() {
    glfwPollEvents();
    if (hud_active->update) hud_active->update();
    hud_frame f = hud_draw_frame(0.0f);
    if (network_session.connected || network_connect_status() == network_connect_state::connecting) network_update();
    return f;
  }

  // Frames until `done` holds; bounded by `seconds`.
  template <typename F>
  bool frames_until(F done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The last frame's items with `id` (and `text`, unless empty), in declaration order.
  static std::vector<menu_item> items(const std::string& id, const std::string& text = "") {
    std::vector<menu_item> found;
    for (const menu_item& i : menu_items)
      if (i.id == id && (text.empty() || i.text == text)) found.push_back(i);
    return found;
  }
  static const menu_item* item(const std::string& id, const std::string& text) {
    for (const menu_item& i : menu_items)
      if (i.id == id && i.text == text) return &i;
    return nullptr;
  }
  // The item declared right after the item (`id`, `text`) with id `next`.
  static const menu_item* item_after(const std::string& id, const std::string& text, const std::string& next) {
    bool seen = false;
    for (const menu_item& i : menu_items) {
      if (seen && i.id == next) return &i;
      if (i.id == id && i.text == text) seen = true;
    }
    return nullptr;
  }
  // The server names of the drawn rows, top to bottom.
  static std::vector<std::string> row_names() {
    std::vector<std::string> names;
    for (const menu_item& i : items("name"))
      names.push_back(i.text);
    return names;
  }

  // A click through the input layer at window point (x, y): press, a frame, release, a frame.
  void click(float x, float y) {
    glfwSetCursorPos(window, x, y);
    input_cursor_callback(window, x, y);
    input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frame();
    input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frame();
    frame();
  }
  void click(const menu_item& i) { click((i.x0 + i.x1) / 2, (i.y0 + i.y1) / 2); }

  // Runs xdotool with `arguments` on the sandbox's display; false when it is missing or fails.
  static bool xdotool(const std::string& arguments) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return false;
    return std::system(("xdotool " + arguments).c_str()) == 0;
  }
  // A real pointer click on the display at window point (x, y).
  static bool real_click(float x, float y) {
    glfwFocusWindow(window);
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    return xdotool("mousemove " + std::to_string(wx + int(x)) + " " + std::to_string(wy + int(y)) + " click 1");
  }
  // A real double click at window point (x, y): xdotool runs beside the frames, so each press reaches
  // the screen in a frame of its own as it would from a hand on the mouse.
  bool real_double_click(float x, float y) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return false;
    glfwFocusWindow(window);
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    std::string at_x = std::to_string(wx + int(x)), at_y = std::to_string(wy + int(y));
    const char* argv[] = {"xdotool", "mousemove", at_x.c_str(), at_y.c_str(), "click", "--repeat", "2", "--delay", "60", "1", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    int status = 0;
    bool ended = false;
    frames_until([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, 10);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    frame();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::filesystem::path dir_;
  std::unique_ptr<ListService> service_;
  std::vector<std::unique_ptr<GameServer>> servers_;
};
