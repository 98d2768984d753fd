// Lightmap textures and the static mesh's render batches: one batch per used
// (material, lightmap) slot with its base vertices and, for bump-mapped and
// reflective materials, the per-corner light stream; the caustic, reflection
// and dynamic-light buffers and the shared quad index buffer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Misc/Logs.h"
#include "Platform/MathHelpers.h"
#include "Platform/ProcessorCount.h"
#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelBuffers.h"
#include "load3d/LevelLights.h"
#include "load3d/LoadMap.h"
#include "load3d/TangentFrames.h"

namespace {

constexpr DWORD FVF_BASE = 0x202;    // position + 2 coordinate sets (28 bytes)
constexpr DWORD FVF_LIT = 0x242;     // position + colour + 2 sets (32 bytes)
constexpr DWORD FVF_SCREEN = 0x244;  // transformed position + colour + 2 sets (36 bytes)
constexpr DWORD FVF_POSITION = 0x2;  // position (12 bytes)


IDirect3DVertexBuffer9* MakeVB(UINT bytes, DWORD usage, DWORD fvf, D3DPOOL pool) {
  return CreateCountedVertexBuffer(RenderDevice, bytes, usage, fvf, pool);
}

IDirect3DIndexBuffer9* MakeIB(UINT bytes, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  return CreateCountedIndexBuffer(RenderDevice, bytes, usage, format, pool);
}

}  // namespace

void FillQuadIndices(IDirect3DIndexBuffer9* ib, uint32_t quads) {
  void* data = nullptr;
  if (!ib || FAILED(ib->Lock(0, 0, &data, 0)) || !data) return;
  uint16_t* p = static_cast<uint16_t*>(data);
  for (uint32_t q = 0; q < quads; ++q) {
    uint16_t b = uint16_t(4 * q);
    *p++ = b;
    *p++ = uint16_t(b + 1);
    *p++ = uint16_t(b + 2);
    *p++ = uint16_t(b + 2);
    *p++ = uint16_t(b + 1);
    *p++ = uint16_t(b + 3);
  }
  ib->Unlock();
}

namespace {

void PutFloats(uint8_t*& cursor, const D3DXVECTOR3& v) {
  std::memcpy(cursor, &v.x, 12);
  cursor += 12;
}

// Writes `n` bytes at the cursor and moves it past them.
inline void Put(uint8_t*& cursor, const void* bytes, size_t n) {
  std::memcpy(cursor, bytes, n);
  cursor += n;
}

// The same normal to the bit (a frame made from it is the same bytes).
bool SameNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The corner frames of a face: each corner's from its normal, computed once
// per run of equal normals (the corners of a flat face share theirs).
void FaceCornerFrames(const TriangleDirections& d, const D3DXVECTOR3* normals, int corners, D3DXVECTOR3* tangent,
                      D3DXVECTOR3* binormal) {
  for (int k = 0; k < corners; ++k) {
    if (k > 0 && SameNormal(normals[k], normals[k - 1])) {
      tangent[k] = tangent[k - 1];
      binormal[k] = binormal[k - 1];
    } else {
      CornerTangents(d, normals[k], &tangent[k], &binormal[k]);
    }
  }
}

// Attenuation of a light at distance d, doubled and clamped to [0, 1].
float Attenuation(const LevelLight* l, float d) {
  if (!l) return 1.0f;
  float a = 1.0f;
  if (l->useAttenuation() && d >= l->nearDistance()) {
    float span = l->farDistance() - l->nearDistance();
    a = span == 0 ? 0.0f : 1.0f - (d - l->nearDistance()) / span;
  }
  a *= 2.0f;
  return std::max(0.0f, std::min(1.0f, a));
}

// The light stream of one face (K = 7): per corner its normal, tangent,
// binormal, the tangent-space directions to up to three lights and their
// attenuations.
void WriteLitCorners(const LevelMap& map, const MapObject& obj, const MapFace& face, uint8_t& lightCount,
                     uint8_t*& out) {
  // Lights are searched in the main map's list; while that is still empty
  // (the environment map is read first) the map's own lights stand in, with
  // no attenuation.
  const bool ownLights = MainMap.lights.empty();
  const auto& searchList = ownLights ? map.lights : MainMap.lights;
  int defaultIndex = SunLightIndex >= 0 ? SunLightIndex : 0;
  D3DXVECTOR3 defaultPos(0, 0, 0);
  if (size_t(defaultIndex) < map.lights.size()) defaultPos = map.lights[size_t(defaultIndex)]->position();

  const int corners = face.cornerCount();
  const MapVertex* v = &obj.vertices[face.firstVertex];
  D3DXVECTOR3 pos[4], tangent[4], binormal[4];
  for (int k = 0; k < corners; ++k) pos[k] = v[k].position;
  const float uvA[2] = {v[0].u, v[0].v}, uvB[2] = {v[1].u, v[1].v}, uvC[2] = {v[2].u, v[2].v};
  const TriangleDirections directions = TriangleTangentDirections(pos[0], pos[1], pos[2], uvA, uvB, uvC);
  FaceCornerFrames(directions, face.vertexNormals, corners, tangent, binormal);

  D3DXVECTOR3 dirs[3][4];
  float atten[3][4] = {};
  int chosen[3] = {-1, -1, -1};
  int used = 0;
  for (int j = 0; j < 3; ++j) {
    int found = -1;
    D3DXVECTOR3 foundAt;
    float foundFactor = 0;
    FindNearestLevelLight(searchList, pos, &foundAt, &found, chosen, j, face.vertexNormals, &foundFactor, corners);
    if (found < 0 && j > 0) break;
    int index = found >= 0 ? found : defaultIndex;
    const LevelLight* rec = size_t(index) < searchList.size() ? searchList[size_t(index)].get() : nullptr;
    D3DXVECTOR3 lightPos = found >= 0 && rec ? rec->position() : defaultPos;
    for (int k = 0; k < corners; ++k) {
      D3DXVECTOR3 L = lightPos - pos[k];
      float d = std::sqrt(Dot(L, L));
      D3DXVECTOR3 t(Dot(L, tangent[k]), Dot(L, binormal[k]), Dot(L, face.vertexNormals[k]));
      float len = std::sqrt(Dot(t, t));
      if (len > 0) t = t * (1.0f / len);
      dirs[j][k] = t;
      atten[j][k] = ownLights ? 1.0f : Attenuation(rec, d);
    }
    chosen[j] = index;
    used = j + 1;
  }
  lightCount = uint8_t(std::max<int>(lightCount, used));
  for (int k = 0; k < corners; ++k) {
    uint8_t corner[12 * 7];
    uint8_t* c = corner;
    PutFloats(c, face.vertexNormals[k]);
    PutFloats(c, tangent[k]);
    PutFloats(c, binormal[k]);
    for (int j = 0; j < 3; ++j) {
      if (j < used) {
        PutFloats(c, dirs[j][k]);
      } else {
        std::memset(c, 0, 12);  // no light: zeros
        c += 12;
      }
    }
    PutFloats(c, D3DXVECTOR3(used > 0 ? atten[0][k] : 0, used > 1 ? atten[1][k] : 0, used > 2 ? atten[2][k] : 0));
    Put(out, corner, sizeof corner);
  }
}

// The packed light stream of one face (K = 1, "deffered").
void WritePackedCorners(const MapObject& obj, const MapFace& face, uint8_t*& out) {
  const MapVertex* v = &obj.vertices[face.firstVertex];
  const float uvA[2] = {v[0].u, v[0].v}, uvB[2] = {v[1].u, v[1].v}, uvC[2] = {v[2].u, v[2].v};
  const TriangleDirections directions =
      TriangleTangentDirections(v[0].position, v[1].position, v[2].position, uvA, uvB, uvC);
  uint32_t words[3] = {0, 0, 0};
  for (int k = 0; k < face.cornerCount(); ++k) {
    if (k == 0 || !SameNormal(face.vertexNormals[k], face.vertexNormals[k - 1]))
      PackCornerTangents(directions, face.vertexNormals[k], words);
    Put(out, words, 12);
  }
}

}  // namespace

namespace {

// A light value as a byte: 0 for nothing, negative or NaN, 255 from 1 up.
// Written as selects (no branches), so that the lightmap loops vectorise.
inline uint32_t LightByte(float c) {
  const float clamped = c > 0 ? (c < 1 ? c : 1.0f) : 0.0f;
  return uint32_t(clamped * 255.0f);
}

}  // namespace

uint32_t PackFloatTexel(float blue, float green, float red) {
  return (LightByte(red) << 16) | (LightByte(green) << 8) | LightByte(blue);
}

D3DFORMAT ChooseLightmapFormat(uint32_t version) {
  if (version >= MAP_VERSION_AO) return D3DFMT_A8;
  D3DFORMAT f = D3DFMT_DXT1;
  if (g_FormatFlags.x1r5g5b5) f = D3DFMT_X1R5G5B5;
  if (g_FormatFlags.r5g6b5) f = D3DFMT_R5G6B5;
  if (g_FormatFlags.a8r8g8b8) f = D3DFMT_A8R8G8B8;
  if (g_FormatFlags.x8r8g8b8) f = D3DFMT_X8R8G8B8;
  if (g_FormatFlags.r8g8b8) f = D3DFMT_R8G8B8;
  return f;
}

IDirect3DTexture9* CreateLightmapTexture(const MapFileLightmap& lm, uint32_t version, int kind, bool deferred) {
  D3DFORMAT format = ChooseLightmapFormat(version);
  if (kind == MapKindCollision || !RenderDevice || lm.width == 0 || lm.height == 0) return nullptr;
  if (deferred && format != D3DFMT_A8) return nullptr;
  // The texels are converted here; a compressed format is stored uncompressed.
  if (format == D3DFMT_DXT1) format = D3DFMT_X8R8G8B8;

  const size_t n = size_t(lm.width) * lm.height;
  // Texels as 0x00RRGGBB words (or bytes for ambient occlusion).
  std::vector<uint8_t> out;
  if (format == D3DFMT_A8) {
    out.assign(lm.texels.begin(), lm.texels.begin() + std::min(n, lm.texels.size()));
    out.resize(n, 0);
  } else if (version >= MAP_VERSION_HDR && (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ||
                                             format == D3DFMT_R8G8B8)) {
    // The common cases in one pass: float texels straight to the stored bytes
    // (texels the file does not hold stay black).
    const bool packed24 = format == D3DFMT_R8G8B8;
    const size_t stride = packed24 ? 3 : 4;
    out.assign(n * stride, 0);
    const size_t have = std::min(n, lm.texels.size() / 12);
    const uint8_t* src = lm.texels.data();
    uint8_t* dst = out.data();
    if (packed24) {
      for (size_t i = 0; i < have; ++i) {
        float bgr[3];
        std::memcpy(bgr, src + i * 12, 12);
        dst[i * 3] = uint8_t(LightByte(bgr[0]));
        dst[i * 3 + 1] = uint8_t(LightByte(bgr[1]));
        dst[i * 3 + 2] = uint8_t(LightByte(bgr[2]));
      }
    } else {
      for (size_t i = 0; i < have; ++i) {
        float bgr[3];
        std::memcpy(bgr, src + i * 12, 12);
        const uint32_t w =
            0xFF000000u | (LightByte(bgr[2]) << 16) | (LightByte(bgr[1]) << 8) | LightByte(bgr[0]);
        std::memcpy(dst + i * 4, &w, 4);
      }
      for (size_t i = have; i < n; ++i) dst[i * 4 + 3] = 0xFF;
    }
  } else {
    std::vector<uint32_t> rgb(n, 0);
    for (size_t i = 0; i < n; ++i) {
      if (version < MAP_VERSION_HDR) {
        const uint8_t* t = &lm.texels[i * 3];
        rgb[i] = (uint32_t(t[2]) << 16) | (uint32_t(t[1]) << 8) | t[0];
      } else {
        float bgr[3];
        std::memcpy(bgr, &lm.texels[i * 12], 12);
        rgb[i] = PackFloatTexel(bgr[0], bgr[1], bgr[2]);
      }
    }
    switch (format) {
      case D3DFMT_R8G8B8:
        out.resize(n * 3);
        for (size_t i = 0; i < n; ++i) {
          out[i * 3] = uint8_t(rgb[i]);
          out[i * 3 + 1] = uint8_t(rgb[i] >> 8);
          out[i * 3 + 2] = uint8_t(rgb[i] >> 16);
        }
        break;
      case D3DFMT_R5G6B5:
      case D3DFMT_X1R5G5B5:
        out.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
          uint32_t r = (rgb[i] >> 16) & 0xFF, g = (rgb[i] >> 8) & 0xFF, b = rgb[i] & 0xFF;
          uint16_t w = format == D3DFMT_R5G6B5 ? uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
                                               : uint16_t(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
          out[i * 2] = uint8_t(w);
          out[i * 2 + 1] = uint8_t(w >> 8);
        }
        break;
      default:  // A8R8G8B8, X8R8G8B8
        out.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
          uint32_t w = rgb[i] | 0xFF000000u;
          std::memcpy(&out[i * 4], &w, 4);
        }
        break;
    }
  }
  // The texture is made from its texels in one upload (not made as zeros and
  // written again).
  std::vector<std::vector<uint8_t>> levels(1);
  levels[0] = std::move(out);
  IDirect3DTexture9* tex = nullptr;
  if (FAILED(RenderDevice->CreateTextureFilled(lm.width, lm.height, 1, 0, format, D3DPOOL_MANAGED, &levels, &tex)) ||
      !tex)
    return nullptr;
  ++LiveTextures;
  return tex;
}

namespace {

struct BatchFace {
  const MapObject* obj;
  const MapFace* face;
};

// Runs `fill(slot)` for every slot with work (`work[slot]`, its cost), each
// once. A large fill is shared among up to four threads, each taking the
// next slot not taken yet, largest first (a thread the system holds back
// leaves the rest of the slots to the others); a small one (or one no thread
// can be started for) is done here. The bytes are the same either way.
template <class Fill>
void RunBatchFills(const std::vector<size_t>& work, const Fill& fill) {
  constexpr size_t kWorkForThreads = 64 * 1024;
  size_t total = 0, busy = 0;
  for (size_t w : work) {
    total += w;
    busy += w ? 1 : 0;
  }
  const size_t hardware = ProcessorCount();
  const size_t threads = std::min<size_t>({4, hardware, busy});
  if (threads <= 1 || total < kWorkForThreads) {
    for (uint32_t slot = 0; slot < work.size(); ++slot)
      if (work[slot]) fill(slot);
    return;
  }
  std::vector<uint32_t> order;
  for (uint32_t slot = 0; slot < work.size(); ++slot)
    if (work[slot]) order.push_back(slot);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return work[a] > work[b]; });
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1)) fill(order[i]);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the slots left are taken here
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
}

}  // namespace

void BuildRenderBatches(LevelMap& map, int kind, bool deferred) {
  MapFaceCounters& c = g_MapFaceCounters;
  const bool hw = g_HardwareTransform != 0;
  const DWORD dynUsage = g_DynamicBufferUsage;
  LightStreamSlots = deferred ? 1 : 7;
  const UINT K = UINT(LightStreamSlots);
  SpecialBuffer& refl = map.special[SpecialReflect];
  SpecialBuffer& caust = map.special[SpecialCaustic];
  SpecialBuffer& caust1 = map.special[SpecialCaustic1];
  SpecialBuffer& dlight = map.special[SpecialDynamicLight];

  // The light and base streams are written once, every byte, in place (the
  // driver's storage mapped; not made as zeros, nor gathered in memory and
  // sent). Their storage is asked for first, so that the driver can make it
  // while the other buffers are made and the faces placed.
  std::vector<uint8_t> lit(map.slotCount, 0), based(map.slotCount, 0);
  std::vector<UINT> lightLength(map.slotCount, 0), baseLength(map.slotCount, 0);
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    RenderBatch& b = map.batches[i];
    b = RenderBatch();
    const uint32_t quads = c.baseQuads[i], tris = c.baseTriangles[i];
    if (!hw || !(quads + tris) || !RenderDevice) continue;
    const uint16_t m = map.materialSlots[i].material;
    const MapMaterial* mat = m < map.materials.size() ? &map.materials[m] : nullptr;
    if ((kind == MapKindMain && deferred) ||
        (mat && (mat->bump() || mat->reflectionKind() == 3 || mat->reflectionKind() == 4))) {
      lightLength[i] = (48u * quads + 36u * tris + 600u) * K;
      b.lightStream =
          CreateCountedVertexBufferToFill(RenderDevice, lightLength[i], D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED);
      lit[i] = b.lightStream != nullptr;
    }
    baseLength[i] = 112u * quads + 84u * tris + 1400u;
    b.baseStream =
        CreateCountedVertexBufferToFill(RenderDevice, baseLength[i], D3DUSAGE_WRITEONLY, FVF_BASE, D3DPOOL_MANAGED);
    based[i] = b.baseStream != nullptr;
  }

  // Special buffers.
  StartupLog("CreateVertexBuffer TexReflect Start");
  if (c.reflectQuads + c.reflectTriangles)
    refl.vertexBuffer = MakeVB(48u * c.reflectQuads + 36u * c.reflectTriangles, dynUsage, FVF_POSITION,
                               D3DPOOL_DEFAULT);
  StartupLog("CreateVertexBuffer TexReflect Ok");
  StartupLog("CreateVertexBuffer TexCaust Start");
  if (c.causticQuads + c.causticTriangles)
    caust.vertexBuffer = MakeVB(128u * c.causticQuads + 96u * c.causticTriangles, dynUsage, FVF_LIT, D3DPOOL_DEFAULT);
  StartupLog("CreateVertexBuffer TexCaust Ok");
  StartupLog("CreateVertexBuffer TexCaust1 Start");
  if (c.caustic1Quads + c.caustic1Triangles)
    caust1.vertexBuffer =
        MakeVB(128u * c.caustic1Quads + 96u * c.caustic1Triangles, dynUsage, FVF_LIT, D3DPOOL_DEFAULT);
  StartupLog("CreateVertexBuffer TexCaust1 Ok");
  if (kind == MapKindMain && !deferred) {
    dlight.vertexCount = 16000;
    StartupLog("CreateVertexBuffer DLight Start");
    dlight.vertexBuffer = MakeVB(896000, dynUsage, FVF_LIT, D3DPOOL_DEFAULT);
    StartupLog("CreateVertexBuffer DLight Ok");
    StartupLog("CreateIndexBuffer DLight Start");
    dlight.indexBuffer = MakeIB(48000, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
    StartupLog("CreateIndexBuffer DLight Ok");
    StartupLog("Lock IndexBufDLight");
    StartupLog("Fill IndexBufDLight Start");
    FillQuadIndices(dlight.indexBuffer, 4000);
    StartupLog("Fill IndexBufDLight Ok");
    StartupLog("Unlock IndexBufDLight");
  }
  maxQuadCount = std::max<uint32_t>({4000u, c.causticQuads, c.caustic1Quads, c.reflectQuads});
  maxTriangleCount = std::max<uint32_t>({4000u, c.causticTriangles, c.caustic1Triangles, c.reflectTriangles});
  for (uint32_t s = 0; s < map.slotCount; ++s) {
    maxQuadCount = std::max({maxQuadCount, c.baseQuads[s], c.layerQuads[s]});
    maxTriangleCount = std::max({maxTriangleCount, c.baseTriangles[s], c.layerTriangles[s]});
  }

  // Batch buffers.
  StartupLog("CreateVertexBuffer UsedMaterials Start");
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    RenderBatch& b = map.batches[i];
    const uint32_t quads = c.baseQuads[i], tris = c.baseTriangles[i];
    if (!hw) {
      b.baseStream = MakeVB(128u * quads + 96u * tris, dynUsage, FVF_LIT, D3DPOOL_DEFAULT);
      b.screenStream = MakeVB(144u * quads + 108u * tris, dynUsage, FVF_SCREEN, D3DPOOL_DEFAULT);
    } else if (quads + tris) {
      b.index32 = 0;
      uint64_t vertices = 3ull * tris + 4ull * quads;
      uint32_t triangles = tris + 2 * quads;
      if (vertices <= 65535) {
        b.indexBuffer = MakeIB(6u * triangles, dynUsage, D3DFMT_INDEX16, D3DPOOL_DEFAULT);
      } else {
        b.index32 = 1;
        b.indexBuffer = MakeIB(12u * triangles, dynUsage, D3DFMT_INDEX32, D3DPOOL_DEFAULT);
      }
      b.vertexCount = 0;
    }
    if (!deferred)
      b.layerStream = MakeVB(128u * c.layerQuads[i] + 96u * c.layerTriangles[i] + 1600u, dynUsage, FVF_LIT,
                             D3DPOOL_DEFAULT);
  }
  StartupLog("CreateVertexBuffer UsedMaterials Ok");

  // Batch fill. The faces' places in their batches first, in face order;
  // then the streams' bytes, each batch's on its own (batches share nothing
  // but what they read), a large map's batches on up to four threads.
  StartupLog("Fill VertexBuffer UsedMaterials Start");
  if (hw) {
    std::vector<std::vector<BatchFace>> faces(map.slotCount);
    for (uint32_t i = 0; i < map.slotCount; ++i) faces[i].reserve(c.baseQuads[i] + c.baseTriangles[i]);
    for (MapObject& obj : map.objects) {
      for (MapFace& f : obj.faces) {
        const uint32_t slot = f.materialSlot;
        RenderBatch& b = map.batches[slot];
        const uint16_t m = map.materialSlots[slot].material;
        f.batchVertexBase = b.vertexCount;
        if ((f.flags & FaceMarkMaterial) && m < map.materials.size())
          map.materials[m].setMaterialFlags(map.materials[m].materialFlags() | FaceMarkMaterial);
        if (slot < map.slotCount && (lit[slot] || based[slot])) faces[slot].push_back(BatchFace{&obj, &f});
        b.vertexCount += uint32_t(f.cornerCount());
      }
    }
    // Where each stream is written (the first mapping waits for the driver to
    // have made them). A stream shorter than its faces' corners (it cannot
    // be, by the counts it was made from) is left as the driver made it.
    std::vector<uint8_t*> lightAt(map.slotCount, nullptr), baseAt(map.slotCount, nullptr);
    for (uint32_t i = 0; i < map.slotCount; ++i) {
      const size_t corners = map.batches[i].vertexCount;
      if (lit[i] && corners * 12u * K <= lightLength[i]) lightAt[i] = map.batches[i].lightStream->BeginFill();
      if (based[i] && corners * sizeof(MapVertex) <= baseLength[i]) baseAt[i] = map.batches[i].baseStream->BeginFill();
    }
    // Each slot writes through cursors of its own and sets its batch's light
    // count once: threads filling neighbouring slots share no written line.
    const auto fillBatch = [&](uint32_t slot) {
      uint8_t* light = lightAt[slot];
      uint8_t* base = baseAt[slot];
      uint8_t lightCount = map.batches[slot].lightCount;
      for (const BatchFace& bf : faces[slot]) {
        if (light) {
          if (deferred)
            WritePackedCorners(*bf.obj, *bf.face, light);
          else
            WriteLitCorners(map, *bf.obj, *bf.face, lightCount, light);
        }
        if (base) Put(base, &bf.obj->vertices[bf.face->firstVertex], sizeof(MapVertex) * size_t(bf.face->cornerCount()));
      }
      // What the faces leave of a stream's length is zeros.
      if (light) std::memset(light, 0, lightLength[slot] - size_t(light - lightAt[slot]));
      if (base) std::memset(base, 0, baseLength[slot] - size_t(base - baseAt[slot]));
      map.batches[slot].lightCount = lightCount;
    };
    std::vector<size_t> work(map.slotCount);
    for (uint32_t i = 0; i < map.slotCount; ++i) work[i] = faces[i].size() * (lit[i] ? 8 : 1);
    RunBatchFills(work, fillBatch);
  }
  StartupLog("Unlock VertexBuffer UsedMaterials Start");
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    RenderBatch& b = map.batches[i];
    if (b.lightStream) b.lightStream->EndFill();
    if (b.baseStream) b.baseStream->EndFill();
    b.vertexCount = 3 * c.baseTriangles[i] + 4 * c.baseQuads[i];
  }
  StartupLog("Unlock VertexBuffer UsedMaterials Ok");
  StartupLog("Fill VertexBuffer UsedMaterials Ok");

  // Shared quad index buffer.
  StartupLog("CreateIndexBuffer IndexBuffer Start");
  map.sharedQuadIndexBuffer = MakeIB(12u * maxQuadCount, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED);
  StartupLog("CreateIndexBuffer IndexBuffer Ok");
  StartupLog("Fill IndexBuffer Start");
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    map.batches[i].quadVertexCount = uint16_t(4 * c.baseQuads[i]);
    map.batches[i].layerQuadVertexCount = uint16_t(4 * c.layerQuads[i]);
  }
  FillQuadIndices(map.sharedQuadIndexBuffer, maxQuadCount);
  StartupLog("Fill IndexBuffer Ok");
  caust.vertexCount = uint16_t(4 * c.causticQuads);
  caust1.vertexCount = uint16_t(4 * c.caustic1Quads);
  refl.vertexCount = uint16_t(4 * c.reflectQuads);
}
