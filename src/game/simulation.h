// The game's fixed tick: movement of every player, then the rules of aiming, the local player's tools and every player's spade and replayed shots, all at the tick's own time.
#pragma once

// One tick of 1/60 s at time `now`, which the game clock holds while it runs (the frame loop runs
// as many as the frame's time buys, each at the moment it stands for, so a weapon's interval does
// not depend on the frame rate).
void simulation_tick(float now);
