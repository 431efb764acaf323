// Demos: the recording of a game session's packets in both directions to a file, and the checked reading of such a file back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The first bytes of every demo file.
inline constexpr char demo_magic[8] = {'C', 'O', 'B', 'D', 'E', 'M', 'O', '\x1a'};
// The layout version this client writes and reads.
inline constexpr uint16_t demo_format_version = 1;
// The largest packet a record may hold; a longer length marks a corrupt file.
inline constexpr uint32_t demo_record_max = 1u << 20;
// The last bytes of a demo whose recording was finished (after its summary).
inline constexpr char demo_end_magic[8] = {'C', 'O', 'B', 'D', 'E', 'N', 'D', '\x1a'};
// The longest header and summary: what a look at a file's two ends has to read.
inline constexpr size_t demo_header_max = sizeof demo_magic + 2 + 3 * 256 + 4;
inline constexpr size_t demo_summary_max = 256 + 4 + 4 + 2 + sizeof demo_end_magic;

// Which way a recorded packet went.
enum class demo_direction : uint8_t { received = 0, sent = 1 };

// What a demo says of itself.
struct demo_header {
  std::string client_version;  // the recording client's version text
  std::string server;          // the address it was connected to
  std::string date;            // "%Y-%m-%d %H:%M:%S", local time of the connect
  uint32_t protocol = 0;       // the protocol version of the session
};

// What a finished recording adds after its last record, so that a list of demos can show a
// game's map and length without reading the records. A file without it was cut short.
struct demo_summary {
  std::string map;           // the map's name as the server announced it; empty when none was
  uint32_t duration_ms = 0;  // the time of the last record
  uint32_t records = 0;      // how many records precede the summary
  bool operator==(const demo_summary&) const = default;
};

// One packet: its time since the connect, its direction and its bytes (id byte first).
struct demo_record {
  uint32_t time_ms = 0;
  demo_direction direction = demo_direction::received;
  std::vector<uint8_t> bytes;
};

// The header's bytes as a file starts with them.
std::vector<uint8_t> demo_encode_header(const demo_header& header);
// One record's bytes as they follow the header.
std::vector<uint8_t> demo_encode_record(const demo_record& record);
// The summary's bytes as they end a finished file.
std::vector<uint8_t> demo_encode_summary(const demo_summary& summary);

// Reads a header from the first bytes of a file; its size in bytes, or nothing (with `error`).
std::optional<size_t> demo_decode_header(std::span<const uint8_t> bytes, demo_header& header, std::string* error);
// Reads a summary from the last bytes of a file; its size in bytes, or nothing when they end in none.
std::optional<size_t> demo_decode_summary(std::span<const uint8_t> tail, demo_summary& summary);

// What a demo file says of itself from its two ends and its size, without reading its records.
struct demo_file_info {
  bool readable = false;  // the file could be opened and its header read
  std::string error;      // why not, when not readable
  demo_header header;
  std::optional<demo_summary> summary;  // none: the recording was cut short
  uint64_t size = 0;
};
// Looks at a demo file: at most demo_header_max bytes from its start and demo_summary_max from its end.
demo_file_info demo_peek_file(const std::string& path);

// Reads a demo held in memory: the header, then one record at a time, each checked
// against the bytes that are left. After the last whole record, `error` says why the
// reading stopped (empty at a clean end of file).
class demo_reader {
 public:
  // Reads the header; nothing (and `error` set) when the bytes are no demo of this format.
  static std::optional<demo_reader> open(std::vector<uint8_t> bytes, std::string* error);

  // The next record, or nothing at the end of the file or at the first damaged record.
  std::optional<demo_record> next();
  // Starts again at the first record.
  void rewind();

  const demo_header& header() const { return header_; }
  // The summary of a finished recording, none when the file was cut short.
  const std::optional<demo_summary>& summary() const { return summary_; }
  // Why reading stopped early; empty while the file is whole.
  const std::string& error() const { return error_; }
  // Records read since the last rewind.
  size_t records_read() const { return records_read_; }

 private:
  std::vector<uint8_t> bytes_;
  demo_header header_;
  std::optional<demo_summary> summary_;
  size_t first_record_ = 0;
  size_t records_end_ = 0;
  size_t position_ = 0;
  size_t records_read_ = 0;
  std::string error_;
};

// Reads a demo file; nothing (with `error`) when it cannot be read or its header is wrong.
std::optional<demo_reader> demo_open_file(const std::string& path, std::string* error);

// Plays a demo's records at their recorded times on a clock that runs at a chosen speed,
// pauses, and jumps forward or back (back starts over and catches up at once).
class demo_playback {
 public:
  // Applies one record whose time has come.
  using apply_fn = std::function<void(const demo_record&)>;
  // Returns the game to where a session starts, before a jump back replays from the beginning.
  using restart_fn = std::function<void()>;

  demo_playback(demo_reader reader, apply_fn apply, restart_fn restart);

  // Moves the clock by dt seconds times the speed (not while paused) and applies every record now due.
  void advance(double dt);
  // Moves the clock by `seconds` (negative: back) and applies what falls due at once.
  void jump(double seconds);

  void set_paused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }
  void set_speed(double speed) { speed_ = speed; }
  double speed() const { return speed_; }
  // The demo clock in seconds since the connect.
  double time() const { return time_; }
  // True once every record was applied or the file's fault was reached.
  bool finished() const { return finished_; }
  const demo_reader& reader() const { return reader_; }

 private:
  void apply_until(double time);

  demo_reader reader_;
  apply_fn apply_;
  restart_fn restart_;
  std::optional<demo_record> pending_;
  double time_ = 0.0;
  double speed_ = 1.0;
  bool paused_ = false;
  bool finished_ = false;
};

// Writes a session's records through a buffer on a writer thread, so recording never
// waits for the disk. A failed write logs one WARN line and stops the recording.
class demo_recorder {
 public:
  // Creates `path` and writes the header; the summary follows the last record when the recorder
  // ends. Nothing (with one WARN line) when the file cannot be made.
  static std::unique_ptr<demo_recorder> start(const std::string& path, const demo_header& header);
  ~demo_recorder();
  demo_recorder(const demo_recorder&) = delete;
  demo_recorder& operator=(const demo_recorder&) = delete;

  // Queues one packet; `time_ms` counts from the connect. Does nothing once a write failed.
  void record(uint32_t time_ms, demo_direction direction, std::span<const uint8_t> bytes);
  // The map the session plays on, for the summary that ends the file.
  void note_map(const std::string& name);
  // True while every write so far succeeded.
  bool healthy() const;
  // The file being written.
  const std::string& path() const;

  struct state;

 private:
  explicit demo_recorder(std::unique_ptr<state> s);
  std::unique_ptr<state> state_;
};

// The recording of the current session, or none; the connection feeds it.
extern std::unique_ptr<demo_recorder> demo_recording;
// Folder new demos go to.
extern std::string demo_dir;
// Set by the command line's --record: every session is recorded whatever the settings say.
extern bool demo_record_always;

// At a connect: starts a recording "demos/%Y-%m-%d_%H-%M-%S.demo" of the session with `server`.
void demo_begin_session(const std::string& server, uint32_t protocol);
// At a disconnect: finishes the file; `keep` false removes it (a refused attempt).
void demo_end_session(bool keep);
// Records one packet of the current session, if one is being recorded.
void demo_note_packet(demo_direction direction, const uint8_t* data, size_t length);
