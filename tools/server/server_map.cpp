// Map preparation for the stand-in server: checksum, zlib stream, ground heights, LAN description.
#include "server_map.h"

#include <libdeflate.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "server.h"

uint32_t server_crc32(const uint8_t* data, size_t size) { return libdeflate_crc32(0, data, size); }

std::vector<uint8_t> server_zlib_compress(const uint8_t* data, size_t size) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
  if (!compressor) return {};
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, size));
  size_t written = libdeflate_zlib_compress(compressor, data, size, out.data(), out.size());
  libdeflate_free_compressor(compressor);
  out.resize(written);
  return out;
}

std::string server_lan_reply(const std::string& name, const std::string& map, ServerMode mode, int players_current,
                             int players_max) {
  nlohmann::json reply = {
      {"name", name},
      {"game_mode", mode == SERVER_MODE_TC ? "tc" : "ctf"},
      {"map", map},
      {"players_current", players_current},
      {"players_max", players_max},
  };
  // Names come from files and options: replace invalid UTF-8 rather than fail.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<uint8_t> server_ground_heights(const uint8_t* data, size_t size) {
  std::vector<uint8_t> top(size_t{server_map_size} * server_map_size);
  size_t at = 0;
  for (uint8_t& column : top) {
    // The first span's top colour start is the highest solid block of the column (the depth
    // itself when the column has no top run at all).
    if (at + 4 > size) return {};
    column = uint8_t(std::min<int>(data[at + 1], server_map_depth - 1));
    for (;;) {
      if (at + 4 > size) return {};
      uint8_t length = data[at];
      if (length == 0) {
        int colours = std::max(int(data[at + 2]) - int(data[at + 1]) + 1, 0);
        at += 4u * size_t(colours + 1);
        break;
      }
      at += 4u * length;
    }
  }
  if (at > size) return {};
  return top;
}
