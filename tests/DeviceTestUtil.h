#pragma once
// Helpers for the tests that make a render device (headless GL): a Direct3D
// object with a windowless device, and matrix and vector comparisons.
#include <gtest/gtest.h>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

// Present parameters of a back buffer with a depth buffer made with it.
inline D3DPRESENT_PARAMETERS WithDepth(UINT width, UINT height, D3DFORMAT back, D3DFORMAT depth) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = back;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = depth;
  return pp;
}

// Makes the Direct3D object and a device with a width x height A8R8G8B8 back
// buffer (and a D24S8 depth buffer when `depth`); `used` receives the
// presentation parameters. A failure is a fatal test failure: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void OpenTestDevice(UINT width, UINT height, bool depth, IDirect3D9** d3d, IDirect3DDevice9** dev,
                           D3DPRESENT_PARAMETERS* used = nullptr) {
  *d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(*d3d, nullptr);
  D3DPRESENT_PARAMETERS pp = WithDepth(width, height, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
  if (!depth) {
    pp.EnableAutoDepthStencil = 0;
    pp.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  }
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  if (used) *used = pp;
  ASSERT_EQ((*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev), D3D_OK);
}

// Releases the device, then the Direct3D object.
inline void CloseTestDevice(IDirect3D9*& d3d, IDirect3DDevice9*& dev) {
  SafeRelease(dev);
  SafeRelease(d3d);
}

inline void ExpectVecNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

inline void ExpectMatrixNear(const D3DXMATRIX& got, const D3DXMATRIX& want, float tol = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], tol) << "element " << r << c;
}
