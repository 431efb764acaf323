// Fuzz target of the KV6 loader: whatever the bytes, the loader reads only inside them and
// either refuses the file or leaves a model whose voxels lie inside its sizes, are found again
// by their position, and mesh into quads on the model's faces.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/log.h"
#include "render/model.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_cubes(const kv6_model& m, bool greedy) {
  const kv6_cube_meshes meshes = kv6_build_cubes(m, greedy);
  std::uint32_t faces = 0;
  for (const kv6_voxel& v : m.voxels) faces += std::uint32_t(__builtin_popcount(v.faces & 63));
  check(meshes.main.quad_count + meshes.team.quad_count <= faces);
  if (!greedy) check(meshes.main.quad_count + meshes.team.quad_count == faces);
  for (const tesselator* t : {&meshes.main, &meshes.team})
    for (std::uint32_t i = 0; i < t->quad_count * 4; ++i) {
      const std::int16_t* p = &t->vertices_i16[size_t(i) * 3];
      check(p[0] >= 0 && p[0] <= m.size_x && p[1] >= 0 && p[1] <= m.size_z && p[2] >= 0 && p[2] <= m.size_y);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  log_level = LOG_LEVEL_FATAL;  // every refused input would log a line
  // A block of exactly the input's size, so any read past the end is caught.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::copy(data, data + size, bytes.get());
  kv6_model m;
  if (!kv6_parse(m, bytes.get(), size, 0.1f)) {
    check(m.voxel_count == 0 && m.voxels.empty());
    return 0;
  }
  check(m.voxels.size() == m.voxel_count);
  for (size_t i = 0; i < m.voxels.size(); ++i) {
    const kv6_voxel& v = m.voxels[i];
    check(v.x < m.size_x && v.y < m.size_y && v.height < m.size_z);
    check(kv6_find(m, v.x, v.y, v.height) == int(i));
  }
  // Meshing is quadratic in a column's worth of faces; keep the executions quick.
  if (m.voxel_count > 4096) return 0;
  check_cubes(m, false);
  check_cubes(m, true);
  const kv6_point_meshes points = kv6_build_points(m);
  check(points.main.count() + points.team.count() == m.voxel_count);
  return 0;
}
