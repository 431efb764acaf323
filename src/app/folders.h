// Start-up folders: chooses the program's folders, points the modules that write files at them and opens the day's log.
#pragma once

// Chooses the folders (base/paths), enters the assets folder, makes the config folder (with the
// default config.ini on an installed game's first start) and opens the day's log file. False,
// after a FATAL line naming the folder, when the configuration folder cannot be had.
bool folders_start();

// Logs which folders are in use, for --help.
void folders_log_in_use();
