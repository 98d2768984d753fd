#include "MapBuild/RadiosityView.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/D3DX/D3DXEffect.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"
#include "Render/TextureTables.h"
#include "load3d/LevelSurfaces.h"
#include "persons/Model.h"

namespace mapbuild {

namespace {

constexpr int N = kRadiosityViewSize;
constexpr uint32_t kFaceNoShadow = 0x80;     // one-sided wall: invisible from behind
constexpr uint32_t kFaceAmbientOnly = 0x2000;

inline DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

struct SkyVertex {
  float x, y, z;
  D3DCOLOR colour;
};

struct SceneVertex {
  float x, y, z;
  D3DCOLOR colour;
  float u, v, lu, lv;
};
static_assert(sizeof(SceneVertex) == 32, "one 32-byte vertex of a gathering batch");

struct ScreenVertex {
  float x, y, z, rhw, u, v;
};

// One material slot's polygons of the picture being drawn.
struct Batch {
  std::vector<SceneVertex> vertices;
  std::vector<uint16_t> indices;
};
// Kept between pictures so that a picture allocates nothing.
std::vector<Batch> g_Batches;
std::vector<uint32_t> g_UsedBatches;
Batch g_Joined;  // batches drawn together

// The faces of the sky box: four corners in strip order (x, y, z), the first
// two on the lower edge of the side faces.
const float kSkyFaces[6][4][3] = {
    {{-4000, 1000, -4000}, {-4000, 1000, 4000}, {4000, 1000, -4000}, {4000, 1000, 4000}},      // top
    {{-4000, -1000, 4000}, {-4000, -1000, -4000}, {4000, -1000, 4000}, {4000, -1000, -4000}},  // bottom
    {{-4000, -1000, 4000}, {4000, -1000, 4000}, {-4000, 1000, 4000}, {4000, 1000, 4000}},      // +z
    {{4000, -1000, 4000}, {4000, -1000, -4000}, {4000, 1000, 4000}, {4000, 1000, -4000}},      // +x
    {{-4000, -1000, -4000}, {-4000, -1000, 4000}, {-4000, 1000, -4000}, {-4000, 1000, 4000}},  // -x
    {{4000, -1000, -4000}, {-4000, -1000, -4000}, {4000, 1000, -4000}, {-4000, 1000, -4000}},  // -z
};

D3DXMATRIX Perspective(float fov, float zn, float zf) {
  D3DXMATRIX m;
  D3DXMatrixPerspectiveFovLH(&m, fov, 1.0f, zn, zf);
  return m;
}

bool SharesEdge(const MapObject& obj, const MapFace& f, const D3DXVECTOR3* corners, int count) {
  int shared = 0;
  for (int k = 0; k < f.cornerCount(); ++k) {
    const D3DXVECTOR3& p = obj.vertices[f.firstVertex + uint32_t(k)].position;
    for (int c = 0; c < count; ++c)
      if (p.x == corners[c].x && p.y == corners[c].y && p.z == corners[c].z) {
        ++shared;
        break;
      }
  }
  return shared >= 2;
}

}  // namespace

RadiosityView::RadiosityView(LevelMap& map, const MapBuildSettings& settings, uint32_t skyTop, uint32_t skyBottom)
    : map_(map), settings_(settings), skyTop_(skyTop), skyBottom_(skyBottom) {
  occlusion_ = settings.ambientOcclusion != 0;
  IDirect3DDevice9* dev = RenderDevice;
  if (!dev) return;
  if (FAILED(dev->CreateTexture(N, N * kTiles, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &atlas_,
                                nullptr)) ||
      FAILED(atlas_->GetSurfaceLevel(0, &target_)) ||
      FAILED(dev->CreateDepthStencilSurface(N, N * kTiles, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth_,
                                            nullptr)) ||
      FAILED(dev->CreateTexture(N, N, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &weights_, nullptr)))
    return;
  pending_.reserve(kTiles);
  D3DLOCKED_RECT lr;
  if (FAILED(weights_->LockRect(0, &lr, nullptr, 0))) return;
  const std::vector<float> w = RadiosityWeights(N);
  weightBytes_.assign(size_t(N) * N * 4, 0);
  for (int i = 0; i < N; ++i) {
    uint8_t* row = static_cast<uint8_t*>(lr.pBits) + i * lr.Pitch;
    for (int j = 0; j < N; ++j) {
      const int weight = int(255.0f * w[size_t(i) * N + j]);
      std::memset(&weightBytes_[(size_t(i) * N + size_t(j)) * 4], weight, 3);
      std::memset(row + j * 4, weight, 4);
    }
  }
  weights_->UnlockRect(0);
  if (occlusion_) {
    ResD3DXCreateTextureFromFileExA(dev, "textures/ambient_occlusion.bmp", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                    D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                    nullptr, &occlusionTexture_);
    ResD3DXCreateEffectFromFile(dev, "pshaders/deffered.psh", nullptr, nullptr, 0, nullptr, &effect_, nullptr);
    if (effect_ && !effect_->GetTechniqueByName("MRTWorldInterpolatedNormalAmbOcludeCalc")) SafeRelease(effect_);
    if (!effect_) return;
    // A fog start beyond the far distance is moved in front of it.
    if (float(settings_.fogStart) > settings_.dist) settings_.fogStart = int32_t(std::floor(settings_.dist - 1));
  }
  dev->GetRenderTarget(0, &oldTarget_);
  dev->GetDepthStencilSurface(&oldDepth_);
  dev->SetRenderTarget(0, target_);
  dev->SetDepthStencilSurface(depth_);
  objectStamp_.assign(map_.objects.size(), 0);
  g_Batches.resize(std::max<size_t>(g_Batches.size(), map_.slotCount));
  PortalsMode = settings_.portals;
  rateStart_ = SDL_GetTicks();
  // The pictures are shown with a display (a headless run has none).
  const char* video = SDL_GetCurrentVideoDriver();
  preview_ = video && std::strcmp(video, "offscreen") != 0 && std::strcmp(video, "dummy") != 0;
  ok_ = true;
}

RadiosityView::~RadiosityView() {
  if (IDirect3DDevice9* dev = RenderDevice) {
    if (oldTarget_) dev->SetRenderTarget(0, oldTarget_);
    if (oldDepth_) dev->SetDepthStencilSurface(oldDepth_);
  }
  SafeRelease(oldTarget_);
  SafeRelease(oldDepth_);
  for (auto& kept : plain_) {
    IDirect3DBaseTexture9* original = kept.first;
    SafeRelease(kept.second);
    SafeRelease(original);
  }
  SafeRelease(effect_);
  SafeRelease(occlusionTexture_);
  SafeRelease(weights_);
  SafeRelease(depth_);
  SafeRelease(target_);
  SafeRelease(atlas_);
}

void RadiosityView::SetReceiver(int cell, int face) {
  cell_ = cell;
  face_ = face;
  corners_ = 0;
  if (cell < 0 || size_t(cell) >= map_.objects.size()) return;
  const MapObject& obj = map_.objects[size_t(cell)];
  if (face < 0 || uint32_t(face) >= obj.faceCount) return;
  const MapFace& f = obj.faces[size_t(face)];
  corners_ = f.cornerCount();
  for (int k = 0; k < corners_; ++k) corner_[k] = obj.vertices[f.firstVertex + uint32_t(k)].position;
  normal_ = f.planeNormal;
}

D3DXVECTOR3 RadiosityUpVector(D3DXVECTOR3& d) {
  D3DXVec3Normalize(&d, &d);
  if (std::fabs(d.y) >= 0.99999f) d.x = d.z = 0;
  if (std::fabs(d.x) <= 0.00001f && std::fabs(d.z) <= 0.00001f) {
    if (d.y <= -0.99999f) return D3DXVECTOR3(0, 0, 1);
    if (d.y >= 0.99999f) return D3DXVECTOR3(0, 0, -1);
  }
  return D3DXVECTOR3(0, 1, 0);
}

void RadiosityView::Render(const D3DXVECTOR3& eye, D3DXVECTOR3 direction) {
  if (!ok_) return;
  Flush();
  ClearAtlas(1);
  Draw(0, eye, direction, false);
}

// The whole atlas is cleared once before its first tile is drawn: one clear
// of the target instead of one per tile (each tile is drawn once between
// read-backs, so every tile starts from the background and a far depth).
// A single picture clears its own tile alone.
void RadiosityView::ClearAtlas(int tiles) {
  IDirect3DDevice9* dev = RenderDevice;
  const D3DVIEWPORT9 all{0, 0, N, DWORD(N * tiles), 0.0f, 1.0f};
  dev->SetViewport(&all);
  const D3DCOLOR background = occlusion_ ? 0xFFFFFFFFu : 0xFF000000u;
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, background, 1.0f, 0);
}

void RadiosityView::Gather(const D3DXVECTOR3& eye, D3DXVECTOR3 direction, float* texel, uint32_t* colour) {
  if (!ok_) {
    if (texel) texel[0] = texel[1] = texel[2] = 0;
    if (colour) *colour = 0;
    return;
  }
  if (pending_.size() == size_t(kTiles)) Flush();
  if (pending_.empty()) ClearAtlas(kTiles);
  Draw(int(pending_.size()), eye, direction, true);
  pending_.push_back({texel, colour});
}

void RadiosityView::Flush() {
  if (pending_.empty()) return;
  const RECT rows{0, 0, N, int32_t(pending_.size()) * N};
  D3DLOCKED_RECT lr;
  const bool read = SUCCEEDED(atlas_->LockRect(0, &lr, &rows, D3DLOCK_READONLY));
  for (size_t k = 0; k < pending_.size(); ++k) {
    float texel[3] = {0, 0, 0};
    uint32_t c = 0;
    if (read) {
      const uint8_t* tile = static_cast<const uint8_t*>(lr.pBits) + k * size_t(N) * size_t(lr.Pitch);
      c = occlusion_ ? Average(tile, lr.Pitch, N, true, texel) : WeightedAverage(tile, lr.Pitch, texel);
    }
    if (pending_[k].texel) std::memcpy(pending_[k].texel, texel, sizeof texel);
    if (pending_[k].colour) *pending_[k].colour = c;
    lastColour_ = c;
  }
  if (read) atlas_->UnlockRect(0);
  pending_.clear();
}

void RadiosityView::Draw(int tile, const D3DXVECTOR3& eye, D3DXVECTOR3 direction, bool gathering) {
  IDirect3DDevice9* dev = RenderDevice;
  const D3DVIEWPORT9 vp{0, DWORD(tile * N), N, N, 0.0f, 1.0f};
  dev->SetViewport(&vp);

  // The picture rate, measured once a second.
  ++pictures_;
  ++ratePictures_;
  const uint32_t now = SDL_GetTicks();
  if (now - rateStart_ >= 1000) {
    rate_ = std::max(1.0f, float(ratePictures_) * 1000.0f / float(now - rateStart_));
    ratePictures_ = 0;
    rateStart_ = now;
  }

  const D3DXVECTOR3 up = RadiosityUpVector(direction);
  const D3DXVECTOR3 at = eye + direction * 1000.0f;
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  g_Camera.eye = eye;
  g_Camera.target = at;
  g_Camera.up = up;
  g_Camera.SetView(view);
  ViewFarDistance = settings_.dist;
  dev->BeginScene();
  if (!occlusion_) DrawSky(view);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScene(eye, view);
  // A gathered picture is weighted as it is read back (WeightedAverage).
  if (!occlusion_ && !gathering) ApplyWeights(tile);
  dev->EndScene();
  Preview(tile);
}

// The picture just drawn, shown in the window at (0, 150), N x N: copied into
// the back buffer and presented there. A gathering run draws thousands of
// pictures a second; ten a second are shown, so that showing them does not
// hold the gathering up. Nothing is shown without a display.
void RadiosityView::Preview(int tile) {
  if (!preview_) return;
  const uint32_t now = SDL_GetTicks();
  if (previews_ && now - lastPreview_ < 100) return;
  IDirect3DDevice9* dev = RenderDevice;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(dev->GetBackBuffer(0, 0, 0, &back)) || !back) return;
  const RECT picture{0, tile * N, N, tile * N + N};
  const RECT corner{0, 0, N, N};
  const RECT window{0, 150, N, 150 + N};
  const bool copied = SUCCEEDED(dev->StretchRect(target_, &picture, back, &corner, D3DTEXF_NONE));
  back->Release();
  if (!copied) return;
  dev->Present(&corner, &window, nullptr, nullptr);
  // Presenting leaves the back buffer as render target 0: the pictures go on
  // into the atlas.
  dev->SetRenderTarget(0, target_);
  dev->SetDepthStencilSurface(depth_);
  ++previews_;
  lastPreview_ = now;
}

void RadiosityView::DrawSky(const D3DXMATRIX& view) {
  IDirect3DDevice9* dev = RenderDevice;
  D3DXMATRIX world, proj = Perspective(1.0471976f, 2.5f, 20000.0f);
  D3DXMatrixTranslation(&world, g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z);
  dev->SetTransform(D3DTS_WORLD, &world);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  dev->SetRenderState(D3DRS_FOGENABLE, 0);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  const D3DCOLOR top = 0xFF000000u | skyTop_, bottom = 0xFF000000u | skyBottom_;
  // The six faces' strips as one list of twelve triangles, in the same order.
  SkyVertex v[36];
  for (int face = 0; face < 6; ++face) {
    SkyVertex corner[4];
    for (int k = 0; k < 4; ++k) {
      const bool lower = face == 1 || (face >= 2 && k < 2);
      corner[k] = {kSkyFaces[face][k][0], kSkyFaces[face][k][1], kSkyFaces[face][k][2], lower ? bottom : top};
    }
    static const int kStrip[6] = {0, 1, 2, 2, 1, 3};
    for (int k = 0; k < 6; ++k) v[face * 6 + k] = corner[kStrip[k]];
  }
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, v, sizeof(SkyVertex));
}

bool RadiosityView::FaceColour(const MapObject& obj, const MapFace& f, bool receiverItself,
                               const D3DXVECTOR3* receiver, int receiverCorners, const D3DXVECTOR3& receiverNormal,
                               bool oneSided, const D3DXVECTOR3& eye, bool occlusion, D3DCOLOR& colour) {
  if (receiverItself) return false;
  if (receiverCorners > 0 && D3DXVec3Dot(&f.planeNormal, &receiverNormal) >= 0.7f &&
      SharesEdge(obj, f, receiver, receiverCorners))
    return false;
  if (f.flags & kFaceAmbientOnly) return false;
  colour = 0xFFFFFFFFu;
  if (oneSided && D3DXVec3Dot(&f.planeNormal, &eye) + f.planeDist <= 0) {
    if (f.flags & kFaceNoShadow) return false;
    colour = occlusion ? 0xFFFFFFFFu : 0xFF000000u;
  }
  return true;
}

void RadiosityView::DrawScene(const D3DXVECTOR3& eye, const D3DXMATRIX& view) {
  IDirect3DDevice9* dev = RenderDevice;
  const D3DXMATRIX proj = Perspective(settings_.fov * 0.017453292f, 1.0f, settings_.dist);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  g_Camera.projection = proj;
  g_Camera.world = identity;
  dev->SetTransform(D3DTS_WORLD, &identity);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &proj);
  const D3DCOLOR fog = occlusion_ ? 0xFFFFFFFFu : 0;
  dev->SetRenderState(D3DRS_FOGCOLOR, fog);
  dev->SetRenderState(D3DRS_FOGENABLE, occlusion_ ? 0 : 1);
  dev->SetRenderState(D3DRS_RANGEFOGENABLE, occlusion_ ? 0 : 1);
  dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  dev->SetRenderState(D3DRS_FOGSTART, FloatBits(20.0f));
  dev->SetRenderState(D3DRS_FOGEND, FloatBits(settings_.dist));
  BuildFrustumPlanes();

  // Polygons into one batch per material slot.
  std::vector<LevelMaterial>& materials = LevelMaterials(map_);
  for (uint32_t b : g_UsedBatches) {
    g_Batches[b].vertices.clear();
    g_Batches[b].indices.clear();
  }
  g_UsedBatches.clear();
  ++stamp_;
  auto addObject = [&](uint32_t c) {
    if (c >= map_.objects.size() || objectStamp_[c] == stamp_) return;
    objectStamp_[c] = stamp_;
    const MapObject& obj = map_.objects[c];
    if (IsBoxCulledMarkPortals(obj.boundsMin, obj.boundsMax)) return;
    for (uint32_t fi = 0; fi < obj.faceCount; ++fi) {
      const MapFace& f = obj.faces[fi];
      if (fi < obj.faceBounds.size() && IsBoxCulledEx(obj.faceBounds[fi].boundsMin, obj.faceBounds[fi].boundsMax))
        continue;
      if (f.materialSlot >= map_.slotCount) continue;
      const uint16_t material = map_.materialSlots[f.materialSlot].material;
      const LevelMaterial* m = material < materials.size() ? &materials[material] : nullptr;
      if (!m || (m->blendKind != 0 && m->blendKind != 0xFF) || (occlusion_ && m->blendKind == 0xFF)) continue;
      const bool receiving = !staticPhase_ && corners_ > 0;
      D3DCOLOR colour;
      if (!FaceColour(obj, f, receiving && int(c) == cell_ && int(fi) == face_, receiving ? corner_ : nullptr,
                      receiving ? corners_ : 0, normal_, m->cullBackFaces != 0, eye, occlusion_, colour))
        continue;
      Batch& batch = g_Batches[f.materialSlot];
      if (batch.vertices.empty()) g_UsedBatches.push_back(f.materialSlot);
      const uint16_t base = uint16_t(batch.vertices.size());
      const int corners = f.cornerCount();
      if (batch.vertices.size() + size_t(corners) > 0xFFFF) continue;
      for (int k = 0; k < corners; ++k) {
        const MapVertex& v = obj.vertices[f.firstVertex + uint32_t(k)];
        batch.vertices.push_back({v.position.x, v.position.y, v.position.z, colour, v.u, v.v, v.lightmapU,
                                  v.lightmapV});
      }
      const uint16_t tri[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < (corners == 4 ? 6 : 3); ++k) batch.indices.push_back(uint16_t(base + tri[k]));
    }
  };
  bool walked = false;
  for (int b = 0; b < MAP_CELLS; ++b) {
    const CollisionCell& cell = map_.cells[size_t(b)];
    if (cell.objectIndices.empty()) continue;
    walked = true;
    if (IsBoxCulled(cell.boundsMin, cell.boundsMax)) continue;
    for (uint32_t c : cell.objectIndices) addObject(c);
  }
  if (!walked)
    for (uint32_t c = 0; c < map_.objects.size(); ++c) addObject(c);

  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  // The textures and pages of the first stage are filtered (the weights'
  // point filter is set and undone around their own draw).
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2);
  D3DXMATRIX viewProj = view * proj;
  if (occlusion_) {
    effect_->SetTechnique(effect_->GetTechniqueByName("MRTWorldInterpolatedNormalAmbOcludeCalc"));
    effect_->SetMatrix(effect_->GetParameterByName(nullptr, "World"), &identity);
    effect_->SetMatrix(effect_->GetParameterByName(nullptr, "WorldViewProj"), &viewProj);
    const D3DXVECTOR4 eye4(eye.x, eye.y, eye.z, 0);
    effect_->SetVector(effect_->GetParameterByName(nullptr, "EyeVector"), &eye4);
    const float range = settings_.dist - float(settings_.fogStart);
    effect_->SetFloat(effect_->GetParameterByName(nullptr, "FogEnd"), settings_.dist);
    effect_->SetFloat(effect_->GetParameterByName(nullptr, "Fog1"), range > 0 ? 1.0f / range : 1.0f);
    const float grey = 4.0f * float(settings_.minAoColour) / 255.0f;
    const D3DXVECTOR4 fogColour(grey, grey, grey, 1);
    effect_->SetVector(effect_->GetParameterByName(nullptr, "FogColor"), &fogColour);
    dev->SetTexture(0, occlusionTexture_);
    UINT passes = 0;
    effect_->Begin(&passes, 0);
    effect_->BeginPass(0);
  }
  // What a slot's draw states depend on: nothing in ambient-occlusion mode
  // (the technique draws every polygon alike), the page and the alpha test in
  // later passes (the page alone is drawn), and the texture too in the first.
  const auto states = [&](uint32_t slot) {
    if (occlusion_) return uint64_t(0);
    const MaterialSlot& ms = map_.materialSlots[slot];
    const LevelMaterial& m = materials[ms.material];
    const uint64_t texture = pass_ <= 1 ? uint64_t(uint32_t(m.baseTexture)) : 0;
    return (texture << 32) | (uint64_t(ms.lightmap) << 1) | (m.blendKind == 0xFF ? 1u : 0u);
  };
  // A scrolling material's texture is drawn moved by its scroll offsets (in
  // the first pass, the one that draws the textures), alone: its offsets
  // are its own.
  const auto scrolled = [&](uint32_t slot) {
    return !occlusion_ && pass_ <= 1 && materials[map_.materialSlots[slot].material].scrolls();
  };
  // The scrolling materials advance once a picture by their speed times the
  // pictures' frame factor, kept within a million either way.
  for (uint32_t slot : g_UsedBatches) {
    LevelMaterial& m = materials[map_.materialSlots[slot].material];
    if (!m.scrolls() || m.scrolledFrame == stamp_) continue;
    m.scrolledFrame = stamp_;
    for (float* offset : {&m.scrollOffsetU, &m.scrollOffsetV}) {
      *offset += (offset == &m.scrollOffsetU ? m.scrollSpeedU : m.scrollSpeedV) * kFrameFactor;
      if (*offset > 1000000.0f) *offset -= 1000000.0f;
      if (*offset < -1000000.0f) *offset += 1000000.0f;
    }
  }
  for (size_t u = 0; u < g_UsedBatches.size();) {
    const uint32_t slot = g_UsedBatches[u];
    // Batches that follow one another under the same states are drawn as one,
    // their triangles in the same order.
    size_t end = u + 1;
    size_t vertices = g_Batches[slot].vertices.size();
    while (!scrolled(slot) && end < g_UsedBatches.size() && !scrolled(g_UsedBatches[end]) &&
           states(g_UsedBatches[end]) == states(slot) &&
           vertices + g_Batches[g_UsedBatches[end]].vertices.size() <= 0xFFFF)
      vertices += g_Batches[g_UsedBatches[end++]].vertices.size();
    const Batch* drawn = &g_Batches[slot];
    if (end - u > 1) {
      g_Joined.vertices.clear();
      g_Joined.indices.clear();
      for (size_t k = u; k < end; ++k) {
        const Batch& b = g_Batches[g_UsedBatches[k]];
        const uint16_t base = uint16_t(g_Joined.vertices.size());
        g_Joined.vertices.insert(g_Joined.vertices.end(), b.vertices.begin(), b.vertices.end());
        for (uint16_t i : b.indices) g_Joined.indices.push_back(uint16_t(base + i));
      }
      drawn = &g_Joined;
    }
    u = end;
    const Batch& batch = *drawn;
    const MaterialSlot& ms = map_.materialSlots[slot];
    const LevelMaterial& m = materials[ms.material];
    IDirect3DTexture9* page = ms.lightmap < map_.lightmaps.size() ? map_.lightmaps[ms.lightmap] : nullptr;
    if (!occlusion_) {
      const bool textured = pass_ <= 1 && m.baseTexture >= 0;
      if (pass_ <= 1) {
        SetTextureSlot(0, m.baseTexture);
        UsePlainTexture(0);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetTexture(1, page ? PlainTexture(page) : nullptr);
        dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, page ? D3DTOP_MODULATE2X : D3DTOP_DISABLE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
      } else {
        dev->SetTexture(0, page ? PlainTexture(page) : nullptr);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
        dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      }
      const bool stageTexture = textured || (pass_ > 1 && page);
      // Alpha-tested polygons of later passes show the page without the colour.
      const bool plain = pass_ > 1 && m.blendKind == 0xFF;
      dev->SetTextureStageState(0, D3DTSS_COLOROP,
                                stageTexture ? (plain ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE) : D3DTOP_SELECTARG2);
      dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
      dev->SetTextureStageState(0, D3DTSS_ALPHAOP, stageTexture ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
      dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, m.blendKind == 0xFF ? 1 : 0);
      dev->SetRenderState(D3DRS_ALPHAREF, 240);
      dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
      if (scrolled(slot)) {
        D3DXMATRIX move;
        D3DXMatrixIdentity(&move);
        move._31 = m.scrollOffsetU;
        move._32 = m.scrollOffsetV;
        dev->SetTransform(D3DTS_TEXTURE0, &move);
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
      } else {
        dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      }
    }
    dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(batch.vertices.size()), UINT(batch.indices.size() / 3),
                                batch.indices.data(), D3DFMT_INDEX16, batch.vertices.data(), sizeof(SceneVertex));
  }
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  DrawModels(viewProj);
  if (occlusion_) {
    effect_->EndPass();
    effect_->End();
  }
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  dev->SetRenderState(D3DRS_FOGENABLE, 0);
  dev->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// The static models with their colours: texture x colour in pass 1, the
// colour alone later; in ambient-occlusion mode through the occlusion
// technique like the polygons.
void RadiosityView::DrawModels(const D3DXMATRIX&) {
  IDirect3DDevice9* dev = RenderDevice;
  std::vector<SceneVertex> vertices;
  for (const GatherModel& gm : models_) {
    const LevelObject& o = *gm.object;
    const Model* model = o.noModel() ? nullptr : GetModel(o.modelIndex());
    if (!model || o.worldPositions.size() != model->vertexCount || gm.colours->size() < model->vertexCount) continue;
    D3DXVECTOR3 mn = o.worldPositions.empty() ? D3DXVECTOR3(0, 0, 0) : o.worldPositions[0], mx = mn;
    for (const D3DXVECTOR3& p : o.worldPositions) {
      mn = D3DXVECTOR3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
      mx = D3DXVECTOR3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    }
    if (IsBoxCulled(mn, mx)) continue;
    vertices.resize(model->vertexCount);
    for (uint32_t v = 0; v < model->vertexCount; ++v) {
      const D3DXVECTOR3& p = o.worldPositions[v];
      const float u = v < model->texCoords.size() ? model->texCoords[v].u : 0;
      const float t = v < model->texCoords.size() ? model->texCoords[v].v : 0;
      const D3DCOLOR c = occlusion_ ? 0xFFFFFFFFu : (0xFF000000u | ((*gm.colours)[v] & 0xFFFFFFu));
      vertices[v] = {p.x, p.y, p.z, c, u, t, 0, 0};
    }
    const size_t triangles = std::min<size_t>(model->triangleCount, model->triangles.size() / 3);
    if (!triangles) continue;
    if (!occlusion_) {
      const bool textured = pass_ <= 1 && model->texture >= 0;
      SetTextureSlot(0, model->texture);
      UsePlainTexture(0);
      dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
      dev->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
      dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    }
    dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, model->vertexCount, UINT(triangles), model->triangles.data(),
                                D3DFMT_INDEX16, vertices.data(), sizeof(SceneVertex));
  }
}

// Multiplies the picture by the weights: darker towards the border.
void RadiosityView::ApplyWeights(int tile) {
  IDirect3DDevice9* dev = RenderDevice;
  const float top = float(tile * N);
  const ScreenVertex quad[4] = {{-0.5f, top - 0.5f, 0, 1, 0, 0},
                                {N - 0.5f, top - 0.5f, 0, 1, 1, 0},
                                {-0.5f, top + N - 0.5f, 0, 1, 0, 1},
                                {N - 0.5f, top + N - 0.5f, 0, 1, 1, 1}};
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  dev->SetRenderState(D3DRS_FOGENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
  dev->SetTexture(0, weights_);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_ZENABLE, 1);
}

// The view's pictures sample the textures' top level alone (no mip filter),
// and the rasteriser decodes a block-compressed texel at every fetch: the
// view draws with an uncompressed copy of each such texture's top level,
// made once, whose texels are the decoded ones.
IDirect3DTexture9* RadiosityView::UncompressedCopy(IDirect3DBaseTexture9* t) {
  if (!t || !RenderDevice || t->isCube() || !D3DXFormatIsCompressed(t->format())) return nullptr;
  const UINT w = t->levelWidth(0), h = t->levelHeight(0);
  std::vector<uint8_t> blocks, texels;
  IDirect3DTexture9* copy = nullptr;
  D3DLOCKED_RECT lr;
  if (!t->ReadLevel(0, 0, blocks) || !D3DXConvertSurface(blocks.data(), t->format(), w, h, D3DFMT_A8R8G8B8, texels) ||
      FAILED(RenderDevice->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &copy, nullptr)))
    return nullptr;
  if (FAILED(copy->LockRect(0, &lr, nullptr, 0))) {
    SafeRelease(copy);
    return nullptr;
  }
  for (UINT y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch), &texels[size_t(y) * w * 4],
                size_t(w) * 4);
  copy->UnlockRect(0);
  return copy;
}

// The copy is made at a texture's first draw and kept: compressed textures
// are not written while the view draws (the pages reloaded between passes are
// uncompressed and drawn as they are).
IDirect3DBaseTexture9* RadiosityView::PlainTexture(IDirect3DBaseTexture9* t) {
  const auto kept = plain_.find(t);
  if (kept != plain_.end()) return kept->second ? kept->second : t;
  IDirect3DTexture9* copy = UncompressedCopy(t);
  // The original is held while its copy is kept, so that its address names it.
  t->AddRef();
  plain_.emplace(t, copy);
  return copy ? copy : t;
}

// The texture set at `stage` replaced by its uncompressed copy, if it has one.
void RadiosityView::UsePlainTexture(DWORD stage) {
  IDirect3DBaseTexture9* t = nullptr;
  RenderDevice->GetTexture(stage, &t);
  if (!t) return;
  IDirect3DBaseTexture9* plain = PlainTexture(t);
  if (plain != t) RenderDevice->SetTexture(stage, plain);
  t->Release();
}

namespace {

// A picture's average colour (bytes 0 to 255 per channel) as the packed
// colour and, if asked, as the texel's floats.
uint32_t AverageColour(float B, float G, float R, float* texel) {
  if (texel) {
    texel[0] = B / 255.0f;
    texel[1] = G / 255.0f;
    texel[2] = R / 255.0f;
  }
  return (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(B);
}

}  // namespace

namespace {

// The sums of a picture's channels (bytes 0, 1 and 2 of its pixels). The bytes
// are summed per byte column first, 257 rows at most at a time (255 times 257
// fits 16 bits), then the columns per channel: with the row's width known
// (`kWidth` pixels; 0: `n`) the column loop runs on wide vectors.
template <int kWidth>
void SumChannels(const uint8_t* bytes, int pitch, int n, uint64_t sums[3]) {
  const int bytesPerRow = 4 * (kWidth ? kWidth : n);
  uint16_t onStack[1024];
  std::vector<uint16_t> onHeap;
  uint16_t* columns = onStack;
  if (bytesPerRow > 1024) {
    onHeap.resize(size_t(bytesPerRow));
    columns = onHeap.data();
  }
  for (int first = 0; first < n; first += 257) {
    std::fill(columns, columns + bytesPerRow, uint16_t(0));
    const int last = std::min(n, first + 257);
    for (int y = first; y < last; ++y) {
      const uint8_t* row = bytes + size_t(y) * size_t(pitch);
      for (int i = 0; i < (kWidth ? 4 * kWidth : bytesPerRow); ++i) columns[i] = uint16_t(columns[i] + row[i]);
    }
    for (int i = 0; i < bytesPerRow; i += 4) {
      sums[0] += columns[i];
      sums[1] += columns[i + 1];
      sums[2] += columns[i + 2];
    }
  }
}

}  // namespace

uint32_t RadiosityView::Average(const uint8_t* bytes, int pitch, int n, bool occlusion, float* texel) {
  uint64_t sums[3] = {0, 0, 0};
  if (n == N)
    SumChannels<N>(bytes, pitch, n, sums);
  else if (n > 0)
    SumChannels<0>(bytes, pitch, n, sums);
  const uint64_t b = sums[0], g = sums[1], r = sums[2];
  const float count = float(n) * float(n);
  if (occlusion) {
    const float a = float(b) / count;
    if (texel) texel[0] = texel[1] = texel[2] = a / 255.0f;
    const uint32_t c = uint32_t(a);
    return (c << 16) | (c << 8) | c;
  }
  return AverageColour(float(b) / count, float(g) / count, float(r) / count, texel);
}

// The picture's average as ApplyWeights and Average give it: every byte
// multiplied by its pixel's weight byte as the rasteriser blends it (the
// product over 255, rounded to the nearest), then averaged.
uint32_t RadiosityView::WeightedAverage(const uint8_t* bytes, int pitch, float* texel) const {
  // Byte by byte along the rows (the weights repeated per channel, none for
  // the fourth byte), summed per byte column; every step fits 16 bits (a
  // product with its rounding is below 65536, a column of 64 results below
  // 16384), so that the loop runs on wide vectors.
  uint16_t columns[4 * N] = {};
  for (int y = 0; y < N; ++y) {
    const uint8_t* row = bytes + size_t(y) * size_t(pitch);
    const uint8_t* w = &weightBytes_[size_t(y) * 4 * N];
    for (int i = 0; i < 4 * N; ++i) {
      const uint16_t p = uint16_t(uint16_t(row[i]) * uint16_t(w[i]) + 128u);
      columns[i] = uint16_t(columns[i] + ((p + (p >> 8)) >> 8));
    }
  }
  uint32_t b = 0, g = 0, r = 0;
  for (int x = 0; x < N; ++x) {
    b += columns[4 * x];
    g += columns[4 * x + 1];
    r += columns[4 * x + 2];
  }
  const float count = float(N) * float(N);
  return AverageColour(float(b) / count, float(g) / count, float(r) / count, texel);
}

uint32_t RadiosityView::Read(float* texel) {
  if (!ok_) {
    if (texel) texel[0] = texel[1] = texel[2] = 0;
    return 0;
  }
  uint32_t colour = 0;
  const RECT first{0, 0, N, N};
  D3DLOCKED_RECT lr;
  if (SUCCEEDED(atlas_->LockRect(0, &lr, &first, D3DLOCK_READONLY))) {
    colour = Average(static_cast<const uint8_t*>(lr.pBits), lr.Pitch, N, occlusion_, texel);
    atlas_->UnlockRect(0);
  } else if (texel) {
    texel[0] = texel[1] = texel[2] = 0;
  }
  lastColour_ = colour;
  return colour;
}

}  // namespace mapbuild
