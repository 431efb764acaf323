// Shared helpers of the asset tests: reading built files and the expected file names.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads built files whole, turns relative names into paths under the game directory and lists the
// models, images and sounds the tests expect. Each list is built on its first call and then shared
// by const reference, so callers must not expect a copy of their own. A file that cannot be opened
// reads as an empty vector, the same as an empty file.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The argument carries no leading slash; the directory itself is fixed when the tests are
// compiled.
inline std::string game_path(const std::string& relative) { return std::string(COBALITE_GAME_DIR) + "/" + relative; }

// The models the game loads, with their scales and size limits (0: none).
struct ExpectedModel {
  const char* name;
  float scale, limit;
};

inline const std::vector<ExpectedModel>& expected_models() {
  static const std::vector<ExpectedModel> list = {
      {"playerdead", 0.1f, 0},    {"playerhead", 0.1f, 1.2f},   {"playertorso", 0.1f, 1.8f},
      {"playertorsoc", 0.1f, 1.6f}, {"playerarms", 0.1f, 2.0f}, {"playerleg", 0.1f, 2.0f},
      {"playerlegc", 0.1f, 1.6f}, {"intel", 0.2f, 0},           {"cp", 0.278f, 0},
      {"semi", 0.05f, 2.25f},     {"smg", 0.05f, 2.25f},        {"shotgun", 0.05f, 2.25f},
      {"spade", 0.05f, 2.25f},    {"block", 0.05f, 2.25f},      {"grenade", 0.05f, 2.25f},
      {"semitracer", 0.05f, 0},   {"smgtracer", 0.05f, 0},      {"shotguntracer", 0.05f, 0},
      {"semicasing", 0.0125f, 0}, {"smgcasing", 0.0125f, 0},    {"shotguncasing", 0.0125f, 0}};
  return list;
}

inline const std::vector<std::string>& expected_images() {
  // Folder and extension are included, so an entry can go to game_path as it is.
  static const std::vector<std::string> list = {
      "png/splash.png",       "png/health.png",        "png/block.png",         "png/grenade.png",
      "png/semiammo.png",     "png/smgammo.png",       "png/shotgunammo.png",   "png/semi.png",
      "png/smg.png",          "png/shotgun.png",       "png/white.png",         "png/target.png",
      "png/indicator.png",    "png/player.png",        "png/medical.png",       "png/intel.png",
      "png/command.png",      "png/tracer.png",        "png/ui/wait.png",       "png/ui/join.png",
      "png/ui/reload.png",    "png/ui/bg.png",         "png/ui/input.png",      "png/ui/box_empty.png",
      "png/ui/box_check.png", "png/ui/collapsed.png",  "png/ui/expanded.png",   "png/ui/flags.png",
      "png/ui/alert.png"};
  return list;
}

inline const std::vector<std::string>& expected_sounds() {
  // Bare names: the sound test adds "wav/" and ".wav" itself. A name added here is checked by that
  // test at once, with a limit of one second unless it is also entered in the test's set of longer
  // sounds.
  static const std::vector<std::string> list = {
      "footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4",
      "jump", "land", "waterjump", "waterland", "explode", "waterexplode", "grenadebounce", "pin",
      "fallhurt", "pickup", "horn", "semishoot", "semireload", "smgshoot", "smgreload",
      "shotgunshoot", "shotgunreload", "cock", "hitground", "hitplayer", "build", "woosh", "whack",
      "death", "beep1", "beep2", "switch", "empty", "intro", "debris", "bounce", "impact"};
  return list;
}
