// The options dialog drawn offscreen through our ImGui back end and read back:
// its window, its labels in the TrueType font and its check marks show.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "App/DialogView.h"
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

}  // namespace
