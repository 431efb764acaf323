// The stand-in server's side of a fight, driven by two test clients on loopback: damage by weapon
// and body part, hits it refuses, a grenade that kills, the restock at the team base.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "net/packet.h"
#include "server.h"
#include "test_client.h"

namespace {

// Checks how the server judges hits, grenades, restocking and bot fire by sending it raw packets
// and reading what it sends back. Each fight test starts its own server on a flat map, joins one
// or two clients, moves them with position packets and then acts. A refusal has no reply, so it is
// tested by waiting a short time and receiving no health packet. Clients use separate connections,
// so positions are given time to arrive before a hit that depends on them. The map here is one
// 8-byte column repeated 512 x 512 times, 2097152 bytes in all.
std::vector<uint8_t> flat_map() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 512 * 512; i++) {
    const uint8_t column[8] = {0, 40, 40, 0, 0x40, 0x80, 0x40, 0x7F};
    bytes.insert(bytes.end(), column, column + 8);
  }
  return bytes;
}

class ServerFight : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions o;
    o.bind_address = "127.0.0.1";
    // Port 0 lets the system choose a free port; join() reads the real one from server.port().
    o.port = 0;
    o.map_bytes = flat_map();
    // Longer than the waits in these tests, so a killed player is still dead when the later checks
    // run.
    o.respawn_seconds = 30;
    ASSERT_TRUE(server.open(o));
    server.start();
  }
  void TearDown() override { server.stop(); }

  // Joins `c` on `team` with `weapon`; its spawn.
  std::optional<PacketPlayerSpawn> join(TestClient& c, int8_t team, uint8_t weapon) {
    return c.join(server.port(), team, weapon, team ? "Green" : "Blue");
  }

  // The next health packet `c` receives within `seconds`, or none.
  static std::optional<PacketHealth> health(TestClient& c, double seconds = 1.0) {
    return decode_as<PacketHealth>(c.until(PACKET_HEALTH, seconds));
  }

  GameServer server;
};

TEST(ServerDamage, TableByWeaponAndBodyPart) {
  struct row {
    uint8_t weapon, part;
    int damage;
  };
  // The last two rows lie outside the table, weapon 3 and part 5, and must give 0. Part 4 gives 80
  // with both weapons tried here.
  for (const row& r : {row{0, 0, 49}, row{0, 1, 100}, row{0, 2, 33}, row{0, 3, 33}, row{1, 0, 29}, row{1, 1, 75},
                       row{1, 2, 18}, row{1, 3, 18}, row{2, 0, 27}, row{2, 1, 37}, row{2, 2, 16}, row{2, 3, 16},
                       row{0, 4, 80}, row{2, 4, 80}, row{3, 0, 0}, row{0, 5, 0}})
    EXPECT_EQ(server_hit_damage(r.weapon, r.part), r.damage) << int(r.weapon) << " " << int(r.part);
  EXPECT_EQ(server_grenade_damage(0.5f), 100);
  EXPECT_GT(server_grenade_damage(4.0f), server_grenade_damage(8.0f));
  EXPECT_EQ(server_grenade_damage(16.0f), 0);
}

TEST_F(ServerFight, HitsTakeTheirDamageAndWrongOnesAreRefused) {
  TestClient blue, green;
  const auto a = join(blue, 0, 1);  // SMG
  ASSERT_TRUE(a);
  const auto b = join(green, 1, 0);
  ASSERT_TRUE(b);
  blue.send(PacketPosition{{100.5f, 256.5f, 37.74f}});
  green.send(PacketPosition{{103.5f, 256.5f, 37.74f}});
  // Packets from two connections have no common order, so without this pause blue's hit could be
  // judged before green's move.
  blue.drain(0.2);

  blue.send(PacketHit{b->player, 0});  // torso with the SMG
  std::optional<PacketHealth> h = health(green);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->health, 100 - 29);
  EXPECT_EQ(h->kind, 1);

  // Each of these three breaks one rule, and one wait covers them all: any of them that was
  // accepted against green would bring it a health packet.
  blue.send(PacketHit{b->player, 4});  // melee, but the SMG is in hand
  blue.send(PacketHit{a->player, 1});  // itself
  blue.send(PacketHit{77, 1});         // nobody
  EXPECT_FALSE(health(green, 0.5)) << "refused";

  blue.send(PacketTool{a->player, 0});  // the spade
  blue.send(PacketHit{b->player, 4});
  h = health(green);
  ASSERT_TRUE(h);
  // Health stops at 0 instead of going down to -9.
  EXPECT_EQ(h->health, 0) << "71 - 80";
  const std::optional<PacketKill> kill = decode_as<PacketKill>(green.until(PACKET_KILL, 2));
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->kind, 2) << "melee";
  blue.send(PacketHit{b->player, 4});
  EXPECT_FALSE(health(green, 0.5)) << "the dead take no hits";
}

TEST_F(ServerFight, MeleeBeyondReachIsRefused) {
  TestClient blue, green;
  ASSERT_TRUE(join(blue, 0, 0));
  const auto b = join(green, 1, 0);
  ASSERT_TRUE(b);
  blue.send(PacketPosition{{100.5f, 256.5f, 37.74f}});
  green.send(PacketPosition{{110.5f, 256.5f, 37.74f}});
  // With tool 0 selected, as for the melee hit accepted at 3 blocks in the test above, the gap of
  // 10 blocks is what is left to refuse.
  blue.send(PacketTool{0, 0});
  blue.drain(0.2);
  blue.send(PacketHit{b->player, 4});
  EXPECT_FALSE(health(green, 0.5));
}

TEST_F(ServerFight, GrenadeAtTheFeetOfAnEnemyKillsIt) {
  TestClient blue, green;
  const auto a = join(blue, 0, 0);
  ASSERT_TRUE(a);
  const auto b = join(green, 1, 0);
  ASSERT_TRUE(b);
  blue.send(PacketPosition{{100.5f, 256.5f, 37.74f}});
  green.send(PacketPosition{{103.0f, 256.5f, 37.74f}});
  blue.drain(0.2);
  // The second throw starts 9.5 blocks from the thrower (110 - 100.5), the third 2.5 blocks. The
  // fuse of the relayed packet, 0.2, shows that the 5 second throw was not the one passed on.
  blue.send(PacketGrenade{a->player, 5.0f, {103.0f, 256.5f, 37.74f}, {0, 0, 0}});  // fuse too long
  blue.send(PacketGrenade{a->player, 0.2f, {110.0f, 256.5f, 37.74f}, {0, 0, 0}});  // out of the hand's reach
  blue.send(PacketGrenade{a->player, 0.2f, {103.0f, 256.5f, 37.74f}, {0, 0, 0}});  // at the enemy's feet
  const std::optional<PacketGrenade> relayed = decode_as<PacketGrenade>(green.until(PACKET_GRENADE, 2));
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->player, a->player);
  EXPECT_FLOAT_EQ(relayed->fuse, 0.2f);
  const std::optional<PacketKill> kill = decode_as<PacketKill>(green.until(PACKET_KILL, 3));
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->victim, b->player);
  EXPECT_EQ(kill->killer, a->player);
  EXPECT_EQ(kill->kind, 3);
  const std::optional<PacketHealth> own = health(blue);
  ASSERT_TRUE(own) << "the thrower 2.5 blocks away is hurt but lives";
  EXPECT_GT(own->health, 0);
  EXPECT_LT(own->health, 100);
}

TEST_F(ServerFight, TheTeamBaseRestocks) {
  TestClient blue;
  ASSERT_TRUE(join(blue, 0, 0));
  blue.send(PacketPosition{{96.5f, 256.5f, 37.74f}});  // the first team's base
  EXPECT_TRUE(blue.until(PACKET_RESTOCK, 3));
  // Takes in what is still on its way from the first restock, so the next wait sees only a new
  // one.
  blue.drain(0.3);
  EXPECT_FALSE(blue.until(PACKET_RESTOCK, 0.5)) << "not again at once";
}

}  // namespace

namespace {

TEST(ServerBots, ShootTheNearestEnemyInSight) {
  GameServer server;
  ServerOptions o;
  o.bind_address = "127.0.0.1";
  o.port = 0;
  o.map_bytes = flat_map();
  o.bots = 1;  // Bot1 on the first team, in the last slot
  o.bot_shot_interval = 0.1;
  ASSERT_TRUE(server.open(o));
  server.start();
  TestClient c;
  ASSERT_TRUE(c.connect(server.port(), 3));
  std::optional<PacketMapStart> start = decode_as<PacketMapStart>(c.until(PACKET_MAP_START, 5));
  ASSERT_TRUE(start);
  // In the long form the server is answered with 0 before the download begins; in the short form
  // nothing is sent.
  if (start->long_form) c.send(PacketMapCached{0});
  std::vector<uint8_t> compressed;
  PacketStateData state;
  ASSERT_TRUE(c.download(compressed, state, 20));
  PacketPlayerInfo info;
  info.team = 1;
  info.tool = 2;
  info.name = "Target";
  c.send(info);
  ASSERT_TRUE(c.until(PACKET_PLAYER_SPAWN, 5));
  // Find the bot in the motion broadcasts and stand 10 blocks from it.
  std::optional<WireVec> bot;
  // Motion packets may arrive before the bot is listed, so up to 20 are looked at, each waited for
  // up to one second. Slot 31 is the last slot, where the bot sits.
  for (int tries = 0; tries < 20 && !bot; ++tries) {
    const std::optional<PacketPlayerMotion> m = decode_as<PacketPlayerMotion>(c.until(PACKET_PLAYER_MOTION, 1));
    if (!m) continue;
    for (const PlayerMotionEntry& e : m->entries)
      if (e.player == 31) bot = e.pos;
  }
  ASSERT_TRUE(bot);
  c.send(PacketPosition{{bot->x + 10.0f, bot->y, bot->z}});
  EXPECT_TRUE(c.until(PACKET_WEAPON_KEYS, 3)) << "the bot pulls the trigger";
  const std::optional<PacketHealth> h = decode_as<PacketHealth>(c.until(PACKET_HEALTH, 5));
  ASSERT_TRUE(h) << "and hits now and then";
  // 49 is the table's damage for weapon 0 on part 0.
  EXPECT_EQ(h->health, 100 - 49);
  server.stop();
}

}  // namespace
