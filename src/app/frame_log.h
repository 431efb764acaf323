// The frame-time log: with COBALITE_FRAME_LOG naming a file, one line per frame and one per marked moment, for measuring real runs.
#pragma once

// Opens the log named by the environment variable COBALITE_FRAME_LOG (nothing when unset).
void frame_log_open();

// What a frame spent where, in ms, for its line in the log.
struct frame_log_times {
  double frame_ms = 0;    // from its start to the next frame's
  double network_ms = 0;  // the network update
  double upload_ms = 0;   // chunk mesh uploads
  double draw_ms = 0;     // the frame's composition (display_frame), uploads included
  double swap_ms = 0;     // the buffer swap
};

// At the start of each frame, for the previous one: "<seconds since start> <frame ms> <network
// ms> <upload ms> <monotonic seconds> <draw ms> <swap ms> <main thread processor ms>" (the last
// from the thread's own clock: far below the frame's time, the thread waited or was not run).
void frame_log_frame(double since_start, const frame_log_times& times);

// A marked moment: "# <monotonic seconds> <what>" (readers of the frame columns skip it).
void frame_log_event(const char* what);

// Closes the log.
void frame_log_close();
