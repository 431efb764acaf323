// The frames of the world pass in the shared OpenGL context: the state a test of the program's
// real frame composition starts from, and what ends it.
#pragma once

#include <glm/vec3.hpp>

struct hud;

// The GL state the program starts with in an 800 × 600 view, default settings, `h` the active
// HUD, no map loading, the fog (0.5, 0.6, 0.7), the chunks started and the program's lifecycle list
// in use. The map's and the players' state is the test's (a fresh map comes before this).
void world_frames_start(hud& h);

// The chunk workers stopped, every chunk's mesh released, default settings again.
void world_frames_end();

// Loads the game folder's models (the loader reads them from the working folder, so it runs in
// the game folder).
void world_frames_load_models();

// A scene drawn on its own, outside the frame loop: the GL state the program starts with, a 70°
// perspective of the 800 × 600 view reaching 192 blocks from `eye` looking along −z, and the sun's
// light from (0, −1, 1).
void world_frames_look_from(glm::vec3 eye);
