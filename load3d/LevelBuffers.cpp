#include "load3d/LevelBuffers.h"

#include <vector>

#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"

namespace {

// One released buffer: its slot and how it was made.
struct LostBuffer {
  LevelMap* map = nullptr;
  IDirect3DVertexBuffer9** vertexSlot = nullptr;
  IDirect3DIndexBuffer9** indexSlot = nullptr;
  UINT size = 0;
  DWORD usage = 0, fvf = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};
std::vector<LostBuffer> g_lost;

void Lose(LevelMap& map, IDirect3DVertexBuffer9*& vb) {
  D3DVERTEXBUFFER_DESC d{};
  if (!vb || FAILED(vb->GetDesc(&d)) || d.Pool != D3DPOOL_DEFAULT) return;
  g_lost.push_back({&map, &vb, nullptr, d.Size, d.Usage, d.FVF, D3DFMT_UNKNOWN});
  ReleaseCountedBuffer(vb);
}

void Lose(LevelMap& map, IDirect3DIndexBuffer9*& ib) {
  D3DINDEXBUFFER_DESC d{};
  if (!ib || FAILED(ib->GetDesc(&d)) || d.Pool != D3DPOOL_DEFAULT) return;
  g_lost.push_back({&map, nullptr, &ib, d.Size, d.Usage, 0, d.Format});
  ReleaseCountedBuffer(ib);
}

}  // namespace

void InvalidateMapBuffers(LevelMap& map) {
  for (SpecialBuffer& s : map.special) {
    Lose(map, s.vertexBuffer);
    Lose(map, s.indexBuffer);
  }
  for (RenderBatch& b : map.batches) {
    Lose(map, b.indexBuffer);
    Lose(map, b.baseStream);
    Lose(map, b.lightStream);
    Lose(map, b.screenStream);
    Lose(map, b.layerStream);
  }
  Lose(map, map.sharedQuadIndexBuffer);
}

void RestoreMapBuffers(LevelMap& map) {
  if (!RenderDevice) return;
  std::vector<LostBuffer> kept;
  for (const LostBuffer& l : g_lost) {
    if (l.map != &map) {
      kept.push_back(l);
    } else if (l.vertexSlot ? *l.vertexSlot != nullptr : *l.indexSlot != nullptr) {
      // A level loaded since then made the map's buffers anew.
    } else if (l.vertexSlot) {
      *l.vertexSlot = CreateCountedVertexBuffer(RenderDevice, l.size, l.usage, l.fvf, D3DPOOL_DEFAULT);
    } else {
      *l.indexSlot = CreateCountedIndexBuffer(RenderDevice, l.size, l.usage, l.format, D3DPOOL_DEFAULT);
      if (l.indexSlot == &map.special[SpecialDynamicLight].indexBuffer) FillQuadIndices(*l.indexSlot, l.size / 12);
    }
  }
  g_lost.swap(kept);
}

void InvalidateLevelBuffers() {
  InvalidateMapBuffers(MainMap);
  InvalidateMapBuffers(EnvironmentMap);
}

void RestoreLevelBuffers() {
  if (g_lost.empty()) return;
  RestoreMapBuffers(MainMap);
  RestoreMapBuffers(EnvironmentMap);
}
