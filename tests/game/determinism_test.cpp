// Physics is deterministic: the same start and inputs give bit-identical positions in two runs,
// and the same bits in every build (the figure below is what every build must reproduce; the
// normal and the sanitizer build are both run against it).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fresh_session.h"
#include "game/camera.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"

namespace {

// Terraces, a wall and a pool on the fixture map; 32 players with their own keys and views.
void scene() {
  map_init();
  for (int y = 80; y < 180; y++)
    for (int x = 80; x < 180; x++) {
      const int depth = (x / 16 + y / 16) % 3 == 0 ? 61 : 62;  // one-block terraces
      if ((x - 130) * (x - 130) + (y - 130) * (y - 130) < 100) continue;  // a pool down to the bottom layer
      for (int z = depth; z < 63; z++) map_global_set(x, y, z, 0x808080);
    }
  for (int y = 100; y < 110; y++)
    for (int z = 56; z < 62; z++) map_global_set(150, y, z, 0x808080);
  fresh_map();
  for (int i = 0; i < 32; i++) {
    player& p = session_map.players[size_t(i)];
    p.present = 1;
    p.alive = i % 11 != 10;  // a few bodies fall
    const float angle = float(i) * 0.7f;
    p.position = {90.5f + float(i % 8) * 9.0f, 4.0f + float(i % 3), 90.5f + float(i / 8) * 11.0f};
    p.orientation = glm::normalize(glm::vec3(std::cos(angle), -0.2f + 0.05f * float(i % 5), std::sin(angle)));
    p.velocity = {0.01f * float(i % 4), 0.0f, -0.01f * float(i % 3)};
  }
}

uint8_t keys_for(int player, int tick) {
  const uint8_t patterns[] = {PLAYER_KEY_FORWARD, PLAYER_KEY_FORWARD | PLAYER_KEY_SPRINT, PLAYER_KEY_FORWARD | PLAYER_KEY_LEFT,
                              PLAYER_KEY_BACK | PLAYER_KEY_RIGHT, PLAYER_KEY_FORWARD | PLAYER_KEY_CROUCH,
                              PLAYER_KEY_FORWARD | PLAYER_KEY_SNEAK, 0};
  return patterns[size_t((player + tick / 90) % 7)];
}

// FNV-1a over the bits of every position and velocity after `ticks` ticks.
uint64_t run(int ticks) {
  scene();
  for (int t = 0; t < ticks; t++) {
    for (int i = 0; i < 32; i++) {
      session_map.players[size_t(i)].keys = keys_for(i, t);
      if (t % 50 == i) session_map.players[size_t(i)].jump_request = 1;
    }
    physics_tick_at(1.0f + float(t) / 60.0f);
  }
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < 32; i++)
    for (const glm::vec3* v : {&session_map.players[size_t(i)].position, &session_map.players[size_t(i)].velocity})
      for (int a = 0; a < 3; a++) {
        h ^= std::bit_cast<uint32_t>((*v)[a]);
        h *= 1099511628211ull;
      }
  return h;
}

TEST(Determinism, SameInputsGiveBitIdenticalPositions) {
  const uint64_t first = run(600), second = run(600);
  EXPECT_EQ(first, second);
  for (int i = 0; i < 32; i++) EXPECT_TRUE(std::isfinite(session_map.players[size_t(i)].position.x));
}

TEST(Determinism, EveryBuildReproducesTheSameBits) {
  EXPECT_EQ(run(600), 1872884824003442021ull) << "the figure every build must give";
}

}  // namespace
