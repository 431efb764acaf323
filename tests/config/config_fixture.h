// Shared fixture of the config tests: fresh settings, entries and controls, and a private folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "config/config.h"
#include "config/controls.h"

// The file's bytes as text; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  const auto file = file_read(path);
  return file ? std::string(file->text(), file->size()) : std::string();
}

inline void write_text(const std::string& path, const std::string& text) {
  EXPECT_TRUE(file_write(path, text.data(), text.size())) << path;
}

// One line of a saved config.ini: the key padded to 31 characters, "= ", the value, CRLF.
inline std::string ini_line(const std::string& key, const std::string& value) {
  return key + std::string(key.size() < 31 ? 31 - key.size() : 0, ' ') + "= " + value + "\r\n";
}

inline std::string ini_section(const std::string& name) { return "\r\n[" + name + "]\r\n"; }

using key_values = std::vector<std::pair<std::string, std::string>>;

inline std::string ini_lines(const key_values& entries) {
  std::string text;
  for (const auto& [key, value] : entries) text += ini_line(key, value);
  return text;
}

// The settings as config_save writes them at their defaults, in its order.
inline const key_values default_client = {
    {"name", "DEV_CLIENT"},       {"xres", "800"},          {"yres", "600"},
    {"windowed", "1"},            {"multisamples", "0"},    {"greedy_meshing", "0"},
    {"vsync", "0"},               {"mouse_sensitivity", "5.000000"},
    {"show_news", "1"},           {"vol", "10"},            {"show_fps", "0"},
    {"voxlap_models", "0"},       {"force_displaylist", "0"}, {"inverty", "0"},
    {"smooth_fog", "0"},          {"ambient_occlusion", "0"}, {"camera_fov", "70.000000"},
    {"hold_down_sights", "0"},    {"chat_shadow", "0"},     {"show_player_arms", "0"},
    {"record_demos", "0"},
    {"map_cache_size", "256"},
    {"frame_limit", "-1"},
};

// The default bindings in menu order (section, then display name).
inline const key_values default_controls = {
    {"move_forward", "87"},     {"move_backward", "83"},   {"move_left", "65"},       {"move_right", "68"},
    {"jump", "32"},             {"crouch", "341"},         {"sneak", "86"},           {"sprint", "340"},
    {"reload", "82"},           {"change_weapon", "46"},   {"tool_spade", "49"},      {"tool_block", "50"},
    {"tool_gun", "51"},         {"tool_grenade", "52"},    {"last_tool", "81"},       {"cube_color_up", "265"},
    {"cube_color_down", "264"}, {"cube_color_left", "263"}, {"cube_color_right", "262"},
    {"cube_color_sample", "69"}, {"chat_global", "84"},    {"chat_team", "89"},       {"chat_command", "47"},
    {"view_score", "258"},      {"view_map", "77"},        {"network_stats", "301"},  {"change_team", "44"},
    {"choice_1", "49"},         {"choice_2", "50"},        {"choice_3", "51"},        {"hide_hud", "295"},
    {"fullscreen", "300"},      {"screenshot", "294"},     {"save_map", "298"},       {"volume_up", "334"},
    {"volume_down", "333"},     {"reconnect", "297"},      {"quit_game", "256"},
};

inline std::string default_config_text() {
  return ini_section("client") + ini_lines(default_client) + ini_section("controls") + ini_lines(default_controls);
}

// The text starts with `prefix` (shown as a diff when not).
#define EXPECT_PREFIX(text, prefix)                        \
  do {                                                     \
    std::string expected_prefix = (prefix);                \
    EXPECT_EQ((text).substr(0, expected_prefix.size()), expected_prefix); \
  } while (0)

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_reset();
    settings_edit = settings_record{};
    config_entries.clear();
    settings_table.clear();
    controls_create();
    key_state.clear();
    config_hooks.on_save = nullptr;
    std::string pattern = ::testing::TempDir() + "cobalite_config_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/config.ini";
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes `text` as config.ini and loads it the way start-up does.
  void load(const std::string& text) {
    write_text(path_, text);
    config_load(path_);
  }

  // Saves and returns the bytes written.
  std::string save() {
    EXPECT_TRUE(config_save(path_));
    return read_file(path_);
  }

  // Saves, resets everything and loads the saved file again.
  void save_and_reload() {
    save();
    settings_reset();
    config_load(path_);
  }

  std::string dir_;
  std::string path_;
};
