#include "hud/hud.h"

#include "config/controls.h"
#include "hud/ui.h"

hud hud_ingame{.render_world = 1};
hud hud_serverlist{};
hud hud_settings{};
hud hud_controls{};

hud* hud_active = nullptr;

void hud_change(hud* next) {
  controls_clear_toggles();
  hud_active = next;
  if (next->ui_context) ui_reset(next->ui_context);
  if (next->init) next->init();
}
