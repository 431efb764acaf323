// The world's colour texture: one texel per block of the map holding its sun-shaded colour, filled chunk by chunk as chunk meshes go up, read by the world's colour program.
#pragma once

#include "render/chunk_mesh.h"

// Replaces the texels of the chunk whose corner is map (x0, y0) with `colours`; makes the
// texture on first use. Main thread, context current.
void world_colours_upload(int x0, int y0, const chunk_colours& colours);
// Binds the texture to texture unit `unit` (its 3D target) for the draws that read it, and
// unbinds it there again.
void world_colours_bind(int unit);
void world_colours_unbind(int unit);
// Bytes the texture holds on the GPU (0 before its first upload).
unsigned long world_colours_bytes();
// Deletes the texture (a later upload makes it again).
void world_colours_release();
