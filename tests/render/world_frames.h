// The frames of the world pass in the shared OpenGL context: the state a test of the program's
// real frame composition starts from, and what ends it.
#pragma once

struct hud;

// The GL state the program starts with in an 800 × 600 view, default settings, `h` the active
// HUD, no map loading, the fog (0.5, 0.6, 0.7), the chunks started and the program's lifecycle list
// in use. The map's and the players' state is the test's (a fresh map comes before this).
void world_frames_start(hud& h);

// The chunk workers stopped, every chunk's mesh released, default settings again.
void world_frames_end();
