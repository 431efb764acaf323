/*
 * Checks the key bindings: the order and defaults of the control table, look-up by key, conflicts
 * and swaps, reading and saving, and the pressed state that key events leave in key_state. The
 * tests share the globals control_table and key_state, which the fixture rebuilds and clears
 * before each test. Unnamed controls come first in the table and the rest follow the menu;
 * look-ups give their results in that order, so moving a row changes the lists expected here.
 * Binding tests go through the fixture's `load` and `save`, while state tests pass control ids
 * straight to controls_update_state.
 */
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "config_fixture.h"

namespace {

using Controls = ConfigTest;

TEST_F(Controls, TableIsInTheMenusOrderOfSectionsAndRows) {
  std::vector<std::pair<std::string, std::string>> named;
  size_t unnamed = 0;
  for (const control& entry : control_table) {
    if (entry.section.empty()) {
      // Once a named control has been seen the list is no longer empty, so this fails for an
      // unnamed one behind it: the unnamed controls must all stand at the front.
      EXPECT_TRUE(named.empty()) << "unnamed control after named ones: " << entry.control_id;
      // A control without a section has no other name either, so it has neither a key in the file
      // nor a label.
      EXPECT_TRUE(entry.config_name.empty() && entry.display_name.empty());
      ++unnamed;
    } else {
      named.emplace_back(entry.section, entry.display_name);
    }
  }
  // Movement, weapons, tools, chat, the interface; in each, the order a player looks for them in.
  const std::vector<std::pair<std::string, std::string>> menu_order = {
      {"Movement", "Forward"},       {"Movement", "Backward"},     {"Movement", "Left"},
      {"Movement", "Right"},         {"Movement", "Jump"},         {"Movement", "Crouch"},
      {"Movement", "Sneak"},         {"Movement", "Sprint"},       {"Weapons", "Reload"},
      {"Weapons", "Gun select"},     {"Tools", "Select spade"},    {"Tools", "Select block"},
      {"Tools", "Select gun"},       {"Tools", "Select grenade"},  {"Tools", "Last tool"},
      {"Tools", "Color up"},         {"Tools", "Color down"},      {"Tools", "Color left"},
      {"Tools", "Color right"},      {"Tools", "Pick color"},      {"Chat", "Chat"},
      {"Chat", "Team chat"},         {"Chat", "Command"},          {"Interface", "Score"},
      {"Interface", "Map"},          {"Interface", "Network stats"}, {"Interface", "Team select"},
      {"Interface", "Choice 1 (team, weapon)"}, {"Interface", "Choice 2 (team, weapon)"},
      {"Interface", "Choice 3 (spectate, weapon)"}, {"Interface", "Hide HUD"}, {"Interface", "Fullscreen"},
      {"Interface", "Screenshot"},   {"Interface", "Save map"},    {"Interface", "Volume up"},
      {"Interface", "Volume down"},  {"Interface", "Reconnect"},   {"Interface", "Quit"},
  };
  EXPECT_EQ(named, menu_order);
  // 38 named and 11 unnamed controls; the sum catches an added or lost unnamed one, which the
  // comparison above cannot see.
  EXPECT_EQ(unnamed + named.size(), 49u);
}

TEST_F(Controls, ARebindingIsAskedAboutOnlyWhenAnotherControlActsOnTheKeyWhereItActs) {
  struct Case {
    const char* binding;
    int key;
    // Config names in the order controls_conflicts returns them; empty means that the key can be
    // taken without asking.
    std::vector<std::string> conflicts;
  };
  // A conflict needs the same key and a common place where both controls act. The tool and choice
  // keys share 1 to 3 by default because they act in different places, whereas change_team acts in
  // both and therefore meets two controls on key 1.
  const Case cases[] = {
      {"move_forward", GLFW_KEY_X, {}},                       // a free key
      {"move_forward", GLFW_KEY_W, {}},                       // its own key
      {"move_forward", GLFW_KEY_S, {"move_backward"}},
      {"reload", GLFW_KEY_1, {"tool_spade"}},                 // the choice key on 1 acts elsewhere
      {"choice_1", GLFW_KEY_4, {}},                           // the grenade's key, only in game
      {"choice_1", GLFW_KEY_2, {"choice_2"}},
      {"choice_1", GLFW_KEY_COMMA, {"change_team"}},          // the team key acts on the screens too
      {"change_team", GLFW_KEY_1, {"tool_spade", "choice_1"}},
      {"chat_team", GLFW_KEY_N, {}},                          // N answers no, unnamed: not shown
      {"sneak", GLFW_KEY_T, {"chat_global"}},
      {"quit_game", GLFW_KEY_3, {"tool_gun", "choice_3"}},
  };
  // The loop only asks and rebinds nothing, so each case is judged against the default bindings.
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const control* other : controls_conflicts(*controls_by_config_name(c.binding), c.key)) found.push_back(other->config_name);
    EXPECT_EQ(found, c.conflicts) << c.binding << " to " << c.key;
  }
  // Swapping gives the others the key the rebound control had.
  control& forward = *controls_by_config_name("move_forward");
  // move_forward had W and takes S, so move_backward, which had S, gets W and neither is left
  // without a key.
  controls_swap(forward, GLFW_KEY_S);
  EXPECT_EQ(forward.key, GLFW_KEY_S);
  EXPECT_EQ(controls_by_config_name("move_backward")->key, GLFW_KEY_W);
  // Two controls are displaced at once: tool_spade and choice_1 both receive the comma that
  // change_team gave up, and go on sharing one key.
  controls_swap(*controls_by_config_name("change_team"), GLFW_KEY_1);
  EXPECT_EQ(controls_by_config_name("change_team")->key, GLFW_KEY_1);
  EXPECT_EQ(controls_by_config_name("tool_spade")->key, GLFW_KEY_COMMA);
  EXPECT_EQ(controls_by_config_name("choice_1")->key, GLFW_KEY_COMMA);
}

TEST_F(Controls, EveryControlStartsAtItsDefaultKey) {
  for (const control& entry : control_table) EXPECT_EQ(entry.key, entry.default_key) << entry.control_id;
  // These three flip on each press; a control with toggle 0, such as jump, is on only while its
  // key is down.
  EXPECT_EQ(controls_by_config_name("view_map")->toggle, 1);
  EXPECT_EQ(controls_by_config_name("hide_hud")->toggle, 1);
  EXPECT_EQ(controls_by_config_name("network_stats")->toggle, 1);
  EXPECT_EQ(controls_by_config_name("jump")->toggle, 0);
}

// A key and the ids of the controls bound to it, empty when there are none.
struct find_case {
  int key;
  std::vector<int> ids;
};

void PrintTo(const find_case& c, std::ostream* out) { *out << "key " << c.key; }

class ControlsFind : public ConfigTest, public ::testing::WithParamInterface<find_case> {};

// The order is that of the table and not of the ids: V gives 35 before 5, because 35 is unnamed.
// Id 15 is found under both Y and Z, so one id can have more than one key. GLFW_KEY_UNKNOWN and 0
// must find nothing.
TEST_P(ControlsFind, GivesEveryBoundControlInTableOrder) {
  EXPECT_EQ(controls_find(GetParam().key), GetParam().ids) << "key " << GetParam().key;
}

// Unnamed controls sort before the named ones, so they come first; then the menu order.
INSTANTIATE_TEST_SUITE_P(
    Keys, ControlsFind,
    ::testing::Values(find_case{GLFW_KEY_V, {35, 5}}, find_case{GLFW_KEY_1, {18, 44}},
                      find_case{GLFW_KEY_2, {19, 45}}, find_case{GLFW_KEY_3, {20, 46}},
                      find_case{GLFW_KEY_LEFT_SHIFT, {42, 7}}, find_case{GLFW_KEY_Y, {15, 47}},
                      find_case{GLFW_KEY_Z, {15}}, find_case{GLFW_KEY_N, {16}}, find_case{GLFW_KEY_W, {1}},
                      find_case{GLFW_KEY_ENTER, {30}}, find_case{GLFW_KEY_ESCAPE, {14}},
                      find_case{GLFW_KEY_KP_ADD, {33}}, find_case{GLFW_KEY_F12, {41}},
                      find_case{GLFW_KEY_X, {}}, find_case{GLFW_KEY_UNKNOWN, {}}, find_case{0, {}}));

TEST_F(Controls, FileBindingsOverrideDefaults) {
  // Bindings follow C's number prefixes: 87 is decimal, 0x43 is 67, 0106 is octal for 70, and 0X4e
  // is 78.
  load("[controls]\njump = 87\nsneak = 0x43\nreload = 0106\nview_map = 0X4e\n");
  // Loading does not resolve conflicts: move_forward (1) keeps W and jump (8) joins it.
  EXPECT_EQ(controls_find(GLFW_KEY_W), (std::vector<int>{1, 8}));
  EXPECT_EQ(controls_by_config_name("sneak")->key, 0x43);
  EXPECT_EQ(controls_by_config_name("reload")->key, 0106);
  EXPECT_EQ(controls_by_config_name("view_map")->key, 0x4E);
  // Only `key` follows the file; default_key stays, and Space itself is left with no control.
  EXPECT_EQ(controls_by_config_name("jump")->default_key, GLFW_KEY_SPACE);
  EXPECT_EQ(controls_find(GLFW_KEY_SPACE), std::vector<int>{});
}

TEST_F(Controls, HexadecimalJumpBindsSpace) {
  // 0x20 is 2 * 16 = 32, the code of Space.
  load("[controls]\njump = 0x20\n");
  EXPECT_EQ(controls_by_config_name("jump")->key, 32);
  // Saved back as the decimal key code in the same entry.
  EXPECT_PREFIX(save(), ini_section("controls") + ini_line("jump", "32"));
}

TEST_F(Controls, BindingsOnlyComeFromTheControlsSection) {
  // Neither line counts: jump stands in the wrong section, and [Controls] differs from [controls]
  // in its capital.
  load("[client]\njump = 87\n[Controls]\nsneak = 87\n");
  EXPECT_EQ(controls_by_config_name("jump")->key, GLFW_KEY_SPACE);
  EXPECT_EQ(controls_by_config_name("sneak")->key, GLFW_KEY_V);
}

TEST_F(Controls, EntryForAnUnknownNameIsKeptButBindsNothing) {
  // The line "= 5" has an empty key, and unnamed controls have an empty config name; the two must
  // not be matched, or 5 would be bound to one of them.
  load("[controls]\nui_shift = 87\nnot_a_control = 12\n= 5\n");
  for (const control& entry : control_table) EXPECT_EQ(entry.key, entry.default_key) << entry.control_id;
  std::string text = save();
  EXPECT_PREFIX(text, ini_section("controls") + ini_line("ui_shift", "87") + ini_line("not_a_control", "12") +
                          ini_line("", "5"));
}

TEST_F(Controls, ReboundKeysAreSavedAndReadBack) {
  load(default_config_text());
  controls_by_config_name("move_forward")->key = GLFW_KEY_UP;
  controls_by_config_name("tool_spade")->key = GLFW_KEY_KP_1;
  save();
  // Puts the default keys back, so the rebound ones can only come from the file.
  controls_create();
  config_load(path_);
  EXPECT_EQ(controls_by_config_name("move_forward")->key, GLFW_KEY_UP);
  EXPECT_EQ(controls_by_config_name("tool_spade")->key, GLFW_KEY_KP_1);
  // cube_color_up (9) has the same arrow key by default and keeps it beside move_forward.
  EXPECT_EQ(controls_find(GLFW_KEY_UP), (std::vector<int>{1, 9}));  // table order: movement, then tools
}

// One step of a key sequence and the state of the watched id after it.
struct state_step {
  int id;
  int action;
  bool chat_open;
  // The id whose state is checked. It differs from `id` only for ids outside the range, so that
  // key_state is not indexed with them.
  int watched;
  int expected;
};

// The steps build on one another: each starts from the state the previous one left, and the first
// from the cleared key_state.
struct state_case {
  const char* name;
  std::vector<state_step> steps;
};

void PrintTo(const state_case& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class ControlState : public ConfigTest, public ::testing::WithParamInterface<state_case> {};

TEST_P(ControlState, FollowsThePressReleaseRules) {
  int index = 0;
  for (const state_step& step : GetParam().steps) {
    controls_update_state(step.id, step.action, step.chat_open);
    EXPECT_EQ(key_state[step.watched], step.expected) << GetParam().name << ", step " << index;
    ++index;
  }
}

constexpr int press = CONTROL_PRESS;
constexpr int release = CONTROL_RELEASE;
constexpr int repeat = CONTROL_REPEAT;

// A held control is 1 from press to release, and a repeat changes nothing, not even after the
// release. A toggle flips on press alone, and with chat open its presses are ignored, while held
// controls still follow their key. For id 15 a second press leaves 1 and a single release gives 0,
// so presses are not counted. Ids without a control stay 0, ids out of range leave control 1
// untouched, and unknown actions change nothing.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ControlState,
    ::testing::Values(
        state_case{"held control", {{1, press, false, 1, 1}, {1, repeat, false, 1, 1}, {1, release, false, 1, 0},
                                    {1, repeat, false, 1, 0}, {1, release, false, 1, 0}}},
        state_case{"map toggle", {{32, press, false, 32, 1}, {32, release, false, 32, 1}, {32, repeat, false, 32, 1},
                                  {32, press, false, 32, 0}, {32, release, false, 32, 0}}},
        state_case{"toggle with chat open", {{39, press, true, 39, 0}, {39, press, false, 39, 1},
                                             {39, press, true, 39, 1}, {39, press, false, 39, 0}}},
        state_case{"held with chat open", {{1, press, true, 1, 1}, {1, release, true, 1, 0}}},
        state_case{"Y then Z", {{15, press, false, 15, 1}, {15, press, false, 15, 1}, {15, release, false, 15, 0}}},
        state_case{"ids without control", {{0, press, false, 0, 0}, {48, press, false, 48, 0},
                                           {63, press, false, 63, 0}, {64, press, false, 1, 0},
                                           {-1, press, false, 1, 0}, {1000, release, false, 1, 0}}},
        state_case{"unknown action", {{1, press, false, 1, 1}, {1, -1, false, 1, 1}, {1, 7, false, 1, 1}}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "held control"
      // becomes held_control. Two cases must not end up with the same name.
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(Controls, ClearingTogglesKeepsHeldControls) {
  // 32 and 41 are toggles and 1 is a held control. The held one must survive, since its key is
  // still down and its release has yet to come.
  controls_update_state(32, press, false);
  controls_update_state(41, press, false);
  controls_update_state(1, press, false);
  controls_clear_toggles();
  EXPECT_EQ(key_state[control_id::view_map], 0);
  EXPECT_EQ(key_state[control_id::network_stats], 0);
  EXPECT_EQ(key_state[control_id::move_forward], 1);
}

TEST_F(Controls, RebuildingRestoresTheDefaults) {
  controls_by_config_name("jump")->key = GLFW_KEY_W;
  controls_create();
  // The braces make a list holding the id 1, not a list of one zero; jump must have left W again.
  EXPECT_EQ(controls_find(GLFW_KEY_W), std::vector<int>{1});
  // Unnamed controls have an empty config name, yet looking up the empty name must give none of
  // them.
  EXPECT_EQ(controls_by_config_name(""), nullptr);
}

}  // namespace
