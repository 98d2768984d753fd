#include "Effects/PostProcess.h"

#include <cstring>

#include "Effects/EffectChain.h"
#include "Effects/Emitters.h"
#include "Effects/FogVolumes.h"
#include "Effects/ParticleRender.h"
#include "Effects/ScreenEffects.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/MathHelpers.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"

namespace {

// Table slot of "pshaders/ebm_scr.psh".
constexpr int kCompositeShaderSlot = 66;


// Without the shader: stage 0 perturbs stage 1's coordinates by the effect
// layer (identity matrix), stage 1 takes the scene, stages 2 and 3 add the
// glow layers.
void SetFixedFunctionStages(IDirect3DDevice9* d) {
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, F2DW(1.0f));
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, F2DW(0.0f));
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, F2DW(0.0f));
  d->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, F2DW(1.0f));
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  for (DWORD s = 2; s <= 3; ++s) {
    d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_ADD);
    d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
  }
  d->SetTextureStageState(4, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// A pre-transformed vertex with the same coordinates for the four stages.
struct CompositeVertex {
  float x, y, z, rhw;
  float uv[4][2];
};

void SetCompositeVertex(CompositeVertex& v, float x, float y, float u, float t) {
  v.x = x;
  v.y = y;
  v.z = 0.5f;
  v.rhw = 1.0f;
  for (auto& uv : v.uv) uv[0] = u, uv[1] = t;
}

}  // namespace

void DrawEffectSizeQuad(float rightU, float bottomV) {
  IDirect3DDevice9* d = RenderDevice;
  const float w = EffectTargetWidth, h = EffectTargetHeight;
  CompositeVertex quad[4];
  SetCompositeVertex(quad[0], -0.5f, -0.5f, 0.0f, 0.0f);
  SetCompositeVertex(quad[1], w - 0.5f, -0.5f, rightU, 0.0f);
  SetCompositeVertex(quad[2], w - 0.5f, h - 0.5f, rightU, bottomV);
  SetCompositeVertex(quad[3], -0.5f, h - 0.5f, 0.0f, bottomV);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX4);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(CompositeVertex));
}

IDirect3DTexture9* CompositeSceneTexture(uint8_t deffered) {
  switch (deffered) {
    case 2:
      return SceneColorTarget;
    case 3:
      return SceneDepthTarget;
    case 5:
      return SceneColorTarget2;
    default:
      return SceneCopyTarget;
  }
}

void ApplyPostProcess() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || GameConfig.deffered == 1) return;
  // The depth of field replaces the ordinary composite; while a video plays
  // nothing is drawn here.
  if (GameConfig.dof == 1) {
    if (VideoPlaying) return;
    if (ApplyDepthOfField()) return;
  }
  IDirect3DTexture9* scene = CompositeSceneTexture(GameConfig.deffered);
  if (!scene) return;

  IDirect3DTexture9* stages[4] = {PostProcessTarget, scene, GlowTarget[0], GlowTarget[1]};
  for (DWORD s = 0; s < 4; ++s) {
    d->SetTexture(s, stages[s]);
    const DWORD filter = s == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  IDirect3DPixelShader9* shader = g_RenderVars.ps >= 20 ? PixelShaderTable[kCompositeShaderSlot] : nullptr;
  if (shader) {
    const float matrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    d->SetPixelShaderConstantF(0, matrix, 1);
    d->SetPixelShader(shader);
  } else {
    d->SetPixelShader(nullptr);
    SetFixedFunctionStages(d);
  }

  // The quad covers the effect size; the picture goes over whatever the
  // target holds, whatever its depth.
  d->SetVertexShader(nullptr);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_STENCILENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  DrawEffectSizeQuad(1.0f, 1.0f);

  // No pixel shader, stages 1 to 3 off; stage 0 back to texture x diffuse and
  // every stage back to wrapping, as the 2D drawing that follows expects.
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  for (DWORD s = 1; s <= 3; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (DWORD s = 0; s < 4; ++s) {
    d->SetTexture(s, nullptr);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
}

void WireEffectServices() {
  // With the level's fog volumes on, their composite replaces the ordinary
  // one (no distortion, no depth of field).
  SetService(g_App.effects.applyPostProcess, [] {
    if (!ComposeEffectTargets()) ApplyPostProcess();
  });
  WireEffectChainServices();
  WireScreenEffectServices();
  WireEmitterServices();
  WireEffectRenderServices();
}
