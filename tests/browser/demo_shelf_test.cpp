// The demo shelf against a real folder: a finished recording, one cut short, one cut inside its header,
// foreign files, newest first, a huge file read only at its two ends, and deleting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "browser/demo_shelf.h"
#include "net/demo.h"

namespace {

namespace fs = std::filesystem;

// Builds demo files from encoded pieces in a temporary folder, scans the folder and checks what
// each shelf entry says. demo_bytes supplies the content: a header, three records with 300 payload
// bytes each at 0, 40 and last_ms milliseconds, then a summary only if finished is set. The folder
// tests store such bytes, whole or shortened, with put, run demo_shelf_scan and pick entries by
// file name with find. The last test needs no folder, as it only formats sizes and lengths.
std::vector<uint8_t> demo_bytes(const std::string& date, uint32_t last_ms, bool finished, const std::string& map) {
  std::vector<uint8_t> bytes = demo_encode_header({"Cobalite v0.1.5", "127.0.0.1:32887", date, 3});
  uint32_t n = 0;
  for (uint32_t t : {0u, 40u, last_ms}) {
    const std::vector<uint8_t> r = demo_encode_record({t, demo_direction::received, std::vector<uint8_t>(300, uint8_t(t))});
    bytes.insert(bytes.end(), r.begin(), r.end());
    n++;
  }
  if (finished) {
    const std::vector<uint8_t> s = demo_encode_summary({map, last_ms, n});
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  return bytes;
}

// The process id in the folder name keeps test processes running side by side apart. SetUp also
// removes the folder first, since a run that died before TearDown may have left files that would
// change the entry counts.
class DemoShelf : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testing::TempDir()) / ("demo-shelf-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(file_write((dir / name).string(), bytes.data(), bytes.size()));
  }
  // The pointer goes into shelf, so it holds only while that vector lives unchanged; nullptr means
  // no entry has the file name.
  const demo_shelf_entry* find(const std::vector<demo_shelf_entry>& shelf, const std::string& file) {
    for (const demo_shelf_entry& e : shelf)
      if (e.file == file) return &e;
    return nullptr;
  }
  fs::path dir;
};

TEST_F(DemoShelf, AGoodACutAndAForeignFileAreListedNewestFirst) {
  const std::vector<uint8_t> good = demo_bytes("2026-12-20 18:30:00", 754000, true, "hallway");
  put("2026-12-20_18-30-00.demo", good);
  std::vector<uint8_t> cut = demo_bytes("2026-12-21 09:15:00", 90000, true, "mesa");
  // The 200 bytes take the whole summary and the tail of the third record, whose payload alone is
  // 300 bytes. Two records stay readable, which the partial read at the end of this test counts.
  cut.resize(cut.size() - 200);  // into the last record's bytes
  put("2026-12-21_09-15-00.demo", cut);
  std::vector<uint8_t> header_cut = demo_bytes("2026-12-19 08:00:00", 1000, true, "x");
  // The header's three strings have 15, 15 and 19 characters, so 20 bytes end inside it.
  header_cut.resize(20);
  put("2026-12-19_08-00-00.demo", header_cut);
  // These bytes start with the PNG signature: the name says demo, the content does not, and the
  // scan has to look inside to tell.
  const std::string png = "\x89PNG\r\n\x1a\n not a demo at all";
  put("holiday.demo", std::vector<uint8_t>(png.begin(), png.end()));
  put("notes.txt", std::vector<uint8_t>(good.begin(), good.end()));  // not a .demo: not listed
  put("empty.demo", {});
  fs::create_directories(dir / "folder.demo");  // not a file: not listed

  const std::vector<demo_shelf_entry> shelf = demo_shelf_scan(dir.string());
  // One whole, one cut and three damaged files. A file that cannot be read as a demo is still
  // listed, with a reason, as long as its name ends in .demo.
  ASSERT_EQ(shelf.size(), 5u);

  const demo_shelf_entry* g = find(shelf, "2026-12-20_18-30-00.demo");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->state, demo_shelf_state::whole);
  EXPECT_EQ(g->map, "hallway");
  EXPECT_EQ(g->server, "127.0.0.1:32887");
  EXPECT_EQ(g->date, "2026-12-20 18:30:00");
  EXPECT_EQ(g->duration_ms, 754000u);
  EXPECT_EQ(g->size, good.size());
  // 754000 ms are 754 s, which is 12 minutes and 34 seconds.
  EXPECT_EQ(demo_shelf_length_text(*g), "12:34");

  const demo_shelf_entry* c = find(shelf, "2026-12-21_09-15-00.demo");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->state, demo_shelf_state::cut);
  // demo_bytes writes the map and the length only into the summary, and the cut removed that. The
  // server and the date stand in the header and survive.
  EXPECT_EQ(c->map, "") << "a cut file's map is not known";
  EXPECT_EQ(demo_shelf_length_text(*c), "?");
  EXPECT_EQ(c->size, cut.size());

  for (const char* damaged : {"2026-12-19_08-00-00.demo", "holiday.demo", "empty.demo"}) {
    SCOPED_TRACE(damaged);
    const demo_shelf_entry* d = find(shelf, damaged);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->state, demo_shelf_state::damaged);
    EXPECT_FALSE(d->reason.empty());
  }
  EXPECT_NE(find(shelf, "holiday.demo")->reason.find("not a demo file"), std::string::npos);
  EXPECT_NE(find(shelf, "2026-12-19_08-00-00.demo")->reason.find("truncated"), std::string::npos);

  // Newest first: by the recording's date; a damaged file by its change time (today, so first).
  std::vector<std::string> recorded;
  // Damaged entries stay out of this exact comparison because their change time depends on the day
  // the test runs; the loop below covers them with the rest.
  for (const demo_shelf_entry& e : shelf)
    if (e.state != demo_shelf_state::damaged) recorded.push_back(e.file);
  EXPECT_EQ(recorded, (std::vector<std::string>{"2026-12-21_09-15-00.demo", "2026-12-20_18-30-00.demo"}));
  // The dates are written year first with fixed widths, so comparing them as text orders them by
  // time.
  for (size_t i = 1; i < shelf.size(); i++) EXPECT_GE(shelf[i - 1].date, shelf[i].date);

  // Each listed file can be read as the replay reads it: the cut one up to its fault, the whole one to its summary.
  std::string error;
  std::optional<demo_reader> whole = demo_open_file(g->path, &error);
  ASSERT_TRUE(whole) << error;
  size_t records = 0;
  while (whole->next()) records++;
  EXPECT_EQ(records, 3u);
  // next() ends the loop both at the proper end and at a fault; only error() tells the two apart,
  // so it is checked after each loop.
  EXPECT_EQ(whole->error(), "");
  ASSERT_TRUE(whole->summary());
  EXPECT_EQ(whole->summary()->records, 3u);
  std::optional<demo_reader> partial = demo_open_file(c->path, &error);
  ASSERT_TRUE(partial) << error;
  records = 0;
  while (partial->next()) records++;
  EXPECT_EQ(records, 2u);
  EXPECT_NE(partial->error().find("truncated"), std::string::npos);
}

// The hole reads back as zeros, so there are no encoded records between the header and the
// summary. The entry must still come out whole, with its map and length taken from the end of the
// file.
TEST_F(DemoShelf, AHugeFileIsReadOnlyAtItsEnds) {
  // Four gigabytes of records that are never written (a sparse file): the header, a hole, a summary.
  const std::string path = (dir / "huge.demo").string();
  const std::vector<uint8_t> header = demo_encode_header({"Cobalite v0.1.5", "10.0.0.1:32887", "2026-12-01 12:00:00", 4});
  const std::vector<uint8_t> summary = demo_encode_summary({"everest", 3 * 3600 * 1000 + 5000, 123456});
  // 4ull << 30 is 4294967296, one more than 32 bits can hold, so a size kept in 32 bits anywhere
  // on the way would show up as 0.
  const uint64_t size = 4ull << 30;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), f), header.size());
  // Seeking past the end and writing there leaves a hole on file systems with sparse files.
  // Starting summary.size() bytes before size makes the summary end exactly at the end of the
  // file.
  ASSERT_EQ(fseeko(f, off_t(size - summary.size()), SEEK_SET), 0);
  ASSERT_EQ(std::fwrite(summary.data(), 1, summary.size(), f), summary.size());
  // stdio may hold the last bytes back until the close, so a write error can first appear here.
  ASSERT_EQ(std::fclose(f), 0);

  const std::vector<demo_shelf_entry> shelf = demo_shelf_scan(dir.string());
  ASSERT_EQ(shelf.size(), 1u);
  EXPECT_EQ(shelf[0].state, demo_shelf_state::whole);
  EXPECT_EQ(shelf[0].size, size);
  EXPECT_EQ(shelf[0].map, "everest");
  // 3 * 3600 * 1000 + 5000 ms are three hours and five seconds; minutes and seconds are padded to
  // two digits once hours are shown.
  EXPECT_EQ(demo_shelf_length_text(shelf[0]), "3:00:05");
  // 4294967296 / 1048576 = 4096: the text stays in MiB and does not move on to a larger unit.
  EXPECT_EQ(demo_shelf_size_text(shelf[0].size), "4096.0 MiB");
}

TEST_F(DemoShelf, DeletingRemovesTheFileAndAMissingFolderIsAnEmptyShelf) {
  put("a.demo", demo_bytes("2026-12-20 18:30:00", 1000, true, "m"));
  std::vector<demo_shelf_entry> shelf = demo_shelf_scan(dir.string());
  ASSERT_EQ(shelf.size(), 1u);
  // An empty string means success; otherwise the text says what went wrong. The second call below
  // uses the same entry, whose file is gone by then, and must report that.
  EXPECT_EQ(demo_shelf_delete(shelf[0]), "");
  EXPECT_FALSE(fs::exists(dir / "a.demo"));
  EXPECT_NE(demo_shelf_delete(shelf[0]).find("cannot delete"), std::string::npos);
  EXPECT_TRUE(demo_shelf_scan(dir.string()).empty());
  EXPECT_TRUE(demo_shelf_scan((dir / "missing").string()).empty());
}

TEST(DemoShelfText, SizesAndLengths) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The unit changes at 1024: 1023 stays in bytes, 1536 / 1024 gives 1.5 KiB and 5u << 20 is
  // exactly 5 MiB.
  for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1536, "1.5 KiB"}, Case{5u << 20, "5.0 MiB"}})
    EXPECT_EQ(demo_shelf_size_text(c.bytes), c.text);
  demo_shelf_entry e;
  e.state = demo_shelf_state::whole;
  // Part seconds are dropped, not rounded: 59999 ms is 0:59. The hour field appears from 3600000
  // ms on.
  for (const auto& [ms, text] : std::vector<std::pair<uint32_t, std::string>>{{0, "0:00"}, {59999, "0:59"}, {61000, "1:01"}, {3600000, "1:00:00"}}) {
    e.duration_ms = ms;
    EXPECT_EQ(demo_shelf_length_text(e), text);
  }
}

}  // namespace
