/*
 * Projects a world point to pixels with D3DXVec3Project, and from there to fractions of the
 * screen.
 */
#include "Render/ScreenProject.h"

#include "Render/Camera.h"
#include "Render/RenderDevice.h"

D3DXVECTOR3 Vec3TransformToScreen(const D3DXVECTOR3& point) {
  D3DVIEWPORT9 vp{};
  // The camera's matrices are starting values, replaced by the device's own when there is one.
  D3DXMATRIX projection = g_Camera.projection, view = g_Camera.view, world;
  D3DXMatrixIdentity(&world);
  if (IDirect3DDevice9* d = RenderDevice) {
    d->GetViewport(&vp);
    d->GetTransform(D3DTS_PROJECTION, &projection);
    d->GetTransform(D3DTS_VIEW, &view);
    d->GetTransform(D3DTS_WORLD, &world);
  } else {
    vp.Width = DWORD(ScreenWidth);
    vp.Height = DWORD(ScreenHeight);
    // With MinZ and MaxZ both 0 every depth would come out as 0.
    vp.MaxZ = 1.0f;
  }
  D3DXVECTOR3 out;
  D3DXVec3Project(&out, &point, &vp, &projection, &view, &world);
  return out;
}

D3DXVECTOR3 Vec3TransformToScreenRel(const D3DXVECTOR3& point) {
  const D3DXVECTOR3 s = Vec3TransformToScreen(point);
  // On a screen 800 wide, pixel 400 becomes 0.5; points outside the view fall outside 0 to 1.
  return D3DXVECTOR3(s.x / ScreenWidth, s.y / ScreenHeight, 0);
}
