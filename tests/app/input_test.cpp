// Input dispatch and HUD switching, driven through the real callbacks of a real window.
#include <gtest/gtest.h>
#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/screenshot.h"
#include "app/window.h"
#include "base/file.h"
#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "fresh_session.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "hud/hud.h"
#include "map/map.h"

namespace fs = std::filesystem;

namespace {

// What a test HUD's slots received.
struct hud_calls {
  int inits = 0;
  std::vector<std::vector<int>> keyboard;  // id, action, ctrl, key
  std::vector<std::vector<int>> clicks;    // button, released, ctrl
  int motions = 0;
  std::vector<double> scrolls;
};
// The lambdas in recording_hud capture nothing and reach this record by name, so one global record
// serves every test. SetUp empties it, which keeps one test's events out of the next.
hud_calls calls;

// Slots that are not assigned here keep what a default-constructed hud gives them.
hud recording_hud() {
  hud h;
  h.init = [] { calls.inits++; };
  h.keyboard = [](int id, int action, int ctrl, int key) { calls.keyboard.push_back({id, action, ctrl, key}); };
  // The cursor position is dropped, so the expected rows hold just button, released and ctrl and
  // do not depend on where the pointer is.
  h.mouse_click = [](double, double, int button, int released, int ctrl) {
    calls.clicks.push_back({button, released, ctrl});
  };
  h.mouse_motion = [](double, double) { calls.motions++; };
  h.scroll = [](double y) { calls.scrolls.push_back(y); };
  return h;
}

// Processes window events until `done` holds or two seconds have passed.
template <typename Done>
bool pump_until(Done done) {
  // Window system events arrive late and in their own time, so the wait is bounded by the GLFW
  // clock and each pass blocks for at most 50 ms.
  const double until = glfwGetTime() + 2.0;
  while (!done() && glfwGetTime() < until) glfwWaitEventsTimeout(0.05);
  // The condition is asked once more after the loop, so events handled in the last wait still
  // count. It must therefore give the same answer when called twice.
  return done();
}

class Input : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    settings_reset();
    controls_create();
    // The window is opened when none exists yet and then stays open, so size and mode changes made
    // by one test are still there for the next.
    if (!window) window_open(window_options{}, input_callbacks());
  }

  void SetUp() override {
    // A skip in SetUp does not stop GoogleTest from calling TearDown, which is why TearDown checks
    // the window too. Without that check it would try to return to an empty previous_dir_.
    if (!window) GTEST_SKIP() << "no display";
    previous_dir_ = fs::current_path();
    // The process id keeps test runs going on at the same time apart. Anything left under the same
    // name is removed first, since several tests expect exactly one file in a folder.
    dir_ = fs::temp_directory_path() / ("cobalite-input-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "screenshots");
    fs::create_directories(dir_ / "vxl");
    // This has to come before the log is opened and any key is pressed, because the log,
    // screenshots and saved maps are all reached through relative paths.
    fs::current_path(dir_);
    log_open_file("test.log");
    // Emptied before hud_change below, which runs the init slot. A test body therefore starts with
    // inits at 1, not 0.
    calls = {};
    fresh_connection();
    key_state.clear();
    gamepad_present = 0;
    test_hud_ = recording_hud();
    hud_change(&test_hud_);
  }

  void TearDown() override {
    if (!window) return;
    // The log is closed and the working directory left before the folder holding both is deleted.
    log_close_file();
    fs::current_path(previous_dir_);
    fs::remove_all(dir_);
  }

  // The log written so far.
  std::string log_text() {
    // Closing the log puts its buffered lines into the file before it is read. Tests that call
    // this twice expect the older lines again, so reopening has to keep the file's content.
    log_close_file();
    const auto file = file_read("test.log");
    log_open_file("test.log");
    return file ? std::string(file->text(), file->size()) : std::string();
  }

  // Calls the callback directly with scancode 0, so the result is there on return and the window
  // needs no keyboard focus.
  static void key(int code, int action, int mods = 0) { input_key_callback(window, code, 0, action, mods); }

  hud test_hud_;
  fs::path dir_, previous_dir_;
};

TEST_F(Input, HudChangeClearsTogglesKeepsHeldControlsAndRerunsInit) {
  key(GLFW_KEY_M, GLFW_PRESS);   // view_map, a toggle
  key(GLFW_KEY_M, GLFW_RELEASE);
  key(GLFW_KEY_F6, GLFW_PRESS);  // hide_hud, a toggle
  key(GLFW_KEY_W, GLFW_PRESS);   // move_forward, held
  ASSERT_EQ(key_state[control_id::view_map], 1);
  ASSERT_EQ(key_state[control_id::hide_hud], 1);
  EXPECT_EQ(calls.inits, 1);

  // Passing the active HUD again must not be taken as nothing to do: init runs a second time and
  // the toggles are cleared. A held key stays set, because its release is still to come.
  hud_change(&test_hud_);  // the HUD that is already active
  EXPECT_EQ(calls.inits, 2);
  EXPECT_EQ(hud_active, &test_hud_);
  EXPECT_EQ(key_state[control_id::view_map], 0);
  EXPECT_EQ(key_state[control_id::hide_hud], 0);
  EXPECT_EQ(key_state[control_id::move_forward], 1);
}

TEST_F(Input, KeyEventsBecomeControlEventsThenReachTheHud) {
  struct Case {
    const char* what;
    int key, action, mods;
    std::vector<std::vector<int>> expected;  // id, action, ctrl, key
  };
  // Id 0 stands for a key bound to no control. The action is 1 for press, 2 for repeat and 0 for
  // release. Of the modifiers only Control gets through: Control and Shift together are 3 in GLFW,
  // and the HUD receives 2.
  const Case cases[] = {
      {"unbound press", GLFW_KEY_K, GLFW_PRESS, 0, {{0, 1, 0, GLFW_KEY_K}}},
      {"unbound repeat", GLFW_KEY_K, GLFW_REPEAT, 0, {{0, 2, 0, GLFW_KEY_K}}},
      {"unbound release", GLFW_KEY_K, GLFW_RELEASE, 0, {{0, 0, 0, GLFW_KEY_K}}},
      // Table order: the unnamed paste control sorts before sneak.
      {"V with Control", GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT,
       {{35, 1, 2, GLFW_KEY_V}, {5, 1, 2, GLFW_KEY_V}}},
      {"W repeat", GLFW_KEY_W, GLFW_REPEAT, 0, {{1, 2, 0, GLFW_KEY_W}}},
  };
  for (const Case& c : cases) {
    calls.keyboard.clear();
    key(c.key, c.action, c.mods);
    EXPECT_EQ(calls.keyboard, c.expected) << c.what;
  }
}

TEST_F(Input, HeldKeyIsSetOnceAndRepeatsChangeNothing) {
  key(GLFW_KEY_W, GLFW_PRESS);
  EXPECT_EQ(key_state[control_id::move_forward], 1);
  // The value 7 is one that no key event writes. Had a repeat set the control again, it would read
  // 1 here and the difference would show.
  key_state[control_id::move_forward] = 7;  // a repeat must not touch it
  key(GLFW_KEY_W, GLFW_REPEAT);
  EXPECT_EQ(key_state[control_id::move_forward], 7);
  key(GLFW_KEY_W, GLFW_RELEASE);
  EXPECT_EQ(key_state[control_id::move_forward], 0);
}

TEST_F(Input, MouseButtonsMapToProgramButtons) {
  struct Case {
    int button, action, mods;
    std::vector<std::vector<int>> expected;  // button, released, ctrl
  };
  // GLFW numbers the right button 1 and the middle one 2, while the HUD expects 2 for right and 1
  // for middle. The released flag is 1 on release, and ctrl stays 0 for Alt.
  const Case cases[] = {
      {GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0, {{0, 0, 0}}},
      {GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0, {{2, 0, 0}}},
      {GLFW_MOUSE_BUTTON_MIDDLE, GLFW_RELEASE, GLFW_MOD_CONTROL, {{1, 1, 2}}},
      {GLFW_MOUSE_BUTTON_4, GLFW_PRESS, GLFW_MOD_ALT, {{0, 0, 0}}},  // button 4 acts as the left one
      {GLFW_MOUSE_BUTTON_LEFT, GLFW_REPEAT, 0, {}},                   // only press and release count
  };
  for (const Case& c : cases) {
    calls.clicks.clear();
    input_mouse_button_callback(window, c.button, c.action, c.mods);
    EXPECT_EQ(calls.clicks, c.expected) << "button " << c.button << " action " << c.action;
  }
}

TEST_F(Input, CursorIsIgnoredWhileAGamepadIsConnectedButButtonsAndScrollStillWork) {
  // The first motion, without a gamepad, shows that the callback does reach the HUD. The unchanged
  // count after the second one then means it was held back.
  input_cursor_callback(window, 10, 20);
  EXPECT_EQ(calls.motions, 1);
  gamepad_present = 1;
  input_cursor_callback(window, 30, 40);
  EXPECT_EQ(calls.motions, 1);
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  EXPECT_EQ(calls.clicks.size(), 1u);
  input_scroll_callback(window, 0, -1.5);
  EXPECT_EQ(calls.scrolls, std::vector<double>{-1.5});
  gamepad_present = 0;
}

TEST_F(Input, DisconnectingAnyJoystickSwitchesGamepadUseOff) {
  window_joystick_callback(3, GLFW_CONNECTED);
  EXPECT_EQ(gamepad_present, 1);
  EXPECT_EQ(gamepad_id, 3);
  // Joystick 5 was never the one in use, yet its removal clears gamepad_present. The id stays at
  // 3, so gamepad_id alone does not tell whether a gamepad is in use.
  window_joystick_callback(5, GLFW_DISCONNECTED);
  EXPECT_EQ(gamepad_present, 0);
  EXPECT_EQ(gamepad_id, 3);
  const std::string log = log_text();
  EXPECT_NE(log.find("Joystick detected: "), std::string::npos);
  EXPECT_NE(log.find("Joystick removed: "), std::string::npos);
}

TEST_F(Input, WindowSystemErrorsAreLoggedAndTheProgramGoesOn) {
  // From here on, standard input gives end of file at once, so code that reads it after a fatal
  // message cannot hang the test on a terminal.
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  input_error_callback(65544, "something broke");
  EXPECT_NE(log_text().find("FATAL app/input.cpp"), std::string::npos);
  EXPECT_NE(log_text().find("Major error occured: [65544] something broke"), std::string::npos);
}

TEST_F(Input, LeftStickSetsMovementOnlyBeyondAQuarterDeflection) {
  struct Case {
    float x, y;
    int forward, backward, left, right;
  };
  // The comparison is strict, so 0.25 is still at rest and 0.26 moves. A negative y means forward:
  // x 0.26 with y -0.26 gives forward and right. The last row checks that centring the stick lets
  // go of what the row before had set.
  const Case cases[] = {
      {0.25f, -0.25f, 0, 0, 0, 0},  // exactly a quarter moves nothing
      {0.26f, -0.26f, 1, 0, 0, 1},
      {-1.0f, 1.0f, 0, 1, 1, 0},
      {0.0f, 0.0f, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GLFWgamepadstate state{};
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = c.x;
    state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = c.y;
    gamepad_apply(state);
    // The test carries the previous state forward itself, so each row is judged against the row
    // before it.
    gamepad_previous = state;
    EXPECT_EQ(key_state[control_id::move_forward], c.forward) << c.x << "," << c.y;
    EXPECT_EQ(key_state[control_id::move_backward], c.backward) << c.x << "," << c.y;
    EXPECT_EQ(key_state[control_id::move_left], c.left) << c.x << "," << c.y;
    EXPECT_EQ(key_state[control_id::move_right], c.right) << c.x << "," << c.y;
  }
}

TEST_F(Input, GamepadButtonChangesAreDeliveredOnce) {
  gamepad_previous = {};
  gamepad_cursor[0] = gamepad_cursor[1] = 0.0f;
  GLFWgamepadstate pressed{};
  pressed.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = GLFW_PRESS;
  pressed.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
  pressed.axes[GLFW_GAMEPAD_AXIS_RIGHT_X] = 1.0f;
  gamepad_apply(pressed);
  gamepad_previous = pressed;
  gamepad_apply(pressed);  // held: no new events
  gamepad_previous = pressed;
  gamepad_apply(GLFWgamepadstate{});
  gamepad_previous = {};
  // On this path the action is 0 for the press and 1 for the release, the reverse of what the
  // keyboard sends. The directional pad arrives as a control with id 18 and button A as a click of
  // mouse button 0.
  const std::vector<std::vector<int>> keyboard{{18, 0, 0, 0}, {18, 1, 0, 0}};
  const std::vector<std::vector<int>> clicks{{0, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(calls.keyboard, keyboard);
  EXPECT_EQ(calls.clicks, clicks);
  // Full deflection moves the cursor by 15 in each call, so two calls give 30. The third call has
  // the stick centred and adds nothing.
  EXPECT_FLOAT_EQ(gamepad_cursor[0], 30.0f);  // two frames of full right-stick deflection
  // Each of the three calls reports a motion, even the last one, where the cursor stays in place.
  EXPECT_EQ(calls.motions, 3);
}

TEST_F(Input, GamepadButtonsPressOnZeroAndReleaseOnOne) {
  // The argument 1 means pressed and sets the control to 1, but the event sent to the HUD carries
  // action 0. The call with 0 does the opposite, which gives the two expected rows for id 8.
  gamepad_button(static_cast<int>(control_id::jump), 1);
  EXPECT_EQ(key_state[control_id::jump], 1);
  gamepad_button(static_cast<int>(control_id::jump), 0);
  EXPECT_EQ(key_state[control_id::jump], 0);
  const std::vector<std::vector<int>> expected{{8, 0, 0, 0}, {8, 1, 0, 0}};
  EXPECT_EQ(calls.keyboard, expected);
}

// Runs the frame loop's confirmation step until `count` screenshots are confirmed (10 s at most).
int chat_line_count() {
  // Entries without text are passed over, so the result is the number of messages and not the size
  // of the container.
  return int(std::count_if(session_connection.chat.begin(), session_connection.chat.end(), [](const text_line& l) { return !l.text.empty(); }));
}
bool screenshots_confirmed(int count) {
  // The confirmation is added to the chat from screenshot_poll, so waiting without calling it
  // would never see one. A thousand rounds with a 10 ms sleep make up the ten seconds.
  for (int i = 0; i < 1000 && chat_line_count() < count; ++i) {
    screenshot_poll();
    if (chat_line_count() < count) usleep(10000);
  }
  // Enough chat lines alone do not do: no screenshot may be pending either, so a caller can open
  // the files and no late line turns up in a following check.
  return chat_line_count() >= count && screenshot_pending() == 0;
}

TEST_F(Input, ScreenshotKeyWritesAPngOfTheWindowSizeAndConfirms) {
  int width = 0, height = 0;
  // Earlier tests may have resized the window, so the resolution settings are brought into line
  // with the real framebuffer, whose size the decoded file is compared with.
  glfwGetFramebufferSize(window, &width, &height);
  settings.xres = width;
  settings.yres = height;
  // Green above, blue below (OpenGL counts rows from the bottom), half-transparent.
  glEnable(GL_SCISSOR_TEST);
  // Clearing respects the scissor box, which allows two colours in one frame. The upper part takes
  // height - height / 2 rows, so an odd height leaves no row uncovered: 601 rows split into 300
  // below and 301 above.
  glScissor(0, height / 2, width, height - height / 2);
  glClearColor(0.0f, 1.0f, 0.0f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, width, height / 2);
  glClearColor(0.0f, 0.0f, 1.0f, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glFinish();

  key(GLFW_KEY_F5, GLFW_PRESS);
  key(GLFW_KEY_F5, GLFW_RELEASE);
  // The pixels are read at the press; drawing over them now changes nothing in the file.
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Nothing has called screenshot_poll yet, so a line in the chat at this point could not be the
  // result of a finished write.
  EXPECT_EQ(chat_line_count(), 0) << "confirmed before the file was written";
  ASSERT_TRUE(screenshots_confirmed(1));

  std::vector<fs::path> shots;
  for (const auto& entry : fs::directory_iterator("screenshots")) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 1u);
  const std::string name = shots[0].filename().string();
  // The date in the name changes from run to run, so its length is compared. That also rules out a
  // numbered name, which would be longer.
  EXPECT_EQ(name.size(), std::string("2026-12-20_21-30-15.png").size()) << name;

  std::vector<unsigned char> rgba;
  unsigned w = 0, h = 0;
  ASSERT_EQ(lodepng::decode(rgba, w, h, shots[0].string()), 0u);
  EXPECT_EQ(int(w), width);
  EXPECT_EQ(int(h), height);
  const unsigned char* top = &rgba[0];
  // The decoder returns four bytes a pixel, so the last row starts after h - 1 full rows. For 800
  // by 600 that is 599 * 800 * 4 = 1916800.
  const unsigned char* bottom = &rgba[(size_t(h) - 1) * w * 4];
  EXPECT_EQ(std::vector<int>(top, top + 4), (std::vector<int>{0, 255, 0, 255}));  // stored top-down, opaque
  EXPECT_EQ(std::vector<int>(bottom, bottom + 4), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(session_connection.chat[0].text, "Saved screenshot as screenshots/" + name);
  // Index 0 is the newest chat line.
  EXPECT_EQ(session_connection.chat[0].color, 0x0000FFu);
  EXPECT_NE(log_text().find("Saved screenshot as screenshots/" + name), std::string::npos);
}

TEST_F(Input, QuickPressesGiveOneFileEachUnderTheirOwnNames) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  settings.xres = width;
  settings.yres = height;
  const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<std::string> names;
  for (const auto& c : colours) {
    glClearColor(c[0], c[1], c[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    // The next colour is drawn while earlier files may still be unwritten, so each call has to
    // keep its own pixels. Calls within one second also begin with the same date and time and need
    // different names.
    names.push_back(input_screenshot());
  }
  ASSERT_TRUE(screenshots_confirmed(3));
  std::vector<std::string> confirmed;
  for (const text_line& line : session_connection.chat) confirmed.push_back(line.text);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(std::count(names.begin(), names.end(), names[i]), 1);
    // Confirmations are looked up by name, so the order in which the files get finished does not
    // matter.
    EXPECT_EQ(std::count(confirmed.begin(), confirmed.end(), "Saved screenshot as " + names[i]), 1);
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(rgba, w, h, names[i]), 0u);
    // Each picture has a single colour, so its first pixel speaks for the whole of it.
    EXPECT_EQ(int(rgba[0]), colours[i][0] ? 255 : 0);
    EXPECT_EQ(int(rgba[1]), colours[i][1] ? 255 : 0);
    EXPECT_EQ(int(rgba[2]), colours[i][2] ? 255 : 0);
  }
}

TEST(ScreenshotName, TakenNamesGetANumber) {
  const fs::path dir = fs::temp_directory_path() / ("cobalite-names-" + std::to_string(getpid()));
  fs::create_directories(dir / "screenshots");
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  // One fixed time for all three calls makes them want the same name, whatever the clock does
  // during the test. Checking the length of the first name keeps the time zone out of the result.
  const std::time_t t = 1766273415;
  const std::string first = screenshot_name(t);
  EXPECT_EQ(first.size(), std::string("screenshots/2026-12-20_21-30-15.png").size()) << first;
  // A file of one byte is enough to make the name taken. The number goes before the extension,
  // hence the four characters cut off for .png.
  file_write(first, "x", 1);
  const std::string second = screenshot_name(t);
  EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_2.png");
  file_write(second, "x", 1);
  EXPECT_EQ(screenshot_name(t), first.substr(0, first.size() - 4) + "_3.png");
  fs::current_path(previous);
  fs::remove_all(dir);
}

// The saved map as a fresh store, and the file's bytes.
std::vector<uint8_t> single_saved_map(map_store& decoded) {
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator("vxl")) saved.push_back(entry.path());
  // An empty result stands for any failure: no file, more than one, an unreadable one or one that
  // does not decode. After a success the caller owns the decoded store and has to free it.
  if (saved.size() != 1) return {};
  const auto bytes = file_read(saved[0].string());
  if (!bytes) return {};
  if (!map_create(decoded, 512, 512, 64, bytes->data(), bytes->size())) return {};
  return {bytes->data(), bytes->data() + bytes->size()};
}

TEST_F(Input, SaveMapKeyWritesTheStoredMapAndConfirms) {
  const fs::path real = fs::path(COBALITE_MAPS_DIR) / "border_hallway.vxl";
  const auto real_bytes = file_read(real.string());
  // The real map is optional, so the test also runs where the map folder is not there.
  if (real_bytes) {
    map_replace(real_bytes->data(), real_bytes->size());
  } else {
    map_init();  // the empty start-up map, with a few edits
  }
  // The edits make the live map differ from what was loaded, so a save that wrote the loaded bytes
  // back would fail. They include the highest z, 63, and the corner column 511, 511.
  map_global_set(3, 4, 10, 0x123456);
  map_global_set_air(200, 300, 63);
  map_global_set_air(511, 511, 40);

  key(GLFW_KEY_F9, GLFW_PRESS);
  key(GLFW_KEY_F9, GLFW_RELEASE);

  map_store decoded;
  const std::vector<uint8_t> bytes = single_saved_map(decoded);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes, map_global_encode());
  // Steps of 7 and 5 sample 74 * 103 columns over all 64 heights, which keeps the test quick. The
  // byte comparison above covers the columns in between.
  for (int x = 0; x < 512; x += 7) {
    for (int y = 0; y < 512; y += 5) {
      for (int z = 0; z < 64; z++) {
        // The live map is shared with other threads, so reading it takes the lock, in shared mode
        // because nothing is changed.
        std::shared_lock lock(map_lock);
        ASSERT_EQ(map_is_solid(decoded, x, y, z), map_is_solid(map, x, y, z)) << x << "," << y << "," << z;
        ASSERT_EQ(map_get_colour(decoded, x, y, z) & 0xFFFFFF, map_get_colour(map, x, y, z) & 0xFFFFFF);
      }
    }
  }
  // The helper has already made sure that the folder holds exactly one file, so the first entry is
  // the saved map.
  const std::string name = "vxl/" + fs::directory_iterator("vxl")->path().filename().string();
  EXPECT_EQ(session_connection.chat[0].text, "Saved map as " + name);
  EXPECT_EQ(session_connection.chat[0].color, 0x0000FFu);
  EXPECT_NE(log_text().find("Saved map as " + name), std::string::npos);
  map_free(decoded);
}

TEST_F(Input, UnwritableFoldersStillGetTheirConfirmations) {
  fs::remove_all("screenshots");
  fs::remove_all("vxl");
  key(GLFW_KEY_F5, GLFW_PRESS);
  // The screenshot's confirmation needs polling, while the map's is in the chat as soon as the key
  // callback returns, so the F9 check below waits for nothing.
  ASSERT_TRUE(screenshots_confirmed(1));
  EXPECT_EQ(session_connection.chat[0].text.rfind("Saved screenshot as screenshots/", 0), 0u) << session_connection.chat[0].text;
  key(GLFW_KEY_F9, GLFW_PRESS);
  EXPECT_EQ(session_connection.chat[0].text.rfind("Saved map as vxl/", 0), 0u) << session_connection.chat[0].text;
  // Saving does not create the missing folders either.
  EXPECT_FALSE(fs::exists("screenshots"));
  EXPECT_FALSE(fs::exists("vxl"));
}

TEST_F(Input, FramebufferResizeUpdatesTheResolution) {
  glfwSetWindowSize(window, 640, 480);
  EXPECT_TRUE(pump_until([] { return settings.xres == 640 && settings.yres == 480; }));
  // The second size shows that the handler follows more than one change, and it leaves the window
  // at 800 by 600 for the tests that come after.
  glfwSetWindowSize(window, 800, 600);
  EXPECT_TRUE(pump_until([] { return settings.xres == 800 && settings.yres == 600; }));
}

TEST_F(Input, FullscreenKeyTakesTheMonitorModeAndComesBackAs800x600) {
  const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
  ASSERT_NE(mode, nullptr);
  settings.fullscreen = 0;
  key(GLFW_KEY_F11, GLFW_PRESS);
  key(GLFW_KEY_F11, GLFW_RELEASE);
  EXPECT_EQ(settings.fullscreen, 1);
  EXPECT_NE(glfwGetWindowMonitor(window), nullptr);
  // GLFW owns the structure behind mode, so the size is copied before the mode switches go on.
  const int mw = mode->width, mh = mode->height;
  EXPECT_TRUE(pump_until([&] { return settings.xres == mw && settings.yres == mh; }));

  key(GLFW_KEY_F11, GLFW_PRESS);
  EXPECT_EQ(settings.fullscreen, 0);
  EXPECT_EQ(glfwGetWindowMonitor(window), nullptr);
  EXPECT_TRUE(pump_until([] { return settings.xres == 800 && settings.yres == 600; }));
  int x = 0, y = 0;
  // The window manager may move the window some time after the resize. The result is ignored
  // because the checks below report the actual position. On a 1920 by 1080 monitor the centred
  // window sits at 560, 240.
  pump_until([&] {
    glfwGetWindowPos(window, &x, &y);
    return x == (mw - 800) / 2 && y == (mh - 600) / 2;
  });
  EXPECT_EQ(x, (mw - 800) / 2);
  EXPECT_EQ(y, (mh - 600) / 2);
}

}  // namespace
