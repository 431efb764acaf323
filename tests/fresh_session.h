// A test's fresh start on a new map or a new connection, made by the program's own wipes (the
// game's and the HUD's parts of the lifecycle list), so a test sets only the values it needs after
// it and nothing of an earlier test remains.
#pragma once

#include "base/lifecycle.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/hud.h"
#include "net/network.h"

// The components whose state a test's fresh start wipes.
inline const lifecycle_component* const fresh_components[] = {&session_component, &hud_component};

// A map as its start leaves it: the map records (players, local stats, objectives, cameras, the
// local weapon, the last-sent copies, effects, debris and block damage, what lies under the
// crosshair) wiped; the players' start-up done as the program does it (where a player's sounds
// play).
inline void fresh_map() {
  player_start();
  for (const lifecycle_component* c : fresh_components) c->map_start();
}

// A connection as its end leaves it: the game's and the HUD's disconnect (chat, kill feed,
// notice, selection, chat line and quit prompt, and the map's records with them), and the
// network's connection record (flags, statistics, kick reason). For a test with no live
// connection: a live one ends through network_disconnect, which runs the same wipes.
inline void fresh_connection() {
  player_start();
  for (const lifecycle_component* c : fresh_components) c->disconnect();
  network_session = {};
}
