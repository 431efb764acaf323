// The frame-time log: with COBALITE_FRAME_LOG naming a file, one line per frame and one per marked moment, for measuring real runs.
#pragma once

// Opens the log named by the environment variable COBALITE_FRAME_LOG (nothing when unset).
void frame_log_open();

// At the start of each frame: "<seconds since start> <previous frame ms> <its network update
// ms> <its chunk uploads ms> <monotonic seconds>".
void frame_log_frame(double since_start, double frame_ms, double network_ms, double upload_ms);

// A marked moment: "# <monotonic seconds> <what>" (readers of the frame columns skip it).
void frame_log_event(const char* what);

// Closes the log.
void frame_log_close();
