// Sprites drawn on the device and read back.
#include <cmath>

#include "Render/Sprites.h"
#include "TexFixture.h"

namespace {

using Sprites = TexFixture;

// The bounding box of the pixels that differ from the background.
struct Box {
  // The starting values are inside out, so the first differing pixel sets all four edges. A frame
  // with no such pixel keeps x1 at -1, which fails the position checks.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Box Covered(const std::vector<uint8_t>& f, Pixel background) {
  Box b;
  for (int y = 0; y < TexFixture::kSize; ++y)
    for (int x = 0; x < TexFixture::kSize; ++x) {
      Pixel p = TexFixture::At(f, x, y);
      if (Near(p, background.r, background.g, background.b, 8)) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  return b;
}

TEST_F(Sprites, CentredRectangleAtScaleTwoCoversTwiceItsSize) {
  IDirect3DTexture9* t = Solid(0xFFFFFFFF, 128, 64);
  Clear(0);
  SpriteRect r{16, 8, 64, 32};
  // The last two numbers of r are a size, not a far corner: 64x32 at scale 2 gives 128x64 around
  // (100, 80), columns 36 to 163 and rows 48 to 111.
  DrawSprite(t, 100, 80, &r, SPRITE_BLEND_NONE, 0, 0xFFFFFFFF, 2, 2, 0, 0, 1);
  Box b = Covered(Frame(), Pixel{0, 0, 0, 0});
  EXPECT_EQ(b.x0, 100 - 64);
  EXPECT_EQ(b.x1, 100 + 64 - 1);
  EXPECT_EQ(b.y0, 80 - 32);
  EXPECT_EQ(b.y1, 80 + 32 - 1);
  t->Release();
}

TEST_F(Sprites, WholeTextureOneTexelPerPixel) {
  // Four coloured columns: the texels land on the pixels at (x, y).
  std::vector<D3DCOLOR> texels;
  const D3DCOLOR cols[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texels.push_back(cols[x]);
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  t->WriteLevel(0, 0, texels.data(), texels.size() * 4);
  // Both calls must give the same picture; the op printed on failure tells DrawSprite (0) from
  // DrawTexture (1).
  for (int op = 0; op < 2; ++op) {
    Clear(0);
    if (op == 0)
      DrawSprite(t, 20, 30, nullptr, SPRITE_BLEND_NONE, 0, 0xFFFFFFFF, 1, 1, 0, 0, 0);
    else
      DrawTexture(t, 20, 30, 0, 0xFFFFFFFF);
    std::vector<uint8_t> f = Frame();
    Box b = Covered(f, Pixel{0, 0, 0, 0});
    EXPECT_EQ(b.x0, 20) << op;
    EXPECT_EQ(b.y0, 30) << op;
    EXPECT_EQ(b.x1, 23) << op;
    EXPECT_EQ(b.y1, 33) << op;
    // Pixel centres sit on whole coordinates: the first column is the first
    // texel, the last column leans on the last (blue and white) texels.
    Pixel first = At(f, 20, 31), last = At(f, 23, 31);
    EXPECT_TRUE(first.r > 200 && first.g < 80 && first.b < 80) << op;
    // A mix of blue and white has equal red and green. An even mix is about (127, 127, 255), which
    // passes, while pure blue fails on red.
    EXPECT_TRUE(last.b > 200 && last.r > 100 && last.r == last.g) << op;
  }
  t->Release();
}

TEST_F(Sprites, BlendModesGiveTheirColours) {
  // texture (200, 100, 50) with alpha 128 over a background of (100, 200, 250).
  const D3DCOLOR bg = D3DCOLOR_XRGB(100, 200, 250);
  // Mode 1 weighs by alpha: red is (200 * 128 + 100 * 127) / 255 = 150. Mode 2 adds without alpha,
  // so 200 + 100 is held at 255; scaled by alpha first, red would stop near 200. Mode 3
  // multiplies, red 78, and mode 4 doubles the product to 156. Modes 0 and 7 keep the texture
  // colour, whatever its alpha.
  struct Case {
    uint8_t mode;
    int r, g, b;
  } cases[] = {
      {0, 200, 100, 50},
      {1, (200 * 128 + 100 * 127) / 255, (100 * 128 + 200 * 127) / 255, (50 * 128 + 250 * 127) / 255},
      {2, 255, 255, 255},
      {3, 100 * 200 / 255, 200 * 100 / 255, 250 * 50 / 255},
      {4, std::min(255, 2 * 100 * 200 / 255), std::min(255, 2 * 200 * 100 / 255), std::min(255, 2 * 250 * 50 / 255)},
      {7, 200, 100, 50},
  };
  IDirect3DTexture9* t = Solid(D3DCOLOR_ARGB(128, 200, 100, 50), 8, 8);
  for (const Case& c : cases) {
    Clear(bg);
    DrawSprite(t, 50, 50, nullptr, c.mode, 0, 0xFFFFFFFF, 1, 1, 0, 0, 0);
    Pixel p = At(53, 53);
    EXPECT_TRUE(Near(p, c.r, c.g, c.b, 3)) << int(c.mode) << ": " << p.r << " " << p.g << " " << p.b;
    // Blending is off again afterwards.
    DWORD blend = 1;
    // blend starts at 1, so a query that stored nothing would fail the check too.
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
  }
  // The tint multiplies colour and alpha.
  Clear(0);
  DrawSprite(t, 50, 50, nullptr, SPRITE_BLEND_NONE, 0, D3DCOLOR_ARGB(255, 128, 255, 0), 1, 1, 0, 0, 0);
  EXPECT_TRUE(Near(At(53, 53), 100, 100, 0, 3));
  // Alpha test: reference 200 removes texels of alpha 128 (the comparison is
  // the caller's); 0 turns the test off.
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  Clear(0);
  DrawSprite(t, 50, 50, nullptr, SPRITE_BLEND_NONE, 200, 0xFFFFFFFF, 1, 1, 0, 0, 0);
  EXPECT_TRUE(Near(At(53, 53), 0, 0, 0));
  // There is no clear in between: the rejected draw left black here, so the colour read next comes
  // from this call.
  DrawSprite(t, 50, 50, nullptr, SPRITE_BLEND_NONE, 0, 0xFFFFFFFF, 1, 1, 0, 0, 0);
  EXPECT_TRUE(Near(At(53, 53), 200, 100, 50, 3));
  t->Release();
}

TEST_F(Sprites, RotatedSpriteTurnsAboutItsCentre) {
  IDirect3DTexture9* t = Solid(0xFFFFFFFF, 64, 16);
  Clear(0);
  DrawSpriteRotated(t, 100, 100, nullptr, SPRITE_BLEND_NONE, 0, 0xFFFFFFFF, 1, 1, 0, 0, 1, float(M_PI / 2));
  Box b = Covered(Frame(), Pixel{0, 0, 0, 0});
  // A 64x16 quad centred on (100, 100), turned a quarter: 16 wide, 64 high.
  EXPECT_NEAR(b.x0, 92, 1);
  // The turn swaps the half extents: 100 - 8 = 92 to 100 + 8 - 1 = 107 across, 100 - 32 = 68 to
  // 131 down.
  EXPECT_NEAR(b.x1, 107, 1);
  EXPECT_NEAR(b.y0, 68, 1);
  EXPECT_NEAR(b.y1, 131, 1);
  t->Release();
}

TEST_F(Sprites, RectanglesUseTheCallersStatesAndNoTextureIsANoOp) {
  IDirect3DTexture9* t = Solid(0xFF00FF00, 32, 32);
  Clear(0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  SpriteRect r{4, 4, 10, 6};
  // The position goes to the nearest pixel: 10.4 to column 10, 20.6 to row 21. With r 10 wide and
  // 6 high, the last column is 19 and the last row 26.
  DrawTextureRect(t, 10.4f, 20.6f, &r);
  Box b = Covered(Frame(), Pixel{0, 0, 0, 0});
  EXPECT_EQ(b.x0, 10);
  EXPECT_EQ(b.y0, 21);
  EXPECT_EQ(b.x1, 19);
  EXPECT_EQ(b.y1, 26);
  // Counted after the real draw above, so the three calls with a null texture must add nothing.
  uint64_t draws = dev->drawCalls;
  DrawSprite(nullptr, 0, 0, nullptr, 1, 0, 0xFFFFFFFF, 1, 1, 0, 0, 0);
  DrawTexture(nullptr, 0, 0, 0, 0xFFFFFFFF);
  DrawSpriteRotated(nullptr, 0, 0, nullptr, 1, 0, 0xFFFFFFFF, 1, 1, 0, 0, 0, 1);
  EXPECT_EQ(dev->drawCalls, draws);
  t->Release();
}

TEST(SkyBox, FacesAreInsetByHalfATexelOf256) {
  // Half a texel of 256 is 0.5 / 256 = 0.001953125; the opposite edge is 1 minus that.
  EXPECT_FLOAT_EQ(SkyBoxFaces[0][0].u, 0.001953125f);
  EXPECT_FLOAT_EQ(SkyBoxFaces[0][0].v, 0.998046875f);
  EXPECT_FLOAT_EQ(SkyBoxFaces[3][3].u, 10.0f);
  EXPECT_FLOAT_EQ(SkyBoxFaces[5][1].x, -1000.0f);
}

}  // namespace
