// What shots and swings show where they land, the local player's and the replayed ones alike: the spread of a shot's direction, blood on a player, debris off a block.
#pragma once

#include <glm/vec3.hpp>

struct player;

// How far a shot reaches.
inline constexpr float weapon_shot_range = 128.0f;

// Next output (0 … 32767) of the spread generator.
int weapon_spread_next();

// A shot's direction: `orientation` with `p`'s weapon spread added (halved while aiming, and again
// while crouching except with the shotgun), from the next six outputs of the spread generator.
glm::vec3 weapon_spread_direction(const player& p, glm::vec3 orientation);
// Blood flying out of `target` where body part `part` was hit.
void weapon_blood(const player& target, int part);
// Debris of the block at world cell `cell`, in its colour, from its centre.
void weapon_debris(glm::ivec3 cell);
