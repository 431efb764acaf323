/*
 * Checks how the settings file is read, kept as a list of entries and written back. Tests feed
 * small INI texts to `load` and compare either fields of the global `settings` or the exact bytes
 * that `save` returns. The fixture gives each test fresh settings, entries, controls and a folder,
 * so within a test settings_reset stands between saving and reloading wherever a value has to be
 * shown to come from the file and not from memory. Expected texts are built from the fixture's
 * line helpers and default tables, so a changed key, default or padding must be changed there too.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>

#include "config_fixture.h"

namespace {

using ConfigFile = ConfigTest;

TEST_F(ConfigFile, DefaultsAreWrittenInTheExactLayout) {
  config_entries.clear();
  std::string text = save();
  EXPECT_EQ(text, default_config_text());
  // Spells the layout out without the helpers: "name" has 4 characters, so 27 spaces bring the
  // equals sign behind column 31.
  EXPECT_PREFIX(text, "\r\n[client]\r\nname                           = DEV_CLIENT\r\n");
}

TEST_F(ConfigFile, DefaultsFileLoadedAndSavedIsByteIdentical) {
  load(default_config_text());
  // `save` writes to path_ as well, so the config_load below reads this output and no longer the
  // text that `load` put there.
  EXPECT_EQ(save(), default_config_text());
  // Loading what was just written changes nothing either.
  config_load(path_);
  EXPECT_EQ(save(), default_config_text());
}

TEST_F(ConfigFile, FileValuesReplaceTheDefaults) {
  // `yres=720` stands among spaced lines because the spaces around the equals sign are optional.
  load("[client]\nname = Deuce\nxres = 1280\nyres=720\nwindowed = 0\nmultisamples = 4\n"
       "vsync = 144\nmouse_sensitivity = 0.5\nshow_news = 0\nvol = 3\nshow_fps = 1\n"
       "voxlap_models = 1\nforce_displaylist = 1\ninverty = 1\nsmooth_fog = 1\n"
       "ambient_occlusion = 1\ncamera_fov = 90.5\nhold_down_sights = 1\nchat_shadow = 1\n"
       "show_player_arms = 1\ngreedy_meshing = 1\nmap_cache_size = 64\n");
  EXPECT_STREQ(settings.name.data(), "Deuce");
  EXPECT_EQ(settings.map_cache_size, 64);
  EXPECT_EQ(settings.xres, 1280);
  EXPECT_EQ(settings.yres, 720);
  // The file stores the opposite of the field: `windowed = 0` is read as fullscreen 1 and is saved
  // as windowed 0 again.
  EXPECT_EQ(settings.fullscreen, 1);
  EXPECT_EQ(settings.multisamples, 4);
  EXPECT_EQ(settings.vsync, 144);
  EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5f);
  EXPECT_EQ(settings.show_news, 0);
  EXPECT_EQ(settings.volume, 3);
  EXPECT_FLOAT_EQ(settings.camera_fov, 90.5f);
  for (int field : {settings.show_fps, settings.voxlap_models, settings.force_displaylist, settings.inverty,
                    settings.smooth_fog, settings.ambient_occlusion, settings.hold_down_sights,
                    settings.chat_shadow, settings.show_player_arms, settings.greedy_meshing})
    EXPECT_EQ(field, 1);
  // render_distance has no key in the text or in default_client, so 128 is what it holds without a
  // file entry.
  EXPECT_FLOAT_EQ(settings.render_distance, 128.0f);

  std::string text = save();
  // Floating-point settings are written with six decimals, so 90.5 comes back as 90.500000; a
  // search for the text that was loaded would find nothing.
  EXPECT_NE(text.find(ini_line("windowed", "0")), std::string::npos);
  EXPECT_NE(text.find(ini_line("camera_fov", "90.500000")), std::string::npos);
  EXPECT_NE(text.find(ini_line("mouse_sensitivity", "0.500000")), std::string::npos);
}

// `field` is a function because the cases are built when the tests are registered, long before
// `load` fills the settings; a plain value would be read too early. The result is a double so that
// one type holds INT_MIN, INT_MAX and FLT_MAX exactly.
struct value_case {
  const char* line;
  std::function<double()> field;
  double expected;
};

// Names each case by its line, so test names stay the same from build to build.
void PrintTo(const value_case& c, std::ostream* out) { *out << '"' << c.line << '"'; }

class ClientValue : public ConfigTest, public ::testing::WithParamInterface<value_case> {};

// The comparison is made in double, so expected values for float settings must be exact in float:
// 0.25 and 0.5 are, while 0.1 would come back as its nearest float and differ.
TEST_P(ClientValue, ReadsAs) {
  load(std::string("[client]\n") + GetParam().line + "\n");
  EXPECT_DOUBLE_EQ(GetParam().field(), GetParam().expected) << GetParam().line;
}

double fov() { return settings.camera_fov; }
double volume() { return settings.volume; }
double fullscreen() { return settings.fullscreen; }
double xres() { return settings.xres; }
double sensitivity() { return settings.mouse_sensitivity; }
// Counts up to the terminating zero, so a name that was cut shows as a shorter length.
double name_length() { return std::strlen(settings.name.data()); }

// camera_fov is held to 70..100 and vol to 0..10, both ends included. Not-a-number compares false
// with everything and must still end inside the range, here at 70. Values too large for their
// type, such as 1e999 or twenty nines, go to the nearer bound and must not wrap round.
INSTANTIATE_TEST_SUITE_P(
    Clamps, ClientValue,
    ::testing::Values(value_case{"camera_fov = 120", fov, 100.0}, value_case{"camera_fov = 10", fov, 70.0},
                      value_case{"camera_fov = 100", fov, 100.0}, value_case{"camera_fov = 70", fov, 70.0},
                      value_case{"camera_fov = nan", fov, 70.0}, value_case{"camera_fov = -inf", fov, 70.0},
                      value_case{"camera_fov = inf", fov, 100.0}, value_case{"camera_fov = 1e999", fov, 100.0},
                      value_case{"vol = 15", volume, 10.0}, value_case{"vol = -3", volume, 0.0},
                      value_case{"vol = 9", volume, 9.0}, value_case{"vol = 10", volume, 10.0},
                      value_case{"vol = 1", volume, 1.0}, value_case{"vol = 0", volume, 0.0},
                      value_case{"vol = 99999999999999999999", volume, 10.0},
                      value_case{"vol = -99999999999999999999", volume, 0.0}));

// Any number but 0 means windowed, so 7 gives fullscreen 0, and "no" has no leading digits, reads
// as 0 and gives fullscreen 1. `fullscreen` itself is not a key of the file: setting it to 1
// changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Windowed, ClientValue,
    ::testing::Values(value_case{"windowed = 0", fullscreen, 1.0}, value_case{"windowed = 1", fullscreen, 0.0},
                      value_case{"windowed = 7", fullscreen, 0.0}, value_case{"windowed = no", fullscreen, 1.0},
                      value_case{"fullscreen = 1", fullscreen, 0.0},
                      value_case{"vsync = 1", fullscreen, 0.0}));

// Reading stops at the first character that does not fit, so 1024px is 1024 and 0x400 is 0: unlike
// key bindings, settings take no hexadecimal. Numbers out of range stop at the limit of the type.
// An empty value is 0 and not the default 800, which stays only when the key does not match, as
// with the capital in Xres.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ClientValue,
    ::testing::Values(value_case{"xres = 1024px", xres, 1024.0}, value_case{"xres = abc", xres, 0.0},
                      value_case{"xres = +640", xres, 640.0}, value_case{"xres = 0x400", xres, 0.0},
                      value_case{"xres = 99999999999", xres, INT_MAX},
                      value_case{"xres = -99999999999", xres, INT_MIN},
                      value_case{"xres =", xres, 0.0},
                      value_case{"mouse_sensitivity = 0.25 ; comment", sensitivity, 0.25},
                      value_case{"mouse_sensitivity = 1e100", sensitivity, FLT_MAX},
                      value_case{"mouse_sensitivity = .5x", sensitivity, 0.5},
                      value_case{"Xres = 1024", xres, 800.0},
                      value_case{"name = 12345678901234567890", name_length, 15.0},
                      value_case{"name = abc", name_length, 3.0}));

TEST_F(ConfigFile, LongNameKeepsItsFirst15Characters) {
  load("[client]\nname = ABCDEFGHIJKLMNOPQRST\n");
  EXPECT_STREQ(settings.name.data(), "ABCDEFGHIJKLMNO");
  // The saved line holds the cut name, so saving writes the current setting over the entry's
  // original text.
  EXPECT_NE(save().find(ini_line("name", "ABCDEFGHIJKLMNO")), std::string::npos);
}

TEST_F(ConfigFile, WithoutWindowedKeyTheWindowStartsWindowed) {
  settings.fullscreen = 1;  // whatever was there before, the defaults apply first at start-up
  settings_reset();
  load("[client]\nxres = 1024\n");
  EXPECT_EQ(settings.fullscreen, 0);
}

TEST_F(ConfigFile, SettingsOnlyComeFromTheClientSection) {
  // Section names are matched with their case: [Client] is a foreign section, so yres keeps its
  // default 600.
  load("[other]\nxres = 1\nvol = 2\n[Client]\nyres = 3\n[client]\nxres = 1024\n");
  EXPECT_EQ(settings.xres, 1024);
  EXPECT_EQ(settings.volume, 10);
  EXPECT_EQ(settings.yres, 600);
}

TEST_F(ConfigFile, FileWithoutClientSectionGetsEverySettingAppended) {
  std::string original = ini_section("controls") + ini_lines(default_controls);
  load(original);
  // Entries from the file keep their place and missing ones go behind them, so client ends up
  // after controls, the reverse of a file written from nothing.
  EXPECT_EQ(save(), original + ini_section("client") + ini_lines(default_client));
}

TEST_F(ConfigFile, MissingSettingIsAppendedUnderASecondClientHeader) {
  key_values client_without_vsync = default_client;
  // Index 6 is vsync, counting from name at 0; the assertion below catches a default_client whose
  // order has changed.
  client_without_vsync.erase(client_without_vsync.begin() + 6);
  ASSERT_EQ(default_client[6].first, "vsync");
  std::string original = ini_section("client") + ini_lines(client_without_vsync) + ini_section("controls") +
                         ini_lines(default_controls);
  load(original);
  // The last entry kept belongs to controls, so the appended vsync needs a client header of its
  // own.
  EXPECT_EQ(save(), original + ini_section("client") + ini_line("vsync", "0"));
  // Reading that file back finds vsync in the second client section.
  settings_reset();
  // 60 differs from the default 0 that settings_reset restores, so the last check passes only if
  // the value came from the file.
  settings.vsync = 60;
  config_save(path_);
  settings_reset();
  config_load(path_);
  EXPECT_EQ(settings.vsync, 60);
}

TEST_F(ConfigFile, ControlsBeforeClientKeepTheirPlaces) {
  std::string original = ini_section("controls") + ini_lines(default_controls) + ini_section("client") +
                         ini_lines(default_client);
  load(original);
  EXPECT_EQ(save(), original);
}

TEST_F(ConfigFile, SameKeyInAForeignSectionIsLeftAloneAndTheSettingSurvives) {
  // An entry belongs to a setting or control only if both section and key match; xres and jump
  // under [video] must neither be read nor overwritten.
  load("[video]\nxres = 5\njump = 7\n[client]\nxres = 800\n[controls]\njump = 32\n");
  settings.xres = 1920;
  controls_by_config_name("jump")->key = 87;
  std::string text = save();
  // Cutting just before the client header compares the whole [video] section byte for byte.
  EXPECT_EQ(text.substr(0, text.find("\r\n[client]")),
            ini_section("video") + ini_line("xres", "5") + ini_line("jump", "7"));
  EXPECT_NE(text.find(ini_section("client") + ini_line("xres", "1920")), std::string::npos);
  EXPECT_NE(text.find(ini_section("controls") + ini_line("jump", "87")), std::string::npos);

  settings_reset();
  config_load(path_);
  EXPECT_EQ(settings.xres, 1920);
  EXPECT_EQ(controls_by_config_name("jump")->key, 87);
}

TEST_F(ConfigFile, RepeatedKeyTakesTheLastValueAndSavingUpdatesEveryCopy) {
  load("[client]\nxres = 1024\nxres = 1280\n");
  EXPECT_EQ(settings.xres, 1280);
  // Both copies must be rewritten: if only the first became 640, the reload would take the last
  // one and bring 1280 back.
  settings.xres = 640;
  EXPECT_PREFIX(save(), ini_section("client") + ini_line("xres", "640") + ini_line("xres", "640"));
  settings_reset();
  config_load(path_);
  EXPECT_EQ(settings.xres, 640);
}

TEST_F(ConfigFile, UnknownEntriesSurviveInOrderAndCommentsAreDropped) {
  // A semicolon starts a comment only at the start of a line or after a space, so "2 ; inline
  // comment" is cut to 2 while "a;b" stays whole. A colon separates key and value too, but is
  // saved as an equals sign. The sections are named out of alphabetical order to show that they
  // are not sorted.
  load("; a comment\n"
       "# another\n"
       "top = level\n"
       "[zeta]\n"
       "b = 2 ; inline comment\n"
       "a = 1\n"
       "[client]\n"
       "mystery = x\n"
       "xres = 1024\n"
       "[alpha]\n"
       "colon: value\n"
       "semi = a;b\n");
  std::string expected = ini_line("top", "level") + ini_section("zeta") + ini_line("b", "2") +
                         ini_line("a", "1") + ini_section("client") + ini_line("mystery", "x") +
                         ini_line("xres", "1024") + ini_section("alpha") + ini_line("colon", "value") +
                         ini_line("semi", "a;b");
  std::string text = save();
  // What the file lacks is appended behind everything it kept.
  EXPECT_PREFIX(text, expected + ini_section("client") + ini_line("name", "DEV_CLIENT"));
}

TEST_F(ConfigFile, MalformedLinesAreSkippedAndTheRestIsRead) {
  // The header without its closing bracket opens no section and a line without a separator gives
  // no entry. "[]" does open a section, one with an empty name, which takes yres away from client.
  // The byte order mark is skipped only at the start of the file; here its three bytes become part
  // of the key, so vol is not recognised and stays 10.
  load("[client\n"
       "just some words\n"
       "= no key\n"
       "[client]\n"
       "garbage line without equals\n"
       "xres = 1024\n"
       "[]\n"
       "yres = 720\n"
       "\xEF\xBB\xBFvol = 5\n");
  EXPECT_EQ(settings.xres, 1024);
  EXPECT_EQ(settings.yres, 600);  // under the empty section now
  EXPECT_EQ(settings.volume, 10);
  std::string text = save();
  // An empty key is still an entry; entries before any header have the empty section.
  EXPECT_PREFIX(text, ini_line("", "no key") + ini_section("client") + ini_line("xres", "1024") +
                          ini_section("") + ini_line("yres", "720") + ini_line("\xEF\xBB\xBFvol", "5"));
}

TEST_F(ConfigFile, ByteOrderMarkAtTheStartIsSkipped) {
  // If the mark were not skipped, the first line would not begin with a bracket and xres would
  // fall outside client. The saved file begins without it.
  load("\xEF\xBB\xBF[client]\r\nxres = 1024\r\n");
  EXPECT_EQ(settings.xres, 1024);
  EXPECT_PREFIX(save(), ini_section("client") + ini_line("xres", "1024"));
}

TEST_F(ConfigFile, OverLongTextsAreCutTo31Characters) {
  std::string long_value(40, 'v');
  std::string long_key = "k" + std::string(39, 'e');
  std::string long_section = "s" + std::string(45, 'e');
  load("[" + long_section + "]\n" + long_key + " = " + long_value + "\n[client]\nname = " + long_value + "\n");
  std::string text = save();
  // A key of 31 characters fills the column, so "= " follows with no space between. The name is
  // cut twice: to 31 characters as an entry and to 15 as a setting, and the saved line has the
  // shorter one.
  std::string expected = ini_section(long_section.substr(0, 31)) + long_key.substr(0, 31) + "= " +
                         long_value.substr(0, 31) + "\r\n" + ini_section("client") +
                         ini_line("name", long_value.substr(0, 15));
  EXPECT_PREFIX(text, expected);
  // Reloading the cut file loses nothing more.
  settings_reset();
  config_load(path_);
  EXPECT_EQ(save(), text);
}

TEST_F(ConfigFile, OverLongLineIsReadInPiecesWithoutLosingTheNextLines) {
  // With "extra = " before it the line is 258 characters long. The rest of it must neither replace
  // the value already taken nor swallow the xres line after it.
  std::string piece(250, 'x');
  load("[client]\nextra = " + piece + "\nxres = 1024\n");
  EXPECT_EQ(settings.xres, 1024);
  std::string text = save();
  EXPECT_PREFIX(text, ini_section("client") + ini_line("extra", piece.substr(0, 31)));
  EXPECT_NE(text.find(ini_line("xres", "1024")), std::string::npos);
}

TEST_F(ConfigFile, ContinuationLineIsOneMoreEntryOfTheSameKey) {
  // The indented line is not joined to the value above it. It counts as a repeated key, so the
  // last value wins and saving writes it to both entries.
  load("[client]\nname = first\n  second\n");
  EXPECT_STREQ(settings.name.data(), "second");
  EXPECT_PREFIX(save(), ini_section("client") + ini_line("name", "second") + ini_line("name", "second"));
}

TEST_F(ConfigFile, LineBreakInANameCannotSplitTheFile) {
  load(default_config_text());
  // Written as it is, this name would end its line after "a" and open a section x. The carriage
  // return and the line feed each become a space, hence two spaces in the expected text.
  settings_set_name(settings, "a\r\n[x]b");
  std::string text = save();
  EXPECT_NE(text.find(ini_line("name", "a  [x]b")), std::string::npos);
  settings_reset();
  config_load(path_);
  EXPECT_STREQ(settings.name.data(), "a  [x]b");
  // An unchanged number of entries shows that the name added no line of its own.
  EXPECT_EQ(config_entries.count(), default_client.size() + default_controls.size());
}

TEST_F(ConfigFile, EmptyFileGetsEverythingAppended) {
  // An empty file loads as a list without entries; only a file that cannot be opened ends the
  // program.
  load("");
  EXPECT_EQ(save(), default_config_text());
}

TEST_F(ConfigFile, SaveRunsTheSaveHookFirst) {
  // Static, so that the lambda can count without capturing it; it is set to 0 by hand because it
  // outlives a single run of the test.
  static int calls;
  calls = 0;
  config_hooks.on_save = [] { ++calls; };
  save();
  EXPECT_EQ(calls, 1);
}

TEST_F(ConfigFile, FailedSaveKeepsTheOldFileAndTheNewSettings) {
  load(default_config_text());
  // A directory cannot be opened for writing, so saving fails before config.ini itself is
  // replaced.
  std::filesystem::create_directory(path_ + ".new");  // blocks the temporary file
  settings.xres = 1920;
  EXPECT_FALSE(config_save(path_));
  EXPECT_EQ(read_file(path_), default_config_text());
  EXPECT_EQ(settings.xres, 1920);
  // Saving does not create a missing folder; it reports failure.
  EXPECT_FALSE(config_save(dir_ + "/missing/config.ini"));
}

TEST_F(ConfigFile, MissingFileEndsTheProgram) {
  std::string missing = dir_ + "/none.ini";
  // The statement runs in a child process, so its exit with code 1 does not end the test run. The
  // message is a regular expression matched against standard error.
  EXPECT_EXIT(config_load(missing), ::testing::ExitedWithCode(1), "ERROR: failed to open '" + missing + "', exiting");
}

TEST_F(ConfigFile, LoadingAgainStartsFromAnEmptyEntryListAndDefaultBindings) {
  load("[client]\nfoo = 1\n[controls]\njump = 87\n");
  // The second text names neither foo nor jump: foo must be gone from the entries, and jump must
  // be back at 32 instead of keeping the 87 of the first load.
  load("[client]\nbar = 2\n");
  EXPECT_EQ(controls_by_config_name("jump")->key, 32);
  EXPECT_PREFIX(save(), ini_section("client") + ini_line("bar", "2"));
}

}  // namespace
