// KV6 voxel models: loading and checking the files, lighting them from the map, and drawing them as lit cubes or point sprites.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "base/weapon_table.h"
#include "render/tesselator.h"

// Face mask bits as the file stores them.
enum : std::uint8_t {
  KV6_FACE_MINUS_X = 1,
  KV6_FACE_PLUS_X = 2,
  KV6_FACE_MINUS_Y = 4,
  KV6_FACE_PLUS_Y = 8,
  KV6_FACE_TOP = 16,
  KV6_FACE_BOTTOM = 32,
};

// One voxel: model position (height grows upwards), visible faces and colour
// (blue bits 0–7, green 8–15, red 16–23, the file's normal index in 24–31).
struct kv6_voxel {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t height = 0;
  std::uint8_t faces = 0;
  std::uint32_t colour = 0;
};

// Which faces of one direction a merged mesh joins into one quad.
enum class kv6_merging {
  lighting,  // faces that light the same: equal colour and equal normal
  colour,    // equal colour only, as the greedy cube meshes do (`greedy_meshing`)
  none,      // every face alone: the smooth fog's spot light is sampled at each face's corners
  cells,     // every face of one direction and plane, whatever its colour: the fragments read
             // each voxel's colour and normal from the model's 3D texture and light it by its
             // own normal (the default where the driver runs the cell program); the quads carry
             // their faces' own normals and their direction's place in the face order
};

// The quads of one face direction in a merged mesh, ordered by the plane they lie in along the
// face's axis (model voxels), and the range those planes span, which tells which of them can
// face the eye.
struct kv6_face_run {
  std::uint8_t face = 0;  // face mask bit
  std::uint32_t first = 0, count = 0;  // quads
  int plane_min = 0, plane_max = 0;
  // Where the quads of each plane from plane_min on start, counted from `first`, and `count`
  // after the last; empty when the run's quads are not known by plane.
  std::vector<std::uint32_t> plane_first;
};

// One loaded model and its lazily built GPU meshes.
struct kv6_model {
  std::uint16_t size_x = 0, size_y = 0, size_z = 0;  // size z is the height
  float pivot_x = 0, pivot_y = 0;
  float pivot_height = 0;  // size z − file pivot z
  std::uint8_t built = 0;
  std::uint8_t tinted = 0;       // drawn in `tint` (the block model)
  mesh_buffer mesh;              // voxels with their own colour
  mesh_buffer team_mesh;         // voxels of colour 0, drawn in the team colour
  std::vector<kv6_voxel> voxels; // file order: x, then y, then height descending
  std::uint32_t voxel_count = 0; // 0 for a model that failed to load or check
  float scale = 1.0f;            // world units per voxel
  std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
  std::uint8_t built_points = 0;  // the meshes were built as point sprites
  std::uint8_t built_merged = 0;  // `mesh` holds the merged mesh (team quads included), drawn by the model program
  kv6_merging merging = kv6_merging::lighting;  // how the merged mesh was built
  std::array<kv6_face_run, 6> face_runs{};  // the merged mesh's quads by face direction
  std::uint32_t cell_texture = 0;  // cells merging: 3D texture of each voxel's colour and normal (x, height, y)
};

// What the point drawing needs from the frame: the camera, the fog and whether the world pass runs.
struct kv6_view_state {
  glm::vec3 camera{0.0f};
  glm::vec3 fog{0.0f};
  int world_pass = 0;
};
// Filled by the frame composition before models are drawn.
extern kv6_view_state kv6_view;

// What the renderer asks of the layers above, installed at start-up (main_register_hooks); the
// program's.
struct render_hook_table {
  // Team colour (red, green, blue bytes) for team 0 or 1. Unset, both teams draw black.
  std::array<std::uint8_t, 3> (*kv6_team_colour)(int team) = nullptr;
};
extern render_hook_table render_hooks;

// Fills `m` from the bytes of a KV6 file. A file with a wrong magic, or whose counts do not fit
// its length and each other, logs ERROR "Data not in kv6 format" once and leaves `m` empty.
bool kv6_parse(kv6_model& m, const std::uint8_t* data, std::size_t length, float scale);
// Loads `path` (the program ends when it is missing) with kv6_parse; clears built and tinted.
void kv6_load(kv6_model& m, const std::string& path, float scale);
// Empties the model (voxel count 0, ERROR "Model dimensions too large") when its largest side × scale exceeds `limit`.
void kv6_check_size(kv6_model& m, float limit);

// Index of the voxel at (x, y, height) by binary search, −1 when there is none.
int kv6_find(const kv6_model& m, int x, int y, int height);
// Model-space normal (y up) of file normal index `index`, as signed bytes.
std::array<std::int8_t, 3> kv6_normal(int index);

// Light value 0.5 … 0.5 × 37/127 at integer world (x, height, z): the diagonal sun shadow of the map.
float kv6_light_value(int x, int height, int z);
// Sets light 0's ambient and diffuse colour to kv6_light_value.
void kv6_light_at(int x, int height, int z);

// The two cube tesselators of a model (16-bit coordinates with normals); `greedy` merges equal faces.
struct kv6_cube_meshes {
  tesselator main;
  tesselator team;
};
kv6_cube_meshes kv6_build_cubes(const kv6_model& m, bool greedy);

// Between kv6_batch_begin and kv6_batch_end, kv6_draw only records the draws of merged meshes,
// with their matrices, colours, light 0's colours and depth bias (polygon offset); kv6_batch_end
// draws them, model by model and bias by bias, with the model program and the state they share
// set once. The projection, the sun's direction, the spot light and the fog must not change in
// between. Batches nest; the outermost end draws.
void kv6_batch_begin();
void kv6_batch_end();

// The merging the settings ask for.
kv6_merging kv6_merging_now();

// The texels of a model's 3D cell texture, 4 bytes per cell of its box by (x, height, y), x
// fastest: the voxel's red, green and blue as drawn (white for a tinted model's own voxels, 0 for
// team-coloured ones) and its file normal index; cells no voxel fills stay 0.
std::vector<std::uint8_t> kv6_cell_texels(const kv6_model& m);

// A model's cube faces in one mesh: its quads (16-bit coordinates with normals, colours shaded as
// the cube meshes', alpha 255 marking team-coloured quads; with cells merging, whose colours come
// from the cell texture, the red byte is the direction's place in the face order) grouped by face
// direction.
struct kv6_merged_mesh {
  tesselator quads;
  std::array<kv6_face_run, 6> runs;
};
kv6_merged_mesh kv6_build_merged(const kv6_model& m, kv6_merging merging);

// Draw ranges (in vertices) of the quads that can face an eye at `eye` (model voxels): the quads
// of a plane are left out when the eye lies more than `margin` behind it (a run not known by
// plane is left out whole when it lies so behind every one of its planes).
struct kv6_visible_runs {
  std::int32_t first[6] = {};
  std::int32_t count[6] = {};
  int runs = 0;
  std::uint32_t quads = 0;
  std::uint8_t facing = 0;  // bit k: some of run k of the mesh is among them
  bool operator==(const kv6_visible_runs&) const = default;
};
kv6_visible_runs kv6_runs_facing(const std::array<kv6_face_run, 6>& runs, glm::vec3 eye, float margin);
// Every run, in order.
kv6_visible_runs kv6_runs_all(const std::array<kv6_face_run, 6>& runs);

// The point lists of a model: float positions in world units around the pivot, colours, normals.
struct kv6_point_list {
  std::vector<float> positions;        // 3 per point
  std::vector<std::uint8_t> colours;   // 4 per point: red, green, blue, 255
  std::vector<std::int8_t> normals;    // 3 per point
  std::uint32_t count() const { return std::uint32_t(positions.size() / 3); }
};
struct kv6_point_meshes {
  kv6_point_list main;
  kv6_point_list team;
};
kv6_point_meshes kv6_build_points(const kv6_model& m);

// Draws the model at matrices.model with team 0, 1 (team colour) or any other value (black); builds its meshes first when needed.
void kv6_draw(kv6_model& m, int team);
// Deletes both meshes and clears built, so the next draw rebuilds them with the settings then in force.
void kv6_release(kv6_model& m);

// The models of the game folder, loaded at start-up from kv6_models; the program's.
struct kv6_model_set {
  kv6_model playerdead, playerhead, playertorso, playertorsoc;
  kv6_model playerarms, playerleg, playerlegc, intel, cp;
  kv6_model semi, smg, shotgun, spade, block, grenade;
  kv6_model semitracer, smgtracer, shotguntracer;
  kv6_model semicasing, smgcasing, shotguncasing;
};
extern kv6_model_set models;

// Weapon, tracer and casing models indexed by weapon (the weapon table's order).
extern kv6_model* const model_by_weapon[weapon_count];
extern kv6_model* const model_tracer_by_weapon[weapon_count];
extern kv6_model* const model_casing_by_weapon[weapon_count];

// One entry of the start-up table: file, scale and size limit (0 = none).
struct kv6_table_entry {
  kv6_model* model;
  const char* path;
  float scale;
  float limit;
};
// The 21 models in load order.
extern const std::array<kv6_table_entry, 21> kv6_models;

// Start-up: loads and checks the 21 models of kv6/ (relative to the working folder); the block model is tinted.
void kv6_init();
// kv6_release for every model of the table (after the settings were saved).
void kv6_release_all();
