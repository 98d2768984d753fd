// The frame's laser beams on the real GL driver: a queued beam in front of a
// wall is added to the picture where it lies and the queue is empty after.
#include <gtest/gtest.h>

#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/LaserAim.h"
#include "Render/Camera.h"
#include "Render/LaserBeams.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"
#include "tests/TestDir.h"

// Draws one beam through the real device into a 64 by 64 picture and judges it by the pixels read
// back. Device, shaders and camera come first, then a grey wall that fills colour and depth, then
// the queued request over it. The centre is compared with a wall pixel of the same picture, so no
// exact blend result is demanded.
TEST(LaserBeams, ABeamInFrontOfAWallIsAddedWhereItLies) {
  TestDir dir;
  GameConfig = GameConfigData{};
  DisplaySettings s;
  s.windowed = 1;
  s.clientWidth = 64;
  s.clientHeight = 64;
  ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
  CreateShaders();
  IDirect3DDevice9* d = RenderDevice;
  g_Camera.eye = D3DXVECTOR3(0, 0, 0);
  D3DXMATRIX view, proj, id;
  D3DXVECTOR3 at(0, 0, 1), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &g_Camera.eye, &at, &up);
  // Half the view spans tan(0.75), about 0.93, of the distance: some 466 units at z 500, so the
  // wall's 1000 cover the whole picture.
  D3DXMatrixPerspectiveFovLH(&proj, 1.5f, 1.0f, 4.0f, 5000.0f);
  D3DXMatrixIdentity(&id);
  g_Camera.SetView(view);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &proj);
  d->SetTransform(D3DTS_WORLD, &id);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  // A grey wall at z 500, written into the depth buffer.
  struct V { float x, y, z; uint32_t c; };
  V wall[4] = {{-1000, 1000, 500, 0xFF404040u}, {1000, 1000, 500, 0xFF404040u}, {-1000, -1000, 500, 0xFF404040u},
               {1000, -1000, 500, 0xFF404040u}};
  d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // The vertices have no normals; unlit, their own colour reaches the picture.
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof(V)), D3D_OK);
  LaserAimRequest r;
  // Runs from x -100 to 100 at z 300, where 32 pixels span about 280 units: some 11 pixels either
  // side of the centre, but only about 1 above and below.
  r.start = D3DXVECTOR3(-100, 0, 300);
  r.direction = D3DXVECTOR3(1, 0, 0);
  r.length = 200;
  r.halfWidth = 10;
  r.colour = 0xFFFF0000u;
  LaserAimQueue().push_back(r);
  DrawLaserBeams();
  EXPECT_TRUE(LaserAimQueue().empty());
  IDirect3DSurface9* bb = nullptr;
  d->GetBackBuffer(0, 0, 0, &bb);
  std::vector<uint8_t> px;
  ASSERT_TRUE(bb->Read(px));
  bb->Release();
  const size_t centre = (32 * 64 + 32) * 4, corner = (4 * 64 + 4) * 4;
  // Byte 2 of a pixel is red. The wall gives 64 there, so the centre must exceed 84.
  EXPECT_GT(px[centre + 2], px[corner + 2] + 20);
  ReleaseShaderTables();
  ReleaseDisplayDevice();
}
