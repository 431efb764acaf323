// The player's own servers as the browser keeps them: the favourites and recent servers with their files, the last server joined, and the list entries they pin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/favourites.h"
#include "browser/recent.h"

struct server_entry;

// The folder of the two files (the player's folder: beside config.ini); set by player_servers_load.
extern std::string player_servers_folder;
// The starred servers, in the order they were starred.
extern std::vector<favourite> player_favourites;
// The last servers joined, newest first.
extern std::vector<recent_server> player_recent;

// The last server a join was tried on (address empty before the first): what Reconnect joins.
struct player_last_server {
  std::string address, name;
};
extern player_last_server player_last;

// Reads both files of `folder`.
void player_servers_load(const std::string& folder);

// A join of `address` is being tried: it becomes the last server.
void player_servers_trying(const std::string& address, const std::string& name);
// A join of `address` connected at `when` (seconds since 1970): the recent list takes it and is saved.
void player_servers_joined(const std::string& address, const std::string& name, int64_t when);

// Stars or unstars a server and saves the favourites; false when it could not be starred.
bool player_servers_toggle_favourite(const std::string& address, const std::string& name);
bool player_servers_is_favourite(const std::string& address);
bool player_servers_is_recent(const std::string& address);
// The recent entry of `address`, or nullptr.
const recent_server* player_servers_recent(const std::string& address);

// The list entries of the favourites and recent servers (players unknown, ping unknown until answered,
// marked pinned): serverlist_pinned.
std::vector<server_entry> player_servers_pinned();
