// The asset generator: writes the game's models, images and sounds, or only the preview sheet.
//   cobalite_assetgen <game folder> <font folder> [preview.png]
//   cobalite_assetgen --preview <out.png> <font folder>
//   cobalite_assetgen --icons <icon theme folder>   (<size>x<size>/apps/cobalite.png)
#include <cstdio>
#include <string>

#include "assetgen.h"
#include "draw.h"
#include "icon.h"

int main(int argc, char** argv) {
  std::string problem;
  if (argc == 4 && std::string(argv[1]) == "--preview") {
    std::vector<uint8_t> png = png_encode(assetgen_preview(assetgen_models(), assetgen_images(argv[3]), assetgen_sounds(), argv[3]));
    FILE* f = png.empty() ? nullptr : std::fopen(argv[2], "wb");
    if (!f || std::fwrite(png.data(), 1, png.size(), f) != png.size()) problem = std::string("cannot write ") + argv[2];
    if (f) std::fclose(f);
  } else if (argc == 3 && std::string(argv[1]) == "--icons") {
    problem = assetgen_write_icons(argv[2]);
  } else if (argc == 3 || argc == 4) {
    problem = assetgen_write_all(argv[1], argv[2], argc == 4 ? argv[3] : "");
  } else {
    std::fprintf(stderr, "usage: %s <game folder> <font folder> [preview.png] | --preview <out.png> <font folder> | --icons <folder>\n",
                 argv[0]);
    return 2;
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "cobalite_assetgen: FAILED: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}
