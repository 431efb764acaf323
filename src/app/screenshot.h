// Screenshots: the framebuffer read on the main thread, encoded as PNG and written by a worker thread.
#pragma once

#include <ctime>
#include <string>

// Reads the framebuffer (xres × yres) and hands it to the writer; returns the file name
// "screenshots/<local time>.png" (with "_2", "_3" … when that name is taken). Main thread.
std::string screenshot_take();

// Main thread, once a frame: adds "Saved screenshot as …" to the chat for every screenshot the
// writer has finished since the last call (also when the file could not be written).
void screenshot_poll();

// Waits until every screenshot taken so far is written, then confirms them like screenshot_poll.
void screenshot_finish();

// Screenshots taken and not yet confirmed.
int screenshot_pending();

// The first free name for a screenshot taken at local time t: neither an existing file nor one
// still being written.
std::string screenshot_name(std::time_t t);
