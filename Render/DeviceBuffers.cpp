/*
 * Creates and releases Direct3D 9 buffers while keeping the shared live counts in step with them.
 * The two plain creators go through one template and the filled and to-be-filled ones call the
 * device directly, but all raise the count only after the device has delivered a buffer. Release
 * goes through a second template that also serves textures. A buffer made here has to be released
 * here too, since a bare Release would leave the count too high.
 */
#include "Render/DeviceBuffers.h"

#include <cstring>
#include <utility>

#include "Render/RenderDevice.h"

namespace {

// Runs one of the device's buffer creation calls and counts what it made.
template <class Buffer, class Format>
Buffer* CreateCounted(IDirect3DDevice9* device,
                      HRESULT (IDirect3DDevice9::*create)(UINT, DWORD, Format, D3DPOOL, Buffer**, void*), UINT bytes,
                      DWORD usage, Format format, D3DPOOL pool, int& live) {
  // The creation call comes in as a member function pointer, so one body serves vertex buffers,
  // whose format is a DWORD, and index buffers, whose format is a D3DFORMAT.
  Buffer* buffer = nullptr;
  if (!device || bytes == 0) return nullptr;
  if (FAILED((device->*create)(bytes, usage, format, pool, &buffer, nullptr)) || !buffer) return nullptr;
  ++live;
  return buffer;
}

template <class Resource>
void ReleaseCounted(Resource*& resource, int& live) {
  // Because the pointer is emptied after the release, a second call on the same slot does nothing
  // and the count drops only once.
  if (!resource) return;
  resource->Release();
  resource = nullptr;
  --live;
}

}  // namespace

IDirect3DVertexBuffer9* CreateCountedVertexBuffer(IDirect3DDevice9* device, UINT bytes, DWORD usage, DWORD fvf,
                                                  D3DPOOL pool) {
  return CreateCounted(device, &IDirect3DDevice9::CreateVertexBuffer, bytes, usage, fvf, pool, LiveVertexBuffers);
}

IDirect3DIndexBuffer9* CreateCountedIndexBuffer(IDirect3DDevice9* device, UINT bytes, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool) {
  return CreateCounted(device, &IDirect3DDevice9::CreateIndexBuffer, bytes, usage, format, pool, LiveIndexBuffers);
}

IDirect3DVertexBuffer9* CreateCountedVertexBufferFrom(IDirect3DDevice9* device, BufferCopy&& bytes,
                                                      DWORD usage, DWORD fvf, D3DPOOL pool) {
  IDirect3DVertexBuffer9* vb = nullptr;
  if (!device || bytes.empty()) return nullptr;
  // The bytes are handed over by pointer, so the caller should not count on their contents after
  // this call, even when it returns null.
  if (FAILED(device->CreateVertexBufferFilled(&bytes, usage, fvf, pool, &vb)) || !vb) return nullptr;
  ++LiveVertexBuffers;
  return vb;
}

IDirect3DVertexBuffer9* CreateCountedVertexBufferToFill(IDirect3DDevice9* device, UINT bytes, DWORD usage,
                                                        DWORD fvf, D3DPOOL pool) {
  IDirect3DVertexBuffer9* vb = nullptr;
  if (!device || bytes == 0) return nullptr;
  if (FAILED(device->CreateVertexBufferToFill(bytes, usage, fvf, pool, &vb)) || !vb) return nullptr;
  ++LiveVertexBuffers;
  return vb;
}

IDirect3DVertexBuffer9* CreateFilledVertexBuffer(IDirect3DDevice9* device, const void* data, size_t bytes) {
  if (!device || bytes == 0) return nullptr;
  // `data` must point to at least `bytes` readable bytes. They are copied first because the
  // creator below takes its bytes over, and the caller's memory has to stay its own.
  const uint8_t* from = static_cast<const uint8_t*>(data);
  return CreateCountedVertexBufferFrom(device, BufferCopy(from, from + bytes), D3DUSAGE_WRITEONLY, 0,
                                       D3DPOOL_MANAGED);
}

void ReleaseCountedBuffer(IDirect3DVertexBuffer9*& vb) { ReleaseCounted(vb, LiveVertexBuffers); }
void ReleaseCountedBuffer(IDirect3DIndexBuffer9*& ib) { ReleaseCounted(ib, LiveIndexBuffers); }
void ReleaseCountedTexture(IDirect3DTexture9*& texture) { ReleaseCounted(texture, LiveTextures); }
