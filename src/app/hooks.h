// The hooks through which the lower layers tell the program what happened: the map-change list and the connection's events.
#pragma once

// Registers the map-change list: everything that happens when a new map is installed, in order.
void hooks_register_map_change();

// Registers what the program does when the connection reports an event.
void hooks_register_network();

// Registers the window operations the menus and the server browser use.
void hooks_register_screens();
