// Map helpers of the stand-in server that need no network: ground heights of a VXL column table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Width and length of a map in columns, and its depth in blocks.
inline constexpr int server_map_size = 512;
inline constexpr int server_map_depth = 64;

// Top solid block depth (0 = highest) of every column, indexed y * 512 + x, as the map store
// decodes the VXL; empty when the bytes are not a complete, well-formed 512 x 512 x 64 map.
std::vector<uint8_t> server_ground_heights(const uint8_t* data, size_t size);
