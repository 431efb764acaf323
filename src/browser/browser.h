// Server browser screen: the frame of hud_serverlist (server rows, sorting, the filter, news tiles, the new-version, connecting and disconnect windows), its refresh and joining a server or an offline map.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "browser/server_view.h"

struct ui_kit;
struct texture;

// The address box's text (a server address or a map file); emptied by every refresh. A click on a
// row puts the row's address there.
extern std::array<char, 128> address_text;

// The filter box's text: the rows shown are those it occurs in (server_view_matches).
extern std::array<char, 128> browser_filter_text;

// The order of the rows, chosen with the column headers; kept while the program runs.
extern server_view_order browser_order;

// Why the typed address was not joined (shown under the box); empty when there is nothing to say.
extern std::string browser_address_problem;

// Set while "Quit Cobalite?" asks (Esc on the browser).
extern bool browser_quit_asked;

// Set by "Close" of the new-version window; cleared by every refresh.
extern bool browser_version_closed;

// Opens a web address in the user's browser (one argument, no command interpreter); tests replace it.
extern void (*browser_open_url)(const std::string& url);

// Window title of the browser.
inline constexpr const char* browser_title = "Cobalite v0.1.5";

// Fills the slots of hud_serverlist (start-up, after ui_init and before it is made active).
void browser_init();

// Leaves a connected server, empties the list and fetches it again with the version (and the news
// once); the init slot of hud_serverlist.
void browser_refresh();

// The browser's frame in the 2D pass.
void browser_render(ui_kit* ui, float scale_x, float scale_y);
// Every pass of the frame loop: advances the fetches (serverlist_update); true when that changed
// what the screen shows (a request went out or ended, the list or a ping changed, a connection).
bool browser_update();

// The browser's icons: 2–4 the kit's boxes, 16 join, 17 wait (both square), 32 + i news picture i.
texture* browser_ui_icon(int icon, std::uint8_t* square);

// The browser's key slot: Esc asks to quit (and cancels the question), Enter outside a text box joins
// the address box's text or answers the question.
void browser_keyboard(int control_id, int action, int ctrl, int key);

// Joins what the address box says: a map file opens offline; else the text must be a server address
// in one of the forms links_join_address reads, and browser_address_problem says why it was not
// joined. True when the connect started or the map opened (server_join).
bool browser_join_typed();

// Ends the program (the window hook), as "Quit" does.
void browser_quit();

// Joins `address` (named `name`, or none): starts the connect, whose window shows until the game
// view replaces the browser or the failure is shown; with `file_allowed` an address naming an
// existing file opens that map offline instead. True when the connect started or the map opened;
// false for an invalid address or while another connect runs.
bool server_join(const std::string& address, const char* name, bool file_allowed);

// Rows a frame drew last time (only visible rows are declared).
extern int browser_rows_drawn;
