// Map download: the buffer of compressed map chunks, the map cache lookup by checksum, and the inflate that hands a finished map to the map store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/packet.h"

// Largest VXL a 512 × 512 × 64 map can need: per column at most one colour dword per block
// plus one span header per gap between runs (each gap costs a colour), so 4 · (64 + 1) bytes.
inline constexpr size_t map_vxl_max_size = size_t(4) * (64 + 1) * 512 * 512;
// Largest compressed download accepted: above the bound's stored (uncompressed) zlib size.
inline constexpr size_t map_download_max_size = size_t(80) << 20;
// Step the download and inflate buffers grow by.
inline constexpr size_t map_download_step = size_t(1) << 20;

// 1 from the map start until the state data has been handled (the HUD's loading screen).
extern int map_loading;
// 1 when the current map was loaded from the cache.
extern int map_cached;
// Compressed bytes received for the current map (the HUD's progress).
extern size_t map_download_received;
// Size announced by the map start.
extern uint32_t map_download_announced;
// Folder of cached maps, "cache" in the working directory.
extern std::string map_cache_dir;

// Cache file name of a map checksum: the four bytes, lowest first, as hexadecimal.
std::string map_cache_path(uint32_t crc32);

// Why an inflate gave no map.
enum class MapInflateError { bad_data, too_large };

// Inflates a complete zlib stream, starting with 1 MiB and growing by 1 MiB per retry up to
// map_vxl_max_size: the bytes, or why there are none, and how many decompression runs it took.
struct MapInflateResult {
  std::vector<uint8_t> bytes;
  std::optional<MapInflateError> error;
  int attempts = 0;
};
MapInflateResult map_inflate(const uint8_t* data, size_t size);

// Map start: a new download (and, for the long form, the cache lookup and its reply).
void read_PacketMapStart(const PacketMapStart& p);
// Map chunk: appends to the download buffer.
void read_PacketMapChunk(const PacketMapChunk& p);
// Map part of the state data: inflates the download and replaces the map.
void read_PacketStateData_map();
// The whole state data: the game part, then the map part.
void read_PacketStateData(const PacketStateData& p);
// Drops a download in progress (the connection ended); the current map stays.
void map_download_abort();
