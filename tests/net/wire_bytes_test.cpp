// Every packet layout against bytes written out by hand from the wire format's tables (ids,
// field order, widths, signedness, little-endian integers and IEEE floats), so that a field
// the codec swaps, widens or reads unsigned cannot pass as it would in a round trip.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "net/packet.h"

namespace {

using bytes = std::vector<uint8_t>;

// Single-precision floats, little-endian.
const bytes f0 = {0x00, 0x00, 0x00, 0x00};
// The values chosen have exact binary forms, so records and bytes can be compared without a
// tolerance. These constants must stay above ctf_wire and tc_wire, which are built from them at
// start-up in order of definition.
const bytes f0_25 = {0x00, 0x00, 0x80, 0x3E};
const bytes f0_5 = {0x00, 0x00, 0x00, 0x3F};
const bytes f0_75 = {0x00, 0x00, 0x40, 0x3F};
const bytes f1 = {0x00, 0x00, 0x80, 0x3F};
const bytes f1_5 = {0x00, 0x00, 0xC0, 0x3F};
const bytes f2 = {0x00, 0x00, 0x00, 0x40};
const bytes f3 = {0x00, 0x00, 0x40, 0x40};
const bytes f4 = {0x00, 0x00, 0x80, 0x40};
const bytes f10 = {0x00, 0x00, 0x20, 0x41};
const bytes f32 = {0x00, 0x00, 0x00, 0x42};
// 0x427C0000 has exponent 5 and significand 1.96875, and 1.96875 x 32 = 63.
const bytes f63 = {0x00, 0x00, 0x7C, 0x42};
const bytes f100 = {0x00, 0x00, 0xC8, 0x42};
const bytes f256 = {0x00, 0x00, 0x80, 0x43};
// Differs from f1 in the sign bit alone, the top bit of the last byte: 0x3F becomes 0xBF.
const bytes f_minus_1 = {0x00, 0x00, 0x80, 0xBF};
const bytes f_minus_2_5 = {0x00, 0x00, 0x20, 0xC0};

// Joins the parts in the order given and adds no padding or length, so each gap in a layout has to
// be written out with zeros().
bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Adds no terminating NUL. Rows whose layout ends its text with one append {0x00} themselves.
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }
// The round brackets matter: with braces this would be a list of the two bytes n and 0.
bytes zeros(size_t n) { return bytes(n, 0); }

// Ties one record to one byte string, and the two functions check it in both directions
// independently, so a mistake made alike in encoder and decoder is still caught.
struct WireCase {
  std::string name;
  bytes wire;  // id byte and payload
  // Takes the payload without the id byte, unlike frame, which returns the id as well.
  std::function<bool(std::span<const uint8_t>)> decodes_to_record;
  std::function<bytes()> frame;
};

// Keeps the record by value in both closures and erases its type, so that all layouts share one
// vector. P must be default-constructible and comparable.
template <typename P>
WireCase wire_case(std::string name, P record, bytes wire) {
  return {std::move(name), std::move(wire),
          [record](std::span<const uint8_t> payload) {
            P out;
            return packet_decode(payload, out) && out == record;
          },
          [record] { return packet_frame(record); }};
}

// Neighbouring fields hold different values, so that two swapped ones change the bytes. Any edit
// here needs the matching edit in ctf_wire.
PacketStateData ctf_state() {
  PacketStateData s;
  s.player = 7;
  s.fog = {0x0A, 0x14, 0x1E};
  s.team_color = {WireColor{1, 2, 3}, WireColor{4, 5, 6}};
  s.team_name = {"Blue", "Greenteam1"};
  s.mode = GAME_MODE_CTF;
  s.ctf.score = {3, 4};
  s.ctf.capture_limit = 10;
  s.ctf.intel_flags = 2;  // the second team's intel is carried
  s.ctf.intel[0].pos = {1.5f, 2, 3};
  // A carried intel has a carrier in place of a position. Its slot keeps the full 12 bytes, which
  // is why ctf_wire follows 0x09 with 11 zeros.
  s.ctf.intel[1].carrier = 9;
  s.ctf.base = {WireVec{100, 256, 32}, WireVec{4, 10, 63}};
  return s;
}

// Blue is padded to ten bytes while Greenteam1 fills its field with no NUL. The flags byte is not
// the record's value: intel_flags 2 is sent as 1, so the codec has to translate the bits both
// ways. Slot order stays the same, first team first.
const bytes ctf_wire = cat({{0x0F, 0x07, 0x0A, 0x14, 0x1E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
                            text("Blue"), zeros(6), text("Greenteam1"),
                            {0x00, 0x03, 0x04, 0x0A, 0x01},  // bit 0: the second team's intel carried
                            f1_5, f2, f3,
                            {0x09}, zeros(11),
                            f100, f256, f32,
                            f4, f10, f63});

// Fog, colours and the 14 unused slots keep their defaults, which tc_wire expects to see as zeros.
PacketStateData tc_state() {
  PacketStateData s;
  s.player = 1;
  s.team_name = {"A", "B"};
  s.mode = GAME_MODE_TC;
  s.tc.count = 2;
  s.tc.territories[0] = {WireVec{1, 2, 3}, 0};
  s.tc.territories[1] = {WireVec{4, 10, 63}, 1};
  return s;
}

// The first nine zeros are the fog and the two team colours. After mode 1 and count 2 come two
// used slots of 13 bytes, then 14 empty ones, so the slots take 16 x 13 = 208 bytes at any count.
const bytes tc_wire = cat({{0x0F, 0x01}, zeros(9),
                           {'A'}, zeros(9), {'B'}, zeros(9),
                           {0x01, 0x02},
                           f1, f2, f3, {0x00},
                           f4, f10, f63, {0x01},
                           zeros(14 * 13)});

// The players must be 0 and 1, since this form sends no ids and decoding fills in the entry's
// position. Two entries make 48 bytes, which is no multiple of 25.
PacketPlayerMotion motion_by_position() {
  PacketPlayerMotion m;
  m.entries = {{0, {1, 2, 3}, {1, 0, 0}}, {1, {4, 10, 63}, {0, -1, 0}}};
  return m;
}

// Player 7 in the first entry cannot be mistaken for its position 0. One entry makes 25 bytes,
// which selects the form with ids.
PacketPlayerMotion motion_with_ids() {
  PacketPlayerMotion m;
  m.with_ids = true;
  m.entries = {{7, {1, 2, 3}, {0, 0, 1}}};
  return m;
}

// Ids are not unique: Hit and Health share 0x05, Handshake and MapCached share 0x1F, so the record
// type, not the id, picks the decoder here. Negative values show the signedness: a team of -1 is
// 0xFF and a coordinate of -12 is F4 FF FF FF. 123456 is 0x0001E240, hence 40 E2 01 00. Some texts
// end with a NUL (PlayerInfo, Chat, the long MapStart), others at the end of the packet
// (PlayerSpawn, VersionReply).
std::vector<WireCase> all_cases() {
  return {
      wire_case("Position", PacketPosition{{1, -2.5f, 63}}, cat({{0x00}, f1, f_minus_2_5, f63})),
      wire_case("Orientation", PacketOrientation{{0.5f, 0, -1}}, cat({{0x01}, f0_5, f0, f_minus_1})),
      wire_case("PlayerMotionByPosition", motion_by_position(),
                cat({{0x02}, f1, f2, f3, f1, f0, f0, f4, f10, f63, f0, f_minus_1, f0})),
      wire_case("PlayerMotionWithIds", motion_with_ids(), cat({{0x02, 0x07}, f1, f2, f3, f0, f0, f1})),
      wire_case("Keys", PacketKeys{3, 0x91}, {0x03, 0x03, 0x91}),
      wire_case("WeaponKeys", PacketWeaponKeys{4, 3}, {0x04, 0x04, 0x03}),
      wire_case("Hit", PacketHit{12, 4}, {0x05, 0x0C, 0x04}),
      wire_case("Health", PacketHealth{55, 1, {10, 100, 32}}, cat({{0x05, 0x37, 0x01}, f10, f100, f32})),
      wire_case("Grenade", PacketGrenade{2, 3, {256, 256, 32}, {0.5f, -1, 0.25f}},
                cat({{0x06, 0x02}, f3, f256, f256, f32, f0_5, f_minus_1, f0_25})),
      wire_case("Tool", PacketTool{5, 3}, {0x07, 0x05, 0x03}),
      wire_case("BlockColor", PacketBlockColor{5, {0x11, 0x22, 0x33}}, {0x08, 0x05, 0x11, 0x22, 0x33}),
      wire_case("PlayerInfo", PacketPlayerInfo{6, -1, 2, 2, 123456, {1, 2, 3}, "Deuce"},
                cat({{0x09, 0x06, 0xFF, 0x02, 0x02, 0x40, 0xE2, 0x01, 0x00, 0x01, 0x02, 0x03}, text("Deuce"), {0x00}})),
      wire_case("ShortPlayerData", PacketShortPlayerData{{1, 2, 3}}, {0x0A, 0x01, 0x02, 0x03}),
      wire_case("ObjectMove", PacketObjectMove{1, 0, {4, 2, 63}}, cat({{0x0B, 0x01, 0x00}, f4, f2, f63})),
      wire_case("PlayerSpawn", PacketPlayerSpawn{8, 1, -1, {256, 256, 32}, "Name"},
                cat({{0x0C, 0x08, 0x01, 0xFF}, f256, f256, f32, text("Name")})),
      wire_case("BlockEdit", PacketBlockEdit{1, 3, -1, 511, 62},
                {0x0D, 0x01, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00}),
      wire_case("BlockLine", PacketBlockLine{1, 0, 1, 2, 10, 11, -12},
                {0x0E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                 0x0A, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0xF4, 0xFF, 0xFF, 0xFF}),
      wire_case("StateDataCaptureTheIntel", ctf_state(), ctf_wire),
      wire_case("StateDataTerritoryControl", tc_state(), tc_wire),
      wire_case("Kill", PacketKill{1, 2, 3, 5}, {0x10, 0x01, 0x02, 0x03, 0x05}),
      wire_case("Chat", PacketChat{255, 2, "Kicked"}, cat({{0x11, 0xFF, 0x02}, text("Kicked"), {0x00}})),
      wire_case("MapStartShort", PacketMapStart{123456, false, 0, ""}, {0x12, 0x40, 0xE2, 0x01, 0x00}),
      wire_case("MapStartLong", PacketMapStart{123456, true, 0xDEADBEEF, "hallway"},
                cat({{0x12, 0x40, 0xE2, 0x01, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}, text("hallway"), {0x00}})),
      wire_case("MapChunk", PacketMapChunk{{9, 8, 7}}, {0x13, 0x09, 0x08, 0x07}),
      wire_case("PlayerLeft", PacketPlayerLeft{9}, {0x14, 0x09}),
      wire_case("TerritoryCaptured", PacketTerritoryCaptured{2, 1, 0}, {0x15, 0x02, 0x01, 0x00}),
      wire_case("CaptureProgress", PacketCaptureProgress{3, 1, -5, 0.75f}, cat({{0x16, 0x03, 0x01, 0xFB}, f0_75})),
      wire_case("IntelCaptured", PacketIntelCaptured{4, 1}, {0x17, 0x04, 0x01}),
      wire_case("IntelTaken", PacketIntelTaken{4}, {0x18, 0x04}),
      wire_case("IntelDropped", PacketIntelDropped{4, {1.5f, 2, 3}}, cat({{0x19, 0x04}, f1_5, f2, f3})),
      wire_case("Restock", PacketRestock{}, {0x1A}),
      wire_case("FogColor", PacketFogColor{{0x80, 0xE8, 0xFF}}, {0x1B, 0x00, 0x80, 0xE8, 0xFF}),
      wire_case("Reload", PacketReload{3, 10, 50}, {0x1C, 0x03, 0x0A, 0x32}),
      wire_case("ChangeTeam", PacketChangeTeam{3, -1}, {0x1D, 0x03, 0xFF}),
      wire_case("ChangeWeapon", PacketChangeWeapon{3, 2}, {0x1E, 0x03, 0x02}),
      wire_case("Handshake", PacketHandshake{{0xDE, 0xAD, 0x00, 0x01}}, {0x1F, 0xDE, 0xAD, 0x00, 0x01}),
      wire_case("MapCached", PacketMapCached{1}, {0x1F, 0x01}),
      wire_case("HandshakeReply", PacketHandshakeReply{{0xDE, 0xAD, 0x00, 0x01}}, {0x20, 0xDE, 0xAD, 0x00, 0x01}),
      wire_case("VersionRequest", PacketVersionRequest{}, {0x21}),
      wire_case("VersionReply", PacketVersionReply{'C', 0, 1, 5, "Cobalite (Linux) abc1234"},
                cat({{0x22, 0x43, 0x00, 0x01, 0x05}, text("Cobalite (Linux) abc1234")})),
      wire_case("Extensions", PacketExtensions{{{0x00, 1}, {0xC0, 1}, {0xC1, 1}, {0xC2, 1}}},
                {0x3C, 0x04, 0x00, 0x01, 0xC0, 0x01, 0xC1, 0x01, 0xC2, 0x01}),
      wire_case("PlayerProperties", PacketPlayerProperties{0, 3, 100, 50, 3, 10, 50, -7},
                {0x40, 0x00, 0x03, 0x64, 0x32, 0x03, 0x0A, 0x32, 0xF9, 0xFF, 0xFF, 0xFF}),
  };
}

// Decoding is compared as a record and encoding as bytes, so a failure tells which of the two
// directions departs from the table.
TEST(WireBytes, EveryLayoutDecodesFromAndEncodesToItsHandWrittenBytes) {
  for (const WireCase& c : all_cases()) {
    SCOPED_TRACE(c.name);
    // Must stop the test here, because subspan(1) on an empty span is undefined behaviour.
    ASSERT_FALSE(c.wire.empty());
    // Drops the id byte, since packet_decode expects the payload alone.
    EXPECT_TRUE(c.decodes_to_record(std::span(c.wire).subspan(1)));
    EXPECT_EQ(c.frame(), c.wire);
  }
}

// The lengths the wire format gives, checked on the hand-written bytes themselves.
TEST(WireBytes, HandWrittenPayloadsHaveTheTableLengths) {
  // Sums are written as fixed part plus the rest: PlayerInfo is 11 + 6 for "Deuce" and its NUL,
  // PlayerSpawn 15 + 4 for "Name" without one, territory control 31 + 209 for the count and 16
  // slots of 13. Payloads that are free-form bytes (MapChunk, ShortPlayerData, the handshakes) or
  // empty (Restock, VersionRequest) have no row.
  const std::pair<const char*, size_t> lengths[] = {
      {"Position", 12},   {"Orientation", 12}, {"PlayerMotionByPosition", 48}, {"PlayerMotionWithIds", 25},
      {"Keys", 2},        {"WeaponKeys", 2},   {"Hit", 2},
      {"Health", 14},     {"Grenade", 29},     {"Tool", 2},
      {"BlockColor", 4},  {"PlayerInfo", 11 + 6}, {"ObjectMove", 14},
      {"PlayerSpawn", 15 + 4}, {"BlockEdit", 14}, {"BlockLine", 25},
      {"StateDataCaptureTheIntel", 31 + 52}, {"StateDataTerritoryControl", 31 + 209},
      {"Kill", 4},        {"Chat", 2 + 7},     {"MapStartShort", 4},
      {"MapStartLong", 8 + 8}, {"PlayerLeft", 1}, {"TerritoryCaptured", 3},
      {"CaptureProgress", 7}, {"IntelCaptured", 2}, {"IntelTaken", 1},
      {"IntelDropped", 13}, {"FogColor", 4},  {"Reload", 3},
      {"ChangeTeam", 2},  {"ChangeWeapon", 2}, {"MapCached", 1},
      {"VersionReply", 4 + 24}, {"Extensions", 9}, {"PlayerProperties", 11},
  };
  // Kept in one variable because the search below needs begin and end of the same vector, and each
  // call of all_cases returns a new one.
  const std::vector<WireCase> cases = all_cases();
  for (const auto& entry : lengths) {
    const std::string& name = entry.first;
    SCOPED_TRACE(name);
    // Rows are matched by name, so renaming a case in all_cases means renaming it in the table
    // above as well.
    auto it = std::find_if(cases.begin(), cases.end(), [&](const WireCase& c) { return c.name == name; });
    // Ends the test before the end iterator could be dereferenced, so a name without a case also
    // leaves the later rows unchecked.
    ASSERT_NE(it, cases.end());
    // Takes off the id byte, which the table's lengths do not count: Keys is written as 3 bytes
    // and listed as 2.
    EXPECT_EQ(it->wire.size() - 1, entry.second);
  }
}

}  // namespace
