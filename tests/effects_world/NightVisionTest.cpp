// The night vision's noise over the main view: while the post effect is on it
// is drawn, and its vertical offset drifts by 0.001 per view times the frame's
// length (not the slowed time of slow motion).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Effects/PostEffects.h"
#include "EffectsWorld/DepthOfField.h"
#include "Misc/GameConfig.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelSurfaces.h"

namespace {

// Draws the night vision noise on a small real device and measures how far NightVisionOffsetV
// moves. The device has to exist before the noise texture is created, and the texture sits in a
// slot that the post effect state names by index. Each case sets the switch and both frame
// factors, then draws several views inside one scene.
constexpr int kSlot = 7;

TEST(NightVision, TheNoiseDriftsByTheFramesLengthWhileItIsOn) {
  GameConfig = GameConfigData{};
  g_RenderVars = RenderVars{};
  DisplaySettings settings;
  settings.windowed = 1;
  settings.clientWidth = 32;
  settings.clientHeight = 32;
  ASSERT_EQ(InitDisplayDevice(nullptr, settings), D3D_OK);
  IDirect3DTexture9* noise = nullptr;
  ASSERT_EQ(RenderDevice->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &noise, nullptr), D3D_OK);
  std::vector<uint8_t> texels(8 * 8 * 4, 0x80);
  noise->WriteLevel(0, 0, texels.data(), texels.size());
  TextureSlots[kSlot] = TextureSlot{};
  TextureSlots[kSlot].texture = noise;
  TextureSlots[kSlot].loaded = 1;
  PostEffectRenderer = PostEffectRendererState{};
  PostEffectRenderer.nightVisTexture = kSlot;
  const struct {
    const char* name;
    bool on;
    float frameFactor, smoothFactor;
    int views;
    float drift;
  } cases[] = {
      {"on, 30 frames a second", true, 1, 1, 3, 0.003f},
      {"on, 15 frames a second", true, 2, 2, 3, 0.006f},
      {"on in slow motion", true, 1, 0.1f, 4, 0.004f},
      {"off", false, 1, 1, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PostEffectRenderer.nightVis = c.on;
    // The two factors differ in the slow motion case: four views give 4 * 0.001 * 1 = 0.004,
    // whereas the slowed factor would give 0.0004.
    LevelFrameFactor = c.frameFactor;
    LevelSmoothFrameFactor = c.smoothFactor;
    // A start other than 0 also exposes a reset of the offset, notably in the "off" case.
    NightVisionOffsetV = 0.25f;
    RenderDevice->BeginScene();
    for (int i = 0; i < c.views; ++i) RenderNightVision();
    RenderDevice->EndScene();
    EXPECT_NEAR(NightVisionOffsetV, 0.25f + c.drift, 1e-6f);
  }
  LevelFrameFactor = LevelSmoothFrameFactor = 1;
  NightVisionOffsetV = 0;
  PostEffectRenderer = PostEffectRendererState{};
  // The slot lets go of its pointer before the texture is released, and the texture goes before
  // its device.
  TextureSlots[kSlot] = TextureSlot{};
  SafeRelease(noise);
  ReleaseDisplayDevice();
}

}  // namespace
