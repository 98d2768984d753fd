// The screens of play read back from the frames of the demo level, run in this
// process as the game runs it: the HUD's numbers and the weapon's name are in
// their rectangles at 640 x 480 and 1280 x 720 (a contact sheet of the frames
// is written into the test's output folder), the crosshair stands out of the
// wall behind it, no statistics line is drawn in the default settings, and a
// game saved from the demo level carries the level's own title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Interface/GameHud.h"
#include "Interface/Menus.h"
#include "Interface/SaveLoadScreen.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Render/FrameRender.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIManager.h"
#include "load3d/LoadLevel.h"
#include "saveload/SaveGame.h"
#include "tests/DemoInProcess.h"
#include "tests/RenderTargetTexels.h"
#include "tests/ScopedServices.h"
#include "tests/saveload/OwnSavesFolder.h"
#include "tools/WeaponSlots.h"

#ifndef KAVEL_SCREENS_OUTPUT
#define KAVEL_SCREENS_OUTPUT "screens_have_words"
#endif

namespace {

namespace fs = std::filesystem;

struct Frame {
  std::string name;
  UINT width = 0, height = 0;
  std::vector<uint32_t> texels;  // 0xAARRGGBB, top row first
  int R(uint32_t c) const { return int(c >> 16 & 0xFF); }
  // The pixels of the rectangle [x0, x1) x [y0, y1) that pass `ink`.
  int Count(float x0, float y0, float x1, float y1, const std::function<bool(int, int, int)>& ink) const {
    int n = 0;
    for (int y = std::max(0, int(y0)); y < std::min(int(height), int(y1)); ++y)
      for (int x = std::max(0, int(x0)); x < std::min(int(width), int(x1)); ++x) {
        const uint32_t c = texels[size_t(y) * width + size_t(x)];
        n += ink(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF));
      }
    return n;
  }
};

bool Light(int r, int g, int b) { return r > 170 && g > 170 && b > 150; }

void PlayFrames(int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(App_Render(), 0);
}

Frame Grab(const std::string& name) {
  Frame f;
  f.name = name;
  f.texels = ReadTarget(&f.width, &f.height);
  return f;
}

// The top level of a picture file as 0xAARRGGBB texels, top row first (empty
// when it cannot be read or is not `size` texels square).
std::vector<uint32_t> Texels(const char* file, uint32_t size) {
  std::vector<uint8_t> bytes;
  if (FILE* in = std::fopen(file, "rb")) {
    uint8_t buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
  }
  D3DXImage image, argb;
  if (bytes.empty() || !D3DXDecodeImage(bytes.data(), bytes.size(), image) ||
      !D3DXConvertImage(image, D3DFMT_A8R8G8B8, argb) || argb.width != size || argb.height != size)
    return {};
  std::vector<uint32_t> texels(size_t(size) * size);
  std::memcpy(texels.data(), argb.surfaces[0].data(), texels.size() * 4);
  return texels;
}

// The frames side by side, each under the other, as one picture for a person
// to look at.
void WriteContactSheet(const std::vector<Frame>& frames, const std::string& file) {
  UINT w = 0, h = 0;
  for (const Frame& f : frames) w = std::max(w, f.width), h += f.height + 8;
  if (!w || !h) return;
  D3DXImage sheet;
  sheet.format = D3DFMT_A8R8G8B8;
  sheet.width = w;
  sheet.height = h;
  sheet.surfaces.emplace_back(size_t(w) * h * 4, uint8_t(40));
  UINT top = 0;
  for (const Frame& f : frames) {
    for (UINT y = 0; y < f.height; ++y)
      for (UINT x = 0; x < f.width; ++x) {
        const uint32_t c = f.texels[size_t(y) * f.width + x] | 0xFF000000u;
        std::memcpy(&sheet.surfaces[0][(size_t(top + y) * w + x) * 4], &c, 4);
      }
    top += f.height + 8;
  }
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(sheet, D3DXIFF_BMP, bytes)) return;
  fs::create_directories(fs::path(file).parent_path());
  if (FILE* out = std::fopen(file.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
}

// The demo level in game mode `mode` on a screen of w x h, played a second.
void OpenDemo(DemoInProcess& demo, int mode, UINT w, UINT h) {
  GameMode = mode;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/screens_have_words_test.html", w, h));
  g_App.app.actionDown = [](int) { return false; };
  g_App.app.actionPressed = g_App.app.actionDown;
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  MenuPageNumber = 0;
  ASSERT_NO_FATAL_FAILURE(PlayFrames(30));
}

// The hero holds the AN-94 (group 3, entry 0) with a part-used magazine.
WeaponSlot* HoldRifle() {
  WeaponSlotTable& t = g_WeaponSlots;
  WeaponSlot* slot = CurrentSlotAt(3, 0);
  if (!slot) return nullptr;
  slot->available = 1;
  slot->primaryMagazine = 27;
  slot->primaryReserve = 84;
  t.currentGroup = 3, t.currentEntry = 0;
  t.pendingGroup = -1, t.pendingEntry = -1;
  return slot;
}

int ImageSetStep(const char* name) {
  ScripInterfaceManager* m = GetScriptInterface();
  const auto* set = m ? dynamic_cast<const SIImageSet*>(m->FindElement(name)) : nullptr;
  return set ? int(set->Current()) : -1;
}

// Game mode 2's HUD (the demo's): the weapon picture's name in its upper left,
// and the magazine and clip numbers in the picture's well, at two screen sizes.
TEST(ScreensHaveWordsInPlay, HudNumbersAndWeaponNameHoldTheirInkAtTwoScreenSizes) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  std::vector<Frame> frames;
  for (const auto& [w, h] : {std::pair<UINT, UINT>{640, 480}, {1280, 720}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    {
      ScopedServices services;
      DemoInProcess demo;
      ASSERT_NO_FATAL_FAILURE(OpenDemo(demo, 2, w, h));
      ASSERT_NE(HoldRifle(), nullptr);
      ASSERT_NO_FATAL_FAILURE(PlayFrames(3));
      HoldRifle();
      ASSERT_NO_FATAL_FAILURE(PlayFrames(1));
      frames.push_back(Grab("mode2_" + size));
      const Frame& f = frames.back();
      ASSERT_EQ(f.width, w);
      EXPECT_EQ(ImageSetStep("QV_HUD_weapons"), 2) << size;  // the AN-94's picture
      // The weapon picture's box (0.665-1, 0.874-1): its name across the top
      // left (texels 8-170 of 286, rows 4-26 of 83), light ink on the dark plate.
      const float bx = 0.6648438f * w, by = 0.8740234f * h, bw = float(w) - bx, bh = float(h) - by;
      const float nameX0 = bx + bw * 8 / 286, nameX1 = bx + bw * 170 / 286;
      const float nameY0 = by + bh * 4 / 83, nameY1 = by + bh * 27 / 83;
      const int nameInk = f.Count(nameX0, nameY0, nameX1, nameY1, Light);
      EXPECT_GT(nameInk, int((nameX1 - nameX0) * (nameY1 - nameY0) * 0.04f)) << size << ": the weapon's name";
      // The numbers, in the HUD's number colour (167, 127, 107), from
      // (0.935, 0.965) and (0.972, 0.96) of the screen.
      auto numberInk = [](int r, int g, int b) { return std::abs(r - 167) < 50 && std::abs(g - 127) < 50 && std::abs(b - 107) < 50 && r > g; };
      EXPECT_GT(f.Count(0.935f * w, 0.955f * h, 0.97f * w, float(h), numberInk), 6) << size << ": the magazine";
      EXPECT_GT(f.Count(0.972f * w, 0.95f * h, float(w), float(h), numberInk), 6) << size << ": the clips";
      demo.Close();
    }
  }
  GameMode = 2;
  WriteContactSheet(frames, std::string(KAVEL_SCREENS_OUTPUT) + "/in_play_contact_sheet.bmp");
}

// The crosshair at the screen's centre: the frame with it against the same
// frame without it (its texture taken away), and it holds both light and dark
// pixels, so that it shows on bright and on dark walls.
TEST(ScreensHaveWordsInPlay, CrosshairStandsOutOfTheWallBehindIt) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(OpenDemo(demo, 2, 640, 480));
  // Cursor 1, the crosshair, as the one-time start loads it.
  IDirect3DTexture9* cross = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileA(RenderDevice, "textures/Interface/CURSORS/cross_01.dds", &cross), D3D_OK);
  Cursors[1].texture = cross;
  Cursors[1].size = 32;
  ActiveCursor = 1;
  ASSERT_NO_FATAL_FAILURE(PlayFrames(1));
  const Frame with = Grab("with");
  Cursors[1].texture = nullptr;
  ASSERT_NO_FATAL_FAILURE(PlayFrames(1));
  const Frame without = Grab("without");
  cross->Release();
  Cursors[1].size = 0;
  ASSERT_EQ(with.texels.size(), without.texels.size());
  int differ = 0;
  for (UINT y = 240 - 16; y < 240 + 16; ++y)
    for (UINT x = 320 - 16; x < 320 + 16; ++x) {
      const uint32_t a = with.texels[size_t(y) * 640 + x], b = without.texels[size_t(y) * 640 + x];
      int d = 0;
      for (int s : {0, 8, 16}) d = std::max(d, std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)));
      differ += d > 60;
    }
  EXPECT_GT(differ, 40) << "the crosshair's pixels against the wall";
  // The crosshair's own pixels, from its picture (drawn a texel per pixel,
  // centred on the screen, smoothed with its neighbours): its opaque white
  // texels are its core, its nearly opaque dark ones its rim. Whatever is
  // behind (a wall, a person's glowing eye face), the core shows light; where
  // what is behind is light, the rim shows darker than it.
  const std::vector<uint32_t> picture = Texels("textures/Interface/CURSORS/cross_01.dds", 32);
  ASSERT_EQ(picture.size(), 32u * 32u);
  auto grey = [](uint32_t c) { return (int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF)) / 3; };
  int core = 0, light = 0, rim = 0, darker = 0;
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx) {
      const uint32_t t = picture[size_t(ty) * 32 + size_t(tx)];
      const int alpha = int(t >> 24), red = int(t >> 16 & 0xFF);
      const size_t at = size_t(240 - 16 + ty) * 640 + size_t(320 - 16 + tx);
      const uint32_t a = with.texels[at], b = without.texels[at];
      if (alpha > 250 && red > 240) ++core, light += Light(with.R(a), int(a >> 8 & 0xFF), int(a & 0xFF));
      if (alpha > 220 && red < 20 && grey(b) > 150) ++rim, darker += grey(a) < grey(b) - 60;
    }
  ASSERT_GT(core, 10) << "core texels";
  ASSERT_GT(rim, 10) << "rim texels over a light background";
  EXPECT_GE(light * 10, core * 9) << light << " of " << core << " pixels of its core are light";
  EXPECT_GE(darker * 10, rim * 9) << darker << " of " << rim << " pixels of its rim are darker than what is behind";
  demo.Close();
}

// A "-loadlevel" start's settings ("fps" 0, "debug" 0): no statistics line; the
// position line of the hero comes with the "debug" 2 lines only.
TEST(ScreensHaveWordsInPlay, NoStatisticsLineInTheDefaultSettings) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(OpenDemo(demo, 2, 640, 480));
  ASSERT_TRUE(InitStartupFonts());  // the statistics' font, as the start makes it
  ASSERT_EQ(ShowFps, 0);
  ASSERT_EQ(g_ScriptDebugMode, 0);
  EXPECT_TRUE(StatisticsLines(false).empty());
  auto yellow = [](int r, int g, int b) { return r > 235 && g > 235 && b < 40; };
  ASSERT_NO_FATAL_FAILURE(PlayFrames(1));
  EXPECT_EQ(Grab("default").Count(0, 0, 640, 480, yellow), 0) << "a statistics line";
  g_ScriptDebugMode = 2;
  const std::vector<StatisticsLine> lines = StatisticsLines(false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().y, 108);
  EXPECT_EQ(lines.back().text.rfind("MainHero pos", 0), 0u) << lines.back().text;
  ASSERT_NO_FATAL_FAILURE(PlayFrames(1));
  EXPECT_GT(Grab("debug").Count(0, 0, 640, 480, yellow), 100) << "the debug lines are drawn";
  g_ScriptDebugMode = 0;
  ReleaseGameFonts();
  demo.Close();
}

// A game saved from the demo level is titled with the level's name, as the
// save and load screens show it.
TEST(ScreensHaveWordsInPlay, ADemoSaveIsTitledWithItsLevel) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(OpenDemo(demo, 2, 320, 240));
  OwnSavesFolder folder(fs::current_path().string());
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(SaveGame(4, WORKING_SAVE_SLOT));
  const SlotSummary s = ReadSlotSummary(4);
  ASSERT_TRUE(s.present);
  const int line = SlotTitleLine(s);
  EXPECT_EQ(line, s.titleId) << "a title the text table holds";
  static char16_t title[TEXT_BUFFER_CHARS];
  title[0] = 0;
  LoadTextById("txt/system.txt", line, title);
  EXPECT_EQ(std::u16string(title), u"The yard");
  demo.Close();
}

}  // namespace
