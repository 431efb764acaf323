// Inflate figures of the map download: map_inflate over each real map, the generated map and a
// 1 GiB zlib bomb (time per call, decompression passes, output bytes produced before it stopped).
// Prints its figures; run it under tools/sandbox.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/log.h"
#include "net/map_download.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point a) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - a).count();
}

// zlib stream of `size` bytes of `fill`, deflated in 1 MiB pieces so the input is never held.
std::vector<uint8_t> zlib_of_repeated(size_t size, uint8_t fill) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> piece(size_t(1) << 20, fill), out;
  std::vector<uint8_t> buffer(size_t(1) << 16);
  for (size_t done = 0; done < size || z.avail_in;) {
    if (z.avail_in == 0 && done < size) {
      size_t n = std::min(piece.size(), size - done);
      z.next_in = piece.data();
      z.avail_in = uInt(n);
      done += n;
    }
    int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      deflate(&z, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

std::vector<uint8_t> zlib_of(const FileBytes& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9);
  out.resize(size);
  return out;
}

// The first call is timed apart: it meets fresh memory, as the one inflate of a download does;
// the later calls reuse what the allocator kept.
void bench(const char* name, const std::vector<uint8_t>& z, int rounds) {
  clock_type::time_point start = clock_type::now();
  MapInflateResult r = map_inflate(z.data(), z.size());
  const double first = ms_since(start);
  start = clock_type::now();
  for (int i = 0; i < rounds; i++) r = map_inflate(z.data(), z.size());
  const double ms = ms_since(start) / rounds;
  std::printf("map_inflate %-22s %9zu -> %9zu bytes  first %7.2f ms, then %7.2f ms per call  %2d passes  %s\n",
              name, z.size(), r.bytes.size(), first, ms, r.attempts,
              !r.error ? "ok" : *r.error == MapInflateError::too_large ? "refused: too large" : "refused: bad data");
}

}  // namespace

int main() {
  log_level = LOG_LEVEL_ERROR;
  std::vector<std::filesystem::path> maps;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(COBALITE_MAPS_DIR, error))
    if (e.path().extension() == ".vxl") maps.push_back(e.path());
  std::sort(maps.begin(), maps.end());
  std::filesystem::path generated = std::filesystem::path(COBALITE_GAME_DIR) / "../maps/generated.vxl";
  if (std::filesystem::exists(generated)) maps.push_back(generated);
  for (const auto& path : maps) bench(path.filename().c_str(), zlib_of(file_load(path.string())), 10);
  std::vector<uint8_t> bomb = zlib_of_repeated(size_t(1) << 30, 0);
  bench("1 GiB of zeros (bomb)", bomb, 3);
  return 0;
}
