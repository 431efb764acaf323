// The packet codec: every layout round-trips, every layout's length is what the wire
// format says, and a payload one byte short of any layout is rejected untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "net/packet.h"

namespace {

// One row per layout: a filled-in record, the exact payload length it encodes to,
// and the shortest payload its decoder accepts.
struct CodecCase {
  // Goes into SCOPED_TRACE, so a failure inside the shared loops says which layout it belongs to.
  std::string name;
  // Holds its own copy of the record, so each call builds the payload afresh, without the id byte
  // that packet_frame puts in front.
  std::function<std::vector<uint8_t>()> encode;
  std::function<bool(std::span<const uint8_t>)> decode_equals;  // decodes and compares with the record
  size_t length;
  // Below length for layouts with a variable tail or repeated entries: PlayerInfo encodes to 17
  // bytes with "Deuce" and its NUL, yet 11 bytes already decode. Zero means that even an empty
  // payload is accepted.
  size_t min_length;
};

// Hides the record's type behind two closures so that unlike layouts fit in one vector. P needs a
// default constructor, an operator== and overloads of packet_encode and packet_decode. Both
// closures capture the record by value, because the parameter is gone once the row is returned.
template <typename P>
CodecCase codec_case(std::string name, P record, size_t length, size_t min_length) {
  return CodecCase{
      std::move(name),
      [record] { return packet_encode(record); },
      [record](std::span<const uint8_t> bytes) {
        // Starts from defaults on each call, so a field the decoder leaves alone compares equal
        // only if the record holds the default there too.
        P out;
        return packet_decode(bytes, out) && out == record;
      },
      length, min_length};
}

// Encodes to 83 bytes: 31 common ones (player 1, fog 3, colours 6, names 20, mode 1) and 52 for
// the mode (scores 2, limit 1, flags 1, two intel slots and two bases of 12 each).
PacketStateData ctf_state() {
  PacketStateData s;
  s.player = 7;
  s.fog = {10, 20, 30};
  s.team_color = {WireColor{1, 2, 3}, WireColor{4, 5, 6}};
  s.team_name = {"Blue", "Greenteam1"};  // the second fills all 10 bytes
  s.mode = GAME_MODE_CTF;
  s.ctf.score = {3, 4};
  s.ctf.capture_limit = 10;
  // Has to agree with the two intel slots below: bit 1 marks the second team's intel as carried,
  // so slot 0 holds a position and slot 1 a carrier.
  s.ctf.intel_flags = 2;
  s.ctf.intel[0].pos = {1.5f, 2.5f, 3.5f};
  s.ctf.intel[1].carrier = 9;
  s.ctf.base = {WireVec{100, 200, 30}, WireVec{400, 300, 40}};
  return s;
}

// Encodes to 240 bytes: the 31 common ones, the count, and 16 slots of 13 bytes each (a position
// and one more byte), whatever the count says.
PacketStateData tc_state() {
  PacketStateData s;
  s.player = 1;
  s.team_name = {"A", "B"};
  s.mode = GAME_MODE_TC;
  s.tc.count = 3;
  // Fills the slots past the count of 3 as well. The round trip compares all 16, so it also shows
  // that the slots beyond the count are carried.
  for (int i = 0; i < 16; i++) s.tc.territories[i] = {WireVec{float(i), float(i * 2), 40}, uint8_t(i % 3)};
  return s;
}

// Builds the table anew on each call. A new layout needs a row here to be covered by the
// round-trip and cut-short tests.
std::vector<CodecCase> all_cases() {
  PacketPlayerMotion motion24;
  // The player numbers must run 0, 1, 2 and so on, because this form does not send them and the
  // decoder takes them from the position. 32 entries of 24 bytes give 768.
  for (int i = 0; i < 32; i++) motion24.entries.push_back({uint8_t(i), {float(i), 2, 3}, {1, 0, 0}});
  PacketPlayerMotion motion25;
  motion25.with_ids = true;
  // Numbers 200 down to 169 never match the position, so a decoder that ignored the sent ids would
  // fail the comparison. 32 entries of 25 bytes give 800.
  for (int i = 0; i < 32; i++) motion25.entries.push_back({uint8_t(200 - i), {1, float(i), 3}, {0, 1, 0}});
  PacketStateData unknown_mode = ctf_state();
  unknown_mode.mode = 7;
  // With a mode the codec does not know, just the 31 common bytes are sent. The CTF data must be
  // reset, or the record would hold values that the decoded copy cannot have.
  unknown_mode.ctf = {};
  return {
      codec_case("Position", PacketPosition{{1.25f, -2.5f, 63.0f}}, 12, 12),
      codec_case("Orientation", PacketOrientation{{0.f, 1.f, -0.5f}}, 12, 12),
      codec_case("PlayerMotion24", motion24, 768, 24),
      codec_case("PlayerMotion25", motion25, 800, 25),
      codec_case("Keys", PacketKeys{3, 0x91}, 2, 2),
      codec_case("WeaponKeys", PacketWeaponKeys{4, 3}, 2, 2),
      codec_case("Hit", PacketHit{12, 4}, 2, 2),
      codec_case("Health", PacketHealth{55, 1, {10, 20, 30}}, 14, 14),
      codec_case("Grenade", PacketGrenade{2, 2.5f, {1, 2, 3}, {0.1f, 0.2f, -0.3f}}, 29, 29),
      codec_case("Tool", PacketTool{5, 3}, 2, 2),
      codec_case("BlockColor", PacketBlockColor{5, {0x11, 0x22, 0x33}}, 4, 4),
      codec_case("PlayerInfo", PacketPlayerInfo{6, -1, 2, 2, 123456, {1, 2, 3}, "Deuce"}, 17, 11),
      codec_case("ShortPlayerData", PacketShortPlayerData{{1, 2, 3}}, 3, 0),
      codec_case("ObjectMove", PacketObjectMove{1, 0, {5, 6, 7}}, 14, 14),
      codec_case("PlayerSpawn", PacketPlayerSpawn{8, 1, 1, {256, 256, 30}, "Name"}, 19, 15),
      codec_case("BlockEdit", PacketBlockEdit{1, 3, -1, 511, 62}, 14, 14),
      codec_case("BlockLine", PacketBlockLine{1, 0, 1, 2, 10, 11, -12}, 25, 25),
      codec_case("StateDataCtf", ctf_state(), 83, 31),  // mode data cut short reads as zeros
      codec_case("StateDataTc", tc_state(), 240, 31),
      codec_case("StateDataUnknownMode", unknown_mode, 31, 31),
      codec_case("Kill", PacketKill{1, 2, 3, 5}, 4, 4),
      codec_case("Chat", PacketChat{255, 2, "Kicked for lag"}, 17, 2),
      codec_case("MapStartShort", PacketMapStart{123456, false, 0, ""}, 4, 4),
      codec_case("MapStartLong", PacketMapStart{123456, true, 0xDEADBEEF, "hallway"}, 16, 8),
      codec_case("MapChunk", PacketMapChunk{{9, 8, 7, 6}}, 4, 0),
      codec_case("PlayerLeft", PacketPlayerLeft{9}, 1, 1),
      codec_case("TerritoryCaptured", PacketTerritoryCaptured{2, 1, 0}, 3, 3),
      codec_case("CaptureProgress", PacketCaptureProgress{3, 1, -5, 0.75f}, 7, 7),
      codec_case("IntelCaptured", PacketIntelCaptured{4, 1}, 2, 2),
      codec_case("IntelTaken", PacketIntelTaken{4}, 1, 1),
      codec_case("IntelDropped", PacketIntelDropped{4, {1, 2, 3}}, 13, 13),
      codec_case("Restock", PacketRestock{}, 0, 0),
      codec_case("FogColor", PacketFogColor{{0x80, 0xE8, 0xFF}}, 4, 4),
      codec_case("Reload", PacketReload{3, 10, 50}, 3, 3),
      codec_case("ChangeTeam", PacketChangeTeam{3, -1}, 2, 2),
      codec_case("ChangeWeapon", PacketChangeWeapon{3, 2}, 2, 2),
      codec_case("Handshake", PacketHandshake{{0xDE, 0xAD, 0, 1}}, 4, 0),
      codec_case("MapCached", PacketMapCached{1}, 1, 1),
      codec_case("HandshakeReply", PacketHandshakeReply{{1, 2}}, 2, 0),
      codec_case("VersionRequest", PacketVersionRequest{}, 0, 0),
      codec_case("VersionReply", PacketVersionReply{'C', 0, 1, 5, "Cobalite (Windows) 0000000"}, 30, 4),
      codec_case("Extensions", PacketExtensions{{{0x00, 1}, {0xC0, 1}}}, 5, 1),
      codec_case("PlayerProperties", PacketPlayerProperties{0, 3, 100, 50, 3, 10, 50, -7}, 11, 11),
  };
}

// The size is checked beside the round trip because an encoder and decoder that share the same
// wrong width would still agree with each other.
TEST(PacketCodec, EveryLayoutRoundTripsAtItsWireLength) {
  for (const CodecCase& c : all_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.encode();
    EXPECT_EQ(bytes.size(), c.length);
    EXPECT_TRUE(c.decode_equals(bytes));
  }
}

TEST(PacketCodec, PayloadShorterThanItsLayoutIsRejectedUntouched) {
  PacketPosition untouched{{9, 9, 9}};
  for (const CodecCase& c : all_cases()) {
    // No payload is shorter than zero bytes, so there is nothing to cut.
    if (c.min_length == 0) continue;
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.encode();
    // Tries every length below the minimum, so Health is cut to 0 through 13 bytes, which includes
    // cuts in the middle of a float.
    for (size_t cut = 0; cut < c.min_length; cut++) {
      EXPECT_FALSE(c.decode_equals(std::span(bytes).first(cut))) << "accepted " << cut << " bytes";
    }
  }
  PacketPosition p = untouched;
  // One byte short of three floats. Four 0xFF bytes read as a NaN, which equals nothing, so even a
  // first coordinate written before the length check would show up in the comparison.
  std::vector<uint8_t> eleven(11, 0xFF);
  EXPECT_FALSE(packet_decode(eleven, p));
  EXPECT_EQ(p, untouched);
}

// Holds for layouts of fixed size. PlayerMotion, by contrast, takes its form from the length, and
// text fields can run on to the end of the payload.
TEST(PacketCodec, BytesPastAFixedLayoutAreIgnored) {
  std::vector<uint8_t> bytes = packet_encode(PacketKill{1, 2, 3, 4});
  bytes.insert(bytes.end(), 100, 0xAB);
  PacketKill k;
  ASSERT_TRUE(packet_decode(bytes, k));
  EXPECT_EQ(k, (PacketKill{1, 2, 3, 4}));
}

TEST(PacketCodec, IsLittleEndianWithColoursInBlueGreenRedOrder) {
  std::vector<uint8_t> edit = packet_encode(PacketBlockEdit{1, 0, 0x01020304, -2, 0});
  // Skips the two single-byte fields in front. The next four bytes are 0x01020304 with its low
  // byte first, then come the four of -2 in two's complement.
  EXPECT_EQ(std::vector<uint8_t>(edit.begin() + 2, edit.begin() + 10),
            (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF}));
  std::vector<uint8_t> pos = packet_encode(PacketPosition{{1.0f, 0, 0}});
  EXPECT_EQ(std::vector<uint8_t>(pos.begin(), pos.begin() + 4), (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));
  std::vector<uint8_t> color = packet_encode(PacketBlockColor{0, {0xB, 0x6, 0x2}});
  // A WireColor already holds its bytes in wire order, so the codec copies them as they are; the
  // turning around is left to wire_color.
  EXPECT_EQ(color, (std::vector<uint8_t>{0, 0xB, 0x6, 0x2}));
  EXPECT_EQ(packet_frame(PacketKeys{1, 2}), (std::vector<uint8_t>{PACKET_KEYS, 1, 2}));
}

// A multiple of 24 means entries without ids and a multiple of 25 entries with them. 600 is both
// (25 x 24 and 24 x 25), and the form without ids wins, giving 25 entries. 49 is neither, although
// it is 24 + 25, and an empty payload is refused.
TEST(PacketCodec, PlayerMotionFormIsChosenByLength) {
  struct Row {
    size_t length;
    bool accepted;
    bool with_ids;
    size_t entries;
  };
  for (Row row : {Row{768, true, false, 32}, Row{800, true, true, 32}, Row{600, true, false, 25},
                  Row{24, true, false, 1}, Row{25, true, true, 1}, Row{0, false, false, 0},
                  Row{23, false, false, 0}, Row{49, false, false, 0}, Row{26, false, false, 0}}) {
    SCOPED_TRACE(row.length);
    std::vector<uint8_t> bytes(row.length, 0);
    PacketPlayerMotion m;
    ASSERT_EQ(packet_decode(bytes, m), row.accepted);
    if (!row.accepted) continue;
    EXPECT_EQ(m.with_ids, row.with_ids);
    ASSERT_EQ(m.entries.size(), row.entries);
    if (!row.with_ids) {
      // The payload is all zeros, so a last player of 24 for the 600-byte row can only come from
      // the entry's position.
      EXPECT_EQ(m.entries.back().player, row.entries - 1);
    }
  }
}

TEST(PacketCodec, TextFieldsStopAtTheirEndOrFirstNul) {
  // Team names fill all ten bytes without a NUL; the decoder never runs into the next field.
  PacketStateData s = ctf_state();
  std::vector<uint8_t> bytes = packet_encode(s);
  PacketStateData d;
  ASSERT_TRUE(packet_decode(bytes, d));
  EXPECT_EQ(d.team_name[1], "Greenteam1");
  // A chat without a NUL takes the bytes to the end of the packet.
  std::vector<uint8_t> chat = {1, 0, 'h', 'i'};
  PacketChat c;
  ASSERT_TRUE(packet_decode(chat, c));
  EXPECT_EQ(c.text, "hi");
  // A map start long form of 5 to 7 bytes is too short for its checksum.
  for (size_t n : {5u, 6u, 7u}) {
    // Four bytes are the complete short form and eight the smallest long one, so these three
    // lengths lie between two accepted forms.
    PacketMapStart m;
    EXPECT_FALSE(packet_decode(std::vector<uint8_t>(n, 1), m)) << n;
  }
  // An extension list claiming more entries than it carries is rejected.
  PacketExtensions e;
  // A count of 3 needs 1 + 3 x 2 = 7 bytes, and the payload has 5.
  EXPECT_FALSE(packet_decode(std::vector<uint8_t>{3, 0, 1, 0xC0, 1}, e));
}

// 16 is the last count that fits, 17 the first that does not, and 255 the largest a byte can hold.
// The count goes through both encoder and decoder, so neither may use it unchecked as a loop bound
// over the 16 slots.
TEST(PacketCodec, TerritoryCountPastTheSixteenSlotsIsCutToThem) {
  for (uint8_t count : {uint8_t(16), uint8_t(17), uint8_t(255)}) {
    SCOPED_TRACE(int(count));
    PacketStateData s = tc_state();
    s.tc.count = count;
    PacketStateData d;
    ASSERT_TRUE(packet_decode(packet_encode(s), d));
    EXPECT_EQ(d.tc.count, 16);
    EXPECT_EQ(d.tc.territories, s.tc.territories);
  }
}

// Wire y and z change places, and the vertical axis is turned over. A point's wire z of 3 becomes
// world y 60, so points are also shifted, whereas a direction's z of 1 simply becomes -1. Exact
// comparison works because these values have exact float forms.
TEST(PacketCodec, WireAndWorldCoordinatesConvertBothWays) {
  WireVec w{10, 20, 3};
  glm::vec3 p = wire_to_world_point(w);
  EXPECT_EQ(p, glm::vec3(10, 60, 20));
  EXPECT_EQ(world_to_wire_point(p), w);
  glm::vec3 d = wire_to_world_dir({0.5f, 0.25f, 1});
  EXPECT_EQ(d, glm::vec3(0.5f, -1, 0.25f));
  EXPECT_EQ(world_to_wire_dir(d), (WireVec{0.5f, 0.25f, 1}));
}

// Reversing three bytes twice restores them, so the two helpers undo each other. Skipping the
// conversion would swap red and blue and leave green right.
TEST(PacketCodec, WireColoursTurnTheGameOrderAround) {
  const std::array<uint8_t, 3> rgb{0x11, 0x22, 0x33};
  const WireColor w = wire_color(rgb);
  EXPECT_EQ(w, (WireColor{0x33, 0x22, 0x11}));
  EXPECT_EQ(wire_color_rgb(w), rgb);
  PacketBlockColor p{7, w};
  EXPECT_EQ(packet_frame(p), (std::vector<uint8_t>{PACKET_BLOCK_COLOR, 7, 0x33, 0x22, 0x11}));
}

}  // namespace
