// A shotgun reload against the packets a real server sent back, one reload packet per shell:
// the reload goes on, with a shell sound each, until the clip is full or the server stops.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "fixtures.h"
#include "fresh_session.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "game/weapons.h"
#include "map/map.h"
#include "net/network.h"
#include "null_sound.h"
#include "sound/sound.h"

namespace fs = std::filesystem;

namespace {

const fs::path session = fs::path(COBALITE_FIXTURES_DIR) / "packets" / "shotgun_reload";

struct arrival {
  float seconds;  // after the reload packet was sent
  std::vector<uint8_t> bytes;
};

// The packets the shotgun player received, in order, with their times.
std::vector<arrival> read_session() {
  std::vector<arrival> out;
  std::ifstream index(session / "index.tsv");
  std::string line;
  std::getline(index, line);  // header
  while (std::getline(index, line)) {
    std::istringstream row(line);
    std::string seq, seconds, id, length, file;
    row >> seq >> seconds >> id >> length >> file;
    std::ifstream in(session / file, std::ios::binary);
    out.push_back({std::stof(seconds), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
  }
  return out;
}

float reload_now = 0.0f;
float reload_clock() { return reload_now; }

// Voices started with `s` (finished ones stay listed while nothing updates the sound).
int voices_of(const sound& s) {
  int n = 0;
  sound_voices.for_each([&](const sound_voice& v) {
    ALint buffer = 0;
    alGetSourcei(v.source, AL_BUFFER, &buffer);
    n += ALuint(buffer) == s.buffer;
  });
  return n;
}

class ShellReload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { null_sound_open("reload"); }
  static void TearDownTestSuite() { sound_shutdown(); }

  void SetUp() override {
    if (!fs::exists(session / "index.tsv")) FIXTURE_MISSING() << "no captured reload in " << session;
    if (map.width == 0) map_init();
    network_init();
    gamestate_init();
    weapons_init();
    game_clock_source(reload_clock);
    fresh_map();
    session_map.local_player_id = 3;
    shell_sounds_before = voices_of(sounds.shotgunreload);
    cock_sounds_before = voices_of(sounds.cock);
  }
  void TearDown() override {
    fresh_map();
    game_clock_source(nullptr);  // the window clock again
  }

  // Voices started since SetUp.
  int shell_sounds() const { return voices_of(sounds.shotgunreload) - shell_sounds_before; }
  int cock_sounds() const { return voices_of(sounds.cock) - cock_sounds_before; }
  int shell_sounds_before = 0, cock_sounds_before = 0;

  // "fxshoot" of the second team with the shotgun, three shells fired, facing +x.
  static player& shooter() {
    player& me = session_map.players[3];
    me.present = me.alive = 1;
    me.team = 1;
    me.weapon = WEAPON_SHOTGUN;
    me.tool = TOOL_WEAPON;
    me.position = me.eye_position = wire_to_world_point({240.5f, 255.5f, 59.6f});
    me.orientation = {1, 0, 0};
    session_map.local_stats.ammo_clip = 3;
    session_map.local_stats.ammo_reserve = 48;
    session_map.local_stats.reloading = 0;
    return me;
  }
};

struct reload_row {
  const char* name;
  int shells_sent;       // of the server's three reload packets, how many arrive
  uint8_t clip, reserve;  // at the end
  float ends_after;      // the reload is over by then (and not before the last shell)
  int shell_sounds;      // the reload's own sound at the start, then one per shell that leaves room for more
};

TEST_F(ShellReload, ReloadGoesOnWhileTheServerAddsShells) {
  const std::vector<arrival> all = read_session();
  ASSERT_EQ(all.size(), 83u);
  const reload_row rows[] = {
      {"every shell arrives: the clip fills", 3, 6, 45, 1.6f, 3},
      {"the server stops after two shells", 2, 5, 46, 2.6f, 3},
  };
  for (const reload_row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    player& me = shooter();
    std::vector<arrival> packets;
    int reloads = 0;
    for (const arrival& a : all)
      if (a.bytes.at(0) != PACKET_RELOAD || ++reloads <= row.shells_sent) packets.push_back(a);

    float final_shell = 0.0f;
    for (const arrival& a : packets)
      if (a.bytes[0] == PACKET_RELOAD) final_shell = a.seconds;
    size_t next = 0;
    bool started = false;
    for (int frame = 0; frame < 60 * 8; frame++) {
      reload_now = -3.0f + float(frame) / 60.0f;
      while (next < packets.size() && packets[next].seconds <= reload_now) {
        const std::vector<uint8_t>& b = packets[next].bytes;
        network_dispatch(b.data(), b.size());
        if (b[0] == PACKET_RELOAD) {
          EXPECT_EQ(session_map.local_stats.ammo_clip, b[2]) << "the server's count";
          EXPECT_EQ(session_map.local_stats.ammo_reserve, b[3]);
        }
        next++;
      }
      if (!started && reload_now >= 0.0f) {
        ASSERT_TRUE(weapon_reload());
        started = true;
      }
      weapon_local_step(reload_now);
      if (started && reload_now < final_shell) {
        EXPECT_EQ(session_map.local_stats.reloading, 1) << "at " << reload_now;
        EXPECT_EQ(me.weapon_lowered, 1) << "the weapon stays down while reloading, at " << reload_now;
      }
      if (reload_now >= row.ends_after) {
        EXPECT_EQ(session_map.local_stats.reloading, 0) << "at " << reload_now;
      }
      EXPECT_LE(session_map.local_stats.ammo_clip, 6);
    }
    EXPECT_EQ(next, packets.size());
    EXPECT_EQ(session_map.local_stats.reloading, 0);
    EXPECT_EQ(session_map.local_stats.ammo_clip, row.clip);
    EXPECT_EQ(session_map.local_stats.ammo_reserve, row.reserve);
    EXPECT_EQ(me.ammo_clip, row.clip);
    EXPECT_EQ(shell_sounds(), row.shell_sounds);
    EXPECT_EQ(cock_sounds(), 1) << "the weapon comes up once";
  }
}

// The stand-in server and others that send no shells: the client's own timer fills the clip.
TEST_F(ShellReload, WithoutTheServersShellsTheClientLoadsOneEveryHalfSecond) {
  player& me = shooter();
  reload_now = 10.0f;
  ASSERT_TRUE(weapon_reload());
  for (int frame = 1; frame <= 60 * 2; frame++) {
    reload_now = 10.0f + float(frame) / 60.0f;
    weapon_local_step(reload_now);
    if (reload_now < 11.45f) {
      EXPECT_EQ(session_map.local_stats.reloading, 1) << reload_now;
    }
  }
  EXPECT_EQ(session_map.local_stats.reloading, 0);
  EXPECT_EQ(session_map.local_stats.ammo_clip, 6);
  EXPECT_EQ(session_map.local_stats.ammo_reserve, 45);
  EXPECT_EQ(me.ammo_reserve, 45);
  EXPECT_EQ(shell_sounds(), 3);
  EXPECT_EQ(cock_sounds(), 1);
}

// A rifle's reload ends with the server's counts.
TEST_F(ShellReload, AWholeClipReloadEndsWithTheServersCounts) {
  player& me = shooter();
  me.weapon = WEAPON_RIFLE;
  session_map.local_stats.ammo_clip = 2;
  session_map.local_stats.ammo_reserve = 50;
  reload_now = 10.0f;
  ASSERT_TRUE(weapon_reload());
  const std::vector<uint8_t> answer = packet_frame(PacketReload{3, 10, 42});
  network_dispatch(answer.data(), answer.size());
  EXPECT_EQ(session_map.local_stats.reloading, 0);
  EXPECT_EQ(session_map.local_stats.ammo_clip, 10);
  EXPECT_EQ(session_map.local_stats.ammo_reserve, 42);
}

}  // namespace
