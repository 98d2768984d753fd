// Default-pool device objects: creation, release before a reset, restore after it.
#include "Render/DeviceObjects.h"

#include <cstdio>
#include <cstring>

#include "Misc/Logs.h"
#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"

// These sizes hold until CreateEffectTargets sets them from the screen size, which it does only
// with post-processing on. The scales are the screen size divided by the target size.
float EffectTargetWidth = 800, EffectTargetHeight = 600, EffectTargetScaleU = 1, EffectTargetScaleV = 1;
uint32_t HdrCropWidth = 800, HdrCropHeight = 600;
D3DFORMAT HdrLuminanceFormat = D3DFMT_R32F;
int DepthTextureShadows = 0;

IDirect3DVertexBuffer9* ModelPassVB;
IDirect3DVertexBuffer9* ParticleBatchVB[10];
IDirect3DVertexBuffer9* ParticleCornerVB;
IDirect3DVertexBuffer9* FlameVB;
IDirect3DVertexBuffer9* SpritePositionVB;
IDirect3DVertexBuffer9* InsetCornerVB;
IDirect3DVertexBuffer9* ColouredQuadVB;
IDirect3DVertexBuffer9* CubeFacesVB;
IDirect3DVertexBuffer9* FaceQuadVB[3];
IDirect3DVertexBuffer9* ToolFaceQuadVB[2];
IDirect3DVertexBuffer9* ScreenQuadVB;

IDirect3DTexture9* ShadowTexture[8];
IDirect3DSurface9* ShadowTextureSurface[8];
IDirect3DTexture9* SceneCopyTarget;
IDirect3DTexture9* PostProcessTarget;
IDirect3DSurface9* PostProcessTargetSurface;
IDirect3DTexture9* GlowTarget[2];
IDirect3DTexture9* GlowBlurTarget[8];
IDirect3DSurface9* GlowBlurTargetSurface[8];
IDirect3DTexture9* DofDepthTarget;
IDirect3DSurface9* DofDepthTargetSurface;
IDirect3DTexture9* HdrScaledTarget;
IDirect3DSurface9* HdrScaledTargetSurface;
IDirect3DTexture9* SceneColorTarget;
IDirect3DSurface9* SceneColorTargetSurface;
IDirect3DTexture9* SceneDepthTarget;
IDirect3DSurface9* SceneDepthTargetSurface;
IDirect3DTexture9* SceneColorTarget2;
IDirect3DSurface9* SceneColorTarget2Surface;
IDirect3DTexture9* HdrHalfTarget;
IDirect3DSurface9* HdrHalfTargetSurface;
IDirect3DTexture9* MotionBlurTarget;
IDirect3DSurface9* MotionBlurTargetSurface;
IDirect3DTexture9* AdaptedLuminance[3];
IDirect3DSurface9* AdaptedLuminanceSurface[3];
IDirect3DTexture9* ToneMapTarget[4];
IDirect3DSurface9* ToneMapTargetSurface[4];
IDirect3DTexture9* FogDepthTarget[2];
IDirect3DSurface9* FogDepthTargetSurface[2];
bool FogDepthTargetsClear = false;
IDirect3DQuery9* OcclusionQuery;


namespace {

// The slot is overwritten without a release, so it must be empty or already released; otherwise
// the old buffer is lost and still counted. On failure the slot is null and the count is
// unchanged.
void MakeVB(IDirect3DVertexBuffer9** slot, UINT bytes, DWORD usage, DWORD fvf) {
  *slot = nullptr;
  if (SUCCEEDED(RenderDevice->CreateVertexBuffer(bytes, usage, fvf, D3DPOOL_DEFAULT, slot, nullptr)))
    LiveVertexBuffers++;
}

// A one-level render-target texture; with `surface` its level 0 is kept too.
IDirect3DTexture9* MakeTarget(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface9** surface) {
  // Returns null when the device refuses the texture, and `surface` is not written then. Callers
  // therefore rely on the surface slot being null beforehand.
  IDirect3DTexture9* t = nullptr;
  if (FAILED(RenderDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, nullptr)))
    return nullptr;
  LiveTextures++;
  // The kept surface is a COM reference of its own with its own count. It has to be released as
  // well as the texture, or the texture's memory stays alive.
  if (surface && SUCCEEDED(t->GetSurfaceLevel(0, surface))) LiveSurfaces++;
  return t;
}

template <class T>
void ReleaseSlot(T*& p, int& counter) {
  // Null slots are skipped, so releasing a slot twice is harmless and lowers the counter once.
  if (p) {
    p->Release();
    p = nullptr;
    counter--;
  }
}

// Both buffers repeat one 32-byte record, four corners of two floats, so each quad in a batch
// finds its own corner coordinates. The buffers must already exist; one that is missing or cannot
// be locked is passed over.
void FillCornerRecords() {
  void* p = nullptr;
  if (InsetCornerVB && SUCCEEDED(InsetCornerVB->Lock(0, 0, &p, g_DynamicLockFlags))) {
    // The corners are pulled in by 1/128 from each edge: 0.0078125 is 1/128 and 0.9921875 is
    // 127/128.
    const float inset[8] = {0.9921875f, 0.0078125f, 0.0078125f, 0.0078125f,
                            0.9921875f, 0.9921875f, 0.0078125f, 0.9921875f};
    // 250 records of 32 bytes take 8000 of the buffer's 8192 bytes. Raising the count past 256
    // would write beyond its end.
    for (int i = 0; i < 250; i++) std::memcpy(static_cast<uint8_t*>(p) + i * 32, inset, 32);
    InsetCornerVB->Unlock();
  }
  if (ParticleCornerVB && SUCCEEDED(ParticleCornerVB->Lock(0, 0, &p, g_DynamicLockFlags))) {
    const float corners[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    // 8192 records of 32 bytes fill the 262144 bytes of ParticleCornerVB exactly, so this count
    // and the size in CreatePassVertexBuffers must change together.
    for (int i = 0; i < 8192; i++) std::memcpy(static_cast<uint8_t*>(p) + i * 32, corners, 32);
    ParticleCornerVB->Unlock();
  }
}

}  // namespace

// Pure arithmetic that touches no device. It repeats the roundings used when the targets are made,
// so a change to the sizes in CreateEffectTargets or CreateGlowTargets has to be made here as
// well.
EffectTargetSizes ComputeEffectTargetSizes(float width, float height) {
  EffectTargetSizes s{};
  s.width = uint32_t(width);
  s.height = uint32_t(height);
  // Clearing the low three bits rounds down to a multiple of 8, which makes the quarter size
  // exact: a width of 1366 becomes 1360 and the scaled width 340.
  s.hdrCropW = uint32_t(width) & ~7u;
  s.hdrCropH = uint32_t(height) & ~7u;
  s.hdrScaledW = s.hdrCropW >> 2;
  s.hdrScaledH = s.hdrCropH >> 2;
  // The divisors stand in the order of the GlowBlurTarget slots, not by size. Fractions are cut
  // off: 1366 wide gives 170, 85, 341 and 683.
  const float div[4] = {8.0f, 16.0f, 4.0f, 2.0f};
  for (int i = 0; i < 4; i++) {
    s.glowW[i] = uint32_t(width / div[i]);
    s.glowH[i] = uint32_t(height / div[i]);
  }
  return s;
}

// Makes four 20-byte vertices, each a clip-space position and one texture coordinate pair, ordered
// as a triangle fan from the bottom left corner by way of the top left. The effect target scales
// are baked in, so they must be set before the call.
void CreateQuadVertexBuffer(IDirect3DDevice9* device, IDirect3DVertexBuffer9** slot, uint32_t width,
                            uint32_t height) {
  if (!device || !slot) return;
  if (FAILED(device->CreateVertexBuffer(80, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, slot, nullptr))) {
    *slot = nullptr;
    return;
  }
  LiveVertexBuffers++;
  // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves, so the
  // coordinates are moved by half a texel to sample texels at their centres. At a width of 800 the
  // shift is 0.000625. A zero size is treated as 1 to avoid dividing by zero.
  float du = 0.5f / float(width ? width : 1), dv = 0.5f / float(height ? height : 1);
  void* p = nullptr;
  if (FAILED((*slot)->Lock(0, 0, &p, 0))) {
    LOG_MSG(3, "Couldn't lock quad buffer!");
    return;
  }
  const float v[20] = {-1, -1, 0, du, EffectTargetScaleV + dv,
                       -1, 1,  0, du, dv,
                       1,  1,  0, EffectTargetScaleU + du, dv,
                       1,  -1, 0, EffectTargetScaleU + du, EffectTargetScaleV + dv};
  std::memcpy(p, v, sizeof v);
  (*slot)->Unlock();
}

namespace {

// Empties the shader tables' first entries and the two eight-slot groups.
void ClearTargetSlots() {
  // Nothing is released here, the pointers are only dropped, so whatever they held must have been
  // released before. Because shader entries are emptied too, this has to run before the shaders
  // are created.
  for (int i = 0; i < 64; i++) {
    PixelShaderTable[i] = nullptr;
    VertexDeclTable[i] = nullptr;
    VertexShaderTable[i] = nullptr;
    PixelShaderTable2[i] = nullptr;
    VertexDeclTable2[i] = nullptr;
    VertexShaderTable2[i] = nullptr;
  }
  for (int i = 0; i < 8; i++) {
    ShadowTexture[i] = nullptr;
    ShadowTextureSurface[i] = nullptr;
    GlowBlurTarget[i] = nullptr;
    GlowBlurTargetSurface[i] = nullptr;
  }
  SceneCopyTarget = PostProcessTarget = nullptr;
  GlowTarget[0] = GlowTarget[1] = nullptr;
}

// Vertex format 0 makes a buffer without a fixed format, whose layout is given when it is drawn.
// The buffers with dynamic usage are meant to be rewritten often.
void CreatePassVertexBuffers(const RenderVars& rv) {
  DWORD dyn = g_DynamicBufferUsage;
  MakeVB(&ModelPassVB, 262144, dyn, 0);
  // With `hal_emt` each batch buffer is half as large again, 786432 bytes instead of 524288.
  for (auto& vb : ParticleBatchVB) MakeVB(&vb, rv.hal_emt ? 786432 : 524288, dyn, 0);
  MakeVB(&ParticleCornerVB, 262144, dyn, 0);
  MakeVB(&FlameVB, 196608, dyn, D3DFVF_XYZ);
  MakeVB(&SpritePositionVB, 65536, dyn, 0);
  MakeVB(&InsetCornerVB, 8192, dyn, 0);
  // 64 bytes hold four vertices of 16: a 12-byte position and a 4-byte colour.
  MakeVB(&ColouredQuadVB, 64, dyn, D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // 480 bytes hold 24 vertices of 20, four for each of a cube's six faces. The face quads below
  // use the same vertex and need 80 bytes each.
  MakeVB(&CubeFacesVB, 480, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1);
  for (auto& vb : FaceQuadVB) MakeVB(&vb, 80, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1);
}

void CreateShadowTextures() {
  if (GameConfig.shadows) {
    UINT s = ShadowTextureSize();
    // Smooth shadows cap the size at 256, so a setting of 1024 gives 256 x 256 textures while a
    // smaller one is kept. With shadows off both slots stay null from ClearTargetSlots.
    if (GameConfig.smoothShadows && s > 256) s = 256;
    ShadowTexture[1] = MakeTarget(s, s, D3DFMT_A8R8G8B8, nullptr);
    ShadowTexture[0] = MakeTarget(s, s, D3DFMT_A8R8G8B8, nullptr);
  }
}

// The luminance chain of the high dynamic range pass; without R32F render
// targets (or when the first cannot be made) the pass is turned off.
void CreateHdrLuminanceTargets() {
  if (FAILED(g_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_DisplayMode.Format, D3DUSAGE_RENDERTARGET,
                                           D3DRTYPE_TEXTURE, D3DFMT_R32F))) {
    GameConfig.hdr = 0;
    return;
  }
  HdrLuminanceFormat = D3DFMT_R32F;
  for (int i = 0; i < 3; i++) AdaptedLuminance[i] = MakeTarget(1, 1, HdrLuminanceFormat, nullptr);
  // Only the first texture decides. Others that were made stay in their slots, and
  // InvalidateObjects releases them.
  if (!AdaptedLuminance[0]) {
    GameConfig.hdr = 0;
    return;
  }
  HdrHalfTarget = MakeTarget(UINT(EffectTargetWidth / 2.0f), UINT(EffectTargetHeight / 2.0f), D3DFMT_A8R8G8B8,
                             &HdrHalfTargetSurface);
  // The surfaces are fetched only once the first texture is known to exist, and each one obtained
  // is counted for its later release.
  for (int i = 0; i < 3; i++)
    if (AdaptedLuminance[i] && SUCCEEDED(AdaptedLuminance[i]->GetSurfaceLevel(0, &AdaptedLuminanceSurface[i])))
      LiveSurfaces++;
  for (int i = 0; i < 3; i++)
    if (AdaptedLuminance[i]) ClearRenderTarget(AdaptedLuminance[i], 0x80808080u);
  for (int i = 0; i < 4; i++) {
    // The sides grow by a factor of four: 1, 4, 16 and 64.
    UINT s = 1u << (2 * i);
    ToneMapTarget[i] = MakeTarget(s, s, HdrLuminanceFormat, &ToneMapTargetSurface[i]);
  }
}

// The glow pass's targets at an eighth, a sixteenth, a quarter and a half of
// the effect target size.
void CreateGlowTargets() {
  // Sizes are cut to whole pixels: 1920 x 1080 gives 240 x 135 at an eighth and 120 x 67 at a
  // sixteenth.
  UINT w8 = UINT(EffectTargetWidth / 8.0f), h8 = UINT(EffectTargetHeight / 8.0f);
  UINT w16 = UINT(EffectTargetWidth / 16.0f), h16 = UINT(EffectTargetHeight / 16.0f);
  GlowTarget[0] = MakeTarget(w8, h8, D3DFMT_A8R8G8B8, nullptr);
  GlowTarget[1] = MakeTarget(w16, h16, D3DFMT_A8R8G8B8, nullptr);
  GlowBlurTarget[0] = MakeTarget(w8, h8, D3DFMT_A8R8G8B8, nullptr);
  GlowBlurTarget[1] = MakeTarget(w16, h16, D3DFMT_A8R8G8B8, nullptr);
  GlowBlurTarget[3] = MakeTarget(UINT(EffectTargetWidth / 4.0f), UINT(EffectTargetHeight / 4.0f), D3DFMT_A8R8G8B8,
                                 nullptr);
  GlowBlurTarget[2] = MakeTarget(UINT(EffectTargetWidth / 2.0f), UINT(EffectTargetHeight / 2.0f), D3DFMT_A8R8G8B8,
                                 nullptr);
  // PostProcessTarget is made by CreateEffectTargets, which therefore has to create it before
  // calling this. A target that could not be made is only logged by ClearRenderTarget.
  ClearRenderTarget(PostProcessTarget, 0);
  ClearRenderTarget(GlowTarget[0], 0);
  ClearRenderTarget(GlowTarget[1], 0);
  ClearRenderTarget(GlowBlurTarget[0], 0);
  ClearRenderTarget(GlowBlurTarget[1], 0);
  // Only the first four of the eight slots get textures here, so only those are asked for a
  // surface.
  for (int i = 0; i < 4; i++)
    if (GlowBlurTarget[i] && SUCCEEDED(GlowBlurTarget[i]->GetSurfaceLevel(0, &GlowBlurTargetSurface[i])))
      LiveSurfaces++;
}

// The effect chain's targets (post-processing only): depth of field, the scene
// copies, motion blur, glow and the high dynamic range chain; the deferred
// renderer has no depth of field, glow or high dynamic range targets.
void CreateEffectTargets(const RenderVars& rv) {
  // Without post-processing nothing is made, and the target slots remain null.
  if (!GameConfig.postProcessing) return;
  EffectTargetWidth = ScreenWidth;
  EffectTargetHeight = ScreenHeight;
  // The targets take the full screen size, so both scales come out as 1. They must be set before
  // CreateQuadVertexBuffer reads them below.
  EffectTargetScaleU = ScreenWidth / EffectTargetWidth;
  EffectTargetScaleV = ScreenHeight / EffectTargetHeight;
  UINT W = UINT(EffectTargetWidth), H = UINT(EffectTargetHeight);
  // Both the player's setting and the render variable have to allow it. The answer is kept in a
  // local because GameConfig.hdr may be cleared further down.
  bool hdr = GameConfig.hdr && rv.hdr;
  // High dynamic range puts its own texture into DofDepthTarget below. Making the depth of field
  // one only without it keeps the two from overwriting each other in the same slot.
  if (GameConfig.dof && !GameConfig.deffered && !hdr) {
    DofDepthTarget = MakeTarget(W, H, D3DFMT_G16R16F, &DofDepthTargetSurface);
    if (DofDepthTarget)
      ClearRenderTarget(DofDepthTarget, 0);
    else
      GameConfig.dof = 0;
  }
  if (GameConfig.deffered) GameConfig.dof = 0;
  if (!GameConfig.deffered) CreateQuadVertexBuffer(RenderDevice, &ScreenQuadVB, W, H);
  // The scene's colour and linear depth targets serve the post effects; with
  // "deffered" they are the deferred renderer's geometry targets (render
  // targets 1 to 3 of its level pass), which its composite shows.
  SceneColorTarget = MakeTarget(W, H, D3DFMT_A8R8G8B8, &SceneColorTargetSurface);
  if (SceneColorTarget) ClearRenderTarget(SceneColorTarget, 0);
  SceneDepthTarget = MakeTarget(W, H, D3DFMT_R32F, &SceneDepthTargetSurface);
  if (SceneDepthTarget) ClearRenderTarget(SceneDepthTarget, 0);
  SceneColorTarget2 = MakeTarget(W, H, D3DFMT_A8R8G8B8, &SceneColorTarget2Surface);
  if (SceneColorTarget2) ClearRenderTarget(SceneColorTarget2, 0);
  if (!GameConfig.deffered && hdr) {
    DofDepthTarget = MakeTarget(W, H, D3DFMT_A16B16G16R16F, &DofDepthTargetSurface);
    if (DofDepthTarget) ClearRenderTarget(DofDepthTarget, 0);
    // The crop is a multiple of 8, so its quarter is a whole number: 1366 x 768 is cropped to 1360
    // x 768 and scaled to 340 x 192.
    HdrCropWidth = W & ~7u;
    HdrCropHeight = H & ~7u;
    HdrScaledTarget = MakeTarget(HdrCropWidth / 4, HdrCropHeight / 4, D3DFMT_A16B16G16R16F, &HdrScaledTargetSurface);
    if (HdrScaledTarget) ClearRenderTarget(HdrScaledTarget, 0);
  }
  SceneCopyTarget = MakeTarget(W, H, D3DFMT_A8R8G8B8, nullptr);
  MotionBlurTarget = MakeTarget(W, H, D3DFMT_A8R8G8B8, &MotionBlurTargetSurface);
  if (MotionBlurTarget) ClearRenderTarget(MotionBlurTarget, 0);
  PostProcessTarget = MakeTarget(W, H, D3DFMT_A8R8G8B8, nullptr);
  for (int i = 0; i < 2; i++) {
    FogDepthTarget[i] = MakeTarget(W, H, D3DFMT_A16B16G16R16F, &FogDepthTargetSurface[i]);
    if (FogDepthTarget[i]) ClearRenderTarget(FogDepthTarget[i], 0);
  }
  // Set after the loop because ClearRenderTarget lowers this flag whenever it is given a fog
  // target. It is true only when both targets were made.
  FogDepthTargetsClear = FogDepthTarget[0] && FogDepthTarget[1];
  if (!GameConfig.deffered) CreateGlowTargets();
  if (hdr) CreateHdrLuminanceTargets();
}

// The occlusion query and its box indices; "occlude" is turned off when the
// device has no occlusion queries, in the tools, or when either cannot be made.
void CreateOcclusionQuery(const RenderVars& rv) {
  // With a null pointer CreateQuery makes nothing and only tells whether the device supports this
  // kind of query.
  if (FAILED(RenderDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr))) GameConfig.occlude = 0;
  if (rv.toolMode) GameConfig.occlude = 0;
  OcclusionQuery = nullptr;
  if (GameConfig.occlude) {
    if (FAILED(RenderDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &OcclusionQuery))) OcclusionQuery = nullptr;
    void* p = nullptr;
    // 72 bytes are the 36 sixteen-bit indices of a box: six faces of two triangles each. Corners 0
    // to 3 form one face, 4 to 7 the opposite one, and corner n is joined to n + 4 by an edge. The
    // vertices drawn with this buffer must follow that numbering.
    if (OcclusionQuery && OcclusionBoxIB && SUCCEEDED(OcclusionBoxIB->Lock(0, 72, &p, 0))) {
      const uint16_t box[36] = {0, 2, 3, 3, 1, 0, 4, 5, 7, 7, 6, 4, 0, 1, 5, 5, 4, 0,
                                1, 3, 7, 7, 5, 1, 3, 2, 6, 6, 7, 3, 2, 0, 4, 4, 6, 2};
      std::memcpy(p, box, sizeof box);
      OcclusionBoxIB->Unlock();
    } else {
      GameConfig.occlude = 0;
    }
  }
}

// Self-shadowing needs D24X8 depth textures.
void CheckSelfShadowDepthFormat() {
  // With `selfShade` off DepthTextureShadows is not touched and keeps the value it had.
  if (GameConfig.selfShade) {
    if (FAILED(g_Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_DisplayMode.Format, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_TEXTURE, D3DFMT_D24X8))) {
      GameConfig.selfShade = 0;
      DepthTextureShadows = 0;
    } else {
      DepthTextureShadows = 1;
    }
  }
}

}  // namespace

// Expects the slots to be released already, since they are emptied and filled without a release.
// The slots are cleared first, and FillCornerRecords runs after the vertex buffers it writes to
// have been made.
void CreateRenderTargets() {
  const RenderVars& rv = g_RenderVars;
  ClearTargetSlots();
  CreatePassVertexBuffers(rv);
  CreateShadowTextures();
  CreateEffectTargets(rv);
  FillCornerRecords();
  CreateOcclusionQuery(rv);
  CheckSelfShadowDepthFormat();
}

// Direct3D 9 refuses to reset a device while any default-pool resource is alive, so every such
// object has to be let go here; a new default-pool slot in this file needs its release added.
// Repeating the call after a failed reset is harmless for these slots, because empty ones are
// skipped.
void InvalidateObjects() {
  int& vbs = LiveVertexBuffers;
  int& tex = LiveTextures;
  int& sur = LiveSurfaces;
  // Vertex buffers (the start-up ones are not made again by RestoreObjects).
  ReleaseSlot(StartupSmallVB, vbs);
  ReleaseSlot(ModelPassVB, vbs);
  ReleaseSlot(ParticleCornerVB, vbs);
  ReleaseSlot(FlameVB, vbs);
  ReleaseSlot(SpritePositionVB, vbs);
  ReleaseSlot(InsetCornerVB, vbs);
  ReleaseSlot(ColouredQuadVB, vbs);
  ReleaseSlot(CubeFacesVB, vbs);
  for (auto& vb : FaceQuadVB) ReleaseSlot(vb, vbs);
  for (auto& vb : ToolFaceQuadVB) ReleaseSlot(vb, vbs);
  for (auto& vb : ParticleBatchVB) ReleaseSlot(vb, vbs);
  ReleaseSlot(ScreenQuadVB, vbs);
  ReleaseSlot(StartupPositionVB, vbs);
  // The first shadow texture, the scene copy and the post-process target.
  ReleaseSlot(ShadowTexture[0], tex);
  ReleaseSlot(SceneCopyTarget, tex);
  ReleaseSlot(PostProcessTarget, tex);
  // The system font's device objects.
  InvalidateFontsForReset();
  // Shader objects.
  ReleaseShaderTables();
  // The two eight-slot groups with their surfaces.
  IDirect3DTexture9** groupA[8] = {&ShadowTexture[0], &SceneCopyTarget, &PostProcessTarget, &GlowTarget[0],
                                   &GlowTarget[1],    &ShadowTexture[1], &ShadowTexture[2],  &ShadowTexture[3]};
  // The group is a list of addresses of mixed slots. Some of them, such as ShadowTexture[0], were
  // released above and are null by now, so they are passed over and not counted down again.
  for (int i = 0; i < 8; i++) {
    ReleaseSlot(*groupA[i], tex);
    ReleaseSlot(ShadowTextureSurface[i], sur);
    ReleaseSlot(GlowBlurTarget[i], tex);
    ReleaseSlot(GlowBlurTargetSurface[i], sur);
  }
  ReleaseSlot(PostProcessTargetSurface, sur);
  // The remaining targets with their surfaces, then the query.
  ReleaseSlot(DofDepthTargetSurface, sur);
  ReleaseSlot(DofDepthTarget, tex);
  ReleaseSlot(HdrScaledTargetSurface, sur);
  ReleaseSlot(HdrScaledTarget, tex);
  ReleaseSlot(SceneColorTargetSurface, sur);
  ReleaseSlot(SceneColorTarget, tex);
  ReleaseSlot(SceneDepthTargetSurface, sur);
  ReleaseSlot(SceneDepthTarget, tex);
  ReleaseSlot(SceneColorTarget2Surface, sur);
  ReleaseSlot(SceneColorTarget2, tex);
  ReleaseSlot(HdrHalfTargetSurface, sur);
  ReleaseSlot(HdrHalfTarget, tex);
  ReleaseSlot(MotionBlurTargetSurface, sur);
  ReleaseSlot(MotionBlurTarget, tex);
  for (int i = 0; i < 3; i++) {
    ReleaseSlot(AdaptedLuminanceSurface[i], sur);
    ReleaseSlot(AdaptedLuminance[i], tex);
  }
  for (int i = 0; i < 4; i++) {
    ReleaseSlot(ToneMapTargetSurface[i], sur);
    ReleaseSlot(ToneMapTarget[i], tex);
  }
  for (int i = 0; i < 2; i++) {
    ReleaseSlot(FogDepthTargetSurface[i], sur);
    ReleaseSlot(FogDepthTarget[i], tex);
  }
  // The fog targets are gone, so the flag may not claim they are clear until they have been made
  // again.
  FogDepthTargetsClear = false;
  // Queries have no live count, so a throwaway counter satisfies ReleaseSlot.
  int none = 0;
  ReleaseSlot(OcclusionQuery, none);
  // The level's default-pool buffers.
  CallService(g_App.level.invalidateLevelBuffers);
}

// Counterpart of InvalidateObjects, run after a successful reset. CreateRenderTargets has to come
// before CreateShaders: it empties the first 64 entries of the shader tables and settles
// DepthTextureShadows, which the shader tables read.
void RestoreObjects() {
  RestoreFontsAfterReset();
  CreateRenderTargets();
  CreateShaders();
  // The programs of the shaders made again, before the frames after the reset.
  if (!ProgramListInUse().empty()) PrebuildPrograms(ProgramListInUse());
  IDirect3DDevice9* d = RenderDevice;
  // A reset returns sampler states to their defaults, so the filters are set again here. Stage 0
  // keeps its addressing mode and gets the anisotropy limit.
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, g_MaxAnisotropy);
  // Stages 1 and 2 clamp, so that sampling at an edge does not wrap round to the opposite side.
  for (DWORD s = 1; s <= 2; s++) {
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  d->SetSamplerState(3, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  d->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
}

bool HandleLostDevice(HRESULT* result) {
  // `result` may be null. It stays 0 when the device is fine or still lost, and gets a code only
  // once a reset is attempted.
  if (result) *result = 0;
  if (!RenderDevice) return false;
  HRESULT hr = RenderDevice->TestCooperativeLevel();
  if (hr == D3D_OK) return true;
  // A lost device cannot be reset yet, so nothing is released and the caller tries again in a
  // later frame.
  if (hr == D3DERR_DEVICELOST) return false;
  // D3DERR_DEVICENOTRESET: the device can be reset now.
  if (result) *result = hr;
  // The release must come before Reset, which fails while default-pool objects remain.
  InvalidateObjects();
  const HRESULT reset = RenderDevice->Reset(&g_PresentParams);
  if (FAILED(reset)) {
    char line[64];
    snprintf(line, sizeof line, "Reset Error :%x", unsigned(reset));
    DebugLog(line);
    // The reset's own error replaces the earlier code. The objects stay released, and the next
    // call starts over from the cooperative level test.
    if (result) *result = reset;
    return false;
  }
  DebugLog("'RestoreObjects' Start");
  RestoreObjects();
  // Even after a successful reset this frame is skipped; the next call finds the device in order
  // and returns true.
  return false;
}

void ClearRenderTarget(IDirect3DTexture9* texture, D3DCOLOR colour) {
  // A missing texture or level is logged (a box in the middle of rendering
  // would stall the frame behind a full-screen window).
  if (!texture) {
    LOG_MSG(3, "Нет surface");
    return;
  }
  // The flag is lowered for any colour, so code that clears both fog targets and wants it true has
  // to set it afterwards, as CreateEffectTargets does.
  if (texture == FogDepthTarget[0] || texture == FogDepthTarget[1]) FogDepthTargetsClear = false;
  IDirect3DSurface9 *oldRt = nullptr, *oldDs = nullptr, *level = nullptr;
  RenderDevice->GetRenderTarget(0, &oldRt);
  RenderDevice->GetDepthStencilSurface(&oldDs);
  // The two getters hand out references to the current target and depth surface. They are counted
  // while held and taken off again at the end.
  LiveSurfaces += 2;
  if (SUCCEEDED(texture->GetSurfaceLevel(0, &level))) {
    RenderDevice->SetRenderTarget(0, level);
    // The depth surface is detached because one smaller than the texture would not be valid
    // together with it. Only the colour is cleared, so no depth surface is needed.
    RenderDevice->SetDepthStencilSurface(nullptr);
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    level->Release();
  } else {
    LOG_MSG(3, "Нет lpDDSPrimary");
  }
  // Both branches arrive here, so the previous target and depth surface are put back even if the
  // level could not be had. Setting target 0 also resets the viewport to the whole surface, so a
  // caller with a smaller viewport must set it again.
  if (oldRt) RenderDevice->SetRenderTarget(0, oldRt);
  RenderDevice->SetDepthStencilSurface(oldDs);
  // The references from the getters have to be given back, or the surfaces would stay alive and
  // block a later reset.
  SafeRelease(oldRt);
  SafeRelease(oldDs);
  LiveSurfaces -= 2;
}

// Fills by drawing a quad with a pixel shader, not by clearing, so the colour travels as four
// floats and is not cut to eight bits a channel as a D3DCOLOR is. A null texture is ignored
// without a log line.
void FillRenderTarget(IDirect3DTexture9* texture, float r, float g, float b, float a) {
  if (!texture) return;
  if (texture == FogDepthTarget[0] || texture == FogDepthTarget[1]) FogDepthTargetsClear = false;
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DSurface9 *oldRt = nullptr, *oldDs = nullptr, *level = nullptr;
  d->GetRenderTarget(0, &oldRt);
  d->GetDepthStencilSurface(&oldDs);
  if (FAILED(texture->GetSurfaceLevel(0, &level))) {
    LOG_MSG(3, "Нет lpDDSPrimary");
  } else {
    d->SetRenderTarget(0, level);
    d->SetDepthStencilSurface(nullptr);
    // Depth testing and writing are off because no depth surface is bound during the draw.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetVertexDeclaration(VertexDeclTable[13]);
    d->SetPixelShader(PixelShaderTable[72]);
    d->SetVertexShader(nullptr);
    const float c0[4] = {r, g, b, a};
    d->SetPixelShaderConstantF(0, c0, 1);
    // The full-screen quad: clip-space corners with identity transforms.
    if (ScreenQuadVB && VertexDeclTable[13] && PixelShaderTable[72]) {
      D3DXMATRIX world, view, proj, id;
      d->GetTransform(D3DTS_WORLD, &world);
      d->GetTransform(D3DTS_VIEW, &view);
      d->GetTransform(D3DTS_PROJECTION, &proj);
      d->SetTransform(D3DTS_WORLD, &id);
      d->SetTransform(D3DTS_VIEW, &id);
      d->SetTransform(D3DTS_PROJECTION, &id);
      // The stride of 20 and the fan of two triangles match the four vertices laid down by
      // CreateQuadVertexBuffer.
      d->SetStreamSource(0, ScreenQuadVB, 0, 20);
      d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
      d->SetTransform(D3DTS_WORLD, &world);
      d->SetTransform(D3DTS_VIEW, &view);
      d->SetTransform(D3DTS_PROJECTION, &proj);
    }
    d->SetPixelShader(nullptr);
    // Depth testing and writing are switched on whatever they were before, and culling stays off.
    // Callers that need other values must set them after this call.
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    level->Release();
  }
  if (oldRt) d->SetRenderTarget(0, oldRt);
  d->SetDepthStencilSurface(oldDs);
  SafeRelease(oldRt);
  SafeRelease(oldDs);
}
