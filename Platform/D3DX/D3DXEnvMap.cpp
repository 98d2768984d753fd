/*
 * Captures a scene into the faces of a cube texture. A caller runs BeginCube, then Face before
 * drawing each side, then End; open_ tracks this, so Face and End fail outside a capture and a
 * second BeginCube fails inside one. The device and the cube are held as plain pointers, so both
 * must stay alive until End.
 */
#include "Platform/D3DX/D3DXEnvMap.h"

// Takes over the caller's reference to depth, which may be null; the destructor releases it.
ID3DXRenderToEnvMap::ID3DXRenderToEnvMap(IDirect3DDevice9* device, UINT size, IDirect3DSurface9* depth)
    : device_(device), size_(size), depth_(depth) {}

ID3DXRenderToEnvMap::~ID3DXRenderToEnvMap() {
  // An unfinished capture is ended while depth_ is still alive, so the device gets its own targets
  // back.
  if (open_) End(0);
  if (depth_) depth_->Release();
}

HRESULT ID3DXRenderToEnvMap::BeginCube(IDirect3DCubeTexture9* cube) {
  if (!cube || open_) return D3DERR_INVALIDCALL;
  cube_ = cube;
  device_->GetRenderTarget(0, &keptTarget_);
  device_->GetDepthStencilSurface(&keptDepth_);
  device_->GetViewport(&keptViewport_);
  device_->SetDepthStencilSurface(depth_);
  open_ = true;
  return device_->BeginScene();
}

HRESULT ID3DXRenderToEnvMap::Face(D3DCUBEMAP_FACES face, DWORD) {
  if (!open_) return D3DERR_INVALIDCALL;
  IDirect3DSurface9* surface = nullptr;
  HRESULT hr = cube_->GetCubeMapSurface(face, 0, &surface);
  if (FAILED(hr)) return hr;
  hr = device_->SetRenderTarget(0, surface);
  surface->Release();
  const D3DVIEWPORT9 vp{0, 0, size_, size_, 0.0f, 1.0f};
  device_->SetViewport(&vp);
  return hr;
}

HRESULT ID3DXRenderToEnvMap::End(DWORD) {
  if (!open_) return D3DERR_INVALIDCALL;
  open_ = false;
  device_->EndScene();
  // In Direct3D 9 setting target 0 resets the viewport, so the kept viewport goes back after it.
  device_->SetRenderTarget(0, keptTarget_);
  device_->SetDepthStencilSurface(keptDepth_);
  device_->SetViewport(&keptViewport_);
  if (keptTarget_) keptTarget_->Release();
  if (keptDepth_) keptDepth_->Release();
  keptTarget_ = keptDepth_ = nullptr;
  cube_ = nullptr;
  return D3D_OK;
}

// There is no reference count: the first call destroys the object.
uint32_t ID3DXRenderToEnvMap::Release() {
  delete this;
  return 0;
}

HRESULT D3DXCreateRenderToEnvMap(IDirect3DDevice9* device, UINT size, UINT, D3DFORMAT, BOOL depthStencil,
                                 D3DFORMAT depthFormat, ID3DXRenderToEnvMap** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device || size == 0) return D3DERR_INVALIDCALL;
  // Stays null when no depth surface is asked for; BeginCube then sets a null one.
  IDirect3DSurface9* depth = nullptr;
  if (depthStencil) {
    const HRESULT hr =
        device->CreateDepthStencilSurface(size, size, depthFormat, D3DMULTISAMPLE_NONE, 0, 1, &depth, nullptr);
    if (FAILED(hr)) return hr;
  }
  *out = new ID3DXRenderToEnvMap(device, size, depth);
  return D3D_OK;
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  return device->CreateCubeTexture(size, mipLevels, usage, format, pool, out, nullptr);
}
