/*
 * Keeps a short list of joined servers, newest first, and converts it to and from a text file with
 * one server a line. The order is carried by the position of the entries and lines, not by sorting
 * on their times. Noting a join and parsing a line apply the same address check and name cleaning,
 * so both ways into the list give the same kind of entry.
 */
#include "browser/recent.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "base/file.h"
#include "base/log.h"
#include "browser/favourites.h"

bool recent_note(std::vector<recent_server>& list, const std::string& address, const std::string& name, int64_t when) {
  // Checked before anything is changed, so a refused address leaves the list as it was.
  if (!favourites_address_fault(address).empty()) return false;
  std::string kept = name;
  const auto found = std::find_if(list.begin(), list.end(), [&](const recent_server& r) { return r.address == address; });
  if (found != list.end()) {
    // The old name has to be taken before the erase, which invalidates `found`.
    if (kept.empty()) kept = found->name;
    list.erase(found);
  }
  list.insert(list.begin(), recent_server{address, favourites_clean_name(kept), when});
  // The new entry is at the front, so the cut takes the oldest: with ten servers kept, an eleventh
  // address pushes out the last one.
  if (list.size() > recent_max) list.resize(recent_max);
  return true;
}

std::vector<recent_server> recent_parse(std::string_view text, const std::string& source) {
  std::vector<recent_server> list;
  favourites_each_line(text, [&](std::string_view line, int number) {
    int64_t when = 0;
    const auto [after, ec] = std::from_chars(line.data(), line.data() + line.size(), when);
    std::string fault;
    std::string_view rest;
    // The end of the line is tested before `after` is read, since a line of digits alone leaves
    // nothing there to read.
    if (ec != std::errc() || after == line.data() + line.size() || *after != ' ' || when < 0) {
      fault = "the line does not begin with a time";
    } else {
      rest = line.substr(size_t(after - line.data()) + 1);
      fault = line.size() > favourites_line_max ? "the line is too long" : favourites_address_fault(rest.substr(0, rest.find(' ')));
    }
    const std::string address(rest.substr(0, rest.find(' ')));
    // The first line of an address wins, which is the newest join in a file written newest first.
    if (fault.empty() && std::any_of(list.begin(), list.end(), [&](const recent_server& r) { return r.address == address; }))
      fault = "the address is listed twice";
    if (fault.empty() && list.size() >= recent_max) fault = "there are more than ten servers";
    if (!fault.empty()) {
      log_warn("Skipped line %i of '%s': %s", number, source.c_str(), fault.c_str());
      return;
    }
    // The name is everything behind the first space, so it may hold spaces itself; without that
    // space it is empty.
    const size_t space = rest.find(' ');
    list.push_back(recent_server{address, favourites_clean_name(space == std::string_view::npos ? "" : rest.substr(space + 1)), when});
  });
  return list;
}

std::string recent_format(const std::vector<recent_server>& list) {
  std::string text = "# Recent servers, newest first: seconds since 1970, address and name a line\n";
  for (const recent_server& r : list) text += std::to_string(r.joined) + " " + r.address + " " + r.name + "\n";
  return text;
}

std::vector<recent_server> recent_load(const std::string& path) {
  if (!file_exists(path)) return {};
  std::optional<FileBytes> file = file_read(path);
  if (!file || file->size() > recent_file_max) {
    log_warn("Could not read the recent servers '%s'", path.c_str());
    return {};
  }
  return recent_parse(std::string_view(file->text(), file->size()), path);
}

bool recent_save(const std::string& path, const std::vector<recent_server>& list) {
  const std::string text = recent_format(list);
  if (file_write_atomic(path, text.data(), text.size())) return true;
  log_warn("Could not save the recent servers to '%s'", path.c_str());
  return false;
}

std::string recent_time_text(int64_t when) {
  const std::time_t t = std::time_t(when);
  std::tm local{};
  // The usual text takes 16 characters and the terminator. strftime returns 0 when the text does
  // not fit, which gives "?" as an unconvertible time does.
  char text[32];
  if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return "?";
  return text;
}
