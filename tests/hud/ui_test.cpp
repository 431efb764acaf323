// The UI kit bridge in the program's window: a small window with text, a button, a text box and icons drawn by the real display and read back, driven by the input layer's callbacks (clicks, keys, typed and pasted text, the wheel).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/input.h"
#include "app/window.h"
#include "config/config.h"
#include "config/controls.h"
#include "hud/hud.h"
#include "hud/ui.h"
#include "hud_fixture.h"
#include "render/font.h"
#include "render/texture.h"

namespace {

// What the test window reported in its last frame.
struct window_report {
  int presses = 0;
  int confirmed = 0;
  ImVec2 button_min, button_max;    // the text button, in window coordinates (y down)
  ImVec2 field_min, field_max;      // the text box
  ImVec2 join_min, join_max;        // the join icon button (60 × 20)
  ImVec2 flag_min, flag_max;        // a flag icon item (20 × 14)
  float scroll_y = 0;
  float font_size = 0;
};
window_report report;
char field[64] = "";

texture* test_icons(int icon, std::uint8_t* square) {
  *square = 1;
  return icon == UI_ICON_JOIN ? &textures.ui_join : nullptr;
}

void test_window(ui_kit*, float, float) {
  ImGui::SetNextWindowPos(ImVec2(100, 80));
  ImGui::SetNextWindowSize(ImVec2(360, 300));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
  report.font_size = ImGui::GetFontSize();
  ImGui::TextUnformatted("Hello from the kit");
  if (ImGui::Button("Press me", ImVec2(140, 40))) report.presses++;
  report.button_min = ImGui::GetItemRectMin();
  report.button_max = ImGui::GetItemRectMax();
  ImGui::SetNextItemWidth(200);
  if (ImGui::InputText("##field", field, sizeof field, ImGuiInputTextFlags_EnterReturnsTrue)) report.confirmed++;
  report.field_min = ImGui::GetItemRectMin();
  report.field_max = ImGui::GetItemRectMax();
  ui_icon_button("join", UI_ICON_JOIN, 60, 20);
  report.join_min = ImGui::GetItemRectMin();
  report.join_max = ImGui::GetItemRectMax();
  ui_icon(UI_ICON_COUNTRY + 5, 20, 14);
  report.flag_min = ImGui::GetItemRectMin();
  report.flag_max = ImGui::GetItemRectMax();
  ImGui::BeginChild("lines", ImVec2(0, 60), true);
  for (int i = 0; i < 40; i++) ImGui::Text("line %d", i);
  report.scroll_y = ImGui::GetScrollY();
  ImGui::EndChild();
  ImGui::End();
}

ImVec2 centre(ImVec2 a, ImVec2 b) { return ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2); }

bool near(hud_rgba p, int r, int g, int b, int tolerance = 4) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

class Ui : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_HUD_WINDOW();
    settings_reset();
    controls_create();
    key_state.clear();
    if (!context_) context_ = ui_create();
    hud_.render_2d = test_window;
    hud_.ui_icon = test_icons;
    hud_.ui_context = context_;
    hud_change(&hud_);
    report = {};
    std::memset(field, 0, sizeof field);
    frame();
    frame();
  }
  hud_frame frame() { return hud_draw_frame(0.5f); }
  // Moves the real pointer over window point p; the window system reports the motion.
  void point_at(ImVec2 p) {
    glfwSetCursorPos(window, p.x, p.y);
    input_cursor_callback(window, p.x, p.y);
  }
  void click(ImVec2 p) {
    point_at(p);
    input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    frame();
    input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    frame();
  }
  static void key(int code, int action, int mods = 0) { input_key_callback(window, code, 0, action, mods); }

  static inline ui_kit* context_ = nullptr;
  hud hud_;
};

TEST_F(Ui, TheStyleAndTheFontFollowTheWindowHeight) {
  const ImGuiStyle& style = ImGui::GetStyle();
  auto rgba = [](ImVec4 c) { return std::array<int, 4>{int(c.x * 255 + 0.5f), int(c.y * 255 + 0.5f), int(c.z * 255 + 0.5f), int(c.w * 255 + 0.5f)}; };
  EXPECT_EQ(rgba(style.Colors[ImGuiCol_WindowBg]), (std::array<int, 4>{10, 10, 10, 192}));
  EXPECT_EQ(rgba(style.Colors[ImGuiCol_ButtonHovered]), (std::array<int, 4>{95, 95, 70, 255}));
  EXPECT_EQ(rgba(style.Colors[ImGuiCol_ScrollbarGrab]), (std::array<int, 4>{128, 128, 128, 255}));
  EXPECT_EQ(rgba(style.Colors[ImGuiCol_Text]), (std::array<int, 4>{230, 230, 230, 255}));
  EXPECT_EQ(style.WindowPadding.x, 5.0f);
  EXPECT_EQ(style.ItemSpacing.y, 4.0f);
  EXPECT_EQ(style.ScrollbarSize, 12.0f);
  EXPECT_EQ(style.GrabMinSize, 8.0f);
  EXPECT_EQ(report.font_size, 16.0f);
  EXPECT_EQ(ui_text_height(), 16);
  // The kit's glyphs come from the game's font 0 (fonts/Fixedsys.ttf).
  ASSERT_NE(ImGui::GetFont()->ConfigData, nullptr);
  const ImFontConfig& config = *ImGui::GetFont()->ConfigData;
  ASSERT_EQ(size_t(config.FontDataSize), font_face(0).size());
  EXPECT_EQ(std::memcmp(config.FontData, font_face(0).data(), font_face(0).size()), 0);
  settings.yres = 1080;
  EXPECT_EQ(ui_text_height(), 29);  // 28.8 rounded
  settings.yres = 1000;
  EXPECT_EQ(ui_text_height(), 27);  // 26.67
  settings.yres = 600;
  EXPECT_EQ(ui_text_width("", 0), int(std::ceil(16.0f / 8)));
  EXPECT_EQ(ui_text_width("abcdef", 3), ui_text_width("abc", 0));
  EXPECT_GT(ui_text_width("abcdef", 0), ui_text_width("abc", 0));
}

TEST_F(Ui, AWindowWithTextAndAButtonIsDrawnInThe2DPass) {
  const hud_frame f = frame();
  f.save("ui_window");
  // The panel: (10, 10, 10) at alpha 192 over the grey background.
  const int panel = int(10 * 192 / 255.0 + 128 * 63 / 255.0);
  EXPECT_TRUE(near(f.at(450, 370), panel, panel, panel)) << f.at(450, 370).r;
  EXPECT_TRUE(near(f.at(90, 370), 128, 128, 128)) << "outside the window";
  // Text in the kit's text colour on the first row.
  int brightest = 0;
  for (int y = 80; y < 110; y++)
    for (int x = 100; x < 300; x++) brightest = std::max(brightest, f.at(x, y).r);
  EXPECT_NEAR(brightest, 230, 6);
  // The button is there and differs from the panel.
  const ImVec2 b = centre(report.button_min, report.button_max);
  EXPECT_EQ(report.button_max.x - report.button_min.x, 140.0f);
  const hud_rgba button = f.at(int(b.x) - 50, int(b.y));
  EXPECT_FALSE(near(button, panel, panel, panel)) << button.r << "," << button.g << "," << button.b;
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(Ui, ASyntheticClickThroughTheInputLayerPressesTheButton) {
  const ImVec2 b = centre(report.button_min, report.button_max);
  point_at(b);
  frame();
  const hud_frame hovered = frame();
  hovered.save("ui_hover");
  EXPECT_TRUE(near(hovered.at(int(b.x) - 50, int(b.y)), 95, 95, 70)) << "button hover colour";
  EXPECT_EQ(report.presses, 0);
  click(b);
  EXPECT_EQ(report.presses, 1);
  // Press and release between two frames still counts as a click.
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  frame();
  frame();
  EXPECT_EQ(report.presses, 2);
  // A click beside it does not.
  click(ImVec2(report.button_max.x + 30, b.y));
  EXPECT_EQ(report.presses, 2);
  // The right button does not press it either.
  point_at(b);
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);
  frame();
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
  frame();
  EXPECT_EQ(report.presses, 2);
}

// The same click as a real X pointer event (xdotool under the private display), through the
// window system's event processing and the input callbacks.
TEST_F(Ui, ARealPointerClickOnTheDisplayPressesTheButton) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  glfwFocusWindow(window);  // on top of any other test program's window
  frame();
  int wx = 0, wy = 0;
  glfwGetWindowPos(window, &wx, &wy);
  const ImVec2 b = centre(report.button_min, report.button_max);
  const std::string command = "xdotool mousemove " + std::to_string(wx + int(b.x)) + " " +
                              std::to_string(wy + int(b.y)) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const double until = glfwGetTime() + 5;
  while (report.presses == 0 && glfwGetTime() < until) {
    glfwPollEvents();
    frame();
  }
  EXPECT_EQ(report.presses, 1);
}

TEST_F(Ui, TheTextBoxTakesTypedAndPastedTextAndConfirmsOnEnter) {
  click(centre(report.field_min, report.field_max));
  for (char c : std::string("abc")) input_char_callback(window, static_cast<unsigned char>(c));
  frame();
  EXPECT_STREQ(field, "abc");
  key(GLFW_KEY_BACKSPACE, GLFW_PRESS);
  frame();
  key(GLFW_KEY_BACKSPACE, GLFW_RELEASE);
  frame();
  EXPECT_STREQ(field, "ab");
  glfwSetClipboardString(window, "123");
  key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, GLFW_MOD_CONTROL);
  key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL);
  key(GLFW_KEY_V, GLFW_RELEASE, GLFW_MOD_CONTROL);
  key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
  frame();
  EXPECT_STREQ(field, "ab123");
  EXPECT_EQ(report.confirmed, 0);
  key(GLFW_KEY_ENTER, GLFW_PRESS);
  key(GLFW_KEY_ENTER, GLFW_RELEASE);
  frame();
  frame();
  EXPECT_EQ(report.confirmed, 1);
  // Held Enter: one confirmation per repeat the window system sends, none for holding alone
  // (each confirmation leaves the box, so it is clicked again before each).
  click(centre(report.field_min, report.field_max));
  key(GLFW_KEY_ENTER, GLFW_PRESS);
  frame();
  for (int i = 0; i < 5; i++) frame();
  EXPECT_EQ(report.confirmed, 2);
  for (int i = 0; i < 2; i++) {
    click(centre(report.field_min, report.field_max));
    key(GLFW_KEY_ENTER, GLFW_REPEAT);
    frame();
  }
  key(GLFW_KEY_ENTER, GLFW_RELEASE);
  frame();
  EXPECT_EQ(report.confirmed, 4);
  // A long paste is cut, never overruns the box's buffer.
  glfwSetClipboardString(window, std::string(5000, 'z').c_str());
  key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL);
  frame();
  EXPECT_LT(std::strlen(field), sizeof field);
}

TEST_F(Ui, TheWheelScrollsThePanelUnderThePointer) {
  point_at(ImVec2(200, report.flag_max.y + 30));
  frame();
  EXPECT_EQ(report.scroll_y, 0.0f);
  input_scroll_callback(window, 0, -2);
  frame();
  frame();
  EXPECT_GT(report.scroll_y, 0.0f);
}

TEST_F(Ui, IconsComeFromTheGameTexturesAndFlagCellsKeepTheirShape) {
  // A flag in a 20 × 14 item: 14 wide, about 9 high, about 2 below the top, from its cell.
  auto flag = ui_icon_place(UI_ICON_COUNTRY + 17, 100, 50, 20, 14);
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->texture, textures.ui_flags.name);
  EXPECT_FLOAT_EQ(flag->w, 14);
  EXPECT_NEAR(flag->h, 9.3f, 0.1f);
  EXPECT_NEAR(flag->y - 50, 2.3f, 0.1f);
  EXPECT_FLOAT_EQ(flag->x, 100);
  EXPECT_FLOAT_EQ(flag->u0, 3 * 0.0703125f);  // country 17: column 3, row 1
  EXPECT_FLOAT_EQ(flag->v0, 0.046875f);
  EXPECT_FLOAT_EQ(flag->u1 - flag->u0, 0.0703125f);
  auto unknown = ui_icon_place(UI_ICON_UNKNOWN_COUNTRY, 0, 0, 20, 14);
  ASSERT_TRUE(unknown);
  EXPECT_FLOAT_EQ(unknown->u0, 0);
  EXPECT_FLOAT_EQ(unknown->v0, 0.9375f);
  auto beyond = ui_icon_place(UI_ICON_COUNTRY + 100000, 0, 0, 20, 14);  // past the last row: the unknown cell
  ASSERT_TRUE(beyond);
  EXPECT_FLOAT_EQ(beyond->v0, 0.9375f);
  // The join icon stays square in a wide button; the kit's close icon has no texture.
  auto join = ui_icon_place(UI_ICON_JOIN, 10, 10, 60, 20);
  ASSERT_TRUE(join);
  EXPECT_EQ(join->texture, textures.ui_join.name);
  EXPECT_FLOAT_EQ(join->w, 20);
  EXPECT_FLOAT_EQ(join->h, 20);
  EXPECT_FALSE(ui_icon_place(UI_ICON_CLOSE, 0, 0, 20, 20));
  EXPECT_FALSE(ui_icon_place(UI_ICON_WAIT, 0, 0, 20, 20)) << "this HUD supplies no wait icon";

  // Drawn: the flag's ink sits inside its 14 × 9 box, the rest of the item shows the panel.
  const hud_frame f = frame();
  f.save("ui_icons");
  const int x0 = int(report.flag_min.x), y0 = int(report.flag_min.y);
  const int panel = int(10 * 192 / 255.0 + 128 * 63 / 255.0);
  EXPECT_TRUE(near(f.at(x0 + 7, y0), panel, panel, panel)) << "above the flag";
  EXPECT_TRUE(near(f.at(x0 + 7, y0 + 13), panel, panel, panel)) << "below the flag";
  EXPECT_TRUE(near(f.at(x0 + 17, y0 + 6), panel, panel, panel)) << "right of the 14-pixel flag";
  int flag_ink = 0;
  for (int y = y0 + 3; y < y0 + 11; y++)
    for (int x = x0; x < x0 + 14; x++) flag_ink += !near(f.at(x, y), panel, panel, panel);
  EXPECT_GT(flag_ink, 40);
}

TEST_F(Ui, ChangingTheHudStartsItsContextAfresh) {
  click(centre(report.field_min, report.field_max));
  EXPECT_GT(ImGui::GetFrameCount(), 2);
  ImGuiContext* before = context_->context;
  hud_change(&hud_);
  EXPECT_EQ(hud_active, &hud_);
  ImGui::SetCurrentContext(context_->context);
  EXPECT_EQ(ImGui::GetFrameCount(), 0);
  EXPECT_EQ(context_->mouse_down, 0);
  (void)before;
  frame();
  EXPECT_FALSE(ImGui::IsAnyItemActive()) << "no focus after the reset";
}

// A menu that switches to itself from inside its own frame (a reset mid-frame) draws nothing
// more that frame and carries on with a fresh context.
TEST_F(Ui, AHudChangeToItselfDuringItsFrameIsSafe) {
  static hud* self = nullptr;
  static int switches = 0;
  self = &hud_;
  switches = 0;
  hud_.render_2d = [](ui_kit* ui, float sx, float sy) {
    const int before = report.presses;
    test_window(ui, sx, sy);
    if (report.presses > before && switches++ == 0) hud_change(self);
  };
  click(centre(report.button_min, report.button_max));
  EXPECT_EQ(report.presses, 1);
  EXPECT_EQ(switches, 1);
  EXPECT_FALSE(context_->in_frame);
  const hud_frame after = frame();
  const int panel = int(10 * 192 / 255.0 + 128 * 63 / 255.0);
  EXPECT_TRUE(near(after.at(450, 370), panel, panel, panel)) << "the window is drawn again";
  EXPECT_EQ(switches, 1);
}

// A framebuffer resize empties the text atlases (sizes follow yres) and the kit's font follows.
TEST_F(Ui, AResizeBakesTheTextAgainAtTheNewHeight) {
  const font_baked* before = font_find(20);
  ASSERT_NE(before, nullptr);
  const unsigned int name = before->name;
  input_framebuffer_callback(window, 800, 900);
  EXPECT_FALSE(glIsTexture(name));
  frame();
  EXPECT_EQ(report.font_size, 24.0f);
  input_framebuffer_callback(window, 800, 600);
  frame();
  EXPECT_EQ(report.font_size, 16.0f);
}

TEST(UiEnd, TheEndDestroysEveryContextAndTheHudsLetGoOfThem) {
  REQUIRE_HUD_WINDOW();
  ui_init();
  ASSERT_NE(hud_serverlist.ui_context, nullptr);
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  ui_shutdown();
  for (const hud* h : {&hud_serverlist, &hud_settings, &hud_controls}) EXPECT_EQ(h->ui_context, nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr) << "the current context was destroyed too";
  ui_init();  // the program's screens have contexts again, as after start-up
  EXPECT_NE(hud_serverlist.ui_context, nullptr);
}

}  // namespace
