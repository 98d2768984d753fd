// The deferred G-buffer pass of the level and the effect bindings of a level
// material: the deferred-shading variants and the relief-mapping effect.
#include <cstring>

#include "Control/GameMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "Render/ResLoaders.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"

// The level pass goes through the map's batches, sets streams, textures and render states for
// each, and has a binding call open the effect that fits the batch's material. Both binding calls
// share one routine: ChooseDeferredVariant picks an effect index and a set of values, the routine
// sends them and leaves the first pass open, and the level pass draws and then ends that effect.
// Matrices, eye position and far distance are not sent per batch, so SetEffectsViewMatrices has to
// run beforehand for the view being drawn. The relief-mapping setup stands apart: it uses its own
// effect and sends its own matrices on every call.
IDirect3DTexture9* WhiteAlphaTexture = nullptr;

namespace {

// Set before the one load attempt, so a missing file does not cost a disk access on every frame.
bool WhiteAlphaTried = false;

// Parameter and technique indices of the deferred set's handle records.
enum DeferredParam {
  // These values index the handle table of each variant, so they must keep the order in which that
  // table is filled. A null handle means there is nothing to set, which is why each use is tested.
  kWorldViewProj = 0, kWorldView = 3, kWorldViewIT = 4, kEyeVector = 12, kBumpScale = 16, kSpecularPower = 17,
  kSpecularMask = 18, kAlphaRef = 22, kGlowValue = 26, kZFar = 28, kTexDuDv = 32, kWorldView2 = 33
};
enum DeferredTechnique { kMRTPerPixelNormal = 1, kMRTWorldInterpolatedNormal = 6 };
// The relief set keeps parameters and techniques in one array.
enum ReliefHandle {
  rWorldViewProj = 0, rWorldView = 1, rEyeVector = 2, rBumpScale = 3, rAmbient = 4, rFogEnd = 5, rFog1 = 6,
  rFogColor = 7, rMaxStepCount = 19
};

IDirect3DDevice9* D() { return RenderDevice; }

// The view matrix of the pass: the camera's in ordinary views, the
// reflection-pass view (the frame renderer's second view) in sky and mirror passes.
const D3DXMATRIX& PassView() { return g_Camera.viewFlag == 1 ? g_Camera.view : g_PassContext.secondView; }

void SetVec(ID3DXEffect* e, D3DXHANDLE h, float x, float y, float z, float w) {
  if (!h) return;
  D3DXVECTOR4 v(x, y, z, w);
  e->SetVector(h, &v);
}

// Returns the variant with its effect begun and pass 0 open, and the caller must then end it with
// EndEffect. On -1 nothing may be drawn or ended.
int Bind(int material, LevelMap& map, bool perPixel) {
  std::vector<LevelMaterial>& mats = LevelMaterials(map);
  if (material < 0 || size_t(material) >= mats.size()) return -1;
  const LevelMaterial& m = mats[size_t(material)];
  const DeferredChoice c = ChooseDeferredVariant(m, perPixel);
  // The bias is set before the variant is checked, so it can remain set even when -1 is returned;
  // the caller has to clear it in both cases.
  if (c.alphaBias) {
    D()->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(g_WorldViewVars.alphaSlopeBias));
    D()->SetRenderState(D3DRS_DEPTHBIAS, F2DW(g_WorldViewVars.alphaDepthBias));
  }
  if (c.parallaxTexture >= 0) SetTextureSlot(1, c.parallaxTexture);
  if (c.cubeTexture >= 0) D()->SetTexture(2, CubeTextureTable[c.cubeTexture].texture);
  if (c.variant < 0 || c.variant >= 64) return -1;
  ID3DXEffect* e = DeferredEffectSet.effect[c.variant];
  if (!e) return -1;
  D3DXHANDLE* p = DeferredEffectSet.parameter[c.variant];
  D3DXHANDLE* t = DeferredEffectSet.technique[c.variant];
  // Without per-pixel normals the glow is sent as 0 here, and c.glow goes out as the specular mask
  // below if the material has no mask of its own.
  if (p[kGlowValue]) e->SetFloat(p[kGlowValue], perPixel ? c.glow : 0.0f);
  if (p[kBumpScale]) e->SetFloat(p[kBumpScale], c.bumpScale);
  if (p[kAlphaRef]) e->SetFloat(p[kAlphaRef], c.alphaRef);
  SetVec(e, p[kTexDuDv], m.scrollOffsetU, m.scrollOffsetV, 0, 0);
  if (perPixel) {
    if (p[kSpecularPower]) e->SetFloat(p[kSpecularPower], m.specularPower != 0 ? m.specularPower / 255.0f : 32.0f);
  } else {
    if (p[kSpecularPower]) e->SetFloat(p[kSpecularPower], m.specularPower);
    if (p[kSpecularMask]) e->SetFloat(p[kSpecularMask], m.specularMaskOn ? m.specularMask / 255.0f : c.glow);
  }
  e->CommitChanges();
  // If the technique handle is null, the effect keeps the technique it had before.
  D3DXHANDLE tech = t[perPixel ? kMRTPerPixelNormal : kMRTWorldInterpolatedNormal];
  if (tech) e->SetTechnique(tech);
  UINT passes = 0;
  if (FAILED(e->Begin(&passes, 0)) || FAILED(e->BeginPass(0))) {
    e->End();
    return -1;
  }
  return c.variant;
}

}  // namespace

// Later tests overwrite the variant but keep the values set by earlier ones. With a nonzero
// blendKind, glowMode 1, glowLevel 51 and a cube layer, alphaRef is 0.75, glow is 0.2, and the
// variant goes from 2 to 4 and then to 4 + 16 = 20.
DeferredChoice ChooseDeferredVariant(const LevelMaterial& m, bool perPixel) {
  DeferredChoice c;
  if (m.blendKind != 0) {
    c.alphaRef = 0.75f;
    c.alphaBias = true;
    c.variant = 2;
  }
  if (m.glowMode == 1) {
    c.glow = m.glowLevel / 255.0f;
    c.variant = 4;
  } else if (m.glowMode == 2) {
    c.variant = 5;
  }
  const bool ps30 = g_RenderVars.ps >= 30;
  if (perPixel && GameConfig.parallax && m.layerKind == 4 && m.layerTexture != -1 && ps30) {
    c.parallaxTexture = m.layerTexture;
    c.bumpScale = m.parallaxScale;
    c.variant = 6;
  }
  // This source of parallax needs neither per-pixel normals nor a certain layer kind, and it
  // replaces the layer texture chosen above when both apply.
  if (GameConfig.parallax && m.parallaxMap && m.detailTexture != -1 && ps30) {
    c.parallaxTexture = m.detailTexture;
    c.bumpScale = m.parallaxScale;
    c.variant = 6;
  }
  if (m.layerKind == 1 && g_WorldViewVars.cubemap) {
    // An index outside the table becomes -1, so Bind skips the lookup instead of reading past the
    // table.
    c.cubeTexture = (m.layerTexture >= 0 && m.layerTexture < CUBE_TEXTURES) ? m.layerTexture : -1;
    c.variant += 16;
  }
  return c;
}

// Must run again whenever the camera or the pass view changes, because Bind sends none of these
// values.
void SetEffectsViewMatrices() {
  D3DXMATRIX wv, wit, wvp, inv;
  D3DXMatrixMultiply(&wv, &g_Camera.world, &PassView());
  // The inverse transpose keeps normals perpendicular to their surface under uneven scaling. Only
  // the world matrix goes in, so the view plays no part in it.
  D3DXMatrixInverse(&inv, nullptr, &g_Camera.world);
  D3DXMatrixTranspose(&wit, &inv);
  D3DXMatrixMultiply(&wvp, &wv, &g_Camera.projection);
  const D3DXVECTOR3 eye = g_Camera.eye;
  for (int v = 0; v < 64; ++v) {
    ID3DXEffect* e = DeferredEffectSet.effect[v];
    if (!e) continue;
    D3DXHANDLE* p = DeferredEffectSet.parameter[v];
    // Despite its name, kWorldView receives the world matrix alone; the product with the view goes
    // to kWorldView2.
    if (p[kWorldView]) e->SetMatrix(p[kWorldView], &g_Camera.world);
    if (p[kWorldView2]) e->SetMatrix(p[kWorldView2], &wv);
    if (p[kWorldViewIT]) e->SetMatrix(p[kWorldViewIT], &wit);
    if (p[kWorldViewProj]) e->SetMatrix(p[kWorldViewProj], &wvp);
    SetVec(e, p[kEyeVector], eye.x, eye.y, eye.z, 1);
    // The depth target holds the view depth over the far plane.
    if (p[kZFar]) e->SetFloat(p[kZFar], ViewFarDistance);
  }
}

int BindLevelMaterial(int material, LevelMap& map) { return Bind(material, map, false); }
int BindLevelMaterialEx(int material, LevelMap& map) { return Bind(material, map, true); }

// A parallax setting of 2 overrides everything else. The light count matters only with a usable
// normal map, and any count other than 2 or 3 takes the one-light technique.
const char* ReliefTechnique(const LevelMaterial& m, int bumpLights) {
  if (GameConfig.parallax == 2) return "ParallaxOMapping";
  const bool fog = g_RenderVars.fog != 0;
  if (m.bumpEnabled && m.normalMap != -1) {
    if (bumpLights == 2) return fog ? "ReliefMapping2LightFog" : "ReliefMapping2Light";
    if (bumpLights == 3) return fog ? "ReliefMapping3LightFog" : "ReliefMapping3Light";
    return fog ? "ReliefMapping1LightFog" : "ReliefMapping1Light";
  }
  return fog ? "ReliefMappingFog" : "ReliefMapping";
}

// A missing effect or a material index out of range returns early with nothing begun. Otherwise
// pass 0 is left open for the caller's draws, and the caller has to end it.
void SetReliefMappingPass(int material, LevelMap& map, int bumpLights) {
  ID3DXEffect* e = ReliefEffectSet.effect[0];
  std::vector<LevelMaterial>& mats = LevelMaterials(map);
  if (!e || material < 0 || size_t(material) >= mats.size()) return;
  const LevelMaterial& m = mats[size_t(material)];
  D3DXHANDLE* h = ReliefEffectSet.parameter[0];
  D3DXMATRIX wv, wvp;
  D3DXMatrixMultiply(&wv, &g_Camera.world, &PassView());
  D3DXMatrixMultiply(&wvp, &wv, &g_Camera.projection);
  if (h[rWorldView]) e->SetMatrix(h[rWorldView], &wv);
  if (h[rWorldViewProj]) e->SetMatrix(h[rWorldViewProj], &wvp);
  SetVec(e, h[rEyeVector], g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z, 1);
  if (h[rBumpScale]) e->SetFloat(h[rBumpScale], m.parallaxScale);
  SetVec(e, h[rAmbient], LevelParallaxAmbient, 0, 0, 0);
  if (g_RenderVars.fog) {
    const float end = LevelFogEnd == -1.0f ? ViewFarDistance : LevelFogEnd;
    const float span = end - LevelFogStart;
    if (h[rFogEnd]) e->SetFloat(h[rFogEnd], LevelFogEnd);
    // A start of 100 and an end of 600 send 1 / 500 = 0.002; equal distances send 0 instead of
    // dividing by zero.
    if (h[rFog1]) e->SetFloat(h[rFog1], span != 0 ? 1.0f / span : 0.0f);
    // Red is in bits 16 to 23 and blue in the lowest byte: 0xFF8000 becomes about (1, 0.5, 0).
    SetVec(e, h[rFogColor], ((LevelFogColour >> 16) & 255) / 255.0f, ((LevelFogColour >> 8) & 255) / 255.0f,
           (LevelFogColour & 255) / 255.0f, 1.0f);
  }
  const char* name = ReliefTechnique(m, bumpLights);
  if (GameConfig.parallax == 2 && h[rMaxStepCount]) e->SetFloat(h[rMaxStepCount], 20.0f);
  D3DXHANDLE tech = e->GetTechniqueByName(name);
  if (tech) e->SetTechnique(tech);
  e->CommitChanges();
  UINT passes = 0;
  if (SUCCEEDED(e->Begin(&passes, 0))) e->BeginPass(0);
}

void ReleaseWhiteAlphaTexture() {
  if (WhiteAlphaTexture) {
    WhiteAlphaTexture->Release();
    WhiteAlphaTexture = nullptr;
  }
  // Cleared even when there was no texture, so a failed load gets another try in the next pass.
  WhiteAlphaTried = false;
}

void RenderLevelDeferred(LevelMap& map) {
  if (!RenderDevice) return;
  IDirect3DDevice9* d = D();
  // Every pixel drawn here gets stencil 2.
  d->SetRenderState(D3DRS_STENCILENABLE, 1);
  // The replace happens only where the depth test passes too, so hidden pixels keep their old
  // stencil value.
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_STENCILREF, 2);
  if (!WhiteAlphaTexture && !WhiteAlphaTried) {
    WhiteAlphaTried = true;
    ResD3DXCreateTextureFromFileExA(d, "textures/white_alpha.dds", D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_A8,
                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                    &WhiteAlphaTexture);
  }
  auto filter = [&](DWORD s, DWORD mag, DWORD min, DWORD mip) {
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, mag);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, min);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, mip);
  };
  // The numbers do not rise in quality: 2 is anisotropic with blended mips, 3 is plain trilinear.
  // Other values leave the filters of stage 0 as they were.
  switch (GameConfig.textureFilter) {
    case 0: filter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT); break;
    case 1: filter(0, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT); break;
    case 2: filter(0, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR); break;
    case 3: filter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR); break;
    case 4: filter(0, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC); break;
    default: break;
  }
  filter(1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  filter(2, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    RenderBatch& b = map.batches[i];
    LevelMaterial* m = BatchMaterial(map, i);
    if (!m || b.visibleTriangles == 0) continue;
    // The scroll advances once per frame, however many batches show the material.
    if (m->scrolls()) AdvanceMaterialScroll(*m, LevelFrameNumber, LevelSmoothFrameFactor);
    // Kind 255 is drawn here along with the opaque kind 0, but as a nonzero kind it gets the alpha
    // reference and depth bias.
    if (m->blendKind != 0 && m->blendKind != 255) continue;
    if (!b.baseStream || !b.indexBuffer) continue;
    d->SetRenderState(D3DRS_CULLMODE, m->cullBackFaces ? DWORD(ViewCullMode) : D3DCULL_NONE);
    SetTextureSlot(0, m->baseTexture);
    d->SetVertexDeclaration(VertexDeclTable[17]);
    d->SetIndices(b.indexBuffer);
    d->SetStreamSource(0, b.baseStream, 0, sizeof(MapVertex));
    d->SetStreamSource(1, b.lightStream, 0, 12u * uint32_t(LightStreamSlots));
    IDirect3DBaseTexture9* occlusion = g_WorldViewVars.useao ? BatchLightmap(map, i) : WhiteAlphaTexture;
    const int material = int(map.materialSlots[i].material);
    int variant;
    // The normal map takes stage 2 on this path, and the occlusion texture moves from stage 1 to
    // stage 3.
    if (m->bumpEnabled && m->normalMap != -1 && g_RenderVars.ps >= 20) {
      d->SetTexture(3, occlusion);
      SetTextureSlot(2, m->normalMap);
      variant = BindLevelMaterialEx(material, map);
    } else {
      d->SetTexture(1, occlusion);
      variant = BindLevelMaterial(material, map);
    }
    // A variant that is not there draws nothing rather than a fixed-function guess.
    if (variant >= 0) {
      // Drawing starts at index 0, so the indices of the visible triangles must lie at the front
      // of the buffer.
      d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, b.vertexCount, 0, b.visibleTriangles);
      g_LevelPassStats.draws++;
      g_LevelPassStats.triangles += b.visibleTriangles;
      EndEffect(variant);
    }
    // Cleared after every bind attempt, or the next opaque batch would inherit the bias of an
    // alpha-tested one.
    d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    d->SetRenderState(D3DRS_DEPTHBIAS, 0);
  }
  // Unbinds the last batch's light stream so that it does not stay attached during the model draws
  // below.
  d->SetStreamSource(1, nullptr, 0, 0);
  // The early passes of the model draw queue.
  DrawEarlyOpaqueRequests();
  DrawEarlyTranslucentRequests();
}
