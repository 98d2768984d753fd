/*
 * Builds the level's water surfaces, draws them and tests traces against them. LoadWater turns
 * each water zone in use into one record with world-space corners, textures and buffers, either as
 * a grid or as a flat quad, and the other functions work on that shared list. RenderWaterInScene
 * blends the surfaces into the main view and moves their animation on, while RenderWater draws the
 * quads again for the effect layer with a frame counter of its own. DrawWaterInSceneOnly takes the
 * same path as the scene pass but moves nothing on. UpdateWaterEnvMaps makes the environment maps
 * that a deferred load put off.
 */
#include "EffectsWorld/Water.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Render/Camera.h"
#include "Render/EnvCubeMap.h"
#include "Render/FrameTiming.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/RenderLink.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelSettings.h"
#include "load3d/PropertyZone.h"
#include "load3d/TangentFrames.h"

std::vector<WaterSurface> WaterSurfaces;
// One texture shared by every grid surface, bound when the wave effect draws them.
int32_t WavesTexture = -1;

namespace {

constexpr const char* WAVES_TEXTURE = "textures/WATER/new/waves.dds";
constexpr const char* EBM_TEXTURE = "textures/water/waterebm000.dds";
constexpr DWORD GRID_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Covers just the front of the quad vertex, up to its first texture coordinates. The larger stride
// given at draw time steps over the rest.
constexpr DWORD QUAD_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// The quad's first texture coordinates repeat every 800 units.
constexpr float QUAD_TEXTURE_SPAN = 800.0f;
// The grid pass's alpha once a grid surface has been drawn.
constexpr uint8_t GRID_ALPHA = 240;
// The effect layer's texture factor: every byte 16.
constexpr DWORD EFFECT_LAYER_FACTOR = 0x10101010u;

bool Shaders20() { return PixelShaderVersion() >= 20; }
// Keeps the water out of cube map captures and other views. It also means the animation is not
// stepped again for those views.
bool MainView() { return g_Camera.viewFlag == 1 && !CubeMapRendering; }

int32_t LoadTexture(const char* name, uint8_t kind, D3DFORMAT format) {
  return CreateMdlTexture(name, kind, 0, 0, format, 1, 0, 0, 0);
}

// An invalid slot or a texture without frames counts as one frame, so callers can use the result
// as a loop length.
int32_t FrameCount(int32_t slot) {
  return slot >= 0 && slot < TEXTURE_SLOTS ? std::max(TextureSlots[slot].frameCount, 1) : 1;
}

bool Visible(const WaterSurface& w) { return g_Frustum.BoxInside(w.boxMax, w.boxMin) != 0; }

// Reads a position at the start of each vertex and moves on by `stride`, so it serves both vertex
// types as long as the position stays their first member. It needs at least one vertex, or the box
// stays inside out.
void Bounds(WaterSurface& w, const D3DXVECTOR3* points, size_t stride, size_t count) {
  w.boxMin = D3DXVECTOR3(1e30f, 1e30f, 1e30f);
  w.boxMax = D3DXVECTOR3(-1e30f, -1e30f, -1e30f);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(points);
  for (size_t i = 0; i < count; ++i, p += stride) {
    const D3DXVECTOR3& v = *reinterpret_cast<const D3DXVECTOR3*>(p);
    w.boxMin = D3DXVECTOR3(std::min(w.boxMin.x, v.x), std::min(w.boxMin.y, v.y), std::min(w.boxMin.z, v.z));
    w.boxMax = D3DXVECTOR3(std::max(w.boxMax.x, v.x), std::max(w.boxMax.y, v.y), std::max(w.boxMax.z, v.z));
  }
  w.boxCentre = (w.boxMin + w.boxMax) * 0.5f;
  w.boxHalfExtent = (w.boxMax - w.boxMin) * 0.5f;
}

template <class T>
IDirect3DVertexBuffer9* MakeVertexBuffer(const std::vector<T>& v, DWORD fvf) {
  IDirect3DVertexBuffer9* vb = nullptr;
  if (!RenderDevice || FAILED(RenderDevice->CreateVertexBuffer(UINT(v.size() * sizeof(T)), D3DUSAGE_WRITEONLY, fvf,
                                                               D3DPOOL_MANAGED, &vb, nullptr)))
    return nullptr;
  // Counts the buffer as live; ReleaseWater takes it off again, so the two must stay paired.
  ++LiveVertexBuffers;
  void* p = nullptr;
  if (SUCCEEDED(vb->Lock(0, 0, &p, 0)) && p) {
    std::memcpy(p, v.data(), v.size() * sizeof(T));
    vb->Unlock();
  }
  return vb;
}

IDirect3DIndexBuffer9* MakeIndexBuffer(const std::vector<uint16_t>& idx) {
  IDirect3DIndexBuffer9* ib = nullptr;
  if (!RenderDevice || FAILED(RenderDevice->CreateIndexBuffer(UINT(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                              D3DPOOL_DEFAULT, &ib, nullptr)))
    return nullptr;
  ++LiveIndexBuffers;
  void* p = nullptr;
  if (SUCCEEDED(ib->Lock(0, 0, &p, 0)) && p) {
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
  }
  return ib;
}

void BuildGridSurface(WaterSurface& w, const PropertyZone& z, const D3DXMATRIX& R) {
  std::vector<WaterGridVertex> v;
  std::vector<uint16_t> idx;
  const uint32_t raw = z.waterValues[0];
  // The zone's first water value is the number of cells along each side.
  const uint32_t m = WaterGridDivisions(raw);
  if (raw > WATER_GRID_LIMIT)
    LOG_MSG(1, "Water zone " + std::to_string(z.index) + ": grid " + std::to_string(raw) + " cut to " +
                   std::to_string(WATER_GRID_LIMIT));
  BuildWaterGrid(m, z.halfSize.x, z.halfSize.y, z.halfSize.z, &v, &idx);
  for (WaterGridVertex& g : v) {
    D3DXVECTOR3 p, n;
    // The grid is built around the origin, so it is turned first and then moved to the zone. The
    // other order would swing it around the world's origin.
    D3DXVec3TransformCoord(&p, &g.position, &R);
    D3DXVec3TransformNormal(&n, &g.normal, &R);
    g.position = p + z.position;
    g.normal = n;
  }
  w.vertexCount = int32_t(v.size());
  w.triangleCount = int32_t(idx.size() / 3);
  // The box is taken from the turned vertices, so it is in world space, as the frustum and trace
  // tests need it.
  Bounds(w, &v[0].position, sizeof(WaterGridVertex), v.size());
  w.vertexBuffer = MakeVertexBuffer(v, GRID_FVF);
  w.indexBuffer = MakeIndexBuffer(idx);
}

void BuildQuadSurface(WaterSurface& w) {
  std::vector<WaterQuadVertex> v(4);
  float xMin = 1e30f, zMin = 1e30f;
  for (const D3DXVECTOR3& c : w.corners) xMin = std::min(xMin, c.x), zMin = std::min(zMin, c.z);
  // The second coordinates run over the whole quad once and follow the corner order LoadWater
  // uses: +x+z, +x-z, -x-z, -x+z.
  static const float kSecond[4][2] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
  for (size_t i = 0; i < 4; ++i) {
    WaterQuadVertex& q = v[i];
    q = WaterQuadVertex{};
    q.position = w.corners[i];
    q.normal = D3DXVECTOR3(0, 1, 0);
    q.colour = 0xFFFFFFFFu;
    // Measured from the lowest corner, so the coordinates start at 0: a corner 400 units along
    // gets 0.5, and one at 1600 gets 2.
    q.u0 = (q.position.x - xMin) / QUAD_TEXTURE_SPAN;
    q.v0 = (q.position.z - zMin) / QUAD_TEXTURE_SPAN;
    q.u1 = kSecond[i][0];
    q.v1 = kSecond[i][1];
  }
  const float uvA[2] = {v[0].u1, v[0].v1}, uvB[2] = {v[1].u1, v[1].v1}, uvC[2] = {v[2].u1, v[2].v1};
  // The quad is flat, so the tangents of its first triangle serve all four vertices.
  for (WaterQuadVertex& q : v)
    ComputeTriangleTangents(v[0].position, v[1].position, v[2].position, uvA, uvB, uvC, q.normal, &q.tangent,
                            &q.binormal);
  w.vertexCount = 4;
  w.triangleCount = 2;
  Bounds(w, &v[0].position, sizeof(WaterQuadVertex), v.size());
  w.vertexBuffer = MakeVertexBuffer(v, QUAD_FVF);
  w.indexBuffer = MakeIndexBuffer(std::vector<uint16_t>(w.triangles.begin(), w.triangles.end()));
}

// The frames of an animated texture lie in consecutive slots from `first`, so first 40 with frame
// 3 binds slot 43. A missing texture passes -1.
void BindFrame(DWORD stage, int32_t first, const WaterFrame& f) {
  SetTextureSlot(stage, first >= 0 ? first + f.frame : -1);
}

void DrawSurface(IDirect3DDevice9* d, const WaterSurface& w, bool grid) {
  // Creating a buffer can fail at load; such a surface is left out here.
  if (!w.vertexBuffer || !w.indexBuffer) return;
  d->SetFVF(grid ? GRID_FVF : QUAD_FVF);
  d->SetStreamSource(0, w.vertexBuffer, 0, grid ? sizeof(WaterGridVertex) : sizeof(WaterQuadVertex));
  d->SetIndices(w.indexBuffer);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(w.vertexCount), 0, UINT(w.triangleCount));
}

// The pass alpha: the surface's own with its override on, else the frame's tint's.
uint32_t PassAlpha(const WaterSurface& w) { return w.alphaOverride ? w.alpha : 255u; }

// The texture factor of a fixed-function pass: the zone colour (bytes blue,
// green, red) with the pass alpha, or no alpha for blend mode 0.
DWORD SurfaceFactor(const WaterSurface& w) {
  const uint32_t a = PassAlpha(w);
  // The zone colour is stored blue first, so index 2 is red. Blend mode 0 ignores the surface's
  // alpha and passes 255.
  return D3DCOLOR_ARGB(w.blendMode == 0 ? 255 : a, w.colour[2], w.colour[1], w.colour[0]);
}

void SetBlend(IDirect3DDevice9* d, uint8_t mode) {
  // Mode 3 draws without blending. It still sets the default factors below, which have no effect
  // while blending is off.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, mode == 3 ? 0 : 1);
  switch (mode) {
    case 0:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    case 2:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    // Mode 1 comes here: ordinary blending by source alpha.
    default:
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
  }
}

// Stage 0 gives texture times factor as colour and takes its alpha from the factor alone, so the
// texture's own alpha plays no part. Stage 1 is switched off to end the chain there.
void ModulateStage0(IDirect3DDevice9* d, DWORD factor) {
  d->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// The 68-byte quad vertex as the water effects read it: the level
// coordinates and the quad's own 0..1 coordinates.
constexpr DWORD QUAD_EFFECT_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;
// Handles of the wave set ("pshaders/water.psh") and the surface set
// ("pshaders/effects.psh"), in the order the shader tables look them up.
enum {
  wWorld,
  wFrom,
  wWorldViewProj,
  wAlpha,
  wBumpScale,
  wTextureScale,
  wBumpSpeed,
  wTime,
  wWaveFreq,
  wWaveAmp,
  wFresnelPower,
  wFresnelBias,
  wHdrMultiplier,
  wDeepColor,
  wShallowColor,
  wReflectionColor,
  wReflectionAmount,
  wWaterAmount
};
// These are positions in the parameter table too, so a new name inserted in the middle shifts
// every handle after it.
enum { sWorldViewProj, sWorldView, sEyeVector, sWaterValues, sScrollUV };
// Technique indices of the surface set, used to look up and to begin a technique.
enum { tWater, tWaterEBM };

// Reads the matrices back from the device, so the view's camera must already be set there when a
// water effect starts.
D3DXMATRIX ViewProjection(IDirect3DDevice9* d) {
  D3DXMATRIX view, proj, vp;
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &proj);
  D3DXMatrixMultiply(&vp, &view, &proj);
  return vp;  // the world transform is the identity
}

void Vector(ID3DXEffect* e, D3DXHANDLE h, float x, float y, float z, float w) {
  // An effect file may lack a parameter; its handle is then null and the value is skipped.
  if (!h) return;
  const D3DXVECTOR4 v(x, y, z, w);
  e->SetVector(h, &v);
}

void Float(ID3DXEffect* e, D3DXHANDLE h, float f) {
  if (h) e->SetFloat(h, f);
}

// The wave effect when its file and technique are loaded.
ID3DXEffect* WaveEffect() {
  ID3DXEffect* e = WaterEffectSet.effect[0];
  return e && WaterEffectSet.technique[0][0] ? e : nullptr;
}

// The surface effect with the given technique loaded, else null.
ID3DXEffect* SurfaceEffect(int technique) {
  ID3DXEffect* e = SurfaceEffectSet.effect[0];
  return e && SurfaceEffectSet.technique[0][technique] ? e : nullptr;
}

void BeginEffect(ID3DXEffect* e, D3DXHANDLE technique) {
  e->SetTechnique(technique);
  e->CommitChanges();
  UINT passes = 0;
  // With flags of 0 the effect saves the device state it changes, and its End call puts that state
  // back. The fixed-function settings of the pass thus survive a surface drawn with an effect.
  if (SUCCEEDED(e->Begin(&passes, 0))) e->BeginPass(0);
}

// Sets the wave effect up for one grid surface and begins its pass.
void SetWaterEffectMatrices(ID3DXEffect* e, IDirect3DDevice9* d, const WaterSurface& w) {
  D3DXHANDLE* h = WaterEffectSet.parameter[0];
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  const D3DXMATRIX wvp = ViewProjection(d);
  if (h[wWorld]) e->SetMatrix(h[wWorld], &identity);
  if (h[wWorldViewProj]) e->SetMatrix(h[wWorldViewProj], &wvp);
  Vector(e, h[wFrom], g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z, 1);
  // The pass alpha goes from a byte to 0..1: the grid's 240 becomes about 0.94. The fourth
  // component carries it just for blend mode 0.
  const float a = float(PassAlpha(w)) / 255;
  Vector(e, h[wAlpha], a, a, a, w.blendMode == 0 ? a : 0);
  Float(e, h[wBumpScale], 0.2f);
  Vector(e, h[wTextureScale], 2, 2, 0, 0);
  Vector(e, h[wBumpSpeed], -0.025f, 0, 0, 0);
  Float(e, h[wTime], g_FrameTiming.gameTime);  // the effect clock
  Float(e, h[wWaveFreq], 0.108f);
  Float(e, h[wWaveAmp], 1.0f);
  Float(e, h[wFresnelPower], 4.0f);
  Float(e, h[wFresnelBias], 0.3f);
  Float(e, h[wHdrMultiplier], 10.0f);
  Vector(e, h[wDeepColor], 0, 0, 0, 0);
  // Red, green and blue are taken from the blue-first zone colour and scaled to 0..1.
  Vector(e, h[wShallowColor], w.colour[2] / 255.0f, w.colour[1] / 255.0f, w.colour[0] / 255.0f, 1 / 255.0f);
  for (int k : {wReflectionColor, wReflectionAmount, wWaterAmount}) Vector(e, h[k], 1, 1, 1, 1);
  BeginEffect(e, WaterEffectSet.technique[0][0]);
}

void EndWaterEffect(ID3DXEffect* e) {
  e->EndPass();
  e->End();
}

// Sets a surface technique up ("Water" or "WaterEBM") with the view and the
// given water values and scroll, and begins its pass.
void SetSurfaceEffect(ID3DXEffect* e, IDirect3DDevice9* d, int technique, float value0, float value1,
                      const float scroll[2]) {
  D3DXHANDLE* h = SurfaceEffectSet.parameter[0];
  const D3DXMATRIX wvp = ViewProjection(d);
  if (h[sWorldViewProj]) e->SetMatrix(h[sWorldViewProj], &wvp);
  Vector(e, h[sEyeVector], g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z, 1);
  Vector(e, h[sWaterValues], value0, value1, 0, 0);
  Vector(e, h[sScrollUV], scroll[0], scroll[1], 0, 0);
  BeginEffect(e, SurfaceEffectSet.technique[0][technique]);
}

// A cube-table entry on a stage; -1 leaves the stage empty.
void SetCubeSlot(DWORD stage, int32_t index) {
  IDirect3DBaseTexture9* t = nullptr;
  // An index outside the cube table is treated like -1.
  if (index >= 0 && index < CUBE_TEXTURES) t = CubeTextureTable[index].texture;
  RenderDevice->SetTexture(stage, t);
}

// A textured surface through a surface technique: stages 0 and 1 the frames k
// and k + 1 of `frames`, stage 2 the own texture, stage 3 the environment map.
void DrawTexturedSurface(ID3DXEffect* e, IDirect3DDevice9* d, const WaterSurface& w, int technique, int32_t frames,
                         const WaterFrame& f, float value0, float value1) {
  BindFrame(0, frames, f);
  // The next frame sits beside the current one, so the technique has both at hand together with
  // the fade value.
  SetTextureSlot(1, frames >= 0 ? frames + f.next : -1);
  SetTextureSlot(2, w.ownTexture);
  SetCubeSlot(3, w.envMap);
  SetSurfaceEffect(e, d, technique, value0, value1, w.scroll);
  if (w.vertexBuffer && w.indexBuffer) {
    // This format has two texture coordinate sets, where the fixed-function quad format has one.
    d->SetFVF(QUAD_EFFECT_FVF);
    d->SetStreamSource(0, w.vertexBuffer, 0, sizeof(WaterQuadVertex));
    d->SetIndices(w.indexBuffer);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(w.vertexCount), 0, UINT(w.triangleCount));
  }
  EndWaterEffect(e);
  // Unbinds the extra stages so that later draws do not keep this surface's textures there. Stage
  // 0 is set again by each draw that needs it.
  for (DWORD s = 1; s < 4; ++s) d->SetTexture(s, nullptr);
}

}  // namespace

// At least one cell keeps the divisions in BuildWaterGrid from dividing by 0, and the upper limit
// bounds the size of the buffers.
uint32_t WaterGridDivisions(uint32_t value) { return value == 0 ? 1 : std::min(value, WATER_GRID_LIMIT); }

// Gives each cell four vertices of its own, starting at the +x+z corner and going down on both
// axes. For M = 2 and sx = 100 a cell is 100 wide, the columns start at x = 100 and x = 0, and the
// result has 16 vertices and 24 indices. The indices are 16 bits wide, so 4 x M x M must not pass
// 65536, which allows M up to 128.
void BuildWaterGrid(uint32_t M, float sx, float sy, float sz, std::vector<WaterGridVertex>* vertices,
                    std::vector<uint16_t>* indices) {
  vertices->assign(size_t(4) * M * M, WaterGridVertex{});
  indices->assign(size_t(6) * M * M, 0);
  const float cx = 2 * sx / float(M), cz = 2 * sz / float(M), t = 1.0f / float(M);
  for (uint32_t a = 0; a < M; ++a)
    for (uint32_t b = 0; b < M; ++b) {
      const float x = sx - float(a) * cx, z = sz - float(b) * cz, u = 1 - float(a) * t, v = 1 - float(b) * t;
      // The first vertex of the cell; the six indices of its two triangles are relative to it.
      const uint32_t n = 4 * (a * M + b);
      const float cell[4][4] = {
          {x, z, u, v}, {x, z - cz, u, v - t}, {x - cx, z - cz, u - t, v - t}, {x - cx, z, u - t, v}};
      for (uint32_t k = 0; k < 4; ++k) {
        WaterGridVertex& g = (*vertices)[n + k];
        g.position = D3DXVECTOR3(cell[k][0], sy, cell[k][1]);
        g.normal = D3DXVECTOR3(0, 1, 0);
        g.u = cell[k][2];
        g.v = cell[k][3];
      }
      const uint16_t tri[6] = {uint16_t(n + 2), uint16_t(n + 1), uint16_t(n),
                               uint16_t(n + 2), uint16_t(n),     uint16_t(n + 3)};
      std::copy(tri, tri + 6, indices->begin() + std::ptrdiff_t(6 * (a * M + b)));
    }
}

WaterFrame AdvanceWaterFrame(float* frame, float speed, int32_t frames) {
  WaterFrame f;
  // A still texture keeps the default frame, and the caller's counter is not touched.
  if (frames < 2) return f;
  // Steps that add up to a whole frame reach it despite their rounding (five
  // steps of 0.2 make frame 1, not 0.99999).
  constexpr float kWhole = 1e-4f;
  *frame += FrameStep * speed;
  // Wrapping sets the counter to 0 and drops what ran over the end.
  if (int32_t(*frame + kWhole) >= frames) *frame = 0;
  f.frame = int32_t(*frame + kWhole);
  // The last frame is followed by frame 0, so the loop has no jump between its end and its start.
  f.next = f.frame + 1 == frames ? 0 : f.frame + 1;
  // How much of the current frame is left: a counter of 2.25 gives frame 2, next 3 and fade 0.75.
  // The cap is for a counter just short of a whole frame, where 0.99999 counts as frame 1 and the
  // difference would come out slightly above 1.
  f.fade = std::min(1.0f, float(f.frame + 1) - *frame);
  return f;
}

// Can be called twice in a row, as happens when the level's effects are released and LoadWater
// then releases again: the second call finds an empty list.
void ReleaseWater() {
  for (WaterSurface& w : WaterSurfaces) {
    if (w.vertexBuffer) {
      w.vertexBuffer->Release();
      --LiveVertexBuffers;
    }
    if (w.indexBuffer) {
      w.indexBuffer->Release();
      --LiveIndexBuffers;
    }
  }
  WaterSurfaces.clear();
}

void LoadWater() {
  ReleaseWater();
  WavesTexture = LoadTexture(WAVES_TEXTURE, 0, D3DFMT_UNKNOWN);
  const bool deferred = GameConfig.deffered != 0;
  for (size_t i = 0; i < PropertyZones.size(); ++i) {
    PropertyZone& z = PropertyZones[i];
    if (z.free || z.kind != ZoneWater) continue;
    // The index is taken before the new record is added, so it is the one that record gets.
    z.waterSurface = int32_t(WaterSurfaces.size());
    WaterSurfaces.emplace_back();
    // This reference holds for the rest of the pass because nothing else is added to the list
    // until the next zone.
    WaterSurface& w = WaterSurfaces.back();
    w.inUse = 1;
    w.zone = int32_t(i);
    w.colour = z.waterColour;
    w.alphaOverride = z.waterAlphaOverride;
    w.alpha = z.waterAlpha;
    // Keeps the lowest two bits so the mode lies in 0..3: a stored 6 becomes 2.
    w.blendMode = uint8_t(z.waterBlendMode & 3);
    w.waterValues = z.waterValues;
    w.grid = z.waterGrid;
    if (z.hasOwnWaterTexture && z.ownWaterTexture[0]) {
      w.ownTexture = LoadTexture(z.ownWaterTexture.data(), 0, D3DFMT_DXT1);
      // A texture that fails to load leaves the surface without one of its own, and it is then
      // drawn with the level's water texture.
      w.hasOwnTexture = w.ownTexture != -1;
    }
    // In the deferred mode the environment map is not made here. The flag leaves it to
    // UpdateWaterEnvMaps, and envMap stays -1 until then.
    w.refreshEnvMap = deferred ? 1 : 0;
    w.zonePosition = z.position;
    w.surfaceCentre = z.position + D3DXVECTOR3(0, z.halfSize.y, 0);
    w.waterTexture = LoadTexture(g_Level.waterTexturePath, g_Level.waterTextureFlag ? 1 : 0, D3DFMT_UNKNOWN);
    w.waterSpeed = g_Level.waterTexAnimSpeed;
    w.envMap = deferred || !RenderDevice ? -1 : CreateEnvCubeMap(z.position + z.envMapOffset);
    if (!Shaders20()) {
      w.secondTexture = LoadTexture(EBM_TEXTURE, 0, D3DFMT_UNKNOWN);
      // Without pixel shader 2.0 a grid zone falls back to the quad. This must come before the
      // choice of builder below.
      w.grid = 0;
    } else {
      w.secondTexture = w.waterTexture;
    }
    w.secondSpeed = g_Level.waterTexAnimSpeed;
    D3DXMATRIX R;
    D3DXMatrixRotationYawPitchRoll(&R, z.yaw, z.pitch, z.roll);
    const float sx = z.halfSize.x, sy = z.halfSize.y, sz = z.halfSize.z;
    // The four corners of the zone box's top face, since the water lies at the box's upper side.
    const D3DXVECTOR3 local[4] = {{sx, sy, sz}, {sx, sy, -sz}, {-sx, sy, -sz}, {-sx, sy, sz}};
    // The corners are kept for grid surfaces as well, because IntersectWater tests them and not
    // the drawn mesh.
    for (size_t k = 0; k < 4; ++k) {
      D3DXVec3TransformCoord(&w.corners[k], &local[k], &R);
      w.corners[k] += z.position;
    }
    if (w.grid)
      BuildGridSurface(w, z, R);
    else
      BuildQuadSurface(w);
  }
  LOG_MSG(2, "Water surfaces [" + std::to_string(WaterSurfaces.size()) + "]");
}

// Finds the nearest water the segment crosses and fills the outputs that are not null. `dir` must
// be the unit vector from `start` to `end`, because the distance along it is compared with the
// segment's length. From height 10 to -10 over water at height 0, the length is 20, the distance
// 10, and the hit lies at height 0. Without a hit the outputs are left alone.
bool IntersectWater(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                    uint8_t* material, D3DXVECTOR3* normal, uint32_t* colour) {
  const D3DXVECTOR3 d = start - end;
  // The segment's length, measured at the first surface whose box it meets
  // (most traces meet none).
  float length = -1;
  const D3DXVECTOR3 segCentre = (start + end) * 0.5f;
  const D3DXVECTOR3 segHalf(std::fabs(d.x) * 0.5f, std::fabs(d.y) * 0.5f, std::fabs(d.z) * 0.5f);
  float best = 1e30f;
  bool found = false;
  D3DXVECTOR3 n(0, 1, 0);
  for (const WaterSurface& w : WaterSurfaces) {
    if (!w.inUse) continue;
    const D3DXVECTOR3 c = w.boxCentre - segCentre;
    // Compares the box around the segment with the surface's box, axis by axis. A level surface
    // has no height, and the segment's own half height then decides the y test.
    if (std::fabs(c.x) > w.boxHalfExtent.x + segHalf.x || std::fabs(c.z) > w.boxHalfExtent.z + segHalf.z ||
        std::fabs(c.y) > w.boxHalfExtent.y + segHalf.y)
      continue;
    // -1 means not measured yet, so the square root is taken at most once per trace.
    if (length < 0) length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    for (int t = 0; t < 2; ++t) {
      const D3DXVECTOR3 &p = w.corners[w.triangles[3 * t]], &q = w.corners[w.triangles[3 * t + 1]],
                        &r = w.corners[w.triangles[3 * t + 2]];
      float s = 0;
      // `best` is shared by all surfaces, so the nearest hit wins whatever their order in the
      // list.
      if (D3DXIntersectTri(&p, &q, &r, &start, &dir, nullptr, nullptr, &s) && s <= length && s <= best) {
        best = s;
        found = true;
        D3DXVECTOR3 qr = q - r, pr = p - r;
        // The cross product follows the triangle's winding and is not of unit length; it is
        // normalised once after the search.
        D3DXVec3Cross(&n, &qr, &pr);
      }
    }
  }
  if (!found) return false;
  D3DXVec3Normalize(&n, &n);
  if (normal) *normal = n;
  if (hit) *hit = start + dir * best;
  if (material) *material = WATER_HIT_MATERIAL;
  if (colour) *colour = WATER_HIT_COLOUR;
  return true;
}

namespace {

// The water of the main view. Drawn as the frame draws it (`stepped`): the
// visible surfaces, each one's animation frame and scroll moved on by the
// frame's step. Drawn only (the load's warm-up): every surface with the frame
// and scroll it has, with the draw states the frame uses, nothing moved on.
void DrawWaterInScene(bool stepped) {
  IDirect3DDevice9* d = RenderDevice;
  // The check for the main view applies to the frame's own draw. The warm-up may run without a
  // current view.
  if (!d || WaterSurfaces.empty() || (stepped && !MainView())) return;
  const auto shown = [stepped](const WaterSurface& w) { return !stepped || Visible(w); };
  // The frame of an animated texture: moved on by the frame's step, or as it is.
  const auto frameOf = [stepped](float* frame, float speed, int32_t frames) {
    // A drawn-only call works on this copy with a speed of 0, so the surface's counter keeps its
    // value.
    float kept = *frame;
    return AdvanceWaterFrame(stepped ? frame : &kept, stepped ? speed : 0.0f, frames);
  };
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The target's alpha is left as it is, because the colour writes cover red, green and blue.
  d->SetRenderState(D3DRS_COLORWRITEENABLE,
                    D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // Water is tested against the scene's depth but does not write its own, so what is drawn after
  // it is not hidden by it.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  // The vertices are already in world space.
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  for (DWORD s = 0; s < 4; ++s) {
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
  // Grid surfaces: the wave mesh, blended by source alpha.
  for (WaterSurface& surface : WaterSurfaces) {
    if (!surface.grid || !shown(surface)) continue;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, surface.blendMode == 3 ? 0 : 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // A grid surface is drawn with the grid's alpha (drawn only: on a copy).
    WaterSurface copy;
    if (!stepped) copy = surface;
    WaterSurface& w = stepped ? surface : copy;
    // In the stepped draw this goes into the surface itself and stays there; the warm-up changes
    // its copy.
    w.alphaOverride = 1;
    w.alpha = GRID_ALPHA;
    // The counter is moved on even when the wave effect draws the surface and does not use the
    // frame.
    const WaterFrame f = frameOf(&surface.waterFrame, w.waterSpeed, FrameCount(w.waterTexture));
    if (ID3DXEffect* e = WaveEffect()) {
      SetTextureSlot(0, WavesTexture);
      SetCubeSlot(1, w.envMap);
      SetWaterEffectMatrices(e, d, w);
      DrawSurface(d, w, true);
      EndWaterEffect(e);
      // Takes the environment map off stage 1 again before the next surface.
      d->SetTexture(1, nullptr);
      continue;
    }
    ModulateStage0(d, D3DCOLOR_ARGB(w.alpha, w.colour[2], w.colour[1], w.colour[0]));
    BindFrame(0, w.waterTexture, f);
    DrawSurface(d, w, true);
  }
  // Textured surfaces: their own texture, scrolled.
  for (WaterSurface& w : WaterSurfaces) {
    if (w.grid || !w.hasOwnTexture || !shown(w)) continue;
    const WaterFrame f = frameOf(&w.waterFrame, w.waterSpeed, FrameCount(w.waterTexture));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (ID3DXEffect* e = SurfaceEffect(tWater)) {
      DrawTexturedSurface(e, d, w, tWater, w.waterTexture, f, f.fade, f.fade);
    } else {
      // The alpha is forced to 255, so without the effect the surface is drawn opaque and its own
      // alpha has no say.
      ModulateStage0(d, SurfaceFactor(w) | 0xFF000000u);
      SetTextureSlot(0, w.ownTexture);
      DrawSurface(d, w, false);
    }
    // The scroll moves after the draw, so a surface first shows its starting offset. RenderWater
    // reads the same scroll but does not move it.
    if (stepped)
      for (int k = 0; k < 2; ++k) w.scroll[k] += FrameStep * w.scrollSpeed[k];
  }
  // Plain surfaces: the level's animated water texture.
  for (WaterSurface& w : WaterSurfaces) {
    if (w.grid || w.hasOwnTexture || !shown(w)) continue;
    SetBlend(d, w.blendMode);
    const WaterFrame f = frameOf(&w.waterFrame, w.waterSpeed, FrameCount(w.waterTexture));
    ModulateStage0(d, SurfaceFactor(w));
    BindFrame(0, w.waterTexture, f);
    DrawSurface(d, w, false);
  }
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  // Undoes the colour mask, depth and blend settings from above. The alpha argument goes back to
  // the texture because ModulateStage0 had pointed it at the factor.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

}  // namespace

void RenderWaterInScene() { DrawWaterInScene(true); }

void DrawWaterInSceneOnly() { DrawWaterInScene(false); }

void RenderWater() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || WaterSurfaces.empty() || !MainView()) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Blending is off here, so each quad replaces what the target holds and does not mix with it.
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  for (WaterSurface& w : WaterSurfaces) {
    // Grid surfaces have no part in this pass.
    if (w.grid || !Visible(w)) continue;
    // A separate counter is needed because the second texture can be another one with its own
    // number of frames, and because the scene pass has already moved the first counter.
    const WaterFrame f = AdvanceWaterFrame(&w.secondFrame, w.secondSpeed, FrameCount(w.secondTexture));
    // Surfaces without a texture of their own take the fixed-function path below, even when the
    // effect is loaded.
    ID3DXEffect* e = w.hasOwnTexture ? SurfaceEffect(tWaterEBM) : nullptr;
    if (e) {
      DrawTexturedSurface(e, d, w, tWaterEBM, w.secondTexture, f, 0.2f, f.fade);
      continue;
    }
    // The factor dims the texture to 16/255, about 6 percent of its brightness.
    ModulateStage0(d, EFFECT_LAYER_FACTOR);
    if (w.hasOwnTexture)
      SetTextureSlot(0, w.ownTexture);
    else
      BindFrame(0, w.secondTexture, f);
    DrawSurface(d, w, false);
  }
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  // ModulateStage0 left the stage's alpha reading the factor; later draws get the texture again.
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void UpdateWaterEnvMaps() {
  for (WaterSurface& w : WaterSurfaces) {
    if (!w.refreshEnvMap) continue;
    // Cleared before the zone is checked, so each surface is handled once and later calls pass
    // over it.
    w.refreshEnvMap = 0;
    if (w.zone < 0 || size_t(w.zone) >= PropertyZones.size()) continue;
    const PropertyZone& z = PropertyZones[size_t(w.zone)];
    if (RenderDevice) w.envMap = CreateEnvCubeMap(z.position + z.envMapOffset);
  }
}
