#include "net/map_download.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "config/config.h"
#include "base/lifecycle.h"
#include "map/map.h"
#include "net/network.h"

map_download_record map_download;

namespace {

// What the worker made of one map.
struct arrival_outcome {
  std::optional<MapInflateError> inflate_error;  // a download that gave no map
  std::optional<uint32_t> wrong_checksum;        // the inflated map's CRC-32 when it differs
  bool cache_write_failed = false;
  bool decoded = false;  // the VXL decoded completely (else what was decoded is kept)
  map_store store;       // the decoded map, when there is one
  bool has_store = false;
};

// One map on its way from the wire to the store, worked on by a thread of its own. The
// main thread feeds it, ends its input, and takes the outcome once it is done.
struct map_arrival {
  // Fixed before the thread starts.
  std::optional<uint32_t> checksum;        // announced by the long map start
  bool look_in_cache = false;              // the thread first looks the checksum up in the cache
  std::string cache_dir;
  uint64_t cache_limit = 0;

  std::mutex lock;
  std::condition_variable wake;       // the thread: input arrived or the arrival was cancelled
  std::condition_variable wake_main;  // the main thread: the cache lookup has its answer
  std::deque<std::vector<uint8_t>> pieces;  // compressed bytes the worker has not taken yet
  bool input_ended = false;
  bool cancelled = false;
  bool done = false;
  std::optional<bool> cache_hit;  // the lookup's answer, once made
  arrival_outcome outcome;
  std::optional<FileBytes> ready;  // the thread's: a cached map, only decoding is left

  bool cache_answered = false;  // main thread: the server has been told
  std::atomic<uint32_t> columns{0};  // map columns inflated so far (the loading bar's progress)
  std::thread thread;
};

constexpr uint32_t map_columns = 512 * 512;

// Counts the map columns in VXL bytes as they inflate. A column is a list of spans, each opening
// with 4 bytes N, S, E, A: a span of N > 0 takes N dwords in all; the last span (N = 0) is its header
// and the E − S + 1 colour dwords of its top run.
struct vxl_column_counter {
  uint32_t columns = 0;
  size_t skip = 0;
  std::array<uint8_t, 4> header{};
  size_t have = 0;

  void feed(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      if (skip > 0) {
        const size_t step = std::min(skip, n);
        skip -= step;
        bytes += step;
        n -= step;
        continue;
      }
      header[have++] = *bytes++;
      n--;
      if (have < 4) continue;
      have = 0;
      if (header[0] > 0) {
        skip = size_t(header[0]) * 4 - 4;
      } else {
        skip = header[2] >= header[1] ? size_t(header[2] - header[1] + 1) * 4 : 0;
        columns++;
      }
    }
  }
};

// Inflates the download as its pieces arrive, only to count its columns (the output is not kept:
// the whole stream is inflated again at its end, in one pass).
class column_progress {
 public:
  explicit column_progress(std::atomic<uint32_t>& out) : out_(out) { ok_ = initialised_ = inflateInit(&z_) == Z_OK; }
  ~column_progress() {
    if (initialised_) inflateEnd(&z_);  // also after the stream ended or broke
  }
  column_progress(const column_progress&) = delete;
  column_progress& operator=(const column_progress&) = delete;

  void feed(const std::vector<uint8_t>& piece) {
    if (!ok_ || piece.empty()) return;
    z_.next_in = const_cast<Bytef*>(piece.data());
    z_.avail_in = uInt(piece.size());
    while (ok_ && z_.avail_in > 0) {
      z_.next_out = window_.data();
      z_.avail_out = uInt(window_.size());
      const int status = inflate(&z_, Z_NO_FLUSH);
      counter_.feed(window_.data(), window_.size() - z_.avail_out);
      out_.store(std::min(counter_.columns, map_columns), std::memory_order_relaxed);
      // A stream that ends or breaks stops the count; the one-pass inflate reports why.
      if (status != Z_OK) ok_ = false;
    }
  }

 private:
  std::atomic<uint32_t>& out_;
  z_stream z_{};
  bool initialised_ = false;  // the stream holds zlib's state until its end
  bool ok_ = false;           // still counting
  vxl_column_counter counter_;
  std::array<uint8_t, 1 << 16> window_{};
};

std::unique_ptr<map_arrival> arrival;
// A download is collecting chunks (from a map start until its state data).
bool download_active = false;
// The download went past map_download_max_size; its chunks are thrown away.
bool download_overflow = false;
// When the download last had map data: its start or a chunk.
std::chrono::steady_clock::time_point download_last_data;

// Takes the next piece for the worker; false at the end of the input or when cancelled.
bool next_piece(map_arrival& a, std::vector<uint8_t>& piece) {
  std::unique_lock lock(a.lock);
  a.wake.wait(lock, [&a] { return a.cancelled || !a.pieces.empty() || a.input_ended; });
  if (a.cancelled || a.pieces.empty()) return false;
  piece = std::move(a.pieces.front());
  a.pieces.pop_front();
  return true;
}

bool cancelled(map_arrival& a) {
  std::lock_guard lock(a.lock);
  return a.cancelled;
}

// Collects the download as it arrives; at its end inflates it, checks the checksum and
// caches the map.
std::optional<std::vector<uint8_t>> inflate_download(map_arrival& a, arrival_outcome& outcome) {
  std::vector<uint8_t> compressed, piece;
  const auto progress = std::make_unique<column_progress>(a.columns);
  while (next_piece(a, piece)) {
    compressed.insert(compressed.end(), piece.begin(), piece.end());
    progress->feed(piece);
  }
  if (cancelled(a)) return std::nullopt;
  MapInflateResult inflated = map_inflate(compressed.data(), compressed.size());
  if (inflated.error) {
    outcome.inflate_error = inflated.error;
    return std::nullopt;
  }
  if (a.checksum) {
    const uint32_t actual = map_checksum(inflated.bytes.data(), inflated.bytes.size());
    if (actual != *a.checksum)
      outcome.wrong_checksum = actual;
    else if (!map_cache_store(a.cache_dir, actual, inflated.bytes.data(), inflated.bytes.size(), a.cache_limit))
      outcome.cache_write_failed = inflated.bytes.size() <= a.cache_limit;
  }
  return std::move(inflated.bytes);
}

// Reads and checks the cached map; on a hit the download's chunks are not needed.
void look_in_cache(map_arrival& a) {
  map_cache_lookup found = map_cache_read_in(a.cache_dir, *a.checksum);
  a.ready = std::move(found.bytes);
  std::lock_guard lock(a.lock);
  a.cache_hit = a.ready.has_value();
  if (a.ready) a.input_ended = true;
  a.wake_main.notify_all();
}

void arrival_run(map_arrival& a) {
  if (a.look_in_cache) look_in_cache(a);
  arrival_outcome outcome;
  std::optional<std::vector<uint8_t>> vxl;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  if (a.ready) {
    bytes = a.ready->data();
    length = a.ready->size();
  } else if ((vxl = inflate_download(a, outcome))) {
    bytes = vxl->data();
    length = vxl->size();
  }
  if (bytes && !cancelled(a)) {
    outcome.decoded = map_create(outcome.store, map_global_width, map_global_height, map_global_depth, bytes, length);
    outcome.has_store = true;
  }
  std::lock_guard lock(a.lock);
  a.outcome = std::move(outcome);
  a.done = true;
  a.wake_main.notify_all();
}

void arrival_start(std::optional<uint32_t> checksum) {
  arrival = std::make_unique<map_arrival>();
  arrival->checksum = checksum;
  arrival->look_in_cache = checksum.has_value();
  arrival->cache_dir = map_cache_dir;
  arrival->cache_limit = uint64_t(std::max(settings.map_cache_size, 0)) << 20;
  arrival->thread = std::thread(arrival_run, std::ref(*arrival));
}

void arrival_feed(std::vector<uint8_t> piece) {
  if (!arrival) return;
  std::lock_guard lock(arrival->lock);
  arrival->pieces.push_back(std::move(piece));
  arrival->wake.notify_one();
}

void arrival_end_input() {
  if (!arrival) return;
  std::lock_guard lock(arrival->lock);
  arrival->input_ended = true;
  arrival->wake.notify_one();
}

// Stops and forgets the arrival; its map, if any, is not used.
void arrival_cancel() {
  if (!arrival) return;
  {
    std::lock_guard lock(arrival->lock);
    arrival->cancelled = true;
    arrival->wake.notify_one();
  }
  arrival->thread.join();
  arrival.reset();
}

bool arrival_done() {
  std::lock_guard lock(arrival->lock);
  return arrival->done;
}

// Puts the finished arrival's map in place (or says why there is none).
void arrival_install() {
  if (arrival->thread.joinable()) arrival->thread.join();
  const bool from_cache = arrival->ready.has_value();
  arrival_outcome outcome = std::move(arrival->outcome);
  arrival.reset();
  if (outcome.inflate_error == MapInflateError::too_large)
    log_warn("Map inflates beyond %zu bytes, the current map stays", map_vxl_max_size);
  else if (outcome.inflate_error)
    log_warn_limited("Map stream does not inflate, the current map stays");
  if (outcome.wrong_checksum)
    log_warn_limited("Map checksum is 0x%08X, not the announced one: the map is not cached",
                     *outcome.wrong_checksum);
  if (outcome.cache_write_failed) log_warn("Could not store the map in %s", map_cache_dir.c_str());
  if (outcome.has_store) {
    if (!outcome.decoded) log_warn("map data is truncated or malformed, keeping what was decoded");
    map_replace(std::move(outcome.store));
  }
  // A cached map goes in before the state data, which ends the loading; unless that came first.
  if (!from_cache || !download_active) map_download.loading = 0;
}

// Tells the server whether the announced map is cached, once the thread has looked (waiting for
// it when `wait`).
void arrival_answer_cache(bool wait) {
  if (!arrival || !arrival->look_in_cache || arrival->cache_answered) return;
  std::unique_lock lock(arrival->lock);
  if (wait) arrival->wake_main.wait(lock, [] { return arrival->cache_hit.has_value() || arrival->done; });
  if (!arrival->cache_hit) return;
  arrival->cache_answered = true;
  map_download.cached = *arrival->cache_hit ? 1 : 0;
  lock.unlock();
  network_send_packet(PacketMapCached{uint8_t(map_download.cached)});
}

void map_start_common() { lifecycle_map_start(); }

}  // namespace

void read_PacketMapStart(const PacketMapStart& p) {
  if (p.size > map_download_max_size) {
    // No map compresses to more than its stored size: a larger one is no map of this world.
    log_warn("Map start announces %u bytes, more than the largest map (%zu): leaving the server", p.size,
             map_download_max_size);
    char reason[64];
    std::snprintf(reason, sizeof reason, "Map too large (%u MB)", unsigned(p.size >> 20));
    network_give_up(reason);
    return;
  }
  arrival_cancel();
  download_active = true;
  download_last_data = std::chrono::steady_clock::now();
  download_overflow = false;
  network_session.in_game = 0;
  map_download = {.loading = 1, .announced = p.size};
  if (!p.long_form) {
    arrival_start(std::nullopt);
    map_start_common();
    return;
  }
  std::string name = p.name.substr(0, 63);
  log_info_limited("map name: %s", name.c_str());
  log_info_limited("map crc32: 0x%08X", p.crc32);
  log_info_limited("%s", map_cache_path(p.crc32).c_str());
  // The cached file is read and checked on the arrival's thread; the answer goes out once it is.
  arrival_start(p.crc32);
  map_start_common();
}

void read_PacketMapChunk(const PacketMapChunk& p) {
  if (!download_active) {
    log_warn_limited("Map chunk of %zu bytes without a map start, dropped", p.bytes.size());
    return;
  }
  download_last_data = std::chrono::steady_clock::now();
  if (download_overflow) return;
  if (map_download.received + p.bytes.size() > map_download_max_size) {
    log_warn("Map download exceeds %zu bytes, discarding it", map_download_max_size);
    download_overflow = true;
    arrival_cancel();
    return;
  }
  map_download.received += p.bytes.size();
  // A cached map is in place already: the chunks a server still sends are only counted.
  if (!map_download.cached && !p.bytes.empty()) arrival_feed(p.bytes);
}

void read_PacketStateData_map() {
  if (!download_active) {
    map_download.loading = 0;
    log_warn("State data without a map download, the current map stays");
    return;
  }
  log_info("map data was %i bytes", int(map_download.received));
  download_active = false;
  if (map_download.cached) {
    map_download.loading = 0;
    return;
  }
  if (download_overflow) {
    map_download.loading = 0;
    log_warn("Map download was too large, the current map stays");
    return;
  }
  // The map is in place (and map_loading cleared) once the worker has finished it.
  arrival_end_input();
}

void read_PacketStateData(const PacketStateData&) { read_PacketStateData_map(); }

float map_download_progress() {
  if (arrival) return float(arrival->columns.load(std::memory_order_relaxed)) / float(map_columns);
  if (map_download.announced < 1) return 0.0f;
  return std::min(1.0f, float(map_download.received) / float(map_download.announced));
}

size_t map_download_expected() {
  const float p = arrival ? map_download_progress() : 0.0f;
  if (p <= 0.0f) return map_download.announced;
  return size_t(std::lround(double(map_download.received) / double(p)));
}

bool map_download_busy() {
  if (!arrival) return false;
  std::lock_guard lock(arrival->lock);
  return arrival->input_ended;
}

void map_download_poll() {
  arrival_answer_cache(false);
  if (arrival && map_download_busy() && arrival_done()) arrival_install();
}

void map_download_wait() {
  arrival_answer_cache(true);
  if (map_download_busy()) arrival_install();
}

void map_download_abort() {
  if (download_active) log_warn("Map download interrupted after %zu bytes, the current map stays", map_download.received);
  arrival_cancel();
  download_active = false;
  download_overflow = false;
  map_download.loading = 0;
}

bool map_download_stalled(double seconds) {
  return download_active &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - download_last_data).count() >= seconds;
}
