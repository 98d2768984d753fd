// The in-play pictures: see HudPictures.h. Every rectangle below is the one
// the game cuts from the picture (its start-up image table, the HUDs' sprite
// rectangles); the comments say where the game draws each and what it lays
// over it.
#include "generators/datagen/HudPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "Interface/ObjectivesPanel.h"

namespace datagen {
namespace {

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }
uint32_t WithAlpha(uint32_t c, int a) { return (c & 0xFFFFFFu) | uint32_t(std::clamp(a, 0, 255)) << 24; }
uint32_t Scale(uint32_t c, float f) {
  auto s = [&](int shift) { return int(float(Channel(c, shift)) * f); };
  return Argb(int(Channel(c, 24)), s(16), s(8), s(0));
}

constexpr uint32_t kClear = 0;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kInk = 0xFFF2F2E6u;      // the labels' light ink
constexpr uint32_t kOutline = 0xE0000000u;  // the dark rim around light ink

// An antialiased disc, ring and thick segment, blended over the canvas.
void Disc(Canvas& c, float cx, float cy, float r, uint32_t colour) {
  for (int y = int(std::floor(cy - r - 1)); y <= int(std::ceil(cy + r + 1)); ++y)
    for (int x = int(std::floor(cx - r - 1)); x <= int(std::ceil(cx + r + 1)); ++x) {
      const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
      const float cover = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
      if (cover > 0) c.Blend(x, y, colour, cover);
    }
}

void Ring(Canvas& c, float cx, float cy, float r, float width, uint32_t colour) {
  for (int y = int(std::floor(cy - r - width)); y <= int(std::ceil(cy + r + width)); ++y)
    for (int x = int(std::floor(cx - r - width)); x <= int(std::ceil(cx + r + width)); ++x) {
      const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
      const float cover = std::clamp(width / 2 - std::fabs(d - r) + 0.5f, 0.0f, 1.0f);
      if (cover > 0) c.Blend(x, y, colour, cover);
    }
}

void Segment(Canvas& c, float x0, float y0, float x1, float y1, float width, uint32_t colour) {
  const float dx = x1 - x0, dy = y1 - y0, len2 = std::max(dx * dx + dy * dy, 1e-6f);
  for (int y = int(std::floor(std::min(y0, y1) - width)); y <= int(std::ceil(std::max(y0, y1) + width)); ++y)
    for (int x = int(std::floor(std::min(x0, x1) - width)); x <= int(std::ceil(std::max(x0, x1) + width)); ++x) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float t = std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f);
      const float d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
      const float cover = std::clamp(width / 2 - d + 0.5f, 0.0f, 1.0f);
      if (cover > 0) c.Blend(x, y, colour, cover);
    }
}

// A triangle filled (texel centres inside).
void Triangle(Canvas& c, float ax, float ay, float bx, float by, float cx, float cy, uint32_t colour) {
  auto side = [](float px, float py, float x0, float y0, float x1, float y1) {
    return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
  };
  for (int y = int(std::floor(std::min({ay, by, cy}))); y <= int(std::ceil(std::max({ay, by, cy}))); ++y)
    for (int x = int(std::floor(std::min({ax, bx, cx}))); x <= int(std::ceil(std::max({ax, bx, cx}))); ++x) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float s0 = side(px, py, ax, ay, bx, by), s1 = side(px, py, bx, by, cx, cy), s2 = side(px, py, cx, cy, ax, ay);
      if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) c.Blend(x, y, colour);
    }
}

// A panel: its face, a darker rim and a light inner edge.
void Panel(Canvas& c, const Box& b, uint32_t face, uint32_t rim, int thickness = 2) {
  c.FillBox(b, face);
  c.Frame(b, rim, thickness);
  if (b.w > 2 * thickness + 2 && b.h > 2 * thickness + 2)
    c.Frame({b.x + thickness, b.y + thickness, b.w - 2 * thickness, b.h - 2 * thickness},
            WithAlpha(Scale(rim, 1.6f), int(Channel(rim, 24)) / 2), 1);
}

// A box in fractions of an area.
Box Part(const Box& a, float x0, float y0, float x1, float y1) {
  const int l = a.x + int(std::lround(x0 * float(a.w))), t = a.y + int(std::lround(y0 * float(a.h)));
  const int r = a.x + int(std::lround(x1 * float(a.w))), b = a.y + int(std::lround(y1 * float(a.h)));
  return {l, t, std::max(1, r - l), std::max(1, b - t)};
}

// The painters' fonts: the game's font, and its bold cut (next to it on the
// build machine) for digits and short labels when there is one.
struct Fonts {
  const TextPainter* regular = nullptr;
  std::unique_ptr<TextPainter> bold;
  const TextPainter& Bold() const { return bold && bold->Ok() ? *bold : *regular; }
};

// Text fitted into `cell` by its ink (the largest size up to `size` whose ink
// fits inside the cell less the rim), with a one-texel dark rim around the
// glyphs when `outline` has alpha. Returns the box the ink (without the rim)
// covers; w = 0 when nothing fits.
Box Stamp(const TextPainter& t, Canvas& dst, const std::string& text, const Box& cell, int size, uint32_t colour,
          uint32_t outline = kOutline, Align align = Align::Centre) {
  const int m = Channel(outline, 24) ? 1 : 0;
  for (int px = size; px >= 5; --px) {
    Canvas scratch(px * int(text.size() + 2), px * 2, 0);
    const Box ink = t.Draw(scratch, text, {0, 0, scratch.Width(), scratch.Height()}, px, kWhite, Align::Left);
    if (ink.w == 0) return ink;
    if (ink.w > cell.w - 2 * m || ink.h > cell.h - 2 * m) continue;
    const int x0 = align == Align::Left    ? cell.x + m
                   : align == Align::Right ? cell.x + cell.w - m - ink.w
                                           : cell.x + (cell.w - ink.w) / 2;
    const int y0 = cell.y + (cell.h - ink.h) / 2;
    auto alpha = [&](int x, int y) { return float(Channel(scratch.At(ink.x + x, ink.y + y), 24)) / 255.0f; };
    if (m)
      for (int y = -1; y <= ink.h; ++y)
        for (int x = -1; x <= ink.w; ++x) {
          float a = 0;
          for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) a = std::max(a, alpha(x + i, y + j));
          if (a > 0) dst.Blend(x0 + x, y0 + y, outline, a);
        }
    for (int y = 0; y < ink.h; ++y)
      for (int x = 0; x < ink.w; ++x)
        if (const float a = alpha(x, y); a > 0) dst.Blend(x0 + x, y0 + y, colour, a);
    return {x0, y0, ink.w, ink.h};
  }
  return {};
}

// The same text turned a quarter to the left (read from the bottom up),
// centred in `cell`.
void StampUpwards(const TextPainter& t, Canvas& dst, const std::string& text, const Box& cell, int size,
                  uint32_t colour) {
  Canvas flat(cell.h, cell.w, 0);
  Stamp(t, flat, text, {0, 0, cell.h, cell.w}, size, colour);
  for (int y = 0; y < flat.Height(); ++y)
    for (int x = 0; x < flat.Width(); ++x)
      if (const uint32_t c = flat.At(x, y); Channel(c, 24)) dst.Blend(cell.x + y, cell.y + cell.h - 1 - x, c);
}

// ---- weapons -------------------------------------------------------------

enum class Gun { Knife, Grenade, Pistol, Rifle, Carbine, Shotgun, Launcher, Sniper, Beam, Lens };

// A side view of the weapon, filling `a` (fractions of the area), in `body`
// with a darker detail colour.
void DrawGun(Canvas& c, const Box& a, Gun kind, uint32_t body) {
  const uint32_t dark = Scale(body, 0.55f);
  auto r = [&](float x0, float y0, float x1, float y1, uint32_t col) { c.FillBox(Part(a, x0, y0, x1, y1), col); };
  auto px = [&](float f) { return float(a.x) + f * float(a.w); };
  auto py = [&](float f) { return float(a.y) + f * float(a.h); };
  switch (kind) {
    case Gun::Knife:
      Triangle(c, px(0.30f), py(0.38f), px(0.98f), py(0.50f), px(0.30f), py(0.62f), body);
      r(0.30f, 0.38f, 0.60f, 0.50f, Scale(body, 1.15f));
      r(0.26f, 0.28f, 0.30f, 0.72f, dark);
      r(0.04f, 0.40f, 0.26f, 0.62f, dark);
      break;
    case Gun::Grenade:
      Disc(c, px(0.5f), py(0.58f), float(std::min(a.w, a.h)) * 0.36f, body);
      r(0.44f, 0.12f, 0.58f, 0.30f, dark);
      r(0.56f, 0.14f, 0.78f, 0.22f, dark);
      Ring(c, px(0.40f), py(0.16f), float(a.h) * 0.07f, 2.0f, dark);
      for (int k = 1; k < 4; ++k) r(0.32f, 0.34f + 0.12f * float(k), 0.68f, 0.36f + 0.12f * float(k), dark);
      break;
    case Gun::Pistol:
      r(0.20f, 0.22f, 0.85f, 0.42f, body);
      r(0.22f, 0.42f, 0.62f, 0.50f, dark);
      r(0.24f, 0.42f, 0.42f, 0.92f, body);
      r(0.44f, 0.46f, 0.52f, 0.62f, dark);
      break;
    case Gun::Rifle:
    case Gun::Carbine:
    case Gun::Sniper: {
      const float end = kind == Gun::Carbine ? 0.80f : 0.97f;
      r(0.02f, 0.38f, 0.24f, 0.62f, dark);               // stock
      r(0.22f, 0.34f, 0.62f, 0.52f, body);               // receiver
      r(0.62f, 0.40f, end, 0.47f, body);                 // barrel
      r(0.55f, 0.36f, 0.72f, 0.52f, Scale(body, 0.8f));  // handguard
      r(0.30f, 0.52f, 0.37f, 0.78f, dark);               // grip
      Triangle(c, px(0.42f), py(0.52f), px(0.52f), py(0.52f), px(0.50f), py(0.88f), body);  // magazine
      if (kind == Gun::Sniper) {
        r(0.30f, 0.18f, 0.58f, 0.30f, dark);
        r(0.36f, 0.30f, 0.40f, 0.34f, dark);
        r(0.50f, 0.30f, 0.54f, 0.34f, dark);
      }
      break;
    }
    case Gun::Shotgun:
      r(0.02f, 0.36f, 0.26f, 0.60f, dark);
      r(0.24f, 0.34f, 0.46f, 0.52f, body);
      r(0.46f, 0.36f, 0.98f, 0.44f, body);
      r(0.50f, 0.44f, 0.92f, 0.50f, Scale(body, 0.8f));
      r(0.58f, 0.48f, 0.76f, 0.58f, dark);
      r(0.28f, 0.52f, 0.34f, 0.76f, dark);
      break;
    case Gun::Launcher:
      r(0.04f, 0.30f, 0.96f, 0.52f, body);
      r(0.04f, 0.30f, 0.10f, 0.52f, dark);
      r(0.90f, 0.28f, 0.97f, 0.54f, dark);
      r(0.36f, 0.52f, 0.42f, 0.80f, dark);
      r(0.56f, 0.52f, 0.62f, 0.72f, dark);
      break;
    case Gun::Beam:
      r(0.04f, 0.36f, 0.26f, 0.60f, dark);
      r(0.24f, 0.30f, 0.70f, 0.54f, body);
      r(0.70f, 0.38f, 0.96f, 0.46f, Scale(body, 1.2f));
      for (int k = 0; k < 4; ++k) r(0.30f + 0.09f * float(k), 0.30f, 0.34f + 0.09f * float(k), 0.54f, dark);
      r(0.36f, 0.54f, 0.42f, 0.80f, dark);
      break;
    case Gun::Lens: {
      // A lens barrel seen from the side with its glass turned to the viewer.
      r(0.10f, 0.34f, 0.58f, 0.66f, body);
      for (int k = 0; k < 3; ++k) r(0.16f + 0.14f * float(k), 0.34f, 0.20f + 0.14f * float(k), 0.66f, dark);
      const float cy = py(0.5f), rad = 0.30f * float(a.h);
      Disc(c, px(0.74f), cy, rad, dark);
      Disc(c, px(0.74f), cy, rad * 0.7f, Argb(255, 90, 150, 210));
      Disc(c, px(0.74f) - rad * 0.25f, cy - rad * 0.25f, rad * 0.2f, Argb(255, 220, 240, 255));
      Ring(c, px(0.74f), cy, rad, 2, Scale(body, 1.2f));
      break;
    }
  }
}

// A weapon plate: a framed panel, the weapon's name across its top and the
// weapon under it, in the left `wide` part of the plate (the rest is left to
// the numbers the HUD writes there).
void WeaponPlate(const Fonts& f, Canvas& c, const Box& b, const std::string& name, Gun kind, bool lit,
                 float wide = 1.0f, int nameSize = 22) {
  Panel(c, b, lit ? Argb(225, 40, 62, 48) : Argb(200, 26, 32, 30), lit ? Argb(255, 200, 220, 170) : Argb(230, 90, 100, 90),
        2);
  const Box inner = Part(b, 0.03f, 0.06f, wide - 0.02f, 0.94f);
  const int nameH = std::max(10, inner.h * 3 / 10);
  Stamp(f.Bold(), c, name, {inner.x, inner.y, inner.w, nameH}, nameSize, lit ? kInk : Argb(255, 170, 175, 165),
        kOutline, Align::Left);
  DrawGun(c, {inner.x, inner.y + nameH, inner.w, inner.h - nameH}, kind,
          lit ? Argb(255, 205, 210, 200) : Argb(255, 120, 125, 120));
}

// ---- the HUD sheet ----------------------------------------------------------

// The digits of the image text, white with a dark rim, each filling its cell
// (the sheet's cells of "1" and "2" share two columns: each glyph keeps out of
// the other's part).
void Digits(const Fonts& f, Canvas& c) {
  static const int kLeft[10] = {180, 34, 45, 62, 79, 96, 112, 130, 146, 163};
  for (int d = 0; d < 10; ++d) {
    Box cell{kLeft[d], 880, 13, 16};
    if (d == 1) cell.w = 11;
    if (d == 2) cell.x = 47, cell.w = 11;
    c.FillBox({kLeft[d], 880, d == 1 ? 11 : 13, 16}, kClear);
    Stamp(f.Bold(), c, std::string(1, char('0' + d)), cell, 22, kWhite);
  }
}

// The radar (image 50, drawn tinted green at the top right corner at its own
// size; the persons' dots are placed around its centre, 100 texels from its
// edges): rings and cross hairs over a dim disc; the dot (51, tinted red).
void Radar(Canvas& c) {
  const Box b{540, 700, 200, 200};
  c.FillBox(b, kClear);
  const float cx = 640, cy = 800;
  Disc(c, cx, cy, 98, Argb(110, 70, 70, 70));
  for (float r : {33.0f, 66.0f}) Ring(c, cx, cy, r, 1.5f, Argb(170, 230, 230, 230));
  Ring(c, cx, cy, 97, 3.0f, Argb(255, 240, 240, 240));
  Segment(c, cx - 96, cy, cx + 96, cy, 1.2f, Argb(140, 230, 230, 230));
  Segment(c, cx, cy - 96, cx, cy + 96, 1.2f, Argb(140, 230, 230, 230));
  // The hero at the centre, facing up, and the view's cone.
  Triangle(c, cx, cy - 9, cx - 6, cy + 6, cx + 6, cy + 6, Argb(255, 255, 255, 255));
  Segment(c, cx, cy, cx - 50, cy - 86, 1.0f, Argb(120, 255, 255, 255));
  Segment(c, cx, cy, cx + 50, cy - 86, 1.0f, Argb(120, 255, 255, 255));
  c.FillBox({760, 700, 12, 12}, kClear);
  Disc(c, 766, 706, 5.2f, kWhite);
}

// Image 23, the crosshair that fades in over something to use: four corner
// brackets around a dot, white with a dark rim.
void UseCrosshair(Canvas& c) {
  const Box b{1100, 20, 48, 48};
  c.FillBox(b, kClear);
  const float l = 1104, t = 24, r = 1143, bo = 63, arm = 11;
  for (uint32_t colour : {Argb(200, 0, 0, 0), kWhite}) {
    const float w = colour == kWhite ? 2.5f : 5.0f;
    Segment(c, l, t, l + arm, t, w, colour), Segment(c, l, t, l, t + arm, w, colour);
    Segment(c, r, t, r - arm, t, w, colour), Segment(c, r, t, r, t + arm, w, colour);
    Segment(c, l, bo, l + arm, bo, w, colour), Segment(c, l, bo, l, bo - arm, w, colour);
    Segment(c, r, bo, r - arm, bo, w, colour), Segment(c, r, bo, r, bo - arm, w, colour);
  }
  Disc(c, 1124, 44, 3.5f, Argb(200, 0, 0, 0));
  Disc(c, 1124, 44, 2.0f, kWhite);
}

// A damage flash: a red crescent opening towards the screen's centre, bright
// at its middle and fading along its length. `side` 0 left, 1 top, 2 right, 3 bottom.
void Flash(Canvas& c, const Box& b, int side) {
  c.FillBox(b, kClear);
  const bool vertical = side == 0 || side == 2;
  const float len = float(vertical ? b.h : b.w), thick = float(vertical ? b.w : b.h);
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      const float along = (vertical ? float(y - b.y) : float(x - b.x)) + 0.5f;
      float across = (vertical ? float(x - b.x) : float(y - b.y)) + 0.5f;
      if (side == 2 || side == 3) across = thick - across;  // the outer edge is away from the centre
      const float u = along / len * 2 - 1;                  // -1 .. 1 along the crescent
      const float bulge = (1 - u * u) * thick * 0.55f;      // the outer edge's curve
      const float outer = thick * 0.08f + (thick * 0.55f - bulge), inner = outer + thick * 0.32f * (1 - u * u) + 2;
      if (across < outer || across > inner) continue;
      const float edge = std::min(across - outer, inner - across);
      const float a = std::clamp(edge / 3.0f, 0.0f, 1.0f) * (1 - std::fabs(u) * 0.85f);
      c.Set(x, y, Argb(int(235 * a), 235, 40, 30));
    }
}

// The objectives panel (63, slid in from the left under y 64; the newest
// objective's text from its top, the newest secondary one's from 220 down) and
// its tab (64, at the screen's left edge while the panel is shut): a pull tab
// with an arrow and the word turned upwards. Both lie where the game's image
// table cuts them, clear of every damage flash.
Box SheetBox(const SheetTexels& r) { return {r.x, r.y, r.width, r.height}; }

void ObjectivesPanel(const Fonts& f, Canvas& c) {
  const Box panel = SheetBox(OBJECTIVES_PANEL_TEXELS);
  Panel(c, panel, Argb(200, 18, 34, 52), Argb(240, 90, 150, 210), 2);
  c.FillBox({panel.x + 10, panel.y + 212, panel.w - 20, 1}, Argb(200, 90, 150, 210));
  Stamp(f.Bold(), c, "OBJECTIVES", {panel.x + 8, panel.y + 384, panel.w - 16, 20}, 16, Argb(255, 150, 200, 240));
  const Box tab = SheetBox(OBJECTIVES_TAB_TEXELS);
  c.FillBox(tab, kClear);
  c.FillBox({tab.x, tab.y, tab.w - 3, tab.h}, Argb(230, 30, 70, 120));
  c.FillBox({tab.x + tab.w - 3, tab.y + 3, 3, tab.h - 6}, Argb(230, 30, 70, 120));
  c.FillBox({tab.x + tab.w - 4, tab.y, 1, tab.h}, Argb(255, 110, 170, 230));
  const float arrowTop = float(tab.y + 19);
  Triangle(c, float(tab.x + 4), arrowTop, float(tab.x + 14), arrowTop + 8, float(tab.x + 4), arrowTop + 16,
           Argb(255, 235, 240, 245));
  StampUpwards(f.Bold(), c, "OBJECTIVES", {tab.x + 1, tab.y + 50, 14, 300}, 13, Argb(255, 235, 240, 245));
}

void HudSheet(const PictureWriter& write, const Fonts& f) {
  Canvas c(2048, 2048, kClear);
  // The weapon plates (images 0-7 and their two other looks 100-107 and
  // 120-127, three columns of eight rows) and the two small plates 10/110 and 11/111.
  struct Weapon {
    const char* name;
    Gun kind;
  };
  static const Weapon kRows[8] = {{"AKS-74U", Gun::Carbine}, {"Saiga 12K", Gun::Shotgun}, {"RPO-A", Gun::Launcher},
                                  {"VSS", Gun::Sniper},      {"Sawn-off", Gun::Shotgun},   {"AK-108", Gun::Rifle},
                                  {"AN-94", Gun::Rifle},     {"RGD-5", Gun::Grenade}};
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 3; ++col)
      WeaponPlate(f, c, {287 * col, 87 * r, 286, 85}, kRows[r].name, kRows[r].kind, col != 0);
  // The bars HUD's gauges (20 steps each, each step an opaque colour of its
  // own): life at 674, 246 + 59 n (206 x 59), light at 880, 102 n (100 x 102),
  // stamina at 44 n, 0 (44 x 245), over the plates; the light background
  // (532, 1652: a ring 14 texels wide around a clear window) over them.
  auto edged = [&](const Box& b, uint32_t colour) {
    c.FillBox(b, colour);
    c.Frame(b, Argb(255, 200, 220, 180), 1);
  };
  for (int n = 0; n < 20; ++n) {
    edged({674, 246 + 59 * n, 206, 59}, Argb(255, 240, 20 + 10 * n, 140));
    edged({880, 102 * n, 100, 102}, Argb(255, 200, 160, 20 + 10 * n));
    edged({44 * n, 0, 44, 245}, Argb(255, 20 + 10 * n, 200, 240));
  }
  for (int y = 1652; y < 1776; ++y)
    for (int x = 532; x < 656; ++x)
      c.Set(x, y, x < 546 || x >= 642 || y < 1666 || y >= 1762 ? Argb(255, 120, 60, 200) : kClear);
  // The mode-4 damage flashes past the first 1024 texels.
  Flash(c, {1039, 427, 81, 275}, 0);
  Flash(c, {982, 247, 275, 81}, 1);
  Flash(c, {1120, 427, 81, 275}, 2);
  Flash(c, {982, 338, 275, 81}, 3);
  // The flashes of the other modes (43 left, 44 top, 45 right, 46 bottom).
  Flash(c, {799, 186, 81, 275}, 0);
  Flash(c, {742, 8, 275, 81}, 1);
  Flash(c, {880, 186, 81, 275}, 2);
  Flash(c, {742, 89, 275, 81}, 3);
  ObjectivesPanel(f, c);
  UseCrosshair(c);
  // Two thin marks (48 upright, 49 across).
  c.FillBox({462, 785, 3, 17}, kWhite);
  c.FillBox({430, 817, 17, 3}, kWhite);
  Radar(c);
  // The weapon strip's edge (29, 1024 x 72, scaled by the screen's width / 800):
  // while the strip is open the layer puts its top 17 rows at the screen's
  // bottom edge, across the HUD's corners; only its middle (texels 244-528,
  // between the life panel and the weapon picture on every screen) holds the
  // seven weapon groups' keys, the rest is clear.
  c.FillBox({0, 952, 1024, 72}, kClear);
  {
    const Box strip{244, 952, 284, 17};
    c.Gradient(strip, Argb(220, 34, 52, 40), Argb(230, 14, 22, 16));
    c.Frame(strip, Argb(255, 170, 200, 150), 1);
    for (int g = 0; g < 7; ++g) {
      const Box key{248 + 40 * g, 954, 36, 13};
      c.Frame(key, Argb(255, 120, 150, 110), 1);
      Stamp(f.Bold(), c, std::to_string(g + 1), key, 14, kInk);
    }
  }
  // The colon of the image text (40), under image 28.
  c.FillBox({149, 805, 16, 15}, kClear);
  Disc(c, 157, 809, 2.2f, kWhite);
  Disc(c, 157, 816, 2.2f, kWhite);
  // Images 28 (a framed panel), 27 and 26 (gauges: yellow, blue) and 25 (the
  // map screen's marker of the player's place, drawn at half size and pulsing:
  // a bright red bar with a light rim and a white middle, which reads on the
  // map's dark floors and pale walls alike), then the classic HUD's left panel
  // (24) over them.
  Panel(c, {120, 783, 200, 78}, Argb(190, 22, 30, 24), Argb(240, 150, 180, 140), 2);
  auto gauge = [&](const Box& b, uint32_t colour) {
    c.Gradient(b, Scale(colour, 1.2f), Scale(colour, 0.7f));
    c.Frame(b, Argb(255, 20, 20, 20), 1);
  };
  gauge({50, 774, 109, 16}, Argb(255, 220, 200, 60));
  gauge({331, 767, 174, 13}, Argb(255, 60, 160, 220));
  {
    const Box marker{339, 726, 78, 10};
    c.Frame(marker, Argb(255, 255, 236, 220), 1);
    c.Gradient({marker.x + 1, marker.y + 1, marker.w - 2, marker.h - 2}, Argb(255, 255, 70, 50),
               Argb(255, 205, 20, 15));
    c.FillBox({marker.x + marker.w / 2 - 4, marker.y + 3, 8, marker.h - 6}, kWhite);
  }
  {
    // The left panel: the health number (from 28, 20 of the panel's design
    // grid) and the second number (92, 40) are written over its lower part; the
    // words name them above.
    const Box panel{0, 698, 321, 81};
    Panel(c, panel, Argb(190, 20, 30, 20), Argb(255, 160, 190, 150), 2);
    Stamp(f.Bold(), c, "HEALTH", {8, 702, 80, 16}, 13, Argb(255, 230, 120, 110), kOutline, Align::Left);
    Stamp(f.Bold(), c, "ARMOUR", {92, 702, 90, 16}, 13, Argb(255, 130, 180, 230), kOutline, Align::Left);
  }
  // The two small plates (10 and 11, their lit looks 110 and 111 under them).
  WeaponPlate(f, c, {459, 599, 80, 47}, "MP-443", Gun::Pistol, false, 1.0f, 14);
  WeaponPlate(f, c, {459, 647, 80, 47}, "MP-443", Gun::Pistol, true, 1.0f, 14);
  WeaponPlate(f, c, {332, 599, 126, 47}, "Knife", Gun::Knife, false, 1.0f, 14);
  WeaponPlate(f, c, {332, 647, 126, 47}, "Knife", Gun::Knife, true, 1.0f, 14);
  Digits(f, c);
  write("textures/Interface/hud.dds", c);
}

// ---- crosshairs, cursors and the digit counter -------------------------------

// A cross of four arms around a gap and a centre dot, white with a dark rim,
// so that it shows on bright and on dark walls. `size` is the picture's side.
Canvas Cross(int size, float gap, float arm, float width) {
  Canvas c(size, size, kClear);
  const float m = float(size) / 2;
  for (uint32_t colour : {Argb(230, 0, 0, 0), kWhite}) {
    const float w = colour == kWhite ? width : width + 3;
    const float g = colour == kWhite ? gap : gap - 1.5f, e = colour == kWhite ? gap + arm : gap + arm + 1.5f;
    Segment(c, m - e, m, m - g, m, w, colour);
    Segment(c, m + g, m, m + e, m, w, colour);
    Segment(c, m, m - e, m, m - g, w, colour);
    Segment(c, m, m + g, m, m + e, w, colour);
    Disc(c, m, m, colour == kWhite ? width * 0.6f : width * 0.6f + 1.5f, colour);
  }
  return c;
}

void Crosshairs(const PictureWriter& write) {
  // The crosshair the frame draws at the screen centre in play (cursor 1).
  write("textures/Interface/CURSORS/cross_01.dds", Cross(32, 4, 9, 2.2f));
  // The sight picture (512 x 512): the same cross, larger, inside a ring.
  Canvas sight = Cross(512, 40, 150, 14);
  Ring(sight, 256, 256, 220, 9, Argb(230, 0, 0, 0));
  Ring(sight, 256, 256, 220, 5, kWhite);
  write("textures/Interface/pricel.dds", sight);
}

// The demo level's script interface sheet: its panel (0, 0, 64 x 32, at the
// top of the screen's middle), the digit counter's ten digits, 16 x 32 each
// under it (digit d at x = 16 d), and after them (160, 32, 16 x 32) the
// running clock's light: a red dot with a dark rim on the cells' ground, which
// reads as no digit.
void DemoInterfaceSheet(const PictureWriter& write, const Fonts& f) {
  Canvas c(256, 64, kClear);
  Panel(c, {0, 0, 64, 32}, Argb(235, 120, 30, 120), Argb(255, 250, 170, 250), 2);
  Stamp(f.Bold(), c, "TIME", {3, 3, 58, 26}, 20, kInk);
  for (int d = 0; d < 10; ++d) {
    const Box cell{16 * d, 32, 16, 32};
    c.FillBox(cell, Argb(255, 20, 20, 60));
    c.Frame(cell, Argb(255, 60, 60, 120), 1);
    Stamp(f.Bold(), c, std::string(1, char('0' + d)), {cell.x + 1, cell.y + 2, 14, 28}, 30, Argb(255, 250, 220, 40),
          0);
  }
  const Box light{160, 32, 16, 32};
  c.FillBox(light, Argb(255, 20, 20, 60));
  c.Frame(light, Argb(255, 60, 60, 120), 1);
  Disc(c, 168, 48, 6.5f, Argb(230, 40, 0, 0));
  Disc(c, 168, 48, 5.0f, Argb(255, 235, 30, 30));
  write("textures/Interface/demo_si.dds", c);
}

// ---- the HUDs' own pictures ---------------------------------------------------

// An ability's symbol in a 40 x 37 cell, by its state: 0 no energy (grey), 1
// can be switched on (amber), 2 on (white on green).
void AbilityIcon(Canvas& c, int x, int y, int ability, int state) {
  const Box b{x, y, 40, 37};
  c.FillBox(b, kClear);
  const uint32_t face = state == 0 ? Argb(230, 50, 50, 55) : state == 1 ? Argb(235, 70, 50, 10) : Argb(245, 30, 150, 50);
  const uint32_t ink = state == 0 ? Argb(255, 130, 130, 135) : state == 1 ? Argb(255, 250, 200, 60) : kWhite;
  const float cx = float(x) + 20, cy = float(y) + 18.5f;
  Disc(c, cx, cy, 17.5f, face);
  Ring(c, cx, cy, 17, 2, state == 2 ? Argb(255, 200, 255, 200) : Scale(ink, 0.9f));
  switch (ability) {
    case 0:  // FlashSpeed: a lightning bolt
      Triangle(c, cx + 3, cy - 13, cx - 7, cy + 2, cx + 1, cy + 1, ink);
      Triangle(c, cx - 1, cy - 1, cx + 7, cy - 2, cx - 3, cy + 13, ink);
      break;
    case 1:  // XRay: an eye
      for (float t = -1; t <= 1.0f; t += 0.02f) {
        c.Blend(int(cx + t * 12), int(cy - (1 - t * t) * 7), ink);
        c.Blend(int(cx + t * 12), int(cy + (1 - t * t) * 7), ink);
      }
      Disc(c, cx, cy, 4.5f, ink);
      break;
    case 2:  // TimeUp: a clock
      Ring(c, cx, cy, 10, 2.2f, ink);
      Segment(c, cx, cy, cx, cy - 7, 2.0f, ink);
      Segment(c, cx, cy, cx + 5, cy + 2, 2.0f, ink);
      break;
    default:  // MadWave: waves spreading from a point
      Disc(c, cx - 8, cy, 2.5f, ink);
      for (float r : {6.0f, 11.0f, 16.0f})
        for (float t = -0.9f; t <= 0.9f; t += 0.01f)
          c.Blend(int(cx - 8 + std::cos(t) * r), int(cy + std::sin(t) * r), ink);
      break;
  }
}

// The throw gauge's step k of 10 (81 x 39): a rising row of ten bars, the
// first k lit.
void ThrowStep(Canvas& c, const Box& b, int k) {
  c.FillBox(b, kClear);
  for (int i = 0; i < 10; ++i) {
    const int h = 8 + i * 2;
    const Box bar{b.x + 2 + i * 8, b.y + b.h - 2 - h, 6, h};
    c.FillBox(bar, i < k ? Argb(255, 250, 170 - i * 12, 40) : Argb(150, 60, 60, 60));
    c.Frame(bar, Argb(200, 0, 0, 0), 1);
  }
}

void TavekHudPicture(const PictureWriter& write, const Fonts& f) {
  Canvas c(512, 512, kClear);
  // The life background (0, 0, 251, 157; at the bottom left): its upper part is
  // clear (the help frame lies there), the panel holds the energy bar's track
  // (0.52-0.62 of its height, from 0.28 to 0.73 of its width) and the life
  // bar's (0.67-0.77, 0.28 to 0.81) with their words on the left.
  const Box life{0, 62, 251, 95};
  Panel(c, life, Argb(255, 20, 30, 120), Argb(255, 120, 150, 230), 3);
  c.Frame({69, 104, 136, 18}, Argb(255, 90, 110, 190), 1);  // the life bar's track
  c.Frame({69, 80, 115, 18}, Argb(255, 90, 110, 190), 1);   // the energy bar's
  Stamp(f.Bold(), c, "LIFE", {6, 104, 60, 18}, 15, Argb(255, 250, 140, 130), kOutline, Align::Left);
  Stamp(f.Bold(), c, "ENERGY", {6, 80, 60, 18}, 15, Argb(255, 130, 230, 240), kOutline, Align::Left);
  // The bars: red life, cyan energy, a light stripe at the top, a dark one at the bottom.
  auto bar = [&](const Box& b, uint32_t colour) {
    c.FillBox(b, colour);
    c.FillBox({b.x, b.y, b.w, 2}, Scale(colour, 1.1f) | 0xFF000000u);
    c.FillBox({b.x, b.y + b.h - 2, b.w, 2}, Scale(colour, 0.6f));
  };
  bar({16, 194, 135, 15}, Argb(255, 230, 20, 20));
  bar({16, 180, 122, 15}, Argb(255, 20, 220, 230));
  // The abilities background (365, 0, 147 x 140, bottom right) with the four
  // icons' places (top, left, right, bottom of a ring).
  const Box abilities{365, 0, 147, 140};
  Panel(c, abilities, Argb(200, 20, 110, 30), Argb(255, 150, 220, 150), 2);
  Ring(c, 365 + 82, 67, 42, 3, Argb(200, 170, 240, 170));
  Stamp(f.Bold(), c, "ABILITIES", {369, 122, 139, 15}, 12, kInk);
  // The icons: (275, 195) MadWave, (315, 195) TimeUp, (275, 232) FlashSpeed,
  // (315, 232) XRay with no energy; 161 texels higher they can be switched on,
  // 82 higher they are on.
  const int icons[4][3] = {{275, 195, 3}, {315, 195, 2}, {275, 232, 0}, {315, 232, 1}};
  for (const auto& i : icons) {
    AbilityIcon(c, i[0], i[1], i[2], 0);
    AbilityIcon(c, i[0], i[1] - 161, i[2], 1);
    AbilityIcon(c, i[0], i[1] - 82, i[2], 2);
  }
  // The throw gauge: step 0 at (32, 445), steps 1-5 and 6-10 in two columns.
  ThrowStep(c, {32, 445, 81, 39}, 0);
  for (int k = 1; k <= 5; ++k) ThrowStep(c, {32, 250 + 39 * (k - 1), 81, 39}, k);
  for (int k = 6; k <= 10; ++k) ThrowStep(c, {116, 250 + 39 * (k - 6), 81, 39}, k);
  write("textures/Interface/tavek_hud.dds", c);
}

// Voskel's HUD (1024 x 1024): the fourteen weapon pictures (the HUD writes the
// magazine and clip numbers over their right part) and the life background
// (0, 720, 256 x 62) with the 24 life and 14 armour divisions.
void VoskelHudPicture(const PictureWriter& write, const Fonts& f) {
  Canvas c(1024, 1024, kClear);
  struct Weapon {
    int l, t;
    const char* name;
    Gun kind;
    bool numbers;
  };
  static const Weapon kWeapons[] = {
      {0, 3, "Knife", Gun::Knife, false},       {0, 90, "RGD-5 grenade", Gun::Grenade, true},
      {286, 3, "AN-94", Gun::Rifle, true},      {286, 90, "AK-108", Gun::Rifle, true},
      {286, 177, "AKS-74U", Gun::Carbine, true}, {286, 264, "MP-443 pistol", Gun::Pistol, true},
      {286, 351, "Sawn-off", Gun::Shotgun, true}, {286, 438, "Saiga 12K", Gun::Shotgun, true},
      {286, 525, "RPO-A", Gun::Launcher, true}, {286, 612, "VSS rifle", Gun::Sniper, true},
      // The game's own weapons in the third column: the service rifle, the
      // plasma gun, the molotov and the close-up focus.
      {572, 3, "Service rifle", Gun::Rifle, true}, {572, 90, "Plasma gun", Gun::Launcher, true},
      {572, 177, "Molotov", Gun::Grenade, true}, {572, 264, "Close-up focus", Gun::Lens, false}};
  for (const Weapon& w : kWeapons) {
    const Box b{w.l, w.t, 286, 83};
    WeaponPlate(f, c, b, w.name, w.kind, true, w.numbers ? 0.60f : 1.0f, 20);
    if (w.numbers) {
      // The numbers' well: the magazine at 0.81 of the width, the clips at 0.92.
      const Box well{b.x + 176, b.y + 44, 106, 36};
      Panel(c, well, Argb(230, 10, 14, 12), Argb(255, 90, 110, 90), 1);
      Stamp(f.Bold(), c, "AMMO", {b.x + 176, b.y + 8, 106, 30}, 16, Argb(255, 220, 200, 150));
    }
  }
  const Box life{0, 720, 256, 62};
  Panel(c, life, Argb(210, 40, 40, 40), Argb(255, 150, 150, 150), 1);
  // The divisions' empty slots (life rows 39-56 from x 44, armour rows 20-34
  // from x 46), so that a lost division shows as a dark slot.
  for (int i = 0; i < 24; ++i) c.FillBox({44 + 9 * i + 1, 720 + 39, 7, 17}, Argb(255, 70, 20, 20));
  for (int j = 0; j < 14; ++j) c.FillBox({46 + 8 * j + 1, 720 + 20, 6, 14}, Argb(255, 20, 40, 80));
  // A red cross for health and a shield for armour, left of their rows.
  c.FillBox({17, 720 + 42, 12, 4}, Argb(255, 230, 40, 40));
  c.FillBox({21, 720 + 38, 4, 12}, Argb(255, 230, 40, 40));
  Triangle(c, 16, 740, 32, 740, 24, 756, Argb(255, 70, 140, 240));
  c.FillBox({16, 736, 17, 5}, Argb(255, 70, 140, 240));
  Stamp(f.Bold(), c, "ARMOUR", {46, 722, 112, 16}, 12, Argb(255, 150, 190, 240), kOutline, Align::Left);
  Stamp(f.Bold(), c, "HEALTH", {166, 722, 86, 16}, 12, Argb(255, 240, 150, 140), kOutline, Align::Right);
  // The divisions: red life, blue armour, each with a light top.
  for (int i = 0; i < 24; ++i) {
    c.FillBox({434 + 9 * i, 725, 9, 17}, kClear);
    c.FillBox({434 + 9 * i + 1, 725, 7, 17}, Argb(255, 220, 30, 30));
    c.FillBox({434 + 9 * i + 1, 725, 7, 3}, Argb(255, 255, 120, 110));
  }
  for (int j = 0; j < 14; ++j) {
    c.FillBox({438 + 8 * j, 705, 8, 14}, kClear);
    c.FillBox({438 + 8 * j + 1, 705, 6, 14}, Argb(255, 40, 120, 230));
    c.FillBox({438 + 8 * j + 1, 705, 6, 3}, Argb(255, 140, 200, 255));
  }
  write("textures/Interface/voskel_hud.dds", c);
}

// The help panel's frames (390 x 110): with the ability set (0, 0) and without
// (0, 133). The text is written from the upper left; the frame without the
// set keeps its lowest fifth clear, which lies over Voskel's life background.
void HelpFrames(const PictureWriter& write) {
  Canvas c(512, 256, kClear);
  Panel(c, {0, 0, 390, 110}, Argb(255, 30, 60, 90), Argb(255, 90, 140, 190), 3);
  Panel(c, {0, 133, 390, 86}, Argb(255, 60, 40, 90), Argb(255, 150, 110, 200), 3);
  write("textures/Interface/helper.dds", c);
}

// The dead screens: a light picture with the words across its upper part
// (the fade draws it from transparent black to full).
void DeadScreens(const PictureWriter& write, const Fonts& f) {
  struct Screen {
    const char* file;
    int w, h, pictureH;
    uint32_t face;
  };
  const Screen screens[] = {{"textures/Interface/dead_screen_tavek.dds", 1024, 1024, 786, Argb(255, 255, 255, 255)},
                            {"textures/Interface/dead_screen_voskel.dds", 1024, 1024, 786, Argb(255, 255, 255, 224)},
                            {"textures/Interface/deadScreen.dds", 512, 512, 512, Argb(255, 224, 255, 255)}};
  for (const Screen& s : screens) {
    Canvas c(s.w, s.h, kClear);
    c.FillBox({0, 0, s.w, s.pictureH}, s.face);
    const int band = s.pictureH / 8;
    c.FillBox({0, s.pictureH / 5, s.w, band}, Argb(255, 120, 10, 10));
    Stamp(f.Bold(), c, "YOU ARE DEAD", {s.w / 16, s.pictureH / 5, s.w * 7 / 8, band}, band, Argb(255, 255, 235, 225),
          0);
    write(s.file, c);
  }
}

// Game mode 3: the weapon plates of "weapons.dds" (twelve weapons, each lit
// and unlit, 305 x 127 in three columns of eight rows; the HUD writes the
// name again above the plate and the magazine left of it), the two weapon
// backgrounds of "weapons2.dds" and the life panel of "hud2.dds" (320 x 380
// with its life and light divisions; the HUD writes the two numbers over it).
void QuillornPictures(const PictureWriter& write, const Fonts& f) {
  static const struct {
    const char* name;
    Gun kind;
  } kWeapons[12] = {{"Grenade launcher", Gun::Launcher}, {"CASE assault", Gun::Rifle},  {"Sniper rifle", Gun::Sniper},
                    {"Varka assault", Gun::Rifle},       {"Beam rifle", Gun::Beam},     {"Laser gun", Gun::Beam},
                    {"Gauss rifle", Gun::Beam},          {"Impulse rifle", Gun::Beam},  {"Rocket launcher", Gun::Launcher},
                    {"Submachine gun", Gun::Carbine},    {"Pistol", Gun::Pistol},       {"D4 laser gun", Gun::Beam}};
  Canvas weapons(1024, 1024, kClear);
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 8; ++row) {
      const int k = col * 4 + row / 2;
      WeaponPlate(f, weapons, {305 * col, 128 * row, 305, 127}, kWeapons[k].name, kWeapons[k].kind, row % 2 == 0,
                  1.0f, 26);
    }
  write("textures/Interface/weapons.dds", weapons);
  Canvas backgrounds(512, 512, kClear);
  Panel(backgrounds, {0, 0, 415, 163}, Argb(200, 30, 30, 44), Argb(255, 130, 130, 170), 2);
  Stamp(f.Bold(), backgrounds, "AMMO", {8, 70, 100, 26}, 18, Argb(255, 200, 200, 230));
  Panel(backgrounds, {0, 200, 415, 65}, Argb(200, 44, 30, 30), Argb(255, 170, 130, 130), 2);
  Stamp(f.Bold(), backgrounds, "ALT", {8, 236, 100, 24}, 18, Argb(255, 230, 200, 200));
  write("textures/Interface/weapons2.dds", backgrounds);
  Canvas hud2(512, 512, kClear);
  Panel(hud2, {0, 0, 320, 380}, Argb(255, 30, 40, 30), Argb(255, 140, 170, 140), 3);
  Stamp(f.Bold(), hud2, "LIFE", {120, 232, 150, 20}, 16, Argb(255, 240, 140, 140));
  Stamp(f.Bold(), hud2, "LIGHT", {80, 236, 95, 18}, 14, Argb(255, 240, 230, 140));
  for (int i = 0; i < 10; ++i) {
    const int k = int(11.3f * float(i));
    hud2.FillBox({120, 357 - k, 150, 10}, Argb(255, 60, 25, 25));  // the life slots under the divisions
    hud2.FillBox({100, 483 - k, 150, 12}, Argb(255, 220, 40, 40));
    hud2.FillBox({100, 483 - k, 150, 2}, Argb(255, 255, 130, 120));
    hud2.FillBox({20, 483 - 11 * i, 77, 11}, Argb(255, 240, 230, 90));
    hud2.FillBox({20, 483 - 11 * i, 77, 2}, Argb(255, 255, 255, 190));
  }
  write("textures/Interface/hud2.dds", hud2);
}

}  // namespace

void WriteHudPictures(const PictureWriter& write, const TextPainter& text) {
  Fonts f;
  f.regular = &text;
#ifdef KAVEL_DATAGEN_FONT
  const std::filesystem::path bold = std::filesystem::path(KAVEL_DATAGEN_FONT).parent_path() / "DejaVuSans-Bold.ttf";
  if (std::filesystem::exists(bold)) f.bold = std::make_unique<TextPainter>(bold.string());
#endif
  HudSheet(write, f);
  Crosshairs(write);
  DemoInterfaceSheet(write, f);
  TavekHudPicture(write, f);
  VoskelHudPicture(write, f);
  HelpFrames(write);
  DeadScreens(write, f);
  QuillornPictures(write, f);
}

}  // namespace datagen
