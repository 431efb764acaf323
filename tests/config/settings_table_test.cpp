/*
 * Checks the table behind the settings menu: its row order, the field each row points at, its
 * bounds, choices and captions. Rows hold pointers into settings_edit, a staged copy, so an edit
 * made through a row reaches settings only when the whole record is assigned back. Tests address
 * rows by position, so inserting or moving a row means updating the indices here as well as the
 * label list.
 */
#include <gtest/gtest.h>

#include <set>

#include "config_fixture.h"

namespace {

using SettingsTable = ConfigTest;

TEST_F(SettingsTable, RowsEditTheStagedCopyInMenuOrder) {
  load(default_config_text());
  const std::vector<std::string> labels = {
      "Name",          "Mouse sensitivity", "Camera FOV",        "Volume",        "Game width",
      "Game height",   "V-Sync",            "Frame limit",       "Fullscreen",        "Multisamples",  "Chat shadow",
      "Voxlap models", "Hold down sights",  "Greedy meshing",    "Force Displaylist", "Smooth fog",
      "Ambient occlusion", "Show fps",      "Invert y",          "Show news",     "Map cache"};
  std::vector<std::string> got;
  std::set<const void*> targets;
  // The staged record's address range: a row pointing into the live settings, or anywhere else,
  // fails the check below.
  const char* begin = reinterpret_cast<const char*>(&settings_edit);
  for (const setting_entry& row : settings_table) {
    got.push_back(row.label);
    // The value is a variant of pointer types, so the generic lambda turns whichever one it holds
    // into a plain address for comparison.
    const void* target = std::visit([](auto* pointer) -> const void* { return pointer; }, row.value);
    const char* at = static_cast<const char*>(target);
    EXPECT_TRUE(at >= begin && at < begin + sizeof(settings_record)) << row.label;
    targets.insert(target);
  }
  EXPECT_EQ(got, labels);
  EXPECT_EQ(targets.size(), labels.size());  // no two rows edit the same field
}

TEST_F(SettingsTable, KindsAndBoundsMatchTheEditors) {
  load("");
  const setting_entry& name = settings_table[0];
  EXPECT_EQ(name.kind, SETTING_TEXT);
  EXPECT_EQ(std::get<char*>(name.value), settings_edit.name.data());
  // For a text row the maximum is a length: 15 bytes, which leaves room for the closing zero.
  EXPECT_EQ(name.maximum, 15);
  EXPECT_EQ(name.help, "Ingame player name");

  const setting_entry& fov = settings_table[2];
  EXPECT_EQ(std::get<float*>(fov.value), &settings_edit.camera_fov);
  EXPECT_EQ(fov.minimum, 70);
  EXPECT_EQ(fov.maximum, 100);

  const setting_entry& sensitivity = settings_table[1];
  EXPECT_EQ(sensitivity.maximum, setting_unbounded);
  EXPECT_EQ(sensitivity.help, "");

  const setting_entry& width = settings_table[4];
  EXPECT_EQ(std::get<int*>(width.value), &settings_edit.xres);
  EXPECT_EQ(width.maximum, setting_unbounded);
  // Only the first choice_count entries of choices are in use, so the comparison stops there.
  EXPECT_EQ(std::vector<int>(width.choices.begin(), width.choices.begin() + width.choice_count),
            (std::vector<int>{640, 800, 854, 1024, 1280, 1920, 3840}));

  const setting_entry& samples = settings_table[9];
  EXPECT_EQ(samples.maximum, 16);
  EXPECT_EQ(std::vector<int>(samples.choices.begin(), samples.choices.begin() + samples.choice_count),
            (std::vector<int>{0, 2, 4, 8, 16}));

  const size_t last = settings_table.count() - 1;
  const setting_entry& cache = settings_table[last];
  EXPECT_EQ(cache.label, "Map cache");
  EXPECT_EQ(std::vector<int>(cache.choices.begin(), cache.choices.begin() + cache.choice_count),
            (std::vector<int>{0, 64, 256, 1024, 4096}));
  EXPECT_EQ(cache.formatter(0, 0), "no cache");
  EXPECT_EQ(cache.formatter(256, 2), "256 MiB");

  const setting_entry& limit = settings_table[7];
  EXPECT_EQ(std::get<int*>(limit.value), &settings_edit.frame_limit);
  EXPECT_EQ(std::vector<int>(limit.choices.begin(), limit.choices.begin() + limit.choice_count),
            (std::vector<int>{-1, 0, 30, 60, 120, 144, 240}));

  // Rows 10 to 19, from Chat shadow to Show news, are plain on/off switches: integers up to 1
  // without a formatter. Map cache, the last row, is left out because it has choices and a
  // formatter.
  for (size_t row = 10; row < last; ++row) {
    EXPECT_EQ(settings_table[row].kind, SETTING_INT) << settings_table[row].label;
    EXPECT_EQ(settings_table[row].maximum, 1) << settings_table[row].label;
    EXPECT_EQ(settings_table[row].formatter, nullptr) << settings_table[row].label;
  }
}

struct caption_case {
  size_t row;
  int value;
  int choice_index;
  const char* caption;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case, in place of
// the struct's raw bytes.
void PrintTo(const caption_case& c, std::ostream* out) { *out << "row " << c.row << " value " << c.value << " choice " << c.choice_index; }

class Caption : public ConfigTest, public ::testing::WithParamInterface<caption_case> {};

TEST_P(Caption, IsFormatted) {
  load("");
  const setting_entry& row = settings_table[GetParam().row];
  ASSERT_NE(row.formatter, nullptr) << row.label;
  EXPECT_EQ(row.formatter(GetParam().value, GetParam().choice_index), GetParam().caption);
}

// The number in a caption comes from the value, not from the choice list: 75 is no frame limit
// choice, yet reads "75 fps". The index still matters for the sizes: width 800 at index 1 gets the
// "default: " prefix, while 1920 at index 5 does not.
INSTANTIATE_TEST_SUITE_P(
    Formatters, Caption,
    ::testing::Values(caption_case{4, 800, 1, "default: 800px"}, caption_case{4, 1920, 5, "1920px"},
                      caption_case{4, 600, 0, "default: 600px"}, caption_case{5, 600, 1, "default: 600px"},
                      caption_case{5, 1080, 5, "1080px"}, caption_case{6, 0, 0, "disabled"},
                      caption_case{6, 1, 1, "enabled"}, caption_case{6, 144, 4, "max 144 fps"},
                      caption_case{7, -1, 0, "monitor's refresh rate"}, caption_case{7, 0, 1, "no limit"},
                      caption_case{7, 144, 5, "144 fps"}, caption_case{7, 75, 3, "75 fps"},
                      caption_case{9, 0, 0, "No MSAA"}, caption_case{9, 4, 2, "4x MSAA"},
                      caption_case{9, 16, 4, "16x MSAA"}));

TEST_F(SettingsTable, EditsReachSettingsOnlyWhenCopiedBack) {
  load("");
  // Staging starts from the live values, so copying the record back later changes just the fields
  // edited in between.
  settings_edit = settings;
  *std::get<int*>(settings_table[4].value) = 1280;
  settings_set_name(settings_edit, "Renamed");
  EXPECT_EQ(settings.xres, 800);
  settings = settings_edit;
  EXPECT_EQ(settings.xres, 1280);
  EXPECT_STREQ(settings.name.data(), "Renamed");
  EXPECT_NE(save().find(ini_line("xres", "1280")), std::string::npos);
}

TEST(SettingsName, KeepsAtMost15BytesAndAlwaysEndsInZero) {
  settings_record record;
  settings_set_name(record, "0123456789abcdefXYZ");
  EXPECT_STREQ(record.name.data(), "0123456789abcde");
  settings_set_name(record, "ab");
  EXPECT_STREQ(record.name.data(), "ab");
  // The longer name before it left '3' at this index, so a zero here shows that the tail is
  // cleared, not just that a terminator follows "ab".
  EXPECT_EQ(record.name[3], '\0');
  // The explicit length carries the embedded zero into the call; read back as a C string, the name
  // ends at "x".
  settings_set_name(record, std::string_view("x\0y", 3));
  EXPECT_STREQ(record.name.data(), "x");
  settings_set_name(record, "");
  EXPECT_STREQ(record.name.data(), "");
}

}  // namespace
