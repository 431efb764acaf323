#include "game/session.h"

#include "game/block_damage.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/sends.h"
#include "game/weapons.h"

session_map_record session_map;
session_effects_record session_effects;
session_connection_record session_connection;

void session_wipe_effects() {
  debris_clear();
  session_effects = {};
}

void session_wipe_map() {
  session_map = {};
  session_wipe_effects();
}

void session_wipe_connection() {
  session_wipe_map();
  session_connection = {};
}

namespace {

// A new map installed outside a connection's map start (a replay starting over, a test) still
// starts without the last map's effects, debris and block damage.
void session_map_loaded() { session_wipe_effects(); }

}  // namespace

const lifecycle_component session_component{
    .name = "game session",
    .start = gamestate_init,
    .map_start = session_wipe_map,
    .map_loaded = session_map_loaded,
    .disconnect = session_wipe_connection,
};
