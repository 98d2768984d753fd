/*
 * Decides which level faces a view shows and gathers the vertex and index data needed to draw
 * them. PrepareLevelVisibility sizes the tables for a map. For each view, ResetLevelViewCounts
 * clears the counts, DetermineLevelVisibility walks zones, objects and faces, and
 * UnlockLevelViewBuffers hands the gathered data to the GPU buffers. Culling results and index
 * lists are kept in the map and reused while the view stands still, but the light, caustic,
 * reflection and dynamic-light vertices are gathered anew on each walk. A null staging or cursor
 * pointer means that the buffer has not been opened for this view.
 */
#include "load3d/LevelVisibility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Misc/MathUtils.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/Lights.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"

D3DXVECTOR3 VisibleLevelBoundsMin, VisibleLevelBoundsMax;
// Counts index buffers held locked by AppendIndices; the staged vertex sets are not counted, as
// they lock only briefly while being sent.
uint32_t LockedLevelBuffers = 0;
LevelVisibilityStats g_LevelVisibilityStats;
int32_t DrawWorld = 1;

namespace {

constexpr uint32_t LIT_VERTEX = 32;  // position, colour, two coordinate pairs
constexpr uint32_t DLIGHT_LIST_START = 16000, DLIGHT_CAPACITY = 28000;
// Both stops leave room for one more face: a quad added at 15896 ends at 15900, below the list
// start of 16000, and a triangle added at list count 11899 ends at 16000 + 11902 = 27902, below
// the capacity of 28000.
constexpr uint32_t DLIGHT_LIST_STOP = 11900, DLIGHT_QUAD_STOP = 15900;

struct LitVertex {
  D3DXVECTOR3 position;
  uint32_t colour;
  float u0, v0, u1, v1;
};
// Offsets are computed from LIT_VERTEX while whole structs are copied, so a size mismatch would
// make neighbouring vertices overlap or leave gaps.
static_assert(sizeof(LitVertex) == LIT_VERTEX, "one light-stream vertex");

inline float Dot3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Whole vertices that fit in the buffer. A missing buffer or failed query gives 0, which makes
// AppendLit refuse every face.
uint32_t Capacity(IDirect3DVertexBuffer9* vb, uint32_t stride) {
  D3DVERTEXBUFFER_DESC d{};
  if (!vb || FAILED(vb->GetDesc(&d))) return 0;
  return d.Size / stride;
}

// A light set's vertices are gathered in memory of its own (`staging`, the
// buffer's size) and only the parts written go into the buffer when the view's
// sets are complete (SendLitSet): a lock of the whole buffer sent all of it,
// some 200 kB a view (the dynamic-light set alone holds 28,000 vertices) for
// the one or two kB the view wrote.
uint8_t* StageVertices(IDirect3DVertexBuffer9* vb, std::vector<uint8_t>& staging) {
  D3DVERTEXBUFFER_DESC d{};
  if (!vb || FAILED(vb->GetDesc(&d)) || d.Size == 0) return nullptr;
  // The memory is kept between views and not cleared, so bytes outside the current counts may be
  // left over from an earlier view; SendLitSet must therefore be given exact counts.
  if (staging.size() != d.Size) staging.resize(d.Size);
  return staging.data();
}

// The written parts of a gathered set into its buffer: the quads' vertices
// from the start and the list's from `listStart`. The first part takes
// storage that no queued draw uses (a discarding lock), the second goes beside
// it (a no-overwrite lock); the draws read only these parts.
void SendLitSet(IDirect3DVertexBuffer9* vb, const std::vector<uint8_t>& staged, uint32_t stride,
                uint32_t quadVertices, uint32_t listStart, uint32_t listVertices) {
  // The flags change only after a successful write. A set with triangles but no quads skips the
  // first part, so its list part still takes the discarding lock instead of overwriting storage a
  // queued draw may be reading.
  DWORD flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
  auto send = [&](uint32_t first, uint32_t count) {
    const size_t offset = size_t(first) * stride, bytes = size_t(count) * stride;
    if (count == 0 || offset + bytes > staged.size()) return;
    void* p = nullptr;
    if (FAILED(vb->Lock(UINT(offset), UINT(bytes), &p, flags)) || !p) return;
    std::memcpy(p, staged.data() + offset, bytes);
    vb->Unlock();
    flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
  };
  send(0, quadVertices);
  send(listStart, listVertices);
}

// The packed current colour of a level light (0 when it is off).
uint32_t CurrentColour(const LevelLight& l) {
  if (!l.enabled()) return 0;
  const D3DXVECTOR3 c = l.colourCopy();
  auto byte = [](float v) { return uint32_t(ClampToByte(v * 255.0f)); };
  const uint32_t rgb = (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
  // An enabled light whose bytes all come to 0 also returns 0, so callers can treat 0 as "adds
  // nothing". Pure full red gives 0xFFFF0000.
  return rgb ? (0xFF000000u | rgb) : 0;
}

// Appends a face's vertices to a lit set: triangles at list start + list
// count, quads at the indexed count. False when the set cannot take it.
template <class Fill>
bool AppendLit(uint8_t* data, uint32_t capacity, uint32_t listStart, uint32_t& used, uint32_t& indexed,
               uint32_t& list, bool quad, uint32_t stride, Fill fill) {
  if (!data) return false;
  // The set has two regions: quads grow from vertex 0 with four vertices each, to be drawn through
  // indices, and triangles grow from listStart with three each. With listStart 16000, indexed 8
  // and list 6, the next quad goes to 8..11 and the next triangle to 16006..16008.
  const uint32_t first = quad ? indexed : listStart + list;
  const uint32_t n = quad ? 4 : 3;
  if (first + n > capacity) return false;
  if (quad && first + n > listStart) return false;  // quads stay in front of the list part
  for (uint32_t k = 0; k < n; ++k) fill(data + size_t(first + k) * stride, k);
  if (quad) {
    // `used` counts drawn corners (6 for a quad, 3 for a triangle), not stored vertices. Callers
    // rely on it being 0 only while the set is still empty.
    used += 6;
    indexed += 4;
  } else {
    used += 3;
    list += 3;
  }
  return true;
}

// Opens a set once per view; later calls return at once until UnlockLevelViewBuffers clears
// `data`. The stride and list start are stored because the sending step needs the same layout the
// vertices were written with.
bool LockSpecial(SpecialBuffer& s, uint32_t stride, uint32_t listStart) {
  if (s.data) return true;
  s.data = StageVertices(s.vertexBuffer, s.staging);
  s.capacity = s.data ? Capacity(s.vertexBuffer, stride) : 0;
  s.stride = stride;
  s.listStart = listStart;
  return s.data != nullptr;
}

void GrowBounds(const FaceBounds& b) {
  VisibleLevelBoundsMin.x = std::min(VisibleLevelBoundsMin.x, b.boundsMin.x);
  VisibleLevelBoundsMin.y = std::min(VisibleLevelBoundsMin.y, b.boundsMin.y);
  VisibleLevelBoundsMin.z = std::min(VisibleLevelBoundsMin.z, b.boundsMin.z);
  VisibleLevelBoundsMax.x = std::max(VisibleLevelBoundsMax.x, b.boundsMax.x);
  VisibleLevelBoundsMax.y = std::max(VisibleLevelBoundsMax.y, b.boundsMax.y);
  VisibleLevelBoundsMax.z = std::max(VisibleLevelBoundsMax.z, b.boundsMax.z);
}

// Null for a slot or material index out of range. Such a face is still drawn, but it is neither
// back-face culled nor given dynamic lights.
const MapMaterial* FaceMaterial(const LevelMap& map, const MapFace& f) {
  if (f.materialSlot >= map.materialSlots.size()) return nullptr;
  const uint16_t m = map.materialSlots[f.materialSlot].material;
  return m < map.materials.size() ? &map.materials[m] : nullptr;
}

// Appends the face's indices to its batch's index list.
void AppendIndices(LevelMap& map, const MapFace& f) {
  if (f.materialSlot >= map.batches.size()) return;
  RenderBatch& b = map.batches[f.materialSlot];
  if (!b.indexBuffer) return;
  // The lock is taken with the first face of a fresh list. If the count is not 0 and there is no
  // cursor, the list belongs to an earlier view and must not be appended to, so the function
  // returns below.
  if (b.visibleTriangles == 0 && !b.indexCursor) {
    void* data = nullptr;
    if (FAILED(b.indexBuffer->Lock(0, 0, &data, g_DynamicLockFlags)) || !data) return;
    b.indexCursor = static_cast<uint8_t*>(data);
    ++LockedLevelBuffers;
  }
  if (!b.indexCursor) return;
  D3DINDEXBUFFER_DESC desc{};
  b.indexBuffer->GetDesc(&desc);
  const uint32_t size = b.index32 ? 4 : 2;
  const bool quad = (f.flags & FaceQuad) != 0;
  const uint32_t count = quad ? 6 : 3;
  // A face that would run past the end of the index buffer is dropped whole, so the triangle count
  // stays in step with the indices written.
  if ((b.visibleTriangles * 3 + count) * size > desc.Size) return;
  const uint32_t i = f.batchVertexBase;
  const uint32_t tri[3] = {i, i + 1, i + 2};
  // A quad's corners are stored in strip order, so the second triangle starts at i + 2 to keep the
  // same winding. With base 8 the indices are 8, 9, 10 and 10, 9, 11.
  const uint32_t quadIdx[6] = {i, i + 1, i + 2, i + 2, i + 1, i + 3};
  const uint32_t* idx = quad ? quadIdx : tri;
  // The cursor stays at the buffer start and the write position comes from the triangle count:
  // after 5 triangles with 16-bit indices it is 5 x 3 x 2 = 30 bytes in.
  uint8_t* out = b.indexCursor + size_t(b.visibleTriangles) * 3 * size;
  for (uint32_t k = 0; k < count; ++k) {
    if (b.index32) {
      std::memcpy(out + k * 4, &idx[k], 4);
    } else {
      const uint16_t v = uint16_t(idx[k]);
      std::memcpy(out + k * 2, &v, 2);
    }
  }
  b.visibleTriangles += quad ? 2 : 1;
}

}  // namespace

// Run before the walk. `viewMoved` has to agree with the ViewMoved the walk sees: clearing the
// triangle counts without a rebuild would leave nothing to draw, and rebuilding without clearing
// would fail to start a new list.
void ResetLevelViewCounts(LevelMap& map, bool viewMoved) {
  for (SpecialBuffer& s : map.special) {
    s.used = s.indexedCount = s.listCount = 0;
  }
  for (uint32_t i = 0; i < map.slotCount && i < map.batches.size(); ++i) {
    RenderBatch& b = map.batches[i];
    b.layerUsed = b.layerIndexedCount = b.layerListCount = 0;
    if (viewMoved) b.visibleTriangles = 0;
  }
}

// Must follow the walk and come before the draws, since until then the index buffers are locked
// and the vertices exist only in staging memory. Clearing each pointer lets the next view open the
// buffer again.
void UnlockLevelViewBuffers(LevelMap& map) {
  for (uint32_t i = 0; i < map.slotCount && i < map.batches.size(); ++i) {
    RenderBatch& b = map.batches[i];
    if (b.indexCursor) {
      b.indexBuffer->Unlock();
      b.indexCursor = nullptr;
      if (LockedLevelBuffers) --LockedLevelBuffers;
    }
    if (b.layerData) {
      SendLitSet(b.layerStream, b.layerStaging, LIT_VERTEX, b.layerIndexedCount, b.layerQuadVertexCount,
                 b.layerListCount);
      b.layerData = nullptr;
    }
  }
  for (SpecialBuffer& s : map.special)
    if (s.data) {
      SendLitSet(s.vertexBuffer, s.staging, s.stride, s.indexedCount, s.listStart, s.listCount);
      s.data = nullptr;
    }
}

void DetermineLevelVisibility(LevelMap& map) {
  // The box starts inside out, so the first visible face sets both corners. It stays inside out
  // when nothing is visible or DrawWorld is 0.
  VisibleLevelBoundsMin = D3DXVECTOR3(3.3e33f, 3.3e33f, 3.3e33f);
  VisibleLevelBoundsMax = D3DXVECTOR3(-3.3e33f, -3.3e33f, -3.3e33f);
  LockedLevelBuffers = 0;
  const bool deferred = GameConfig.deffered != 0;
  // The deferred path culls and rebuilds the index lists on every view; the global itself is set,
  // so code that reads ViewMoved later sees it too.
  if (deferred) ViewMoved = 1;
  if (DrawWorld == 0) return;
  if (map.objectVisible.size() < map.objects.size()) map.objectVisible.resize(map.objects.size(), 0);
  const bool moved = ViewMoved != 0;
  const bool dynamicLights = CurrentMapIndex == 0 && !deferred;
  const D3DXVECTOR3 eye = g_Camera.eye;
  LevelVisibilityStats& st = g_LevelVisibilityStats;
  DynamicLightList& lights = DynamicLightRenderList;
  SpecialBuffer& caust = map.special[SpecialCaustic];
  SpecialBuffer& caust1 = map.special[SpecialCaustic1];
  SpecialBuffer& refl = map.special[SpecialReflect];
  SpecialBuffer& dl = map.special[SpecialDynamicLight];

  for (int z = 0; z < MAP_CELLS; ++z) {
    CollisionCell& cell = map.cells[size_t(z)];
    if (cell.objectIndices.empty()) continue;  // a zone without objects is not present
    ZoneCullList& zoneList = ZoneCullLists[size_t(z)];
    if (moved) {
      ParentBoxInsideView = false;
      map.cellVisible[size_t(z)] = 0;
      // Cleared before the zone test because a rejected zone skips its objects, which would
      // otherwise keep their flags from the previous view.
      for (uint32_t n : cell.objectIndices)
        if (n < map.objectVisible.size()) map.objectVisible[n] = 0;
      // A result of 0 rejects the zone and 1 means it lies wholly inside, which lets the object
      // tests skip the frustum planes. Any other result leaves the objects to be tested one by
      // one.
      const int r = g_Frustum.TestZoneBox(cell.boundsMax, cell.boundsMin, zoneList);
      if (r == 0) continue;
      if (r == 1) ParentBoxInsideView = true;
      map.cellVisible[size_t(z)] = 1;
      map.cellInsideView[size_t(z)] = ParentBoxInsideView ? 1 : 0;
    } else if (!map.cellVisible[size_t(z)]) {
      continue;
    }
    ++st.zones;
    for (size_t j = 0; j < cell.objectIndices.size(); ++j) {
      const uint32_t n = cell.objectIndices[j];
      if (n >= map.objects.size() || n >= map.objectVisible.size()) continue;
      MapObject& obj = map.objects[n];
      if (dynamicLights) {
        for (uint32_t li = 0; li < lights.count; ++li) {
          DynamicLight& l = lights.lights[li];
          // The flag is valid only for the object being walked: each object overwrites it before
          // its own faces read it in the dynamic-light step. It is refreshed even in a still view,
          // because lights can move without the camera.
          l.touchesVisibleNode = 0;
          if (!l.visible) continue;
          const D3DXVECTOR3 d = l.position - obj.centre;
          if (Dot3(d, d) <= l.radiusSq + obj.radiusSq) l.touchesVisibleNode = 1;
        }
      }
      // Children are matched by position in the zone's object list, not by object number, so that
      // order must not change after PrepareLevelVisibility has sized the tables.
      ZoneCullList* child = j < zoneList.children.size() ? &zoneList.children[j] : nullptr;
      if (moved) {
        map.objectVisible[n] = 0;
        if (!ParentBoxInsideView) {
          ChildBoxInsideView = false;
          const int r = g_Frustum.TestNodeBox(obj.boundsMax, obj.boundsMin, child, &zoneList);
          if (r == 0) continue;
          if (r == 1) ChildBoxInsideView = true;
        } else {
          // The zone is already inside the planes, but a portal can still hide the object, so only
          // that part of the test is run.
          if (!g_Frustum.TestNodeBoxPortalsOnly(obj.boundsMax, obj.boundsMin, child, &zoneList)) continue;
          ChildBoxInsideView = true;
        }
        map.objectVisible[n] = 1;
      } else if (!map.objectVisible[n]) {
        continue;
      }
      ++st.nodes;

      // Four parallel arrays describe the faces; taking the shortest keeps an incomplete object
      // from being read past its end.
      const size_t faceCount = std::min({obj.faces.size(), obj.faceVisible.size(), obj.faceDistance.size(),
                                         obj.faceBounds.size()});
      for (size_t fi = 0; fi < faceCount; ++fi) {
        MapFace& f = obj.faces[fi];
        const FaceBounds& fb = obj.faceBounds[fi];
        const bool quad = (f.flags & FaceQuad) != 0;
        const uint32_t corners = quad ? 4 : 3;
        if (f.firstVertex + corners > obj.vertices.size()) continue;
        const MapMaterial* mat = FaceMaterial(map, f);
        if (moved) {
          obj.faceVisible[fi] = 0;
          if (mat && mat->cullBackFaces()) {
            // Signed distance from the eye to the face plane; negative means the eye is behind it.
            // With normal (0, 1, 0), planeDist -10 and the eye at y = 4 it is 4 - 10 = -6, and the
            // face is skipped. faceDistance is updated only for materials that cull back faces.
            const float dist = Dot3(eye, f.planeNormal) + f.planeDist;
            obj.faceDistance[fi] = dist;
            if (dist < 0) continue;
          }
          // Faces of an object wholly inside the view skip this box test.
          if (!ChildBoxInsideView && g_Frustum.BoxInsidePlanesOnly(fb.boundsMax, fb.boundsMin) == 0) continue;
          obj.faceVisible[fi] = 1;
        } else if (!obj.faceVisible[fi]) {
          continue;
        }
        // Runs in still views too, because the bounds are reset on every walk, whereas the index
        // lists below are kept.
        GrowBounds(fb);
        if (moved) AppendIndices(map, f);
        const MapVertex* v = &obj.vertices[f.firstVertex];

        // Light layers.
        for (int k = 0; k < f.layerCount && k < MAX_FACE_LAYERS; ++k) {
          const MapFaceLayer& layer = f.layers[k];
          // 0xFFFF ends the face's layer list, while an out-of-range slot or light skips just that
          // layer.
          if (layer.layerSlot == 0xFFFF) break;
          if (layer.layerSlot >= map.batches.size() || layer.layerKey >= map.lights.size()) continue;
          const uint32_t colour = CurrentColour(*map.lights[layer.layerKey]);
          if (colour == 0) continue;
          RenderBatch& b = map.batches[layer.layerSlot];
          if (b.layerUsed == 0 && !b.layerData) {
            b.layerData = StageVertices(b.layerStream, b.layerStaging);
            b.layerCapacity = b.layerData ? Capacity(b.layerStream, LIT_VERTEX) : 0;
            if (b.layerData) ++st.lightStreamLocks;
          }
          const auto* coords = f.firstVertex < obj.layerCoords.size() ? &obj.layerCoords[f.firstVertex] : nullptr;
          const bool ok = AppendLit(b.layerData, b.layerCapacity, b.layerQuadVertexCount, b.layerUsed,
                                    b.layerIndexedCount, b.layerListCount, quad, LIT_VERTEX,
                                    [&](uint8_t* out, uint32_t c) {
                                      LitVertex lv{v[c].position, colour, v[c].u, v[c].v, 0, 0};
                                      if (coords && f.firstVertex + c < obj.layerCoords.size()) {
                                        // Layer k reads its own coordinate pair: layer 2 takes
                                        // elements 4 and 5. Without stored coordinates the second
                                        // pair stays 0.
                                        lv.u1 = obj.layerCoords[f.firstVertex + c][size_t(k) * 2];
                                        lv.v1 = obj.layerCoords[f.firstVertex + c][size_t(k) * 2 + 1];
                                      }
                                      std::memcpy(out, &lv, sizeof lv);
                                    });
          if (ok) {
            st.layerVertices += corners;
            st.layerTriangles += quad ? 2 : 1;
          }
        }

        // Caustic and reflection sets.
        auto litSet = [&](SpecialBuffer& s, uint32_t colour) {
          // The set is opened by the first face that needs it, so a view without such faces sends
          // nothing. vertexCount serves as the list start, leaving everything before it to quads.
          if (s.used == 0 && !LockSpecial(s, LIT_VERTEX, s.vertexCount)) return;
          AppendLit(s.data, s.capacity, s.vertexCount, s.used, s.indexedCount, s.listCount, quad, LIT_VERTEX,
                    [&](uint8_t* out, uint32_t c) {
                      LitVertex lv{v[c].position, colour, v[c].u, v[c].v, v[c].lightmapU, v[c].lightmapV};
                      std::memcpy(out, &lv, sizeof lv);
                    });
        };
        if (f.flags & FaceCaustic) litSet(caust, 0xA0A0A0A0u);
        if (f.flags & FaceCaustic1) litSet(caust1, 0x80808080u);
        if (f.flags & FaceReflect) {
          // The reflection set stores bare positions, 12 bytes a vertex, so it must be opened and
          // appended with that stride instead of LIT_VERTEX.
          if (refl.used != 0 || LockSpecial(refl, 12, refl.vertexCount))
            AppendLit(refl.data, refl.capacity, refl.vertexCount, refl.used, refl.indexedCount, refl.listCount, quad,
                      12, [&](uint8_t* out, uint32_t c) { std::memcpy(out, &v[c].position, 12); });
        }

        // Dynamic-light set.
        if (dynamicLights && mat && (mat->blendKind() == 0 || mat->blendKind() == 255)) {
          const D3DXVECTOR3 planeN = f.planeNormal;
          for (uint32_t li = 0; li < lights.count; ++li) {
            const DynamicLight& l = lights.lights[li];
            if (!l.touchesVisibleNode || !l.visible || l.kind != 0) continue;
            if (quad ? dl.indexedCount >= DLIGHT_QUAD_STOP : dl.listCount >= DLIGHT_LIST_STOP) continue;
            const D3DXVECTOR3 toCentre = l.position - fb.centre;
            const float D = std::sqrt(Dot3(toCentre, toCentre));
            const float P = Dot3(l.position, planeN) + f.planeDist;
            // The squared radius widens the distance bound on purpose: it is how
            // far the dynamic-light pass reaches.
            if (!(P >= -50 && P <= l.radius && D <= fb.radius + l.radiusSq)) continue;
            if (dl.used == 0 && !dl.data) {
              if (!LockSpecial(dl, LIT_VERTEX, dl.vertexCount ? dl.vertexCount : DLIGHT_LIST_START)) continue;
              // Limits the set to 28,000 vertices even if the buffer is larger.
              dl.capacity = std::min(dl.capacity, DLIGHT_CAPACITY);
            }
            const float kk = l.invDiameter;
            AppendLit(dl.data, dl.capacity, dl.vertexCount ? dl.vertexCount : DLIGHT_LIST_START, dl.used,
                      dl.indexedCount, dl.listCount, quad, LIT_VERTEX, [&](uint8_t* out, uint32_t c) {
                        const D3DXVECTOR3& p = v[c].position;
                        // Maps the offset from the light to texture coordinates centred on 0.5: x
                        // and z fill the first pair, y the second. With invDiameter 1/200, a
                        // vertex 50 units below the light in x gets 50 / 200 + 0.5 = 0.75.
                        LitVertex lv{p, l.colour, (l.position.x - p.x) * kk + 0.5f, (l.position.z - p.z) * kk + 0.5f,
                                     (l.position.y - p.y) * kk + 0.5f, 0};
                        std::memcpy(out, &lv, sizeof lv);
                      });
          }
        }
        st.vertices += corners;
        st.triangles += quad ? 2 : 1;
      }
    }
  }
}

// Run when a map is set up, before its first walk. It clears the visibility flags, so the first
// walk needs ViewMoved set or no object will be found visible.
void PrepareLevelVisibility(LevelMap& map) {
  ClearPersonLights();
  map.objectVisible.assign(map.objects.size(), 0);
  // Zones beyond MAP_CELLS keep a count of 0. The counts give each zone one child entry per
  // object, which the walk indexes by list position.
  uint32_t counts[ZONE_COUNT] = {};
  for (int z = 0; z < MAP_CELLS && z < ZONE_COUNT; ++z) counts[z] = uint32_t(map.cells[size_t(z)].objectIndices.size());
  InitZoneTables(counts);
  // Rebuilt from scratch so that portals of a previously loaded map do not remain.
  LevelPortalQuads.clear();
  for (const MapPortal& p : map.portals) {
    PortalQuad q;
    for (int i = 0; i < 4; ++i) q.corners[i] = p.corner(i);
    q.plane = p.plane();
    q.centre = p.centre();
    q.disabled = p.disabled();
    q.lightPortal = p.lightPortal();
    LevelPortalQuads.push_back(q);
  }
  // All flags are cleared first, then set again for materials that at least one face refers to;
  // faces with an invalid slot or material mark nothing.
  for (MapMaterial& m : map.materials) m.setMaterialUsed(0);
  for (const MapObject& obj : map.objects)
    for (const MapFace& f : obj.faces) {
      if (f.materialSlot >= map.materialSlots.size()) continue;
      const uint16_t m = map.materialSlots[f.materialSlot].material;
      if (m < map.materials.size()) map.materials[m].setMaterialUsed(1);
    }
}

void RegisterLevelVisibilityConsoleVars() { RegisterConsoleVar("DrawWorld", &DrawWorld); }
