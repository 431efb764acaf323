// Effects: the grenades, tracers and particles (debris, blood, fragments, shell casings) in their locked lists, how they move and die, and how the world pass draws them.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "base/list.h"
#include "net/packet.h"

struct world_scene;

// A thrown grenade; velocity in blocks per 1/32 s (it moves 32 × velocity blocks a second).
struct grenade {
  std::uint8_t team = 255;
  float fuse = 0;
  float created = 0;
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
};

// Kinds of a tracer's hit.
enum : int { TRACER_HIT_NONE = 0, TRACER_HIT_BLOCK = 1, TRACER_HIT_PLAYER = 2 };

// Where a tracer's path ends.
struct tracer_hit {
  int kind = TRACER_HIT_NONE;
  float distance = 0;
  glm::vec3 point{0.0f};
};

// A shot's visible path; velocity in blocks per 1/32 s.
struct tracer {
  tracer_hit hit;
  glm::vec3 start{0.0f};
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
  std::uint8_t weapon = 0;
  float created = 0;
};

// Particle types: a coloured cube, or the shell casing of weapon 0, 1 or 2.
inline constexpr std::uint8_t particle_cube = 255;

// A cube or a casing; velocity in blocks per second; colour red | green << 8 | blue << 16.
struct particle {
  glm::vec3 position{0.0f};
  glm::vec3 velocity{0.0f};
  glm::vec3 orientation{0.0f};  // casings: the shooter's orientation at the shot
  std::uint8_t type = particle_cube;
  float size = 0;
  float created = 0;
  std::uint32_t colour = 0;
};

// The three lists live in session_effects (game/session.h), one map long.

// The tracers' hit scan and the throwers' teams come through game_hooks (game/game_hooks.h).

// Appends a grenade created now.
void grenade_add(std::uint8_t team, float fuse, glm::vec3 position, glm::vec3 velocity);
// One simulation tick of `g`; true when it exploded (sound and fragments made, to be removed).
bool grenade_step(grenade& g, float dt);
// The grenade step of the physics tick (installed by effects_init): steps every grenade and removes the exploded ones.
void grenades_update(float dt);

// A tracer from `origin` with `velocity` (blocks per 1/32 s) and its hit scan.
void tracer_add(std::uint8_t weapon, glm::vec3 origin, glm::vec3 velocity);
// 4 small cubes flying out of `point` (block debris).
void particles_debris(std::uint32_t colour, glm::vec3 point);
// 8 cubes flying out of `point` at `speed`, sizes 0.1 … size_limit (blood 3.5 / 0.4, debris 2.5 / 0.25).
void particles_burst(std::uint32_t colour, glm::vec3 point, float speed, float size_limit);
// A shell casing of `weapon` ejected with `velocity` (blocks per second) by a shooter facing `orientation`.
void casing_add(std::uint8_t weapon, glm::vec3 position, glm::vec3 velocity, glm::vec3 orientation);

// Edge length of `p` drawn at time `now`: it shrinks to nothing in 2 seconds.
float particle_drawn_size(const particle& p, float now);

// Per-frame step of at most 1/60 s: moves the tracers, then the particles.
void effects_update(float dt);
// Adds what the world pass draws of the effects to `scene`: casings, particle cubes, tracers and grenades.
void effects_scene(world_scene& scene);
// Empties the three lists (a new map).
void effects_clear();

// Grenade from the server: created with the thrower's current team, positions converted to world.
void read_PacketGrenade(const PacketGrenade& p);

// Start-up (after network_init): the particle tesselator, the grenade handler, the physics tick's grenade step
// and the world pass's effect drawer.
void effects_init();
