// The window that gives the reason of a lost connection is opaque: what lies behind it (the
// moving backdrop, the list) does not show through, at 800 × 600 and at 1920 × 1080.
#include "screens_fixture.h"

#include "render/texture.h"

namespace {

class NoticeWindow : public Screens {};

// A texture drawn as a plain rectangle in the current colour while the guard lives.
struct untextured {
  texture& t;
  unsigned int name;
  explicit untextured(texture& tex) : t(tex), name(tex.name) { t.name = 0; }
  ~untextured() { t.name = name; }
};

bool same(hud_rgba a, hud_rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST_F(NoticeWindow, TheDisconnectReasonHidesWhatLiesBehindIt) {
  serve({});
  for (const auto& [w, h] : {std::pair{800, 600}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ASSERT_TRUE(hud_screen_size(w, h));
    notice_show("Kicked by the admin", color_red, 10);
    hud_change(&hud_serverlist);
    ASSERT_TRUE(frames_until([] { return !serverlist_list_running(); }, 10));
    const hud_frame pictured = frame();
    pictured.save("browser_disconnect_window_" + std::to_string(w) + "x" + std::to_string(h));
    hud_frame plain;
    {
      untextured backdrop(texture_ui_bg);
      plain = frame();
    }
    // The window's rectangle (window coordinates, y down) and its lower half, below the reason.
    const float s = float(h) / 600.0f;
    const int x0 = int((float(w) - 300 * s) / 2), y0 = int(std::round(250 * s));
    const int x1 = x0 + int(std::round(300 * s)), y1 = y0 + int(std::round(100 * s));
    int behind = 0, through = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const bool changed = !same(pictured.at(x, y), plain.at(x, y));
        const bool inside = x >= x0 + 4 && x < x1 - 4 && y >= (y0 + y1) / 2 && y < y1 - 4;
        if (inside)
          through += changed;
        else if (y >= y1 + 10)
          behind += changed;
      }
    EXPECT_GT(behind, 1000) << "the backdrop differs between the two frames";
    EXPECT_EQ(through, 0) << "pixels of the window that show the backdrop";
    // Without a server to reconnect to, Close fills the window's bottom row, below the reason.
    const menu_item* reason = item("notice", "Kicked by the admin");
    const menu_item* close = item("close_notice", "Close");
    ASSERT_NE(reason, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_GE(close->y0, reason->y1) << "Close lies below the reason";
    EXPECT_GT(close->x1 - close->x0, 200 * s) << "Close has the row to itself";
  }
  notice_show("", color_red, 0);
  ASSERT_TRUE(hud_screen_size(800, 600));
}

}  // namespace
