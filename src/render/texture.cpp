#include "render/texture.h"

#include <GL/glew.h>
#include <lodepng.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <thread>
#include <ctime>

#include "base/file.h"
#include "base/log.h"
#include "map/map.h"

texture_set textures;

texture* const texture_ammo_by_weapon[weapon_count] = {&textures.ammo_semi, &textures.ammo_smg, &textures.ammo_shotgun};
texture* const texture_gun_by_weapon[weapon_count] = {&textures.gun_semi, &textures.gun_smg, &textures.gun_shotgun};

namespace {

struct png_file {
  texture* target;
  const char* path;
  bool linear;
  bool first_screen;  // drawn by the server browser, so uploaded before the first frame
};

const png_file png_files[] = {
    {&textures.splash, "png/splash.png", false, false},
    {&textures.health, "png/health.png", false, false},
    {&textures.block, "png/block.png", false, false},
    {&textures.grenade, "png/grenade.png", false, false},
    {&textures.ammo_semi, "png/semiammo.png", false, false},
    {&textures.ammo_smg, "png/smgammo.png", false, false},
    {&textures.ammo_shotgun, "png/shotgunammo.png", false, false},
    {&textures.gun_semi, "png/semi.png", false, false},
    {&textures.gun_smg, "png/smg.png", false, false},
    {&textures.gun_shotgun, "png/shotgun.png", false, false},
    {&textures.white, "png/white.png", false, false},
    {&textures.target, "png/target.png", false, false},
    {&textures.indicator, "png/indicator.png", false, false},
    {&textures.player, "png/player.png", false, false},
    {&textures.medical, "png/medical.png", false, false},
    {&textures.intel, "png/intel.png", false, false},
    {&textures.command, "png/command.png", false, false},
    {&textures.tracer, "png/tracer.png", false, false},
    {&textures.ui_wait, "png/ui/wait.png", true, true},
    {&textures.ui_join, "png/ui/join.png", false, true},
    {&textures.ui_reload, "png/ui/reload.png", false, true},
    {&textures.ui_bg, "png/ui/bg.png", false, true},
    {&textures.ui_input, "png/ui/input.png", false, true},
    {&textures.ui_box_empty, "png/ui/box_empty.png", false, true},
    {&textures.ui_box_check, "png/ui/box_check.png", false, true},
    {&textures.ui_collapsed, "png/ui/collapsed.png", false, true},
    {&textures.ui_expanded, "png/ui/expanded.png", false, true},
    // The flag atlas is large and first needed when a listed server arrives; drawing skips
    // flags until it is uploaded.
    {&textures.ui_flags, "png/ui/flags.png", true, false},
    {&textures.ui_alert, "png/ui/alert.png", true, true},
};

// Hue table of the block palette: grey, red, orange, yellow, green, cyan, blue, magenta.
constexpr int palette_base[3][8] = {
    {15, 31, 31, 31, 0, 0, 0, 31},
    {15, 0, 15, 31, 31, 31, 0, 0},
    {15, 0, 0, 0, 0, 31, 31, 31},
};

int palette_channel(int base, int shade) {
  if (base > 0) return std::min(base + 2 * shade * (base + 1), 255);
  if (shade <= 3) return 0;
  return std::min(shade * 64 - 225, 255);
}

int smallest_pow2_at_least(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

bool has_non_power_of_two() {
  const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  return extensions && std::strstr(extensions, "ARB_texture_non_power_of_two");
}

// Uploads the record's pixels (or storage only) into its bound name with nearest filtering and repeat.
void upload(texture& t) {
  glBindTexture(GL_TEXTURE_2D, t.name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               t.pixels.empty() ? nullptr : t.pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Bilinear resampling by linear pixel index. A neighbour past the end of the image (the last row when
// scaling up) repeats the pixel above it, i.e. the last row is extended.
std::vector<uint8_t> resample(const std::vector<uint8_t>& source, int old_w, int old_h, int new_w, int new_h) {
  std::vector<uint8_t> out(size_t(new_w) * size_t(new_h) * 4);
  const size_t count = size_t(old_w) * size_t(old_h);
  auto at = [&](size_t index, size_t fallback) { return index < count ? index : fallback; };
  for (int j = 0; j < new_h; j++) {
    const float sy = float(j) / float(new_h) * float(old_h);
    const int r = int(sy);
    const float fy = sy - float(r);
    for (int i = 0; i < new_w; i++) {
      const float sx = float(i) / float(new_w) * float(old_w);
      const int c = int(sx);
      const float fx = sx - float(c);
      const size_t k = size_t(r) * size_t(old_w) + size_t(c);
      const size_t p00 = k;
      const size_t p01 = at(k + 1, p00);
      const size_t p10 = at(k + size_t(old_w), p00);
      const size_t p11 = at(k + size_t(old_w) + 1, p01);
      uint8_t* target = &out[(size_t(j) * size_t(new_w) + size_t(i)) * 4];
      for (int ch = 0; ch < 4; ch++) {
        const float value = (1 - fy) * (1 - fx) * source[p00 * 4 + ch] + (1 - fy) * fx * source[p01 * 4 + ch] +
                            fy * fx * source[p11 * 4 + ch] + fy * (1 - fx) * source[p10 * 4 + ch];
        target[ch] = uint8_t(std::clamp(value, 0.0f, 255.0f));
      }
    }
  }
  return out;
}

std::vector<uint8_t> build_palette() {
  std::vector<uint8_t> pixels(64 * 64 * 4, 0);
  for (int hue = 0; hue < 8; hue++) {
    for (int shade = 0; shade < 8; shade++) {
      const uint32_t colour = palette_colour(shade, hue) | 0xFF000000u;
      for (int y = 8 * hue; y < 8 * hue + 6; y++)
        for (int x = 8 * shade; x < 8 * shade + 6; x++) std::memcpy(&pixels[(y * 64 + x) * 4], &colour, 4);
    }
  }
  return pixels;
}

std::vector<uint8_t> build_fog() {
  std::vector<uint8_t> pixels(512 * 512 * 4);
  for (int y = 0; y < 512; y++) {
    for (int x = 0; x < 512; x++) {
      const float dx = float(x - 256), dy = float(y - 256);
      const float v = 2.0f * std::sqrt(dy * dy + dx * dx) / 512.0f * 255.0f;
      const uint8_t grey = v < 255.0f ? uint8_t(v) : 255;
      uint8_t* p = &pixels[(size_t(y) * 512 + size_t(x)) * 4];
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
  return pixels;
}

// The image data's inflated size for a PNG's header (non-interlaced; interlaced data is a little
// larger and grows the buffer once), 0 when the header cannot be read.
size_t png_raw_size(const FileBytes& file) {
  const uint8_t* p = file.data();
  if (file.size() < 33) return 0;
  auto be32 = [p](size_t at) { return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3]; };
  const uint64_t width = be32(16), height = be32(20), depth = p[24], type = p[25];
  const uint64_t channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : type == 6 ? 4 : 0;
  const uint64_t row = (width * channels * depth + 7) / 8 + 1;
  const uint64_t size = row * height;
  return size > 0 && size < (uint64_t(1) << 30) ? size_t(size) : 0;
}

// LodePNG's zlib step by libdeflate, several times faster than LodePNG's own inflate. The
// buffer starts at the size the header implies and doubles while it is too small.
unsigned inflate_libdeflate(unsigned char** out, size_t* out_size, const unsigned char* in, size_t in_size,
                            const LodePNGDecompressSettings* settings) {
  size_t capacity = *static_cast<const size_t*>(settings->custom_context);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (!d) return 83;
  unsigned error = 1;
  for (int attempt = 0; attempt < 4 && capacity; attempt++, capacity *= 2) {
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer) break;
    size_t produced = 0;
    const libdeflate_result r = libdeflate_zlib_decompress(d, in, in_size, buffer, capacity, &produced);
    if (r == LIBDEFLATE_SUCCESS) {
      *out = buffer;
      *out_size = produced;
      error = 0;
      break;
    }
    std::free(buffer);
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE) break;
  }
  libdeflate_free_decompressor(d);
  return error;
}

// LodePNG into 8-bit RGBA; with `fast`, inflating by libdeflate.
void decode_lodepng(const FileBytes& file, texture_image& image, bool fast) {
  lodepng::State state;
  state.info_raw.colortype = LCT_RGBA;
  state.info_raw.bitdepth = 8;
  size_t raw_size = fast ? png_raw_size(file) + 1024 : 0;
  if (fast) {
    state.decoder.zlibsettings.custom_zlib = inflate_libdeflate;
    state.decoder.zlibsettings.custom_context = &raw_size;
  }
  unsigned char* decoded = nullptr;
  unsigned width = 0, height = 0;
  image.error = lodepng_decode(&decoded, &width, &height, &state, file.data(), file.size());
  image.pixels.clear();
  if (!image.error) {
    image.width = int(width);
    image.height = int(height);
    image.pixels.assign(decoded, decoded + size_t(width) * size_t(height) * 4);
  }
  std::free(decoded);
}

// Game images decoded ahead by worker threads, largest first; the main thread takes them as
// they are done and uploads them.
struct prefetched_images {
  std::mutex lock;
  std::vector<std::optional<texture_image>> images;  // by png_files index; empty: could not be read
  std::vector<char> decoded;                         // by png_files index: the worker is done with it
  std::vector<char> asked;                           // by png_files index: given to a worker
  std::vector<char> installed;                       // by png_files index: uploaded (main thread)
  size_t generated = 0;                              // generated textures made so far (main thread)
  size_t striping = SIZE_MAX;                        // the image being uploaded in strips, if any
  int next_row = 0;                                  // its first row not uploaded yet
  std::vector<std::thread> threads;

  ~prefetched_images() { join(); }
  void join() {
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
    threads.clear();
  }
};
prefetched_images prefetched;

// Hands the images `wanted` picks (and no worker has yet) to `threads` new workers, largest first.
template <typename Pick>
void prefetch_start(Pick wanted, unsigned threads) {
  constexpr size_t count = std::size(png_files);
  std::lock_guard guard(prefetched.lock);
  if (prefetched.images.empty()) {
    prefetched.images.resize(count);
    prefetched.decoded.assign(count, 0);
    prefetched.asked.assign(count, 0);
    prefetched.installed.assign(count, 0);
  }
  std::vector<size_t> order;
  std::vector<std::uintmax_t> sizes(count, 0);
  for (size_t i = 0; i < count; i++) {
    if (prefetched.asked[i] || !wanted(png_files[i])) continue;
    prefetched.asked[i] = 1;
    order.push_back(i);
    std::error_code error;
    sizes[i] = std::filesystem::file_size(png_files[i].path, error);
  }
  if (order.empty()) return;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  auto next = std::make_shared<std::atomic<size_t>>(0);
  auto work = [next, order] {
    for (size_t k = (*next)++; k < order.size(); k = (*next)++) {
      const size_t i = order[k];
      const std::optional<FileBytes> file = file_read(png_files[i].path);
      std::optional<texture_image> image;
      if (file) image = texture_decode(*file);
      std::lock_guard guard(prefetched.lock);
      prefetched.images[i] = std::move(image);
      prefetched.decoded[i] = 1;
    }
  };
  threads = std::clamp(threads, 1u, unsigned(order.size()));
  for (unsigned t = 0; t < threads; t++) prefetched.threads.emplace_back(work);
}

unsigned prefetch_thread_count() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u); }

}  // namespace

texture_image texture_decode(const FileBytes& file) {
  texture_image image;
  decode_lodepng(file, image, true);
  // A file the fast path refuses is decoded again as it was, so errors keep LodePNG's numbers.
  if (image.error) decode_lodepng(file, image, false);
  return image;
}

void texture_prefetch() {
  prefetch_start([](const png_file&) { return true; }, prefetch_thread_count());
}

void texture_prefetch_first_screen() {
  prefetch_start([](const png_file& file) { return file.first_screen; }, 1);
}

uint32_t palette_colour(int shade, int hue) {
  shade = std::clamp(shade, 0, 7);
  hue = std::clamp(hue, 0, 7);
  const uint32_t red = uint32_t(palette_channel(palette_base[0][hue], shade));
  const uint32_t green = uint32_t(palette_channel(palette_base[1][hue], shade));
  const uint32_t blue = uint32_t(palette_channel(palette_base[2][hue], shade));
  return red | green << 8 | blue << 16;
}

void texture_resize_for(texture& t, int limit, bool non_power_of_two) {
  if (t.pixels.empty() || t.width <= 0 || t.height <= 0) return;
  if (t.pixels.size() < size_t(t.width) * size_t(t.height) * 4) return;
  int new_w, new_h;
  if (non_power_of_two) {
    if (t.width <= limit && t.height <= limit) return;
    new_w = std::min(limit, t.width);
    new_h = std::min(limit, t.height);
  } else {
    new_w = std::min(limit, smallest_pow2_at_least(t.width));
    new_h = std::min(limit, smallest_pow2_at_least(t.height));
  }
  new_w = std::max(new_w, 1);
  new_h = std::max(new_h, 1);
  if (new_w == t.width && new_h == t.height) return;
  log_info("texture original: %i:%i now: %i:%i limit: %i", t.width, t.height, new_w, new_h, limit);
  t.pixels = resample(t.pixels, t.width, t.height, new_w, new_h);
  t.width = new_w;
  t.height = new_h;
}

void texture_resize_pow2(texture& t, int minimum_limit) {
  if (t.pixels.empty()) return;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  texture_resize_for(t, std::max(int(max_size), minimum_limit), has_non_power_of_two());
}

namespace {

// Takes a decoded image into `t` (resized when the driver needs it), or warns for one that
// could not be decoded; false then.
bool texture_take(texture& t, texture_image image) {
  if (image.error) {
    log_warn("Could not load texture (%u): %s", image.error,
             image.error < 116 ? lodepng_error_text(image.error) : "unknown error code");
    t = texture{};
    return false;
  }
  t.width = image.width;
  t.height = image.height;
  t.pixels = std::move(image.pixels);
  texture_resize_pow2(t, 0);
  return true;
}

// Upload of a decoded image, or the warning for one that could not be decoded.
bool texture_install(texture& t, texture_image image) {
  if (!texture_take(t, std::move(image))) return false;
  glGenTextures(1, &t.name);
  upload(t);
  return true;
}

// Rows [first, first + count) of `t`'s pixels into its texture, which has its storage.
void upload_rows(const texture& t, int first, int count) {
  glBindTexture(GL_TEXTURE_2D, t.name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, t.width, count, GL_RGBA, GL_UNSIGNED_BYTE,
                  t.pixels.data() + size_t(first) * size_t(t.width) * 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace

bool texture_load(texture& t, const std::string& path) { return texture_install(t, texture_decode(file_load(path))); }

void texture_create(texture& t, int width, int height, std::vector<uint8_t> pixels) {
  t.name = 0;
  glGenTextures(1, &t.name);
  t.width = width;
  t.height = height;
  t.pixels = std::move(pixels);
  if (!t.pixels.empty() && t.pixels.size() < size_t(width) * size_t(height) * 4) t.pixels.resize(size_t(width) * size_t(height) * 4, 0);
  texture_resize_pow2(t, std::max(width, height));
  upload(t);
}

unsigned int texture_make_nearest(unsigned int target, int wrap_s, int wrap_t, int wrap_r) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap_s);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap_t);
  if (target == GL_TEXTURE_3D) glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap_r);
  return name;
}

void texture_filter_linear(unsigned int name) {
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
}

namespace {

// Uploads image `i` of the table from its decoded picture, or loads it here when it could not be
// read ahead (a missing file ends the program in file_load).
void texture_install_image(size_t i, std::optional<texture_image> image) {
  const png_file& file = png_files[i];
  if (image)
    texture_install(*file.target, std::move(*image));
  else
    texture_load(*file.target, file.path);
  if (file.linear) texture_filter_linear(file.target->name);
  prefetched.installed[i] = 1;
}

// Rows a strip of a large image uploads in one step (a 1024-wide image: 256 KB).
constexpr int texture_strip_rows = 64;

// Begins uploading a large decoded image `i` strip by strip: makes its storage only.
void texture_begin_strips(size_t i, texture_image image) {
  texture& t = *png_files[i].target;
  if (!texture_take(t, std::move(image))) {
    prefetched.installed[i] = 1;
    return;
  }
  glGenTextures(1, &t.name);
  std::vector<uint8_t> pixels = std::move(t.pixels);
  upload(t);  // storage and parameters, no pixels yet
  t.pixels = std::move(pixels);
  prefetched.striping = i;
  prefetched.next_row = 0;
}

// Uploads the next strip of the image being striped; finishes it after the last.
void texture_continue_strips() {
  const size_t i = prefetched.striping;
  const texture& t = *png_files[i].target;
  const int rows = std::min(texture_strip_rows, t.height - prefetched.next_row);
  upload_rows(t, prefetched.next_row, rows);
  prefetched.next_row += rows;
  if (prefetched.next_row < t.height) return;
  if (png_files[i].linear) texture_filter_linear(t.name);
  prefetched.installed[i] = 1;
  prefetched.striping = SIZE_MAX;
}

// Image `i` once its worker is done with it, taken out of the prefetch table; none while it is
// still being decoded.
std::optional<std::optional<texture_image>> texture_take_decoded(size_t i) {
  std::lock_guard guard(prefetched.lock);
  if (!prefetched.decoded[i]) return std::nullopt;
  return std::move(prefetched.images[i]);
}

constexpr size_t texture_generated_count = 4;

// Makes generated texture number `k`: the palette, the minimap canvas, the fog gradient, zero.
void texture_make_generated(size_t k) {
  switch (k) {
    case 0: texture_create(textures.palette, 64, 64, build_palette()); break;
    case 1: texture_create(textures.minimap, int(map_global_width), int(map_global_height), {}); break;
    case 2:
      texture_create(textures.fog, 512, 512, build_fog());
      texture_filter_linear(textures.fog.name);
      break;
    default: texture_create(textures.zero, 1, 1, std::vector<uint8_t>(4, 0)); break;
  }
}

double texture_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

void texture_init_first_screen() {
  // Every image must be there from the start, as when all were loaded at once: the first
  // missing one ends the program now, in table order.
  for (const png_file& file : png_files)
    if (!file_exists(file.path)) file_load(file.path);
  prefetch_start([](const png_file&) { return false; }, 1);  // sets up the table when nothing ran ahead
  prefetched.join();  // the workers started so far decode the first screen's images (or all)
  for (size_t i = 0; i < std::size(png_files); i++)
    if (png_files[i].first_screen) texture_install_image(i, texture_take_decoded(i).value_or(std::nullopt));
}

void texture_start_rest() {
  prefetch_start([](const png_file& file) { return !file.first_screen; }, prefetch_thread_count());
}

bool texture_load_some(double budget_seconds) {
  if (prefetched.images.empty()) return true;
  texture_start_rest();
  const double until = texture_clock() + budget_seconds;
  bool done = true;
  bool first_step = true;
  auto over = [&] { return !std::exchange(first_step, false) && texture_clock() > until; };
  while (prefetched.striping != SIZE_MAX) {
    if (over()) return false;
    texture_continue_strips();
  }
  for (size_t i = 0; i < std::size(png_files); i++) {
    if (prefetched.installed[i]) continue;
    if (over()) return false;
    std::optional<std::optional<texture_image>> image = texture_take_decoded(i);
    if (!image) {
      done = false;
      continue;
    }
    if (!*image || (*image)->height <= texture_strip_rows) {
      texture_install_image(i, std::move(*image));
      continue;
    }
    texture_begin_strips(i, std::move(**image));
    while (prefetched.striping == i) {
      if (over()) return false;
      texture_continue_strips();
    }
  }
  while (prefetched.generated < texture_generated_count) {
    if (over()) return false;
    texture_make_generated(prefetched.generated++);
  }
  if (!done) return false;
  texture_finish();
  return true;
}

void texture_finish() {
  if (prefetched.images.empty()) return;
  while (prefetched.striping != SIZE_MAX) texture_continue_strips();
  prefetched.join();
  for (size_t i = 0; i < std::size(png_files); i++)
    if (!prefetched.installed[i]) texture_install_image(i, texture_take_decoded(i).value_or(std::nullopt));
  while (prefetched.generated < texture_generated_count) texture_make_generated(prefetched.generated++);
  std::lock_guard guard(prefetched.lock);
  prefetched.images.clear();
  prefetched.decoded.clear();
  prefetched.asked.clear();
  prefetched.installed.clear();
  prefetched.generated = 0;
  prefetched.next_row = 0;
}

void texture_init() {
  texture_prefetch();
  texture_init_first_screen();
  texture_finish();
}
