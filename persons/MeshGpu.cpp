// The device side of a mesh load: index buffer, vertex buffers in the model's
// vertex layout, the texture-coordinate stream of skinned models and the
// effect-surface buffers.
#include <algorithm>
#include <cstring>

#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Platform/D3D/D3D9.h"
#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "Platform/LittleEndian.h"
#include "file_system/file_system.h"
#include "persons/MeshFile.h"
#include "persons/ModelEyes.h"

namespace {

constexpr DWORD USAGE_NPATCHES = 0x100;
constexpr DWORD FVF_PLAIN = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

void PutF32(uint8_t*& p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  le::store_u32(p, u);
  p += 4;
}
void PutU32(uint8_t*& p, uint32_t v) {
  le::store_u32(p, v);
  p += 4;
}
uint32_t PackComponent(float c) {
  const float v = (c + 1.0f) * 127.5f;
  if (!(v > 0.0f)) return 0;  // also a NaN from the file
  return uint32_t(std::min(v, 255.0f));
}
// x in bits 16 to 23, y in 8 to 15, z in 0 to 7.
uint32_t PackVector(const Vec4f& v) {
  return (PackComponent(v.x) << 16) | (PackComponent(v.y) << 8) | PackComponent(v.z);
}

void LogBufferFailure(const Model& model, const char* what) {
  LOG_MSG(3, std::string("mesh ") + model.name + ": " + what);
}

IDirect3DVertexBuffer9* MakeVertexBuffer(const Model& model, UINT length, DWORD fvf) {
  if (length == 0) return nullptr;
  DWORD usage = g_ModelRender.vertexBufferUsage | (g_ModelRender.nPatches ? USAGE_NPATCHES : 0);
  IDirect3DVertexBuffer9* vb = CreateCountedVertexBuffer(RenderDevice, length, usage, fvf, D3DPOOL_MANAGED);
  if (!vb) LogBufferFailure(model, "vertex buffer creation failed");
  return vb;
}

// Fills a locked buffer through `fill`; a failed lock leaves it unfilled.
template <class Fill>
void FillVertexBuffer(const Model& model, IDirect3DVertexBuffer9* vb, Fill fill) {
  if (!vb) return;
  void* data = nullptr;
  if (FAILED(vb->Lock(0, 0, &data, 0)) || !data) {
    LogBufferFailure(model, "vertex buffer lock failed");
    return;
  }
  fill(static_cast<uint8_t*>(data));
  vb->Unlock();
}

void WriteStaticVertices(const Model& m, uint8_t* p) {
  for (uint32_t i = 0; i < m.vertexCapacity; ++i) {
    const Vec4f& pos = m.positions[i];
    const Vec4f& n = m.normals[i];
    PutF32(p, pos.x), PutF32(p, pos.y), PutF32(p, pos.z);
    if (m.packedVertices) {
      PutU32(p, PackVector(n));
    } else {
      PutF32(p, n.x), PutF32(p, n.y), PutF32(p, n.z);
    }
    PutF32(p, m.texCoords[i].u), PutF32(p, m.texCoords[i].v);
    if (m.packedVertices) {
      PutU32(p, PackVector(m.tangentsA[i]));
      PutU32(p, PackVector(m.tangentsB[i]));
    } else if (m.vertexStride == 56) {
      for (const Vec4f* t : {&m.tangentsA[i], &m.tangentsB[i]}) PutF32(p, t->x), PutF32(p, t->y), PutF32(p, t->z);
    }
  }
}

}  // namespace

void CreateModelBuffers(Model& m, uint8_t dataOnly, uint8_t forceBump) {
  IDirect3DDevice9* dev = RenderDevice;
  m.skinned = Model::SkinnedContents();
  if (dev) {
    // Index buffer, filled from the triangle list.
    if (m.triangleCount > 0) {
      m.indexBuffer =
          CreateCountedIndexBuffer(dev, m.triangleCount * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED);
      if (!m.indexBuffer) {
        LogBufferFailure(m, "index buffer creation failed");
      } else {
        void* data = nullptr;
        if (SUCCEEDED(m.indexBuffer->Lock(0, 0, &data, 0)) && data) {
          uint8_t* p = static_cast<uint8_t*>(data);
          for (uint16_t t : m.triangles) le::store_u16(p, t), p += 2;
          m.indexBuffer->Unlock();
        } else {
          LogBufferFailure(m, "index buffer lock failed");
        }
      }
    }
    // Effect surfaces: position and normal per vertex.
    for (MeshEffectSurface& es : m.effectSurfaces)
      if (es.a > 0) es.vertexBuffer = MakeVertexBuffer(m, UINT(es.a) * 24, D3DFVF_XYZ | D3DFVF_NORMAL);
    // The eye groups' faces move into their own buffers.
    if (m.effectSurfaces[0].used || m.effectSurfaces[1].used) CopyMeshGroupTriangles(m);
  }
  if (dataOnly) return;

  const bool bumped = GameConfig.bump && (m.bumpMapped || forceBump);
  const size_t slots = m.vertexCapacity;
  m.skinCache = CountedAlignedAlloc(slots * (bumped ? 64 : 32), 16);
  if (m.boneCount > 0)
    m.skinMatrices = static_cast<D3DXMATRIX*>(CountedAlignedAlloc(sizeof(D3DXMATRIX) * m.boneCount, 16));
  for (uint32_t i = 0; m.skinMatrices && i < m.boneCount; ++i) new (&m.skinMatrices[i]) D3DXMATRIX();
  m.boneMatrices.assign(m.boneCount, D3DXMATRIX());

  if (m.boneCount > 1) {
    // Skinned: the texture coordinates go to their own stream now; the main
    // buffer is filled by the skinning every frame.
    m.vertexStride = bumped ? 64 : 32;
    m.skinBufferStride = m.vertexStride;
    if (!dev) return;
    m.uvBuffer = MakeVertexBuffer(m, UINT(slots * 8), 0);
    FillVertexBuffer(m, m.uvBuffer, [&](uint8_t* p) {
      for (size_t i = 0; i < slots; ++i) PutF32(p, m.texCoords[i].u), PutF32(p, m.texCoords[i].v);
    });
    m.vertexBuffer = MakeVertexBuffer(m, UINT(slots * m.vertexStride), 0);
    return;
  }
  if (bumped || m.tangentSpace) {
    m.packedVertices = GameConfig.deffered ? 1 : 0;
    m.vertexStride = m.packedVertices ? 32 : 56;
  } else {
    m.vertexStride = 32;
  }
  if (!dev) return;
  const DWORD fvf = m.vertexStride == 32 && !m.packedVertices ? FVF_PLAIN : 0;
  m.vertexBuffer = MakeVertexBuffer(m, UINT(slots * m.vertexStride), fvf);
  // A one-bone model never changes its vertices: they are written now.
  if (m.boneCount == 1) FillVertexBuffer(m, m.vertexBuffer, [&](uint8_t* p) { WriteStaticVertices(m, p); });
}

void ReleaseModelBuffers(Model& m) {
  ReleaseCountedBuffer(m.vertexBuffer);
  ReleaseCountedBuffer(m.uvBuffer);
  ReleaseCountedBuffer(m.indexBuffer);
  ReleaseCountedBuffer(m.skinSource);
  m.deviceSkin = 0;
  m.skinned = Model::SkinnedContents();
  for (MeshEffectSurface& es : m.effectSurfaces) ReleaseCountedBuffer(es.vertexBuffer);
}
