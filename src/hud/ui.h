// UI kit bridge: the Dear ImGui contexts of the menu HUDs, the input they get from the program's input layer, their style and font, the game's icons, and the drawing of their command lists in the 2D pass.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UI key bits driven by controls (Enter, Backspace, left Shift).
enum : std::uint8_t {
  UI_KEY_SHIFT = 1,
  UI_KEY_BACKSPACE = 8,
  UI_KEY_RETURN = 16,
};
// UI mouse button bits.
enum : std::uint8_t {
  UI_MOUSE_LEFT = 1,
  UI_MOUSE_RIGHT = 2,
  UI_MOUSE_MIDDLE = 4,
};

// Icon ids: the kit's own (no HUD supplies a texture for them, so they draw nothing) and
// the program's; 32 and up are news pictures, 63 the unknown country, 64 + k country k.
enum : int {
  UI_ICON_CLOSE = 1,
  UI_ICON_CHECK = 2,
  UI_ICON_COLLAPSED = 3,
  UI_ICON_EXPANDED = 4,
  UI_ICON_JOIN = 16,
  UI_ICON_WAIT = 17,
  UI_ICON_NEWS = 32,
  UI_ICON_UNKNOWN_COUNTRY = 63,
  UI_ICON_COUNTRY = 64,
};

// Typed text taken per frame (more is dropped).
inline constexpr int ui_text_input_limit = 1024;

// One UI context: the kit's own state and the input gathered since the last frame.
struct ui_kit {
  ImGuiContext* context = nullptr;
  int mouse_x = 0, mouse_y = 0;             // window coordinates, y down
  std::uint8_t mouse_down = 0, mouse_pressed = 0;  // UI_MOUSE_* bits
  std::uint8_t key_down = 0, key_pressed = 0;      // UI_KEY_* bits
  int scroll_x = 0, scroll_y = 0;           // pixels, positive down (−50 per wheel step up)
  std::string text;                         // typed bytes not yet given to the kit
  double last_frame = 0;                    // window clock of the last begun frame
  int frames = 0;                           // frames begun since the last reset
  bool in_frame = false;                    // between ui_begin and ui_end
};

// Makes a context that lives as long as the program; the HUDs hold it in their record.
ui_kit* ui_create();

// Start-up: one context each for the server browser, the settings and the controls menus.
void ui_init();

// The end: destroys every context (the HUDs let go of theirs) and the shared font atlas's texture.
void ui_shutdown();

// Clears a context to a fresh state with the program's style (run by hud_change).
void ui_reset(ui_kit* ui);

// True while a text field of the context has the keyboard (its caret blinks).
bool ui_text_focus(const ui_kit* ui);

// Input from the program's input layer.
void ui_input_mouse_move(ui_kit* ui, int x, int y);
void ui_input_mouse_down(ui_kit* ui, int x, int y, std::uint8_t button);
void ui_input_mouse_up(ui_kit* ui, int x, int y, std::uint8_t button);
void ui_input_scroll(ui_kit* ui, int dx, int dy);
void ui_input_key_down(ui_kit* ui, std::uint8_t key);
void ui_input_key_up(ui_kit* ui, std::uint8_t key);
void ui_input_text(ui_kit* ui, std::string_view text);

// UI mouse button bit of a program button number (0 left, 1 middle, 2 right).
std::uint8_t ui_mouse_bit(int button);

// Text height of the kit: round(yres / 600 × 16).
int ui_text_height();
// Text width in the game's font 0 at the text height: ceil(font_width); a positive `length`
// measures only that many bytes.
int ui_text_width(std::string_view text, int length);

// Begins a frame: the style's sizes fitted to the window height (scale_y = yres / 600),
// the font at the text height, the gathered input handed over.
void ui_begin(ui_kit* ui, float scale_y);
// Ends the frame and draws its command list (2D pass: blending and scissor on, then off).
void ui_end(ui_kit* ui);

// Where and how an icon is drawn inside a rectangle (y down): texture, placed rectangle,
// texture coordinates. None when no texture serves the id.
struct ui_icon_draw {
  unsigned int texture = 0;
  float x = 0, y = 0, w = 0, h = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
std::optional<ui_icon_draw> ui_icon_place(int icon, float x, float y, float w, float h);

// Draws icon `icon` into the rectangle of the current window's draw list, tinted by `colour`.
void ui_draw_icon(int icon, ImVec2 min, ImVec2 max, ImU32 colour = IM_COL32_WHITE);
// An item of size w × h showing the icon.
void ui_icon(int icon, float w, float h);
// A button of size w × h with the icon (and an optional label after it); true when clicked.
bool ui_icon_button(const char* id, int icon, float w, float h, const char* label = nullptr);
