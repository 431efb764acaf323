#include "app/hooks.h"

#include <string>

#include "app/window.h"
#include "game/block_damage.h"
#include "game/collapse.h"
#include "game/debris.h"
#include "game/effects.h"
#include "game/gamestate.h"
#include "game/weapons.h"
#include "hud/hud.h"
#include "hud/menu.h"
#include "map/map.h"
#include "net/network.h"
#include "render/chunk.h"

namespace {

void hooks_on_disconnect(const std::string& reason) {
  hud_change(&hud_serverlist);
  notice_show(reason, color_red, 10);
}

}  // namespace

void hooks_register_map_change() {
  map_change_clear();
  map_change_add(chunk_rebuild_all);
  map_change_add(effects_clear);
  map_change_add(debris_clear);
  map_change_add(collapse_clear);
  map_change_add(block_damage_clear);
}

void hooks_register_network() { network_hooks.disconnected = hooks_on_disconnect; }

void hooks_register_screens() {
  menu_window_hooks.apply_settings = window_apply_settings;
  menu_window_hooks.set_title = window_set_title;
  menu_window_hooks.release_cursor = window_release_cursor;
  menu_window_hooks.key_name = window_key_name;
}
