// The list, version and news fetches against the local list service, well-behaved and hostile.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "browser_test_util.h"

namespace {

using namespace std::chrono_literals;

// Runs the browser's fetches against a list service on this machine and checks the resulting list,
// news, version flag and log. serve points the settings at a new service, set_fault then chooses a
// bad answer for a path, serverlist_refresh starts the requests, and repeated serverlist_update
// calls carry them to their end. requests_done sees that end as three empty request pointers,
// which also holds before a refresh, so it means something only after one. Tests that need the
// status or body call http_get and drive the request with http_poll. Results live in the global
// serverlist, so loops over several cases reset what would carry over.
bool requests_done() { return !serverlist.list_request && !serverlist.version_request && !serverlist.news_request; }

// Longest single serverlist_update call while pumping until `done` (the frame must never wait on a request).
template <typename F>
double longest_update(F done, std::chrono::milliseconds limit) {
  double longest = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  // done is asked before the first update, so nothing runs if it already holds. On a time-out the
  // function returns normally, and the caller has to check whether the request ended.
  while (!done() && std::chrono::steady_clock::now() < end) {
    const auto before = std::chrono::steady_clock::now();
    serverlist_update();
    // The clock covers the update call alone; the 5 ms sleep between frames does not count.
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
    std::this_thread::sleep_for(5ms);
  }
  return longest;
}

ListServiceOptions three_servers() {
  ListServiceOptions o;
  // The fullest server stands second, so a list left in the order of the answer fails the sorting
  // check. The players add up to 3 + 10 + 0 = 13.
  o.servers = {{"zim://127.0.0.1:1", "one", "map1", "ctf", "DE", 3, 32},
               {"zim://127.0.0.1:2", "two", "map2", "tc", "US", 10, 16},
               {"zim://127.0.0.1:3", "three", "map3", "ctf", "FR", 0, 8}};
  return o;
}

}  // namespace

class Fetch : public BrowserTest {};

TEST_F(Fetch, ListVersionAndNewsArrive) {
  serve(three_servers());
  serverlist_refresh();
  ASSERT_TRUE(pump_until(requests_done));
  std::vector<server_entry> list = list_snapshot();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(serverlist.count.load(), 3);
  EXPECT_EQ(serverlist.total_players, 13);
  EXPECT_STREQ(list[0].name.data(), "two");  // most players first
  EXPECT_FALSE(serverlist.version_outdated);
  EXPECT_TRUE(serverlist.news_loaded);
  ASSERT_EQ(serverlist.news.size(), 2u);
  EXPECT_FALSE(serverlist.news[0].image.pixels.empty());
  // News is fetched once per run.
  serverlist_refresh();
  // The pointer is checked right after the refresh, before any pumping, so an empty one means that
  // no news request was started, not that it has finished.
  EXPECT_FALSE(serverlist.news_request);
  ASSERT_TRUE(pump_until(requests_done));
  EXPECT_EQ(service->hits(listservice_news_path), 1);
  // Two refreshes ask for the list twice, while the news path stays at one hit.
  EXPECT_EQ(service->hits(listservice_list_path), 2);
}

TEST_F(Fetch, HostHeaderNamesThePortUnlessItIs80) {
  serve(three_servers());
  serverlist_refresh();
  ASSERT_TRUE(pump_until(requests_done));
  const std::string with_port = "Host: 127.0.0.1:" + std::to_string(service->port()) + "\r\n";
  ASSERT_FALSE(service->requests().empty());
  EXPECT_NE(service->requests()[0].find(with_port), std::string::npos) << service->requests()[0];
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(service->requests()[0].rfind("GET /", 0), 0u);

  ListService on_80;
  ListServiceOptions o = three_servers();
  o.port = 80;
  // Ports below 1024 often need privileges. The check of the port in the header has already run by
  // then, so a skip loses only the second half.
  if (!on_80.open(o)) GTEST_SKIP() << "port 80 cannot be bound here";
  for (const char* address : {"http://127.0.0.1:80", "http://127.0.0.1"}) {
    // Only the list setting moves to port 80; version requests still go to the first service. That
    // is why on_80 must have seen exactly two requests, one for each spelling of the address.
    settings.list_service = address;
    serverlist_refresh();
    ASSERT_TRUE(pump_until(requests_done));
    EXPECT_EQ(serverlist.count.load(), 3) << address;
  }
  ASSERT_EQ(on_80.requests().size(), 2u);
  for (const std::string& head : on_80.requests()) {
    EXPECT_NE(head.find("Host: 127.0.0.1\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.rfind("GET /serverlist.json HTTP/1.0\r\n", 0), 0u) << head;
  }
  on_80.stop();
}

TEST_F(Fetch, VersionMustMatchExactly) {
  struct Row {
    const char* version;
    bool outdated;
  };
  // The comparison takes the body as it is: a line end after the right version already counts as
  // outdated, and so does an empty answer.
  for (const Row& row : {Row{"v0.1.5", false}, Row{"v0.1.5\n", true}, Row{"v0.1.6", true}, Row{"", true}}) {
    ListServiceOptions o = three_servers();
    o.version = row.version;
    // serve replaces the service and points the settings at the new address, so each row gets its
    // own version text and starts without old hits.
    serve(o);
    serverlist_refresh();
    ASSERT_TRUE(pump_until(requests_done));
    EXPECT_EQ(serverlist.version_outdated, row.outdated) << '"' << row.version << '"';
    service->stop();
  }
}

// At start-up the program loads the HTTP library itself once the first frame is out: a request
// made before waits (nothing is sent) and starts on the first poll after the load. In a fresh
// process, since the library loads once per process.
TEST_F(Fetch, RequestsMadeBeforeTheLibraryLoadsWaitForIt) {
  // In this style the child process runs the test binary anew up to this point, so it does not
  // inherit an HTTP library that an earlier test has loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the step that failed: 2 for no request object, 3 for a request that moved
  // before the load, 4 for a wrong answer. std::exit skips TearDown, so each way out stops the
  // service itself. HTTP_DONE prints as 1 in the expected text.
  EXPECT_EXIT(
      {
        serve(three_servers());
        http_defer_load();
        std::unique_ptr<http_request> r = http_get(service->address() + listservice_version_path);
        if (!r) {
          service->stop();
          std::exit(2);
        }
        const auto wait_end = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < wait_end) {
          // Polling for 300 ms gives the request every chance to start too early; it must still be
          // running with no hit at the service.
          http_poll();
          std::this_thread::sleep_for(5ms);
        }
        if (http_update(*r) != HTTP_RUNNING || service->hits(listservice_version_path) != 0) {
          service->stop();
          std::exit(3);
        }
        http_preload();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (http_update(*r) == HTTP_RUNNING && std::chrono::steady_clock::now() < end) {
          http_poll();
          std::this_thread::sleep_for(5ms);
        }
        std::fprintf(stderr, "state %d status %d body %zu\n", r->state, r->status, r->body.size());
        const int code = r->state == HTTP_DONE && r->status == 200 && !r->body.empty() ? 0 : 4;
        r.reset();
        service->stop();
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "state 1 status 200");
}

TEST_F(Fetch, StatusesFromThreeHundredFail) {
  // The answer's body arrives, but 404 and 301 are failures; the redirect is not followed.
  serve(three_servers());
  for (ListFault fault : {ListFault::NOT_FOUND, ListFault::MOVED}) {
    service->set_fault(listservice_version_path, fault);
    // The request is made directly because the browser drops its own once handled, and the status,
    // its text and the body have to be read afterwards.
    std::unique_ptr<http_request> r = http_get(service->address() + listservice_version_path);
    ASSERT_TRUE(r);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (http_update(*r) == HTTP_RUNNING && std::chrono::steady_clock::now() < end) {
      http_poll();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(r->state, HTTP_FAILED);
    EXPECT_EQ(r->status, fault == ListFault::NOT_FOUND ? 404 : 301);
    EXPECT_EQ(r->status_text, fault == ListFault::NOT_FOUND ? "Not Found" : "Moved Permanently");
    // A failed request keeps its body, so callers must go by the state and not by whether text
    // arrived.
    EXPECT_FALSE(r->body.empty());
  }
  EXPECT_EQ(service->hits("/moved.json"), 0);
}

TEST_F(Fetch, FailedListIsRetriedAfterAGrowingDelay) {
  serve(three_servers());
  service->set_fault(listservice_list_path, ListFault::NOT_FOUND);
  serverlist_refresh();
  // The condition never holds, so this pumps for the full 3.5 s: long enough for the tries at 0, 1
  // and 3 s.
  std::string log = logged([] { pump_until([] { return false; }, 3500ms); });
  // Tries at 0 s, after 1 s and after 2 more seconds: never once a frame.
  EXPECT_GE(service->hits(listservice_list_path), 2);
  // Three tries are expected; two are accepted for a slow machine. A retry in every frame would
  // give hundreds at one update each 5 ms.
  EXPECT_LE(service->hits(listservice_list_path), 3);
  EXPECT_NE(log.find("trying again in 1 s"), std::string::npos) << log;
  EXPECT_NE(log.find("trying again in 2 s"), std::string::npos) << log;
  EXPECT_GT(serverlist_retry_pending(), 0.0);
  EXPECT_EQ(serverlist.count.load(), 0);
  // Once the service answers, the list arrives with the next retry.
  service->set_fault(listservice_list_path, ListFault::NONE);
  // No refresh is called here: the pending retry alone has to fetch the list, and success sets the
  // waiting time back to 0.
  ASSERT_TRUE(pump_until([] { return serverlist.count.load() == 3; }, 10s));
  EXPECT_EQ(serverlist_retry_pending(), 0.0);
}

TEST_F(Fetch, ObjectInsteadOfArrayGivesNoServersAndNoPings) {
  serve(three_servers());
  service->set_fault(listservice_list_path, ListFault::OBJECT);
  service->set_fault(listservice_news_path, ListFault::OBJECT);
  serverlist_refresh();
  ASSERT_TRUE(pump_until(requests_done));
  EXPECT_EQ(serverlist.count.load(), 0);
  EXPECT_TRUE(list_snapshot().empty());
  // An answer of the wrong shape still counts as loaded, so the news is not asked for again at the
  // next refresh.
  EXPECT_TRUE(serverlist.news_loaded);
  EXPECT_TRUE(serverlist.news.empty());
  EXPECT_EQ(serverlist_retry_pending(), 0.0);  // an answer, not a failure
}

// Each hostile answer: the browser stays usable (no crash, no frame waits on it) and ends up with what
// it can trust, with a WARN line for every refusal.
TEST_F(Fetch, HostileListAnswers) {
  struct Case {
    ListFault fault;
    int servers;          // entries expected once handled
    const char* warning;  // expected in the log, or nullptr
  };
  // The shorter time-out lets an answer that only trickles in end well inside the 15 s given to
  // each case.
  settings.http_timeout = 3;
  // The order matters for the last case: two cases that leave three servers come before it, so its
  // 0 also shows that the old entries were dropped. A case with nullptr leaves the log unchecked.
  for (const Case& c : {Case{ListFault::TRUNCATED, 0, "failed"}, Case{ListFault::TRUNCATED_UNSIZED, 0, nullptr},
                        Case{ListFault::TRICKLE, 0, "failed"}, Case{ListFault::HUGE_BODY, 0, "larger than 4194304 bytes"},
                        Case{ListFault::WRONG_TYPES, 3, nullptr}, Case{ListFault::LONG_STRINGS, 3, nullptr},
                        Case{ListFault::DEEP, 0, "nests deeper"}}) {
    serve(three_servers());
    service->set_fault(listservice_list_path, c.fault);
    serverlist_refresh();
    double longest = 0;
    std::string log = logged([&] { longest = longest_update([] { return !serverlist.list_request; }, 15s); });
    EXPECT_FALSE(serverlist.list_request) << "case " << int(c.fault);
    // The request may take up to 3 s, so an update that waited for it would go well past this
    // bound.
    EXPECT_LT(longest, 1.0) << "a frame waited on the request, case " << int(c.fault);
    EXPECT_EQ(serverlist.count.load(), c.servers) << "case " << int(c.fault);
    if (c.warning) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
    if (c.fault == ListFault::LONG_STRINGS) {
      for (const server_entry& e : list_snapshot()) {
        // Long texts are cut to fit the entry's fixed fields. Building a std::string from data()
        // reads up to the terminator, so the lengths also show that one follows the cut text.
        EXPECT_EQ(std::string(e.name.data()).size(), 31u);
        EXPECT_EQ(std::string(e.map.data()).size(), 20u);
        EXPECT_EQ(std::string(e.mode.data()).size(), 7u);
        EXPECT_EQ(std::string(e.country.data()).size(), 3u);
      }
    }
    service->stop();
    // Jobs begun for this case's servers must not run on into the next case, which starts with a
    // new service.
    ping_jobs.clear();
    lan_jobs.clear();
  }
}

TEST_F(Fetch, HostileNewsAnswers) {
  struct Case {
    ListFault fault;
    bool loaded;
    const char* warning;
  };
  for (const Case& c : {Case{ListFault::NOT_PNG, true, "not a PNG"}, Case{ListFault::WRONG_TYPES, true, nullptr},
                        Case{ListFault::LONG_STRINGS, true, nullptr}, Case{ListFault::HUGE_BODY, false, "larger than"},
                        Case{ListFault::NOT_FOUND, false, nullptr}}) {
    // Loaded news is not fetched again, so without this reset the second case would send no
    // request and pass on old results.
    serverlist.news_loaded = false;
    serverlist.news.clear();
    serve(three_servers());
    service->set_fault(listservice_news_path, c.fault);
    serverlist_refresh();
    std::string log = logged([] { pump_until(requests_done); });
    // A bad picture or wrong field types still count as loaded news; an oversized body or a 404
    // does not, which leaves the news open for another fetch.
    EXPECT_EQ(serverlist.news_loaded, c.loaded) << "case " << int(c.fault);
    for (const news_item& item : serverlist.news) {
      // In the case with long texts the pictures may be good, so only the other cases must end
      // without pixels.
      if (c.fault != ListFault::LONG_STRINGS) {
        EXPECT_TRUE(item.image.pixels.empty());
      }
      EXPECT_LE(item.caption.size(), 64u);
      EXPECT_LE(item.url.size(), 128u);
    }
    if (c.warning) {
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
    service->stop();
  }
}

TEST_F(Fetch, BadServiceAddressesStartNothing) {
  for (const char* address : {"ftp://127.0.0.1", "file:///etc", "127.0.0.1:80", ""}) {
    // All three services get the bad address, so no request can go to a valid one left from
    // before.
    settings.list_service = settings.version_service = settings.news_service = address;
    serverlist_refresh();
    EXPECT_FALSE(serverlist.list_request) << address;
    EXPECT_FALSE(serverlist_list_running());
  }
  // https:// is taken; against a plain HTTP service the handshake fails and the request ends failed.
  serve(three_servers());
  // The https address is accepted and yields a request; the failure comes only while polling,
  // unlike the addresses above, which start nothing.
  std::unique_ptr<http_request> r = http_get("https://127.0.0.1:" + std::to_string(service->port()) + "/version.txt");
  ASSERT_TRUE(r);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (r->state == HTTP_RUNNING && std::chrono::steady_clock::now() < end) {
    http_poll();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(r->state, HTTP_FAILED);
}

TEST_F(Fetch, ConnectTimeoutEndsARequestThatNeverConnects) {
  // A listening socket whose backlog is full never accepts: the connection attempt hangs until its time-out.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one, and getsockname reads it back for the
  // address below.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  ASSERT_EQ(::listen(listener, 0), 0);
  http_limits limits;
  limits.connect_timeout_s = 1;
  // The total limit is needed beside the connect limit: a connection that fits into the backlog is
  // set up by the kernel although accept is never called, and then gets no answer.
  limits.total_timeout_s = 2;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/serverlist.json";
  std::vector<std::unique_ptr<http_request>> requests;
  // Even with a backlog of 0 the kernel may complete a connection, so one request might not hang
  // while connecting. Four overfill the queue: those left out end after 1 s at the connect limit,
  // those let in after 2 s at the total limit.
  for (int i = 0; i < 4; i++) requests.push_back(http_get(url, limits));
  const auto end = std::chrono::steady_clock::now() + 10s;
  auto running = [&] {
    return std::any_of(requests.begin(), requests.end(), [](auto& r) { return r && r->state == HTTP_RUNNING; });
  };
  while (running() && std::chrono::steady_clock::now() < end) {
    http_poll();
    std::this_thread::sleep_for(5ms);
  }
  for (auto& r : requests) EXPECT_EQ(r->state, HTTP_FAILED);
  ::close(listener);
}
