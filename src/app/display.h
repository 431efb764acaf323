// One frame's composition: uploads, projection and view, fog, the world pass, the HUD's 3D and 2D slots, in their fixed order.
#pragma once

// 1 while the world pass is being drawn (models fade into the fog only then).
extern int world_pass_active;
// Nearest player body part under the view ray, found by the player pass (part −1: none).
extern int crosshair_player;
extern int crosshair_part;
extern float crosshair_distance;

// Draws one frame into the back buffer; main thread, once per frame.
void main_display();
