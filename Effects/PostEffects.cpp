#include "Effects/PostEffects.h"

#include <cmath>

#include "Effects/EffectChain.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"

std::map<std::string, float> PostEffectParamMap;
PostEffectRendererState PostEffectRenderer;

namespace {

// Pixel shader table slots of the passes.
constexpr int kInverseSlot = 58, kColorDecSlot = 59, kEdgeDetectSlot = 60, kMonochromeSlot = 62,
              kColorFilterSlot = 63, kMonochrome2Slot = 64, kSharpenSlot = 65;

void Switch(const char* key, bool& field) {
  auto it = PostEffectParamMap.find(key);
  field = it != PostEffectParamMap.end() && std::trunc(it->second) != 0;
}

template <typename T>
void Keep(const char* key, T& field) {
  auto it = PostEffectParamMap.find(key);
  if (it != PostEffectParamMap.end()) field = T(it->second);
}

struct QuadVertex {
  float x, y, z, rhw, u, v;
};

// One pass: the scene texture through `shader` into render target 0, then the
// screen rectangle back into the scene texture.
void DrawPostEffectPass(IDirect3DDevice9* d, IDirect3DPixelShader9* shader, bool& first) {
  if (first) {
    first = false;
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetVertexShader(nullptr);
    for (DWORD s = 0; s < 3; ++s) {
      d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
  }
  d->SetTexture(0, SceneCopyTarget);
  d->SetPixelShader(shader);
  const float w = EffectTargetWidth, h = EffectTargetHeight;
  const QuadVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                           {w - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                           {w - 0.5f, h - 0.5f, 0.5f, 1, 1, 1},
                           {-0.5f, h - 0.5f, 0.5f, 1, 0, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex));
  GrabSceneToTexture();
}

}  // namespace

void InitPostEffectParams() {
  PostEffectRendererState& r = PostEffectRenderer;
  Switch("RadialBlur", r.radialBlur);
  Switch("MotionBlur", g_MotionBlur.flag);
  Switch("ColorDec", r.colorDec);
  Switch("Sharpen", r.sharpen);
  Switch("InverseFx", r.inverseFx);
  Switch("EdgeDetect", r.edgeDetect);
  Switch("Monochrome", r.monochrome);
  Switch("ColorFilter", r.colorFilter);
  Switch("NightVis", r.nightVis);
  Keep("BlurWidth", r.blurWidth);
  Keep("RedMask", r.redMask);
  Keep("GreenMask", r.greenMask);
  Keep("BlueMask", r.blueMask);
  Keep("FilterRedMask", r.filterRedMask);
  Keep("FilterGreenMask", r.filterGreenMask);
  Keep("FilterBlueMask", r.filterBlueMask);
  Keep("MotionBlurfactor", BlurAmount);
  Keep("ColorDecValue", r.colorDecValue);
  r.toonShadeType = 0;
  Keep("ToonShadeType", r.toonShadeType);
  PostEffectParamMap.clear();
}

void RenderPostEffects() {
  InitPostEffectParams();
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !SceneCopyTarget) return;
  const PostEffectRendererState& r = PostEffectRenderer;
  const float W = EffectTargetWidth, H = EffectTargetHeight;
  bool first = true;
  auto pass = [&](bool on, int slot, bool needsPs20) {
    IDirect3DPixelShader9* shader = PixelShaderTable[slot];
    if (!on || !shader || (needsPs20 && g_RenderVars.ps < 20)) return false;
    return true;
  };
  if (pass(r.inverseFx, kInverseSlot, false)) DrawPostEffectPass(d, PixelShaderTable[kInverseSlot], first);
  if (pass(r.colorDec, kColorDecSlot, true)) {
    const float v = float(r.colorDecValue ? r.colorDecValue : 1);
    const float c0[4] = {256.0f / v, v / 256.0f, 1, 0};
    d->SetPixelShaderConstantF(0, c0, 1);
    DrawPostEffectPass(d, PixelShaderTable[kColorDecSlot], first);
  }
  if (pass(r.monochrome, kMonochromeSlot, true)) {
    const float c1[4] = {r.redMask, r.greenMask, r.blueMask, 1};
    d->SetPixelShaderConstantF(1, c1, 1);
    DrawPostEffectPass(d, PixelShaderTable[kMonochromeSlot], first);
  }
  if (pass(r.monochrome2, kMonochrome2Slot, true)) {
    const float v = r.monochrome2Value, c2[4] = {v, v, v, 1};
    d->SetPixelShaderConstantF(2, c2, 1);
    DrawPostEffectPass(d, PixelShaderTable[kMonochrome2Slot], first);
  }
  if (pass(r.sharpen, kSharpenSlot, true)) {
    const float c[12] = {-1 / W, 0, 0, 0, 1 / W, 1 / H, 0, 0, 1 / W, -1 / H, 0, 0};
    d->SetPixelShaderConstantF(1, c, 3);
    DrawPostEffectPass(d, PixelShaderTable[kSharpenSlot], first);
  }
  if (pass(r.colorFilter, kColorFilterSlot, true)) {
    const float c0[4] = {r.filterRedMask, r.filterGreenMask, r.filterBlueMask, 1};
    d->SetPixelShaderConstantF(0, c0, 1);
    DrawPostEffectPass(d, PixelShaderTable[kColorFilterSlot], first);
  }
  if (pass(r.edgeDetect, kEdgeDetectSlot, true)) {
    const float c[16] = {0, 1 / H, 0, 0, 1 / W, 0, 0, 0, 0, -1 / H, 0, 0, -1 / W, 0, 0, 0};
    d->SetPixelShaderConstantF(0, c, 4);
    DrawPostEffectPass(d, PixelShaderTable[kEdgeDetectSlot], first);
  }
  if (!first) {
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
  }
}
