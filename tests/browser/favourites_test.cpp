// Favourite and recent servers: their files read back as written, damaged lines skipped with a WARN,
// a failed save that leaves the old file whole, and the recent list's order and cap.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "browser/favourites.h"
#include "browser/recent.h"
#include "browser_test_util.h"

namespace {

namespace fs = std::filesystem;

// Fills favourite and recent lists in memory, saves them to a temporary folder and compares what
// loads back. Damaged input goes as text straight to favourites_parse and recent_parse, while
// logged captures the warnings that name the skipped lines. read_text gives a marker text for a
// file it cannot read, so a lost file fails a comparison with its old content. The failed save is
// forced through a file size limit on the whole process, which must be lifted again before
// anything else writes.
std::string read_text(const fs::path& path) {
  std::optional<FileBytes> f = file_read(path.string());
  return f ? std::string(f->text(), f->size()) : std::string("<missing>");
}

// Each test starts with an empty folder, which the failed-save test relies on when it lists
// everything left in it. The process id keeps parallel runs apart.
class PlayerFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("player-files-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(PlayerFiles, FavouritesRoundTripThroughTheirFile) {
  std::vector<favourite> list;
  ASSERT_TRUE(favourites_toggle(list, "zim://127.0.0.1:32887", "Home server"));
  // The plain case is joined by a host written as a bare number, a name outside ASCII and an empty
  // name, since each could get lost between saving and loading.
  ASSERT_TRUE(favourites_toggle(list, "zim://16777343:32888", "Décor ✓ unicode"));
  ASSERT_TRUE(favourites_toggle(list, "zim://play.example.org:32887", ""));
  const std::string path = (dir / favourites_file_name).string();
  ASSERT_TRUE(favourites_save(path, list));
  EXPECT_EQ(favourites_load(path), list);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // A line is the address, one space and the name; the address has no spaces, so the first one
  // ends it.
  EXPECT_NE(read_text(path).find("zim://127.0.0.1:32887 Home server\n"), std::string::npos) << read_text(path);

  // The toggle returns true for a removal as well as for an addition, so its result does not say
  // whether the server is starred now; favourites_has does. The address alone picks the entry,
  // whatever name is passed.
  ASSERT_TRUE(favourites_toggle(list, "zim://16777343:32888", "ignored"));
  EXPECT_FALSE(favourites_has(list, "zim://16777343:32888")) << "a second star unstars";
  ASSERT_TRUE(favourites_save(path, list));
  EXPECT_EQ(favourites_load(path), list);
  EXPECT_EQ(favourites_load((dir / "none.txt").string()), std::vector<favourite>{}) << "no file, no favourites";
}

TEST_F(PlayerFiles, DamagedFavouriteLinesAreSkippedWithAWarning) {
  struct Case {
    const char* line;
    const char* warning;  // empty: the line is kept (or silently skipped)
  };
  const Case cases[] = {
      {"zim://10.0.0.1:32887 Good one", ""},
      {"", ""},
      {"# a comment", ""},
      {"http://10.0.0.1:32887 Wrong scheme", "does not begin with zim://"},
      {"zim://10.0.0.1 No port", "port"},
      {"zim://10.0.0.1:99999 Port too large", "port"},
      {"zim://bad_host!:32887 Strange host", "host"},
      {"zim://a-very-long-host-name.example.org:32887 Too long", "too long"},
      {"zim://10.0.0.1:32887 Twice", "listed twice"},
      {"\x01\x02\x03 binary", "does not begin with zim://"},
      {"zim://10.0.0.2:32887 Also good\r", ""},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  std::vector<favourite> list;
  const std::string log = logged([&] { list = favourites_parse(text, "favs.txt"); });
  // Of the eleven lines two are kept, two are passed over silently and seven are refused with a
  // warning.
  ASSERT_EQ(list.size(), 2u) << log;
  EXPECT_EQ(list[0], (favourite{"zim://10.0.0.1:32887", "Good one"}));
  // The carriage return at the end of that line must not become part of the name, so files with
  // Windows line ends load the same.
  EXPECT_EQ(list[1], (favourite{"zim://10.0.0.2:32887", "Also good"}));
  int number = 0;
  for (const Case& c : cases) {
    number++;
    if (*c.warning == 0) continue;
    SCOPED_TRACE(c.line);
    const std::string expected = "Skipped line " + std::to_string(number) + " of 'favs.txt': ";
    const size_t at = log.find(expected);
    ASSERT_NE(at, std::string::npos) << log;
    // Only the text from this message to its line end is searched, so a reason logged for another
    // line cannot satisfy the check.
    EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.warning), std::string::npos) << log;
    EXPECT_NE(log.rfind("WARN", at), std::string::npos);
  }
}

TEST_F(PlayerFiles, AFailedSaveLeavesTheOldFileWholeAndNoPartialFile) {
  const std::string path = (dir / favourites_file_name).string();
  std::vector<favourite> list{{"zim://127.0.0.1:32887", "Old"}};
  ASSERT_TRUE(favourites_save(path, list));
  const std::string before = read_text(path);
  for (int i = 0; i < 100; i++) favourites_toggle(list, "zim://10.0.0." + std::to_string(i) + ":32887", "Server number " + std::to_string(i));

  // The disk refuses writes past 200 bytes: the new text is far longer, so its write fails half way.
  struct sigaction ignore {}, old {};
  // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the write
  // fail with an error that favourites_save can handle.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
  // without privileges.
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved_ok = true;
  // googletest captures stderr in a temporary file, so the limit covers the log too: the expected
  // message has to come within its first 200 bytes.
  const std::string log = logged([&] { saved_ok = favourites_save(path, list); });
  // The limit goes back before the signal action; the other way round, a write in between could
  // still end the process. Both are restored before the checks, which may print a lot.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(saved_ok);
  EXPECT_NE(log.find("Could not save the favourites"), std::string::npos) << log;
  EXPECT_EQ(read_text(path), before) << "the old file is untouched";
  EXPECT_FALSE(fs::exists(path + ".tmp")) << "no partial file is left";
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // Listing the folder also catches a partial file left under some other name than the .tmp
  // checked above.
  EXPECT_EQ(left, std::vector<std::string>{favourites_file_name});

  EXPECT_FALSE(favourites_save((dir / "no-such-folder" / "f.txt").string(), list)) << "nowhere to write";
}

TEST_F(PlayerFiles, TheRecentListKeepsTheLastTenJoinsNewestFirst) {
  std::vector<recent_server> list;
  for (int i = 0; i < 12; i++)
    ASSERT_TRUE(recent_note(list, "zim://10.0.0." + std::to_string(i) + ":32887", "S" + std::to_string(i), 1000 + i));
  // Joins 0 to 11 are noted and the last ten stay, so the list runs from 11 at the front down to
  // 2.
  ASSERT_EQ(list.size(), recent_max);
  EXPECT_EQ(list.front().address, "zim://10.0.0.11:32887");
  EXPECT_EQ(list.back().address, "zim://10.0.0.2:32887") << "the two oldest fell off";

  // Joining one again moves it to the front with its new time; a join without a name keeps the old one.
  ASSERT_TRUE(recent_note(list, "zim://10.0.0.5:32887", "", 2000));
  ASSERT_EQ(list.size(), recent_max);
  EXPECT_EQ(list.front(), (recent_server{"zim://10.0.0.5:32887", "S5", 2000}));
  EXPECT_EQ(list[1].address, "zim://10.0.0.11:32887");
  // Joining again must move the entry, not add a second one; the size check alone would miss that,
  // because the cap would hide the extra entry.
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const recent_server& r) { return r.address == "zim://10.0.0.5:32887"; }), 1);
  EXPECT_FALSE(recent_note(list, "", "", 3000)) << "an empty address is no join";
  EXPECT_FALSE(recent_note(list, "/tmp/map.vxl", "", 3000)) << "an offline map is no server";

  const std::string path = (dir / recent_file_name).string();
  ASSERT_TRUE(recent_save(path, list));
  EXPECT_EQ(recent_load(path), list);
}

TEST_F(PlayerFiles, DamagedRecentLinesAreSkippedWithAWarning) {
  // A line here is the time, the address and then an optional name. The line numbers checked below
  // follow from the order of these six lines.
  const std::string text =
      "100 zim://10.0.0.1:32887 First\n"
      "zim://10.0.0.2:32887 no time\n"
      "-5 zim://10.0.0.3:32887 negative time\n"
      "200 zim://10.0.0.4 no port\n"
      "300 zim://10.0.0.1:32887 twice\n"
      "400 zim://10.0.0.6:32887\n";
  std::vector<recent_server> list;
  const std::string log = logged([&] { list = recent_parse(text, "recent.txt"); });
  ASSERT_EQ(list.size(), 2u) << log;
  // Of two lines with one address the first is kept, even though the second has the later time,
  // 300 against 100.
  EXPECT_EQ(list[0], (recent_server{"zim://10.0.0.1:32887", "First", 100}));
  // A missing name is allowed. Parsing also keeps the order of the file: the entry with time 100
  // stays ahead of the one with 400.
  EXPECT_EQ(list[1], (recent_server{"zim://10.0.0.6:32887", "", 400}));
  for (int line : {2, 3, 4, 5})
    EXPECT_NE(log.find("Skipped line " + std::to_string(line) + " of 'recent.txt'"), std::string::npos) << log;
  EXPECT_EQ(recent_time_text(0).size(), 16u);
}

}  // namespace
