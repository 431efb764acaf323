#include "game/gamestate.h"

#include "base/colour.h"
#include "base/lifecycle.h"
#include "base/log.h"
#include "base/text_codec.h"
#include "game/camera.h"
#include "game/game_clock.h"
#include "game/handlers.h"
#include "game/player.h"
#include "game/sends.h"
#include "game/session.h"
#include "map/map_world.h"
#include "net/map_download.h"
#include "net/network.h"
#include "sound/sound.h"

namespace {

// A line of 255 protocol bytes decodes to at most three times as many bytes of UTF-8.
constexpr size_t text_max = 3 * 255;
// The player id servers send their own chat lines under (announcements, kicks, notices).
constexpr uint8_t chat_server_id = 35;

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

glm::vec3 color_unit(WireColor c) { return glm::vec3(c.r, c.g, c.b) / 255.0f; }

// "name (team): " for a sender on the server, ": " for anyone else.
std::string chat_prefix(uint8_t id) {
  const player& sender = session_map.players[id];
  if (!sender.present) return ": ";
  std::string who = player_name(sender);
  if (sender.team == 0 || sender.team == 1) {
    who += " (" + session_map.teams[size_t(sender.team)].name + ")";
  } else if (sender.team == TEAM_SPECTATOR) {
    who += " (Spectator)";
  }
  return who + ": ";
}

// Team chat takes the sender's team colour (the local player's for an unknown sender); the rest is white.
uint32_t chat_color(const PacketChat& p) {
  if (p.type == 0) return color_white;
  const player& sender = session_map.players[p.player].present ? session_map.players[p.player] : player_local();
  if (sender.team != 0 && sender.team != 1) return 0;
  return colour_pack(session_map.teams[size_t(sender.team)].color);
}

// Neither a place nor zeros (a place not set yet): left-over bytes.
bool place_stale(WireVec p) { return !gamestate_place_known(p) && !(p == WireVec{}); }

// A capture-the-intel state with stale bytes for an intel on the ground or a base shows them once
// an object move places them; one warning says so.
void warn_stale_places(const CtfState& c) {
  bool stale = false;
  for (int t = 0; t < 2; t++) {
    if (!(c.intel_flags >> t & 1) && place_stale(c.intel[size_t(t)].pos)) stale = true;
    if (place_stale(c.base[size_t(t)])) stale = true;
  }
  if (stale) log_warn_limited("State data leaves an intel or base at no place on the map: hidden until moved");
}

// The server's own announcements arrive as chat from an id no player holds, with a leading space.
bool server_line(const PacketChat& p) { return p.player == chat_server_id && !session_map.players[p.player].present; }

std::string without_leading_space(const std::string& s) { return !s.empty() && s[0] == ' ' ? s.substr(1) : s; }

}  // namespace

bool gamestate_place_known(WireVec p) {
  constexpr float side = float(map_side), depth = float(map_global_depth);
  const bool inside = p.x >= 0.0f && p.x < side && p.y >= 0.0f && p.y < side && p.z >= 0.0f && p.z < depth;
  return inside && !(p.x == 0.0f && p.y == 0.0f && p.z == 0.0f);
}

bool gamestate_intel_on_ground(int team) {
  if (team != 0 && team != 1) return false;
  return !(session_map.intel.intel_flags >> team & 1) && gamestate_place_known(session_map.intel.intel[size_t(team)].pos);
}


void notice_show(const std::string& text, uint32_t color, float duration) {
  session_connection.notice.text = text_codec_cut(text, text_max);
  session_connection.notice.color = color;
  session_connection.notice.duration = duration;
  session_connection.notice.start = game_clock_now();
}

void chat_add_line(text_lines& lines, const std::string& text, uint32_t color) {
  for (size_t i = lines.size() - 1; i > 0; i--) lines[i] = std::move(lines[i - 1]);
  lines[0] = {std::string(text_codec_cut(text, text_max)), color, game_clock_now()};
  if (&lines == &session_connection.chat) log_info_limited("%s", lines[0].text.c_str());
}

void read_PacketStateData_game(const PacketStateData& p) {
  for (int t = 0; t < 2; t++) session_map.teams[t] = {text_codec_decode(cut(p.team_name[t], 10)), wire_color_rgb(p.team_color[t])};
  session_map.mode = p.mode;
  if (p.mode == GAME_MODE_CTF) {
    session_map.intel = p.ctf;
    warn_stale_places(p.ctf);
  } else if (p.mode == GAME_MODE_TC) {
    session_map.territory = p.tc;
  } else {
    log_error_limited("Unknown gamemode!");
  }
  sound_play_local(sounds.intro);
  session_map.fog = color_unit(p.fog);
  session_map.local_player_id = p.player;
  local_stats_refill();
  player& me = player_local();
  const weapon_rules* w = weapon_get(me.weapon);
  session_map.local_stats.ammo_clip = uint8_t(w ? w->clip : 0);
  session_map.local_stats.ammo_reserve = uint8_t(w ? w->reserve : 0);
  me.block_color = {111, 111, 111};
  session_map.camera.mode = camera_view::overview;
  session_connection.notice.duration = 0;
}

void gamestate_read_state_data(const PacketStateData& p) {
  read_PacketStateData_game(p);
  read_PacketStateData(p);
  lifecycle_state_ready();
}

void read_PacketChat(const PacketChat& p) {
  const std::string text = text_codec_decode(p.text);
  switch (p.type) {
    case 2:
      if (p.player == 255) {
        network_set_kick_reason(p.text);
        return;
      }
      chat_add_line(session_connection.chat, text, color_info);
      return;
    case 3:
      notice_show(text, color_info, 5);
      return;
    case 4:
      notice_show(text, color_white, 5);
      return;
    case 5:
      sound_play_local(sounds.beep1);
      notice_show(text, color_yellow, 5);
      return;
    case 6:
      sound_play_local(sounds.beep2);
      notice_show(text, color_red, 5);
      return;
    case 0:
    case 1:
      if (server_line(p)) {
        chat_add_line(session_connection.chat, without_leading_space(text), color_info);
        return;
      }
      chat_add_line(session_connection.chat, chat_prefix(p.player) + text, chat_color(p));
      return;
    default:
      chat_add_line(session_connection.chat, text, color_white);
      return;
  }
}

void read_PacketFogColor(const PacketFogColor& p) { session_map.fog = color_unit(p.color); }

void gamestate_on_no_response() { notice_show("No response", color_red, 3); }

void gamestate_init() {
  game_handlers_init();
  // The connection's own state-data handler (the map part) runs inside the game's, after the game part.
  network_register_handler<PacketStateData, gamestate_read_state_data>();
  network_hooks.periodic_sends = sends_periodic;
  network_hooks.no_response = gamestate_on_no_response;
}
