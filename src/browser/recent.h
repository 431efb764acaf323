// Recent servers: the last servers the player joined, newest first, with the time of each last join, kept in a small file of the player's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One joined server.
struct recent_server {
  std::string address;  // zim://host:port
  std::string name;     // the name it was joined by; may be empty
  int64_t joined = 0;   // seconds since 1970 of the last join
  bool operator==(const recent_server&) const = default;
};

// How many servers the list keeps.
inline constexpr size_t recent_max = 10;
inline constexpr size_t recent_file_max = 16 * 1024;
// The file's name in the player's folder.
inline constexpr const char* recent_file_name = "recent.txt";

// A join of `address` at `when`: it moves to the front (its name renewed when one is given), and the
// oldest falls off past recent_max. False when the address is no server address.
bool recent_note(std::vector<recent_server>& list, const std::string& address, const std::string& name, int64_t when);

// Reads the file's text, one "<seconds> <address> <name>" a line, newest first; a damaged line is
// skipped with a WARN naming `source` and its line number. At most recent_max entries.
std::vector<recent_server> recent_parse(std::string_view text, const std::string& source);
std::string recent_format(const std::vector<recent_server>& list);

// Reads the file at `path`; empty when there is none.
std::vector<recent_server> recent_load(const std::string& path);
// Replaces the file at `path` in one step; false, with a WARN, when it could not.
bool recent_save(const std::string& path, const std::vector<recent_server>& list);

// The local time of a join as the list shows it: "%Y-%m-%d %H:%M".
std::string recent_time_text(int64_t when);
