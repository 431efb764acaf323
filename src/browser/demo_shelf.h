// Demo shelf: the recorded games of the demos folder as a list, read from each file's two ends and its size, newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How a file on the shelf stands.
enum class demo_shelf_state : int {
  whole = 0,    // a finished recording: its map and length are known
  cut = 1,      // the recording ends without its summary (the game ended abruptly, or the file was cut); plays up to its end
  damaged = 2,  // no demo of this format: it cannot be played
};

// One file of the shelf.
struct demo_shelf_entry {
  std::string path;   // folder + "/" + file
  std::string file;   // the file's name
  demo_shelf_state state = demo_shelf_state::damaged;
  std::string reason;    // why it is damaged
  std::string date;      // of the recording ("%Y-%m-%d %H:%M:%S"), else of the file's last change
  std::string server;    // empty when damaged
  std::string map;       // empty when unknown
  uint32_t duration_ms = 0;  // 0 when unknown
  uint64_t size = 0;     // bytes
};

// Files the shelf lists at most (the newest by file time when there are more).
inline constexpr size_t demo_shelf_max = 500;
// The ending a file needs to be listed.
inline constexpr const char* demo_shelf_extension = ".demo";

// Lists the regular files ending in ".demo" of `folder`, newest first (by date, then by name). A
// missing folder is an empty shelf.
std::vector<demo_shelf_entry> demo_shelf_scan(const std::string& folder);

// Removes a listed file. Empty on success, else why not.
std::string demo_shelf_delete(const demo_shelf_entry& entry);

// A length as the shelf shows it: "m:ss", or "h:mm:ss" from an hour; "?" when unknown.
std::string demo_shelf_length_text(const demo_shelf_entry& entry);
// A size as the shelf shows it: "512 B", "12.5 KiB", "3.2 MiB".
std::string demo_shelf_size_text(uint64_t bytes);
