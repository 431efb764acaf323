// Feeds arbitrary datagrams to the LAN discovery and ping reply checks, as a host on the local network
// could send them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "browser/ping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  log_level = LOG_LEVEL_FATAL;
  (void)ping_is_reply(data, size);
  uint32_t host = 0;
  uint16_t port = 0;
  if (size >= 6) {
    std::memcpy(&host, data, 4);
    std::memcpy(&port, data + 4, 2);
  }
  std::optional<server_entry> entry = ping_parse_lan_reply(data, size, host, port);
  if (entry && (entry->name.back() != 0 || entry->identifier.back() != 0 || std::strcmp(entry->country.data(), "LAN") != 0))
    __builtin_trap();
  return 0;
}
