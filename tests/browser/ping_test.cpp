// The ping and LAN threads over real UDP inside the sandbox: scripted responders, stand-in servers found by
// broadcast, and whole fetches whose servers get their pings.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "browser_test_util.h"

namespace {

using namespace std::chrono_literals;

std::mutex results_lock;
std::map<std::string, float> ping_results;
std::vector<server_entry> lan_results;

void collect(const server_entry* entry, float seconds, const char* identifier) {
  std::lock_guard lock(results_lock);
  if (entry) lan_results.push_back(*entry);
  else ping_results[identifier] = seconds;
}

std::map<std::string, float> pings() {
  std::lock_guard lock(results_lock);
  return ping_results;
}

template <typename F>
bool wait_for(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  return done();
}

std::string loopback(uint16_t port) { return "zim://127.0.0.1:" + std::to_string(port); }

void queue_pings(const std::vector<uint16_t>& ports) {
  auto targets = std::make_shared<std::vector<ping_host>>();
  for (uint16_t port : ports) targets->push_back({"127.0.0.1", port, loopback(port)});
  ping_jobs.put(ping_job{targets, collect, false});
}

// The LAN ports of one test: every test that broadcasts uses a range of its own, so tests running at the
// same time in one sandbox never hear each other's servers.
uint16_t lan_range(int test) { return uint16_t(35000 + 20 * test); }

std::string lan_reply(const std::string& name, int players = 1) {
  return "{\"name\":\"" + name + "\",\"game_mode\":\"ctf\",\"map\":\"m\",\"players_current\":" + std::to_string(players) +
         ",\"players_max\":32}";
}

}  // namespace

class Ping : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (IsSkipped()) return;
    std::lock_guard lock(results_lock);
    ping_results.clear();
    lan_results.clear();
  }
};

TEST_F(Ping, HiVariantsAndForeignReplies) {
  struct Variant {
    std::string reply;
    bool counted;
  };
  const std::vector<Variant> variants = {{"HI", true}, {std::string("HI\0", 3), true}, {"HIX", false}, {"HELLO", false}};
  std::vector<std::unique_ptr<UdpResponder>> responders;
  for (const Variant& v : variants)
    responders.push_back(std::make_unique<UdpResponder>([reply = v.reply](int s, const std::string& d, const sockaddr_in& from, int) {
      if (d == "HELLO") UdpResponder::send(s, reply, from);
    }));
  // A host that answers "HI" from another port than the one pinged: not in the table, ignored.
  auto other = std::make_unique<UdpResponder>([](int, const std::string&, const sockaddr_in&, int) {});
  int other_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  auto foreign = std::make_unique<UdpResponder>([other_socket](int, const std::string& d, const sockaddr_in& from, int) {
    if (d == "HELLO") UdpResponder::send(other_socket, "HI", from);
  });
  ASSERT_TRUE(ping_init());
  std::vector<uint16_t> ports;
  for (auto& r : responders) ports.push_back(r->port());
  ports.push_back(foreign->port());
  queue_pings(ports);
  ASSERT_TRUE(wait_for([] { return pings().size() >= 2; }, 5s));
  // The silent ones get their second "HELLO" at 2.5 s; by then every counted reply is in.
  ASSERT_TRUE(wait_for([&] { return responders[2]->received() >= 2; }, 5s));
  std::map<std::string, float> got = pings();
  for (size_t i = 0; i < variants.size(); i++) EXPECT_EQ(got.count(loopback(ports[i])), variants[i].counted ? 1u : 0u) << i;
  EXPECT_EQ(got.count(loopback(foreign->port())), 0u);
  for (auto& [identifier, seconds] : got) EXPECT_LT(seconds, 2.5f) << identifier;
  ping_stop();
  ::close(other_socket);
}

TEST_F(Ping, LateReplyCountsAgainstTheResend) {
  // Silent to the first "HELLO"; answers the second (sent at 2.5 s) half a second later, 3 s after the first.
  UdpResponder late([](int s, const std::string& d, const sockaddr_in& from, int index) {
    if (d != "HELLO" || index == 0) return;
    std::this_thread::sleep_for(500ms);
    UdpResponder::send(s, "HI", from);
  });
  ASSERT_TRUE(ping_init());
  queue_pings({late.port()});
  ASSERT_TRUE(wait_for([] { return !pings().empty(); }, 8s));
  const int ms = int(std::ceil(pings().begin()->second * 1000));
  EXPECT_GE(ms, 500);
  EXPECT_LT(ms, 1500) << "counted against the first HELLO";
  EXPECT_EQ(late.received(), 2);
}

TEST_F(Ping, SilentServerGetsFourHellosAndStaysUnknown) {
  UdpResponder silent([](int, const std::string&, const sockaddr_in&, int) {});
  ASSERT_TRUE(ping_init());
  std::string log = logged([&] {
    queue_pings({silent.port()});
    wait_for([&] { return silent.received() >= 4; }, 10s);
    std::this_thread::sleep_for(300ms);
  });
  EXPECT_EQ(silent.received(), 4);
  EXPECT_TRUE(pings().empty());
  const std::string id = loopback(silent.port());
  EXPECT_NE(log.find("Ping timeout on " + id + ", retrying (1)"), std::string::npos) << log;
  EXPECT_NE(log.find("Ping timeout on " + id + ", retrying (2)"), std::string::npos) << log;
  EXPECT_EQ(log.find("retrying (0)"), std::string::npos) << log;
  EXPECT_NE(log.find("Some servers did not reply to ping requests"), std::string::npos) << log;
}

TEST_F(Ping, StopEndsARunningJobAtOnce) {
  UdpResponder silent([](int, const std::string&, const sockaddr_in&, int) {});
  ASSERT_TRUE(ping_init());
  queue_pings({silent.port()});
  lan_jobs.put(ping_job{nullptr, collect, false});
  ASSERT_TRUE(wait_for([&] { return silent.received() >= 1; }, 5s));
  ping_stop();  // joins both threads; a running job does not finish its rounds first
  EXPECT_EQ(silent.received(), 1);
}

TEST_F(Ping, StandInServerFoundByBroadcastIsListedFirst) {
  ping_lan_port = lan_range(1);
  GameServer& lan = game_server("LAN stand-in", "0.0.0.0", uint16_t(ping_lan_port + 5));
  GameServer& internet = game_server("Internet stand-in");
  ListServiceOptions o;
  o.servers = {{loopback(internet.port()), "Internet stand-in", "filler", "ctf", "DE", 20, 32}};
  serve(o);
  ASSERT_TRUE(ping_init());
  serverlist_refresh();
  ASSERT_TRUE(pump_until([] { return serverlist.count.load() == 2; }, 10s));
  std::vector<server_entry> list = list_snapshot();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].country.data(), "LAN");
  EXPECT_STREQ(list[0].name.data(), "LAN stand-in");
  EXPECT_STREQ(list[0].map.data(), "filler");
  EXPECT_GE(list[0].ping, 0);
  EXPECT_EQ(list[0].players_max, 32);
  // The identifier names the sender as one decimal number and its port; it leads back to the server.
  std::optional<ping_host> back = ping_target_of(list[0].identifier.data());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->port, lan.port());
  EXPECT_STREQ(list[1].name.data(), "Internet stand-in");
  // A server that heard the broadcast on two interfaces is still listed once.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(serverlist.count.load(), 2);
}

TEST_F(Ping, TwoLanServersAndALoopbackIdentifier) {
  ping_lan_port = lan_range(2);
  game_server("first", "0.0.0.0", ping_lan_port);
  game_server("second", "0.0.0.0", uint16_t(ping_lan_port + 9));
  // A LAN host answering from loopback port 32887 as the game's port.
  UdpResponder loop([](int s, const std::string& d, const sockaddr_in& from, int) {
    if (d != "HELLOLAN") return;
    int answer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(32887);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(answer, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) UdpResponder::send(answer, lan_reply("loop"), from);
    ::close(answer);
    (void)s;
  }, "0.0.0.0", uint16_t(ping_lan_port + 4));
  ASSERT_TRUE(ping_init());
  lan_jobs.put(ping_job{nullptr, collect, false});
  ASSERT_TRUE(wait_for([] {
    std::lock_guard lock(results_lock);
    return lan_results.size() >= 3;
  }, 9s));
  std::lock_guard lock(results_lock);
  std::vector<std::string> names;
  for (const server_entry& e : lan_results) names.push_back(e.name.data());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first", "loop", "second"}));
  const bool loop_found = std::any_of(lan_results.begin(), lan_results.end(), [](const server_entry& e) {
    return std::strcmp(e.identifier.data(), "zim://16777343:32887") == 0;
  });
  EXPECT_TRUE(loop_found);
}

TEST_F(Ping, LanFloodIsBounded) {
  ping_lan_port = lan_range(3);
  // One host answers the broadcast with replies from 200 different ports, between junk and deep JSON.
  UdpResponder flood([](int s, const std::string& d, const sockaddr_in& from, int) {
    if (d != "HELLOLAN") return;
    // Paced a little, so that the receiving socket's buffer never overflows and drops what counts.
    for (int i = 0; i < 200; i++) {
      int answer = ::socket(AF_INET, SOCK_DGRAM, 0);
      UdpResponder::send(answer, lan_reply("flood " + std::to_string(i)), from);
      ::close(answer);
      UdpResponder::send(s, "garbage", from);
      UdpResponder::send(s, std::string(600, '['), from);
      std::this_thread::sleep_for(3ms);
    }
  }, "0.0.0.0", ping_lan_port);
  ASSERT_TRUE(ping_init());
  std::string log = logged([] {
    lan_jobs.put(ping_job{nullptr, collect, false});
    std::this_thread::sleep_for(std::chrono::milliseconds(int(ping_lan_seconds * 1000) + 500));
  });
  std::lock_guard lock(results_lock);
  EXPECT_EQ(lan_results.size(), size_t(ping_lan_entry_limit));
  EXPECT_NE(log.find("local servers answered, the rest are ignored"), std::string::npos) << log;
}

TEST_F(Ping, ThreeListedServersGetPingsOrAQuestionMark) {
  ping_lan_port = lan_range(4);
  GameServer& a = game_server("alpha");
  GameServer& b = game_server("bravo");
  const uint16_t dead = dead_udp_port();
  ListServiceOptions o;
  o.servers = {{loopback(a.port()), "alpha", "filler", "ctf", "DE", 1, 32},
               // The decimal form of 127.0.0.1.
               {"zim://16777343:" + std::to_string(b.port()), "bravo", "filler", "tc", "US", 2, 32},
               {loopback(dead), "dead", "none", "ctf", "FR", 0, 32}};
  serve(o);
  ASSERT_TRUE(ping_init());
  serverlist_refresh();
  std::string log = logged([&] {
    ASSERT_TRUE(pump_until([] {
      std::vector<server_entry> list = list_snapshot();
      return list.size() == 3 &&
             std::count_if(list.begin(), list.end(), [](const server_entry& e) { return e.ping >= 0; }) == 2;
    }, 10s));
    // The dead one is retried three times, then given up (7.5 s); the LAN query ends after 8 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(int(ping_lan_seconds * 1000) + 1000));
  });
  std::vector<server_entry> list = list_snapshot();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_GE(find_entry(list, loopback(a.port()))->ping, 0);
  EXPECT_GE(find_entry(list, "zim://16777343:" + std::to_string(b.port()))->ping, 0);
  EXPECT_EQ(find_entry(list, loopback(dead))->ping, -1);
  EXPECT_NE(log.find("Ping timeout on " + loopback(dead) + ", retrying (2)"), std::string::npos) << log;
  EXPECT_NE(log.find("Some servers did not reply to ping requests"), std::string::npos) << log;
  EXPECT_NE(log.find("No local servers found"), std::string::npos) << log;
  // Default order: most players first.
  EXPECT_STREQ(list[0].name.data(), "bravo");
}
