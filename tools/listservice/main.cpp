// The cobalite-listservice program: serves a server list, a version text and news on loopback until
// SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "listservice.h"

namespace {

// Written by the handler and polled by main. sig_atomic_t can be written whole from a handler, and
// volatile makes the wait loop read it afresh on each pass.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int) { stop_signal = 1; }

const char* const usage =
    "usage: cobalite-listservice [--port N] [--bind ADDRESS] [--version TEXT] [--news N]\n"
    "                            [--server IDENTIFIER|NAME|MAP|MODE|COUNTRY|PLAYERS|MAX]...\n"
    "                            [--fault PATH=KIND]...\n"
    "Serves /serverlist.json, /version.txt and /news.json over HTTP (default 127.0.0.1:32886).\n"
    "KIND: truncated, truncated-unsized, trickle, huge, 404, 301, object, wrong-types, long-strings,\n"
    "not-png, deep.\n";

// "zim://127.0.0.1:32887|name|map|mode|country|players|max" (trailing fields may be left out).
ListedServer parse_server(const std::string& text) {
  ListedServer s;
  std::string fields[7];
  size_t start = 0;
  for (int i = 0; i < 7; i++) {
    size_t bar = text.find('|', start);
    fields[i] = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  s.identifier = fields[0];
  s.name = fields[1].empty() ? "Cobalite server" : fields[1];
  if (!fields[2].empty()) s.map = fields[2];
  if (!fields[3].empty()) s.mode = fields[3];
  if (!fields[4].empty()) s.country = fields[4];
  // atoi gives 0 for an empty field, which matches the default, so this one needs no test for
  // emptiness.
  s.players_current = std::atoi(fields[5].c_str());
  if (!fields[6].empty()) s.players_max = std::atoi(fields[6].c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  ListServiceOptions options;
  options.port = 32886;
  // Held back until the service is open, because ListServiceOptions has no place for faults.
  std::vector<std::pair<std::string, ListFault>> faults;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    // Apart from --help, each option takes a value, so a last argument without one is refused here
    // whether or not its name is known.
    if (!value) {
      std::fprintf(stderr, "cobalite-listservice: unknown or incomplete option '%s'\n%s", arg.c_str(), usage);
      return 2;
    }
    // Steps over the value, which is therefore never read as an option, even when it begins with
    // "--".
    i++;
    if (arg == "--port") {
      options.port = uint16_t(std::atoi(value));
    } else if (arg == "--bind") {
      options.bind_address = value;
    } else if (arg == "--version") {
      options.version = value;
    } else if (arg == "--news") {
      options.news_items = std::atoi(value);
    } else if (arg == "--server") {
      options.servers.push_back(parse_server(value));
    } else if (arg == "--fault") {
      const std::string text = value;
      // The first "=" ends the path: "/news.json=404" gives the path "/news.json" and the kind
      // "404".
      const size_t equals = text.find('=');
      ListFault fault;
      if (equals == std::string::npos || !listservice_fault_by_name(text.substr(equals + 1), fault)) {
        std::fprintf(stderr, "cobalite-listservice: bad fault '%s'\n%s", value, usage);
        return 2;
      }
      faults.push_back({text.substr(0, equals), fault});
    } else {
      std::fprintf(stderr, "cobalite-listservice: unknown option '%s'\n%s", arg.c_str(), usage);
      return 2;
    }
  }
  // Installed before open(), so a signal during start-up is remembered and the wait loop ends at
  // its first test.
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  ListService service;
  if (!service.open(options)) return 1;
  for (const auto& [path, fault] : faults) service.set_fault(path, fault);
  std::printf("cobalite-listservice: serving %zu servers on %s\n", options.servers.size(), service.address().c_str());
  // A redirected stdout is usually buffered in blocks; without the flush a program waiting for
  // this line might not see it while the service runs.
  std::fflush(stdout);
  while (!stop_signal) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service.stop();
  return 0;
}
