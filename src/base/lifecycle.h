// The program's life as one ordered list of components: what each module does at start-up, on a new map, when a connection ends and at the end.
#pragma once

#include <span>

// One module's part in the program's life. A module fills in the slots it needs (an empty slot
// is skipped); the program lists every component once, in start-up order.
struct lifecycle_component {
  const char* name = "";
  // Start-up, once, in list order.
  void (*start)() = nullptr;
  // Ends the module's threads, in reverse list order: at the end, and before a fatal exit (so no
  // static destructor destroys a channel a worker still waits on).
  void (*stop)() = nullptr;
  // The end, in reverse list order, right after the component's `stop`.
  void (*end)() = nullptr;
  // A server announced a new map: what lived for the old map goes.
  void (*map_start)() = nullptr;
  // The state data of the announced map arrived (its map may still be decoding).
  void (*state_ready)() = nullptr;
  // A new map is installed in the global map (after its write lock is released).
  void (*map_loaded)() = nullptr;
  // The connection ended, whichever way (the server's disconnect, leaving, a failed connect,
  // the end): what lived for the connection goes.
  void (*disconnect)() = nullptr;
};

// Makes `components` (copied) the list every walk below goes over.
void lifecycle_use(std::span<const lifecycle_component> components);

// The walks over the list, one per event of the program's life.
void lifecycle_start();
void lifecycle_map_start();
void lifecycle_state_ready();
void lifecycle_map_loaded();
void lifecycle_disconnect();
// The threads' stops only, in reverse order (a fatal exit).
void lifecycle_stop();
// Each component's stop, then its end, in reverse order; runs once, later calls do nothing.
void lifecycle_end();

// True from the start of lifecycle_end: screens are not switched any more.
bool lifecycle_ending();
