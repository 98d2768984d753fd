/*
 * Lays out, animates and draws the elements of a 2D interface tree with Direct3D 9. An element's
 * rectangle is turned into a screen rectangle from its parent's, so parents must be laid out
 * before their children. The draw functions build four vertices, set the states, draw or keep the
 * quad, and put the states back. Between BeginSIQuadBatch and EndSIQuadBatch, quads that match are
 * gathered in the shared g_quadBatch. Anything else that draws in that span must call
 * FlushSIQuadBatch first, or the order on screen changes.
 */
#include "ScriptInterface/SIElement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Misc/LogMgr.h"
#include "Render/RenderLink.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"

// Components run from 0 to 255 and are not clamped: an alpha of 255, red 128.9, green 0 and blue
// 256 give 0xFF800000, the blue having wrapped to 0.
uint32_t PackARGB(const ARGBColor& c) {
  auto byte = [](float v) -> uint32_t {
    // Truncation toward zero; out-of-range values keep their low 8 bits.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    // Going through int32_t keeps negative values defined: -1 becomes 255.
    return uint32_t(int32_t(v)) & 0xFFu;
  };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// The timer runs down from two half periods: shown in the upper half, hidden in the lower. With a
// half period of 0.5 and steps of 0.25 from 1.0, 0.75 is shown, then 0.5, 0.25, 0 and -0.25 are
// hidden, and the timer restarts at 1.0. An element that does not flash is reported as shown.
bool SIFlashStep(bool flashing, float halfPeriod, float& timer, float dt) {
  if (!flashing || !(halfPeriod > 0)) return true;
  timer -= dt;
  const bool shown = timer > halfPeriod && timer <= 2 * halfPeriod;
  // Comes after the test, so the step that wraps is still hidden. The overshoot is dropped, not
  // carried over.
  if (timer < 0) timer = 2 * halfPeriod;
  return shown;
}

// The speed is the share of the fade done per unit of dt: at 0.5 a fade takes 2 units. An alpha
// going from 0 to 200 is at 50 after a step of 0.5.
void SIFadeStep(bool& fading, const ARGBColor& start, const ARGBColor& end, float speed, float& progress,
                ARGBColor& colour, float dt) {
  if (!fading) return;
  progress += dt * speed;
  // The clamp keeps a long step from running past the end colour. The colour is still written
  // below in this last step.
  if (progress > 1) {
    progress = 1;
    fading = false;
  }
  colour.a = start.a + (end.a - start.a) * progress;
  colour.r = start.r + (end.r - start.r) * progress;
  colour.g = start.g + (end.g - start.g) * progress;
  colour.b = start.b + (end.b - start.b) * progress;
}

// Only records the parent. AddChild is a separate call, without which the parent does not draw
// this element.
SIInterfaceElement::SIInterfaceElement(const std::string& n, SIInterfaceElement* p) : name(n), parent(p) {}

// Children draw in the order they were added, so later ones lie on top. A hidden child takes its
// whole subtree with it.
void SIInterfaceElement::Draw(float dt) {
  for (SIInterfaceElement* c : children)
    if (c && c->visible) c->Draw(dt);
}

bool SIInterfaceElement::AddChild(SIInterfaceElement* child) {
  if (!child) {
    LOG_MSG(3, "wrong cild SIInterfaceElement* added");
    return false;
  }
  children.push_back(child);
  return true;
}

// Takes out every entry of this child and does not delete it; an unknown child changes nothing.
void SIInterfaceElement::RemoveChild(SIInterfaceElement* child) {
  children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

// Uses the parent's screen rectangle as it is now and does not pass the change down: children need
// their own rectangles computed again.
void SIInterfaceElement::SetRect(float l, float t, float r, float b) {
  rect = SIRect{l, t, r, b};
  ComputeScreenRect();
}

void SIInterfaceElement::GetCenter(float& cx, float& cy) const {
  cx = (rect.left + rect.right) / 2;
  cy = (rect.top + rect.bottom) / 2;
}

// Keeps the size: (10, 20, 30, 60) centred on (100, 100) becomes (90, 80, 110, 120).
void SIInterfaceElement::SetCenter(float cx, float cy) {
  const float hw = (rect.left + rect.right) / 2 - rect.left;
  const float hh = (rect.top + rect.bottom) / 2 - rect.top;
  rect = SIRect{cx - hw, cy - hh, cx + hw, cy + hh};
}

// Starting at two half periods makes the flash begin with its shown half.
void SIInterfaceElement::SetFlashingHalfPeriod(float h) {
  flashHalfPeriod = h;
  flashTimer = 2 * h;
}

void SIInterfaceElement::SetScrolling(float stepU, float stepV, float interval) {
  scrollStepU = stepU;
  scrollStepV = stepV;
  scrollOffsetU = scrollOffsetV = 0;
  scrollInterval = interval;
  scrollTimer = interval;
}

// Starts from the present colour, so a fade begun during another one continues without a jump.
void SIInterfaceElement::StartColorFade(const ARGBColor& end, float speed) {
  fadeStart = colour;
  fadeEnd = end;
  fadeSpeed = speed;
  fadeProgress = 0;
  fading = true;
}

// Looks one level up only: a parent that is itself Inherited gives Inherited, not its own parent's
// mode.
MetricsMode SIInterfaceElement::EffectiveMetrics() const {
  if (metrics != Inherited) return metrics;
  // Without a parent there is nothing to inherit: the element is Relative.
  return parent ? parent->metrics : Relative;
}

void SIInterfaceElement::ComputeScreenRect() {
  const MetricsMode mode = EffectiveMetrics();
  if (mode == Relative || mode == ClipByParent) {
    if (!parent) {
      screenRect = rect;
      return;
    }
    // The rectangle is a share of the parent's. In a parent from 0.2 to 0.6, a span of 0.25 to
    // 0.75 becomes 0.3 to 0.5.
    const SIRect& p = parent->screenRect;
    const float pw = p.right - p.left, ph = p.bottom - p.top;
    screenRect = SIRect{p.left + pw * rect.left, p.top + ph * rect.top, p.left + pw * rect.right,
                        p.top + ph * rect.bottom};
    // In that same parent, 0.5 to 1.5 would reach from 0.4 to 0.8 and is cut at 0.6.
    if (metrics == ClipByParent) {
      screenRect.left = std::max(screenRect.left, p.left);
      screenRect.top = std::max(screenRect.top, p.top);
      screenRect.right = std::min(screenRect.right, p.right);
      screenRect.bottom = std::min(screenRect.bottom, p.bottom);
    }
    return;
  }
  if (metrics == Absolute) screenRect = rect;
  // An Inherited element under an Absolute or Inherited parent keeps its rectangle.
}

// Absolute rectangles are already in pixels; the others are shares of the screen, so 0.25 on a
// width of 1024 is 256.
SIRect SIInterfaceElement::PixelRect() const {
  if (metrics == Absolute) return screenRect;
  return SIRect{screenRect.left * ScreenWidth, screenRect.top * ScreenHeight, screenRect.right * ScreenWidth,
                screenRect.bottom * ScreenHeight};
}

// ---- quads ---------------------------------------------------------------------------

namespace {

// The left and top edges are moved in by half a texel, the right and bottom are not. For x 0 and w
// 64 in a texture 256 wide, u runs from about 0.002 to 0.25.
void SetUV(const SISource& s, int W, int H, SIQuadVertex out[4]) {
  const float l = (s.x + 0.5f) / W, r = (s.x + s.w) / W;
  const float t = (s.y + 0.5f) / H, b = (s.y + s.h) / H;
  const float u[4] = {l, r, r, l}, v[4] = {t, t, b, b};
  for (int i = 0; i < 4; ++i) {
    out[i].z = 0;
    // The same value at all four corners, so the texture is spread evenly, without perspective.
    out[i].rhw = 0.5f;
    out[i].u = u[i];
    out[i].v = v[i];
  }
}

// The corners go round from the top left: top right, bottom right, bottom left. SetUV and the
// triangle split in DrawOrKeepQuad rely on this order.
void SetCorners(float l, float t, float r, float b, SIQuadVertex out[4]) {
  const float x[4] = {l, r, r, l}, y[4] = {t, t, b, b};
  for (int i = 0; i < 4; ++i) {
    out[i].x = x[i];
    out[i].y = y[i];
  }
}

IDirect3DTexture9* SlotTexture(int32_t texture) {
  if (texture < 0 || texture >= TEXTURE_SLOTS) return nullptr;
  return TextureSlots[texture].texture;
}

// Sets the fixed-function states for one quad whose texels are multiplied by a single colour.
// Depth is ignored, so the order of drawing decides what is on top.
void BeginQuad(IDirect3DDevice9* d, IDirect3DTexture9* tex, uint8_t blend, uint8_t alphaRef, uint32_t colour) {
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  d->SetPixelShader(nullptr);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  for (DWORD s = 2; s <= 4; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  // Any other blend value leaves the blending as the caller set it. That is why a kept quad must
  // record those states as well.
  if (blend == 1) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else if (blend == 2) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }
  if (alphaRef) {
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAREF, alphaRef);
  }
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetTexture(0, tex);
  d->SetVertexShader(nullptr);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

void EndQuad(IDirect3DDevice9* d) { SpriteStatesAfter(d); }

// While the manager draws its elements, quads that one after another draw
// with the same texture, states and colour are kept and sent as one triangle
// list when one that differs comes, or something else is about to draw (each
// draw is a draw set-up in the software rasteriser: the demo's HUD sends two
// dozen quads of one texture in a row). The states each quad sets and puts
// back are still set and put back at the quad; the list is drawn under the
// states its quads were drawn under, in their order, so the picture is the
// same.
struct QuadBatch {
  int open = 0;                        // nested collecting scopes
  IDirect3DTexture9* texture = nullptr;  // null: nothing kept
  uint8_t blend = 0, alphaRef = 0;
  uint32_t colour = 0;
  DWORD blendEnable = 0, sourceBlend = 0, destinationBlend = 0, fog = 0, fill = D3DFILL_SOLID;
  std::vector<SIQuadVertex> vertices;  // two triangles a quad
};
QuadBatch g_quadBatch;

// The render states a kept quad inherits from before its BeginQuad.
struct InheritedStates {
  DWORD blendEnable = 0, sourceBlend = 0, destinationBlend = 0, fog = 0, fill = D3DFILL_SOLID;
};

// Must run after the quad's BeginQuad, so that it sees the blending the quad is really drawn with.
InheritedStates ReadInherited(IDirect3DDevice9* d) {
  InheritedStates s;
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &s.blendEnable);
  d->GetRenderState(D3DRS_SRCBLEND, &s.sourceBlend);
  d->GetRenderState(D3DRS_DESTBLEND, &s.destinationBlend);
  d->GetRenderState(D3DRS_FOGENABLE, &s.fog);
  d->GetRenderState(D3DRS_FILLMODE, &s.fill);
  return s;
}

// Sends the kept quads under their recorded states and leaves the five inherited states as it
// found them, since the caller may be in the middle of setting up another quad.
void DrawKeptQuads(IDirect3DDevice9* d) {
  QuadBatch& b = g_quadBatch;
  if (!b.texture || b.vertices.empty()) {
    b.texture = nullptr;
    b.vertices.clear();
    return;
  }
  const InheritedStates now = ReadInherited(d);
  BeginQuad(d, b.texture, b.blend, b.alphaRef, b.colour);
  // These follow BeginQuad because it may write the blend states itself; the recorded values must
  // win.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, b.blendEnable);
  d->SetRenderState(D3DRS_SRCBLEND, b.sourceBlend);
  d->SetRenderState(D3DRS_DESTBLEND, b.destinationBlend);
  d->SetRenderState(D3DRS_FOGENABLE, b.fog);
  d->SetRenderState(D3DRS_FILLMODE, b.fill);
  // Each quad holds six vertices, so four quads make 24 vertices and 8 triangles. The call has
  // consumed the data when it returns, so the list can be cleared below.
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(b.vertices.size() / 3), b.vertices.data(), sizeof(SIQuadVertex));
  EndQuad(d);
  // Restored after EndQuad, so that nothing it does to these states remains.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, now.blendEnable);
  d->SetRenderState(D3DRS_SRCBLEND, now.sourceBlend);
  d->SetRenderState(D3DRS_DESTBLEND, now.destinationBlend);
  d->SetRenderState(D3DRS_FOGENABLE, now.fog);
  d->SetRenderState(D3DRS_FILLMODE, now.fill);
  b.texture = nullptr;
  b.vertices.clear();
}

// The draw of one quad whose BeginQuad has run: at once, or kept.
void DrawOrKeepQuad(IDirect3DDevice9* d, IDirect3DTexture9* tex, uint8_t blend, uint8_t alphaRef, uint32_t colour,
                    const SIQuadVertex (&q)[4]) {
  QuadBatch& b = g_quadBatch;
  // With no batch open the quad is drawn under the states its caller has just set.
  if (b.open <= 0) {
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(SIQuadVertex));
    return;
  }
  const InheritedStates s = ReadInherited(d);
  if (b.texture && (b.texture != tex || b.blend != blend || b.alphaRef != alphaRef || b.colour != colour ||
                    b.blendEnable != s.blendEnable || b.sourceBlend != s.sourceBlend ||
                    b.destinationBlend != s.destinationBlend || b.fog != s.fog || b.fill != s.fill)) {
    // Sending the old list ends with EndQuad, which undoes the new quad's set-up; BeginQuad
    // therefore has to run again. The values in s still hold, because the five states were
    // restored.
    DrawKeptQuads(d);
    BeginQuad(d, tex, blend, alphaRef, colour);
  }
  // The first quad of a list sets the key that later ones must match. The texture pointer is kept
  // without a reference of its own, so the list must be flushed before that texture is released.
  if (!b.texture) {
    b.texture = tex;
    b.blend = blend;
    b.alphaRef = alphaRef;
    b.colour = colour;
    b.blendEnable = s.blendEnable;
    b.sourceBlend = s.sourceBlend;
    b.destinationBlend = s.destinationBlend;
    b.fog = s.fog;
    b.fill = s.fill;
  }
  // The fan (0, 1, 2, 3) as its two triangles.
  for (int i : {0, 1, 2, 0, 2, 3}) b.vertices.push_back(q[i]);
}

}  // namespace

// Scopes may nest; each call needs its own EndSIQuadBatch.
void BeginSIQuadBatch() { ++g_quadBatch.open; }

// Without a device the kept quads are dropped, not held for later.
void FlushSIQuadBatch() {
  if (g_quadBatch.texture && RenderDevice) DrawKeptQuads(RenderDevice);
  g_quadBatch.texture = nullptr;
  g_quadBatch.vertices.clear();
}

// The end of an inner scope also sends what is kept; collecting then goes on for the outer one.
void EndSIQuadBatch() {
  FlushSIQuadBatch();
  if (g_quadBatch.open > 0) --g_quadBatch.open;
}

// A texture with a zero side is refused because SetUV divides by both. On failure width and height
// are left untouched.
bool SITextureSize(int32_t texture, int& width, int& height) {
  IDirect3DTexture9* tex = SlotTexture(texture);
  if (!tex) return false;
  D3DSURFACE_DESC desc{};
  if (tex->GetLevelDesc(0, &desc) != D3D_OK || desc.Width == 0 || desc.Height == 0) return false;
  width = int(desc.Width);
  height = int(desc.Height);
  return true;
}

// The size comes from the source: 64 texels at a scale of 1.5 from x 100 end at 196.
void SIQuadAtScale(const SISource& src, int W, int H, float x0, float y0, float sx, float sy, SIQuadVertex out[4]) {
  SetCorners(x0, y0, x0 + src.w * sx, y0 + src.h * sy, out);
  SetUV(src, W, H, out);
}

void SIQuadInRect(const SISource& src, int W, int H, float l, float t, float r, float b, float rotation,
                  SIQuadVertex out[4]) {
  SetCorners(l, t, r, b, out);
  if (rotation != 0) {
    // Turns the corners about the centre, in radians. As y grows downwards, a positive angle turns
    // clockwise on screen: an offset of (10, 0) goes to (0, 10) at a quarter turn.
    const float cx = (l + r) / 2, cy = (t + b) / 2;
    const float c = std::cos(rotation), s = std::sin(rotation);
    for (int i = 0; i < 4; ++i) {
      const float x = out[i].x - cx, y = out[i].y - cy;
      out[i].x = x * c - y * s + cx;
      out[i].y = x * s + y * c + cy;
    }
  }
  // The texture coordinates stay with their corners, so the picture turns with the rectangle.
  SetUV(src, W, H, out);
}

void DrawQuadAtScale(int32_t texture, const SISource& src, float x0, float y0, float sx, float sy, uint8_t blend,
                     uint8_t alphaRef, uint32_t colour) {
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DTexture9* tex = SlotTexture(texture);
  int W = 0, H = 0;
  if (!d || !tex || !SITextureSize(texture, W, H)) return;
  SIQuadVertex q[4];
  SIQuadAtScale(src, W, H, x0, y0, sx, sy, q);
  // Fog is not touched here, so the quad is drawn with whatever fog state is in force, unlike in
  // DrawQuadInRect.
  BeginQuad(d, tex, blend, alphaRef, colour);
  DrawOrKeepQuad(d, tex, blend, alphaRef, colour, q);
  EndQuad(d);
}

void DrawQuadInRect(int32_t texture, const SISource& src, float l, float t, float r, float b, float rotation,
                    uint8_t blend, uint8_t alphaRef, uint32_t colour) {
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DTexture9* tex = SlotTexture(texture);
  int W = 0, H = 0;
  if (!d || !tex || !SITextureSize(texture, W, H)) return;
  SIQuadVertex q[4];
  SIQuadInRect(src, W, H, l, t, r, b, rotation, q);
  // Must come before the quad is drawn or kept, since a kept quad records the fog state it finds.
  d->SetRenderState(D3DRS_FOGENABLE, 0);
  BeginQuad(d, tex, blend, alphaRef, colour);
  // A rectangle of no width or height (an empty bar) covers no pixel when
  // filled, turned or not: its states are set and put back as for any quad,
  // but nothing is drawn (stream 0 is left unset, as the draw leaves it).
  DWORD fill = D3DFILL_SOLID;
  // In wireframe even an empty rectangle leaves a line, so the shortcut below holds for solid fill
  // only.
  d->GetRenderState(D3DRS_FILLMODE, &fill);
  if ((r == l || b == t) && fill == D3DFILL_SOLID)
    d->SetStreamSource(0, nullptr, 0, 0);
  else
    DrawOrKeepQuad(d, tex, blend, alphaRef, colour, q);
  EndQuad(d);
  // Fog returns according to the global switch, not to the state found on entry.
  if (FogSwitchOn()) d->SetRenderState(D3DRS_FOGENABLE, 1);
}
