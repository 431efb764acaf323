// The frame-time log: with COBALITE_FRAME_LOG naming a file, one line per frame and per marked event, for measuring real runs.
#pragma once

// Opens the log named by the environment variable COBALITE_FRAME_LOG (nothing when unset).
void frame_log_open();

// After each presented frame: "frame <n> <monotonic seconds> <ms from the frame's start to its present>".
void frame_log_frame(double frame_seconds);

// A marked moment: "event <monotonic seconds> <what>".
void frame_log_event(const char* what);
