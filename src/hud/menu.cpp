/*
 * Runs the settings and controls screens on Dear ImGui and supplies the tab bar, buttons, headers
 * and help popups they are built from. menu_init hangs the render, init and key functions on the
 * two huds. Settings are edited in a working copy, `settings_edit`, which reaches `settings` and
 * the config file only through settings_apply, while a key binding is changed and saved at once. A
 * rebind passes from a click in controls_row to the next key press in controls_menu_keyboard, and
 * on to a question window if that key is taken. Each frame must pair menu_begin_main with
 * menu_end_main, and the question windows come after both.
 */
#include "hud/menu.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "config/config.h"
#include "config/controls.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "hud/ui.h"
#include "render/draw.h"
#include "render/texture.h"
#include "sound/sound.h"

// Its function pointers may be null and are tested before each call.
menu_window_hook_table menu_window_hooks;
std::string menu_config_path = "config.ini";
// The control waiting for a key press, or null. The next press clears it, whatever that key leads
// to.
control* rebind_control = nullptr;
// Set while the question about a taken key is open; the control keeps its old key until an answer
// comes.
std::optional<controls_pending> rebind_conflict;
bool menu_record_items = false;
// Items drawn since the last menu_begin_main, with their screen rectangles; filled only while
// `menu_record_items` is set.
std::vector<menu_item> menu_items;

namespace {

constexpr ImU32 menu_yellow = IM_COL32(255, 255, 0, 255);
constexpr ImU32 menu_red = IM_COL32(255, 0, 0, 255);
constexpr ImU32 menu_green = IM_COL32(120, 255, 120, 255);

const char* const menu_help_text =
    "To edit a value directly, [SHIFT]+LMB on its container to change it using the keyboard. You can also drag "
    "on a container to modify its value relative to its current one.\n\nWhen finished click [Apply changes] so "
    "that your settings are not lost.";

// Widths of a menu row: label 0.65 W, editor up to 0.05 W before the right edge, help the rest.
struct row_widths {
  float label, editor, help;
};
// `extra` is width taken by further items in the row, their spacing included, and comes out of the
// editor so that the help column keeps its place. With w = 1000 and spacing 8, the label gets 650,
// the editor 292 and the help 42, which with two gaps makes 1000 again; an extra of 60 leaves the
// editor 232 and the help still 42.
row_widths menu_row(float extra = 0) {
  const float w = ImGui::GetContentRegionAvail().x, sp = ImGui::GetStyle().ItemSpacing.x;
  row_widths r;
  r.label = std::floor(0.65f * w);
  r.editor = std::max(1.0f, w - std::floor(0.05f * w) - r.label - sp - extra);
  r.help = std::max(1.0f, w - r.label - sp - extra - r.editor - sp);
  return r;
}

// Shift and a click on the item about to be declared (w wide) edit it as text.
void menu_shift_click_edits(float w) {
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 m = io.MousePos;
  // The item does not exist yet, so its rectangle is worked out from the cursor. This must run
  // right before the widget, because SetKeyboardFocusHere acts on the next one submitted.
  if (io.KeyShift && ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered() && m.x >= at.x && m.x < at.x + w &&
      m.y >= at.y && m.y < at.y + ImGui::GetFrameHeight())
    ImGui::SetKeyboardFocusHere();
}

void menu_check_box(int* value) {
  const float h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos(), end(at.x + h, at.y + h);
  // The position was taken beforehand because the button moves the cursor on. A click turns any
  // nonzero value into 0.
  if (ImGui::InvisibleButton("check", ImVec2(h, h))) *value = *value ? 0 : 1;
  const ImGuiCol fill = ImGui::IsItemActive()    ? ImGuiCol_FrameBgActive
                        : ImGui::IsItemHovered() ? ImGuiCol_FrameBgHovered
                                                 : ImGuiCol_FrameBg;
  ImGui::GetWindowDrawList()->AddRectFilled(at, end, ImGui::GetColorU32(fill));
  if (*value == 1) ui_draw_icon(UI_ICON_CHECK, at, end, ImGui::GetColorU32(ImGuiCol_Text));
}

// The index of the largest choice not above `value` (0 when below every one).
int choice_index(const setting_entry& row, int value) {
  int index = 0;
  // The last match wins, so the choices have to be in ascending order: with 0, 2, 4, 8 and a value
  // of 5 the result is index 2.
  for (int i = 0; i < row.choice_count && i < int(row.choices.size()); i++)
    if (row.choices[size_t(i)] <= value) index = i;
  return index;
}

void menu_int_editor(const setting_entry& row, int* value, float w) {
  ImGui::SetNextItemWidth(w);
  // This test comes first, so a 0 to 1 range gets a check box even if the row also lists choices.
  if (row.minimum == 0 && row.maximum == 1) {
    menu_check_box(value);
  } else if (row.choice_count > 0) {
    const int count = std::min(row.choice_count, int(row.choices.size()));
    int index = choice_index(row, *value);
    // The slider moves over indices, which spaces the choices evenly. The value is written only
    // when the slider moves, so one that lies between two choices survives being shown.
    if (ImGui::SliderInt("##choice", &index, 0, count - 1, "")) *value = row.choices[size_t(std::clamp(index, 0, count - 1))];
    // Built after the write above, so the caption already shows the new value. It is drawn by hand
    // over the slider, whose own format is empty.
    const std::string caption = row.formatter ? row.formatter(*value, choice_index(row, *value)) : std::to_string(*value);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 size = ImGui::CalcTextSize(caption.c_str());
    ImGui::GetWindowDrawList()->AddText(ImVec2(std::floor((a.x + b.x - size.x) / 2), std::floor((a.y + b.y - size.y) / 2)),
                                        ImGui::GetColorU32(ImGuiCol_Text), caption.c_str());
  } else if (row.maximum == setting_unbounded) {
    float f = float(*value);
    menu_shift_click_edits(w);
    // Equal limits of 0 and 0 mean no limits to DragFloat, so the floor of 0 is applied here.
    if (ImGui::DragFloat("##number", &f, 1.0f, 0.0f, 0.0f, "%.0f")) *value = std::max(0, int(std::lround(f)));
  } else {
    float f = float(*value);
    menu_shift_click_edits(w);
    if (ImGui::SliderFloat("##slider", &f, float(row.minimum), float(row.maximum), "%.0f"))
      *value = int(std::lround(f));
  }
}

void menu_float_editor(const setting_entry& row, float* value, float w) {
  ImGui::SetNextItemWidth(w);
  menu_shift_click_edits(w);
  if (row.maximum == setting_unbounded) {
    // The minimum is enforced only on a change, as the drag itself has no limits.
    if (ImGui::DragFloat("##number", value, 0.1f, 0.0f, 0.0f, "%.2f")) *value = std::max(*value, float(row.minimum));
  } else {
    ImGui::SliderFloat("##slider", value, float(row.minimum), float(row.maximum), "%.2f");
  }
}

void menu_text_editor(const setting_entry& row, char* value, float w) {
  ImGui::SetNextItemWidth(w);
  // The extra byte is for the terminating null, which InputText counts in the buffer size. A row's
  // maximum is therefore in characters, and the buffer behind `value` must hold one more.
  const size_t size = size_t(std::clamp(row.maximum, 0, settings_name_max)) + 1;
  ImGui::InputText("##text", value, size);
}

void menu_setting_row(const setting_entry& row) {
  // Rows reuse widget ids such as "label" and "##slider"; the address of the edited value tells
  // them apart.
  std::visit([](auto* p) { ImGui::PushID(static_cast<const void*>(p)); }, row.value);
  const row_widths r = menu_row();
  const float start = ImGui::GetCursorPosX(), sp = ImGui::GetStyle().ItemSpacing.x;
  menu_button("label", row.label.c_str(), r.label, MENU_NO_FRAME | MENU_NO_INTERACT);
  ImGui::SameLine();
  // The pointer type held by the row picks the editor; `minimum`, `maximum` and the choices then
  // refine it.
  if (int* const* i = std::get_if<int*>(&row.value)) menu_int_editor(row, *i, r.editor);
  else if (float* const* f = std::get_if<float*>(&row.value)) menu_float_editor(row, *f, r.editor);
  else if (char* const* t = std::get_if<char*>(&row.value)) menu_text_editor(row, *t, r.editor);
  // Takes the rectangle of the last item, so it has to come before the help button is submitted.
  menu_record("editor", row.label.c_str());
  if (!row.help.empty()) {
    ImGui::SameLine(start + r.label + sp + r.editor + sp);  // the help column, whatever the editor's width
    menu_help_button(row.help.c_str(), r.help);
  }
  ImGui::PopID();
}

void menu_content_begin() {
  // A size of 0 by 0 fills what is left of the window. EndChild is due whatever BeginChild
  // returns, so the result is not needed.
  ImGui::BeginChild("Content", ImVec2(0, 0), true);
}

void menu_content_end() { ImGui::EndChild(); }

// Set by "Apply changes"; the line saying so shows until the next edit.
bool settings_applied = false;

// The Apply row, and under it what the last apply did while nothing was changed since.
void settings_apply_row() {
  const row_widths r = menu_row();
  // Read before the button, so in the frame of the click it is still true; `settings_applied` is
  // therefore tested first below. From the next frame on both copies are equal and the message
  // stays until an edit.
  const bool edited = settings_unapplied();
  if (edited) settings_applied = false;
  // Empty space as wide as a label, which puts the button in the editor column.
  ImGui::Dummy(ImVec2(r.label, ImGui::GetFrameHeight()));
  ImGui::SameLine();
  if (menu_button("apply", "Apply changes", r.editor, MENU_CENTRE)) {
    settings_apply();
    settings_applied = true;
  }
  if (settings_applied) {
    ImGui::PushStyleColor(ImGuiCol_Text, menu_green);
    menu_button("applied", "Settings applied and saved", ImGui::GetContentRegionAvail().x, MENU_RIGHT | MENU_NO_FRAME | MENU_NO_INTERACT);
    ImGui::PopStyleColor();
  } else if (edited) {
    menu_button("unapplied", "Changed, not applied yet", ImGui::GetContentRegionAvail().x, MENU_RIGHT | MENU_NO_FRAME | MENU_NO_INTERACT);
  }
}

// The screen a tab click wants to leave the settings for while edits are not applied, or none.
hud* settings_leaving_for = nullptr;

// Asked when leaving with unapplied edits: apply them, drop them, or stay.
void settings_leave_window(float s) {
  if (!settings_leaving_for) return;
  const float w = std::round(360 * s), h = std::round(100 * s);
  ImGui::SetNextWindowPos(ImVec2(std::floor((float(settings.xres) - w) / 2), std::floor((float(settings.yres) - h) / 2)));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  // Repeated each frame so that the question stays in front of the main window.
  ImGui::SetNextWindowFocus();
  ImGui::Begin("Unapplied changes", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  menu_button("leave_question", "Apply the changed settings before leaving?", ImGui::GetContentRegionAvail().x,
              MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
  const float sp = ImGui::GetStyle().ItemSpacing.x, third = std::floor((ImGui::GetContentRegionAvail().x - 2 * sp) / 3);
  // Kept in a local because the buttons clear `settings_leaving_for` before they switch, which
  // closes the question first.
  hud* const next = settings_leaving_for;
  if (menu_button("leave_apply", "Apply", std::max(1.0f, third), MENU_CENTRE)) {
    settings_leaving_for = nullptr;
    settings_apply();
    menu_switch(next);
  }
  ImGui::SameLine();
  // Nothing is copied back here: the edits stay in `settings_edit` until settings_init overwrites
  // it.
  if (menu_button("leave_discard", "Discard", std::max(1.0f, third), MENU_CENTRE)) {
    settings_leaving_for = nullptr;
    menu_switch(next);
  }
  ImGui::SameLine();
  if (menu_button("leave_stay", "Stay", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE))
    settings_leaving_for = nullptr;
  ImGui::End();
}

void settings_render(ui_kit*, float, float scale_y) {
  menu_background();
  menu_begin_main(MENU_TAB_SETTINGS, "");
  menu_content_begin();
  if (menu_header("All settings")) {
    for (const setting_entry& row : settings_table) menu_setting_row(row);
    settings_apply_row();
  }
  if (menu_header("Help")) ImGui::TextWrapped("%s", menu_help_text);
  menu_content_end();
  menu_end_main();
  // A tab click is handled inside menu_begin_main, so the question already appears in the same
  // frame. It is a window of its own and has to wait until the main one has ended.
  settings_leave_window(scale_y);
}

// Without a key_name hook the caption is the bare key number. Names are cut to 31 bytes.
std::string menu_key_caption(int key) {
  std::string name = menu_window_hooks.key_name ? menu_window_hooks.key_name(key) : std::to_string(key);
  if (name.size() > 31) name.resize(31);
  return name;
}

void controls_row(control& c) {
  ImGui::PushID(c.display_name.c_str());
  // Zero when the key is already the default; the button is then left out and the editor takes its
  // room.
  const float reset_w = c.key != c.default_key ? std::floor(1.5f * float(ui_text_width("Reset", 0))) : 0.0f;
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  const row_widths r = menu_row(reset_w > 0 ? reset_w + sp : 0.0f);
  menu_button("label", c.display_name.c_str(), r.label, MENU_NO_FRAME | MENU_NO_INTERACT);
  ImGui::SameLine();
  if (reset_w > 0) {
    if (menu_button("reset", "Reset", reset_w, MENU_CENTRE)) {
      c.key = c.default_key;
      // Bindings have no apply step, so a reset is written to the file straight away.
      config_save(menu_config_path);
    }
    ImGui::SameLine();
  }
  const std::string caption = rebind_control == &c ? "Press a key... (Esc cancels)" : menu_key_caption(c.key);
  if (rebind_control == &c) ImGui::PushStyleColor(ImGuiCol_Text, menu_red);
  const bool clicked = menu_button("key", caption.c_str(), r.editor, MENU_CENTRE);
  if (rebind_control == &c) ImGui::PopStyleColor();
  // Handled after the pop, because the push and the pop both test `rebind_control` and must see
  // the same value. A second click on the waiting control cancels the wait.
  if (clicked) rebind_control = rebind_control == &c ? nullptr : &c;
  ImGui::SameLine();
  ImGui::PushID(c.config_name.c_str());
  menu_help_button(c.config_name.c_str(), r.help);
  ImGui::PopID();
  ImGui::PopID();
}

// Asked when the pressed key already works another control where this one works: swap the keys,
// keep the key on both, or leave the binding as it was.
void controls_conflict_window(float s) {
  if (!rebind_conflict) return;
  // Refers to the control itself, not to the pending record, so it does not depend on
  // `rebind_conflict` staying set.
  control& c = *rebind_conflict->binding;
  const int key = rebind_conflict->key;
  std::string others;
  // Yields a list such as "Jump, Fire", with no comma before the first name.
  for (const control* other : controls_conflicts(c, key)) others += (others.empty() ? "" : ", ") + other->display_name;
  const std::string question = menu_key_caption(key) + " is already bound to " + others + ".";
  const float w = std::round(420 * s), h = std::round(110 * s);
  ImGui::SetNextWindowPos(ImVec2(std::floor((float(settings.xres) - w) / 2), std::floor((float(settings.yres) - h) / 2)));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::SetNextWindowFocus();
  ImGui::Begin("Key already bound", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings);
  menu_button("conflict", question.c_str(), ImGui::GetContentRegionAvail().x, MENU_CENTRE | MENU_NO_FRAME | MENU_NO_INTERACT);
  const float sp = ImGui::GetStyle().ItemSpacing.x, third = std::floor((ImGui::GetContentRegionAvail().x - 2 * sp) / 3);
  if (menu_button("conflict_swap", "Swap keys", std::max(1.0f, third), MENU_CENTRE)) controls_resolve_conflict(CONTROLS_SWAP);
  ImGui::SameLine();
  if (menu_button("conflict_both", "Bind both", std::max(1.0f, third), MENU_CENTRE)) controls_resolve_conflict(CONTROLS_BOTH);
  ImGui::SameLine();
  if (menu_button("conflict_cancel", "Cancel", std::max(1.0f, ImGui::GetContentRegionAvail().x), MENU_CENTRE))
    controls_resolve_conflict(CONTROLS_CANCEL);
  ImGui::End();
}

void controls_render(ui_kit*, float, float scale_y) {
  menu_background();
  menu_begin_main(MENU_TAB_CONTROLS, "");
  menu_content_begin();
  const std::string* section = nullptr;
  bool open = false;
  for (control& c : control_table) {
    if (c.display_name.empty()) continue;
    // A header is drawn whenever the section differs from that of the last listed control, so the
    // controls of one section must stand together in the table or its header would appear twice.
    if (!section || *section != c.section) {
      section = &c.section;
      open = menu_header(c.section.c_str());
    }
    if (open) controls_row(c);
  }
  menu_content_end();
  menu_end_main();
  controls_conflict_window(scale_y);
}

// Starts the screen from the settings in force, which also drops edits left over from an earlier
// visit.
void settings_init() {
  settings_edit = settings;
  settings_applied = false;
  settings_leaving_for = nullptr;
}

// Forgets a half-finished rebind, so a key pressed later cannot land on a control chosen before.
void controls_init() {
  rebind_control = nullptr;
  rebind_conflict.reset();
}

}  // namespace

// Only the controls screen gets a key handler here, since text and numbers in the settings go
// through ImGui widgets.
void menu_init() {
  hud_settings.init = settings_init;
  hud_settings.render_2d = settings_render;
  hud_settings.ui_icon = menu_ui_icon;
  hud_settings.render_world = 0;
  hud_controls.init = controls_init;
  hud_controls.render_2d = controls_render;
  hud_controls.keyboard = controls_menu_keyboard;
  hud_controls.ui_icon = menu_ui_icon;
  hud_controls.render_world = 0;
}

void menu_background() {
  const float now = game_clock_now();
  const float w = float(settings.xres), h = float(settings.yres);
  draw_colour(0.5f, 0.5f, 0.5f);
  // Adding the clock to both texture coordinates makes the pattern drift diagonally, by one whole
  // texture per 32 units of time. Dividing by 512 keeps its scale fixed: a screen 1024 wide shows
  // it twice across.
  draw_textured_rect(textures.ui_bg, 0, h, w, h, now / 32, now / 32, w / 512, h / 512);
  draw_colour(1, 1, 1);
}

void menu_begin_main(int tab, const char* info) {
  // Clearing here, before the first button of the frame, keeps the list to a single frame.
  if (menu_record_items) menu_items.clear();
  // An eighth of the width on the left and three quarters for the window centre it: at 800 pixels
  // it starts at 100 and is 600 wide.
  ImGui::SetNextWindowPos(ImVec2(float(settings.xres / 8), 0));
  ImGui::SetNextWindowSize(ImVec2(float(int(0.75 * settings.xres)), float(settings.yres)));
  ImGui::Begin("Main", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
  struct tab_cell {
    const char* label;
    hud* target;
  };
  const tab_cell tabs[] = {
      {"Servers", &hud_serverlist}, {"Demos", &hud_demos}, {"Settings", &hud_settings}, {"Controls", &hud_controls}};
  // Matched to `tabs` by index, so both lists need the same order and length.
  const int tab_of[] = {MENU_TAB_SERVERS, MENU_TAB_DEMOS, MENU_TAB_SETTINGS, MENU_TAB_CONTROLS};
  for (int i = 0; i < int(std::size(tabs)); i++) {
    const float w = std::floor(1.5f * float(ui_text_width(tabs[i].label, 0)));
    if (tab_of[i] == tab) {
      ImGui::PushStyleColor(ImGuiCol_Text, menu_yellow);
      // The open screen's tab takes no clicks, so it cannot switch to itself.
      menu_button(tabs[i].label, tabs[i].label, w, MENU_CENTRE | MENU_NO_INTERACT);
      ImGui::PopStyleColor();
    } else if (menu_button(tabs[i].label, tabs[i].label, w, MENU_CENTRE)) {
      menu_leave_for(tabs[i].target);
    }
    ImGui::SameLine();
  }
  // The last SameLine of the loop leaves the cursor on the tab row, and the info text takes the
  // rest of it.
  menu_button("info", info, ImGui::GetContentRegionAvail().x, MENU_RIGHT | MENU_NO_INTERACT);
}

void menu_end_main() { ImGui::End(); }

// Must directly follow the item it describes, as ImGui only knows the rectangle of the last one.
// Drawing into the draw list in between does no harm, since that submits no item.
void menu_record(const char* id, const char* text) {
  if (!menu_record_items) return;
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  menu_items.push_back(menu_item{id, text ? text : "", a.x, a.y, b.x, b.y});
}

float menu_text_width(const char* text) { return float(ui_text_width(text, 0)); }

void menu_switch(hud* next) {
  ImGuiContext* current = ImGui::GetCurrentContext();
  hud_change(next);
  // The switch happens in the middle of a frame, and the caller still has widgets to submit and
  // windows to end. Those calls must reach the context in which the frame began, so it is made
  // current again.
  if (current && next->ui_context && next->ui_context->context != current) ImGui::SetCurrentContext(current);
}

void menu_leave_for(hud* next) {
  // Unapplied settings are asked about first (settings_leave_window).
  if (hud_active == &hud_settings && settings_unapplied()) settings_leaving_for = next;
  else menu_switch(next);
}

// Compares whole values, so an edit that is set back by hand no longer counts as unapplied.
bool settings_unapplied() { return !(settings_edit == settings); }

void settings_apply() {
  // Copied before the hook runs, so that code reading `settings` from there finds the new values.
  settings = settings_edit;
  if (menu_window_hooks.apply_settings) menu_window_hooks.apply_settings();
  if (sound_enabled) sound_set_volume(settings.volume);
  config_save(menu_config_path);
}

void controls_menu_keyboard(int, int action, int, int key) {
  // The press decides: its release (and a held key's repeats) must not answer again.
  if (action != GLFW_PRESS) return;
  // While the question is open, Escape answers it with cancel and other keys are swallowed.
  if (rebind_conflict) {
    if (key == GLFW_KEY_ESCAPE) controls_resolve_conflict(CONTROLS_CANCEL);
    return;
  }
  if (!rebind_control) return;
  control& c = *rebind_control;
  // Cleared before the key is looked at, so Escape, a conflict and a plain binding all end the
  // wait.
  rebind_control = nullptr;
  if (key == GLFW_KEY_ESCAPE) return;  // cancels: the binding stays
  if (!controls_conflicts(c, key).empty()) {
    rebind_conflict = controls_pending{&c, key};
    return;
  }
  c.key = key;
  config_save(menu_config_path);
}

void controls_resolve_conflict(int choice) {
  if (!rebind_conflict) return;
  control& binding = *rebind_conflict->binding;
  const int key = rebind_conflict->key;
  // The key and the control were taken out above, because this empties the record. Once it is
  // empty, a second answer in the same frame returns at the top.
  rebind_conflict = std::nullopt;
  if (choice == CONTROLS_CANCEL) return;
  if (choice == CONTROLS_SWAP) controls_swap(binding, key);
  else binding.key = key;
  config_save(menu_config_path);
}

texture* menu_ui_icon(int icon, std::uint8_t*) {
  switch (icon) {
    case UI_ICON_CHECK: return &textures.ui_box_check;
    case UI_ICON_COLLAPSED: return &textures.ui_collapsed;
    case UI_ICON_EXPANDED: return &textures.ui_expanded;
    // A null result means there is no texture here for that icon.
    default: return nullptr;
  }
}

bool menu_header(const char* label) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID(label);
  // Open until the first click; after that the state is kept in the window's storage under the
  // label's id, so two headers with the same label in one id scope would fold together.
  bool open = storage->GetBool(id, true);
  const float w = ImGui::GetContentRegionAvail().x, h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos(), end(at.x + w, at.y + h);
  if (ImGui::InvisibleButton(label, ImVec2(w, h))) {
    open = !open;
    storage->SetBool(id, open);
  }
  menu_record("header", label);
  const ImGuiCol fill = ImGui::IsItemActive()    ? ImGuiCol_HeaderActive
                        : ImGui::IsItemHovered() ? ImGuiCol_HeaderHovered
                                                 : ImGuiCol_Header;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, end, ImGui::GetColorU32(fill));
  ui_draw_icon(open ? UI_ICON_EXPANDED : UI_ICON_COLLAPSED, at, ImVec2(at.x + h, end.y), ImGui::GetColorU32(ImGuiCol_Text));
  draw->AddText(ImVec2(at.x + h + ImGui::GetStyle().ItemInnerSpacing.x, at.y + ImGui::GetStyle().FramePadding.y),
                ImGui::GetColorU32(ImGuiCol_Text), label);
  return open;
}

bool menu_button(const char* id, const char* text, float w, int options, int icon) {
  const float h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos(), end(at.x + w, at.y + h);
  bool clicked = false, hovered = false, active = false;
  if (options & MENU_NO_INTERACT) {
    // Reserves the same space as a button but never reports a click, which makes it fit for
    // labels.
    ImGui::Dummy(ImVec2(w, h));
  } else {
    // ImGui does not accept a button of zero width, hence the minimum of 1.
    clicked = ImGui::InvisibleButton(id, ImVec2(std::max(w, 1.0f), h));
    hovered = ImGui::IsItemHovered();
    active = ImGui::IsItemActive();
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (!(options & MENU_NO_FRAME)) {
    const ImGuiCol fill = active ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
    draw->AddRectFilled(at, end, ImGui::GetColorU32(fill));
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  float left = at.x + style.FramePadding.x;
  if (icon) {
    ui_draw_icon(icon, at, ImVec2(at.x + h, end.y), ImGui::GetColorU32(ImGuiCol_Text));
    // The icon fills a square as wide as the row is high, and left-aligned text starts after it.
    left = at.x + h;
  }
  if (text && text[0]) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    float x = left;
    // Centring uses the full width and ignores the icon: text 60 wide in a button of 200 starts 70
    // from its left edge.
    if (options & MENU_CENTRE) x = std::floor(at.x + (w - size.x) / 2);
    else if (options & MENU_RIGHT) x = end.x - style.FramePadding.x - size.x;
    const ImVec2 place(x, std::floor(at.y + (h - size.y) / 2));
    // Clipping starts a draw command of its own: only text that does not fit is clipped.
    const bool fits = place.x >= at.x && place.x + size.x <= end.x;
    if (!fits) draw->PushClipRect(at, end, true);
    draw->AddText(place, ImGui::GetColorU32(ImGuiCol_Text), text);
    if (!fits) draw->PopClipRect();
  }
  menu_record(id, text);
  return clicked;
}

void menu_help_button(const char* text, float width) {
  // The ids "?" and "Help" are the same for each help button, so callers push an id of their own
  // around it; otherwise rows would share one popup.
  if (menu_button("?", "?", width, MENU_CENTRE)) ImGui::OpenPopup("Help");
  if (ImGui::BeginPopup("Help", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar)) {
    ImGui::TextUnformatted(text);
    menu_record("help", text);
    ImGui::EndPopup();
  }
}
