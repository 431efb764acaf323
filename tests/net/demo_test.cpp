// Demos: the file layout read back, damaged files read up to their fault, the recorder's
// failure path, and a real session against the stand-in server recorded in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "net/demo.h"
#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;

// The protocol is the last field of the encoded header; the damaged-file test relies on that when
// it cuts one byte off the header's end.
const demo_header sample_header{"Cobalite v0.1.5", "127.0.0.1:32887", "2026-12-21 10:00:00", 3};

// Builds the header and three records with payloads of 4, 2 and 6 bytes. Each payload follows 9
// bytes of record head, so the records take 13, 11 and 15 bytes. Other tests compute offsets and
// expected times from these values, so a change here has to be carried over to them.
std::vector<uint8_t> sample_demo() {
  std::vector<uint8_t> bytes = demo_encode_header(sample_header);
  for (const demo_record& r : {demo_record{0, demo_direction::received, {18, 1, 2, 3}},
                               demo_record{15, demo_direction::sent, {34, 9}},
                               demo_record{1500, demo_direction::received, {17, 0, 2, 'h', 'i', 0}}}) {
    std::vector<uint8_t> record = demo_encode_record(r);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// Reads until next() gives nothing. That happens at a fault as well as at the regular end, so
// callers check error() to tell the two apart. The reader is left at its end and needs rewind()
// before it can be read again.
std::vector<demo_record> read_all(demo_reader& reader) {
  std::vector<demo_record> records;
  while (std::optional<demo_record> r = reader.next()) records.push_back(*r);
  return records;
}

TEST(Demo, HeaderAndRecordsReadBackAsWritten) {
  std::string error;
  std::optional<demo_reader> reader = demo_reader::open(sample_demo(), &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->header().client_version, sample_header.client_version);
  EXPECT_EQ(reader->header().server, sample_header.server);
  EXPECT_EQ(reader->header().date, sample_header.date);
  EXPECT_EQ(reader->header().protocol, 3u);
  std::vector<demo_record> records = read_all(*reader);
  ASSERT_EQ(records.size(), 3u);
  // The middle record is the one that was sent, so it shows that the direction is stored per
  // record.
  EXPECT_EQ(records[1].time_ms, 15u);
  EXPECT_EQ(records[1].direction, demo_direction::sent);
  EXPECT_EQ(records[1].bytes, (std::vector<uint8_t>{34, 9}));
  EXPECT_EQ(reader->error(), "");
  // Reading to the end must not use the reader up: after rewind() the same three records come
  // again.
  reader->rewind();
  EXPECT_EQ(read_all(*reader).size(), 3u);
}

TEST(Demo, DamagedFilesAreRefusedOrReadUpToTheirFault) {
  const std::vector<uint8_t> whole = sample_demo();
  const size_t header_size = demo_encode_header(sample_header).size();
  // The first record is 9 bytes of head plus its 4 payload bytes, so the second record starts
  // here.
  const size_t first_record_end = header_size + 9 + 4;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool opens;
    // Whole records that are read before the fault; it has no meaning when the file does not open.
    size_t records;
    // A fragment that the message must contain: the one from open() if the file is refused,
    // otherwise the reader's own.
    const char* error;
  };
  // Changes one byte in a copy, so the cases don't affect each other.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = whole;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)); };
  // The offsets follow the record head: the direction is at 4, after the time, and the length at 5
  // to 8 with its lowest byte first. A damaged header keeps the file from opening, while a damaged
  // record only ends the reading at that record.
  const Case cases[] = {
      {"empty", {}, false, 0, "not a demo file"},
      {"wrong magic", with(0, 'X'), false, 0, "not a demo file"},
      {"other format version", with(8, 2), false, 0, "another format version"},
      {"header cut inside a text", cut(14), false, 0, "header is truncated"},
      {"header without its protocol", cut(header_size - 1), false, 0, "header is truncated"},
      {"no records", cut(header_size), true, 0, ""},
      {"record cut inside its length", cut(header_size + 7), true, 0, "truncated after 0 records"},
      {"record cut inside its bytes", cut(first_record_end + 9 + 1), true, 1, "truncated after 1 records"},
      {"unknown direction", with(first_record_end + 4, 7), true, 1, "unknown direction 7"},
      {"zero length", [&] {
         // The length was 4, so its three higher bytes are zero already and clearing the lowest
         // makes the whole length 0.
         std::vector<uint8_t> b = with(header_size + 5, 0);
         return b;
       }(),
       true, 0, "impossible length 0"},
      {"length past the limit", with(header_size + 8, 0x40), true, 0, "impossible length"},
      {"length past the file", with(first_record_end + 6, 0x10), true, 1, "truncated after 1 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::optional<demo_reader> reader = demo_reader::open(c.bytes, &error);
    ASSERT_EQ(bool(reader), c.opens) << error;
    if (!reader) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(read_all(*reader).size(), c.records);
    EXPECT_NE(reader->error().find(c.error), std::string::npos) << reader->error();
    // A fault is final: the reader does not look for a later record to go on with.
    EXPECT_FALSE(reader->next());
  }
}

TEST(Demo, AFinishedFileEndsInItsSummaryWhichReadingStopsAt) {
  // The values agree with the sample records: the last one is at 1500 ms and there are three.
  const demo_summary summary{"hallway", 1500, 3};
  std::vector<uint8_t> bytes = sample_demo();
  // The summary begins here, so an offset inside the tail is added to this to find the byte in the
  // whole file.
  const size_t records_end = bytes.size();
  const std::vector<uint8_t> tail = demo_encode_summary(summary);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  std::string error;
  std::optional<demo_reader> reader = demo_reader::open(bytes, &error);
  ASSERT_TRUE(reader) << error;
  ASSERT_TRUE(reader->summary());
  EXPECT_EQ(*reader->summary(), summary);
  EXPECT_EQ(read_all(*reader).size(), 3u);
  EXPECT_EQ(reader->error(), "") << "the summary is no damaged record";

  demo_summary decoded;
  // The return value is the number of bytes used, which for an intact summary is its full size.
  EXPECT_EQ(demo_decode_summary(tail, decoded), tail.size());
  EXPECT_EQ(decoded, summary);
  // Ends that are no summary: without the end mark, a size larger than the bytes, a size too small.
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // Each case spoils one byte of the tail: the last one belongs to the end mark, the tenth from
  // the end is the low byte of the size, and the first is the map name's length.
  for (const Case& c : {Case{"end mark", tail.size() - 1, 'X'}, Case{"size too large", tail.size() - 10, 0xF0},
                        Case{"size too small", tail.size() - 10, 3}, Case{"map length past the size", 0, 200}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> broken = bytes;
    broken[records_end + c.at] = c.value;
    std::optional<demo_reader> r = demo_reader::open(broken, nullptr);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->summary());
    EXPECT_EQ(read_all(*r).size(), 3u);
    EXPECT_NE(r->error(), "") << "the unexplained bytes after the records are reported";
  }
  // A finished file cut inside its summary is a cut file: whole records, then where it stopped.
  for (size_t cut : {size_t(1), size_t(3), tail.size() - 1}) {
    SCOPED_TRACE(cut);
    std::optional<demo_reader> r = demo_reader::open(std::vector<uint8_t>(bytes.begin(), bytes.end() - long(cut)), nullptr);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->summary());
    EXPECT_EQ(read_all(*r).size(), 3u);
    EXPECT_EQ(r->error(), "the demo is truncated after 3 records");
  }
}

TEST(Demo, AFailedWriteLogsOnceAndStopsTheRecording) {
  std::string log = logged([] {
    // The device /dev/full can be opened, but writes to it fail with a full disk error, so start()
    // succeeds and the failure comes later.
    std::unique_ptr<demo_recorder> recorder = demo_recorder::start("/dev/full", sample_header);
    ASSERT_TRUE(recorder);
    const std::vector<uint8_t> packet(1000, 7);
    // Recording goes on well past the first failure, which gives a repeated message the chance to
    // appear. The pauses spread the 50 packets over at least 50 ms.
    for (int i = 0; i < 50; i++) {
      recorder->record(uint32_t(i), demo_direction::received, packet);
      usleep(1000);
    }
    // The recorder is destroyed while the log is still captured, so a line written on closing is
    // counted too.
    recorder.reset();
  });
  size_t first = log.find("Could not write the demo '/dev/full', recording stops");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Could not write the demo", first + 1), std::string::npos);

  log = logged([] { EXPECT_FALSE(demo_recorder::start("/nonexistent/folder/x.demo", sample_header)); });
  EXPECT_NE(log.find("Could not create the demo '/nonexistent/folder/x.demo'"), std::string::npos);
}

// What a playback applied, by record time, and how often it started over.
struct PlaybackLog {
  std::vector<uint32_t> applied;
  int restarts = 0;
};

// Both callbacks keep a reference to the log, so it must outlive the playback that is returned.
demo_playback playback_of(std::vector<uint8_t> bytes, PlaybackLog& seen) {
  std::optional<demo_reader> reader = demo_reader::open(std::move(bytes), nullptr);
  EXPECT_TRUE(reader);
  return demo_playback(
      std::move(*reader), [&seen](const demo_record& r) { seen.applied.push_back(r.time_ms); },
      [&seen] { seen.restarts++; });
}

TEST(DemoPlayback, RecordsArriveAtTheirTimesAtEverySpeedAndNotWhilePaused) {
  PlaybackLog seen;
  demo_playback play = playback_of(sample_demo(), seen);
  // The clock stands at 10 ms, past the record at 0 but short of the one at 15.
  play.advance(0.010);
  EXPECT_EQ(seen.applied, (std::vector<uint32_t>{0}));
  play.set_paused(true);
  // Five seconds would reach the end of the demo if paused time counted.
  play.advance(5.0);
  EXPECT_EQ(seen.applied.size(), 1u);
  play.set_paused(false);
  play.set_speed(0.5);
  play.advance(0.020);  // 10 ms of demo time: 20 ms in all
  EXPECT_EQ(seen.applied, (std::vector<uint32_t>{0, 15}));
  play.set_speed(4.0);
  play.advance(0.300);  // 1.22 s
  EXPECT_EQ(seen.applied.size(), 2u);
  std::string log = logged([&] { play.advance(0.100); });  // 1.62 s
  EXPECT_EQ(seen.applied, (std::vector<uint32_t>{0, 15, 1500}));
  EXPECT_TRUE(play.finished());
  EXPECT_NE(log.find("The demo has ended after 3 records"), std::string::npos);
}

TEST(DemoPlayback, JumpsForwardCatchUpAndJumpsBackStartOver) {
  PlaybackLog seen;
  demo_playback play = playback_of(sample_demo(), seen);
  play.jump(1.0);
  EXPECT_EQ(seen.applied, (std::vector<uint32_t>{0, 15}));
  EXPECT_DOUBLE_EQ(play.time(), 1.0);
  // The clock runs on past the last record to 11.0 s and is not held at 1.5 s. The next jump
  // depends on this: 11.0 - 10.6 gives 0.4 s.
  play.jump(10.0);
  EXPECT_TRUE(play.finished());
  play.jump(-10.6);  // back to 0.4 s: starts over and replays the first two records
  EXPECT_EQ(seen.restarts, 1);
  EXPECT_EQ(seen.applied, (std::vector<uint32_t>{0, 15, 1500, 0, 15}));
  EXPECT_FALSE(play.finished());
  // The clock stops at 0, and the record at 0 ms is due there, so it is applied once more after
  // the restart.
  play.jump(-10.0);  // never before the start
  EXPECT_DOUBLE_EQ(play.time(), 0.0);
  EXPECT_EQ(seen.applied.back(), 0u);
}

TEST(DemoPlayback, ATruncatedDemoPlaysUpToItsFaultAndSaysSo) {
  std::vector<uint8_t> bytes = sample_demo();
  // The last record loses two of its six payload bytes, which leaves two whole records.
  bytes.resize(bytes.size() - 2);
  PlaybackLog seen;
  demo_playback play = playback_of(bytes, seen);
  std::string log = logged([&] { play.advance(100.0); });
  EXPECT_EQ(seen.applied, (std::vector<uint32_t>{0, 15}));
  EXPECT_TRUE(play.finished());
  EXPECT_NE(log.find("The demo stops here: the demo is truncated after 2 records"), std::string::npos) << log;
}

class DemoSession : public ServedClient {
 protected:
  // Points the recorder's global settings at a folder named after the process, so that test
  // processes running side by side don't count each other's files. Leftovers from an earlier run
  // are removed because the tests expect an exact number of files.
  void SetUp() override {
    ServedClient::SetUp();
    folder = fs::path(testing::TempDir()) / ("demos-" + std::to_string(getpid()));
    fs::remove_all(folder);
    demo_dir = folder.string();
    settings.record_demos = 1;
  }
  // The settings are global and outlive the fixture, so they are put back for the tests that
  // follow in the same process.
  void TearDown() override {
    ServedClient::TearDown();
    settings.record_demos = 0;
    demo_dir = "demos";
    fs::remove_all(folder);
  }
  std::vector<fs::path> demos() const {
    std::vector<fs::path> found;
    // Iterating a folder that does not exist would throw, and no folder simply means no demos.
    if (fs::exists(folder))
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) found.push_back(e.path());
    return found;
  }
  fs::path folder;
};

TEST_F(DemoSession, ASessionIsRecordedInBothDirectionsInOrder) {
  serve(ServerOptions{});
  connect_and_load();
  // Disconnecting ends the recording; the summary checked below is present only in a finished
  // file.
  network_disconnect();
  std::vector<fs::path> files = demos();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".demo");

  std::string error;
  std::optional<demo_reader> reader = demo_open_file(files[0].string(), &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->header().server, "127.0.0.1:" + std::to_string(server->port()));
  EXPECT_EQ(reader->header().protocol, 3u);
  EXPECT_EQ(reader->header().client_version, "Cobalite v0.1.5");
  // A date such as 2026-12-21 10:00:00 has 19 characters.
  EXPECT_EQ(reader->header().date.size(), 19u);

  std::vector<demo_record> records = read_all(*reader);
  EXPECT_EQ(reader->error(), "");
  bool map_start = false, state_data = false, version_reply = false;
  uint32_t last_time = 0;
  for (const demo_record& r : records) {
    EXPECT_GE(r.time_ms, last_time);
    last_time = r.time_ms;
    const bool in = r.direction == demo_direction::received;
    // The first byte is the packet id. It can be read without a size check because the reader
    // refuses records of length 0.
    map_start |= in && r.bytes[0] == PACKET_MAP_START;
    state_data |= in && r.bytes[0] == PACKET_STATE_DATA;
    version_reply |= !in && r.bytes[0] == PACKET_VERSION_REPLY;
  }
  EXPECT_TRUE(map_start);
  EXPECT_TRUE(state_data);
  EXPECT_TRUE(version_reply);

  // The finished file ends in its summary, which a look at the file's ends finds without the records.
  ASSERT_TRUE(reader->summary());
  EXPECT_EQ(reader->summary()->map, "memory");
  EXPECT_EQ(reader->summary()->records, records.size());
  // The duration is the time of the last record, not the moment of disconnecting.
  EXPECT_EQ(reader->summary()->duration_ms, last_time);
  const demo_file_info info = demo_peek_file(files[0].string());
  ASSERT_TRUE(info.readable) << info.error;
  EXPECT_EQ(info.summary, reader->summary());
  EXPECT_EQ(info.header.server, reader->header().server);
  EXPECT_EQ(info.size, fs::file_size(files[0]));
}

TEST_F(DemoSession, ARefusedAttemptLeavesNoFile) {
  ServerOptions o;
  // The server turns down protocol 3, so the connection is made with 4. One file with protocol 4
  // in its header shows that the refused attempt's recording is gone.
  o.faults.refuse_versions = {3};
  serve(o);
  ASSERT_TRUE(network_connect(address()));
  network_disconnect();
  std::vector<fs::path> files = demos();
  ASSERT_EQ(files.size(), 1u);
  std::optional<demo_reader> reader = demo_open_file(files[0].string(), nullptr);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->header().protocol, 4u);
}

}  // namespace
