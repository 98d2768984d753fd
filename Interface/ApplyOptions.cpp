/*
 * Rebuilds the shadow targets and passes gamma and volume on from the configuration. Because the
 * targets live in the default pool, which a lost Direct3D 9 device cannot serve, ApplyOptions then
 * only sets g_applyWaiting and RunPendingApplyOptions repeats the call later. LiveTextures is kept
 * in step with each target made or released.
 */
#include "Interface/ApplyOptions.h"

#include <string>

#include "Interface/Menus.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "Sound/Music.h"

float OptionsShadowSize = 256.0f;

namespace {

bool g_applyWaiting = false;

// Clears the caller's pointer as well, so a second release does nothing.
void ReleaseShadowTarget(IDirect3DTexture9*& t) {
  if (!t) return;
  t->Release();
  t = nullptr;
  LiveTextures--;
}

IDirect3DTexture9* MakeShadowTarget(UINT size) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(RenderDevice->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                         nullptr)) ||
      !t) {
    // The failure is logged once per run, as each later ApplyOptions may meet it again.
    static bool reported = false;
    if (!reported) {
      reported = true;
      LOG_MSG(3, "A shadow render target of " + std::to_string(size) + " x " + std::to_string(size) +
                     " cannot be made; character shadows are left out");
    }
    return nullptr;
  }
  LiveTextures++;
  return t;
}

bool DeviceLost() { return RenderDevice && RenderDevice->TestCooperativeLevel() != D3D_OK; }

}  // namespace

uint32_t ShadowSizeOfQuality(int32_t quality) {
  switch (quality) {
    case 0: return 64;
    case 1: return 128;
    case 2: return 256;
    case 3: return 512;
    default: return 0;
  }
}

void ApplyOptions() {
  if (DeviceLost()) {
    g_applyWaiting = true;
    return;
  }
  g_applyWaiting = false;
  const GameConfigData& c = GameConfig;
  if (const uint32_t size = ShadowSizeOfQuality(c.shadingQuality)) OptionsShadowSize = float(size);
  const UINT size = UINT(OptionsShadowSize);
  g_ShadowMapViewport = {0, 0, size, size, 0.0f, 1.0f};
  // The old targets go first, also when shadows are now off, which leaves both pointers null.
  ReleaseShadowTarget(ShadowTexture[0]);
  ReleaseShadowTarget(ShadowTexture[1]);
  if (c.shadows && RenderDevice) {
    // Soft shadows blur a target of at most 256 x 256; the viewport keeps the
    // full size.
    const UINT edge = c.smoothShadows && size > 256 ? 256 : size;
    // The two targets exist together or not at all: if the second fails, the first is released.
    ShadowTexture[0] = MakeShadowTarget(edge);
    if (ShadowTexture[0]) ShadowTexture[1] = MakeShadowTarget(edge);
    if (!ShadowTexture[1]) ReleaseShadowTarget(ShadowTexture[0]);
  }
  FreeMenuPageTexture();
  SetDisplayGammaRamp(c.gamma);
  SetMusicVolume(c.musicVolume);
  SetAmbientMusicVolume(c.musicVolume);
}

// ApplyOptions clears the flag itself, so a waiting request runs once.
void RunPendingApplyOptions() {
  if (g_applyWaiting && !DeviceLost()) ApplyOptions();
}
