// Configuration: the settings record and its staged copy, config.ini reading and writing, and the settings menu table.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "base/list.h"

// Longest player name kept in the settings (bytes, without the terminating 0).
inline constexpr int settings_name_max = 15;

// Every user setting; defaults are the member initialisers (settings_reset installs them).
struct settings_record {
  std::array<char, settings_name_max + 1> name{'D', 'E', 'V', '_', 'C', 'L', 'I', 'E', 'N', 'T'};  // 0-terminated
  int ambient_occlusion = 0;
  float render_distance = 128.0f;
  int xres = 800;
  int yres = 600;
  int multisamples = 0;
  int show_player_arms = 0;
  int fullscreen = 0;
  int greedy_meshing = 0;
  int vsync = 0;
  // Frames per second the game is held to: config_frame_limit_monitor follows the monitor's refresh
  // rate, 0 none in game (the menus still follow the monitor), else that many.
  int frame_limit = -1;
  float mouse_sensitivity = 5.0f;
  int show_news = 1;
  int show_fps = 0;
  int volume = 10;
  int voxlap_models = 0;
  int force_displaylist = 0;
  int inverty = 0;
  int smooth_fog = 0;
  float camera_fov = 70.0f;
  int hold_down_sights = 0;
  int chat_shadow = 0;
  int record_demos = 0;
  // Web services of the server browser (read from section "client", never written back):
  // each is "http://" or "https://", a host, an optional port and path, at most
  // config_service_max characters.
  std::string list_service = "http://127.0.0.1:32886";
  std::string version_service = "http://127.0.0.1:32886";
  std::string news_service = "http://127.0.0.1:32886";
  // Seconds a browser request may take to connect, and in all.
  int http_connect_timeout = 10;
  int http_timeout = 30;
  int map_cache_size = 256;  // MiB of downloaded maps kept in cache/

  bool operator==(const settings_record&) const = default;
};

// The live settings.
extern settings_record settings;

// The settings menu's staged copy, applied to `settings` as a whole.
extern settings_record settings_edit;

// Installs every default into `settings`.
void settings_reset();

// Stores `text` as the player name of `record`, keeping at most 15 bytes.
void settings_set_name(settings_record& record, std::string_view text);

// One entry of config.ini as read (each text at most 31 characters, a service address's value
// at most config_service_max).
struct config_entry {
  std::string section;
  std::string key;
  std::string value;
};

// The frame_limit of the monitor's refresh rate (the default).
inline constexpr int config_frame_limit_monitor = -1;

// Longest section, key or value kept in a config entry.
inline constexpr size_t config_text_max = 31;

// Longest value of the web service keys (list_service, version_service, news_service): room for a
// real https:// address with a path.
inline constexpr size_t config_service_max = 255;

// Every entry of config.ini in file order, plus the ones saving had to append.
extern list<config_entry> config_entries;

// Kinds of settings_table rows.
enum : int {
  SETTING_TEXT = 0,
  SETTING_INT = 1,
  SETTING_FLOAT = 2,
};

// A settings_table maximum meaning "no upper bound".
inline constexpr int setting_unbounded = 2147483647;

// Caption of a picker row for the picked choice (value, choice index).
using setting_formatter = std::string (*)(int value, int choice_index);

// One row of the settings menu.
struct setting_entry {
  std::variant<char*, int*, float*> value;  // the field of settings_edit it edits
  int kind = SETTING_INT;
  int minimum = 0;
  int maximum = 0;  // for text: the maximum length
  std::string label;
  std::string help;  // empty for none
  std::array<int, 8> choices{};
  int choice_count = 0;
  setting_formatter formatter = nullptr;
};

// The rows of the settings menu, in display order.
extern list<setting_entry> settings_table;

// Builds the control table, reads `path` (FATAL and exit 1 when missing) into
// config_entries, settings and the bindings, then builds settings_table.
void config_load(const std::string& path);

// Parses config text as config_load does for a file, appending to config_entries.
void config_parse(const char* text);

// What the configuration asks of the layers above, installed at start-up (main_register_hooks);
// the program's.
struct config_hook_table {
  // Called first by every config_save (start-up points it at the release of the model meshes,
  // so they are rebuilt with the new settings); nullptr for nothing.
  void (*on_save)() = nullptr;
};
extern config_hook_table config_hooks;

// Stores settings and bindings into config_entries and writes every entry to `path`
// (replacing it as a whole); false when it could not be written (the old file stays).
bool config_save(const std::string& path);

// The exact bytes of config_entries as config_save writes them.
std::string config_format();
