// Drawing of the developer console (its lines live in Misc/Console).
#include "Render/ConsoleDraw.h"

#include <cstdint>

#include "Misc/SharedState.h"
#include "Misc/Console.h"
#include "Render/GameFont.h"
#include "Render/RenderLink.h"

// Draws a shaded band across the top of the screen, then the text over it. With the console closed
// or no device it returns before changing any render state.
void DrawConsole() {
  IDirect3DDevice9* d = RenderDevice;
  if (!ConsoleOpen || !d) return;
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  // Ten text rows: stars in rows 0 and 9, console lines in 1 to 8. A line height of 16 gives a
  // band 160 pixels high.
  const float w = ScreenWidth, h = 10.0f * TextLineHeight;
  const D3DCOLOR shade = D3DCOLOR_ARGB(128, 0, 0, 0);
  Vertex band[4] = {{0, 0, 0, 1, shade}, {w, 0, 0, 1, shade}, {w, h, 0, 1, shade}, {0, h, 0, 1, shade}};
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTexture(0, nullptr);
  d->SetVertexShader(nullptr);
  // XYZRHW vertices are already in screen pixels, so no world, view or projection matrix applies.
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  // Lets the band cover the scene whatever depth is stored there; LESSEQUAL is put back after the
  // draw.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, band, sizeof(Vertex));
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);

  if (SystemFont) {
    const D3DCOLOR yellow = D3DCOLOR_ARGB(255, 255, 255, 0);
    const char* stars = "***************************************************************";
    SystemFont->DrawText(0, 0, yellow, stars, 0);
    // Lines run upwards by index: row 1 shows ConsoleLines[7] and row 8 shows ConsoleLines[0].
    for (int r = 1; r <= 8; ++r) {
      float y = float(r * TextLineHeight);
      SystemFont->DrawText(10, y, yellow, ">>", 0);
      SystemFont->DrawText(30, y, yellow, ConsoleLines[8 - r], 0);
    }
    SystemFont->DrawText(0, float(9 * TextLineHeight), yellow, stars, 0);
  }
  d->SetRenderState(D3DRS_FILLMODE, WireframeMode ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}
