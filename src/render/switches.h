// The renderer's switches: the ways of drawing the same picture, chosen from the driver at start-up and flipped by tests and benchmarks that compare them; the program's, main thread.
#pragma once

struct render_switch_table {
  // With greedy_meshing off: 1 (the default) meshes chunks with chunk_mesh_merged, 0 with the
  // plain chunk_mesh_blocks (one quad per face, the same picture). Smooth fog lights every
  // vertex, so while it is on chunks are meshed block by block.
  int chunk_merge_faces = 1;
  // 1 (the default): chunk meshes are ordered by face direction and a chunk's faces that point
  // away from the eye are not drawn (back-face culling would drop them anyway); 0 meshes in the
  // meshers' own order and draws every face.
  int chunk_face_culling = 1;
  // 1 (the default): where the merged mesher would mesh a chunk (merging on, no occlusion, no
  // smooth fog) and the driver runs the world's colour program, faces are merged by exposure
  // alone and coloured per pixel from the world's colour textures (chunk_mesh_exposed), which
  // draws the same picture with far fewer quads; 0 merges faces of equal final colour only, for
  // comparisons and drivers without it.
  int chunk_colour_per_pixel = 1;
  // 1 (the default): chunk_render_all leaves out the chunks that the solid ground of nearer
  // chunks hides from the eye (see horizon.h); 0 draws every visible chunk.
  int chunk_horizon_culling = 1;
  // 1 (the default): world_program_begin binds the program when it can; 0 makes it return
  // false, so the fixed pipeline draws the chunks, and has the colour program read the fog
  // texture as the fixed pipeline does.
  int world_program_use = 1;
  // Cube models are drawn from one merged mesh per model through the model program when the
  // driver has buffer objects (1, the default); 0 draws the voxel-by-voxel meshes of the fixed
  // pipeline, kept for old drivers and as the picture the merged meshes are compared with.
  int kv6_merged_models = 1;
  // Merged meshes of one model drawn in a frame share one instanced draw call where the driver
  // can (1, the default); 0 draws them one by one, as drivers without instancing do.
  int kv6_instanced_models = 1;
  // Merged meshes join faces whatever their colour and are coloured and lit per voxel in the
  // fragments where the driver runs the cell program (1, the default); 0 merges faces that light
  // the same, lit per vertex.
  int kv6_cell_lighting = 1;
  // The cell program is written in GLSL 1.30 where the driver compiles it (1, the default: light
  // and colours flat over a model, texels fetched by index); 0 uses its GLSL 1.10 spelling, which
  // drivers without 1.30 get and which draws the same picture.
  int kv6_cells_glsl_130 = 1;
  // 1 (the default): a cube particle is drawn with the faces the eye sees only, the ones culling
  // keeps; 0 with all six.
  int particle_face_culling = 1;
  // Set by tesselator_init when the OpenGL major version is above 1 (buffer objects exist);
  // cleared, meshes are drawn as on drivers without them.
  int mesh_buffer_objects_available = 0;
};
extern render_switch_table render_switches;
