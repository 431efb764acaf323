// The whole program, run as a child process in a private copy of the game folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fixtures.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

// Runs the real program as a child process and judges it from outside: by its exit status, the
// text it prints and the files it leaves. Each test gets a fresh copy of the game folder, so it
// may delete, rename or overwrite files there. start launches the program and wait ends the story
// by collecting the child and its text into a run_result; run chains the two for cases that end by
// themselves. The other tests poll the output or the frame log between start and wait, then ask
// the child to stop with SIGTERM. A started process stays around until wait has collected it.
struct run_result {
  bool finished = false;  // false: still running when the time was up (then killed)
  // Stays -1 when the child was killed or ended by a signal, so a comparison with 0 or 1 fails in
  // both cases.
  int status = -1;        // exit status when it exited normally
  std::string output;     // standard output and standard error
};

class Program : public testing::Test {
 protected:
  // The folder name joins the test process's id and the test's name, so tests running side by side
  // in several processes do not share a folder.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cobalite-program-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused and a failed test keeps its folder, so an old one of the same name
    // may still be there.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(COBALITE_GAME_DIR)) {
      const std::string name = entry.path().filename().string();
      // What earlier runs of the game wrote is left out. Tests count on that: one expects exactly
      // one log file, another exactly one screenshot, and one puts a plain file where the logs
      // folder would go.
      if (name == "logs" || name == "screenshots" || name == "vxl" || name == "cache") continue;
      fs::copy(entry.path(), dir_ / name, fs::copy_options::recursive);
    }
  }
  // A failed test leaves its folder (output, logs, a core file when enabled) for a look.
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // Starts the program with `args`; returns its process id, output going to out.txt.
  pid_t start(const std::vector<std::string>& args, bool display = true) {
    return start_binary("./cobalite", args, "out.txt", display);
  }

  // The output name is a parameter because a server and a client run at the same time in one
  // folder; with a shared file their texts would mix. The program itself uses out.txt, which is
  // also the file wait reads.
  pid_t start_binary(const std::string& binary, const std::vector<std::string>& args, const char* out_name,
                     bool display = true) {
    // A real OpenAL device that plays into nothing.
    child_environment env{{"ALSOFT_DRIVERS", "null"}};
    // A null value instead of a string marks the variable as absent for the child, which is how a
    // test gets a run without a window system.
    if (!display) env.push_back({"DISPLAY", nullptr});
    return child_start(dir_, binary, args, out_name, env);
  }

  // Waits at most `seconds` for the program to end; kills it when it does not.
  run_result wait(pid_t pid, double seconds) {
    run_result result;
    // The steady clock is not moved by changes of the system time, so the limit holds even if the
    // wall clock jumps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      // With WNOHANG the call returns 0 while the child still runs and its id once it has ended.
      // That successful call also reaps it, so a second wait on the same id would find no child.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        result.finished = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!result.finished) {
      // SIGKILL cannot be caught, so the blocking waitpid after it returns soon and leaves no
      // zombie. finished stays false, which tells the test that time ran out.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    }
    // Read only after the child has ended, so its last lines are included. This is out.txt
    // whichever process was waited for; a server's text has to be fetched with
    // output("server.txt").
    result.output = output();
    // Makes a crash visible in the failure message, for example signal 11 for a segmentation
    // fault. The check of finished keeps the SIGKILL sent above from being reported as the
    // program's own end.
    if (result.finished && WIFSIGNALED(status)) result.output += "\n[ended by signal " + std::to_string(WTERMSIG(status)) + "]";
    return result;
  }

  // A file that cannot be opened gives an empty string, so polling may begin before the child has
  // written anything.
  std::string output(const char* name = "out.txt") const {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // For command lines that make the program end by itself; one that keeps drawing frames would be
  // killed after 60 seconds and come back with finished false.
  run_result run(const std::vector<std::string>& args) { return wait(start(args), 60); }

  // Waits at most `seconds` until `file`'s text contains `text`.
  bool wait_for_text(const char* file, const std::string& text, double seconds) const {
    // The whole file is read again every 50 ms, so text printed before the call counts too. The
    // loop does not look at the process: if the child dies early, the full time passes before
    // false comes back.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (output(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Working folder of the children a test starts, and the place of their output files. Set in
  // SetUp, before the test body runs.
  fs::path dir_;
};

TEST_F(Program, HelpPrintsUsageAfterTheWindowAppearedAndExitsZero) {
  // The second command line adds an address, and status 0 there shows that --help wins over
  // connecting.
  for (const auto& args : {std::vector<std::string>{"--help"}, {"--help", "-zim://127.0.0.1:1"}}) {
    const run_result r = run(args);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.output;
    const size_t version = r.output.find("Version: ");
    const size_t usage = r.output.find("Usage: client                     [server browser]");
    const size_t usage2 = r.output.find("       client -zim://<ip>:<port>  [custom address]");
    ASSERT_NE(version, std::string::npos) << r.output;
    ASSERT_NE(usage, std::string::npos) << r.output;
    ASSERT_NE(usage2, std::string::npos) << r.output;
    EXPECT_LT(version, usage);
    EXPECT_LT(usage, usage2);
    EXPECT_NE(r.output.find("Game started!"), std::string::npos);
  }
}

TEST_F(Program, ConfiguredMultisamplingIsSwitchedOn) {
  // Opening the stream truncates the copied config.ini, so these lines are its whole content for
  // this run.
  std::ofstream(dir_ / "config.ini") << "[client]\nxres = 640\nyres = 480\nmultisamples = 4\n";
  const run_result r = run({"--help"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("MSAAx4 on"), std::string::npos) << r.output;
}

TEST_F(Program, StartUpCreatesItsFoldersAndTheDaysLog) {
  ASSERT_EQ(run({"--help"}).status, 0);
  for (const char* folder : {"logs", "cache", "screenshots", "vxl"}) EXPECT_TRUE(fs::is_directory(dir_ / folder)) << folder;
  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(dir_ / "logs")) logs.push_back(entry.path());
  // Checked with ASSERT because logs[0] is used next.
  ASSERT_EQ(logs.size(), 1u);
  // The name changes with the day, so only its length is compared: ten characters of date and four
  // of extension make 14.
  EXPECT_EQ(logs[0].filename().string().size(), std::string("12-20-2026.log").size());
  std::ifstream in(logs[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("INFO  app/main.cpp"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Game started!"), std::string::npos);
}

TEST_F(Program, MissingConfigEndsWithStatusOneBeforeTheWindow) {
  fs::remove(dir_ / "config.ini");
  const run_result r = run({});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("FATAL"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ERROR: failed to open 'config.ini', exiting"), std::string::npos) << r.output;
  // This line's absence is how the test tells that the program gave up before it had a window.
  EXPECT_EQ(r.output.find("Vendor: "), std::string::npos);
}

TEST_F(Program, NoWindowSystemEndsWithStatusOne) {
  const run_result r = wait(start({}, false), 60);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("GLFW3 init failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Major error occured: ["), std::string::npos) << r.output;
}

TEST_F(Program, UnwritableLogFolderLeavesConsoleLoggingOnly) {
  // A plain file with the folder's name stands in the way, so the program cannot create its log
  // folder there.
  std::ofstream(dir_ / "logs") << "not a folder";
  const run_result r = run({"--help"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Usage: client"), std::string::npos);
  // The obstacle is still a plain file, so the program did not replace it to get its folder.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "logs"));
}

TEST_F(Program, RunsFramesUntilAskedToStopThenExitsZero) {
  const pid_t pid = start({});
  // EXPECT rather than ASSERT: the test goes on to the kill and the wait even when the text did
  // not come, so no child is left running.
  EXPECT_TRUE(wait_for_text("out.txt", "cores enabled for chunk generation", 30));  // start-up is done
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few hundred frames
  kill(pid, SIGTERM);
  const run_result r = wait(pid, 30);
  ASSERT_TRUE(r.finished) << r.output;
  // Status 0 means the program handled SIGTERM and left normally. Ended by the signal's default
  // action, it would have status -1 and a note about signal 15 in the output.
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(Program, AddressThatDoesNotAnswerEndsWithStatusOne) {
  // Three ways to fail with one result: a well-formed address without an answer, an argument that
  // is no address, and an empty argument.
  for (const char* arg : {"-zim://127.0.0.1:9", "-nothing-like-an-address", ""}) {
    const run_result r = run({arg});
    ASSERT_TRUE(r.finished) << arg;
    EXPECT_EQ(r.status, 1) << arg << "\n" << r.output;
    EXPECT_NE(r.output.find("Error: Connection failed (use --help for instructions)"), std::string::npos) << arg;
  }
}

TEST_F(Program, AddressOfARunningServerConnectsBeforeTheFirstFrame) {
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_MAPS_DIR) / "border_hallway.vxl";
  if (!fs::exists(map)) FIXTURE_MISSING() << "no map " << map;
  if (!fs::exists(server)) GTEST_SKIP() << "no server";
  // Port 0 lets the system choose a free port, so tests running together do not collide. The
  // number is then known only from the server's own output.
  const pid_t server_pid = start_binary(server.string(), {"--port", "0", "--map", map.string()}, "server.txt");
  const bool serving = wait_for_text("server.txt", "server: serving", 30);
  // Has to come after the wait for the serving line, since the port is taken from the text the
  // server has printed by then.
  const std::string port = child_served_port(output("server.txt"));

  const std::string address = "zim://127.0.0.1:" + port;
  const pid_t pid = start({"-" + address});
  const bool connected = wait_for_text("out.txt", "Connection to " + address + " successful", 30);
  kill(pid, SIGTERM);
  const run_result r = wait(pid, 30);
  kill(server_pid, SIGTERM);
  // The result is dropped; the call is there to reap the server, or to kill it if it is still
  // running after 10 seconds.
  wait(server_pid, 10);
  // The checks come after both processes have been stopped, because a failing ASSERT leaves the
  // test at once and would skip the clean-up.
  EXPECT_TRUE(serving) << output("server.txt");
  EXPECT_TRUE(connected) << r.output << output("server.txt");
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.status, 0) << r.output;
}

// The command line's connect runs in the frame loop like the browser's: a server that sends the
// client away in its first second is reported with its reason, and the program ends with status 1,
// as it does for an address where nothing answers.
TEST_F(Program, AServerThatSendsTheClientAwayInTheFirstSecondEndsWithStatusOne) {
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_MAPS_DIR) / "border_hallway.vxl";
  if (!fs::exists(map)) FIXTURE_MISSING() << "no map " << map;
  if (!fs::exists(server)) GTEST_SKIP() << "no server";
  const pid_t server_pid = start_binary(
      server.string(), {"--port", "0", "--map", map.string(), "--end-after", "0", "--end-reason", "fx kick reason"},
      "server.txt");
  const bool serving = wait_for_text("server.txt", "server: serving", 30);
  const std::string port = child_served_port(output("server.txt"));
  // No SIGTERM goes to the client here: it has to end by itself once the server has sent it away.
  const run_result r = run({"-zim://127.0.0.1:" + port});
  kill(server_pid, SIGTERM);
  wait(server_pid, 10);
  EXPECT_TRUE(serving) << output("server.txt");
  ASSERT_TRUE(r.finished) << r.output;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Could not connect: fx kick reason"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Error: Connection failed (use --help for instructions)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("trying version 4"), std::string::npos) << "a kick is not a wrong version";
  // The success line must be missing as well, so a connection that ends this early is not first
  // announced as made.
  EXPECT_EQ(r.output.find("successful"), std::string::npos) << r.output;
}

TEST_F(Program, AnAddressWhereNothingAnswersSaysSo) {
  const run_result r = run({"-zim://127.0.0.1:9"});
  ASSERT_TRUE(r.finished) << r.output;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Could not connect: No response"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("trying version 4"), std::string::npos) << "no answer is no wrong version\n" << r.output;
}

// A server link as the desktop passes it (no dash) joins just like the older dashed form.
TEST_F(Program, ServerLinkJoinsWithOrWithoutALeadingDash) {
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  // This map lies in the build folder, so its absence is a failure here; the tests that use
  // border_hallway.vxl check for that map separately.
  ASSERT_TRUE(fs::exists(server) && fs::exists(map));
  const pid_t server_pid = start_binary(server.string(), {"--port", "0", "--map", map.string()}, "server.txt");
  ASSERT_TRUE(wait_for_text("server.txt", "server: serving", 30));
  const std::string port = child_served_port(output("server.txt"));
  const std::string address = "zim://127.0.0.1:" + port;
  const struct {
    std::string arg;
    const char* out;  // a file of its own: a look into the last run's could see its line
  } runs[] = {{address, "link.txt"}, {"-" + address, "dashed.txt"}};
  // One server takes both clients in turn; the first has been waited for before the second starts.
  // Inside the loop, run names the array entry and hides the fixture's method of that name.
  for (const auto& run : runs) {
    const pid_t pid = start_binary("./cobalite", {run.arg}, run.out);
    const bool connected = wait_for_text(run.out, "Connection to " + address + " successful", 30);
    kill(pid, SIGTERM);
    const run_result r = wait(pid, 30);
    EXPECT_TRUE(connected) << run.arg << "\n" << output(run.out);
    EXPECT_TRUE(r.finished && r.status == 0) << run.arg << "\n" << output(run.out);
  }
  kill(server_pid, SIGTERM);
  wait(server_pid, 10);
}

// The start-up switch joins the first team once the map is in; the server's bots are announced.
TEST_F(Program, JoinTeamSwitchJoinsAmongTheServersBots) {
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  ASSERT_TRUE(fs::exists(server) && fs::exists(map));
  const pid_t server_pid =
      start_binary(server.string(), {"--port", "0", "--map", map.string(), "--bots", "4"}, "server.txt");
  ASSERT_TRUE(wait_for_text("server.txt", "server: serving", 30));
  const std::string port = child_served_port(output("server.txt"));
  const pid_t pid = start({"-zim://127.0.0.1:" + port, "--join-team", "0", "--view", "follow"});
  // The join is looked for in the server's output, so it counts only once the server has accepted
  // it.
  const bool joined = wait_for_text("server.txt", "player slot 0 joins as", 30);
  // The bots' joins reach the chat after the player's own; stopping at once could beat them.
  const bool bots_seen = joined && wait_for_text("out.txt", "Bot4 joined the Green team", 10);
  kill(pid, SIGTERM);
  const run_result r = wait(pid, 30);
  kill(server_pid, SIGTERM);
  wait(server_pid, 10);
  EXPECT_TRUE(joined) << r.output << output("server.txt");
  EXPECT_TRUE(bots_seen) << r.output;
  EXPECT_NE(r.output.find("Bot4 joined the Green team"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Joining team 0"), std::string::npos) << r.output;
  EXPECT_EQ(r.status, 0) << r.output;
}

// A session recorded with --record, then replayed with --replay: the map arrives through
// the replayed packets and the demo plays to its end; a demo cut short says where it stopped.
TEST_F(Program, ARecordedSessionReplaysOffline) {
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  ASSERT_TRUE(fs::exists(server) && fs::exists(map));
  const pid_t server_pid = start_binary(server.string(), {"--port", "0", "--map", map.string()}, "server.txt");
  ASSERT_TRUE(wait_for_text("server.txt", "server: serving", 30));
  const std::string port = child_served_port(output("server.txt"));
  const pid_t pid = start({"--record", "-zim://127.0.0.1:" + port});
  const bool loaded = wait_for_text("out.txt", "map data was", 30);
  // Lets the recording run on for half a second after the map, so the demo does not stop right at
  // the loading.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGTERM);
  run_result r = wait(pid, 30);
  kill(server_pid, SIGTERM);
  wait(server_pid, 10);
  ASSERT_TRUE(loaded) << r.output;
  EXPECT_NE(r.output.find("Recording the session to demos/"), std::string::npos) << r.output;

  std::vector<fs::path> demos;
  for (const auto& e : fs::directory_iterator(dir_ / "demos")) demos.push_back(e.path());
  ASSERT_EQ(demos.size(), 1u);
  // The server has been stopped by now, so the map can only come out of the demo file.
  const pid_t replay_pid = start({"--replay", demos[0].string()}, true);
  const bool replayed = wait_for_text("out.txt", "The demo has ended after", 30);
  kill(replay_pid, SIGTERM);
  r = wait(replay_pid, 30);
  EXPECT_TRUE(replayed) << r.output;
  EXPECT_NE(r.output.find("Replaying " + demos[0].string()), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("map data was"), std::string::npos) << r.output;
  EXPECT_EQ(r.status, 0) << r.output;

  // Cutting three bytes off the end leaves the header and the earlier records whole and breaks
  // only the tail, so the replay starts normally and meets the damage at the end.
  fs::resize_file(demos[0], fs::file_size(demos[0]) - 3);
  const pid_t cut_pid = start({"--replay", demos[0].string()}, true);
  const bool stopped = wait_for_text("out.txt", "The demo stops here: the demo is truncated after", 30);
  kill(cut_pid, SIGTERM);
  r = wait(cut_pid, 30);
  EXPECT_TRUE(stopped) << r.output;

  // A demo that cannot be opened ends the program without a signal, so run is enough.
  r = run({"--replay", (dir_ / "no-such.demo").string()});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Cannot replay"), std::string::npos) << r.output;
}

// Frame start times and marked moments of a frame-time log.
struct frame_log_lines {
  // Only the last number of a frame line is kept. It is on the same clock as the events, so the
  // two lists can be compared directly.
  std::vector<double> frames;
  std::vector<std::pair<double, std::string>> events;
};

// Frame lines "<since start> <frame ms> <network ms> <upload ms> <monotonic>"; marked moments
// "# <monotonic> <what>".
frame_log_lines read_frame_log(const fs::path& path) {
  // A log that does not exist yet gives two empty lists, which lets callers poll while the program
  // starts.
  frame_log_lines log;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    // rfind with position 0 looks only at the start of the line, so this is a prefix test.
    if (line.rfind("# ", 0) == 0) {
      std::string hash, what;
      double t = 0;
      words >> hash >> t;
      std::getline(words, what);
      // getline leaves the blank after the number in place, and it is cut off here: "# 12.5
      // screenshot taken" becomes 12.5 and "screenshot taken".
      log.events.push_back({t, what.substr(what.find_first_not_of(' '))});
      continue;
    }
    double since = 0, frame_ms = 0, network_ms = 0, upload_ms = 0, t = 0;
    // Lines with fewer than five numbers are dropped, such as one the program is still in the
    // middle of writing.
    if (words >> since >> frame_ms >> network_ms >> upload_ms >> t) log.frames.push_back(t);
  }
  return log;
}

// Stopped while the HTTP library is still loading on its thread: the program still ends cleanly
// (the library's exit handlers must not run under the loader).
TEST_F(Program, StoppedWhileTheHttpLibraryLoadsExitsZero) {
  const fs::path log = dir_ / "frames.log";
  // Whether the signal lands during the loading depends on timing, so the case is tried five
  // times.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Without this, the loading mark of the previous attempt would satisfy the wait below at once.
    fs::remove(log);
    // Set in the test's own environment just for the start, then taken away so that later children
    // do not log as well.
    setenv("COBALITE_FRAME_LOG", log.c_str(), 1);
    const pid_t pid = start({});
    unsetenv("COBALITE_FRAME_LOG");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto loading = [&] {
      // Binding the reference to a member of the temporary keeps the whole temporary alive until
      // the lambda returns.
      const auto& events = read_frame_log(log).events;
      return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.second == "http library loading"; });
    };
    while (!loading() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGTERM);
    const run_result r = wait(pid, 30);
    ASSERT_TRUE(r.finished) << r.output;
    ASSERT_EQ(r.status, 0) << "attempt " << attempt << "\n" << r.output;
  }
}

// A missing image (found before the window's first frame) or sound (found after it, while the
// HTTP library may still be loading): the program ends with status 1 and says which, every time.
TEST_F(Program, MissingImageOrSoundEndsWithStatusOne) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {{"png/smg.png", "ERROR: failed to open 'png/smg.png', exiting"},
               {"wav/cock.wav", "Could not load sound wav/cock.wav"}};
  for (const auto& c : cases) {
    // The file is moved aside and put back after its attempts, so each case misses exactly one
    // file.
    const fs::path kept = dir_ / "kept";
    fs::rename(dir_ / c.file, kept);
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Started without arguments and without a signal: the missing file alone has to end the
      // program within 30 seconds.
      const run_result r = wait(start({}), 30);
      ASSERT_TRUE(r.finished) << c.file << "\n" << r.output;
      EXPECT_EQ(r.status, 1) << c.file << ", attempt " << attempt << "\n" << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    fs::rename(kept, dir_ / c.file);
  }
}

// The server browser with vsync 0 is held to the monitor's refresh (120 when unknown) instead
// of spinning thousands of frames a second.
TEST_F(Program, BrowserWithoutVsyncIsHeldToTheMonitorRate) {
  const fs::path log = dir_ / "frames.log";
  setenv("COBALITE_FRAME_LOG", log.c_str(), 1);
  const pid_t pid = start({});
  unsetenv("COBALITE_FRAME_LOG");
  // Waits for the first frame for up to 200 times 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && read_frame_log(log).frames.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The window measured below ends 2.0 seconds after the first frame, so 2.5 seconds of running
  // cover it with some to spare.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const frame_log_lines frames = read_frame_log(log);
  kill(pid, SIGTERM);
  ASSERT_TRUE(wait(pid, 20).finished);
  ASSERT_FALSE(frames.frames.empty()) << output();
  // The first half second is left out, as start-up frames are uneven. With a first frame at 10.0
  // the count covers 10.5 up to, but not including, 12.0.
  const double from = frames.frames.front() + 0.5, to = from + 1.5;
  const long in_window = std::count_if(frames.frames.begin(), frames.frames.end(),
                                       [&](double t) { return t >= from && t < to; });
  EXPECT_GT(in_window, 0);
  // The limit is 375 frames. A 120 Hz monitor gives about 180, so faster monitors up to 250 Hz
  // pass too, while an unheld loop goes far beyond it.
  EXPECT_LE(in_window, long(1.5 * 250)) << "frames in 1.5 s";
}

// F5 pressed on the real window: the chat confirms the file once it is written.
TEST_F(Program, ScreenshotKeyWritesTheFileThenConfirms) {
  // command -v fails when the tool is not installed; the test is then skipped, since it has no
  // other way to press a key.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  const fs::path log = dir_ / "frames.log";
  setenv("COBALITE_FRAME_LOG", log.c_str(), 1);
  const pid_t pid = start({});
  unsetenv("COBALITE_FRAME_LOG");
  for (int i = 0; i < 200 && read_frame_log(log).frames.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string window = x_window_of(pid);
  EXPECT_FALSE(window.empty()) << output();
  // Focus is set first, and --sync waits until it has arrived; otherwise the key could go to
  // another window.
  const std::string press = "xdotool windowfocus --sync " + window + " mousemove --window " + window +
                            " 100 100 key F5 >/dev/null 2>&1";
  EXPECT_EQ(std::system(press.c_str()), 0);
  const bool confirmed = wait_for_text("out.txt", "Saved screenshot as screenshots/", 20);
  kill(pid, SIGTERM);
  ASSERT_TRUE(wait(pid, 20).finished);
  ASSERT_TRUE(confirmed) << output();
  std::vector<fs::path> shots;
  for (const auto& entry : fs::directory_iterator(dir_ / "screenshots")) shots.push_back(entry.path());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_GT(fs::file_size(shots[0]), 100u);
  // The name in the chat must be that of the file actually found in the folder.
  EXPECT_NE(output().find("Saved screenshot as screenshots/" + shots[0].filename().string()), std::string::npos);
  // Read after the program has ended, so both marks and the frames between them are in the log.
  const frame_log_lines frames = read_frame_log(log);
  // -1 means the mark was not seen. A missing first mark fails the check against 0, and a missing
  // second one fails the comparison after it.
  double taken = -1, written = -1;
  for (const auto& [t, what] : frames.events) {
    if (what == "screenshot taken") taken = t;
    if (what == "screenshot confirmed") written = t;
  }
  ASSERT_GE(taken, 0);
  EXPECT_GT(written, taken);
  // The loop went on drawing while the writer encoded.
  EXPECT_GT(std::count_if(frames.frames.begin(), frames.frames.end(), [&](double t) { return t > taken && t < written; }), 0);
}

}  // namespace
