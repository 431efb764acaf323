// One frame's composition: uploads, projection and view, fog, the world pass, the HUD's 3D and 2D slots, in their fixed order.
#pragma once

// 1 while the world pass is being drawn (models fade into the fog only then).
extern int world_pass_active;
// hud_map.crosshair_player, crosshair_part and crosshair_distance, which the player pass fills, are the in-game HUD's.
#include "hud/hud.h"

// Draws one frame into the back buffer; main thread, once per frame.
void display_frame();
