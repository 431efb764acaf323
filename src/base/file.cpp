/*
 * Reads and writes whole files, tests paths, and ends the process when a failure cannot be
 * survived. file_load builds on file_read and turns a missing result into a fatal exit; the other
 * file functions report failure to their caller. fatal_exit picks its way out by comparing the
 * calling thread with the main thread's id, saved during static initialisation.
 */
#include "base/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "base/log.h"

namespace {

// Static initialisation runs on the main thread.
const std::thread::id main_thread = std::this_thread::get_id();

}  // namespace

// Reads in 64 KiB chunks until fread gives 0, so the size need not be known beforehand. An empty
// file yields just the closing 0, which differs from nullopt.
std::optional<FileBytes> file_read(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  FileBytes result;
  std::vector<uint8_t> chunk(64 * 1024);
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
    result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
  // fread gives 0 at the end and on an error alike; only ferror tells them apart, and it must be
  // asked before fclose.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  result.bytes.push_back(0);
  return result;
}

FileBytes file_load(const std::string& path) {
  auto result = file_read(path);
  if (!result) {
    log_fatal("ERROR: failed to open '%s', exiting", path.c_str());
    fatal_exit();
  }
  return std::move(*result);
}

bool file_write(const std::string& path, const void* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose flushes the buffered bytes, so a full disk may show only here. It runs even after a
  // failed write, to release the file.
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

bool file_write_atomic(const std::string& path, const void* data, size_t size) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* at = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  // write may accept only part: 100 bytes with 60 taken leaves 40 for the next turn. An
  // interrupted call is simply repeated.
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += n, left -= size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

bool dir_exists(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  closedir(dir);
  return true;
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

base_hook_table base_hooks;

void fatal_exit() {
  if (std::this_thread::get_id() == main_thread) {
    if (base_hooks.fatal_before_exit) base_hooks.fatal_before_exit();
    std::exit(1);
  }
  // The exit handlers stop and wait for the worker threads, this one among them: a worker
  // ends the process without them.
  log_flush();
  std::_Exit(1);
}

void fatal_out_of_memory(const char* operation, int line) {
  log_fatal("Critical error: memory allocation failed (%s:%d)", operation, line);
  fatal_exit();
}
