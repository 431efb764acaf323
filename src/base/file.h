// Files: whole-file loading and folder tests, with the program's rule for failures it cannot go on from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whole file contents plus one trailing 0 byte (so text can be used as a C string).
// `size()` counts the file's bytes only; `data()` is always 0-terminated.
struct FileBytes {
  std::vector<uint8_t> bytes;  // file bytes followed by one 0

  size_t size() const { return bytes.empty() ? 0 : bytes.size() - 1; }
  const uint8_t* data() const { return bytes.data(); }
  const char* text() const { return reinterpret_cast<const char*>(bytes.data()); }
};

// Reads a file that must exist; on failure logs FATAL "ERROR: failed to open '%s', exiting" and exits 1.
FileBytes file_load(const std::string& path);

// Reads a file that may be missing; nothing when it cannot be read.
std::optional<FileBytes> file_read(const std::string& path);

// Writes `size` bytes to `path`, replacing it; false on any failure.
bool file_write(const std::string& path, const void* data, size_t size);

// Replaces `path` with `size` bytes as one step: they go to "<path>.tmp", reach the disk and take
// the old file's place by a rename, so a reader sees the old file or the new one, never a part.
// False on any failure, and then `path` is as it was and no temporary file is left.
bool file_write_atomic(const std::string& path, const void* data, size_t size);

// True when `path` can be opened as a directory.
bool dir_exists(const std::string& path);

// True when `path` names an existing regular file.
bool file_exists(const std::string& path);

// Ends the program with status 1 after a FATAL line: through the exit handlers on the main
// thread, without them on any other (they wait for the workers).
[[noreturn]] void fatal_exit();

// What the base layer asks of the program, installed at start-up; the program's.
struct base_hook_table {
  // Run by fatal_exit on the main thread before the exit handlers: what must finish first (a
  // library still loading on a worker).
  void (*fatal_before_exit)() = nullptr;
};
extern base_hook_table base_hooks;

// Logs FATAL "Critical error: memory allocation failed (%s:%d)" and exits 1 (see fatal_exit).
[[noreturn]] void fatal_out_of_memory(const char* operation, int line);
