// The renderer's counters: what the draws handed to OpenGL, for the frame-time log, the benchmarks and the tests; the program's, main thread.
#pragma once

#include <cstdint>
#include <vector>

struct render_stat_table {
  std::uint64_t draw_calls = 0;       // by the draw primitives since start-up
  std::uint64_t font_draw_calls = 0;  // by font_draw and font_batch_end since start-up
  std::uint64_t ui_draw_calls = 0;    // by ui_end since start-up
  std::uint64_t kv6_drawn_quads = 0;  // by the cube models since the counter was last cleared
  unsigned long chunk_drawn_quads = 0;    // by the last chunk_render_all
  unsigned long chunk_hidden_chunks = 0;  // chunks the last chunk_render_all left out as hidden
  double chunk_upload_seconds = 0;        // spent uploading by the last chunk_update_all
  // The sizes (after the font's factor) font_find had to bake itself because nothing prepared
  // them, in order; for tests and the frame-time work.
  std::vector<float> font_baked_on_demand;
};
extern render_stat_table render_stats;
