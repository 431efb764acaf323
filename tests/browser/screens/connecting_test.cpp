// Joining from the browser while the frames go on: the connecting window with its Cancel button
// (and Esc), the failure's reason in the notice window, and a server that sends the client away
// in its first second.
// The fixture first: it brings GLEW, which must come before GLFW's own GL header.
#include "screens_fixture.h"

#include <GLFW/glfw3.h>
#include <unistd.h>

#include "dead_address.h"

namespace {

bool connecting() { return network_connect_status() == network_connect_state::connecting; }

}  // namespace

class Connecting : public Screens {
 protected:
  // The browser with an empty list, joining `address`; the first frame of the connect drawn.
  hud_frame join(const std::string& address) {
    serve({});
    hud_change(&hud_serverlist);
    frame();
    EXPECT_TRUE(server_join(address, "Somewhere", false));
    return frame();
  }
};

TEST_F(Connecting, TheWindowShowsWhileTheServerIsAwaitedAndCancelEndsTheConnect) {
  DeadAddress dead;
  const hud_frame f = join(dead.address());
  f.save("browser_connecting");
  const std::string text = "Connecting to " + dead.target() + "\u2026";
  EXPECT_NE(item("connecting", text), nullptr) << "the window names the server";
  EXPECT_TRUE(connecting());
  EXPECT_TRUE(hud_serverlist.update()) << "the screen keeps drawing while the connect runs";
  EXPECT_FALSE(server_join(dead.address(), "Again", false)) << "one connect at a time";
  const menu_item* cancel = item("cancel", "Cancel");
  ASSERT_NE(cancel, nullptr);
  click(*cancel);
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
  EXPECT_EQ(item("connecting", text), nullptr) << "the window is gone";
  EXPECT_EQ(item("cancel", "Cancel"), nullptr);
  EXPECT_TRUE(items("notice").empty()) << "a cancelled connect is no failure";
  EXPECT_EQ(hud_active, &hud_serverlist);
  EXPECT_FALSE(network_session.connected);
}

TEST_F(Connecting, EscapeCancelsTheConnect) {
  DeadAddress dead;
  join(dead.address());
  ASSERT_TRUE(connecting());
  input_key_callback(window, GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
  frame();
  input_key_callback(window, GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
  frame();
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
  EXPECT_TRUE(items("connecting").empty());
  EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(Connecting, NoAnswerEndsWithTheReasonWhileTheFramesGoOn) {
  DeadAddress dead;
  join(dead.address());
  int frames = 0;
  ASSERT_TRUE(frames_until(
      [&] {
        frames++;
        return !connecting();
      },
      10));
  EXPECT_GT(frames, 2) << "frames were drawn while the server was awaited";
  EXPECT_EQ(network_connect_status(), network_connect_state::failed);
  const hud_frame f = frame();
  f.save("browser_connect_failed");
  EXPECT_NE(item("notice", "Could not connect: No response"), nullptr);
  EXPECT_EQ(item("reason", "Reason:"), nullptr) << "the failed connect's window is not the disconnect window";
  EXPECT_TRUE(items("connecting").empty());
  EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(Connecting, AServerThatSendsTheClientAwayInTheFirstSecondIsReported) {
  GameServer& server = game_server("Strict");
  ServerFaults faults;
  faults.end_after = 0;
  faults.end_code = 1;
  server.set_faults(faults);
  join("zim://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(frames_until([] { return !connecting(); }, 10));
  EXPECT_EQ(network_connect_status(), network_connect_state::failed);
  frame();
  EXPECT_NE(item("notice", "Could not connect: Banned"), nullptr);
  EXPECT_EQ(hud_active, &hud_serverlist) << "the game view never came";
  EXPECT_FALSE(network_session.connected);
}

TEST_F(Connecting, ALiveServerLeadsToTheGameView) {
  GameServer& server = game_server("Live");
  join("zim://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(frames_until([] { return hud_active == &hud_ingame; }, 10));
  EXPECT_EQ(network_connect_status(), network_connect_state::connected);
  EXPECT_TRUE(network_session.connected);
}
