// Projected shadows: a caster's silhouette rendered from a light into the
// small shadow texture (blurred on request) and projected onto the level faces
// around the caster that face the light.
#include <algorithm>
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/MathUtils.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/Window/Window.h"
#include "Render/Camera.h"
#include "Render/DeviceBuffers.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/ShadowReceivers.h"
#include "Platform/MsRand.h"

namespace {

IDirect3DDevice9* D() { return RenderDevice; }
void RS(D3DRENDERSTATETYPE s, DWORD v) { D()->SetRenderState(s, v); }
void TSS(DWORD st, D3DTEXTURESTAGESTATETYPE t, DWORD v) { D()->SetTextureStageState(st, t, v); }

D3DXVECTOR3 Jitter(0, 0, 0);
uint32_t JitterTime = 0;

D3DXPLANE ReceiverPlanes[5];

struct ReceiverBuffers {
  uint64_t device = 0;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* quads = nullptr;
  void Release() {
    if (vb) vb->Release(), vb = nullptr;
    if (quads) quads->Release(), quads = nullptr;
    device = 0;
  }
  ~ReceiverBuffers() { Release(); }
} Receivers;

bool MakeReceiverBuffers() {
  if (Receivers.device == CurrentDeviceId() && Receivers.vb) return true;
  Receivers.Release();
  Receivers.device = CurrentDeviceId();
  if (FAILED(D()->CreateVertexBuffer(16 * (kReceiverTriangleBase + kReceiverLimit + 16), D3DUSAGE_WRITEONLY, 0,
                                     D3DPOOL_MANAGED, &Receivers.vb, nullptr)))
    return false;
  const UINT quads = kReceiverLimit / 4 + 4;
  if (FAILED(D()->CreateIndexBuffer(quads * 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &Receivers.quads,
                                    nullptr)))
    return false;
  void* data = nullptr;
  if (FAILED(Receivers.quads->Lock(0, 0, &data, 0)) || !data) return false;
  uint16_t* q = static_cast<uint16_t*>(data);
  for (UINT i = 0; i < quads; ++i) {
    const uint16_t b = uint16_t(4 * i);
    q[6 * i] = b, q[6 * i + 1] = uint16_t(b + 1), q[6 * i + 2] = uint16_t(b + 2);
    q[6 * i + 3] = b, q[6 * i + 4] = uint16_t(b + 2), q[6 * i + 5] = uint16_t(b + 3);
  }
  Receivers.quads->Unlock();
  return true;
}

D3DXMATRIX LookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
  D3DXVECTOR3 up(0, 1, 0);
  if (eye.x == target.x && eye.z == target.z) up = eye.y > target.y ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 0, -1);
  D3DXMATRIX v;
  D3DXMatrixLookAtLH(&v, &eye, &target, &up);
  return v;
}

D3DXMATRIX Projective(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov, float farDistance) {
  D3DXMATRIX v = LookAt(eye, target), p, vp, out;
  D3DXMatrixPerspectiveFovLH(&p, fov, 1.0f, 1.0f, farDistance);
  D3DXMatrixMultiply(&vp, &v, &p);
  D3DXMATRIX bias;
  D3DXMatrixIdentity(&bias);
  bias._11 = 0.5f, bias._22 = -0.5f, bias._41 = 0.5f, bias._42 = 0.5f;
  D3DXMatrixMultiply(&out, &vp, &bias);
  return out;
}

// The shadow attenuation texture: a ramp down its height that the ramp
// matrix reads (its width carries no information). Black from the caster's
// row upward to 0.15 of the height, where a shadow falls fully, then rising to
// white at the top, where the shadow has faded out (the projection adds it to
// the shadow texture).
IDirect3DTexture9* ShadowAttenuationTexture() {
  constexpr int kSize = 64;
  static DeviceGreyRamp ramp;
  return GreyRampTexture(ramp, kSize, kSize, [](int, int y) {
    const float v = (float(y) + 0.5f) / kSize;
    return uint32_t(std::clamp((0.15f - v) / 0.15f, 0.0f, 1.0f) * 255.0f);
  });
}

// The caster's rotation of the silhouette draw with its yaw entries replaced
// so that the attenuation is read along the projection's height only.
D3DXMATRIX ShadowRampMatrix(const D3DXMATRIX& casterRotation) {
  D3DXMATRIX r = casterRotation;
  r._41 = r._42 = r._43 = 0;
  r._11 = r._33 = 0;
  r._13 = r._31 = 0.001f;
  return r;
}

}  // namespace

ShadowReceiverStats g_ShadowReceiverStats;

void BuildShadowLightView(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float fov, float farDistance) {
  // Near 1: a perspective with near 0 is degenerate; only the planes are used.
  const D3DXMATRIX v = LookAt(eye, target);
  D3DXMATRIX inv;
  if (!D3DXMatrixInverse(&inv, nullptr, &v)) D3DXMatrixIdentity(&inv);
  const float h = std::tan(fov * 0.5f);
  // Corner directions of the frustum in view space, into world space.
  const D3DXVECTOR3 corners[4] = {{-h, h, 1}, {h, h, 1}, {h, -h, 1}, {-h, -h, 1}};
  D3DXVECTOR3 world[4];
  for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&world[i], &corners[i], &inv);
  // Side planes through the eye, facing inward.
  for (int i = 0; i < 4; ++i) {
    D3DXPlaneFromPoints(&ReceiverPlanes[i], &eye, &world[(i + 1) % 4], &world[i]);
  }
  D3DXVECTOR3 forward = target - eye;
  D3DXVec3Normalize(&forward, &forward);
  const D3DXVECTOR3 nearPoint = eye + forward * 1.0f;
  D3DXPlaneFromPointNormal(&ReceiverPlanes[4], &nearPoint, &forward);
  (void)farDistance;
}

const D3DXPLANE* ShadowReceiverPlanes() { return ReceiverPlanes; }

bool BlurShadowTexture(uint32_t size) {
  IDirect3DPixelShader9* ps = PixelShaderTable2[kBlurPixelShader];
  IDirect3DVertexShader9* vs = VertexShaderByFile("vshader/smooth.vsh");
  if (!RenderDevice || !ShadowTexture[0] || !ShadowTexture[1] || !ps || !vs || size == 0) return false;
  IDirect3DSurface9* target = nullptr;
  if (FAILED(ShadowTexture[1]->GetSurfaceLevel(0, &target)) || !target) return false;
  IDirect3DSurface9* kept = nullptr;
  D()->GetRenderTarget(0, &kept);
  D()->SetRenderTarget(0, target);
  target->Release();
  RS(D3DRS_CULLMODE, D3DCULL_NONE);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ALPHATESTENABLE, 0);
  RS(D3DRS_COLORWRITEENABLE, 0xF);
  for (DWORD s = 0; s < 4; ++s) {
    D()->SetTexture(s, ShadowTexture[0]);
    D()->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D()->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  // The taps: one texel up, down, left and right.
  const float t = 1.0f / float(size);
  const float taps[4][4] = {{0, -t, 0, 0}, {0, t, 0, 0}, {-t, 0, 0, 0}, {t, 0, 0, 0}};
  D()->SetVertexShaderConstantF(21, &taps[0][0], 4);
  D()->SetVertexShader(vs);
  D()->SetPixelShader(ps);
  struct QuadVertex {
    float x, y, z, u, v;
  };
  const QuadVertex quad[4] = {
      {-0.5f, 0.5f, 0, 0, 0}, {0.5f, 0.5f, 0, 1, 0}, {-0.5f, -0.5f, 0, 0, 1}, {0.5f, -0.5f, 0, 1, 1}};
  D()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  D()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  D()->SetVertexShader(nullptr);
  D()->SetPixelShader(nullptr);
  for (DWORD s = 0; s < 4; ++s) {
    D()->SetTexture(s, nullptr);
    D()->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    D()->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  D()->SetRenderTarget(0, kept);
  if (kept) kept->Release();
  return true;
}

bool BoxOutsidePlanes(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXPLANE* planes, int count) {
  for (int i = 0; i < count; ++i) {
    const D3DXPLANE& p = planes[i];
    // The box corner farthest along the plane normal.
    const D3DXVECTOR3 c(p.a >= 0 ? mx.x : mn.x, p.b >= 0 ? mx.y : mn.y, p.c >= 0 ? mx.z : mn.z);
    if (p.a * c.x + p.b * c.y + p.c * c.z + p.d < 0) return true;
  }
  return false;
}

void CollectShadowReceivers(const LevelMap& map, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                            const D3DXVECTOR3& lightDir, const D3DXPLANE* planes, ShadowReceiverList& out) {
  out.triangles.clear();
  out.quads.clear();
  for (size_t c = 0; c < map.cells.size(); ++c) {
    if (!map.cellVisible[c]) continue;
    const CollisionCell& cell = map.cells[c];
    if (planes && BoxOutsidePlanes(cell.boundsMin, cell.boundsMax, planes, 5)) continue;
    for (uint32_t oi : cell.objectIndices) {
      if (oi >= map.objects.size()) continue;
      const MapObject& o = map.objects[oi];
      if (o.boundsMax.x < boxMin.x || o.boundsMin.x > boxMax.x || o.boundsMax.y < boxMin.y ||
          o.boundsMin.y > boxMax.y || o.boundsMax.z < boxMin.z || o.boundsMin.z > boxMax.z)
        continue;
      for (size_t f = 0; f < o.faces.size(); ++f) {
        const MapFace& face = o.faces[f];
        if (f < o.faceBounds.size()) {
          const FaceBounds& b = o.faceBounds[f];
          if (b.boundsMax.x < boxMin.x || b.boundsMin.x > boxMax.x || b.boundsMax.y < boxMin.y ||
              b.boundsMin.y > boxMax.y || b.boundsMax.z < boxMin.z || b.boundsMin.z > boxMax.z)
            continue;
        }
        if (face.materialSlot < map.materialSlots.size()) {
          const uint16_t mat = map.materialSlots[face.materialSlot].material;
          if (mat < map.materials.size()) {
            const uint8_t a = map.materials[mat].alphaByte();
            if (a >= 1 && a <= 254) continue;
          }
        }
        if (D3DXVec3Dot(&face.planeNormal, &lightDir) < 0) continue;
        const int n = face.cornerCount();
        if (face.firstVertex + uint32_t(n) > o.vertices.size()) continue;
        std::vector<D3DXVECTOR3>& list = n == 4 ? out.quads : out.triangles;
        if (list.size() + size_t(n) > kReceiverLimit) continue;
        for (int k = 0; k < n; ++k) list.push_back(o.vertices[face.firstVertex + uint32_t(k)].position);
      }
    }
  }
}

namespace {

// The caster's jitter, new every 0.06 s of frame time.
void StepShadowJitter() {
  const uint32_t now = timeGetTime();
  if (float(now - JitterTime) > 0.06f * InstantFrameStep * 1000.0f) {
    JitterTime = now;
    for (float* c : {&Jitter.x, &Jitter.y, &Jitter.z}) *c = 20.0f * float(ms_rand() - ms_rand()) / 65534.0f;
  }
}

// The plane of a directional light; a map that stores none gets the plane
// across the light's direction through its position.
D3DXPLANE SunPlaneOf(const LevelLight& l) {
  const D3DXPLANE stored = l.sunPlane();
  D3DXVECTOR3 along = l.direction();
  if (stored.a != 0 || stored.b != 0 || stored.c != 0 || D3DXVec3LengthSq(&along) <= 0) return stored;
  D3DXVec3Normalize(&along, &along);
  const D3DXVECTOR3 at = l.position();
  return D3DXPLANE(along.x, along.y, along.z, -D3DXVec3Dot(&along, &at));
}

// Where the silhouette is seen from: the eye (E), the eye relative to the
// caster and the field of view.
void SilhouetteEye(const LevelLight& l, const D3DXVECTOR3& caster, bool directional, D3DXVECTOR3* E,
                   D3DXVECTOR3* eyeRel, float* fov) {
  if (directional) {
    const D3DXPLANE pl = SunPlaneOf(l);
    const float d = pl.a * caster.x + pl.b * caster.y + pl.c * caster.z + pl.d;
    *E = caster - l.direction() * d;
    *eyeRel = *E - caster;
    *fov = 0.049087387f;
  } else {
    D3DXVECTOR3 toLight = l.position() - caster;
    if (D3DXVec3LengthSq(&toLight) > 0) D3DXVec3Normalize(&toLight, &toLight);
    *eyeRel = toLight * 20000.0f;
    eyeRel->y += 3000.0f;
    *E = caster + *eyeRel;
    *fov = 0.034906585f;
  }
}

// The caster's turn in its own frame: its shadow yaw, or the rotation of a
// person-bound model's orientation.
D3DXMATRIX CasterRotation(const Model& m) {
  D3DXMATRIX world;
  D3DXMatrixRotationY(&world, m.shadowYaw - 4.712389f);
  if (m.personBound) world = m.orientation, world._41 = world._42 = world._43 = 0;
  return world;
}

// The caster drawn in the light's grey into the shadow texture (and blurred
// into the second one), in the caster's own frame; the targets, transforms and
// depth states are put back. True when the blurred texture holds the shadow.
bool DrawSilhouette(Model& m, const LevelLight& l, bool directional, const D3DXVECTOR3& eyeRel, float fov) {
  IDirect3DSurface9 *oldTarget = nullptr, *oldDepth = nullptr;
  D()->GetRenderTarget(0, &oldTarget);
  D()->GetDepthStencilSurface(&oldDepth);
  D3DXMATRIX oldView, oldProj, oldWorld;
  D()->GetTransform(D3DTS_VIEW, &oldView);
  D()->GetTransform(D3DTS_PROJECTION, &oldProj);
  D()->GetTransform(D3DTS_WORLD, &oldWorld);
  IDirect3DSurface9* target = nullptr;
  ShadowTexture[0]->GetSurfaceLevel(0, &target);
  D()->SetRenderTarget(0, target);
  D()->SetDepthStencilSurface(nullptr);
  RS(D3DRS_ZWRITEENABLE, 0);
  RS(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
  const D3DXVECTOR3 origin(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view, proj, world;
  MatrixLookAtRoll(&view, &eyeRel, &origin, &up);
  const float size = float(std::min<uint32_t>(ShadowTextureSize(), 256));
  MatrixPerspectiveFovJitter(&proj, fov, 1.0f, 1.0f, 500000.0f, 0, 0, size, size);
  world = CasterRotation(m);
  D()->SetTransform(D3DTS_VIEW, &view);
  D()->SetTransform(D3DTS_PROJECTION, &proj);
  D()->SetTransform(D3DTS_WORLD, &world);
  RS(D3DRS_CULLMODE, m.cullMode == 0 ? D3DCULL_NONE : m.cullMode == 1 ? D3DCULL_CW : D3DCULL_CCW);
  DWORD grey = 128;
  if (!directional && l.useAttenuation() && l.farDistanceSq() > 0) {
    const D3DXVECTOR3 d = l.position() - m.centre;
    grey = DWORD(std::min(D3DXVec3LengthSq(&d) / l.farDistanceSq(), 1.0f) * 255.0f);
  }
  RS(D3DRS_TEXTUREFACTOR, 0xFF000000u | (grey << 16) | (grey << 8) | grey);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  RS(D3DRS_COLORWRITEENABLE, 0xF);
  RS(D3DRS_FOGENABLE, 0);
  RS(D3DRS_LIGHTING, 0);
  D()->SetVertexShader(nullptr);
  D()->SetPixelShader(nullptr);
  D()->SetIndices(m.indexBuffer);
  D()->SetStreamSource(0, m.vertexBuffer, 0, m.vertexStride);
  if (m.alphaMode != 0) {
    BindBaseTexture(m, 0);
    if (m.boneCount > 1) D()->SetStreamSource(1, m.uvBuffer, 0, 8);
    D()->SetVertexDeclaration(m.boneCount > 1 ? Decls().skinnedShadow : Decls().rigidShadow);
  } else {
    D()->SetTexture(0, nullptr);
    D()->SetVertexDeclaration(Decls().positionOnly);
  }
  DrawModelTriangles(m);
  // What the caster carries (the weapon in a person's hand, the models hung on
  // a placed model's bones) darkens the silhouette too, each at its
  // attachment matrix in the caster's frame.
  if (m.hasAttachments && m.attachedModels) {
    const uint32_t n = std::min<uint32_t>(uint32_t(m.attachmentMatrix.size()), 128);
    for (uint32_t b = 0; b < n; ++b) {
      const Model* a = GetModel(m.attachedModels[b]);
      if (!a || a == &m || !a->vertexBuffer || !a->indexBuffer) continue;
      D3DXMATRIX carried;
      D3DXMatrixMultiply(&carried, &m.attachmentMatrix[b], &world);
      D()->SetTransform(D3DTS_WORLD, &carried);
      D()->SetTexture(0, nullptr);
      D()->SetVertexDeclaration(Decls().positionOnly);
      D()->SetIndices(a->indexBuffer);
      D()->SetStreamSource(0, a->vertexBuffer, 0, a->vertexStride);
      DrawModelTriangles(*a);
    }
  }
  if (target) target->Release();
  bool blurred = false;
  if (GameConfig.smoothShadows) {
    D3DSURFACE_DESC desc{};
    ShadowTexture[0]->GetLevelDesc(0, &desc);
    blurred = BlurShadowTexture(desc.Width);
  }
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
  D()->SetTransform(D3DTS_VIEW, &oldView);
  D()->SetTransform(D3DTS_PROJECTION, &oldProj);
  D()->SetRenderTarget(0, oldTarget);
  D()->SetDepthStencilSurface(oldDepth);
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  RS(D3DRS_ZWRITEENABLE, 1);
  return blurred;
}

// The projection of the shadow texture onto the receivers: the projector's
// eye, its matrix and the direction to the light.
void ShadowProjection(const LevelLight& l, bool directional, const D3DXVECTOR3& E, const D3DXVECTOR3& caster,
                      const D3DXMATRIX& casterRotation, D3DXVECTOR3* projEye, D3DXMATRIX* shadowMatrix,
                      D3DXMATRIX* attenuationMatrix, D3DXVECTOR3* lightDir) {
  if (directional) {
    *shadowMatrix = Projective(E, caster, 0.049087387f, 500.0f);
    D3DXVECTOR3 toE = E - caster;
    D3DXVec3Normalize(&toE, &toE);
    *projEye = caster + toE * 200.0f;
    D3DXVECTOR3 attEye = *projEye;
    attEye.y += 10.0f;
    *attenuationMatrix = Projective(attEye, caster, 0.78539819f, 500.0f);
    *lightDir = toE;
  } else {
    D3DXVECTOR3 L = l.position();
    if (l.animationKind() == 0) L += Jitter;
    D3DXVECTOR3 toL = L - caster;
    D3DXVec3Normalize(&toL, &toL);
    D3DXVECTOR3 attEye = caster + toL * 200.0f;
    attEye.y += 10.0f;
    *attenuationMatrix = Projective(attEye, caster, 1.5707964f, 500000.0f);
    *projEye = caster + toL * 400.0f;
    projEye->y += 10.0f;
    *shadowMatrix = Projective(*projEye, caster, 1.5707964f, 500.0f);
    *lightDir = toL;
  }
  const D3DXMATRIX projective = *attenuationMatrix, ramp = ShadowRampMatrix(casterRotation);
  D3DXMatrixMultiply(attenuationMatrix, &projective, &ramp);
}

// The receivers' corners into the receiver buffer (quads first, the
// triangles from kReceiverTriangleBase); false when it cannot be locked.
bool FillReceiverBuffer(const ShadowReceiverList& list) {
  void* data = nullptr;
  if (FAILED(Receivers.vb->Lock(0, 0, &data, 0)) || !data) return false;
  float* v = static_cast<float*>(data);
  for (size_t i = 0; i < list.quads.size(); ++i)
    v[4 * i] = list.quads[i].x, v[4 * i + 1] = list.quads[i].y, v[4 * i + 2] = list.quads[i].z, v[4 * i + 3] = 1;
  float* t = v + 4 * kReceiverTriangleBase;
  for (size_t i = 0; i < list.triangles.size(); ++i)
    t[4 * i] = list.triangles[i].x, t[4 * i + 1] = list.triangles[i].y, t[4 * i + 2] = list.triangles[i].z,
          t[4 * i + 3] = 1;
  Receivers.vb->Unlock();
  return true;
}

// The receivers drawn with the shadow texture projected on them, then the
// states put back.
// Stage 0 the attenuation ramp, stage 1 the shadow texture added to it: the
// silhouette's grey where the shadow falls fully, white (no change to the
// receiver) where it has faded out or no caster is seen.
void DrawShadowReceivers(const ShadowReceiverList& list, const D3DXMATRIX& shadowMatrix,
                         const D3DXMATRIX& attenuationMatrix, bool blurred) {
  D()->SetTexture(0, ShadowAttenuationTexture());
  D()->SetTexture(1, blurred ? ShadowTexture[1] : ShadowTexture[0]);
  for (DWORD st = 0; st < 2; ++st) {
    D()->SetSamplerState(st, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D()->SetSamplerState(st, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    TSS(st, D3DTSS_TEXCOORDINDEX, st);
  }
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLOROP, D3DTOP_ADD);
  TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  RS(D3DRS_ZFUNC, D3DCMP_EQUAL);
  RS(D3DRS_ZWRITEENABLE, 0);
  RS(D3DRS_ALPHABLENDENABLE, 1);
  RS(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  RS(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
  RS(D3DRS_ALPHATESTENABLE, 1);
  RS(D3DRS_ALPHAREF, 4);
  RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  RS(D3DRS_COLORWRITEENABLE, 0x7);
  IDirect3DVertexShader9* vs = VertexShaderByFile("vshader/shadowprojected.vsh");
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D()->SetTransform(D3DTS_WORLD, &identity);
  // Both stages read three projective components (u, v, w), divided for each
  // pixel: a receiver face may be far larger than the shadow.
  for (DWORD st = 0; st < 2; ++st) TSS(st, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  if (vs) {
    D()->SetVertexShader(vs);
    SetTransposedVS(0, WorldViewProj(identity));
    SetTransposedVS(4, attenuationMatrix);
    SetTransposedVS(10, shadowMatrix);
  } else {
    // Texture coordinates from the camera-space positions, back into world
    // space; the projective w moves into the third component.
    D3DXMATRIX wToThird;
    D3DXMatrixIdentity(&wToThird);
    wToThird._33 = 0, wToThird._43 = 1;
    const D3DXMATRIX* stages[2] = {&attenuationMatrix, &shadowMatrix};
    for (DWORD st = 0; st < 2; ++st) {
      D3DXMATRIX m1, m2;
      D3DXMatrixMultiply(&m1, &g_Camera.invView, stages[st]);
      D3DXMatrixMultiply(&m2, &m1, &wToThird);
      D()->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + st), &m2);
      TSS(st, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | st);
    }
  }
  D()->SetVertexDeclaration(Decls().positionOnly);
  D()->SetStreamSource(0, Receivers.vb, 0, 16);
  if (!list.triangles.empty()) {
    D()->DrawPrimitive(D3DPT_TRIANGLELIST, kReceiverTriangleBase, UINT(list.triangles.size() / 3));
    g_ModelRenderStats.shadowVertices += list.triangles.size();
    g_ModelRenderStats.shadowTriangles += list.triangles.size() / 3;
  }
  if (!list.quads.empty()) {
    D()->SetIndices(Receivers.quads);
    const UINT quads = UINT(list.quads.size() / 4);
    D()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(list.quads.size()), 0, quads * 2);
    g_ModelRenderStats.shadowVertices += list.quads.size();
    g_ModelRenderStats.shadowTriangles += quads * 2;
  }
  // Restore.
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  D()->SetPixelShader(nullptr);
  D()->SetVertexShader(nullptr);
  RS(D3DRS_CLIPPLANEENABLE, 0);
  RS(D3DRS_ALPHATESTENABLE, 0);
  for (DWORD s = 0; s < 3; ++s) {
    TSS(s, D3DTSS_TEXCOORDINDEX, s);
    TSS(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    D()->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    D()->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  D()->SetTexture(0, nullptr);
  D()->SetTexture(1, nullptr);
  if (g_RenderVars.fog && !GameConfig.deffered) RS(D3DRS_FOGENABLE, 1);
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
}

}  // namespace

void RenderProjectedShadow(Model& m, int slot) {
  if (!RenderDevice || slot < 0 || slot > 2 || !ShadowTexture[0]) return;
  StepShadowJitter();
  const int32_t index = g_ModelLights.index[slot];
  if (index < 0 || size_t(index) >= MainMap.lights.size()) return;
  const LevelLight& l = *MainMap.lights[size_t(index)];
  if (!l.castFlag()) return;
  for (DWORD s = 0; s < 8; ++s) D()->SetTexture(s, nullptr);
  D3DXVECTOR3 caster = m.position;
  if (m.personBound) caster = D3DXVECTOR3(m.orientation._41, m.orientation._42, m.orientation._43);
  const bool directional = l.type() == LevelLight::Directional;
  if (!directional && caster.y - l.position().y > 50.0f) return;

  // The silhouette, in the caster's own frame.
  D3DXVECTOR3 E, eyeRel;
  float fov;
  SilhouetteEye(l, caster, directional, &E, &eyeRel, &fov);
  const bool blurred = DrawSilhouette(m, l, directional, eyeRel, fov);

  // Projection onto the receivers.
  D3DXVECTOR3 projEye, lightDir;
  D3DXMATRIX shadowMatrix, attenuationMatrix;
  ShadowProjection(l, directional, E, caster, CasterRotation(m), &projEye, &shadowMatrix, &attenuationMatrix,
                   &lightDir);
  D3DXVECTOR3 raised = caster;
  raised.y += 50.0f;
  BuildShadowLightView(projEye, raised, 0.78539819f, directional ? 1000.0f : 1500.0f);
  const D3DXVECTOR3 boxMin = caster - D3DXVECTOR3(250, 250, 250), boxMax = caster + D3DXVECTOR3(250, 250, 250);
  static ShadowReceiverList list;
  CollectShadowReceivers(MainMap, boxMin, boxMax, lightDir, ReceiverPlanes, list);
  if ((list.triangles.empty() && list.quads.empty()) || !MakeReceiverBuffers()) return;
  if (!FillReceiverBuffer(list)) return;
  DrawShadowReceivers(list, shadowMatrix, attenuationMatrix, blurred);
}
