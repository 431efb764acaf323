// The in-game HUD keeps its texts apart: for each pair of elements that share a corner of the
// screen, the ink of one never lies on (or within a few pixels of) the ink of the other, at
// 800 × 600 and at 1920 × 1080. An element's ink is read back from real frames: the pixels that
// change when only that element is switched on, or the pixels of its own colour.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/window.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/chat.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "hud_fixture.h"
#include "net/map_download.h"
#include "render/texture.h"

namespace {

// Both colours fail is_red, is_yellow and is_black (200 in blue rules out the first two), so text
// in a team colour is never taken for help, prompts or health.
constexpr std::array<std::uint8_t, 3> team0_colour{250, 30, 200}, team1_colour{30, 250, 200};

// The pixels an element covers, by row from the top.
struct ink {
  // A default ink has no size and no pixels, so at() answers false everywhere.
  int width = 0, height = 0;
  // Row-major, one byte per pixel: pixel (x, y) sits at y * width + x, so its size must stay width
  // * height.
  std::vector<std::uint8_t> on;
  // Number of set entries in `on`, kept in step by make_ink; the test uses it to prove that an
  // element was drawn at all.
  int count = 0;
  // Coordinates outside the frame count as uncovered, which lets touching() probe past the screen
  // edges without clamping.
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[size_t(y * width + x)]; }
};

// The one place that builds an ink: it asks `covered` once for each pixel of the frame and keeps
// the mask and the count together. The predicate decides whether that means a difference between
// two frames or a colour.
ink make_ink(const hud_frame& f, const std::function<bool(int, int)>& covered) {
  ink k{f.width, f.height, std::vector<std::uint8_t>(size_t(f.width) * size_t(f.height)), 0};
  for (int y = 0; y < f.height; y++)
    for (int x = 0; x < f.width; x++)
      if (covered(x, y)) {
        k.on[size_t(y * f.width + x)] = 1;
        k.count++;
      }
  return k;
}

// Exact comparison: a change of a single level in one channel counts, so faint blended edges
// belong to the ink. It also means that anything else that moves between two frames would be
// counted, hence the frozen clock. Alpha is ignored.
bool differs(hud_rgba a, hud_rgba b) { return a.r != b.r || a.g != b.g || a.b != b.b; }

// What switching an element on changes in the frame.
ink ink_between(const hud_frame& with, const hud_frame& without) {
  // The loop takes its bounds from `with`, so both frames must have been drawn at the same screen
  // size.
  return make_ink(with, [&](int x, int y) { return differs(with.at(x, y), without.at(x, y)); });
}

// Serves elements that stay on in every frame, where a difference would find nothing. Only pixels
// that pass the predicate count, so a half-blended edge such as (127, 127, 0) is not part of
// yellow ink.
ink ink_of_colour(const hud_frame& f, const std::function<bool(hud_rgba)>& colour) {
  return make_ink(f, [&](int x, int y) { return colour(f.at(x, y)); });
}

// Pixels of `a` within `margin` pixels of a pixel of `b` (a square neighbourhood).
int touching(const ink& a, const ink& b, int margin) {
  // Counts each pixel of `a` at most once, however many pixels of `b` surround it. With margin 2,
  // pixel (10, 10) is checked against the 5 × 5 square from (8, 8) to (12, 12); margin 0 would
  // test for true overlap only.
  int n = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      // Skipping uncovered pixels first keeps the cost down, since the square search then runs
      // only for the ink of `a`.
      if (!a.at(x, y)) continue;
      bool near = false;
      // Both loops stop as soon as `near` is set; without that test in the inner condition a later
      // uncovered neighbour would overwrite the hit with false.
      for (int dy = -margin; dy <= margin && !near; dy++)
        for (int dx = -margin; dx <= margin && !near; dx++) near = b.at(x + dx, y + dy);
      n += near;
    }
  return n;
}

// The tolerance is inclusive and applies to each channel by itself: with 12, a blue of 188 still
// matches 200 and 187 does not.
bool near_colour(hud_rgba p, std::array<std::uint8_t, 3> c, int tolerance = 12) {
  return std::abs(p.r - c[0]) <= tolerance && std::abs(p.g - c[1]) <= tolerance && std::abs(p.b - c[2]) <= tolerance;
}
// Yellow and red exclude each other through green, which must be above 200 here and below 60 in
// is_red, so one pixel never counts as both.
bool is_yellow(hud_rgba p) { return p.r > 200 && p.g > 200 && p.b < 60; }
bool is_red(hud_rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool is_black(hud_rgba p) { return p.r < 5 && p.g < 5 && p.b < 5; }

// Fills the minimap texture with one colour.
void paint_minimap(std::array<std::uint8_t, 3> c) {
  // Four bytes per pixel, matching the GL_RGBA upload below; a smaller buffer would be read past
  // its end.
  std::vector<std::uint8_t> pixels(512 * 512 * 4);
  for (size_t i = 0; i < 512 * 512; i++) pixels[i * 4] = c[0], pixels[i * 4 + 1] = c[1], pixels[i * 4 + 2] = c[2], pixels[i * 4 + 3] = 255;
  // glTexSubImage2D replaces texels in existing storage, so the minimap texture must already exist
  // with room for 512 × 512 before this runs.
  glBindTexture(GL_TEXTURE_2D, textures.minimap.name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// The time the clock reports during a test. Cases express moments relative to it, so frozen_now -
// 2 is a moment exactly two seconds ago in every frame drawn.
float frozen_now = 200.0f;

// One element of a pair: switched on or off by `show`; its ink is what switching it on changes,
// or, with `colour`, the pixels of that colour while it is shown and the other element is not.
struct element {
  const char* name;
  // May ignore its argument for an element that the setup keeps on; such an element can only stand
  // second and needs a `colour`.
  std::function<void(bool)> show;
  // Empty means that the ink is read as a difference. The test consults it for the second element
  // only, and only when makes_room is false.
  std::function<bool(hud_rgba)> colour;
};

struct overlap_case {
  const char* name;
  // Runs after reset(), so it states only what differs from the common starting state.
  std::function<void()> setup;
  // The order matters. The first is hidden before the second, so its ink comes from the frame with
  // both, and its `show` must really switch it off.
  element first, second;
  // The second element makes room for the first (it is laid out around it): the first's ink is
  // read alone, the second's as what it adds to the first.
  bool makes_room = false;
};

struct screen_size {
  int w, h;
};

// The HUD reads its state from globals, so the fixture sets them before each case and puts the
// ones that could disturb other tests back afterwards. Each screen size is one test that walks
// through all the cases.
class HudOverlap : public testing::TestWithParam<screen_size> {
 protected:
  void SetUp() override {
    REQUIRE_HUD_WINDOW();
    // A fatal failure here leaves SetUp before reset() and keeps the test body from running at the
    // wrong size.
    ASSERT_TRUE(hud_screen_size(GetParam().w, GetParam().h));
    reset();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp has failed or skipped, so the window may be absent
    // here.
    if (!hud_window_ready()) return;
    // The clock source is global; the frozen one must not stay in place for later tests.
    game_clock_source(nullptr);
    hud_connection.chat_mode = chat_view::closed;
    // reset() closes the chat but leaves typed text alone, so the text is dropped here.
    hud_connection.chat_input.clear();
    hud_connection.quit_prompt = 0;
    settings.show_fps = 0;
    settings.chat_shadow = 0;
    key_state.clear();
    for (text_line& l : session_connection.chat) l = {};
    for (text_line& l : session_connection.killfeed) l = {};
    // Undoes the size change of the 1920 × 1080 run.
    EXPECT_TRUE(hud_screen_size(800, 600));
  }
  // The state every case starts from: the local player in game in first person.
  void reset() {
    // Runs before every case as well as in SetUp, so that keys, players or text left by one case
    // cannot leak into the next.
    controls_create();
    key_state.clear();
    player_reset_all();
    map_download.loading = 0;
    // Slot 5 is the local player throughout: the cases write players[5] directly and full_server
    // skips this id.
    session_map.local_player_id = 5;
    player& me = session_map.players[5];
    me.present = me.alive = 1;
    me.team = 0;
    me.tool = TOOL_WEAPON;
    player_set_name(me, "Local");
    // Clearing the whole record first also drops the respawn and death times that a count-down
    // case has set.
    session_map.local_stats = {};
    session_map.local_stats.health = 20;
    session_map.local_stats.ammo_clip = 10;
    session_map.local_stats.ammo_reserve = 50;
    session_map.teams[0] = {"Blue", team0_colour};
    session_map.teams[1] = {"Green", team1_colour};
    session_map.mode = 0;
    session_map.intel = {};
    session_connection.notice = {};
    for (text_line& l : session_connection.chat) l = {};
    for (text_line& l : session_connection.killfeed) l = {};
    session_map.camera.mode = camera_view::first_person;
    session_map.camera.position = {100, 40, 100};
    session_map.camera.yaw = session_map.camera.pitch = 1.57075f;
    session_map.camera.follow_enabled = 0;
    hud_map.crosshair_part = -1;
    hud_connection.quit_prompt = 0;
    hud_connection.chat_mode = chat_view::closed;
    settings.show_fps = 0;
    settings.chat_shadow = 0;
    hud_connection.selection_screen = selection_view::none;
    // With a fixed time, consecutive frames differ by what was switched and not by text that ages
    // or counts.
    game_clock_source([] { return frozen_now; });
    // This blue is neither red, yellow nor black. The minimap case looks for the same {0, 0, 200},
    // so the two values must change together.
    paint_minimap({0, 0, 200});
    // Works on a copy, so hud_ingame itself keeps its world rendering. Without the world and the
    // 3D pass, the red or yellow of the scene cannot be mistaken for HUD ink.
    test_hud_ = hud_ingame;
    test_hud_.render_world = 0;
    test_hud_.render_3d = nullptr;
    hud_change(&test_hud_);
  }
  std::string size_name() const { return std::to_string(GetParam().w) + "x" + std::to_string(GetParam().h); }
  // hud_change receives its address, so it is a member and not a local of reset().
  hud test_hud_;
};

void lines(text_lines& list, const std::vector<std::string>& texts, std::uint32_t colour) {
  // Clearing first makes an empty `texts` the way to switch a list off.
  for (text_line& l : list) l = {};
  for (const std::string& t : texts) chat_add_line(list, t, colour);
}

const std::vector<std::string> chat_texts = {
    "Sergeant: hold the bridge, they come over the hill with two grenades",
    "Medic: I have blocks for a wall here at the river, follow me to C4",
    "Scout: their intel carrier runs along the east bank towards the base now",
    "Deuce: gg, well played everybody, that was a close one",
    "Sergeant: the tower at D5 is ours, build the bridge next to it",
    "Medic: careful, a sniper sits on the roof of the far base"};
const std::vector<std::string> kill_texts = {
    "Sergeant killed Scout (Headshot)", "Medic killed Deuce (Rifle)", "Scout killed Sergeant (SMG)",
    "Deuce killed Medic (Shotgun)", "Sergeant killed Medic (Grenade)", "Medic killed Scout (Spade)"};

// A full chat: as many lines as it shows, each long enough to run across the screen.
void full_chat(bool on) {
  lines(session_connection.chat, on ? chat_texts : std::vector<std::string>{}, 0x00FF00);
  // Every line gets age zero on the frozen clock, whatever time it was added with.
  for (text_line& l : session_connection.chat) l.time = frozen_now;
}
// The same with the input line open and a long text typed.
void open_chat(bool on) {
  full_chat(on);
  hud_connection.chat_mode = on ? chat_view::global : chat_view::closed;
  hud_connection.chat_input = on ? "we hold the bridge until the others come round the hill behind them" : "";
}
// Takes both colours, so the ink holds whichever of the two the numbers are drawn in.
bool health_or_ammunition(hud_rgba p) { return is_red(p) || is_yellow(p); }

// Dead, the camera following the local player, the respawn count-down running.
void dead_and_counting() {
  session_map.camera.mode = camera_view::follow;
  session_map.camera.follow_target = 5;
  session_map.players[5].alive = 0;
  // Death at 198 plus 5 gives a respawn at 203, so at time 200 three seconds remain, the number
  // already marked as announced. Cases that hide the count-down set the death to 100, which puts
  // the respawn at 105, long past.
  session_map.local_stats.respawn_time = 5;
  session_map.local_stats.respawn_announced = 3;  // no beeps
  session_map.local_stats.death_time = frozen_now - 2.0f;
}

// The team screen of a full server: ten players in each team, the local player and one more
// watching, all with long names.
void full_server(bool on) {
  // Ids 0 to 19 alternate between the teams by parity and 20 and 21 watch. As 5 is skipped, that
  // makes ten players in team 0 and nine in team 1.
  for (int id = 0; id < 22; id++) {
    // The setup has already chosen the local player's team and name, which must survive.
    if (id == session_map.local_player_id) continue;
    player& p = session_map.players[size_t(id)];
    // Switching off only clears these flags; team, score and name are written either way.
    p.present = p.alive = on;
    p.team = std::int8_t(id >= 20 ? TEAM_SPECTATOR : id % 2);
    // Spreads the scores over 0 to 16: id 7 gives 21 % 17 = 4.
    p.score = id * 3 % 17;
    player_set_name(p, "Player_with_long_name" + std::to_string(id));
  }
  // The local player is toggled too, so a spectator's own name counts towards the ink of the
  // lists.
  session_map.players[size_t(session_map.local_player_id)].present = on;
}
void team_screen_as_spectator() {
  session_map.camera.mode = camera_view::overview;
  hud_connection.selection_screen = selection_view::team;
  session_map.players[5].team = TEAM_SPECTATOR;
  player_set_name(session_map.players[5], "Local_spectator_name");
}

// The case name becomes part of the picture's file name, so it must be unique or one case would
// overwrite another's picture. An element with an empty `show` stays on throughout and is
// therefore listed second, with a colour.
std::vector<overlap_case> overlap_cases() {
  return {
      {"spectators_and_help_on_the_team_screen", team_screen_as_spectator, {"player lists", full_server, nullptr}, {"help", [](bool) {}, is_yellow}},
      {"spectators_and_help_on_the_map_overview",
       [] {
         team_screen_as_spectator();
         // Keeps the spectator and the overview camera but takes the team screen away, so the
         // lists are tested over the bare overview.
         hud_connection.selection_screen = selection_view::none;
       },
       {"player lists", full_server, nullptr},
       {"help", [](bool) {}, is_yellow}},
      {"spectators_and_exit_question_on_the_team_screen",
       team_screen_as_spectator,
       {"EXIT GAME and Playing for", [](bool on) { hud_connection.quit_prompt = on; }, nullptr},  // first: the clock moves in it
       {"player lists", full_server, nullptr}},
      {"weapon_facts_and_help_on_the_weapon_screen",
       [] { session_map.camera.mode = camera_view::overview; },
       {"prompts and weapon facts", [](bool on) { hud_connection.selection_screen = on ? selection_view::weapon : selection_view::none; }, nullptr},
       {"help", [](bool) {}, is_yellow}},
      {"prompts_and_help_on_the_team_screen",
       [] {
         // The selection screen is not set here because the prompts element itself switches it.
         session_map.camera.mode = camera_view::overview;
         session_map.players[5].team = TEAM_SPECTATOR;
       },
       {"prompts", [](bool on) { hud_connection.selection_screen = on ? selection_view::team : selection_view::none; }, nullptr},
       {"help", [](bool) {}, is_yellow}},
      {"player_lists_and_prompts_on_the_team_screen", team_screen_as_spectator, {"player lists", full_server, nullptr}, {"prompts", [](bool) {}, is_red}},
      {"chat_and_countdown",
       [] {
         session_map.camera.mode = camera_view::follow;
         session_map.camera.follow_target = 5;
         session_map.players[5].alive = 0;
         session_map.local_stats.respawn_time = 5;
         session_map.local_stats.respawn_announced = 3;
         session_map.local_stats.death_time = frozen_now - 2.0f;
       },
       {"full chat", full_chat, nullptr},
       {"INSERT COIN and health", [](bool) {}, is_red}},
      {"chat_and_countdown_following",
       [] {
         // Here the camera follows another player while the local one is dead. Player 7 has to be
         // made present and alive, since reset() fills in only the local slot.
         session_map.camera.mode = camera_view::free;
         session_map.camera.follow_enabled = 1;
         session_map.camera.follow_target = 7;
         session_map.players[7].present = session_map.players[7].alive = 1;
         session_map.players[7].team = 0;
         session_map.players[5].alive = 0;
         session_map.local_stats.respawn_time = 5;
         session_map.local_stats.respawn_announced = 3;
         session_map.local_stats.death_time = frozen_now - 2.0f;
       },
       {"full chat", full_chat, nullptr},
       {"INSERT COIN and health", [](bool) {}, is_red}},
      {"countdown_and_exit_question",
       dead_and_counting,
       {"EXIT GAME and Playing for", [](bool on) { hud_connection.quit_prompt = on; }, nullptr},
       {"INSERT COIN", [](bool on) { session_map.local_stats.death_time = on ? frozen_now - 2.0f : frozen_now - 100.0f; }, nullptr}},
      {"countdown_and_notice",
       dead_and_counting,
       {"notice", [](bool on) { session_connection.notice = on ? notice_record{"Green team captured the intel", 0xFFFFFF, 10, frozen_now - 1} : notice_record{}; }, nullptr},
       {"INSERT COIN", [](bool on) { session_map.local_stats.death_time = on ? frozen_now - 2.0f : frozen_now - 100.0f; }, nullptr}},
      {"countdown_and_kill_feed",
       dead_and_counting,
       {"kill feed", [](bool on) { lines(session_connection.killfeed, on ? kill_texts : std::vector<std::string>{}, 0x00FF00); for (text_line& l : session_connection.killfeed) l.time = frozen_now; }, nullptr},
       {"INSERT COIN", [](bool on) { session_map.local_stats.death_time = on ? frozen_now - 2.0f : frozen_now - 100.0f; }, nullptr}},
      {"chat_and_health", [] {}, {"full chat", full_chat, nullptr}, {"health and ammunition", [](bool) {}, health_or_ammunition}},
      {"open_chat_and_health", [] { settings.chat_shadow = 1; }, {"open chat", open_chat, nullptr}, {"health and ammunition", [](bool) {}, health_or_ammunition}},
      {"open_chat_and_full_map",
       [] {
         key_state[control_id::view_map] = 1;
         // With the setting on, whatever it adds to the open chat counts as chat ink too.
         settings.chat_shadow = 1;
       },
       {"open chat", open_chat, nullptr},
       {"full map", [](bool on) { key_state[control_id::view_map] = on; }, nullptr},
       true},
      {"open_chat_and_frame_rate",
       [] { settings.show_fps = 1; },
       {"open chat", open_chat, nullptr},
       {"frame rate", [](bool on) { settings.show_fps = on; }, nullptr}},
      {"frame_rate_and_kill_feed",
       [] { settings.show_fps = 1; },
       {"kill feed", [](bool on) { lines(session_connection.killfeed, on ? kill_texts : std::vector<std::string>{}, 0x00FF00); for (text_line& l : session_connection.killfeed) l.time = frozen_now; }, nullptr},
       {"frame rate", [](bool on) { settings.show_fps = on; }, nullptr}},
      {"frame_rate_and_full_map",
       [] { settings.show_fps = 1; },
       {"frame rate", [](bool on) { settings.show_fps = on; }, nullptr},
       {"full map", [](bool on) { key_state[control_id::view_map] = on; }, nullptr}},
      {"frame_rate_and_network_graph",
       [] { key_state[control_id::network_stats] = 1; },
       {"frame rate", [](bool on) { settings.show_fps = on; }, nullptr},
       {"network graph", [](bool on) { key_state[control_id::network_stats] = on; }, nullptr}},
      {"open_chat_and_network_graph",
       [] {
         key_state[control_id::network_stats] = 1;
         settings.chat_shadow = 1;
       },
       {"open chat", open_chat, nullptr},
       {"network graph", [](bool on) { key_state[control_id::network_stats] = on; }, nullptr}},
      {"countdown_and_health",
       [] {
         // Both elements contain red, so they are switched separately: the red is read with the
         // count-down already over, which leaves only the health.
         session_map.camera.mode = camera_view::follow;
         session_map.camera.follow_target = 5;
         session_map.players[5].alive = 0;
         session_map.local_stats.respawn_time = 5;
         session_map.local_stats.respawn_announced = 3;  // no beeps
       },
       {"INSERT COIN", [](bool on) { session_map.local_stats.death_time = on ? frozen_now - 2.0f : frozen_now - 100.0f; }, nullptr},
       {"health", [](bool on) { session_map.players[5].team = on ? 0 : TEAM_SPECTATOR; }, is_red}},
      {"exit_question_and_help_on_the_team_screen",
       [] {
         session_map.camera.mode = camera_view::overview;
         hud_connection.selection_screen = selection_view::team;
         session_map.players[5].team = TEAM_SPECTATOR;
       },
       {"EXIT GAME", [](bool on) { hud_connection.quit_prompt = on; }, nullptr},
       {"help", [](bool) {}, is_yellow}},
      {"playing_time_and_minimap",
       [] {},
       {"EXIT GAME and Playing for", [](bool on) { hud_connection.quit_prompt = on; }, nullptr},
       {"minimap", [](bool) {}, [](hud_rgba p) { return is_black(p) || near_colour(p, {0, 0, 200}); }}},
      {"full_map_and_health",
       [] {},
       {"full map", [](bool on) { key_state[control_id::view_map] = on; }, nullptr},
       {"health and ammunition", [](bool) {}, [](hud_rgba p) { return is_red(p) || is_yellow(p); }}},
      {"chat_and_full_map",
       [] { key_state[control_id::view_map] = 1; },
       {"chat", [](bool on) { lines(session_connection.chat, on ? chat_texts : std::vector<std::string>{}, 0x00FF00); for (text_line& l : session_connection.chat) l.time = frozen_now; }, nullptr},
       {"full map", [](bool on) { key_state[control_id::view_map] = on; }, nullptr},
       true},
      {"kill_feed_and_full_map",
       [] { key_state[control_id::view_map] = 1; },
       {"kill feed", [](bool on) { lines(session_connection.killfeed, on ? kill_texts : std::vector<std::string>{}, 0x00FF00); for (text_line& l : session_connection.killfeed) l.time = frozen_now; }, nullptr},
       {"full map", [](bool on) { key_state[control_id::view_map] = on; }, nullptr}},
  };
}

TEST_P(HudOverlap, NoTextLiesOverAnother) {
  // Scales with the height in whole pixels: 2 at 600, and 2 * 1080 / 600 = 3 at 1080. Dividing
  // first would give 2 for both.
  const int margin = 2 * GetParam().h / 600;
  for (const overlap_case& c : overlap_cases()) {
    // All cases share one test, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    reset();
    c.setup();
    c.first.show(true);
    c.second.show(true);
    const hud_frame both = hud_draw_frame(0.5f);
    // Saved before any check, so a failing case has its picture.
    both.save("overlap_" + std::string(c.name) + "_" + size_name());
    // From here the elements are taken away one at a time, first the first and then the second, so
    // that neighbouring frames differ by one element.
    c.first.show(false);
    const hud_frame second_only = hud_draw_frame(0.5f);
    c.second.show(false);
    const hud_frame neither = hud_draw_frame(0.5f);
    ink first, second;
    // Hiding an element that the other is laid out around would also move the other, and that
    // movement would be counted as the first's ink. So the first is drawn again alone and compared
    // with the empty frame, and the second is what the full frame adds to it.
    if (c.makes_room) {
      c.first.show(true);
      const hud_frame first_only = hud_draw_frame(0.5f);
      first = ink_between(first_only, neither);
      second = ink_between(both, first_only);
    } else {
      first = ink_between(both, second_only);
      // The colour is read from the frame without the first element, so the first can neither
      // cover this ink nor add to it. For an element with an empty `show`, second_only and neither
      // look alike and a difference would be empty.
      second = c.second.colour ? ink_of_colour(second_only, c.second.colour) : ink_between(second_only, neither);
    }
    // An element that is not drawn touches nothing, so without these two checks the last one would
    // pass for an empty screen.
    EXPECT_GT(first.count, 50) << c.first.name << " is drawn";
    EXPECT_GT(second.count, 50) << c.second.name << " is drawn";
    // The neighbourhood is symmetric, so zero from first to second also means zero the other way
    // round.
    EXPECT_EQ(touching(first, second, margin), 0) << c.first.name << " lies over " << c.second.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HudOverlap, testing::Values(screen_size{800, 600}, screen_size{1920, 1080}),
                         [](const testing::TestParamInfo<screen_size>& i) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names; "800x600" fits.
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
