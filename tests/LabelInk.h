#pragma once
// Words read back from a frame: how much ink a label has when rendered alone
// with the game's font (the data generator's painter), and how much ink a
// screen rectangle of a frame shows: light words (near grey, bright; a light
// button bevel is blue) or dark words on a lit face.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Render/RenderDevice.h"
#include "generators/datagen/Painter.h"

namespace labelink {

enum class Ink { Light, Dark };

// A frame read back: ARGB, row by row.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

inline Shot ReadBack(IDirect3DDevice9* device, int w, int h) {
  Shot s;
  s.w = w;
  s.h = h;
  s.px.assign(size_t(w) * size_t(h), 0);
  IDirect3DSurface9* bb = nullptr;
  if (device->GetBackBuffer(0, 0, 0, &bb) != D3D_OK || !bb) return s;
  D3DLOCKED_RECT lr;
  if (bb->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch) + size_t(x) * 4;
        s.px[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    bb->UnlockRect();
  }
  bb->Release();
  return s;
}

// The texels a label's words cover (at least half) when drawn alone in a box
// of w x h texels at the given size, as the generator draws it.
inline int InkAlone(const datagen::TextPainter& font, const std::string& text, int w, int h, int size) {
  datagen::Canvas c(w, h, 0);
  font.Draw(c, text, {0, 0, w, h}, size, 0xFFFFFFFFu);
  int n = 0;
  for (uint32_t p : c.Pixels()) n += (p >> 24) >= 128;
  return n;
}

// The pixels of the screen rectangle [x0, x1) x [y0, y1) that hold ink.
inline int InkShown(const Shot& s, int x0, int y0, int x1, int y1, Ink ink) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(s.h, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(s.w, x1); ++x) {
      const uint32_t p = s.At(x, y);
      const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
      const int lo = std::min({r, g, b}), hi = std::max({r, g, b});
      n += ink == Ink::Light ? lo >= 110 && hi - lo <= 60 : hi <= 110;
    }
  return n;
}

}  // namespace labelink
