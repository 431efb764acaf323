// The process heap: its figures from the C library and the system, and giving its free pages back.
#pragma once

#include <cstddef>

// Bytes the heap holds from the system (every malloc arena, and the blocks mapped on their own),
// bytes of it in use, and the process's resident bytes (heap or not).
struct heap_figures {
  size_t from_system = 0;
  size_t in_use = 0;
  size_t resident = 0;
};

heap_figures heap_read();

// Gives the free pages of every arena back to the system. Large buffers a map brings (the
// decoded map, the meshes) are freed by other threads than the ones that made them; their
// arenas keep the pages resident, and after some maps the process has grown by their sum.
// Takes a few milliseconds on a large heap: call it where a long frame is expected.
void heap_release();
