// Wound decals: the skinned triangles near a hit that face the hit get planar
// texture coordinates; they are stored as vertex indices and drawn every frame
// from the current skinned positions, blended over the person.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Misc/GameConfig.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"

namespace {

// Cap on one person's stored triangles. It also fixes the size of woundUVs: 4096 x 6 = 24576
// floats, a u and a v for each of three corners.
constexpr uint32_t kMaxWoundTriangles = 4096;

// 0 x, 1 y, 2 z: the last true of the tests x, z, y decides.
int DominantAxis(const D3DXVECTOR3& d) {
  const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
  int axis = 0;
  // On equal sizes the later test overrides: (1, 1, 0) passes the x and the y test and gives 1,
  // (1, 0, 1) gives 2.
  if (ax >= ay && ax >= az) axis = 0;
  if (az >= ax && az >= ay) axis = 2;
  if (ay >= ax && ay >= az) axis = 1;
  return axis;
}

// Builds the matrix that turns a model-space position into texture coordinates: move the hit to
// the origin, scale, drop the given axis, add 0.5. The hit itself lands on (0.5, 0.5), the middle
// of the texture. Axis 0 gives u = z, v = y; axis 1 gives u = x, v = z; axis 2 gives u = x, v = y.
// At scale 0.15, a point 2 units along u from the hit gets 0.5 + 0.3 = 0.8.
D3DXMATRIX DecalProjection(const D3DXVECTOR3& hit, float scale, int axis) {
  D3DXMATRIX t, s, plane, half, a, b, out;
  D3DXMatrixTranslation(&t, -hit.x, -hit.y, -hit.z);
  D3DXMatrixScaling(&s, scale, scale, scale);
  D3DXMatrixIdentity(&plane);
  if (axis == 0)
    plane._11 = 0, plane._31 = 1;
  else if (axis == 2)
    plane._33 = 0;
  else
    plane._22 = 0, plane._32 = 1;
  D3DXMatrixTranslation(&half, 0.5f, 0.5f, 0.5f);
  D3DXMatrixMultiply(&a, &t, &s);
  D3DXMatrixMultiply(&b, &a, &plane);
  D3DXMatrixMultiply(&out, &b, &half);
  return out;
}

// Does no range check: the caller must have a skinCache and v below positions.size(). The stride
// is in bytes, hence the byte pointer.
const float* SkinnedAt(const Model& m, uint32_t v) {
  return reinterpret_cast<const float*>(static_cast<const uint8_t*>(m.skinCache) + size_t(v) * m.vertexStride);
}

// Caches the texture slot for the current device; -2 means not tried yet. A changed device id
// forces a new load, since the slot belongs to the device it was made on.
int32_t WoundTexture() {
  static int32_t slot = -2;
  static uint64_t device = 0;
  if (slot == -2 || device != CurrentDeviceId()) {
    device = CurrentDeviceId();
    slot = RenderDevice ? CreateMdlTexture("textures/lmaps/map22.bmp", 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 1) : -1;
  }
  return slot;
}

}  // namespace

// Appends one wound to the person's list: take the hit into model space, collect nearby triangles
// facing it, then project their corners. Only indices and texture coordinates are kept, so
// DrawPersonWoundDecals can follow the animation.
void AddPersonWoundDecals(int32_t index) {
  Person* p = GetPerson(index);
  if (!p || !g_ModelRenderOptions.skinCopy || p->woundTriangleCount >= kMaxWoundTriangles) return;
  Model* m = GetModel(p->modelIndex);
  // DrawPersonWoundDecals picks the model in the same way. The two must agree, because the stored
  // indices mean vertices of this model.
  if (p->animController && p->animController->model) m = p->animController->model;
  if (!m || !m->skinCache || m->vertexStride < 32) return;
  const float r2 = p->woundRadius * p->woundRadius;
  D3DXMATRIX inv;
  // The skinned positions are in model space while the wound is given in world space. A matrix
  // without an inverse falls back to identity, which leaves the wound's point and direction as
  // they are.
  if (!D3DXMatrixInverse(&inv, nullptr, &m->lastWorld)) D3DXMatrixIdentity(&inv);
  const D3DXVECTOR3 wp(p->woundPoint.x, p->woundPoint.y, p->woundPoint.z),
      wd(p->woundDir.x, p->woundDir.y, p->woundDir.z);
  D3DXVECTOR3 hit, dir;
  D3DXVec3TransformCoord(&hit, &wp, &inv);
  D3DXVec3TransformNormal(&dir, &wd, &inv);
  // With ms_rand in 0..32767 the random term is within ±0.05, so the scale runs from 0.10 to 0.20
  // and the texture spans 10 down to 5 model units.
  const float scale = 0.15f + 0.1f * float(ms_rand() - ms_rand()) / 65534.0f;
  D3DXMATRIX proj = DecalProjection(hit, scale, DominantAxis(dir));
  const uint32_t start = p->woundTriangleCount;
  uint32_t count = start;
  D3DXVECTOR3 sum(0, 0, 0);
  const uint32_t verts = uint32_t(m->positions.size());
  for (uint32_t t = 0; t < m->triangleCount && count < kMaxWoundTriangles; ++t) {
    const uint16_t* tri = &m->triangles[size_t(t) * 3];
    if (tri[0] >= verts || tri[1] >= verts || tri[2] >= verts) continue;
    D3DXVECTOR3 c[3];
    bool near = false;
    for (int k = 0; k < 3; ++k) {
      const float* s = SkinnedAt(*m, tri[k]);
      c[k] = D3DXVECTOR3(s[0], s[1], s[2]);
      const D3DXVECTOR3 d = c[k] - hit;
      // One corner within the radius is enough to take the whole triangle; the distance is
      // measured to corners, not to the face.
      if (D3DXVec3LengthSq(&d) <= r2) near = true;
    }
    if (!near) continue;
    D3DXVECTOR3 e1 = c[1] - c[0], e2 = c[2] - c[0], n;
    D3DXVec3Cross(&n, &e1, &e2);
    // Keeps triangles whose normal points against the shot: direction (0, 0, 1) and normal (0, 0,
    // -1) give -1. Written as a negation, the test also drops zero-area triangles and NaN results.
    if (!(D3DXVec3Dot(&n, &dir) < 0)) continue;
    // The normals are not normalised, so larger triangles weigh more in the choice of the
    // projection axis.
    sum += n;
    std::memcpy(p->woundTriangles[count], tri, 6);
    ++count;
  }
  if (count == start) return;
  // The plane follows the surface that was collected, not the shot's direction, so a grazing hit
  // is not smeared along the skin.
  proj = DecalProjection(hit, scale, DominantAxis(sum));
  // Sized once for the full cap; later wounds then write behind the earlier ones without moving
  // them.
  if (p->woundUVs.size() < size_t(kMaxWoundTriangles) * 6) p->woundUVs.resize(size_t(kMaxWoundTriangles) * 6);
  for (uint32_t t = start; t < count; ++t)
    for (int k = 0; k < 3; ++k) {
      const float* s = SkinnedAt(*m, p->woundTriangles[t][k]);
      const D3DXVECTOR3 pos(s[0], s[1], s[2]);
      D3DXVECTOR3 uv;
      D3DXVec3TransformCoord(&uv, &pos, &proj);
      p->woundUVs[size_t(t) * 6 + size_t(k) * 2] = uv.x;
      p->woundUVs[size_t(t) * 6 + size_t(k) * 2 + 1] = uv.y;
    }
  p->woundTriangleCount = count;
}

// Rebuilds a plain vertex list from this frame's skinned positions, draws it blended over the
// person, then sets the changed states back to fixed values rather than to saved ones.
void DrawPersonWoundDecals(int32_t index) {
  if (!g_ModelRenderOptions.skinCopy || GameConfig.deffered || !RenderDevice) return;
  Person* p = GetPerson(index);
  if (!p || p->modelIndex < 0 || p->woundTriangleCount == 0) return;
  Model* m = GetModel(p->modelIndex);
  if (p->animController && p->animController->model) m = p->animController->model;
  if (!m || m->positions.empty() || m->boneCount == 0 || !m->skinCache) return;
  IDirect3DDevice9* d = RenderDevice;
  D3DXMATRIX t, world;
  D3DXMatrixTranslation(&t, m->position.x, m->position.y, m->position.z);
  D3DXMatrixMultiply(&world, &t, &g_Camera.world);
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetRenderState(D3DRS_CULLMODE, CullFor(m->cullMode));
  d->SetRenderState(D3DRS_LIGHTING, m->lit);
  d->SetPixelShader(nullptr);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The decal lies on the skin's own triangles, so it is blended without writing depth.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Corners can project outside 0..1; clamping repeats the edge texels there instead of tiling the
  // wound over the skin.
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  const uint32_t n = std::min<uint32_t>(p->woundTriangleCount, kMaxWoundTriangles);
  std::vector<float> verts(size_t(n) * 3 * 8);
  const uint32_t vcount = uint32_t(m->positions.size());
  for (uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      float* o = &verts[(size_t(i) * 3 + size_t(k)) * 8];
      const uint16_t v = p->woundTriangles[i][k];
      // A skipped corner keeps the zeros the vector was filled with, and nothing is read beyond
      // the cache.
      if (v >= vcount) continue;
      const float* s = SkinnedAt(*m, v);
      // Cached float 3 is passed over. The output is position, normal and texture coordinates, 8
      // floats or 32 bytes, and must match the FVF and the stride of the draw call.
      o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = s[4], o[4] = s[5], o[5] = s[6];
      if (p->woundUVs.size() >= size_t(i) * 6 + 6)
        o[6] = p->woundUVs[size_t(i) * 6 + size_t(k) * 2], o[7] = p->woundUVs[size_t(i) * 6 + size_t(k) * 2 + 1];
    }
  if (m->bumpMapped && GameConfig.bump) {
    SetTransposedVS(0, WorldViewProj(world));
    const D3DXVECTOR4 cam = CameraInObjectSpace(world);
    d->SetVertexShaderConstantF(9, &cam.x, 1);
    const char* vs = "vshader/worldtexture.vsh";
    if (g_RenderVars.fog) {
      d->SetRenderState(D3DRS_FOGCOLOR, LevelFogColour);
      const float end = LevelFogEnd == -1.0f ? 10000.0f : LevelFogEnd;
      // Holds the fog end and the inverse of the fog range: start 1000 and end 5000 give 1 / 4000
      // = 0.00025. Equal values give 0 instead of a division by zero.
      const float c10[4] = {0, end, end != LevelFogStart ? 1.0f / (end - LevelFogStart) : 0.0f, 0};
      d->SetVertexShaderConstantF(10, c10, 1);
      vs = "vshader/worldtexture_fog.vsh";
    }
    d->SetVertexShader(VertexShaderByFile(vs));
  } else {
    d->SetVertexShader(nullptr);
    if (g_RenderVars.fog) d->SetRenderState(D3DRS_FOGCOLOR, LevelFogColour);
  }
  d->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  SetTextureSlot(0, WoundTexture());
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, n, verts.data(), 32);
  d->SetVertexShader(nullptr);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetRenderState(D3DRS_CULLMODE, g_ModelRenderOptions.defaultCull);
}
