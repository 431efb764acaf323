// Command line of the cobalite-server program: options, signals, the serving loop.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "server.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

// Holds a flag, not a count: several signals arriving before the loop looks at it cause one
// restart.
volatile std::sig_atomic_t restart_signal = 0;

// The handlers only set a flag, because locking, allocating or logging is not allowed in a signal
// handler; the loop in server_main does the work.
void on_stop_signal(int) { stop_signal = 1; }
void on_restart_signal(int) { restart_signal = 1; }

const char* const usage =
    "usage: cobalite-server [--port N] [--map FILE.vxl] [--short-map-start] [--mode ctf|tc] [--bind ADDRESS]\n"
    "                       [--name TEXT] [--bots N] [--motion-rate N] [--respawn SECONDS]\n"
    "                       [--chunk-size BYTES] [--refuse-version N]\n"
    "                       [--end-after SECONDS [--end-code N] [--end-reason TEXT]]\n"
    "Serves one VXL map on UDP (default 127.0.0.1:32887) until SIGINT or SIGTERM;\n"
    "SIGUSR1 starts the map over for every client (a new map transfer, as on connect).\n"
    "--refuse-version answers that protocol version with \"Wrong protocol\"; --end-after sends every\n"
    "client away that long after its connect, with the disconnect code (10 kicked) and reason given.\n";

// Parses a port number 0..65535 (0: any free port).
bool parse_port(const char* text, uint16_t& port) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // No digits leave `end` at the start, and trailing text as in "80x" leaves it short of the
  // terminator. A number too big for long comes back as its limit, so the range test refuses it
  // too.
  if (end == text || *end != '\0' || value < 0 || value > 65535) return false;
  port = uint16_t(value);
  return true;
}

// Fills `options` from the arguments; false (after printing why) on a bad command line.
bool parse_arguments(int argc, char** argv, ServerOptions& options, bool& help) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    // Null when the option is the last argument, so each branch that takes a value calls
    // needs_value() before reading it, and then steps `i` past it.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needs_value = [&]() {
      if (value) return true;
      std::fprintf(stderr, "cobalite-server: %s needs a value\n%s", arg.c_str(), usage);
      return false;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after this, so a bad option later in the line still makes the whole
      // command fail.
      help = true;
    } else if (arg == "--short-map-start") {
      options.short_map_start = true;
    } else if (arg == "--port") {
      if (!needs_value()) return false;
      if (!parse_port(value, options.port)) {
        std::fprintf(stderr, "cobalite-server: bad port '%s'\n", value);
        return false;
      }
      i++;
    } else if (arg == "--map") {
      if (!needs_value()) return false;
      options.map_path = value;
      i++;
    } else if (arg == "--bind") {
      if (!needs_value()) return false;
      options.bind_address = value;
      i++;
    } else if (arg == "--name") {
      if (!needs_value()) return false;
      options.name = value;
      i++;
    } else if (arg == "--bots" || arg == "--motion-rate" || arg == "--respawn" || arg == "--chunk-size") {
      if (!needs_value()) return false;
      char* end = nullptr;
      const double number = std::strtod(value, &end);
      const bool chunk = arg == "--chunk-size";
      const bool whole = arg == "--bots" || arg == "--motion-rate" || chunk;
      // Limits by option: bots 0 to 31, motion rate 10 to 60, chunk size 64 to 65536, respawn 0 to
      // 255.
      const double low = arg == "--motion-rate" ? 10 : chunk ? 64 : 0,
                   high = arg == "--bots" ? 31 : arg == "--motion-rate" ? 60 : chunk ? 65536 : 255;
      // The range test is written as a negation so that "nan", which strtod accepts, fails it. It
      // also has to come before the cast to long, which is only defined for values that fit. For
      // whole numbers, "2.5" casts to 2 and is refused, while "1e1" passes as 10.
      if (end == value || *end != '\0' || !(number >= low && number <= high) || (whole && number != double(long(number)))) {
        std::fprintf(stderr, "cobalite-server: bad %s '%s' (%g to %g)\n", arg.c_str(), value, low, high);
        return false;
      }
      if (arg == "--bots") options.bots = int(number);
      if (arg == "--motion-rate") options.motion_rate = number;
      if (arg == "--respawn") options.respawn_seconds = number;
      if (chunk) options.chunk_size = size_t(number);
      i++;
    } else if (arg == "--refuse-version" || arg == "--end-code") {
      if (!needs_value()) return false;
      char* end = nullptr;
      const unsigned long number = std::strtoul(value, &end, 10);
      if (end == value || *end != '\0' || number > 0xFFFFFFFFul) {
        std::fprintf(stderr, "cobalite-server: bad %s '%s'\n", arg.c_str(), value);
        return false;
      }
      // Each --refuse-version adds to the list, so the option can be repeated; a repeated
      // --end-code replaces the earlier one.
      if (arg == "--refuse-version") options.faults.refuse_versions.push_back(uint32_t(number));
      else options.faults.end_code = uint32_t(number);
      i++;
    } else if (arg == "--end-after") {
      if (!needs_value()) return false;
      char* end = nullptr;
      const double seconds = std::strtod(value, &end);
      // Negative values are refused because a negative end_after means never, which is already the
      // default. The negated test turns "nan" away as well.
      if (end == value || *end != '\0' || !(seconds >= 0 && seconds <= 3600)) {
        std::fprintf(stderr, "cobalite-server: bad --end-after '%s' (0 to 3600)\n", value);
        return false;
      }
      options.faults.end_after = seconds;
      i++;
    } else if (arg == "--end-reason") {
      if (!needs_value()) return false;
      options.faults.end_reason = value;
      i++;
    } else if (arg == "--mode") {
      if (!needs_value()) return false;
      if (std::strcmp(value, "ctf") == 0) {
        options.mode = SERVER_MODE_CTF;
      } else if (std::strcmp(value, "tc") == 0) {
        options.mode = SERVER_MODE_TC;
      } else {
        std::fprintf(stderr, "cobalite-server: unknown mode '%s' (ctf or tc)\n", value);
        return false;
      }
      i++;
    } else {
      std::fprintf(stderr, "cobalite-server: unknown option '%s'\n%s", arg.c_str(), usage);
      return false;
    }
  }
  return true;
}

}  // namespace

int server_main(int argc, char** argv) {
  ServerOptions options;
  options.bot_shot_interval = 3.0;  // bots of the program shoot back; the tests' servers choose
  // Set before parsing so that --map replaces it.
  options.map_path = COBALITE_SERVER_DEFAULT_MAP;
  bool help = false;
  // Exit status 2 means a bad command line and 1 a server that could not open; help and a normal
  // stop give 0.
  if (!parse_arguments(argc, argv, options, help)) return 2;
  if (help) {
    std::fputs(usage, stdout);
    return 0;
  }

  // The braces zero the structure, so sa_flags carries no SA_RESTART and a signal can cut short a
  // blocking call. The handlers go in before the map is loaded, so a stop signal during open() is
  // remembered and the loop below never starts.
  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // sigaction copies the structure, so it can be reused with another handler without changing the
  // two already installed.
  action.sa_handler = on_restart_signal;
  sigaction(SIGUSR1, &action, nullptr);

  GameServer server;
  if (!server.open(options)) return 1;
  while (!stop_signal) {
    if (restart_signal) {
      // Cleared before the restart, not after: a signal that arrives during restart_map() then
      // sets the flag again and gets its own restart instead of being wiped out.
      restart_signal = 0;
      server.restart_map(-1);
    }
    // The timeout keeps an idle server from waiting in here indefinitely, so both flags are looked
    // at again after about 50 ms even without traffic.
    server.poll(50);
  }
  log_info("server: stop requested");
  server.stop();
  return 0;
}
