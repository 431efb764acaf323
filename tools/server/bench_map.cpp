// Figures for preparing a map to serve: CRC-32 and zlib compression of each real map.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/file.h"
#include "server.h"

int main() {
  namespace fs = std::filesystem;
  fs::path dir = COBALITE_MAPS_DIR;
  if (!fs::is_directory(dir)) {
    std::printf("no maps folder at %s, nothing to measure\n", dir.c_str());
    return 0;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".vxl") continue;
    std::optional<FileBytes> file = file_read(entry.path().string());
    if (!file) continue;
    constexpr int rounds = 5;
    double crc_s = 0, zlib_s = 0;
    size_t compressed = 0;
    for (int r = 0; r < rounds; r++) {
      auto t0 = std::chrono::steady_clock::now();
      volatile uint32_t crc = server_crc32(file->data(), file->size());
      (void)crc;
      auto t1 = std::chrono::steady_clock::now();
      compressed = server_zlib_compress(file->data(), file->size()).size();
      auto t2 = std::chrono::steady_clock::now();
      crc_s += std::chrono::duration<double>(t1 - t0).count();
      zlib_s += std::chrono::duration<double>(t2 - t1).count();
    }
    std::printf("%-24s %9zu bytes -> %8zu compressed (%.1f%%, %zu chunks of 8 KiB); crc32 %.2f ms, zlib %.1f ms\n",
                entry.path().filename().c_str(), file->size(), compressed, 100.0 * double(compressed) / double(file->size()),
                (compressed + 8191) / 8192, 1000.0 * crc_s / rounds, 1000.0 * zlib_s / rounds);
  }
  return 0;
}
