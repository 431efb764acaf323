/*
 * Reads heap figures from glibc and resident memory from procfs, and trims free heap pages.
 */
#include "base/heap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace {

size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
  std::fclose(statm);
  return read ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

heap_figures heap_read() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks mapped on their own lie outside the arenas and count as wholly in use, so both sums add
  // them.
  return {info.arena + info.hblkhd, info.uordblks + info.hblkhd, resident_bytes()};
}

void heap_release() { malloc_trim(0); }
