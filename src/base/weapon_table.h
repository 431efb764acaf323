// The weapon table: every rule number of the three weapons, the one list the client, its HUD and the stand-in server play by.
#pragma once

#include <cstdint>

// Weapons by their wire values.
enum : uint8_t { WEAPON_RIFLE = 0, WEAPON_SMG = 1, WEAPON_SHOTGUN = 2 };
inline constexpr int weapon_count = 3;

// Body parts a shot can hit, by their wire values (the spade's hit is a part of its own).
enum : int { BODY_TORSO = 0, BODY_HEAD = 1, BODY_ARMS = 2, BODY_LEGS = 3, BODY_MELEE = 4 };
inline constexpr int weapon_body_parts = 4;

// One weapon's rules.
struct weapon_rules {
  const char* name;  // as the kill feed names it
  int clip;
  int reserve;                    // at spawn and restock
  float interval;                 // seconds between shots
  int pellets;                    // per shot
  float spread;
  int block_damage;               // per pellet
  float recoil_vertical;          // radians
  float recoil_horizontal;        // factor
  float reload_time;              // whole clip, or one shell when reload_by_shell
  bool reload_by_shell;
  int damage[weapon_body_parts];  // health a hit takes, by body part
};

// Indexed by weapon. Asset tables (models, sounds, icons) are indexed the same way.
inline constexpr weapon_rules weapon_table[weapon_count] = {
    {"Rifle", 10, 50, 0.5f, 1, 0.006f, 50, 0.05f, 0.0001f, 2.5f, false, {49, 100, 33, 33}},
    {"SMG", 30, 120, 0.1f, 1, 0.012f, 34, 0.0125f, 0.00005f, 2.5f, false, {29, 75, 18, 18}},
    {"Shotgun", 6, 48, 1.0f, 8, 0.024f, 20, 0.1f, 0.0002f, 0.5f, true, {27, 37, 16, 16}},
};

// Whether `weapon` has an entry (a value off the wire may not).
constexpr bool weapon_valid(int weapon) { return weapon >= 0 && weapon < weapon_count; }

// `weapon`, or the rifle for a value without an entry (where something must be shown or named).
constexpr int weapon_or_rifle(int weapon) { return weapon_valid(weapon) ? weapon : int(WEAPON_RIFLE); }

// The entry of `weapon`, or nullptr for a value without one (no clip, no interval, no sound).
constexpr const weapon_rules* weapon_get(int weapon) { return weapon_valid(weapon) ? &weapon_table[weapon] : nullptr; }
