#pragma once
// Counting the back buffer's pixels of a screen rectangle that a test's rule
// picks (red, green, blue bytes), for the in-process demo's screens.
#include <cstdint>

#include "Render/RenderDevice.h"

template <class Pick>
int CountBackBufferPixels(int x0, int y0, int x1, int y1, Pick pick) {
  IDirect3DSurface9* bb = nullptr;
  RenderDevice->GetBackBuffer(0, 0, 0, &bb);
  D3DLOCKED_RECT lr{};
  int n = 0;
  if (bb && bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4;
        n += pick(int(p[2]), int(p[1]), int(p[0])) ? 1 : 0;
      }
    bb->UnlockRect();
  }
  if (bb) bb->Release();
  return n;
}
