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
  ASSERT_NE(item("unapplied", "Changed, not applied yet"), nullptr);
  // Leaving through "Servers" asks first; "Stay" stays, "Discard" drops the edit and keeps the file.
  click(*item("Servers", "Servers"));
  EXPECT_EQ(hud_active, &hud_settings);
  ASSERT_NE(item("leave_question", "Apply the changed settings before leaving?"), nullptr);
  frame().save("settings_leave_question");
  click(*item("leave_stay", "Stay"));
  EXPECT_EQ(hud_active, &hud_settings);
  EXPECT_EQ(item("leave_question", "Apply the changed settings before leaving?"), nullptr);
  EXPECT_EQ(settings_edit.volume, chosen) << "the edit is still there";
  click(*item("Servers", "Servers"));
  click(*item("leave_discard", "Discard"));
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
  ASSERT_NE(item("applied", "Settings applied and saved"), nullptr) << "Apply says it did";
  frame().save("settings_applied");
  // Nothing left to apply: the tabs leave at once.
  click(*item("Controls", "Controls"));
  EXPECT_EQ(hud_active, &hud_controls);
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
  // Leaving without applying, and discarding: nothing of it reached the live settings. (The first
  // click only closes the help popup.)
  click(*item("Controls", "Controls"));
  if (!item("leave_discard", "Discard")) click(*item("Controls", "Controls"));
  ASSERT_NE(item("leave_discard", "Discard"), nullptr);
  click(*item("leave_discard", "Discard"));
  EXPECT_EQ(hud_active, &hud_controls);
  EXPECT_EQ(settings.show_fps, 0);
  EXPECT_EQ(settings.xres, 800);
}

TEST_F(Menus, TheFrameLimitIsChosenAppliedAndReadBackAtTheNextStart) {
  hud_change(&hud_settings);
  frame();
  frame();
  EXPECT_EQ(settings.frame_limit, config_frame_limit_monitor) << "the monitor's refresh rate by default";
  // Choices: the monitor's rate, no limit, 30, 60, 120, 144, 240 frames per second.
  click_editor("Frame limit", 0.5f);
  EXPECT_EQ(settings_edit.frame_limit, 60);
  click_editor("Frame limit", 0.25f);
  EXPECT_EQ(settings_edit.frame_limit, 0);
  click_editor("Frame limit", 0.99f);
  EXPECT_EQ(settings_edit.frame_limit, 240);
  click_editor("Frame limit", 0.5f);
  click(*item("apply", "Apply changes"));
  EXPECT_EQ(settings.frame_limit, 60);
  EXPECT_NE(config_text().find("frame_limit                    = 60\r\n"), std::string::npos) << config_text();
  settings_reset();
  config_load(menu_config_path);
  EXPECT_EQ(settings.frame_limit, 60);
}

TEST_F(Menus, TheKeypadVolumeKeysInGameAreSaved) {
  hud_change(&hud_ingame);
  for (int key : {GLFW_KEY_KP_SUBTRACT, GLFW_KEY_KP_SUBTRACT, GLFW_KEY_KP_SUBTRACT, GLFW_KEY_KP_ADD}) {
    input_key_callback(window, key, 0, GLFW_PRESS, 0);
    input_key_callback(window, key, 0, GLFW_RELEASE, 0);
  }
  EXPECT_EQ(settings.volume, 8);
  EXPECT_NE(config_text().find("vol                            = 8\r\n"), std::string::npos) << config_text();
  // The next start hears it at that volume.
  settings_reset();
  config_load(menu_config_path);
  EXPECT_EQ(settings.volume, 8);
  hud_change(&hud_serverlist);
}

TEST_F(Menus, RebindingAKeyMakesItWorkInGameEscapeCancelsAndAKeyInUseIsAskedAbout) {
  if (!xdotool("version >/dev/null")) GTEST_SKIP() << "no xdotool";
  hud_change(&hud_controls);
  frame();
  frame();
  // Movement first, then weapons, tools, chat and the interface.
  std::vector<std::string> headers;
  for (const menu_item& h : items("header")) headers.push_back(h.text);
  EXPECT_EQ(headers, (std::vector<std::string>{"Movement", "Weapons", "Tools", "Chat", "Interface"}));
  const menu_item* forward = key_button("Forward");
  ASSERT_NE(forward, nullptr);
  EXPECT_EQ(forward->text, "W");
  EXPECT_EQ(item_after("label", "Forward", "reset") == nullptr || item_after("label", "Forward", "reset")->y0 != forward->y0, true)
      << "no Reset while the key is its default";
  EXPECT_NE(key_button("Team chat"), nullptr) << "team chat is rebindable";
  EXPECT_NE(key_button("Choice 1 (team, weapon)"), nullptr) << "the selection keys are rebindable";
  frame().save("controls");
  // A closed group shows no rows.
  click(*item("header", "Tools"));
  EXPECT_EQ(key_button("Pick color"), nullptr);
  click(*item("header", "Tools"));
  EXPECT_NE(key_button("Pick color"), nullptr);

  // Clicking twice cancels; clicking another button moves the wait there.
  click(*key_button("Forward"));
  ASSERT_NE(rebind_control, nullptr);
  EXPECT_EQ(rebind_control->config_name, "move_forward");
  EXPECT_EQ(key_button("Forward")->text, "Press a key... (Esc cancels)");
  click(*key_button("Forward"));
  EXPECT_EQ(rebind_control, nullptr);
  click(*key_button("Jump"));
  EXPECT_EQ(rebind_control->config_name, "jump");
  click(*key_button("Forward"));
  EXPECT_EQ(rebind_control->config_name, "move_forward");
  frame().save("controls_waiting");

  ASSERT_TRUE(real_key("i"));
  ASSERT_TRUE(frames_until([] { return rebind_control == nullptr; }, 5));
  EXPECT_EQ(controls_by_config_name("move_forward")->key, GLFW_KEY_I);
  EXPECT_NE(config_text().find("move_forward                   = 73\r\n"), std::string::npos) << config_text();
  frame();
  EXPECT_EQ(key_button("Forward")->text, "I");
  ASSERT_NE(item("reset", "Reset"), nullptr) << "a rebound key can be reset";

  // Escape while a control waits cancels: the binding and the file stay.
  const std::string before_escape = config_text();
  click(*key_button("Jump"));
  ASSERT_TRUE(real_key("Escape"));
  ASSERT_TRUE(frames_until([] { return rebind_control == nullptr; }, 5));
  EXPECT_EQ(controls_by_config_name("jump")->key, GLFW_KEY_SPACE);
  EXPECT_EQ(config_text(), before_escape);
  frame();
  EXPECT_EQ(key_button("Jump")->text, "Space");
  EXPECT_EQ(hud_active, &hud_controls);

  // A key another control uses is shown and asked about: Cancel keeps both as they were, Swap swaps.
  click(*key_button("Jump"));
  ASSERT_TRUE(real_key("s"));
  ASSERT_TRUE(frames_until([] { return item("conflict", "S is already bound to Backward.") != nullptr; }, 5));
  frame().save("controls_conflict");
  click(*item("conflict_cancel", "Cancel"));
  EXPECT_EQ(controls_by_config_name("jump")->key, GLFW_KEY_SPACE);
  EXPECT_EQ(controls_by_config_name("move_backward")->key, GLFW_KEY_S);
  click(*key_button("Jump"));
  ASSERT_TRUE(real_key("s"));
  ASSERT_TRUE(frames_until([] { return item("conflict_swap", "Swap keys") != nullptr; }, 5));
  click(*item("conflict_swap", "Swap keys"));
  EXPECT_EQ(controls_by_config_name("jump")->key, GLFW_KEY_S);
  EXPECT_EQ(controls_by_config_name("move_backward")->key, GLFW_KEY_SPACE);
  EXPECT_NE(config_text().find("jump                           = 83\r\n"), std::string::npos) << config_text();
  EXPECT_NE(config_text().find("move_backward                  = 32\r\n"), std::string::npos);
  EXPECT_EQ(item("conflict_swap", "Swap keys"), nullptr);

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
  EXPECT_EQ(controls_by_config_name("jump")->key, GLFW_KEY_S);
  hud_change(&hud_controls);
  frame();
  frame();
  const menu_item* reset = item_after("label", "Forward", "reset");
  ASSERT_NE(reset, nullptr);
  click(*reset);
  EXPECT_EQ(controls_by_config_name("move_forward")->key, GLFW_KEY_W);
  EXPECT_NE(config_text().find("move_forward                   = 87\r\n"), std::string::npos);
}
