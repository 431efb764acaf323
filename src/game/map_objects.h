// The game mode's map objects as the world pass draws them: the intel and bases of capture the flag, the territories of territorial control.
#pragma once

struct world_scene;

// Adds the map objects of the current game mode to `scene`, each lit by the sun at its cell.
void map_objects_scene(world_scene& scene);
