/*
 * Turns presses and releases of the first button into thrown grenades. The press stores the pull
 * time in session_map.weapon; release and the per-tick timeout both measure the fuse from it and
 * end in the same throw, which takes one grenade off the count, sends the message and adds the
 * grenade locally.
 */
#include "game/weapon_grenade.h"

#include <glm/glm.hpp>

#include "game/effects.h"
#include "game/handlers.h"
#include "game/sends.h"
#include "game/session.h"
#include "game/weapons.h"
#include "sound/sound.h"

namespace {

constexpr float grenade_fuse = 3.0f;

void throw_grenade(player& me, float fuse, glm::vec3 velocity, float now) {
  session_map.local_stats.grenades--;
  const glm::vec3 position = me.position;
  sends_grenade(fuse, position, velocity);
  grenade_add(uint8_t(me.team == 0 || me.team == 1 ? me.team : 255), fuse, position, velocity);
  me.last_tool_action = now;
}

}  // namespace

void weapon_grenade_pin(player& me, float now) {
  if (session_map.local_stats.grenades == 0 || now - me.last_tool_action < 0.5f) return;
  sound_play_local(sounds.pin);
  session_map.weapon.pin_time = now;
  session_map.weapon.pin_pulled = 1;
  me.primary_press_time = now;
}

void weapon_grenade_release(player& me, float now) {
  if (!session_map.weapon.pin_pulled || session_map.local_stats.grenades == 0) return;
  session_map.weapon.pin_pulled = 0;
  // Released 1.2 s after the pull, the grenade keeps a 1.8 s fuse; from 3 s on the fuse is 0 and
  // the velocity stays zero.
  float fuse = grenade_fuse - (now - session_map.weapon.pin_time);
  glm::vec3 velocity{0.0f};
  if (fuse > 0)
    velocity = me.orientation + me.velocity;
  else
    fuse = 0;
  throw_grenade(me, fuse, velocity, now);
}

void weapon_grenade_timeout(player& me, float now) {
  if (me.tool != TOOL_GRENADE || !session_map.weapon.pin_pulled || session_map.local_stats.grenades == 0) return;
  if (now - session_map.weapon.pin_time <= grenade_fuse) return;
  throw_grenade(me, 0.0f, glm::vec3(0.0f), now);
  // The next grenade is in hand with its pin pulled now: held on, it drops in turn; released, it is thrown.
  session_map.weapon.pin_time = now;
}
