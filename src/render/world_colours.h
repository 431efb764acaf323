// The world's colour textures: one texel per block of the map holding its sun-shaded colour, in one 3D texture per 64 × 64-column region, filled chunk by chunk as chunk meshes go up, read by the world's colour program.
#pragma once

#include "render/chunk_mesh.h"

// Columns per side of a region (a texture of region × region × 64 texels, 1 MiB; one texture for
// the whole map would take 50 ms to make on llvmpipe, a region's takes under one).
inline constexpr int world_colours_region = 64;

// The number of the region holding map column (x, y), wrapped into the map.
int world_colours_region_of(int x, int y);
// Replaces the texels of the chunk whose corner is map (x0, y0) with `colours`; makes its
// region's texture on first use. Main thread, context current.
void world_colours_upload(int x0, int y0, const chunk_colours& colours);
// Binds the texture of the region holding map column (x, y) to texture unit `unit` (its 3D
// target) for the draws that read it; unbind leaves the unit without one.
void world_colours_bind(int unit, int x, int y);
void world_colours_unbind(int unit);
// Bytes the textures made so far hold on the GPU.
unsigned long world_colours_bytes();
// Deletes the textures (later uploads make them again).
void world_colours_release();
