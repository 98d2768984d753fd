#pragma once
// Vertex and index buffers kept in the live counts of RenderDevice.h: every
// buffer made here raises its count once and every one released here lowers
// it, so the counts say how many buffers (and textures) are alive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3D/D3D9.h"

// A buffer of `bytes` bytes, or null (no device, no bytes or the device
// refused it; nothing is counted then).
IDirect3DVertexBuffer9* CreateCountedVertexBuffer(IDirect3DDevice9* device, UINT bytes, DWORD usage, DWORD fvf,
                                                  D3DPOOL pool);
IDirect3DIndexBuffer9* CreateCountedIndexBuffer(IDirect3DDevice9* device, UINT bytes, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool);
// A buffer holding `bytes` (taken over), made from them in one upload; null
// as above.
IDirect3DVertexBuffer9* CreateCountedVertexBufferFrom(IDirect3DDevice9* device, BufferCopy&& bytes,
                                                      DWORD usage, DWORD fvf, D3DPOOL pool);
// A buffer of `bytes` bytes that the caller fills, every byte, between its
// BeginFill and EndFill (IDirect3DDevice9::CreateVertexBufferToFill); null as
// above.
IDirect3DVertexBuffer9* CreateCountedVertexBufferToFill(IDirect3DDevice9* device, UINT bytes, DWORD usage,
                                                        DWORD fvf, D3DPOOL pool);
// A managed, write-only vertex buffer without a vertex format holding a copy
// of `bytes` bytes of `data`; a buffer that cannot be locked stays unfilled.
IDirect3DVertexBuffer9* CreateFilledVertexBuffer(IDirect3DDevice9* device, const void* data, size_t bytes);
// Releases a counted buffer and empties the pointer; a null pointer is left.
void ReleaseCountedBuffer(IDirect3DVertexBuffer9*& vb);
void ReleaseCountedBuffer(IDirect3DIndexBuffer9*& ib);
// The same for a texture counted in LiveTextures.
void ReleaseCountedTexture(IDirect3DTexture9*& texture);
