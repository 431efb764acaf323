// Program entry: start-up, the frame loop and shutdown.
#pragma once

// Runs the whole program with the process's arguments; returns its exit status.
int main_run(int argc, char** argv);
