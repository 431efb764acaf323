// Feeds arbitrary packets through the client's real handler table into a live game: each input
// starts from the state data, a spawned local player and three remote players, is a sequence
// of packets (each a little-endian 16-bit length followed by that many bytes, id byte first, so
// one input can hold a whole map transfer); after each of the first ones the player the packet
// names moves a tick (and the grenades fly one), and the input ends with a few whole physics
// ticks and camera and effect steps. A non-finite number in the player table or the camera is a
// finding.
//
// A whole tick walks all 256 player slots, which under the fuzzer's instrumentation costs far
// more than the packets themselves: between packets only the named player moves, and the moves
// are bounded so that an input of a thousand tiny packets runs as fast as one of forty. The game
// every input starts from is built once and copied back (the session records are plain values),
// since delivering its packets again would cost as much as a short input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"
#include "game/block_damage.h"
#include "game/camera.h"
#include "game/collapse.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/game_hooks.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"

// The target's own check is left out of the coverage feedback (it walks every player slot), and
// its reads of the player table, a fixed array, out of the address checks.
#if defined(__clang__)
#define FUZZ_CHECK_UNTRACED __attribute__((no_sanitize("coverage")))
#define FUZZ_CHECK_UNCHECKED __attribute__((no_sanitize("coverage", "address")))
#else
#define FUZZ_CHECK_UNTRACED
#define FUZZ_CHECK_UNCHECKED
#endif

namespace {

template <typename P>
void deliver(const P& p) {
  const std::vector<uint8_t> bytes = packet_frame(p);
  network_dispatch(bytes.data(), bytes.size());
}

// The game every input starts from.
void build_game() {
  player_start();
  session_wipe_connection();
  PacketStateData state;
  state.player = 0;
  state.team_name = {"Blue", "Green"};
  state.mode = GAME_MODE_CTF;
  deliver(state);
  deliver(PacketPlayerSpawn{0, 0, 0, {100.5f, 100.5f, 40.0f}, "Local"});
  deliver(PacketPlayerInfo{1, 0, 1, 2, 0, {1, 2, 3}, "Ann"});
  deliver(PacketPlayerSpawn{2, 2, 1, {110.5f, 100.5f, 40.0f}, "Ben"});
  deliver(PacketPlayerInfo{3, -1, 0, 0, 0, {1, 2, 3}, "Cy"});
  session_map.players[1].keys = PLAYER_KEY_FORWARD;
  session_map.players[2].keys = PLAYER_KEY_FORWARD | PLAYER_KEY_JUMP;
}

struct start_records {
  session_map_record map;
  session_connection_record connection;
};

// Puts the game of build_game back, with no effects, debris or block damage left from the last
// input, and none of its collapse searches: the target runs no collapse worker, so what an input
// queued would pile up from input to input.
void start_game(const start_records& start) {
  session_map = start.map;
  session_connection = start.connection;
  effects_clear();
  debris_clear();
  block_damage_clear();
  collapse_clear();
}

// One tick of the player a packet names (player packets carry the id after the packet id), and
// of the grenades in flight.
FUZZ_CHECK_UNTRACED void tick_named(const uint8_t* packet, size_t length, float now) {
  if (length >= 2 && session_map.players[packet[1]].present) {
    if (session_map.players[packet[1]].alive)
      physics_move_player(packet[1], now);
    else
      physics_move_body(packet[1]);
  }
  if (game_hooks.physics_grenade_step && session_effects.grenades.count() != 0) game_hooks.physics_grenade_step(now);
}

FUZZ_CHECK_UNCHECKED bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

FUZZ_CHECK_UNCHECKED void check_finite() {
  for (const player& p : session_map.players)
    if (!finite(p.position) || !finite(p.velocity) || !finite(p.orientation) || !finite(p.eye_position) ||
        !finite(p.orientation_smooth))
      std::abort();
  if (!finite(session_map.camera.position) || !std::isfinite(session_map.camera.yaw) || !std::isfinite(session_map.camera.pitch)) std::abort();
}

// Moves between the packets (one after each of the first ones) and whole ticks after the last
// one: enough for a value a packet left behind to pass through the movement, the camera and the
// effects.
constexpr int moves_between_packets = 40;
constexpr int ticks_at_end = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const start_records start = [] {
    log_level = LOG_LEVEL_FATAL;
    map_cache_dir = "/nonexistent/cobalite-fuzz-cache";
    map_init();
    if (!network_init()) std::abort();
    gamestate_init();
    effects_init();
    build_game();
    map_download_abort();
    return start_records{session_map, session_connection};
  }();
  start_game(start);
  size_t pos = 0;
  float now = 1.0f;
  for (int packet = 0; size - pos >= 2; ++packet) {
    size_t length = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
    pos += 2;
    if (length > size - pos) length = size - pos;
    network_dispatch(data + pos, length);
    if (packet < moves_between_packets) {
      tick_named(data + pos, length, now);
      now += 1.0f / 60.0f;
    }
    pos += length;
  }
  for (int i = 0; i < ticks_at_end; i++, now += 1.0f / 60.0f) {
    physics_tick_at(now);
    physics_smooth_orientations(1.0f / 60.0f);
    camera_update_at(1.0f / 60.0f, now);
    effects_update(1.0f / 60.0f);
  }
  check_finite();
  map_download_abort();
  return 0;
}
