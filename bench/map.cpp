// Map store benchmarks on the real maps and the generated one: decode and encode against a
// plain memcpy of the same bytes, chunk snapshots (the copy the chunk workers make, and the
// whole-bit-array copy it replaces), and point queries at random positions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "map/map.h"

namespace {

// One map under test in both forms: the raw file bytes that decode and memcpy read, and the store
// decoded from them that encode, the snapshots and the point queries read.
struct bench_map {
  std::string name;
  std::vector<uint8_t> bytes;
  map_store store;
};

// Reads and decodes the maps on the first call, then hands out the same vector. Nothing adds to it
// afterwards, so pointers to its elements stay valid for the rest of the run.
std::vector<bench_map>& maps() {
  static std::vector<bench_map> all = [] {
    std::vector<bench_map> found;
    const std::string paths[][2] = {
        {"border_hallway", std::string(COBALITE_MAPS_DIR) + "/border_hallway.vxl"},
        {"empty_ocean", std::string(COBALITE_MAPS_DIR) + "/empty_ocean.vxl"},
        {"generated", std::string(COBALITE_GAME_DIR) + "/../maps/generated.vxl"},
    };
    for (const auto& p : paths) {
      auto file = file_read(p[1]);
      // A map that can't be read is left out, so its benchmarks are never registered.
      if (!file) continue;
      bench_map m{p[0], std::vector<uint8_t>(file->data(), file->data() + file->size()), {}};
      map_create(m.store, 512, 512, 64, m.bytes.data(), m.bytes.size());
      found.push_back(std::move(m));
    }
    return found;
  }();
  return all;
}

// The store is built and destroyed inside the timed loop, so each pass decodes into a fresh one.
// The byte rate counts input file bytes, as in copy_bytes, which makes the two comparable.
void decode(benchmark::State& state, const bench_map* m) {
  for (auto _ : state) {
    map_store store;
    benchmark::DoNotOptimize(map_create(store, 512, 512, 64, m->bytes.data(), m->bytes.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m->bytes.size()));
}

// The byte rate counts encoded output. The store doesn't change between passes, so the size from
// the last one stands for all of them.
void encode(benchmark::State& state, const bench_map* m) {
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes = map_encode(m->store);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The baseline for decode. It allocates its target on every pass, so the time covers the
// allocation and the vector's zero fill as well as the memcpy.
void copy_bytes(benchmark::State& state, const bench_map* m) {
  for (auto _ : state) {
    std::vector<uint8_t> copy(m->bytes.size());
    std::memcpy(copy.data(), m->bytes.data(), m->bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m->bytes.size()));
}

// The copy a worker makes per chunk build: a fresh snapshot, filled, then freed.
void copy_chunk(benchmark::State& state, const bench_map* m) {
  uint32_t chunk = 0;
  for (auto _ : state) {
    map_snapshot snapshot;
    // Turns a chunk number into the block corner of a 16-block square in a 32 by 32 grid: 37 gives
    // x = 5 * 16 = 80 and y = 1 * 16 = 16.
    map_copy_chunk(m->store, snapshot, (chunk % 32) * 16, (chunk / 32 % 32) * 16);
    benchmark::DoNotOptimize(snapshot.geometry.data());
    map_copy_free(snapshot);
    // 37 shares no factor with 1024, so the walk jumps about the map yet visits every chunk once
    // before it repeats.
    chunk += 37;
  }
}

// The same build with a private copy of the whole solid bit array, for comparison.
void copy_chunk_whole_bits(benchmark::State& state, const bench_map* m) {
  uint32_t chunk = 0;
  for (auto _ : state) {
    std::vector<uint32_t> geometry(m->store.geometry);
    const auto& entries = m->store.chunks[chunk % 1024].entries;
    std::vector<map_entry> copied(entries.begin(), entries.end());
    benchmark::DoNotOptimize(geometry.data());
    benchmark::DoNotOptimize(copied.data());
    chunk += 37;
  }
}

// One pass covers the whole map, 32 * 32 = 1024 chunks, so the reported time is per map and not
// per chunk.
void snapshot_all_chunks(benchmark::State& state, const bench_map* m) {
  for (auto _ : state) {
    for (uint32_t chunk = 0; chunk < 1024; ++chunk) {
      map_snapshot snapshot;
      map_copy_chunk(m->store, snapshot, (chunk % 32) * 16, (chunk / 32) * 16);
      benchmark::DoNotOptimize(snapshot.geometry.data());
      map_copy_free(snapshot);
    }
  }
}

void snapshot_all_chunks_whole_bits(benchmark::State& state, const bench_map* m) {
  for (auto _ : state) {
    for (uint32_t chunk = 0; chunk < 1024; ++chunk) {
      // The full bit array is copied again for every chunk, 1024 times a pass.
      std::vector<uint32_t> geometry(m->store.geometry);
      const auto& entries = m->store.chunks[chunk].entries;
      std::vector<map_entry> copied(entries.begin(), entries.end());
      benchmark::DoNotOptimize(geometry.data());
      benchmark::DoNotOptimize(copied.data());
    }
  }
}

struct position {
  int32_t x, y, z;
};

const std::vector<position>& random_positions() {
  static std::vector<position> all = [] {
    // The fixed seed gives the same positions in every run, so results can be compared between
    // runs.
    std::mt19937 random(1);
    // The 65536 entries must stay a power of two, because queries() wraps its index with a mask.
    std::vector<position> out(1 << 16);
    for (position& p : out) p = {int32_t(random() % 512), int32_t(random() % 512), int32_t(random() % 64)};
    return out;
  }();
  return all;
}

template <class Query>
void queries(benchmark::State& state, const bench_map* m, Query query) {
  const std::vector<position>& positions = random_positions();
  size_t i = 0;
  for (auto _ : state) {
    // Masking with 65535 takes index 65536 back to 0 without a division in the timed loop.
    const position& p = positions[i++ & (positions.size() - 1)];
    benchmark::DoNotOptimize(query(m->store, p.x, p.y, p.z));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

// Start-up's empty map: one flat coloured bottom layer.
void create_empty(benchmark::State& state) {
  for (auto _ : state) {
    map_store store;
    benchmark::DoNotOptimize(map_create(store, 512, 512, 64, nullptr, 0));
  }
}

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("create_empty", create_empty)->Unit(benchmark::kMillisecond);
  for (const bench_map& m : maps()) {
    // The benchmarks run after this loop has ended, so they keep a pointer to the element in the
    // static vector.
    const bench_map* p = &m;
    benchmark::RegisterBenchmark(("decode/" + m.name).c_str(), decode, p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("memcpy/" + m.name).c_str(), copy_bytes, p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encode/" + m.name).c_str(), encode, p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("copy_chunk/" + m.name).c_str(), copy_chunk, p)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("copy_chunk_whole_bits/" + m.name).c_str(), copy_chunk_whole_bits, p)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("snapshot_all_chunks/" + m.name).c_str(), snapshot_all_chunks, p)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("snapshot_all_chunks_whole_bits/" + m.name).c_str(), snapshot_all_chunks_whole_bits, p)
        ->Unit(benchmark::kMillisecond);
    // The lambda binds the map and the query, leaving the single state argument that the library
    // passes.
    benchmark::RegisterBenchmark(("is_solid/" + m.name).c_str(), [p](benchmark::State& s) { queries(s, p, map_is_solid); });
    benchmark::RegisterBenchmark(("get_colour/" + m.name).c_str(), [p](benchmark::State& s) { queries(s, p, map_get_colour); });
    benchmark::RegisterBenchmark(("is_exposed/" + m.name).c_str(), [p](benchmark::State& s) { queries(s, p, map_is_exposed); });
  }
  // create_empty needs no map file, so the run goes on with it alone.
  if (maps().empty()) std::fprintf(stderr, "bench_map: no maps found\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
