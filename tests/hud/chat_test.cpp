// The chat line through the program's own input callbacks: opening, typed and pasted text and its limits, the editing keys, Tab completion, the packet the stand-in server receives, and the chat lines drawn in a real frame.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/controls.h"
#include "fresh_session.h"
#include "game/game_clock.h"
#include "hud/hud.h"
#include "app/input.h"
#include "app/window.h"
#include "game/player.h"
#include "hud/chat.h"
#include "hud_fixture.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "net/server_fixture.h"
#include "tools/server/test_client.h"

namespace {

// The in-game keyboard as far as chat goes: the editing while the line is open, else the
// opening keys on their release.
void chat_hud_keyboard(int id, int action, int ctrl, int) {
  if (hud_connection.chat_mode != chat_view::closed) {
    chat_keyboard(id, action, ctrl);
    return;
  }
  if (action != GLFW_RELEASE) return;
  if (id == int(control_id::chat_global)) chat_open(chat_view::global, "");
  if (id == int(control_id::chat_command)) chat_open(chat_view::global, "/");
  if (id == int(control_id::chat_team)) chat_open(chat_view::team, "");
}

hud chat_hud() {
  hud h;
  h.keyboard = chat_hud_keyboard;
  h.render_2d = [](ui_kit*, float, float) { chat_render(game_clock_now()); };
  return h;
}

std::vector<std::string> test_names;
std::vector<std::string> names_for_test() { return test_names; }

// A key pressed and released through the window's key callback.
void tap(int key, int mods = 0) {
  input_key_callback(window, key, 0, GLFW_PRESS, mods);
  input_key_callback(window, key, 0, GLFW_RELEASE, mods);
}
void type(const std::string& text) {
  for (unsigned char c : text) input_char_callback(window, c);
}

class Chat : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_HUD_WINDOW();
    settings_reset();
    controls_create();
    key_state.clear();
    fresh_connection();
    test_hud_ = chat_hud();
    hud_change(&test_hud_);
    hud_hooks.player_names = names_for_test;
    hud_hooks.clipboard = input_clipboard_text;
    test_names.clear();
    session_map.teams[0].name = "Blue";
    session_map.teams[1].name = "Green";
  }
  void TearDown() override {
    hud_hooks.player_names = nullptr;
    fresh_connection();
  }
  hud test_hud_;
};

TEST_F(Chat, OpeningKeysOpenTheLineOnReleaseAndLetGoOfMovement) {
  struct Case {
    int key;
    chat_view mode;
    const char* text;
  };
  for (const Case c : {Case{GLFW_KEY_T, chat_view::global, ""}, Case{GLFW_KEY_SLASH, chat_view::global, "/"}, Case{GLFW_KEY_Y, chat_view::team, ""}}) {
    hud_connection.chat_mode = chat_view::closed;
    hud_connection.chat_input = "old text";
    input_key_callback(window, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    input_key_callback(window, GLFW_KEY_LEFT_SHIFT, 0, GLFW_PRESS, 0);
    ASSERT_EQ(key_state[control_id::move_forward], 1);
    input_key_callback(window, c.key, 0, GLFW_PRESS, 0);
    EXPECT_EQ(hud_connection.chat_mode, chat_view::closed) << "a press does not open the line";
    input_key_callback(window, c.key, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(hud_connection.chat_mode, c.mode);
    EXPECT_EQ(hud_connection.chat_input, c.text);
    EXPECT_EQ(key_state[control_id::move_forward], 0) << "walking stops while typing";
    EXPECT_EQ(key_state[control_id::sprint], 0);
    input_key_callback(window, GLFW_KEY_W, 0, GLFW_RELEASE, 0);
    input_key_callback(window, GLFW_KEY_LEFT_SHIFT, 0, GLFW_RELEASE, 0);
  }
}

TEST_F(Chat, TypedCharactersStopAt128AndOnlyWhileTheLineIsOpen) {
  type("ignored");
  EXPECT_EQ(hud_connection.chat_input, "");
  chat_open(chat_view::global, "");
  type(std::string(127, 'a'));
  ASSERT_EQ(hud_connection.chat_input.size(), 127u);
  type("b");  // a 127-character line takes one more
  EXPECT_EQ(hud_connection.chat_input.size(), 128u);
  type("c");  // a 128-character line takes none
  EXPECT_EQ(hud_connection.chat_input.size(), 128u);
  EXPECT_EQ(hud_connection.chat_input.back(), 'b');

  // Characters beyond ASCII are kept as UTF-8, and the limit counts characters.
  chat_open(chat_view::global, "");
  input_char_callback(window, 0x20AC);
  input_char_callback(window, 0xE9);
  input_char_callback(window, 0x2591);
  EXPECT_EQ(hud_connection.chat_input, "\xe2\x82\xac\xc3\xa9\xe2\x96\x91");
  chat_open(chat_view::global, std::string(120, 'a'));
  for (int i = 0; i < 20; i++) input_char_callback(window, 0xE9);
  EXPECT_EQ(hud_connection.chat_input.size(), 120u + 2 * 8u) << "128 characters, 8 of them of two bytes";
  tap(GLFW_KEY_BACKSPACE);
  EXPECT_EQ(hud_connection.chat_input.size(), 120u + 2 * 7u) << "Backspace takes a whole character";
}

TEST_F(Chat, EditingKeysActOnReleaseAndRepeat) {
  chat_open(chat_view::global, "");
  type("abcd");
  input_key_callback(window, GLFW_KEY_BACKSPACE, 0, GLFW_PRESS, 0);
  EXPECT_EQ(hud_connection.chat_input, "abcd") << "the press is ignored";
  input_key_callback(window, GLFW_KEY_BACKSPACE, 0, GLFW_REPEAT, 0);
  input_key_callback(window, GLFW_KEY_BACKSPACE, 0, GLFW_RELEASE, 0);
  EXPECT_EQ(hud_connection.chat_input, "ab");
  tap(GLFW_KEY_BACKSPACE);
  tap(GLFW_KEY_BACKSPACE);
  tap(GLFW_KEY_BACKSPACE);
  EXPECT_EQ(hud_connection.chat_input, "");
  EXPECT_EQ(hud_connection.chat_mode, chat_view::global);

  type("kept");
  tap(GLFW_KEY_ESCAPE);
  EXPECT_EQ(hud_connection.chat_mode, chat_view::closed);
  EXPECT_EQ(hud_connection.chat_input, "kept") << "the text stays until the line opens again";
  tap(GLFW_KEY_T);
  EXPECT_EQ(hud_connection.chat_input, "");

  tap(GLFW_KEY_ENTER);  // Enter on an empty line only closes it
  EXPECT_EQ(hud_connection.chat_mode, chat_view::closed);
}

TEST_F(Chat, CtrlVPastesTheClipboardWithinTheBuffer) {
  chat_open(chat_view::global, "say ");
  glfwSetClipboardString(window, "two\nlines\tand a tab");
  tap(GLFW_KEY_V);  // V alone: no paste
  EXPECT_EQ(hud_connection.chat_input, "say ");
  tap(GLFW_KEY_V, GLFW_MOD_CONTROL);
  EXPECT_EQ(hud_connection.chat_input, "say two lines and a tab") << "control characters become spaces";
  glfwSetClipboardString(window, std::string(400, 'p').c_str());
  tap(GLFW_KEY_V, GLFW_MOD_CONTROL);
  EXPECT_EQ(hud_connection.chat_input.size(), chat_input_capacity);
  type("x");
  EXPECT_EQ(hud_connection.chat_input.size(), chat_input_capacity);
}

TEST_F(Chat, TabCompletesTheLastWordFromPlayersTeamsAndCommands) {
  test_names = {"John", "joe", "Deuce"};
  struct Case {
    const char* typed;
    const char* completed;
  };
  const Case cases[] = {
      {"/vo", "/votekick"},
      {"/", "/help"},          // all twelve commands score 2; the first of them wins
      {"jo", "joe"},           // joe scores 4, John 3
      {"hi jo", "hi joe"},     // only the word after the last space
      {"JOH", "John"},
      {"d*u", "Deuce"},        // a typed "*" matches any character
      {"gr", "Green"},         // team names
      {"xyz", "xyz"},          // matches nothing: unchanged
      {"hi ", "hi "},          // an empty word matches nothing
  };
  for (const Case& c : cases) {
    chat_open(chat_view::global, c.typed);
    tap(GLFW_KEY_TAB);
    EXPECT_EQ(hud_connection.chat_input, c.completed) << c.typed;
    EXPECT_EQ(hud_connection.chat_mode, chat_view::global);
  }
  EXPECT_EQ(chat_complete("qqq"), std::nullopt);
  EXPECT_EQ(chat_complete_from("ab", {"ab", "abc"}).value_or(""), "ab");

  // Completion keeps the text below 128: the whole text's length plus the candidate's.
  chat_open(chat_view::global, std::string(122, 'x') + " jo");  // 125 + 3 = 128
  tap(GLFW_KEY_TAB);
  EXPECT_EQ(hud_connection.chat_input, std::string(122, 'x') + " jo");
  chat_open(chat_view::global, std::string(121, 'x') + " jo");  // 124 + 3 = 127
  tap(GLFW_KEY_TAB);
  EXPECT_EQ(hud_connection.chat_input, std::string(121, 'x') + " joe");
}

TEST_F(Chat, CompletionReadsThePresentPlayersOfThePlayerTable) {
  hud_hooks.player_names = nullptr;
  session_map.players = {};
  player_set_name(session_map.players[3], "Alice");
  session_map.players[3].present = 1;
  player_set_name(session_map.players[7], "Alfred");  // not present
  const std::vector<std::string> candidates = chat_candidates();
  ASSERT_GE(candidates.size(), 15u);
  EXPECT_EQ(candidates[0], "Alice");
  EXPECT_EQ(candidates[1], "Blue");
  EXPECT_EQ(candidates[2], "Green");
  EXPECT_EQ(candidates[3], "/help");
  EXPECT_EQ(candidates.back(), "/ping");
  EXPECT_EQ(std::count(candidates.begin(), candidates.end(), "Alfred"), 0);
  session_map.players = {};
}

class ChatServed : public ServedClient {
 protected:
  void SetUp() override {
    if (!hud_window_ready()) GTEST_SKIP() << "no display";
    ServedClient::SetUp();
    fresh_connection();
    controls_create();
    test_hud_ = chat_hud();
    hud_change(&test_hud_);
  }
  hud test_hud_;
};

TEST_F(ChatServed, EnterSendsTheLineAsGlobalOrTeamChatAndTheOtherClientGetsIt) {
  serve({});
  connect_and_load();
  TestClient other;
  ASSERT_TRUE(other.connect(server->port(), 3));
  std::vector<uint8_t> map;
  PacketStateData state;
  ASSERT_TRUE(other.download(map, state, 20));

  const int sent_before = network_session.stats[0].sent;
  tap(GLFW_KEY_T);
  type("hello there");
  tap(GLFW_KEY_ENTER);
  EXPECT_EQ(hud_connection.chat_mode, chat_view::closed);
  EXPECT_EQ(network_session.stats[0].sent - sent_before, int(std::string("hello there").size()) + 4);
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto seen = server->wait_for_packet(PACKET_CHAT, 5);
  ASSERT_TRUE(seen);
  PacketChat chat;
  ASSERT_TRUE(packet_decode(std::span<const uint8_t>(seen->bytes).subspan(1), chat));
  EXPECT_EQ(chat.text, "hello there");
  EXPECT_EQ(chat.type, 0);
  EXPECT_EQ(chat.player, uint8_t(session_map.local_player_id));
  const auto relayed = decode_as<PacketChat>(other.until(PACKET_CHAT, 5));
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->text, "hello there");

  tap(GLFW_KEY_Y);
  type("team only");
  tap(GLFW_KEY_ENTER);
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto team = server->wait_for(
      [](const ServerEvent& e) {
        return e.kind == ServerEvent::PACKET && !e.bytes.empty() && e.bytes[0] == PACKET_CHAT && e.bytes.size() > 3 &&
               e.bytes[2] == 1;
      },
      5);
  ASSERT_TRUE(team);
  EXPECT_EQ(std::string(team->bytes.begin() + 3, team->bytes.end()), std::string("team only") + '\0');

  // Enter on an empty line sends nothing.
  const size_t events = server->events().size();
  tap(GLFW_KEY_T);
  tap(GLFW_KEY_ENTER);
  pump_until([] { return false; }, std::chrono::milliseconds(300));
  for (size_t i = events; i < server->events().size(); i++) {
    const ServerEvent e = server->events()[i];
    EXPECT_FALSE(e.kind == ServerEvent::PACKET && e.bytes[0] == PACKET_CHAT);
  }
}

// Typed characters go out in code page 437 where they all have a form there, else as UTF-8.
TEST_F(ChatServed, TypedTextIsSentInTheProtocolsCodePage) {
  serve({});
  connect_and_load();
  struct Case {
    const char* what;
    std::vector<unsigned> typed;
    std::string wire;
  };
  const Case cases[] = {
      {"code page 437", {'c', 'a', 'f', 0xE9, ' ', 0x2591, 0x2592, ' ', 0xA3, '5'}, "caf\x82 \xb0\xb1 \x9c" "5"},
      {"a character without a form there", {0x20AC, '5', ' ', 0xE9}, "\xe2\x82\xac" "5 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t events = server->events().size();
    tap(GLFW_KEY_T);
    for (unsigned codepoint : c.typed) input_char_callback(window, codepoint);
    tap(GLFW_KEY_ENTER);
    pump_until([] { return false; }, std::chrono::milliseconds(200));
    const auto seen = server->wait_for(
        [&](const ServerEvent& e) {
          return e.kind == ServerEvent::PACKET && !e.bytes.empty() && e.bytes[0] == PACKET_CHAT && e.bytes.size() > 3 &&
                 std::string(e.bytes.begin() + 3, e.bytes.end()) == c.wire + '\0';
        },
        5);
    EXPECT_TRUE(seen) << "after " << events << " events";
  }
}

// The same through the display: real key events typed into the focused window (xdotool),
// through the window system's key and character callbacks.
TEST_F(ChatServed, ALineTypedOnTheKeyboardReachesTheOtherClient) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  serve({});
  connect_and_load();
  TestClient other;
  ASSERT_TRUE(other.connect(server->port(), 3));
  std::vector<uint8_t> map;
  PacketStateData state;
  ASSERT_TRUE(other.download(map, state, 20));
  glfwFocusWindow(window);
  hud_pump_until([] { return glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0; }, 2.0);
  ASSERT_EQ(std::system("xdotool key t"), 0);
  ASSERT_TRUE(hud_pump_until([] { return hud_connection.chat_mode == chat_view::global; }));
  ASSERT_EQ(std::system("xdotool type --delay 5 'typed for real'"), 0);
  ASSERT_TRUE(hud_pump_until([] { return hud_connection.chat_input == "typed for real"; }, 5.0)) << hud_connection.chat_input;
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  ASSERT_TRUE(hud_pump_until([] { return hud_connection.chat_mode == chat_view::closed; }));
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto relayed = decode_as<PacketChat>(other.until(PACKET_CHAT, 5));
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->text, "typed for real");
}

TEST_F(ChatServed, WithoutAConnectionTheLineClosesAndNothingIsSent) {
  const int sent_before = network_session.stats[0].sent;
  tap(GLFW_KEY_T);
  type("nobody hears this");
  tap(GLFW_KEY_ENTER);
  EXPECT_EQ(hud_connection.chat_mode, chat_view::closed);
  EXPECT_EQ(network_session.stats[0].sent, sent_before);
}

// The chat lines at 800 × 600 (u = 1: text 16 pixels high on lines 18 apart, the newest line's
// top at 165 from the bottom, where the six lines and their backdrop stand on the health row).
constexpr int chat_top_800x600 = 600 - 165;  // the newest line's top, from the top of the window

TEST_F(Chat, LinesAndTheOpenLineAreDrawnInTheLowerLeft) {
  ASSERT_EQ(settings.yres, 600);
  ASSERT_EQ(chat_base(1.0f, 600.0f), 165.0f) << "53 of the health row, 4 apart, 6 lines of 18";
  const int t = chat_top_800x600;
  chat_add_line(session_connection.chat, "old line", 0xFFFFFF);
  session_connection.chat[0].time = game_clock_now() - 11;  // older than 10 s: hidden while the line is closed
  chat_add_line(session_connection.chat, "newest line", 0x0000FF);  // red
  settings.chat_shadow = 1;

  const hud_frame closed = hud_draw_frame(1.0f);
  closed.save("chat_closed");
  // The newest line, red, at y 165 (t from the top) and x 11: its baseline lies 0.75 × 16
  // below, its tallest letters reach up to about its top.
  int red_rows_low = 1 << 20, red_rows_high = -1, red_left = 1 << 20;
  for (int y = t - 10; y < t + 70; y++)
    for (int x = 0; x < 200; x++) {
      const hud_rgba p = closed.at(x, y);
      if (p.r > 100 && p.g < 60 && p.b < 60) {
        red_rows_low = std::min(red_rows_low, y);
        red_rows_high = std::max(red_rows_high, y);
        red_left = std::min(red_left, x);
      }
    }
  EXPECT_GE(red_rows_low, t - 2);
  EXPECT_LE(red_rows_high, t + 16);
  EXPECT_NEAR(red_left, 12, 2);
  // The backdrop: black at half alpha over white, from x 3 and y 165 + 6 (t − 6 from the top), one
  // line of 18 and 6 more high.
  EXPECT_NEAR(closed.at(5, t - 4).r, 128, 3);
  EXPECT_NEAR(closed.at(5, t - 8).r, 255, 1);
  EXPECT_NEAR(closed.at(5, t - 6 + 24 - 2).r, 128, 3);
  EXPECT_NEAR(closed.at(5, t - 6 + 24 + 2).r, 255, 1);

  tap(GLFW_KEY_T);
  type("typing");
  const hud_frame open = hud_draw_frame(1.0f);
  open.save("chat_open");
  // Open: the backdrop reaches two lines and 6 above the base (t − 42 from the top), is half the
  // screen wide, and holds both lines plus the two of the input: 18 × 4 + 6 high.
  EXPECT_NEAR(open.at(5, t - 40).r, 128, 3);
  EXPECT_NEAR(open.at(5, t - 44).r, 255, 1);
  EXPECT_NEAR(open.at(3 + 400 + 16 - 2, t - 40).r, 128, 3);
  EXPECT_NEAR(open.at(3 + 400 + 16 + 2, t - 40).r, 255, 1);
  EXPECT_NEAR(open.at(5, t - 42 + 78 - 2).r, 128, 3);
  EXPECT_NEAR(open.at(5, t - 42 + 78 + 2).r, 255, 1);
  // The old line shows again while the line is open: white ink somewhere below the newest line.
  int white_ink = 0;
  for (int y = t + 18; y < t + 34; y++)
    for (int x = 11; x < 80; x++) white_ink += open.at(x, y).r > 240 && open.at(x, y).b > 240 && open.at(x, y).g > 240;
  EXPECT_GT(white_ink, 0);
  settings.chat_shadow = 0;
}

// Without the backdrop, every chat line carries a black shadow one pixel to the lower right,
// so a white line shows over a white sky and a blue one over blue water.
TEST_F(Chat, LinesCarryAShadowThatShowsThemOverAnyBackground) {
  struct Case {
    const char* what;
    std::uint32_t line;  // red | green << 8 | blue << 16
    float r, g, b;       // the world behind
  };
  for (const Case& c : {Case{"sky", 0xFFFFFF, 0.9f, 0.95f, 1.0f}, Case{"water", 0xFF0000, 0.1f, 0.2f, 0.8f}}) {
    for (text_line& line : session_connection.chat) line = {};
    chat_add_line(session_connection.chat, "IIII1111llll", c.line);
    const hud_frame f = hud_draw_frame_on(c.r, c.g, c.b);
    f.save(std::string("chat_shadow_") + c.what);
    int dark = 0;
    for (int y = chat_top_800x600 - 4; y < chat_top_800x600 + 22; y++)
      for (int x = 8; x < 160; x++) {
        const hud_rgba p = f.at(x, y);
        dark += p.r < 40 && p.g < 40 && p.b < 40;
      }
    EXPECT_GT(dark, 30) << c.what << ": the shadow's black pixels";
  }
}

// The chat's text is large enough that 1 and I, l and | look different, and it grows with the window.
TEST_F(Chat, TextIsLargeEnoughToTellOneFromI) {
  auto drawn = [](const std::string& text) {
    for (text_line& line : session_connection.chat) line = {};
    chat_add_line(session_connection.chat, text, 0xFFFFFF);
    return hud_draw_frame(0.0f);
  };
  struct Pair {
    std::string a, b;
  };
  for (const Pair& p : {Pair{"1", "I"}, Pair{"l", "|"}, Pair{"0", "O"}}) {
    const hud_frame a = drawn(p.a + " " + p.b), b = drawn(p.b + " " + p.a);
    a.save("chat_tell_apart_" + std::to_string(int(static_cast<unsigned char>(p.a[0]))));
    int differing = 0, top = 1 << 20, bottom = -1;
    for (int y = chat_top_800x600 - 6; y < chat_top_800x600 + 22; y++)
      for (int x = 8; x < 22; x++) {  // the first character
        const bool in_a = a.at(x, y).r > 100, in_b = b.at(x, y).r > 100;
        differing += in_a != in_b;
        if (in_a) top = std::min(top, y), bottom = std::max(bottom, y);
      }
    EXPECT_GE(differing, 6) << p.a << " and " << p.b;
    EXPECT_GE(bottom - top + 1, 10) << p.a << " is at least 10 pixels tall at 800 x 600";
  }
  // Larger windows: the text grows with the height (1920 × 1080: u = 1.8).
  EXPECT_EQ(chat_text_size(1.0f), 16.0f);
  EXPECT_FLOAT_EQ(chat_text_size(1.8f), 21.6f);
  EXPECT_EQ(chat_text_size(0.8f), 16.0f) << "never below 16 pixels";
  EXPECT_EQ(chat_shadow_offset(1.0f), 1.0f);
  EXPECT_EQ(chat_shadow_offset(1.8f), 1.0f);
  EXPECT_EQ(chat_shadow_offset(3.6f), 2.0f) << "3840 x 2160";
}

}  // namespace
