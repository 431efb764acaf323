// The input slots of the in-game HUD: keys, mouse buttons, the wheel and mouse look.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdint>

#include "base/colour.h"
#include "base/log.h"
#include "config/config.h"
#include "config/controls.h"
#include "game/block_damage.h"
#include "game/block_edit.h"
#include "game/camera.h"
#include "game/command.h"
#include "game/game_clock.h"
#include "game/gamestate.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/session.h"
#include "game/weapons.h"
#include "hud/chat.h"
#include "hud/hud.h"
#include "hud/ingame.h"
#include "hud/menu.h"
#include "hud/ingame_parts.h"
#include "net/map_download.h"
#include "map/map.h"
#include "map/map_world.h"
#include "net/network.h"
#include "render/texture.h"
#include "sound/sound.h"

namespace {

// The team screen's choices: the two teams, then spectating.
constexpr int team_choices = 3;

// Position of the last motion or anchor, from which the next motion's change is measured. Until
// cursor_known is set there is none, and a motion only records itself; measured from (0, 0) it
// would swing the view.
double cursor_previous[2] = {0, 0};
bool cursor_known = false;

bool is(int id, control_id c) { return id == static_cast<int>(c); }
bool local_valid() { return session_map.local_player_id >= 0 && session_map.local_player_id < player_count; }

// Decides which tools the wheel may stop at. The weapon counts clip and reserve together, so an
// empty clip with 10 rounds in reserve still qualifies; the spade falls to the default and is
// always available.
bool has_tool(int tool) {
  switch (tool) {
    case TOOL_BLOCK: return session_map.local_stats.blocks > 0;
    case TOOL_WEAPON: return session_map.local_stats.ammo_clip + session_map.local_stats.ammo_reserve > 0;
    case TOOL_GRENADE: return session_map.local_stats.grenades > 0;
    default: return true;
  }
}

void set_block_colour(std::uint32_t rgb) {
  block_colour_set_local(colour_unpack(rgb));
}

// Reached only without a connection and with a valid local player, as ingame_keyboard checks
// before the call. The hud_f keys become camera modes by their distance from hud_f1, so this
// relies on the order of both enums: two keys after hud_f1 gives the view with value 2.
void offline_keys(int id) {
  player& me = player_local();
  if (is(id, control_id::sneak)) {
    log_debug("%f,%f,%f,%f,%f", session_map.camera.position.x, session_map.camera.position.y, session_map.camera.position.z, session_map.camera.yaw, session_map.camera.pitch);
    me.position = {256.0f, 63.0f, 256.0f};
  } else if (is(id, control_id::crouch)) {
    me.alive = me.alive ? 0 : 1;
  } else if (id >= static_cast<int>(control_id::hud_f1) && id <= static_cast<int>(control_id::hud_f4)) {
    session_map.camera.mode = static_cast<camera_view>(id - static_cast<int>(control_id::hud_f1));
  }
}

void toggle_quit_prompt() {
  hud_connection.quit_prompt = !hud_connection.quit_prompt;
  ingame_capture_cursor(!hud_connection.quit_prompt);
}

// The keypad's volume keys change the setting for good: config.ini is written at once.
void change_volume(int step) {
  settings.volume = std::clamp(settings.volume + step, 0, 10);
  if (sound_enabled) sound_set_volume(settings.volume);
  chat_add_line(session_connection.chat, "Volume: " + std::to_string(settings.volume), color_red);
  config_save(menu_config_path);
}

// The key that answered the exit question last: the team chat, on the same key (Y) by default,
// does not open on that release too. Forgotten at the next key press.
int ingame_answer_key = 0;

// Takes 0, 1, or 255 for spectating. In a game the change is sent at once; before joining, a team
// is only remembered in chosen_team, because the join also needs a weapon, and pick_weapon sends
// both together.
void pick_team(int team) {
  if (network_session.in_game) {
    sends_change_team(team == 255 ? TEAM_SPECTATOR : std::int8_t(team));
    // A player on a team chooses the weapon for it next, as on joining.
    hud_connection.selection_screen = team == 255 ? selection_view::none : selection_view::weapon;
    return;
  }
  hud_connection.chosen_team = std::uint8_t(team);
  if (team == 255) {
    if (network_session.connected) sends_join(TEAM_SPECTATOR, WEAPON_RIFLE);
    hud_connection.selection_screen = selection_view::none;
  } else {
    hud_connection.selection_screen = selection_view::weapon;
  }
}

// Ends both paths begun in pick_team: in a game only the weapon is sent, while a connected player
// who has not joined yet sends the join with the remembered team. Without a connection the screen
// just closes.
void pick_weapon(int weapon) {
  if (network_session.in_game) {
    sends_change_weapon(std::uint8_t(weapon));
  } else if (network_session.connected) {
    sends_join(hud_connection.chosen_team == 255 ? TEAM_SPECTATOR : std::int8_t(hud_connection.chosen_team), std::uint8_t(weapon));
  }
  hud_connection.selection_screen = selection_view::none;
}

// Steps 7 of the key rules: the selection screens; true when the key was theirs.
bool selection_keys(int id) {
  const int number = id - static_cast<int>(control_id::hud_1);
  if (hud_connection.selection_screen == selection_view::team && number >= 0 && number < team_choices) {
    pick_team(number == 2 ? 255 : number);
    return true;
  }
  if (hud_connection.selection_screen == selection_view::weapon && weapon_valid(number)) {
    pick_weapon(number);
    return true;
  }
  const bool closing = (hud_connection.selection_screen == selection_view::team && is(id, control_id::change_team)) ||
                       (hud_connection.selection_screen == selection_view::weapon && is(id, control_id::change_weapon)) ||
                       (hud_connection.selection_screen != selection_view::none && is(id, control_id::quit_game));
  if (closing) {
    // Before joining, the choice cannot be dismissed, as it is what leads to the join: the quit
    // key toggles the exit question instead, and the other closing keys are swallowed.
    if (network_session.connected && !network_session.in_game) {
      if (is(id, control_id::quit_game)) toggle_quit_prompt();
    } else {
      hud_connection.selection_screen = selection_view::none;
    }
    return true;
  }
  if (hud_connection.selection_screen == selection_view::none && is(id, control_id::change_team)) {
    hud_connection.selection_screen = selection_view::team;
    return true;
  }
  if (hud_connection.selection_screen == selection_view::none && is(id, control_id::change_weapon)) {
    hud_connection.selection_screen = selection_view::weapon;
    return true;
  }
  return false;
}

void select_tool(int tool) {
  player& me = player_local();
  // Choosing the tool already held stops here; otherwise previous_tool would become that same tool
  // and the last_tool key would have nothing to go back to.
  if (me.tool == tool) return;
  session_map.local_stats.previous_tool = me.tool;
  me.tool = std::uint8_t(tool);
  sound_play_local(sounds.switch_);
  weapon_tool_switched(game_clock_now());
}

// Steps through the 8 by 8 palette with wrap-around: adding 7 modulo 8 is a step back, so left
// from shade 0 gives 7 and from 3 gives 2. A colour outside the palette, as a sampled one may be,
// has no neighbours; the key then sets a grey and moves nothing.
void colour_key(int id) {
  player& me = player_local();
  const std::uint32_t c = colour_pack(me.block_color);
  int shade, hue;
  if (!ingame_palette_find(c, &shade, &hue)) {
    set_block_colour(111 | 111 << 8 | 111 << 16);
    return;
  }
  if (is(id, control_id::cube_color_left)) shade = (shade + 7) % 8;
  if (is(id, control_id::cube_color_right)) shade = (shade + 1) % 8;
  if (is(id, control_id::cube_color_up)) hue = (hue + 7) % 8;
  if (is(id, control_id::cube_color_down)) hue = (hue + 1) % 8;
  set_block_colour(palette_colour(shade, hue));
}

void first_person_keys(int id) {
  if (id >= static_cast<int>(control_id::tool_spade) && id <= static_cast<int>(control_id::tool_grenade)) {
    select_tool(id - static_cast<int>(control_id::tool_spade));
  } else if (is(id, control_id::reload)) {
    weapon_reload();
  } else if (player_local().tool == TOOL_BLOCK && id >= static_cast<int>(control_id::cube_color_up) &&
             id <= static_cast<int>(control_id::cube_color_right)) {
    colour_key(id);
  }
}

// Takes the block colour from what the view ray meets within 128 units: a block, a player's own
// block colour, or the fog when it meets neither.
void sample_colour() {
  player& me = player_local();
  const float now = game_clock_now();
  me.last_sprint_time = now;
  me.weapon_ready_time = now;
  me.weapon_lowered = 1;
  const hit_result hit = hit_scan(session_map.camera.position, camera_direction(), 128.0f, session_map.local_player_id);
  std::uint32_t rgb;
  if (hit.kind == HIT_BLOCK) {
    const std::uint32_t word = map_colour_to_rgb(map_world_colour(hit.cell.x, hit.cell.y, hit.cell.z));
    const block_damage_entry* d = session_effects.block_damage.get(block_damage_key(hit.cell.x, hit.cell.y, hit.cell.z));
    // Darkens the block's colour by its damage: 0 gives a factor of 1, 50 gives 0.625 and 100
    // gives 0.25. A channel of 200 at damage 50 is thus sampled as 125.
    const float f = float(100 - (d ? d->damage : 0)) / 100.0f * 0.75f + 0.25f;
    const auto channel = [&](int shift) { return std::uint32_t(float((word >> shift) & 255) * f) & 255; };
    rgb = channel(0) | channel(8) << 8 | channel(16) << 16;
  } else if (hit.kind == HIT_PLAYER && hit.player >= 0 && hit.player < player_count) {
    rgb = colour_pack(session_map.players[size_t(hit.player)].block_color);
  } else {
    const auto channel = [](float v) { return std::uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    rgb = channel(session_map.fog.r) | channel(session_map.fog.g) << 8 | channel(session_map.fog.b) << 16;
  }
  set_block_colour(rgb);
}

// Moves the camera's follow target by `step` (±1) to the next acceptable player (at most 512 tries).
void follow_step(int step) {
  // Without a valid local player the viewer counts as a spectator and may follow anyone on a team;
  // a player on a team may follow only that team. Dead players are accepted here, unlike in
  // follow_nearest.
  const bool spectating = !local_valid() || player_local().team == TEAM_SPECTATOR;
  const int own = local_valid() ? player_local().team : TEAM_SPECTATOR;
  int id = session_map.camera.follow_target & 255;
  for (int tries = 0; tries < 512; tries++) {
    // Adding 256 keeps the sum from going negative: stepping back from 0 gives 255. The 512 tries
    // go round the 256 ids twice, so the search can come back to the current target, and when
    // nobody fits the target stays.
    id = (id + step + 256) & 255;
    const player& p = session_map.players[size_t(id)];
    if (p.present && (spectating ? p.team != TEAM_SPECTATOR : p.team == own)) {
      session_map.camera.follow_target = id;
      session_map.camera.follow_distance = 0;
      return;
    }
  }
}

// Follows the closest living player the viewer may follow, leaving out the current target so that
// a repeated click moves on. Squared distances are enough for comparing, and with no candidate the
// target stays.
void follow_nearest() {
  const bool spectating = !local_valid() || player_local().team == TEAM_SPECTATOR;
  const int own = local_valid() ? player_local().team : TEAM_SPECTATOR;
  int best = -1;
  float best_distance = 0;
  for (int id = 0; id < player_count; id++) {
    const player& p = session_map.players[size_t(id)];
    if (!p.present || !p.alive || id == session_map.camera.follow_target) continue;
    if (spectating ? p.team == TEAM_SPECTATOR : p.team != own) continue;
    const glm::vec3 d = p.position - session_map.camera.position;
    const float distance = glm::dot(d, d);
    if (best < 0 || distance < best_distance) {
      best = id;
      best_distance = distance;
    }
  }
  if (best >= 0) {
    session_map.camera.follow_target = best;
    session_map.camera.follow_distance = 0;
  }
}

}  // namespace

int ingame_scroll_tool(int held, double offset) {
  // Forward takes the first usable tool after the held one and falls back to the spade when none
  // is left: without blocks or ammunition, the spade is followed directly by a remaining grenade.
  if (offset < 0) {
    for (int t = held + 1; t <= TOOL_GRENADE; t++)
      if (has_tool(t)) return t;
    return TOOL_SPADE;
  }
  switch (held) {
    case TOOL_SPADE: return has_tool(TOOL_GRENADE) ? TOOL_GRENADE : TOOL_WEAPON;
    case TOOL_WEAPON: return has_tool(TOOL_BLOCK) ? TOOL_BLOCK : TOOL_SPADE;
    case TOOL_GRENADE: return has_tool(TOOL_WEAPON) ? TOOL_WEAPON : TOOL_BLOCK;
    default: return TOOL_SPADE;
  }
}

// Passes a key event through gates in order: the open chat line takes everything, then only action
// 0 goes on to loading, the exit question, chat and volume, and last the controls that need a
// local player. A gate that returns keeps the key from those after it, so moving one changes which
// control wins.
void ingame_keyboard(int id, int action, int ctrl, int key) {
  if (action == GLFW_PRESS) ingame_answer_key = 0;
  if (hud_connection.chat_mode != chat_view::closed) {
    chat_keyboard(id, action, ctrl);
    command_local.chat_open = hud_connection.chat_mode != chat_view::closed;
    return;
  }
  // Keys act on release; a gamepad sends 0 for a press, the value of GLFW_RELEASE, so its buttons
  // act when pressed.
  if (action != GLFW_RELEASE) return;
  if (map_download.loading && is(id, control_id::quit_game)) {
    ingame_cancel_loading();
    return;
  }
  if (!network_session.connected && local_valid()) offline_keys(id);
  if (hud_connection.quit_prompt) {
    if (is(id, control_id::answer_yes)) {
      hud_connection.quit_prompt = 0;
      ingame_answer_key = key;
      // The end of a connection goes back to the server browser itself; a replay or a game
      // without a server has none to end.
      if (network_disconnect() == network_leave::not_connected) hud_change(&hud_serverlist);
      return;
    }
    if (is(id, control_id::answer_no)) {
      hud_connection.quit_prompt = 0;
      ingame_answer_key = key;
      ingame_capture_cursor(true);
      return;
    }
  }
  // With a selection screen open the quit key is left to selection_keys below, which closes the
  // screen or toggles the question itself.
  if (is(id, control_id::quit_game) && hud_connection.selection_screen == selection_view::none) toggle_quit_prompt();
  if (is(id, control_id::chat_global)) chat_open(chat_view::global, "");
  if (is(id, control_id::chat_command)) chat_open(chat_view::global, "/");
  if (is(id, control_id::chat_team) && !hud_connection.quit_prompt && key != ingame_answer_key) chat_open(chat_view::team, "");
  command_local.chat_open = hud_connection.chat_mode != chat_view::closed;
  if (is(id, control_id::volume_up)) change_volume(1);
  if (is(id, control_id::volume_down)) change_volume(-1);
  if (!local_valid()) return;
  if (is(id, control_id::last_tool)) {
    player& me = player_local();
    // A swap rather than a copy, so using the key twice returns to the first tool.
    std::swap(me.tool, session_map.local_stats.previous_tool);
    weapon_tool_switched(game_clock_now());
  }
  if (selection_keys(id)) return;
  if (session_map.camera.mode == camera_view::first_person && hud_connection.selection_screen == selection_view::none) first_person_keys(id);
  if (is(id, control_id::cube_color_sample) && player_local().tool == TOOL_BLOCK) sample_colour();
  if (is(id, control_id::sneak) && (session_map.camera.mode == camera_view::free || session_map.camera.mode == camera_view::follow)) session_map.camera.follow_enabled = !session_map.camera.follow_enabled;
}

void ingame_mouse_click(double x, double y, int button, int released, int) {
  if (button < 0 || button > 2) return;
  // Recorded before the returns below, so a release while loading or choosing is not missed, which
  // would leave the button held in the command.
  hud_map.button_held[button] = !released;
  command_local.primary_held = hud_map.button_held[0];
  command_local.secondary_held = hud_map.button_held[2];
  if (map_download.loading) {
    const ingame_layout l{float(settings.yres) / 600.0f, float(settings.xres) / 800.0f, float(settings.xres),
                          float(settings.yres)};
    if (button == 0 && released && ingame_loading_cancel_button(l).contains(float(x), l.h - float(y)))
      ingame_cancel_loading();
    return;
  }
  if (!local_valid()) return;
  player& me = player_local();
  const float now = game_clock_now();
  if (session_map.camera.mode == camera_view::first_person && button != 1) {
    if (hud_connection.selection_screen != selection_view::none) return;  // the screen is being chosen from: no tool is used
    if (button == 0) {
      if (released) {
        weapon_primary_release();
      } else {
        weapon_primary_press();
        me.primary_press_time = now;
      }
    } else {
      if (released) {
        weapon_secondary_release();
      } else {
        weapon_secondary_press();
        me.secondary_press_time = now;
      }
    }
    return;
  }
  if (released) return;
  if ((session_map.camera.mode == camera_view::free || session_map.camera.mode == camera_view::follow) && button != 1) {
    // Following must be on in free view, or ingame_viewed_player would not report the target
    // chosen here.
    if (session_map.camera.mode == camera_view::free) session_map.camera.follow_enabled = 1;
    follow_step(button == 0 ? -1 : 1);
  } else if (session_map.camera.mode == camera_view::follow && button == 1) {
    follow_nearest();
  }
}

void ingame_mouse_anchor(double x, double y) {
  cursor_previous[0] = x;
  cursor_previous[1] = y;
  cursor_known = true;
}

void ingame_mouse_motion(double x, double y) {
  const double dx = x - cursor_previous[0], dy = y - cursor_previous[1];
  cursor_previous[0] = x;
  cursor_previous[1] = y;
  const bool known = cursor_known;
  cursor_known = true;
  // The position was stored above even while the exit question is up, so the view does not jump by
  // the whole movement once it closes.
  if (hud_connection.quit_prompt || !known) return;
  camera_mouse_look(float(dx), float(dy));
}

void ingame_scroll(double offset) {
  if (session_map.camera.mode != camera_view::first_person || offset == 0 || !local_valid()) return;
  player& me = player_local();
  const int held = me.tool;
  // While weapon_lowered is set, the tool remembered earlier is kept, so the last_tool key goes
  // back to that one and not to the tool being scrolled away from.
  if (!me.weapon_lowered) session_map.local_stats.previous_tool = std::uint8_t(held);
  me.tool = std::uint8_t(ingame_scroll_tool(held, offset));
  if (sound_enabled) sound_play_local(sounds.switch_);
  weapon_tool_switched(game_clock_now());
}
