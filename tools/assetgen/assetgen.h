// The game's generated asset set: voxel model descriptions and their KV6 encoding, the images, the sounds and the preview sheet.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- models

// Marks an empty cell of a model grid.
inline constexpr int32_t kVoxelEmpty = -1;
// Voxel colour 0 is drawn in the team colour by the game.
inline constexpr int32_t kVoxelTeam = 0;

// A model description: a dense grid of voxels (x, y horizontal, h = height from the bottom),
// each empty or a colour 0xRRGGBB, plus the pivot and the game's scale and size limit.
struct VoxelModel {
  std::string name;           // file stem under kv6/
  float scale = 0.1f;         // world units per voxel
  float limit = 0.0f;         // largest allowed extent in world units, 0 for none
  bool tinted = false;        // drawn in a caller-given colour (white voxels)
  int sx = 0, sy = 0, sz = 0; // grid size; sz is the height
  float pivot_x = 0, pivot_y = 0, pivot_h = 0;  // pivot, its height measured from the bottom
  std::vector<int32_t> cells;                   // sx * sy * sz, index (x * sy + y) * sz + h

  VoxelModel() = default;
  VoxelModel(std::string model_name, int size_x, int size_y, int size_z);

  bool inside(int x, int y, int h) const { return x >= 0 && y >= 0 && h >= 0 && x < sx && y < sy && h < sz; }
  // The colour at a cell, kVoxelEmpty outside the grid.
  int32_t at(int x, int y, int h) const { return inside(x, y, h) ? cells[(size_t(x) * sy + y) * sz + h] : kVoxelEmpty; }
  bool solid(int x, int y, int h) const { return at(x, y, h) != kVoxelEmpty; }
  // Sets one cell; positions outside the grid are ignored.
  void set(int x, int y, int h, int32_t colour);
};

// One voxel as the file stores it: position with z counted from the top, colour, face mask, normal index.
struct Kv6Voxel {
  uint16_t x = 0, y = 0, z = 0;
  uint32_t rgb = 0;  // 0xRRGGBB
  uint8_t mask = 0;
  uint8_t normal = 0;
};

// Face mask bits as the file stores them.
enum : uint8_t { KV6_FACE_NEG_X = 1, KV6_FACE_POS_X = 2, KV6_FACE_NEG_Y = 4, KV6_FACE_POS_Y = 8,
                 KV6_FACE_TOP = 16, KV6_FACE_BOTTOM = 32 };

// Every model the game loads, in its loading order, designed to fit the player hit boxes and tool frames.
std::vector<VoxelModel> assetgen_models();

// The face-mask bits of the cell's faces that touch empty space (or the grid's edge).
uint8_t kv6_face_mask(const VoxelModel& model, int x, int y, int h);

// The 256 unit normals of the file format (x, y, z with z pointing down).
const std::array<std::array<float, 3>, 256>& kv6_normal_table();

// Outward surface direction of a cell in model axes (x, y, height up), unit length.
std::array<float, 3> kv6_outward_normal(const VoxelModel& model, int x, int y, int h);

// Index of the normal-table entry nearest to the cell's outward direction, never pointing inwards.
uint8_t kv6_normal_index(const VoxelModel& model, int x, int y, int h);

// The voxels a file stores (those with a visible face), in file order: x, then y, then z from the top.
std::vector<Kv6Voxel> kv6_surface(const VoxelModel& model);

// The complete KV6 file of a model.
std::vector<uint8_t> kv6_encode(const VoxelModel& model);

// Reads a KV6 file back and checks its counts, its length and the model's size limit; empty text when sound.
std::string kv6_validate(const std::vector<uint8_t>& file, float scale, float limit);

// ---------------------------------------------------------------- images

// A straight-alpha RGBA image, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
  uint8_t* px(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const uint8_t* px(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// A named image with the path it is written to under the game folder.
struct NamedImage {
  std::string path;  // e.g. "png/ui/flags.png"
  Image image;
};

// The 251 country codes of the server list's flag atlas, in atlas order.
const std::vector<std::string>& assetgen_country_codes();

// Every image the game loads, in its loading order. `font_dir` holds the DejaVu fonts used for lettering.
std::vector<NamedImage> assetgen_images(const std::string& font_dir);

// PNG bytes of an image (LodePNG, RGBA 8-bit); empty on failure.
std::vector<uint8_t> png_encode(const Image& image);

// ---------------------------------------------------------------- sounds

// Sample rate of every generated sound.
inline constexpr int kSoundRate = 44100;

// A named mono sound in floating point, -1 … 1.
struct NamedSound {
  std::string path;  // e.g. "wav/explode.wav"
  std::vector<float> samples;
};

// Every sound the game loads, in its loading order, peak-normalised below full scale.
std::vector<NamedSound> assetgen_sounds();

// A standard RIFF WAV file, mono, 16-bit PCM.
std::vector<uint8_t> wav_encode(const std::vector<float>& samples, int rate);

// ---------------------------------------------------------------- whole set

// Renders a model with a simple software voxel projection (yaw and pitch in degrees) into a w × h image.
Image assetgen_render_model(const VoxelModel& model, float yaw_deg, float pitch_deg, int w, int h);

// The contact sheet: every model from two angles (and two assembled player figures), every image,
// and every sound's waveform, lettered.
Image assetgen_preview(const std::vector<VoxelModel>& models, const std::vector<NamedImage>& images,
                       const std::vector<NamedSound>& sounds, const std::string& font_dir);

// Writes every KV6, PNG and WAV file under `game_dir` (folders made as needed) after validating each;
// returns an empty text on success, else what failed.
std::string assetgen_write_all(const std::string& game_dir, const std::string& font_dir,
                               const std::string& preview_path);
