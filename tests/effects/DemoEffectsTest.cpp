// The demo level run in this process as the game runs it: the torch's smoke
// is drawn into its own screen area ("drawsmoke" 1 against 0, the frames
// otherwise alike), the scene's projector is loaded, and "Not wired" names
// none of the effect drawing entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Effects/Emitters.h"
#include "Effects/Projectors.h"
#include "Render/Camera.h"
#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/RenderTargetTexels.h"
#include "tests/ScopedServices.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Capture {
  int frame = 0, wanted = -1;
  std::vector<uint32_t> texels;
  RECT box{0, 0, 0, 0};  // the torch emitter's box on the screen
};

// The screen rectangle of a world box seen with the camera of the pass.
RECT ScreenBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, UINT width, UINT height) {
  const D3DXMATRIX vp = g_Camera.view * g_Camera.projection;
  float x0 = 1, y0 = 1, x1 = -1, y1 = -1;
  for (int k = 0; k < 8; ++k) {
    const D3DXVECTOR3 c(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &c, &vp);
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  auto px = [&](float v) { return std::clamp(int((v + 1) / 2 * float(width)), 0, int(width)); };
  auto py = [&](float v) { return std::clamp(int((1 - v) / 2 * float(height)), 0, int(height)); };
  return RECT{px(x0), py(y1), px(x1), py(y0)};
}

TEST(DemoEffects, TheTorchSmokeIsDrawnInItsScreenAreaAndTheProjectorLoads) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_effects_test.html", kWidth, kHeight));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  EXPECT_EQ(Projectors.size(), 1u);
  EXPECT_TRUE(!Projectors.empty() && Projectors[0].enabled()) << "the projector's texture did not load";

  // The main map's world view, whose last passes draw the particles, read
  // back right after it in the captured frames.
  static Capture capture;
  capture = Capture();
  auto render = g_App.level.renderScene;
  g_App.level.renderScene = [render](int map) {
    render(map);
    if (map != 0 || capture.frame != capture.wanted) return;
    capture.texels = ReadTarget();
    if (const EmitterInstance* torch = GetEmitter(0))
      capture.box = ScreenBox(torch->vec3(emt::FileBoxMin), torch->vec3(emt::FileBoxMax), kWidth, kHeight);
  };
  std::vector<uint32_t> withSmoke, without;
  for (int frame = 0; frame < 40; ++frame) {
    capture.frame = frame;
    capture.wanted = frame >= 38 ? frame : -1;
    DrawSmoke = frame == 39 ? 0 : 1;
    EXPECT_EQ(App_Render(), 0);
    if (frame == 38) withSmoke = capture.texels;
  }
  without = capture.texels;
  DrawSmoke = 1;
  const RECT box = capture.box;
  ASSERT_EQ(withSmoke.size(), without.size());
  ASSERT_FALSE(withSmoke.empty());
  ASSERT_GT(box.right, box.left) << "the torch is not in view";
  ASSERT_GT(box.bottom, box.top);
  const UINT width = UINT(withSmoke.size() / kHeight);
  int inside = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right && UINT(x) < width; ++x)
      inside += withSmoke[size_t(y) * width + UINT(x)] != without[size_t(y) * width + UINT(x)];
  EXPECT_GT(inside, 0);

  DemoInProcess::ExpectWired(demo.Close(),
                             {"renderParticles", "setupProjectors", "setupStreaks", "renderFlameSources",
                              "updateStreakSources"});
}

}  // namespace
