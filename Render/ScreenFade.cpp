/*
 * Draws flat colour over the finished picture: a fade that adds to or multiplies the screen, a
 * level tint and the black letterbox bars. DrawScreenFade sets up fixed-function states, blends
 * quads with ColourQuad, puts the main states back and then moves the fade by one step. The fade
 * lives in g_ScreenFade, which other code fills in to start one. The bars go through DrawSprite
 * instead, with a white texel that is made on first use and shared with ScreenWhiteTexel.
 */
#include "Render/ScreenFade.h"

#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Misc/SharedState.h"

ScreenFadeState g_ScreenFade;

namespace {

struct FadeVertex {
  float x, y, z, rhw, u, v;
};
// The vertices are read with this stride and the format set in DrawScreenFade: four floats of
// position and two of texture coordinates, 6 x 4 = 24 bytes. Fields and format must change
// together.
static_assert(sizeof(FadeVertex) == 24, "fade vertex is 24 bytes");

// The bars' texture: one white texel, tinted black when drawn.
IDirect3DTexture9* BarTexture = nullptr;
IDirect3DDevice9* BarTextureDevice = nullptr;

// Returns the cached texel if it was made on the present device, else makes a new one.
// RenderDevice must not be null. A failure caches nothing, so the next call tries again.
IDirect3DTexture9* WhiteTexel() {
  if (BarTexture && BarTextureDevice == RenderDevice) return BarTexture;
  BarTexture = nullptr;
  IDirect3DTexture9* t = nullptr;
  if (FAILED(RenderDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr)) || !t)
    return nullptr;
  D3DLOCKED_RECT lr;
  if (FAILED(t->LockRect(0, &lr, nullptr, 0))) {
    t->Release();
    return nullptr;
  }
  *static_cast<uint32_t*>(lr.pBits) = 0xFFFFFFFFu;
  t->UnlockRect(0);
  BarTexture = t;
  BarTextureDevice = RenderDevice;
  return t;
}

// One textureless full-screen quad whose colour is the texture factor.
void ColourQuad(IDirect3DDevice9* d, uint32_t colour, DWORD srcBlend, DWORD destBlend) {
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  d->SetRenderState(D3DRS_DESTBLEND, destBlend);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  const float w = ScreenWidth, h = ScreenHeight;
  // With rhw 1 the corners are screen pixels and pass no matrix; the order runs round the screen,
  // as a fan of two triangles needs.
  const FadeVertex q[4] = {{0, 0, 0, 1, 0, 0}, {w, 0, 0, 1, 1, 0}, {w, h, 0, 1, 1, 1}, {0, h, 0, 1, 0, 1}};
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(FadeVertex));
}

// Moves each byte by itself, so that none carries into its neighbour. From 0xFF80F010 with step
// 0x04042020, up gives 0xFF84FF30 and down gives 0xFB7CD000.
uint32_t MoveBytes(uint32_t colour, uint32_t step, bool up) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int c = int((colour >> shift) & 0xFF), s = int((step >> shift) & 0xFF);
    c = up ? (c + s > 255 ? 255 : c + s) : (c - s < 0 ? 0 : c - s);
    out |= uint32_t(c) << shift;
  }
  return out;
}

}  // namespace

IDirect3DTexture9* ScreenWhiteTexel() { return RenderDevice ? WhiteTexel() : nullptr; }

void AdvanceScreenFade(ScreenFadeState& fade) {
  if (fade.mode == FADE_NONE) return;
  // The alpha byte counts towards the end as well: a byte with step 0 that is not at its end value
  // keeps the fade running for good.
  if (fade.direction == 0) {
    fade.colour = MoveBytes(fade.colour, fade.step, true);
    if (fade.colour == 0xFFFFFFFFu) fade.mode = FADE_NONE;
  } else {
    fade.colour = MoveBytes(fade.colour, fade.step, false);
    // A multiplying fade that reached 0 holds the screen black, and ending it would make the
    // picture jump back.
    if (fade.colour == 0 && fade.mode != FADE_MULTIPLY) fade.mode = FADE_NONE;
  }
}

void DrawScreenFade(uint32_t levelTint) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return;
  // A level tint with no fade running multiplies the screen for this frame.
  const bool tintFade = levelTint != 0 && g_ScreenFade.mode == FADE_NONE;
  // Saved whole, because both the tint and the step at the end of this function write to
  // g_ScreenFade.
  const ScreenFadeState kept = g_ScreenFade;
  if (tintFade) {
    g_ScreenFade.mode = FADE_MULTIPLY;
    g_ScreenFade.colour = levelTint;
  }
  if (g_ScreenFade.mode != FADE_NONE) {
    D3DVIEWPORT9 vp{0, 0, DWORD(ScreenWidth), DWORD(ScreenHeight), 0.0f, 1.0f};
    d->SetViewport(&vp);
    d->SetPixelShader(nullptr);
    d->SetVertexShader(nullptr);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    // Stage 0 passes the texture factor through for colour and alpha, so no texture is needed and
    // the quad's colour is a single render state.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    switch (g_ScreenFade.mode) {
      case FADE_ADD: ColourQuad(d, g_ScreenFade.colour, D3DBLEND_ONE, D3DBLEND_ONE); break;
      case FADE_MULTIPLY: ColourQuad(d, g_ScreenFade.colour, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO); break;
      // Source times screen is added twice, so a byte of 128 leaves the screen about as it was,
      // less darkens and more brightens.
      case FADE_MULTIPLY2X: ColourQuad(d, g_ScreenFade.colour, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR); break;
      default: break;
    }
    // With no fade running the tint has been drawn once already: a byte of 128 then scales the
    // screen by about 0.5 twice, to about 0.25. During a fade it applies once.
    if (levelTint != 0) ColourQuad(d, levelTint, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
    // These are fixed values, not the ones found on entry. The viewport, vertex format, null
    // shaders and texture, and the alpha test and fog switches stay as set above, so later passes
    // must set their own.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  }
  // Runs after drawing, so the starting colour of a fade is shown for one frame before it moves.
  AdvanceScreenFade(g_ScreenFade);
  // The tint's fade lasts this frame only.
  if (tintFade) g_ScreenFade = kept;
}

uint8_t CutSceneBars = 0;

void DrawLetterboxBars() {
  if (!RenderDevice || !(WideScreen || CutSceneBars)) return;
  // Zero or less means the screen's shape needs no bars.
  const int bar = WideBarHeight(int(ScreenWidth), int(ScreenHeight));
  if (bar <= 0) return;
  IDirect3DTexture9* white = WhiteTexel();
  if (!white) return;
  const float w = ScreenWidth, h = ScreenHeight, b = float(bar);
  DrawSprite(white, 0, 0, nullptr, SPRITE_BLEND_NONE, 0, 0xFF000000u, w, b, 0, 0, 0);
  // On a 600 pixel high screen with bars of 75, this one starts at 525 and ends at the bottom
  // edge.
  DrawSprite(white, 0, h - b, nullptr, SPRITE_BLEND_NONE, 0, 0xFF000000u, w, b, 0, 0, 0);
}

void ReleaseScreenFadeObjects() {
  // Must be called while RenderDevice still points to the device that made the texel; otherwise
  // the pointer is only forgotten, not released.
  if (BarTexture && BarTextureDevice == RenderDevice) BarTexture->Release();
  BarTexture = nullptr;
  BarTextureDevice = nullptr;
}
