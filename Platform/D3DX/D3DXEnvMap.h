#pragma once
// The D3DX environment-map renderer: draws the six faces of a cube texture in
// turn, with a depth-stencil surface of its own, and puts the device's render
// target, depth surface and viewport back at the end.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

class ID3DXRenderToEnvMap {
 public:
  ID3DXRenderToEnvMap(IDirect3DDevice9* device, UINT size, IDirect3DSurface9* depth);
  ~ID3DXRenderToEnvMap();
  ID3DXRenderToEnvMap(const ID3DXRenderToEnvMap&) = delete;
  ID3DXRenderToEnvMap& operator=(const ID3DXRenderToEnvMap&) = delete;
  // Keeps the device's targets and opens the scene for the cube.
  HRESULT BeginCube(IDirect3DCubeTexture9* cube);
  // Makes face `face` (level 0) the render target.
  HRESULT Face(D3DCUBEMAP_FACES face, DWORD mipFilter);
  // Closes the scene and restores the kept targets.
  HRESULT End(DWORD mipFilter);
  uint32_t Release();

 private:
  IDirect3DDevice9* device_;
  UINT size_;
  IDirect3DSurface9* depth_;
  IDirect3DCubeTexture9* cube_ = nullptr;
  IDirect3DSurface9* keptTarget_ = nullptr;
  IDirect3DSurface9* keptDepth_ = nullptr;
  D3DVIEWPORT9 keptViewport_{};
  bool open_ = false;
};

// `depthStencil` asks for a depth-stencil surface of `depthFormat`; only level
// 0 of the cube is drawn (mipLevels is accepted and not used).
HRESULT D3DXCreateRenderToEnvMap(IDirect3DDevice9* device, UINT size, UINT mipLevels, D3DFORMAT format,
                                 BOOL depthStencil, D3DFORMAT depthFormat, ID3DXRenderToEnvMap** out);
// A cube texture made on the device.
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** out);
