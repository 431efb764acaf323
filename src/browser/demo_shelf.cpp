/*
 * Turns a folder into a sorted list of recordings and formats their lengths and sizes.
 * demo_shelf_scan works in two stages: demo_shelf_files picks candidates by name and file time and
 * cuts them to the limit, then demo_shelf_read opens each one left. The result is sorted again,
 * because a recording's own date can differ from its file's time. Nothing is kept between calls,
 * so a caller must scan again to see changes in the folder.
 */
#include "browser/demo_shelf.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "net/demo.h"

namespace {

// A regular file of the folder with its change time.
struct demo_shelf_file {
  std::string name;
  int64_t changed = 0;
};

std::vector<demo_shelf_file> demo_shelf_files(const std::string& folder) {
  std::vector<demo_shelf_file> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // A file named just ".demo" has nothing before the ending and is left out.
    if (!name.ends_with(demo_shelf_extension) || name.size() == std::strlen(demo_shelf_extension)) continue;
    struct stat st {};
    // stat follows links, so a link to a regular file is listed; a file that vanished since
    // readdir is skipped.
    if (stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({name, int64_t(st.st_mtime)});
  }
  closedir(dir);
  std::sort(files.begin(), files.end(), [](const demo_shelf_file& a, const demo_shelf_file& b) {
    return a.changed != b.changed ? a.changed > b.changed : a.name > b.name;
  });
  // Cut before any file is opened, which bounds the reading. The choice therefore rests on file
  // time, not on the date inside the recording.
  if (files.size() > demo_shelf_max) files.resize(demo_shelf_max);
  return files;
}

std::string demo_shelf_file_date(int64_t when) {
  const std::time_t t = std::time_t(when);
  std::tm local{};
  char text[32];
  // An empty date sorts behind all others, as the order is descending by text.
  if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "";
  return text;
}

demo_shelf_entry demo_shelf_read(const std::string& folder, const demo_shelf_file& file) {
  demo_shelf_entry entry;
  entry.file = file.name;
  entry.path = folder + "/" + file.name;
  const demo_file_info info = demo_peek_file(entry.path);
  entry.size = info.size;
  entry.date = demo_shelf_file_date(file.changed);
  if (!info.readable) {
    entry.reason = info.error;
    // The state is still the default, damaged; size and file date are already set, so the row can
    // show them.
    return entry;
  }
  // A header's date is only trusted in its own shape, so that the order stays the order of dates.
  const std::string& d = info.header.date;
  // Checks the length of 19 and the five separators, as in "2024-05-01 18:30:05"; otherwise the
  // file's date stays.
  if (d.size() == 19 && d[4] == '-' && d[7] == '-' && d[10] == ' ' && d[13] == ':' && d[16] == ':') entry.date = d;
  entry.server = info.header.server;
  entry.state = info.summary ? demo_shelf_state::whole : demo_shelf_state::cut;
  if (info.summary) {
    entry.map = info.summary->map;
    entry.duration_ms = info.summary->duration_ms;
  }
  return entry;
}

}  // namespace

std::vector<demo_shelf_entry> demo_shelf_scan(const std::string& folder) {
  std::vector<demo_shelf_entry> shelf;
  for (const demo_shelf_file& file : demo_shelf_files(folder)) shelf.push_back(demo_shelf_read(folder, file));
  std::stable_sort(shelf.begin(), shelf.end(), [](const demo_shelf_entry& a, const demo_shelf_entry& b) {
    // Comparing text gives the order in time because the fields run from year to second with fixed
    // widths. Equal dates fall back to the name, also descending.
    return a.date != b.date ? a.date > b.date : a.file > b.file;
  });
  return shelf;
}

std::string demo_shelf_delete(const demo_shelf_entry& entry) {
  if (std::remove(entry.path.c_str()) == 0) return "";
  return "cannot delete '" + entry.path + "': " + std::strerror(errno);
}

std::string demo_shelf_length_text(const demo_shelf_entry& entry) {
  if (entry.state != demo_shelf_state::whole) return "?";
  const uint32_t s = entry.duration_ms / 1000;
  char text[32];
  // 3725000 ms is 3725 s and gives "1:02:05"; 65999 ms gives "1:05", as the part of a second is
  // dropped.
  if (s >= 3600) std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%u:%02u", s / 60, s % 60);
  return text;
}

std::string demo_shelf_size_text(uint64_t bytes) {
  char text[32];
  // 12800 bytes give "12.5 KiB". MiB is the largest unit, so 3 GiB reads "3072.0 MiB".
  if (bytes < 1024) std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024);
  else std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024 * 1024));
  return text;
}
