// The world's GLSL programs: chunk meshes drawn with the texture fog worked out per pixel from the fog's eye planes instead of read from the fog texture, and exposure-merged chunk meshes coloured per pixel from the world's colour textures.
#pragma once

// Binds the program for the chunk meshes drawn next, while the texture fog is on: the vertex
// colours and positions of the fixed pipeline (positions exactly as it transforms them, so
// later draws at equal depth still meet them), the fog's radial gradient computed where the
// texture would have been read. False, with nothing bound, when the driver has no GLSL or the
// program would not build; the fixed pipeline then draws as before.
bool world_program_begin();
// Unbinds the program (only after a world_program_begin that returned true).
void world_program_end();

// Whether the colour program builds on this driver (GLSL and 3D textures); decided, with the
// context current, on the first call. Without it chunks are never meshed for it.
bool world_program_colours_ready();
// Binds the colour program for the exposure-merged chunk meshes drawn next (see
// chunk_mesh_exposed), reading the world's colour textures: each pixel's block is found half a block
// behind its face, its colour lit by the face's direction as the meshers light it, and the texture
// fog worked out as world_program_begin does it (world_program_use 1) or read from the fog texture
// as the fixed pipeline reads it (0), when that fog is on. False when the program is not ready.
bool world_program_colours_begin();
// Binds the colours of the chunk whose corner is map (x0, y0) for the draws that follow (after a
// world_program_colours_begin that returned true).
void world_program_colours_for(int x0, int y0);
// Unbinds the colour program and the colour textures (only after a begin that returned true).
void world_program_colours_end();
