// The in-game HUD in the real window: its layout read back from frames at 800 × 600, the map
// views, server texts that are not well-formed, and the in-game keys, wheel and mouse look
// through the window's own input callbacks (and real pointer events from xdotool).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/window.h"
#include "config/config.h"
#include "config/controls.h"
#include "fresh_session.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/session.h"
#include "hud/chat.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "hud/ingame_parts.h"
#include "hud/map_view.h"
#include "hud_fixture.h"
#include "map/map.h"
#include "net/map_download.h"
#include "net/network.h"
#include "net/server_fixture.h"
#include "render/draw.h"
#include "render/font.h"
#include "render/model.h"
#include "render/stats.h"
#include "render/texture.h"
#include "tools/server/test_client.h"

namespace {


// A bounding box of pixels (x right, y down from the top of the window).
struct box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

box find(const hud_frame& f, int x0, int y0, int x1, int y1, const std::function<bool(hud_rgba)>& match) {
  box b;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++)
      if (match(f.at(x, y))) b.add(x, y);
  return b;
}

bool near_colour(hud_rgba p, std::array<std::uint8_t, 3> c, int tolerance = 12) {
  return std::abs(p.r - c[0]) <= tolerance && std::abs(p.g - c[1]) <= tolerance && std::abs(p.b - c[2]) <= tolerance;
}
bool is_white(hud_rgba p) { return p.r > 245 && p.g > 245 && p.b > 245; }
bool is_red(hud_rgba p) { return p.r > 200 && p.g < 60 && p.b < 60; }

// A key pressed and released through the window's key callback.
void tap(int key) {
  input_key_callback(window, key, 0, GLFW_PRESS, 0);
  input_key_callback(window, key, 0, GLFW_RELEASE, 0);
}

// Fills the minimap texture: columns from `far_column` on in green, the rest in blue.
void paint_minimap(int far_column) {
  std::vector<std::uint8_t> pixels(512 * 512 * 4);
  for (int y = 0; y < 512; y++)
    for (int x = 0; x < 512; x++) {
      std::uint8_t* p = &pixels[size_t(y * 512 + x) * 4];
      p[0] = 0, p[1] = x >= far_column ? 200 : 0, p[2] = x >= far_column ? 0 : 200, p[3] = 255;
    }
  glBindTexture(GL_TEXTURE_2D, textures.minimap.name);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 512, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A texture drawn as a plain square in the current colour while the guard lives.
struct untextured {
  texture& t;
  unsigned int name;
  explicit untextured(texture& tex) : t(tex), name(tex.name) { t.name = 0; }
  ~untextured() { t.name = name; }
};

class Ingame : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_HUD_WINDOW();
    settings_reset();
    controls_create();
    key_state.clear();
    hud_ingame_start(test_hud_);
    ASSERT_EQ(settings.xres, 800);
    ASSERT_EQ(settings.yres, 600);
  }
  void TearDown() override {
    fresh_connection();
    command_local = {};
    ingame_capture_cursor(false);
  }
  hud test_hud_;
};

TEST_F(Ingame, ScoreNumbersHaveTheirTopAt487) {
  key_state[control_id::view_score] = 1;
  session_map.intel.score = {3, 1};
  session_map.intel.capture_limit = 5;
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_scoreboard");
  // 487 up from the bottom is row 113 from the top; the team name and player rows lie lower
  // or to the left, so the band over each column's centre holds the score alone.
  for (const auto& column : {std::pair{200, hud_team0_colour}, std::pair{600, hud_team1_colour}}) {
    const int centre = column.first;
    const auto colour = column.second;  // a copy the lambdas can capture (clang 14 cannot capture a binding)
    const box above = find(f, centre - 30, 0, centre + 30, 113, [&](hud_rgba p) { return near_colour(p, colour); });
    EXPECT_TRUE(above.empty()) << "score ink above its line box at column " << centre;
    const box score = find(f, centre - 30, 113, centre + 30, 170, [&](hud_rgba p) { return near_colour(p, colour); });
    ASSERT_FALSE(score.empty());
    EXPECT_LE(score.y0, 113 + 53 / 3) << "the digits start near the top of their line box";
  }
}

TEST_F(Ingame, HealthTextAndIconMeetAtTheCentre) {
  session_map.local_stats.health = 20;  // below 31: red
  untextured icon(textures.health);
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_health");
  const box text = find(f, 300, 540, 460, 600, is_red);
  ASSERT_FALSE(text.empty());
  EXPECT_LT(text.x1, 400);
  EXPECT_GE(text.x1, 385) << "the text ends at the icon";
  const box square = find(f, 380, 540, 460, 600, is_white);
  ASSERT_FALSE(square.empty());
  EXPECT_EQ(square.x0, 400);
  EXPECT_EQ(square.x1, 431);
  EXPECT_EQ(square.y0, 600 - 44);
  EXPECT_EQ(square.y1, 600 - 44 + 31);
}

TEST_F(Ingame, CrosshairIsCentred) {
  session_map.players[5].team = TEAM_SPECTATOR;  // no health box
  untextured target(textures.target);
  const hud_frame f = hud_draw_frame(0.0f);
  const box b = find(f, 340, 240, 460, 360, is_white);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(b.x0, 392);
  EXPECT_EQ(b.x1, 407);
  EXPECT_EQ(b.y0, 292);
  EXPECT_EQ(b.y1, 307);
}

TEST_F(Ingame, MinimapFrameMapAndATeamMate) {
  paint_minimap(512);  // all blue
  session_map.mode = 1;  // no territories: no objective markers
  session_map.territory = {};
  player& mate = session_map.players[7];
  mate.present = mate.alive = 1;
  mate.team = 0;
  mate.position = {100 - 64 + 10, 30, 100 - 64 + 5};  // 10 right of and 5 below the window origin
  session_map.players[8] = mate;
  session_map.players[8].team = 1;  // the other team is not shown outside the free camera
  session_map.players[8].position.x += 20;
  untextured marker(textures.player);
  const hud_frame f = hud_draw_frame(0.5f);
  f.save("hud_minimap");
  const int row = 130;
  const auto black = [](hud_rgba p) { return p.r < 5 && p.g < 5 && p.b < 5; };
  EXPECT_FALSE(black(f.at(655, row)));
  EXPECT_TRUE(black(f.at(656, row)));
  EXPECT_TRUE(near_colour(f.at(657, row), {0, 0, 200}));
  EXPECT_TRUE(near_colour(f.at(784, row), {0, 0, 200}));
  EXPECT_TRUE(black(f.at(785, row)));
  EXPECT_FALSE(black(f.at(786, row)));
  // The team mate's marker: a 12-pixel square centred at (667, 580) counted upwards.
  const auto mate_colour = [](hud_rgba p) { return near_colour(p, hud_team0_colour); };
  const box mark = find(f, 640, 0, 700, 45, mate_colour);
  ASSERT_FALSE(mark.empty());
  EXPECT_FLOAT_EQ((mark.x0 + mark.x1 + 1) / 2.0f, 667.0f);
  EXPECT_FLOAT_EQ((mark.y0 + mark.y1 + 1) / 2.0f, 600.0f - 580.0f);
  EXPECT_EQ(mark.x1 - mark.x0 + 1, 12);
  EXPECT_TRUE(find(f, 640, 0, 720, 45, [](hud_rgba p) { return near_colour(p, hud_team1_colour); }).empty())
      << "the other team's player is not drawn";
  // The camera in cyan at the window's centre.
  EXPECT_FALSE(find(f, 700, 60, 740, 100, [](hud_rgba p) { return p.r < 10 && p.g > 245 && p.b > 245; }).empty());
}

TEST_F(Ingame, MinimapWrapsAndNamesTheSectorNearTheMapCorner) {
  paint_minimap(478);  // the map's last 34 columns green
  session_map.camera.position = {30, 40, 40};
  const hud_frame f = hud_draw_frame(0.5f);
  f.save("hud_minimap_wrap");
  EXPECT_TRUE(near_colour(f.at(665, 130), {0, 200, 0})) << "the far edge of the map shows at the left";
  EXPECT_TRUE(near_colour(f.at(760, 130), {0, 0, 200}));
  EXPECT_EQ(std::string{map_view_sector_letter(30)} + map_view_sector_digit(40), "A1");
  // The sector text drawn by the HUD matches "A1" drawn alone at its place in the team colour.
  hud reference;
  reference.render_2d = [](ui_kit*, float, float) {
    glColor3ub(hud_team0_colour[0], hud_team0_colour[1], hud_team0_colour[2]);
    font_draw("A1", 800 - 79 - font_width("A1", 20) / 2, 456, 20);
  };
  hud_change(&reference);
  const hud_frame expected = hud_draw_frame(0.5f);
  int ink = 0;
  for (int y = 146; y < 175; y++)
    for (int x = 690; x < 760; x++) {
      const hud_rgba a = f.at(x, y), b = expected.at(x, y);
      ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "at " << x << "," << y;
      ink += near_colour(b, hud_team0_colour);
    }
  EXPECT_GT(ink, 20);
}

TEST_F(Ingame, FullMapShowsTheWholeMapWithTheCamera) {
  paint_minimap(256);
  key_state[control_id::view_map] = 1;
  session_map.camera.position = {256, 40, 256};
  const hud_frame f = hud_draw_frame(0.5f);
  f.save("hud_full_map");
  // The map lies centred across the screen, square, its west half blue and its east half green.
  const box west = find(f, 0, 0, 800, 600, [](hud_rgba p) { return near_colour(p, {0, 0, 200}); });
  const box east = find(f, 0, 0, 800, 600, [](hud_rgba p) { return near_colour(p, {0, 200, 0}); });
  ASSERT_FALSE(west.empty());
  ASSERT_FALSE(east.empty());
  EXPECT_EQ(west.x1 + 1, east.x0) << "the halves meet";
  const int side = east.x1 - west.x0 + 1, middle = (west.x0 + east.x1 + 1) / 2;
  EXPECT_NEAR(west.x1 + 1, middle, 1);
  EXPECT_NEAR(middle, 400, 1);
  EXPECT_NEAR(west.y1 - west.y0 + 1, side, 1) << "square";
  EXPECT_GT(side, 300);
  // The camera's marker (cyan-tinted) at the map's centre.
  const int centre_y = (west.y0 + west.y1 + 1) / 2;
  EXPECT_FALSE(find(f, middle - 10, centre_y - 10, middle + 10, centre_y + 10, [](hud_rgba p) { return p.r < 60 && p.g > 150 && p.b > 150; }).empty());
}

// Names, team names, chat, notices and the kill feed from a server may hold any bytes, run long
// or lack a terminator; drawing them stays inside the window and the atlases.
TEST_F(Ingame, ServerTextsOfAnyBytesDraw) {
  std::string every;
  for (int c = 1; c < 256; c++) every.push_back(char(c));
  const std::string longest(255, 'W');
  key_state[control_id::view_score] = 1;
  for (int id = 0; id < 32; id++) {
    player& p = session_map.players[size_t(id + 10)];
    p.present = 1;
    p.team = std::int8_t(id % 3 == 2 ? -1 : id % 2);
    p.name.fill(char(0xFF));  // no terminator within the record
  }
  session_map.teams[0].name = every.substr(0, 10);
  session_map.teams[1].name = std::string("\x01\x02\n\x7F\xFE", 5);
  notice_show(every + longest, 0xFFFFFF, 5);
  for (int i = 0; i < 9; i++) {
    chat_add_line(session_connection.chat, i % 2 ? every : longest, 0x00FF00);
    chat_add_line(session_connection.killfeed, every + longest, 0x0000FF);
  }
  hud_map.crosshair_player = 11;
  hud_map.crosshair_part = 1;
  session_map.players[5].team = 0;
  session_map.players[11].team = 0;
  hud_connection.quit_prompt = 1;
  settings.show_fps = 1;
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_bad_texts");
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  hud_map.crosshair_part = 7;  // no such part: no label
  hud_draw_frame(0.0f);
}

TEST_F(Ingame, LoadingScreenShowsProgressAndTheFpsCounter) {
  map_download.loading = 1;
  map_download.announced = 200 * 1024;
  map_download.received = 50 * 1024;
  settings.show_fps = 1;
  key_state[control_id::hide_hud] = 1;
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_loading");
  // Bar with its top at the quarter height (rows 450 … 469 from the top), 440 wide from x 180: a quarter filled.
  EXPECT_TRUE(near_colour(f.at(200, 460), {255, 255, 50}, 3));
  EXPECT_TRUE(near_colour(f.at(289, 460), {255, 255, 50}, 3));
  EXPECT_TRUE(near_colour(f.at(291, 460), {68, 68, 68}, 3));
  EXPECT_TRUE(near_colour(f.at(619, 460), {68, 68, 68}, 3));
  EXPECT_FALSE(near_colour(f.at(200, 448), {255, 255, 50}, 3));
  // The FPS display under the kill feed's place: its two lines from 4 below the sixth line (471 up).
  EXPECT_FALSE(find(f, 11, 600 - 467, 60, 600 - 427, is_white).empty()) << "the FPS display";
  map_download = {};
  const hud_frame hidden = hud_draw_frame(0.0f);
  EXPECT_TRUE(find(hidden, 0, 0, 800, 600, [](hud_rgba p) { return p.r || p.g || p.b; }).empty())
      << "hide_hud hides everything, the FPS display included";
}

// The loading screen's caption and credit line are light on the black around the picture.
TEST_F(Ingame, LoadingScreenTextsReadOnBlack) {
  map_download.loading = 1;
  map_download.announced = 200 * 1024;
  map_download.received = 50 * 1024;
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_loading_texts");
  // The caption: top at 130 (470 from the top), 27 high, centred.
  const box caption = find(f, 200, 468, 600, 500, [](hud_rgba p) { return p.r > 180 && p.g > 180 && p.b > 180; });
  EXPECT_FALSE(caption.empty()) << "light grey, not the dark grey of before";
  EXPECT_GT(caption.x1 - caption.x0, 150);
  // The credit line in yellow along the bottom, with its black shadow.
  const box credit = find(f, 0, 570, 400, 600, [](hud_rgba p) { return p.r > 200 && p.g > 200 && p.b < 80; });
  EXPECT_FALSE(credit.empty());
  map_download = {};
}

TEST_F(Ingame, LoadingScreenHasACancelButtonAndFreesThePointerForIt) {
  ingame_capture_cursor(true);
  map_download.loading = 1;
  ASSERT_TRUE(hud_active->update);
  hud_active->update();
  EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL) << "the pointer is free for the button";
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_loading_cancel");
  // The button: 160 wide from x 320, rows 508 … 535 from the top, grey with its white label.
  EXPECT_TRUE(near_colour(f.at(325, 520), {68, 68, 68}, 3));
  EXPECT_TRUE(near_colour(f.at(475, 530), {68, 68, 68}, 3));
  EXPECT_FALSE(near_colour(f.at(315, 520), {68, 68, 68}, 3));
  EXPECT_FALSE(near_colour(f.at(400, 540), {68, 68, 68}, 3));
  EXPECT_FALSE(find(f, 330, 508, 470, 536, is_white).empty()) << "its label";
  // A click beside it does nothing.
  glfwSetCursorPos(window, 300, 520);
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  EXPECT_EQ(hud_active, &test_hud_);
  map_download.loading = 0;
  hud_active->update();
  EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_DISABLED) << "the game has the pointer back";
}

TEST_F(Ingame, SelectionScreensShowTheirTexts) {
  hud_connection.selection_screen = selection_view::team;
  const hud_frame teams = hud_draw_frame(0.0f);
  teams.save("hud_team_selection");
  EXPECT_FALSE(find(teams, 100, 530, 300, 560, is_red).empty());
  hud_connection.selection_screen = selection_view::weapon;
  const hud_frame weapons = hud_draw_frame(0.0f);
  weapons.save("hud_weapon_selection");
  EXPECT_FALSE(find(weapons, 350, 530, 450, 560, is_red).empty());
}

// The atlases of every size the game's screens draw texts at are prepared off the main thread
// when the window takes its size: drawing the loading screen, both selection screens, the
// scoreboard with a watcher, the full map, the network figures, the chat and the kill feed
// bakes none on demand, at the tests' size and at two others.
TEST_F(Ingame, EveryTextSizeOfTheGameScreensIsPreparedForTheWindowsHeight) {
  struct screen {
    const char* name;
    std::function<void(bool)> show;
  };
  const screen screens[] = {
      {"loading",
       [](bool on) {
         map_download.loading = on;
         map_download.announced = on ? 200 * 1024 : 0;
         map_download.received = on ? 50 * 1024 : 0;
       }},
      {"team selection", [](bool on) { hud_connection.selection_screen = on ? selection_view::team : selection_view::none; }},
      {"weapon selection",
       [](bool on) { hud_connection.selection_screen = on ? selection_view::weapon : selection_view::none; }},
      {"scoreboard",
       [](bool on) {
         key_state[control_id::view_score] = on;
         player& watcher = session_map.players[9];
         watcher.present = on, watcher.alive = 0, watcher.team = -1;
         player_set_name(watcher, "Watcher");
       }},
      {"full map", [](bool on) { key_state[control_id::view_map] = on; }},
      {"network figures and fps",
       [](bool on) {
         key_state[control_id::network_stats] = on;
         settings.show_fps = on;
       }},
      {"chat and kill feed",
       [](bool on) {
         for (text_line& l : session_connection.chat) l = {};
         for (text_line& l : session_connection.killfeed) l = {};
         if (on) chat_add_line(session_connection.chat, "Sergeant: hold the bridge", 0x00FF00);
         if (on) chat_add_line(session_connection.killfeed, "Medic killed Deuce (Rifle)", 0xFFFFFF);
         hud_connection.chat_mode = on ? chat_view::team : chat_view::closed;
       }},
  };
  for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{1280, 1024}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(hud_screen_size(w, h));
    const std::vector<float> before = render_stats.font_baked_on_demand;
    hud_draw_frame(0.0f);  // the game view
    for (const screen& sc : screens) {
      sc.show(true);
      hud_draw_frame(0.0f);
      sc.show(false);
      EXPECT_EQ(render_stats.font_baked_on_demand, before) << sc.name << " baked a size nobody prepared";
    }
  }
  ASSERT_TRUE(hud_screen_size(800, 600));
  settings.show_fps = 0;
}

void load_models_once() {
  static bool loaded = false;
  if (loaded) return;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  kv6_init();
  std::filesystem::current_path(previous);
  loaded = true;
}

bool is_dark(hud_rgba p) { return p.r < 150 && p.g < 150 && p.b < 150; }

// The prompts of both selection screens and the controls table sit on a dark panel, so they
// read over a bright sky.
TEST_F(Ingame, SelectionPromptsAndTheControlsTableSitOnADarkBackdrop) {
  auto dark_share = [](const hud_frame& f, int x0, int y0, int x1, int y1) {
    const box b = find(f, x0, y0, x1, y1, is_dark);
    int dark = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) dark += is_dark(f.at(x, y));
    return b.empty() ? 0.0 : double(dark) / double((x1 - x0) * (y1 - y0));
  };
  session_map.camera.mode = camera_view::overview;
  for (selection_view screen : {selection_view::team, selection_view::weapon}) {
    hud_connection.selection_screen = screen;
    const hud_frame f = hud_draw_frame(1.0f);
    f.save(screen == selection_view::team ? "hud_team_selection_backdrop" : "hud_weapon_selection_backdrop");
    // The prompts' line (top 61, 18 high: rows 539 … 557 from the top) over most of the width.
    EXPECT_GT(dark_share(f, 150, 536, 650, 560), 0.6) << "behind the prompts";
    EXPECT_EQ(dark_share(f, 100, 480, 250, 495), 0.0) << "nothing above them, left of the table";
    // The controls table in the middle (rows from 178 down to 499 from the top).
    EXPECT_GT(dark_share(f, 300, 190, 500, 490), 0.6) << "behind the controls table";
  }
  hud_connection.selection_screen = selection_view::none;
  session_map.camera.mode = camera_view::first_person;
  const hud_frame plain = hud_draw_frame(1.0f);
  EXPECT_LT(dark_share(plain, 150, 536, 650, 560), 0.01) << "no panel without a selection screen";
}

TEST_F(Ingame, TheWeaponScreenNamesEachWeaponsClipReserveAndFireRate) {
  struct Case {
    int weapon;
    const char* facts[2];
  };
  const Case cases[] = {
      {WEAPON_RIFLE, {"Rifle: clip 10, reserve 50", "120 shots/min"}},
      {WEAPON_SMG, {"SMG: clip 30, reserve 120", "600 shots/min"}},
      {WEAPON_SHOTGUN, {"Shotgun: clip 6, reserve 48", "60 shots/min, 8 pellets"}},
  };
  for (const Case& c : cases) {
    const std::array<std::string, 2> facts = ingame_weapon_facts(c.weapon);
    EXPECT_EQ(facts[0], c.facts[0]);
    EXPECT_EQ(facts[1], c.facts[1]);
    const weapon_rules& w = weapon_table[c.weapon];
    EXPECT_NE(facts[0].find(std::string(w.name) + ": clip " + std::to_string(w.clip) + ", reserve " + std::to_string(w.reserve)), std::string::npos)
        << "from the weapon table";
  }
  session_map.camera.mode = camera_view::overview;
  hud_connection.selection_screen = selection_view::weapon;
  const hud_frame f = hud_draw_frame(0.0f);
  f.save("hud_weapon_facts");
  // Two white lines over each prompt (tops 93 and 79: rows 507 … 533 from the top), one per column.
  for (int x : {200, 400, 600}) EXPECT_FALSE(find(f, x - 60, 505, x + 60, 535, is_white).empty()) << x;
  hud_connection.selection_screen = selection_view::team;
  EXPECT_TRUE(find(hud_draw_frame(0.0f), 100, 505, 250, 535, is_white).empty()) << "the team screen has no weapon facts";
}

TEST_F(Ingame, TheControlsTableNamesThePlayersOwnKeys) {
  auto row = [](const std::string& what) {
    for (const auto& r : ingame_help_rows())
      if (r[0] == what) return r[1];
    return std::string("(no row)");
  };
  EXPECT_EQ(ingame_help_rows().size(), 18u);
  struct Case {
    const char* what;
    const char* keys;
  };
  for (const Case c : {Case{"Movement", "W S A D"}, Case{"Fire", "L. Mouse"}, Case{"Weapons", "1-4/Wheel"}, Case{"Reload", "R"},
                       Case{"Jump", "Space"}, Case{"Crouch", "Left Control"}, Case{"Color Select", "Arrow Keys"},
                       Case{"Change Team", ","}, Case{"Team Chat", "Y"}, Case{"Quit", "Escape"}})
    EXPECT_EQ(row(c.what), c.keys) << c.what;
  session_map.camera.mode = camera_view::overview;
  const hud_frame before = hud_draw_frame(0.0f);
  controls_by_config_name("reload")->key = GLFW_KEY_F;
  controls_by_config_name("move_forward")->key = GLFW_KEY_I;
  controls_by_config_name("tool_block")->key = GLFW_KEY_G;
  controls_by_config_name("cube_color_up")->key = GLFW_KEY_KP_ADD;
  for (const Case c : {Case{"Reload", "F"}, Case{"Movement", "I S A D"}, Case{"Weapons", "1 G 3 4/Wheel"},
                       Case{"Color Select", "Keypad + Down Left Right"}})
    EXPECT_EQ(row(c.what), c.keys) << c.what;
  const hud_frame after = hud_draw_frame(0.0f);
  after.save("hud_help_rebound");
  // The Reload row (the fifth: top 393 − 4 × 16 = 329, rows 271 … 287 from the top) changed on
  // the key's side only.
  auto same = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        if (std::abs(before.at(x, y).r - after.at(x, y).r) > 8) return false;
    return true;
  };
  EXPECT_FALSE(same(402, 272, 520, 287)) << "the key of Reload";
  EXPECT_TRUE(same(250, 272, 398, 287)) << "the word Reload";
}

// With twenty players the team lists stay above the team figures (ten rows a team; more are
// summed up in a last row), and the figures are the ones drawn by the 3D pass.
TEST_F(Ingame, TwentyPlayersListsStayAboveTheTeamFigures) {
  load_models_once();
  session_map.camera.mode = camera_view::overview;
  hud_connection.selection_screen = selection_view::team;
  struct Case {
    const char* what;
    int team0, team1;
  };
  for (const Case c : {Case{"ten a team", 10, 10}, Case{"all on one team", 20, 0}, Case{"fifteen and five", 15, 5}}) {
    SCOPED_TRACE(c.what);
    session_map.players = {};
    for (int i = 0; i < c.team0 + c.team1; i++) {
      player& p = session_map.players[size_t(i + 10)];
      p.present = p.alive = 1;
      p.team = std::int8_t(i < c.team0 ? 0 : 1);
      p.score = 30 - i;
      player_set_name(p, "PlayerWithAName" + std::to_string(i % 10));
    }
    session_map.players[5].present = 0;
    test_hud_.render_3d = nullptr;
    const hud_frame lists = hud_draw_frame(0.0f);
    lists.save(std::string("hud_twenty_players_") + (c.team1 == 0 ? "one_team" : c.team0 == 10 ? "lists" : "uneven"));
    // Names are white (the summing-up row grey); the controls table is yellow, the prompts red.
    const box names = find(lists, 0, 150, 800, 600, [](hud_rgba p) { return p.r > 140 && p.g > 140 && p.b > 140; });
    ASSERT_FALSE(names.empty());
    // Nor do they run into the controls table in the middle (its yellow texts on their panel).
    const box table = find(lists, 0, 190, 800, 500, [](hud_rgba p) { return p.r > 200 && p.g > 200 && p.b < 80; });
    const box left_names = find(lists, 0, 185, 400, 500, [](hud_rgba p) { return p.r > 140 && p.g > 140 && p.b > 140; });
    const box right_names = find(lists, 400, 185, 800, 500, [](hud_rgba p) { return p.r > 140 && p.g > 140 && p.b > 140; });
    if (!left_names.empty()) {
      EXPECT_LT(left_names.x1, table.x0);
    }
    if (!right_names.empty()) {
      EXPECT_GT(right_names.x0, table.x1);
    }
    test_hud_.render_3d = ingame_render_3d;
    test_hud_.render_2d = nullptr;
    const hud_frame figures = hud_draw_frame(0.0f);
    test_hud_.render_2d = hud_ingame.render_2d;
    const box drawn = find(figures, 0, 0, 800, 600, [](hud_rgba p) { return p.r > 8 || p.g > 8 || p.b > 8; });
    ASSERT_FALSE(drawn.empty()) << "the figures are drawn";
    EXPECT_LT(names.y1, drawn.y0) << "the lowest name row ends above the figures' heads";
  }
  test_hud_.render_3d = nullptr;
  test_hud_.render_2d = hud_ingame.render_2d;
  // The row that sums up the rest.
  EXPECT_EQ(ingame_fit_rows(20, 427, 18, 265).shown, 9);
  EXPECT_EQ(ingame_fit_rows(20, 427, 18, 265).left_out, 11);
  EXPECT_EQ(ingame_fit_rows(10, 427, 18, 265).shown, 10);
  EXPECT_EQ(ingame_fit_rows(10, 427, 18, 265).left_out, 0);
  EXPECT_EQ(ingame_fit_rows(20, 427, 18, 71).shown, 20) << "in game twenty rows fit";
}

// The respawn count-down in the follow camera announces each second below 4 once.
TEST_F(Ingame, RespawnCountdownAnnouncesEachSecondOnce) {
  session_map.camera.mode = camera_view::follow;
  session_map.camera.follow_target = 5;
  session_map.players[5].alive = 0;
  session_map.local_stats.death_time = 100.0f;
  session_map.local_stats.respawn_time = 5;
  session_map.local_stats.respawn_announced = 255;
  static float now = 0;
  game_clock_source([] { return now; });
  std::vector<int> seen;
  for (now = 100.0f; now <= 105.5f; now += 0.25f) {
    hud_draw_frame();
    if (seen.empty() || seen.back() != session_map.local_stats.respawn_announced) seen.push_back(session_map.local_stats.respawn_announced);
  }
  game_clock_source(nullptr);
  EXPECT_EQ(seen, (std::vector<int>{5, 4, 3, 2, 1, 0}));
}

// The tool bar of the 3D slot: the four tool models in front of the view while the weapon is lowered.
TEST_F(Ingame, ToolBarIsDrawnWhileTheWeaponIsLowered) {
  static bool models = false;
  if (!models) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(COBALITE_GAME_DIR);
    kv6_init();
    std::filesystem::current_path(previous);
    models = true;
  }
  test_hud_.render_3d = ingame_render_3d;
  test_hud_.render_2d = nullptr;
  session_map.local_stats.blocks = 10;
  session_map.local_stats.grenades = 2;
  session_map.players[5].weapon_lowered = 0;
  const auto drawn = [](const hud_frame& f) { return find(f, 0, 300, 800, 600, [](hud_rgba p) { return p.r || p.g || p.b; }); };
  EXPECT_TRUE(drawn(hud_draw_frame()).empty()) << "nothing while the weapon is up";
  session_map.players[5].weapon_lowered = 1;
  const hud_frame f = hud_draw_frame();
  f.save("hud_tool_bar");
  const box b = drawn(f);
  ASSERT_FALSE(b.empty());
  EXPECT_LT(b.x0, 250) << "the spade on the left";
  EXPECT_GT(b.x1, 550) << "the grenade on the right";
}

// ---- input ----

TEST_F(Ingame, AToolKeyActsOnItsRelease) {
  input_key_callback(window, GLFW_KEY_1, 0, GLFW_PRESS, 0);
  EXPECT_EQ(session_map.players[5].tool, TOOL_WEAPON);
  input_key_callback(window, GLFW_KEY_1, 0, GLFW_RELEASE, 0);
  EXPECT_EQ(session_map.players[5].tool, TOOL_SPADE);
  EXPECT_EQ(session_map.local_stats.previous_tool, TOOL_WEAPON);
  EXPECT_EQ(session_map.players[5].weapon_lowered, 1);
  input_key_callback(window, GLFW_KEY_W, 0, GLFW_RELEASE, 0);  // a movement key does nothing here
  EXPECT_EQ(session_map.players[5].tool, TOOL_SPADE);
}

TEST_F(Ingame, TheWheelSkipsEmptyTools) {
  struct wheel_case {
    const char* name;
    int held;
    double offset;
    int blocks, ammo, grenades;
    int expected;
  };
  const wheel_case cases[] = {
      {"down from the weapon without grenades", TOOL_WEAPON, -1, 50, 10, 0, TOOL_SPADE},
      {"up from the grenade without ammunition or blocks", TOOL_GRENADE, 1, 0, 0, 3, TOOL_BLOCK},
      {"down from the spade without blocks", TOOL_SPADE, -1, 0, 10, 3, TOOL_WEAPON},
      {"down from the spade with nothing left", TOOL_SPADE, -1, 0, 0, 0, TOOL_SPADE},
      {"up from the spade", TOOL_SPADE, 1, 50, 10, 3, TOOL_GRENADE},
      {"up from the weapon without blocks", TOOL_WEAPON, 1, 0, 10, 3, TOOL_SPADE},
      {"up from the block", TOOL_BLOCK, 1, 50, 10, 3, TOOL_SPADE},
  };
  for (const wheel_case& c : cases) {
    SCOPED_TRACE(c.name);
    session_map.players[5].tool = std::uint8_t(c.held);
    session_map.players[5].weapon_lowered = 0;
    session_map.local_stats.blocks = std::uint8_t(c.blocks);
    session_map.local_stats.ammo_clip = std::uint8_t(c.ammo);
    session_map.local_stats.ammo_reserve = 0;
    session_map.local_stats.grenades = std::uint8_t(c.grenades);
    input_scroll_callback(window, 0, c.offset);
    EXPECT_EQ(session_map.players[5].tool, c.expected);
    EXPECT_EQ(session_map.local_stats.previous_tool, c.held);
  }
  session_map.players[5].tool = TOOL_SPADE;
  input_scroll_callback(window, 0, 0);
  EXPECT_EQ(session_map.players[5].tool, TOOL_SPADE) << "a zero offset does nothing";
}

TEST_F(Ingame, ColourKeysSnapAnOffPaletteColourThenMoveInThePalette) {
  player& me = session_map.players[5];
  me.tool = TOOL_BLOCK;
  me.block_color = {1, 2, 3};
  tap(GLFW_KEY_LEFT);
  EXPECT_EQ(me.block_color, (std::array<std::uint8_t, 3>{111, 111, 111}));
  int shade, hue;
  ASSERT_TRUE(ingame_palette_find(palette_colour(0, 0), &shade, &hue));
  me.block_color = {std::uint8_t(palette_colour(0, 0)), std::uint8_t(palette_colour(0, 0) >> 8),
                    std::uint8_t(palette_colour(0, 0) >> 16)};
  tap(GLFW_KEY_LEFT);  // wraps to shade 7
  const std::uint32_t c = std::uint32_t(me.block_color[0]) | me.block_color[1] << 8 | me.block_color[2] << 16;
  ASSERT_TRUE(ingame_palette_find(c, &shade, &hue));
  EXPECT_EQ(shade, 7);
  EXPECT_EQ(hue, 0);
  tap(GLFW_KEY_UP);  // wraps to hue 7
  const std::uint32_t d = std::uint32_t(me.block_color[0]) | me.block_color[1] << 8 | me.block_color[2] << 16;
  ASSERT_TRUE(ingame_palette_find(d, &shade, &hue));
  EXPECT_EQ(shade, 7);
  EXPECT_EQ(hue, 7);
}

TEST_F(Ingame, YLeavesWithTheExitQuestionAndOpensTeamChatWithout) {
  tap(GLFW_KEY_Y);
  EXPECT_EQ(hud_connection.chat_mode, chat_view::team);
  EXPECT_EQ(hud_active, &test_hud_);
  tap(GLFW_KEY_ESCAPE);  // closes the chat line
  EXPECT_EQ(hud_connection.chat_mode, chat_view::closed);
  tap(GLFW_KEY_ESCAPE);
  EXPECT_EQ(hud_connection.quit_prompt, 1);
  EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL) << "the question frees the cursor";
  tap(GLFW_KEY_N);
  EXPECT_EQ(hud_connection.quit_prompt, 0);
  EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
  tap(GLFW_KEY_ESCAPE);
  tap(GLFW_KEY_Y);
  EXPECT_EQ(hud_connection.chat_mode, chat_view::closed);
  EXPECT_EQ(hud_active, &hud_serverlist);
}

TEST_F(Ingame, MouseLookWithTheDefaultSensitivityTurnsTwoThousandthsPerPixel) {
  ASSERT_FLOAT_EQ(settings.mouse_sensitivity, 5.0f);
  input_cursor_callback(window, 100, 100);
  const float yaw = session_map.camera.yaw, pitch = session_map.camera.pitch;
  input_cursor_callback(window, 150, 110);
  EXPECT_NEAR(yaw - session_map.camera.yaw, 50 * 0.002f, 1e-5f);
  EXPECT_NEAR(session_map.camera.pitch - pitch, 10 * 0.002f, 1e-5f);
  hud_connection.quit_prompt = 1;  // the exit question freezes the view
  input_cursor_callback(window, 400, 400);
  EXPECT_NEAR(yaw - session_map.camera.yaw, 50 * 0.002f, 1e-5f);
  hud_connection.quit_prompt = 0;
}

// The same through real pointer motion on the display, with a user's configuration file.
TEST_F(Ingame, PointerMotionFromTheDisplayTurnsTheView) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  const std::string path = testing::TempDir() + "/ingame_config.ini";
  for (const auto& [text, per_pixel] : {std::pair{std::string(""), 0.002f}, std::pair{std::string("[client]\nmouse_sensitivity = 10\n"), 0.004f}}) {
    SCOPED_TRACE(text);
    settings_reset();
    {
      FILE* file = std::fopen(path.c_str(), "w");
      ASSERT_NE(file, nullptr);
      std::fputs(text.c_str(), file);
      std::fclose(file);
    }
    config_load(path);
    glfwFocusWindow(window);
    hud_pump_until([] { return glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0; }, 2.0);
    hud_pump_until([] { return false; }, 0.2);
    // A first small move gives the HUD its previous cursor position.
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 1 0"), 0);
    hud_pump_until([] { return false; }, 0.3);
    session_map.camera.yaw = 3.0f;
    ASSERT_EQ(std::system("xdotool mousemove_relative -- 40 0"), 0);
    hud_pump_until([] { return session_map.camera.yaw < 3.0f - 0.5f * 40 * 0.002f; }, 2.0);
    hud_pump_until([] { return false; }, 0.2);
    EXPECT_NEAR(3.0f - session_map.camera.yaw, 40 * per_pixel, 0.15f * 40 * per_pixel);
  }
  std::remove(path.c_str());
}

// The first move after the cursor is captured turns the view by all of its pixels: no earlier
// motion is needed to give the HUD a previous position, and none left from before counts.
TEST_F(Ingame, FirstPointerMoveAfterTheCaptureTurnsTheView) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool";
  ingame_mouse_anchor(-500, -500);  // a stale position from some earlier game
  glfwFocusWindow(window);
  hud_pump_until([] { return glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0; }, 2.0);
  ingame_capture_cursor(true);
  hud_pump_until([] { return false; }, 0.3);
  session_map.camera.yaw = 3.0f;
  session_map.camera.pitch = 1.0f;
  ASSERT_EQ(std::system("xdotool mousemove_relative -- 0 100"), 0);
  hud_pump_until([] { return session_map.camera.pitch > 1.0f; }, 2.0);
  hud_pump_until([] { return false; }, 0.2);
  EXPECT_NEAR(session_map.camera.pitch - 1.0f, 100 * 0.002f, 1e-4f);
  EXPECT_NEAR(session_map.camera.yaw, 3.0f, 1e-4f);
}

// Opening chat while walking into a wall: the movement keys let go, and keys pressed while
// typing never move the player through the wall.
TEST_F(Ingame, ChatWhileWalkingStopsAndTheWallHolds) {
  map_init();
  for (int y = 96; y < 112; y++)
    for (int x = 90; x < 140; x++) map_global_set(x, y, 62, 0x808080);
  for (int depth = 55; depth < 62; depth++)
    for (int y = 96; y < 112; y++) map_global_set(104, y, depth, 0x808080);
  player& me = session_map.players[5];
  me.position = me.eye_position = {100.5f, 63.0f - (62.0f - 2.25f - 0.001f), 104.5f};
  me.orientation = {1, 0, 0};
  session_map.camera.yaw = 1.57075f;
  session_map.camera.pitch = 1.57075f;
  float t = 20.0f;
  float furthest = 0;
  const auto frames = [&](int n) {
    for (int i = 0; i < n; i++, t += 1.0f / 60.0f) {
      camera_update_at(1.0f / 60.0f, t);
      physics_tick_at(t);
      furthest = std::max(furthest, me.position.x);
    }
  };
  input_key_callback(window, GLFW_KEY_W, 0, GLFW_PRESS, 0);
  frames(20);
  ASSERT_GT(me.position.x, 101.0f) << "walking";
  tap(GLFW_KEY_T);
  EXPECT_EQ(hud_connection.chat_mode, chat_view::global);
  EXPECT_EQ(key_state[control_id::move_forward], 0);
  frames(1);
  EXPECT_EQ(me.keys & PLAYER_KEY_FORWARD, 0);
  for (int i = 0; i < 30; i++) {  // typing "w" presses the movement key again
    input_key_callback(window, GLFW_KEY_W, 0, GLFW_PRESS, 0);
    input_char_callback(window, 'w');
    frames(4);
    input_key_callback(window, GLFW_KEY_W, 0, GLFW_RELEASE, 0);
    EXPECT_EQ(me.keys & PLAYER_KEY_FORWARD, 0);
  }
  EXPECT_EQ(hud_connection.chat_input.size(), 30u);
  tap(GLFW_KEY_ESCAPE);
  input_key_callback(window, GLFW_KEY_W, 0, GLFW_PRESS, 0);
  frames(240);
  input_key_callback(window, GLFW_KEY_W, 0, GLFW_RELEASE, 0);
  EXPECT_LE(furthest, 104.0f - 0.45f + 1e-4f) << "never inside the wall";
  EXPECT_GT(me.position.x, 103.0f) << "walked up to it";
}

// Joining through the selection screens against the stand-in server.
class IngameServed : public ServedClient {
 protected:
  void SetUp() override {
    if (!hud_window_ready()) GTEST_SKIP() << "no display";
    ServedClient::SetUp();
    fresh_connection();
    settings_reset();
    controls_create();
    key_state.clear();
    test_hud_ = hud_ingame;
    test_hud_.render_world = 0;
    test_hud_.render_3d = nullptr;
    hud_change(&test_hud_);
  }
  void TearDown() override {
    ServedClient::TearDown();
    fresh_connection();
    ingame_capture_cursor(false);
  }
  hud test_hud_;
};

TEST_F(IngameServed, TeamScreenBeforeJoiningKeepsEscapeForTheExitQuestion) {
  serve({});
  connect_and_load();
  hud_draw_frame();
  ASSERT_EQ(hud_connection.selection_screen, selection_view::team) << "the state data opens the team screen";
  tap(GLFW_KEY_ESCAPE);
  EXPECT_EQ(hud_connection.selection_screen, selection_view::team) << "it cannot be closed before joining";
  EXPECT_EQ(hud_connection.quit_prompt, 1);
  tap(GLFW_KEY_ESCAPE);
  EXPECT_EQ(hud_connection.quit_prompt, 0);
  tap(GLFW_KEY_COMMA);  // change team: nothing before joining
  EXPECT_EQ(hud_connection.selection_screen, selection_view::team);
  tap(GLFW_KEY_2);
  EXPECT_EQ(hud_connection.selection_screen, selection_view::weapon);
  EXPECT_EQ(hud_connection.chosen_team, 1);
  tap(GLFW_KEY_3);  // the shotgun: the join request
  EXPECT_EQ(hud_connection.selection_screen, selection_view::none);
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto info = server->wait_for_packet(PACKET_PLAYER_INFO, 5);
  ASSERT_TRUE(info);
  PacketPlayerInfo join;
  ASSERT_TRUE(packet_decode(std::span<const uint8_t>(info->bytes).subspan(1), join));
  EXPECT_EQ(join.team, 1);
  EXPECT_EQ(join.weapon, WEAPON_SHOTGUN);
  EXPECT_EQ(join.tool, TOOL_WEAPON);
  ASSERT_TRUE(pump_until([] { return network_session.in_game != 0; }, std::chrono::seconds(10)));
  tap(GLFW_KEY_COMMA);  // in game: the team screen opens and closes freely
  EXPECT_EQ(hud_connection.selection_screen, selection_view::team);
  tap(GLFW_KEY_ESCAPE);
  EXPECT_EQ(hud_connection.selection_screen, selection_view::none);
  EXPECT_EQ(hud_connection.quit_prompt, 0);
  tap(GLFW_KEY_COMMA);
  tap(GLFW_KEY_1);  // in game: the team change itself, then the weapon for the new team
  EXPECT_EQ(hud_connection.selection_screen, selection_view::weapon);
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto change = server->wait_for_packet(PACKET_CHANGE_TEAM, 5);
  ASSERT_TRUE(change);
  tap(GLFW_KEY_2);
  EXPECT_EQ(hud_connection.selection_screen, selection_view::none);
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  const auto weapon = server->wait_for_packet(PACKET_CHANGE_WEAPON, 5);
  ASSERT_TRUE(weapon);
  EXPECT_EQ(weapon->bytes.back(), WEAPON_SMG);
  tap(GLFW_KEY_ESCAPE);
  tap(GLFW_KEY_Y);
  EXPECT_EQ(hud_active, &hud_serverlist);
  EXPECT_EQ(network_session.connected, 0) << "leaving the game disconnects";
}

TEST_F(IngameServed, TheLoadingScreensCancelLeavesTheServer) {
  struct Row {
    const char* name;
    std::function<void()> cancel;
  };
  const Row rows[] = {
      {"Esc", [] { tap(GLFW_KEY_ESCAPE); }},
      {"a click on the button",
       [] {
         glfwSetCursorPos(window, 400, 522);
         input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
         input_mouse_button_callback(window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ServerOptions o;
    o.faults.skip_state_data = true;  // the map never ends: the loading screen stays
    serve(o);
    hud_change(&test_hud_);
    ASSERT_TRUE(network_connect(address()));
    ASSERT_TRUE(pump_until([] { return map_download.loading == 1 && map_download.received > 0; }, std::chrono::seconds(10)));
    hud_active->update();
    hud_draw_frame();
    row.cancel();
    EXPECT_EQ(hud_connection.quit_prompt, 0) << "no exit question: the loading is left at once";
    EXPECT_EQ(network_session.connected, 0);
    EXPECT_EQ(map_download.loading, 0);
    EXPECT_EQ(hud_active, &hud_serverlist);
    EXPECT_TRUE(server->wait_for([](const ServerEvent& e) { return e.kind == ServerEvent::DISCONNECTED; }, 5.0))
        << "the server is told";
  }
}

}  // namespace
