// The connect as the frame loop runs it, against the stand-in server over real ENet on loopback:
// which answer is tried again with protocol version 4 and which is reported, a connect that
// never waits inside network_update, and Cancel in each phase.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "dead_address.h"
#include "hud/hud.h"
#include "server_fixture.h"
#include "game/session.h"

namespace {

using namespace std::chrono_literals;

// How often the connection's hooks were called since the fixture's start.
struct HookCounts {
  int no_response = 0;
  int connected = 0;
  int failed = 0;
};
// The hook lambdas in SetUp capture nothing, so the counts live at namespace scope, and SetUp must
// clear them for each test.
HookCounts hook_counts;

// Services the connect until it ends, every 2 ms; bounded by `limit`. Returns the passes made.
int pump_connect(std::chrono::milliseconds limit = 10s) {
  int passes = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  // Running into the limit is not reported: the status is then still connecting, so callers check
  // the status afterwards rather than trust the return.
  while (network_connect_status() == network_connect_state::connecting && std::chrono::steady_clock::now() < end) {
    network_update();
    passes++;
    std::this_thread::sleep_for(2ms);
  }
  return passes;
}

class ConnectSteps : public ServedClient {
 protected:
  void SetUp() override {
    ServedClient::SetUp();
    hud_active = nullptr;
    hook_counts = {};
    // The hook table is global; it is copied before the three entries are replaced, so that
    // TearDown can put it back for later tests.
    saved_ = network_hooks;
    // This hook counts and then still calls gamestate_on_no_response, so the game's own reaction
    // runs; the two hooks below just count.
    network_hooks.no_response = [] {
      hook_counts.no_response++;
      gamestate_on_no_response();
    };
    network_hooks.connected = [] { hook_counts.connected++; };
    network_hooks.connect_failed = [] { hook_counts.failed++; };
  }
  void TearDown() override {
    network_hooks = saved_;
    ServedClient::TearDown();
  }

  // The protocol versions of the connections the server accepted, in order.
  std::vector<uint32_t> versions_seen() const {
    std::vector<uint32_t> seen;
    for (const ServerEvent& e : server->events())
      if (e.kind == ServerEvent::CONNECTED) seen.push_back(e.data);
    return seen;
  }

  network_hook_table saved_;
};

// One way a server answers a connect, and what the client makes of it.
struct RetryRow {
  const char* name;
  // A plain function pointer is enough because the rows' lambdas capture nothing; each one edits
  // the faults of a fresh ServerOptions before the server starts.
  void (*faults)(ServerFaults& f);
  bool connects;                  // the connect ends connected
  std::vector<uint32_t> versions; // the versions the server accepted a connection with
  std::string failure;            // the reason the failed connect gives
};

// Two kinds of fault appear here. With refuse_versions the server accepts no connection for that
// version, so it is missing from the versions column. With end_after = 0 the server accepts and
// then ends the connection with end_code. Code 3 leads to a second attempt, giving {3, 4}; the
// other codes stop at {3}. A reason text replaces the code's text in the failure, but the code
// still decides about the retry, as the "Old client" row shows.
const RetryRow retry_rows[] = {
    {"wrong protocol for 3, then 4 accepted", [](ServerFaults& f) { f.refuse_versions = {3}; }, true, {4}, ""},
    {"wrong protocol for both", [](ServerFaults& f) { f.refuse_versions = {3, 4}; }, false, {}, "Wrong protocol"},
    {"wrong protocol after the map start", [](ServerFaults& f) { f.end_after = 0, f.end_code = 3; }, false, {3, 4},
     "Wrong protocol"},
    {"banned", [](ServerFaults& f) { f.end_after = 0, f.end_code = 1; }, false, {3}, "Banned"},
    {"connection limit", [](ServerFaults& f) { f.end_after = 0, f.end_code = 2; }, false, {3}, "Connection limit"},
    {"server full", [](ServerFaults& f) { f.end_after = 0, f.end_code = 4; }, false, {3}, "Server full"},
    {"server shutdown", [](ServerFaults& f) { f.end_after = 0, f.end_code = 5; }, false, {3}, "Server shutdown"},
    {"kicked", [](ServerFaults& f) { f.end_after = 0, f.end_code = 10; }, false, {3}, "Kicked"},
    {"kicked with a reason", [](ServerFaults& f) { f.end_after = 0, f.end_code = 10, f.end_reason = "fx kick reason"; },
     false, {3}, "fx kick reason"},
    {"a reason text with the wrong protocol code",
     [](ServerFaults& f) { f.end_after = 0, f.end_code = 3, f.end_reason = "Old client"; }, false, {3, 4}, "Old client"},
    {"invalid name", [](ServerFaults& f) { f.end_after = 0, f.end_code = 20; }, false, {3}, "Invalid name"},
    {"no code", [](ServerFaults& f) { f.end_after = 0, f.end_code = 0; }, false, {3}, "Unknown"},
    {"an unknown code", [](ServerFaults& f) { f.end_after = 0, f.end_code = 13; }, false, {3}, "Unknown"},
};

TEST_F(ConnectSteps, OnlyAWrongVersionIsTriedAgainWithVersion4) {
  for (const RetryRow& row : retry_rows) {
    SCOPED_TRACE(row.name);
    ServerOptions o;
    row.faults(o.faults);
    serve(o);
    // The rows share one fixture, so the state is reset for each: counts at zero, a HUD other than
    // the server list so that the switch to it can be seen, and an empty notice so that a reason
    // left by a retried version would show.
    hook_counts = {};
    hud_active = &hud_ingame;
    notice_show("", color_red, 0);
    ASSERT_TRUE(network_connect_start(address()));
    pump_connect();
    if (row.connects) {
      EXPECT_EQ(network_connect_status(), network_connect_state::connected);
      EXPECT_EQ(network_session.connected, 1);
      EXPECT_EQ(hook_counts.connected, 1);
      EXPECT_EQ(session_connection.notice.text, "") << "a version tried again is not reported";
      // The session is left here so that the next row starts its server and its connect from a
      // disconnected client.
      network_disconnect();
    } else {
      EXPECT_EQ(network_connect_status(), network_connect_state::failed);
      EXPECT_EQ(network_connect_failure(), row.failure);
      EXPECT_EQ(hook_counts.failed, 1);
      EXPECT_EQ(hook_counts.connected, 0);
      EXPECT_EQ(network_session.connected, 0);
      EXPECT_EQ(session_connection.notice.text, row.failure) << "the end of the session shows its reason";
      EXPECT_EQ(hud_active, &hud_serverlist) << "the end of the session went through the lifecycle list";
    }
    EXPECT_EQ(versions_seen(), row.versions);
    // A refusal is an answer too, so the hook for a silent server must stay unused in each row.
    EXPECT_EQ(hook_counts.no_response, 0);
  }
}

TEST_F(ConnectSteps, ADeadAddressIsReportedWithoutWaitingAndNotTriedAgain) {
  DeadAddress dead;
  ASSERT_TRUE(network_connect_start(dead.address()));
  EXPECT_EQ(network_connect_status(), network_connect_state::connecting) << "starting waits for nothing";
  EXPECT_EQ(network_connect_target(), dead.address().substr(6));
  EXPECT_TRUE(network_update());
  EXPECT_EQ(network_connect_status(), network_connect_state::connecting) << "one pass waits for no answer";
  const int passes = pump_connect();
  EXPECT_GT(passes, 1) << "the answer is waited for over many passes";
  EXPECT_EQ(network_connect_status(), network_connect_state::failed);
  EXPECT_EQ(network_connect_failure(), "No response");
  // One call of the hook is the proof that silence is final; a retry with version 4 would run into
  // the same silence and could report it again.
  EXPECT_EQ(hook_counts.no_response, 1) << "no second attempt with version 4";
  EXPECT_EQ(hook_counts.failed, 1);
  EXPECT_EQ(network_session.connected, 0);
  EXPECT_EQ(session_connection.notice.text, "No response");
}

TEST_F(ConnectSteps, CancelWhileWaitingForTheAnswer) {
  DeadAddress dead;
  ASSERT_TRUE(network_connect_start(dead.address()));
  network_update();
  network_connect_cancel();
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
  EXPECT_EQ(network_session.connected, 0);
  // Nothing of the cancelled attempt comes back later.
  for (int i = 0; i < 50; i++) {
    EXPECT_TRUE(network_update());
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(hook_counts.no_response + hook_counts.failed + hook_counts.connected, 0);
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
}

TEST_F(ConnectSteps, CancelInTheFirstSecondLeavesTheServer) {
  serve({});
  hud_active = &hud_ingame;
  ASSERT_TRUE(network_connect_start(address()));
  const auto limit = std::chrono::steady_clock::now() + 5s;
  // The connect has a phase in which the session already counts as connected while the connect
  // status is still connecting. The loop stops on entering it, or when the connect ends or 5
  // seconds pass; the two asserts below tell these exits apart.
  while (network_session.connected == 0 && network_connect_status() == network_connect_state::connecting &&
         std::chrono::steady_clock::now() < limit) {
    network_update();
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(network_connect_status(), network_connect_state::connecting) << "still in the first second";
  ASSERT_EQ(network_session.connected, 1);
  network_connect_cancel();
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
  EXPECT_EQ(network_session.connected, 0);
  EXPECT_EQ(hud_active, &hud_serverlist) << "the session's end went through the lifecycle list";
  EXPECT_TRUE(server->wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::DISCONNECTED; }, 5))
      << "the server was told";
  // A cancel counts neither as success nor as failure, even though the session was already up.
  EXPECT_EQ(hook_counts.connected + hook_counts.failed, 0);
  // The same server can be joined again at once.
  ASSERT_TRUE(network_connect(address()));
  EXPECT_EQ(network_session.connected, 1);
}

TEST_F(ConnectSteps, LeavingDuringAConnectCancelsIt) {
  DeadAddress dead;
  ASSERT_TRUE(network_connect_start(dead.address()));
  network_update();
  // The return value speaks of the session, which was not up yet, so it is not_connected although
  // the call did end the pending attempt.
  EXPECT_EQ(network_disconnect(), network_leave::not_connected);
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
}

TEST_F(ConnectSteps, AnInvalidAddressStartsNothing) {
  EXPECT_FALSE(network_connect_start("localhost:32887"));
  // A rejected address leaves the status at none rather than failed and calls no hook, so the
  // false return is the caller's sole sign of it.
  EXPECT_EQ(network_connect_status(), network_connect_state::none);
  EXPECT_EQ(hook_counts.failed, 0);
}

TEST_F(ConnectSteps, AHostNameIsLookedUpWithoutWaiting) {
  serve({});
  ASSERT_TRUE(network_connect_start("zim://localhost:" + std::to_string(server->port())));
  pump_connect();
  // A name lookup depends on the machine, so an "Unknown host" failure skips the test; another
  // failure still reaches the checks below.
  if (network_connect_status() == network_connect_state::failed && network_connect_failure() == "Unknown host")
    GTEST_SKIP() << "this system cannot resolve localhost";
  EXPECT_EQ(network_connect_status(), network_connect_state::connected);
  EXPECT_EQ(network_session.connected, 1);
}

}  // namespace
