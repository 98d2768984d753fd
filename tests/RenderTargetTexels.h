// The picture of render target 0 read back in a test: its A8R8G8B8 rows and,
// if asked, its size (empty when the device cannot hand it over).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Render/RenderDevice.h"

inline std::vector<uint32_t> ReadTarget(UINT* width = nullptr, UINT* height = nullptr) {
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DSurface9 *target = nullptr, *copy = nullptr;
  std::vector<uint32_t> texels;
  d->GetRenderTarget(0, &target);
  D3DSURFACE_DESC desc{};
  if (target && SUCCEEDED(target->GetDesc(&desc)) &&
      SUCCEEDED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                               nullptr)) &&
      SUCCEEDED(d->GetRenderTargetData(target, copy))) {
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      texels.resize(size_t(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&texels[size_t(y) * desc.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                    desc.Width * 4);
      copy->UnlockRect();
    }
  }
  if (width) *width = desc.Width;
  if (height) *height = desc.Height;
  if (copy) copy->Release();
  if (target) target->Release();
  return texels;
}
