/*
 * Lays marks on the level's surfaces and draws them. AddDecal takes a slot of g_Decals, has
 * ProjectDecalOnPolygon clip the nearby level polygons and object faces to the decal's square, and
 * moves the texture coordinates into one atlas cell, so the stored vertices are ready to draw.
 * RenderDecals gathers the vertices of the visible slots per texture set, sends them to that set's
 * buffer and draws each set with one call. InitDecalTextures has to run first, as a set without a
 * buffer is not drawn. The vertex size chosen at loading decides how vertices are copied and which
 * drawing path is open.
 */
#include "EffectsWorld/Decals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Misc/LogMgr.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/RenderLink.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelMap.h"
#include "load3d/LevelSettings.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/TangentFrames.h"
#include "persons/Groups.h"
#include "persons/Model.h"

// Slots are reused in place: AddDecal may take one that is inactive or whose lifetime has passed,
// while drawing and clearing look only below the count.
DecalTable g_Decals;
std::array<DecalTextureSet, DECAL_SETS> DecalTextureSets;

namespace {

// Surfaces of this kind never carry decals.
constexpr uint8_t NO_DECAL_SURFACE_KIND = 23;
// How far in front of and behind a polygon's plane a decal may lie.
constexpr float DECAL_FRONT_REACH = 5.0f;
// The lift and the depth bias set in RenderDecals together keep a decal from flickering against
// the polygon it lies on.
constexpr float DECAL_LIFT = 0.25f;
// A quad cut by four edges could reach eight corners; seven is the most the fan table in
// ProjectDecalOnPolygon has a row for.
constexpr int DECAL_CLIP_LIMIT = 7;
// The cast that finds a blood mark's surface.
constexpr float BLOOD_REACH = 250.0f;

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// A zero vector comes back unchanged, which avoids a division by zero.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  const float l = std::sqrt(Dot(v, v));
  return l > 0 ? v * (1.0f / l) : v;
}
float DistSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return Dot(a - b, a - b); }

// In seconds. A set-0 decal that AddDecal turns into set 4 therefore stays 120 seconds instead of
// 30.
float Lifetime(uint8_t set) { return set == 0 ? 30.0f : set == 4 ? 120.0f : 60.0f; }
bool Shaders20() { return PixelShaderVersion() >= 20; }

// The decal shaders: the parallax pixel shader, its vertex shaders without and
// with fog, and the declaration of the 60-byte decal vertex.
constexpr int DECAL_PIXEL_SHADER = 40, DECAL_VERTEX_SHADER = 44, DECAL_FOG_VERTEX_SHADER = 53, DECAL_DECL = 12;
constexpr float DECAL_PARALLAX_SCALE = 0.03f, DECAL_RELIEF_SCALE = -0.025f;
// Handles of the relief-mapping set used by the decals.
enum {
  rWorldViewProj = 0,
  rWorldView = 1,
  rEyeVector = 2,
  rBumpScale = 3,
  rAmbient = 4,
  rFogEnd = 5,
  rFog1 = 6,
  rFogColor = 7,
  rDecals = 16,
  rDecalsFog = 17
};

// The level's fog end (the far distance when the level gives -1) and the
// reciprocal of the fog span.
void FogRange(float* end, float* reciprocal) {
  const PassContext& c = g_PassContext;
  *end = c.levelFogEnd == -1.0f ? c.viewDistance : c.levelFogEnd;
  // A zero span gives a reciprocal of 0 instead of a division by zero; fog from 1000 to 3000 gives
  // 1 / 2000 = 0.0005.
  const float span = *end - c.levelFogStart;
  *reciprocal = span != 0 ? 1.0f / span : 0.0f;
}

// The pass's world x view and world x view x projection (the reflected view
// during a reflection pass).
void DecalMatrices(IDirect3DDevice9* dev, D3DXMATRIX* wv, D3DXMATRIX* wvp) {
  D3DXMATRIX world, view, proj;
  dev->GetTransform(D3DTS_WORLD, &world);
  dev->GetTransform(D3DTS_VIEW, &view);
  dev->GetTransform(D3DTS_PROJECTION, &proj);
  // World and projection come from the device's current transforms, so these must be set before
  // the call; only the view is swapped, when the flag is not 1.
  D3DXMatrixMultiply(wv, &world, g_PassContext.viewFlag == 1 ? &view : &g_PassContext.secondView);
  D3DXMatrixMultiply(wvp, wv, &proj);
}

// How a set with queued vertices is drawn: the relief effect (pixel shaders
// 3.0), the parallax shaders (2.x), or fixed function when the set has no
// parallax map or a shader is missing.
enum class DecalPath { Fixed, Shaders, Relief };

DecalPath PathOf(const DecalTextureSet& s) {
  // The tangent frame exists only in the 60-byte vertex, so both shader paths need that layout. A
  // set with a spare texture but no parallax map also has 60 bytes, yet stays on the fixed path.
  if (s.parallaxTexture < 0 || s.vertexSize != 60 || !VertexDeclTable[DECAL_DECL]) return DecalPath::Fixed;
  if (PixelShaderVersion() >= 30 && ReliefEffectSet.effect[0] && ReliefEffectSet.parameter[0][rDecals] &&
      ReliefEffectSet.parameter[0][rDecalsFog])
    return DecalPath::Relief;
  // The fog flag has to choose the same vertex shader here as in SetParallaxDecalShaders, or a
  // shader whose presence was not tested could be set.
  const int vs = g_RenderVars.fog ? DECAL_FOG_VERTEX_SHADER : DECAL_VERTEX_SHADER;
  if (Shaders20() && PixelShaderTable[DECAL_PIXEL_SHADER] && VertexShaderTable[vs]) return DecalPath::Shaders;
  return DecalPath::Fixed;
}

void SetEffectVector(ID3DXEffect* e, D3DXHANDLE h, float x, float y, float z, float w) {
  // A null handle means the effect has no such parameter; the value is then left out.
  if (!h) return;
  const D3DXVECTOR4 v(x, y, z, w);
  e->SetVector(h, &v);
}

void SetParallaxDecalShaders(IDirect3DDevice9* dev) {
  const bool fog = g_RenderVars.fog != 0;
  if (fog) {
    float end = 0, reciprocal = 0;
    FogRange(&end, &reciprocal);
    dev->SetRenderState(D3DRS_FOGCOLOR, g_PassContext.levelFogColour);
    // Register c10 carries the fog end in y and the reciprocal of the fog span in z; it is filled
    // only when the fog vertex shader is used.
    const float c10[4] = {0, end, reciprocal, 0};
    dev->SetVertexShaderConstantF(10, c10, 1);
  }
  dev->SetPixelShader(PixelShaderTable[DECAL_PIXEL_SHADER]);
  dev->SetVertexDeclaration(VertexDeclTable[DECAL_DECL]);
  dev->SetVertexShader(VertexShaderTable[fog ? DECAL_FOG_VERTEX_SHADER : DECAL_VERTEX_SHADER]);
  const float c0[4] = {DECAL_PARALLAX_SCALE, 0, 0, 0};
  dev->SetPixelShaderConstantF(0, c0, 1);
  SetWorldViewProjConstants();
}

// The decal's axes on a surface: on floors and ceilings u runs along world +X;
// on walls v runs downward.
void BuildDecalBasis(const D3DXVECTOR3& n, D3DXVECTOR3* U, D3DXVECTOR3* V) {
  // 0.7071 is the cosine of 45 degrees, so surfaces tilted less than that count as floor or
  // ceiling. The split keeps the reference axis well away from the normal; were they parallel, the
  // projected axis would shrink to zero. A floor with normal (0, 1, 0) gets U = (1, 0, 0) and V =
  // (0, 0, 1); a wall with normal (0, 0, 1) gets U = (1, 0, 0) and V = (0, -1, 0).
  if (std::fabs(n.y) > 0.70710677f) {
    const D3DXVECTOR3 X(1, 0, 0);
    *U = X - n * Dot(X, n);
    *V = Cross(X, n);
  } else {
    const D3DXVECTOR3 D(0, -1, 0);
    *U = Cross(n, D);
    *V = D - n * Dot(D, n);
  }
  *U = Unit(*U);
  *V = Unit(*V);
}

// A polygon corner during clipping: its world position and its place in the decal's square, where
// 0 to 1 on both axes is inside.
struct ClipVertex {
  D3DXVECTOR3 p;
  float uv[2];
};

// Whether a vertex lies inside one clip edge: coordinate `axis` >= 0 (keepHigh
// false) or <= 1 (keepHigh true).
bool IsInsideDecalEdge(const ClipVertex& v, int axis, bool keepHigh) {
  return keepHigh ? v.uv[axis] <= 1.0f : v.uv[axis] >= 0.0f;
}

// Called only for an edge with one end inside and one outside, so the two coordinates differ and
// the division holds. From 0.5 to 1.5 against the edge 1, t is 0.5.
ClipVertex IntersectDecalEdge(const ClipVertex& a, const ClipVertex& b, int axis, bool keepHigh) {
  const float edge = keepHigh ? 1.0f : 0.0f;
  const float t = (edge - a.uv[axis]) / (b.uv[axis] - a.uv[axis]);
  ClipVertex r;
  r.p = a.p + (b.p - a.p) * t;
  const int other = 1 - axis;
  r.uv[other] = a.uv[other] + (b.uv[other] - a.uv[other]) * t;
  // The exact edge value is stored, not the interpolated one, so rounding cannot push the new
  // corner outside the square.
  r.uv[axis] = edge;
  return r;
}

// One Sutherland-Hodgman pass; stops once DECAL_CLIP_LIMIT vertices are written.
int ClipDecalPolygon(const ClipVertex* in, int n, ClipVertex* out, int axis, bool keepHigh) {
  // Each corner is looked at together with the one before it, the first with the last. Entering
  // the inside writes the crossing and the corner, leaving writes only the crossing. An empty
  // input returns 0 without reaching the modulo.
  int m = 0;
  for (int i = 0; i < n && m < DECAL_CLIP_LIMIT; ++i) {
    const ClipVertex& prev = in[(i + n - 1) % n];
    const ClipVertex& cur = in[i];
    const bool pin = IsInsideDecalEdge(prev, axis, keepHigh), cin = IsInsideDecalEdge(cur, axis, keepHigh);
    if (cin) {
      if (!pin) out[m++] = IntersectDecalEdge(prev, cur, axis, keepHigh);
      // The limit is tested again because the crossing just written may have taken the last place.
      if (m < DECAL_CLIP_LIMIT) out[m++] = cur;
    } else if (pin) {
      out[m++] = IntersectDecalEdge(prev, cur, axis, keepHigh);
    }
  }
  return m;
}

bool MaterialTakesDecals(LevelMap& map, uint16_t slot) {
  // A slot or material index outside the tables counts as an ordinary surface and takes decals;
  // blended and scrolling materials do not.
  if (slot >= map.materialSlots.size()) return true;
  const uint16_t m = map.materialSlots[slot].material;
  if (m >= map.materials.size()) return true;
  const MapMaterial& record = map.materials[m];
  if (record.terrainMaterial() == NO_DECAL_SURFACE_KIND) return false;
  const LevelMaterial lm = MakeLevelMaterial(record);
  return lm.blendKind == 0 && !lm.scrolls();
}

// Adds one projected polygon to the decal; false once the decal is full.
bool AddPolygon(Decal& d, const D3DXVECTOR3* corners, int n, const D3DXVECTOR3& normal) {
  // The vertices are appended at the current count. The count is a multiple of 4 and below 110
  // before a call, so at most 108, and a polygon adds at most 12: 120 fits the 128 places without
  // a further check.
  d.vertexCount += ProjectDecalOnPolygon(corners, n, normal, d.centre, d.size, &d.vertices[d.vertexCount]);
  return d.vertexCount < DECAL_PLACEMENT_LIMIT;
}

// Step 9: the level's static polygons around the centre.
bool PlaceOnLevelMesh(Decal& d, LevelMap& map) {
  // Several cells may list the same object; the flags keep its polygons from being added twice.
  std::vector<uint8_t> seen(map.objects.size(), 0);
  for (const CollisionCell& cell : map.cells)
    for (uint32_t oi : cell.objectIndices) {
      if (oi >= map.objects.size() || seen[oi]) continue;
      seen[oi] = 1;
      const MapObject& o = map.objects[oi];
      if (d.sizeSq + o.radiusSq < DistSq(d.centre, o.centre)) continue;
      for (size_t f = 0; f < o.faces.size(); ++f) {
        const MapFace& face = o.faces[f];
        if (!MaterialTakesDecals(map, face.materialSlot)) continue;
        const float dist = Dot(face.planeNormal, d.centre) + face.planeDist;
        // The signed distance of the centre from the face's plane. With a size of 15 the centre
        // may lie from 5 behind the face to 15 in front of it.
        if (dist < -DECAL_FRONT_REACH || dist > d.size) continue;
        if (f < o.faceBounds.size() && d.sizeSq + o.faceBounds[f].radiusSq < DistSq(d.centre, o.faceBounds[f].centre))
          continue;
        const int n = face.cornerCount();
        // A face whose corners would run past the object's vertex list is skipped.
        if (face.firstVertex + uint32_t(n) > o.vertices.size()) continue;
        D3DXVECTOR3 corners[4];
        for (int k = 0; k < n; ++k) corners[k] = o.vertices[face.firstVertex + uint32_t(k)].position;
        // False tells AddDecal that the decal is full, so the level objects are not tried any
        // more.
        if (!AddPolygon(d, corners, n, face.planeNormal)) return false;
      }
    }
  return true;
}

// Overlap of two axis-aligned boxes: the cube of half side `size` around c and the box given by
// its centre and half extents.
bool WithinReach(const D3DXVECTOR3& c, float size, const D3DXVECTOR3& centre, const D3DXVECTOR3& half) {
  return std::fabs(c.x - centre.x) <= size + half.x && std::fabs(c.y - centre.y) <= size + half.y &&
         std::fabs(c.z - centre.z) <= size + half.z;
}

// Step 10: the faces of the level objects around the centre.
void PlaceOnLevelObjects(Decal& d, LevelMap& map) {
  std::vector<uint8_t> seen(map.levelObjects.size(), 0);
  for (const CollisionCell& cell : map.cells) {
    const D3DXVECTOR3 cc = (cell.boundsMin + cell.boundsMax) * 0.5f, ch = (cell.boundsMax - cell.boundsMin) * 0.5f;
    if (cell.levelObjectIndices.empty() || !WithinReach(d.centre, d.size, cc, ch)) continue;
    for (uint32_t li : cell.levelObjectIndices) {
      if (li >= map.levelObjects.size() || seen[li]) continue;
      seen[li] = 1;
      const LevelObject& o = map.levelObjects[li];
      const D3DXVECTOR3 oc = (o.boundsMin + o.boundsMax) * 0.5f, oh = (o.boundsMax - o.boundsMin) * 0.5f;
      if (!WithinReach(d.centre, d.size, oc, oh)) continue;
      if (!o.enabled() || o.noModel()) continue;
      const Model* model = GetModel(o.modelIndex());
      if (!model) continue;
      // A triangle needs its plane as well as its indices, so the shorter of the two lists sets
      // the count.
      const size_t triangles = std::min(model->triangles.size() / 3, o.trianglePlanes.size());
      for (size_t t = 0; t < triangles; ++t) {
        // Planes and positions are taken in world space, like the level's own polygons, so the
        // decal's vertices can all share one world matrix when drawn.
        const D3DXPLANE& pl = o.trianglePlanes[t];
        const float dist = pl.a * d.centre.x + pl.b * d.centre.y + pl.c * d.centre.z + pl.d;
        if (dist < -DECAL_FRONT_REACH || dist > d.size + DECAL_FRONT_REACH) continue;
        D3DXVECTOR3 corners[3];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
          const uint16_t vi = model->triangles[3 * t + size_t(k)];
          // One bad index drops the whole triangle, since its corner would stay unset.
          if (vi >= o.worldPositions.size())
            ok = false;
          else
            corners[k] = o.worldPositions[vi];
        }
        if (ok && !AddPolygon(d, corners, 3, D3DXVECTOR3(pl.a, pl.b, pl.c))) return;
      }
    }
  }
}

}  // namespace

// AddDecal stamps births with this clock and RenderDecals measures ages with it; both have to use
// the same one.
float DecalClock() { return g_FrameTiming.gameTime; }

// Gives every corner a place in the decal's square, clips the polygon against the four sides of
// the square and writes what is left as quads. The coordinates written still run from 0 to 1;
// AddDecal moves them into the atlas cell afterwards.
uint32_t ProjectDecalOnPolygon(const D3DXVECTOR3* corners, int cornerCount, const D3DXVECTOR3& normal,
                               const D3DXVECTOR3& centre, float size, DecalVertex* out) {
  D3DXVECTOR3 U, V;
  BuildDecalBasis(normal, &U, &V);
  const float side = 2.0f * size;
  // The square's low corner along both axes. With size 15 and the centre at 100 along U, u0 is 85
  // and the side 30, so a point at 100 gets u = (100 - 85) / 30 = 0.5.
  const float u0 = Dot(centre, U) - size, v0 = Dot(centre, V) - size;
  // Turns strip order into order around the outline; the clipper would otherwise see a quad that
  // crosses itself.
  static const int kQuadOrder[4] = {0, 1, 3, 2};
  ClipVertex a[DECAL_CLIP_LIMIT + 1], b[DECAL_CLIP_LIMIT + 1];
  int n = cornerCount == 4 ? 4 : 3;
  for (int k = 0; k < n; ++k) {
    const D3DXVECTOR3& p = corners[n == 4 ? kQuadOrder[k] : k];
    a[k].p = p;
    a[k].uv[0] = (Dot(p, U) - u0) / side;
    a[k].uv[1] = (Dot(p, V) - v0) / side;
  }
  // The passes go back and forth between the two arrays, as a pass cannot write over its own
  // input; after the fourth the result is in a.
  n = ClipDecalPolygon(a, n, b, 0, false);
  n = ClipDecalPolygon(b, n, a, 0, true);
  n = ClipDecalPolygon(a, n, b, 1, false);
  n = ClipDecalPolygon(b, n, a, 1, true);
  // Fewer than three corners means the polygon lies outside the square.
  if (n < 3) return 0;
  n = std::min(n, DECAL_CLIP_LIMIT);
  DecalVertex v[DECAL_CLIP_LIMIT];
  for (int k = 0; k < n; ++k) {
    v[k] = DecalVertex{};
    v[k].position = a[k].p + normal * DECAL_LIFT;
    v[k].u = a[k].uv[0];
    v[k].v = a[k].uv[1];
    v[k].normal = normal;
  }
  // The polygon is flat, so the frame of its first three corners serves all of them. It is worked
  // out only where a pixel shader could use it.
  if (Shaders20()) {
    const float uvA[2] = {v[0].u, v[0].v}, uvB[2] = {v[1].u, v[1].v}, uvC[2] = {v[2].u, v[2].v};
    D3DXVECTOR3 t, bn;
    ComputeTriangleTangents(v[0].position, v[1].position, v[2].position, uvA, uvB, uvC, normal, &t, &bn);
    for (int k = 0; k < n; ++k) v[k].tangent = t, v[k].binormal = bn;
  }
  // One row for each corner count from 3 to 7, read in groups of four, each drawn as a quad. A
  // triangle repeats corner 0 to fill its quad; five corners become 0 1 2 3 and 0 3 4 0, the
  // second again a triangle.
  static const int kFans[5][12] = {{0, 1, 2, 0},
                                   {0, 1, 2, 3},
                                   {0, 1, 2, 3, 0, 3, 4, 0},
                                   {0, 1, 2, 3, 4, 5, 0, 3},
                                   {0, 1, 2, 3, 4, 5, 0, 3, 5, 6, 0, 0}};
  static const uint32_t kWritten[5] = {4, 4, 8, 8, 12};
  const int row = n - 3;
  for (uint32_t k = 0; k < kWritten[row]; ++k) out[k] = v[kFans[row][k]];
  return kWritten[row];
}

uint8_t AddDecal(D3DXVECTOR3* centre, const D3DXVECTOR3* dir, float size, uint8_t set, uint8_t kind, uint8_t column,
                 uint8_t row) {
  // Only sets 0 to 4 have textures and buffers; a script may ask for any.
  if (!centre || set >= DECAL_LOADED_SETS) return 0;
  // A size of 10 becomes 15. The 30 given to the large marks below is set after this and is not
  // enlarged.
  size *= 1.5f;
  if (Shaders20() && set == 0 &&
      (kind == 1 || kind == 2 || kind == 6 || kind == 8 || kind == 9 || kind == 17 || kind == 19)) {
    // Random values up to 3276 of 32767 stay below 0.1, so about one in ten of these marks becomes
    // a large one from set 4.
    const float r = float(ms_rand()) / 32767.0f;
    if (r < 0.1f) {
      set = 4;
      size = 30.0f;
    }
  }
  // Kinds 0 to 31 fill the upper four rows of the 8 by 8 atlas; a larger kind falls back to the
  // first cell.
  if (kind >= 32) kind = 0;
  const float now = DecalClock();
  int slot = -1;
  for (int i = 0; i < MAX_DECALS && slot < 0; ++i) {
    const Decal& d = g_Decals.decals[size_t(i)];
    // An expired decal may still be marked active when no rendering has cleared it since, so its
    // age is tested here too.
    if (!d.active || now - d.birthTime > d.lifetime) slot = i;
  }
  // With all slots in use the new decal is dropped; a living one is not replaced.
  if (slot < 0) return 0;
  Decal& d = g_Decals.decals[size_t(slot)];
  if (set == 1) {
    if (!dir) return 0;
    // The reach is 250 for a direction of length 1. A hit 100 away then puts the centre at 99.5,
    // half a unit before the surface.
    const D3DXVECTOR3 end = *centre + *dir * BLOOD_REACH;
    D3DXVECTOR3 hit;
    if (!RayCastClosestSegment(centre, &end, &hit, 3, nullptr, nullptr, nullptr)) {
      // The chosen slot may hold an expired decal still marked active, so it is freed when no
      // surface is found.
      d.active = 0;
      return 0;
    }
    *centre = hit - *dir * 0.5f;
  }
  d.birthTime = now;
  d.lifetime = Lifetime(set);
  d.active = 1;
  d.size = size;
  d.sizeSq = size * size;
  // The light at the centre is sampled once, at laying; the alpha byte is forced to full.
  d.tint = GetLightColorAtPoint(*centre, d.sizeSq, 0, 1, 0) | 0xFF000000u;
  d.centre = *centre;
  d.set = set;
  d.vertexCount = 0;

  const DecalTextureSet& ts = DecalTextureSets[set];
  // A cell count of zero is taken as one to avoid dividing by zero.
  float su = 1.0f / float(std::max<uint32_t>(ts.cellsAcross, 1)),
        sv = 1.0f / float(std::max<uint32_t>(ts.cellsDown, 1));
  float ou = float(column) * su, ov = float(row) * sv;
  switch (set) {
    case 0:
      su = sv = 1.0f / 8.0f;
      // Kind 10 is column 2 of row 1: ou = 0.25 and ov = 0.125.
      ou = float(kind % 8) * su;
      ov = float(kind / 8) * sv;
      break;
    case 1:
    case 4:
      ou = float(RandomInt(float(ts.cellsAcross))) * su;
      ov = float(RandomInt(float(ts.cellsDown))) * sv;
      break;
    case 2:
      // Sets 2 and 3 each use one quarter of the lower half of set 0's texture, below the four
      // rows that the kinds use.
      su = sv = 0.5f;
      ou = ov = 0.5f;
      break;
    case 3:
      su = sv = 0.5f;
      ou = 0;
      ov = 0.5f;
      break;
    default: break;
  }

  if (PlaceOnLevelMesh(d, MainMap)) PlaceOnLevelObjects(d, MainMap);
  // Scales the square's coordinates into the cell: for kind 10 the middle, 0.5, becomes u = 0.5 /
  // 8 + 0.25 = 0.3125.
  for (uint32_t k = 0; k < d.vertexCount; ++k) {
    DecalVertex& v = d.vertices[k];
    v.tint = d.tint;
    v.u = v.u * su + ou;
    v.v = v.v * sv + ov;
  }
  // No surface was within reach, so the slot is given back.
  if (d.vertexCount == 0) {
    d.active = 0;
    return 0;
  }
  // RenderDecals and ClearDecals stop at the count, so a slot above it has to raise it.
  if (slot >= g_Decals.count) g_Decals.count = slot + 1;
  return set;
}

void ClearDecals() {
  // Every active decal lies below the count: the slots above it are not
  // touched (the 7.9 MB table is not brought into memory at the start-up).
  for (int i = 0; i < g_Decals.count; ++i) g_Decals.decals[size_t(i)].active = 0;
  g_Decals.count = 0;
}

// Direct3D 9 needs buffers of the default pool released before a device reset. The texture indices
// stay as they are, and LiveVertexBuffers is lowered with each buffer.
void ReleaseDecalBuffers() {
  for (DecalTextureSet& s : DecalTextureSets) {
    if (!s.buffer) continue;
    s.buffer->Release();
    --LiveVertexBuffers;
    s.buffer = nullptr;
    s.write20 = s.write60 = nullptr;
  }
}

void LoadDecalTextureSet(uint8_t set, const char* colour, const char* spare, const char* parallax, uint32_t across,
                         uint32_t down) {
  if (set >= DECAL_SETS) return;
  DecalTextureSet& s = DecalTextureSets[set];
  // Loading a set again replaces its buffer, so the old one is released and uncounted first.
  if (s.buffer) {
    s.buffer->Release();
    --LiveVertexBuffers;
    s.buffer = nullptr;
  }
  auto load = [](const char* name) { return name ? CreateMdlTexture(name, 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 1) : -1; };
  s.colourTexture = load(colour);
  s.spareTexture = load(spare);
  s.parallaxTexture = load(parallax);
  // A buffer holds 32,768 vertices: 655,360 bytes at 20 each, 1,966,080 at 60.
  s.vertexSize = Shaders20() && (s.parallaxTexture >= 0 || s.spareTexture >= 0) ? 60 : 20;
  // Without a device, or when creation fails, the buffer stays null and RenderDecals passes over
  // the set's decals.
  if (RenderDevice &&
      SUCCEEDED(RenderDevice->CreateVertexBuffer(DECAL_SET_VERTICES * s.vertexSize, g_DynamicBufferUsage,
                                                 D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_DEFAULT, &s.buffer, nullptr)))
    ++LiveVertexBuffers;
  s.index = set;
  s.cellsAcross = across;
  s.cellsDown = down;
  s.triangleCount = s.vertexCount = 0;
  s.write20 = s.write60 = nullptr;
}

void LoadDecalTextures() {
  // Sets 2 and 3 are not loaded, as they are drawn with set 0's texture and buffer.
  LoadDecalTextureSet(0, "textures/decals/decals.dds", nullptr, "textures/decals/decals_parallax.dds", 8, 8);
  LoadDecalTextureSet(1, "textures/decals/blood_mal_01.dds", nullptr, nullptr, 2, 2);
  LoadDecalTextureSet(4, "textures/decals/big.dds", nullptr, "textures/decals/big_parallax.dds", 4, 4);
}

void InitDecalTextures() {
  // The buffers must go before the sets are blanked, or their pointers would be lost unreleased.
  ReleaseDecalBuffers();
  for (DecalTextureSet& s : DecalTextureSets) s = DecalTextureSet{};
  LoadDecalTextures();
}

namespace {

// The vertices of a rendering gathered per set in memory first; only those
// written go to the set's buffer (a lock of the whole buffer sent all of its
// 32,768 vertices every frame).
uint8_t* DecalStaging(const DecalTextureSet& s) {
  static std::array<std::vector<uint8_t>, DECAL_SETS> staging;
  // The index comes from the set's address, so `s` must be an element of DecalTextureSets and not
  // a copy.
  std::vector<uint8_t>& v = staging[size_t(&s - DecalTextureSets.data())];
  const size_t bytes = size_t(DECAL_SET_VERTICES) * s.vertexSize;
  if (v.size() < bytes) v.resize(bytes);
  return v.data();
}

// Sends the set's gathered vertices into its buffer; false when it cannot be locked.
bool SendDecalVertices(DecalTextureSet& s) {
  const uint8_t* from = s.vertexSize == 60 ? s.write60 : s.write20;
  // Must not be zero: Direct3D takes a lock of size 0 as the whole buffer. RenderDecals tests the
  // vertex count before calling.
  const UINT bytes = s.vertexCount * s.vertexSize;
  void* p = nullptr;
  if (!from || FAILED(s.buffer->Lock(0, bytes, &p, g_DynamicLockFlags)) || !p) return false;
  std::memcpy(p, from, bytes);
  s.buffer->Unlock();
  return true;
}

}  // namespace

void RenderDecals() {
  if (g_Decals.count == 0) return;
  IDirect3DDevice9* dev = RenderDevice;
  for (DecalTextureSet& s : DecalTextureSets) {
    s.vertexCount = s.triangleCount = 0;
    s.write20 = s.write60 = nullptr;
  }
  const float now = DecalClock();
  bool any = false;
  for (int i = 0; i < g_Decals.count; ++i) {
    Decal& d = g_Decals.decals[size_t(i)];
    if (!d.active) continue;
    if (now - d.birthTime > d.lifetime) {
      d.active = 0;  // still drawn in this rendering
      // Only the topmost slot lowers the count, which also ends the loop after this decal.
      if (i == g_Decals.count - 1) g_Decals.count = i;
    }
    if (!g_Frustum.SphereInside(d.centre, d.size)) continue;
    DecalTextureSet& s = DecalTextureSets[d.set == 2 || d.set == 3 ? 0 : d.set];
    if (!s.buffer) continue;
    if (s.vertexCount == 0 && !s.write20 && !s.write60)
      (s.vertexSize == 60 ? s.write60 : s.write20) = DecalStaging(s);
    // A decal that would fill the buffer is left out of this rendering; a later, smaller one may
    // still fit.
    if (s.vertexCount + d.vertexCount >= DECAL_SET_VERTICES) continue;
    if (s.vertexSize == 60) {
      std::memcpy(s.write60 + size_t(s.vertexCount) * 60, d.vertices.data(), size_t(d.vertexCount) * 60);
    } else {
      // Vertices are stored 60 bytes apart, so the short layout is copied one by one, position and
      // texture coordinates only.
      for (uint32_t k = 0; k < d.vertexCount; ++k)
        std::memcpy(s.write20 + size_t(s.vertexCount + k) * 20, &d.vertices[k], 20);
    }
    s.vertexCount += d.vertexCount;
    any = true;
  }
  if (!any || !dev) {
    for (DecalTextureSet& s : DecalTextureSets) s.write20 = s.write60 = nullptr;
    return;
  }
  const float depthBias = -0.00001f, noBias = 0;
  DWORD bits = 0;
  // Render states take a DWORD, so the float's bits are passed unchanged; a converted number would
  // be a wrong bias.
  std::memcpy(&bits, &depthBias, 4);
  dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  dev->SetRenderState(D3DRS_DEPTHBIAS, bits);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetIndices(QuadIndexBuffer[1]);
  // Decals are tested against the depth buffer but do not write to it, so overlapping ones blend
  // in drawing order.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  for (DWORD st = 1; st <= 4; ++st) {
    dev->SetTextureStageState(st, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTextureStageState(st, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHAREF, 1);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetTransform(D3DTS_WORLD, &g_Camera.world);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  for (DecalTextureSet& s : DecalTextureSets) {
    if (!s.write20 && !s.write60) continue;
    const bool sent = s.vertexCount > 0 && SendDecalVertices(s);
    s.write20 = s.write60 = nullptr;
    if (!sent) continue;
    // Four vertices make two triangles, so 120 vertices give 60.
    s.triangleCount = s.vertexCount / 2;
    dev->SetStreamSource(0, s.buffer, 0, s.vertexSize);
    SetTextureSlot(0, s.colourTexture);
    const DecalPath path = PathOf(s);
    if (path != DecalPath::Fixed) SetTextureSlot(1, s.parallaxTexture);
    if (path == DecalPath::Relief) {
      dev->SetVertexDeclaration(VertexDeclTable[DECAL_DECL]);
      SetDecalEffectMatrices(DECAL_RELIEF_SCALE);
    } else if (path == DecalPath::Shaders) {
      SetParallaxDecalShaders(dev);
    }
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, s.vertexCount, 0, s.triangleCount);
    // SetDecalEffectMatrices left the effect's pass open for the draw; it is closed here, and the
    // shader constants are set again for what follows.
    if (path == DecalPath::Relief) {
      ReliefEffectSet.effect[0]->EndPass();
      ReliefEffectSet.effect[0]->End();
      SetWorldViewProjConstants();
    }
    // Returns to fixed function, since the next set may have no shaders.
    if (path != DecalPath::Fixed) {
      dev->SetTexture(1, nullptr);
      dev->SetVertexShader(nullptr);
      dev->SetPixelShader(nullptr);
      dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    }
  }
  std::memcpy(&bits, &noBias, 4);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, bits);
  dev->SetRenderState(D3DRS_DEPTHBIAS, bits);
}

void SetDecalEffectMatrices(float bumpScale) {
  ID3DXEffect* e = ReliefEffectSet.effect[0];
  IDirect3DDevice9* dev = RenderDevice;
  if (!e || !dev) return;
  D3DXHANDLE* h = ReliefEffectSet.parameter[0];
  D3DXMATRIX wv, wvp;
  DecalMatrices(dev, &wv, &wvp);
  if (h[rWorldView]) e->SetMatrix(h[rWorldView], &wv);
  if (h[rWorldViewProj]) e->SetMatrix(h[rWorldViewProj], &wvp);
  const D3DXVECTOR3& eye = g_Camera.eye;
  SetEffectVector(e, h[rEyeVector], eye.x, eye.y, eye.z, 1);
  if (h[rBumpScale]) e->SetFloat(h[rBumpScale], bumpScale);
  const uint32_t a = g_Level.ambientColor;
  SetEffectVector(e, h[rAmbient], float((a >> 16) & 255) / 255, float((a >> 8) & 255) / 255, float(a & 255) / 255,
                  float(a >> 24) / 255);
  const bool fog = g_RenderVars.fog != 0;
  if (fog) {
    float end = 0, reciprocal = 0;
    FogRange(&end, &reciprocal);
    const D3DCOLOR c = g_PassContext.levelFogColour;
    if (h[rFogEnd]) e->SetFloat(h[rFogEnd], end);
    if (h[rFog1]) e->SetFloat(h[rFog1], reciprocal);
    SetEffectVector(e, h[rFogColor], float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255,
                    1);
  }
  // All parameters are set before the pass begins, so the draw sees them.
  e->SetTechnique(h[fog ? rDecalsFog : rDecals]);
  e->CommitChanges();
  UINT passes = 0;
  // The pass stays open on return; the caller draws and then calls EndPass and End.
  if (SUCCEEDED(e->Begin(&passes, 0))) e->BeginPass(0);
}
