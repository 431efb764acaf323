#include "browser/browser.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "browser/browser_keep.h"
#include "browser/demo_screen.h"
#include "browser/player_servers.h"
#include "browser/serverlist.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "hud/hud.h"
#include "hud/menu.h"
#include "hud/ui.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/texture.h"

extern char** environ;

std::array<char, 128> address_text{};
bool browser_version_closed = false;
int browser_rows_drawn = 0;

namespace {

// The project's download page, named by the new-version window.
constexpr const char* browser_website = "https://cobalite.example/download";

void browser_spawn_url(const std::string& url) {
  char program[] = "xdg-open";
  std::string argument = url;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    log_warn("Could not open %s in a web browser", url.c_str());
    return;
  }
  // Reaped in the background: the opener may take as long as it likes.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

void browser_set_title(const char* title) {
  if (menu_window_hooks.set_title) menu_window_hooks.set_title(title);
}

ImU32 browser_rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

// The server joined from the browser while its connect runs (the command line's has none).
struct browser_join_record {
  std::string address, name;
};
std::optional<browser_join_record> browser_joining;

void browser_cancel_connect() {
  browser_joining.reset();
  network_connect_cancel();
  browser_set_title(browser_title);
}

// The connect's end: the game view once the server kept the client (a join from the browser
// goes into the recent servers), else the reason in the notice window.
void browser_on_connected() {
  if (browser_joining) player_servers_joined(browser_joining->address, browser_joining->name, int64_t(std::time(nullptr)));
  browser_joining.reset();
  hud_change(&hud_ingame);
}

void browser_on_connect_failed();

// Esc (the quit key) gives up a connect in progress; otherwise the keys of the player's servers.
void browser_keyboard(int control, int action, int ctrl, int key) {
  if (network_connect_status() != network_connect_state::connecting) return browser_keep_keyboard(control, action, ctrl, key);
  if (action == GLFW_RELEASE && control == static_cast<int>(control_id::quit_game)) browser_cancel_connect();
}

void browser_news() {
  if (!news_loaded || !settings.show_news) return;
  const float th = float(ui_text_height());
  ImGui::BeginChild("News", ImVec2(0, std::floor(0.3f * float(settings.yres))), true,
                    ImGuiWindowFlags_HorizontalScrollbar);
  const float h = 0.3f * float(settings.yres) - 4.125f * th;
  for (size_t i = 0; i < news_items.size(); i++) {
    const news_item& item = news_items[i];
    const float w = std::max(1.0f, std::floor(h * item.tile_size)), tile_h = std::max(1.0f, std::round(h));
    if (i > 0) ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushID(int(i));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("tile", ImVec2(w, tile_h));
    menu_record("news", item.url.c_str());
    ui_draw_icon(UI_ICON_NEWS + int(i), at, ImVec2(at.x + w, at.y + tile_h));
    ImGui::PushStyleColor(ImGuiCol_Text, browser_rgb(item.color & 0xFF, (item.color >> 8) & 0xFF, (item.color >> 16) & 0xFF));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(item.caption.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopID();
    ImGui::EndGroup();
    if (clicked) {
      if (item.url.starts_with("zim://")) server_join(item.url, item.caption.c_str(), false);
      else browser_open_url(item.url);
    }
  }
  ImGui::EndChild();
}

void browser_address_row() {
  const float sp = ImGui::GetStyle().ItemSpacing.x, w = ImGui::GetContentRegionAvail().x;
  const float r = std::floor(1.6f * float(ui_text_width("Refresh", 0)));
  const float j = std::floor(2.0f * float(ui_text_width("Join", 0)));
  ImGui::SetNextItemWidth(std::max(1.0f, w - r - j - 2 * sp));
  bool join = ImGui::InputText("##address", address_text.data(), address_text.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  menu_record("address", address_text.data());
  ImGui::SameLine();
  join |= menu_button("join", "Join", j, MENU_RIGHT, UI_ICON_JOIN);
  ImGui::SameLine();
  if (menu_button("refresh", "Refresh", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_RIGHT, UI_ICON_WAIT) &&
      !serverlist_list_running())
    browser_refresh();
  if (join) server_join(std::string(address_text.data()), nullptr, true);
}

// Column widths of the server panel, W its body width.
struct browser_columns {
  float star, players, flag, name, map, mode, ping;
};
browser_columns browser_layout(float w) {
  const ImGuiStyle& style = ImGui::GetStyle();
  browser_columns c;
  c.players = std::floor(0.12f * w);
  c.flag = ImGui::GetFrameHeight() + 2 * style.FramePadding.y;
  c.star = browser_keep_star_width();
  c.name = std::max(1.0f, std::floor(0.418f * w - c.flag - c.star - 3 * style.ItemSpacing.x));
  c.map = std::floor(0.22f * w);
  c.mode = std::floor(0.117f * w);
  c.ping = std::max(1.0f, w - c.star - c.players - c.flag - c.name - c.map - c.mode - 6 * style.ItemSpacing.x);
  return c;
}

void browser_header_row(float w) {
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  const float widths[4] = {std::floor(0.12f * w), std::floor(0.418f * w), std::floor(0.22f * w), std::floor(0.117f * w)};
  const char* labels[5] = {"Players", "Name", browser_keep_map_caption(), "Mode", "Ping"};
  menu_button("star_header", "", browser_keep_star_width(), MENU_NO_INTERACT | MENU_NO_FRAME);
  ImGui::SameLine();
  float used = browser_keep_star_width() + sp;
  for (int i = 0; i < 5; i++) {
    const float cell = i == 1 ? std::max(1.0f, widths[i] - browser_keep_star_width() - sp)
                       : i < 4 ? widths[i] : std::max(1.0f, w - used);
    if (menu_button(labels[i], labels[i], cell, MENU_CENTRE)) serverlist_sort(i);
    used += cell + sp;
    if (i < 4) ImGui::SameLine();
  }
}

ImU32 browser_ping_colour(int ping, int d) {
  const int g = 255 / d;
  if (ping < 110) return browser_rgb(0, g, 0);
  if (ping >= 200) return browser_rgb(g, 0, 0);
  return browser_rgb(g, g, 0);
}

// One entry's row; true when one of its cells was clicked.
bool browser_row(const server_entry& e, const browser_columns& c) {
  ImGui::PushID(e.identifier.data());
  const int d = e.players_current == 0 || e.players_current >= std::max(e.players_max, 0) ? 2 : 1;
  const int grey = 230 / d;
  ImGui::PushStyleColor(ImGuiCol_Text, browser_rgb(grey, grey, grey));
  char players[32], ping[16];
  if (e.players_current < 0) std::snprintf(players, sizeof players, "-");
  else std::snprintf(players, sizeof players, "%i/%i", e.players_current, e.players_max);
  if (e.ping < 0) std::snprintf(ping, sizeof ping, "?");
  else std::snprintf(ping, sizeof ping, "%ims", e.ping);
  browser_keep_star(e);
  ImGui::SameLine();
  bool clicked = menu_button("players", players, c.players, MENU_CENTRE | MENU_NO_FRAME);
  ImGui::SameLine();
  clicked |= menu_button("flag", "", c.flag, MENU_NO_FRAME, serverlist_flag_icon(e.country.data()));
  ImGui::SameLine();
  clicked |= menu_button("name", e.name.data(), c.name, MENU_NO_FRAME);
  ImGui::SameLine();
  clicked |= menu_button("map", e.map.data(), c.map, MENU_NO_FRAME);
  ImGui::SameLine();
  clicked |= menu_button("mode", e.mode.data(), c.mode, MENU_CENTRE | MENU_NO_FRAME);
  ImGui::SameLine();
  if (e.ping >= 0) ImGui::PushStyleColor(ImGuiCol_Text, browser_ping_colour(e.ping, d));
  clicked |= menu_button("ping", ping, c.ping, MENU_CENTRE | MENU_NO_FRAME);
  if (e.ping >= 0) ImGui::PopStyleColor();
  ImGui::PopStyleColor();
  ImGui::PopID();
  return clicked;
}

// The entry to join after the rows were drawn (the list lock is not held while connecting).
struct browser_pick {
  std::string identifier, name;
};

std::optional<browser_pick> browser_rows(float w) {
  const browser_columns c = browser_layout(w);
  std::lock_guard lock(server_list_lock);
  browser_rows_drawn = 0;
  if (server_count.load() < 1) {
    menu_button("fetching", "Fetching servers...", w, MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
    return std::nullopt;
  }
  const std::string_view filter(address_text.data());
  std::vector<int> shown;
  shown.reserve(server_list.size());
  for (size_t i = 0; i < server_list.size(); i++)
    if (serverlist_matches(server_list[i], filter)) shown.push_back(int(i));
  browser_keep_arrange(shown);
  // Only the player's own servers are in so far, and none of them belongs to this view.
  if (shown.empty() && serverlist_list_running()) {
    menu_button("fetching", "Fetching servers...", w, MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
    return std::nullopt;
  }
  ImGuiListClipper clipper;
  clipper.Begin(int(shown.size()), ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
      const server_entry e = browser_keep_display(server_list[size_t(shown[size_t(row)])]);
      browser_rows_drawn++;
      if (browser_row(e, c)) {
        clipper.End();
        return browser_pick{e.identifier.data(), e.name.data()};
      }
    }
  }
  return std::nullopt;
}

void browser_servers() {
  ImGui::BeginChild("Servers", ImVec2(0, 0), true);
  const float w = ImGui::GetContentRegionAvail().x;
  browser_header_row(w);
  const std::optional<browser_pick> pick = browser_rows(w);
  ImGui::EndChild();
  if (pick) server_join(pick->identifier, pick->name.c_str(), false);
}

void browser_version_window(float s) {
  if (!version_outdated || browser_version_closed) return;
  const float th = float(ui_text_height());
  ImGui::SetNextWindowPos(ImVec2((float(settings.xres) - 350 * s) / 2, std::floor(200 * s)));
  ImGui::SetNextWindowSize(ImVec2(std::round(350 * s), std::floor(200 * s)));
  ImGui::SetNextWindowFocus();
  ImGui::Begin("NEW CLIENT VERSION AVAILABLE!", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::BeginChild("message", ImVec2(0, -1.75f * th));
  ImGui::TextWrapped("Your game is outdated and should be updated immediately.\n\nThe newest version waits for you "
                     "on the download page at %s.",
                     browser_website);
  ImGui::EndChild();
  const float close = std::floor(1.6f * float(ui_text_width("Close", 0)));
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  if (menu_button("website", "Go to website", std::max(1.0f, ImGui::GetContentRegionAvail().x - close - sp), MENU_CENTRE))
    browser_open_url(browser_website);
  ImGui::SameLine();
  if (menu_button("close", "Close", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE))
    browser_version_closed = true;
  ImGui::End();
}

// The last connect's failure as the notice shows it, so the window can say what it is about.
std::string browser_failure_notice;
// The notice the disconnect window was closed on (it shows again for the next one).
float browser_notice_closed = -1;

void browser_notice_window(float s) {
  if (!(game_clock_now() - notice.start < notice.duration) || notice.start == browser_notice_closed) return;
  const bool failure = !browser_failure_notice.empty() && notice.text == browser_failure_notice;
  ImGui::SetNextWindowPos(ImVec2((float(settings.xres) - 300 * s) / 2, std::round(250 * s)));
  ImGui::SetNextWindowSize(ImVec2(std::round(300 * s), std::round(100 * s) + ImGui::GetFrameHeightWithSpacing()));
  // Opaque: the list and the moving backdrop behind it would show through the reason.
  ImGui::SetNextWindowBgAlpha(1.0f);
  ImGui::Begin(failure ? "Connection failed" : "Disconnected from server", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoSavedSettings);
  if (!failure) {
    menu_button("reason", "Reason:", std::floor(1.5f * float(ui_text_width("Reason:", 0))), MENU_NO_FRAME | MENU_NO_INTERACT);
    ImGui::SameLine();
  }
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(notice.text.c_str());
  menu_record("notice", notice.text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(),
                                 ImGui::GetWindowHeight() - ImGui::GetFrameHeight() - ImGui::GetStyle().WindowPadding.y));
  if (browser_keep_reconnect_row()) browser_notice_closed = notice.start;
  ImGui::End();
}

// While a connect runs, in front of the list: where to, and Cancel (Esc does the same).
void browser_connect_window(float s) {
  if (network_connect_status() != network_connect_state::connecting) return;
  const std::string text = "Connecting to " + network_connect_target() + "\u2026";
  ImGui::SetNextWindowPos(ImVec2((float(settings.xres) - 300 * s) / 2, std::round(250 * s)));
  ImGui::SetNextWindowSize(ImVec2(std::round(300 * s), std::round(100 * s)));
  ImGui::SetNextWindowFocus();
  ImGui::Begin("Connecting", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  const float th = float(ui_text_height());
  ImGui::BeginChild("message", ImVec2(0, -1.75f * th));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.c_str());
  menu_record("connecting", text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  if (menu_button("cancel", "Cancel", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE)) browser_cancel_connect();
  ImGui::End();
}

bool browser_open_map_file(const std::string& path) {
  std::optional<FileBytes> file = file_read(path);
  if (!file) return false;
  if (file->size() > map_vxl_max_size) {
    log_warn("'%s' is larger than any map, not opened", path.c_str());
    return false;
  }
  map_replace(file->data(), file->size());
  if (local_player_id >= 0 && local_player_id < int(players.size()))
    players[size_t(local_player_id)].position = glm::vec3(256.0f, 63.0f, 256.0f);
  camera_mode = camera_view::first_person;
  const std::string title = std::string(browser_title) + " - " + path;
  browser_set_title(title.c_str());
  hud_change(&hud_ingame);
  return true;
}

void browser_on_connect_failed() {
  browser_joining.reset();
  browser_set_title(browser_title);
  browser_failure_notice = "Could not connect: " + network_connect_failure();
  notice_show(browser_failure_notice, color_red, 10);
}

}  // namespace

void (*browser_open_url)(const std::string& url) = browser_spawn_url;

void browser_init() {
  hud_serverlist.init = browser_refresh;
  hud_serverlist.render_2d = browser_render;
  hud_serverlist.update = browser_update;
  hud_serverlist.ui_icon = browser_ui_icon;
  hud_serverlist.keyboard = browser_keyboard;
  hud_serverlist.render_world = 0;
  serverlist_pinned = player_servers_pinned;
  player_servers_load(paths.config);
  demo_screen_init();
  network_hooks.connected = browser_on_connected;
  network_hooks.connect_failed = browser_on_connect_failed;
}

void browser_refresh() {
  if (demo_screen_hooks.stop) demo_screen_hooks.stop();
  network_disconnect();
  browser_set_title(browser_title);
  if (menu_window_hooks.release_cursor) menu_window_hooks.release_cursor();
  browser_version_closed = false;
  serverlist_refresh();
  address_text.fill('\0');
}

void browser_render(ui_kit*, float, float scale_y) {
  menu_background();
  char info[64];
  if (server_count.load() < 1) std::snprintf(info, sizeof info, "No servers");
  else std::snprintf(info, sizeof info, "%i players on %i servers", server_total_players, server_count.load());
  menu_begin_main(MENU_TAB_SERVERS, info);
  browser_news();
  browser_address_row();
  browser_keep_view_row();
  browser_servers();
  menu_end_main();
  browser_version_window(scale_y);
  browser_notice_window(scale_y);
  browser_connect_window(scale_y);
}

bool browser_update() {
  // What the screen shows of the fetches: which requests are out, and the list's change count.
  auto fetch_state = [] {
    return std::tuple(list_request != nullptr, version_request != nullptr, news_request != nullptr,
                      server_list_changes.load(), network_connected, network_connect_status());
  };
  static auto drawn = fetch_state();
  serverlist_update();
  const auto now = fetch_state();
  const bool changed = now != drawn;
  drawn = now;
  // A connect in progress keeps the frames coming: its window stays live and Cancel answers at once.
  return changed || network_connect_status() == network_connect_state::connecting;
}

texture* browser_ui_icon(int icon, std::uint8_t* square) {
  switch (icon) {
    case UI_ICON_CHECK:
    case UI_ICON_COLLAPSED:
    case UI_ICON_EXPANDED: return menu_ui_icon(icon, square);
    case UI_ICON_JOIN: *square = 1; return &texture_ui_join;
    case UI_ICON_WAIT: *square = 1; return &texture_ui_wait;
    default: break;
  }
  const int news = icon - UI_ICON_NEWS;
  if (news >= 0 && news < int(news_items.size()) && icon < UI_ICON_UNKNOWN_COUNTRY) return &news_items[size_t(news)].image;
  return nullptr;
}

bool server_join(const std::string& address, const char* name, bool file_allowed) {
  if (file_allowed && file_exists(address) && browser_open_map_file(address)) return true;
  // One connect at a time: its window is in front until it ends or is cancelled.
  if (network_connect_status() == network_connect_state::connecting) return false;
  const std::string title = name ? std::string(browser_title) + " - " + name : std::string(browser_title);
  browser_set_title(title.c_str());
  player_servers_trying(address, name ? name : "");
  if (network_connect_start(address)) {
    browser_joining = {address, name ? name : ""};
    return true;
  }
  browser_set_title(browser_title);
  return false;
}
