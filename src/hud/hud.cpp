/*
 * Defines the screen owners, the active one and the HUD's shared records, and ties them to the
 * program's life. Only the in-game view has its slots filled here; the other four start empty.
 * hud_change moves the active pointer before the new screen's init runs.
 */
#include "hud/hud.h"

#include <GLFW/glfw3.h>

#include "config/controls.h"
#include "hud/ingame.h"
#include "hud/ui.h"

hud hud_ingame{.init = ingame_init,
               .render_3d = ingame_render_3d,
               .render_2d = ingame_render_2d,
               .keyboard = ingame_keyboard,
               .mouse_motion = ingame_mouse_motion,
               .mouse_click = ingame_mouse_click,
               .scroll = ingame_scroll,
               .update = ingame_update,
               .tick = ingame_tick,
               .render_world = 1};
hud hud_serverlist{};
hud hud_settings{};
hud hud_controls{};
hud hud_demos{};

hud* hud_active = nullptr;

hud_connection_record hud_connection;
hud_map_record hud_map;
hud_hook_table hud_hooks{.window = glfwGetCurrentContext};

namespace {

void hud_wipe_map() { hud_map = {}; }

void hud_wipe_connection() {
  hud_map = {};
  hud_connection = {};
}

}  // namespace

const lifecycle_component hud_component{
    .name = "hud",
    .start = ingame_prepare_fonts,
    .map_start = hud_wipe_map,
    .state_ready = ingame_on_state_ready,
    .disconnect = hud_wipe_connection,
};

// The next screen must not be null, as its fields are read at once; its UI context and init may
// be.
void hud_change(hud* next) {
  controls_clear_toggles();
  hud_active = next;
  if (next->ui_context) ui_reset(next->ui_context);
  if (next->init) next->init();
}
