// The render device layer's globals and texture loaders, for trees that do not
// have that layer yet (see RenderLink.h). Built only when Render/RenderDevice.cpp
// is absent.
#include <vector>

#include "App/Logs.h"
#include "Render/RenderLink.h"
#include "file_system/file_system.h"

// Code in this layer tests this pointer before it draws, so null turns drawing off: DrawScreenFade
// and DrawLetterboxBars, for example, return at once.
IDirect3DDevice9* RenderDevice = nullptr;
// The size stays above zero because Vec3TransformToScreenRel divides by it.
float ScreenWidth = 800.0f, ScreenHeight = 600.0f;
int LiveVertexBuffers = 0, LiveIndexBuffers = 0, LiveTextures = 0, LiveSurfaces = 0;

bool DeviceTakesDxt1() { return false; }
int PixelShaderVersion() { return 20; }
bool FogSwitchOn() { return false; }

namespace {

bool ReadOrLog(const char* file, std::vector<uint8_t>& data) {
  if (ResReadFile(file, data)) return true;
  std::string line = std::string(file ? file : "") + " Failed";
  StartupLog(line.c_str());
  return false;
}

}  // namespace

HRESULT ResD3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                        IDirect3DTexture9** texture) {
  // Level 0 lies outside 1 to 3, so the sized loader leaves the caller's width and height as they
  // are.
  return ResD3DXCreateTextureFromFileExASized(device, file, width, height, mipLevels, usage, format, pool, filter,
                                              mipFilter, colorKey, info, palette, texture, 0);
}

HRESULT ResD3DXCreateTextureFromFileExASized(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                             UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                             void* palette, IDirect3DTexture9** texture, int reduce) {
  std::vector<uint8_t> data;
  if (!ReadOrLog(file, data)) return D3DERR_NOTFOUND;
  // Other levels than 1 to 3 load at the size the caller asked for.
  if (reduce >= 1 && reduce <= 3) {
    D3DXIMAGE_INFO own{};
    // Only the image header can tell the stored size. If it cannot be read, the caller's size
    // stands and the decoder below reports the error.
    if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data.data(), UINT(data.size()), &own))) {
      // Each level halves the stored size, with 1 as the floor: at level 2 a 256 by 3 image
      // becomes 64 by 1, because 3 >> 2 is 0 and a size of 0 would not mean a tiny texture to
      // D3DX.
      width = own.Width >> reduce ? own.Width >> reduce : 1;
      height = own.Height >> reduce ? own.Height >> reduce : 1;
    }
  }
  return D3DXCreateTextureFromFileInMemoryEx(device, data.data(), UINT(data.size()), width, height, mipLevels,
                                             usage, format, pool, filter, mipFilter, colorKey, info, palette,
                                             texture);
}

HRESULT ResD3DXCreateCubeTextureFromFileEx(IDirect3DDevice9* device, const char* file, UINT size, UINT mipLevels,
                                           DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                           IDirect3DCubeTexture9** texture) {
  std::vector<uint8_t> data;
  if (!ReadOrLog(file, data)) return D3DERR_NOTFOUND;
  // The bytes live in data until this call returns; a cube takes one edge length, so there is no
  // reduction here.
  return D3DXCreateCubeTextureFromFileInMemoryEx(device, data.data(), UINT(data.size()), size, mipLevels, usage,
                                                 format, pool, filter, mipFilter, colorKey, info, palette, texture);
}
