/*
 * Turns a session's packets into a demo file and reads such files back. A file holds a header,
 * length-prefixed records and a summary that stores its own size, so it can be found from the end.
 * While recording, demo_note_packet stamps a packet with the time since demo_begin_session and
 * queues it in a buffer that a writer thread drains to disk. For playing, demo_reader checks and
 * hands out one record at a time and demo_playback applies it once its clock has reached the
 * record's time. Packets noted outside a begun session are ignored.
 */
#include "net/demo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <mutex>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "base/paths.h"
#include "net/packet.h"

std::unique_ptr<demo_recorder> demo_recording;
std::string demo_dir = "demos";
bool demo_record_always = false;

namespace {

// Low byte first, as byte_cursor::u16 expects: 0x1234 is stored as 34 12.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

// A text of at most 255 bytes behind its length byte.
void put_text(std::vector<uint8_t>& out, const std::string& text) {
  // A longer text is cut silently, so the length byte matches the bytes that follow it.
  const size_t n = std::min<size_t>(text.size(), 255);
  out.push_back(uint8_t(n));
  out.insert(out.end(), text.begin(), text.begin() + long(n));
}

// Reads fields from a byte range, never past its end.
struct byte_cursor {
  std::span<const uint8_t> bytes;
  // Must start at or below bytes.size(), or the unsigned subtraction in left() wraps round. The
  // reads keep this by checking left() before they move.
  size_t at;

  size_t left() const { return bytes.size() - at; }
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = bytes[at++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (left() < 2) return false;
    v = uint16_t(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (left() < 4) return false;
    // The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    v = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
        uint32_t(bytes[at + 3]) << 24;
    at += 4;
    return true;
  }
  bool text(std::string& v) {
    uint8_t n = 0;
    // When the text is cut short its length byte has already been consumed, so a caller gives up
    // at the first false instead of reading on.
    if (!u8(n) || left() < n) return false;
    v.assign(reinterpret_cast<const char*>(bytes.data() + at), n);
    at += n;
    return true;
  }
};

using session_clock = std::chrono::steady_clock;
// Set by demo_begin_session and read for every noted packet. The clock is steady, so changing the
// system time does not disturb record times.
session_clock::time_point session_start;

std::string local_time_text(const char* format) {
  char text[64];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // strftime returns 0 when the text does not fit and leaves the array's contents unspecified,
  // hence the empty text.
  return std::strftime(text, sizeof text, format, &local) > 0 ? text : "";
}

}  // namespace

std::vector<uint8_t> demo_encode_header(const demo_header& header) {
  std::vector<uint8_t> out(std::begin(demo_magic), std::end(demo_magic));
  put_u16(out, demo_format_version);
  put_text(out, header.client_version);
  put_text(out, header.server);
  put_text(out, header.date);
  put_u32(out, header.protocol);
  return out;
}

std::vector<uint8_t> demo_encode_summary(const demo_summary& summary) {
  std::vector<uint8_t> out;
  put_text(out, summary.map);
  put_u32(out, summary.duration_ms);
  put_u32(out, summary.records);
  // Counts the whole summary, including this field and the end mark. For the map "abc" the fields
  // before it take 4 + 4 + 4 = 12 bytes, so 12 + 2 + 8 = 22 is stored.
  put_u16(out, uint16_t(out.size() + 2 + sizeof demo_end_magic));
  out.insert(out.end(), std::begin(demo_end_magic), std::end(demo_end_magic));
  return out;
}

// The size returned is also the offset of the first record. On failure `header` may already be
// partly filled.
std::optional<size_t> demo_decode_header(std::span<const uint8_t> bytes, demo_header& header, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<size_t> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (bytes.size() < sizeof demo_magic || std::memcmp(bytes.data(), demo_magic, sizeof demo_magic) != 0)
    return fail("not a demo file");
  byte_cursor in{bytes, sizeof demo_magic};
  uint16_t version = 0;
  if (!in.u16(version)) return fail("the demo header is truncated");
  if (version != demo_format_version) return fail("the demo was written in another format version");
  if (!in.text(header.client_version) || !in.text(header.server) || !in.text(header.date) || !in.u32(header.protocol))
    return fail("the demo header is truncated");
  return in.at;
}

std::optional<size_t> demo_decode_summary(std::span<const uint8_t> tail, demo_summary& summary) {
  // The smallest summary, one with an empty map name: 1 + 4 + 4 + 2 + 8 = 19 bytes.
  constexpr size_t fixed = 1 + 4 + 4 + 2 + sizeof demo_end_magic;
  if (tail.size() < fixed) return std::nullopt;
  const uint8_t* end = tail.data() + tail.size();
  if (std::memcmp(end - sizeof demo_end_magic, demo_end_magic, sizeof demo_end_magic) != 0) return std::nullopt;
  // The size field lies just before the 8-byte end mark, at end[-10] and end[-9]. The cast to int
  // matters because negating an unsigned sizeof would give a huge index.
  const size_t size = size_t(end[-int(sizeof demo_end_magic) - 2] | end[-int(sizeof demo_end_magic) - 1] << 8);
  if (size < fixed || size > tail.size()) return std::nullopt;
  byte_cursor in{tail.subspan(tail.size() - size), 0};
  // Decoded into a local so that the caller's summary stays untouched on failure. Exactly the size
  // field and end mark must be left over, which proves that the name's length agrees with the
  // stored size.
  demo_summary s;
  if (!in.text(s.map) || !in.u32(s.duration_ms) || !in.u32(s.records) || in.left() != 2 + sizeof demo_end_magic)
    return std::nullopt;
  summary = std::move(s);
  return size;
}

namespace {

// True when `rest`, the bytes after the last whole record, are a summary whose last bytes were cut
// off: its size field is right and what is left of the end mark matches.
bool demo_summary_cut(std::span<const uint8_t> rest) {
  if (rest.empty()) return false;
  // Both follow from the name's length byte: with 3 there, the end mark starts at 14 and the whole
  // summary is 22 bytes, so a remainder of 15 to 21 bytes can count as cut. At least one byte of
  // the mark has to be present.
  const size_t magic_at = 1 + size_t(rest[0]) + 4 + 4 + 2, whole = magic_at + sizeof demo_end_magic;
  if (rest.size() <= magic_at || rest.size() >= whole) return false;
  if (size_t(rest[magic_at - 2] | rest[magic_at - 1] << 8) != whole) return false;
  return std::memcmp(rest.data() + magic_at, demo_end_magic, rest.size() - magic_at) == 0;
}

}  // namespace

std::vector<uint8_t> demo_encode_record(const demo_record& record) {
  std::vector<uint8_t> out;
  // 9 bytes precede the packet: 4 for the time, 1 for the direction and 4 for the length.
  out.reserve(9 + record.bytes.size());
  put_u32(out, record.time_ms);
  out.push_back(uint8_t(record.direction));
  put_u32(out, uint32_t(record.bytes.size()));
  out.insert(out.end(), record.bytes.begin(), record.bytes.end());
  return out;
}

// ---- Reading ----

std::optional<demo_reader> demo_reader::open(std::vector<uint8_t> bytes, std::string* error) {
  demo_reader reader;
  const std::optional<size_t> header_size = demo_decode_header(bytes, reader.header_, error);
  if (!header_size) return std::nullopt;
  reader.bytes_ = std::move(bytes);
  reader.first_record_ = reader.position_ = *header_size;
  reader.records_end_ = reader.bytes_.size();
  demo_summary summary;
  // Searching only behind the header keeps header bytes from being taken for part of a summary.
  // Finding none is no error: the records then run to the end of the file.
  const std::span<const uint8_t> after_header(reader.bytes_.data() + *header_size, reader.bytes_.size() - *header_size);
  if (const std::optional<size_t> summary_size = demo_decode_summary(after_header, summary)) {
    reader.summary_ = std::move(summary);
    reader.records_end_ -= *summary_size;
  }
  return reader;
}

std::optional<demo_record> demo_reader::next() {
  // An error sticks, so further calls return nothing until rewind clears it.
  if (!error_.empty() || position_ == records_end_) return std::nullopt;
  // The range ends where the summary begins, so a record with a wrong length cannot swallow
  // summary bytes.
  byte_cursor in{std::span<const uint8_t>(bytes_.data(), records_end_), position_};
  demo_record record;
  uint8_t direction = 0;
  uint32_t length = 0;
  char why[96];
  if (!in.u32(record.time_ms) || !in.u8(direction) || !in.u32(length)) {
    std::snprintf(why, sizeof why, "the demo is truncated after %zu records", records_read_);
  } else if (direction > uint8_t(demo_direction::sent)) {
    std::snprintf(why, sizeof why, "record %zu of the demo has an unknown direction %i", records_read_ + 1,
                  int(direction));
  } else if (length == 0 || length > demo_record_max) {
    std::snprintf(why, sizeof why, "record %zu of the demo has an impossible length %u", records_read_ + 1,
                  length);
  } else if (in.left() < length) {
    std::snprintf(why, sizeof why, "the demo is truncated after %zu records", records_read_);
  } else {
    record.direction = demo_direction(direction);
    record.bytes.assign(bytes_.begin() + long(in.at), bytes_.begin() + long(in.at + length));
    // Moves only past a whole record. After a failure it still marks the start of the unread
    // bytes, which the check for a cut summary below relies on.
    position_ = in.at + length;
    records_read_++;
    return record;
  }
  // What follows the last record is no record: the start of a summary that was cut off is a cut file too.
  if (!summary_ && demo_summary_cut(std::span(bytes_).subspan(position_)))
    std::snprintf(why, sizeof why, "the demo is truncated after %zu records", records_read_);
  error_ = why;
  return std::nullopt;
}

void demo_reader::rewind() {
  position_ = first_record_;
  records_read_ = 0;
  error_.clear();
}

std::optional<demo_reader> demo_open_file(const std::string& path, std::string* error) {
  std::optional<FileBytes> file = file_read(path);
  if (!file) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(file->data(), file->data() + file->size());
  return demo_reader::open(std::move(bytes), error);
}

demo_file_info demo_peek_file(const std::string& path) {
  demo_file_info info;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  struct stat st {};
  // fopen can succeed on a directory, so the type is checked too, on the open handle rather than
  // by path.
  if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file) std::fclose(file);
    info.error = "cannot read the file";
    return info;
  }
  info.size = uint64_t(st.st_size);
  std::vector<uint8_t> head(size_t(std::min<uint64_t>(info.size, demo_header_max)));
  const size_t got = std::fread(head.data(), 1, head.size(), file);
  // Shrinks to what was really read, so zero filler is not decoded as header bytes.
  head.resize(got);
  const std::optional<size_t> header_size = demo_decode_header(head, info.header, &info.error);
  if (header_size) {
    info.readable = true;
    const uint64_t after = info.size - *header_size;
    // Limited to the bytes behind the header. If the tail cannot be read or decoded, the file
    // still counts as readable, just without a summary.
    std::vector<uint8_t> tail(size_t(std::min<uint64_t>(after, demo_summary_max)));
    demo_summary summary;
    if (!tail.empty() && fseeko(file, off_t(info.size - tail.size()), SEEK_SET) == 0 &&
        std::fread(tail.data(), 1, tail.size(), file) == tail.size() && demo_decode_summary(tail, summary))
      info.summary = std::move(summary);
  }
  std::fclose(file);
  return info;
}

// ---- Playing ----

demo_playback::demo_playback(demo_reader reader, apply_fn apply, restart_fn restart)
    : reader_(std::move(reader)), apply_(std::move(apply)), restart_(std::move(restart)) {}

// At speed 2, a dt of 0.5 moves the clock by one second.
void demo_playback::advance(double dt) {
  if (paused_ || dt <= 0) return;
  time_ += dt * speed_;
  apply_until(time_);
}

// Works while paused too. Applied records cannot be undone, so going back replays from the start:
// at 30 s, a jump of -10 restarts and applies everything up to 20 s. The target is held at 0 or
// above.
void demo_playback::jump(double seconds) {
  double target = std::max(0.0, time_ + seconds);
  if (seconds < 0) {
    restart_();
    reader_.rewind();
    // The record read ahead belongs to the old position and would otherwise be applied before the
    // first one.
    pending_.reset();
    finished_ = false;
  }
  time_ = target;
  apply_until(time_);
}

// Applies records in file order and stops at the first that is not due. That one waits in pending_
// for a later call, because the reader has already moved past it.
void demo_playback::apply_until(double time) {
  while (!finished_) {
    if (!pending_) pending_ = reader_.next();
    if (!pending_) {
      finished_ = true;
      if (reader_.error().empty()) {
        log_info("The demo has ended after %zu records", reader_.records_read());
      } else {
        log_error("The demo stops here: %s", reader_.error().c_str());
      }
      return;
    }
    // A record at 1500 ms waits while the clock shows 1.4 s and is due at exactly 1.5 s.
    if (double(pending_->time_ms) / 1000.0 > time) return;
    apply_(*pending_);
    pending_.reset();
  }
}

// ---- Recording ----

// The writer thread and the buffer it drains; `record` only appends under the lock.
struct demo_recorder::state {
  std::FILE* file = nullptr;
  std::string path;
  // Guards pending, summary and stopping. The file is left to the writer thread until it has been
  // joined.
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<uint8_t> pending;
  demo_summary summary;  // grows with every record; written after the last one
  bool stopping = false;
  // Atomic because the writer clears it while other threads read it without the lock.
  std::atomic<bool> healthy{true};
  std::thread writer;

  // After a failure, later batches are dropped here, yet the thread keeps draining the buffer
  // until it is told to stop.
  void write(const std::vector<uint8_t>& bytes) {
    if (!healthy || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
      log_warn("Could not write the demo '%s', recording stops", path.c_str());
      healthy = false;
    }
  }

  void run() {
    std::vector<uint8_t> batch;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a wake-up sent before the thread gets here
        // is not lost.
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        // Takes all queued bytes at once and leaves the emptied batch in their place, so the disk
        // write happens outside the lock and both buffers keep their capacity.
        batch.swap(pending);
        // Leaves only when nothing is queued, so bytes added together with the stop request are
        // still written.
        if (batch.empty() && stopping) return;
      }
      write(batch);
      batch.clear();
    }
  }
};

demo_recorder::demo_recorder(std::unique_ptr<state> s) : state_(std::move(s)) {
  // The thread holds a plain pointer to the state, which stays valid because the destructor joins
  // it before the state is freed.
  state_->writer = std::thread([st = state_.get()] { st->run(); });
}

demo_recorder::~demo_recorder() {
  {
    std::lock_guard lock(state_->mutex);
    // Queued under the same lock that sets stopping, so the summary comes after every queued
    // record and before the writer may leave.
    const std::vector<uint8_t> summary = demo_encode_summary(state_->summary);
    state_->pending.insert(state_->pending.end(), summary.begin(), summary.end());
    state_->stopping = true;
  }
  state_->wake.notify_one();
  // The writer uses the file until it returns, so closing has to wait for it.
  state_->writer.join();
  std::fclose(state_->file);
}

std::unique_ptr<demo_recorder> demo_recorder::start(const std::string& path, const demo_header& header) {
  auto s = std::make_unique<state>();
  s->path = path;
  s->file = std::fopen(path.c_str(), "wb");
  if (!s->file) {
    log_warn("Could not create the demo '%s', the session is not recorded", path.c_str());
    return nullptr;
  }
  // Set before the writer exists, so no lock is needed and the header comes ahead of any record.
  s->pending = demo_encode_header(header);
  return std::unique_ptr<demo_recorder>(new demo_recorder(std::move(s)));
}

void demo_recorder::record(uint32_t time_ms, demo_direction direction, std::span<const uint8_t> bytes) {
  // Empty and oversized packets are refused because demo_reader::next would treat such a length as
  // damage and stop there.
  if (!state_->healthy || bytes.empty() || bytes.size() > demo_record_max) return;
  // The packet is copied and encoded before the lock is taken, which keeps the time under it
  // short.
  const std::vector<uint8_t> encoded =
      demo_encode_record({time_ms, direction, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  {
    std::lock_guard lock(state_->mutex);
    state_->pending.insert(state_->pending.end(), encoded.begin(), encoded.end());
    state_->summary.duration_ms = std::max(state_->summary.duration_ms, time_ms);
    state_->summary.records++;
  }
  state_->wake.notify_one();
}

void demo_recorder::note_map(const std::string& name) {
  std::lock_guard lock(state_->mutex);
  // A later map replaces an earlier one, so the summary names the last one noted.
  state_->summary.map = name.substr(0, 255);
}

bool demo_recorder::healthy() const { return state_->healthy; }

const std::string& demo_recorder::path() const { return state_->path; }

void demo_begin_session(const std::string& server, uint32_t protocol) {
  // Finishes a recording that is still running, summary included, before the new path is chosen.
  // If a later step fails, no recording is active.
  demo_recording.reset();
  if (const std::string reason = paths_make(demo_dir); !reason.empty()) {
    log_error("Not recording the session: %s", reason.c_str());
    return;
  }
  // Two sessions within one second get "_1", "_2" … after the time rather than sharing a file.
  const std::string stem = demo_dir + "/" + local_time_text("%Y-%m-%d_%H-%M-%S");
  std::string path = stem + ".demo";
  for (int n = 1; file_exists(path); n++) path = stem + "_" + std::to_string(n) + ".demo";
  const demo_header header{"Cobalite v0.1.5", server, local_time_text("%Y-%m-%d %H:%M:%S"), protocol};
  session_start = session_clock::now();
  demo_recording = demo_recorder::start(path, header);
  if (demo_recording) log_info("Recording the session to %s", path.c_str());
}

void demo_end_session(bool keep) {
  if (!demo_recording) return;
  // Copied because the reset destroys the recorder that owns the string. The reset also closes the
  // file before it may be removed.
  const std::string path = demo_recording->path();
  demo_recording.reset();
  if (!keep) std::remove(path.c_str());
}

void demo_note_packet(demo_direction direction, const uint8_t* data, size_t length) {
  if (!demo_recording) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(session_clock::now() - session_start);
  demo_recording->record(uint32_t(elapsed.count()), direction, std::span(data, length));
  // The map's name is taken from a received map start packet in its long form. Decoding begins
  // after the id byte, hence data + 1 and the need for more than one byte.
  PacketMapStart start;
  if (direction == demo_direction::received && length > 1 && data[0] == PACKET_MAP_START &&
      packet_decode(std::span(data + 1, length - 1), start) && start.long_form)
    demo_recording->note_map(start.name);
}
