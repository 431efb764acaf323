// The game's colours: red, green and blue bytes, and the word that packs them (red in the low byte).
#pragma once

#include <array>
#include <cstdint>

// Red, green, blue.
using colour_rgb = std::array<uint8_t, 3>;

// red | green << 8 | blue << 16, and back (bits past blue ignored).
constexpr uint32_t colour_pack(colour_rgb c) { return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16; }
constexpr colour_rgb colour_unpack(uint32_t rgb) { return {uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)}; }
