// The local player's grenades: the pin pulled by the first button, the throw at its release with the fuse left, and the drop of one held too long, with the messages they send.
#pragma once

#include "game/player.h"

// The first button pressed with a grenade in hand at `now`: the pin is pulled.
void weapon_grenade_pin(player& me, float now);
// The first button released at `now`: the grenade is thrown along the view with the fuse left
// (dropped where the player stands once the fuse has run out).
void weapon_grenade_release(player& me, float now);
// One tick at `now`: a grenade held 3 s past its pin drops at the player's feet, and the next
// one is in hand with its pin pulled.
void weapon_grenade_timeout(player& me, float now);
