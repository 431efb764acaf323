// The lossy link: the fate of its datagrams (checked on the draws, without a clock), datagrams
// through its real sockets, and the client program playing through it at 150 ± 50 ms with 5 %
// loss each way.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "net/packet.h"
#include "relay.h"
#include "server.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

// One row of link settings; `name` becomes the test's name and the other fields are copied into
// RelayOptions.
struct fate_case {
  const char* name;
  double delay_ms, jitter_ms, drop;
  uint32_t seed;
};

// The rows reach the edges as well as the middle: "no loss" spans 0 to 40 ms, so its range starts
// at no delay at all, and "everything lost" never yields a delay to measure.
const fate_case fate_cases[] = {
    {"the lossy link", 150, 50, 0.05, 1},
    {"another seed", 150, 50, 0.05, 99},
    {"no jitter", 80, 0, 0.10, 7},
    {"no loss", 20, 20, 0.0, 3},
    {"everything lost", 150, 50, 1.0, 5},
};

class RelayFateTable : public testing::TestWithParam<fate_case> {};

// Over many draws every delay lies within mean ± jitter, the delays average to the mean and the
// share dropped is the one asked for.
TEST_P(RelayFateTable, DelaysStayInTheirRangeAndTheDropShareHolds) {
  const fate_case& c = GetParam();
  RelayOptions o;
  o.delay_ms = c.delay_ms;
  o.jitter_ms = c.jitter_ms;
  o.drop = c.drop;
  o.seed = c.seed;
  // The seed is fixed by the row, so the draws repeat from run to run and the statistical limits
  // below do not fail by chance.
  RelayFate fate(o, RELAY_TO_SERVER);
  constexpr int draws = 40000;
  int dropped = 0;
  // `low` starts at the largest double so that the first delay kept replaces it.
  double sum = 0, low = std::numeric_limits<double>::max(), high = 0;
  for (int i = 0; i < draws; ++i) {
    const std::optional<double> delay = fate.next();
    if (!delay) {
      ++dropped;
      continue;
    }
    sum += *delay;
    low = std::min(low, *delay);
    high = std::max(high, *delay);
  }
  // For a share of 0.10 the standard deviation over 40000 draws is about 0.0015, so 0.006 leaves
  // four of them.
  EXPECT_NEAR(double(dropped) / draws, c.drop, 0.006);
  // With nothing kept the mean would divide by zero and `low` would still be its start value.
  if (dropped == draws) return;
  const int kept = draws - dropped;
  EXPECT_GE(low, c.delay_ms - c.jitter_ms);
  EXPECT_LE(high, c.delay_ms + c.jitter_ms);
  // For 150 ± 50 the mean may be off by 1 + 50 × 0.02 = 2 ms. The checks below then want a delay
  // under 102.5 and one over 197.5.
  EXPECT_NEAR(sum / kept, c.delay_ms, 1.0 + c.jitter_ms * 0.02);
  // Without jitter every delay equals the mean, and the strict comparisons could not hold.
  if (c.jitter_ms > 0) {
    EXPECT_LT(low, c.delay_ms - c.jitter_ms * 0.95) << "the whole range is used";
    EXPECT_GT(high, c.delay_ms + c.jitter_ms * 0.95);
  }
}

INSTANTIATE_TEST_SUITE_P(Fates, RelayFateTable, testing::ValuesIn(fate_cases),
                         [](const testing::TestParamInfo<fate_case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so "no
                           // jitter" becomes "no_jitter". Names must stay distinct after this
                           // replacement.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(RelayFate, TheSameSeedRepeatsAndTheTwoWaysDiffer) {
  RelayOptions o;
  RelayFate a(o, RELAY_TO_SERVER), b(o, RELAY_TO_SERVER), other_way(o, RELAY_TO_CLIENT);
  int differ = 0;
  for (int i = 0; i < 1000; ++i) {
    // All three advance once per turn, which keeps the same draw of each side by side.
    const std::optional<double> x = a.next(), y = b.next(), z = other_way.next();
    // Two drops compare equal, since both are empty optionals; a drop against a delay does not.
    EXPECT_EQ(x, y);
    differ += x != z;
  }
  // Fewer than 1000 are asked for because a datagram lost both ways at the same draw counts as
  // equal.
  EXPECT_GT(differ, 900);
}

struct bad_options_case {
  const char* name;
  double delay_ms, jitter_ms, drop;
};

TEST(Relay, RefusesOptionsOutsideTheirRange) {
  // Every ordered comparison with NaN is false, so a range check that only looks for values too
  // low or too high would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row breaks one rule. In the jitter row both values are fine alone; together they would
  // allow a delay of -10 ms.
  const bad_options_case cases[] = {
      {"negative delay", -1, 0, 0},  {"jitter beyond the delay", 10, 20, 0}, {"drop above one", 10, 0, 1.5},
      {"negative drop", 10, 0, -0.1}, {"delay not a number", nan, 0, 0},     {"delay of a minute", 60000, 0, 0},
  };
  for (const bad_options_case& c : cases) {
    RelayOptions o;
    o.delay_ms = c.delay_ms;
    o.jitter_ms = c.jitter_ms;
    o.drop = c.drop;
    Relay relay;
    std::string error;
    EXPECT_FALSE(relay.open(o, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// A UDP socket on 127.0.0.1 for the tests' side of the link.
struct test_socket {
  // Opened by the initialiser, before the constructor body binds it. The object owns the
  // descriptor and closes it at the end, so it must not be copied.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  test_socket() {
    // The port stays zero, which lets the system choose a free one; port() asks for it afterwards.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~test_socket() { close(fd); }
  uint16_t port() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
  }
  void send_to(uint16_t port, const std::string& text, const sockaddr_in* to = nullptr) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A given address replaces the whole destination, so `port` is then ignored and callers pass
    // 0.
    if (to) a = *to;
    sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  // The next datagram within `seconds`, with its sender; empty when none came.
  std::string receive(double seconds, sockaddr_in* from = nullptr) const {
    pollfd p{fd, POLLIN, 0};
    // A timeout and a failed poll both come back as empty text, and so does a datagram without
    // content. Tests therefore send text that is not empty.
    if (::poll(&p, 1, int(seconds * 1000)) <= 0) return {};
    char buffer[2048];
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &size);
    if (from) *from = a;
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
  }
};

// Without delay or loss every datagram arrives whole and in order, and the answers find their way
// back to the client that sent the question.
TEST(Relay, ForwardsEachWayAndAnswersReachTheSender) {
  test_socket server, client;
  RelayOptions o;
  o.server_port = server.port();
  o.delay_ms = o.jitter_ms = o.drop = 0;
  Relay relay;
  std::string error;
  // The order matters: the server's port is known before open, and the relay's own port is read
  // after it.
  ASSERT_TRUE(relay.open(o, error)) << error;
  relay.start();
  for (int i = 0; i < 50; ++i) {
    client.send_to(relay.port(), "question " + std::to_string(i));
    sockaddr_in from{};
    ASSERT_EQ(server.receive(5, &from), "question " + std::to_string(i));
    // The answer goes to the address the question arrived from, which is the relay's and not the
    // client's. That is why it passes the link again and counts as forwarded to the client.
    server.send_to(0, "answer " + std::to_string(i), &from);
    ASSERT_EQ(client.receive(5), "answer " + std::to_string(i));
  }
  relay.stop();
  const RelayCounts c = relay.counts();
  EXPECT_EQ(c.forwarded[RELAY_TO_SERVER], 50u);
  EXPECT_EQ(c.forwarded[RELAY_TO_CLIENT], 50u);
  EXPECT_EQ(c.dropped[RELAY_TO_SERVER] + c.dropped[RELAY_TO_CLIENT], 0u);
}

// With everything dropped nothing goes on, and each datagram is counted as dropped.
TEST(Relay, DropsAndCountsWhatTheShareTakes) {
  test_socket server, client;
  RelayOptions o;
  o.server_port = server.port();
  o.drop = 1;
  Relay relay;
  std::string error;
  ASSERT_TRUE(relay.open(o, error)) << error;
  relay.start();
  for (int i = 0; i < 20; ++i) client.send_to(relay.port(), "lost");
  // Sending returns before the relay has read anything, so this waits up to 5 s (500 × 10 ms) for
  // all 20. Stopping at once could leave some uncounted.
  for (int i = 0; i < 500 && relay.counts().received[RELAY_TO_SERVER] < 20; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  relay.stop();
  const RelayCounts c = relay.counts();
  EXPECT_EQ(c.received[RELAY_TO_SERVER], 20u);
  EXPECT_EQ(c.dropped[RELAY_TO_SERVER], 20u);
  EXPECT_EQ(c.forwarded[RELAY_TO_SERVER], 0u);
}

// A flat 512 × 512 map: every column a top block at z 62 over the bottom layer.
std::vector<uint8_t> flat_map() {
  std::vector<uint8_t> bytes;
  // Twelve bytes for each of 262144 columns, 3145728 in all, reserved once to avoid regrowing.
  bytes.reserve(512 * 512 * 12);
  for (int column = 0; column < 512 * 512; ++column) {
    const uint8_t span[12] = {0, 62, 63, 0, 0x40, 0x80, 0x40, 0x7F, 0x30, 0x30, 0x30, 0x7F};
    bytes.insert(bytes.end(), span, span + 12);
  }
  return bytes;
}

// A file that does not exist yet reads as empty text, which lets the session test poll the
// client's output from the start.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The client program joins the stand-in server through the link, plays (the bots come in, its
// walk goes out) and leaves with a polite disconnect, which the server sees.
TEST(RelaySession, TheClientJoinsPlaysAndLeavesOverASlowLossyLink) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  ServerOptions so;
  so.port = 0;
  so.map_bytes = flat_map();
  so.map_name = "flat";
  so.bots = 2;
  so.motion_rate = 20;
  GameServer server;
  ASSERT_TRUE(server.open(so));
  server.start();
  // Only the port is set; delay, jitter and loss keep the defaults of RelayOptions.
  RelayOptions ro;
  ro.server_port = server.port();
  Relay relay;
  std::string error;
  ASSERT_TRUE(relay.open(ro, error)) << error;
  relay.start();

  // The process id keeps parallel runs apart, and leftovers of an earlier process with the same id
  // are removed first.
  const fs::path dir = fs::temp_directory_path() / ("cobalite-relay-test-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path game = COBALITE_GAME_DIR;
  // The asset folders are only linked, while config.ini is copied, so a change to it stays in the
  // temporary directory.
  for (const char* folder : {"png", "kv6", "wav", "fonts"}) fs::create_directory_symlink(game / folder, dir / folder);
  fs::copy_file(game / "config.ini", dir / "config.ini");
  // The client is given the relay's port, never the server's, so its traffic has to cross the
  // link. The null driver of OpenAL Soft lets it run without a sound device.
  const pid_t pid = child_start(dir, (game / "cobalite").string(),
                                {"-zim://127.0.0.1:" + std::to_string(relay.port()), "--join-team", "0"}, "out.txt",
                                {{"ALSOFT_DRIVERS", "null"}});
  ASSERT_GT(pid, 0);

  // From here to the clean-up results are only recorded. An ASSERT would return early and leave
  // the client running and the directory behind.
  const auto connected = server.wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::CONNECTED; }, 30);
  const int slot = connected ? connected->player : -1;
  const auto joined = server.wait_for_packet(PACKET_PLAYER_INFO, 60, slot);
  // Playing: the player walks forward for two seconds (keys typed into the window); the keys and
  // the positions on the way reach the server.
  bool walked = false;
  int positions = 0;
  if (joined) {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the spawn comes back over the link
    const std::string window = x_window_of(pid, "Cobalite");
    const std::string keys = "timeout 20 xdotool windowfocus --sync " + window +
                             " keydown w sleep 2 keyup w >/dev/null 2>&1";
    // An empty window id skips the command. The `timeout 20` in it ends xdotool if the window
    // never takes the focus.
    walked = !window.empty() && std::system(keys.c_str()) == 0;
    for (int i = 0; i < 100 && positions < 3; ++i) {
      // Every pass walks the server's event list from its beginning, so count and join flag start
      // afresh; otherwise the same packets would be counted again. Positions sent before the join
      // are left out.
      positions = 0;
      bool seen_join = false;
      for (const ServerEvent& e : server.events()) {
        if (e.kind != ServerEvent::PACKET || e.player != slot || e.bytes.empty()) continue;
        if (e.bytes[0] == PACKET_PLAYER_INFO) seen_join = true;
        if (seen_join && e.bytes[0] == PACKET_POSITION) ++positions;
      }
      if (positions < 3) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  bool bots_seen = false;
  // Up to 20 s, as the bots' joining has to cross the slow link and then show in the client's
  // output.
  for (int i = 0; i < 200 && !bots_seen; ++i) {
    bots_seen = read_text(dir / "out.txt").find("Bot2 joined") != std::string::npos;
    if (!bots_seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  kill(pid, SIGTERM);
  int status = -1;
  // Gives the client 15 s (300 × 50 ms) to end by itself. After that it is killed and reaped, and
  // the exit check below fails because it ended by a signal.
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (i == 299) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  // The relay must still run here, since the disconnect travels through it.
  const auto left = server.wait_for(
      [slot](const ServerEvent& e) { return e.kind == ServerEvent::DISCONNECTED && e.player == slot; }, 10);
  relay.stop();
  server.stop();
  const RelayCounts c = relay.counts();
  // Read before the directory goes, because the failure messages below print it.
  const std::string output = read_text(dir / "out.txt");
  fs::remove_all(dir);

  ASSERT_TRUE(connected) << output;
  EXPECT_TRUE(joined) << output;
  EXPECT_TRUE(walked) << "xdotool typed the keys";
  EXPECT_GE(positions, 3) << "positions while walking";
  EXPECT_TRUE(bots_seen) << output;
  EXPECT_TRUE(left) << "the server saw the client leave";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Losses are random, so only one each way is required; at 5 %, 200 datagrams lose ten on
  // average.
  for (int way : {RELAY_TO_SERVER, RELAY_TO_CLIENT}) {
    EXPECT_GT(c.forwarded[way], 50u) << way;
    EXPECT_GT(c.dropped[way], 0u) << "the link lost datagrams both ways, way " << way;
  }
}

}  // namespace
