#include "game/effects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>

#include "base/log.h"
#include "config/config.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/game_hooks.h"
#include "game/gamestate.h"
#include "game/player.h"
#include "game/session.h"
#include "map/map.h"
#include "map/map_world.h"
#include "render/matrix.h"
#include "render/model.h"
#include "render/switches.h"
#include "render/tesselator.h"
#include "render/world.h"
#include "sound/sound.h"




namespace {

// The thrower's team from the player table (a spectator's −1 reads as 255, no team).
int player_table_team(int id) {
  const player& p = session_map.players[std::size_t(id & 255)];
  return p.present ? int(std::uint8_t(p.team)) : -1;
}

constexpr float half_pi = 1.57079632679f;

// The shared tesselator the cube particles of a frame are batched into.
tesselator particle_tesselator;

// A uniform value in 0 … 1 from the C generator, whatever its range.
float random_unit() { return float(std::rand()) / float(RAND_MAX); }

// A random direction of unit length (three values −1 … 1, normalised).
glm::vec3 random_direction() {
  const glm::vec3 d(random_unit() * 2 - 1, random_unit() * 2 - 1, random_unit() * 2 - 1);
  const float length = glm::length(d);
  return length > 0 ? d / length : glm::vec3(0, 1, 0);
}

// floor() as a map index; values beyond any map land far outside it rather than overflowing.
int cell_of(float v) {
  if (!(v > -1e9f && v < 1e9f)) return v > 0 ? INT_MAX / 2 : INT_MIN / 2;
  return int(std::floor(v));
}

// Solid test of the world cell holding world point (x, y, z).
bool world_point_solid(float x, float y, float z) {
  return map_world_is_solid(cell_of(x), cell_of(y), cell_of(z));
}

// ---- Grenades (map orientation: x, y horizontal, d depth growing downwards) ----

struct map_cell {
  int x, y, d;
};

map_cell map_cell_of(glm::vec3 m) { return {cell_of(m.x), cell_of(m.y), cell_of(m.z)}; }

bool map_free(int x, int y, int d) { return !map_global_is_solid(x, y, d); }

// Which velocity components a bounce from cell o into solid cell n reverses (x, y, depth).
glm::bvec3 bounce_axes(map_cell o, map_cell n) {
  const bool dx = n.x != o.x, dy = n.y != o.y;
  auto last_case = [&]() -> glm::bvec3 {
    if (!dx) return {false, true, false};
    if (map_free(o.x, n.y, n.d)) return {true, false, false};
    if (dy) return {false, true, false};
    return {false, map_free(n.x, o.y, n.d), false};
  };
  if (n.d == o.d) {
    if (!dx) return {false, dy, false};
    if (!dy) return {true, false, false};
    if (map_free(o.x, n.y, n.d)) return {true, false, false};
    return last_case();
  }
  if (!dx && !dy) return {false, false, true};
  if (!map_global_is_solid(n.x, n.y, o.d)) return {false, false, true};
  return last_case();
}

void grenade_explode(const grenade& g, float now) {
  const bool water = g.position.y < 1.0f;
  sound_play(0, water ? sounds.waterexplode : sounds.explode, -1, g.position.x, g.position.y, g.position.z);
  std::uint32_t colour = 0x505050;
  if (water) {
    colour = map_colour_to_rgb(map_world_colour(cell_of(g.position.x), 0, cell_of(g.position.z)));
  }
  const glm::vec3 at(g.position.x, g.position.y + 1.5f, g.position.z);
  for (int i = 0; i < 64; ++i) {
    particle p;
    p.position = at;
    p.velocity = random_direction() * 20.0f;
    p.velocity.y *= 1.5f;
    p.type = particle_cube;
    p.size = 0.1f + random_unit() * 0.4f;
    p.created = now;
    p.colour = colour;
    session_effects.particles.add(p);
  }
}

// ---- Tracers and particles ----

// True when the tracer ends this step (the impact sound played if it hit something).
bool tracer_step(tracer& t, float dt, float now) {
  const glm::vec3 travelled = t.position - t.start;
  const bool past_hit = t.hit.kind != TRACER_HIT_NONE && glm::dot(travelled, travelled) > t.hit.distance * t.hit.distance;
  if (past_hit || now - t.created > 0.5f) {
    if (t.hit.kind != TRACER_HIT_NONE) sound_play(0, sounds.impact, -1, t.position.x, t.position.y, t.position.z);
    return true;
  }
  t.position += t.velocity * 32.0f * dt;
  return false;
}

bool particle_expired(const particle& p, float now) { return particle_drawn_size(p, now) < 0.01f; }

// One step of gravity, bounces and damping.
void particle_step(particle& p, float dt) {
  glm::vec3& v = p.velocity;
  if (p.position.y != 0.0f && !world_point_solid(p.position.x, p.position.y - 32 * dt * dt - p.size / 2, p.position.z))
    v.y -= 32 * dt;
  glm::vec3 d = v * dt;
  bool contact = false;
  if (world_point_solid(p.position.x + d.x, p.position.y, p.position.z)) {
    v.x *= -0.6f, d.x = 0, contact = true;
  }
  if (world_point_solid(p.position.x + d.x, p.position.y + d.y, p.position.z)) {
    v.y *= -0.6f, d.y = 0, contact = true;
  }
  if (world_point_solid(p.position.x + d.x, p.position.y + d.y, p.position.z + d.z)) {
    v.z *= -0.6f, d.z = 0, contact = true;
  }
  if (contact) {
    const float k = 2.55114f * dt * dt - 2.30093f * dt + 0.999991f;
    for (int i = 0; i < 3; ++i) {
      v[i] *= k;
      if (std::fabs(v[i]) < 0.1f) v[i] = 0;
    }
  } else {
    v *= 0.413432f * dt * dt - 0.916185f * dt + 1.0f;
  }
  p.position += d;
}

void add_cubes(int count, std::uint32_t colour, glm::vec3 point, float speed, float size_base, float size_range) {
  const float now = game_clock_now();
  for (int i = 0; i < count; ++i) {
    particle p;
    p.position = point;
    p.velocity = random_direction() * speed;
    p.size = size_base + random_unit() * size_range;
    p.created = now;
    p.colour = colour;
    session_effects.particles.add(p);
  }
}

// ---- Drawing ----

// Turns `m` to look along `v`: about the vertical by −atan2(z, x), about the forward axis by
// asin(y), then a quarter turn so the models' forward axis matches.
glm::mat4 point_along(glm::mat4 m, glm::vec3 v) {
  const float length = glm::length(v);
  if (length > 0) {
    const glm::vec3 n = v / length;
    m = glm::rotate(m, -std::atan2(n.z, n.x), glm::vec3(0, 1, 0));
    m = glm::rotate(m, std::asin(std::clamp(n.y, -1.0f, 1.0f)), glm::vec3(0, 0, 1));
  }
  return glm::rotate(m, half_pi, glm::vec3(0, 1, 0));
}

bool beyond_render_distance(glm::vec3 p) {
  const float dx = p.x - session_map.camera.position.x, dz = p.z - session_map.camera.position.z;
  return dx * dx + dz * dz > settings.render_distance * settings.render_distance;
}

world_model casing_model(const particle& p, float now) {
  const float u = std::max(0.0f, 1.0f - 2.0f * (now - p.created));
  glm::mat4 m = glm::translate(glm::mat4(1.0f), p.position);
  m = point_along(m, {p.orientation.x, p.orientation.y * u, p.orientation.z});
  m = glm::rotate(m, half_pi, glm::vec3(0, 1, 0));
  return {model_casing_by_weapon[p.type], m, 255};
}

// Adds the faces of the cube at `corner` with edge `size` that `eye` sees from outside. The others
// are back faces of an opaque cube, which culling drops at no cost in pixels but after their
// set-up; a collapse's break-up makes thousands of cubes. render_switches.particle_face_culling 0 adds all six.
void add_cube_toward(tesselator& t, glm::vec3 eye, glm::vec3 corner, float size) {
  for (int axis = 0; axis < 3; ++axis) {
    const bool low = eye[axis] < corner[axis], high = eye[axis] > corner[axis] + size;
    if (low || !render_switches.particle_face_culling) tesselator_add_cube_face(t, 2 * axis, corner.x, corner.y, corner.z, size);
    if (high || !render_switches.particle_face_culling) tesselator_add_cube_face(t, 2 * axis + 1, corner.x, corner.y, corner.z, size);
  }
}

// The point the view matrix looks from (the world pass's eye).
glm::vec3 view_eye() { return glm::vec3(glm::inverse(matrices.view)[3]); }

void particles_scene(world_scene& scene, float now) {
  particle_tesselator.quad_count = 0;
  const glm::vec3 eye = view_eye();
  session_effects.particles.for_each([&](const particle& p) {
    if (beyond_render_distance(p.position)) return;
    if (weapon_valid(p.type)) {
      scene.casings.push_back(casing_model(p, now));
      return;
    }
    const float g = particle_drawn_size(p, now) * 0.5f;
    tesselator_set_colour(particle_tesselator, p.colour);
    add_cube_toward(particle_tesselator, eye, p.position - g, 2 * g);
  });
  scene.particles = &particle_tesselator;
}

void tracer_scene(world_scene& scene, const tracer& t) {
  if (!weapon_valid(t.weapon)) return;
  glm::mat4 m = glm::translate(glm::mat4(1.0f), t.position);
  m = point_along(m, t.velocity);
  m = glm::rotate(m, half_pi, glm::vec3(0, 1, 0));
  scene.effects.push_back({model_tracer_by_weapon[t.weapon], m, 255});
}

void grenade_scene(world_scene& scene, const grenade& g, float now) {
  const kv6_model& model = models.grenade;
  const float lift = (2.0f * float(model.size_z) + model.pivot_height) * model.scale;
  glm::mat4 m = glm::translate(glm::mat4(1.0f), {g.position.x, g.position.y + lift, g.position.z});
  const glm::vec3 axis(-g.velocity.z, 0.0f, g.velocity.x);
  const bool moving = std::fabs(g.velocity.x) > 0.05f || std::fabs(g.velocity.y) > 0.05f || std::fabs(g.velocity.z) > 0.05f;
  if (moving && glm::length(axis) > 0) m = glm::rotate(m, glm::radians(now * -720.0f), axis);
  const glm::ivec3 cell{cell_of(g.position.x), cell_of(g.position.y), cell_of(g.position.z)};
  scene.effects.push_back({&models.grenade, m, g.team, true, cell});
}

bool finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void grenade_add(std::uint8_t team, float fuse, glm::vec3 position, glm::vec3 velocity) {
  session_effects.grenades.add({team, fuse, game_clock_now(), position, velocity});
}

bool grenade_step(grenade& g, float dt) {
  const float now = game_clock_now();
  if (now - g.created > g.fuse) {
    grenade_explode(g, now);
    return true;
  }
  const glm::vec3 position = map_point_from_world(g.position);
  glm::vec3 velocity = map_dir_from_world(g.velocity);
  velocity.z += dt;
  const glm::vec3 next = position + velocity * dt * 32.0f;
  const map_cell o = map_cell_of(position), n = map_cell_of(next);
  if (map_global_is_solid(n.x, n.y, n.d)) {
    if (std::fabs(velocity.x) > 0.1f || std::fabs(velocity.y) > 0.1f || std::fabs(velocity.z) > 0.1f)
      sound_play(0, sounds.grenadebounce, -1, g.position.x, g.position.y, g.position.z);
    const glm::bvec3 reverse = bounce_axes(o, n);
    for (int i = 0; i < 3; ++i)
      if (reverse[i]) velocity[i] = -velocity[i];
    velocity *= 0.36f;
  } else {
    g.position = map_point_to_world(next);
  }
  g.velocity = map_dir_to_world(velocity);
  return false;
}

void grenades_update(float dt) {
  session_effects.grenades.walk([dt](grenade& g) { return grenade_step(g, dt); });
}

void tracer_add(std::uint8_t weapon, glm::vec3 origin, glm::vec3 velocity) {
  tracer t;
  t.start = t.position = origin + velocity * 0.25f;
  t.velocity = velocity;
  t.weapon = weapon;
  t.created = game_clock_now();
  const float length = glm::length(velocity);
  if (game_hooks.effects_hit_scan && length > 0) t.hit = game_hooks.effects_hit_scan(t.start, velocity / length, 128.0f);
  session_effects.tracers.add(t);
}

void particles_debris(std::uint32_t colour, glm::vec3 point) { add_cubes(4, colour, point, 2.5f, 0.1f, 0.15f); }

void particles_burst(std::uint32_t colour, glm::vec3 point, float speed, float size_limit) {
  add_cubes(8, colour, point, speed, 0.1f, size_limit - 0.1f);
}

void casing_add(std::uint8_t weapon, glm::vec3 position, glm::vec3 velocity, glm::vec3 orientation) {
  particle p;
  p.position = position;
  p.velocity = velocity;
  p.orientation = orientation;
  p.type = std::uint8_t(weapon_or_rifle(weapon));
  p.size = 0.1f;
  p.created = game_clock_now();
  p.colour = 0x00FFFF;
  session_effects.particles.add(p);
}

float particle_drawn_size(const particle& p, float now) { return p.size * (1.0f - (now - p.created) * 0.5f); }

void effects_update(float dt) {
  const float now = game_clock_now();
  session_effects.tracers.walk([&](tracer& t) { return tracer_step(t, dt, now); });
  // Stepping and removing in one walk would skip the particle moved into each freed slot,
  // leaving it unmoved and alive past its time; so every live particle steps first, then the
  // expired ones are removed until none is left.
  session_effects.particles.for_each([&](particle& p) {
    if (!particle_expired(p, now)) particle_step(p, dt);
  });
  for (bool removed = true; removed;) {
    removed = false;
    session_effects.particles.walk([&](particle& p) {
      const bool expired = particle_expired(p, now);
      removed = removed || expired;
      return expired;
    });
  }
}

void effects_scene(world_scene& scene) {
  const float now = game_clock_now();
  particles_scene(scene, now);
  session_effects.tracers.for_each([&scene](const tracer& t) { tracer_scene(scene, t); });
  session_effects.grenades.for_each([&scene, now](const grenade& g) { grenade_scene(scene, g, now); });
}

void effects_clear() {
  session_effects.grenades.clear();
  session_effects.tracers.clear();
  session_effects.particles.clear();
}

void read_PacketGrenade(const PacketGrenade& p) {
  if (!std::isfinite(p.fuse) || !finite({p.pos.x, p.pos.y, p.pos.z}) || !finite({p.vel.x, p.vel.y, p.vel.z})) {
    log_warn_limited("PacketGrenade: ignored a grenade of player %i with a non-finite fuse, position or velocity", p.player);
    return;
  }
  const int team = game_hooks.effects_player_team ? game_hooks.effects_player_team(p.player) : player_table_team(p.player);
  if (team < 0) {
    log_warn_limited("PacketGrenade: ignored a grenade of absent player %i", p.player);
    return;
  }
  grenade_add(std::uint8_t(team), p.fuse, wire_to_world_point(p.pos), wire_to_world_dir(p.vel));
}

void effects_init() {
  tesselator_create(particle_tesselator, TESSELATOR_VERTEX_F32, 0);
  game_hooks.physics_grenade_step = [](float) { grenades_update(1.0f / 60.0f); };
}
