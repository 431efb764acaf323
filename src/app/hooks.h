// The window operations the menus and the server browser reach through their hook table.
#pragma once

// Registers the window operations the menus and the server browser use.
void hooks_register_screens();
