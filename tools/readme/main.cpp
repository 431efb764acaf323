// The README's controls table, made from the key-binding table between two marker lines.
//   cobalite-readme-controls              prints the table
//   cobalite-readme-controls --check FILE fails when FILE's table is not the printed one
//   cobalite-readme-controls --write FILE replaces FILE's table with it
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "config/controls.h"

namespace {

constexpr const char* table_start = "<!-- controls table: made by build/cobalite-readme-controls --write README.md -->";
constexpr const char* table_end = "<!-- end of the controls table -->";

// Every named control by section and action (the controls menu's order), with its default key.
std::string controls_markdown() {
  controls_create();
  std::string text = "| section | action | key |\n|---|---|---|\n";
  for (const control& entry : control_table) {
    if (entry.display_name.empty()) continue;
    const std::string key = "`" + controls_key_label(entry.key) + "`";
    text += "| " + entry.section + " | " + entry.display_name + " | " + key + (entry.toggle ? " (toggles)" : "") + " |\n";
  }
  return text;
}

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string table = controls_markdown();
  if (argc == 1) {
    std::fputs(table.c_str(), stdout);
    return 0;
  }
  const std::string mode = argv[1];
  if (argc != 3 || (mode != "--check" && mode != "--write")) {
    std::fprintf(stderr, "usage: %s [--check FILE | --write FILE]\n", argv[0]);
    return 2;
  }
  std::string text;
  if (!read_file(argv[2], text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  const size_t start = text.find(table_start);
  const size_t end = start == std::string::npos ? start : text.find(table_end, start);
  if (end == std::string::npos) {
    std::fprintf(stderr, "%s has no controls table between the lines\n%s\n%s\n", argv[2], table_start, table_end);
    return 1;
  }
  const size_t body = start + std::string(table_start).size() + 1;
  const std::string current = text.substr(body, end - body);
  if (mode == "--check") {
    if (current == table) return 0;
    std::fprintf(stderr, "%s: the controls table differs from the key bindings; it should read:\n%s\n"
                 "(build/cobalite-readme-controls --write README.md makes it so)\n", argv[2], table.c_str());
    return 1;
  }
  text.replace(body, end - body, table);
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  return out ? 0 : 1;
}
