// The block lines two real servers filled (../shared/fixtures/block_lines.tsv): start, end and
// the cells each server returned, in its order, for line function tests of the client and
// the stand-in server.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "map/block_line.h"

// One row of the table.
struct block_lines_row {
  std::string set;                // cube, random, long or built
  block_cell start, end;
  std::vector<block_cell> a_cells;  // server A's cells in its order
  std::vector<block_cell> b_cells;  // server B's
  std::string agree;                // yes (the same lists), cap (the same up to B's cap) or no
};

// How a failing cell list shows in a test's message.
inline void PrintTo(const block_cell& c, std::ostream* out) { *out << "(" << c.x << "," << c.y << "," << c.z << ")"; }

inline std::string block_lines_table_path() { return std::string(COBALITE_FIXTURES_DIR) + "/block_lines.tsv"; }

// The cells of a `x,y,z;x,y,z…` field; nothing when one is malformed.
inline std::optional<std::vector<block_cell>> block_lines_cells(const std::string& field) {
  std::vector<block_cell> cells;
  std::stringstream in(field);
  std::string cell;
  while (std::getline(in, cell, ';')) {
    block_cell c;
    char tail = 0;
    if (std::sscanf(cell.c_str(), "%d,%d,%d%c", &c.x, &c.y, &c.z, &tail) != 3) return std::nullopt;
    cells.push_back(c);
  }
  return cells;
}

// Every row, in the file's order; nothing when the file is missing or a row is malformed.
inline std::optional<std::vector<block_lines_row>> block_lines_table() {
  std::ifstream file(block_lines_table_path());
  if (!file) return std::nullopt;
  std::string line;
  if (!std::getline(file, line) || line.rfind("set\t", 0) != 0) return std::nullopt;
  std::vector<block_lines_row> rows;
  while (std::getline(file, line)) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (f.size() != 12) return std::nullopt;
    block_lines_row row;
    row.set = f[0];
    row.start = {std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])};
    row.end = {std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6])};
    std::optional<std::vector<block_cell>> a = block_lines_cells(f[8]), b = block_lines_cells(f[10]);
    if (!a || a->size() != size_t(std::stoul(f[7])) || !b || b->size() != size_t(std::stoul(f[9]))) return std::nullopt;
    row.a_cells = std::move(*a);
    row.b_cells = std::move(*b);
    row.agree = f[11];
    rows.push_back(std::move(row));
  }
  return rows;
}
