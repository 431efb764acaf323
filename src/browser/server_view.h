// Server list view: which listed servers the browser shows and in which order (the filter, the sort column and its direction).
#pragma once

#include <string_view>
#include <vector>

#include "browser/serverlist.h"

// The column of the list's own default order (no header chosen).
inline constexpr int server_view_default = -1;

// The order the rows are shown in: a column of serverlist_column, or the list's default order.
struct server_view_order {
  int column = server_view_default;
  bool reversed = false;  // the column's own direction turned round
};

// A click on a column's header: the same column again reverses its direction, another column starts
// in its own direction (players highest first, texts A to Z, ping lowest first).
server_view_order server_view_click(server_view_order order, int column);

// True when `a` is shown before `b`. Servers whose ping is unknown come after every measured one in
// both directions of the ping column; ties keep the list's default order (sort with std::stable_sort).
bool server_view_before(const server_entry& a, const server_entry& b, server_view_order order);

// True when `filter` occurs in the entry's name, identifier, map or mode, letters compared without
// case; an empty filter matches every entry.
bool server_view_matches(const server_entry& entry, std::string_view filter);

// Indices into `list` of the entries `filter` matches, in the order `order` gives.
std::vector<int> server_view_rows(const std::vector<server_entry>& list, std::string_view filter, server_view_order order);
