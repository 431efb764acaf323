// Map preparation for the stand-in server: checksum, zlib stream, ground heights, LAN description.
#include "server_map.h"

#include <libdeflate.h>

#include <nlohmann/json.hpp>

#include "map/map.h"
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
  map_store decoded;
  if (!map_create(decoded, server_map_size, server_map_size, server_map_depth, data, size)) return {};
  std::vector<uint8_t> top(size_t{server_map_size} * server_map_size);
  for (int y = 0; y < server_map_size; y++) {
    for (int x = 0; x < server_map_size; x++) {
      // A column open to the bottom counts as standing on the bottom layer.
      int z = 0;
      while (z < server_map_depth - 1 && !map_is_solid(decoded, x, y, z)) z++;
      top[size_t(y) * server_map_size + size_t(x)] = uint8_t(z);
    }
  }
  return top;
}
