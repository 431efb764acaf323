// The local command: what the player's input asks of the game, filled by the in-game screen as events come and read by the simulation's ticks and the camera.
#pragma once

struct command_record {
  bool chat_open = false;       // the chat line takes the keys: they are not the player's
  bool primary_held = false;    // the mouse buttons (or the gamepad's A and B)
  bool secondary_held = false;
  bool selecting = false;       // a team or weapon selection screen is open: no tool is used
};
extern command_record command_local;
