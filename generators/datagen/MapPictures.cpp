#include "generators/datagen/MapPictures.h"

#include <algorithm>
#include <cmath>

#include "generators/levelgen/DemoLayout.h"

namespace datagen {

namespace {

using demolayout::Area;

constexpr int kGridW = 1024, kGridH = 768;

// The map's colours (0xAARRGGBB): the rooms' names, their walls, their floors
// and the ground around them (see-through: the dimmed frame shows).
constexpr uint32_t kMapNameInk = 0xFFFFE070u, kMapWall = 0xFFE6E2C8u, kMapFloor = 0xF0324A44u,
                   kMapYardFloor = 0xF0484A3Cu, kMapGround = 0xA00C161Au;

// A world rectangle on the design grid (its top is the larger z).
Box OnGrid(const Area& a) {
  float u0, v0, u1, v1;
  demolayout::MapPoint(a.x0, a.z1, &u0, &v0);
  demolayout::MapPoint(a.x1, a.z0, &u1, &v1);
  const int x0 = int(std::lround(u0)), y0 = int(std::lround(v0));
  return {x0, y0, int(std::lround(u1)) - x0, int(std::lround(v1)) - y0};
}

// Grid units per world centimetre (the same across and down).
float GridPerCm() {
  return (demolayout::kMapGridRight - demolayout::kMapGridLeft) /
         (demolayout::kMapWorldRight - demolayout::kMapWorldLeft);
}

// Light text with a dark rim of one texel, so a name reads on floor and wall.
void Label(const TextPainter& t, Canvas& c, const std::string& text, const Box& box, int size, uint32_t ink) {
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i)
      if (i || j) t.Draw(c, text, {box.x + i, box.y + j, box.w, box.h}, size, 0xE0000000u);
  t.Draw(c, text, box, size, ink);
}

// Thin stripes across a box: across x (vertical lines) every `step` texels.
void Stripes(Canvas& c, const Box& b, int step, uint32_t colour) {
  for (int x = b.x + step; x < b.x + b.w; x += step) c.Line(x, b.y, x, b.y + b.h - 1, colour);
}

Canvas Frame() {
  Canvas c(1024, 1024, 0);
  c.Fill([](int x, int y) {
    if (y >= kGridH) return Argb(0, 0, 0, 0);
    const bool edge = x < 8 || y < 8 || x >= 1016 || y >= 760;
    // A faint weave of the paper under the map.
    const int weave = ((x / 4 + y / 4) % 2) * 6;
    return edge ? Argb(255, 120, 110, 80) : Argb(255, 60 + weave, 55 + weave, 40 + weave);
  });
  return c;
}

}  // namespace

Canvas DemoMapOnTheGrid(const TextPainter& text) {
  using namespace demolayout;
  Canvas c(kGridW, kGridH, kMapGround);
  const float k = GridPerCm();
  // A surveyor's grid every 2 m over the whole level.
  const Box world = OnGrid({"", kMapWorldLeft, kMapWorldRight, kMapWorldBottom, kMapWorldTop});
  for (float x = kMapWorldLeft; x <= kMapWorldRight; x += 200) {
    const int u = world.x + int(std::lround((x - kMapWorldLeft) * k));
    c.Line(u, world.y, u, world.y + world.h - 1, Argb(170, 28, 46, 50));
  }
  for (float z = kMapWorldTop; z >= kMapWorldBottom; z -= 200) {
    const int v = world.y + int(std::lround((kMapWorldTop - z) * k));
    c.Line(world.x, v, world.x + world.w - 1, v, Argb(170, 28, 46, 50));
  }
  // The floors, then the walls around them (rooms side by side share theirs),
  // then the doorways cut through the walls.
  for (int r = 0; r < int(std::size(kRooms)); ++r) {
    const Box b = OnGrid(kRooms[r]);
    c.FillBox(b, r == kYard ? kMapYardFloor : kMapFloor);
  }
  for (int r = 0; r < int(std::size(kRooms)); ++r) c.Frame(OnGrid(kRooms[r]), kMapWall, r == kYard ? 3 : 4);
  for (const Area& door : kDoorways) {
    Box gap = OnGrid({"", door.x0 - 25, door.x1 + 25, door.z0, door.z1});
    c.FillBox(gap, kMapFloor);
  }
  // The fixtures: room A's pool and pillar, room B's ramp up to its platform,
  // room C's five steps.
  const Box pool = OnGrid(kPool);
  c.FillBox(pool, Argb(255, 40, 96, 170));
  c.Frame(pool, Argb(255, 150, 200, 240), 1);
  c.FillBox(OnGrid(kPillar), kMapWall);
  const Box ramp = OnGrid(kRamp), platform = OnGrid(kPlatform), stairs = OnGrid(kStairs);
  for (int x = ramp.x; x < ramp.x + ramp.w; ++x) {
    const int shade = 60 + 50 * (x - ramp.x) / std::max(1, ramp.w);
    c.Line(x, ramp.y, x, ramp.y + ramp.h - 1, Argb(255, shade, shade + 18, shade + 10));
  }
  c.FillBox(platform, Argb(255, 110, 128, 118));
  c.Frame(ramp, Argb(255, 170, 180, 160), 1);
  c.Frame(platform, Argb(255, 170, 180, 160), 1);
  c.FillBox(stairs, Argb(255, 70, 88, 80));
  Stripes(c, stairs, std::max(2, int(std::lround(60 * k))), Argb(255, 180, 190, 170));
  c.Frame(stairs, Argb(255, 170, 180, 160), 1);
  const uint32_t small = Argb(255, 220, 230, 235);
  Label(text, c, kPool.name, pool, 13, small);
  Label(text, c, kRamp.name, ramp, 13, small);
  Label(text, c, kStairs.name, stairs, 13, small);
  // The rooms' names.
  for (int r = 0; r < int(std::size(kRooms)); ++r) Label(text, c, kRooms[r].name, OnGrid(NameArea(r)), 26, kMapNameInk);
  // North (ahead at the start) and a scale of 5 m under the plan.
  const uint32_t legend = Argb(255, 200, 200, 180);
  const int nx = world.x + world.w - 30, ny = world.y + 8;
  c.Line(nx, ny + 40, nx, ny + 14, legend, 2);
  c.Line(nx, ny + 12, nx - 6, ny + 22, legend, 2);
  c.Line(nx, ny + 12, nx + 6, ny + 22, legend, 2);
  Label(text, c, "N", {nx - 12, ny - 12, 24, 22}, 16, legend);
  const int sx = world.x + 16, sy = world.y + world.h - 20, span = int(std::lround(500 * k));
  c.Line(sx, sy, sx + span, sy, legend, 2);
  c.Line(sx, sy - 5, sx, sy + 5, legend, 2);
  c.Line(sx + span, sy - 5, sx + span, sy + 5, legend, 2);
  Label(text, c, "5 m", {sx + span + 6, sy - 10, 50, 20}, 15, legend);
  return c;
}

void WriteMapPictures(const PictureWriter& write, const TextPainter& text) {
  write("textures/maps/map.dds", Frame());
  // The screen stretches the whole picture over the whole screen: the grid's
  // 768 rows go onto the texture's 1024, blended between neighbouring rows.
  const Canvas grid = DemoMapOnTheGrid(text);
  Canvas picture(1024, 1024, 0);
  auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 0xFF); };
  picture.Fill([&](int x, int y) {
    const float g = std::max(0.0f, (float(y) + 0.5f) * kGridH / 1024.0f - 0.5f);
    const int y0 = std::min(int(g), kGridH - 1), y1 = std::min(y0 + 1, kGridH - 1);
    const float f = g - float(y0);
    const uint32_t a = grid.At(x, y0), b = grid.At(x, y1);
    auto mix = [&](int shift) { return int(std::lround(channel(a, shift) * (1 - f) + channel(b, shift) * f)); };
    return Argb(mix(24), mix(16), mix(8), mix(0));
  });
  write("textures/maps/demo_map.dds", picture);
}

}  // namespace datagen
