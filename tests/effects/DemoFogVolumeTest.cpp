// The demo level in this process: room B's fog volume ("volumetric_fog01", a
// sphere of radius 120 at (1000, 150, 150)) seen from across the room fogs the
// frame where the sphere is and leaves the rest of the scene as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Effects/FogVolumes.h"
#include "Render/CameraOverride.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
  const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
  if (i + 3 >= a.size() || i + 3 >= b.size()) return -1;
  return std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
}

TEST(DemoFogVolume, RoomBsFogChangesTheViewWhereTheVolumeIsAndNowhereElse) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  GameConfigData config;
  config.postProcessing = 1;  // the effect chain and its targets
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_fog_volume_test.html", kWidth, kHeight, config));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  ASSERT_EQ(g_FogVolumes.count, 1);
  EXPECT_FLOAT_EQ(g_FogVolumes.volumes[0].radius, 120.0f);

  // The scene before the fog composite and the frame it writes.
  static std::vector<uint8_t> scene, frame;
  static int composites = 0;
  auto compose = g_App.effects.applyPostProcess;
  ASSERT_TRUE(compose);
  g_App.effects.applyPostProcess = [compose] {
    SceneCopyTarget->ReadLevel(0, 0, scene);
    composites += FogVolumeOptionOn();
    compose();
    IDirect3DSurface9* target = nullptr;
    if (RenderDevice->GetRenderTarget(0, &target) == D3D_OK && target) {
      target->Read(frame);
      target->Release();
    }
  };
  // From the platform's end of room B, at the sphere's height, toward it.
  ASSERT_TRUE(SetCameraOverrideEntry(0, D3DXVECTOR3(1450, 150, 150), D3DXVECTOR3(1000, 150, 150), 0));
  ASSERT_TRUE(ShowCameraOverride(0));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(App_Render(), 0);
  StopCameraOverride();
  g_App.effects.applyPostProcess = compose;
  ASSERT_GT(composites, 0) << "the fog composite never ran";
  EXPECT_EQ(g_FogVolumes.volumes[0].visible, 1);

  // Round the centre, inside the sphere's outline, the fog shows (a person
  // walking through the sphere hides its far side: no fog on him); beyond 60
  // pixels from the centre, outside the outline, the scene is untouched.
  int inside = 0, fogged = 0, outside = 0, untouched = 0;
  for (int y = 0; y < kHeight; y += 2)
    for (int x = 0; x < kWidth; x += 2) {
      const int dx = x - kWidth / 2, dy = y - kHeight / 2, d2 = dx * dx + dy * dy;
      const int diff = Difference(scene, frame, x, y);
      if (d2 <= 12 * 12) {
        ++inside;
        fogged += diff > 12;
      } else if (d2 >= 60 * 60) {
        ++outside;
        untouched += diff >= 0 && diff <= 3;
      }
    }
  ASSERT_GT(inside, 0);
  ASSERT_GT(outside, 0);
  EXPECT_GE(fogged, inside * 6 / 10);
  EXPECT_EQ(untouched, outside);
  std::string startup = demo.Close();
  DemoInProcess::ExpectWired(startup, {"cullLevelLightObjects"});
}

}  // namespace
