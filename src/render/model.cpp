#include "render/model.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <iterator>
#include <limits>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <new>

#include "config/config.h"
#include "base/file.h"
#include "base/log.h"
#include "map/map.h"
#include "map/map_world.h"
#include "render/matrix.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/texture.h"

kv6_view_state kv6_view;
render_hook_table render_hooks;

kv6_model_set models;

kv6_model* const model_by_weapon[weapon_count] = {&models.semi, &models.smg, &models.shotgun};
kv6_model* const model_tracer_by_weapon[weapon_count] = {&models.semitracer, &models.smgtracer, &models.shotguntracer};
kv6_model* const model_casing_by_weapon[weapon_count] = {&models.semicasing, &models.smgcasing, &models.shotguncasing};

const std::array<kv6_table_entry, 21> kv6_models = {{
    {&models.playerdead, "kv6/playerdead.kv6", 0.1f, 0.0f},
    {&models.playerhead, "kv6/playerhead.kv6", 0.1f, 1.2f},
    {&models.playertorso, "kv6/playertorso.kv6", 0.1f, 1.8f},
    {&models.playertorsoc, "kv6/playertorsoc.kv6", 0.1f, 1.6f},
    {&models.playerarms, "kv6/playerarms.kv6", 0.1f, 2.0f},
    {&models.playerleg, "kv6/playerleg.kv6", 0.1f, 2.0f},
    {&models.playerlegc, "kv6/playerlegc.kv6", 0.1f, 1.6f},
    {&models.intel, "kv6/intel.kv6", 0.2f, 0.0f},
    {&models.cp, "kv6/cp.kv6", 0.278f, 0.0f},
    {&models.semi, "kv6/semi.kv6", 0.05f, 2.25f},
    {&models.smg, "kv6/smg.kv6", 0.05f, 2.25f},
    {&models.shotgun, "kv6/shotgun.kv6", 0.05f, 2.25f},
    {&models.spade, "kv6/spade.kv6", 0.05f, 2.25f},
    {&models.block, "kv6/block.kv6", 0.05f, 2.25f},
    {&models.grenade, "kv6/grenade.kv6", 0.05f, 2.25f},
    {&models.semitracer, "kv6/semitracer.kv6", 0.05f, 0.0f},
    {&models.smgtracer, "kv6/smgtracer.kv6", 0.05f, 0.0f},
    {&models.shotguntracer, "kv6/shotguntracer.kv6", 0.05f, 0.0f},
    {&models.semicasing, "kv6/semicasing.kv6", 0.0125f, 0.0f},
    {&models.smgcasing, "kv6/smgcasing.kv6", 0.0125f, 0.0f},
    {&models.shotguncasing, "kv6/shotguncasing.kv6", 0.0125f, 0.0f},
}};

namespace {

constexpr std::size_t header_size = 32;
constexpr std::size_t voxel_size = 8;

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t read_u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
float read_f32(const std::uint8_t* p) {
  const std::uint32_t bits = read_u32(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

void kv6_clear(kv6_model& m, float scale) {
  m.size_x = m.size_y = m.size_z = 0;
  m.pivot_x = m.pivot_y = m.pivot_height = 0;
  m.built = m.tinted = 0;
  m.voxels.clear();
  m.voxel_count = 0;
  m.scale = scale;
}

bool kv6_refuse(kv6_model& m, float scale) {
  kv6_clear(m, scale);
  log_error("Data not in kv6 format");
  return false;
}

// The per-x and per-column counts agree with each other and with the voxel count.
bool kv6_counts_agree(const std::uint8_t* per_x, const std::uint8_t* per_column, std::uint32_t sx, std::uint32_t sy,
                      std::uint32_t n) {
  std::uint64_t total = 0;
  for (std::uint32_t x = 0; x < sx; ++x) {
    std::uint64_t in_x = 0;
    for (std::uint32_t y = 0; y < sy; ++y) in_x += read_u16(per_column + (std::size_t(x) * sy + y) * 2);
    if (in_x != read_u32(per_x + std::size_t(x) * 4)) return false;
    total += in_x;
  }
  return total == n;
}

// Walks the columns, giving each voxel its x and y; false when a voxel lies outside the
// height or a column is not ordered from the top down.
bool kv6_read_voxels(kv6_model& m, const std::uint8_t* voxels, const std::uint8_t* per_column) {
  std::size_t v = 0;
  for (std::uint32_t x = 0; x < m.size_x; ++x)
    for (std::uint32_t y = 0; y < m.size_y; ++y) {
      const std::uint16_t in_column = read_u16(per_column + (std::size_t(x) * m.size_y + y) * 2);
      int previous_z = -1;
      for (std::uint16_t k = 0; k < in_column; ++k, ++v) {
        const std::uint8_t* p = voxels + v * voxel_size;
        const std::uint16_t z = read_u16(p + 4);
        if (z >= m.size_z || int(z) <= previous_z) return false;
        previous_z = z;
        kv6_voxel& out = m.voxels[v];
        out.x = std::uint16_t(x);
        out.y = std::uint16_t(y);
        out.height = std::uint16_t(m.size_z - z - 1);
        out.faces = p[6];
        out.colour = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                     std::uint32_t(p[7]) << 24;
      }
    }
  return true;
}

const std::array<std::array<std::int8_t, 3>, 256>& normal_table() {
  static const std::array<std::array<std::int8_t, 3>, 256> table = [] {
    std::array<std::array<std::int8_t, 3>, 256> t{};
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    auto round5 = [](double v) { return std::round(v * 1e5) / 1e5; };
    auto to_byte = [](double v) { return std::int8_t(std::clamp(int(v * 128.0), -128, 127)); };
    for (int i = 0; i < 256; ++i) {
      double x = 0, y = 0, z = 1;
      if (i < 255) {
        z = (2.0 * i + 1.0) / 255.0 - 1.0;
        const double r = std::sqrt(1.0 - z * z);
        x = round5(r * std::cos(i * golden));
        y = round5(r * std::sin(i * golden));
        z = round5(z);
      }
      t[std::size_t(i)] = {to_byte(x), to_byte(-z), to_byte(y)};
    }
    return t;
  }();
  return table;
}

// ---- Cube meshes ----

struct face_kind {
  std::uint8_t bit;
  float shade;
};
// Emission order and shade factors of the six faces.
constexpr face_kind face_order[6] = {{KV6_FACE_TOP, 1.0f},     {KV6_FACE_BOTTOM, 0.6f}, {KV6_FACE_MINUS_Y, 0.95f},
                                     {KV6_FACE_PLUS_Y, 0.9f}, {KV6_FACE_MINUS_X, 0.85f}, {KV6_FACE_PLUS_X, 0.8f}};

struct cell {
  int x, y, h;
};

// The voxel position of row i, cell j of a merged rectangle of face `bit` starting at (x, y, h).
cell face_cell(std::uint8_t bit, int x, int y, int h, int i, int j) {
  switch (bit) {
    case KV6_FACE_TOP:
    case KV6_FACE_BOTTOM: return {x + i, y + j, h};
    case KV6_FACE_MINUS_Y:
    case KV6_FACE_PLUS_Y: return {x + i, y, h - j};
    default: return {x, y + j, h - i};
  }
}

// Quad corners (x, height, y) for face `bit` of the voxel at (x, y, h) with extents (a, b).
void face_quad(std::uint8_t bit, int x, int y, int h, int a, int b, std::int16_t (&q)[12]) {
  auto set = [&](int corner, int cx, int ch, int cy) {
    q[corner * 3] = std::int16_t(cx);
    q[corner * 3 + 1] = std::int16_t(ch);
    q[corner * 3 + 2] = std::int16_t(cy);
  };
  switch (bit) {
    case KV6_FACE_TOP:
      set(0, x, h + 1, y), set(1, x, h + 1, y + b), set(2, x + a, h + 1, y + b), set(3, x + a, h + 1, y);
      break;
    case KV6_FACE_BOTTOM:
      set(0, x, h, y), set(1, x + a, h, y), set(2, x + a, h, y + b), set(3, x, h, y + b);
      break;
    case KV6_FACE_MINUS_Y:
      set(0, x, h + 1 - b, y), set(1, x, h + 1, y), set(2, x + a, h + 1, y), set(3, x + a, h + 1 - b, y);
      break;
    case KV6_FACE_PLUS_Y:
      set(0, x, h + 1 - b, y + 1), set(1, x + a, h + 1 - b, y + 1), set(2, x + a, h + 1, y + 1),
          set(3, x, h + 1, y + 1);
      break;
    case KV6_FACE_MINUS_X:
      set(0, x, h + 1 - a, y), set(1, x, h + 1 - a, y + b), set(2, x, h + 1, y + b), set(3, x, h + 1, y);
      break;
    default:
      set(0, x + 1, h + 1 - a, y), set(1, x + 1, h + 1, y), set(2, x + 1, h + 1, y + b),
          set(3, x + 1, h + 1 - a, y + b);
      break;
  }
}

// Which faces of one direction draw the same: the cube meshes' greedy merging compares the
// 24-bit colour; the merged meshes compare what the quad's lighting depends on as well.
struct merge_rule {
  bool by_normal = false;  // the normal index must match
  bool tinted = false;     // every voxel but the team-coloured ones is drawn white
  bool alone = false;      // no face joins another
  bool any_colour = false; // faces join whatever their colour (the fragments colour each voxel)
  int longest = 0;         // the most faces joined along either side (0: no limit)

  std::uint32_t key(const kv6_voxel& v) const {
    if (any_colour) return 0;
    const std::uint32_t colour = v.colour & 0xFFFFFF;
    const std::uint32_t drawn = tinted ? (colour == 0 ? 0u : 1u) : colour;
    return by_normal ? drawn | (v.colour & 0xFF000000u) : drawn;
  }
};

// Greedy merging of one face: grows rows of equal, uncovered faces from voxel `start`.
struct face_merger {
  const kv6_model& m;
  std::vector<std::uint8_t>& covered;
  merge_rule rule{};

  int joining(std::uint8_t bit, std::uint32_t key, cell c) const {
    if (c.x < 0 || c.y < 0 || c.h < 0 || c.x >= m.size_x || c.y >= m.size_y || c.h >= m.size_z) return -1;
    const int index = kv6_find(m, c.x, c.y, c.h);
    if (index < 0) return -1;
    const kv6_voxel& v = m.voxels[std::size_t(index)];
    if (!(v.faces & bit) || rule.key(v) != key || (covered[std::size_t(index)] & bit)) return -1;
    return index;
  }

  // Extents (a rows, b cells) of the rectangle starting at `start`, its faces marked covered.
  std::pair<int, int> merge(std::uint8_t bit, const kv6_voxel& start) {
    if (rule.alone) return {1, 1};
    const std::uint32_t key = rule.key(start);
    std::vector<int> row;
    const int limit = rule.longest > 0 ? rule.longest : INT32_MAX;
    for (int j = 0; j < limit; ++j) {
      const int index = joining(bit, key, face_cell(bit, start.x, start.y, start.height, 0, j));
      if (index < 0) break;
      row.push_back(index);
    }
    const int b = int(row.size());
    for (int index : row) covered[std::size_t(index)] |= bit;
    int a = 1;
    for (; a < limit; ++a) {
      row.clear();
      for (int j = 0; j < b; ++j) {
        const int index = joining(bit, key, face_cell(bit, start.x, start.y, start.height, a, j));
        if (index < 0) break;
        row.push_back(index);
      }
      if (int(row.size()) < b) break;
      for (int index : row) covered[std::size_t(index)] |= bit;
    }
    return {a, b};
  }
};

std::uint32_t shaded(std::uint8_t r, std::uint8_t g, std::uint8_t b, float factor) {
  return std::uint32_t(float(r) * factor) | std::uint32_t(float(g) * factor) << 8 |
         std::uint32_t(float(b) * factor) << 16;
}

// ---- Point drawing ----

GLuint point_program = 0;

const char* const point_vertex_shader = R"(
uniform float size;
uniform float dist_factor;
uniform vec3 fog;
uniform vec3 camera;
uniform mat4 model;
void main() {
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  vec4 world = model * gl_Vertex;
  float dist = length(world.xz - camera.xz) * dist_factor;
  vec3 N = normalize((model * vec4(gl_Normal, 0.0)).xyz);
  vec3 L = normalize(vec3(0.0, -1.0, 1.0));
  float d = clamp(dot(N, L), 0.0, 1.0) * 0.5 + 0.5;
  gl_FrontColor = mix(vec4(d, d, d, 1.0) * gl_Color, vec4(fog, 1.0), min(dist, 1.0));
  gl_PointSize = size / gl_Position.w;
}
)";

const char* const point_fragment_shader = R"(
void main() { gl_FragColor = gl_Color; }
)";

GLuint compile_shader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

void point_program_create() {
  if (point_program) return;
  point_program = glCreateProgram();
  glAttachShader(point_program, compile_shader(GL_VERTEX_SHADER, point_vertex_shader));
  glAttachShader(point_program, compile_shader(GL_FRAGMENT_SHADER, point_fragment_shader));
  glLinkProgram(point_program);
}

std::array<float, 3> team_colour_of(int team) {
  if ((team != 0 && team != 1) || !render_hooks.kv6_team_colour) return {0, 0, 0};
  const std::array<std::uint8_t, 3> c = render_hooks.kv6_team_colour(team);
  return {float(c[0]), float(c[1]), float(c[2])};
}

// Base point size: the projected size of one voxel at unit distance.
float point_size(const kv6_model& m) {
  float rows = 0;
  for (int r = 0; r < 3; ++r) rows += glm::length(glm::vec3(matrices.model[0][r], matrices.model[1][r], matrices.model[2][r]));
  return float(settings.yres) * matrices.projection[1][1] / 2.0f * 1.414f * m.scale * rows / 3.0f;
}

void lighting_begin() {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_NORMALIZE);
}

void lighting_end() {
  glBindTexture(GL_TEXTURE_2D, 0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_NORMALIZE);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHT0);
  glDisable(GL_LIGHTING);
}

// Texture stage 0 outputs constant × incoming colour; the bound texture's value is unused.
void combiner_begin() {
  if (!textures.zero.name) texture_create(textures.zero, 1, 1, std::vector<std::uint8_t>(4, 0));
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_CONSTANT);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PREVIOUS);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_CONSTANT);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PREVIOUS);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, textures.zero.name);
}

void combiner_constant(float r, float g, float b) {
  const float constant[4] = {r, g, b, 1.0f};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
}

void draw_cubes(kv6_model& m, int team) {
  lighting_begin();
  combiner_begin();
  if (m.tinted) {
    glEnable(GL_TEXTURE_2D);
    combiner_constant(m.tint[0], m.tint[1], m.tint[2]);
  }
  matrix_push();
  matrices.model = glm::scale(matrices.model, glm::vec3(m.scale));
  matrices.model = glm::translate(matrices.model, glm::vec3(-m.pivot_x, -m.pivot_height, -m.pivot_y));
  matrix_upload();
  mesh_buffer_draw(m.mesh, MESH_QUADS_I16);
  glEnable(GL_TEXTURE_2D);
  const std::array<float, 3> c = team_colour_of(team);
  combiner_constant(c[0] * 0.75f / 255.0f, c[1] * 0.75f / 255.0f, c[2] * 0.75f / 255.0f);
  mesh_buffer_draw(m.team_mesh, MESH_QUADS_I16);
  render_stats.kv6_drawn_quads += (m.mesh.vertex_count + m.team_mesh.vertex_count) / 4;
  matrix_pop();
  lighting_end();
}

void draw_points(kv6_model& m, int team) {
  const float size = point_size(m);
  const bool shader = render_switches.mesh_buffer_objects_available != 0;
  matrix_upload();
  if (shader) {
    point_program_create();
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glUseProgram(point_program);
    glUniform1f(glGetUniformLocation(point_program, "dist_factor"),
                kv6_view.world_pass ? 1.0f / settings.render_distance : 0.0f);
    glUniform1f(glGetUniformLocation(point_program, "size"), size);
    glUniform3fv(glGetUniformLocation(point_program, "fog"), 1, glm::value_ptr(kv6_view.fog));
    glUniform3fv(glGetUniformLocation(point_program, "camera"), 1, glm::value_ptr(kv6_view.camera));
    glUniformMatrix4fv(glGetUniformLocation(point_program, "model"), 1, GL_FALSE, glm::value_ptr(matrices.model));
  } else {
    const float attenuation[3] = {0.0f, 0.0f, 1.0f};
    if (glPointParameterfv) glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    glPointSize(size);
    lighting_begin();
  }
  if (settings.multisamples > 0) glDisable(GL_MULTISAMPLE);
  if (m.tinted) glColor3f(m.tint[0], m.tint[1], m.tint[2]);
  mesh_buffer_draw(m.mesh, MESH_POINTS_F32);
  const std::array<float, 3> c = team_colour_of(team);
  glColor3ub(GLubyte(c[0] * 0.75f), GLubyte(c[1] * 0.75f), GLubyte(c[2] * 0.75f));
  mesh_buffer_draw(m.team_mesh, MESH_POINTS_F32);
  if (settings.multisamples > 0) glEnable(GL_MULTISAMPLE);
  if (shader) {
    glUseProgram(0);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
  }
  lighting_end();
}

// ---- Merged meshes ----

// The axis (0 x, 1 height, 2 y of the mesh coordinates) a face lies across and whether it faces
// along it.
struct face_plane {
  int axis;
  bool positive;
};
face_plane plane_of(std::uint8_t bit) {
  switch (bit) {
    case KV6_FACE_TOP: return {1, true};
    case KV6_FACE_BOTTOM: return {1, false};
    case KV6_FACE_MINUS_Y: return {2, false};
    case KV6_FACE_PLUS_Y: return {2, true};
    case KV6_FACE_MINUS_X: return {0, false};
    default: return {0, true};
  }
}
// The plane face `bit` of voxel `v` lies in, along the face's axis.
int plane_at(std::uint8_t bit, const kv6_voxel& v) {
  const face_plane p = plane_of(bit);
  const int base = p.axis == 0 ? v.x : p.axis == 1 ? v.height : v.y;
  return p.positive ? base + 1 : base;
}

// The outward normal of face `bit` (x, height, y), at full length.
std::array<std::int8_t, 3> face_normal(std::uint8_t bit) {
  const face_plane p = plane_of(bit);
  std::array<std::int8_t, 3> n{0, 0, 0};
  n[size_t(p.axis)] = std::int8_t(p.positive ? 127 : -127);
  return n;
}

// The model programs: the fixed pipeline's per-vertex lighting of the cube meshes (scene ambient
// and light 0 from its direction, and with the smooth fog's spot light 1 that light too), the
// team or tint colour the texture combiner applied, the fog's eye-linear coordinates on texture
// unit 1 and the distance fog's eye depth. Fragments stay with the fixed pipeline, so both fogs
// blend as before. What differs between two draws of a model (its place, colours and the light
// at it) comes in as attributes, one set per instance, so that the draws of one model share an
// instanced draw call. Model transforms are a uniform scale times a rotation, so a normal turns
// with the transform itself, and the sun's direction turned back into the model lights it the
// same. Without the spot light everything the vertices share is worked out once per draw (the
// transforms to the clip and the fog coordinates, the sun in the model), which halves the
// program's work per vertex.
const char* const sun_vertex_shader = R"(
attribute vec4 clip_x;  // rows of the model-to-clip transform
attribute vec4 clip_y;
attribute vec4 clip_z;
attribute vec4 clip_w;
attribute vec4 eye_z;  // depth row of the model-to-eye transform
attribute vec4 fog_s;  // rows giving the fog texture's coordinates
attribute vec4 fog_t;
attribute vec3 sun_model;  // direction to light 0 in the model
attribute vec3 light_base;  // scene ambient and light 0's ambient where the model stands
attribute vec3 sun_diffuse;
attribute vec3 own_colour;
attribute vec3 team_colour;
void main() {
  gl_Position = vec4(dot(clip_x, gl_Vertex), dot(clip_y, gl_Vertex), dot(clip_z, gl_Vertex), dot(clip_w, gl_Vertex));
  vec3 light = light_base + max(dot(normalize(gl_Normal), sun_model), 0.0) * sun_diffuse;
  vec3 k = gl_Color.a > 0.5 ? team_colour : own_colour;
  gl_FrontColor = vec4(clamp(light * gl_Color.rgb, 0.0, 1.0) * k, 0.0);
  gl_TexCoord[1] = vec4(dot(fog_s, gl_Vertex), dot(fog_t, gl_Vertex), 0.0, 1.0);
  gl_FogFragCoord = abs(dot(eye_z, gl_Vertex));
}
)";

const char* const spot_vertex_shader = R"(
attribute vec4 eye_x;  // rows of the model-to-eye transform
attribute vec4 eye_y;
attribute vec4 eye_z;
attribute vec3 own_colour;
attribute vec3 team_colour;
attribute vec3 sun_ambient;  // light 0's colours where the model stands
attribute vec3 sun_diffuse;
void main() {
  vec4 eye = vec4(dot(eye_x, gl_Vertex), dot(eye_y, gl_Vertex), dot(eye_z, gl_Vertex), 1.0);
  gl_Position = gl_ProjectionMatrix * eye;
  vec3 n = normalize(vec3(dot(eye_x.xyz, gl_Normal), dot(eye_y.xyz, gl_Normal), dot(eye_z.xyz, gl_Normal)));
  vec3 to_sun = normalize(gl_LightSource[0].position.xyz);
  vec3 light = gl_LightModel.ambient.rgb + sun_ambient + max(dot(n, to_sun), 0.0) * sun_diffuse;
  vec3 to_spot = normalize(gl_LightSource[1].position.xyz - eye.xyz);
  float along = dot(-to_spot, normalize(gl_LightSource[1].spotDirection));
  float spot = along >= gl_LightSource[1].spotCosCutoff ? pow(max(along, 0.0), gl_LightSource[1].spotExponent) : 0.0;
  light += spot * (gl_LightSource[1].ambient.rgb + max(dot(n, to_spot), 0.0) * gl_LightSource[1].diffuse.rgb);
  vec3 k = gl_Color.a > 0.5 ? team_colour : own_colour;
  gl_FrontColor = vec4(clamp(light * gl_Color.rgb, 0.0, 1.0) * k, 0.0);
  gl_TexCoord[1] = gl_TextureMatrix[1] * vec4(dot(eye, gl_EyePlaneS[1]), dot(eye, gl_EyePlaneT[1]), 0.0, 1.0);
  gl_FogFragCoord = abs(eye.z);
}
)";

// The cell program: meshes whose quads join the faces of one plane whatever their colours and
// normals, coloured and lit per pixel from the voxel the pixel lies on (read from the model's 3D
// texture, half a voxel in from the face): its colour shaded as its own face's was, lit by its
// normal as that face was at its corners; then the texture fog blended as the fixed pipeline's
// texture environment does.
// Written for GLSL 1.30, where what is the same over a whole model (its light, its colours, the
// face's shade) is flat (no interpolation to set up per triangle or to work out per pixel) and
// texels are fetched by index; a driver without it gets the same program through the 1.10
// spellings below.
const char* const cells_vertex_shader = R"(
attribute vec4 clip_x;
attribute vec4 clip_y;
attribute vec4 clip_z;
attribute vec4 clip_w;
attribute vec4 fog_s;
attribute vec4 fog_t;
attribute vec3 sun_model;
attribute vec3 light_base;
attribute vec3 sun_diffuse;
attribute vec3 own_colour;
attribute vec3 team_colour;
SMOOTH_OUT vec3 cell;  // model voxels, half a voxel inside the face
SMOOTH_OUT vec2 fog_at;
FLAT_OUT vec3 sun;
FLAT_OUT vec3 base;
FLAT_OUT vec3 diffuse;
FLAT_OUT vec3 own;
FLAT_OUT vec3 team;
FLAT_OUT float face;  // the direction's place in the face order
void main() {
  gl_Position = vec4(dot(clip_x, gl_Vertex), dot(clip_y, gl_Vertex), dot(clip_z, gl_Vertex), dot(clip_w, gl_Vertex));
  cell = gl_Vertex.xyz - 0.5 * gl_Normal;
  fog_at = vec2(dot(fog_s, gl_Vertex), dot(fog_t, gl_Vertex));
  sun = sun_model;
  base = light_base;
  diffuse = sun_diffuse;
  own = own_colour;
  team = team_colour;
  face = floor(gl_Color.r * 255.0 + 0.5);
}
)";

// The voxel's colour is shaded by its face's factor and truncated as the cube meshes' colours
// are (the same single-precision product, so the same byte).
const char* const cells_fragment_shader = R"(
uniform sampler3D voxels;        // red, green, blue as drawn (0 for team colour), normal index
uniform sampler2D normal_table;  // 256 x 1: a byte b of a normal stored as b + 128
uniform vec3 cells;              // the model's size in voxels (x, height, y)
uniform sampler2D fog_map;
uniform float fog_on;
SMOOTH_IN vec3 cell;
SMOOTH_IN vec2 fog_at;
FLAT_IN vec3 sun;
FLAT_IN vec3 base;
FLAT_IN vec3 diffuse;
FLAT_IN vec3 own;
FLAT_IN vec3 team;
FLAT_IN float face;
void main() {
  vec4 v = FETCH_CELL(voxels, clamp(floor(cell), vec3(0.0), cells - 1.0), cells);
  vec3 b = FETCH_NORMAL(normal_table, floor(v.a * 255.0 + 0.5)).xyz * 255.0 - 128.0;
  vec3 n = normalize(max(b, -127.0));
  vec3 light = base + max(dot(n, sun), 0.0) * diffuse;
  vec3 rgb = floor(v.rgb * 255.0 + 0.5);
  bool is_team = all(equal(rgb, vec3(0.0)));
  float factor = FACE_FACTORS;
  vec3 shaded = floor((is_team ? vec3(255.0) : rgb) * factor) / 255.0;
  vec3 c = clamp(light * shaded, 0.0, 1.0) * (is_team ? team : own);
  float a = 0.0;
  if (fog_on > 0.5) {
    vec4 f = texture2D(fog_map, fog_at);
    c = mix(c, gl_TextureEnvColor[1].rgb, f.rgb);
    a *= f.a;
  }
  gl_FragColor = vec4(c, a);
}
)";

// The cell programs' spellings in GLSL 1.30 and in 1.10, by render_switches.kv6_cells_glsl_130.
const char* const cells_preludes[2] = {R"(
#define SMOOTH_OUT varying
#define SMOOTH_IN varying
#define FLAT_OUT varying
#define FLAT_IN varying
#define FETCH_CELL(sampler, at, size) texture3D(sampler, ((at) + 0.5) / (size))
#define FETCH_NORMAL(sampler, index) texture2D(sampler, vec2(((index) + 0.5) / 256.0, 0.5))
)",
                                       R"(#version 130
#define SMOOTH_OUT out
#define SMOOTH_IN in
#define FLAT_OUT flat out
#define FLAT_IN flat in
#define FETCH_CELL(sampler, at, size) texelFetch(sampler, ivec3(at), 0)
#define FETCH_NORMAL(sampler, index) texelFetch(sampler, ivec2(int(index), 0), 0)
)"};

// A float as a GLSL literal that reads back as the same float (1 becomes 1.0: GLSL does not
// turn integers into floats before 1.20).
std::string glsl_float(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(v));
  std::string out = text;
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// The cell fragment program with the face order's shade factors:
// face < 0.5 ? 1.0 : face < 1.5 ? 0.600000024 : ...
std::string cells_fragment_source(const char* prelude) {
  std::string factors;
  for (std::size_t k = 0; k + 1 < std::size(face_order); ++k)
    factors += "face < " + std::to_string(k) + ".5 ? " + glsl_float(face_order[k].shade) + " : ";
  factors += glsl_float(face_order[std::size(face_order) - 1].shade);
  std::string source = std::string(prelude) + cells_fragment_shader;
  const std::string mark = "FACE_FACTORS";
  source.replace(source.find(mark), mark.size(), factors);
  return source;
}

// One draw of a merged model: what either program takes as attributes of one instance.
struct model_instance {
  std::array<float, 4> eye_x, eye_y, eye_z;
  std::array<float, 4> clip_x, clip_y, clip_z, clip_w;
  std::array<float, 4> fog_s, fog_t;
  std::array<float, 3> sun_model, light_base, sun_ambient, sun_diffuse, own_colour, team_colour;
};

struct instance_attribute {
  const char* name;
  int size;
  std::size_t offset;
};
#define COBALITE_INSTANCE_ATTRIBUTE(field) \
  instance_attribute { #field, int(std::tuple_size_v<decltype(model_instance::field)>), offsetof(model_instance, field) }
const std::vector<instance_attribute> sun_attributes = {
    COBALITE_INSTANCE_ATTRIBUTE(clip_x),      COBALITE_INSTANCE_ATTRIBUTE(clip_y),
    COBALITE_INSTANCE_ATTRIBUTE(clip_z),      COBALITE_INSTANCE_ATTRIBUTE(clip_w),
    COBALITE_INSTANCE_ATTRIBUTE(eye_z),       COBALITE_INSTANCE_ATTRIBUTE(fog_s),
    COBALITE_INSTANCE_ATTRIBUTE(fog_t),       COBALITE_INSTANCE_ATTRIBUTE(sun_model),
    COBALITE_INSTANCE_ATTRIBUTE(light_base),  COBALITE_INSTANCE_ATTRIBUTE(sun_diffuse),
    COBALITE_INSTANCE_ATTRIBUTE(own_colour),  COBALITE_INSTANCE_ATTRIBUTE(team_colour)};
const std::vector<instance_attribute> spot_attributes = {
    COBALITE_INSTANCE_ATTRIBUTE(eye_x),       COBALITE_INSTANCE_ATTRIBUTE(eye_y),
    COBALITE_INSTANCE_ATTRIBUTE(eye_z),       COBALITE_INSTANCE_ATTRIBUTE(own_colour),
    COBALITE_INSTANCE_ATTRIBUTE(team_colour), COBALITE_INSTANCE_ATTRIBUTE(sun_ambient),
    COBALITE_INSTANCE_ATTRIBUTE(sun_diffuse)};
#undef COBALITE_INSTANCE_ATTRIBUTE

// One linked program and where its instance attributes are.
struct model_program {
  GLuint name = 0;
  std::vector<instance_attribute> attributes;  // those the program uses
  std::vector<GLuint> locations;
};

// 0 when the driver cannot compile or link `source` (and `fragment_source`).
GLuint compiled_or_zero(GLenum kind, const char* source) {
  const GLuint shader = compile_shader(kind, source);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  glDeleteShader(shader);
  return 0;
}

model_program model_program_link(const char* source, const std::vector<instance_attribute>& attributes,
                                 const char* fragment_source = nullptr) {
  model_program out;
  const GLuint shader = compiled_or_zero(GL_VERTEX_SHADER, source);
  const GLuint fragment = fragment_source ? compiled_or_zero(GL_FRAGMENT_SHADER, fragment_source) : 0;
  if (!shader || (fragment_source && !fragment)) {
    if (shader) glDeleteShader(shader);
    if (fragment) glDeleteShader(fragment);
    return out;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  if (fragment) glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(shader);
  if (fragment) glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    return out;
  }
  // The linker leaves out what a program does not use.
  for (const instance_attribute& a : attributes) {
    const GLint location = glGetAttribLocation(program, a.name);
    if (location < 0) continue;
    out.attributes.push_back(a);
    out.locations.push_back(GLuint(location));
  }
  out.name = program;
  return out;
}

// A cell program and its uniforms.
struct cell_program {
  model_program program;
  GLint size = -1, fog_on = -1;
};

struct model_programs {
  bool tried = false;
  model_program sun, spot;
  std::array<cell_program, 2> cells;  // in GLSL 1.10 and 1.30
  GLuint normal_table = 0;  // the cell program's 256 × 1 texture of the file normals
  int cells_side_max = 0;  // the largest 3D texture side
  bool instancing = false;     // the driver draws instances with per-instance attributes
  bool base_instance = false;  // and starts them at any instance of the arrays
  GLuint instance_buffer = 0;
};
model_programs programs;

// The texture unit of the cell program's normal table (0 holds the model's cells, 1 the fog).
constexpr int cells_normal_unit = 2;

GLuint normal_table_create() {
  std::vector<std::uint8_t> texels(256 * 3);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) texels[std::size_t(i * 3 + k)] = std::uint8_t(normal_table()[std::size_t(i)][std::size_t(k)] + 128);
  const GLuint name = texture_make_nearest(GL_TEXTURE_2D, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

bool instancing_available() { return GLEW_VERSION_3_3 && glDrawArraysInstanced && glVertexAttribDivisor; }

// Both programs, made on first use; false when the driver cannot make them.
bool model_programs_ready() {
  if (!programs.tried) {
    programs.tried = true;
    programs.sun = model_program_link(sun_vertex_shader, sun_attributes);
    programs.spot = model_program_link(spot_vertex_shader, spot_attributes);
    for (int version = 0; version < 2; ++version) {
      const char* prelude = cells_preludes[version];
      cell_program& c = programs.cells[version];
      c.program = model_program_link((std::string(prelude) + cells_vertex_shader).c_str(), sun_attributes,
                                     cells_fragment_source(prelude).c_str());
      if (!c.program.name) continue;
      glUseProgram(c.program.name);
      glUniform1i(glGetUniformLocation(c.program.name, "voxels"), 0);
      glUniform1i(glGetUniformLocation(c.program.name, "fog_map"), 1);
      glUniform1i(glGetUniformLocation(c.program.name, "normal_table"), cells_normal_unit);
      c.size = glGetUniformLocation(c.program.name, "cells");
      c.fog_on = glGetUniformLocation(c.program.name, "fog_on");
      glUseProgram(0);
    }
    if (programs.cells[0].program.name || programs.cells[1].program.name) {
      glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &programs.cells_side_max);
      programs.normal_table = normal_table_create();
    }
    programs.instancing = instancing_available();
    programs.base_instance = programs.instancing && GLEW_VERSION_4_2 && glDrawArraysInstancedBaseInstance;
  }
  return programs.sun.name && programs.spot.name;
}

// The cell program render_switches.kv6_cells_glsl_130 asks for, or the other where the driver has only that
// one; null when it has neither.
const cell_program* cell_program_now() {
  const cell_program& wanted = programs.cells[render_switches.kv6_cells_glsl_130 ? 1 : 0];
  const cell_program& other = programs.cells[render_switches.kv6_cells_glsl_130 ? 0 : 1];
  return wanted.program.name ? &wanted : other.program.name ? &other : nullptr;
}

// Whether back faces are culled the usual way, so faces turned from the eye never show.
bool back_faces_culled() {
  if (!glIsEnabled(GL_CULL_FACE)) return false;
  GLint mode = 0, front = 0;
  glGetIntegerv(GL_CULL_FACE_MODE, &mode);
  glGetIntegerv(GL_FRONT_FACE, &front);
  return mode == GL_BACK && front == GL_CCW;
}

// The runs of `m` that can face the eye of the transforms from model voxels to the eye and to the
// clip space, or every run when that cannot be told.
// What decides which faces of a model can face the eye, the same for every draw of a batch.
struct facing_view {
  bool culled = false;  // back faces are culled the usual way
  double pixels_per_radian = 0;
};

facing_view facing_view_now() {
  facing_view v;
  v.culled = back_faces_culled();
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  v.pixels_per_radian = 0.5 * std::min(std::fabs(double(matrices.projection[0][0])) * viewport[2],
                                       std::fabs(double(matrices.projection[1][1])) * viewport[3]);
  return v;
}

kv6_visible_runs runs_to_draw(const kv6_model& m, const glm::mat4& to_eye, const glm::mat4& to_clip,
                              const facing_view& view) {
  // A mirroring matrix turns the faces' winding around.
  if (glm::determinant(glm::dmat3(glm::dmat4(to_eye))) <= 0.0 || !view.culled) return kv6_runs_all(m.face_runs);
  // The centre of projection: the point the projection sends to (0, 0, z, 0).
  const glm::dvec4 centre = glm::inverse(glm::dmat4(to_clip)) * glm::dvec4(0, 0, 1, 0);
  if (std::fabs(centre.w) < 1e-12) return kv6_runs_all(m.face_runs);
  const glm::dvec3 eye = glm::dvec3(centre) / centre.w;
  // A face is left out once the eye lies so far behind its plane that, turned away, it would
  // show at least 0.01 pixel thick (for a face one voxel wide): rasterisers snap corners to a
  // grid of 1/256 pixel or finer, which moves them by 0.002 pixel at most, too little to turn
  // such a face to the eye, so the rasteriser would cull every face left out anyway. The model
  // matrix is a uniform scale times a rotation, so angles in model voxels are angles on the frame.
  const double pixels_per_radian = view.pixels_per_radian;
  const double dx = std::max(std::fabs(eye.x), std::fabs(eye.x - m.size_x));
  const double dy = std::max(std::fabs(eye.y), std::fabs(eye.y - m.size_z));
  const double dz = std::max(std::fabs(eye.z), std::fabs(eye.z - m.size_y));
  constexpr double thickness_pixels = 0.01;
  const double margin =
      1.0 / 16.0 + thickness_pixels * (dx * dx + dy * dy + dz * dz) / std::max(pixels_per_radian, 1.0);
  return kv6_runs_facing(m.face_runs, glm::vec3(eye), float(margin));
}

// The polygon offset a draw was recorded with.
struct depth_bias {
  bool on = false;
  float factor = 0, units = 0;
  bool operator==(const depth_bias&) const = default;
};

depth_bias depth_bias_now() {
  depth_bias b;
  b.on = glIsEnabled(GL_POLYGON_OFFSET_FILL);
  if (b.on) {
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &b.factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &b.units);
  }
  return b;
}

void depth_bias_set(const depth_bias& b) {
  if (!b.on) {
    glDisable(GL_POLYGON_OFFSET_FILL);
    return;
  }
  glPolygonOffset(b.factor, b.units);
  glEnable(GL_POLYGON_OFFSET_FILL);
}

// A recorded draw of a merged model.
struct batch_entry {
  kv6_model* model = nullptr;
  model_instance instance{};
  glm::mat4 to_eye{1.0f}, to_clip{1.0f};  // from model voxels
  kv6_visible_runs runs;   // the runs that can face the eye, found when the batch is drawn
  std::uint32_t rank = 0;  // the place of its model and depth bias in the batch's drawing order
  depth_bias bias;
};

// The merged-model draws recorded since kv6_batch_begin, drawn together by kv6_batch_end.
struct model_batch {
  int depth = 0;
  std::vector<batch_entry> entries;
  std::vector<model_instance> instances;  // the entries' instances in drawing order, for upload
};
model_batch batch;

std::array<float, 3> rgb(const float (&c)[4]) { return {c[0], c[1], c[2]}; }

std::array<float, 4> row(const glm::mat4& m, int r) { return {m[0][r], m[1][r], m[2][r], m[3][r]}; }

batch_entry record_merged(kv6_model& m, int team) {
  batch_entry e;
  e.model = &m;
  glm::mat4 placed = glm::scale(matrices.model, glm::vec3(m.scale));
  placed = glm::translate(placed, glm::vec3(-m.pivot_x, -m.pivot_height, -m.pivot_y));
  e.to_eye = matrices.view * placed;
  e.to_clip = matrices.projection * e.to_eye;
  e.bias = depth_bias_now();
  model_instance& i = e.instance;
  i.eye_x = row(e.to_eye, 0), i.eye_y = row(e.to_eye, 1), i.eye_z = row(e.to_eye, 2);
  i.clip_x = row(e.to_clip, 0), i.clip_y = row(e.to_clip, 1), i.clip_z = row(e.to_clip, 2), i.clip_w = row(e.to_clip, 3);
  i.own_colour = m.tinted ? m.tint : std::array<float, 3>{1.0f, 1.0f, 1.0f};
  const std::array<float, 3> c = team_colour_of(team);
  i.team_colour = {c[0] * 0.75f / 255.0f, c[1] * 0.75f / 255.0f, c[2] * 0.75f / 255.0f};
  float light[4] = {0, 0, 0, 0};
  glGetLightfv(GL_LIGHT0, GL_AMBIENT, light);
  i.sun_ambient = rgb(light);
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, light);
  i.sun_diffuse = rgb(light);
  return e;
}

// What every draw of a batch shares and the sun program takes per instance: the scene ambient,
// the direction to light 0 and the fog's eye planes with texture unit 1's (affine) matrix.
struct shared_light {
  glm::vec3 ambient{0.0f}, to_sun{0.0f, 0.0f, 1.0f};
  glm::vec4 fog_s{0.0f}, fog_t{0.0f};  // eye planes giving the texture coordinates
  bool fog_on = false;  // texture unit 1 (the texture fog) is on
};

shared_light shared_light_now() {
  shared_light l;
  float v[4] = {0, 0, 0, 0};
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, v);
  l.ambient = {v[0], v[1], v[2]};
  glGetLightfv(GL_LIGHT0, GL_POSITION, v);
  const glm::vec3 sun(v[0], v[1], v[2]);
  if (glm::length(sun) > 0.0f) l.to_sun = glm::normalize(sun);
  GLint unit = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glActiveTexture(GL_TEXTURE1);
  l.fog_on = glIsEnabled(GL_TEXTURE_2D);
  glm::vec4 s, t;
  glGetTexGenfv(GL_S, GL_EYE_PLANE, &s[0]);
  glGetTexGenfv(GL_T, GL_EYE_PLANE, &t[0]);
  glm::mat4 texture(1.0f);
  glGetFloatv(GL_TEXTURE_MATRIX, &texture[0][0]);
  glActiveTexture(GLenum(unit));
  const glm::vec4 one(0.0f, 0.0f, 0.0f, 1.0f);
  l.fog_s = texture[0][0] * s + texture[1][0] * t + texture[3][0] * one;
  l.fog_t = texture[0][1] * s + texture[1][1] * t + texture[3][1] * one;
  return l;
}

// The sun program's attributes of an entry that depend on the shared light.
void light_instance(batch_entry& e, const shared_light& l) {
  model_instance& i = e.instance;
  const glm::vec3 sun = glm::transpose(glm::mat3(e.to_eye)) * l.to_sun;
  const glm::vec3 sun_model = glm::length(sun) > 0.0f ? glm::normalize(sun) : sun;
  i.sun_model = {sun_model.x, sun_model.y, sun_model.z};
  i.light_base = {l.ambient.x + i.sun_ambient[0], l.ambient.y + i.sun_ambient[1], l.ambient.z + i.sun_ambient[2]};
  // A plane as a row times the transform: the plane in model coordinates.
  const glm::vec4 s = l.fog_s * e.to_eye, t = l.fog_t * e.to_eye;
  i.fog_s = {s.x, s.y, s.z, s.w};
  i.fog_t = {t.x, t.y, t.z, t.w};
}

// An order of the draw ranges, so that entries drawing the same ones sort side by side.
bool runs_before(const kv6_visible_runs& a, const kv6_visible_runs& b) {
  if (a.runs != b.runs) return a.runs < b.runs;
  for (int r = 0; r < a.runs; ++r) {
    if (a.first[r] != b.first[r]) return a.first[r] < b.first[r];
    if (a.count[r] != b.count[r]) return a.count[r] < b.count[r];
  }
  return false;
}

// Entries of one model and depth bias side by side, in the order they were first drawn (so that
// where two models share faces, as the hands and the tool they grip do, the later one still wins),
// within a model those that draw the same quads side by side, and those nearest to the eye first,
// so that the depth test passes over the pixels they hide in the ones behind without colouring
// them.
void group_by_model(std::vector<batch_entry>& entries) {
  using kind = std::pair<const kv6_model*, depth_bias>;
  std::vector<kind> order;
  for (batch_entry& e : entries) {
    const kind k{e.model, e.bias};
    auto at = std::find(order.begin(), order.end(), k);
    if (at == order.end()) at = order.insert(order.end(), k);
    e.rank = std::uint32_t(at - order.begin());
  }
  std::stable_sort(entries.begin(), entries.end(), [](const batch_entry& a, const batch_entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (runs_before(a.runs, b.runs)) return true;
    if (runs_before(b.runs, a.runs)) return false;
    return a.to_eye[3][2] > b.to_eye[3][2];  // the eye looks along −z
  });
}

void set_instance_attributes(const model_program& program, const model_instance& instance) {
  const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(&instance);
  for (std::size_t a = 0; a < program.locations.size(); ++a) {
    const instance_attribute& attribute = program.attributes[a];
    const float* v = reinterpret_cast<const float*>(base + attribute.offset);
    if (attribute.size == 4)
      glVertexAttrib4fv(program.locations[a], v);
    else
      glVertexAttrib3fv(program.locations[a], v);
  }
}

// Entries [first, last) of one model, one draw each, leaving out the faces turned from the eye.
void draw_each(const model_program& program, const batch_entry* first, const batch_entry* last) {
  kv6_model& m = *first->model;
  if (!m.mesh.uses_display_list) mesh_buffer_bind(m.mesh, MESH_QUADS_I16);
  for (const batch_entry* e = first; e != last; ++e) {
    set_instance_attributes(program, e->instance);
    if (m.mesh.uses_display_list) {
      glCallList(m.mesh.display_list);
      render_stats.kv6_drawn_quads += m.mesh.vertex_count / 4;
      continue;
    }
    if (e->runs.runs) glMultiDrawArrays(GL_QUADS, e->runs.first, e->runs.count, e->runs.runs);
    render_stats.kv6_drawn_quads += e->runs.quads;
  }
  if (!m.mesh.uses_display_list) mesh_buffer_unbind(m.mesh);
}

// Per-instance arrays for the program's attributes on, or off (their divisors back to 0) again.
void instance_arrays(const model_program& program, bool on) {
  for (const GLuint location : program.locations) {
    if (on) {
      glEnableVertexAttribArray(location);
      glVertexAttribDivisor(location, 1);
    } else {
      glVertexAttribDivisor(location, 0);
      glDisableVertexAttribArray(location);
    }
  }
}

// Points the program's attributes at instance `at` of the instance buffer onwards.
void point_instances(const model_program& program, std::size_t at) {
  glBindBuffer(GL_ARRAY_BUFFER, programs.instance_buffer);
  for (std::size_t a = 0; a < program.locations.size(); ++a) {
    const instance_attribute& attribute = program.attributes[a];
    glVertexAttribPointer(program.locations[a], attribute.size, GL_FLOAT, GL_FALSE, sizeof(model_instance),
                          reinterpret_cast<const void*>(at * sizeof(model_instance) + attribute.offset));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Entries [first, last) of one model (instances `at` … of the instance buffer): those that draw
// the same runs in one instanced draw per run.
void draw_instanced(const model_program& program, const batch_entry* first, const batch_entry* last, std::size_t at) {
  kv6_model& m = *first->model;
  const bool base_instance = programs.base_instance;
  mesh_buffer_bind(m.mesh, MESH_QUADS_I16);
  if (base_instance) point_instances(program, 0);
  instance_arrays(program, true);
  for (const batch_entry* group = first; group != last;) {
    const batch_entry* end = group + 1;
    while (end != last && end->runs == group->runs) ++end;
    const GLsizei count = GLsizei(end - group);
    const std::size_t instance = at + std::size_t(group - first);
    if (!base_instance) point_instances(program, instance);
    for (int r = 0; r < group->runs.runs; ++r) {
      if (base_instance)
        glDrawArraysInstancedBaseInstance(GL_QUADS, group->runs.first[r], group->runs.count[r], count, GLuint(instance));
      else
        glDrawArraysInstanced(GL_QUADS, group->runs.first[r], group->runs.count[r], count);
    }
    render_stats.kv6_drawn_quads += std::uint64_t(group->runs.quads) * std::uint64_t(count);
    group = end;
  }
  instance_arrays(program, false);
  mesh_buffer_unbind(m.mesh);
}

bool instanced_now() { return render_switches.kv6_instanced_models && programs.instancing && !mesh_buffer_use_display_lists(); }

void upload_instances(const std::vector<batch_entry>& entries) {
  batch.instances.clear();
  for (const batch_entry& e : entries) batch.instances.push_back(e.instance);
  if (!programs.instance_buffer) glGenBuffers(1, &programs.instance_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, programs.instance_buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.instances.size() * sizeof(model_instance)), batch.instances.data(),
               GL_STREAM_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Binds `name` on the normal table's unit, leaving unit 0 active.
void bind_normal_table(GLuint name) {
  glActiveTexture(GLenum(GL_TEXTURE0 + cells_normal_unit));
  glBindTexture(GL_TEXTURE_2D, name);
  glActiveTexture(GL_TEXTURE0);
}

// Draws and forgets every recorded entry, with the program and the state the draws share set once.
void batch_flush() {
  if (batch.entries.empty()) return;
  const facing_view view = facing_view_now();
  const shared_light light = shared_light_now();
  for (batch_entry& e : batch.entries) {
    if (e.model->built_merged) e.runs = runs_to_draw(*e.model, e.to_eye, e.to_clip, view);
    light_instance(e, light);
  }
  group_by_model(batch.entries);
  const model_program& lit = glIsEnabled(GL_LIGHT1) ? programs.spot : programs.sun;
  glDisable(GL_TEXTURE_2D);
  const bool instanced = instanced_now();
  if (instanced) upload_instances(batch.entries);
  const batch_entry* const all = batch.entries.data();
  const std::size_t n = batch.entries.size();
  GLuint bound = 0;
  const depth_bias caller_bias = depth_bias_now();
  depth_bias bias = caller_bias;
  for (std::size_t first = 0; first < n;) {
    std::size_t last = first + 1;
    while (last < n && all[last].rank == all[first].rank) ++last;
    if (!(all[first].bias == bias)) depth_bias_set(bias = all[first].bias);
    const kv6_model& m = *all[first].model;
    const bool cells = m.merging == kv6_merging::cells && m.cell_texture;
    const cell_program* cell = cells ? cell_program_now() : nullptr;
    const model_program& program = cell ? cell->program : lit;
    if (program.name != bound) {
      glUseProgram(program.name);
      bound = program.name;
      if (cell) {
        glUniform1f(cell->fog_on, light.fog_on ? 1.0f : 0.0f);
        bind_normal_table(programs.normal_table);
      }
    }
    if (cell) {
      glUniform3f(cell->size, float(m.size_x), float(m.size_z), float(m.size_y));
      glBindTexture(GL_TEXTURE_3D, m.cell_texture);
    }
    // A model released since its draw was recorded has no merged mesh to draw; one built before
    // the display-list setting changed keeps its own kind of mesh.
    if (m.built_merged && instanced && !m.mesh.uses_display_list)
      draw_instanced(program, all + first, all + last, first);
    else if (m.built_merged)
      draw_each(program, all + first, all + last);
    first = last;
  }
  glBindTexture(GL_TEXTURE_3D, 0);
  bind_normal_table(0);
  glUseProgram(0);
  // The fixed pipeline's state as the cube drawing leaves it.
  if (!(bias == caller_bias)) depth_bias_set(caller_bias);
  lighting_end();
  batch.entries.clear();
}

void draw_merged(kv6_model& m, int team) {
  batch.entries.push_back(record_merged(m, team));
  if (!batch.depth) batch_flush();
}

// The merging `m` is built with: the settings', but the cell program's only where the driver
// has it and a 3D texture can hold the model.
kv6_merging merging_for(const kv6_model& m) {
  const kv6_merging wanted = kv6_merging_now();
  if (wanted != kv6_merging::cells) return wanted;
  const int side = std::max({int(m.size_x), int(m.size_y), int(m.size_z)});
  return side <= programs.cells_side_max ? wanted : kv6_merging::lighting;
}

// The 3D texture of each voxel's colour and normal, by (x, height, y).
std::uint32_t cell_texture_create(const kv6_model& m) {
  const std::size_t sx = m.size_x, sh = m.size_z, sy = m.size_y;
  const std::vector<std::uint8_t> texels = kv6_cell_texels(m);
  const GLuint name = texture_make_nearest(GL_TEXTURE_3D, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, GLsizei(sx), GLsizei(sh), GLsizei(sy), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               texels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_3D, 0);
  return name;
}

// Merged meshes need the program, which needs buffer objects (OpenGL 2).
bool merged_meshes_possible() {
  return render_switches.kv6_merged_models && render_switches.mesh_buffer_objects_available && model_programs_ready();
}

void build_meshes(kv6_model& m) {
  const bool points = settings.voxlap_models != 0;
  bool merged = false;
  if (points) {
    kv6_point_meshes p = kv6_build_points(m);
    mesh_buffer_create(m.mesh, 1, m.tinted ? 0 : 1);
    mesh_buffer_create(m.team_mesh, 1, 0);
    mesh_buffer_upload(m.mesh, p.main.count(), MESH_POINTS_F32, p.main.colours.data(), p.main.positions.data(),
                       p.main.normals.data());
    mesh_buffer_upload(m.team_mesh, p.team.count(), MESH_POINTS_F32, nullptr, p.team.positions.data(),
                       p.team.normals.data());
  } else if (merged_meshes_possible()) {
    m.merging = merging_for(m);
    kv6_merged_mesh meshed = kv6_build_merged(m, m.merging);
    mesh_buffer_create(m.mesh, 1, 1);
    mesh_buffer_upload_tesselator(m.mesh, meshed.quads);
    m.face_runs = meshed.runs;
    if (m.merging == kv6_merging::cells && m.voxel_count) m.cell_texture = cell_texture_create(m);
    merged = true;
  } else {
    kv6_cube_meshes c = kv6_build_cubes(m, settings.greedy_meshing != 0);
    mesh_buffer_create(m.mesh, 1, 1);
    mesh_buffer_create(m.team_mesh, 1, 1);
    mesh_buffer_upload_tesselator(m.mesh, c.main);
    mesh_buffer_upload_tesselator(m.team_mesh, c.team);
  }
  m.built = 1;
  m.built_points = points ? 1 : 0;
  m.built_merged = merged ? 1 : 0;
}

}  // namespace

bool kv6_parse(kv6_model& m, const std::uint8_t* data, std::size_t length, float scale) {
  kv6_clear(m, scale);
  if (!data || length < header_size || std::memcmp(data, "Kvxl", 4) != 0) return kv6_refuse(m, scale);
  const std::uint32_t sx = read_u32(data + 4), sy = read_u32(data + 8), sz = read_u32(data + 12);
  const std::uint32_t n = read_u32(data + 28);
  // Mesh corners are 16-bit signed coordinates up to the model's size.
  constexpr std::uint32_t side_max = 0x7FFF;
  if (sx > side_max || sy > side_max || sz > side_max) return kv6_refuse(m, scale);
  const std::uint64_t per_x_at = header_size + std::uint64_t(n) * voxel_size;
  const std::uint64_t per_column_at = per_x_at + std::uint64_t(sx) * 4;
  const std::uint64_t end = per_column_at + std::uint64_t(sx) * sy * 2;
  if (end > length) return kv6_refuse(m, scale);
  if (!kv6_counts_agree(data + per_x_at, data + per_column_at, sx, sy, n)) return kv6_refuse(m, scale);
  m.size_x = std::uint16_t(sx);
  m.size_y = std::uint16_t(sy);
  m.size_z = std::uint16_t(sz);
  try {
    m.voxels.resize(n);
  } catch (const std::bad_alloc&) {
    fatal_out_of_memory("kv6_load", __LINE__);
  }
  if (!kv6_read_voxels(m, data + header_size, data + per_column_at)) return kv6_refuse(m, scale);
  m.pivot_x = read_f32(data + 16);
  m.pivot_y = read_f32(data + 20);
  m.pivot_height = float(sz) - read_f32(data + 24);
  m.voxel_count = n;
  return true;
}

void kv6_load(kv6_model& m, const std::string& path, float scale) {
  const FileBytes file = file_load(path);
  kv6_parse(m, file.data(), file.size(), scale);
}

void kv6_check_size(kv6_model& m, float limit) {
  const float largest = float(std::max({m.size_x, m.size_y, m.size_z}));
  if (largest * m.scale <= limit) return;
  log_error("Model dimensions too large");
  m.voxel_count = 0;
}

int kv6_find(const kv6_model& m, int x, int y, int height) {
  const std::size_t count = std::min<std::size_t>(m.voxel_count, m.voxels.size());
  // File order: x ascending, then y ascending, then height descending.
  auto before = [](const kv6_voxel& v, const std::array<int, 3>& key) {
    if (v.x != key[0]) return v.x < key[0];
    if (v.y != key[1]) return v.y < key[1];
    return v.height > key[2];
  };
  const std::array<int, 3> key{x, y, height};
  const auto last = m.voxels.begin() + std::ptrdiff_t(count);
  const auto it = std::lower_bound(m.voxels.begin(), last, key, before);
  if (it == last || it->x != x || it->y != y || it->height != height) return -1;
  return int(it - m.voxels.begin());
}

std::array<std::int8_t, 3> kv6_normal(int index) { return normal_table()[std::size_t(index & 255)]; }

float kv6_light_value(int x, int height, int z) {
  if (x < 0 || height < 0 || z < 0 || height >= 64) return 0.5f;
  static constexpr int weights[9] = {18, 16, 14, 12, 10, 8, 6, 4, 2};
  int sun = 127;
  const int samples = std::min(9, 64 - height);
  for (int k = 1; k <= samples; ++k)
    if (map_world_is_solid(x, height + k, z - k)) sun -= weights[k - 1];
  return 0.5f * float(sun) / 127.0f;
}

void kv6_light_at(int x, int height, int z) {
  const float v = kv6_light_value(x, height, z);
  const float colour[4] = {v, v, v, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
}

kv6_cube_meshes kv6_build_cubes(const kv6_model& m, bool greedy) {
  kv6_cube_meshes out;
  tesselator_create(out.main, TESSELATOR_VERTEX_I16, 1);
  tesselator_create(out.team, TESSELATOR_VERTEX_I16, 1);
  std::vector<std::uint8_t> covered(m.voxel_count, 0);
  face_merger merger{m, covered};
  for (std::uint32_t i = 0; i < m.voxel_count; ++i) {
    const kv6_voxel& v = m.voxels[i];
    const bool team = (v.colour & 0xFFFFFF) == 0;
    std::uint8_t r = std::uint8_t(v.colour >> 16), g = std::uint8_t(v.colour >> 8), b = std::uint8_t(v.colour);
    if (team || m.tinted) r = g = b = 255;
    tesselator& t = team ? out.team : out.main;
    const std::array<std::int8_t, 3> normal = kv6_normal(int(v.colour >> 24));
    tesselator_set_normal(t, normal[0], normal[1], normal[2]);
    for (const face_kind& face : face_order) {
      if (!(v.faces & face.bit)) continue;
      std::pair<int, int> extent{1, 1};
      if (greedy) {
        if (covered[i] & face.bit) continue;
        extent = merger.merge(face.bit, v);
      }
      std::int16_t quad[12];
      face_quad(face.bit, v.x, v.y, v.height, extent.first, extent.second, quad);
      tesselator_set_colour(t, shaded(r, g, b, face.shade));
      tesselator_add_quad_i16(t, quad);
    }
  }
  return out;
}

std::vector<std::uint8_t> kv6_cell_texels(const kv6_model& m) {
  const std::size_t sx = m.size_x, sh = m.size_z, sy = m.size_y;
  std::vector<std::uint8_t> texels(sx * sh * sy * 4, 0);
  for (std::uint32_t i = 0; i < m.voxel_count; ++i) {
    const kv6_voxel& v = m.voxels[i];
    const bool team = (v.colour & 0xFFFFFF) == 0;
    std::uint8_t* t = &texels[((std::size_t(v.y) * sh + v.height) * sx + v.x) * 4];
    t[0] = std::uint8_t(v.colour >> 16), t[1] = std::uint8_t(v.colour >> 8), t[2] = std::uint8_t(v.colour);
    if (m.tinted && !team) t[0] = t[1] = t[2] = 255;
    t[3] = std::uint8_t(v.colour >> 24);
  }
  return texels;
}

kv6_merging kv6_merging_now() {
  if (settings.smooth_fog) return kv6_merging::none;
  if (settings.greedy_meshing) return kv6_merging::colour;
  return cell_program_now() && render_switches.kv6_cell_lighting ? kv6_merging::cells : kv6_merging::lighting;
}

kv6_merged_mesh kv6_build_merged(const kv6_model& m, kv6_merging merging) {
  kv6_merged_mesh out;
  tesselator_create(out.quads, TESSELATOR_VERTEX_I16, 1);
  std::vector<std::uint8_t> covered(m.voxel_count, 0);
  face_merger merger{m, covered,
                     merge_rule{merging == kv6_merging::lighting, m.tinted != 0, merging == kv6_merging::none,
                                merging == kv6_merging::cells, 0}};
  const bool cells = merging == kv6_merging::cells;
  for (std::size_t k = 0; k < std::size(face_order); ++k) {
    const face_kind& face = face_order[k];
    kv6_face_run& run = out.runs[k];
    run.face = face.bit;
    run.first = out.quads.quad_count;
    // Plane after plane, each in file order: the faces of one plane merge only with each other,
    // so this makes the same quads as one pass in file order, ordered by plane.
    std::vector<std::pair<int, std::uint32_t>> by_plane;
    for (std::uint32_t i = 0; i < m.voxel_count; ++i)
      if (m.voxels[i].faces & face.bit) by_plane.push_back({plane_at(face.bit, m.voxels[i]), i});
    std::stable_sort(by_plane.begin(), by_plane.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    run.plane_min = by_plane.empty() ? 0 : by_plane.front().first;
    run.plane_max = by_plane.empty() ? 0 : by_plane.back().first;
    run.plane_first.assign(std::size_t(run.plane_max - run.plane_min + 2), 0);
    for (const auto& [plane, i] : by_plane) {
      const kv6_voxel& v = m.voxels[i];
      if (covered[i] & face.bit) continue;
      const bool team = (v.colour & 0xFFFFFF) == 0;
      std::uint8_t r = std::uint8_t(v.colour >> 16), g = std::uint8_t(v.colour >> 8), b = std::uint8_t(v.colour);
      if (team || m.tinted) r = g = b = 255;
      const std::pair<int, int> extent = merger.merge(face.bit, v);
      std::int16_t quad[12];
      face_quad(face.bit, v.x, v.y, v.height, extent.first, extent.second, quad);
      const std::array<std::int8_t, 3> normal = cells ? face_normal(face.bit) : kv6_normal(int(v.colour >> 24));
      tesselator_set_normal(out.quads, normal[0], normal[1], normal[2]);
      tesselator_set_colour(out.quads, cells ? std::uint32_t(k) : shaded(r, g, b, face.shade) | (team ? 0xFF000000u : 0u));
      tesselator_add_quad_i16(out.quads, quad);
      ++run.plane_first[std::size_t(plane - run.plane_min + 1)];
    }
    run.count = out.quads.quad_count - run.first;
    for (std::size_t p = 1; p < run.plane_first.size(); ++p) run.plane_first[p] += run.plane_first[p - 1];
    if (!run.count) run.plane_min = run.plane_max = 0, run.plane_first.clear();
  }
  return out;
}

namespace {

// Quads [first, first + count) of `run` (from its start) that can face an eye at `at` along the
// run's axis: planes facing along the axis face an eye beyond them, the others one before them.
std::pair<std::uint32_t, std::uint32_t> run_quads_facing(const kv6_face_run& run, bool positive, double at,
                                                         double margin) {
  const double lowest = double(run.plane_min) - margin, highest = double(run.plane_max) + margin;
  if (positive ? !(at > lowest) : !(at < highest)) return {0, 0};
  const int planes = run.plane_max - run.plane_min + 1;
  if (run.plane_first.size() != std::size_t(planes) + 1) return {0, run.count};
  if (positive) {
    // Planes p with p < at + margin, from the lowest.
    const double above = std::ceil(std::min(at + margin, double(run.plane_max) + 1.0)) - run.plane_min;
    return {0, run.plane_first[std::size_t(std::clamp(int(above), 0, planes))]};
  }
  // Planes p with p > at − margin, up to the highest.
  const double below = std::floor(std::max(at - margin, double(run.plane_min) - 1.0)) + 1.0 - run.plane_min;
  const std::uint32_t from = run.plane_first[std::size_t(std::clamp(int(below), 0, planes))];
  return {from, run.count - from};
}

}  // namespace

kv6_visible_runs kv6_runs_facing(const std::array<kv6_face_run, 6>& runs, glm::vec3 eye, float margin) {
  kv6_visible_runs out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const kv6_face_run& run = runs[k];
    if (!run.count) continue;
    const face_plane p = plane_of(run.face);
    const auto [from, quads] = run_quads_facing(run, p.positive, double(eye[p.axis]), double(margin));
    if (!quads) continue;
    out.facing = std::uint8_t(out.facing | 1u << k);
    // Runs lie one after the other: a range right after the last one drawn extends it.
    const std::int32_t first = std::int32_t((run.first + from) * 4), count = std::int32_t(quads * 4);
    if (out.runs && out.first[out.runs - 1] + out.count[out.runs - 1] == first) {
      out.count[out.runs - 1] += count;
    } else {
      out.first[out.runs] = first;
      out.count[out.runs] = count;
      ++out.runs;
    }
    out.quads += quads;
  }
  return out;
}

kv6_visible_runs kv6_runs_all(const std::array<kv6_face_run, 6>& runs) {
  return kv6_runs_facing(runs, glm::vec3(0.0f), std::numeric_limits<float>::infinity());
}

kv6_point_meshes kv6_build_points(const kv6_model& m) {
  kv6_point_meshes out;
  for (std::uint32_t i = 0; i < m.voxel_count; ++i) {
    const kv6_voxel& v = m.voxels[i];
    kv6_point_list& list = (v.colour & 0xFFFFFF) == 0 ? out.team : out.main;
    list.positions.insert(list.positions.end(), {(float(v.x) - m.pivot_x + 0.5f) * m.scale,
                                                 (float(v.height) - m.pivot_height + 0.5f) * m.scale,
                                                 (float(v.y) - m.pivot_y + 0.5f) * m.scale});
    list.colours.insert(list.colours.end(), {std::uint8_t(v.colour >> 16), std::uint8_t(v.colour >> 8),
                                             std::uint8_t(v.colour), 255});
    const std::array<std::int8_t, 3> normal = kv6_normal(int(v.colour >> 24));
    list.normals.insert(list.normals.end(), normal.begin(), normal.end());
  }
  return out;
}

void kv6_draw(kv6_model& m, int team) {
  if (!m.voxel_count) return;
  // The fog setting also changes without the settings being saved (chunks follow it the same way).
  if (m.built && m.built_merged && m.merging != merging_for(m)) kv6_release(m);
  if (!m.built) build_meshes(m);
  if (m.built_points)
    draw_points(m, team);
  else if (m.built_merged)
    draw_merged(m, team);
  else
    draw_cubes(m, team);
}

void kv6_batch_begin() { ++batch.depth; }

void kv6_batch_end() {
  if (batch.depth > 0) --batch.depth;
  if (!batch.depth) batch_flush();
}

void kv6_release(kv6_model& m) {
  if (!m.built) return;
  mesh_buffer_release(m.mesh);
  mesh_buffer_release(m.team_mesh);
  m.built = 0;
  m.built_merged = 0;
  m.face_runs = {};
  if (m.cell_texture) {
    const GLuint name = m.cell_texture;
    glDeleteTextures(1, &name);
    m.cell_texture = 0;
  }
}

void kv6_init() {
  for (const kv6_table_entry& entry : kv6_models) {
    kv6_load(*entry.model, entry.path, entry.scale);
    if (entry.limit > 0) kv6_check_size(*entry.model, entry.limit);
  }
  models.block.tinted = 1;
}

void kv6_release_all() {
  for (const kv6_table_entry& entry : kv6_models) kv6_release(*entry.model);
}
