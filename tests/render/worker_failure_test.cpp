// A chunk worker that runs out of memory ends the program with status 1 even though the
// program's exit handler waits for the chunk workers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "map/map.h"
#include "render/chunk.h"

namespace {

// Allocation failure injection: while armed, the first allocation of at least 2 KiB made on
// a thread other than the test's own fails (for a chunk worker that is its mesh's first
// vertex array).
std::atomic<bool> fail_next_worker_allocation{false};
const std::thread::id test_thread = std::this_thread::get_id();

void* allocate(std::size_t size) {
  if (size >= 2048 && std::this_thread::get_id() != test_thread && fail_next_worker_allocation.exchange(false))
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form that pairs with the plain deletes (the aligned forms stay the library's).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(ChunkWorkerFailure, OutOfMemoryOnAWorkerEndsTheProgramDespiteTheShutdownHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);  // a hang ends as a signal, not as the status this test expects
        map_init();
        chunk_init_workers(2);
        // As the program does: its exit handler stops (and waits for) the chunk workers.
        std::atexit(chunk_stop_workers);
        fail_next_worker_allocation = true;
        chunk_jobs.put(chunk_job{0, 0, &chunk_at(0, 0)});
        for (;;) pause();
      },
      ::testing::ExitedWithCode(1), "Critical error: memory allocation failed \\(tesselator_create:[0-9]+\\)");
}

}  // namespace
