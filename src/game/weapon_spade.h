// The spade: every player's swings from their weapon keys, and the local player's digging with the messages it sends.
#pragma once

// The spade step of player `id` at `now` (every present player not spectating, each tick; not the
// local player while a selection screen is open).
void weapon_spade_step(int id, float now);
