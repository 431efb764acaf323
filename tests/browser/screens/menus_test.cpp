// The settings and controls menus in the program's window: staged editing, "Apply changes" writing
// config.ini (read back as at the next start), leaving without applying, help popups, and rebinding
// keys with real key presses on the display, the new binding working in game.
#include "screens_fixture.h"

namespace {

const char* const start_config =
    "[client]\r\nname = Tester\r\nvol = 10\r\nxres = 800\r\nyres = 600\r\n\r\n[controls]\r\nmove_forward = 87\r\n";

}  // namespace

class Menus : public Screens {
 protected:
  void SetUp() override {
    Screens::SetUp();
    if (IsSkipped()) return;
    config_file(start_config);
  }
  // Clicks the editor of settings row `label` at `fraction` of its width.
  void click_editor(const std::string& label, float fraction) {
    const menu_item* editor = item("editor", label);
    ASSERT_NE(editor, nullptr) << label;
    click(editor->x0 + fraction * (editor->x1 - editor->x0), (editor->y0 + editor->y1) / 2);
  }
  // A real key press and release on the display (an X keysym name).
  static bool real_key(const std::string& keysym) {
    glfwFocusWindow(window);
    return xdotool("key " + keysym);
  }
  // The key button of the controls row labelled `display_name`.
  static const menu_item* key_button(const std::string& display_name) {
    return item_after("label", display_name, "key");
  }
};

TEST_F(Menus, ChangingTheVolumeAndApplyingWritesTheFileAndSurvivesARestart) {
  hud_change(&hud_settings);
  frame();
  frame().save("settings");
  ASSERT_EQ(items("editor").size(), settings_table.count()) << "every row of the table has its editor";
  const std::string before = config_text();

  click_editor("Volume", 0.25f);
  const int chosen = settings_edit.volume;
  EXPECT_GE(chosen, 1);
  EXPECT_LE(chosen, 4);
  EXPECT_EQ(settings.volume, 10) << "staged only";
  // Leaving through "Servers" drops the edit and keeps the file.
  click(*item("Servers", "Servers"));
  EXPECT_EQ(hud_active, &hud_serverlist);
  EXPECT_EQ(config_text(), before);
  EXPECT_EQ(settings.volume, 10);

  click(*item("Settings", "Settings"));
  EXPECT_EQ(settings_edit.volume, 10) << "a fresh copy of the settings";
  click_editor("Volume", 0.3f);
  const int applied = settings_edit.volume;
  EXPECT_GE(applied, 1);
  EXPECT_LE(applied, 4);
  const menu_item* apply = item("apply", "Apply changes");
  ASSERT_NE(apply, nullptr);
  click(*apply);
  EXPECT_EQ(settings.volume, applied);
  const std::string after = config_text();
  EXPECT_NE(after.find("vol                            = " + std::to_string(applied) + "\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("name                           = Tester\r\n"), std::string::npos) << after;

  // The next start reads it back.
  settings_reset();
  config_load(menu_config_path);
  EXPECT_EQ(settings.volume, applied);
}

TEST_F(Menus, CheckBoxesPickersAndHelpPopups) {
  hud_change(&hud_settings);
  frame();
  const menu_item* box = item("editor", "Show fps");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->x1 - box->x0, box->y1 - box->y0) << "a square the height of the row";
  click_editor("Show fps", 0.5f);
  EXPECT_EQ(settings_edit.show_fps, 1);
  click_editor("Show fps", 0.5f);
  EXPECT_EQ(settings_edit.show_fps, 0);
  click_editor("Show fps", 0.5f);
  EXPECT_EQ(settings_edit.show_fps, 1);
  // The resolution picker stores the chosen value; its caption comes from the formatter.
  click_editor("Game width", 0.99f);
  EXPECT_EQ(settings_edit.xres, 3840);
  click_editor("Game width", 0.01f);
  EXPECT_EQ(settings_edit.xres, 640);
  EXPECT_EQ(settings.xres, 800);
  // Shift and a click edit a number field as text.
  input_key_callback(window, GLFW_KEY_LEFT_SHIFT, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
  click_editor("Mouse sensitivity", 0.5f);
  input_key_callback(window, GLFW_KEY_LEFT_SHIFT, 0, GLFW_RELEASE, 0);
  frame();
  for (char c : std::string("0.5")) input_char_callback(window, static_cast<unsigned char>(c));
  frame();
  input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  frame();
  input_key_callback(window, GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0);
  frame();
  EXPECT_FLOAT_EQ(settings_edit.mouse_sensitivity, 0.5f);
  // "?" opens the row's help text at the mouse.
  const menu_item* help = item_after("editor", "Game width", "?");
  ASSERT_NE(help, nullptr);
  click(*help);
  ASSERT_NE(item("help", "Default: 800"), nullptr);
  frame().save("settings_help");
  // Leaving without applying: nothing of it reached the live settings.
  click(*item("Controls", "Controls"));
  EXPECT_EQ(settings.show_fps, 0);
  EXPECT_EQ(settings.xres, 800);
}

TEST_F(Menus, RebindingAKeyMakesItWorkInGameAndEscapeBindsToEscape) {
  if (!xdotool("version >/dev/null")) GTEST_SKIP() << "no xdotool";
  hud_change(&hud_controls);
  frame();
  frame();
  ASSERT_EQ(items("header").size(), 5u);  // Block, Game, Information, Movement, Tools & Weapons
  // Closing the first two groups brings the movement rows into view.
  EXPECT_NE(key_button("Pick color"), nullptr);
  click(*item("header", "Block"));
  EXPECT_EQ(key_button("Pick color"), nullptr) << "a closed group shows no rows";
  click(*item("header", "Game"));
  const menu_item* forward = key_button("Forward");
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(forward->text, "W");
  EXPECT_EQ(item_after("label", "Forward", "reset") == nullptr || item_after("label", "Forward", "reset")->y0 != forward->y0, true)
      << "no Reset while the key is its default";

  // Clicking twice cancels; clicking another button moves the wait there.
  click(*forward);
  ASSERT_NE(rebind_control, nullptr);
  EXPECT_EQ(rebind_control->config_name, "move_forward");
  click(*key_button("Forward"));
  EXPECT_EQ(rebind_control, nullptr);
  click(*key_button("Jump"));
  EXPECT_EQ(rebind_control->config_name, "jump");
  click(*key_button("Forward"));
  EXPECT_EQ(rebind_control->config_name, "move_forward");
  frame().save("controls");

  ASSERT_TRUE(real_key("i"));
  ASSERT_TRUE(frames_until([] { return rebind_control == nullptr; }, 5));
  EXPECT_EQ(controls_by_config_name("move_forward")->key, GLFW_KEY_I);
  EXPECT_NE(config_text().find("move_forward                   = 73\r\n"), std::string::npos) << config_text();
  frame();
  EXPECT_EQ(key_button("Forward")->text, "I");
  ASSERT_NE(item("reset", "Reset"), nullptr) << "a rebound key can be reset";

  // Escape while a control waits binds it to Escape.
  click(*key_button("Jump"));
  ASSERT_TRUE(real_key("Escape"));
  ASSERT_TRUE(frames_until([] { return rebind_control == nullptr; }, 5));
  EXPECT_EQ(controls_by_config_name("jump")->key, GLFW_KEY_ESCAPE);
  EXPECT_NE(config_text().find("jump                           = 256\r\n"), std::string::npos);
  frame();
  EXPECT_EQ(key_button("Jump")->text, "Escape");
  EXPECT_EQ(hud_active, &hud_controls);

  // In game the new key moves forward and the old one no longer does.
  hud_change(&hud_ingame);
  glfwFocusWindow(window);
  ASSERT_TRUE(xdotool("keydown i"));
  EXPECT_TRUE(frames_until([] { return key_state[control_id::move_forward] == 1; }, 5));
  ASSERT_TRUE(xdotool("keyup i"));
  EXPECT_TRUE(frames_until([] { return key_state[control_id::move_forward] == 0; }, 5));
  ASSERT_TRUE(xdotool("keydown w"));
  frames_until([] { return false; }, 0.3);
  EXPECT_EQ(key_state[control_id::move_forward], 0);
  ASSERT_TRUE(xdotool("keyup w"));

  // The next start keeps the bindings; Reset brings the default back and saves it.
  controls_create();
  config_load(menu_config_path);
  EXPECT_EQ(controls_by_config_name("move_forward")->key, GLFW_KEY_I);
  hud_change(&hud_controls);
  frame();
  frame();
  click(*item("header", "Block"));
  click(*item("header", "Game"));
  const menu_item* reset = item_after("label", "Forward", "reset");
  ASSERT_NE(reset, nullptr);
  click(*reset);
  EXPECT_EQ(controls_by_config_name("move_forward")->key, GLFW_KEY_W);
  EXPECT_NE(config_text().find("move_forward                   = 87\r\n"), std::string::npos);
}
