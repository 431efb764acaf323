// Feeds arbitrary packets through the client's real handler table. The input is a
// sequence of packets, each a little-endian 16-bit length followed by that many bytes
// (id byte first), so one input can hold a whole map transfer.
#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "game/gamestate.h"
#include "net/map_download.h"
#include "net/network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    log_level = LOG_LEVEL_FATAL;
    map_cache_dir = "/nonexistent/cobalite-fuzz-cache";
    if (!network_init()) return false;
    gamestate_init();
    return true;
  }();
  (void)ready;
  size_t pos = 0;
  while (size - pos >= 2) {
    size_t length = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
    pos += 2;
    if (length > size - pos) length = size - pos;
    network_dispatch(data + pos, length);
    pos += length;
  }
  map_download_abort();
  return 0;
}
