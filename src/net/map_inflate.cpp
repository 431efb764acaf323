#include "net/map_inflate.h"

#include <libdeflate.h>

#include <memory>

namespace {

// Deflate codes at most 258 bytes (a match) in two bits (a length and a distance code of one bit
// each), so a stream of n bytes never inflates past 1032 n bytes.
constexpr size_t deflate_max_ratio = 1032;

struct decompressor_deleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

MapInflateResult map_inflate(const uint8_t* data, size_t size, size_t bound) {
  MapInflateResult result;
  result.attempts = 1;
  // A short stream needs no buffer of the whole bound (which the allocator would map and unmap).
  if (size < bound / deflate_max_ratio) bound = size * deflate_max_ratio;
  std::unique_ptr<libdeflate_decompressor, decompressor_deleter> d(libdeflate_alloc_decompressor());
  // Left uninitialised: only the pages the output reaches are ever touched.
  std::unique_ptr<uint8_t[]> out = std::make_unique_for_overwrite<uint8_t[]>(bound);
  size_t written = 0;
  const libdeflate_result r =
      d ? libdeflate_zlib_decompress(d.get(), data, size, out.get(), bound, &written) : LIBDEFLATE_BAD_DATA;
  if (r == LIBDEFLATE_SUCCESS)
    result.bytes.assign(out.get(), out.get() + written);
  else
    result.error = r == LIBDEFLATE_INSUFFICIENT_SPACE ? MapInflateError::too_large : MapInflateError::bad_data;
  return result;
}
