/*
 * Converts text between UTF-8 and code page 437, which has one byte per character. Everything that
 * reads UTF-8 here steps with text_codec_next, which moves on by at least one byte even over
 * invalid input, so the loops end. text_codec_decode takes bytes in either encoding, and
 * text_codec_encode uses the shorter code page form only when decoding it gives back the same
 * text.
 */
#include "base/text_codec.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool text_codec_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Code page 437's high characters sorted by code point, with their bytes.
const std::vector<std::pair<char32_t, unsigned char>>& text_codec_reverse() {
  // Built on the first call; C++ makes that initialisation happen once even with several threads.
  // Entry i stands for byte 128 + i.
  static const std::vector<std::pair<char32_t, unsigned char>> table = [] {
    std::vector<std::pair<char32_t, unsigned char>> t;
    for (size_t i = 0; i < text_codec_cp437_high.size(); i++) t.emplace_back(text_codec_cp437_high[i], static_cast<unsigned char>(128 + i));
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

// `utf8` in code page 437, when every character has a form there.
bool text_codec_to_cp437(std::string_view utf8, std::string& out) {
  out.clear();
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    const char32_t c = text_codec_next(utf8, at);
    // An invalid byte is carried over as it is; text_codec_next consumed just that one, at
    // `start`.
    const int b = c == text_codec_invalid ? static_cast<unsigned char>(utf8[start]) : text_codec_cp437_byte(c);
    // `out` then holds only the part before the failure, so callers must ignore it.
    if (b < 0) return false;
    out.push_back(char(b));
  }
  return true;
}

std::string text_codec_whole(std::string_view utf8) {
  std::string cp437;
  // Code page bytes can happen to be valid UTF-8. U+251C U+2310 becomes C3 A9, which would decode
  // as U+00E9, so such a text stays in UTF-8.
  if (text_codec_to_cp437(utf8, cp437) && text_codec_decode(cp437) == utf8) return cp437;
  return std::string(utf8);
}

}  // namespace

char32_t text_codec_next(std::string_view text, size_t& at) {
  // `at` must be below text.size(); there is no check for the end here.
  const unsigned char b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    at++;
    return b;
  }
  // The lead byte gives the length and the smallest code point of that length (no overlong forms).
  size_t length = 0;
  char32_t c = 0, least = 0;
  // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass 0x10FFFF, so
  // they fall to the last branch with stray continuation bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07, least = 0x10000;
  } else {
    at++;
    return text_codec_invalid;
  }
  if (text.size() - at < length) {
    at++;
    return text_codec_invalid;
  }
  for (size_t i = 1; i < length; i++) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if (!text_codec_continuation(next)) {
      // Skips only the lead byte, since the one that broke the sequence may start a character: E2
      // 41 42 gives one invalid, then "A" and "B".
      at++;
      return text_codec_invalid;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = c << 6 | (next & 0x3F);
  }
  // E0 80 AF would give 0x2F, below the 0x800 least for three bytes, and is refused as overlong.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    at++;
    return text_codec_invalid;
  }
  at += length;
  return c;
}

// Surrogates and values above 0x10FFFF append nothing, so valid UTF-8 in `out` stays valid. U+00E9
// becomes C3 A9.
void text_codec_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return;
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(char(0xF0 | c >> 18));
    out.push_back(char(0x80 | (c >> 12 & 0x3F)));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

int text_codec_cp437_byte(char32_t c) {
  if (c < 0x80) return int(c);
  const auto& table = text_codec_reverse();
  // Byte 0 sorts no later than any entry with the same code point, so the search lands on that
  // entry if there is one.
  const auto found = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, unsigned char>{c, 0});
  return found != table.end() && found->first == c ? found->second : -1;
}

bool text_codec_is_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();)
    if (text_codec_next(text, at) == text_codec_invalid) return false;
  return true;
}

std::string text_codec_decode(std::string_view bytes) {
  if (text_codec_is_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) text_codec_append(out, text_codec_cp437_char(b));
  return out;
}

std::string text_codec_encode(std::string_view utf8, size_t limit) {
  // Taking characters off the end until the bytes fit (a text is at most a few hundred bytes).
  for (std::string_view text = utf8;; text = text.substr(0, text.size() - text_codec_last_size(text))) {
    std::string out = text_codec_whole(text);
    if (out.size() <= limit || text.empty()) return out.size() <= limit ? out : std::string();
  }
}

std::string_view text_codec_cut(std::string_view utf8, size_t n) {
  if (utf8.size() <= n) return utf8;
  size_t end = 0;
  for (size_t at = 0; at < utf8.size();) {
    text_codec_next(utf8, at);
    // `end` stays at the last boundary within n: "a" plus U+00E9 cut to 2 keeps one byte.
    if (at > n) break;
    end = at;
  }
  return utf8.substr(0, end);
}

size_t text_codec_last_size(std::string_view utf8) {
  size_t last = 0;
  // Walks from the front so that invalid bytes are split just as text_codec_next splits them. The
  // result is 0 only for empty text, which keeps text_codec_encode's loop shrinking.
  for (size_t at = 0; at < utf8.size();) {
    const size_t start = at;
    text_codec_next(utf8, at);
    last = at - start;
  }
  return last;
}
