// Screen-space textured quads.
#include "Render/Sprites.h"

#include <cmath>

#include "Render/RenderLink.h"

namespace {

// Field order is fixed by D3DFVF_XYZRHW | D3DFVF_TEX1: a position already in screen pixels, then
// one pair of texture coordinates. No world, view or projection transform touches it.
struct ScreenVertex {
  float x, y, z, rhw, u, v;
};
// DrawQuad passes this size as the vertex stride, so padding or an extra field would shift every
// vertex after the first.
static_assert(sizeof(ScreenVertex) == 24, "screen vertex is 24 bytes");

// Half a texel of a 256-texel image (0.5 / 256 = 1 / 512). Sky faces stop this far inside the
// image edge so that filtering does not blend in texels from the opposite side.
constexpr float kInset = 1.0f / 512.0f;
constexpr float kFar = 1.0f - kInset;

UINT TopWidth(IDirect3DBaseTexture9* t) { return t->levelWidth(0); }
UINT TopHeight(IDirect3DBaseTexture9* t) { return t->levelHeight(0); }

// States shared by DrawTexture and the sprite operations.
void CommonState(IDirect3DDevice9* d, IDirect3DBaseTexture9* texture, D3DCOLOR tint, bool sprite) {
  // With both shaders null the fixed-function stages run, and stage 0 multiplies the texture
  // colour by the tint held in the texture factor.
  d->SetPixelShader(nullptr);
  d->SetVertexShader(nullptr);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  // The quads lie at z = 0 and must cover whatever depth is already there; the callers put
  // LESSEQUAL back after drawing.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_DISABLE);
  if (sprite) d->SetTextureStageState(4, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, tint);
  d->SetTexture(0, texture);
}

// The fan makes triangles 0-1-2 and 0-2-3, so the corners must go round the edge of the quad, not
// zigzag.
void DrawQuad(IDirect3DDevice9* d, const ScreenVertex (&q)[4]) { d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(ScreenVertex)); }

// Modes 1 to 4 pick a row; row 0 is only a filler. Any other mode returns with the blend states
// untouched. Mode 4 gives source * target twice over, so a source of 0.5 leaves the target as it
// was.
void ApplyBlend(IDirect3DDevice9* d, uint8_t mode) {
  static const DWORD kBlend[5][2] = {{0, 0},
                                     {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                     {D3DBLEND_ONE, D3DBLEND_ONE},
                                     {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
                                     {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR}};
  if (mode < 1 || mode > 4) return;
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, kBlend[mode][0]);
  d->SetRenderState(D3DRS_DESTBLEND, kBlend[mode][1]);
}

// Steps shared by the two sprite operations up to the corners; returns the
// quad with its texture coordinates.
struct SpriteQuad {
  ScreenVertex v[4];
};

// Without a rect the whole image is used. The left and top edges move in by half a texel, the
// right and bottom do not: in a 256-wide image, left 64 and width 32 give u from 64.5/256 to
// 96/256. du and dv shift the image in texture units, not texels, and leave the quad in place.
SpriteQuad BuildSprite(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect, float sx, float sy,
                       float du, float dv) {
  float W = float(TopWidth(texture)), H = float(TopHeight(texture));
  float left = rect ? float(rect->left) : 0.0f, top = rect ? float(rect->top) : 0.0f;
  float w = rect ? float(rect->width) : W, h = rect ? float(rect->height) : H;
  float u0 = left / W + 0.5f / W + du, u1 = (left + w) / W + du;
  float v0 = top / H + 0.5f / H + dv, v1 = (top + h) / H + dv;
  float x1 = x + w * sx, y1 = y + h * sy;
  // All corners share one rhw, so the texture coordinates interpolate linearly across the quad.
  SpriteQuad q{{{x, y, 0, 0.5f, u0, v0}, {x1, y, 0, 0.5f, u1, v0}, {x1, y1, 0, 0.5f, u1, v1}, {x, y1, 0, 0.5f, u0, v1}}};
  return q;
}

void SpriteStatesBefore(IDirect3DDevice9* d, uint8_t alphaRef, float du, float dv) {
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  // A reference of 0 means no alpha test at all.
  if (alphaRef) {
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAREF, alphaRef);
  } else {
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
  // A shifted image runs past 0..1 and has to wrap round; an unshifted one clamps so that its
  // opposite edge does not bleed in. Each axis is decided separately.
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, du == 0.0f ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, dv == 0.0f ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
}

}  // namespace

// Puts back only addressing, blending, alpha test, the stage 0 second arguments and the depth
// test. Shaders, vertex format, culling, fog, filters and the bound texture stay as the sprite
// left them.
void SpriteStatesAfter(IDirect3DDevice9* d) {
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}


// Corners zigzag, as a triangle strip needs, unlike the fan order of the screen quads. The fourth
// face is a level plane at y = 500 whose coordinates run to 10, so it repeats its image ten times
// each way and needs wrap addressing.
SkyBoxVertex SkyBoxFaces[6][4] = {
    {{-1000, -250, 1000, kInset, kFar}, {1000, -250, 1000, kFar, kFar}, {-1000, 750, 1000, kInset, kInset},
     {1000, 750, 1000, kFar, kInset}},
    {{1000, -250, 1000, kInset, kFar}, {1000, -250, -1000, kFar, kFar}, {1000, 750, 1000, kInset, kInset},
     {1000, 750, -1000, kFar, kInset}},
    {{-1000, -250, -1000, kInset, kFar}, {-1000, -250, 1000, kFar, kFar}, {-1000, 750, -1000, kInset, kInset},
     {-1000, 750, 1000, kFar, kInset}},
    {{-5000, 500, -5000, 0, 0}, {-5000, 500, 5000, 0, 10}, {5000, 500, -5000, 10, 0}, {5000, 500, 5000, 10, 10}},
    {{-5000, -5000, 5000, kInset, kInset}, {-5000, -5000, -5000, kInset, kFar}, {5000, -5000, 5000, kFar, kInset},
     {5000, -5000, -5000, kFar, kFar}},
    {{1000, -250, -1000, kInset, kFar}, {-1000, -250, -1000, kFar, kFar}, {1000, 750, -1000, kInset, kInset},
     {-1000, 750, -1000, kFar, kInset}},
};

// Blending is not set here, so the caller's blend state applies. Alpha comes from the texture
// alone; the tint's alpha has no effect.
void DrawTexture(IDirect3DBaseTexture9* texture, float x, float y, uint8_t centred, D3DCOLOR tint) {
  IDirect3DDevice9* d = RenderDevice;
  if (!texture || !d) return;
  CommonState(d, texture, tint, false);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  UINT w = TopWidth(texture), h = TopHeight(texture);
  if (centred) {
    // Integer halving keeps a whole-pixel position whole: a 5-wide image moves left by 2, not 2.5.
    x -= float(w / 2);
    y -= float(h / 2);
  }
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ScreenVertex q[4] = {{x, y, 0, 0.1f, 0, 0},
                       {x + w, y, 0, 0.1f, 1, 0},
                       {x + w, y + h, 0, 0.1f, 1, 1},
                       {x, y + h, 0, 0.1f, 0, 1}};
  DrawQuad(d, q);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// A null rect draws nothing here, whereas DrawSprite takes it as the whole image. There is no
// tint; the colour stages and blending are the caller's.
void DrawTextureRect(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect) {
  IDirect3DDevice9* d = RenderDevice;
  if (!texture || !d || !rect) return;
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetTexture(0, texture);
  float W = float(TopWidth(texture)), H = float(TopHeight(texture));
  // Whole-pixel corners keep the unscaled image from being smeared between neighbouring pixels.
  float px = std::round(x), py = std::round(y);
  float w = float(rect->width), h = float(rect->height);
  float u0 = (rect->left + 0.5f) / W, u1 = (rect->left + w) / W;
  float v0 = (rect->top + 0.5f) / H, v1 = (rect->top + h) / H;
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  ScreenVertex q[4] = {{px, py, 0, 0.5f, u0, v0},
                       {px + w, py, 0, 0.5f, u1, v0},
                       {px + w, py + h, 0, 0.5f, u1, v1},
                       {px, py + h, 0, 0.5f, u0, v1}};
  DrawQuad(d, q);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

void DrawSprite(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect, uint8_t mode,
                uint8_t alphaRef, D3DCOLOR tint, float sx, float sy, float du, float dv, uint8_t centred) {
  IDirect3DDevice9* d = RenderDevice;
  if (!texture || !d) return;
  CommonState(d, texture, tint, true);
  // Needed before ApplyBlend, which changes nothing for mode 0; the sprite would otherwise inherit
  // blending from an earlier draw.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  ApplyBlend(d, mode);
  SpriteStatesBefore(d, alphaRef, du, dv);
  float w = rect ? float(rect->width) : float(TopWidth(texture));
  float h = rect ? float(rect->height) : float(TopHeight(texture));
  if (centred) {
    // Uses the drawn size: a 64-wide rect at sx = 2 covers 128 pixels and moves left by 64.
    x -= w * sx / 2;
    y -= h * sy / 2;
  }
  SpriteQuad q = BuildSprite(texture, x, y, rect, sx, sy, du, dv);
  DrawQuad(d, q.v);
  SpriteStatesAfter(d);
}

void DrawSpriteRotated(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect, uint8_t mode,
                       uint8_t alphaRef, D3DCOLOR tint, float sx, float sy, float du, float dv, uint8_t centred,
                       float angle) {
  IDirect3DDevice9* d = RenderDevice;
  if (!texture || !d) return;
  CommonState(d, texture, tint, true);
  // For other modes the blend state found on entry is used, and SpriteStatesAfter still switches
  // blending off at the end.
  if (mode == SPRITE_BLEND_ALPHA || mode == SPRITE_BLEND_ADD) ApplyBlend(d, mode);
  SpriteStatesBefore(d, alphaRef, du, dv);
  float W = float(TopWidth(texture)), H = float(TopHeight(texture));
  if (centred) {
    x -= W * sx / 2;
    y -= H * sy / 2;
  }
  float w = rect ? float(rect->width) : W, h = rect ? float(rect->height) : H;
  SpriteQuad q = BuildSprite(texture, x, y, rect, sx, sy, du, dv);
  // The pivot is the middle of the quad as drawn, after scaling, so turning does not move its
  // centre.
  float cx = x + w * sx / 2, cy = y + h * sy / 2;
  D3DXMATRIX toOrigin, rotation, back, m;
  D3DXMatrixTranslation(&toOrigin, -cx, -cy, 0);
  D3DXMatrixRotationZ(&rotation, angle);
  D3DXMatrixTranslation(&back, cx, cy, 0);
  // D3DX multiplies row vectors, so the leftmost matrix acts first: pivot to origin, turn, move
  // back. The angle is in radians, and with y pointing down a positive one turns clockwise on
  // screen.
  D3DXMatrixMultiply(&m, &toOrigin, &rotation);
  D3DXMatrixMultiply(&m, &m, &back);
  // Only x and y are replaced; the texture coordinates stay with their corners, so the image turns
  // with the quad.
  for (ScreenVertex& v : q.v) {
    D3DXVECTOR3 p(v.x, v.y, 0), r;
    D3DXVec3TransformCoord(&r, &p, &m);
    v.x = r.x;
    v.y = r.y;
  }
  DrawQuad(d, q.v);
  SpriteStatesAfter(d);
}

// Scales from the virtual text screen to real pixels, rounding down so that text starts on a whole
// pixel.
float TextScreenX(float x) { return std::floor(x * ScreenWidth / kTextScreenWidth); }
float TextScreenY(float y) { return std::floor(y * ScreenHeight / kTextScreenHeight); }
