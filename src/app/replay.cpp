#include "app/replay.h"

#include <GLFW/glfw3.h>

#include <memory>

#include "base/lifecycle.h"
#include "base/log.h"
#include "game/gamestate.h"
#include "game/session.h"
#include "game/player.h"
#include "hud/ingame.h"
#include "map/map.h"
#include "net/demo.h"
#include "net/map_download.h"
#include "net/network.h"

namespace {

std::unique_ptr<demo_playback> replay;

constexpr double replay_jump_seconds = 10.0;

// The local player's own position and orientation sends move its figure; the server's
// packets go through the handler table as they did live.
void replay_apply_sent(const demo_record& record) {
  const std::span<const uint8_t> payload(record.bytes.data() + 1, record.bytes.size() - 1);
  player& local = player_local();
  if (record.bytes[0] == PACKET_POSITION) {
    PacketPosition p;
    if (packet_decode(payload, p) && player_vector_ok(wire_to_world_point(p.pos), 1e4f))
      local.position = local.eye_position = wire_to_world_point(p.pos);
  } else if (record.bytes[0] == PACKET_ORIENTATION) {
    PacketOrientation p;
    if (packet_decode(payload, p) && player_vector_ok(wire_to_world_dir(p.dir), 2.0f))
      local.orientation = wire_to_world_dir(p.dir);
  }
}

void replay_apply(const demo_record& record) {
  if (record.direction == demo_direction::received) {
    network_dispatch(record.bytes.data(), record.bytes.size());
    // A map is decoded off the main thread; the records after it belong to the new map.
    map_download_wait();
  } else {
    replay_apply_sent(record);
  }
}

// Back to the state of a fresh connection: no map, no players, no lines, no notice.
void replay_restart() {
  map_download_abort();
  session_wipe_connection();
  map_init();
  lifecycle_map_loaded();
}

}  // namespace

bool replay_start(const std::string& path) {
  std::string error;
  std::optional<demo_reader> reader = demo_open_file(path, &error);
  if (!reader) {
    log_error("Cannot replay '%s': %s", path.c_str(), error.c_str());
    return false;
  }
  const demo_header& h = reader->header();
  log_info("Replaying %s: %s, recorded %s from %s with protocol %u", path.c_str(), h.client_version.c_str(),
           h.date.c_str(), h.server.c_str(), h.protocol);
  replay = std::make_unique<demo_playback>(std::move(*reader), replay_apply, replay_restart);
  ingame_watching = true;
  return true;
}

bool replay_active() { return replay != nullptr; }

void replay_update(float dt) {
  if (replay) replay->advance(dt);
}

bool replay_key(int key, int action) {
  if (!replay) return false;
  const bool press = action == GLFW_PRESS;
  switch (key) {
    case GLFW_KEY_P:
      if (press) replay->set_paused(!replay->paused());
      return true;
    case GLFW_KEY_1:
    case GLFW_KEY_2:
    case GLFW_KEY_3:
    case GLFW_KEY_4:
      if (press) replay->set_speed(key == GLFW_KEY_1 ? 0.5 : double(1 << (key - GLFW_KEY_2)));
      return true;
    case GLFW_KEY_LEFT:
    case GLFW_KEY_RIGHT:
      if (press) replay->jump(key == GLFW_KEY_LEFT ? -replay_jump_seconds : replay_jump_seconds);
      return true;
    default:
      return false;
  }
}

void replay_stop() {
  replay.reset();
  ingame_watching = false;
}
