// Debug texts and lines.
#include "Render/DebugDraw.h"

#include "Misc/Services.h"
#include "Misc/SharedState.h"

#include <cstdio>

#include "Render/GameFont.h"
#include "Render/RenderLink.h"
#include "Render/Sprites.h"

// The console variable "debug" is one setting: the script runtime owns and
// registers it (its debug texts show in mode 3), the debug drawing reads it.
uint8_t& DebugLevel = g_ScriptDebugMode;

namespace {

// World transform identity, no shaders or blending, depth-tested lines whose
// colour is the texture factor.
void LineState(IDirect3DDevice9* d) {
  // The state set here stays on the device afterwards, so a caller that draws textured geometry
  // next has to put back what it needs, as DrawDebugLine does with the colour argument.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetFVF(D3DFVF_XYZ);
}

// Expects LineState to have run: the colour reaches the line through the texture factor, and the
// vertices carry positions alone. The stride of 12 is three floats, so the six floats make the two
// end points.
void DrawLine(IDirect3DDevice9* d, const float* a, const float* b, D3DCOLOR colour) {
  d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  float v[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
  d->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, 12);
}

}  // namespace

// Texts need both the device and the system font, while lines need the device alone, so a missing
// font still leaves the lines drawn.
void FlushDebugTexts() {
  IDirect3DDevice9* d = RenderDevice;
  if (d && SystemFont) {
    D3DVIEWPORT9 vp{};
    D3DXMATRIX projection, view, world;
    d->GetViewport(&vp);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    d->GetTransform(D3DTS_VIEW, &view);
    D3DXMatrixIdentity(&world);
    for (const DebugText& t : QueuedDebugTexts()) {
      if (!t.inWorld) {
        SystemFont->DrawText(t.position[0], t.position[1], t.colour, t.text.c_str(), 0);
        continue;
      }
      // A world text is projected to a screen point and drawn only when that point lies strictly
      // inside the viewport's depth range and within its edges. With an 800 x 600 viewport at 0, 0
      // a point at x 799.5 is drawn and one at x 800 is not.
      D3DXVECTOR3 p(t.position[0], t.position[1], t.position[2]), s;
      D3DXVec3Project(&s, &p, &vp, &projection, &view, &world);
      if (s.z > vp.MinZ && s.z < vp.MaxZ && s.x >= float(vp.X) && s.x < float(vp.Width) && s.y >= float(vp.Y) &&
          s.y < float(vp.Height))
        SystemFont->DrawText(s.x, s.y, t.colour, t.text.c_str(), 0);
    }
  }
  if (d) {
    LineState(d);
    for (const DebugLine& l : QueuedDebugLines()) DrawLine(d, l.from, l.to, l.colour);
  }
  // The queues are emptied even when there was no device to draw with; otherwise they would keep
  // growing until one exists.
  DropDebugQueues();
}

// The direction is not normalised: direction (0, 2, 0) with length 3 ends 6 units from the start.
void DrawDebugVector(const D3DXVECTOR3& start, const D3DXVECTOR3& direction, float length, D3DCOLOR colour) {
  D3DXVECTOR3 end(start.x + direction.x * length, start.y + direction.y * length, start.z + direction.z * length);
  DrawDebugLine(start, end, colour);
}

void DrawDebugLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DCOLOR colour) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return;
  LineState(d);
  float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
  DrawLine(d, from, to, colour);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}

bool HeroPositionText(std::string* out) {
  D3DXVECTOR3 p(0, 0, 0);
  // On failure `out` keeps its old contents, so callers must test the result first.
  if (!CallService(g_App.persons.mainHeroPosition, &p)) return false;
  char text[256];
  std::snprintf(text, sizeof text, "MainHero pos   x=%f   y=%f   z=%f", p.x, p.y, p.z);
  *out = text;
  return true;
}

void DrawHeroPositionText(int y) {
  if (DebugLevel == 3 || !SystemFont) return;
  std::string text;
  if (!HeroPositionText(&text)) return;
  SystemFont->DrawText(0, TextScreenY(float(y)), D3DCOLOR_ARGB(255, 255, 255, 0), text.c_str(), 0);
}
