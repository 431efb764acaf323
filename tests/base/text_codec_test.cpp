// The protocol's text codec: code page 437 and UTF-8 bytes to characters and back, the byte limit, and cutting between characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/text_codec.h"

namespace {

// The loop has no step of its own: text_codec_next moves `at` past the character it reads.
std::vector<char32_t> chars_of(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t at = 0; at < utf8.size();) out.push_back(text_codec_next(utf8, at));
  return out;
}

std::string utf8_of(const std::vector<char32_t>& chars) {
  std::string out;
  for (char32_t c : chars) text_codec_append(out, c);
  return out;
}

// Shows bytes as hex so that a failed comparison of unprintable text can be read. The unsigned
// loop variable matters: a negative char would print as FFFFFF82 instead of 82 and be cut off. Two
// digits, a space and the closing zero fill the four bytes of `b` exactly.
std::string hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

TEST(TextCodec, ProtocolBytesBecomeCharactersAndGoBack) {
  // `back` differs from `wire` in one row only: é received as UTF-8 is sent as the single byte 82,
  // since the whole text fits code page 437.
  struct Case {
    const char* what;
    std::string wire;              // as a server sends it
    std::vector<char32_t> chars;   // what is drawn
    std::string back;              // what typing the same characters sends
  };
  // The encoding is decided for a whole text, never per character. In "9C 5 E2 82 AC" the 9C
  // cannot start a UTF-8 sequence, so the last three bytes become three code page 437 characters
  // instead of a euro sign. Sending works alike: one euro sign makes the pound sign beside it go
  // as C2 A3, not 9C. Some literals are split because a hex escape would otherwise swallow the
  // digit 5 after it.
  const Case cases[] = {
      {"ASCII", "fx hello all", {'f', 'x', ' ', 'h', 'e', 'l', 'l', 'o', ' ', 'a', 'l', 'l'}, "fx hello all"},
      {"code page 437 letters", "\x82t\x82", {0xE9, 't', 0xE9}, "\x82t\x82"},
      {"the same letters in UTF-8", "\xc3\xa9t\xc3\xa9", {0xE9, 't', 0xE9}, "\x82t\x82"},
      {"shades and blocks", "\xb0\xb1\xb2\xdb\xdc\xdf", {0x2591, 0x2592, 0x2593, 0x2588, 0x2584, 0x2580}, "\xb0\xb1\xb2\xdb\xdc\xdf"},
      {"box drawing", "\xc9\xcd\xbb", {0x2554, 0x2550, 0x2557}, "\xc9\xcd\xbb"},
      {"Greek and maths", "\xe0\xe1\xe3\xec\xf1\xf8\xfb", {0x3B1, 0xDF, 0x3C0, 0x221E, 0xB1, 0xB0, 0x221A}, "\xe0\xe1\xe3\xec\xf1\xf8\xfb"},
      {"first and last high byte", "\x80\xff", {0xC7, 0xA0}, "\x80\xff"},
      {"pound and peseta", "\x9c\x9e", {0xA3, 0x20A7}, "\x9c\x9e"},
      {"UTF-8 without a code page 437 form", "\xe2\x82\xac 5", {0x20AC, ' ', '5'}, "\xe2\x82\xac 5"},
      {"UTF-8 where one character has no code page 437 form", "\xc2\xa3" "5 \xe2\x82\xac", {0xA3, '5', ' ', 0x20AC}, "\xc2\xa3" "5 \xe2\x82\xac"},
      {"a text that is not UTF-8 throughout is code page 437 throughout", "\x9c" "5 \xe2\x82\xac", {0xA3, '5', ' ', 0x393, 0xE9, 0xBC}, "\x9c" "5 \xe2\x82\xac"},
      {"box drawing that would hold a valid UTF-8 pair", "\xc9\xcd\xbb\xba", {0x2554, 0x2550, 0x2557, 0x2551}, "\xc9\xcd\xbb\xba"},
      {"four-byte UTF-8", "gg \xf0\x9f\x98\x80", {'g', 'g', ' ', 0x1F600}, "gg \xf0\x9f\x98\x80"},
      {"Cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8", {0x41F, 0x440, 0x438}, "\xd0\x9f\xd1\x80\xd0\xb8"},
      {"a lead byte without its continuation", "\xc3(", {0x251C, '('}, "\xc3("},
      {"an overlong form", "\xc0\xaf", {0x2514, 0xBB}, "\xc0\xaf"},
      {"a surrogate", "\xed\xa0\x80", {0x3C6, 0xE1, 0xC7}, "\xed\xa0\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {0x2320, 0xC9, 0xC7, 0xC7}, "\xf4\x90\x80\x80"},
      {"a sequence cut short at the end", "ok\xe2\x82", {'o', 'k', 0x393, 0xE9}, "ok\xe2\x82"},
      {"a stray continuation byte", "\xa9 2026", {0x2310, ' ', '2', '0', '2', '6'}, "\xa9 2026"},
      {"control bytes stay", "a\tb\x01", {'a', '\t', 'b', 1}, "a\tb\x01"},
      {"empty", "", {}, ""},
  };
  for (const Case& c : cases) {
    const std::string text = text_codec_decode(c.wire);
    EXPECT_EQ(chars_of(text), c.chars) << c.what;
    EXPECT_EQ(text, utf8_of(c.chars)) << c.what << ": the client keeps well-formed UTF-8";
    const std::string sent = text_codec_encode(text);
    EXPECT_EQ(hex(sent), hex(c.back)) << c.what;
    EXPECT_EQ(text_codec_decode(sent), text) << c.what << ": what is sent reads back as the same text";
  }
}

TEST(TextCodec, EveryHighByteIsOneDistinctCharacterAndEncodesBackToItself) {
  std::set<char32_t> seen;
  for (int b = 128; b < 256; b++) {
    const char32_t c = text_codec_cp437_char(static_cast<unsigned char>(b));
    EXPECT_GE(c, 0xA0u) << b << ": no control character, no ASCII";
    // insert reports false for a character already seen, which would mean two bytes share it and
    // could not both encode back.
    EXPECT_TRUE(seen.insert(c).second) << b;
    EXPECT_EQ(text_codec_cp437_byte(c), b);
    // A single high byte is never complete UTF-8, so decoding has to fall back to code page 437.
    const std::string alone(1, char(b));
    EXPECT_EQ(chars_of(text_codec_decode(alone)), std::vector<char32_t>{c}) << b;
    EXPECT_EQ(text_codec_encode(text_codec_decode(alone)), alone) << b;
  }
  // -1 marks a character without a byte. U+2302 is often drawn for byte 7F, but here the bytes
  // below 128 stand for themselves, as the next loop checks.
  for (char32_t c : {char32_t(0x20AC), char32_t(0xC0), char32_t(0x1F600), char32_t(0x2302)}) EXPECT_EQ(text_codec_cp437_byte(c), -1) << unsigned(c);
  for (int b = 0; b < 128; b++) EXPECT_EQ(text_codec_cp437_byte(char32_t(b)), b);
}

// Texts whose code page 437 bytes would read as UTF-8 go as UTF-8.
TEST(TextCodec, TextsWhoseBytesWouldReadAsUtf8AreSentAsUtf8) {
  struct Case {
    std::vector<char32_t> typed;
    std::string sent;
  };
  // The encoder has to foresee how the receiver will decode. The first two rows fit code page 437
  // but would come back as other characters, so they take the longer UTF-8 form; the last two
  // cannot be mistaken and keep one byte per character.
  const Case cases[] = {
      {{0x252C, 0x2557}, "\xe2\x94\xac\xe2\x95\x97"},          // ┬╗ would be C2 BB, which reads as »
      {{0x2550, 0x2557}, "\xe2\x95\x90\xe2\x95\x97"},          // ═╗ would be CD BB, which reads as ͻ
      {{0x255F, 0xC7, 0xC7}, "\xc7\x80\x80"},                    // ╟ÇÇ: C7 80 80 is not UTF-8 throughout
      {{0x2551, 0xC7, 0xFC}, "\xba\x80\x81"},                    // ║Çü: BA starts no sequence, so code page 437
  };
  for (const Case& c : cases) {
    const std::string text = utf8_of(c.typed);
    EXPECT_EQ(hex(text_codec_encode(text)), hex(c.sent));
    EXPECT_EQ(text_codec_decode(text_codec_encode(text)), text);
  }
}

// The limit counts bytes as sent, not those of the UTF-8 input: three é take six bytes in memory,
// yet two of them fit a limit of 2 as 82 82. A character that does not fit is dropped whole, so
// one euro sign with a limit of 2 sends nothing.
TEST(TextCodec, EncodingStopsBetweenCharactersAtTheLimit) {
  struct Case {
    std::string text;
    size_t limit;
    std::string sent;
  };
  const Case cases[] = {
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\x82\x82"},
      {"\xe2\x82\xac\xe2\x82\xac", 4, "\xe2\x82\xac"},
      {"\xe2\x82\xac", 2, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hex(text_codec_encode(c.text, c.limit)), hex(c.sent)) << hex(c.text) << c.limit;
}

TEST(TextCodec, CutsAndBackspacesWholeCharacters) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀: 1 + 2 + 3 + 4 bytes
  // Indexed by the byte limit: 4 and 5 fall inside the euro sign, which starts at 3, so both cut
  // back to 3. The full length, 10, keeps everything.
  const size_t ends[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};
  for (size_t n = 0; n <= text.size(); n++) EXPECT_EQ(text_codec_cut(text, n).size(), ends[n]) << n;
  EXPECT_EQ(text_codec_last_size(text), 4u);
  EXPECT_EQ(text_codec_last_size("a\xc3\xa9"), 2u);
  EXPECT_EQ(text_codec_last_size("\xc3"), 1u) << "a stray byte goes alone";
  // Empty text gives 0, so there is nothing to take away.
  EXPECT_EQ(text_codec_last_size(""), 0u);
}

TEST(TextCodec, AppendsUtf8AndLeavesOutWhatHasNone) {
  std::string out;
  // The last two values, a surrogate and one past U+10FFFF, have no UTF-8 form and must leave
  // `out` unchanged. The other four take 1, 2, 3 and 4 bytes, covering each length.
  for (char32_t c : {char32_t('A'), char32_t(0xE9), char32_t(0x2591), char32_t(0x1F600), char32_t(0xD800), char32_t(0x110000)})
    text_codec_append(out, c);
  EXPECT_EQ(hex(out), hex("A\xc3\xa9\xe2\x96\x91\xf0\x9f\x98\x80"));
}

}  // namespace
