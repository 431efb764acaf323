// One scripted session of the whole program, driven only through its window: real key and
// pointer events from xdotool under the private display, against the stand-in server with bots.
// Each step saves a screenshot under the build's artifacts/session folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Session : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
    dir_ = fs::temp_directory_path() / ("cobalite-session-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(COBALITE_GAME_DIR)) {
      const std::string name = entry.path().filename().string();
      if (name == "logs" || name == "screenshots" || name == "vxl" || name == "cache") continue;
      fs::copy(entry.path(), dir_ / name, fs::copy_options::recursive);
    }
    shots_ = fs::path(COBALITE_BINARY_DIR) / "artifacts" / "session";
    fs::remove_all(shots_);
    fs::create_directories(shots_);
  }
  void TearDown() override {
    for (pid_t pid : {client_, server_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  pid_t start(const std::string& binary, const std::vector<std::string>& args, const char* out_name) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      const int out = open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(out, 1);
      dup2(out, 2);
      dup2(in, 0);
      setenv("ALSOFT_DRIVERS", "null", 1);
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  std::string text(const char* name) const {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool wait_for(const char* file, const std::string& what, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (text(file).find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

  // xdotool with the game's window focused first; bounded by its own timeout.
  static int input(const std::string& command) {
    return std::system(("timeout 10 xdotool search --sync --name '^Cobalite' windowfocus --sync " + command +
                        " >/dev/null 2>&1")
                           .c_str());
  }

  void shot(const std::string& name) {
    const std::string command =
        (fs::path(COBALITE_BINARY_DIR) / "xshot").string() + " " + (shots_ / (name + ".png")).string();
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    EXPECT_TRUE(fs::exists(shots_ / (name + ".png"))) << name;
  }

  fs::path dir_, shots_;
  pid_t server_ = -1, client_ = -1;
};

TEST_F(Session, PickTeamAndRifleWalkDigChatOpenTheMapAndChangeTeam) {
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  ASSERT_TRUE(fs::exists(server) && fs::exists(map));
  const std::string port = std::to_string(20000 + (getpid() + 29) % 20000);
  server_ = start(server.string(), {"--port", port, "--map", map.string(), "--bots", "2", "--respawn", "2"}, "server.txt");
  ASSERT_TRUE(wait_for("server.txt", "server: serving", 30));
  client_ = start("./cobalite", {"-zim://127.0.0.1:" + port}, "client.txt");
  ASSERT_TRUE(wait_for("client.txt", "successful", 30)) << text("client.txt");
  pause(1.5);
  shot("01-team-selection");

  ASSERT_EQ(input("key 1"), 0);
  pause(0.5);
  shot("02-weapon-selection");
  ASSERT_EQ(input("key 1"), 0);
  ASSERT_TRUE(wait_for("server.txt", "player slot 0 joins as 'DEV_CLIENT' on team 0", 10)) << text("server.txt");
  pause(1.5);
  shot("03-spawned");

  ASSERT_EQ(input("keydown w"), 0);
  pause(1.0);
  ASSERT_EQ(input("keyup w"), 0);
  shot("04-walked");

  // Spade, look down a little and dig.
  ASSERT_EQ(input("key 1 mousemove_relative -- 0 150"), 0);
  pause(0.5);
  ASSERT_EQ(input("mousedown 1"), 0);
  pause(1.2);
  ASSERT_EQ(input("mouseup 1"), 0);
  shot("05-dug");

  // Blocks: build one where the view meets the ground.
  ASSERT_EQ(input("key 2"), 0);
  pause(0.6);
  ASSERT_EQ(input("click 3"), 0);
  pause(0.6);
  shot("06-built");

  ASSERT_EQ(input("key t"), 0);
  pause(0.3);
  ASSERT_EQ(input("type --delay 20 'hello from the keyboard'"), 0);
  shot("07-typing");
  ASSERT_EQ(input("key Return"), 0);
  EXPECT_TRUE(wait_for("client.txt", "hello from the keyboard", 5)) << "the server relays the line back";

  ASSERT_EQ(input("key m"), 0);
  pause(0.5);
  shot("08-map");
  ASSERT_EQ(input("key m"), 0);

  ASSERT_EQ(input("key comma"), 0);
  pause(0.5);
  shot("09-team-screen");
  ASSERT_EQ(input("key 2"), 0);
  pause(3.5);
  shot("10-changed-team");

  ASSERT_EQ(input("key Escape"), 0);
  pause(0.3);
  shot("11-exit-question");
  ASSERT_EQ(input("key y"), 0);
  EXPECT_TRUE(wait_for("server.txt", "player slot 0 disconnected", 10)) << text("server.txt");
  EXPECT_EQ(waitpid(client_, nullptr, WNOHANG), 0) << "the program stays on its server list";
}

}  // namespace
