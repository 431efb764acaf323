// Server browser figures: parsing and sorting a list of 2,000 servers, and the time from a refresh to
// every ping of 50 stand-in servers on loopback answered (list fetched from the local list service).
// Prints its figures; run it under tools/sandbox (the refresh also broadcasts a LAN query).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "browser/ping.h"
#include "browser/server_view.h"
#include "browser/serverlist.h"
#include "config/config.h"
#include "listservice.h"
#include "server.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Takes its own copy, so the caller's samples keep the order they were measured in. An even count
// gives the upper of the two middle values: 30 samples give index 15, the 16th smallest. The
// vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The rows depend on the index alone, so every run of the benchmark measures the same list. 7919
// shares no factor with 2000, so each name number from 0 to 1999 comes up once, in scattered
// order: 0, 1919, 1838 and so on. That gives the sort by name real work.
std::vector<ListedServer> many_servers(int count) {
  std::vector<ListedServer> servers;
  const char* countries[] = {"DE", "US", "FR", "GB", "BR", "RU", "PL", "CA"};
  for (int i = 0; i < count; i++) {
    servers.push_back({"zim://" + std::to_string(16777343 + (i << 8)) + ":" + std::to_string(32887 + i % 7),
                       "Server number " + std::to_string((i * 7919) % count), "map" + std::to_string(i % 37),
                       i % 3 ? "ctf" : "tc", countries[i % 8], (i * 31) % 33, 32});
  }
  return servers;
}

void parse_and_sort() {
  const std::string body = listservice_list_json(many_servers(2000));
  std::vector<double> parse, order, by_name, by_players;
  for (int run = 0; run < 30; run++) {
    auto start = clock_type::now();
    serverlist_parsed parsed = serverlist_parse_list(body);
    parse.push_back(ms_since(start));
    // Spreads made-up pings from -1 to 298. Entry 0 and every 300th after it get -1, which
    // refresh_to_pings counts as not answered.
    for (size_t i = 0; i < parsed.entries.size(); i++) parsed.entries[i].ping = int((i * 13) % 300) - 1;
    {
      // The braces free the lock before the guard further down takes it again in the same pass.
      std::lock_guard lock(serverlist.lock);
      // Puts the list back in parsed order on every run, outside the timed part; otherwise later
      // runs would sort a list that is already in order.
      serverlist.entries = parsed.entries;
      start = clock_type::now();
      serverlist_sort_default_locked();
      order.push_back(ms_since(start));
    }
    std::lock_guard lock(serverlist.lock);
    start = clock_type::now();
    // Works on the list the default sort has just left behind, with the lock held so that both
    // orderings see the same entries.
    std::vector<int> rows = server_view_rows(serverlist.entries, "", {SERVERLIST_NAME, false});
    by_name.push_back(ms_since(start));
    start = clock_type::now();
    rows = server_view_rows(serverlist.entries, "", {SERVERLIST_PLAYERS, false});
    by_players.push_back(ms_since(start));
  }
  std::printf("list of 2000 servers (%zu bytes): parse %.3f ms, default order %.3f ms, by name %.3f ms, "
              "by players %.3f ms (medians of 30)\n",
              body.size(), median(parse), median(order), median(by_name), median(by_players));
}

void refresh_to_pings() {
  constexpr int count = 50;
  std::vector<std::unique_ptr<GameServer>> servers;
  ListServiceOptions options;
  for (int i = 0; i < count; i++) {
    ServerOptions o;
    o.port = 0;
    o.map_bytes = std::vector<uint8_t>(4096, 0x42);
    o.map_name = "filler";
    auto server = std::make_unique<GameServer>();
    if (!server->open(o)) {
      std::printf("stand-in server %d did not open\n", i);
      return;
    }
    server->start();
    // The servers were opened with port 0, so the system chose their ports; the address can only
    // be built after open.
    options.servers.push_back({"zim://127.0.0.1:" + std::to_string(server->port()), "stand-in " + std::to_string(i)});
    servers.push_back(std::move(server));
  }
  ListService service;
  if (!service.open(options)) return;
  settings.list_service = settings.version_service = settings.news_service = service.address();
  ping_lan_port = 36000;  // nothing listens there: the LAN query finds nobody
  ping_init();
  std::vector<double> runs, fetched;
  for (int run = 0; run < 7; run++) {
    const auto start = clock_type::now();
    serverlist_refresh();
    double list_ms = 0;
    for (;;) {
      serverlist_update();
      // A list_ms of 0 means the list is not installed yet, so only the first pass that sees all
      // 50 servers sets the time.
      if (list_ms == 0 && serverlist.count.load() == count) list_ms = ms_since(start);
      // Held to the end of this pass only, which lets other threads write their results between
      // passes.
      std::lock_guard lock(serverlist.lock);
      // The size is checked first because all_of holds for an empty list, which would end the run
      // at once.
      if (int(serverlist.entries.size()) == count &&
          std::all_of(serverlist.entries.begin(), serverlist.entries.end(), [](const server_entry& e) { return e.ping >= 0; }))
        break;
      // A run that gives up still enters the figures, at a little over 10,000 ms. With seven runs
      // the median is the fourth smallest, so up to three of these cannot become it.
      if (ms_since(start) > 10000) {
        std::printf("run %d: not every ping answered in 10 s\n", run);
        break;
      }
    }
    runs.push_back(ms_since(start));
    fetched.push_back(list_ms);
  }
  std::printf("refresh to all %d pings answered: median %.2f ms (list installed after %.2f ms), runs:", count,
              median(runs), median(fetched));
  for (double r : runs) std::printf(" %.2f", r);
  std::printf("\n");
  ping_stop();
  service.stop();
  for (auto& s : servers) s->stop();
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_ERROR;
  serverlist_hooks.upload_image = nullptr;
  parse_and_sort();
  // Only the variable's presence counts, not its value. Skipping returns 0, so a run outside the
  // sandbox still succeeds with the parse and sort figures printed.
  if (!std::getenv("COBALITE_SANDBOXED")) {
    std::printf("refresh to pings: skipped, run under tools/sandbox\n");
    return 0;
  }
  refresh_to_pings();
  return 0;
}
