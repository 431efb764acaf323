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
#include "browser/links.h"
#include "browser/server_view.h"
#include "browser/serverlist.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/hud.h"
#include "hud/menu.h"
#include "hud/ui.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "render/texture.h"

extern char** environ;

std::array<char, 128> address_text{};
std::array<char, 128> browser_filter_text{};
server_view_order browser_order;
std::string browser_address_problem;
bool browser_quit_asked = false;
bool browser_version_closed = false;
int browser_rows_drawn = 0;

namespace {

// The project's download page, named by the new-version window.
constexpr const char* browser_website = "https://cobalite.example/download";

void browser_spawn_url(const std::string& url) {
  // The last guard before another program reads the text: only a web address, never an option.
  if (!links_is_web_address(url)) {
    log_warn("Not opening '%s': not an http:// or https:// address", url.c_str());
    return;
  }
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

// A news tile's link comes from the news service: a zim:// address joins, a web address opens in the
// user's web browser, anything else (file:, javascript:, an option-like text) is refused.
void browser_news_click(const news_item& item) {
  if (item.url.starts_with("zim://")) server_join(item.url, item.caption.c_str(), false);
  else if (links_is_web_address(item.url)) browser_open_url(item.url);
  else log_warn("News link '%s' is no web address, not opened", item.url.c_str());
}

void browser_news() {
  if (!serverlist.news_loaded || !settings.show_news) return;
  const float th = float(ui_text_height());
  ImGui::BeginChild("News", ImVec2(0, std::floor(0.3f * float(settings.yres))), true,
                    ImGuiWindowFlags_HorizontalScrollbar);
  const float h = 0.3f * float(settings.yres) - 4.125f * th;
  for (size_t i = 0; i < serverlist.news.size(); i++) {
    const news_item& item = serverlist.news[i];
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
    if (clicked) browser_news_click(item);
  }
  ImGui::EndChild();
}

// The name of the listed server `address` names, or none.
std::optional<std::string> browser_listed_name(const std::string& address) {
  std::lock_guard lock(serverlist.lock);
  for (const server_entry& e : serverlist.entries)
    if (address == e.identifier.data()) return std::string(e.name.data());
  return std::nullopt;
}

}  // namespace

bool browser_join_typed() {
  const std::string text(address_text.data());
  browser_address_problem.clear();
  if (file_exists(text)) return server_join(text, nullptr, true);
  const links_join join = links_join_address(text);
  if (!join.problem.empty()) {
    browser_address_problem = join.problem;
    return false;
  }
  const std::optional<std::string> name = browser_listed_name(join.address);
  return server_join(join.address, name ? name->c_str() : nullptr, false);
}

void browser_quit() {
  browser_quit_asked = false;
  if (menu_window_hooks.quit) menu_window_hooks.quit();
}

namespace {

void browser_address_row() {
  const float sp = ImGui::GetStyle().ItemSpacing.x, w = ImGui::GetContentRegionAvail().x;
  const float r = std::floor(1.6f * float(ui_text_width("Refresh", 0)));
  const float j = std::floor(2.0f * float(ui_text_width("Join", 0)));
  const float q = std::floor(1.6f * float(ui_text_width("Quit", 0)));
  ImGui::SetNextItemWidth(std::max(1.0f, w - r - j - q - 3 * sp));
  bool join = ImGui::InputTextWithHint("##address", "Server address (host:port) or map file", address_text.data(),
                                       address_text.size(), ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemEdited()) browser_address_problem.clear();
  menu_record("address", address_text.data());
  ImGui::SameLine();
  join |= menu_button("join", "Join", j, MENU_RIGHT, UI_ICON_JOIN);
  ImGui::SameLine();
  if (menu_button("refresh", "Refresh", r, MENU_RIGHT, UI_ICON_WAIT) && !serverlist_list_running()) browser_refresh();
  ImGui::SameLine();
  if (menu_button("quit", "Quit", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE)) browser_quit();
  if (join) browser_join_typed();
}

// Why the typed address was not joined, under the box (only while there is a reason).
void browser_address_status() {
  if (browser_address_problem.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, browser_rgb(255, 96, 96));
  menu_button("address_problem", browser_address_problem.c_str(), ImGui::GetContentRegionAvail().x,
              MENU_NO_FRAME | MENU_NO_INTERACT);
  ImGui::PopStyleColor();
}

// The filter of the list, a box of its own.
void browser_filter_row() {
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  ImGui::InputTextWithHint("##filter", "Filter servers by name, map, mode or address", browser_filter_text.data(),
                           browser_filter_text.size());
  menu_record("filter", browser_filter_text.data());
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

// A small triangle after a header's label: pointing up while the smallest value comes first.
void browser_sort_mark(ImVec2 min, ImVec2 max, const char* label, bool ascending) {
  const float h = max.y - min.y, size = std::floor(0.3f * h);
  const float x = std::floor((min.x + max.x + ImGui::CalcTextSize(label).x) / 2) + size;
  const float mid = std::floor((min.y + max.y) / 2);
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (ascending)
    draw->AddTriangleFilled(ImVec2(x, mid + size / 2), ImVec2(x + size, mid + size / 2), ImVec2(x + size / 2, mid - size / 2), colour);
  else
    draw->AddTriangleFilled(ImVec2(x, mid - size / 2), ImVec2(x + size, mid - size / 2), ImVec2(x + size / 2, mid + size / 2), colour);
}

// The sorted column's header is yellow with a triangle for its direction.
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
    const bool sorted = browser_order.column == i;
    if (sorted) ImGui::PushStyleColor(ImGuiCol_Text, browser_rgb(255, 255, 0));
    if (menu_button(labels[i], labels[i], cell, MENU_CENTRE)) browser_order = server_view_click(browser_order, i);
    if (sorted) {
      // Players go highest first in their own direction, the others smallest first.
      const bool ascending = (i == SERVERLIST_PLAYERS) == browser_order.reversed;
      browser_sort_mark(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), labels[i], ascending);
      const std::string mark = std::string(labels[i]) + (ascending ? " ascending" : " descending");
      menu_record("sort", mark.c_str());
      ImGui::PopStyleColor();
    }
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

// What a click did to a row.
enum class browser_row_click { none, select, join };

// The row's background: lighter under the pointer, blue while selected.
void browser_row_backdrop(ImVec2 at, float w, bool hovered, bool selected) {
  if (!hovered && !selected) return;
  const ImU32 fill = selected ? IM_COL32(60, 90, 160, 200) : IM_COL32(255, 255, 255, 40);
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + ImGui::GetFrameHeight()), fill);
}

// The six cells of an entry, drawn over its row.
void browser_row_cells(const server_entry& e, const browser_columns& c, int d) {
  char players[32], ping[16];
  if (e.players_current < 0) std::snprintf(players, sizeof players, "-");
  else std::snprintf(players, sizeof players, "%i/%i", e.players_current, e.players_max);
  if (e.ping < 0) std::snprintf(ping, sizeof ping, "?");
  else std::snprintf(ping, sizeof ping, "%ims", e.ping);
  constexpr int cell = MENU_NO_FRAME | MENU_NO_INTERACT;
  browser_keep_star(e);
  ImGui::SameLine();
  menu_button("players", players, c.players, MENU_CENTRE | cell);
  ImGui::SameLine();
  menu_button("flag", "", c.flag, cell, serverlist_flag_icon(e.country.data()));
  ImGui::SameLine();
  menu_button("name", e.name.data(), c.name, cell);
  ImGui::SameLine();
  menu_button("map", e.map.data(), c.map, cell);
  ImGui::SameLine();
  menu_button("mode", e.mode.data(), c.mode, MENU_CENTRE | cell);
  ImGui::SameLine();
  if (e.ping >= 0) ImGui::PushStyleColor(ImGuiCol_Text, browser_ping_colour(e.ping, d));
  menu_button("ping", ping, c.ping, MENU_CENTRE | cell);
  if (e.ping >= 0) ImGui::PopStyleColor();
}

// One entry's row: one button the width of the row under its cells. A click selects the entry, a
// double click joins it.
browser_row_click browser_row(const server_entry& e, const browser_columns& c, float w, bool selected) {
  ImGui::PushID(e.identifier.data());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("row", ImVec2(std::max(w, 1.0f), ImGui::GetFrameHeight()));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::SetItemAllowOverlap();  // the star cell over the row takes its own clicks
  const bool twice = hovered && ImGui::IsMouseDoubleClicked(0);
  menu_record(selected ? "row_selected" : hovered ? "row_hovered" : "row", e.name.data());
  browser_row_backdrop(at, w, hovered, selected);
  ImGui::SetCursorScreenPos(at);
  const int d = e.players_current == 0 || e.players_current >= std::max(e.players_max, 0) ? 2 : 1;
  const int grey = 230 / d;
  ImGui::PushStyleColor(ImGuiCol_Text, browser_rgb(grey, grey, grey));
  browser_row_cells(e, c, d);
  ImGui::PopStyleColor();
  ImGui::PopID();
  if (twice) return browser_row_click::join;
  return clicked ? browser_row_click::select : browser_row_click::none;
}

// The entry to join after the rows were drawn (the list lock is not held while connecting).
struct browser_pick {
  std::string identifier, name;
};

// The one line shown instead of rows: why there are none.
void browser_rows_notice(float w) {
  char text[96];
  const double retry = serverlist_retry_pending();
  // While the list is on its way, the player's own servers may be all there is, and none of
  // them need belong to this view.
  if (serverlist_list_running()) std::snprintf(text, sizeof text, "Fetching servers...");
  else if (serverlist.count.load() > 0) std::snprintf(text, sizeof text, "No servers match");
  else if (retry > 0) std::snprintf(text, sizeof text, "Server list unavailable, retrying in %i s", int(std::ceil(retry)));
  else std::snprintf(text, sizeof text, "No servers listed");
  menu_button("fetching", text, w, MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
}

std::optional<browser_pick> browser_rows(float w) {
  const browser_columns c = browser_layout(w);
  std::lock_guard lock(serverlist.lock);
  browser_rows_drawn = 0;
  // Worked out under the lock of the frame that draws them: the ping threads change the list.
  std::vector<int> shown = server_view_rows(serverlist.entries, browser_filter_text.data(), browser_order);
  browser_keep_arrange(shown);
  if (shown.empty()) {
    browser_rows_notice(w);
    return std::nullopt;
  }
  const std::string_view typed(address_text.data());
  ImGuiListClipper clipper;
  clipper.Begin(int(shown.size()), ImGui::GetFrameHeightWithSpacing());
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
      const server_entry e = browser_keep_display(serverlist.entries[size_t(shown[size_t(row)])]);
      browser_rows_drawn++;
      const browser_row_click click = browser_row(e, c, w, typed == e.identifier.data());
      if (click == browser_row_click::select) {
        // The selection is the address box's text: Join and Enter join what is shown there.
        address_text.fill('\0');
        std::snprintf(address_text.data(), address_text.size(), "%s", e.identifier.data());
        browser_address_problem.clear();
      } else if (click == browser_row_click::join) {
        clipper.End();
        return browser_pick{e.identifier.data(), e.name.data()};
      }
    }
  }
  return std::nullopt;
}

void browser_version_window(float s) {
  if (!serverlist.version_outdated || browser_version_closed) return;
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
  if (!(game_clock_now() - session_connection.notice.start < session_connection.notice.duration) || session_connection.notice.start == browser_notice_closed) return;
  const bool failure = !browser_failure_notice.empty() && session_connection.notice.text == browser_failure_notice;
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
  ImGui::TextUnformatted(session_connection.notice.text.c_str());
  menu_record("notice", session_connection.notice.text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(),
                                 ImGui::GetWindowHeight() - ImGui::GetFrameHeight() - ImGui::GetStyle().WindowPadding.y));
  if (browser_keep_reconnect_row()) browser_notice_closed = session_connection.notice.start;
  ImGui::End();
}

void browser_servers() {
  ImGui::BeginChild("Servers", ImVec2(0, 0), true);
  const float w = ImGui::GetContentRegionAvail().x;
  browser_header_row(w);
  const std::optional<browser_pick> pick = browser_rows(w);
  ImGui::EndChild();
  if (pick) server_join(pick->identifier, pick->name.c_str(), false);
}

// Asked by Esc: "Quit" ends the program, "Cancel" (or Esc again) goes back to the list.
void browser_quit_window(float s) {
  if (!browser_quit_asked) return;
  const float w = std::round(300 * s), h = std::round(90 * s);
  ImGui::SetNextWindowPos(ImVec2(std::floor((float(settings.xres) - w) / 2), std::floor((float(settings.yres) - h) / 2)));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::SetNextWindowFocus();
  ImGui::Begin("Quit Cobalite?", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  menu_button("quit_question", "Leave the game now?", ImGui::GetContentRegionAvail().x, MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
  const float sp = ImGui::GetStyle().ItemSpacing.x, half = std::floor((ImGui::GetContentRegionAvail().x - sp) / 2);
  if (menu_button("quit_yes", "Quit", std::max(1.0f, half), MENU_CENTRE)) browser_quit();
  ImGui::SameLine();
  if (menu_button("quit_no", "Cancel", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE))
    browser_quit_asked = false;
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
  if (session_map.local_player_id >= 0 && session_map.local_player_id < int(session_map.players.size()))
    session_map.players[size_t(session_map.local_player_id)].position = glm::vec3(256.0f, 63.0f, 256.0f);
  session_map.camera.mode = camera_view::first_person;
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
  serverlist_hooks.pinned = player_servers_pinned;
  player_servers_load(paths.config);
  demo_screen_init();
  network_hooks.connected = browser_on_connected;
  network_hooks.connect_failed = browser_on_connect_failed;
}

void browser_keyboard(int control_id, int action, int ctrl, int key) {
  // Esc (the quit key) gives up a connect in progress; nothing else answers meanwhile.
  if (network_connect_status() == network_connect_state::connecting) {
    if (action == GLFW_RELEASE && control_id == int(control_id::quit_game)) browser_cancel_connect();
    return;
  }
  browser_keep_keyboard(control_id, action, ctrl, key);
  if (action != GLFW_PRESS) return;
  if (control_id == int(control_id::quit_game)) {
    browser_quit_asked = !browser_quit_asked;
    return;
  }
  if (control_id != int(control_id::ui_enter)) return;
  // Enter in a text box is the box's own; elsewhere it answers the question or joins the address.
  if (ui_text_focus(hud_serverlist.ui_context)) return;
  if (browser_quit_asked) browser_quit();
  else browser_join_typed();
}

void browser_refresh() {
  if (demo_screen_hooks.stop) demo_screen_hooks.stop();
  network_disconnect();
  browser_set_title(browser_title);
  if (menu_window_hooks.release_cursor) menu_window_hooks.release_cursor();
  browser_version_closed = false;
  serverlist_refresh();
  address_text.fill('\0');
  browser_address_problem.clear();
  browser_quit_asked = false;
}

void browser_render(ui_kit*, float, float scale_y) {
  menu_background();
  char info[64];
  if (serverlist.count.load() < 1) std::snprintf(info, sizeof info, "No servers");
  else std::snprintf(info, sizeof info, "%i players on %i servers", serverlist.total_players, serverlist.count.load());
  menu_begin_main(MENU_TAB_SERVERS, info);
  browser_news();
  browser_address_row();
  browser_address_status();
  browser_keep_view_row();
  browser_filter_row();
  browser_servers();
  menu_end_main();
  browser_version_window(scale_y);
  browser_notice_window(scale_y);
  browser_connect_window(scale_y);
  browser_quit_window(scale_y);
}

bool browser_update() {
  // What the screen shows of the fetches: which requests are out, and the list's change count.
  auto fetch_state = [] {
    return std::tuple(serverlist.list_request != nullptr, serverlist.version_request != nullptr, serverlist.news_request != nullptr,
                      serverlist.changes.load(), network_session.connected, network_connect_status(),
                      int(std::ceil(serverlist_retry_pending())));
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
    case UI_ICON_JOIN: *square = 1; return &textures.ui_join;
    case UI_ICON_WAIT: *square = 1; return &textures.ui_wait;
    default: break;
  }
  const int news = icon - UI_ICON_NEWS;
  if (news >= 0 && news < int(serverlist.news.size()) && icon < UI_ICON_UNKNOWN_COUNTRY) return &serverlist.news[size_t(news)].image;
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
