// The heap's figures and giving free pages back: memory a worker thread allocated and freed
// stays resident in its arena until heap_release.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/heap.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool heap_is_the_c_library = false;  // the sanitizers bring their own allocator
#else
constexpr bool heap_is_the_c_library = true;
#endif

constexpr size_t block_bytes = 32 * 1024;  // below the size the C library maps on its own
constexpr size_t block_count = 2048;       // 64 MiB

TEST(Heap, FiguresCountWhatIsInUse) {
  if (!heap_is_the_c_library) GTEST_SKIP() << "the sanitizer's allocator keeps no such figures";
  const heap_figures before = heap_read();
  EXPECT_GT(before.resident, 0u);
  EXPECT_GE(before.from_system, before.in_use);
  std::vector<std::unique_ptr<char[]>> blocks;
  for (size_t i = 0; i < 256; ++i) blocks.push_back(std::make_unique<char[]>(block_bytes));
  const heap_figures during = heap_read();
  EXPECT_GE(during.in_use, before.in_use + 256 * block_bytes);
  EXPECT_GE(during.resident, before.resident + 128 * block_bytes);  // zeroed, so touched
}

// The worker keeps a small block after every sixteen large ones, as a map's long-lived entries
// sit between its short-lived buffers: the freed stretches between them are holes the arena
// cannot shrink away by itself.
TEST(Heap, ReleaseGivesBackTheHolesAWorkerLeftBetweenBlocksStillHeld) {
  if (!heap_is_the_c_library) GTEST_SKIP() << "the sanitizer's allocator is not the C library's";
  std::vector<std::unique_ptr<char[]>> held;
  std::thread worker([&held] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t i = 0; i < block_count; ++i) {
      blocks.push_back(std::make_unique<char[]>(block_bytes));
      if (i % 16 == 15) held.push_back(std::make_unique<char[]>(64));
    }
  });
  worker.join();
  const size_t before = heap_read().resident;
  heap_release();
  const size_t after = heap_read().resident;
  EXPECT_GT(before, after + block_count * block_bytes / 2) << "before " << (before >> 20) << " MiB, after "
                                                           << (after >> 20) << " MiB";
}

}  // namespace
