/*
 * Fetches the server list, the newest version text and the news, and keeps the results in one
 * shared record. A refresh empties the list and starts the requests; the update run every frame
 * polls them, handles each finished one once and frees its slot. A fetched list gets the missing
 * pinned entries, is sorted under the lock, and its addresses are then queued for pinging. A
 * failed list fetch sets a due time, at which the update starts a whole new refresh.
 */
#include "browser/serverlist.h"

#include <lodepng.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "browser/ping.h"
#include "config/config.h"
#include "base/log.h"

serverlist_record serverlist;

namespace {

void serverlist_default_upload(texture& image) {
  std::vector<uint8_t> pixels = std::move(image.pixels);
  texture_create(image, image.width, image.height, std::move(pixels));
  texture_filter_linear(image.name);
}

// Seconds on a steady clock.
double serverlist_now() {
  // A steady clock, so that setting the system time neither hastens nor delays a retry.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Delay of the next list retry (0 after a success) and when the pending one is due (0: none).
double retry_delay = 0;
double retry_at = 0;

std::string_view skip_bom(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

// Counts open brackets in one pass without recursion, so deep nesting is found before the parser
// sees the text. With a limit of 2, "[[1]]" passes and "[[[" is refused at its third bracket.
// Whether brackets match is left to the parser.
bool json_depth_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character behind a backslash is passed over whatever it is, so an escaped quote does
      // not end the string and an escaped backslash does not escape the quote after it.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// A copy of untrusted text fit for one log line: at most 64 bytes, control bytes as '?'.
std::string printable(std::string_view text) {
  std::string out(text.substr(0, 64));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// The path constants begin with a slash, so those ending the configured address are dropped to
// avoid a double one.
std::string service_url(const std::string& service, const char* path) {
  std::string url = service;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + path;
}

http_limits request_limits() {
  return http_limits{http_body_limit, settings.http_connect_timeout, settings.http_timeout};
}

// Collects 6 bits a character and writes three bytes for every four: "TWFu" becomes "Man". Padding
// is skipped, and any other character outside the alphabet, line breaks included, refuses the
// whole text.
std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') continue;
    int v = value(c);
    if (v < 0) return std::nullopt;
    bits = bits << 6 | uint32_t(v);
    if (++count == 4) {
      out.push_back(uint8_t(bits >> 16));
      out.push_back(uint8_t(bits >> 8));
      out.push_back(uint8_t(bits));
      bits = 0;
      count = 0;
    }
  }
  // Two characters left over hold 12 bits, a byte and 4 spare bits: "TQ" gives 19 and 16, together
  // 1232, and 1232 >> 4 is 77, "M".
  if (count == 2) out.push_back(uint8_t(bits >> 4));
  // Three left over hold 18 bits, two bytes and 2 spare bits. A single one holds too few for a
  // byte and is dropped.
  if (count == 3) {
    out.push_back(uint8_t(bits >> 10));
    out.push_back(uint8_t(bits >> 2));
  }
  return out;
}

// Decodes a news picture (Base64 of a PNG) into `image`'s pixels; a refused picture leaves it empty.
void decode_news_image(texture& image, std::string_view base64) {
  // Judged by the text's length before any decoding, as four characters carry three bytes. The
  // limit of 1048576 bytes comes to 1398104 characters.
  if (base64.size() > serverlist_image_limit / 3 * 4 + 4) {
    log_warn("News picture larger than %zu bytes, refused", serverlist_image_limit);
    return;
  }
  std::optional<std::vector<uint8_t>> png = base64_decode(base64);
  if (!png) {
    log_warn("News picture is not Base64 text, refused");
    return;
  }
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png->size() < 8 || std::memcmp(png->data(), signature, 8) != 0) {
    log_warn("News picture is not a PNG image, refused");
    return;
  }
  // The header alone gives the size, so a picture with too large a side is refused before memory
  // for its pixels is taken.
  unsigned width = 0, height = 0;
  LodePNGState state;
  lodepng_state_init(&state);
  unsigned error = lodepng_inspect(&width, &height, &state, png->data(), png->size());
  lodepng_state_cleanup(&state);
  if (error || width == 0 || height == 0 || width > serverlist_image_max_side || height > serverlist_image_max_side) {
    log_warn("News picture of %u x %u pixels refused (at most %u a side)", width, height, serverlist_image_max_side);
    return;
  }
  // The decoder's default output is RGBA with 8 bits a channel, so a picture of the largest size
  // takes 4 MiB.
  std::vector<unsigned char> pixels;
  error = lodepng::decode(pixels, width, height, png->data(), png->size());
  if (error) {
    log_warn("News picture could not be decoded: %s", lodepng_error_text(error));
    return;
  }
  // The image is filled in after the last check, so each earlier return leaves it without size or
  // pixels.
  image.width = int(width);
  image.height = int(height);
  image.pixels.assign(pixels.begin(), pixels.end());
}

void handle_news() {
  if (!serverlist.news_request || serverlist.news_request->state == HTTP_RUNNING) return;
  if (serverlist.news_request->state == HTTP_DONE) {
    serverlist.news = serverlist_parse_news(serverlist.news_request->body);
    if (serverlist_hooks.upload_image)
      for (news_item& item : serverlist.news)
        if (!item.image.pixels.empty()) serverlist_hooks.upload_image(item.image);
    // Any finished answer counts, even one that held no items. After a failed request this stays
    // false, and the next refresh asks again.
    serverlist.news_loaded = true;
  }
  serverlist.news_request.reset();
}

void handle_version() {
  if (!serverlist.version_request || serverlist.version_request->state == HTTP_RUNNING) return;
  if (serverlist.version_request->state == HTTP_DONE) {
    const std::string& body = serverlist.version_request->body;
    // The body comes from the network, so it is shortened and its control bytes replaced before it
    // reaches the log.
    log_info("newest game version: %s", printable(body).c_str());
    log_info("current game version: %s", serverlist_client_version);
    serverlist.version_outdated = body != serverlist_client_version;
  }
  serverlist.version_request.reset();
}

void schedule_retry() {
  // Failures in a row wait 1, 2, 4, 8, 16, 32 and then 60 seconds each time.
  retry_delay = retry_delay <= 0 ? serverlist_retry_first : std::min(retry_delay * 2, serverlist_retry_max);
  retry_at = serverlist_now() + retry_delay;
  log_warn("Server list not fetched, trying again in %.0f s", retry_delay);
}

// The pinned entries the list does not name, after it.
void append_pinned(std::vector<server_entry>& entries) {
  if (!serverlist_hooks.pinned) return;
  for (const server_entry& pinned : serverlist_hooks.pinned()) {
    // `entries` grows during the loop, so a pinned address given twice is also appended once.
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const server_entry& e) {
      return std::strcmp(e.identifier.data(), pinned.identifier.data()) == 0;
    });
    if (!listed) entries.push_back(pinned);
  }
}

// Entries whose identifier yields no ping target are left out, so positions here do not match
// those in `entries`.
std::vector<ping_host> ping_targets_of(const std::vector<server_entry>& entries) {
  std::vector<ping_host> targets;
  for (const server_entry& entry : entries)
    if (std::optional<ping_host> target = ping_target_of(entry.identifier.data())) targets.push_back(*target);
  return targets;
}

// The targets are gathered before the entries are moved away. The total was summed while parsing,
// so the -1 players of pinned entries do not lower it.
void install_list(serverlist_parsed parsed) {
  append_pinned(parsed.entries);
  std::vector<ping_host> targets = ping_targets_of(parsed.entries);
  {
    // The entries, their count and the change counter move together under the lock, which the ping
    // and LAN threads share. The block ends before the pings are queued, so the lock is not held
    // during that call.
    std::lock_guard lock(serverlist.lock);
    serverlist.entries = std::move(parsed.entries);
    serverlist.count = int(serverlist.entries.size());
    serverlist.total_players = parsed.total_players;
    serverlist_sort_default_locked();
    ++serverlist.changes;
  }
  ping_queue(std::move(targets));
}

// Until the list comes, the pinned entries are the list; they are pinged, LAN discovery waits for the list.
void install_pinned() {
  std::vector<server_entry> entries;
  append_pinned(entries);
  // The refresh has already emptied the list and counted that change, so there is nothing to
  // install.
  if (entries.empty()) return;
  std::vector<ping_host> targets = ping_targets_of(entries);
  {
    std::lock_guard lock(serverlist.lock);
    serverlist.entries = std::move(entries);
    serverlist.count = int(serverlist.entries.size());
    serverlist_sort_default_locked();
    ++serverlist.changes;
  }
  ping_jobs.put(ping_job{std::make_shared<const std::vector<ping_host>>(std::move(targets)), server_list_update, false});
}

void handle_list() {
  if (!serverlist.list_request || serverlist.list_request->state == HTTP_RUNNING) return;
  if (serverlist.list_request->state == HTTP_FAILED) {
    // The slot must be empty for the retry, since serverlist_update starts none while a list
    // request is held. The entries stay as they are, so pinned ones remain listed.
    serverlist.list_request.reset();
    schedule_retry();
    return;
  }
  // An answer that arrived ends the growing delay even when it parses to no entries; the list then
  // holds the pinned ones alone.
  retry_delay = 0;
  install_list(serverlist_parse_list(serverlist.list_request->body));
  serverlist.list_request.reset();
}

const char* text_of(const std::array<char, 32>& a) { return a.data(); }

}  // namespace

serverlist_hook_table serverlist_hooks{.upload_image = serverlist_default_upload};

// The binary search needs country_codes sorted in strcmp order. It returns the first code not less
// than `country`, so equality is still tested; a match at index 5 gives 69.
int serverlist_flag_icon(const char* country) {
  auto before = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  auto found = std::lower_bound(country_codes.begin(), country_codes.end(), country, before);
  if (!country[0] || found == country_codes.end() || std::strcmp(*found, country) != 0) return 63;
  return 64 + int(found - country_codes.begin());
}

nlohmann::json serverlist_parse_json(std::string_view text, const char* what) {
  text = skip_bom(text);
  if (!json_depth_within(text, serverlist_json_depth_limit)) {
    if (what) log_warn("%s nests deeper than %i levels, refused", what, serverlist_json_depth_limit);
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  // The last argument turns exceptions off, so bad text gives a discarded value. That is neither
  // array nor object, and the readers treat it as empty.
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

std::string serverlist_text(const nlohmann::json& object, const char* key, size_t max) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  const std::string& text = found->get_ref<const std::string&>();
  // find returns the largest size_t when there is no NUL, so the other two bounds decide then. For
  // "aé" (bytes 61 C3 A9) and a max of 2, the cut falls before A9, a continuation byte, and moves
  // back to 1, leaving "a".
  size_t length = std::min({text.size(), max, text.find('\0')});
  // Never end inside a UTF-8 sequence.
  while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

int serverlist_int(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto found = object.find(key);
  if (found == object.end()) return 0;
  // Unsigned is asked first because is_number_integer is true for unsigned values too, and one
  // above the int64_t range would turn negative there.
  if (found->is_number_unsigned()) return int(std::min<uint64_t>(found->get<uint64_t>(), INT_MAX));
  if (found->is_number_integer()) return int(std::clamp<int64_t>(found->get<int64_t>(), INT_MIN, INT_MAX));
  // Clamped while still a double, since converting an out-of-range double to int is undefined: 3.9
  // gives 3, -3.9 gives -3 and 1e20 gives 2147483647.
  if (found->is_number_float()) return int(std::clamp(std::trunc(found->get<double>()), double(INT_MIN), double(INT_MAX)));
  return 0;
}

serverlist_parsed serverlist_parse_list(std::string_view body) {
  return serverlist_read_list(serverlist_parse_json(body, "Server list"));
}

serverlist_parsed serverlist_read_list(const nlohmann::json& list) {
  serverlist_parsed parsed;
  if (!list.is_array()) return parsed;
  size_t count = list.size();
  if (count > serverlist_max_servers) {
    log_warn("Server list of %zu entries cut to %zu", count, serverlist_max_servers);
    count = serverlist_max_servers;
  }
  // Every element keeps its place: one that is no object leaves zeros and empty texts, as the
  // member readers return those for it.
  parsed.entries.resize(count);
  for (size_t i = 0; i < count; i++) {
    const nlohmann::json& object = list[i];
    server_entry& entry = parsed.entries[i];
    entry.players_current = serverlist_int(object, "players_current");
    entry.players_max = serverlist_int(object, "players_max");
    serverlist_copy_text(entry.name, object, "name");
    serverlist_copy_text(entry.map, object, "map");
    serverlist_copy_text(entry.mode, object, "game_mode");
    serverlist_copy_text(entry.identifier, object, "identifier");
    serverlist_copy_text(entry.country, object, "country");
    // Summed in 64 bits: a hostile list must not overflow the total.
    parsed.total_players = int(std::clamp<int64_t>(int64_t(parsed.total_players) + entry.players_current, INT_MIN, INT_MAX));
  }
  return parsed;
}

std::vector<news_item> serverlist_parse_news(std::string_view body) {
  return serverlist_read_news(serverlist_parse_json(body, "News"));
}

std::vector<news_item> serverlist_read_news(const nlohmann::json& list) {
  std::vector<news_item> items;
  if (!list.is_array()) return items;
  size_t count = list.size();
  if (count > serverlist_max_news) {
    log_warn("News of %zu items cut to %zu", count, serverlist_max_news);
    count = serverlist_max_news;
  }
  items.resize(count);
  for (size_t i = 0; i < count; i++) {
    const nlohmann::json& object = list[i];
    // The element still counts as an item, left blank.
    if (!object.is_object()) continue;
    news_item& item = items[i];
    item.caption = serverlist_text(object, "caption", 64);
    item.url = serverlist_text(object, "url", 128);
    auto tile = object.find("tilesize");
    // Clamped as a double before narrowing, so a huge number becomes 16 and a negative one 0.
    if (tile != object.end() && tile->is_number()) item.tile_size = float(std::clamp(tile->get<double>(), 0.0, 16.0));
    item.color = serverlist_int(object, "color");
    auto image = object.find("image");
    if (image != object.end() && image->is_string()) decode_news_image(item.image, image->get_ref<const std::string&>());
  }
  return items;
}

void serverlist_refresh() {
  ping_jobs.clear();
  lan_jobs.clear();
  {
    std::lock_guard lock(serverlist.lock);
    serverlist.entries.clear();
    serverlist.count = 0;
    ++serverlist.changes;
  }
  serverlist.total_players = 0;
  serverlist.version_outdated = false;
  // This refresh takes the place of a pending retry. retry_delay is left alone, so that failures
  // across refreshes go on lengthening the wait.
  retry_at = 0;
  const http_limits limits = request_limits();
  // Assigning to a slot drops the request it held, so an answer still under way from an earlier
  // refresh is never handled.
  serverlist.list_request = http_get(service_url(settings.list_service, serverlist_list_path), limits);
  serverlist.version_request = http_get(service_url(settings.version_service, serverlist_version_path), limits);
  if (!serverlist.news_loaded) serverlist.news_request = http_get(service_url(settings.news_service, serverlist_news_path), limits);
  // Comes after the list was emptied, which would otherwise remove the pinned entries again.
  if (serverlist_hooks.pinned) install_pinned();
}

void serverlist_update() {
  // Polled first, so a request that finishes now is handled in the same pass.
  http_poll();
  handle_news();
  handle_version();
  handle_list();
  // Looked at after handle_list, which empties the slot of a failed request and sets the due time
  // at least a second ahead.
  if (retry_at > 0 && !serverlist.list_request && serverlist_now() >= retry_at) serverlist_refresh();
}

bool serverlist_list_running() { return serverlist.list_request && serverlist.list_request->state == HTTP_RUNNING; }

// The due time can pass before the next update acts on it, so the rest is kept from going below 0.
double serverlist_retry_pending() { return retry_at > 0 ? std::max(retry_at - serverlist_now(), 0.0) : 0.0; }

bool server_order(const server_entry& a, const server_entry& b) {
  const bool a_lan = std::strcmp(a.country.data(), "LAN") == 0;
  const bool b_lan = std::strcmp(b.country.data(), "LAN") == 0;
  if (a_lan != b_lan) return a_lan;
  // Two LAN entries count as equal, and the stable sort keeps their order.
  if (a_lan) return false;
  // Players outweigh ping: 5 players at 80 ms come before 3 at 10 ms. Pinned entries with -1
  // players fall behind empty servers.
  if (a.players_current != b.players_current) return a.players_current > b.players_current;
  if (a.ping != b.ping) return a.ping < b.ping;
  return std::strcmp(text_of(a.name), text_of(b.name)) < 0;
}

void serverlist_sort_default_locked() { std::stable_sort(serverlist.entries.begin(), serverlist.entries.end(), server_order); }
