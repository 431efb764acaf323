/*
 * Keeps a Dear ImGui context for each menu HUD and carries input into it and draw commands out of
 * it. Between frames the ui_input_* calls merely collect state in a ui_kit; ui_begin selects the
 * context, fits font and style to the window, hands the collected input over and starts the frame.
 * Widgets are then declared until ui_end renders and passes the command lists to the 2D pass. The
 * contexts share one font atlas, so a text height change rebuilds it for them together.
 */
#include "hud/ui.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "config/config.h"
#include "hud/hud.h"
#include "render/draw.h"
#include "render/draw_list.h"
#include "render/font.h"
#include "render/stats.h"
#include "render/texture.h"


namespace {

// Indices into the kit's key table for the keys the input layer drives.
constexpr int ui_key_index_return = 30;
constexpr int ui_key_index_backspace = 31;

// Flag atlas cells, in texture units, 14 to a row.
constexpr float ui_flag_cell_w = 0.0703125f, ui_flag_cell_h = 0.046875f;
constexpr int ui_flags_per_row = 14;
// At 0.046875 a row, 0.9375 is the top of row 20, so rows 0 to 19 hold 280 country cells.
constexpr float ui_flag_unknown_v = 0.9375f;

// A context is destroyed with its record, at the end or, in a program that never reaches it, with
// the static destructors (which run before the leak check of a sanitizer build).
struct ui_kit_delete {
  void operator()(ui_kit* ui) const {
    // DestroyContext takes null to mean the current context, so without this test an empty record
    // could destroy another HUD's context.
    if (ui->context) ImGui::DestroyContext(ui->context);
    std::default_delete<ui_kit>{}(ui);
  }
};
// HUDs hold raw ui_kit pointers; owning each record through a pointer keeps those addresses valid
// when the vector grows.
std::vector<std::unique_ptr<ui_kit, ui_kit_delete>> ui_contexts;

// One font atlas for every context, made from the game's font 0 at the text height.
struct ui_font_atlas {
  ImFontAtlas atlas;
  int size = 0;
  unsigned int texture = 0;
};
ui_font_atlas& ui_fonts() {
  static ui_font_atlas fonts;
  return fonts;
}

// Rebuilds the shared atlas when the size changes, and must run before NewFrame, which needs a
// built atlas. The size is recorded even when the built-in fallback font is used, so the fallback
// isn't rebuilt every frame.
void ui_build_font(int size) {
  ui_font_atlas& f = ui_fonts();
  if (f.size == size && f.atlas.IsBuilt()) return;
  f.atlas.Clear();
  const std::vector<std::uint8_t>& face = font_face(0);
  if (!face.empty()) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the atlas takes a copy; the bytes stay the font module's
    config.OversampleH = 1;
    config.PixelSnapH = true;
    // Latin-1 and the ellipsis the screens end a running action with ("Connecting to …").
    static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2026, 0x2026, 0};
    // The atlas keeps this pointer rather than a copy and reads it when it builds, so the array
    // has to be static.
    config.GlyphRanges = ranges;
    f.atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.data()), int(face.size()), float(size), &config);
  } else {
    f.atlas.AddFontDefault();
  }
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // This call also builds the atlas, so the fonts must have been added before it.
  f.atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  f.texture = draw_list_alpha_texture(f.texture, width, height, pixels);
  f.atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(f.texture)));
  f.size = size;
}

ImVec4 ui_colour(int r, int g, int b, int a) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

void ui_set_style(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  style.Colors[ImGuiCol_Text] = ui_colour(230, 230, 230, 255);
  style.Colors[ImGuiCol_WindowBg] = ui_colour(10, 10, 10, 192);
  style.Colors[ImGuiCol_ChildBg] = ui_colour(10, 10, 10, 192);
  style.Colors[ImGuiCol_ButtonHovered] = ui_colour(95, 95, 70, 255);
  style.Colors[ImGuiCol_ScrollbarGrab] = ui_colour(128, 128, 128, 255);
  style.WindowRounding = style.ChildRounding = style.FrameRounding = style.PopupRounding = 0;
  style.ScrollbarRounding = style.GrabRounding = style.TabRounding = 0;
}

// The kit's sizes follow the window height every frame.
void ui_fit_style(ImGuiStyle& style, float scale_y) {
  // Sizes are cut to whole pixels. At 1200 lines scale_y is 2, giving padding 15, spacing 12 and a
  // vertical frame padding of 7.
  const float padding = float(int(10 * scale_y - 5)), spacing = float(int(8 * scale_y - 4));
  style.WindowPadding = ImVec2(padding, padding);
  style.FramePadding = ImVec2(padding, std::max(1.0f, float(int(padding / 2))));
  style.ItemSpacing = ImVec2(spacing, spacing);
  style.ItemInnerSpacing = ImVec2(spacing, spacing);
  style.ScrollbarSize = float(int(12 * scale_y));
  style.GrabMinSize = float(int(8 * scale_y));
}

// Expects a record without a live context, since the pointer is overwritten. The new context is
// left current, because GetIO and GetStyle act on the current one.
void ui_make_context(ui_kit* ui) {
  ui->context = ImGui::CreateContext(&ui_fonts().atlas);
  ImGui::SetCurrentContext(ui->context);
  ImGuiIO& io = ImGui::GetIO();
  // Null file names stop ImGui from writing window state and logs to disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.KeyMap[ImGuiKey_Enter] = ui_key_index_return;
  // The input layer has a single return bit, so both Enter keys of the kit read the same slot.
  io.KeyMap[ImGuiKey_KeyPadEnter] = ui_key_index_return;
  io.KeyMap[ImGuiKey_Backspace] = ui_key_index_backspace;
  // Repeats come from the window system, one press each (see ui_hand_over_input).
  io.KeyRepeatDelay = 1e9f;
  ui_set_style(ImGui::GetStyle());
}

void ui_hand_over_input(ui_kit* ui, ImGuiIO& io) {
  io.MousePos = ImVec2(float(ui->mouse_x), float(ui->mouse_y));
  // Joining held and newly pressed bits lets a click that was pressed and released between two
  // frames still show as down for one frame.
  const std::uint8_t mouse = ui->mouse_down | ui->mouse_pressed;
  io.MouseDown[0] = mouse & UI_MOUSE_LEFT;
  io.MouseDown[1] = mouse & UI_MOUSE_RIGHT;
  io.MouseDown[2] = mouse & UI_MOUSE_MIDDLE;
  // One wheel step up arrives as -50 and becomes +1, the kit's unit for scrolling up.
  io.MouseWheel = -float(ui->scroll_y) / 50.0f;
  io.MouseWheelH = -float(ui->scroll_x) / 50.0f;
  const std::uint8_t keys = ui->key_down | ui->key_pressed;
  for (const auto& [bit, index] : {std::pair{UI_KEY_RETURN, ui_key_index_return},
                                  std::pair{UI_KEY_BACKSPACE, ui_key_index_backspace}}) {
    // A key pressed again while held (a repeat) starts over, so the kit sees one press per repeat.
    if ((ui->key_pressed & bit) && io.KeysDown[index]) io.KeysDownDuration[index] = -1.0f;
    io.KeysDown[index] = keys & bit;
  }
  io.KeyShift = keys & UI_KEY_SHIFT;
  // Each byte is passed as one code point, so 0xE9 becomes U+00E9, within the atlas's Latin-1
  // range. The unsigned type keeps bytes above 127 from turning negative.
  for (unsigned char c : ui->text) io.AddInputCharacter(c);
  // What happened since the last frame is used up here; the held bits and the mouse position stay
  // until the input layer changes them.
  ui->mouse_pressed = ui->key_pressed = 0;
  ui->scroll_x = ui->scroll_y = 0;
  ui->text.clear();
}

void ui_draw_list(const ImDrawList& list) {
  const ImDrawVert* vertices = list.VtxBuffer.Data;
  // The addresses of the first vertex's fields, with the vertex size as stride, describe the whole
  // interleaved buffer.
  draw_list_use({&vertices->pos, &vertices->uv, &vertices->col, int(sizeof(ImDrawVert))});
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback || cmd.ElemCount == 0) continue;
    const ImVec4 clip = cmd.ClipRect;
    if (clip.z <= clip.x || clip.w <= clip.y) continue;
    // The texture id is the texture name that ui_texture_id or ui_build_font widened to pointer
    // size, so it is narrowed back. The last argument tells whether indices are 16 bits wide.
    draw_list_command(clip.x, clip.y, clip.z, clip.w, unsigned(reinterpret_cast<std::intptr_t>(cmd.GetTexID())),
                      cmd.ElemCount, list.IdxBuffer.Data + cmd.IdxOffset, sizeof(ImDrawIdx) == 2);
    render_stats.ui_draw_calls++;
  }
}

// The command lists in the 2D pass: the kit's y-down coordinates flipped onto the pass's y-up ones.
void ui_draw(const ImDrawData& data) {
  const draw_list_saved saved = draw_list_begin(settings.yres);
  for (int i = 0; i < data.CmdListsCount; i++) ui_draw_list(*data.CmdLists[i]);
  draw_list_end(saved);
}

ImTextureID ui_texture_id(unsigned int name) { return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(name)); }

}  // namespace

ui_kit* ui_create() {
  ui_contexts.push_back(std::unique_ptr<ui_kit, ui_kit_delete>(std::make_unique<ui_kit>().release()));
  ui_kit* ui = ui_contexts.back().get();
  ui_make_context(ui);
  return ui;
}

void ui_init() {
  hud_serverlist.ui_context = ui_create();
  hud_controls.ui_context = ui_create();
  hud_settings.ui_context = ui_create();
  hud_demos.ui_context = ui_create();
}

// The HUD pointers are cleared before the records they point to are destroyed, and the contexts go
// before the atlas they share. Size 0 makes a later ui_begin build the font again.
void ui_shutdown() {
  for (hud* h : {&hud_serverlist, &hud_controls, &hud_settings, &hud_demos, &hud_ingame}) h->ui_context = nullptr;
  ui_contexts.clear();
  ui_font_atlas& f = ui_fonts();
  f.atlas.Clear();
  draw_list_release_texture(f.texture);
  f.texture = 0;
  f.size = 0;
}

// The record is refilled in place, so pointers to it stay valid while gathered input, held bits
// and the frame count are dropped. Called during a frame, it also clears in_frame, which makes the
// matching ui_end do nothing.
void ui_reset(ui_kit* ui) {
  if (ui->context) ImGui::DestroyContext(ui->context);
  *ui = ui_kit{};
  ui_make_context(ui);
}

// May be asked while another context is in use, so the current one is put back afterwards. A
// missing kit or context counts as no focus.
bool ui_text_focus(const ui_kit* ui) {
  if (!ui || !ui->context) return false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ui->context);
  const bool focus = ImGui::GetIO().WantTextInput;
  ImGui::SetCurrentContext(previous);
  return focus;
}

void ui_input_mouse_move(ui_kit* ui, int x, int y) {
  ui->mouse_x = x;
  ui->mouse_y = y;
}

// The held bit lasts until the release, the pressed bit until the next ui_begin, so a quick click
// isn't lost.
void ui_input_mouse_down(ui_kit* ui, int x, int y, std::uint8_t button) {
  ui_input_mouse_move(ui, x, y);
  ui->mouse_down |= button;
  ui->mouse_pressed |= button;
}

void ui_input_mouse_up(ui_kit* ui, int x, int y, std::uint8_t button) {
  ui_input_mouse_move(ui, x, y);
  ui->mouse_down &= std::uint8_t(~button);
}

void ui_input_scroll(ui_kit* ui, int dx, int dy) {
  ui->scroll_x += dx;
  ui->scroll_y += dy;
}

// A key repeat comes through here too: it sets the pressed bit again while the key is held, which
// ui_hand_over_input turns into a new press.
void ui_input_key_down(ui_kit* ui, std::uint8_t key) {
  ui->key_down |= key;
  ui->key_pressed |= key;
}

void ui_input_key_up(ui_kit* ui, std::uint8_t key) { ui->key_down &= std::uint8_t(~key); }

void ui_input_text(ui_kit* ui, std::string_view text) {
  // The size is capped before subtracting so that the unsigned result can't wrap. With 1020 bytes
  // waiting, 4 more are taken.
  const size_t room = size_t(ui_text_input_limit) - std::min(ui->text.size(), size_t(ui_text_input_limit));
  ui->text.append(text.substr(0, room));
}

std::uint8_t ui_mouse_bit(int button) {
  if (button == 2) return UI_MOUSE_RIGHT;
  if (button == 1) return UI_MOUSE_MIDDLE;
  return UI_MOUSE_LEFT;
}

// For example, 1080 lines give 28.8, rounded to 29.
int ui_text_height() { return int(std::lround(double(settings.yres) / 600.0 * 16.0)); }

int ui_text_width(std::string_view text, int length) {
  if (length > 0) text = text.substr(0, size_t(length));
  // font_width measures in the globally selected font, so font 0 is chosen for the call and the
  // caller's choice restored.
  const int saved = font_type;
  font_type = 0;
  const float width = font_width(text, float(ui_text_height()));
  font_type = saved;
  return int(std::ceil(width));
}

void ui_begin(ui_kit* ui, float scale_y) {
  ImGui::SetCurrentContext(ui->context);
  ui_build_font(std::max(1, ui_text_height()));
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(settings.xres), float(settings.yres));
  const double now = glfwGetTime();
  // The first frame after a reset, or a clock that hasn't advanced, counts as 1/60 second. The
  // floor on the next line keeps the step positive, as ImGui requires.
  io.DeltaTime = ui->frames > 0 && now > ui->last_frame ? float(now - ui->last_frame) : 1.0f / 60.0f;
  io.DeltaTime = std::max(io.DeltaTime, 1e-4f);
  ui->last_frame = now;
  ui->frames++;
  ui_fit_style(ImGui::GetStyle(), scale_y);
  ui_hand_over_input(ui, io);
  ImGui::NewFrame();
  ui->in_frame = true;
}

void ui_end(ui_kit* ui) {
  // A HUD that made itself active again during its frame has a fresh context with no frame begun.
  if (!ui->in_frame) return;
  ui->in_frame = false;
  // Resetting another HUD's kit during the frame leaves that kit's context current, so this one is
  // selected again before rendering.
  ImGui::SetCurrentContext(ui->context);
  ImGui::Render();
  if (const ImDrawData* data = ImGui::GetDrawData()) ui_draw(*data);
}

std::optional<ui_icon_draw> ui_icon_place(int icon, float x, float y, float w, float h) {
  // Flags and square icons use the shorter side and sit at the rectangle's left edge.
  const float s = std::min(w, h);
  if (icon >= UI_ICON_UNKNOWN_COUNTRY) {
    if (!textures.ui_flags.name) return std::nullopt;
    float u = 0, v = ui_flag_unknown_v;
    if (icon > UI_ICON_UNKNOWN_COUNTRY) {
      // Icon 79 is k = 15: row 1, column 1, so u = 0.0703125 and v = 0.046875. From k = 280 on,
      // the row reaches the unknown cell's and that cell is kept.
      const int k = icon - UI_ICON_COUNTRY;
      const float row_v = float(k / ui_flags_per_row) * ui_flag_cell_h;
      // Only the rows above the unknown cell hold countries.
      if (row_v < ui_flag_unknown_v) {
        u = float(k % ui_flags_per_row) * ui_flag_cell_w;
        v = row_v;
      }
    }
    // Flags are drawn two thirds as high as wide, with a sixth of the side left above. A side of
    // 48 gives a picture about 32 high, placed 8 down.
    return ui_icon_draw{textures.ui_flags.name, x, y + 0.167f * s, s, 0.667f * s, u, v, u + ui_flag_cell_w,
                        v + ui_flag_cell_h};
  }
  if (!hud_active || !hud_active->ui_icon) return std::nullopt;
  std::uint8_t square = 0;
  const texture* t = hud_active->ui_icon(icon, &square);
  if (!t || !t->name) return std::nullopt;
  return ui_icon_draw{t->name, x, y, square ? s : w, square ? s : h, 0, 0, 1, 1};
}

void ui_draw_icon(int icon, ImVec2 min, ImVec2 max, ImU32 colour) {
  const std::optional<ui_icon_draw> d = ui_icon_place(icon, min.x, min.y, max.x - min.x, max.y - min.y);
  if (!d) return;
  ImGui::GetWindowDrawList()->AddImage(ui_texture_id(d->texture), ImVec2(d->x, d->y), ImVec2(d->x + d->w, d->y + d->h),
                                       ImVec2(d->u0, d->v0), ImVec2(d->u1, d->v1), colour);
}

void ui_icon(int icon, float w, float h) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The space is reserved even when no texture serves the icon, so the layout doesn't shift.
  ImGui::Dummy(ImVec2(w, h));
  ui_draw_icon(icon, at, ImVec2(at.x + w, at.y + h), ImGui::GetColorU32(ImGuiCol_Text));
}

bool ui_icon_button(const char* id, int icon, float w, float h, const char* label) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The position is read before this call, which moves the cursor, and the item tests below refer
  // to this button, so no other item may come between.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  const ImGuiCol fill = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                        : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                 : ImGuiCol_Button;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + w, at.y + h);
  draw->AddRectFilled(at, end, ImGui::GetColorU32(fill));
  ui_draw_icon(icon, at, end, ImGui::GetColorU32(ImGuiCol_Text));
  if (label) {
    // The label starts after the icon's square and isn't clipped to the button, so `w` must leave
    // room for it.
    const float text_x = at.x + std::min(w, h) + ImGui::GetStyle().ItemInnerSpacing.x;
    draw->AddText(ImVec2(text_x, at.y + (h - ImGui::GetFontSize()) / 2), ImGui::GetColorU32(ImGuiCol_Text), label);
  }
  return clicked;
}
