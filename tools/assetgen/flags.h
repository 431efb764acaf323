// The country-flag atlas of the server list: one cell per country code, the country's flag where the
// system has a picture of it, else a stylised cell lettered with the code.
#pragma once

#include <string>

#include "assetgen.h"
#include "draw.h"

// Atlas geometry: 14 cells a row, each 72 × 48 pixels of the 1024 × 1024 picture
// (0.0703125 × 0.046875 of it); the unknown-country cell at (0, 960).
inline constexpr int kFlagAtlasSize = 1024, kFlagCellW = 72, kFlagCellH = 48, kFlagsPerRow = 14;
inline constexpr int kFlagUnknownX = 0, kFlagUnknownY = 960;

// Folder of the flag pictures (Debian package iso-flags-png-320x240), one "<code>.png" each.
inline constexpr const char* kFlagPictureDir = COBALITE_ASSETGEN_FLAG_DIR;

// The flag picture of a two-letter code cropped to the flag; an empty image when there is none.
Image flag_picture(const std::string& code);

// One cell's picture for a code ("LAN" and "" — unknown — have their own designs).
Image flag_cell(const std::string& code, const Font& bold);

// The whole atlas.
Image flag_atlas(const Font& bold);
