// The handheld's main menu read back from a headless device at 640 x 480 and
// 1280 x 720, made from the demo's own pictures and layout file: once its
// panels have grown and its entries faded in, each entry (Files, Info, Rings,
// Camera, Tasks) shows its words in the rectangle the menu draws it in, about
// as much ink as the words rendered alone with the game's font and scaled as
// the entry is; Files, highlighted, in dark words on its lit face. The frame
// is written into the test's folder (ScreensHaveWords/handheld_<w>x<h>.bmp).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Corvath/CorvathMainMenu.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "generators/datagen/Painter.h"
#include "tests/DeviceTestUtil.h"
#include "tests/LabelInk.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

namespace fs = std::filesystem;

struct Size {
  int w, h;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.w << "x" << s.h; }

void WriteBmp(const labelink::Shot& s, const fs::path& file) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = uint32_t(s.w);
  img.height = uint32_t(s.h);
  img.surfaces.emplace_back(size_t(s.w) * size_t(s.h) * 4, 0);
  for (size_t i = 0; i < s.px.size(); ++i)
    for (int k = 0; k < 4; ++k) img.surfaces[0][i * 4 + size_t(k)] = uint8_t(s.px[i] >> (8 * k));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_BMP, bytes));
  FILE* f = std::fopen(file.string().c_str(), "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class HandheldScreensHaveWords : public ::testing::TestWithParam<Size> {};

TEST_P(HandheldScreensHaveWords, TheMainMenuEntriesShowTheirWordsWhereTheMenuDrawsThem) {
  const Size size = GetParam();
  const fs::path game(KAVEL_GAME_DIR), out = fs::current_path() / "ScreensHaveWords";
  fs::create_directories(out);
  const datagen::TextPainter font((game / "font.ttf").string());
  ASSERT_TRUE(font.Ok());
  TestDir dir;
  // The demo's pictures and layout file, under the names the menu asks for.
  for (const char* f : {"layer_00.dds", "cells.dds", "layer_03.dds", "titles.dds"}) {
    fs::create_directories("TEXTURES/corvath");
    fs::copy_file(game / "textures/corvath" / f, fs::path("TEXTURES/corvath") / f);
  }
  fs::create_directories("scripts/corvath");
  fs::copy_file(game / "scripts/corvath/mainmenu.ui", "scripts/corvath/mainmenu.ui");

  ScopedServices services;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(UINT(size.w), UINT(size.h), true, &d3d, &dev));
  RenderDevice = dev;
  ScreenWidth = float(size.w);
  ScreenHeight = float(size.h);
  GameConfig = GameConfigData{};
  SetLogMgr(new LogMgr("handheld_words_log.html"));
  auto* manager = new ScripInterfaceManager();
  g_Game.scriptInterface = manager;
  labelink::Shot shot;
  {
    CorvathMainMenu menu;
    menu.Open();
    int result = 0;
    // Shown (panels grown, entries faded in), then one step of input: Files lit.
    for (int frame = 0; frame < 120 && menu.state != CorvathMainMenu::Active; ++frame) menu.Update(1.0f / 30, result);
    ASSERT_EQ(menu.state, CorvathMainMenu::Active);
    menu.Update(1.0f / 30, result);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    manager->Draw(1.0f / 30);
    dev->EndScene();
    shot = labelink::ReadBack(dev, size.w, size.h);
    ASSERT_NO_FATAL_FAILURE(
        WriteBmp(shot, out / ("handheld_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".bmp")));

    // An entry's screen rectangle: its place inside panel 5, whose place is the screen's.
    float pl = 0, pt = 0, pr = 0, pb = 0;
    ASSERT_EQ(siElementGetPosition(menu.elementNames[4], pl, pt, pr, pb), 1);
    const char* words[5] = {"Files", "Info", "Rings", "Camera", "Tasks"};
    for (int k = 0; k < 5; ++k) {
      float l = 0, t = 0, r = 0, b = 0;
      ASSERT_EQ(siElementGetPosition(menu.elementNames[5 + k], l, t, r, b), 1);
      const double x0 = (pl + l * (pr - pl)) * size.w, x1 = (pl + r * (pr - pl)) * size.w;
      const double y0 = (pt + t * (pb - pt)) * size.h, y1 = (pt + b * (pb - pt)) * size.h;
      // The entry's picture: 160 x 25 texels, the words at 18 texels in its
      // right 152 (titles.dds, as the data generator lays them out).
      const double kx = (x1 - x0) / 160, ky = (y1 - y0) / 25;
      const double alone = labelink::InkAlone(font, words[k], 152, 25, 18) * kx * ky;
      const labelink::Ink ink = k == 0 ? labelink::Ink::Dark : labelink::Ink::Light;
      const double shown = labelink::InkShown(shot, int(x0 + 10 * kx), int(y0 + 3 * ky), int(x1 - 3 * kx),
                                              int(y1 - 3 * ky), ink);
      EXPECT_GT(alone, 10) << words[k];
      EXPECT_GE(shown, 0.4 * alone) << "\"" << words[k] << "\" has too little ink at " << size.w << "x" << size.h
                                    << " in " << int(x0) << "," << int(y0) << "-" << int(x1) << "," << int(y1);
      EXPECT_LE(shown, 2.5 * alone) << "\"" << words[k] << "\" has too much ink at " << size.w << "x" << size.h;
    }
  }
  g_Game.scriptInterface = nullptr;
  delete manager;
  delete SetLogMgr(nullptr);
  for (auto& s : TextureSlots) s.permanent = 0;
  ReleaseLevelTextures();
  RenderDevice = nullptr;
  CloseTestDevice(d3d, dev);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HandheldScreensHaveWords, ::testing::Values(Size{640, 480}, Size{1280, 720}),
                         [](const ::testing::TestParamInfo<Size>& i) {
                           return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

}  // namespace
