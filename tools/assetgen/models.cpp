// The designs of the 21 voxel models: player parts fitted to the hit boxes, tools fitted to the hands.
//
// Axes: x across (the player's left is +x), y forward, h up. Player parts hang from the neck point;
// the tools are placed by their pivots so that they sit in the hands of the arms model.
#include <cmath>
#include <functional>

#include "assetgen.h"

namespace {

// Colours (0xRRGGBB). Pure black is avoided: colour 0 means the team colour.
constexpr int32_t TEAM = kVoxelTeam;
constexpr int32_t SKIN = 0xE0AC84, SKIN_DARK = 0xC48E6A, LIPS = 0xA8604E;
constexpr int32_t HAIR = 0x4E3220, EYE = 0x1E1A18;
constexpr int32_t BOOT = 0x3A2A1C, SOLE = 0x221810, BELT = 0x4A3422, BUCKLE = 0xD0B040;
constexpr int32_t STRAP = 0x5C4430;
constexpr int32_t METAL = 0x3C3D42, METAL_DARK = 0x26272B, METAL_LIGHT = 0x8A8E96, STEEL = 0xA6ACB4;
constexpr int32_t WOOD = 0x7C4A26, WOOD_DARK = 0x5A3418, WOOD_LIGHT = 0x9C6436;
constexpr int32_t LENS = 0x5C88B8, OLIVE = 0x4E5C2C, OLIVE_DARK = 0x36401E;
constexpr int32_t BRASS = 0xD4A43C, BRASS_DARK = 0x9C7424, HULL = 0xB42418;
constexpr int32_t STONE = 0x8C8C84, STONE_DARK = 0x6C6C66, CRATE = 0x9A7040;

// Fills the box of cells [x0, x1] × [y0, y1] × [h0, h1] (inclusive).
void box(VoxelModel& m, int x0, int x1, int y0, int y1, int h0, int h1, int32_t c) {
  for (int x = x0; x <= x1; x++)
    for (int y = y0; y <= y1; y++)
      for (int h = h0; h <= h1; h++) m.set(x, y, h, c);
}

// Sets every cell whose centre satisfies `inside`.
void shape(VoxelModel& m, int32_t c, const std::function<bool(float, float, float)>& inside) {
  for (int x = 0; x < m.sx; x++)
    for (int y = 0; y < m.sy; y++)
      for (int h = 0; h < m.sz; h++)
        if (inside(x + 0.5f, y + 0.5f, h + 0.5f)) m.set(x, y, h, c);
}

// Recolours the solid cells for which `where` holds.
void paint(VoxelModel& m, int32_t c, const std::function<bool(int, int, int)>& where) {
  for (int x = 0; x < m.sx; x++)
    for (int y = 0; y < m.sy; y++)
      for (int h = 0; h < m.sz; h++)
        if (m.solid(x, y, h) && where(x, y, h)) m.set(x, y, h, c);
}

// Distance from point p to the segment a–b in the (y, h) plane.
float segment_distance(float py, float ph, float ay, float ah, float by, float bh) {
  float vy = by - ay, vh = bh - ah;
  float t = ((py - ay) * vy + (ph - ah) * vh) / (vy * vy + vh * vh);
  t = std::fmin(1.0f, std::fmax(0.0f, t));
  float dy = py - (ay + t * vy), dh = ph - (ah + t * vh);
  return std::sqrt(dy * dy + dh * dh);
}

// The head: 6 × 6 × 6 above the neck, face at +y, eyes at the camera's height.
VoxelModel make_head() {
  VoxelModel m("playerhead", 6, 6, 6);
  m.pivot_x = 2.5f, m.pivot_y = 2.5f, m.pivot_h = 0.5f;
  box(m, 0, 5, 0, 5, 0, 5, SKIN);
  box(m, 0, 5, 0, 5, 5, 5, HAIR);          // crown
  box(m, 0, 5, 0, 1, 1, 5, HAIR);          // back of the head
  box(m, 0, 0, 0, 3, 3, 5, HAIR);          // sides above the ears
  box(m, 5, 5, 0, 3, 3, 5, HAIR);
  box(m, 0, 5, 5, 5, 4, 4, HAIR);          // fringe
  box(m, 2, 3, 5, 5, 4, 4, SKIN);
  m.set(1, 5, 3, EYE), m.set(4, 5, 3, EYE);
  m.set(2, 5, 3, SKIN_DARK), m.set(3, 5, 3, SKIN_DARK);  // brow line between the eyes
  box(m, 2, 3, 5, 5, 2, 2, SKIN_DARK);                   // nose
  box(m, 2, 3, 5, 5, 1, 1, LIPS);
  m.set(0, 3, 2, SKIN_DARK), m.set(5, 3, 2, SKIN_DARK);  // ears
  return m;
}

// Common torso details: belt with buckle at the bottom row, a strap across the chest and back.
void torso_details(VoxelModel& m, const std::function<int(int)>& front_of) {
  paint(m, BELT, [](int, int, int h) { return h == 0; });
  paint(m, BUCKLE, [&](int x, int y, int h) { return h == 0 && (x == 3 || x == 4) && y == front_of(h); });
  paint(m, STRAP, [&](int x, int y, int h) {
    int d = 6 - (h - 1) * 6 / (m.sz - 2);
    return h > 0 && (y == front_of(h) || y == front_of(h) - 3) && (x == d || x == d + 1);
  });
}

// Standing torso: 8 × 4 × 9 below the neck.
VoxelModel make_torso() {
  VoxelModel m("playertorso", 8, 4, 9);
  m.pivot_x = 3.5f, m.pivot_y = 1.5f, m.pivot_h = 9.5f;
  box(m, 0, 7, 0, 3, 0, 8, TEAM);
  torso_details(m, [](int) { return 3; });
  box(m, 3, 4, 1, 2, 8, 8, SKIN);  // neck opening
  return m;
}

// Crouching torso: 8 × 8 × 7, leaning forward from the hips behind to the neck in front.
VoxelModel make_torso_crouch() {
  VoxelModel m("playertorsoc", 8, 8, 7);
  m.pivot_x = 3.5f, m.pivot_y = 6.5f, m.pivot_h = 6.5f;
  auto back_of = [](int h) { return (h * 4 + 3) / 6; };
  for (int h = 0; h < 7; h++) box(m, 0, 7, back_of(h), back_of(h) + 3, h, h, TEAM);
  torso_details(m, [&](int h) { return back_of(h) + 3; });
  box(m, 3, 4, 5, 6, 6, 6, SKIN);
  return m;
}

// Standing leg: 3 × 5 × 12 below the hip, boot at the bottom with the toe forward.
VoxelModel make_leg() {
  VoxelModel m("playerleg", 3, 5, 12);
  m.pivot_x = 1.0f, m.pivot_y = 1.5f, m.pivot_h = 12.0f;
  box(m, 0, 2, 0, 2, 0, 11, TEAM);
  box(m, 0, 2, 0, 2, 2, 3, BOOT);
  box(m, 0, 2, 0, 4, 0, 1, BOOT);
  box(m, 0, 2, 0, 4, 0, 0, SOLE);
  return m;
}

// Crouching leg: 3 × 7 × 8, thigh forward from the hip, shin down to the boot.
VoxelModel make_leg_crouch() {
  VoxelModel m("playerlegc", 3, 7, 8);
  m.pivot_x = 1.0f, m.pivot_y = 1.5f, m.pivot_h = 7.0f;
  box(m, 0, 2, 0, 5, 5, 7, TEAM);  // thigh
  box(m, 0, 2, 3, 5, 0, 4, TEAM);  // shin
  box(m, 0, 2, 3, 5, 2, 2, BOOT);
  box(m, 0, 2, 3, 6, 0, 1, BOOT);
  box(m, 0, 2, 3, 6, 0, 0, SOLE);
  return m;
}

// Both arms holding a tool: the right arm in the first hit box (x −5.5 … −3.5, y 0.5 … 9.5,
// h −5.5 … 0.5 from the pivot), the left arm in the second box turned −45° about the vertical.
VoxelModel make_arms() {
  VoxelModel m("playerarms", 13, 12, 6);
  m.pivot_x = 5.5f, m.pivot_y = 0.5f, m.pivot_h = 5.5f;
  // Right arm: shoulder, elbow down and forward, hand up at the grip.
  for (int x = 0; x <= 1; x++)
    for (int y = 1; y <= 9; y++)
      for (int h = 0; h <= 5; h++) {
        float fy = y + 0.5f, fh = h + 0.5f;
        float d = std::fmin(segment_distance(fy, fh, 1.6f, 4.6f, 4.6f, 1.3f),
                            segment_distance(fy, fh, 4.6f, 1.3f, 9.0f, 3.6f));
        if (d <= 1.25f) m.set(x, y, h, y >= 8 ? SKIN : TEAM);
      }
  // Left arm: cells whose centre lies in the turned box.
  const float c = std::sqrt(0.5f);
  for (int x = 0; x < m.sx; x++)
    for (int y = 0; y < m.sy; y++) {
      float fx = x + 0.5f - m.pivot_x, fy = y + 0.5f - m.pivot_y;
      float lx = c * (fx + fy), ly = c * (fy - fx);  // back into the box's own axes
      if (lx < 3.5f || lx > 6.5f || ly < -4.25f || ly > 9.75f) continue;
      for (int h = 4; h <= 5; h++) m.set(x, y, h, ly > 7.0f ? SKIN : TEAM);
    }
  return m;
}

// The dead body lying on its back along y (head at +y), 0.3 above its lowest face at the pivot.
VoxelModel make_dead() {
  VoxelModel m("playerdead", 12, 28, 6);
  m.pivot_x = 6.0f, m.pivot_y = 14.0f, m.pivot_h = 3.0f;
  box(m, 2, 4, 0, 11, 0, 2, TEAM);    // legs
  box(m, 7, 9, 0, 11, 0, 2, TEAM);
  box(m, 2, 4, 0, 2, 0, 4, BOOT);     // boots, toes up
  box(m, 7, 9, 0, 2, 0, 4, BOOT);
  box(m, 2, 4, 0, 0, 0, 4, SOLE);
  box(m, 7, 9, 0, 0, 0, 4, SOLE);
  box(m, 2, 9, 12, 20, 0, 3, TEAM);   // torso
  box(m, 2, 9, 12, 12, 0, 3, BELT);
  box(m, 5, 6, 12, 12, 3, 3, BUCKLE);
  box(m, 0, 1, 12, 20, 0, 1, TEAM);   // arms at the sides
  box(m, 10, 11, 12, 20, 0, 1, TEAM);
  box(m, 0, 1, 10, 11, 0, 1, SKIN);
  box(m, 10, 11, 10, 11, 0, 1, SKIN);
  box(m, 3, 8, 21, 26, 0, 5, SKIN);   // head, face up
  box(m, 3, 8, 21, 27, 0, 1, HAIR);
  box(m, 3, 8, 27, 27, 0, 4, HAIR);
  m.set(4, 23, 5, EYE), m.set(7, 23, 5, EYE);
  box(m, 5, 6, 22, 22, 5, 5, SKIN_DARK);
  return m;
}

// Tools held in the arms frame: `grip_*` is where the tool's own cell centre (gx, gy, gh) sits
// in world units from the arms pivot; gives the tool's pivot for scale s.
void place(VoxelModel& m, float gx, float gy, float gh, float wx, float wy, float wh) {
  m.pivot_x = gx + 0.5f - wx / m.scale;
  m.pivot_y = gy + 0.5f - wy / m.scale;
  m.pivot_h = gh + 0.5f - wh / m.scale;
}

// Where the right hand holds a tool (world units from the arms pivot) and where a butt rests.
constexpr float kHandX = -0.45f, kLineH = -0.05f, kButtY = 0.12f;

VoxelModel tool(const char* name, int sx, int sy, int sz) {
  VoxelModel m(name, sx, sy, sz);
  m.scale = 0.05f;
  m.limit = 2.25f;
  return m;
}

// Rifle: wooden stock and fore-end, receiver with a scope, long barrel.
VoxelModel make_semi() {
  VoxelModel m = tool("semi", 3, 34, 9);
  box(m, 0, 2, 0, 9, 2, 5, WOOD);           // stock
  box(m, 0, 2, 0, 0, 2, 5, WOOD_DARK);      // butt plate
  box(m, 0, 2, 0, 5, 2, 2, WOOD_DARK);      // stock toe
  box(m, 0, 2, 10, 17, 3, 6, METAL);        // receiver
  box(m, 1, 1, 11, 12, 0, 2, WOOD_DARK);    // grip
  box(m, 0, 2, 11, 12, 1, 2, WOOD_DARK);
  box(m, 1, 1, 14, 15, 1, 1, METAL_DARK);   // trigger guard
  box(m, 1, 1, 13, 13, 2, 2, METAL_LIGHT);  // trigger
  box(m, 0, 2, 18, 25, 3, 4, WOOD);         // fore-end
  box(m, 1, 1, 18, 33, 5, 5, METAL_DARK);   // barrel
  box(m, 1, 1, 26, 33, 4, 4, METAL);        // gas tube
  box(m, 1, 1, 32, 32, 6, 6, METAL_DARK);   // front sight
  box(m, 1, 1, 11, 17, 7, 8, METAL_DARK);   // scope
  box(m, 0, 2, 12, 12, 7, 7, METAL);        // scope rings
  box(m, 0, 2, 16, 16, 7, 7, METAL);
  m.set(1, 11, 8, LENS), m.set(1, 17, 8, LENS);
  place(m, 1, 0, 4.5f, kHandX, kButtY, kLineH);
  return m;
}

// Sub-machine gun: folding wire stock, boxy receiver, long magazine, shrouded barrel.
VoxelModel make_smg() {
  VoxelModel m = tool("smg", 3, 24, 9);
  box(m, 1, 1, 0, 0, 3, 6, METAL_DARK);      // butt
  box(m, 1, 1, 0, 7, 6, 6, METAL_DARK);      // upper wire
  box(m, 1, 1, 0, 7, 3, 3, METAL_DARK);      // lower wire
  box(m, 0, 2, 7, 15, 3, 6, METAL);          // receiver
  box(m, 0, 2, 7, 15, 6, 6, METAL_DARK);
  box(m, 1, 1, 8, 9, 0, 2, WOOD_DARK);       // grip
  box(m, 1, 1, 10, 11, 2, 2, METAL_DARK);    // trigger guard
  box(m, 1, 1, 12, 13, 0, 2, METAL_DARK);    // magazine
  box(m, 0, 2, 16, 19, 4, 6, METAL_DARK);    // barrel shroud
  paint(m, METAL, [](int x, int y, int h) { return y >= 16 && y <= 19 && x == 1 && h == 5 && y % 2 == 0; });
  box(m, 1, 1, 16, 23, 5, 5, METAL_DARK);    // barrel
  box(m, 1, 1, 22, 22, 6, 7, METAL_DARK);    // front sight
  box(m, 1, 1, 10, 10, 7, 7, METAL_DARK);    // rear sight
  box(m, 1, 1, 13, 13, 7, 7, METAL_LIGHT);   // cocking handle
  place(m, 1, 0, 4.5f, kHandX, kButtY + 0.2f, kLineH);
  return m;
}

// Pump shotgun: wooden stock and pump, tube magazine under a heavy barrel, brass bead.
VoxelModel make_shotgun() {
  VoxelModel m = tool("shotgun", 3, 31, 8);
  box(m, 0, 2, 0, 8, 1, 4, WOOD);            // stock
  box(m, 0, 2, 0, 0, 1, 4, WOOD_DARK);
  box(m, 0, 2, 4, 8, 1, 1, WOOD_DARK);
  box(m, 1, 1, 9, 10, 0, 2, WOOD);           // grip
  box(m, 0, 2, 10, 15, 2, 5, METAL);         // receiver
  box(m, 1, 1, 12, 13, 1, 1, METAL_DARK);    // trigger guard
  box(m, 1, 1, 16, 28, 3, 3, METAL_DARK);    // tube magazine
  box(m, 0, 2, 18, 23, 2, 3, WOOD_LIGHT);    // pump
  paint(m, WOOD_DARK, [](int, int y, int h) { return y >= 18 && y <= 23 && h == 2 && y % 2 == 1; });
  box(m, 1, 1, 16, 30, 4, 5, METAL_DARK);    // barrel
  box(m, 0, 2, 16, 17, 4, 5, METAL);         // barrel ring
  m.set(1, 30, 6, BRASS);                    // bead
  m.set(1, 11, 6, METAL_DARK);               // rear notch
  place(m, 1, 0, 4.0f, kHandX, kButtY, kLineH);
  return m;
}

// Spade: D-grip at the back, wooden shaft, broad flat steel blade pointing forward.
VoxelModel make_spade() {
  VoxelModel m = tool("spade", 7, 38, 5);
  box(m, 1, 5, 0, 0, 2, 2, WOOD_DARK);      // grip bar
  box(m, 1, 1, 0, 5, 2, 2, WOOD_DARK);      // the D
  box(m, 5, 5, 0, 5, 2, 2, WOOD_DARK);
  box(m, 2, 4, 5, 5, 2, 2, WOOD_DARK);
  box(m, 3, 3, 6, 25, 2, 2, WOOD);          // shaft
  box(m, 3, 3, 8, 23, 1, 1, WOOD_DARK);     // shaft underside
  box(m, 2, 4, 24, 26, 1, 3, METAL);        // socket
  for (int y = 27; y < 38; y++) {           // blade, narrowing to a rounded tip
    int half = y < 34 ? 3 : 3 - (y - 33);
    box(m, 3 - half, 3 + half, y, y, 2, 2, STEEL);
  }
  box(m, 3, 3, 27, 34, 3, 3, METAL_LIGHT);  // spine of the blade
  box(m, 0, 0, 27, 32, 2, 2, METAL_LIGHT);  // edges
  box(m, 6, 6, 27, 32, 2, 2, METAL_LIGHT);
  place(m, 3, 2, 2, kHandX, 0.35f, kLineH);
  return m;
}

// The block in hand: a plain cube drawn in the player's colour.
VoxelModel make_block() {
  VoxelModel m = tool("block", 10, 10, 10);
  m.tinted = true;
  box(m, 0, 9, 0, 9, 0, 9, 0xFFFFFF);
  place(m, 4.5f, 4.5f, 4.5f, -0.35f, 0.85f, kLineH);
  return m;
}

// Grenade: segmented olive body, fuse with a team-coloured cap, spoon lever and a pin ring.
// The pivot is the body's centre, so the thrown grenade rolls about itself.
VoxelModel make_grenade() {
  VoxelModel m = tool("grenade", 8, 8, 10);
  shape(m, OLIVE, [](float x, float y, float h) {
    float dx = x - 4, dy = y - 4, dh = (h - 3.8f) * 1.05f;
    return dx * dx + dy * dy + dh * dh <= 15.0f;
  });
  // Segments: grooves around the body every other layer and across it every third column.
  paint(m, OLIVE_DARK, [](int x, int y, int h) { return h == 2 || h == 5 || ((x == 1 || x == 6 || y == 1 || y == 6) && h == 4) || ((x == 4 || y == 4) && h % 3 == 0); });
  box(m, 3, 4, 3, 4, 7, 8, METAL_LIGHT);  // fuse
  box(m, 3, 4, 3, 4, 9, 9, TEAM);         // cap
  box(m, 5, 5, 3, 4, 3, 8, METAL);        // spoon lever along the side
  box(m, 6, 6, 3, 4, 4, 6, METAL);
  m.set(2, 3, 8, METAL_LIGHT), m.set(1, 3, 8, METAL_LIGHT), m.set(1, 3, 9, METAL_LIGHT), m.set(0, 3, 8, METAL_LIGHT);
  m.pivot_x = 4.0f, m.pivot_y = 4.0f, m.pivot_h = 4.0f;
  return m;
}

// The intel: a team-coloured briefcase with metal corners, latches and a handle, standing on its pivot.
VoxelModel make_intel() {
  VoxelModel m("intel", 8, 3, 7);
  m.scale = 0.2f;
  box(m, 0, 7, 0, 2, 0, 4, TEAM);
  paint(m, METAL_LIGHT, [](int x, int, int h) { return (x == 0 || x == 7) && (h == 0 || h == 4); });
  box(m, 0, 7, 1, 1, 3, 3, METAL_DARK);    // lid seam
  box(m, 1, 6, 1, 1, 3, 3, METAL_DARK);
  m.set(2, 2, 3, BUCKLE), m.set(5, 2, 3, BUCKLE), m.set(2, 0, 3, BUCKLE), m.set(5, 0, 3, BUCKLE);
  box(m, 2, 2, 1, 1, 5, 5, METAL_DARK);    // handle posts
  box(m, 5, 5, 1, 1, 5, 5, METAL_DARK);
  box(m, 2, 5, 1, 1, 6, 6, BOOT);          // handle
  m.pivot_x = 4.0f, m.pivot_y = 1.5f, m.pivot_h = 0.0f;
  return m;
}

// The base and territory marker: a stone pad, a team-coloured tent, supply crates and a flag pole.
VoxelModel make_cp() {
  VoxelModel m("cp", 11, 11, 13);
  m.scale = 0.278f;
  box(m, 0, 10, 0, 10, 0, 0, STONE);
  paint(m, STONE_DARK, [](int x, int y, int) { return (x + 2 * y) % 5 == 0 || x == 0 || y == 0 || x == 10 || y == 10; });
  for (int h = 1; h <= 5; h++) {           // tent, a ridge along y
    int half = 5 - h;
    box(m, 5 - half - 0, 5 + half, 1, 7, h, h, TEAM);
  }
  box(m, 3, 7, 7, 7, 1, 3, BOOT);           // the tent's dark doorway at its front
  box(m, 4, 6, 7, 7, 4, 4, TEAM);
  box(m, 1, 2, 8, 9, 1, 2, CRATE);          // crates
  box(m, 8, 9, 8, 9, 1, 1, CRATE);
  paint(m, WOOD_DARK, [](int x, int y, int h) { return h >= 1 && y >= 8 && (x == 1 || x == 9 || h == 2) && (x <= 2 || x >= 8); });
  box(m, 5, 5, 9, 9, 1, 12, METAL_LIGHT);   // flag pole
  box(m, 6, 9, 9, 9, 9, 11, TEAM);          // flag
  m.set(9, 9, 9, kVoxelEmpty);
  m.set(5, 9, 12, BUCKLE);
  m.pivot_x = 5.5f, m.pivot_y = 5.5f, m.pivot_h = 0.0f;
  return m;
}

// A tracer: a glowing streak along x, its hot head at x = 0 (the model flies towards −x).
VoxelModel make_tracer(const char* name, int length) {
  VoxelModel m(name, length, 3, 3);
  m.scale = 0.05f;
  for (int x = 0; x < length; x++) {
    float t = float(x) / float(length - 1);
    int r = 255, g = int(250 - 150 * t), b = int(200 * (1 - t) * (1 - t) + 20);
    m.set(x, 1, 1, r << 16 | g << 8 | b);
  }
  // A thicker glowing head.
  for (int x = 0; x < 3 && x < length / 3; x++) {
    int32_t c = x == 0 ? 0xFFFFF0 : 0xFFF4B0;
    m.set(x, 0, 1, c), m.set(x, 2, 1, c), m.set(x, 1, 0, c), m.set(x, 1, 2, c), m.set(x, 1, 1, 0xFFFFFF);
  }
  m.pivot_x = length / 2.0f, m.pivot_y = 1.5f, m.pivot_h = 1.5f;
  return m;
}

// A spent case along x: brass with a darker rim, or a red shotgun hull on a brass head.
VoxelModel make_casing(const char* name, int length, int width, bool shell) {
  VoxelModel m(name, length, width, width);
  m.scale = 0.0125f;
  float r = width / 2.0f;
  shape(m, BRASS, [&](float, float y, float h) { return (y - r) * (y - r) + (h - r) * (h - r) <= r * r * 0.8f; });
  if (shell) {
    paint(m, HULL, [](int x, int, int) { return x >= 3; });
    paint(m, BRASS_DARK, [](int x, int, int) { return x == 0; });
  } else {
    paint(m, BRASS_DARK, [](int x, int, int) { return x == 0; });
    paint(m, 0xE8C060, [&](int x, int, int) { return x == length - 1; });
  }
  m.pivot_x = length / 2.0f, m.pivot_y = r, m.pivot_h = r;
  return m;
}

VoxelModel player_part(VoxelModel m, float limit) {
  m.scale = 0.1f;
  m.limit = limit;
  return m;
}

}  // namespace

std::vector<VoxelModel> assetgen_models() {
  std::vector<VoxelModel> models;
  models.push_back(player_part(make_dead(), 0.0f));
  models.push_back(player_part(make_head(), 1.2f));
  models.push_back(player_part(make_torso(), 1.8f));
  models.push_back(player_part(make_torso_crouch(), 1.6f));
  models.push_back(player_part(make_arms(), 2.0f));
  models.push_back(player_part(make_leg(), 2.0f));
  models.push_back(player_part(make_leg_crouch(), 1.6f));
  models.push_back(make_intel());
  models.push_back(make_cp());
  models.push_back(make_semi());
  models.push_back(make_smg());
  models.push_back(make_shotgun());
  models.push_back(make_spade());
  models.push_back(make_block());
  models.push_back(make_grenade());
  models.push_back(make_tracer("semitracer", 28));
  models.push_back(make_tracer("smgtracer", 20));
  models.push_back(make_tracer("shotguntracer", 10));
  models.push_back(make_casing("semicasing", 10, 3, false));
  models.push_back(make_casing("smgcasing", 7, 3, false));
  models.push_back(make_casing("shotguncasing", 12, 5, true));
  return models;
}
