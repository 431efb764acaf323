// The program's icon for the desktop's menus: a block of the world under a crosshair, drawn at each size.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "draw.h"
#include "icon.h"

namespace {

// A shape drawn on a 64-pixel grid, at `scale` times that size.
Distance scaled(Distance d, float scale) {
  return [d, scale](float x, float y) { return d(x / scale, y / scale) * scale; };
}

}  // namespace

const std::vector<int>& assetgen_icon_sizes() {
  static const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256};
  return sizes;
}

Image assetgen_icon(int size) {
  Image img(size, size);
  const float s = float(size) / 64.0f;
  const Distance top = polygon({32, 5, 59, 18.5f, 32, 32, 5, 18.5f});
  const Distance left = polygon({5, 18.5f, 32, 32, 32, 60, 5, 46.5f});
  const Distance right = polygon({32, 32, 59, 18.5f, 59, 46.5f, 32, 60});
  const Distance cube = [&](float x, float y) { return std::min({top(x, y), left(x, y), right(x, y)}); };
  // A dark rim at least one pixel wide keeps the block apart from any panel colour.
  const float rim = std::max(2.0f, 1.2f / s);
  fill_shape(img, scaled([&](float x, float y) { return cube(x, y) - rim; }, s), rgb(0x10141C, 0.95f));
  fill_shape(img, scaled(top, s), rgb(0x5C8FE0));
  fill_shape(img, scaled(left, s), rgb(0x2F5DB0));
  fill_shape(img, scaled(right, s), rgb(0x1D3D7A));
  // The crosshair on the block's front edge: a ring and four ticks, white over a dark band.
  const Distance ring = outline(circle(32, 36, 11), 1.6f);
  const Distance ticks = unite(unite(rect(30.6f, 18, 33.4f, 27), rect(30.6f, 45, 33.4f, 54)),
                               unite(rect(14, 34.6f, 23, 37.4f), rect(41, 34.6f, 50, 37.4f)));
  const Distance sight = unite(ring, ticks);
  if (size >= 24) fill_shape(img, scaled([&](float x, float y) { return sight(x, y) - 1.4f; }, s), rgb(0x10141C, 0.8f));
  fill_shape(img, scaled(sight, s), rgb(0xF4F4F4));
  return img;
}

std::string assetgen_write_icons(const std::string& theme_dir) {
  namespace fs = std::filesystem;
  for (int size : assetgen_icon_sizes()) {
    const fs::path dir = fs::path(theme_dir) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code error;
    fs::create_directories(dir, error);
    const std::vector<uint8_t> png = png_encode(assetgen_icon(size));
    const std::string path = (dir / "cobalite.png").string();
    FILE* f = png.empty() ? nullptr : std::fopen(path.c_str(), "wb");
    const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f && std::fclose(f) != 0) return "cannot write " + path;
    if (!written) return "cannot write " + path;
  }
  return {};
}
