// Helpers of the network tests: a picture of the state received packets may change, and log capture.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/main.h"
#include "game/camera.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"

// The connection as start-up leaves it: the handler table with the game's handlers and hooks,
// and the program's lifecycle list (what a map start and a disconnect do).
inline void network_start() {
  network_init();
  gamestate_init();
  lifecycle_use(main_components());
}

// How often `part` occurs in `text`.
inline size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The sum of N over the "suppressed N similar lines" lines of `text` (lines a rate-limited
// log call site counted instead of writing).
inline long suppressed_total(const std::string& text) {
  long total = 0;
  const std::regex line("suppressed ([0-9]+) similar lines");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    total += std::stol((*it)[1].str());
  return total;
}

// Everything a handler of this client may write, for "changes nothing" checks.
struct NetStatePicture {
  std::vector<std::string> team_names;
  std::vector<std::array<uint8_t, 3>> team_colors;
  uint8_t mode;
  CtfState ctf;
  TcState tc;
  glm::vec3 fog;
  int local_id;
  std::string notice_text;
  float notice_duration;
  std::string chat0;
  std::string kick_reason;
  int loading;
  int cached;
  size_t received;
  camera_view camera;
  int in_game;

  static NetStatePicture take() {
    return {{session_map.teams[0].name, session_map.teams[1].name},
            {session_map.teams[0].color, session_map.teams[1].color},
            session_map.mode,
            session_map.intel,
            session_map.territory,
            session_map.fog,
            session_map.local_player_id,
            session_connection.notice.text,
            session_connection.notice.duration,
            session_connection.chat[0].text,
            network_session.kick_reason,
            map_download.loading,
            map_download.cached,
            map_download.received,
            session_map.camera.mode,
            network_session.in_game};
  }
  bool operator==(const NetStatePicture&) const = default;
};

// Dispatches id + payload through the handler table.
inline void dispatch(uint8_t id, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes{id};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  network_dispatch(bytes.data(), bytes.size());
}

// Runs `f` and returns what it logged.
template <typename F>
std::string logged(F f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Whether two stores hold the same blocks and colours.
inline bool map_equal(const map_store& a, const map_store& b) {
  if (a.width != b.width || a.height != b.height || a.depth != b.depth || a.geometry != b.geometry) return false;
  if (a.chunks.size() != b.chunks.size()) return false;
  for (size_t i = 0; i < a.chunks.size(); i++) {
    const std::vector<map_entry>& x = a.chunks[i].entries;
    const std::vector<map_entry>& y = b.chunks[i].entries;
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); k++) {
      if (x[k].key != y[k].key || x[k].colour != y[k].colour) return false;
    }
  }
  return true;
}

// A copy of the global map, taken under its lock.
inline map_store map_picture() {
  std::shared_lock lock(map_lock);
  return map;
}
