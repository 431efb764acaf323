// Replay: a recorded demo played in place of a connection, its received packets through the real handler table at their recorded times.
#pragma once

#include <string>

// Opens a demo for replay; false (with an ERROR line) when it cannot be read.
bool replay_start(const std::string& path);

// True while a demo is being replayed.
bool replay_active();

// Per frame, in place of the network: advances the demo by the frame time.
void replay_update(float dt);

// A key while replaying: P pauses, 1 to 4 play at half, normal, double and four times
// speed, Left and Right jump back and forward by 10 s. True when the key was one of these.
bool replay_key(int key, int action);

// Ends the replay.
void replay_stop();
