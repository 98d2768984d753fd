/*
 * Projects textures onto level polygons, draws translucent light shafts and colours particles,
 * working from byte records that carry their own GPU buffers. AddProjector derives volume planes,
 * texture handle, shaft and level mesh from a record, so a later change of position or angles
 * needs SetProjectorCamera and BuildProjectorGeometry again. Both drawing passes walk the list,
 * advance the turn angles, build a texture matrix through ProjectorView, set shared device states
 * at the first projector that survives culling and undo them once at the end.
 * ApplyProjectorToEmitter uses the same planes and matrix but leaves its stage 1 states set.
 */
#include "Effects/Projectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Effects/Emitters.h"
#include "Effects/ParticleRender.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/MathUtils.h"
#include "Render/Camera.h"
#include "Render/DeviceBuffers.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"

// A projector's index is its position here. Growth of the vector may move the elements, so a
// reference held across AddProjector goes stale, while an index stays good until
// ReleaseProjectors.
std::vector<ProjectorVolume> Projectors;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int kProjectorVertexShader = 14;          // "vshader/projector1.vsh"
constexpr int kProjectedParticleVertexShader = 67;  // "vshader/particle_proj.vsh"

struct ShaftVertex {
  D3DXVECTOR3 position;
  D3DCOLOR colour;
};
// The shaft pass gives its stride as a plain 16, and its vertex format expects 12 bytes of
// position followed by 4 of colour.
static_assert(sizeof(ShaftVertex) == 16, "the shaft vertex is 16 bytes");

// These three angles are stored in degrees, unlike the base and turn rotations, which RotationZXY
// takes in radians.
D3DXMATRIX Direction(const ProjectorVolume& p) {
  D3DXMATRIX r;
  D3DXMatrixRotationYawPitchRoll(&r, p.f32(prj::Yaw) * kDegToRad, p.f32(prj::Pitch) * kDegToRad,
                                 p.f32(prj::Roll) * kDegToRad);
  return r;
}

// With row vectors the product applies Z first, then X, then Y, the same order as
// D3DXMatrixRotationYawPitchRoll.
D3DXMATRIX RotationZXY(const D3DXVECTOR3& a) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, a.z);
  D3DXMatrixRotationX(&x, a.x);
  D3DXMatrixRotationY(&y, a.y);
  return z * x * y;
}

// The speed is in radians per unit of FrameStep: 0.5 with a FrameStep of 0.02 adds 0.01. The sum
// lives in the record, so the level pass and the shaft pass share one angle.
void AdvanceRotation(ProjectorVolume& p) {
  p.setVec3(prj::Rotation, p.vec3(prj::Rotation) + p.vec3(prj::RotationSpeed) * FrameStep);
}

// The blend of a projector: false for a mode above 5 (the states stay).
void SetProjectorBlend(IDirect3DDevice9* d, uint8_t mode) {
  // Rows by mode: 0 mixes by alpha, 1 adds, 2 multiplies, 3 multiplies and doubles, 4 gives target
  // x (1 - source), 5 gives source x (1 - target). A source of 0.25 over a target of 0.8 becomes
  // 0.4 in mode 3 and 0.6 in mode 4.
  static constexpr DWORD kBlend[6][2] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}, {D3DBLEND_ONE, D3DBLEND_ONE},
                                         {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},        {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
                                         {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},     {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO}};
  if (mode > 5) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, kBlend[mode][0]);
  d->SetRenderState(D3DRS_DESTBLEND, kBlend[mode][1]);
  if (mode == 0) d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// Stage 0 projected from the camera-space position with clamping.
void SetProjectiveStage(IDirect3DDevice9* d, DWORD stage) {
  d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  // The texture matrix yields three coordinates and the first two are divided by the third: (2, 3,
  // 4) reads at (0.5, 0.75). Without the divide the picture would not widen with distance.
  d->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
  // Clamping keeps the picture from tiling; beyond its edges the border texels repeat, so the
  // texture's border decides what is seen there.
  d->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// Fixed-function texture generation supplies camera-space positions, so the inverse view first
// takes them back to world space. The result holds for the current camera and turn angle and has
// to be built after both are set.
D3DXMATRIX CameraTextureTransform(const ProjectorVolume& p) {
  D3DXMATRIX m;
  ProjectorTextureMatrix(p, &m);
  return g_Camera.invView * m;
}

// Puts back what the two passes have in common. The cull mode, the colour operation of stage 0 and
// the bound texture are not restored here.
void RestoreProjectionStates(IDirect3DDevice9* d) {
  d->SetVertexShader(nullptr);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

}  // namespace

// With a buffer of 1000 quads n would be 499: 500 slices in each of two sets, one quad per slice.
uint32_t MaxShaftSlices() { return uint32_t(kQuadIndexBufferQuads / 2 - 1); }

// The records hold raw buffer pointers and have no destructor that releases them, so clearing the
// list alone would leak the buffers.
void ReleaseProjectors() {
  for (ProjectorVolume& p : Projectors) {
    ReleaseCountedBuffer(p.meshVB);
    ReleaseCountedBuffer(p.meshIB);
    ReleaseCountedBuffer(p.shaftVB);
  }
  Projectors.clear();
}

void ProjectorView(const ProjectorVolume& p, D3DXVECTOR3* target, D3DXVECTOR3* up) {
  const D3DXMATRIX r = Direction(p);
  // With all three angles zero the projector looks straight down; the rotation tilts it from
  // there.
  const D3DXVECTOR3 down(0, -1, 0);
  D3DXVECTOR3 d;
  D3DXVec3TransformNormal(&d, &down, &r);
  const D3DXVECTOR3 pos = p.vec3(prj::Position);
  *target = pos + d * 100.0f;
  *up = D3DXVECTOR3(0, 1, 0);
  // A vertical view is parallel to the Y axis, which would leave the look-at matrix without a
  // sideways direction, so a Z axis serves as up instead.
  if (target->x == pos.x && target->z == pos.z) *up = pos.y > target->y ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 0, -1);
}

void SetProjectorCamera(int32_t index) {
  ProjectorVolume& p = Projectors[size_t(index)];
  D3DXVECTOR3 target, up;
  ProjectorView(p, &target, &up);
  const D3DXVECTOR3 pos = p.vec3(prj::Position);
  D3DXMATRIX view, inverse;
  D3DXMatrixLookAtLH(&view, &pos, &target, &up);
  D3DXMatrixInverse(&inverse, nullptr, &view);
  // Without its translation the inverse view only turns directions into world space; the position
  // is added to the far point separately.
  inverse._41 = inverse._42 = inverse._43 = 0;
  const float half = p.f32(prj::Fov) * kDegToRad / 2;
  const float scale = 1.0f / std::tan(half);  // P11 = P22 = cot(fov / 2)
  // The arctangent of cot(fov / 2) is 90 degrees minus half the angle. For a 60 degree field it is
  // 60 degrees, so s = 0.866 and c = 0.5, and the first side keeps points with x >= -0.577 z, the
  // edge of a 30 degree half-angle.
  const float a = std::atan(scale);
  const float s = std::sin(a), c = std::cos(a);
  const D3DXVECTOR3 normals[5] = {{0, 0, -1}, {s, 0, c}, {-s, 0, c}, {0, s, c}, {0, -s, c}};
  const D3DXVECTOR3 farLocal(0, 0, p.f32(prj::Range));
  D3DXVECTOR3 farPoint;
  D3DXVec3TransformCoord(&farPoint, &farLocal, &inverse);
  farPoint += pos;
  for (int k = 0; k < 5; ++k) {
    D3DXVECTOR3 n;
    D3DXVec3TransformNormal(&n, &normals[k], &inverse);
    // The four side planes meet at the projector itself; only plane 0 depends on Range. The result
    // is kept twice, in the planes array that particle culling reads and in the record.
    SetClipPlane(p.planes[k], n, k == 0 ? farPoint : pos);
    const size_t at = prj::Planes + size_t(k) * prj::PlaneStride;
    p.setVec3(at, n);
    p.setF32(at + 12, p.planes[k].d);
    p.setF32(at + 16, p.planes[k].negD);
  }
}

void BuildProjectorGeometry(int32_t index) {
  ProjectorVolume& p = Projectors[size_t(index)];
  ReleaseCountedBuffer(p.shaftVB);
  uint32_t n = p.u32(prj::ShaftSlices);
  // Zero slices must stop here, since the count is a divisor below. The old buffer is released by
  // now, so a projector whose shaft was switched off keeps none.
  if (!p.u8(prj::HasShaft) || n == 0) return;
  n = std::min(n, MaxShaftSlices());
  p.setU32(prj::ShaftSlices, n);
  std::vector<ShaftVertex> v;
  v.reserve(size_t(n + 1) * 8);
  const D3DXVECTOR3 pos = p.vec3(prj::Position);
  // Heights are world heights for an untilted shaft, while x and z are measured from its axis. A
  // position at height 300 with start 20 and length 200 gives 280 and 80.
  const float yNear = pos.y - p.f32(prj::ShaftStart), yFar = yNear - p.f32(prj::ShaftLength);
  const float w = p.f32(prj::ShaftNearWidth), f = p.f32(prj::ShaftFarWidth);
  const D3DCOLOR nearC = p.u32(prj::ShaftNearColour), farC = p.u32(prj::ShaftFarColour);
  for (int set = 0; set < 2; ++set)
    for (uint32_t m = 0; m <= n; ++m) {
      // Slices spread evenly from edge to edge: with n = 4 and a width of 100 they stand at -50,
      // -25, 0, 25 and 50. Set 0 steps along x, set 1 along z, so the two sets cross.
      const float t = float(m) / float(n);
      const float an = t * w - w / 2, af = t * f - f / 2;
      if (set == 0) {
        v.push_back({{an, yNear, -w / 2}, nearC});
        v.push_back({{af, yFar, -f / 2}, farC});
        v.push_back({{an, yNear, w / 2}, nearC});
        v.push_back({{af, yFar, f / 2}, farC});
      } else {
        v.push_back({{-w / 2, yNear, an}, nearC});
        v.push_back({{-f / 2, yFar, af}, farC});
        v.push_back({{w / 2, yNear, an}, nearC});
        v.push_back({{f / 2, yFar, af}, farC});
      }
    }
  D3DXMATRIX down, up, place;
  D3DXMatrixTranslation(&down, 0, -pos.y, 0);
  D3DXMatrixTranslation(&up, 0, pos.y, 0);
  D3DXMatrixTranslation(&place, pos.x, 0, pos.z);
  // The tilt must pivot on the projector, so its height is moved to zero, the rotation applied and
  // the height restored before x and z are added.
  const D3DXMATRIX world = down * Direction(p) * up * place;
  for (int k = 0; k < 16; ++k) p.setF32(prj::ShaftWorld + size_t(k) * 4, (&world._11)[k]);
  // The box starts inside out so that the first vertex replaces both corners.
  D3DXVECTOR3 lo(1e7f, 1e7f, 1e7f), hi(-1e7f, -1e7f, -1e7f);
  for (const ShaftVertex& sv : v) {
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &sv.position, &world);
    D3DXVec3Minimize(&lo, &lo, &q);
    D3DXVec3Maximize(&hi, &hi, &q);
  }
  p.setVec3(prj::ShaftBoxMin, lo);
  p.setVec3(prj::ShaftBoxMax, hi);
  // Four vertices and two triangles per slice, over 2 (n + 1) slices: n = 4 gives 40 vertices and
  // 20 triangles.
  p.setU32(prj::ShaftVertexCount, 8 * (n + 1));
  p.setU32(prj::ShaftTriangleCount, 4 * (n + 1));
  p.shaftVB = CreateFilledVertexBuffer(RenderDevice, v.data(), v.size() * sizeof(ShaftVertex));
}

// The two rotations stand between view and projection, so the picture turns about the projector's
// position while the volume planes, built from ProjectorView alone, stay still. Range plays no
// part here.
void ProjectorTextureMatrix(const ProjectorVolume& p, D3DXMATRIX* out) {
  D3DXVECTOR3 target, up;
  ProjectorView(p, &target, &up);
  const D3DXVECTOR3 pos = p.vec3(prj::Position);
  D3DXMATRIX view, projection;
  MatrixLookAtRoll(&view, &pos, &target, &up);
  MatrixPerspectiveFovJitter(&projection, p.f32(prj::Fov) * kDegToRad, 1.0f, 1.0f, 500.0f, 0, 0,
                             float(p.u32(prj::TextureWidth)), float(p.u32(prj::TextureHeight)));
  D3DXMATRIX bias;
  std::memcpy(&bias._11, g_TextureBiasMatrix, sizeof g_TextureBiasMatrix);
  *out = view * RotationZXY(p.vec3(prj::BaseRotation)) * RotationZXY(p.vec3(prj::Rotation)) * projection * bias;
}

int32_t AddProjector(const uint8_t* record, size_t size, const std::vector<float>& vertices,
                     const std::vector<uint16_t>& indices) {
  Projectors.emplace_back();
  const int32_t index = int32_t(Projectors.size()) - 1;
  ProjectorVolume& p = Projectors.back();
  std::memcpy(p.bytes.data(), record, std::min(size, PROJECTOR_RECORD_SIZE));
  // A name that fills all 128 bytes has no terminator of its own, and the name is read as a C
  // string below.
  p.bytes[prj::TextureName + prj::TextureNameSize - 1] = 0;
  p.setVec3(prj::Rotation, D3DXVECTOR3(0, 0, 0));
  SetProjectorCamera(index);
  const char* name = reinterpret_cast<const char*>(p.bytes.data() + prj::TextureName);
  const int32_t handle = name[0] ? CreateMdlTexture(name, 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 0) : -1;
  p.setI32(prj::TextureHandle, handle);
  IDirect3DTexture9* texture = handle >= 0 && handle < TEXTURE_SLOTS ? TextureSlots[handle].texture : nullptr;
  if (texture) {
    p.setU32(prj::TextureWidth, texture->levelWidth(0));
    p.setU32(prj::TextureHeight, texture->levelHeight(0));
  } else {
    // Clearing both flags keeps the projector out of every pass, yet it stays in the list, so the
    // returned index remains valid.
    p.setU8(prj::Enabled, 0);
    p.setU8(prj::Active, 0);
  }
  BuildProjectorGeometry(index);
  // The counts come from the data actually passed in and replace those stored in the record.
  p.setU32(prj::VertexCount, uint32_t(vertices.size() / 3));
  p.setU32(prj::IndexCount, uint32_t(indices.size()));
  if (!vertices.empty()) p.meshVB = CreateFilledVertexBuffer(RenderDevice, vertices.data(), vertices.size() * 4);
  if (!indices.empty() && RenderDevice) {
    p.meshIB = CreateCountedIndexBuffer(RenderDevice, UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                        D3DPOOL_MANAGED);
    void* data = nullptr;
    if (p.meshIB && SUCCEEDED(p.meshIB->Lock(0, 0, &data, 0)) && data) {
      std::memcpy(data, indices.data(), indices.size() * 2);
      p.meshIB->Unlock();
    }
  }
  return index;
}

void RenderProjectorsOnLevel() {
  if (GameConfig.shadows == 0 || Projectors.empty() || !RenderDevice) return;
  IDirect3DDevice9* d = RenderDevice;
  bool first = true;
  for (ProjectorVolume& p : Projectors) {
    // This stands before the enabled test, so a projector that is switched off still keeps
    // turning.
    if (g_Camera.viewFlag) AdvanceRotation(p);
    if (!p.enabled() || p.u8(prj::NoLevelProjection)) continue;
    if (IsBoxCulledEx(p.vec3(prj::MeshBoxMin), p.vec3(prj::MeshBoxMax))) continue;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    SetTextureSlot(0, p.i32(prj::TextureHandle));
    D3DXMATRIX m;
    ProjectorTextureMatrix(p, &m);
    if (first) {
      d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
      // Polygons lying at the depth already stored must pass, which a strict less-than would
      // refuse.
      d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      SetProjectiveStage(d, 0);
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      first = false;
    }
    // The fixed-function path needs the camera's inverse view in front; the vertex shader below
    // gets the plain world-space matrix m.
    const D3DXMATRIX transform = g_Camera.invView * m;
    d->SetTransform(D3DTS_TEXTURE0, &transform);
    IDirect3DVertexShader9* shader = g_RenderVars.vshaders ? VertexShaderTable[kProjectorVertexShader] : nullptr;
    if (shader) {
      D3DXMATRIX t;
      // Transposed, each constant register holds one column of the row-vector matrix, so one dot
      // product yields one coordinate.
      D3DXMatrixTranspose(&t, &m);
      d->SetVertexShaderConstantF(10, &t._11, 4);
      SetWorldViewProjConstants();  // c0..c3, with the identity world set above
      d->SetVertexDeclaration(VertexDeclTable[2]);
    } else {
      d->SetFVF(D3DFVF_XYZ);
    }
    d->SetVertexShader(shader);
    d->SetStreamSource(0, p.meshVB, 0, 12);
    d->SetIndices(p.meshIB);
    SetProjectorBlend(d, p.u8(prj::BlendMode));
    const uint32_t vertices = p.u32(prj::VertexCount), indices = p.u32(prj::IndexCount);
    if (vertices && indices && p.meshVB && p.meshIB)
      d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, indices / 3);
  }
  // When no projector was drawn the shared states were never changed, so nothing is undone.
  if (!first) RestoreProjectionStates(d);
}

void RenderProjectorShafts() {
  if (Projectors.empty() || !RenderDevice) return;
  IDirect3DDevice9* d = RenderDevice;
  bool first = true;
  for (ProjectorVolume& p : Projectors) {
    if (!p.enabled() || !p.u8(prj::HasShaft) || p.u32(prj::ShaftSlices) == 0 || !p.shaftVB) continue;
    if (!g_Frustum.BoxInside(p.vec3(prj::ShaftBoxMax), p.vec3(prj::ShaftBoxMin))) continue;
    // The turn comes before the texture matrix, which reads the new angle.
    AdvanceRotation(p);
    SetTextureSlot(0, p.i32(prj::TextureHandle));
    const D3DXMATRIX transform = CameraTextureTransform(p);
    d->SetTransform(D3DTS_TEXTURE0, &transform);
    if (first) {
      d->SetTransform(D3DTS_VIEW, &g_Camera.view);
      d->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
      SetProjectiveStage(d, 0);
      for (DWORD s = 1; s <= 5; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
      d->SetVertexShader(nullptr);
      d->SetPixelShader(nullptr);
      // The slices are single sheets seen from either side.
      d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
      d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
      d->SetIndices(QuadIndexBuffer[0]);
      d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
      SetStageTextureTimesDiffuse(d);
      for (DWORD s = 1; s <= 4; ++s) d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
      first = false;
    }
    // The slices turn about the shaft's axis to face the camera.
    D3DXVECTOR3 h = p.vec3(prj::Position) - g_Camera.eye;
    h.y = 0;
    // The added 45 degrees puts the horizontal line of sight on the diagonal between the two sets,
    // so with an untilted shaft neither is seen edge-on. For h = (0, 0, 10) the arctangent is 90
    // degrees and the yaw -45.
    const float yaw = -std::atan2(h.z, h.x) + 0.7853982f;  // the person code's yaw of h
    D3DXMATRIX facing, world;
    D3DXMatrixRotationY(&facing, yaw);
    std::memcpy(&world._11, p.bytes.data() + prj::ShaftWorld, 64);
    SetProjectorBlend(d, p.u8(prj::BlendMode));
    // The facing turn goes first, while the shaft's axis is still the local Y axis; after the tilt
    // it would swing the whole shaft around.
    const D3DXMATRIX placed = facing * world;
    d->SetTransform(D3DTS_WORLD, &placed);
    d->SetStreamSource(0, p.shaftVB, 0, 16);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, p.u32(prj::ShaftVertexCount), 0,
                            p.u32(prj::ShaftTriangleCount));
  }
  if (first) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  RestoreProjectionStates(d);
}

// The first match in list order wins and later projectors are ignored. Stage 1 keeps its texture,
// projection and colour operation after the return.
void ApplyProjectorToEmitter(int32_t emitter, bool shaded) {
  const EmitterInstance* e = GetEmitter(emitter);
  if (!e || !RenderDevice) return;
  const D3DXVECTOR3 lo = e->vec3(emt::FileBoxMin), hi = e->vec3(emt::FileBoxMax);
  for (const ProjectorVolume& p : Projectors) {
    if (!p.enabled() || !p.u8(prj::OnParticles)) continue;
    if (IsBoxCulledByPlaneList(lo, hi, p.planes, 5)) continue;
    IDirect3DDevice9* d = RenderDevice;
    if (p.i32(prj::TextureHandle) >= 0) SetTextureSlot(1, p.i32(prj::TextureHandle));
    SetProjectiveStage(d, 1);
    // This is the result for a mode above 5: the projector's texture replaces the particle colour.
    // Modes 0 to 5 override it below.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    if (shaded && VertexShaderTable[kProjectedParticleVertexShader]) {
      // The shader projects the world position itself: the texture matrix
      // without the camera's inverse view.
      D3DXMATRIX m, t;
      ProjectorTextureMatrix(p, &m);
      D3DXMatrixTranspose(&t, &m);
      d->SetVertexShaderConstantF(21, &t._11, 4);
      d->SetVertexShader(VertexShaderTable[kProjectedParticleVertexShader]);
    } else {
      const D3DXMATRIX transform = CameraTextureTransform(p);
      d->SetTransform(D3DTS_TEXTURE1, &transform);
    }
    // Texture-stage counterparts of the blend modes in SetProjectorBlend, combining the
    // projector's texture with the colour from stage 0 before the particle is blended into the
    // target.
    static constexpr DWORD kOps[6] = {D3DTOP_BLENDTEXTUREALPHA, D3DTOP_ADD,      D3DTOP_MODULATE,
                                      D3DTOP_MODULATE2X,        D3DTOP_SUBTRACT, D3DTOP_SUBTRACT};
    const uint8_t mode = p.u8(prj::BlendMode);
    if (mode < 6) {
      d->SetTextureStageState(1, D3DTSS_COLOROP, kOps[mode]);
      d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
      if (mode == 0) d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    return;
  }
}
