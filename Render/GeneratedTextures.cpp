/*
 * Fills three global texture pointers: a cube map read from its cache file or else computed and
 * saved there, a computed ripple map, and a flame map taken from an image file.
 * CreateGeneratedTextures drives the rest and needs RenderDevice set first. It releases each map
 * before making it again, so it can run more than once.
 */
#include "Render/GeneratedTextures.h"

#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "RenderTexels/GeneratedTexels.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"
#include "file_system/file_system.h"

IDirect3DCubeTexture9* NormalisationCubeMap;
IDirect3DTexture9* GlassDistortionMap;
IDirect3DTexture9* FlameDistortionMap;
int GlassDistortionAvailable;

// The pitch is passed beside the width because rows of a locked surface may be padded. A null
// surface or failed lock leaves the face as it was.
void FillNormalisationCubeFace(IDirect3DSurface9* surface, int face) {
  D3DLOCKED_RECT lr;
  if (!surface || FAILED(surface->LockRect(&lr, nullptr, 0))) {
    // Logged rather than shown: a modal box here would stall start-up behind the window.
    LOG_MSG(3, "Error init cubemap");
    return;
  }
  gentex::FillNormalisationCubeTexels(static_cast<uint8_t*>(lr.pBits), size_t(lr.Pitch), uint32_t(face),
                                      surface->width());
  surface->UnlockRect();
}

// Computes the texels as well as saving them, overwriting what the faces held. Only level 0 is
// filled, which is enough for the one-level cube made below. A face whose surface can't be had is
// skipped and the save still runs.
void SaveCubeDot3Texture(IDirect3DCubeTexture9* cube) {
  if (!cube) return;
  for (int face = 0; face < 6; face++) {
    IDirect3DSurface9* s = nullptr;
    if (FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &s))) continue;
    LiveSurfaces++;
    FillNormalisationCubeFace(s, face);
    s->Release();
    LiveSurfaces--;
  }
  D3DXSaveTextureToFileA(CUBEDOT3_FILE, D3DXIFF_DDS, cube, nullptr);  // a failed save is ignored
}

IDirect3DTexture9* CreateRippleTexture(UINT width, UINT height, D3DFORMAT format) {
  if (!RenderDevice || format != D3DFMT_V8U8) return nullptr;
  // V8U8 is an optional format, so the adapter is asked first.
  if (FAILED(g_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_DisplayMode.Format, 0, D3DRTYPE_TEXTURE, format)))
    return nullptr;
  IDirect3DTexture9* t = nullptr;
  if (FAILED(RenderDevice->CreateTexture(width, height, 8, 0, format, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
  D3DLOCKED_RECT lr;
  if (SUCCEEDED(t->LockRect(0, &lr, nullptr, 0))) {
    gentex::FillRippleTexels(static_cast<uint8_t*>(lr.pBits), size_t(lr.Pitch), width, height);
    t->UnlockRect(0);
  }
  // Only level 0 was computed; the filter derives the seven below it, so 256 x 256 goes down to 2
  // x 2.
  D3DXFilterTexture(t, nullptr, 0, D3DX_DEFAULT);
  return t;
}

void CreateShader02DuDvMap() {
  SafeRelease(FlameDistortionMap);
  // With ps at 20 or more the .dds is used with its single level; a failed load returns too,
  // without falling back to the bitmap.
  if (g_RenderVars.ps >= 20) {
    if (SUCCEEDED(ResD3DXCreateTextureFromFileExA(RenderDevice, "textures/eff/shader_02.dds", 128, 128, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  nullptr, nullptr, &FlameDistortionMap)))
      LiveTextures++;
    return;
  }
  IDirect3DTexture9* src = nullptr;
  if (FAILED(ResD3DXCreateTextureFromFileExA(RenderDevice, "textures/eff/shader_02.bmp", 128, 128, 1, 0,
                                             D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                             nullptr, &src)))
    return;
  LiveTextures++;
  std::vector<uint8_t> argb, dudv;
  // The bitmap is only a source for the V8U8 map, whose eight levels run from 128 down to 1. A
  // failed read creates no map.
  if (src->ReadLevel(0, 0, argb) &&
      SUCCEEDED(RenderDevice->CreateTexture(128, 128, 8, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &FlameDistortionMap,
                                            nullptr))) {
    LiveTextures++;
    if (gentex::MakeDuDvFromBlue(argb.data(), src->levelWidth(0), src->levelHeight(0), D3DFMT_V8U8, dudv))
      FlameDistortionMap->WriteLevel(0, 0, dudv.data(), dudv.size());
    D3DXFilterTexture(FlameDistortionMap, nullptr, 0, D3DX_DEFAULT);
  }
  src->Release();
  LiveTextures--;
}

void CreateGeneratedTextures() {
  if (GameConfig.bump) {
    SafeRelease(NormalisationCubeMap);
    // Managed rather than default pool: nothing releases the map before a device
    // reset, and a default-pool object left alive makes every reset fail.
    // The map is made and saved by the first run; until then there is no file
    // to read (and nothing to report).
    if (ResFileExists(CUBEDOT3_FILE))
      ResD3DXCreateCubeTextureFromFileEx(RenderDevice, CUBEDOT3_FILE, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                         &NormalisationCubeMap);
    // Reached without a map when the cache file is missing or would not load. SaveCubeDot3Texture
    // also fills the new cube.
    if (!NormalisationCubeMap &&
        SUCCEEDED(RenderDevice->CreateCubeTexture(gentex::kNormalisationCubeSize, 1, 0, D3DFMT_X8R8G8B8,
                                                  D3DPOOL_MANAGED, &NormalisationCubeMap, nullptr)))
      SaveCubeDot3Texture(NormalisationCubeMap);
  }
  if (GameConfig.postProcessing) {
    SafeRelease(GlassDistortionMap);
    GlassDistortionMap = CreateRippleTexture(256, 256, D3DFMT_V8U8);
    // Follows the ripple map alone; a missing flame map does not clear it.
    GlassDistortionAvailable = GlassDistortionMap != nullptr;
    CreateShader02DuDvMap();
  }
}

void ReleaseGeneratedTextures() {
  SafeRelease(NormalisationCubeMap);
  SafeRelease(GlassDistortionMap);
  SafeRelease(FlameDistortionMap);
  GlassDistortionAvailable = 0;
}
