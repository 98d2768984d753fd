#include "Render/MirrorViews.h"

#include <cstring>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/CameraOverride.h"
#include "Render/ClipPlanes.h"
#include "Render/Frustum.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"

namespace {

struct MirrorQuad {
  D3DXVECTOR3 corners[4];
  D3DXPLANE plane;
};

struct QuadVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(QuadVertex) == 16, "position and diffuse colour");


float Side(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// The plane through a, b and c, turned so that `inside` lies in front of it.
D3DXPLANE PlaneFacing(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXVECTOR3& inside) {
  D3DXPLANE p;
  D3DXPlaneFromPoints(&p, &a, &b, &c);
  if (Side(p, inside) < 0) p = D3DXPLANE(-p.a, -p.b, -p.c, -p.d);
  return p;
}

D3DXVECTOR3 Centre(const D3DXVECTOR3* c) { return (c[0] + c[1] + c[2] + c[3]) * 0.25f; }

void SetDevicePlane(IDirect3DDevice9* d, DWORD index, const D3DXPLANE& p) {
  const float v[4] = {p.a, p.b, p.c, p.d};
  d->SetClipPlane(index, v);
}

// The mirror surfaces into the depth buffer, colour kept (option on) or black.
void DrawMirrorQuads(IDirect3DDevice9* d, const std::vector<MirrorQuad>& quads) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
  for (const MirrorQuad& q : quads) {
    QuadVertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {q.corners[i].x, q.corners[i].y, q.corners[i].z, 0xFF000000u};
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(QuadVertex));
  }
}

}  // namespace

void SetMirrorClipPlanes(const D3DXVECTOR3* c, const D3DXVECTOR3& eye, const D3DXVECTOR3& reflectedEye) {
  if (ClipPlaneTable.size() < size_t(CLIP_FIXED_PLANES)) ResetClipPlaneTable(0);
  const D3DXVECTOR3 centre = Centre(c);
  SetClipPlane(ClipPlaneTable[0], PlaneFacing(c[0], c[1], c[2], eye));
  for (int e = 0; e < 4; ++e)
    SetClipPlane(ClipPlaneTable[size_t(1 + e)], PlaneFacing(reflectedEye, c[e], c[(e + 1) & 3], centre));
  for (int i = 0; i < 5; ++i) ClipPlaneTable[size_t(i)].boxOutside = 0;
}

void SetPlainColourDraw(IDirect3DDevice9* d) {
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  d->SetTexture(0, nullptr);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

bool RenderLevelMirrors(uint32_t clearColour) {
  IDirect3DDevice9* d = RenderDevice;
  const int count = CallService(g_App.level.levelMirrorCount);
  if (!d || count <= 0) return false;

  // The main camera's view, kept with eye and target.
  const D3DXVECTOR3 eye = g_Camera.eye, target = g_Camera.target;
  const int32_t viewFlag = g_Camera.viewFlag;
  CurrentMapIndex = 0;
  ApplyCameraOverride(&g_Camera.eye, &g_Camera.target);
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  g_Camera.BuildViewMatrix(&view);
  g_Camera.SetView(view);
  d->SetTransform(D3DTS_VIEW, &view);
  const D3DXVECTOR3 viewEye = g_Camera.eye, viewTarget = g_Camera.target;
  g_Camera.viewFlag = 0;
  BuildFrustumPlanes();

  // The mirrors that take part: facing the eye (it lies behind their stored
  // plane) and in the view; every other one is skipped this frame.
  std::vector<MirrorQuad> quads;
  for (int i = 0; i < count; ++i) {
    MirrorQuad q;
    bool takesPart = CallService(g_App.level.levelMirror, i, q.corners, &q.plane);
    takesPart = takesPart && Side(q.plane, viewEye) <= 0 && IsQuadVisible(q.corners);
    CallService(g_App.level.setLevelMirrorSkip, i, uint8_t(takesPart ? 0 : 1));
    if (takesPart) quads.push_back(q);
  }

  const bool reflections = GameConfig.reflections != 0;
  const DWORD clearFlags = D3DCLEAR_ZBUFFER | (g_StencilBits ? D3DCLEAR_STENCIL : 0);
  bool aborted = false;
  for (const MirrorQuad& q : quads) {
    const D3DXVECTOR3* c = q.corners;
    const D3DXVECTOR3 centre = Centre(c);
    const D3DXPLANE facing = PlaneFacing(c[0], c[1], c[2], viewEye);
    D3DXMATRIX reflect;
    D3DXMatrixReflect(&reflect, &facing);
    D3DXVECTOR3 mirroredEye, mirroredTarget;
    D3DXVec3TransformCoord(&mirroredEye, &viewEye, &reflect);
    D3DXVec3TransformCoord(&mirroredTarget, &viewTarget, &reflect);
    SetMirrorClipPlanes(c, viewEye, mirroredEye);
    SetDevicePlane(d, 4, facing);
    for (int e = 0; e < 4; ++e) SetDevicePlane(d, DWORD(e), PlaneFacing(viewEye, c[e], c[(e + 1) & 3], centre));

    // The reflected camera: the world mirrored in the plane, then the main
    // view; its pictures are mirror images, so front faces turn round.
    g_Camera.eye = mirroredEye;
    g_Camera.target = mirroredTarget;
    D3DXMATRIX mirroredView;
    D3DXMatrixMultiply(&mirroredView, &reflect, &view);
    g_Camera.SetView(mirroredView);
    d->SetTransform(D3DTS_VIEW, &mirroredView);
    D3DXMatrixIdentity(&g_Camera.world);
    d->SetTransform(D3DTS_WORLD, &g_Camera.world);
    CallService(g_App.level.setViewCullMode, int(D3DCULL_CCW));
    if (reflections) {
      CurrentMapIndex = 0;
      CallService(g_App.level.renderScene, 0);
      if (CallService(g_App.level.frameAborted)) {
        aborted = true;
        break;
      }
      d->Clear(0, nullptr, clearFlags, clearColour, 1.0f, 0);
    }

    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, reflections ? 1 : 0);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    SetPlainColourDraw(d);
    // The mirrored view keeps every point of the mirror's plane where the main
    // view has it, so the surfaces land where the main view sees them.
    DrawMirrorQuads(d, quads);
  }
  if (!aborted && !quads.empty()) {
    // Once more, pulled slightly towards the eye, so that the wall a mirror
    // hangs on does not show through it.
    d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(1.0f));
    d->SetRenderState(D3DRS_DEPTHBIAS, F2DW(-0.0001f));
    DrawMirrorQuads(d, quads);
  }
  d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  d->SetRenderState(D3DRS_DEPTHBIAS, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);

  // The main camera as it was.
  CallService(g_App.level.setViewCullMode, int(D3DCULL_CW));
  g_Camera.eye = eye;
  g_Camera.target = target;
  g_Camera.viewFlag = viewFlag;
  g_Camera.SetView(view);
  d->SetTransform(D3DTS_VIEW, &view);
  return aborted;
}
