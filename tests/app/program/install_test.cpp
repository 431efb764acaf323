// The installed game: `cmake --install` into a prefix of its own, then the installed program run
// from an empty folder with a home of its own, keeping every file of the player in the XDG folders.
#include <gtest/gtest.h>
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

#include "child_process.h"
#include "x_window.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string. wait_for relies on this
// when it looks at a file the child has not created yet.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With the error code a missing folder gives an empty list and no exception. Subfolders are listed
// as entries but not entered.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) files.push_back(entry.path());
  return files;
}

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name give each test its own tree, so tests can run side by
    // side without sharing an installation.
    dir_ = fs::temp_directory_path() / ("cobalite-installed-" + std::to_string(getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(work_());
    fs::create_directories(home_());
    // This folder must exist before the install command, since the shell opens install.txt in it
    // for the redirected output.
    fs::create_directories(logs_dir_());
    const std::string install = "cmake --install '" COBALITE_BINARY_DIR "' --prefix '" + prefix_().string() + "' >'" +
                                (logs_dir_() / "install.txt").string() + "' 2>&1";
    // A failed install ends the test here, before its body runs, and prints what cmake wrote.
    ASSERT_EQ(std::system(install.c_str()), 0) << read_text(logs_dir_() / "install.txt");
  }
  void TearDown() override {
    // After a failure the whole tree stays on disk, with the program's output and the files it
    // made.
    if (!HasFailure()) fs::remove_all(dir_);
  }

  fs::path prefix_() const { return dir_ / "usr"; }
  fs::path work_() const { return dir_ / "work"; }  // the working directory: must stay empty
  fs::path home_() const { return dir_ / "home"; }
  // Kept beside the working directory and not in it, so that the test's own output does not break
  // the check that the working directory stays empty.
  fs::path logs_dir_() const { return dir_ / "test-output"; }

  // Starts the installed program in the empty working directory; output into test-output/out.txt.
  pid_t start(const std::vector<std::string>& args, child_environment env = {}) {
    // The environment list holds bare pointers, so the text of HOME lives in a member and not in a
    // temporary that would be gone before the child starts.
    home_text_ = home_().string();
    // The defaults go in front of the test's own entries, so an XDG_DATA_HOME given by a test
    // comes after the null one and takes effect. The null sound driver lets the game run on a
    // machine without a sound device.
    env.insert(env.begin(), {{"ALSOFT_DRIVERS", "null"}, {"HOME", home_text_.c_str()}, {"XDG_CONFIG_HOME", nullptr},
                             {"XDG_DATA_HOME", nullptr}, {"XDG_STATE_HOME", nullptr}});
    const std::string out = (logs_dir_() / "out.txt").string();
    return child_start(work_(), (prefix_() / "bin/cobalite").string(), args, out.c_str(), env);
  }

  // Waits at most `seconds` for the program to end (killing it when it does not); its exit status
  // when it exited, -1 otherwise.
  int wait(pid_t pid, double seconds) {
    // The steady clock keeps the limit right even when the system time is changed during the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      // With WNOHANG, waitpid returns 0 while the child still runs and its id once it has ended,
      // which also reaps it. A child ended by a signal gives -1, so no caller can take it for a
      // clean exit with 0.
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie behind.
    waitpid(pid, &status, 0);
    return -1;
  }

  std::string output() const { return read_text(logs_dir_() / "out.txt"); }

  bool wait_for(const fs::path& file, const std::string& text, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      // The file is read anew from its start each time, so text that the writer had split over two
      // writes is still found.
      if (read_text(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  fs::path dir_;
  std::string home_text_;  // $HOME for the child, alive while it starts
};

}  // namespace

TEST_F(Installed, TheInstallHoldsTheProgramItsDataAndItsDesktopFiles) {
  const fs::path share = prefix_() / "share";
  for (const fs::path& file :
       {prefix_() / "bin/cobalite", share / "cobalite/config.ini", share / "cobalite/png/splash.png",
        share / "cobalite/kv6/playerhead.kv6", share / "cobalite/wav/explode.wav", share / "cobalite/fonts/Fixedsys.ttf",
        share / "applications/org.cobalite.cobalite.desktop", share / "metainfo/org.cobalite.cobalite.metainfo.xml",
        share / "man/man6/cobalite.6.gz", share / "doc/cobalite/copyright"})
    EXPECT_TRUE(fs::exists(file)) << file;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::exists(share / "icons/hicolor" / name / "apps/cobalite.png")) << name;
  }
  const std::string desktop = read_text(share / "applications/org.cobalite.cobalite.desktop");
  // This entry makes the desktop hand zim links to the game, and the %u in the command line is
  // replaced by the one link that was opened.
  EXPECT_NE(desktop.find("MimeType=x-scheme-handler/zim;"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("Exec=cobalite %u"), std::string::npos) << desktop;
}

// --help names the folders in use, before and after they exist; nothing lands in the working folder.
TEST_F(Installed, HelpNamesTheXdgFoldersInUse) {
  // The folder is named but not created, so the paths in the help text cannot come from looking at
  // what exists.
  const fs::path data = dir_ / "data";
  const int status = wait(start({"--help"}, {{"XDG_DATA_HOME", data.c_str()}}), 60);
  const std::string out = output();
  EXPECT_EQ(status, 0) << out;
  const std::string home = home_().string();
  // The spaces belong to the expected text, as the columns are compared exactly. The data folders
  // follow XDG_DATA_HOME, while config and logs fall back to the home folder. The asset path is
  // resolved first, because the temporary folder may be reached through a symbolic link.
  for (const std::string& line :
       {std::string("Folders (installed game):"), "assets       " + fs::weakly_canonical(prefix_() / "share/cobalite").string(),
        "config       " + home + "/.config/cobalite/config.ini", "logs         " + home + "/.local/state/cobalite/logs",
        "screenshots  " + data.string() + "/cobalite/screenshots", "maps         " + data.string() + "/cobalite/maps",
        "demos        " + data.string() + "/cobalite/demos", "map cache    " + data.string() + "/cobalite/cache"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_TRUE(files_in(work_()).empty());
  EXPECT_FALSE(fs::exists(data / "cobalite/screenshots")) << "made at the first screenshot, not before";
}

// A configuration folder that cannot be made ends the program with a line saying which and why.
TEST_F(Installed, AConfigFolderThatCannotBeMadeIsAClearError) {
  // A regular file stands where the configuration folder should be, so no folder can be made below
  // it, whatever rights the user running the test has.
  const fs::path blocked = dir_ / "not-a-folder";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // program starts.
  std::ofstream(blocked) << "a file";
  const int status = wait(start({}, {{"XDG_CONFIG_HOME", blocked.c_str()}}), 60);
  const std::string out = output();
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("FATAL"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot use the configuration folder: '" + blocked.string() + "' is not a folder"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Vendor: "), std::string::npos) << "before the window";
  EXPECT_TRUE(files_in(work_()).empty());
}

// The installed game opened on a server link (as the desktop starts it), a screenshot taken: the
// config, the day's log, the downloaded map and the screenshot are in the XDG folders.
TEST_F(Installed, AServerLinkGameKeepsConfigLogMapAndScreenshotInTheXdgFolders) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  const fs::path server = fs::path(COBALITE_BINARY_DIR) / "cobalite-server";
  const fs::path map = fs::path(COBALITE_BINARY_DIR) / "maps" / "generated.vxl";
  ASSERT_TRUE(fs::exists(server) && fs::exists(map));
  const fs::path server_out = logs_dir_() / "server.txt";
  const pid_t server_pid =
      child_start(logs_dir_(), server.string(), {"--port", "0", "--map", map.string()}, "server.txt");
  ASSERT_TRUE(wait_for(server_out, "server: serving", 30)) << read_text(server_out);
  const std::string port = child_served_port(read_text(server_out));
  ASSERT_FALSE(port.empty()) << read_text(server_out);

  const pid_t pid = start({"zim://127.0.0.1:" + port});
  const fs::path out = logs_dir_() / "out.txt";
  // The map message is awaited as well as the connection, because the downloaded map is among the
  // files checked at the end.
  const bool connected = wait_for(out, "successful", 30) && wait_for(out, "map data was", 30);
  const std::string window = x_window_of(pid);
  // The --sync option makes xdotool wait until the window has the focus. Without it the key press
  // could go to another window.
  const std::string press = "xdotool windowfocus --sync " + window + " key F5 >/dev/null 2>&1";
  const bool pressed = !window.empty() && std::system(press.c_str()) == 0;
  const fs::path shots = home_() / ".local/share/cobalite/screenshots";
  // The folder in the message is the full path under the home folder, so this also shows where the
  // screenshot goes. The wait ends once the file's confirmation is in the output, and the program
  // is not stopped before that.
  const bool confirmed = pressed && wait_for(out, "Saved screenshot as " + shots.string() + "/", 20);
  // Both processes are stopped before the results are checked, because a failed ASSERT returns at
  // once and would leave them running. Hence the outcomes are kept in variables until then.
  kill(pid, SIGTERM);
  const int status = wait(pid, 30);
  kill(server_pid, SIGTERM);
  wait(server_pid, 10);
  ASSERT_TRUE(connected) << output();
  ASSERT_TRUE(confirmed) << output();
  // The game was ended with SIGTERM, so a status of 0 means it handled the signal and exited by
  // itself. Dying from the signal would give -1.
  EXPECT_EQ(status, 0) << output();

  const fs::path config = home_() / ".config/cobalite/config.ini";
  EXPECT_EQ(read_text(config), read_text(prefix_() / "share/cobalite/config.ini")) << "copied at the first start";
  const std::vector<fs::path> logs = files_in(home_() / ".local/state/cobalite/logs");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(read_text(logs[0]).find("Game started!"), std::string::npos);
  const std::vector<fs::path> taken = files_in(shots);
  ASSERT_EQ(taken.size(), 1u);
  // The lower bound tells a real picture from an empty or barely started file without decoding it.
  EXPECT_GT(fs::file_size(taken[0]), 100u);
  EXPECT_EQ(files_in(home_() / ".local/share/cobalite/cache").size(), 1u) << "the downloaded map";
  EXPECT_TRUE(files_in(work_()).empty()) << "nothing in the working directory";
}
