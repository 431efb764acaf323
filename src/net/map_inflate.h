// Map inflate: the zlib stream of a downloaded map inflated piece by piece as it arrives, never past the largest map.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Largest VXL a 512 × 512 × 64 map can need: per column at most one colour dword per block
// plus one span header per gap between runs (each gap costs a colour), so 4 · (64 + 1) bytes.
inline constexpr size_t map_vxl_max_size = size_t(4) * (64 + 1) * 512 * 512;

// Why an inflate gave no map.
enum class MapInflateError { bad_data, too_large };

// The inflated bytes, or why there are none, and how many passes over the input it took.
struct MapInflateResult {
  std::vector<uint8_t> bytes;
  std::optional<MapInflateError> error;
  int attempts = 0;
};

// One zlib stream inflated incrementally into a buffer that grows up to `bound` bytes; the
// moment the output would pass the bound the stream is refused and later input is ignored.
class map_inflater {
 public:
  explicit map_inflater(size_t bound = map_vxl_max_size);
  ~map_inflater();
  map_inflater(const map_inflater&) = delete;
  map_inflater& operator=(const map_inflater&) = delete;

  // Inflates the next piece of the stream; false once the stream has been refused.
  bool feed(const uint8_t* data, size_t size);
  // The input has ended: the whole output, or why there is none (a stream that has not
  // reached its end is bad data).
  MapInflateResult finish();
  // Output bytes produced so far.
  size_t produced() const { return produced_; }

 private:
  bool make_room();

  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
  std::optional<MapInflateError> error_;
  size_t bound_;
  size_t produced_ = 0;
  std::vector<uint8_t> out_;
};

// Inflates a complete zlib stream in one pass, bounded by map_vxl_max_size.
MapInflateResult map_inflate(const uint8_t* data, size_t size);
