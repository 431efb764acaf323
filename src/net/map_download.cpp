#include "net/map_download.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/file.h"
#include "base/log.h"
#include "map/map.h"
#include "net/network.h"

int map_loading = 0;
int map_cached = 0;
size_t map_download_received = 0;
uint32_t map_download_announced = 0;
std::string map_cache_dir = "cache";

namespace {

struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};

// A byte buffer whose capacity grows in whole steps; allocation failure ends the program.
struct download_buffer {
  std::unique_ptr<uint8_t, free_deleter> data;
  size_t size = 0;
  size_t capacity = 0;

  void reset(size_t initial, const char* operation, int line) {
    data.reset(static_cast<uint8_t*>(std::malloc(initial)));
    if (!data) fatal_out_of_memory(operation, line);
    size = 0;
    capacity = initial;
  }
  void release() {
    data.reset();
    size = capacity = 0;
  }
  void append(const uint8_t* bytes, size_t n, const char* operation, int line) {
    if (size + n > capacity) {
      size_t grown = capacity;
      while (size + n > grown) grown += map_download_step;
      void* p = std::realloc(data.get(), grown);
      if (!p) fatal_out_of_memory(operation, line);
      (void)data.release();
      data.reset(static_cast<uint8_t*>(p));
      capacity = grown;
    }
    if (n) std::memcpy(data.get() + size, bytes, n);
    size += n;
  }
};

download_buffer download;
// A download is collecting chunks (from a map start until its state data).
bool download_active = false;
// The download went past map_download_max_size; its chunks are thrown away.
bool download_overflow = false;

struct decompressor_deleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

void map_start_common() {
  if (network_hooks.map_start) network_hooks.map_start();
}

}  // namespace

std::string map_cache_path(uint32_t crc32) {
  char name[16];
  snprintf(name, sizeof name, "%02X%02X%02X%02X", crc32 & 255, crc32 >> 8 & 255, crc32 >> 16 & 255,
           crc32 >> 24 & 255);
  return map_cache_dir + "/" + name + ".vxl";
}

MapInflateResult map_inflate(const uint8_t* data, size_t size) {
  MapInflateResult result;
  std::unique_ptr<libdeflate_decompressor, decompressor_deleter> d(libdeflate_alloc_decompressor());
  if (!d) fatal_out_of_memory("read_PacketStateData", __LINE__);
  for (size_t capacity = map_download_step;; capacity += map_download_step) {
    if (capacity > map_vxl_max_size) {
      result.error = MapInflateError::too_large;
      break;
    }
    result.bytes.resize(capacity);
    size_t written = 0;
    result.attempts++;
    libdeflate_result r = libdeflate_zlib_decompress(d.get(), data, size, result.bytes.data(), capacity, &written);
    if (r == LIBDEFLATE_SUCCESS) {
      result.bytes.resize(written);
      return result;
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) {
      result.error = MapInflateError::bad_data;
      break;
    }
  }
  result.bytes.clear();
  result.bytes.shrink_to_fit();
  return result;
}

void read_PacketMapStart(const PacketMapStart& p) {
  download.reset(map_download_step, "read_PacketMapStart", __LINE__);
  download_active = true;
  download_overflow = false;
  map_download_received = 0;
  network_in_game = 0;
  map_loading = 1;
  map_cached = 0;
  map_download_announced = p.size;
  if (!p.long_form) {
    map_start_common();
    return;
  }
  std::string name = p.name.substr(0, 63);
  log_info_limited("map name: %s", name.c_str());
  log_info_limited("map crc32: 0x%08X", p.crc32);
  std::string path = map_cache_path(p.crc32);
  log_info_limited("%s", path.c_str());
  if (file_exists(path)) {
    if (std::optional<FileBytes> file = file_read(path)) {
      map_cached = 1;
      map_replace(file->data(), file->size());
    }
  }
  network_send_packet(PacketMapCached{uint8_t(map_cached)});
  map_start_common();
}

void read_PacketMapChunk(const PacketMapChunk& p) {
  if (!download_active) {
    log_warn_limited("Map chunk of %zu bytes without a map start, dropped", p.bytes.size());
    return;
  }
  if (download_overflow) return;
  if (download.size + p.bytes.size() > map_download_max_size) {
    log_warn("Map download exceeds %zu bytes, discarding it", map_download_max_size);
    download_overflow = true;
    download.release();
    return;
  }
  download.append(p.bytes.data(), p.bytes.size(), "read_PacketMapChunk", __LINE__);
  map_download_received = download.size;
}

void read_PacketStateData_map() {
  map_loading = 0;
  if (!download_active) {
    log_warn("State data without a map download, the current map stays");
    return;
  }
  log_info("map data was %i bytes", int(map_download_received));
  download_active = false;
  if (map_cached) {
    download.release();
    return;
  }
  if (download_overflow) {
    log_warn("Map download was too large, the current map stays");
    download.release();
    return;
  }
  MapInflateResult inflated = map_inflate(download.data.get(), download.size);
  download.release();
  if (inflated.error == MapInflateError::too_large) {
    log_warn("Map inflates beyond %zu bytes, the current map stays", map_vxl_max_size);
  } else if (inflated.error) {
    log_debug("Map stream does not inflate, the current map stays");
  } else {
    map_replace(inflated.bytes.data(), inflated.bytes.size());
  }
}

void read_PacketStateData(const PacketStateData& p) {
  if (network_hooks.state_data) network_hooks.state_data(p);
  read_PacketStateData_map();
}

void map_download_abort() {
  if (download_active) log_warn("Map download interrupted after %zu bytes, the current map stays", download.size);
  download.release();
  download_active = false;
  download_overflow = false;
  map_loading = 0;
}
