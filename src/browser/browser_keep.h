// The servers screen's parts for the player's own servers: the star of each row, the All/Recent views, favourites first, Reconnect in the disconnect window and the reconnect key.
#pragma once

#include <vector>

struct server_entry;

// Which rows the list shows.
enum class browser_view : int {
  all = 0,     // every listed server and the favourites, favourites first
  recent = 1,  // the last servers joined, newest first, with the time of the last join
};
extern browser_view browser_keep_view;

// The row of view buttons "All servers" and "Recent" above the list.
void browser_keep_view_row();

// Orders and filters the rows to show (indexes into serverlist.entries, whose lock the caller holds) for the view.
void browser_keep_arrange(std::vector<int>& shown);

// The entry as its row shows it: in the Recent view the map cell holds the time of the last join.
server_entry browser_keep_display(const server_entry& entry);

// The caption of the map column for the view.
const char* browser_keep_map_caption();

// Width of the star cell that begins each row.
float browser_keep_star_width();
// The star cell of a row: yellow when starred; a click stars or unstars the server.
void browser_keep_star(const server_entry& entry);

// The Reconnect and Close row of the disconnect window; Enter reconnects. True when Close was clicked.
bool browser_keep_reconnect_row();

// Joins the last server tried again; false when there is none or the join failed.
bool browser_reconnect();

// The keyboard slot of the browser: the reconnect key joins the last server.
void browser_keep_keyboard(int control_id, int action, int ctrl, int key);
