/*
 * Carries the level maps' default-pool buffers across a device reset, which Direct3D 9 refuses
 * while such resources exist. Invalidating records each buffer's place and creation parameters in
 * one list and releases it; restoring looks each place up again and creates an empty buffer there.
 * The calls must run in the order invalidate, reset, restore. A map released in between has to be
 * dropped from the list, or buffers would be made for it again.
 */
#include "load3d/LevelBuffers.h"

#include <vector>

#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"

namespace {

// Where a buffer sits in a map: a special buffer, a batch's buffer or the
// shared quad indices; found again by place, as a level load may have made
// the map's tables anew since.
enum class Place { Special, Batch, Shared };
enum Field { SpecialVertices, SpecialIndices, BatchIndices, BatchBase, BatchLight, BatchScreen, BatchLayer };

// One released buffer: its place and how it was made.
struct LostBuffer {
  LevelMap* map = nullptr;
  Place place = Place::Shared;
  size_t index = 0;
  int field = 0;
  // Selects the slot lookup in Remake and which parameter counts: format for index buffers, fvf
  // for vertex buffers.
  bool indices = false;
  UINT size = 0;
  DWORD usage = 0, fvf = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};
std::vector<LostBuffer> g_lost;

// Returns the address of the map's pointer, so that Remake can store the new buffer through it.
// The result is null when the table has become shorter than the recorded index or the record names
// no vertex buffer.
IDirect3DVertexBuffer9** VertexSlot(const LostBuffer& l) {
  LevelMap& m = *l.map;
  if (l.place == Place::Special && l.index < m.special.size() && l.field == SpecialVertices)
    return &m.special[l.index].vertexBuffer;
  if (l.place != Place::Batch || l.index >= m.batches.size()) return nullptr;
  RenderBatch& b = m.batches[l.index];
  switch (l.field) {
    case BatchBase: return &b.baseStream;
    case BatchLight: return &b.lightStream;
    case BatchScreen: return &b.screenStream;
    case BatchLayer: return &b.layerStream;
    default: return nullptr;
  }
}

IDirect3DIndexBuffer9** IndexSlot(const LostBuffer& l) {
  LevelMap& m = *l.map;
  if (l.place == Place::Shared) return &m.sharedQuadIndexBuffer;
  if (l.place == Place::Special && l.index < m.special.size() && l.field == SpecialIndices)
    return &m.special[l.index].indexBuffer;
  if (l.place == Place::Batch && l.index < m.batches.size() && l.field == BatchIndices)
    return &m.batches[l.index].indexBuffer;
  return nullptr;
}

// Takes the record by value and completes it from the buffer's description, which has to be read
// before the release. Buffers in other pools stay where they are. Remake fills null slots only, so
// it depends on the release clearing the pointer.
void Lose(LostBuffer l, IDirect3DVertexBuffer9*& vb) {
  D3DVERTEXBUFFER_DESC d{};
  if (!vb || FAILED(vb->GetDesc(&d)) || d.Pool != D3DPOOL_DEFAULT) return;
  l.size = d.Size;
  l.usage = d.Usage;
  l.fvf = d.FVF;
  g_lost.push_back(l);
  ReleaseCountedBuffer(vb);
}

void Lose(LostBuffer l, IDirect3DIndexBuffer9*& ib) {
  D3DINDEXBUFFER_DESC d{};
  if (!ib || FAILED(ib->GetDesc(&d)) || d.Pool != D3DPOOL_DEFAULT) return;
  l.indices = true;
  l.size = d.Size;
  l.usage = d.Usage;
  l.format = d.Format;
  g_lost.push_back(l);
  ReleaseCountedBuffer(ib);
}

void InvalidateMapBuffers(LevelMap& map) {
  for (size_t i = 0; i < map.special.size(); ++i) {
    Lose({&map, Place::Special, i, SpecialVertices}, map.special[i].vertexBuffer);
    Lose({&map, Place::Special, i, SpecialIndices}, map.special[i].indexBuffer);
  }
  for (size_t i = 0; i < map.batches.size(); ++i) {
    RenderBatch& b = map.batches[i];
    Lose({&map, Place::Batch, i, BatchIndices}, b.indexBuffer);
    Lose({&map, Place::Batch, i, BatchBase}, b.baseStream);
    Lose({&map, Place::Batch, i, BatchLight}, b.lightStream);
    Lose({&map, Place::Batch, i, BatchScreen}, b.screenStream);
    Lose({&map, Place::Batch, i, BatchLayer}, b.layerStream);
  }
  Lose({&map, Place::Shared, 0, 0}, map.sharedQuadIndexBuffer);
}

// A slot that holds a buffer again is left as it is.
void Remake(const LostBuffer& l) {
  if (!l.indices) {
    IDirect3DVertexBuffer9** slot = VertexSlot(l);
    if (slot && !*slot) *slot = CreateCountedVertexBuffer(RenderDevice, l.size, l.usage, l.fvf, D3DPOOL_DEFAULT);
    return;
  }
  IDirect3DIndexBuffer9** slot = IndexSlot(l);
  if (!slot || *slot) return;
  *slot = CreateCountedIndexBuffer(RenderDevice, l.size, l.usage, l.format, D3DPOOL_DEFAULT);
  // A quad takes six 16-bit indices, 12 bytes, so a buffer of 1200 bytes is filled for 100 quads.
  if (l.place == Place::Special && l.index == SpecialDynamicLight) FillQuadIndices(*slot, l.size / 12);
}

}  // namespace

void InvalidateLevelBuffers() {
  InvalidateMapBuffers(MainMap);
  InvalidateMapBuffers(EnvironmentMap);
}

void ForgetLevelBuffers(const LevelMap* map) {
  std::vector<LostBuffer> kept;
  for (const LostBuffer& l : g_lost)
    if (l.map != map) kept.push_back(l);
  g_lost.swap(kept);
}

void RestoreLevelBuffers() {
  // Without a device the records are kept, so a later call can still make the buffers.
  if (g_lost.empty() || !RenderDevice) return;
  for (const LostBuffer& l : g_lost) Remake(l);
  g_lost.clear();
}
