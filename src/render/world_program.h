// The world's GLSL program: chunk meshes drawn with the texture fog worked out per pixel from the fog's eye planes instead of read from the fog texture.
#pragma once

// Binds the program for the chunk meshes drawn next, while the texture fog is on: the vertex
// colours and positions of the fixed pipeline (positions exactly as it transforms them, so
// later draws at equal depth still meet them), the fog's radial gradient computed where the
// texture would have been read. False, with nothing bound, when the driver has no GLSL or the
// program would not build; the fixed pipeline then draws as before.
bool world_program_begin();
// Unbinds the program (only after a world_program_begin that returned true).
void world_program_end();
