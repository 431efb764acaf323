// Map download: the map start, chunk and state-data handlers, the map cache lookup, and the worker that collects, inflates, checks, caches and decodes an arriving map off the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/map_cache.h"
#include "net/map_inflate.h"
#include "net/packet.h"

// Largest compressed download accepted: above the bound's stored (uncompressed) zlib size.
inline constexpr size_t map_download_max_size = size_t(80) << 20;

// What is known of the current map's download, from one map start to the next: every map
// start assigns a fresh record.
struct map_download_record {
  int loading = 0;         // 1 from the map start until the new map is in place (the loading screen)
  int cached = 0;          // 1 when the current map was loaded from the cache
  size_t received = 0;     // compressed bytes received for the current map (the HUD's progress)
  uint32_t announced = 0;  // the size the map start announced
};
extern map_download_record map_download;

// How far the current download has come, 0 … 1: the share of the map's 512 × 512 columns inflated
// so far (servers may announce a constant estimate instead of the real size); with no download
// running, the received share of the announced size.
float map_download_progress();
// The download's whole compressed size as far as it can be told: what has arrived so far scaled
// up by the progress, or the announced size before there is any progress to go by.
size_t map_download_expected();

// Map start: a new download (and, for the long form, the cache lookup and its reply).
void read_PacketMapStart(const PacketMapStart& p);
// Map chunk: hands the bytes to the download's worker.
void read_PacketMapChunk(const PacketMapChunk& p);
// Map part of the state data: ends the download; the worker finishes the map.
void read_PacketStateData_map();
// The whole state data: the game part, then the map part.
void read_PacketStateData(const PacketStateData& p);

// True while a map is complete on the wire but not yet in place; packets received meanwhile
// must wait until it is (the ones after a map belong to the new map).
bool map_download_busy();
// Main thread, once per network update: puts a map the worker has finished in place.
void map_download_poll();
// Waits for the worker and puts its map in place (for packets that cannot wait, and tests).
void map_download_wait();
// Drops a download in progress (the connection ended); the current map stays.
void map_download_abort();
// True while a download has had no map data (its start or a chunk) for `seconds`.
bool map_download_stalled(double seconds);
