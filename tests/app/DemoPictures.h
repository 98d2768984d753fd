#pragma once
// What the in-process demo checks read back of a frame: the picture left in the
// back buffer or a render target, the pixels that changed inside a screen box
// between two pictures, and the screen box of a world box under the frame's
// main view (taken right after the main pass drew the level).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Misc/Services.h"
#include "Platform/D3DXMath.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"

// The picture the frame left in the back buffer, or with `target` the one in
// render target 0 (A8R8G8B8, top row first).
struct Picture {
  std::vector<uint8_t> bytes;
  int width = 0, height = 0;
};
inline Picture ReadPicture(bool target = false) {
  Picture p;
  IDirect3DSurface9* s = nullptr;
  if (!RenderDevice) return p;
  if (FAILED(target ? RenderDevice->GetRenderTarget(0, &s) : RenderDevice->GetBackBuffer(0, 0, 0, &s)) || !s) return p;
  p.width = int(s->width());
  p.height = int(s->height());
  if (!s->Read(p.bytes) || p.bytes.size() != size_t(p.width) * size_t(p.height) * 4) p.bytes.clear();
  s->Release();
  return p;
}

// The pixels inside `box` whose colour differs between two pictures by more
// than a rounding step.
inline int ChangedPixels(const Picture& a, const Picture& b, const RECT& box) {
  if (a.bytes.empty() || a.bytes.size() != b.bytes.size()) return 0;
  int changed = 0;
  for (int y = std::max(0, int(box.top)); y < std::min(a.height, int(box.bottom)); ++y)
    for (int x = std::max(0, int(box.left)); x < std::min(a.width, int(box.right)); ++x) {
      const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
      int d = 0;
      for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a.bytes[i + c]) - int(b.bytes[i + c])));
      changed += d > 6;
    }
  return changed;
}

inline int Area(const RECT& r) { return std::max(0, int(r.right - r.left)) * std::max(0, int(r.bottom - r.top)); }

// The screen rectangle (back-buffer pixels) of a model-space box drawn with
// `world` under the view, projection and viewport in force; empty when a
// corner lies behind the eye.
inline RECT ScreenBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXMATRIX& world, const D3DXMATRIX& view,
               const D3DXMATRIX& projection, const D3DVIEWPORT9& vp) {
  const D3DXMATRIX all = world * view * projection;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (int k = 0; k < 8; ++k) {
    const D3DXVECTOR3 c(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &c, &all);
    if (h.w <= 0) return RECT{0, 0, 0, 0};
    const float x = float(vp.X) + (h.x / h.w + 1) / 2 * float(vp.Width);
    const float y = float(vp.Y) + (1 - h.y / h.w) / 2 * float(vp.Height);
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  return RECT{int32_t(x0), int32_t(y0), int32_t(std::ceil(x1)), int32_t(std::ceil(y1))};
}

// The main view of the frame, taken right after the main pass drew the level
// (reflection passes leave their own camera behind).
struct MainView {
  D3DXVECTOR3 eye{0, 0, 0}, target{0, 0, 0};
  D3DXMATRIX view, projection;
  D3DVIEWPORT9 viewport{};
  bool taken = false;

  D3DXVECTOR3 Along() const {
    D3DXVECTOR3 d = target - eye;
    D3DXVec3Normalize(&d, &d);
    return d;
  }
  // The back-buffer rectangle of a world box.
  RECT Box(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) const {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return ScreenBox(lo, hi, identity, view, projection, viewport);
  }
};
inline void WatchMainView(MainView* out) {
  g_App.personsWorld.afterMainView = [out, inner = g_App.personsWorld.afterMainView] {
    out->eye = g_Camera.eye;
    out->target = g_Camera.target;
    out->view = g_Camera.view;
    out->projection = g_Camera.projection;
    RenderDevice->GetViewport(&out->viewport);
    out->taken = true;
    if (inner) inner();
  };
}
