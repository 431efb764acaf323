#include "browser/links.h"

#include <algorithm>

namespace {

constexpr std::string_view links_scheme = "zim://";

std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only `text` is folded, and only A to Z, so `prefix` must be given in lower case.
bool starts_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is signed
// and counting as control characters.
bool blank_or_control(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }

links_join refused(const char* problem) { return links_join{{}, problem}; }

// The port text after the colon: 1 to 65535 in decimal digits.
bool port_valid(std::string_view port) {
  // At most five digits keep std::stoi in range. Leading zeros pass: "00080" is port 80, while
  // "65536" fails the last test.
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

}  // namespace

links_join links_join_address(std::string_view text) {
  text = trim(text);
  if (text.empty()) return refused("Type a server address (host:port) or the path of a map file");
  if (starts_folded(text, links_scheme)) {
    text.remove_prefix(links_scheme.size());
  } else if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    return refused("Only zim:// server addresses can be joined");
  }
  const size_t colon = text.find(':');
  const std::string_view host = text.substr(0, colon);
  if (host.empty()) return refused("The address names no host");
  if (std::any_of(host.begin(), host.end(), blank_or_control)) return refused("The host name may not contain blanks");
  if (host.size() > links_host_max) return refused("The host name is longer than 31 characters");
  if (host.find('/') != std::string_view::npos) return refused("A server address has no path");
  if (colon != std::string_view::npos && !port_valid(text.substr(colon + 1)))
    return refused("The port must be a number from 1 to 65535");
  return links_join{std::string(links_scheme) + std::string(text), {}};
}

bool links_is_web_address(std::string_view url) {
  size_t prefix = 0;
  if (starts_folded(url, "http://")) prefix = 7;
  else if (starts_folded(url, "https://")) prefix = 8;
  else return false;
  if (std::any_of(url.begin(), url.end(), blank_or_control)) return false;
  const std::string_view rest = url.substr(prefix);
  return !rest.empty() && rest.front() != '/' && rest.front() != ':';
}
