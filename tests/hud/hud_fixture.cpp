/*
 * Gives the HUD tests a real window, a known game session and pixels to check. Once the window is
 * ready, a test fills the shared session state, makes its own copy of the in-game HUD active and
 * asks for frames. Drawing goes through the normal display path into whichever framebuffer is
 * bound, either the window's or an offscreen target kept in this unit, and the pixels are then
 * read back. Window setup has to succeed first, because the screen-size and drawing functions need
 * its GL context.
 */
#include "hud_fixture.h"

#include <GL/glew.h>
#include <lodepng.h>

#include <filesystem>

#include "config/config.h"
#include "config/controls.h"
#include "app/display.h"
#include "app/gl_context.h"
#include "app/input.h"
#include "base/log.h"
#include "app/window.h"
#include "fresh_session.h"
#include "game/session.h"
#include "hud/ingame.h"
#include "net/map_download.h"
#include "render/font.h"
#include "render/tesselator.h"
#include "render/texture.h"

void hud_ingame_start(hud& h) {
  fresh_connection();
  map_download = {};
  session_map.local_player_id = 5;
  player& me = session_map.players[5];
  me.present = me.alive = 1;
  me.team = 0;
  player_set_name(me, "Local");
  session_map.local_stats.ammo_clip = 10;
  session_map.local_stats.ammo_reserve = 50;
  session_map.teams[0] = {"Blue", hud_team0_colour};
  session_map.teams[1] = {"Green", hud_team1_colour};
  session_map.camera.mode = camera_view::first_person;
  session_map.camera.position = {100, 40, 100};
  session_map.camera.yaw = 1.57075f;
  hud_map.crosshair_part = -1;
  // The copy keeps the two overrides below out of the shared hud_ingame. The active HUD then
  // points at `h`, so the caller must keep it alive while it is active.
  h = hud_ingame;
  h.render_world = 0;
  h.render_3d = nullptr;
  hud_change(&h);
}

hud_rgba hud_frame::at(int x, int y) const {
  // Flips y because rows are stored bottom first: in a frame 600 high, y = 0 reads stored row 599.
  // There is no range check, so x and y must lie inside the frame.
  const size_t index = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
  return {bytes[index], bytes[index + 1], bytes[index + 2], bytes[index + 3]};
}

void hud_frame::save(const std::string& name) const {
  const std::filesystem::path folder = std::filesystem::path(COBALITE_BINARY_DIR) / "artifacts";
  std::filesystem::create_directories(folder);
  std::vector<std::uint8_t> top_down(bytes.size());
  const size_t row = size_t(width) * 4;
  // PNG rows run from the top down, so the last stored row is copied first.
  for (int y = 0; y < height; ++y) std::copy_n(&bytes[size_t(height - 1 - y) * row], row, &top_down[size_t(y) * row]);
  lodepng_encode32_file((folder / (name + ".png")).c_str(), top_down.data(), unsigned(width), unsigned(height));
}

bool hud_window_ready() {
  static int state = -1;
  if (state >= 0) return state == 1;
  // Recorded as failed before trying, so if the window cannot open, later calls return false at
  // once instead of trying again.
  state = 0;
  settings_reset();
  controls_create();
  if (!window_open(window_options{}, input_callbacks())) return false;
  gl_context_swap_interval(0);
  tesselator_init();
  // The loaders run with the game folder as working directory; the previous one is restored so the
  // tests' own relative paths still hold.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(COBALITE_GAME_DIR);
  font_init();
  texture_init();
  std::filesystem::current_path(previous);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  // Events of the window's first appearance (focus, the first resize) come in now, not mid-test.
  hud_pump_until([] { return false; }, 0.3);
  state = 1;
  return true;
}

namespace {

// The offscreen framebuffer frames are drawn into while the screen size differs from the window's.
struct offscreen_target {
  GLuint framebuffer = 0, colour = 0, depth = 0;
  int w = 0, h = 0;
} offscreen;

void offscreen_release() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (offscreen.framebuffer) glDeleteFramebuffers(1, &offscreen.framebuffer);
  if (offscreen.colour) glDeleteRenderbuffers(1, &offscreen.colour);
  if (offscreen.depth) glDeleteRenderbuffers(1, &offscreen.depth);
  // Zeroed names make a second release harmless and tell the drawing code to use the window.
  offscreen = {};
}

}  // namespace

bool hud_screen_size(int w, int h) {
  // Dropping the old target first means that going from 1024 × 768 back to the window's own size
  // leaves the window's framebuffer bound.
  offscreen_release();
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(window, &fw, &fh);
  if (w != fw || h != fh) {
    glGenFramebuffers(1, &offscreen.framebuffer);
    glGenRenderbuffers(1, &offscreen.colour);
    glGenRenderbuffers(1, &offscreen.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, offscreen.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, offscreen.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // This binding stays in place after the function returns; the drawing function relies on it
    // and binds nothing itself.
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, offscreen.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, offscreen.depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      offscreen_release();
      return false;
    }
    offscreen.w = w;
    offscreen.h = h;
  }
  // What the window reports when its framebuffer changes size.
  input_framebuffer_callback(window, w, h);
  return settings.xres == w && settings.yres == h;
}

hud_frame hud_draw_frame(float grey) { return hud_draw_frame_on(grey, grey, grey); }

hud_frame hud_draw_frame_on(float r, float g, float b) {
  int width = offscreen.w, height = offscreen.h;
  if (!offscreen.framebuffer) glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (hud_active->tick) hud_active->tick();  // as the frame loop's tick does before drawing
  display_frame();
  hud_frame frame;
  frame.width = width;
  frame.height = height;
  frame.bytes.resize(size_t(width) * size_t(height) * 4);
  glFinish();
  // A framebuffer object has no back buffer, so the source to read depends on the target.
  glReadBuffer(offscreen.framebuffer ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.bytes.data());
  return frame;
}
