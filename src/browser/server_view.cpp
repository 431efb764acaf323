/*
 * Works out which servers are shown and in what order without changing the list itself. The rows
 * are indices into the caller's list, so they hold until that list is changed or sorted again.
 * Matching rows are gathered in list order and then stable-sorted by the chosen column, which
 * leaves ties in list order.
 */
#include "browser/server_view.h"

#include <algorithm>
#include <cstring>

namespace {

// Folds ASCII letters alone; the bytes of other UTF-8 letters pass unchanged, so their two cases
// stay different.
char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool contains_folded(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  auto same = [](char a, char b) { return fold(a) == fold(b); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

// The column's own direction: true when a comes first.
bool column_before(const server_entry& a, const server_entry& b, int column) {
  switch (column) {
    case SERVERLIST_PLAYERS: return a.players_current > b.players_current;
    case SERVERLIST_NAME: return std::strcmp(a.name.data(), b.name.data()) < 0;
    case SERVERLIST_MAP: return std::strcmp(a.map.data(), b.map.data()) < 0;
    case SERVERLIST_MODE: return std::strcmp(a.mode.data(), b.mode.data()) < 0;
    case SERVERLIST_PING: return a.ping < b.ping;
    // No row comes before another, so a stable sort leaves the list order.
    default: return false;
  }
}

}  // namespace

server_view_order server_view_click(server_view_order order, int column) {
  if (order.column == column) return server_view_order{column, !order.reversed};
  return server_view_order{column, false};
}

bool server_view_before(const server_entry& a, const server_entry& b, server_view_order order) {
  // Decided before the direction is applied: a ping of 40 comes before -1 whether reversed or not.
  // By plain comparison -1 would lead the ascending order.
  if (order.column == SERVERLIST_PING && (a.ping < 0) != (b.ping < 0)) return b.ping < 0;
  // Reversing swaps the arguments instead of negating the result, because a negated comparison
  // would put equal rows before each other and break the strict order the sort needs.
  return order.reversed ? column_before(b, a, order.column) : column_before(a, b, order.column);
}

bool server_view_matches(const server_entry& entry, std::string_view filter) {
  for (const char* text : {entry.name.data(), entry.identifier.data(), entry.map.data(), entry.mode.data()})
    if (contains_folded(text, filter)) return true;
  return false;
}

std::vector<int> server_view_rows(const std::vector<server_entry>& list, std::string_view filter, server_view_order order) {
  std::vector<int> rows;
  rows.reserve(list.size());
  for (size_t i = 0; i < list.size(); i++)
    if (server_view_matches(list[i], filter)) rows.push_back(int(i));
  if (order.column != server_view_default)
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return server_view_before(list[size_t(a)], list[size_t(b)], order); });
  return rows;
}
