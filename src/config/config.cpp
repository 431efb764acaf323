/*
 * Reads configuration text into the live settings and the key bindings, and writes both back. Each
 * parsed line takes one path through config_entry_handler, which records it in config_entries and
 * then applies it if its section and key are known. Saving goes the other way: current values are
 * stored into config_entries, which is then formatted and written, so entries the program doesn't
 * recognise survive a load and a save. The bindings must exist before parsing, because overrides
 * are looked up in the control table by name. The menu table built at the end of a load points
 * into settings_edit, not into the live settings.
 */
#include "config/config.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ini.h>
#include <span>

#include "base/file.h"
#include "base/log.h"
#include "config/controls.h"

settings_record settings;
settings_record settings_edit;
// Keeps duplicates and unknown keys as well, since config_format produces the saved text from this
// list alone.
list<config_entry> config_entries;
// Rows hold raw pointers to fields of settings_edit, so they stay valid only because that object
// is a global that never moves.
list<setting_entry> settings_table;
config_hook_table config_hooks;

namespace {

const char* const client_section = "client";
const char* const controls_section = "controls";

std::string cut(std::string_view text) { return std::string(text.substr(0, config_text_max)); }

// The keys listed here must match the service rows of read_only_keys; a key missing here would
// have its stored value cut at 31 characters.
bool is_service_key(std::string_view section, std::string_view key) {
  return section == "client" && (key == "list_service" || key == "version_service" || key == "news_service");
}

// A value as kept in its entry: a service address keeps its longer bound.
std::string cut_value(std::string_view section, std::string_view key, std::string_view value) {
  return std::string(value.substr(0, is_service_key(section, key) ? config_service_max : config_text_max));
}

// The standard text-to-int conversion in `base` (0 detects "0x" and leading "0"),
// saturated to the int range instead of overflowing.
int parse_int(const char* text, int base) {
  // strtol stops at the first character that doesn't fit, so "12abc" gives 12 and "abc" gives 0.
  // In base 0, "0x41" gives 65 and "010" gives 8.
  long value = std::strtol(text, nullptr, base);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Infinite or huge input is limited to the float range, so "1e999" becomes FLT_MAX. A NaN fails
// both comparisons and is returned as it is, so a caller that needs a range must catch it.
float parse_float(const char* text) {
  double value = std::strtod(text, nullptr);
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

// One setting as it appears in section "client": how the file's value is read into
// `settings` and how the current value is written back.
struct client_key {
  const char* key;
  // The value in the file need not be stored as written: "windowed" is the inverse of
  // settings.fullscreen, so "windowed = 0" sets fullscreen to 1 and is written back as 0.
  void (*read)(const char* value);
  // Null for the service addresses. config_save calls this only for the rows of client_keys, and
  // all of those have one.
  std::string (*write)();
};

std::string format_int(int value) { return std::to_string(value); }

std::string format_float(float value) {
  // The longest result is -FLT_MAX: a sign, 39 digits, the point and 6 decimals make 47
  // characters, which fits with the terminator.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%0.6f", static_cast<double>(value));
  return buffer;
}

// A plain integer setting stored under its own name.
template <int settings_record::*field>
client_key int_setting(const char* key) {
  // The field is a template argument rather than a captured variable, because only a lambda
  // without captures converts to the plain function pointers of client_key.
  return client_key{key, [](const char* value) { settings.*field = parse_int(value, 10); },
                    [] { return format_int(settings.*field); }};
}

// In the order config_save stores them.
const client_key client_keys[] = {
    {"name", [](const char* value) { settings_set_name(settings, value); },
     [] { return std::string(settings.name.data()); }},
    int_setting<&settings_record::xres>("xres"),
    int_setting<&settings_record::yres>("yres"),
    {"windowed", [](const char* value) { settings.fullscreen = parse_int(value, 10) == 0 ? 1 : 0; },
     [] { return format_int(settings.fullscreen == 0 ? 1 : 0); }},
    int_setting<&settings_record::multisamples>("multisamples"),
    int_setting<&settings_record::greedy_meshing>("greedy_meshing"),
    int_setting<&settings_record::vsync>("vsync"),
    {"mouse_sensitivity", [](const char* value) { settings.mouse_sensitivity = parse_float(value); },
     [] { return format_float(settings.mouse_sensitivity); }},
    int_setting<&settings_record::show_news>("show_news"),
    {"vol",
     [](const char* value) {
       int volume = parse_int(value, 10);
       // Limits the volume to 0..10: "12" gives 10, "-3" gives 0 and "7" stays 7.
       settings.volume = volume > 9 ? 10 : volume <= 0 ? 0 : volume;
     },
     [] { return format_int(settings.volume); }},
    int_setting<&settings_record::show_fps>("show_fps"),
    int_setting<&settings_record::voxlap_models>("voxlap_models"),
    int_setting<&settings_record::force_displaylist>("force_displaylist"),
    int_setting<&settings_record::inverty>("inverty"),
    int_setting<&settings_record::smooth_fog>("smooth_fog"),
    int_setting<&settings_record::ambient_occlusion>("ambient_occlusion"),
    {"camera_fov",
     [](const char* value) {
       float fov = parse_float(value);
       // The bounds match the Camera FOV row of the settings menu: "150" becomes 100 and "50"
       // becomes 70.
       if (fov > 100.0f) fov = 100.0f;
       if (!(fov >= 70.0f)) fov = 70.0f;  // also catches "nan"
       settings.camera_fov = fov;
     },
     [] { return format_float(settings.camera_fov); }},
    int_setting<&settings_record::hold_down_sights>("hold_down_sights"),
    int_setting<&settings_record::chat_shadow>("chat_shadow"),
    int_setting<&settings_record::show_player_arms>("show_player_arms"),
    int_setting<&settings_record::record_demos>("record_demos"),
    int_setting<&settings_record::map_cache_size>("map_cache_size"),
    {"frame_limit",
     [](const char* value) { settings.frame_limit = std::clamp(parse_int(value, 10), config_frame_limit_monitor, 1000); },
     [] { return format_int(settings.frame_limit); }},
};

// A service address: kept only when saving could write it back whole.
void read_service(std::string& field, const char* key, const char* value) {
  // Exactly config_service_max characters is still accepted. Anything longer leaves the field at
  // its earlier value, since a shortened address would name a different place.
  if (std::strlen(value) > config_service_max) {
    log_warn("%s is longer than %zu characters, keeping %s", key, config_service_max, field.c_str());
    return;
  }
  field = value;
}

// Settings read from section "client" that config_save leaves as the file has them.
const client_key read_only_keys[] = {
    {"list_service", [](const char* value) { read_service(settings.list_service, "list_service", value); }, nullptr},
    {"version_service", [](const char* value) { read_service(settings.version_service, "version_service", value); },
     nullptr},
    {"news_service", [](const char* value) { read_service(settings.news_service, "news_service", value); }, nullptr},
    int_setting<&settings_record::http_connect_timeout>("http_connect_timeout"),
    int_setting<&settings_record::http_timeout>("http_timeout"),
};

void read_client_entry(const char* key, const char* value) {
  // The two arrays differ in length and so in type; spans give them a common type to loop over.
  // The first matching key ends the search, and a key found in neither changes no setting.
  for (std::span<const client_key> keys : {std::span<const client_key>(client_keys), std::span<const client_key>(read_only_keys)}) {
    for (const client_key& entry : keys) {
      if (std::string_view(entry.key) == key) {
        entry.read(value);
        return;
      }
    }
  }
}

void read_controls_entry(const char* key, const char* value) {
  // Null for an empty or unknown name; such a line has no effect on the bindings but stays in
  // config_entries.
  control* binding = controls_by_config_name(key);
  if (!binding) return;
  // Base 0 lets the file give key codes in hexadecimal, such as "0x41" for 65. config_save writes
  // them back in decimal.
  int code = parse_int(value, 0);
  log_debug("found override for %s, from %i to %i", binding->config_name.c_str(), binding->key, code);
  binding->key = code;
}

// Callback for the ini library, also called directly by read_long_line. When a key occurs twice,
// both entries are kept and the later one decides the setting, because each call overwrites the
// value.
int config_entry_handler(void*, const char* section, const char* key, const char* value) {
  // Recorded before the section is examined, so that lines of unknown sections are kept for the
  // next save too.
  config_entries.add(config_entry{cut(section), cut(key), cut_value(section, key, value)});
  std::string_view section_name(section);
  if (section_name == client_section)
    read_client_entry(key, value);
  else if (section_name == controls_section)
    read_controls_entry(key, value);
  // Nonzero tells the ini library that the line was handled; zero would count as an error.
  return 1;
}

// Returns a view into the caller's text, so that text must outlive the result. A line of nothing
// but blanks gives an empty view.
std::string_view trim_line(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  if (first == line.npos) return {};
  return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

// A "key = value" line too long for the ini library, read as the library reads a short one.
void read_long_line(const std::string& section, std::string_view line) {
  const size_t equals = line.find_first_of("=:");
  // The empty test has to come before line[0] is read. Comments, section headers and lines without
  // a separator yield no entry.
  if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[' || equals == line.npos) return;
  // Copied into strings because the handler takes 0-terminated text, which a view into the middle
  // of a line is not.
  const std::string key(trim_line(line.substr(0, equals)));
  const std::string value(trim_line(line.substr(equals + 1)));
  config_entry_handler(nullptr, section.c_str(), key.c_str(), value.c_str());
}

// Gives every entry (section, key) the value, or appends one when there is none.
// Only entries of that section are touched: those are the ones config_load reads back.
void store_entry(const char* section, const std::string& key, const std::string& value) {
  // The loop goes on after a match so that duplicates all get the new value; otherwise a stale
  // later duplicate would win on the next load.
  bool found = false;
  for (config_entry& entry : config_entries) {
    if (entry.section == section && entry.key == key) {
      entry.value = cut_value(section, key, value);
      found = true;
    }
  }
  // Appended at the end of the list, whatever section came last. config_format then repeats the
  // section header if needed.
  if (!found) config_entries.add(config_entry{section, cut(key), cut_value(section, key, value)});
}

// A line break inside a value would split its line and change what the file says.
std::string single_line(const std::string& text) {
  std::string line = text;
  // Each break character becomes one space, so "\r\n" turns into two and the length doesn't
  // change.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

std::string format_resolution(int value, int) {
  char buffer[32];
  // Both resolution rows share this caption. That works because 800 is offered only as a width and
  // 600 only as a height.
  std::snprintf(buffer, sizeof buffer, value == 800 || value == 600 ? "default: %ipx" : "%ipx", value);
  return buffer;
}

// The V-Sync setting is both a switch and a cap: 0 and 1 turn it off and on, while 60 reads "max
// 60 fps".
std::string format_frame_cap(int value, int) {
  if (value == 0) return "disabled";
  if (value == 1) return "enabled";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "max %i fps", value);
  return buffer;
}

std::string format_frame_limit(int value, int) {
  if (value < 0) return "monitor's refresh rate";
  if (value == 0) return "no limit";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%i fps", value);
  return buffer;
}

std::string format_samples(int value, int choice_index) {
  // Decided by the position in the row, not by the value: the first choice is the one without
  // multisampling. Value 4 at index 2 reads "4x MSAA".
  if (choice_index == 0) return "No MSAA";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%ix MSAA", value);
  return buffer;
}

std::string format_cache_size(int value, int) {
  if (value <= 0) return "no cache";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%i MiB", value);
  return buffer;
}

setting_entry toggle_row(int* field, const char* label, const char* help) {
  return setting_entry{field, SETTING_INT, 0, 1, label, help, {}, 0, nullptr};
}

template <size_t N>
setting_entry picker_row(int* field, const char* label, const char* help, const int (&choices)[N],
                         setting_formatter formatter) {
  // setting_entry::choices has room for eight values; a longer list fails to compile instead of
  // overrunning the array.
  static_assert(N <= 8);
  setting_entry row{field, SETTING_INT, 0, setting_unbounded, label, help, {}, static_cast<int>(N), formatter};
  // Unused slots stay 0, which is also a real choice in several rows, so readers must stop at
  // choice_count.
  for (size_t i = 0; i < N; ++i) row.choices[i] = choices[i];
  return row;
}

void settings_table_build() {
  settings_record& e = settings_edit;
  // Clearing first keeps a second config_load from adding every row twice.
  settings_table.clear();
  // For a text row the maximum is a length, here the 15 bytes that leave room for the terminator
  // in the name array.
  settings_table.add({e.name.data(), SETTING_TEXT, 0, settings_name_max, "Name", "Ingame player name", {}, 0, nullptr});
  settings_table.add(
      {&e.mouse_sensitivity, SETTING_FLOAT, 0, setting_unbounded, "Mouse sensitivity", "", {}, 0, nullptr});
  settings_table.add({&e.camera_fov, SETTING_FLOAT, 70, 100, "Camera FOV", "Field of View in degrees", {}, 0, nullptr});
  settings_table.add({&e.volume, SETTING_INT, 0, 10, "Volume", "", {}, 0, nullptr});
  settings_table.add(picker_row(&e.xres, "Game width", "Default: 800", {640, 800, 854, 1024, 1280, 1920, 3840},
                                format_resolution));
  settings_table.add(picker_row(&e.yres, "Game height", "Default: 600", {480, 600, 720, 768, 1024, 1080, 2160},
                                format_resolution));
  settings_table.add(picker_row(&e.vsync, "V-Sync", "Limits your game's fps", {0, 1, 60, 120, 144, 240},
                                format_frame_cap));
  settings_table.add(picker_row(&e.frame_limit, "Frame limit", "Frames per second in game and menus",
                                {config_frame_limit_monitor, 0, 30, 60, 120, 144, 240}, format_frame_limit));
  settings_table.add(toggle_row(&e.fullscreen, "Fullscreen", ""));
  // Written out instead of using picker_row because this row has an upper bound of 16, while
  // picker_row leaves the maximum open.
  settings_table.add({&e.multisamples, SETTING_INT, 0, 16, "Multisamples", "Smooth out block edges",
                      {0, 2, 4, 8, 16}, 5, format_samples});
  settings_table.add(toggle_row(&e.chat_shadow, "Chat shadow", "Dark chat background"));
  settings_table.add(toggle_row(&e.voxlap_models, "Voxlap models", "Render models like in voxlap"));
  settings_table.add(toggle_row(&e.hold_down_sights, "Hold down sights", "Only aim while pressing RMB"));
  settings_table.add(toggle_row(&e.greedy_meshing, "Greedy meshing", "Join similar mesh faces"));
  settings_table.add(toggle_row(&e.force_displaylist, "Force Displaylist", "Enable this on buggy drivers"));
  settings_table.add(toggle_row(&e.smooth_fog, "Smooth fog", "Enable this on buggy drivers"));
  settings_table.add(toggle_row(&e.ambient_occlusion, "Ambient occlusion", "(won't work with greedy mesh)"));
  settings_table.add(toggle_row(&e.show_fps, "Show fps", "Show current fps and ping ingame"));
  settings_table.add(toggle_row(&e.inverty, "Invert y", "Invert vertical mouse movement"));
  settings_table.add(toggle_row(&e.show_news, "Show news", "Show news on server list"));
  settings_table.add(picker_row(&e.map_cache_size, "Map cache", "Downloaded maps kept on disk",
                                {0, 64, 256, 1024, 4096}, format_cache_size));
}

}  // namespace

// Touches neither settings_edit, the bindings nor config_entries.
void settings_reset() { settings = settings_record{}; }

void settings_set_name(settings_record& record, std::string_view text) {
  // Without a 0 byte, find returns the largest size_t and the minimum picks 15. A name is
  // therefore cut at its first 0 byte or at 15 bytes, whichever comes first.
  text = text.substr(0, std::min(text.find('\0'), static_cast<size_t>(settings_name_max)));
  // Clears the whole array so that nothing of a longer old name remains and the copy ends in a 0.
  // For the same reason `text` must not point into record.name.
  record.name.fill('\0');
  text.copy(record.name.data(), text.size());
}

void config_parse(const char* text) {
  // The ini library reads lines of up to INI_MAX_LINE bytes and takes the rest of a longer one for a
  // line of its own; such lines (a long service address) are read here, the others by the library.
  std::string_view rest(text);
  // `section` follows the headers seen so far, for the long lines; `pending` collects short lines
  // not yet given to the library.
  std::string section, pending;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    // Keeps the line break, so short lines can be joined in `pending` unchanged. The last line may
    // have none.
    const std::string_view line = rest.substr(0, end == rest.npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const std::string_view body = trim_line(line);
    if (body.starts_with('[') && body.find(']') != body.npos) section = std::string(body.substr(1, body.find(']') - 1));
    if (line.size() + 1 < INI_MAX_LINE) {
      pending += line;
      continue;
    }
    // The lines before the long one are parsed first, so entries keep file order and a later
    // duplicate still wins.
    ini_parse_string(pending.c_str(), config_entry_handler, nullptr);
    pending = "[" + section + "]\n";  // the library starts every text without a section
    read_long_line(section, body);
  }
  ini_parse_string(pending.c_str(), config_entry_handler, nullptr);
}

void config_load(const std::string& path) {
  config_entries.clear();
  // Must come before parsing: it restores the default keys and creates the rows that overrides are
  // applied to. The settings themselves are not reset here, so keys absent from the file keep
  // their current values.
  controls_create();
  {
    FileBytes file = file_load(path);
    config_parse(file.text());
  }
  settings_table_build();
}

std::string config_format() {
  std::string out;
  std::string previous_section;
  for (const config_entry& entry : config_entries) {
    // A header is written whenever the section changes, so a section may appear more than once.
    // Leading entries with no section get no header.
    if (entry.section != previous_section) {
      out += "\r\n[" + entry.section + "]\r\n";
      previous_section = entry.section;
    }
    out += entry.key;
    // Pads keys to 31 columns so the equals signs line up: "xres" gets 27 spaces before "= 800".
    // The test keeps the unsigned subtraction from wrapping.
    if (entry.key.size() < config_text_max) out.append(config_text_max - entry.key.size(), ' ');
    out += "= " + single_line(entry.value) + "\r\n";
  }
  return out;
}

bool config_save(const std::string& path) {
  // Runs before any value is stored, so a change the hook makes to the settings is included in
  // this save.
  if (config_hooks.on_save) config_hooks.on_save();
  // Missing keys are appended in the order of client_keys. This updates config_entries even if the
  // write below fails.
  for (const client_key& entry : client_keys) store_entry(client_section, entry.key, entry.write());
  for (const control& binding : control_table)
    if (!binding.config_name.empty()) store_entry(controls_section, binding.config_name, format_int(binding.key));

  // Written beside the old file and renamed over it, so a failed write never leaves
  // a truncated config.ini behind.
  std::string text = config_format();
  std::string temporary = path + ".new";
  if (!file_write(temporary, text.data(), text.size())) {
    std::remove(temporary.c_str());
    return false;
  }
  // Until this succeeds the old file is untouched; on failure the temporary file is removed and
  // the caller gets false.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}
