// The replay of remote players' shots from their relayed weapon keys: sound, tracer, casing and what the shot shows where it lands, nothing that counts.
#pragma once

// The replay of a remote player's shots from its relayed weapon keys, each tick.
void weapon_remote_step(int id, float now);
