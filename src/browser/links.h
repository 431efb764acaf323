// Browser links: the forms of address the address box joins (and why one is refused), and which news links may be opened in a web browser.
#pragma once

#include <string>
#include <string_view>

// What the address box's text joins: a zim:// address, or the reason it cannot be joined.
struct links_join {
  std::string address;  // "zim://host:port" (the port as typed, or none); empty when refused
  std::string problem;  // shown under the box; empty when accepted
};

// Reads the text typed into the address box: "zim://host:port", "host:port" or "host" (surrounding
// blanks ignored). Refused, with the reason: nothing typed, another scheme, no host, a host with
// blanks or longer than a host name may be, a port that is not a number from 1 to 65535.
links_join links_join_address(std::string_view text);

// Longest host name a server address may carry.
inline constexpr size_t links_host_max = 31;

// True when a link received from a web service may be handed to the user's web browser: an
// "http://" or "https://" address (scheme in any case) with a host, without blanks or control
// characters. Such a text never begins with '-', so no opener can read it as an option.
bool links_is_web_address(std::string_view url);
