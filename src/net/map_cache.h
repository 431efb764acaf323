// Map cache: downloaded maps kept in cache/ under their CRC-32, checked against that name when read, and held within a size by dropping the least recently used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file.h"

// Folder of cached maps, "cache" in the working directory.
extern std::string map_cache_dir;

// CRC-32 (the zlib polynomial) of a byte range.
uint32_t map_checksum(const uint8_t* data, size_t size);

// Cache file of a map checksum in `dir`: the four bytes, lowest first, as hexadecimal.
std::string map_cache_path_in(const std::string& dir, uint32_t crc32);
// The same in map_cache_dir.
std::string map_cache_path(uint32_t crc32);

// What a cache lookup found.
struct map_cache_lookup {
  bool present = false;            // a file of that name exists
  std::optional<FileBytes> bytes;  // its content, only when it has the name's checksum
};

// Reads the cached map of `crc32`; a file whose content does not have that checksum is
// reported present but not returned. A map returned counts as used just now.
map_cache_lookup map_cache_read(uint32_t crc32);
// The same in `dir` (for threads, which do not read map_cache_dir).
map_cache_lookup map_cache_read_in(const std::string& dir, uint32_t crc32);

// Stores a map under its checksum's name in `dir` (a temporary file renamed into place),
// then drops the least recently used maps until the folder holds at most `limit` bytes of
// maps. False when the file could not be written; a map larger than `limit` is not stored.
bool map_cache_store(const std::string& dir, uint32_t crc32, const uint8_t* data, size_t size, uint64_t limit);

// Drops the least recently used maps of `dir` (files named like cache entries) until they
// total at most `limit` bytes.
void map_cache_evict(const std::string& dir, uint64_t limit);
