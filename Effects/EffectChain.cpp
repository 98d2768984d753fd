/*
 * Runs the full-screen Direct3D 9 passes that turn the drawn scene into its blurred, glowing and
 * exposure-measured form. The scene is copied into SceneCopyTarget, where the motion blur mixes it
 * with an accumulation of earlier frames. The effect layer is reduced step by step into the glow
 * targets, which the glow chain then blurs, so the reduction has to come first. The HDR pass
 * shrinks the picture to an average luminance and lets the adapted value follow it. The passes
 * share the device's stage and render states, set up what they need themselves, and bind their
 * targets under a guard that puts the old ones back.
 */
#include "Effects/EffectChain.h"

#include <algorithm>
#include <cmath>

#include "Effects/FogVolumes.h"
#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "Misc/SharedState.h"
#include "Platform/D3DX/D3DXEffect.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"

MotionBlurState g_MotionBlur;
uint8_t MotionBlurVar = 0;
int32_t BlurAmount = 224;
float GlowTapOffsetX = -0.9f, GlowTapOffsetY = -0.9f;

namespace {

// The member order is the layout that kQuadFvf describes: a position already in pixels, its rhw,
// then one texture coordinate pair. The device reads the raw bytes, so the struct and the format
// must change together.
struct QuadVertex {
  float x, y, z, rhw, u, v;
};
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// As QuadVertex, but with four coordinate pairs, one for each texture stage, so that one draw
// samples the same texture at four shifted places.
struct TapVertex {
  float x, y, z, rhw;
  float uv[4][2];
};
constexpr DWORD kTapFvf = D3DFVF_XYZRHW | D3DFVF_TEX4;

// Level 0 of a texture (null when it has none); the caller releases it.
IDirect3DSurface9* Level0(IDirect3DTexture9* t) {
  IDirect3DSurface9* s = nullptr;
  if (!t || FAILED(t->GetSurfaceLevel(0, &s))) return nullptr;
  return s;
}

// Takes the pointer by reference and clears it, so releasing twice or releasing a surface that was
// never obtained does nothing.
void Release(IDirect3DSurface9*& s) {
  if (s) s->Release();
  s = nullptr;
}

// Render target 0 and the depth surface as they were, put back on scope exit.
struct KeptTargets {
  IDirect3DDevice9* d;
  IDirect3DSurface9 *target = nullptr, *depth = nullptr;
  explicit KeptTargets(IDirect3DDevice9* device) : d(device) {
    // Both getters add a reference, which the destructor gives back after rebinding. Direct3D 9
    // does not accept a null render target 0, hence the test there, while a null depth surface is
    // valid and means none. Binding a target also resets the viewport to the whole of it, so a
    // caller that needs its old viewport must keep it separately.
    d->GetRenderTarget(0, &target);
    d->GetDepthStencilSurface(&depth);
  }
  ~KeptTargets() {
    if (target) d->SetRenderTarget(0, target);
    d->SetDepthStencilSurface(depth);
    Release(target);
    Release(depth);
  }
};

// A fan over (0, 0) .. (w, h) of the current target with texture coordinates
// 0 .. (u, v), both shifted by the usual half pixel.
void DrawQuad(IDirect3DDevice9* d, float w, float h, float u, float v) {
  // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves. Without the
  // shift by half a pixel a one-to-one copy would sample between texels and soften the picture.
  const QuadVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                           {w - 0.5f, -0.5f, 0.5f, 1, u, 0},
                           {w - 0.5f, h - 0.5f, 0.5f, 1, u, v},
                           {-0.5f, h - 0.5f, 0.5f, 1, 0, v}};
  d->SetFVF(kQuadFvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex));
}

void SetStageFilter(IDirect3DDevice9* d, DWORD s, DWORD filter) {
  d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
  d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

void SetStageClamp(IDirect3DDevice9* d, DWORD s) {
  d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// Plain full-screen pass states: no shaders, no culling, no depth.
void SetPassStates(IDirect3DDevice9* d) {
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_STENCILENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
}

D3DCOLOR Grey(int v) {
  // The same value goes into red, green and blue with full alpha: 180 gives 0xFFB4B4B4. The clamp
  // keeps an oversized value from spilling into the neighbouring channel.
  const DWORD c = DWORD(std::clamp(v, 0, 255));
  return 0xFF000000u | (c << 16) | (c << 8) | c;
}

void RestoreStageDefaults(IDirect3DDevice9* d) {
  // Leaves stage 0 as texture times diffuse and the later stages off, and unbinds the first four
  // textures, so that a texture read here can become a render target again without being bound on
  // both sides.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  for (DWORD s = 1; s < 8; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (DWORD s = 0; s < 4; ++s) {
    d->SetTexture(s, nullptr);
    d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    SetStageFilter(d, s, D3DTEXF_LINEAR);
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0);
}

// One glow blur pass: four taps one destination texel apart (`taps` in
// texels), combined by `combine` on stages 1 to 3, halved by the texture factor.
void GlowBlur(IDirect3DTexture9* source, IDirect3DTexture9* destination, float width, float height,
              const float taps[4][2], D3DTEXTUREOP combine) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !source || !destination || width <= 0 || height <= 0) return;
  IDirect3DSurface9* target = Level0(destination);
  if (!target) return;
  // Source and destination must be different textures, since one cannot be sampled while it is
  // being drawn to. The guard restores the targets only; stages 1 to 3 stay switched on
  // afterwards, so the caller has to reset them.
  KeptTargets kept(d);
  d->SetRenderTarget(0, target);
  d->SetDepthStencilSurface(nullptr);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  SetPassStates(d);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  for (DWORD s = 0; s < 4; ++s) {
    d->SetTexture(s, source);
    SetStageFilter(d, s, D3DTEXF_LINEAR);
    SetStageClamp(d, s);
    d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    // Stage 0 only picks its tap; stages 1 to 3 each combine their own tap with the result so far.
    // Stage 4 then multiplies the colour by 0x80 / 255, about one half, and stage 5 ends the
    // cascade.
    d->SetTextureStageState(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_SELECTARG1 : combine);
    d->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  }
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80808080u);
  d->SetTextureStageState(4, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(4, D3DTSS_COLORARG1, D3DTA_CURRENT);
  d->SetTextureStageState(4, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(5, D3DTSS_COLOROP, D3DTOP_DISABLE);

  // The screen part of the destination, shifted by the glow-tap offset.
  const float w = width * EffectTargetScaleU, h = height * EffectTargetScaleV;
  // The textures may be larger than the screen part in use, so the quad and its texture
  // coordinates shrink by the same scale. Taps are given in texels and divided by the full size:
  // at a width of 128 a tap of -1 moves u by -1/128.
  const float su = EffectTargetScaleU, sv = EffectTargetScaleV;
  const float corner[4][4] = {{0, 0, 0, 0}, {w, 0, su, 0}, {w, h, su, sv}, {0, h, 0, sv}};
  TapVertex q[4];
  for (int i = 0; i < 4; ++i) {
    q[i].x = corner[i][0] + GlowTapOffsetX;
    q[i].y = corner[i][1] + GlowTapOffsetY;
    q[i].z = 0.5f;
    q[i].rhw = 1;
    for (int t = 0; t < 4; ++t) {
      q[i].uv[t][0] = corner[i][2] + taps[t][0] / width;
      q[i].uv[t][1] = corner[i][3] + taps[t][1] / height;
    }
  }
  d->SetFVF(kTapFvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(TapVertex));
  // Switched off at once so that the halving does not carry over into the next draw, which may set
  // only the first stages.
  d->SetTextureStageState(4, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Release(target);
}

// Draws `source` into `destination` over the destination's screen part with
// linear filtering (stage 0 as set by the caller).
void Reduce(IDirect3DDevice9* d, IDirect3DTexture9* source, IDirect3DTexture9* destination) {
  // The quad is sized from the destination's own level 0, so the ratio of the two textures decides
  // the reduction. With a 512 x 512 destination and scales of 0.75 and 0.5 it covers 384 x 256
  // pixels and reads the source up to (0.75, 0.5). The destination stays bound on return, so
  // callers hold a KeptTargets around it.
  IDirect3DSurface9* target = Level0(destination);
  if (!source || !target) {
    Release(target);
    return;
  }
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  d->SetRenderTarget(0, target);
  d->SetTexture(0, source);
  DrawQuad(d, float(desc.Width) * EffectTargetScaleU, float(desc.Height) * EffectTargetScaleV, EffectTargetScaleU,
           EffectTargetScaleV);
  Release(target);
}

}  // namespace

void DrawFullScreenQuad(float leftU, float topV, float rightU, float bottomV) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return;
  IDirect3DSurface9* target = nullptr;
  if (FAILED(d->GetRenderTarget(0, &target)) || !target) return;
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  Release(target);
  const float w = float(desc.Width) - 0.5f, h = float(desc.Height) - 0.5f;
  // Strip order, top left, top right, bottom left, bottom right, unlike the fan order of DrawQuad.
  // Textures, filters and shaders are left alone, because RunHdrTechnique draws with this inside
  // an effect pass.
  const QuadVertex strip[4] = {{-0.5f, -0.5f, 0.5f, 1, leftU, topV},
                               {w, -0.5f, 0.5f, 1, rightU, topV},
                               {-0.5f, h, 0.5f, 1, leftU, bottomV},
                               {w, h, 0.5f, 1, rightU, bottomV}};
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetFVF(kQuadFvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(QuadVertex));
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

namespace {

// Copies the current target into the scene texture: all of what both hold, or
// only the viewport's part of it.
void CopyTargetToSceneTexture(bool viewportOnly) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !SceneCopyTarget) return;
  IDirect3DSurface9 *source = nullptr, *scene = Level0(SceneCopyTarget);
  d->GetRenderTarget(0, &source);
  if (source && scene) {
    D3DSURFACE_DESC from{}, to{};
    source->GetDesc(&from);
    scene->GetDesc(&to);
    // One rectangle serves both surfaces, so nothing is scaled and only the area they share is
    // copied: a 1920 x 1080 target and a 2048 x 1024 scene texture share 1920 x 1024.
    const DWORD width = std::min(from.Width, to.Width), height = std::min(from.Height, to.Height);
    RECT r{0, 0, int32_t(width), int32_t(height)};
    if (viewportOnly) {
      D3DVIEWPORT9 v{};
      d->GetViewport(&v);
      r = RECT{int32_t(v.X), int32_t(v.Y), int32_t(std::min<DWORD>(v.X + v.Width, width)),
               int32_t(std::min<DWORD>(v.Y + v.Height, height))};
    }
    // A viewport that begins outside the shared area leaves right below left, or bottom below top,
    // after the limiting above; such a rectangle is skipped.
    if (r.right > r.left && r.bottom > r.top) d->StretchRect(source, &r, scene, &r, D3DTEXF_NONE);
  }
  Release(source);
  Release(scene);
}

}  // namespace

void GrabSceneToTexture() { CopyTargetToSceneTexture(false); }

void GrabViewportToSceneTexture() { CopyTargetToSceneTexture(true); }

int MotionBlurFactor(int mouseDx, int mouseDy) {
  MotionBlurState& m = g_MotionBlur;
  // A script amount takes over the flag and BlurAmount in each frame it is set. The limit keeps
  // the conversion to a signed value from turning a huge amount negative, which RenderMotionBlur
  // would take as no blur.
  if (m.scriptAmount) {
    m.flag = true;
    BlurAmount = int32_t(std::min<uint32_t>(m.scriptAmount, 0x7FFFFFFFu));
  }
  if (!m.flag) {
    m.flag = MotionBlurVar != 0;
    const float moved = float(std::max(std::abs(mouseDx), std::abs(mouseDy)));
    // Mouse movement raises the blur and time lowers it. From 100, with a sensitivity of 0.5, a
    // movement of 3 and a frame step of 1, it becomes 100 + 60 - 4 = 156. This runs only when the
    // flag arrives clear; a flag set beforehand keeps BlurAmount as it is.
    m.speedBlur += GameConfig.mouseSensitivity * moved * 40.0f;
    m.speedBlur -= 4.0f * FrameStep;
    m.speedBlur = std::clamp(m.speedBlur, 50.0f, 220.0f);
    BlurAmount = int32_t(m.speedBlur);
    if (SlowMo) BlurAmount = 50;
  }
  // A blurring zone wins over the script, the console and the mouse speed with a fixed factor.
  // Otherwise BlurAmount counts only while the flag is set, limited to 255 so that 255 - f cannot
  // go below zero.
  if (m.zoneBlur) return 180;
  if (m.flag && BlurAmount != 0) return std::min(BlurAmount, 255);
  return 0;
}

void RenderMotionBlur(int mouseDx, int mouseDy) {
  IDirect3DDevice9* d = RenderDevice;
  // Called before the device is checked, because it also advances the speed blur; it should run
  // once a frame, or the mouse movement is counted twice.
  const int f = MotionBlurFactor(mouseDx, mouseDy);
  g_MotionBlur.flag = false;  // one frame at a time; "mblur" sets it again
  if (f <= 0) {
    // Marks the accumulation as stale, so that when the blur returns it starts from a cleared
    // texture instead of mixing in a picture from before the pause.
    g_MotionBlur.accumValid = false;
    return;
  }
  IDirect3DSurface9* scene = Level0(SceneCopyTarget);
  if (!d || !scene || !MotionBlurTarget || !MotionBlurTargetSurface) {
    Release(scene);
    return;
  }
  {
    KeptTargets kept(d);
    d->SetRenderTarget(0, MotionBlurTargetSurface);
    d->SetDepthStencilSurface(nullptr);
    if (!g_MotionBlur.accumValid) {
      d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
      g_MotionBlur.accumValid = true;
    }
    SetPassStates(d);
    for (DWORD s = 0; s < 4; ++s) SetStageClamp(d, s);
    for (DWORD s = 1; s < 4; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    SetStageFilter(d, 0, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
    const float w = EffectTargetWidth, h = EffectTargetHeight;

    // accumulation *= f / 255, then scene *= (255 - f) / 255.
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Zero times the source plus the target times the source colour multiplies what is already in
    // the target by the grey factor. The two factors add up to one, so a still picture keeps its
    // brightness. With f = 180, an accumulated 128 becomes about 90 and a scene value of 200 about
    // 59, which add up to 149.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, Grey(f));
    DrawQuad(d, w, h, 1, 1);
    d->SetRenderTarget(0, scene);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, Grey(255 - f));
    DrawQuad(d, w, h, 1, 1);

    // scene += accumulation.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetTexture(0, MotionBlurTarget);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    DrawQuad(d, w, h, 1, 1);

    // accumulation := scene.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    // The target changes before the scene is bound as a texture; the other order would have the
    // scene texture read and drawn to at once.
    d->SetRenderTarget(0, MotionBlurTargetSurface);
    d->SetTexture(0, SceneCopyTarget);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    DrawQuad(d, w, h, 1, 1);
    // Done while the guard is still alive, so the scene texture is unbound before the old target
    // returns, which may be that same texture.
    RestoreStageDefaults(d);
  }
  Release(scene);
}

void ReduceEffectLayerToGlow(D3DCOLOR neutral) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !PostProcessTarget || !GlowBlurTarget[2] || !GlowBlurTarget[3] || !GlowTarget[0]) return;
  KeptTargets kept(d);
  d->SetDepthStencilSurface(nullptr);
  SetPassStates(d);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  SetStageFilter(d, 0, D3DTEXF_LINEAR);
  SetStageClamp(d, 0);
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // The layer minus its neutral colour: an untouched layer gives no glow.
  d->SetRenderState(D3DRS_TEXTUREFACTOR, neutral);
  // The subtraction stops at zero: with a neutral 0x80, a layer value of 0xC0 leaves 0x40 and
  // anything at or below 0x80 leaves black.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  Reduce(d, PostProcessTarget, GlowBlurTarget[2]);
  // The neutral colour is taken away in the first reduction only; the next two are plain copies,
  // since a second subtraction would eat into the glow itself.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Reduce(d, GlowBlurTarget[2], GlowBlurTarget[3]);
  Reduce(d, GlowBlurTarget[3], GlowTarget[0]);
  RestoreStageDefaults(d);
}

void GlowBlurCross(IDirect3DTexture9* source, IDirect3DTexture9* destination, float width, float height) {
  static const float taps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  // Plain addition of four taps followed by the halving doubles an even area: four taps of 0.2 add
  // up to 0.8 and leave about 0.4.
  GlowBlur(source, destination, width, height, taps, D3DTOP_ADD);
}

void GlowBlurDiagonal(IDirect3DTexture9* source, IDirect3DTexture9* destination, float width, float height) {
  static const float taps[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  // The smooth sum a + b - a * b cannot pass 1, so bright areas level off: four taps of 0.2 give
  // 0.36, 0.488 and 0.59 in turn, and about 0.3 after the halving.
  GlowBlur(source, destination, width, height, taps, D3DTOP_ADDSMOOTH);
}

void RenderGlowChain() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !GlowTarget[0] || !GlowTarget[1] || !GlowBlurTarget[0] || !GlowBlurTarget[1]) return;
  const float w8 = std::floor(EffectTargetWidth / 8.0f), h8 = std::floor(EffectTargetHeight / 8.0f);
  const float w16 = std::floor(EffectTargetWidth / 16.0f), h16 = std::floor(EffectTargetHeight / 16.0f);
  GlowTapOffsetX = GlowTapOffsetY = -0.9f;
  // The two blurs go out to a scratch texture and back, so the finished picture ends in
  // GlowTarget[0], ready for the copy into the next size. A tap offset of -0.9 sets the quads 0.4
  // of a pixel further up and left than DrawQuad's.
  GlowBlurCross(GlowTarget[0], GlowBlurTarget[0], w8, h8);
  GlowBlurDiagonal(GlowBlurTarget[0], GlowTarget[0], w8, h8);
  {
    KeptTargets kept(d);
    d->SetDepthStencilSurface(nullptr);
    SetPassStates(d);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetStageFilter(d, 0, D3DTEXF_LINEAR);
    SetStageClamp(d, 0);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // GlowBlur leaves its combining stages on; without this the copy would add further taps to the
    // picture.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Reduce(d, GlowTarget[0], GlowTarget[1]);
  }
  GlowTapOffsetX = GlowTapOffsetY = -0.9f;
  GlowBlurCross(GlowTarget[1], GlowBlurTarget[1], w16, h16);
  GlowBlurDiagonal(GlowBlurTarget[1], GlowTarget[1], w16, h16);
  RestoreStageDefaults(d);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
}

std::array<float[2], 16> GetDownScale4x4Offsets(float width, float height) {
  std::array<float[2], 16> o{};
  int i = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x, ++i) {
      // The offsets run from -1.5 to 1.5 texels row by row and are centred on zero, so the samples
      // do not shift the picture. For a width of 64 the first is -1.5 / 64, about -0.023.
      o[i][0] = (float(x) - 1.5f) / width;
      o[i][1] = (float(y) - 1.5f) / height;
    }
  return o;
}

TexCoordRect GetSubRectTexCoords(float sourceWidth, float sourceHeight, const RECT* source, float destWidth,
                                 float destHeight, const RECT* destination) {
  TexCoordRect t{0, 0, 1, 1};
  if (source && sourceWidth > 0 && sourceHeight > 0) {
    // Starts from the whole texture and moves the edges. A source 100 wide with a rectangle from
    // 10 to 90 gives 0.1 to 0.9; a destination 50 wide with a rectangle from 5 to 45 then widens
    // that to 0.0 to 1.0. A size of zero or less leaves its rectangle unused.
    t.left += float(source->left) / sourceWidth;
    t.top += float(source->top) / sourceHeight;
    t.right -= (sourceWidth - float(source->right)) / sourceWidth;
    t.bottom -= (sourceHeight - float(source->bottom)) / sourceHeight;
  }
  if (destination && destWidth > 0 && destHeight > 0) {
    t.left -= float(destination->left) / destWidth;
    t.top -= float(destination->top) / destHeight;
    t.right += (destWidth - float(destination->right)) / destWidth;
    t.bottom += (destHeight - float(destination->bottom)) / destHeight;
  }
  return t;
}


namespace {

ID3DXEffect* HdrEffect() { return HdrEffectSet.effect[0]; }

void SetHdrOffsets(ID3DXEffect* e, const float (*o)[2], int count) {
  // The whole array of 16 is uploaded each time; entries beyond the count are zero, so no offsets
  // of an earlier pass remain.
  D3DXVECTOR4 v[16] = {};
  for (int i = 0; i < count && i < 16; ++i) v[i] = D3DXVECTOR4(o[i][0], o[i][1], 0, 0);
  e->SetVectorArray(e->GetParameterByName(nullptr, "g_avSampleOffsets"), v, 16);
}

// Runs every pass of a technique over the whole of `target`.
void RunHdrTechnique(ID3DXEffect* e, const char* technique, IDirect3DSurface9* target, float u, float v) {
  IDirect3DDevice9* d = RenderDevice;
  // The caller binds the source textures and filters first. An unknown technique draws nothing and
  // leaves the target unbound, and a failed Begin must not be followed by End. The target covers
  // all of its surface, while u and v say how much of the source is read. It stays bound
  // afterwards.
  D3DXHANDLE t = e->GetTechniqueByName(technique);
  if (!t || !target) return;
  d->SetRenderTarget(0, target);
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  const D3DXVECTOR4 size(float(desc.Width), float(desc.Height), 0, 0);
  e->SetVector(e->GetParameterByName(nullptr, "g_vTargetSize"), &size);
  e->SetTechnique(t);
  UINT passes = 0;
  if (FAILED(e->Begin(&passes, 0))) return;
  for (UINT p = 0; p < passes; ++p) {
    e->BeginPass(p);
    DrawFullScreenQuad(0, 0, u, v);
    e->EndPass();
  }
  e->End();
}

}  // namespace

bool HdrPassEnabled() {
  // MeasureLuminance and CalculateAdaptation use the device, the effect and these targets without
  // checking them, so they may be called only when this holds.
  return GameConfig.hdr && g_RenderVars.eyehdr && g_RenderVars.hdr && HdrEffect() && HdrHalfTarget &&
         HdrHalfTargetSurface && AdaptedLuminanceSurface[0] && AdaptedLuminanceSurface[1] &&
         AdaptedLuminanceSurface[2] && ToneMapTargetSurface[0] && ToneMapTargetSurface[1] &&
         ToneMapTargetSurface[2] && ToneMapTargetSurface[3];
}

void MeasureLuminance() {
  IDirect3DDevice9* d = RenderDevice;
  ID3DXEffect* e = HdrEffect();
  float nine[9][2];
  int i = 0;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x, ++i) {
      nine[i][0] = float(x) / (3.0f * 64.0f);
      nine[i][1] = float(y) / (3.0f * 64.0f);
    }
  SetHdrOffsets(e, nine, 9);
  d->SetTexture(0, HdrHalfTarget);
  for (DWORD s = 0; s < 2; ++s) {
    SetStageFilter(d, s, D3DTEXF_LINEAR);
    SetStageClamp(d, s);
  }
  RunHdrTechnique(e, "SampleAvgLum", ToneMapTargetSurface[3], EffectTargetScaleU, EffectTargetScaleV);
  // Where a target is a quarter of its source each way, the 16 offsets fall on texel centres, so
  // point sampling reads each texel exactly.
  SetStageFilter(d, 0, D3DTEXF_POINT);
  struct Step {
    int from, to;
    // Each step reads what the one before it wrote, so the order 3, 2, 1, 0 is fixed. The offsets
    // are worked out anew from the size of the texture being read.
    const char* technique;
  } steps[] = {{3, 2, "ResampleAvgLum"}, {2, 1, "ResampleAvgLum"}, {1, 0, "ResampleAvgLumExp"}};
  for (const Step& s : steps) {
    D3DSURFACE_DESC desc{};
    ToneMapTarget[s.from]->GetLevelDesc(0, &desc);
    const auto o = GetDownScale4x4Offsets(float(desc.Width), float(desc.Height));
    SetHdrOffsets(e, o.data(), 16);
    d->SetTexture(0, ToneMapTarget[s.from]);
    RunHdrTechnique(e, s.technique, ToneMapTargetSurface[s.to], 1, 1);
  }
}

void CalculateAdaptation() {
  IDirect3DDevice9* d = RenderDevice;
  ID3DXEffect* e = HdrEffect();
  // After the swap, entry 1 holds the last frame's adapted value to read and entry 0 is free to be
  // written. Texture and surface must swap together, or the pass would draw into the texture it
  // samples.
  std::swap(AdaptedLuminance[0], AdaptedLuminance[1]);
  std::swap(AdaptedLuminanceSurface[0], AdaptedLuminanceSurface[1]);
  e->SetFloat(e->GetParameterByName(nullptr, "g_fElapsedTime"), FrameStep / 4.0f);
  d->SetTexture(0, AdaptedLuminance[1]);
  d->SetTexture(1, ToneMapTarget[0]);
  for (DWORD s = 0; s < 2; ++s) {
    SetStageFilter(d, s, D3DTEXF_POINT);
    SetStageClamp(d, s);
  }
  RunHdrTechnique(e, "CalculateAdaptedLum", AdaptedLuminanceSurface[0], 1, 1);
  d->SetTexture(1, nullptr);
  d->SetTexture(0, AdaptedLuminance[0]);
  e->SetFloat(e->GetParameterByName(nullptr, "g_fMiddleGray"), HdrCoeff / 2.0f);
  // Reads the value just adapted and writes entry 2, which takes no part in the swap, so the
  // result is found in the same place every frame.
  RunHdrTechnique(e, "CalculateAdaptedLum2", AdaptedLuminanceSurface[2], 1, 1);
}

void RenderHdrPass() {
  IDirect3DDevice9* d = RenderDevice;
  if (!d || !HdrPassEnabled()) return;
  // Kept here because binding the small targets, and the guard's rebinding of the old one, each
  // reset the viewport; it is set again once the guard has gone.
  D3DVIEWPORT9 visible{};
  d->GetViewport(&visible);
  {
    KeptTargets kept(d);
    d->SetDepthStencilSurface(nullptr);
    SetPassStates(d);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The visible screen (without letterbox bars) into the half-size copy;
    // the deferred frame's scene is in the scene texture, reduced by the
    // effect's 4 x 4 down-sampling.
    if (GameConfig.deffered) {
      const auto o = GetDownScale4x4Offsets(ScreenWidth, ScreenHeight);
      SetHdrOffsets(HdrEffect(), o.data(), 16);
      d->SetTexture(0, SceneCopyTarget);
      SetStageFilter(d, 0, D3DTEXF_LINEAR);
      SetStageClamp(d, 0);
      RunHdrTechnique(HdrEffect(), "DownScale4x4", HdrHalfTargetSurface, EffectTargetScaleU, EffectTargetScaleV);
    } else if (kept.target) {
      D3DSURFACE_DESC half{};
      HdrHalfTargetSurface->GetDesc(&half);
      const RECT from{int32_t(visible.X), int32_t(visible.Y), int32_t(visible.X + visible.Width),
                      int32_t(visible.Y + visible.Height)};
      // A visible area of 1280 x 720 lands in the top left 640 x 360 of the copy, or less if the
      // copy is smaller.
      const RECT to{0, 0, int32_t(std::min<float>(float(half.Width), visible.Width / 2.0f)),
                    int32_t(std::min<float>(float(half.Height), visible.Height / 2.0f))};
      d->StretchRect(kept.target, &from, HdrHalfTargetSurface, &to, D3DTEXF_LINEAR);
    }
    MeasureLuminance();
    CalculateAdaptation();
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    RestoreStageDefaults(d);
    // RestoreStageDefaults does not touch the cull mode, which SetPassStates had switched off.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  }
  d->SetViewport(&visible);
}

void WireEffectChainServices() {
  // The console variables are registered on the first call only, while the services are set again
  // on each call.
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterConsoleVar("mblur", &MotionBlurVar);
    RegisterConsoleVar("blurf", &BlurAmount);
  }
  SetService(g_App.effects.grabSceneToTexture, [] { GrabSceneToTexture(); });
  SetService(g_App.effects.renderMotionBlur, [](int dx, int dy) { RenderMotionBlur(dx, dy); });
  // The glow's eight passes (each a target of its own, which the software
  // rasteriser finishes before the next) are left out in a frame whose
  // composite reads none of it.
  SetService(g_App.effects.reduceEffectLayerToGlow, [](uint32_t neutral) {
    if (!FogCompositeLeavesGlowUnread()) ReduceEffectLayerToGlow(neutral);
  });
  SetService(g_App.effects.renderGlowChain, [] {
    if (!FogCompositeLeavesGlowUnread()) RenderGlowChain();
  });
  SetService(g_App.effects.renderHdrPass, [] { RenderHdrPass(); });
  SetService(g_App.effects.renderPostEffects, [] {
    ApplyDeathGreyscale();
    RenderPostEffects();
  });
}
