// The program's icon in the sizes of the desktop's icon theme.
#pragma once

#include <string>
#include <vector>

#include "assetgen.h"

// The square sizes the icon is drawn at, smallest first.
const std::vector<int>& assetgen_icon_sizes();

// The icon at `size` × `size` pixels, transparent around the block.
Image assetgen_icon(int size);

// Writes <theme_dir>/<size>x<size>/apps/cobalite.png for every size; empty on success, else what failed.
std::string assetgen_write_icons(const std::string& theme_dir);
