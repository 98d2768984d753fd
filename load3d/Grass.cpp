/*
 * Plants grass on the main map when it loads and draws it each frame. SetupGrass has the text list
 * mark terrain materials with a kind and a list of grass types; PlaceGrass then tests a jittered
 * grid of points over each marked solid face and bakes the clumps that fit into one vertex and one
 * index buffer per face. RenderGrass walks the visible cells, objects and faces and draws those
 * buffers, swaying near the camera and still further away. The kind in the low two material flag
 * bits joins the two halves: it admits a face to planting and later picks its texture. The grass
 * types must be loaded before planting, because their vertices are copied into the face buffers.
 */
#include "load3d/Grass.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Misc/BehaviourLog.h"
#include "Misc/LogMgr.h"
#include "Platform/Window/Window.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/DataPath.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/DeviceBuffers.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"
#include "load3d/GrassTypes.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelObjects.h"
#include "load3d/LoadMap.h"
#include "persons/Groups.h"
#include "persons/Model.h"

// A higher value means denser grass: the grid step is 130 minus this, so 5 puts the grid points
// 125 units apart.
int32_t GrassDensity = 5;
uint32_t GrassInstanceTotal = 0;
std::string GrassListPath = "txt/grass.txt";

namespace {

constexpr int kGrassTypes = 11;  // types 0..10 take part in placement

// Tests a prefix only, so the name "grass" also matches a line starting "grass_dry". The word must
// hold at least n characters, as only the line's length is checked.
bool StartsWithNoCase(const std::string& line, const char* word, size_t n) {
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(line[i])) != std::tolower(uint8_t(word[i]))) return false;
  return true;
}

// The lines of the list, each cut to 1024 characters, line ends removed.
bool ReadLines(std::vector<std::string>& lines) {
  FILE* f = ResFOpen(GrassListPath.c_str(), "rb");
  if (!f) return false;
  // fgets stores up to 1024 characters and the terminator; the rest of a longer line comes back
  // from the next call as an entry of its own.
  char buf[1025];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  std::fclose(f);
  return true;
}

// One planted clump, kept only until its face's buffers are filled. The matrix takes the type's
// model vertices straight to world space, and the colour is the light at the clump's foot.
struct GrassInstance {
  D3DXMATRIX world;
  uint8_t type = 0;
  uint32_t colour = 0;
};

void PutF(uint8_t*& p, float f) {
  std::memcpy(p, &f, 4);
  p += 4;
}
// Stores the low byte first whatever the machine's own order: 0xFF102030 becomes 30 20 10 FF, as
// Direct3D lays out a vertex colour.
void PutU(uint8_t*& p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
  p += 4;
}

// Gives the face's material and its grass kind, 1 to 3, and returns false for kind 0. A slot or
// material index out of range leaves both outputs untouched, so callers set them beforehand.
bool GrassKind(const LevelMap& map, const MapFace& f, uint32_t* kindBits, const MapMaterial** mat) {
  if (f.materialSlot >= map.materialSlots.size()) return false;
  uint16_t m = map.materialSlots[f.materialSlot].material;
  if (m >= map.materials.size()) return false;
  *mat = &map.materials[m];
  *kindBits = (*mat)->materialFlags() & 3u;
  return *kindBits != 0;
}

// Bakes a face's clumps into its own buffers, with positions already in world space. The totals
// must be the sums over the clumps' types, since they size the buffers that the loops below fill
// without further checks.
void BuildFaceBuffers(LevelMap& map, MapFace& face, const std::vector<GrassInstance>& clumps, uint32_t vertices,
                      uint32_t triangles) {
  // PlaceGrass stops at 65,535 vertices, so this cast loses nothing.
  face.grassVertexCount = uint16_t(vertices);
  face.grassTriangleCount = uint16_t(triangles);
  LevelPolygonTotal += triangles;
  if (!RenderDevice || vertices == 0 || triangles == 0) return;
  // Position (12 bytes), colour (4) and three texture floats (12) make 28 bytes. The write order
  // below and the declaration in Shaders must follow the same layout; the third texture float
  // carries the sway.
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
  IDirect3DVertexBuffer9* vb =
      CreateCountedVertexBuffer(RenderDevice, vertices * GRASS_VERTEX_SIZE, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED);
  if (!vb) {
    LOG_MSG(2, "Grass: vertex buffer creation failed", LogSource::Hidden);
    face.grassVertexCount = face.grassTriangleCount = 0;
    return;
  }
  IDirect3DIndexBuffer9* ib =
      CreateCountedIndexBuffer(RenderDevice, triangles * 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED);
  if (!ib) {
    LOG_MSG(2, "Grass: index buffer creation failed", LogSource::Hidden);
    // The face does not own the vertex buffer yet, so it has to be released here or it would leak.
    ReleaseCountedBuffer(vb);
    face.grassVertexCount = face.grassTriangleCount = 0;
    return;
  }
  // From here the face holds the buffers. If a lock fails below they stay with it, and the zeroed
  // counts make RenderGrass pass the face over.
  face.grassVertexBuffer = vb;
  face.grassIndexBuffer = ib;
  void* vdata = nullptr;
  void* idata = nullptr;
  if (FAILED(vb->Lock(0, 0, &vdata, 0)) || !vdata || FAILED(ib->Lock(0, 0, &idata, 0)) || !idata) {
    if (vdata) vb->Unlock();
    face.grassVertexCount = face.grassTriangleCount = 0;  // nothing drawn from unfilled buffers
    return;
  }
  uint8_t* p = static_cast<uint8_t*>(vdata);
  uint8_t* ip = static_cast<uint8_t*>(idata);
  uint32_t written = 0;
  for (const GrassInstance& g : clumps) {
    const size_t t = g.type;
    const auto& verts = g_GrassTypes.vertices[t];
    const auto& fraction = g_GrassTypes.heightFraction[t];
    const auto& sway = g_GrassTypes.sway[t];
    for (size_t v = 0; v < verts.size(); ++v) {
      D3DXVECTOR3 w;
      D3DXVec3TransformCoord(&w, &verts[v].position, &g.world);
      // Darkens the clump towards its foot: a height fraction of 0 keeps half the light and 1
      // keeps it all. A channel of 200 becomes 150 at fraction 0.5. A vertex with no fraction
      // counts as 0.
      const float f = (v < fraction.size() ? fraction[v] : 0.0f) / 2 + 0.5f;
      auto channel = [&](int shift) { return uint32_t(float((g.colour >> shift) & 0xFF) * f) & 0xFF; };
      const uint32_t colour = 0xFF000000u | (channel(16) << 16) | (channel(8) << 8) | channel(0);
      PutF(p, w.x), PutF(p, w.y), PutF(p, w.z);
      PutU(p, colour);
      PutF(p, verts[v].u), PutF(p, verts[v].v), PutF(p, v < sway.size() ? sway[v] : 0.0f);
    }
    for (uint16_t index : g_GrassTypes.indices[t]) {
      // A type's indices count from its own first vertex, so they are moved past the vertices
      // already written: after a clump of 12 vertices, index 3 becomes 15.
      const uint16_t i = uint16_t(index + written);
      ip[0] = uint8_t(i), ip[1] = uint8_t(i >> 8);
      ip += 2;
    }
    written += uint32_t(verts.size());
  }
  vb->Unlock();
  ib->Unlock();
}

}  // namespace

// Searches the list from the top for each terrain material and stops at the first line that starts
// with its name. The type and section lines passed on the way decide what it gets. Returns true
// when at least one material was found.
bool ReadGrassList(LevelMap& map) {
  std::vector<std::string> lines;
  if (!ReadLines(lines)) return false;
  uint32_t values[10];
  // Only the low byte reaches the material, so an unset entry becomes 0xFF, the mark at which
  // PlaceGrass stops counting types.
  std::fill(values, values + 10, 0x0FFFFFFFu);
  bool matched = false;
  for (MapMaterial& m : map.materials) {
    if (!m.terrain()) continue;
    // Clears the kind left by an earlier read, so a material the list does not name grows no
    // grass.
    m.setMaterialFlags(m.materialFlags() & ~0xFu);
    const std::string name = m.name();
    uint32_t sectionKind = 0;
    for (const std::string& line : lines) {
      if (StartsWithNoCase(line, "type", 4)) {
        std::fill(values, values + 10, 0x0FFFFFFFu);
        char word[1025];
        int v[10];
        int n = std::sscanf(line.c_str(), "%1024s %d %d %d %d %d %d %d %d %d %d", word, &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
        // The count from sscanf includes the leading word: "type 0 3 7" gives 4, so three values
        // are stored and the other seven stay unset.
        for (int i = 0; i + 1 < n && i < 10; ++i) values[i] = uint32_t(v[i]);
        continue;
      }
      if (StartsWithNoCase(line, "GRASS1", 6)) {
        // Holds for the name lines after it during this material's search. With the 1 added below,
        // such a material gets kind 3, while one named before any such line gets kind 1.
        sectionKind = 2;
        continue;
      }
      // An empty name would be a prefix of every line and so match the first one, hence the test.
      if (!name.empty() && StartsWithNoCase(line, name.c_str(), name.size())) {
        for (int i = 0; i < 10; ++i) m.setGrassType(i, uint8_t(values[i] & 0xFF));
        // This word anywhere in the line gives kind 2 whatever the section. RenderGrass draws that
        // kind with type 10's texture and without the wave.
        if (line.find("Ogorod") != std::string::npos || line.find("ogorod") != std::string::npos)
          m.setMaterialFlags(m.materialFlags() | 0x2u);
        else
          m.setMaterialFlags(m.materialFlags() | (sectionKind + 1));
        matched = true;
        break;
      }
    }
  }
  return matched;
}

namespace {
// About a 1,000 x 1,000 unit face at the finest step, 128,000 units square at
// the default density.
constexpr double kGrassGridPointsPerFace = 1 << 20;
}  // namespace

// Walks a grid over each marked face's bounds, shifts each point at random, drops a ray onto the
// face and keeps the point if it hits and nothing covers it. The buffer pointers are overwritten
// and not released, so the faces must hold no grass buffers when this starts.
void PlaceGrass(LevelMap& map) {
  GrassInstanceTotal = 0;
  std::vector<GrassInstance> clumps;
  clumps.reserve(GRASS_FACE_CLUMPS);
  const D3DXVECTOR3 down(0, -1, 0);
  for (MapObject& obj : map.objects) {
    for (size_t fi = 0; fi < obj.faces.size(); ++fi) {
      MapFace& face = obj.faces[fi];
      face.grassVertexCount = face.grassTriangleCount = 0;
      face.grassVertexBuffer = nullptr;
      face.grassIndexBuffer = nullptr;
      uint32_t kind = 0;
      const MapMaterial* mat = nullptr;
      if (!GrassKind(map, face, &kind, &mat) || !(face.flags & FaceSolidA)) continue;
      if (size_t(face.firstVertex) + size_t(face.cornerCount()) > obj.vertices.size()) continue;
      // Counts the types up to the first 0xFF; the random pick below chooses among these.
      int n = 0;
      while (n < 10 && mat->grassType(n) != 0xFF) ++n;
      if (n == 0) continue;
      // A density of 130 would give a step of 0: it is taken like the
      // densities above it, one grid point per row and column.
      uint32_t stepBits = uint32_t(130 - GrassDensity);
      if (stepBits == 0) stepBits = 0xFFFFFFFFu;
      const float step = float(stepBits);
      const FaceBounds& fb = obj.faceBounds[fi];
      // Every grid point costs a ray test whether or not it places a clump:
      // a face whose grid is beyond reason (damaged bounds, or a huge face at
      // a very fine step) gets no grass instead of holding the load for ever.
      const double columns = std::floor((double(fb.boundsMax.x) - fb.boundsMin.x) / step) + 1.0;
      const double rows = std::floor((double(fb.boundsMax.z) - fb.boundsMin.z) / step) + 1.0;
      // Written as a negated test so that a NaN from damaged bounds is refused too. Inverted
      // bounds can give two negative counts with a large positive product; the inner test keeps
      // those out of the log.
      if (!(columns * rows <= double(kGrassGridPointsPerFace))) {
        if (!(columns <= 0.0 || rows <= 0.0)) {
          char text[128];
          std::snprintf(text, sizeof text, "Grass: a face of %.0f x %.0f grid points gets no grass", columns, rows);
          LOG_MSG(2, text, LogSource::Hidden);
        }
        continue;
      }
      // Starting 100 units above the highest corner keeps the ray's origin clear of the face, so
      // it meets it from above.
      const float top = fb.boundsMax.y + 100.0f;
      const D3DXVECTOR3* A = &obj.vertices[face.firstVertex].position;
      const D3DXVECTOR3* B = &obj.vertices[face.firstVertex + 1].position;
      const D3DXVECTOR3* C = &obj.vertices[face.firstVertex + 2].position;
      const D3DXVECTOR3* D = (face.flags & FaceQuad) ? &obj.vertices[face.firstVertex + 3].position : nullptr;
      clumps.clear();
      uint32_t vertices = 0, triangles = 0;
      bool full = false;
      // Far from the origin a small step may no longer move a float: such a
      // row or column ends instead of repeating forever.
      for (float z = fb.boundsMin.z; !full && z <= fb.boundsMax.z; z = z + step > z ? z + step : INFINITY) {
        for (float x = fb.boundsMin.x; !full && x <= fb.boundsMax.x; x = x + step > x ? x + step : INFINITY) {
          const uint8_t type = mat->grassType(RandomInt(float(n)));
          // Drawn before the point is tested, so a rejected point uses up its random numbers as
          // well. Separate variables fix the order of the calls, which a single expression would
          // leave to the compiler.
          const int r1 = ms_rand(), r2 = ms_rand(), r3 = ms_rand(), r4 = ms_rand();
          // The difference of two draws spans -32767 to 32767, so the shift is at most one step
          // either way, with small shifts likelier. A point pushed off the face is dropped by the
          // ray test.
          const float px = x + 2.0f * (float(r1 - r2) / 65534.0f) * step;
          const float pz = z + 2.0f * (float(r3 - r4) / 65534.0f) * step;
          if (type >= kGrassTypes || !g_GrassTypes.types[type].loaded) continue;
          const D3DXVECTOR3 from(px, top, pz);
          float t = 0;
          bool hit = D3DXIntersectTri(C, B, A, &from, &down, nullptr, nullptr, &t);
          // A quad is two triangles sharing the edge B-C, so the second is tried only when the
          // first is missed.
          if (!hit && D) hit = D3DXIntersectTri(B, C, D, &from, &down, nullptr, nullptr, &t);
          if (!hit) continue;
          // The ray's direction has length 1, so t is the drop in units: on a flat face at y 40
          // the ray starts at 140, t is 100 and the ground is 40.
          const D3DXVECTOR3 g(px, top - t, pz);
          // Looks for level geometry from 202 down to 2 units above the ground, so grass does not
          // grow under a low cover. Ending 2 units up keeps the face itself out of the test.
          const D3DXVECTOR3 above(px, g.y + 202.0f, pz), near(px, g.y + 2.0f, pz);
          if (IntersectSegmentLevelForMapBuild(&above, &near)) continue;
          const Model* model = GetModel(g_GrassTypes.types[type].modelIndex);
          const uint32_t typeVertices = uint32_t(g_GrassTypes.vertices[type].size());
          const uint32_t typeTriangles = uint32_t(g_GrassTypes.indices[type].size() / 3);
          if (!model || typeVertices == 0) continue;
          // 16-bit indices: the face stops before its grass reaches 65,536 vertices.
          if (vertices + typeVertices > 65535u) {
            full = true;
            break;
          }
          GrassInstance inst;
          inst.type = type;
          const int r5 = ms_rand(), r6 = ms_rand();
          // Gives a size between 0.75 and 1.25 of the model's.
          const float s = (float(r5 - r6) / 65534.0f) * 0.5f + 1.0f;
          const float yaw = (float(ms_rand()) / 32767.0f) * 6.28f;
          D3DXMATRIX S, R, T;
          D3DXMatrixScaling(&S, s, s, s);
          D3DXMatrixRotationY(&R, yaw);
          D3DXMatrixTranslation(&T, g.x, g.y, g.z);
          // D3DX transforms row vectors, so the leftmost matrix acts first: the type's own
          // transform, then scale, turn and move. Moving earlier would scale and turn the clump's
          // position as well.
          inst.world = g_GrassTypes.types[type].world * (S * (R * T));
          const D3DXVECTOR3 lightAt(g.x, g.y + 5.0f, g.z);
          inst.colour = GetLightColorAtPoint(lightAt, 10.0f, 1, 1, 0);
          clumps.push_back(inst);
          vertices += typeVertices;
          triangles += typeTriangles;
          GrassInstanceTotal++;
          if (clumps.size() >= size_t(GRASS_FACE_CLUMPS)) full = true;
        }
      }
      if (!clumps.empty()) BuildFaceBuffers(map, face, clumps, vertices, triangles);
    }
  }
}

// The list is read even with grass switched off, so the materials carry their kinds and types
// either way; only the planting depends on the option.
void SetupGrass(LevelMap& map) {
  if (CurrentMapIndex != MapKindMain) return;
  const bool matched = ReadGrassList(map);
  if (GameConfig.grass && matched) PlaceGrass(map);
}

// ---------------------------------------------------------------------------

namespace {

struct GrassShaders {
  IDirect3DDevice9* device = nullptr;
  bool loaded = false;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* wave = nullptr;
  IDirect3DVertexShader9* waveFog = nullptr;
};
GrassShaders g_GrassShaders;

// Makes the shaders on first use and again when the device has changed. "loaded" is set before
// anything is created, so a failed shader stays null and is not retried on each frame.
GrassShaders& Shaders() {
  GrassShaders& s = g_GrassShaders;
  if (s.loaded && s.device == RenderDevice) return s;
  if (s.loaded) ReleaseGrassShaders();
  s.loaded = true;
  s.device = RenderDevice;
  if (!RenderDevice) return s;
  // Offsets 0, 12 and 16 match the bytes written by BuildFaceBuffers.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END()};
  if (FAILED(RenderDevice->CreateVertexDeclaration(elements, &s.decl))) s.decl = nullptr;
  if (!MakeVertexShader("vshader/grass1.vsh", &s.wave, "CreateVertexShader ok")) s.wave = nullptr;
  if (!MakeVertexShader("vshader/grass1_fog.vsh", &s.waveFog, "CreateVertexShader ok")) s.waveFog = nullptr;
  return s;
}

void SetC(UINT reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  RenderDevice->SetVertexShaderConstantF(reg, v, 1);
}

// Reads the view and projection from the device, so both must be set before RenderGrass runs.
// Their product goes transposed into registers 4 to 7, and register 1 takes the clock in seconds.
void SetWaveConstants() {
  IDirect3DDevice9* dev = RenderDevice;
  D3DXMATRIX view, proj, vp, t;
  dev->GetTransform(D3DTS_VIEW, &view);
  dev->GetTransform(D3DTS_PROJECTION, &proj);
  vp = view * proj;
  D3DXMatrixTranspose(&t, &vp);
  dev->SetVertexShaderConstantF(4, &t.m[0][0], 4);
  SetC(0, 1.0f, 0.5f, 1.0f, 2.0f);
  SetC(1, float(timeGetTime()) / 1000.0f, 0, 0, 0);
  SetC(8, -0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f);
  SetC(10, 1.07f, 0, 0, 0);
  SetC(11, 3.0f, 0, 0, 0.3f);
  SetC(12, 0, 0, 0, 0.3f);
  SetC(13, 0, 0, -3.333f, -0.1f);
  SetC(14, -0.006f, -0.012f, 0.024f, 0.048f);
  SetC(15, -0.003f, -0.006f, -0.012f, -0.048f);
  SetC(16, 0.2321f, 0, 0.37f, 0.2433f);
  const float pi = 3.14159265f;
  SetC(17, 4.0f, pi / 2, pi, 2 * pi);
  SetC(18, 0.35f, 0.1f, 0.1f, 0.03f);
  SetC(19, 0.06f, 0.07f, 0.02f, 0);
}

// Binds the wave shader (by "fog" at this moment) or the fixed-function path.
void UseWave(GrassShaders& s, bool wave) {
  IDirect3DDevice9* dev = RenderDevice;
  dev->SetVertexDeclaration(s.decl);
  if (!wave) {
    dev->SetVertexShader(nullptr);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    return;
  }
  if (g_RenderVars.fog) {
    // A fog end of -1 means the level has no fog of its own, and the view distance takes its
    // place.
    const float end = g_PassContext.levelFogEnd != -1.0f ? g_PassContext.levelFogEnd : g_PassContext.viewDistance;
    const float span = end - g_PassContext.levelFogStart;
    // Passes the reciprocal of the fog's length, with 0 standing in for an empty span: a start of
    // 200 and an end of 1000 give 0.00125.
    SetC(2, 0, end, span != 0 ? 1.0f / span : 0.0f, 0);
    D3DXMATRIX world, inv;
    dev->GetTransform(D3DTS_WORLD, &world);
    D3DXVECTOR3 cam = g_Camera.eye;
    if (D3DXMatrixInverse(&inv, nullptr, &world)) D3DXVec3TransformCoord(&cam, &g_Camera.eye, &inv);
    SetC(9, cam.x, cam.y, cam.z, 1);
    dev->SetVertexShader(s.waveFog);
  } else {
    dev->SetVertexShader(s.wave);
  }
}

}  // namespace

void ReleaseGrassShaders() {
  GrassShaders& s = g_GrassShaders;
  if (s.decl) s.decl->Release();
  if (s.wave) s.wave->Release();
  if (s.waveFog) s.waveFog->Release();
  // Back to the empty state, so a second call releases nothing and the next Shaders call creates
  // everything again.
  s = GrassShaders();
}

void RenderGrass() {
  if (!GameConfig.grass || !RenderDevice) return;
  LevelMap& map = MainMap;
  IDirect3DDevice9* dev = RenderDevice;
  GameConfig.grassRange = 25;
  // A view distance of 4000 gives a range of 2000. It is compared squared below, which saves a
  // square root per face.
  const float range = g_PassContext.viewDistance * 0.25f + 1000.0f;
  const float rangeSq = range * range;
  GrassShaders& s = Shaders();
  const bool shadersMade = s.wave && s.waveFog && s.decl;
  const bool animation = GameConfig.vegetationAnimation != 0 && shadersMade;
  if (animation) SetWaveConstants();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  dev->SetTransform(D3DTS_WORLD, &identity);
  // Remembers which path is bound, so UseWave runs again only when a face needs the other one.
  bool waveOn = animation;
  UseWave(s, waveOn);
  const int32_t type0 = g_GrassTypes.types[0].texture, type10 = g_GrassTypes.types[10].texture;
  if (type0 != -1) SetTextureSlot(0, type0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  // Texels with an alpha below 160 are dropped whole, so they write no depth and do not hide what
  // is drawn behind them later.
  dev->SetRenderState(D3DRS_ALPHAREF, 160);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  for (DWORD st = 1; st <= 4; ++st) dev->SetTextureStageState(st, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetPixelShader(nullptr);

  const D3DXVECTOR3 camera = g_Camera.eye;
  for (int c = 0; c < MAP_CELLS; ++c) {
    const CollisionCell& cell = map.cells[size_t(c)];
    if (cell.objectIndices.empty() || !map.cellVisible[size_t(c)]) continue;
    for (uint32_t oi : cell.objectIndices) {
      if (oi >= map.objects.size() || oi >= map.objectVisible.size() || !map.objectVisible[oi]) continue;
      const MapObject& obj = map.objects[oi];
      for (size_t fi = 0; fi < obj.faces.size(); ++fi) {
        const MapFace& f = obj.faces[fi];
        if (f.grassTriangleCount == 0 || !f.grassVertexBuffer || !f.grassIndexBuffer) continue;
        if (fi >= obj.faceVisible.size() || fi >= obj.faceDistance.size()) continue;
        if (!(obj.faceVisible[fi] || obj.faceDistance[fi] >= -100.0f)) continue;
        // Measured to the centre of the face's bounds, so a face's grass appears, vanishes or
        // changes path as a whole.
        const D3DXVECTOR3 d = obj.faceBounds[fi].centre - camera;
        const float distSq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (distSq > rangeSq) continue;
        const MapMaterial* mat = nullptr;
        uint32_t kind = 0;
        GrassKind(map, f, &kind, &mat);
        const bool patch = kind == 2;
        // The limit is 3000 units squared; beyond it the grass is drawn still.
        const bool wantWave = animation && !patch && distSq <= 9000000.0f;
        if (wantWave != waveOn) {
          waveOn = wantWave;
          UseWave(s, waveOn);
        }
        if (patch) {
          // The texture follows the face's kind and not the type of each clump, so clumps of
          // different types on one face share it.
          if (type10 != -1) SetTextureSlot(0, type10);
        } else if (type0 != -1) {
          SetTextureSlot(0, type0);
        }
        // SetFVF in UseWave replaces the bound declaration, so it is bound again before the draw.
        dev->SetVertexDeclaration(s.decl);
        g_LevelView.drawnTriangles += f.grassTriangleCount;
        g_LevelView.drawnVertices += f.grassVertexCount;
        dev->SetStreamSource(0, f.grassVertexBuffer, 0, GRASS_VERTEX_SIZE);
        dev->SetIndices(f.grassIndexBuffer);
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, f.grassVertexCount, 0, f.grassTriangleCount);
        NoteBehaviourStarted("grass", "drawn");
      }
    }
  }
  // Blending, alpha test, shader and declaration are reset here; the cull mode, lighting and stage
  // 0 settings stay as set above.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetVertexShader(nullptr);
  dev->SetVertexDeclaration(nullptr);
}
