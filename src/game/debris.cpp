/*
 * Turns a list of cut-out blocks into a tumbling body and carries it until it breaks up.
 * debris_create works in plain memory only, since the collapse worker calls it; debris_arrive then
 * hands the result to session_effects.debris, where debris_update moves it and debris_draw uploads
 * its mesh. Blocks are kept as offsets from the centre, so one transform serves collision, drawing
 * and the break-up particles.
 */
#include "game/debris.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>

#include "game/collapse.h"
#include "game/effects.h"
#include "game/game_clock.h"
#include "game/session.h"
#include "map/map.h"
#include "render/draw.h"
#include "render/matrix.h"
#include "sound/sound.h"


namespace {

constexpr uint32_t face_alpha = 0xCCu;
constexpr float tumble_degrees_per_second = 75.0f;
constexpr float bounce_keep = 0.85f;
// Compared with the vertical speed after bounce_keep is applied: a hit at 0.11 leaves 0.0935 and
// ends the piece, whatever its sideways speed.
constexpr float rest_speed = 0.1f;

// Faces in drawing order with the neighbour each one looks at and its shade.
struct face_side {
  int face;
  int dx, dheight, dz;
  float shade;
};
constexpr face_side face_sides[6] = {
    {2, 0, -1, 0, 0.5f}, {3, 0, 1, 0, 1.0f},  {4, 0, 0, -1, 0.7f},
    {5, 0, 0, 1, 0.6f},  {0, -1, 0, 0, 0.9f}, {1, 1, 0, 0, 0.8f},
};

// Each channel is scaled and truncated, and the input's top byte is replaced by face_alpha:
// 0x0000FF at shade 0.5 gives 0xCC00007F.
uint32_t shaded(uint32_t colour, float shade) {
  const uint32_t r = uint32_t(float(colour & 0xFFu) * shade);
  const uint32_t g = uint32_t(float(colour >> 8 & 0xFFu) * shade);
  const uint32_t b = uint32_t(float(colour >> 16 & 0xFFu) * shade);
  return r | g << 8 | b << 16 | face_alpha << 24;
}

// Gives the block's low corner relative to the centre. A lone block at x 10 has centre 10.5 and
// offset -0.5; callers that need its middle add 0.5.
glm::vec3 block_offset(const debris& d, uint32_t key) {
  return glm::vec3(float(block_key_x(key)), float(block_key_height(key)), float(block_key_z(key))) - d.centre;
}

// Translate to the position, then turn about x and then about y (angles in degrees).
glm::mat4 debris_transform(const debris& d) {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), d.position);
  m = glm::rotate(m, glm::radians(d.angle_x), glm::vec3(1.0f, 0.0f, 0.0f));
  return glm::rotate(m, glm::radians(d.angle_y), glm::vec3(0.0f, 1.0f, 0.0f));
}

bool solid_at(glm::vec3 world) {
  const int x = int(world.x), height = int(world.y), z = int(world.z);
  return map_world_is_solid(x, height, z);
}

// Whether any block, moved on by this step's velocity, would sit in a solid map cell.
bool collides(const debris& d, const glm::mat4& transform, float dt) {
  const glm::vec3 move = d.velocity * dt * 32.0f;
  for (const debris_block& b : *d.blocks) {
    const glm::vec3 local = block_offset(d, b.key) + 0.5f + move;
    if (solid_at(glm::vec3(transform * glm::vec4(local, 1.0f)))) return true;
  }
  return false;
}

void tumble(debris& d, float dt) {
  const float turn = tumble_degrees_per_second * dt;
  d.angle_x += (d.spin & 1) ? turn : -turn;
  d.angle_y += (d.spin & 2) ? turn : -turn;
}

float random_unit() { return float(std::rand()) / float(RAND_MAX); }

// A cube particle of the break-up.
void debris_particle_add(glm::vec3 position, glm::vec3 velocity, float size, uint32_t colour, float now) {
  particle p;
  p.position = position;
  p.velocity = velocity;
  p.type = particle_cube;
  p.size = size;
  p.created = now;
  p.colour = colour;
  session_effects.particles.add(p);
}

// Two cube particles per block where the block is now, flying apart; a piece of more than
// debris_break_blocks blocks gives them from that many of its blocks, evenly spread over its list.
void break_into_particles(const debris& d, const glm::mat4& transform) {
  const float now = game_clock_now();
  const std::vector<debris_block>& all = *d.blocks;
  const size_t sources = std::min(all.size(), debris_break_blocks);
  for (size_t i = 0; i < sources; ++i) {
    // With 3000 blocks and 1024 sources, i = 1 picks block 2 and i = 1023 picks block 2997; at
    // 1024 blocks or fewer the index is simply i.
    const debris_block& b = all[i * all.size() / sources];
    const glm::vec3 at(transform * glm::vec4(block_offset(d, b.key) + 0.5f, 1.0f));
    for (int i = 0; i < 2; ++i) {
      glm::vec3 direction(random_unit() * 2.0f - 1.0f, random_unit() * 2.0f - 1.0f, random_unit() * 2.0f - 1.0f);
      const float length = glm::length(direction);
      direction = length > 0.0f ? direction / length : glm::vec3(0.0f, 1.0f, 0.0f);
      debris_particle_add(at, direction * 2.5f, 0.25f + random_unit() * 0.15f, b.colour, now);
    }
  }
}

// Clearing `uploaded` keeps a second call from releasing the mesh again; the resets give up only
// this copy's share of the lists.
void release(debris& d) {
  if (d.uploaded) mesh_buffer_release(d.mesh);
  d.uploaded = 0;
  d.faces.reset();
  d.blocks.reset();
}

// One step of one piece; true when it came to rest and broke up.
bool step(debris& d, float dt) {
  d.velocity.y -= dt;
  const glm::mat4 transform = debris_transform(d);
  if (!collides(d, transform, dt)) {
    d.position += d.velocity * dt * 32.0f;
    tumble(d, dt);
    return false;
  }
  // A blocked step leaves the position alone and only changes velocity and angles. Counting spin
  // through 0 to 3 flips the x rotation at each bounce and the y rotation at every second one.
  d.spin = (d.spin + 1) & 3;
  d.velocity *= glm::vec3(bounce_keep, -bounce_keep, bounce_keep);
  sound_play(0, sounds.bounce, -1, d.position.x, d.position.y, d.position.z);
  if (std::fabs(d.velocity.y) < rest_speed) {
    break_into_particles(d, transform);
    release(d);
    return true;
  }
  tumble(d, dt);
  return false;
}

}  // namespace

debris debris_create(const std::vector<debris_block>& blocks, glm::vec3 centre, int spin) {
  debris d;
  d.centre = centre;
  d.position = centre;
  d.spin = spin & 3;
  d.block_count = int(blocks.size());
  d.blocks = std::make_shared<const std::vector<debris_block>>(blocks);
  thread_local block_set members;
  members.clear();
  for (const debris_block& b : blocks) members.insert(b.key);
  auto member = [&](int x, int height, int z) {
    // The bounds test must come first: block_set keeps only six bits of height, so height 64 would
    // be looked up as height 0 of the same column.
    return map_world_inside(x, height, z) && members.contains(block_key(x, height, z));
  };
  auto faces = std::make_shared<tesselator>();
  tesselator_create(*faces, TESSELATOR_VERTEX_F32, 0);
  for (const debris_block& b : blocks) {
    const int x = block_key_x(b.key), height = block_key_height(b.key), z = block_key_z(b.key);
    const glm::vec3 o = block_offset(d, b.key);
    for (const face_side& side : face_sides) {
      // Sides shared by two blocks of the piece are left out, so two adjacent blocks give 10
      // faces, not 12.
      if (member(x + side.dx, height + side.dheight, z + side.dz)) continue;
      tesselator_set_colour(*faces, shaded(b.colour, side.shade));
      tesselator_add_cube_face(*faces, side.face, o.x, o.y, o.z, 1.0f);
    }
  }
  members.clear();
  d.faces = std::move(faces);
  return d;
}

void debris_arrive() {
  collapse_results.take_available([](const debris& d) {
    sound_play(0, sounds.debris, -1, d.position.x, d.position.y, d.position.z);
    session_effects.debris.add(d);
  });
}

void debris_update(float dt) {
  session_effects.debris.walk([dt](debris& d) { return step(d, dt); });
}

void debris_draw(debris& d) {
  matrices.model = debris_transform(d);
  matrix_upload();
  // Upload waits until here because the piece may have been built on the worker thread. Afterwards
  // the mesh alone is drawn, so the faces can go.
  if (!d.uploaded) {
    mesh_buffer_create(d.mesh, 0, 1);
    if (d.faces) mesh_buffer_upload_tesselator(d.mesh, *d.faces);
    d.faces.reset();
    d.uploaded = 1;
  }
  // Each pixel shows only the nearest of the translucent faces.
  mesh_buffer_draw_nearest(d.mesh, MESH_QUADS_F32);
}

void debris_draw_all() {
  matrix_upload();
  draw_blend_begin();
  // The push and pop enclose the loop because debris_draw overwrites matrices.model for every
  // piece it draws.
  matrix_push();
  session_effects.debris.for_each(debris_draw);
  matrix_pop();
  draw_blend_end();
}

void debris_clear() {
  session_effects.debris.walk([](debris& d) {
    release(d);
    return true;
  });
}
