// The dialogs drawn offscreen through our ImGui back end and read back: the
// options dialog's window, labels and check marks show; the tool modes'
// dialogs take clicks and typing like a user's and store their results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>

#include <filesystem>

#include "Game/DialogView.h"
#include "Game/ToolDialogs.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "Render/ToolDevice.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"

namespace {

constexpr int kW = 640, kH = 1200;

struct Counts {
  int background = 0, bright = 0, checkMark = 0;
};

Counts Read(IDirect3DDevice9* dev) {
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, 0, &bb);
  D3DLOCKED_RECT lr;
  Counts c;
  EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + x * 4;
      const int b = p[0], g = p[1], r = p[2];
      if (r == 0xFF && g == 0 && b == 0xFF) ++c.background;
      if (r > 200 && g > 200 && b > 200) ++c.bright;
      // ImGui's check mark: a light blue.
      if (b > 220 && g > 120 && g < 175 && r > 40 && r < 90) ++c.checkMark;
    }
  bb->UnlockRect();
  bb->Release();
  return c;
}

TEST(DialogView, OptionsDialogDrawsItsWidgets) {
  TestDir dir;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(kW, kH, false, &d3d, &dev));
  ASSERT_TRUE(DialogViewInit(dev, KAVEL_TEST_FONT, float(kW), float(kH)));
  GameConfigData config;
  config.video = 0;
  config.soundOn = 0;
  config.eaxOn = 0;
  OptionsDialogModel model;
  model.Open(config, DialogCaps{});
  auto draw = [&] {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
    dev->BeginScene();
    DrawOptionsDialog(model, 1.0f / 60);
    dev->EndScene();
    return Read(dev);
  };
  const Counts before = draw();
  // The dialog's window covers the screen; its labels are drawn in bright text.
  EXPECT_LT(before.background, kW * kH / 100);
  EXPECT_GT(before.bright, 2000);
  model.Check(1098, true);
  model.Check(1051, true);
  model.Check(1052, true);
  const Counts after = draw();
  EXPECT_GT(after.checkMark, before.checkMark + 3 * 10) << before.checkMark << " " << after.checkMark;
  EXPECT_EQ(model.result(), DialogResult::Open);
  // Keys from the window's queue: Return confirms, Esc cancels.
  struct Case {
    UINT key;
    DialogResult result;
  } keys[] = {{VK_RETURN, DialogResult::Ok}, {VK_ESCAPE, DialogResult::Cancel}};
  for (const Case& k : keys) {
    OptionsDialogModel m;
    m.Open(config, DialogCaps{});
    EXPECT_TRUE(DialogViewMessage(WM_KEYDOWN, k.key, 0));
    DrawOptionsDialog(m, 1.0f / 60);
    DialogViewMessage(WM_KEYUP, k.key, 0);
    DrawOptionsDialog(m, 1.0f / 60);
    EXPECT_EQ(m.result(), k.result) << k.key;
  }
  DialogViewRelease();
  CloseTestDevice(d3d, dev);
}

// At every screen size the dialog can be shown in, its buttons and its last
// check boxes lie inside the screen: OK can be reached with the mouse.
TEST(DialogView, OptionsDialogFitsTheScreen) {
  TestDir dir;
  const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size[0]);
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(size[0], size[1], false, &d3d, &dev));
    ASSERT_TRUE(DialogViewInit(dev, KAVEL_TEST_FONT, float(size[0]), float(size[1])));
    OptionsDialogModel model;
    model.Open(GameConfigData{}, DialogCaps{});
    dev->BeginScene();
    DrawOptionsDialog(model, 1.0f / 60);
    dev->EndScene();
    float okX = -1, okY = -1;
    ASSERT_TRUE(DialogViewItemCentre("OK", &okX, &okY));
    EXPECT_GT(okX, 0);
    EXPECT_GT(okY, 0);
    EXPECT_LT(okY, float(size[1]));
    // The controls are above the buttons, not hidden behind them.
    for (const char* item : {"Cancel", "Enable Video", "Hdr Quality"}) {
      float x = -1, y = -1;
      ASSERT_TRUE(DialogViewItemCentre(item, &x, &y)) << item;
      EXPECT_GT(x, 0) << item;
      EXPECT_LT(x, float(size[0])) << item;
      EXPECT_GT(y, 0) << item;
      if (std::strcmp(item, "Cancel") != 0) {
        EXPECT_LT(y, okY - 10) << item;
      }
    }
    // Every list and slider has the label that names it right above it, in
    // its column (in the template some labels follow their control).
    for (const OptionsDialogModel::Control& c : model.controls()) {
      const OptionsDialogModel::Control* label = model.Find(OptionsDialogModel::LabelOf(c.id));
      if (!label || c.hidden) continue;
      float lx = -1, ly = -1, cx = -1, cy = -1;
      ASSERT_TRUE(DialogViewItemCentre(label->text.c_str(), &lx, &ly)) << label->text;
      ASSERT_TRUE(DialogViewItemCentre(("#" + std::to_string(c.id)).c_str(), &cx, &cy)) << c.id;
      EXPECT_GT(cy - ly, 0) << label->text;
      EXPECT_LT(cy - ly, 40) << label->text;
      EXPECT_LT(std::abs(cx - lx), 100) << label->text;
    }
    DialogViewRelease();
    CloseTestDevice(d3d, dev);
  }
}

TEST(DialogView, MissingFontMakesNoDialog) {
  TestDir dir;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, false, &d3d, &dev));
  EXPECT_FALSE(DialogViewInit(dev, "no-such-font.ttf", 64, 64));
  OptionsDialogModel model;
  model.Open(GameConfigData{}, DialogCaps{});
  DrawOptionsDialog(model, 0.1f);  // nothing to draw with: nothing happens
  EXPECT_EQ(model.result(), DialogResult::Open);
  CloseTestDevice(d3d, dev);
}

// A device of the tool window's size with the dialog view on it.
class ToolDialogView : public ::testing::Test {
 protected:
  static constexpr int kToolW = 400, kToolH = 300;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(kToolW, kToolH, false, &d3d_, &dev_));
    ASSERT_TRUE(DialogViewInit(dev_, KAVEL_TEST_FONT, float(kToolW), float(kToolH)));
  }
  void TearDown() override {
    DialogViewRelease();
    CloseTestDevice(d3d_, dev_);
  }
  // One frame of `draw`; the number of bright (text) pixels drawn.
  int Frame(const std::function<void()>& draw) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev_->BeginScene();
    draw();
    dev_->EndScene();
    IDirect3DSurface9* bb = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    int bright = 0;
    if (bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (int y = 0; y < kToolH; ++y)
        for (int x = 0; x < kToolW; ++x) {
          const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + x * 4;
          if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
        }
      bb->UnlockRect();
    }
    bb->Release();
    return bright;
  }
  // A click on the named widget of the last frame: moved to, pressed and
  // released, a frame each, and a frame after it (a list opened by the click
  // finds its place in its first frame).
  void Click(const char* name, const std::function<void()>& draw) {
    float x = 0, y = 0;
    ASSERT_TRUE(DialogViewItemCentre(name, &x, &y)) << name;
    EXPECT_LT(y, kToolH) << name << " lies below the tool window";
    const LPARAM at = LPARAM(int(x)) | (LPARAM(int(y)) << 16);
    DialogViewMessage(WM_MOUSEMOVE, 0, at);
    Frame(draw);
    DialogViewMessage(WM_LBUTTONDOWN, 1, at);
    Frame(draw);
    DialogViewMessage(WM_LBUTTONUP, 0, at);
    Frame(draw);
    Frame(draw);
  }
  // Characters typed into the widget that has the keyboard.
  void Type(const char* text, const std::function<void()>& draw) {
    for (const char* c = text; *c; ++c) DialogViewMessage(WM_CHAR, WPARAM(uint8_t(*c)), 0);
    Frame(draw);
  }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
};

TEST_F(ToolDialogView, TextureConverterOkStoresTheChosenFormatAndCancelKeepsTheOld) {
  struct Case {
    const char* button;
    uint32_t before, after;
    DialogResult result;
  } cases[] = {
      {"OK", D3DFMT_DXT1, D3DFMT_DXT5, DialogResult::Ok},
      {"Cancel", D3DFMT_DXT3, D3DFMT_DXT3, DialogResult::Cancel},
  };
  for (const Case& c : cases) {
    TextureConverterFormat = c.before;
    TextureConverterDialogModel model;
    auto draw = [&] { DrawTextureConverterDialog(model, 1.0f / 60); };
    EXPECT_GT(Frame(draw), 100) << "the list and the buttons are drawn";
    Click("Format", draw);                // opens the list
    Click("Format/DXT5", draw);
    EXPECT_EQ(model.selection(), 2);
    EXPECT_EQ(TextureConverterFormat, c.before) << "nothing is stored before the dialog ends";
    Click(c.button, draw);
    EXPECT_EQ(model.result(), c.result) << c.button;
    EXPECT_EQ(TextureConverterFormat, c.after) << c.button;
  }
  // Esc over an open list closes the list, not the dialog.
  TextureConverterDialogModel model;
  auto draw = [&] { DrawTextureConverterDialog(model, 1.0f / 60); };
  Frame(draw);
  Click("Format", draw);
  float x, y;
  ASSERT_TRUE(DialogViewItemCentre("Format/DXT3", &x, &y));
  DialogViewMessage(WM_KEYDOWN, VK_ESCAPE, 0);
  Frame(draw);
  DialogViewMessage(WM_KEYUP, VK_ESCAPE, 0);
  Frame(draw);
  EXPECT_EQ(model.result(), DialogResult::Open);
  EXPECT_FALSE(DialogViewItemCentre("Format/DXT3", &x, &y));
  TextureConverterFormat = D3DFMT_DXT1;
}

TEST_F(ToolDialogView, RadiosityOkWithAmbientOcclusionSavesAndBuildsOnePassWithoutSoftShadows) {
  TestDir dir;
  TestDir::Write("saves/.keep", "");
  TestDir::Write("txt/radiosity.txt", "0 Day\nR 1\nG 2\nB 3\nR 4\nG 5\nB 6\n1 Dusk\nR 9\nG 9\nB 9\nR 8\nG 8\nB 8\n");
  RadiosityColourA = RadiosityColourB = 0;
  RadiosityDialogModel model;
  model.Open();
  auto draw = [&] { DrawRadiosityDialog(model, 1.0f / 60); };
  EXPECT_GT(Frame(draw), 500) << "the labels are drawn";
  Click("Build ambient occlusion lightmap", draw);
  Click("Lighting preset", draw);
  Click("Lighting preset/Dusk", draw);
  Click("Fov", draw);  // the box's text is selected: typing replaces it
  Type("90", draw);
  Click("Fog start dist", draw);
  Type("35", draw);
  EXPECT_EQ(g_MapBuildSettings.fov, 120.0f) << "nothing is stored before the dialog ends";
  Click("OK", draw);
  ASSERT_EQ(model.result(), DialogResult::Ok);
  EXPECT_EQ(g_MapBuildSettings.ambientOcclusion, 1);
  EXPECT_EQ(g_MapBuildSettings.softShadows, 0);
  EXPECT_EQ(g_MapBuildSettings.radiosityPasses, 1);
  EXPECT_EQ(g_MapBuildSettings.fov, 90.0f);
  EXPECT_EQ(g_MapBuildSettings.fogStart, 35);
  EXPECT_EQ(g_MapBuildSettings.ambientPreset, 1);
  EXPECT_EQ(RadiosityColourA, 0x090909u);
  EXPECT_EQ(RadiosityColourB, 0x080808u);
  // The file keeps what the dialog showed: soft shadows and two passes.
  MapBuildSettings saved;
  const std::string bytes = TestDir::Read(kMapBuildConfigFile);
  ASSERT_EQ(bytes.size(), size_t(kMapBuildConfigSize));
  ParseMapBuildConfig(reinterpret_cast<const uint8_t*>(bytes.data()), kMapBuildConfigSize, saved);
  EXPECT_EQ(saved.ambientOcclusion, 1);
  EXPECT_EQ(saved.softShadows, 1);
  EXPECT_EQ(saved.radiosityPasses, 2);
  EXPECT_EQ(saved.fov, 90.0f);

  // Cancel: the saved settings stand and the file is not written.
  RadiosityDialogModel again;
  again.Open();
  auto drawAgain = [&] { DrawRadiosityDialog(again, 1.0f / 60); };
  Frame(drawAgain);
  Click("Enable Portals", drawAgain);
  Click("Fov", drawAgain);
  Type("45", drawAgain);
  Click("Cancel", drawAgain);
  EXPECT_EQ(again.result(), DialogResult::Cancel);
  EXPECT_EQ(g_MapBuildSettings.fov, 90.0f);
  EXPECT_EQ(g_MapBuildSettings.portals, 1);
  EXPECT_EQ(TestDir::Read(kMapBuildConfigFile), bytes);
  g_MapBuildSettings = MapBuildSettings{};
}

LRESULT ToolWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The whole way a tool mode shows its dialogs: a device of their own on the
// tool window, the window's keys, then everything released so that the tool
// makes its own device on the same window.
TEST(ToolSetupDialogs, ShownOnTheirOwnDeviceTheyLeaveTheWindowToTheToolDevice) {
  TestDir dir;
  TestDir::Write("saves/.keep", "");
  std::filesystem::copy_file(KAVEL_TEST_FONT, "font.ttf");
  HWND window = CreateGameWindow("Game beta engine", "Game", WindowStyle::Tool, 400, 300, ToolWindowProc, false);
  ASSERT_NE(window, nullptr);
  auto key = [&](UINT k) { PostMessage(window, WM_KEYDOWN, k, 0); };

  struct Case {
    const char* name;
    bool show;
    UINT queued;  // a key waiting when the dialog opens (0: the window is closed)
    uint32_t before, after;
  } cases[] = {
      {"Return confirms the first entry", true, VK_RETURN, D3DFMT_DXT5, D3DFMT_DXT1},
      {"Esc cancels", true, VK_ESCAPE, D3DFMT_DXT5, D3DFMT_DXT5},
      {"closing the window cancels", true, 0, D3DFMT_DXT3, D3DFMT_DXT3},
      {"not shown", false, VK_RETURN, D3DFMT_DXT3, D3DFMT_DXT3},
  };
  for (const Case& c : cases) {
    MSG stale;
    while (PeekMessage(&stale)) {
    }
    TextureConverterFormat = c.before;
    if (c.queued)
      key(c.queued);
    else
      PostMessage(window, WM_CLOSE, 0, 0);
    ShowTextureConverterSetup(window, c.show);
    EXPECT_EQ(TextureConverterFormat, c.after) << c.name;
    EXPECT_STREQ(SDL_GetWindowTitle(GetSdlWindow(window)), "Game") << c.name;
  }
  TextureConverterFormat = D3DFMT_DXT1;

  // The radiosity dialog confirmed saves its settings; not shown, or without
  // its font, it saves nothing and the saved settings stand.
  key(VK_RETURN);
  ShowRadiositySetup(window, true);
  EXPECT_EQ(TestDir::Read(kMapBuildConfigFile).size(), size_t(kMapBuildConfigSize));
  std::remove(kMapBuildConfigFile);
  key(VK_RETURN);
  ShowRadiositySetup(window, false);
  EXPECT_TRUE(TestDir::Read(kMapBuildConfigFile).empty());
  std::remove("font.ttf");
  ShowRadiositySetup(window, true);
  EXPECT_TRUE(TestDir::Read(kMapBuildConfigFile).empty());
  EXPECT_NE(TestDir::Read("startup_log.txt").find("Radiosity setup: font.ttf cannot be read; the saved settings stand"),
            std::string::npos);
  EXPECT_EQ(g_MapBuildSettings.radiosityPasses, 2);

  // The tool's own device on the same window.
  ASSERT_TRUE(InitToolDevice(GetSdlWindow(window)));
  ASSERT_TRUE(AcquireToolDevice());
  EXPECT_EQ(RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
  EXPECT_EQ(RenderDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ReleaseToolDevice();
  SafeRelease(RenderDevice);
  SafeRelease(g_Direct3D);
  DestroyWindow(window);
  g_MapBuildSettings = MapBuildSettings{};
}

}  // namespace
