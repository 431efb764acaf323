// Command line of the cobalite-relay program: options, signals, the relaying loop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "relay.h"

namespace {

// The handler does nothing but set this flag, which the relaying loop reads between polls.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int) { stop_signal = 1; }

const char* const usage =
    "usage: cobalite-relay --server PORT [--listen PORT] [--delay MS] [--jitter MS] [--drop SHARE]\n"
    "                      [--seed N] [--seconds S]\n"
    "Relays UDP between its clients on 127.0.0.1:LISTEN (default 32900) and the server on\n"
    "127.0.0.1:PORT, delaying each datagram by DELAY ± JITTER ms (default 150 ± 50) and dropping\n"
    "the share SHARE (default 0.05) each way, until SIGINT or SIGTERM, or for S seconds.\n";

// One numeric option: its name, where it goes, and its bounds.
struct number_option {
  const char* name;
  // Every option is parsed as a double, so one table and one check serve them all; integer options
  // are converted after parsing.
  double* value;
  double low, high;
};

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int relay_main(int argc, char** argv) {
  RelayOptions options;
  options.listen_port = 32900;
  // Server starts at 0, below its lowest allowed value of 1, so 0 afterwards means the option was
  // not given. Seconds at 0 means no time limit.
  double listen = options.listen_port, server = 0, seed = options.seed, seconds = 0;
  const number_option numbers[] = {
      {"--listen", &listen, 1, 65535},          {"--server", &server, 1, 65535},
      {"--delay", &options.delay_ms, 0, 10000}, {"--jitter", &options.jitter_ms, 0, 10000},
      {"--drop", &options.drop, 0, 1},          {"--seed", &seed, 0, 4294967295.0},
      {"--seconds", &seconds, 0, 86400},
  };
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    const number_option* match = nullptr;
    for (const number_option& n : numbers)
      if (std::strcmp(argv[i], n.name) == 0) match = &n;
    // The value is the next argument, so a known option in last place is refused here before argv
    // is read past its end.
    if (!match || i + 1 >= argc) {
      std::fprintf(stderr, "cobalite-relay: %s '%s'\n%s", match ? "no value for" : "unknown option", argv[i], usage);
      return 2;
    }
    char* end = nullptr;
    const double value = std::strtod(argv[++i], &end);
    // Refuses empty text, trailing characters as in "12x", and values out of bounds. The range
    // test is negated so that NaN, which fails every comparison, is refused too.
    if (end == argv[i] || *end != '\0' || !(value >= match->low && value <= match->high)) {
      std::fprintf(stderr, "cobalite-relay: bad %s '%s' (%g to %g)\n", match->name, argv[i], match->low, match->high);
      return 2;
    }
    *match->value = value;
  }
  if (server == 0) {
    std::fprintf(stderr, "cobalite-relay: --server is needed\n%s", usage);
    return 2;
  }
  // The bounds in the table make these conversions fit. A fraction is cut off: 32900.7 becomes
  // 32900.
  options.listen_port = uint16_t(listen);
  options.server_port = uint16_t(server);
  options.seed = uint32_t(seed);

  struct sigaction action{};
  // A signal interrupts the wait inside Relay::poll; one that lands just before the wait is
  // noticed within about 20 ms.
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Relay relay;
  std::string error;
  // Status 1 means the relay could not open, while 2 stands for a bad command line. Jitter above
  // the delay passes the table and is refused here.
  if (!relay.open(options, error)) {
    std::fprintf(stderr, "cobalite-relay: %s\n", error.c_str());
    return 1;
  }
  std::printf("cobalite-relay: 127.0.0.1:%u -> 127.0.0.1:%u, %g ± %g ms, %g %% dropped each way\n", relay.port(),
              options.server_port, options.delay_ms, options.jitter_ms, options.drop * 100);
  // Shows the line at once even when stdout is a pipe, before the loop that may run for hours.
  std::fflush(stdout);
  const double end = seconds > 0 ? monotonic_seconds() + seconds : 0;
  while (!stop_signal && (end == 0 || monotonic_seconds() < end)) relay.poll(20);
  const RelayCounts c = relay.counts();
  for (int way : {RELAY_TO_SERVER, RELAY_TO_CLIENT})
    std::printf("%s: %llu received, %llu forwarded, %llu dropped, %llu over the limits\n",
                way == RELAY_TO_SERVER ? "to the server" : "to the clients", (unsigned long long)c.received[way],
                (unsigned long long)c.forwarded[way], (unsigned long long)c.dropped[way],
                (unsigned long long)c.overflow[way]);
  return 0;
}
