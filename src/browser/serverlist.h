// Server list fetch: the list, version and news requests, and the shared server list, news and version notice they produce.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/country_codes.h"
#include "browser/http.h"
#include "render/texture.h"

// One listed server.
struct server_entry {
  int players_current = 0;  // -1 is shown as "-"
  int players_max = 0;
  std::array<char, 32> name{};
  std::array<char, 21> map{};
  std::array<char, 8> mode{};
  int ping = -1;                     // milliseconds; -1 while unknown
  std::array<char, 32> identifier{};  // the server's address text, normally zim://host:port
  std::array<char, 4> country{};      // two-letter country code, or "LAN"
  bool pinned = false;                // the player's own entry (serverlist_hooks.pinned) that the service did not name
};

// One news tile.
struct news_item {
  texture image;        // tile picture (linear filtering); name 0 and no pixels when the item has none
  std::string caption;  // at most 64 bytes
  std::string url;      // at most 128 bytes: a zim:// address to join or a web address to open
  float tile_size = 0;  // relative tile width
  int color = 0;        // caption colour, red + green * 256 + blue * 65536
};

// What the browser fetched and measured, kept for the program's whole life (a refresh empties
// the list and the version notice, not the news).
struct serverlist_record {
  // The listed servers (fetched ones, then LAN ones), kept in the default order; guarded by lock.
  std::vector<server_entry> entries;
  // Guards entries; shared with the ping and LAN threads.
  std::mutex lock;
  // Entries in the list (changed under lock, readable without it).
  std::atomic<int> count{0};
  // Sum of players current over the fetched list.
  int total_players = 0;
  // Counts every change of the list (a new list, a LAN entry, a ping), so a screen can tell it moved.
  std::atomic<unsigned> changes{0};
  // The news tiles in service order; set when news_loaded is.
  std::vector<news_item> news;
  // Set once news was fetched; news is not fetched again during the run.
  bool news_loaded = false;
  // Set when the version service names another version than this client's.
  bool version_outdated = false;
  // The three request slots (each empty or one running request).
  std::unique_ptr<http_request> list_request;
  std::unique_ptr<http_request> version_request;
  std::unique_ptr<http_request> news_request;
};
extern serverlist_record serverlist;

// This client's version text as the version service names it.
inline constexpr const char* serverlist_client_version = "v0.1.5";
// Bounds on what the services may send.
inline constexpr size_t serverlist_max_servers = 10000;
inline constexpr size_t serverlist_max_news = 31;  // icon ids 32 + i end at 62
inline constexpr int serverlist_json_depth_limit = 32;
inline constexpr size_t serverlist_image_limit = 1024 * 1024;  // PNG bytes of one news picture
inline constexpr unsigned serverlist_image_max_side = 1024;
// Delay before a failed list fetch is tried again: 1 s, doubling after every failure, at most 60 s.
inline constexpr double serverlist_retry_first = 1.0;
inline constexpr double serverlist_retry_max = 60.0;

// Paths of the three services below their addresses (settings list_service, version_service, news_service).
inline constexpr const char* serverlist_list_path = "/serverlist.json";
inline constexpr const char* serverlist_version_path = "/version.txt";
inline constexpr const char* serverlist_news_path = "/news.json";

// What the server list asks of the rest of the browser and the program, installed at start-up;
// the program's.
struct serverlist_hook_table {
  // Entries the player keeps whatever the list service says (favourites, recent servers): at
  // every refresh they are the list until the answer comes, and the answer gets those it does
  // not name appended; all are pinged. Unset: none.
  std::vector<server_entry> (*pinned)() = nullptr;
  // Makes a news picture's texture from its pixels (main thread, context current). Default:
  // texture_create with linear filtering; tests without a context set it to nullptr and keep
  // the pixels.
  void (*upload_image)(texture& image) = nullptr;
};
extern serverlist_hook_table serverlist_hooks;

// Empties the ping job channels and the list, clears the counts and the version notice, and starts the
// list and version requests (and the news request unless news_loaded). Part of browser_refresh.
void serverlist_refresh();

// Every pass of the frame loop: advances the three requests and handles each finished answer; retries a
// failed list fetch once its delay has passed.
void serverlist_update();

// True while the list request runs (the browser's Refresh button waits for it).
bool serverlist_list_running();

// Seconds until a failed list fetch is retried; 0 when none is pending.
double serverlist_retry_pending();

// Columns the browser sorts by (server_view.h).
enum serverlist_column : int {
  SERVERLIST_PLAYERS = 0,  // players current, highest first
  SERVERLIST_NAME = 1,     // byte order
  SERVERLIST_MAP = 2,
  SERVERLIST_MODE = 3,
  SERVERLIST_PING = 4,  // lowest first, unknown last
};

// Default order: LAN entries first (keeping their order), then players current (higher first), ping (lower
// first, unknown before measured), name in byte order. A strict weak order: sort with std::stable_sort.
bool server_order(const server_entry& a, const server_entry& b);

// Sorts serverlist.entries in the default order; the caller holds serverlist.lock.
void serverlist_sort_default_locked();

// UI icon id of an entry's flag: 64 + the code's index, or 63 for an unknown or empty country.
int serverlist_flag_icon(const char* country);

// A parsed server list answer.
struct serverlist_parsed {
  std::vector<server_entry> entries;
  int total_players = 0;
};

// Parses a list body (byte-order mark skipped): one entry per array element; none when it is no array.
serverlist_parsed serverlist_parse_list(std::string_view body);
// The same from the body's parsed JSON.
serverlist_parsed serverlist_read_list(const nlohmann::json& list);

// Parses a news body: one item per array element (at most serverlist_max_news); pictures are decoded
// into the items' pixels but not uploaded. Nothing when the body is no JSON array.
std::vector<news_item> serverlist_parse_news(std::string_view body);
// The same from the body's parsed JSON.
std::vector<news_item> serverlist_read_news(const nlohmann::json& list);

// Parses untrusted JSON text (a leading byte-order mark skipped, nesting at most
// serverlist_json_depth_limit); a discarded value when it is not valid or nested too deep (a WARN
// naming `what`, none when `what` is nullptr).
nlohmann::json serverlist_parse_json(std::string_view text, const char* what);

// Copies the string member `key` of `object` into `out`, cut to whole UTF-8 characters; empty otherwise.
template <size_t N>
void serverlist_copy_text(std::array<char, N>& out, const nlohmann::json& object, const char* key);

// Copies the string member `key`, cut to at most `max` bytes of whole UTF-8 characters.
std::string serverlist_text(const nlohmann::json& object, const char* key, size_t max);

// The number member `key` truncated toward zero into the int range; 0 when absent or not a number.
int serverlist_int(const nlohmann::json& object, const char* key);

template <size_t N>
void serverlist_copy_text(std::array<char, N>& out, const nlohmann::json& object, const char* key) {
  out.fill('\0');
  const std::string text = serverlist_text(object, key, N - 1);
  text.copy(out.data(), text.size());
}
