/*
 * Draws the parts of the servers screen that depend on which servers the player joined or starred.
 * browser_keep_view, set by the view buttons, steers the rest: which rows browser_keep_arrange
 * leaves and in what order, what browser_keep_display puts in the map cell, and that column's
 * caption. Stars and recent joins are looked up by the entry's address text. The button row and
 * the reconnect key both end in browser_reconnect, which hands the last server to server_join.
 */
#include "browser/browser_keep.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "browser/browser.h"
#include "browser/player_servers.h"
#include "browser/serverlist.h"
#include "config/controls.h"
#include "hud/menu.h"
#include "hud/ui.h"

browser_view browser_keep_view = browser_view::all;

namespace {

constexpr ImU32 browser_keep_yellow = IM_COL32(255, 255, 0, 255);
constexpr ImU32 browser_keep_dim = IM_COL32(110, 110, 110, 255);

void browser_keep_view_button(const char* id, const char* text, browser_view view) {
  const float w = std::floor(1.5f * menu_text_width(text));
  // Read once before the button, because a click changes browser_keep_view; the pop below must
  // match the push made for the old value.
  const bool active = browser_keep_view == view;
  if (active) ImGui::PushStyleColor(ImGuiCol_Text, browser_keep_yellow);
  // The current view's button takes no clicks and shows yellow instead.
  if (menu_button(id, text, w, MENU_CENTRE | (active ? MENU_NO_INTERACT : 0))) browser_keep_view = view;
  if (active) ImGui::PopStyleColor();
}

// The position of `address` in the recent list, past its end when it is not there.
size_t browser_keep_recent_rank(const char* address) {
  for (size_t i = 0; i < player_recent.size(); i++)
    if (player_recent[i].address == address) return i;
  return player_recent.size();
}

}  // namespace

void browser_keep_view_row() {
  browser_keep_view_button("view_all", "All servers", browser_view::all);
  ImGui::SameLine();
  browser_keep_view_button("view_recent", "Recent", browser_view::recent);
}

void browser_keep_arrange(std::vector<int>& shown) {
  auto entry = [](int i) -> const server_entry& { return server_list[size_t(i)]; };
  if (browser_keep_view == browser_view::recent) {
    // Rows outside the recent list go first, then the rest are sorted by their position in it, so
    // index 0 comes out on top.
    std::erase_if(shown, [&](int i) { return !player_servers_is_recent(entry(i).identifier.data()); });
    std::stable_sort(shown.begin(), shown.end(), [&](int a, int b) {
      return browser_keep_recent_rank(entry(a).identifier.data()) < browser_keep_recent_rank(entry(b).identifier.data());
    });
    return;
  }
  // A server kept only for the recent list is not one of the listed ones.
  std::erase_if(shown, [&](int i) { return entry(i).pinned && !player_servers_is_favourite(entry(i).identifier.data()); });
  // A stable partition keeps the order the rows arrived in, so the sorting chosen by column still
  // holds within the favourites and within the others.
  std::stable_partition(shown.begin(), shown.end(), [&](int i) { return player_servers_is_favourite(entry(i).identifier.data()); });
}

// Works on a copy, so the entry in the list keeps its real map name.
server_entry browser_keep_display(const server_entry& entry) {
  server_entry shown = entry;
  if (browser_keep_view != browser_view::recent) return shown;
  const recent_server* r = player_servers_recent(entry.identifier.data());
  if (!r) return shown;
  shown.map.fill('\0');
  const std::string when = recent_time_text(r->joined);
  // The array was zeroed and at most size - 1 bytes are copied, so the text stays terminated even
  // when it is cut.
  when.copy(shown.map.data(), std::min(when.size(), shown.map.size() - 1));
  return shown;
}

const char* browser_keep_map_caption() { return browser_keep_view == browser_view::recent ? "Last joined" : "Map"; }

// Measured on "*" for both states, so the cell keeps its width when the star turns into a dot.
float browser_keep_star_width() { return std::floor(2.0f * menu_text_width("*")) + 2 * ImGui::GetStyle().FramePadding.x; }

void browser_keep_star(const server_entry& entry) {
  const bool starred = player_servers_is_favourite(entry.identifier.data());
  ImGui::PushStyleColor(ImGuiCol_Text, starred ? browser_keep_yellow : browser_keep_dim);
  const bool clicked = menu_button("star", starred ? "*" : ".", browser_keep_star_width(), MENU_CENTRE | MENU_NO_FRAME);
  ImGui::PopStyleColor();
  if (clicked) player_servers_toggle_favourite(entry.identifier.data(), entry.name.data());
}

bool browser_keep_reconnect_row() {
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  const float close = std::floor(1.6f * menu_text_width("Close"));
  bool reconnect = false;
  // Without a server to go back to, Close has the row to itself (beside nothing it sat on the
  // reason's line, squeezed into what the text left).
  if (!player_last.address.empty()) {
    // Takes what Close and the gap leave: with 300 available, 60 for Close and a gap of 8, it gets
    // 232.
    reconnect = menu_button("reconnect", "Reconnect", std::max(1.0f, ImGui::GetContentRegionAvail().x - close - sp), MENU_CENTRE);
    ImGui::SameLine();
  }
  const bool closed = menu_button("close_notice", "Close", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE);
  // Enter reconnects unless a text box takes it.
  if (!ImGui::GetIO().WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) reconnect = true;
  // Close wins when it is clicked in the same frame as Enter. Without a last server Enter does
  // nothing, as browser_reconnect returns at once.
  if (reconnect && !closed) browser_reconnect();
  return closed;
}

bool browser_reconnect() {
  if (player_last.address.empty()) return false;
  // A copy, so the strings passed by reference stay valid even if player_last is replaced during
  // the join.
  const player_last_server last = player_last;
  return server_join(last.address, last.name.empty() ? nullptr : last.name.c_str(), false);
}

void browser_keep_keyboard(int id, int action, int, int) {
  // Reacts to the press alone, so holding the key down does not start further joins.
  if (id == int(control_id::reconnect) && action == GLFW_PRESS) browser_reconnect();
}
