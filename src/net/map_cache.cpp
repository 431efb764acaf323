/*
 * Keeps map files in a folder under names derived from their checksum, so a lookup needs no index.
 * A read recomputes the checksum and, on a match, refreshes the file's modification time. A store
 * writes the new entry and then evicts, and eviction sorts by that same time. The folder itself is
 * the only state besides the default directory name.
 */
#include "net/map_cache.h"

#include <libdeflate.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/log.h"
#include "base/paths.h"

std::string map_cache_dir = "cache";

namespace {

namespace fs = std::filesystem;

// Cache entries are "XXXXXXXX.vxl" with upper-case hexadecimal digits; nothing else in the
// folder is ever removed.
bool is_cache_name(const std::string& name) {
  // The length test comes first because compare throws when its start lies past the end. Temporary
  // files are longer than 12 characters, so eviction neither counts nor removes them.
  if (name.size() != 12 || name.compare(8, 4, ".vxl") != 0) return false;
  return std::all_of(name.begin(), name.begin() + 8,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

struct cached_file {
  std::string path;
  timespec used;
  uint64_t size;
};

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// The entries of the folder with their time of last use. Times and sizes are the entry's
// own (a link is never followed, so touching an entry never changes what it points to).
std::vector<cached_file> cached_files(const std::string& dir) {
  std::vector<cached_file> files;
  std::error_code error;
  // A folder that cannot be opened yields no entries instead of an exception.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, error)) {
    if (!is_cache_name(e.path().filename().string())) continue;
    struct stat s{};
    const std::string path = e.path().string();
    // An entry that vanished since the listing is skipped here.
    if (lstat(path.c_str(), &s) != 0 || !(S_ISREG(s.st_mode) || S_ISLNK(s.st_mode))) continue;
    files.push_back({path, s.st_mtim, uint64_t(s.st_size)});
  }
  return files;
}

}  // namespace

uint32_t map_checksum(const uint8_t* data, size_t size) { return libdeflate_crc32(0, data, size); }

std::string map_cache_path_in(const std::string& dir, uint32_t crc32) {
  char name[16];
  // For example, 0x12345678 gives "78563412.vxl".
  std::snprintf(name, sizeof name, "%02X%02X%02X%02X", crc32 & 255, crc32 >> 8 & 255, crc32 >> 16 & 255,
                crc32 >> 24 & 255);
  return dir + "/" + name + ".vxl";
}

std::string map_cache_path(uint32_t crc32) { return map_cache_path_in(map_cache_dir, crc32); }

map_cache_lookup map_cache_read(uint32_t crc32) { return map_cache_read_in(map_cache_dir, crc32); }

map_cache_lookup map_cache_read_in(const std::string& dir, uint32_t crc32) {
  map_cache_lookup found;
  const std::string path = map_cache_path_in(dir, crc32);
  if (!file_exists(path)) return found;
  // Set before reading, so an unreadable or mismatched file still differs from a missing one.
  found.present = true;
  std::optional<FileBytes> file = file_read(path);
  if (!file) {
    log_warn_limited("Cached map %s cannot be read, downloading the map", path.c_str());
    return found;
  }
  const uint32_t actual = map_checksum(file->data(), file->size());
  if (actual != crc32) {
    log_warn_limited("Cached map %s has checksum 0x%08X, not 0x%08X: downloading the map", path.c_str(), actual,
                     crc32);
    return found;
  }
  // The entry's time is its last use, which is what eviction goes by.
  utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  found.bytes = std::move(file);
  return found;
}

bool map_cache_store(const std::string& dir, uint32_t crc32, const uint8_t* data, size_t size, uint64_t limit) {
  if (size > limit || !paths_make_for_use(dir).empty()) return false;
  const std::string path = map_cache_path_in(dir, crc32);
  // The process id keeps two running clients from writing the same temporary file, and staying in
  // the same folder lets the rename replace an old entry in one step.
  const std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  if (!file_write(temporary, data, size)) {
    std::remove(temporary.c_str());
    return false;
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  map_cache_evict(dir, limit);
  return true;
}

void map_cache_evict(const std::string& dir, uint64_t limit) {
  std::vector<cached_file> files = cached_files(dir);
  std::sort(files.begin(), files.end(),
            [](const cached_file& a, const cached_file& b) { return earlier(a.used, b.used); });
  uint64_t total = 0;
  for (const cached_file& f : files) total += f.size;
  for (const cached_file& f : files) {
    if (total <= limit) break;
    // A file that cannot be removed stays in the total, so the next older ones go instead. With
    // sizes 40, 30 and 50, oldest first, and a limit of 90, dropping the 40 leaves 80 and the loop
    // stops.
    if (std::remove(f.path.c_str()) == 0) total -= f.size;
  }
}
