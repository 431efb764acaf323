#include "render/world.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "config/config.h"
#include "map/map_world.h"
#include "render/chunk.h"
#include "render/horizon.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/pass.h"
#include "render/stats.h"
#include "render/switches.h"
#include "render/tesselator.h"
#include "render/world_program.h"
#include "base/log.h"

namespace {

constexpr float map_size = float(chunk_grid_side * chunk_side);
// Half the diagonal of a chunk, so a chunk counts while any part may be in range.
constexpr float chunk_reach = 22.624f;

int floor_div(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }

float horizontal_distance_squared(const glm::vec3& eye, float x, float z) {
  const float dx = x - eye.x, dz = z - eye.z;
  return dx * dx + dz * dz;
}

void world_draw_model(const world_model& m) {
  matrix_push();
  matrices.model = m.transform;
  matrix_upload();
  if (m.lit) kv6_light_at(m.light_cell.x, m.light_cell.y, m.light_cell.z);
  kv6_draw(*m.model, m.team);
  matrix_pop();
}

// Twelve edges of the unit cube at cell c, as 24 line ends.
void world_draw_outline(const glm::ivec3& c) {
  const std::int16_t x = std::int16_t(c.x), y = std::int16_t(c.y), z = std::int16_t(c.z);
  const std::int16_t X = std::int16_t(x + 1), Y = std::int16_t(y + 1), Z = std::int16_t(z + 1);
  const std::int16_t v[72] = {x, y, z, X, y, z, x, Y, z, X, Y, z, x, y, Z, X, y, Z, x, Y, Z, X, Y, Z,
                              x, y, z, x, Y, z, X, y, z, X, Y, z, x, y, Z, x, Y, Z, X, y, Z, X, Y, Z,
                              x, y, z, x, y, Z, X, y, z, X, y, Z, x, Y, z, x, Y, Z, X, Y, z, X, Y, Z};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_SHORT, 0, v);
  glDrawArrays(GL_LINES, 0, 24);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// What decides which faces of a chunk can face the eye: the eye in the coordinates chunks are
// drawn in, and the frame's pixels per radian at the centre of the view.
struct face_view {
  bool culling = false;
  glm::vec3 eye{};
  float pixels_per_radian = 0;
};

// The eye of the current view in the coordinates chunks are drawn in; only a perspective
// projection has its eye at the view's origin.
std::optional<glm::vec3> perspective_eye() {
  if (matrices.projection[3][3] != 0.0f || matrices.projection[2][3] != -1.0f) return std::nullopt;
  const glm::mat4 inverse = glm::inverse(matrices.view * matrices.model);
  return glm::vec3(inverse[3]) / inverse[3][3];
}

face_view face_view_now() {
  face_view view;
  const std::optional<glm::vec3> eye = render_switches.chunk_face_culling ? perspective_eye() : std::nullopt;
  if (!eye) return view;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  view.culling = true;
  view.eye = *eye;
  view.pixels_per_radian =
      0.5f * std::min(matrices.projection[0][0] * float(viewport[2]), matrices.projection[1][1] * float(viewport[3]));
  return view;
}

// Whether a block lies within the near plane's reach of the eye: the near plane then cuts the
// block's faces open, the frame looks into the ground and through it from inside, where ground
// hides nothing (an eye exactly in a face's plane sees through that face the same way).
bool eye_touches_a_block(const glm::vec3& eye) {
  const float near = matrices.projection[3][2] / (matrices.projection[2][2] - 1.0f);
  const float reach = near * std::sqrt(1.0f + 1.0f / (matrices.projection[0][0] * matrices.projection[0][0]) +
                                       1.0f / (matrices.projection[1][1] * matrices.projection[1][1])) +
                      1.0f / 64.0f;
  if (!std::isfinite(reach) || reach > 2.0f) return true;
  const glm::ivec3 low(glm::floor(eye - reach)), high(glm::floor(eye + reach));
  for (int x = low.x; x <= high.x; ++x)
    for (int height = low.y; height <= high.y; ++height)
      for (int z = low.z; z <= high.z; ++z)
        if (map_world_is_solid(x, height, z)) return true;
  return false;
}

// Per visible chunk, 1 when nearer ground hides it from the eye of the view.
std::vector<std::uint8_t> hidden_chunks(const std::vector<visible_chunk>& visible) {
  const std::optional<glm::vec3> eye = render_switches.chunk_horizon_culling ? perspective_eye() : std::nullopt;
  if (!eye || eye_touches_a_block(*eye)) return std::vector<std::uint8_t>(visible.size(), 0);
  std::vector<horizon_box> boxes;
  boxes.reserve(visible.size());
  for (const visible_chunk& v : visible) {
    const chunk& c = *v.target;
    // A chunk without a mesh draws no ground.
    boxes.push_back({float(c.chunk_x * chunk_side) + map_size * float(v.offset_x),
                     float(c.chunk_y * chunk_side) + map_size * float(v.offset_z), c.created ? c.solid_height : 0,
                     c.max_height});
  }
  return horizon_hidden(boxes, *eye);
}

// How far behind a face's plane the eye must be before the face is left out: far enough that
// every face of the chunk, seen edge-on from there, is far thicker on the frame than the
// rasteriser's rounding, so its facing is never decided by rounding. A face at distance D with
// the eye m behind its plane spans about m / D² radians across.
float face_margin(const face_view& view, const glm::vec3& eye, float max_height) {
  const float dx = std::max(std::fabs(eye.x), std::fabs(eye.x - chunk_side));
  const float dz = std::max(std::fabs(eye.z), std::fabs(eye.z - chunk_side));
  const float dy = std::max(std::fabs(eye.y), std::fabs(eye.y - max_height));
  constexpr float thickness_pixels = 0.05f;
  return 1.0f / 16.0f + thickness_pixels * (dx * dx + dy * dy + dz * dz) / std::max(view.pixels_per_radian, 1.0f);
}

// Draws one chunk's mesh, only the faces that can face the eye when its mesh is ordered.
void draw_chunk(const chunk& c, const face_view& view, int offset_x, int offset_z) {
  // A display list holds its mesh as one draw.
  if (!view.culling || !c.faces.ordered || c.mesh.uses_display_list) {
    mesh_buffer_draw(c.mesh, MESH_QUADS_I16);
    render_stats.chunk_drawn_quads += c.mesh.vertex_count / 4;
    return;
  }
  const glm::vec3 eye = view.eye - glm::vec3(float(c.chunk_x * chunk_side) + map_size * float(offset_x), 0.0f,
                                             float(c.chunk_y * chunk_side) + map_size * float(offset_z));
  const chunk_face_runs runs = chunk_faces_facing(c.faces, eye, face_margin(view, eye, float(c.max_height)));
  for (int i = 0; i < runs.runs; ++i) render_stats.chunk_drawn_quads += unsigned(runs.count[i] / 4);
  if (runs.runs) mesh_buffer_draw_ranges(c.mesh, MESH_QUADS_I16, runs.first, runs.count, runs.runs);
}

// What draws a chunk's mesh: the fixed pipeline, the fog program (vertex colours under the texture
// fog), or the colour program (exposure-merged meshes, which nothing else can draw).
enum class chunk_program { fixed, fog, colours, colours_unavailable };

chunk_program chunk_program_for(const chunk& c) {
  if (c.coloured_per_pixel) return chunk_program::colours;
  // The fog texture read per pixel costs more than the gradient worked out there.
  return pass_fog_texture_on() && render_switches.world_program_use ? chunk_program::fog : chunk_program::fixed;
}

// Leaves `from` and binds `to`; returns what is bound then (the fixed pipeline when the fog
// program would not build, colours_unavailable when the colour program would not).
chunk_program chunk_program_switch(chunk_program from, chunk_program to) {
  if (from == chunk_program::fog) world_program_end();
  if (from == chunk_program::colours) world_program_colours_end();
  if (to == chunk_program::fog) return world_program_begin() ? to : chunk_program::fixed;
  if (to == chunk_program::colours) return world_program_colours_begin() ? to : chunk_program::colours_unavailable;
  return to;
}

}  // namespace

void world_draw_models(const std::vector<world_model>& models) {
  for (const world_model& m : models) world_draw_model(m);
}

void world_draw_effects(const world_scene& scene) {
  world_draw_models(scene.casings);
  // A casing drawn above left its own matrix loaded.
  matrix_upload();
  if (scene.particles) tesselator_draw(*scene.particles);
  world_draw_models(scene.effects);
}

void world_draw_block_damage(const tesselator& quads) {
  if (quads.quad_count == 0) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Only faces meshed block by block lie at exactly the damage quads' depth.
  const bool merged = settings.greedy_meshing || (render_switches.chunk_merge_faces && !settings.smooth_fog);
  if (merged) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, -100.0f);
  } else {
    glDepthFunc(GL_EQUAL);
  }
  tesselator_draw(quads);
  if (merged) {
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
  } else {
    glDepthFunc(GL_LEQUAL);
  }
  glDisable(GL_BLEND);
}

void world_draw_outlines(const std::vector<world_outline>& outlines) {
  if (outlines.empty()) return;
  matrix_upload();
  glLineWidth(1.0f);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  for (const world_outline& o : outlines) {
    glColor3f(o.colour.r, o.colour.g, o.colour.b);
    world_draw_outline(o.cell);
  }
  glColor3f(1, 1, 1);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
}

std::vector<visible_chunk> chunk_visible_list(const glm::vec3& eye) {
  const float distance = settings.render_distance;
  const int n = int((distance + chunk_side - 1) * 0.0625f + 1);
  const float reach = distance + chunk_reach;
  std::vector<visible_chunk> visible;
  visible.reserve(size_t((2 * n + chunk_grid_side) * (2 * n + chunk_grid_side)));
  for (int j = -n; j < chunk_grid_side + n; ++j)
    for (int i = -n; i < chunk_grid_side + n; ++i) {
      const float cx = (float(i) + 0.5f) * chunk_side, cz = (float(j) + 0.5f) * chunk_side;
      if (horizontal_distance_squared(eye, cx, cz) > reach * reach) continue;
      chunk& c = chunk_at(i, j);
      if (frustum_test_box(cx, 0.0f, cz, 8.0f, float(c.max_height)) == FRUSTUM_OUTSIDE) continue;
      visible.push_back({&c, floor_div(i, chunk_grid_side), floor_div(j, chunk_grid_side)});
    }
  auto own_distance = [&eye](const visible_chunk& v) {
    return horizontal_distance_squared(eye, float(v.target->chunk_x * chunk_side + 8),
                                       float(v.target->chunk_y * chunk_side + 8));
  };
  std::stable_sort(visible.begin(), visible.end(), [&](const visible_chunk& a, const visible_chunk& b) {
    return own_distance(a) < own_distance(b);
  });
  return visible;
}

chunk_face_runs chunk_faces_facing(const chunk_face_order& order, const glm::vec3& eye, float margin) {
  constexpr int planes = chunk_face_order::planes;
  auto plane_at = [](float p) { return std::clamp(p, -1.0f, float(planes)); };
  const float along[3] = {eye.x, eye.z, eye.y};
  chunk_face_runs runs;
  auto add = [&runs](std::uint32_t begin, std::uint32_t end) {
    if (end <= begin) return;
    if (runs.runs && std::uint32_t(runs.first[runs.runs - 1] + runs.count[runs.runs - 1]) == begin * 4) {
      runs.count[runs.runs - 1] += int((end - begin) * 4);
      return;
    }
    runs.first[runs.runs] = int(begin * 4);
    runs.count[runs.runs] = int((end - begin) * 4);
    ++runs.runs;
  };
  for (int axis = 0; axis < 3; ++axis) {
    const size_t negative = size_t(axis * 2), positive = negative + 1;
    // A face towards −axis in plane p can face the eye when p > e − margin, one towards +axis
    // when p < e + margin.
    const int from = std::clamp(int(std::floor(plane_at(along[axis] - margin))) + 1, 0, planes);
    const int below = std::clamp(int(std::ceil(plane_at(along[axis] + margin))), 0, planes);
    add(order.first[negative][size_t(chunk_face_rank(int(negative), from))], order.first[negative][planes]);
    add(order.first[positive][size_t(planes - below)], order.first[positive][planes]);
  }
  return runs;
}

void chunk_render_all(const glm::vec3& eye) {
  const face_view view = face_view_now();
  const glm::mat4 base = matrices.model;
  int offset_x = 0, offset_z = 0;
  render_stats.chunk_drawn_quads = 0;
  matrix_upload();
  const std::vector<visible_chunk> visible = chunk_visible_list(eye);
  const std::vector<std::uint8_t> hidden = hidden_chunks(visible);
  render_stats.chunk_hidden_chunks = 0;
  chunk_program program = chunk_program::fixed;
  for (size_t i = 0; i < visible.size(); ++i) {
    const visible_chunk& v = visible[i];
    if (!v.target->created) continue;
    if (hidden[i]) {
      ++render_stats.chunk_hidden_chunks;
      continue;
    }
    if (v.offset_x != offset_x || v.offset_z != offset_z) {
      offset_x = v.offset_x, offset_z = v.offset_z;
      matrices.model = glm::translate(base, glm::vec3(map_size * float(offset_x), 0.0f, map_size * float(offset_z)));
      matrix_upload();
    }
    const chunk_program wanted = chunk_program_for(*v.target);
    if (wanted != program) program = chunk_program_switch(program, wanted);
    if (program == chunk_program::colours_unavailable) continue;
    if (program == chunk_program::colours)
      world_program_colours_for(v.target->chunk_x * chunk_side, v.target->chunk_y * chunk_side);
    draw_chunk(*v.target, view, offset_x, offset_z);
  }
  chunk_program_switch(program, chunk_program::fixed);
  matrices.model = base;
  matrix_upload();
}

int world_still_view_reuse = 1;
unsigned long world_still_view_frames = 0;

namespace {

// Everything the chunk pass's picture depends on besides the meshes' contents: the view, the
// fog, the frame it draws into and the settings it draws with. Compared bytewise.
struct still_key {
  glm::mat4 projection{0.0f}, view{0.0f}, model{0.0f};
  glm::vec4 fog{0.0f}, clear{0.0f};
  glm::vec3 eye{0.0f};
  GLint viewport[4] = {};
  GLint framebuffer = 0;
  std::uint64_t meshes = 0;
  float render_distance = 0;
  std::int32_t flags = 0;  // the settings and states below, one bit each
};
static_assert(sizeof(still_key) == 3 * 64 + 2 * 16 + 12 + 16 + 4 + 8 + 4 + 4, "no padding: compared bytewise");

still_key still_key_now(const glm::vec4& fog, const glm::vec3& eye) {
  still_key k;
  k.projection = matrices.projection, k.view = matrices.view, k.model = matrices.model;
  k.fog = fog, k.eye = eye;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, glm::value_ptr(k.clear));
  glGetIntegerv(GL_VIEWPORT, k.viewport);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &k.framebuffer);
  k.meshes = chunk_mesh_changes;
  k.render_distance = settings.render_distance;
  const bool bits[] = {settings.ambient_occlusion != 0, settings.smooth_fog != 0,   settings.greedy_meshing != 0,
                       render_switches.chunk_horizon_culling != 0,      render_switches.chunk_face_culling != 0,    render_switches.chunk_merge_faces != 0,
                       render_switches.chunk_colour_per_pixel != 0,     pass_fog_texture_on(),      glIsEnabled(GL_FOG) == GL_TRUE};
  for (size_t i = 0; i < std::size(bits); ++i) k.flags |= std::int32_t(bits[i]) << i;
  return k;
}

bool same(const still_key& a, const still_key& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The offscreen copy of the last still chunk pass.
struct still_copy {
  GLuint framebuffer = 0, colour = 0, depth = 0;
  int width = 0, height = 0;
  GLenum depth_format = 0;
  bool holds = false;      // a picture for `key`
  bool broken = false;     // the driver refused a copy: no more tries
  still_key key, previous; // of the copy, and of the last frame's chunk pass
};
still_copy still;

// The depth format of the framebuffer bound for drawing, which a depth blit must match; 0 when
// it has none this code knows.
GLenum depth_format_of(GLint framebuffer) {
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  const GLenum depth = framebuffer ? GL_DEPTH_ATTACHMENT : GL_DEPTH, stencil = framebuffer ? GL_STENCIL_ATTACHMENT : GL_STENCIL;
  GLint depth_bits = 0, stencil_bits = 0, type = GL_NONE;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, depth, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
  if (type != GL_NONE) {
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, depth, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth_bits);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, stencil, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_NONE)
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, stencil, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil_bits);
  }
  if (depth_bits == 24) return stencil_bits == 8 ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
  if (depth_bits == 32 && stencil_bits == 0) return GL_DEPTH_COMPONENT32;
  if (depth_bits == 16 && stencil_bits == 0) return GL_DEPTH_COMPONENT16;
  return 0;
}

// The copy's framebuffer for a w × h picture drawn into `framebuffer` (made anew when that changed).
bool still_copy_ready(int w, int h, GLint framebuffer) {
  const GLenum format = depth_format_of(framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  if (!format) return false;
  if (still.framebuffer && still.width == w && still.height == h && still.depth_format == format) return true;
  world_still_view_release();
  glGenFramebuffers(1, &still.framebuffer);
  glGenRenderbuffers(1, &still.colour);
  glGenRenderbuffers(1, &still.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, still.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, still.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, still.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, still.colour);
  const GLenum attach = format == GL_DEPTH24_STENCIL8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, attach, GL_RENDERBUFFER, still.depth);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
  still.width = w, still.height = h, still.depth_format = format;
  return complete;
}

// Colour and depth of the viewport from one framebuffer to the other, at the same place.
void blit_viewport(GLuint from, GLuint to, const GLint* viewport, bool into_copy) {
  const GLint x = viewport[0], y = viewport[1], w = viewport[2], h = viewport[3];
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  if (into_copy)
    glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  else
    glBlitFramebuffer(0, 0, w, h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Whether this frame may use or take a copy: the driver blits framebuffers, the frame is
// single-sampled (a multisampled one would come back resolved) and nothing clips the blit.
bool still_view_possible() {
  if (!world_still_view_reuse || still.broken || !GLEW_VERSION_3_0) return false;
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  return samples == 0 && !glIsEnabled(GL_SCISSOR_TEST);
}

// The chunk pass of this frame: put back from the copy when the view stood still since it was
// taken, else drawn (and copied on the second frame of an unchanged view).
void chunk_pass(const glm::vec4& fog, const glm::vec3& eye) {
  if (!still_view_possible()) {  // the copy stays: the key tells whether it still shows this view
    chunk_render_all(eye);
    return;
  }
  const still_key key = still_key_now(fog, eye);
  const GLuint target = GLuint(key.framebuffer);
  if (still.holds && same(key, still.key)) {
    blit_viewport(still.framebuffer, target, key.viewport, false);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    ++world_still_view_frames;
    return;
  }
  still.holds = false;
  chunk_render_all(eye);
  const bool stood_still = same(key, still.previous);
  still.previous = key;
  if (!stood_still || !still_copy_ready(key.viewport[2], key.viewport[3], key.framebuffer)) return;
  while (glGetError() != GL_NO_ERROR) {
  }
  blit_viewport(target, still.framebuffer, key.viewport, true);
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  if (glGetError() != GL_NO_ERROR) {
    log_warn("The driver does not copy the frame's depth: the chunks are drawn every frame");
    still.broken = true;
    world_still_view_release();
    return;
  }
  still.key = key;
  still.holds = true;
}

}  // namespace

void world_still_view_release() {
  if (still.framebuffer) glDeleteFramebuffers(1, &still.framebuffer);
  if (still.colour) glDeleteRenderbuffers(1, &still.colour);
  if (still.depth) glDeleteRenderbuffers(1, &still.depth);
  still.framebuffer = still.colour = still.depth = 0;
  still.width = still.height = 0;
  still.depth_format = 0;
  still.holds = false;
}

void world_render(const glm::vec4& fog, const glm::vec3& eye, const world_scene& scene) {
  glShadeModel(settings.ambient_occlusion ? GL_SMOOTH : GL_FLAT);
  matrix_upload();
  chunk_pass(fog, eye);

  if (settings.smooth_fog) {
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, 0.015f);
    glFogfv(GL_FOG_COLOR, glm::value_ptr(fog));
    glEnable(GL_FOG);
  }

  glShadeModel(GL_FLAT);
  const float light_ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float light_diffuse[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
  matrix_upload();

  world_draw_effects(scene);

  matrices.model = glm::mat4(1.0f);
  matrix_upload();
  if (scene.block_damage) world_draw_block_damage(*scene.block_damage);
  matrix_upload();
  world_draw_models(scene.map_objects);
}
