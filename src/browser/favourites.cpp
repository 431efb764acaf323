/*
 * Reads, checks, changes and writes the list of starred servers. The caller owns the list:
 * favourites_load builds it from the file through favourites_parse, favourites_toggle changes it
 * in memory, and the change reaches the disk when the caller runs favourites_save. Parsing and
 * toggling apply the same address check, name cleaning and limit, so what was starred can be read
 * back.
 */
#include "browser/favourites.h"

#include <algorithm>

#include "base/file.h"
#include "base/log.h"

namespace {

// ASCII only, and without ':' or brackets, so a numeric IPv6 host is refused.
bool favourites_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::string favourites_clean_name(std::string_view text) {
  const size_t max = favourites_text_max;
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
  if (out.size() <= max) return out;
  // out[n] is the first byte to be cut. While it continues a character, the cut moves back: a
  // two-byte character at 30 and 31 gives n = 30 and is dropped whole.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) n--;
  out.resize(n);
  return out;
}

std::string favourites_address_fault(std::string_view address) {
  constexpr std::string_view scheme = "zim://";
  if (!address.starts_with(scheme)) return "the address does not begin with zim://";
  if (address.size() > favourites_text_max) return "the address is too long";
  const std::string_view rest = address.substr(scheme.size());
  // Without a colon the whole rest counts as the host and the port is empty, so the port check
  // refuses it.
  const size_t colon = rest.rfind(':');
  const std::string_view host = rest.substr(0, colon), port = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
  if (host.empty() || !std::all_of(host.begin(), host.end(), favourites_host_char)) return "the host is not a name or address";
  // The length and digit tests come before stoi, which would throw on an empty, non-numeric or
  // huge text. Five digits reach at most 99999, so 70000 is converted and then refused.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(std::string(port)) > 65535)
    return "the port is not a number up to 65535";
  return "";
}

std::vector<favourite> favourites_parse(std::string_view text, const std::string& source) {
  std::vector<favourite> list;
  favourites_each_line(text, [&](std::string_view line, int number) {
    const size_t space = line.find(' ');
    const std::string_view address = line.substr(0, space);
    std::string fault = line.size() > favourites_line_max ? "the line is too long" : favourites_address_fault(address);
    // The first of two equal addresses stays, with its name. Each check runs only if the earlier
    // ones found nothing, so a line gets one warning.
    if (fault.empty() && favourites_has(list, address)) fault = "the address is listed twice";
    if (fault.empty() && list.size() >= favourites_max) fault = "there are too many favourites";
    if (!fault.empty()) {
      log_warn("Skipped line %i of '%s': %s", number, source.c_str(), fault.c_str());
      return;
    }
    const std::string_view name = space == std::string_view::npos ? "" : line.substr(space + 1);
    // Copies both parts, as the views point into the caller's text.
    list.push_back(favourite{std::string(address), favourites_clean_name(name)});
  });
  return list;
}

std::string favourites_format(const std::vector<favourite>& list) {
  std::string text = "# Favourite servers: one address and name a line\n";
  // An empty name leaves a space at the end of the line, which parses back to an empty name.
  for (const favourite& f : list) text += f.address + " " + f.name + "\n";
  return text;
}

std::vector<favourite> favourites_load(const std::string& path) {
  if (!file_exists(path)) return {};
  std::optional<FileBytes> file = file_read(path);
  if (!file) {
    log_warn("Could not read the favourites '%s'", path.c_str());
    return {};
  }
  // The limit is tested after the file has been read, but before any line is parsed.
  if (file->size() > favourites_file_max) {
    log_warn("The favourites '%s' are larger than %zu bytes, not read", path.c_str(), favourites_file_max);
    return {};
  }
  return favourites_parse(std::string_view(file->text(), file->size()), path);
}

bool favourites_save(const std::string& path, const std::vector<favourite>& list) {
  const std::string text = favourites_format(list);
  if (file_write_atomic(path, text.data(), text.size())) return true;
  log_warn("Could not save the favourites to '%s'", path.c_str());
  return false;
}

bool favourites_has(const std::vector<favourite>& list, std::string_view address) {
  return std::any_of(list.begin(), list.end(), [&](const favourite& f) { return f.address == address; });
}

bool favourites_toggle(std::vector<favourite>& list, const std::string& address, const std::string& name) {
  // Addresses are compared byte for byte, so a difference in letter case makes another favourite.
  const auto found = std::find_if(list.begin(), list.end(), [&](const favourite& f) { return f.address == address; });
  if (found != list.end()) {
    list.erase(found);
    // True means the list changed, not that the server is now starred. Removal comes before the
    // limit check, so it works on a full list too.
    return true;
  }
  if (list.size() >= favourites_max || !favourites_address_fault(address).empty()) return false;
  list.push_back(favourite{address, favourites_clean_name(name)});
  return true;
}
