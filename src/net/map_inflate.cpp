#include "net/map_inflate.h"

#include <algorithm>

namespace {

// First output buffer: room for a typical map, so most downloads never move their output.
constexpr size_t first_capacity = size_t(4) << 20;

}  // namespace

map_inflater::map_inflater(size_t bound) : bound_(bound) {
  ready_ = inflateInit(&stream_) == Z_OK;
  if (!ready_) error_ = MapInflateError::bad_data;
}

map_inflater::~map_inflater() {
  if (ready_) inflateEnd(&stream_);
}

// Grows the output so at least one more byte fits; one byte past the bound is allowed, as
// producing it is how a stream is seen to be too large.
bool map_inflater::make_room() {
  if (produced_ < out_.size()) return true;
  if (produced_ > bound_) {
    error_ = MapInflateError::too_large;
    return false;
  }
  out_.resize(std::min(std::max(out_.size() * 2, first_capacity), bound_ + 1));
  return true;
}

bool map_inflater::feed(const uint8_t* data, size_t size) {
  if (error_) return false;
  if (ended_) return true;  // bytes after the end of the stream are ignored
  stream_.next_in = const_cast<Bytef*>(data);
  stream_.avail_in = uInt(size);
  // Inflate while input is left or the last call filled the output (more may be pending).
  while (stream_.avail_in > 0 || produced_ == out_.size()) {
    if (!make_room()) return false;
    stream_.next_out = out_.data() + produced_;
    stream_.avail_out = uInt(out_.size() - produced_);
    const int r = inflate(&stream_, Z_NO_FLUSH);
    produced_ = out_.size() - stream_.avail_out;
    if (r == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (r == Z_BUF_ERROR) break;  // no progress without more input
    if (r != Z_OK) {
      error_ = MapInflateError::bad_data;
      return false;
    }
  }
  stream_.next_in = nullptr;
  stream_.avail_in = 0;
  if (produced_ > bound_) {
    error_ = MapInflateError::too_large;
    return false;
  }
  return true;
}

MapInflateResult map_inflater::finish() {
  MapInflateResult result;
  result.attempts = 1;
  if (!error_ && !ended_) error_ = MapInflateError::bad_data;
  result.error = error_;
  if (!error_) {
    out_.resize(produced_);
    result.bytes = std::move(out_);
  }
  out_ = {};
  return result;
}

MapInflateResult map_inflate(const uint8_t* data, size_t size) {
  map_inflater inflater;
  inflater.feed(data, size);
  return inflater.finish();
}
