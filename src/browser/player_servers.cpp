/*
 * Keeps the player's favourites and recent servers in memory and saves a list to its file right
 * after changing it. Loading sets the folder that later saves write into, so it has to come before
 * them. The pinned entries are built afresh from both lists on every call, favourites first, and
 * an address found in both is entered once.
 */
#include "browser/player_servers.h"

#include <algorithm>

#include "browser/serverlist.h"

std::string player_servers_folder = ".";
std::vector<favourite> player_favourites;
std::vector<recent_server> player_recent;
player_last_server player_last;

namespace {

std::string player_servers_file(const char* name) { return player_servers_folder + "/" + name; }

}  // namespace

void player_servers_load(const std::string& folder) {
  player_servers_folder = folder;
  player_favourites = favourites_load(player_servers_file(favourites_file_name));
  player_recent = recent_load(player_servers_file(recent_file_name));
}

// Held in memory and not saved. It is set before the outcome is known, so a join that fails still
// replaces the last server.
void player_servers_trying(const std::string& address, const std::string& name) { player_last = {address, name}; }

void player_servers_joined(const std::string& address, const std::string& name, int64_t when) {
  // An address typed as host:port is the same server as its zim:// form.
  const std::string full = address.starts_with("zim://") ? address : "zim://" + address;
  // recent_note leaves the list alone when it refuses the address, so there is nothing to save
  // then.
  if (recent_note(player_recent, full, name, when)) recent_save(player_servers_file(recent_file_name), player_recent);
}

bool player_servers_toggle_favourite(const std::string& address, const std::string& name) {
  if (!favourites_toggle(player_favourites, address, name)) return false;
  favourites_save(player_servers_file(favourites_file_name), player_favourites);
  return true;
}

bool player_servers_is_favourite(const std::string& address) { return favourites_has(player_favourites, address); }

bool player_servers_is_recent(const std::string& address) { return player_servers_recent(address) != nullptr; }

const recent_server* player_servers_recent(const std::string& address) {
  for (const recent_server& r : player_recent)
    if (r.address == address) return &r;
  return nullptr;
}

namespace {

void player_servers_pin(std::vector<server_entry>& entries, const std::string& address, const std::string& name) {
  for (const server_entry& e : entries)
    if (address == e.identifier.data()) return;
  server_entry e;
  e.players_current = -1;
  e.pinned = true;
  // One byte less than the array size is copied at most, here 31 of 32, so the zero-filled array
  // keeps its terminator.
  address.copy(e.identifier.data(), std::min(address.size(), e.identifier.size() - 1));
  name.copy(e.name.data(), std::min(name.size(), e.name.size() - 1));
  entries.push_back(e);
}

}  // namespace

std::vector<server_entry> player_servers_pinned() {
  std::vector<server_entry> entries;
  for (const favourite& f : player_favourites) player_servers_pin(entries, f.address, f.name);
  for (const recent_server& r : player_recent) player_servers_pin(entries, r.address, r.name);
  return entries;
}
