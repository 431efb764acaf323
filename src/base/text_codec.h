// Text codec: the game protocol's texts (bytes of code page 437, or UTF-8 where the bytes are valid UTF-8) to and from the UTF-8 the client keeps and draws.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The characters of bytes 128 … 255 of code page 437 (bytes 0 … 127 are ASCII).
inline constexpr std::array<char32_t, 128> text_codec_cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// What text_codec_next yields for a byte that starts no well-formed UTF-8 sequence.
inline constexpr char32_t text_codec_invalid = 0xFFFFFFFF;

// The character at byte `at` of `text`, moving `at` past it: a well-formed UTF-8 sequence (no
// overlong form, no surrogate, at most U+10FFFF) gives its code point, any other byte gives
// text_codec_invalid and moves on by one byte. `at` must be below the size.
char32_t text_codec_next(std::string_view text, size_t& at);

// Appends the UTF-8 form of `c` (nothing for a value beyond U+10FFFF or a surrogate).
void text_codec_append(std::string& out, char32_t c);

// The character byte `b` stands for in code page 437.
constexpr char32_t text_codec_cp437_char(unsigned char b) { return b < 128 ? char32_t(b) : text_codec_cp437_high[b - 128u]; }

// The code page 437 byte of `c`, or −1 when it has none.
int text_codec_cp437_byte(char32_t c);

// Whether `text` is well-formed UTF-8 throughout.
bool text_codec_is_utf8(std::string_view text);

// Protocol bytes to UTF-8: a text that is well-formed UTF-8 as it is, any other text byte by
// byte in code page 437. (A text is decoded whole: box drawing such as "═╗", CD BB, would read
// as one Greek letter if every valid sequence inside a text counted as UTF-8.)
std::string text_codec_decode(std::string_view bytes);

// UTF-8 to protocol bytes, at most `limit` of them, cut between characters: in code page 437
// when every character has a form there and those bytes decode back to the same text, else as
// UTF-8. Bytes that are not UTF-8 pass as they are.
std::string text_codec_encode(std::string_view utf8, size_t limit = std::string::npos);

// The longest prefix of `utf8` of at most `n` bytes that does not end inside a character.
std::string_view text_codec_cut(std::string_view utf8, size_t n);

// The number of bytes of the last character of `utf8` (0 for an empty text), for taking it away.
size_t text_codec_last_size(std::string_view utf8);
