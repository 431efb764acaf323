/*
 * Shows the recorded games as rows, starts a replay on a double click and removes a file after a
 * question. Activation runs demo_screen_open, which ends a running replay and reads the shelf;
 * each frame then runs demo_screen_render, which draws the list and, above it, the question. The
 * two halves meet in demo_screen_deleting: a row's Delete button just stores its entry there, and
 * the window acts on it and clears it. After an attempt to delete, the shelf is read again.
 */
#include "browser/demo_screen.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/log.h"
#include "hud/hud.h"
#include "hud/menu.h"
#include "hud/ui.h"
#include "net/demo.h"

demo_screen_hook_table demo_screen_hooks;
std::string demo_screen_folder;
std::vector<demo_shelf_entry> demo_screen_shelf;

namespace {

// The file waiting for the player's answer to "Delete?", or none.
std::optional<demo_shelf_entry> demo_screen_deleting;

constexpr ImU32 demo_screen_damaged = IM_COL32(230, 90, 90, 255);
constexpr ImU32 demo_screen_cut = IM_COL32(230, 200, 120, 255);

// The share of the panel's width of each column: date, server, map, length, size, the delete button.
constexpr float demo_screen_widths[] = {0.25f, 0.24f, 0.16f, 0.09f, 0.13f};
// Header and rows pair these by index with the widths and with the texts and ids in
// demo_screen_row, so all must keep the same order and count. The five shares add up to 0.87; the
// Delete button gets the rest of the row, less the gaps.
constexpr const char* demo_screen_captions[] = {"Date", "Server", "Map", "Length", "Size"};

void demo_screen_scan() {
  demo_screen_shelf = demo_shelf_scan(demo_screen_folder.empty() ? demo_dir : demo_screen_folder);
}

void demo_screen_open() {
  // The replay is stopped before the folder is read. A question left open from an earlier visit is
  // dropped, since its file may be gone.
  if (demo_screen_hooks.stop) demo_screen_hooks.stop();
  demo_screen_deleting.reset();
  demo_screen_scan();
}

void demo_screen_play(const demo_shelf_entry& entry) {
  // A recording that was cut short passes this test and can be played; damaged ones cannot.
  if (entry.state == demo_shelf_state::damaged) return;
  // The screen changes to the game view after the replay has started; when the hook is empty or
  // fails, the list stays.
  if (demo_screen_hooks.play && demo_screen_hooks.play(entry.path)) menu_switch(&hud_ingame);
}

void demo_screen_header(float w) {
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  for (size_t i = 0; i < std::size(demo_screen_captions); i++) {
    menu_button(demo_screen_captions[i], demo_screen_captions[i], std::floor(demo_screen_widths[i] * w),
                MENU_CENTRE | MENU_NO_INTERACT);
    ImGui::SameLine(0, sp);
  }
  // Ends the line that the last SameLine left open; otherwise the first row would continue beside
  // the captions.
  ImGui::NewLine();
}

// The cells of one file; a double click on any of them plays it.
void demo_screen_row(const demo_shelf_entry& e, float w) {
  // Every row uses the same cell ids, so the file name, unique within a folder, keeps them apart.
  ImGui::PushID(e.file.c_str());
  const bool damaged = e.state == demo_shelf_state::damaged;
  const std::string server = damaged ? "damaged: " + e.reason : e.server;
  // A finished recording with no map name shows "?", which sets it apart from a damaged one ("-")
  // and a cut one.
  const std::string map = damaged ? "-" : e.state == demo_shelf_state::cut ? "(cut short)" : e.map.empty() ? "?" : e.map;
  const std::string length = demo_shelf_length_text(e), size = demo_shelf_size_text(e.size);
  // "2024-05-01 18:30:45" becomes "2024-05-01 18:30"; a shorter or empty date passes through
  // unchanged.
  const std::string date = e.date.substr(0, 16);  // to the minute
  const std::string* texts[] = {&date, &server, &map, &length, &size};
  const char* ids[] = {"demo_date", "demo_server", "demo_map", "demo_length", "demo_size"};
  if (e.state != demo_shelf_state::whole) ImGui::PushStyleColor(ImGuiCol_Text, damaged ? demo_screen_damaged : demo_screen_cut);
  bool play = false;
  for (size_t i = 0; i < std::size(texts); i++) {
    // Date, server and map stay left-aligned; length and size, from index 3 on, are centred.
    menu_button(ids[i], texts[i]->c_str(), std::floor(demo_screen_widths[i] * w), (i >= 3 ? MENU_CENTRE : 0) | MENU_NO_FRAME);
    // The hover test refers to the item drawn last, so it has to follow its own button directly.
    play |= ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    ImGui::SameLine();
  }
  if (e.state != demo_shelf_state::whole) ImGui::PopStyleColor();
  // Drawn after the colour is popped, so it looks the same on every row. It keeps a copy of the
  // entry, which outlives the next scan of the shelf.
  if (menu_button("demo_delete", "Delete", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE)) demo_screen_deleting = e;
  ImGui::PopID();
  // Waits until the id and colour stacks are restored, because playing can switch the active menu.
  if (play) demo_screen_play(e);
}

void demo_screen_list() {
  ImGui::BeginChild("Demos", ImVec2(0, 0), true);
  const float w = ImGui::GetContentRegionAvail().x;
  demo_screen_header(w);
  if (demo_screen_shelf.empty())
    menu_button("no_demos", "No recorded games yet: record_demos = 1 in config.ini or --record records every game.", w,
                MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
  // A copy: playing or deleting from a row changes the shelf.
  const std::vector<demo_shelf_entry> shelf = demo_screen_shelf;
  for (const demo_shelf_entry& e : shelf) {
    demo_screen_row(e, w);
    // Once a row has made another menu active, the remaining rows are skipped; EndChild below
    // still has to run to close the panel.
    if (hud_active != &hud_demos) break;
  }
  ImGui::EndChild();
}

// The window asking whether to delete a file.
void demo_screen_delete_window(float s) {
  if (!demo_screen_deleting) return;
  // Centred by its scaled width: on a display 1920 wide with s = 1.5, x is (1920 - 480) / 2 = 720.
  ImGui::SetNextWindowPos(ImVec2((float(ImGui::GetIO().DisplaySize.x) - 320 * s) / 2, std::round(220 * s)));
  ImGui::SetNextWindowSize(ImVec2(std::round(320 * s), std::round(90 * s) + ImGui::GetFrameHeightWithSpacing()));
  // Asked for in every frame, so a click on the list cannot bring it in front of the question.
  ImGui::SetNextWindowFocus();
  ImGui::Begin("Delete demo", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextWrapped("Delete %s for good?", demo_screen_deleting->file.c_str());
  // Puts the buttons at the bottom edge, or directly below the text when a long file name wraps
  // past that point.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(),
                                ImGui::GetWindowHeight() - ImGui::GetFrameHeight() - ImGui::GetStyle().WindowPadding.y));
  // Cancel takes what is left, including the rounding: 301 available with a gap of 8 gives 146 and
  // 147.
  const float sp = ImGui::GetStyle().ItemSpacing.x, half = std::floor((ImGui::GetContentRegionAvail().x - sp) / 2);
  const bool yes = menu_button("delete_yes", "Delete", std::max(1.0f, half), MENU_CENTRE);
  ImGui::SameLine();
  const bool no = menu_button("delete_no", "Cancel", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE);
  ImGui::End();
  if (yes) {
    if (const std::string fault = demo_shelf_delete(*demo_screen_deleting); !fault.empty()) log_warn("%s", fault.c_str());
    else log_info("Deleted the demo %s", demo_screen_deleting->path.c_str());
    // Runs after a failed deletion too, so the list shows what is really in the folder.
    demo_screen_scan();
  }
  // Cleared last, since the deletion and its log line still read the entry.
  if (yes || no) demo_screen_deleting.reset();
}

void demo_screen_render(ui_kit*, float, float scale_y) {
  menu_background();
  char info[48];
  std::snprintf(info, sizeof info, "%zu recorded games", demo_screen_shelf.size());
  menu_begin_main(MENU_TAB_DEMOS, info);
  demo_screen_list();
  menu_end_main();
  demo_screen_delete_window(scale_y);
}

}  // namespace

void demo_screen_init() {
  hud_demos.init = demo_screen_open;
  hud_demos.render_2d = demo_screen_render;
  hud_demos.ui_icon = menu_ui_icon;
  hud_demos.render_world = 0;
}
