// Writing and checking the whole asset set, and the contact sheet.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <lodepng.h>

#include "assetgen.h"
#include "draw.h"
#include "render.h"

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  // An ofstream does not create folders, so the parents are made first; folders that already exist
  // are no error.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Decodes the encoded bytes again and compares them with the source image, returning an empty text
// when they agree. Colours under fully transparent pixels must match as well.
std::string check_png(const std::vector<uint8_t>& png, const Image& img) {
  unsigned char* pixels = nullptr;
  unsigned w = 0, h = 0;
  unsigned err = lodepng_decode32(&pixels, &w, &h, png.data(), png.size());
  std::string problem;
  if (err) problem = std::string("does not decode: ") + lodepng_error_text(err);
  else if (int(w) != img.width || int(h) != img.height) problem = "decodes to another size";
  else if (std::memcmp(pixels, img.rgba.data(), img.rgba.size()) != 0) problem = "decodes to other pixels";
  // LodePNG's C interface allocates the pixels with malloc by default and leaves releasing them to
  // the caller.
  free(pixels);
  return problem;
}

// Reads the file back from disk, so it must already be written. The header's properties are
// compared, not the sample values; with one channel, a frame is one sample.
std::string check_wav(const std::string& path, size_t frames) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  // No handle exists after a failed open, and sf_strerror(nullptr) gives the reason for that
  // failure.
  if (!f) return std::string("does not decode: ") + sf_strerror(nullptr);
  std::string problem;
  if (info.channels != 1) problem = "is not mono";
  else if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16) problem = "is not 16-bit";
  else if (size_t(info.frames) != frames) problem = "has another length";
  else if (info.samplerate != kSoundRate) problem = "has another rate";
  sf_close(f);
  return problem;
}

// One model from two angles, with its name and size.
void model_cell(Image& sheet, const Font& font, const VoxelModel& m, int x, int y, int view, int w, int h) {
  fill_shape(sheet, rect(float(x), float(y), float(x + w), float(y + h), 6), rgb(0x3A3E46));
  for (int a = 0; a < 2; a++) {
    // The second view is turned by 180 degrees and seen from a steeper pitch, so the two together
    // show opposite sides.
    Image r = assetgen_render_model(m, a == 0 ? 35.0f : 215.0f, a == 0 ? 25.0f : 40.0f, view, view);
    // With view 150 the pictures start at x + 6 and x + 164, and the second ends at x + 314,
    // exactly the cell width the preview passes.
    draw_image(sheet, r, x + 6 + a * (view + 8), y + 4, view, view);
  }
  char label[96];
  std::snprintf(label, sizeof label, "%s  %dx%dx%d", m.name.c_str(), m.sx, m.sy, m.sz);
  draw_text(sheet, font, label, float(x + 8), float(y + view + 6), 17, rgb(0xE8E8E8));
}

// One image fitted into a box over a checkerboard, with its file name and size.
void image_cell(Image& sheet, const Font& font, const NamedImage& n, int x, int y, int box) {
  for (int yy = 0; yy < box; yy++)
    for (int xx = 0; xx < box; xx++) {
      // The squares are 12 pixels wide and counted from the box's own corner, so the pattern
      // starts alike in every cell.
      uint8_t v = ((xx / 12) + (yy / 12)) % 2 == 0 ? 0x55 : 0x77;
      // Writes straight into the sheet without the bounds test that blend makes, so the box must
      // lie wholly inside it.
      uint8_t* p = sheet.px(x + xx, y + yy);
      p[0] = v, p[1] = uint8_t(v + 8), p[2] = uint8_t(v + 16), p[3] = 255;
    }
  const Image& img = n.image;
  // The smaller ratio keeps the proportions and lets the longer side fill the box; small images
  // are enlarged.
  float s = std::min(float(box) / img.width, float(box) / img.height);
  // Keeps very thin images visible: 1024 x 4 in a box of 180 scales to 180 x 0.7, which would
  // truncate to a height of 0.
  int w = std::max(1, int(img.width * s)), h = std::max(1, int(img.height * s));
  draw_image(sheet, img, x + (box - w) / 2, y + (box - h) / 2, w, h);
  char label[96];
  std::snprintf(label, sizeof label, "%s %dx%d", n.path.substr(n.path.find_last_of('/') + 1).c_str(), img.width,
                img.height);
  draw_text(sheet, font, label, float(x), float(y + box + 2), 15, rgb(0xE8E8E8));
}

// One sound as its name, length and waveform envelope in a strip.
void sound_strip(Image& sheet, const Font& font, const NamedSound& s, int x, int y, int w, int h) {
  // Cuts four characters off each end, so the path must look like "wav/explode.wav": 15
  // characters, of which 7 are kept from index 4, giving "explode".
  std::string name = s.path.substr(4, s.path.size() - 8);
  char label[64];
  std::snprintf(label, sizeof label, "%s %.2fs", name.c_str(), double(s.samples.size()) / kSoundRate);
  draw_text(sheet, font, label, float(x), float(y + 3), 14, rgb(0xE8E8E8));
  const int wave_x = x + 170, wave_w = w - 170;
  const double seconds_across = 2.0;  // a common time scale, so lengths compare
  for (int i = 0; i < wave_w; i++) {
    // Each column covers the samples from a up to b. With 778 columns for 2 s that is about 113
    // samples each: column 0 takes 0 to 112 and column 1 starts at 113. Anything beyond 2 s is not
    // drawn.
    size_t a = size_t(i * seconds_across * kSoundRate / wave_w), b = size_t((i + 1) * seconds_across * kSoundRate / wave_w);
    float peak = 0;
    for (size_t k = a; k < b && k < s.samples.size(); k++) peak = std::max(peak, std::fabs(s.samples[k]));
    // At full scale in a strip 38 high this is 18, so the bar covers 37 rows around the middle.
    // Silence gives 0, which still draws a one-pixel line.
    int half = int(peak * (h / 2 - 1));
    for (int j = -half; j <= half; j++) blend(sheet, wave_x + i, y + h / 2 + j, rgb(0x7FD4A0));
  }
}

}  // namespace

Image assetgen_preview(const std::vector<VoxelModel>& models, const std::vector<NamedImage>& images,
                       const std::vector<NamedSound>& sounds, const std::string& font_dir) {
  Font font = font_open(font_dir + "/DejaVuSans.ttf");
  Font bold = font_open(font_dir + "/DejaVuSans-Bold.ttf");
  // A model cell is 326 wide and 184 high, so six fit in a row.
  const int width = 2048, view = 150, model_w = 2 * view + 26, model_h = view + 34, per_row = width / model_w;
  // A copy, so the two assembled figures appear on the sheet without joining the caller's models
  // or the count in the title.
  std::vector<VoxelModel> shown = models;
  shown.push_back(assemble_figure(models, "semi", false));
  shown.back().name = "figure (rifle)";
  shown.push_back(assemble_figure(models, "spade", true));
  shown.back().name = "figure (crouch, spade)";
  const int image_box = 180, image_step = image_box + 16, images_per_row = width / image_step;
  std::vector<const NamedImage*> small;
  // Points into the caller's images. The atlas gets its own full-size area, and the sheet simply
  // omits it when it is not in the list.
  const NamedImage* atlas = nullptr;
  for (const NamedImage& n : images) {
    if (n.path == "png/ui/flags.png") atlas = &n;
    else small.push_back(&n);
  }
  // Row counts are rounded up: 13 models make (13 + 5) / 6 = 3 rows, so the images start at 70 + 3
  // * 184 + 50 = 672. The extra 50 leaves room for the next heading, drawn 40 above.
  const int top = 70, images_top = top + int((shown.size() + per_row - 1) / per_row) * model_h + 50;
  const int atlas_top = images_top + int((small.size() + images_per_row - 1) / images_per_row) * (image_step + 20) + 50;
  Image sheet(width, atlas_top + 1024 + 30);
  fill(sheet, rgb(0x2A2D33));
  char title[96];
  std::snprintf(title, sizeof title, "Cobalite asset set: %zu models, %zu images, %zu sounds", models.size(),
                images.size(), sounds.size());
  draw_text(sheet, bold, title, 20, 18, 32, rgb(0xFFFFFF));
  for (size_t i = 0; i < shown.size(); i++)
    model_cell(sheet, font, shown[i], int(i % per_row) * model_w + 10, top + int(i / per_row) * model_h, view,
               model_w - 12, model_h - 8);
  draw_text(sheet, bold, "Images", 20, float(images_top - 40), 26, rgb(0xFFFFFF));
  for (size_t i = 0; i < small.size(); i++)
    image_cell(sheet, font, *small[i], int(i % images_per_row) * image_step + 10,
               images_top + int(i / images_per_row) * (image_step + 20), image_box);
  if (atlas) {
    draw_text(sheet, bold, "png/ui/flags.png (1024 x 1024)", 20, float(atlas_top - 40), 26, rgb(0xFFFFFF));
    draw_image(sheet, atlas->image, 20, atlas_top, 1024, 1024);
  }
  draw_text(sheet, bold, "Sounds (2 s across)", 1080, float(atlas_top - 40), 26, rgb(0xFFFFFF));
  // Strips shrink so that the whole list fits beside the 1024-pixel atlas: 20 sounds get 40 pixels
  // each, 32 get 32. The empty case avoids dividing by zero.
  const int strip_h = sounds.empty() ? 0 : std::min(40, 1024 / int(sounds.size()));
  for (size_t i = 0; i < sounds.size(); i++)
    sound_strip(sheet, font, sounds[i], 1080, atlas_top + int(i) * strip_h, width - 1100, strip_h - 2);
  return sheet;
}

// Stops at the first failure and returns its text; files written before that stay on disk.
std::string assetgen_write_all(const std::string& game_dir, const std::string& font_dir,
                               const std::string& preview_path) {
  // Fonts are tested up front because the text functions draw nothing with an unusable font, which
  // would produce unlettered images without any error.
  for (const char* face : {"/DejaVuSans.ttf", "/DejaVuSans-Bold.ttf"})
    if (!font_open(font_dir + face).ok) return "cannot read the font " + font_dir + face;
  std::vector<VoxelModel> models = assetgen_models();
  for (const VoxelModel& m : models) {
    std::vector<uint8_t> bytes = kv6_encode(m);
    std::string problem = kv6_validate(bytes, m.scale, m.limit);
    if (!problem.empty()) return "kv6/" + m.name + ".kv6 " + problem;
    if (!write_file(game_dir + "/kv6/" + m.name + ".kv6", bytes)) return "cannot write kv6/" + m.name + ".kv6";
  }
  std::vector<NamedImage> images = assetgen_images(font_dir);
  for (const NamedImage& n : images) {
    std::vector<uint8_t> png = png_encode(n.image);
    std::string problem = png.empty() ? "does not encode" : check_png(png, n.image);
    if (!problem.empty()) return n.path + " " + problem;
    if (!write_file(game_dir + "/" + n.path, png)) return "cannot write " + n.path;
  }
  std::vector<NamedSound> sounds = assetgen_sounds();
  for (const NamedSound& s : sounds) {
    std::string path = game_dir + "/" + s.path;
    // Unlike the models and images, a sound is checked after writing, since check_wav opens the
    // file by path. A rejected one therefore remains in the folder.
    if (!write_file(path, wav_encode(s.samples, kSoundRate))) return "cannot write " + s.path;
    std::string problem = check_wav(path, s.samples.size());
    if (!problem.empty()) return s.path + " " + problem;
  }
  if (!preview_path.empty()) {
    std::vector<uint8_t> png = png_encode(assetgen_preview(models, images, sounds, font_dir));
    if (png.empty() || !write_file(preview_path, png)) return "cannot write the preview " + preview_path;
  }
  return "";
}
