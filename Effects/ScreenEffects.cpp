/*
 * Draws depth of field, a full-screen texture animation and a greyscale view over the rendered
 * scene. For depth of field StepDofFocus moves the focus held in g_Dof, BeginDofDepthPass and
 * EndDofDepthPass bracket the geometry drawn into the depth target, and ApplyDepthOfField then
 * combines that target with the scene copy, the glow layers and the effect layer. The animation
 * needs LoadMadWaveTexture first, is started by StartMadWaveEffect and advances with each
 * UpdateMadWaveEffect until it ends itself. The greyscale pass runs while SceneViewMode is set and
 * no menu is open.
 */
#include "Effects/ScreenEffects.h"

#include <algorithm>
#include <cmath>

#include "Effects/EffectChain.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/D3DX/D3DXEffect.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"

DofState g_Dof;
// StepDofFocus copies this into g_Dof.maxCoC, so a change from the console shows at the next step,
// except while the close-up tool imposes its own value.
float DofSmooth = 2.5f;
MadWaveState g_MadWave;
uint8_t SceneViewMode = 0;

namespace {

// Table slots of the programs.
constexpr int kLmapDofSlot = 48, kGreyscaleSlot = 57, kTexLerpHeightSlot = 75;
constexpr int kDofDepthVertexSlot = 63;

// Holds a counted reference to the render target that the depth pass displaced. Non-null means a
// pass is open.
IDirect3DSurface9* KeptDofTarget = nullptr;

bool MenuOpen() { return CallService(g_App.control.menuState) != 0; }

struct QuadVertex {
  float x, y, z, rhw, u, v;
};

// The effect-size quad (screen part in the top-left corner) as a fan.
void DrawEffectQuad(IDirect3DDevice9* d) {
  // In Direct3D 9 pixel centres lie on whole coordinates, so the corners are shifted by half a
  // pixel to make texels and pixels coincide.
  const float w = EffectTargetWidth, h = EffectTargetHeight;
  const QuadVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                           {w - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                           {w - 0.5f, h - 0.5f, 0.5f, 1, 1, 1},
                           {-0.5f, h - 0.5f, 0.5f, 1, 0, 1}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(QuadVertex));
}

void SetFilter(IDirect3DDevice9* d, DWORD s, DWORD filter, DWORD mip) {
  d->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
  d->SetSamplerState(s, D3DSAMP_MIPFILTER, mip);
  d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

// The depth pass's viewport: the full screen, or the letterbox of "wide".
D3DVIEWPORT9 DofViewport() {
  D3DVIEWPORT9 v{0, 0, DWORD(ScreenWidth), DWORD(ScreenHeight), 0.0f, 1.0f};
  if (WideScreen && !MenuOpen()) {
    // At 1280 x 1024 the picture is 720 high, with bars of 152 above and below. On a screen wider
    // than 16:9 the bar would be negative, so it is held at 0 and the full height is used.
    const int height = int(ScreenWidth * 9.0f / 16.0f);
    const int top = std::max(0, (int(ScreenHeight) - height) / 2);
    v.Y = DWORD(top);
    v.Height = DWORD(std::max(0, int(ScreenHeight) - 2 * top));
  }
  return v;
}

}  // namespace

// ---- depth of field ----------------------------------------------------------------------

void StepDofFocus(DofState& s, const DofFocusInput& in) {
  // If the clock has jumped back, the elapsed time would be negative and the one-second hold below
  // would last until the clock caught up.
  if (s.lastRefocusTime > in.now) s.lastRefocusTime = in.now;
  s.previousFocus = s.focus;
  s.focus = in.farDistance;
  // The close-up settings apply at once; the early return skips the gradual approach and leaves
  // the remembered person as it was.
  if (in.closeUpTool) {
    s.focus = 50.0f;
    s.range = 500.0f;
    s.maxCoC = 4.0f;
    return;
  }
  s.maxCoC = DofSmooth;
  if (in.levelHit) s.focus = in.levelDistance;
  // The time is renewed at every step that accepts a person, so the second counts from the last
  // such step. If person 3 was last accepted at 10.0 and person 5 appears at 10.4, the focus stays
  // put until 11.0. Losing the person altogether (-1) waits in the same way.
  if (in.person != s.lastPerson && s.lastPerson != -1 && in.now - s.lastRefocusTime < 1.0f) {
    s.focus = s.previousFocus;  // not yet: the old person keeps the focus a second
  } else {
    s.lastPerson = in.person;
    if (in.person >= 0) {
      s.lastRefocusTime = in.now;
      s.focus = in.personDistance;
    }
  }
  // The focus moves at most this far per step, and min and max stop it at the goal: from 1000
  // towards 2000 with a frameStep of 0.02 it reaches 1015.
  const float step = 750.0f * in.frameStep;
  if (s.previousFocus > s.focus)
    s.focus = std::max(s.previousFocus - step, s.focus);
  else if (s.previousFocus < s.focus)
    s.focus = std::min(s.previousFocus + step, s.focus);
  // A focus of 1000 would give 900 and is raised to 1500, 5000 gives 4500, and 10000 is capped at
  // 8000.
  s.range = std::clamp(s.focus * 0.9f, 1500.0f, 8000.0f);
}

// The depth-of-field target (the HDR scene target takes its slot with HDR on).
bool DofTargetReady() {
  D3DSURFACE_DESC desc{};
  return DofDepthTarget && DofDepthTargetSurface && SUCCEEDED(DofDepthTarget->GetLevelDesc(0, &desc)) &&
         desc.Format == D3DFMT_G16R16F;
}

bool DofPassAllowed() {
  return GameConfig.dof && !GameConfig.deffered && g_Camera.viewFlag == 1 && CurrentMapIndex == 0 &&
         DofTargetReady();
}

bool BeginDofDepthPass() {
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DPixelShader9* ps = PixelShaderTable[kLmapDofSlot];
  IDirect3DVertexShader9* vs = VertexShaderTable[kDofDepthVertexSlot];
  // The checks come before the first device call, so a refused pass changes no state. One already
  // open is refused too, because a second GetRenderTarget would overwrite the kept reference.
  if (!d || !DofTargetReady() || !ps || !vs || KeptDofTarget) return false;
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->GetRenderTarget(0, &KeptDofTarget);
  d->SetRenderTarget(0, DofDepthTargetSurface);
  const D3DVIEWPORT9 v = DofViewport();
  g_MainViewport = v;
  // Setting a render target resets the viewport to the whole surface, so it has to be set
  // afterwards; EndDofDepthPass follows the same order.
  d->SetViewport(&v);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // Red, green and blue are written; alpha is masked out.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  // The shader gets the focus and the reciprocal of the range, which is held to at least 1 to
  // avoid dividing by zero.
  const float c0[4] = {g_Dof.focus, 1.0f / std::max(g_Dof.range, 1.0f), 0, 0};
  d->SetPixelShaderConstantF(0, c0, 1);
  d->SetPixelShader(ps);
  d->SetVertexShader(vs);
  return true;
}

void EndDofDepthPass() {
  IDirect3DDevice9* d = RenderDevice;
  // With no pass open this does nothing, so a call after a refused BeginDofDepthPass is harmless.
  if (!d || !KeptDofTarget) return;
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetRenderTarget(0, KeptDofTarget);
  KeptDofTarget->Release();
  KeptDofTarget = nullptr;
  const D3DVIEWPORT9 v = DofViewport();
  d->SetViewport(&v);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  // The start of the pass turned fog off; it returns only for the view and settings that use it.
  if (g_Camera.viewFlag == 1 && g_RenderVars.fog && CurrentMapIndex == 0 && !GameConfig.deffered)
    d->SetRenderState(D3DRS_FOGENABLE, 1);
}

// False means that no device state was touched, and ApplyPostProcess then draws its ordinary
// composite instead.
bool ApplyDepthOfField() {
  IDirect3DDevice9* d = RenderDevice;
  ID3DXEffect* e = DofEffectSet.effect[0];
  if (!d || !e || !SceneCopyTarget || !DofTargetReady()) return false;
  D3DXHANDLE t = e->GetTechniqueByName(g_ShaderModel3 ? "CalcDOF" : "CalcDOF20");
  // If the shader model 3 technique is absent from the effect, the 2.0 version is tried before
  // giving up.
  if (!t) t = e->GetTechniqueByName("CalcDOF20");
  if (!t) return false;
  IDirect3DTexture9* stages[5] = {SceneCopyTarget, DofDepthTarget, GlowTarget[0], GlowTarget[1], PostProcessTarget};
  for (DWORD s = 0; s < 5; ++s) {
    d->SetTexture(s, stages[s]);
    SetFilter(d, s, s == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR, s == 4 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
  }
  IDirect3DSurface9* target = nullptr;
  D3DSURFACE_DESC desc{};
  // GetRenderTarget adds a reference, which is dropped as soon as the size is read. If the query
  // fails the size stays 0 and the lower bound of 1 keeps the reciprocals finite.
  if (SUCCEEDED(d->GetRenderTarget(0, &target)) && target) {
    target->GetDesc(&desc);
    target->Release();
  }
  const D3DXVECTOR4 size(1.0f / std::max(1.0f, float(desc.Width)), 1.0f / std::max(1.0f, float(desc.Height)), 0,
                         0);
  e->SetVector(e->GetParameterByName(nullptr, "TexSizeUV"), &size);
  e->SetFloat(e->GetParameterByName(nullptr, "fMaxCoC"), g_Dof.maxCoC);
  // An identity matrix, as in ApplyPostProcess, so both composites take the effect layer's offsets
  // unscaled.
  e->SetFloat(e->GetParameterByName(nullptr, "BUMPENVMAT00"), 1.0f);
  e->SetFloat(e->GetParameterByName(nullptr, "BUMPENVMAT01"), 0.0f);
  e->SetFloat(e->GetParameterByName(nullptr, "BUMPENVMAT10"), 0.0f);
  e->SetFloat(e->GetParameterByName(nullptr, "BUMPENVMAT11"), 1.0f);
  e->SetTechnique(t);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  UINT passes = 0;
  // With flags of 0 the effect saves the device state it changes and restores it at End.
  if (SUCCEEDED(e->Begin(&passes, 0))) {
    for (UINT p = 0; p < passes; ++p) {
      e->BeginPass(p);
      DrawEffectQuad(d);
      e->EndPass();
    }
    e->End();
  }
  d->SetRenderState(D3DRS_ZENABLE, 1);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  for (DWORD s = 0; s < 5; ++s) {
    d->SetTexture(s, nullptr);
    d->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  return true;
}

// ---- MadWave -----------------------------------------------------------------------------

int32_t MadWaveFrameCount() {
  // An invalid slot gives 0, which ends the animation; a valid one counts as at least one frame.
  const int32_t t = g_MadWave.texture;
  if (t < 0 || t >= TEXTURE_SLOTS) return 0;
  return std::max<int32_t>(1, TextureSlots[t].frameCount);
}

void LoadMadWaveTexture() {
  g_MadWave.texture =
      CreateMdlTexture("textures/volna/volna0000.bmp", 0, 0.0f, 0, D3DFMT_A8R8G8B8, 1, 0, 0, 0);
}

void StartMadWaveEffect() {
  g_MadWave.active = true;
  g_MadWave.frame = 0;
}

namespace {

void DrawMadWaveFrame() {
  IDirect3DDevice9* d = RenderDevice;
  const int32_t frames = MadWaveFrameCount();
  if (d && frames > 0) {
    IDirect3DPixelShader9* ps = PixelShaderTable[kTexLerpHeightSlot];
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The position is fractional: 3.25 takes frames 3 and 4 with a blend of 0.75, the distance
    // left to the next frame. Both indices stop at the last frame, so no slot beyond the animation
    // is bound.
    const int32_t frame = std::min(int32_t(g_MadWave.frame), frames - 1);
    const int32_t next = std::min(frame + 1, frames - 1);
    const float blend = float(next) - g_MadWave.frame;
    SetTextureSlot(0, g_MadWave.texture + frame);
    SetTextureSlot(1, g_MadWave.texture + next);
    const float c0[4] = {blend, blend, blend, 0.1f};
    d->SetPixelShaderConstantF(0, c0, 1);
    d->SetPixelShader(ps);
    d->SetVertexShader(nullptr);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    DrawFullScreenQuad(0, 0, 1, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetPixelShader(nullptr);
    d->SetTexture(1, nullptr);
  }
  // The position advances even when nothing could be drawn, so the effect still runs out. With 32
  // frames and a speed of 16 it ends after FrameStep has added up to 2.
  g_MadWave.frame += FrameStep * g_MadWave.speed;
  if (frames <= 0 || g_MadWave.frame >= float(frames)) {
    g_MadWave.frame = 0;
    g_MadWave.active = false;
  }
}

}  // namespace

void UpdateMadWaveEffect() {
  // While one of these conditions holds, the position stands still as well.
  if (!g_MadWave.active || g_RenderVars.ps < 20 || g_MadWave.texture < 0) return;
  DrawMadWaveFrame();
}

// ---- greyscale ---------------------------------------------------------------------------

void ToggleSceneView() { SceneViewMode = SceneViewMode ? 0 : 1; }

void ApplyDeathGreyscale() {
  IDirect3DDevice9* d = RenderDevice;
  if (!SceneViewMode || MenuOpen() || !d || !SceneCopyTarget) return;
  IDirect3DPixelShader9* ps = PixelShaderTable[kGreyscaleSlot];
  if (!ps) return;
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetTexture(0, SceneCopyTarget);
  SetFilter(d, 0, D3DTEXF_POINT, D3DTEXF_NONE);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(ps);
  DrawEffectQuad(d);
  // Grabbed after the draw, so the picture taken is already grey.
  GrabViewportToSceneTexture();
  d->SetPixelShader(nullptr);
  d->SetTexture(0, nullptr);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

void WireScreenEffectServices() {
  // Services can be wired again, but the console variable is registered only on the first call.
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterConsoleVar("dof_smooth", &DofSmooth);
  }
  SetService(g_App.effects.toggleSceneView, [] { ToggleSceneView(); });
  SetService(g_App.effects.updateMadWaveEffect, [] { UpdateMadWaveEffect(); });
}
