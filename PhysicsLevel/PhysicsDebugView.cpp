#include "PhysicsLevel/PhysicsDebugView.h"

#include "PhysX/PhysXDebugRender.h"
#include "Render/RenderDevice.h"

namespace {

D3DPRIMITIVETYPE PrimitiveType(DebugPrimitive type) {
  switch (type) {
    case DEBUG_POINTLIST:
      return D3DPT_POINTLIST;
    case DEBUG_LINELIST:
      return D3DPT_LINELIST;
    case DEBUG_TRIANGLELIST:
      break;
  }
  return D3DPT_TRIANGLELIST;
}

// The debug geometry's drawing state: coloured vertices in world units under
// the frame's view and projection, the fixed pipeline, the vertex colour as it
// is, no lighting, culling or blending. Nothing is put back afterwards.
void SetupDebugDrawStates(IDirect3DDevice9* d) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const float pointSize = 5.0f;
  d->SetRenderState(D3DRS_POINTSIZE, *reinterpret_cast<const DWORD*>(&pointSize));
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  for (DWORD stage = 1; stage <= 5; ++stage) d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
}

class DeviceDebugSink : public DebugDrawSink {
 public:
  void drawFromRing(DebugPrimitive type, const DebugVertex* ring, uint32_t first, uint32_t count) override {
    // The ring is the renderer's own memory: drawn from it as it stands.
    drawFromMemory(type, ring + first, count);
  }
  void drawFromMemory(DebugPrimitive type, const DebugVertex* vertices, uint32_t count) override {
    IDirect3DDevice9* d = RenderDevice;
    if (!d || !vertices || count == 0) return;
    SetupDebugDrawStates(d);
    d->DrawPrimitiveUP(PrimitiveType(type), count, vertices, sizeof(DebugVertex));
  }
};

}  // namespace

void InstallPhysicsDebugView() {
  static DeviceDebugSink sink;
  SetDebugDrawSink(&sink);
}
