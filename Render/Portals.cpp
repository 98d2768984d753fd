/*
 * Turns the current camera into clip planes in world space. BuildFrustumPlanes first writes the
 * six view planes, then picks the portal quads worth using, then gives each one five planes: the
 * quad itself and four sides through the eye. The quads' active flag and distances carry the
 * choice from the picking pass to the nearest-first ordering pass. The camera must be up to date
 * before the call.
 */
#include "Render/Portals.h"

#include <cmath>

#include "Render/Camera.h"
#include "Render/ClipPlanes.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"

std::vector<PortalQuad> LevelPortalQuads;

namespace {

// Transforms a direction, so the matrix's translation is ignored.
D3DXVECTOR3 Rotate(const D3DXMATRIX& m, const D3DXVECTOR3& v) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

// The normal is in camera space and gets rotated here, but the point must already be in world
// space.
void ViewPlane(int index, const D3DXVECTOR3& cameraNormal, const D3DXVECTOR3& point, const D3DXMATRIX& invView) {
  SetClipPlane(ClipPlaneTable[size_t(index)], Rotate(invView, cameraNormal), point);
}

// The order of the points sets which way the plane faces: reversing them flips the normal.
void PlaneRecord(ClipPlane& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, &a, &b, &c);
  SetClipPlane(p, plane);
  p.boxOutside = 0;
}

void SetDebugPortalStates() {
  IDirect3DDevice9* dev = RenderDevice;
  if (!dev) return;
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetVertexShader(nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
}

}  // namespace

// Matches exact widths only, so 1920 gets the default 30 just as 640 does.
float MinPortalEdgePixels(int width) {
  switch (width) {
    case 800: return 37.5f;
    case 1024: return 48.0f;
    case 1152: return 56.4f;
    case 1280: return 60.0f;
    case 1600: return 75.0f;
    default: return 30.0f;
  }
}

void BuildFrustumPlanes() {
  CameraState& cam = g_Camera;
  // Slots 5 to 10 are written below, and the unsigned subtraction for room would wrap on a table
  // shorter than the fixed planes.
  if (ClipPlaneTable.size() < size_t(CLIP_FIXED_PLANES)) ResetClipPlaneTable(0);
  D3DXMATRIX m;
  D3DXMatrixMultiply(&m, &cam.view, &cam.projection);
  g_Frustum.Build(m);

  D3DXMATRIX invView;
  D3DXMatrixInverse(&invView, nullptr, &cam.view);
  // These angles tilt the side normals inwards. With _11 = 1, A is 45 degrees and the first side
  // normal is about (0.71, 0, 0.71), at right angles to the view's edge.
  const float A = std::atan(cam.projection._11), B = std::atan(cam.projection._22);
  const D3DXVECTOR3 eye = cam.eye;
  ViewPlane(5, D3DXVECTOR3(0, 0, 1), eye + Rotate(invView, D3DXVECTOR3(0, 0, -1)), invView);
  ViewPlane(6, D3DXVECTOR3(std::sin(A), 0, std::cos(A)), eye, invView);
  ViewPlane(7, D3DXVECTOR3(-std::sin(A), 0, std::cos(A)), eye, invView);
  ViewPlane(8, D3DXVECTOR3(0, 0, -1), eye + Rotate(invView, D3DXVECTOR3(0, 0, ViewFarDistance)), invView);
  ViewPlane(9, D3DXVECTOR3(0, std::sin(B), std::cos(B)), eye, invView);
  ViewPlane(10, D3DXVECTOR3(0, -std::sin(B), std::cos(B)), eye, invView);

  const float k = MinPortalEdgePixels(int(ScreenWidth));
  const float k2 = k * k;
  PortalVolumeCount = 0;
  if (CurrentMapIndex != 0 || PortalsMode == 0) {
    for (PortalQuad& q : LevelPortalQuads) q.active = 0;
    return;
  }
  if (cam.viewFlag != 0 && PortalsMode == 2) SetDebugPortalStates();

  D3DVIEWPORT9 vp = g_MainViewport;
  if (RenderDevice) RenderDevice->GetViewport(&vp);
  const size_t room = (ClipPlaneTable.size() - CLIP_FIXED_PLANES) / CLIP_PLANES_PER_VOLUME;
  int32_t count = 0;
  for (PortalQuad& q : LevelPortalQuads) {
    q.active = 0;
    if (q.lightPortal || q.disabled) continue;
    if (!IsQuadInView(q.corners)) continue;
    D3DXVECTOR3 s[4];
    D3DXVec3ProjectArray(s, sizeof(D3DXVECTOR3), q.corners, sizeof(D3DXVECTOR3), &vp, &cam.projection, &cam.view,
                         &cam.world, 4);
    bool small = false;
    // One short edge rejects the quad. Lengths stay squared to avoid a root: at width 1280 an edge
    // needs 60 pixels, so dx 36 and dy 48 (1296 + 2304 = 3600) just passes.
    for (int e = 0; e < 4 && !small; ++e) {
      const D3DXVECTOR3& a = s[e];
      const D3DXVECTOR3& b = s[(e + 1) & 3];
      const float dx = b.x - a.x, dy = b.y - a.y;
      small = dx * dx + dy * dy < k2;
    }
    if (small) continue;
    // A table smaller than the portal list (never the loader's) takes no more volumes.
    if (size_t(count) >= room) continue;
    q.eyePlaneDistance = q.plane.a * eye.x + q.plane.b * eye.y + q.plane.c * eye.z + q.plane.d;
    q.active = 1;
    const D3DXVECTOR3 d = eye - q.centre;
    q.eyeCentreDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    ++count;
  }
  PortalVolumeCount = count;

  // Selection by repeated search: each round takes the nearest quad still active and clears its
  // flag, so no flag is left set at the end. Equal distances keep list order.
  for (int32_t v = 0; v < count; ++v) {
    PortalQuad* best = nullptr;
    float bestDistance = 1e9f;
    for (PortalQuad& q : LevelPortalQuads)
      if (q.active && q.eyeCentreDistance < bestDistance) {
        best = &q;
        bestDistance = q.eyeCentreDistance;
      }
    if (!best) {  // a distance of 1e9 or more: the rest is not ordered by distance
      for (PortalQuad& q : LevelPortalQuads)
        if (q.active) {
          best = &q;
          break;
        }
    }
    best->active = 0;
    ClipPlane* p = &ClipPlaneTable[size_t(CLIP_FIXED_PLANES + CLIP_PLANES_PER_VOLUME * v)];
    const D3DXVECTOR3* c = best->corners;
    // The sign tells which side of the quad the eye is on. Behind it, every plane takes its points
    // in reverse order, so the normals flip and the eye is on the positive side of p[0] either
    // way.
    if (best->eyePlaneDistance >= 0) {
      SetClipPlane(p[0], best->plane);
      p[0].boxOutside = 0;
      PlaneRecord(p[1], c[0], c[1], eye);
      PlaneRecord(p[2], c[1], c[2], eye);
      PlaneRecord(p[3], c[2], c[3], eye);
      PlaneRecord(p[4], c[3], c[0], eye);
    } else {
      PlaneRecord(p[0], c[2], c[1], c[0]);
      PlaneRecord(p[1], eye, c[1], c[0]);
      PlaneRecord(p[2], eye, c[2], c[1]);
      PlaneRecord(p[3], eye, c[3], c[2]);
      PlaneRecord(p[4], eye, c[0], c[3]);
    }
  }
}
