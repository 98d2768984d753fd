/*
 * Runs a chain of full-screen image passes over the scene texture. Values posted by name in a
 * string-keyed map are moved into one global state struct at the start of each RenderPostEffects
 * call and the map is emptied, so a switch read from it stays on only while it keeps being posted.
 * The passes run in a fixed order and each works on the result of the one before, so reordering
 * them changes the picture. They share a flag that delays the device state setup until a pass
 * draws and decides whether state is put back at the end. InitPostEffectRenderer supplies the
 * texture that the night-vision pass binds.
 */
#include "Effects/PostEffects.h"

#include <algorithm>
#include <cmath>

#include "Effects/EffectChain.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Platform/D3DX/D3DXEffect.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"

std::map<std::string, float> PostEffectParamMap;
PostEffectRendererState PostEffectRenderer;
int32_t NightVisKeptHdr = -1;

namespace {

// Pixel shader table slots of the passes.
constexpr int kInverseSlot = 58, kColorDecSlot = 59, kEdgeDetectSlot = 60, kMonochromeSlot = 62,
              kColorFilterSlot = 63, kMonochrome2Slot = 64, kSharpenSlot = 65, kRadialBlurSlot = 61,
              kNightVisSlot = 73, kOverlaySlot = 79;

// A missing key switches the field off, unlike Keep, which leaves its field alone. The value is
// truncated first, so 0.5 counts as off while 1 and -1 count as on.
void Switch(const char* key, bool& field) {
  auto it = PostEffectParamMap.find(key);
  field = it != PostEffectParamMap.end() && std::trunc(it->second) != 0;
}

// An absent key keeps the field's last value, so a mask or width posted once outlives the emptied
// mailbox. Conversion to an integer field drops the fraction: 64.9 becomes 64.
template <typename T>
void Keep(const char* key, T& field) {
  auto it = PostEffectParamMap.find(key);
  if (it != PostEffectParamMap.end()) field = T(it->second);
}

// The member order has to match the FVF used for drawing: a pre-transformed position with rhw,
// then one pair of texture coordinates.
struct QuadVertex {
  float x, y, z, rhw, u, v;
};

// One pass: the scene texture through the bound pixel program into render
// target 0, then the part it drew (inside the viewport) back into the scene
// texture. The quad's texture coordinates are moved by (du, dv).
void DrawPostEffectPass(IDirect3DDevice9* d, bool& first, float du = 0, float dv = 0) {
  // State is set up only by the first pass that really draws, so a frame without passes leaves the
  // device untouched. Callers must hand the same flag to all passes of a frame.
  if (first) {
    first = false;
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // The quad is already in screen coordinates, so no vertex shader may stay bound.
    d->SetVertexShader(nullptr);
    for (DWORD s = 0; s < 3; ++s) {
      d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
      d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
      d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
  }
  d->SetTexture(0, SceneCopyTarget);
  const float w = EffectTargetWidth, h = EffectTargetHeight;
  // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves. Moving the
  // corners by -0.5 lines them up, so with du and dv at 0 each pixel reads exactly one texel and
  // repeated passes do not soften the image.
  const QuadVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, du, dv},
                           {w - 0.5f, -0.5f, 0.5f, 1, 1 + du, dv},
                           {w - 0.5f, h - 0.5f, 0.5f, 1, 1 + du, 1 + dv},
                           {-0.5f, h - 0.5f, 0.5f, 1, du, 1 + dv}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex));
  // Without this copy the next pass would read the image from before this one.
  GrabViewportToSceneTexture();
}

void DrawShaderPass(IDirect3DDevice9* d, IDirect3DPixelShader9* shader, bool& first, float du = 0, float dv = 0) {
  d->SetPixelShader(shader);
  DrawPostEffectPass(d, first, du, dv);
}

// A technique of "pshaders/postprocess.psh" as one pass; stages 1 and 2 get
// the deferred renderer's geometry targets.
void DrawPostProcessTechnique(IDirect3DDevice9* d, const char* technique, float blurSize, bool& first) {
  // If the effect or the technique is missing, the function returns before touching the device or
  // the flag, and the chain goes on with the next pass.
  ID3DXEffect* e = PostProcessEffectSet.effect[0];
  D3DXHANDLE t = e ? e->GetTechniqueByName(technique) : nullptr;
  if (!t) return;
  // The size of one screen pixel in texture units; the lower bound of 1 prevents a division by
  // zero.
  const D3DXVECTOR4 texel(1.0f / std::max(ScreenWidth, 1.0f), 1.0f / std::max(ScreenHeight, 1.0f), 0, 0);
  e->SetVector(e->GetParameterByName(nullptr, "TexSizeUV"), &texel);
  e->SetFloat(e->GetParameterByName(nullptr, "BlurSize"), blurSize);
  e->CommitChanges();
  e->SetTechnique(t);
  d->SetTexture(1, SceneColorTarget);
  d->SetTexture(2, SceneDepthTarget);
  UINT passes = 0;
  if (SUCCEEDED(e->Begin(&passes, 0))) {
    if (passes > 0) {
      e->BeginPass(0);
      DrawPostEffectPass(d, first);
      e->EndPass();
    }
    e->End();
  }
  d->SetTexture(1, nullptr);
  d->SetTexture(2, nullptr);
}

// The night vision: "hdr" follows the HDR capability while it runs and goes
// back to the value it had when the night vision started.
void UpdateNightVisionHdr(bool on) {
  if (on) {
    // The setting is saved only on the first frame, while the marker is still -1. Saving it again
    // later would store the overridden value and lose the player's own. With hdr 0 and the
    // capability present, hdr becomes 1, 0 is kept, and switching off restores 0 and resets the
    // marker to -1.
    if (NightVisKeptHdr < 0) NightVisKeptHdr = g_RenderVars.hdr;
    g_RenderVars.hdr = GameConfig.hdr ? 1 : 0;
  } else if (NightVisKeptHdr >= 0) {
    g_RenderVars.hdr = NightVisKeptHdr;
    NightVisKeptHdr = -1;
  }
}

void Write(const char* key, float value) { PostEffectParamMap[key] = value; }

// A switch with three colour masks: the fields, then the mailbox keys (the
// switch's first).
void SetMaskedSwitch(bool& field, float& red, float& green, float& blue, const char* const (&keys)[4], bool on,
                     float r, float g, float b) {
  field = on;
  red = r, green = g, blue = b;
  Write(keys[0], on ? 1.0f : 0.0f);
  Write(keys[1], r);
  Write(keys[2], g);
  Write(keys[3], b);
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
  // Reset before the read, so this value lasts one mailbox read, unlike the other kept values.
  r.toonShadeType = 0;
  Keep("ToonShadeType", r.toonShadeType);
  PostEffectParamMap.clear();
}

void RenderPostEffects() {
  // The mailbox and the HDR setting are handled before the device check, so posted values do not
  // pile up and hdr is still restored when nothing can be drawn.
  InitPostEffectParams();
  const PostEffectRendererState& r = PostEffectRenderer;
  UpdateNightVisionHdr(r.nightVis);
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !SceneCopyTarget) return;
  const float W = EffectTargetWidth, H = EffectTargetHeight;
  const bool ps20 = g_RenderVars.ps >= 20;
  bool first = true;
  // The shader of a switched-on pass, null when the pass does not run.
  auto shader = [&](bool on, int slot, bool needsPs20) -> IDirect3DPixelShader9* {
    // The inverse pass is the only one that runs without pixel shader 2.0. An empty table slot
    // also yields null, so a shader that is not loaded just drops its pass.
    if (!on || (needsPs20 && !ps20)) return nullptr;
    return PixelShaderTable[slot];
  };
  if (auto* ps = shader(r.inverseFx, kInverseSlot, false)) DrawShaderPass(d, ps, first);
  if (auto* ps = shader(r.colorDec, kColorDecSlot, true)) {
    const float v = float(r.colorDecValue ? r.colorDecValue : 1);
    // A value of 0 is taken as 1 to avoid dividing by zero. The default 64 gives 4 and 0.25, a
    // factor and its reciprocal.
    const float c0[4] = {256.0f / v, v / 256.0f, 1, 0};
    d->SetPixelShaderConstantF(0, c0, 1);
    DrawShaderPass(d, ps, first);
  }
  if (auto* ps = shader(r.monochrome, kMonochromeSlot, true)) {
    const float c1[4] = {r.redMask, r.greenMask, r.blueMask, 1};
    d->SetPixelShaderConstantF(1, c1, 1);
    DrawShaderPass(d, ps, first);
  }
  if (auto* ps = shader(r.monochrome2, kMonochrome2Slot, true)) {
    const float v = r.monochrome2Value, c2[4] = {v, v, v, 1};
    d->SetPixelShaderConstantF(2, c2, 1);
    DrawShaderPass(d, ps, first);
  }
  if (auto* ps = shader(r.sharpen, kSharpenSlot, true)) {
    // Three one-texel offsets, one per register: left, lower right and upper right.
    const float c[12] = {-1 / W, 0, 0, 0, 1 / W, 1 / H, 0, 0, 1 / W, -1 / H, 0, 0};
    d->SetPixelShaderConstantF(1, c, 3);
    DrawShaderPass(d, ps, first);
  }
  if (auto* ps = shader(r.colorFilter, kColorFilterSlot, true)) {
    const float c0[4] = {r.filterRedMask, r.filterGreenMask, r.filterBlueMask, 1};
    d->SetPixelShaderConstantF(0, c0, 1);
    DrawShaderPass(d, ps, first);
  }
  if (auto* ps = shader(r.edgeDetect, kEdgeDetectSlot, true)) {
    // Offsets to the four direct neighbours, in the order below, right, above, left.
    const float c[16] = {0, 1 / H, 0, 0, 1 / W, 0, 0, 0, 0, -1 / H, 0, 0, -1 / W, 0, 0, 0};
    d->SetPixelShaderConstantF(0, c, 4);
    DrawShaderPass(d, ps, first);
  }
  if (auto* ps = shader(r.nightVis, kNightVisSlot, true)) {
    SetTextureSlot(1, r.nightVisTexture);
    d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    DrawShaderPass(d, ps, first);
    d->SetTexture(1, nullptr);
  }
  if (auto* ps = shader(r.overlay != 0, kOverlaySlot, true)) {
    const float c0[4] = {r.overlayR, r.overlayG, r.overlayB, r.overlayV};
    d->SetPixelShaderConstantF(0, c0, 1);
    DrawShaderPass(d, ps, first);
  }
  if (ps20 && r.ambientOcclusion) DrawPostProcessTechnique(d, "AmbientOcclusion", r.blurSize, first);
  if (ps20 && r.blur) DrawPostProcessTechnique(d, "GaussBlur", r.blurSize, first);
  if (ps20 && r.antiAliasing) DrawPostProcessTechnique(d, "AntiAliasing", r.antiAliasingWidth, first);
  if (auto* ps = shader(r.radialBlur, kRadialBlurSlot, true)) {
    // The centre of the screen in texture coordinates. It is below 0.5 when the target is larger
    // than the screen: a 1024-wide screen in a 2048-wide target gives 0.25.
    const float uc = 0.5f * ScreenWidth / W, vc = 0.5f * ScreenHeight / H;
    float scale[16];
    // Fifteen evenly spaced scales ending at start plus width. The defaults 1 and -0.3 run from
    // 0.98 at k = 1 to 0.7 at k = 15. Entry 0 is never filled and must not be read.
    for (int k = 1; k <= 15; ++k) scale[k] = r.radialBlurStartScale + r.blurWidth * float(k) / 15.0f;
    float c[40] = {uc, vc, scale[1], scale[2], 0.2125f, 0.7154f, 0.0721f, 0, -0.5f, 0, 0.75f, 0.0625f,
                   uc, vc, scale[15], 1};
    // Registers 4 to 9 each take the centre and two scales: i = 0 stores scales 3 and 4, i = 5
    // stores 13 and 14. Scales 1 and 2 sit in register 0 and scale 15 in register 3.
    for (int i = 0; i < 6; ++i) {
      float* ci = c + 16 + 4 * i;
      ci[0] = uc, ci[1] = vc, ci[2] = scale[3 + 2 * i], ci[3] = scale[4 + 2 * i];
    }
    d->SetPixelShaderConstantF(0, c, 10);
    // The shift moves the origin of the texture coordinates to the screen centre, plus half a
    // texel.
    DrawShaderPass(d, ps, first, 0.5f / W - uc, 0.5f / H - vc);
  }
  // The flag is still true if nothing was drawn, and then there is no state to put back.
  if (!first) {
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
  }
}

void InitPostEffectRenderer() {
  static bool registered = false;
  PostEffectRendererState& r = PostEffectRenderer;
  // The texture index survives the reset to defaults, so a repeated call does not create the
  // texture again.
  const int32_t keptTexture = r.nightVisTexture;
  r = PostEffectRendererState{};
  r.nightVisTexture = keptTexture;
  // The console keeps the addresses of these fields, so they are registered once. The reset above
  // assigns into the same object, which keeps those addresses valid.
  if (!registered) {
    registered = true;
    RegisterConsoleVar("overlay", &r.overlay);
    RegisterConsoleVar("overlay_r", &r.overlayR);
    RegisterConsoleVar("overlay_g", &r.overlayG);
    RegisterConsoleVar("overlay_b", &r.overlayB);
    RegisterConsoleVar("overlay_v", &r.overlayV);
    RegisterConsoleVar("blur", &r.blur);
    RegisterConsoleVar("blur_size", &r.blurSize);
    RegisterConsoleVar("aa", &r.antiAliasing);
    RegisterConsoleVar("aaw", &r.antiAliasingWidth);
    RegisterConsoleVar("ao", &r.ambientOcclusion);
  }
  // Without a device the index stays negative, and a later call tries again.
  if (r.nightVisTexture < 0 && RenderDevice)
    r.nightVisTexture = CreateMdlTexture("textures/eff/night1.bmp", 0, 0, 0, D3DFMT_DXT5, 0, 0, 0, 1);
}

void EnableMotionBlurFx(bool on, uint32_t factor) {
  g_MotionBlur.flag = on;
  // The limit is applied while the factor is still unsigned, so a huge value becomes 255 instead
  // of turning negative in the cast.
  BlurAmount = int32_t(std::min<uint32_t>(factor, 255));
  // The mailbox needs the value as well: the next read switches off whatever has no key there,
  // which would undo the field set above.
  Write("MotionBlur", on ? 1.0f : 0.0f);
  Write("MotionBlurfactor", float(BlurAmount));
}

void EnableInverseFx(bool on) {
  PostEffectRenderer.inverseFx = on;
  Write("InverseFx", on ? 1.0f : 0.0f);
}

void EnableColorDecrementFx(bool on, uint32_t value) {
  PostEffectRenderer.colorDec = on;
  PostEffectRenderer.colorDecValue = std::min<uint32_t>(value, 255);
  Write("ColorDec", on ? 1.0f : 0.0f);
  Write("ColorDecValue", float(PostEffectRenderer.colorDecValue));
}

void EnableRadialBlurFx(bool on, float width) {
  PostEffectRenderer.radialBlur = on;
  PostEffectRenderer.blurWidth = width;
  Write("RadialBlur", on ? 1.0f : 0.0f);
  Write("BlurWidth", width);
}

void EnableEdgeDetectFx(bool on) {
  PostEffectRenderer.edgeDetect = on;
  Write("EdgeDetect", on ? 1.0f : 0.0f);
}

void EnableMonochromeFx(bool on, float red, float green, float blue) {
  PostEffectRendererState& r = PostEffectRenderer;
  // The order of the keys must follow the arguments of SetMaskedSwitch: the switch, then red,
  // green and blue.
  static const char* const keys[4] = {"Monochrome", "RedMask", "GreenMask", "BlueMask"};
  SetMaskedSwitch(r.monochrome, r.redMask, r.greenMask, r.blueMask, keys, on, red, green, blue);
}

void EnableColorFilterFx(bool on, float red, float green, float blue) {
  PostEffectRendererState& r = PostEffectRenderer;
  static const char* const keys[4] = {"ColorFilter", "FilterRedMask", "FilterGreenMask", "FilterBlueMask"};
  SetMaskedSwitch(r.colorFilter, r.filterRedMask, r.filterGreenMask, r.filterBlueMask, keys, on, red, green, blue);
}

void EnableMonochrome2Fx(bool on, float value) {
  PostEffectRenderer.monochrome2 = on;
  PostEffectRenderer.monochrome2Value = value;
  Write("Monochrome2", on ? 1.0f : 0.0f);
  Write("Monochrome2Value", value);
}

void EnableSharpenFx(bool on) {
  PostEffectRenderer.sharpen = on;
  Write("Sharpen", on ? 1.0f : 0.0f);
}
