// Favourite servers: the addresses the player starred, with their names, kept one a line in a small file of the player's folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One starred server.
struct favourite {
  std::string address;  // zim://host:port, as the list names it
  std::string name;     // the name it had when starred; may be empty
  bool operator==(const favourite&) const = default;
};

// Bounds on the file, which the player may have edited by hand.
inline constexpr size_t favourites_max = 200;
inline constexpr size_t favourites_file_max = 64 * 1024;
inline constexpr size_t favourites_line_max = 256;
// Longest address and name kept (a list entry holds 31 bytes of each).
inline constexpr size_t favourites_text_max = 31;

// The file's name in the player's folder.
inline constexpr const char* favourites_file_name = "favourites.txt";

// Why `address` cannot be a server address (zim://, then host name or dotted address, ":", a port);
// empty when it can.
std::string favourites_address_fault(std::string_view address);

// A name as the list keeps it: control characters dropped, cut to favourites_text_max bytes of whole
// UTF-8 characters.
std::string favourites_clean_name(std::string_view name);

// Calls `take(line, number)` for each line of a player file that is neither empty nor a comment
// ("#"), its line ending left out; `number` counts from 1 over every line.
template <typename Take>
void favourites_each_line(std::string_view text, Take take) {
  int number = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    number++;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') take(line, number);
  }
}

// Reads the file's text, one "<address> <name>" a line; a damaged line is skipped with a WARN naming
// `source` and its line number; empty lines and "#" comments are skipped silently.
std::vector<favourite> favourites_parse(std::string_view text, const std::string& source);
// The file's text for `list`.
std::string favourites_format(const std::vector<favourite>& list);

// Reads the file at `path`; empty (without a word) when there is none, with a WARN when it is unreadable or too large.
std::vector<favourite> favourites_load(const std::string& path);
// Replaces the file at `path` in one step (file_write_atomic); false, with a WARN, when it could not.
bool favourites_save(const std::string& path, const std::vector<favourite>& list);

// True when `address` is starred.
bool favourites_has(const std::vector<favourite>& list, std::string_view address);
// Stars `address` (appended with `name`) or, when it was starred, unstars it. False when the list is full
// or the address is no server address.
bool favourites_toggle(std::vector<favourite>& list, const std::string& address, const std::string& name);
