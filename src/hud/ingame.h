// The in-game HUD: its state, its init, and the order its 2D and 3D passes draw their parts in (the parts themselves: ingame_parts.h; the input: ingame_input.cpp).
#pragma once

#include <cstdint>

struct GLFWwindow;

struct ui_kit;

// The selection screen shown over the game (a new map's state opens the team screen; see hud_connection).
enum class selection_view { none, team, weapon };
// Set while a recorded game is watched: no selection screen opens, there is nothing to join.
extern bool ingame_watching;


// Slots of hud_ingame.
void ingame_init();
void ingame_render_2d(ui_kit* ui, float scale_x, float scale_y);
void ingame_render_3d();
void ingame_keyboard(int control_id, int action, int ctrl, int key);
void ingame_mouse_motion(double x, double y);
void ingame_mouse_click(double x, double y, int button, int released, int ctrl);
void ingame_scroll(double offset);
void ingame_tick();
bool ingame_update();

// Leaves the server whose map is loading (the loading screen's Cancel, or Esc there), back to
// the server browser.
void ingame_cancel_loading();

// A map's state data arrived: the team screen opens (not while a recorded game is watched).
void ingame_on_state_ready();

// Starts baking, off the main thread, the font atlases the game's screens draw their texts at for
// the window's height (see font_prepare), so the frames of a connect and a map's arrival only
// upload them. At start-up and after each resize (which empties the atlas cache).
void ingame_prepare_fonts();

// Captures (disabled cursor) or releases (normal cursor) the mouse of the current window.
void ingame_capture_cursor(bool captured);
// Takes (x, y) as the cursor's previous position, so the next motion turns the view by its change.
void ingame_mouse_anchor(double x, double y);

// The tool the wheel selects from the held one: offset < 0 forward (spade, block, weapon,
// grenade), > 0 backward, skipping tools with nothing left as the wheel rules say.
int ingame_scroll_tool(int held, double offset);

// The palette cell (shade, hue) holding colour red | green << 8 | blue << 16, or false.
bool ingame_palette_find(std::uint32_t colour, int* shade, int* hue);
