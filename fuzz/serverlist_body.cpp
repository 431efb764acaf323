// Feeds arbitrary bytes to the browser as a server list body and as a news body: parsing, the ping
// address of every identifier and the default order must hold up against anything a service sends.
// The body is parsed once and read as both (parsing costs more than either reading).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/log.h"
#include "browser/ping.h"
#include "browser/serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    log_level = LOG_LEVEL_FATAL;
    serverlist_hooks.upload_image = nullptr;
    return true;
  }();
  (void)ready;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const nlohmann::json json = serverlist_parse_json(body, "Body");
  serverlist_parsed parsed = serverlist_read_list(json);
  for (const server_entry& entry : parsed.entries) (void)ping_target_of(entry.identifier.data());
  std::stable_sort(parsed.entries.begin(), parsed.entries.end(), server_order);
  std::vector<news_item> news = serverlist_read_news(json);
  for (const news_item& item : news)
    if (!item.image.pixels.empty() && item.image.pixels.size() != size_t(item.image.width) * item.image.height * 4)
      __builtin_trap();
  return 0;
}
