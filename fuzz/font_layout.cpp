// Fuzz target of text measuring and layout (no OpenGL): the first byte picks a font and a
// size, the next four a pen position, the rest is the text. Whatever the bytes, the width
// is finite and at least size / 8, every glyph quad reads inside its atlas, and the layout
// yields six vertices a glyph.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "render/font.h"

namespace {

constexpr float sizes[] = {8.0f, 12.0f, 16.0f, 28.8f, 43.5f};
constexpr int size_count = int(sizeof sizes / sizeof sizes[0]);

void check(bool condition) {
  if (!condition) std::abort();
}

struct atlases {
  font_bitmap baked[2][size_count];
  atlases() {
    const char* files[2] = {COBALITE_GAME_DIR "/fonts/Fixedsys.ttf", COBALITE_GAME_DIR "/fonts/Terminal.ttf"};
    for (int type = 0; type < 2; type++) {
      FileBytes file = file_load(files[type]);
      check(font_set_face(type, std::vector<std::uint8_t>(file.data(), file.data() + file.size())));
      for (int s = 0; s < size_count; s++) check(font_bake(type, sizes[s], font_atlas_limit, baked[type][s]));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const atlases fonts;
  if (size < 5) return 0;
  const int type = data[0] & 1, s = (data[0] >> 1) % size_count;
  const font_baked& font = fonts.baked[type][s].font;
  const float px = sizes[s];
  int16_t pen[2];
  std::memcpy(pen, data + 1, 4);
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

  const float width = font_measure(font, text, px);
  check(std::isfinite(width) && width >= px / 8);

  std::vector<int16_t> positions, coords;
  const size_t glyphs = font_layout(font, text, float(pen[0]) * 4.0f, float(pen[1]) * 4.0f, px, positions, coords);
  check(positions.size() == glyphs * 12 && coords.size() == glyphs * 12);
  size_t drawable = 0;
  for (unsigned char c : text) drawable += c != '\n';
  check(glyphs <= drawable);
  for (int16_t c : coords) check(c >= 0 && c <= font_coord_scale);
  for (size_t g = 0; g < glyphs; g++) {
    const int16_t* p = &positions[g * 12];
    check(p[0] <= p[2] && p[1] <= p[5]);  // x0 ≤ x1 and bottom ≤ top
  }
  return 0;
}
