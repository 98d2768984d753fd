// Glyph textures rendered from a TrueType file and text drawn with them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "Misc/Logs.h"
#include "Platform/D3D/DeviceGL.h"
#include "tests/ResidentPages.h"
#include "Render/DeviceObjects.h"
#include "TexFixture.h"

namespace {

class Fonts : public TexFixture {
 protected:
  void SetUp() override {
    TexFixture::SetUp();
    if (!std::filesystem::exists(KAVEL_TEST_FONT)) GTEST_SKIP() << "no font at " << KAVEL_TEST_FONT;
    std::filesystem::copy_file(KAVEL_TEST_FONT, "font.ttf");
  }

  // Pixels brighter than the background in the frame: the glyphs drawn.
  static int Lit(const std::vector<uint8_t>& f, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(f, x, y).r > 100) ++n;
    return n;
  }
};

void WriteUtf16(const std::string& file, const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  TestDir::Write(file, bytes);
}

TEST_F(Fonts, GlyphTexturesHoldTheCharacterSetInA4R4G4B4) {
  // U+0416 occurs only in the credits; U+0436 in no table.
  WriteUtf16("txt/credits.txt", u"1 \u0416\r\n");
  ASSERT_TRUE(AddFontResourceA("font.ttf"));
  CGameFont font("font", 20, 0);
  const int buffersBefore = LiveVertexBuffers;
  ASSERT_EQ(font.InitDeviceObjects(dev), D3D_OK);
  ASSERT_EQ(font.RestoreDeviceObjects(), D3D_OK);
  // The code-point tables hold memory only where a rendered character's
  // record is: the first 256 characters' page and U+0416's, not a megabyte.
  EXPECT_LE(ResidentPages(font.glyphs, sizeof(float[4]) * 65536), 2u);
  EXPECT_LE(ResidentPages(font.glyphTexture, 65536), 1u);
  EXPECT_EQ(font.texSize[0], 512u);
  EXPECT_EQ(font.used[0x416], 1);
  EXPECT_EQ(font.used[0x436], 0);
  EXPECT_GT(font.glyphs[0x416][2], font.glyphs[0x416][0]);
  EXPECT_EQ(font.glyphs[0x436][2], 0.0f);
  EXPECT_GT(font.glyphs['A'][3], font.glyphs['A'][1]);

  // Texels: black with alpha 4 where nothing is drawn, white with the coverage
  // as alpha where a glyph is.
  IDirect3DTexture9* t = font.glyphTextures[0];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format(), D3DFMT_A4R4G4B4);
  std::vector<uint8_t> raw;
  ASSERT_TRUE(t->ReadLevel(0, 0, raw));
  int blank = 0, covered = 0, other = 0;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    uint16_t v = uint16_t(raw[i] | raw[i + 1] << 8);
    if (v == 0x4000)
      ++blank;
    else if ((v & 0x0FFF) == 0x0FFF && (v >> 12) > 0)
      ++covered;
    else
      ++other;
  }
  EXPECT_GT(covered, 500);
  EXPECT_GT(blank, covered);
  EXPECT_EQ(other, 0);
  // The texts' vertices go into the device's vertex ring: the font makes no
  // vertex buffers of its own.
  EXPECT_EQ(LiveVertexBuffers, buffersBefore);
}

TEST_F(Fonts, TextureSizeFollowsTheHeightAndPackingStopsAtSixteenTextures) {
  ASSERT_TRUE(AddFontResourceA("font.ttf"));
  CGameFont small("font", 40, 0), large("font", 41, 0);
  ASSERT_EQ(small.InitDeviceObjects(dev), D3D_OK);
  ASSERT_EQ(large.InitDeviceObjects(dev), D3D_OK);
  EXPECT_EQ(small.texSize[0], 512u);
  EXPECT_EQ(large.texSize[0], 1024u);

  // Glyphs so large that only a few fit a texture: sixteen are filled and the
  // rest of the characters stay unrendered.
  CGameFont huge("font", 420, 0);
  ASSERT_EQ(huge.InitDeviceObjects(dev), D3D_OK);
  ASSERT_EQ(huge.RestoreDeviceObjects(), D3D_OK);
  for (int i = 0; i < FONT_TEXTURES; ++i) EXPECT_NE(huge.glyphTextures[i], nullptr) << i;
  for (int c = 0; c < 65536; ++c) ASSERT_LT(huge.glyphTexture[c], FONT_TEXTURES);
  EXPECT_GT(huge.glyphs['A'][2], 0.0f);
  EXPECT_EQ(huge.glyphs[0xFF][2], 0.0f);
}

TEST_F(Fonts, AddGameFontFindsMakesAndRefuses) {
  int a = addGameFont("font.ttf", 20, 0, 0);
  ASSERT_GE(a, 0);
  EXPECT_EQ(addGameFont("font.ttf", 20, 0, 0), a);
  int bold = addGameFont("font.ttf", 20, 1, 0);
  EXPECT_GE(bold, 0);
  EXPECT_NE(bold, a);
  EXPECT_EQ(GameFonts[bold]->flags, FONT_FLAG_BOLD);
  // Height from the screen width (256 here): 40 x 256 / 1024.
  EXPECT_EQ(GameFonts[bold]->height, 5);
  EXPECT_NE(TestDir::Read("startup_log.txt").find("AddFontResource()\nInit font Ok\n"), std::string::npos);

  // Fonts outside the game folder, or files that are no font, are refused.
  EXPECT_EQ(addGameFont("../font.ttf", 20, 0, 0), -1);
  EXPECT_EQ(addGameFont(KAVEL_TEST_FONT, 20, 0, 0), -1);
  TestDir::Write("fonts/bad.ttf", "not a font");
  EXPECT_EQ(addGameFont("fonts/bad.ttf", 20, 0, 0), -1);
  EXPECT_EQ(addGameFont("fonts/none.ttf", 20, 0, 0), -1);

  // A full table is a failure.
  for (auto& f : GameFonts)
    if (!f) f = new CGameFont("filler", 1, 0);
  EXPECT_EQ(addGameFont("font.ttf", 30, 0, 0), -1);
  EXPECT_EQ(addGameFont("font.ttf", 20, 0, 0), a);
}

TEST_F(Fonts, TextIsDrawnWhereItIsPlaced) {
  WriteUtf16("txt/system.txt", u"1 \u0416\r\n");
  ASSERT_TRUE(AddFontResourceA("font.ttf"));
  CGameFont font("font", 16, 0);
  ASSERT_EQ(font.InitDeviceObjects(dev), D3D_OK);
  ASSERT_EQ(font.RestoreDeviceObjects(), D3D_OK);

  // "H\nH": the second letter one line below the first, at the same x.
  Clear(0);
  ASSERT_EQ(font.DrawText(40, 40, 0xFFFFFFFF, "H\nH", 0), D3D_OK);
  std::vector<uint8_t> f = Frame();
  float line = (font.glyphs[' '][3] - font.glyphs[' '][1]) * font.texSize[1];
  float w = (font.glyphs['H'][2] - font.glyphs['H'][0]) * font.texSize[0];
  int lineH = int(line);
  EXPECT_GT(Lit(f, 40, 40, 40 + int(w), 40 + lineH), 10);
  EXPECT_GT(Lit(f, 40, 40 + lineH, 40 + int(w), 40 + 2 * lineH), 10);
  EXPECT_EQ(Lit(f, 40 + int(w) + 2, 30, 256, 256), 0);
  EXPECT_EQ(Lit(f, 0, 0, 256, 39), 0);

  // The 16-bit operations and their results.
  Clear(0);
  // A character of the text tables is drawn; one of no table draws nothing and
  // does not move the pen.
  EXPECT_EQ(font.DrawTextW(10, 100, 0xFFFFFFFF, u"\u0416\u0436A", 8), D3D_OK);
  f = Frame();
  Dump(f, "text");
  float zhe = (font.glyphs[0x416][2] - font.glyphs[0x416][0]) * font.texSize[0];
  EXPECT_GT(Lit(f, 10, 100, 10 + int(zhe), 130), 10);
  EXPECT_GT(Lit(f, 10 + int(zhe), 100, 10 + int(zhe + w), 130), 10);
  EXPECT_EQ(Lit(f, 10 + int(zhe + w) + 2, 95, 256, 135), 0);
  EXPECT_EQ(font.DrawTextWrapped(0, 0, 0xFFFFFFFF, u"fits", 250, 20, 8), 1);
  EXPECT_EQ(font.DrawTextWrapped(0, 0, 0xFFFFFFFF, u"one\ntwo", 250, 20, 8), 2);
  EXPECT_EQ(font.DrawTextWrapped(0, 0, 0xFFFFFFFF, u"", 250, 20, 8), 0);
  EXPECT_EQ(font.DrawTextWrapped(0, 0, 0xFFFFFFFF, u"wrapping words here", 30, 20, 8), 3);

  // Centred text sits in the middle of its rectangle.
  Clear(0);
  RECT r{0, 200, 256, 230};
  font.DrawTextCentered(0xFFFFFFFF, "HH", 0, 0, &r);
  f = Frame();
  EXPECT_EQ(Lit(f, 0, 190, 100, 240), 0);
  EXPECT_GT(Lit(f, 100, 195, 156, 240), 10);
  EXPECT_EQ(Lit(f, 156, 190, 256, 240), 0);

  // Without device objects nothing is drawn.
  CGameFont bare("font", 16, 0);
  EXPECT_EQ(bare.DrawText(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
  EXPECT_EQ(bare.DrawTextWrapped(0, 0, 0xFFFFFFFF, u"x", 100, 10, 8), 0);
}

// A text of more quads than a vertex buffer holds (1,024 letters) is drawn in
// parts: letters of the first part and of the second both show. The text
// starts left of the frame so that letter 1,020 falls at x 40.
TEST_F(Fonts, ATextLongerThanOneBufferIsDrawnWhole) {
  ASSERT_TRUE(AddFontResourceA("font.ttf"));
  CGameFont font("font", 16, 0);
  ASSERT_EQ(font.InitDeviceObjects(dev), D3D_OK);
  ASSERT_EQ(font.RestoreDeviceObjects(), D3D_OK);
  const float line = (font.glyphs[' '][3] - font.glyphs[' '][1]) * font.texSize[1];
  const float w = (font.glyphs['H'][2] - font.glyphs['H'][0]) * font.texSize[0];
  const std::string text(1100, 'H');
  const std::u16string wide(text.begin(), text.end());
  const float x = std::floor(40 - 1020 * w);
  for (int wideText = 0; wideText < 2; ++wideText) {
    Clear(0);
    if (wideText)
      ASSERT_EQ(font.DrawTextW(x, 40, 0xFFFFFFFF, wide.c_str(), 8), D3D_OK);
    else
      ASSERT_EQ(font.DrawText(x, 40, 0xFFFFFFFF, text.c_str(), 0), D3D_OK);
    const std::vector<uint8_t> f = Frame();
    const int left = int(x + 1020 * w);  // letter 1,020: the first part
    EXPECT_GT(Lit(f, left, 40, left + int(w), 40 + int(line)), 5) << wideText;
    const int right = int(x + 1030 * w);  // letter 1,030: the second part
    EXPECT_GT(Lit(f, right, 40, right + int(w), 40 + int(line)), 5) << wideText;
  }
}

// The texts of a frame go one behind another into the device's vertex ring:
// each is drawn from its own vertices where it is placed, across frames, and
// no buffer storage is renewed for them (a renewal per text made the driver
// allocate and clear a whole buffer past the device's spare storage). A text
// of more letters than a batch page holds is drawn whole, also without a
// renewal.
TEST_F(Fonts, TextsOfAFrameShareTheBufferAndEachShowsWhereItIsPlaced) {
  ASSERT_TRUE(AddFontResourceA("font.ttf"));
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "driver thread" : "driver on the calling thread");
    g.queued = queued;
    CGameFont font("font", 16, 0);
    ASSERT_EQ(font.InitDeviceObjects(dev), D3D_OK);
    ASSERT_EQ(font.RestoreDeviceObjects(), D3D_OK);
    const int line = int((font.glyphs[' '][3] - font.glyphs[' '][1]) * font.texSize[1]);
    const int w = int((font.glyphs['H'][2] - font.glyphs['H'][0]) * font.texSize[0]);
    ASSERT_GT(line, 0);
    const int rows = std::min(12, 250 / line);
    const uint64_t renewedBefore = g.storageCreated + g.storageReused;
    for (int frame = 0; frame < 3; ++frame) {
      Clear(0);
      // Two columns of texts; in each frame a different one is left out.
      for (int i = 0; i < 2 * rows; ++i)
        if (i != frame)
          ASSERT_EQ(font.DrawTextW(float(10 + (i / rows) * 128), float((i % rows) * line), 0xFFFFFFFF, u"HHH", 8),
                    D3D_OK);
      const std::vector<uint8_t> f = Frame();
      for (int i = 0; i < 2 * rows; ++i) {
        const int x = 10 + (i / rows) * 128, y = (i % rows) * line;
        if (i == frame)
          EXPECT_EQ(Lit(f, x, y + 1, x + 3 * w, y + line - 1), 0) << "frame " << frame << " text " << i;
        else
          EXPECT_GT(Lit(f, x, y, x + 3 * w, y + line), 10) << "frame " << frame << " text " << i;
      }
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    EXPECT_EQ(g.storageCreated + g.storageReused - renewedBefore, 0u);
    // 1,100 letters: more than a batch page of 6,144 vertices.
    Clear(0);
    ASSERT_EQ(font.DrawTextW(10, 0, 0xFFFFFFFF, u"HHH", 8), D3D_OK);
    const std::u16string wide(1100, u'H');
    const float x = std::floor(40 - 1020.0f * float(w));
    ASSERT_EQ(font.DrawTextW(x, float(2 * line), 0xFFFFFFFF, wide.c_str(), 8), D3D_OK);
    const std::vector<uint8_t> f = Frame();
    EXPECT_GT(Lit(f, 10, 0, 10 + 3 * w, line), 10);
    EXPECT_GT(Lit(f, 0, 2 * line, 256, 3 * line), 200);
    EXPECT_EQ(g.storageCreated + g.storageReused - renewedBefore, 0u);
  }
  g.queued = queuedBefore;
}

TEST_F(Fonts, StartupFontsAndTheSystemFontAroundAReset) {
  ASSERT_TRUE(InitStartupFonts());
  ASSERT_NE(SystemFont, nullptr);
  EXPECT_EQ(SystemFont->height, 15 * 256 / 1024);
  EXPECT_EQ(GameFonts[1]->height, 10);
  EXPECT_EQ(addGameFont("font.ttf", 40, 0, 0), 1);  // the start-up font of height 10
  int extra = addGameFont("font.ttf", 80, 0, 0);
  ASSERT_GE(extra, 2);
  // The device layer's reset goes through these: the fonts let go of their
  // default-pool objects so that the reset succeeds, then draw again.
  InvalidateFontsForReset();
  EXPECT_EQ(SystemFont->glyphTextures[0], nullptr);
  EXPECT_EQ(SystemFont->DrawText(0, 0, 0xFFFFFFFF, "x", 0), E_FAIL);
  EXPECT_NE(GameFonts[extra]->glyphTextures[0], nullptr);  // managed: kept
  ASSERT_EQ(dev->Reset(&pp), D3D_OK) << dev->liveDefaultResources;
  RestoreFontsAfterReset();
  EXPECT_NE(SystemFont->glyphTextures[0], nullptr);
  for (CGameFont* f : {SystemFont, GameFonts[extra]}) {
    Clear(0);
    EXPECT_EQ(f->DrawText(10, 10, 0xFFFFFFFF, "H", 0), D3D_OK);
    EXPECT_GT(Lit(Frame(), 0, 0, 128, 128), 0);
  }
}

}  // namespace

// A static text is wrapped once and drawn from its kept line breaks; the same
// buffer with another text, or the same text at another place or bound, is
// wrapped anew, and the letters go where the new wrapping puts them.
TEST_F(Fonts, AChangedStaticTextIsRewrapped) {
  ASSERT_TRUE(AddFontResourceA("font.ttf"));
  CGameFont font("font", 16, 0);
  ASSERT_EQ(font.InitDeviceObjects(dev), D3D_OK);
  ASSERT_EQ(font.RestoreDeviceObjects(), D3D_OK);
  const float line = (font.glyphs[' '][3] - font.glyphs[' '][1]) * font.texSize[1];
  const float w = (font.glyphs['H'][2] - font.glyphs['H'][0]) * font.texSize[0];
  const float bound = 10 + 4 * w;  // "HH HH" does not fit, "HH" does
  char16_t text[16] = u"HH HH";
  struct Case {
    const char16_t* text;
    float bound;
    int lines;
  };
  const Case cases[] = {
      {u"HH HH", bound, 2}, {u"HH HH", bound, 2},   // drawn again, unchanged
      {u"HHHHH", bound, 1},                         // changed in place: no space to break at
      {u"HH HH", 250, 1},                           // the same text, another bound
      {u"H\nHH HH", bound, 3},                      // changed: a line feed and a break
      {u"HH HH", bound, 2},
  };
  for (const Case& c : cases) {
    std::memset(text, 0, sizeof text);
    std::char_traits<char16_t>::copy(text, c.text, std::char_traits<char16_t>::length(c.text));
    Clear(0);
    EXPECT_EQ(font.DrawTextWrapped(10, 40, 0xFFFFFFFF, text, c.bound, line, 8), c.lines) << c.lines;
    const std::vector<uint8_t> f = Frame();
    // Something on the last line, nothing below it.
    const int last = 40 + int((c.lines - 1) * line);
    EXPECT_GT(Lit(f, 10, last, 256, last + int(line)), 5) << c.lines;
    EXPECT_EQ(Lit(f, 0, last + int(line) + 2, 256, 256), 0) << c.lines;
  }
}
