// The terrain horizon on its own: which boxes a wall of solid ground hides from an eye, in every direction and across the angle's seam.
#include <gtest/gtest.h>

#include <vector>

#include "render/horizon.h"

namespace {

struct horizon_case {
  const char* name;
  glm::vec3 eye;
  std::vector<horizon_box> boxes;
  std::vector<std::uint8_t> hidden;
};

// A wall of ground 30 high one chunk east of the eye's chunk, and what lies behind it.
const horizon_case cases[] = {
    {"a low box behind the wall is hidden", {8, 2.5f, 8}, {{16, 0, 30, 31}, {48, 0, 1, 10}}, {0, 1}},
    {"a box right behind the wall is kept: the wall's far corner lies beyond its near side", {8, 2.5f, 8},
     {{16, 0, 30, 31}, {32, 0, 1, 10}}, {0, 0}},
    {"a box rising above the wall shows", {8, 2.5f, 8}, {{16, 0, 30, 31}, {48, 0, 1, 60}}, {0, 0}},
    {"from above the wall the box beyond shows", {8, 40, 8}, {{16, 0, 30, 31}, {48, 0, 1, 10}}, {0, 0}},
    {"from high above, a deep box close behind a wall is hidden", {8, 62, 8}, {{16, 0, 60, 61}, {48, 0, 1, 2}},
     {0, 1}},
    {"the same box wholly behind the wall is hidden", {-24, 2.5f, 8}, {{16, 0, 30, 31}, {64, 4, 1, 10}}, {0, 1}},
    {"a box beside the wall's directions shows", {8, 2.5f, 8}, {{16, 0, 30, 31}, {48, 32, 1, 10}}, {0, 0}},
    {"a box only half behind the wall shows", {-24, 2.5f, 8}, {{16, 0, 30, 31}, {64, 16, 1, 10}}, {0, 0}},
    {"ground not wholly nearer hides nothing", {8, 2.5f, 8}, {{16, 0, 30, 31}, {20, 0, 1, 10}}, {0, 0}},
    {"ground of height 0 hides nothing", {8, 2.5f, 8}, {{16, 0, 0, 31}, {48, 0, 1, 10}}, {0, 0}},
    {"the box the eye stands in is never hidden", {8, 2.5f, 8}, {{0, 0, 30, 31}, {16, 0, 30, 31}}, {0, 0}},
    {"ground the eye stands in hides nothing", {8, 2.5f, 8}, {{0, 0, 30, 31}, {48, 0, 1, 10}}, {0, 0}},
    {"west, across the angle's seam", {8, 2.5f, 8}, {{-16, 0, 30, 31}, {-48, 0, 1, 10}, {-64, 0, 1, 10}}, {0, 1, 1}},
    {"north and south", {8, 2.5f, 8}, {{0, 16, 30, 31}, {0, 48, 1, 10}, {0, -16, 30, 31}, {0, -48, 1, 10}},
     {0, 1, 0, 1}},
    {"a wall made of two chunks hides a box behind their seam", {8, 2.5f, 8},
     {{16, -8, 30, 31}, {16, 8, 30, 31}, {48, -8, 1, 10}}, {0, 0, 1}},
};

TEST(Horizon, WallsOfGroundHideWhatLiesWhollyBehindThem) {
  for (const horizon_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole vector is compared, so a box hidden wrongly fails the test just as one kept
    // wrongly does.
    EXPECT_EQ(horizon_hidden(c.boxes, c.eye), c.hidden);
  }
}

TEST(Horizon, NothingIsHiddenWithoutGround) {
  EXPECT_TRUE(horizon_hidden({}, {0, 0, 0}).empty());
  // Eight default boxes are the base; only x is changed below, so nothing but their position tells
  // them apart.
  const std::vector<horizon_box> flat(8, horizon_box{});
  std::vector<horizon_box> spread = flat;
  // The boxes stand at x 0, 16 … 112, which puts the eye at x 8 within the first and the other
  // seven in a row to the east.
  for (size_t i = 0; i < spread.size(); ++i) spread[i].x = float(16 * int(i));
  EXPECT_EQ(horizon_hidden(spread, {8, 1.5f, 8}), std::vector<std::uint8_t>(8, 0));
}

}  // namespace
