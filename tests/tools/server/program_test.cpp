// The cobalite-server program: its command line, and a clean end on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/file.h"
#include "test_client.h"

namespace {

// A UDP port that was free a moment ago.
uint16_t free_port() {
  ENetSocket socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  // Zero asks the system for any free port; the address is read back after the bind to learn
  // which. The socket is then closed so that the server can bind the same port.
  address.port = 0;
  enet_socket_bind(socket, &address);
  enet_socket_get_address(socket, &address);
  enet_socket_destroy(socket);
  return address.port;
}

// Starts the server program with these arguments and returns its process id, or -1 when fork
// fails. The caller must pass the id to wait_exit, which reaps the child.
pid_t spawn(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    std::string program = COBALITE_SERVER_PROGRAM;
    argv.push_back(program.data());
    // The pointers refer to strings in `args` and `program`, which stay alive until execv replaces
    // the process. The cast only suits execv's signature.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit keeps the child from running the test process's exit
    // handlers, and 127 differs from every status the tests expect.
    _exit(127);
  }
  return pid;
}

// The exit status, or -1 when the process has not ended within `seconds` (it is then killed).
int wait_exit(pid_t pid, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // Death by a signal is reported as 128 plus its number: a server that SIGTERM (15) simply
    // kills gives 143, not the 0 of a clean end.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  // Collects the killed child, so no zombie remains.
  waitpid(pid, nullptr, 0);
  return -1;
}

// A map file of this test process alone (tests run in parallel).
std::string temp_map() {
  std::string path = std::string(COBALITE_BINARY_DIR) + "/server_program_test_" + std::to_string(getpid()) + ".vxl";
  std::vector<uint8_t> bytes(50000, 7);
  EXPECT_TRUE(file_write(path, bytes.data(), bytes.size()));
  return path;
}

class ProgramSignal : public testing::TestWithParam<int> {};

TEST_P(ProgramSignal, ServesUntilTheSignalThenExitsZero) {
  TestClient init;  // makes sure ENet is initialised for the sockets below
  uint16_t port = free_port();
  std::string map = temp_map();
  pid_t pid = spawn({"--port", std::to_string(port), "--map", map, "--mode", "tc"});
  ASSERT_GT(pid, 0);
  std::optional<std::string> reply;
  // The server needs time to start, so the greeting is repeated up to 50 times, waiting 0.1 s for
  // each reply.
  for (int attempt = 0; attempt < 50 && !reply; attempt++) reply = udp_exchange(port, "HELLO", 0.1);
  EXPECT_EQ(reply.value_or(""), "HI");
  // Runs even when no reply came, so the process and the map file are cleaned up either way.
  kill(pid, GetParam());
  EXPECT_EQ(wait_exit(pid, 5.0), 0);
  std::filesystem::remove(map);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

struct CommandLineCase {
  std::string label;
  std::vector<std::string> args;
  // 0 for help, 2 for a refused command line, 1 when the options are valid but the map cannot be
  // read.
  int status;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandLineCase.
void PrintTo(const CommandLineCase& row, std::ostream* os) { *os << row.label; }

class ProgramCommandLine : public testing::TestWithParam<CommandLineCase> {};

// An option accepted by mistake leaves the server running; after 5 s it is killed and -1 matches
// no row.
TEST_P(ProgramCommandLine, ExitStatus) { EXPECT_EQ(wait_exit(spawn(GetParam().args), 5.0), GetParam().status); }

// Several rows sit close to a limit: 61 is one above the highest motion rate, and 70000 exceeds
// the 65535 a port can hold. Labels double as test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Options, ProgramCommandLine,
    testing::Values(CommandLineCase{"Help", {"--help"}, 0}, CommandLineCase{"UnknownOption", {"--fast"}, 2},
                    CommandLineCase{"BadMode", {"--mode", "dm"}, 2}, CommandLineCase{"BadPort", {"--port", "70000"}, 2},
                    CommandLineCase{"PortWithoutValue", {"--port"}, 2},
                    CommandLineCase{"MissingMap", {"--port", "0", "--map", "/nonexistent/x.vxl"}, 1},
                    CommandLineCase{"TooManyBots", {"--bots", "32"}, 2},
                    CommandLineCase{"FractionalBots", {"--bots", "2.5"}, 2},
                    CommandLineCase{"MotionRateBelowTen", {"--motion-rate", "5"}, 2},
                    CommandLineCase{"MotionRateAboveSixty", {"--motion-rate", "61"}, 2},
                    CommandLineCase{"NegativeRespawn", {"--respawn", "-1"}, 2},
                    CommandLineCase{"RespawnNotANumber", {"--respawn", "nan"}, 2}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.label; });

}  // namespace
