// cobalite_mapgen --seed N --out file.vxl: writes the generated map of seed N as VXL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "mapgen.h"

int main(int argc, char** argv) {
  uint64_t seed = 1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      char* end = nullptr;
      // `end` is left at the first character that was not converted, so "12x" stops at the x and
      // is refused. The base is fixed at 10, so "0x10" is refused too.
      seed = std::strtoull(argv[++i], &end, 10);
      if (!end || *end != '\0') {
        std::fprintf(stderr, "cobalite_mapgen: the seed must be a number\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      std::fprintf(stderr, "usage: cobalite_mapgen [--seed N] --out file.vxl\n");
      return 2;
    }
  }
  // --seed may be left out and is then 1, but there is no default output path.
  if (out.empty()) {
    std::fprintf(stderr, "usage: cobalite_mapgen [--seed N] --out file.vxl\n");
    return 2;
  }
  map_store m;
  mapgen_generate(m, seed);
  size_t written = map_write_file(m, out);
  // A count of zero bytes is taken as a failed write. It exits with 1, while bad arguments exit
  // with 2.
  if (written == 0) return 1;
  std::printf("cobalite_mapgen: seed %llu, %zu bytes to %s\n", static_cast<unsigned long long>(seed), written,
              out.c_str());
  return 0;
}
