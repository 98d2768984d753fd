#include "Effects/ParticleRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Effects/Emitters.h"
#include "Effects/Projectors.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/Frustum.h"
#include "Render/GeneratedTextures.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"

uint32_t ParticleRingFixed = 0, ParticleRingShaded = 0;

namespace {

struct BlendPair {
  DWORD source, destination;
};
constexpr BlendPair kTypeBlend[13] = {
    {D3DBLEND_ONE, D3DBLEND_ONE},                    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},       {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
    {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},            {D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},   {D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},         {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE},            {D3DBLEND_ONE, D3DBLEND_SRCALPHA},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}};

constexpr int kParticleVertexShader = 66;      // "vshader/particle.vsh"
constexpr int kSoftParticleVertexShader = 68;  // "vshader/soft_particle.vsh"
constexpr int kSoftParticlePixelShader = 71;   // "pshaders/soft_particles.psh"
constexpr int kDepthSpriteVertexShader = 21;   // "vshader/depthsprite.vsh"
constexpr int kShadedDecl = 11;                // the shader path's declaration in the second table

struct QuadVertex {
  D3DXVECTOR3 position;
  D3DCOLOR colour;
};
static_assert(sizeof(QuadVertex) == 16, "the fixed-path particle vertex is 16 bytes");
// The shader path's vertex: the particle itself, written once per corner.
struct ShadedVertex {
  D3DXVECTOR3 position;
  D3DCOLOR colour;
  float size, angle;
};
static_assert(sizeof(ShadedVertex) == 24, "the shader-path particle vertex is 24 bytes");

// The two paths' vertex layout: bytes of one vertex and of one quad.
struct PathLayout {
  bool shaded;
  uint32_t stride;
  uint32_t quadBytes() const { return stride * 4; }
};

// Whether an emitter takes part in a pass at all (steps 1 to 3 of the selection).
bool TakesPart(const EmitterInstance& e, bool distortion) {
  const bool distorts = e.u8(emt::DistortionKind) != 0 || e.u8(emt::DistortionOnly) != 0 || e.u8(emt::AlphaMask) != 0;
  if (distortion ? !distorts : (e.u8(emt::DistortionKind) == 2 || e.u8(emt::DistortionOnly) != 0)) return false;
  return e.u8(emt::Active) && !e.u8(emt::Dead) && !e.particles.empty() && e.u32(emt::ToDraw) != 0 &&
         e.i32(emt::TextureHandle) != -1;
}

// The visibility step: kind 1 by its owner, always-draw emitters, else the
// view frustum; an emitter leaving the view keeps the time it left.
bool Visible(EmitterInstance& e) {
  if (e.u8(emt::LoadKind) == 1) return e.u8(emt::OwnerVisible) != 0;
  if (e.u8(emt::AlwaysDraw)) return true;
  if (g_Frustum.BoxInside(e.vec3(emt::FileBoxMax), e.vec3(emt::FileBoxMin))) return true;
  if (!e.u8(emt::OutOfView)) e.setF32(emt::LeftViewTime, RendererClock);
  e.setU8(emt::OutOfView, 1);
  return false;
}

D3DCOLOR ParticleColour(const EmitterParticle& p, bool distortion, bool alphaMask) {
  uint32_t ch[4];
  for (int c = 0; c < 4; ++c) ch[c] = p.colour[c] >> 8;  // blue, green, red, alpha
  if (p.tinted)
    for (int c = 0; c < 3; ++c) {
      const uint32_t t1 = (p.tint1 >> (8 * c)) & 0xFF, t2 = (p.tint2 >> (8 * c)) & 0xFF;
      ch[c] = (t2 * ((t1 * ch[c]) >> 8)) >> 8;
    }
  if (distortion)
    for (int c = 0; c < 3; ++c) ch[c] = (ch[c] * 24) >> 8;
  if (alphaMask) ch[3] = 6;
  return D3DCOLOR((ch[3] << 24) | (ch[2] << 16) | (ch[1] << 8) | ch[0]);
}

// Four vertex shader constants from `first` on: the transposed matrix.
void SetTransposedConstants(IDirect3DDevice9* d, UINT first, const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  d->SetVertexShaderConstantF(first, &t._11, 4);
}

// The shader path's constants: c0..c3 the transposed world-view-projection
// (the transforms the view installed on the device, as the fixed path draws
// with), c4..c7 itself, c10 and c11 the unit x and y, c13..c16 the transposed
// camera billboard.
void SetShadedConstants(IDirect3DDevice9* d, const D3DXMATRIX& billboard) {
  D3DXMATRIX world, view, projection;
  d->GetTransform(D3DTS_WORLD, &world);
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  D3DXMATRIX wvp = world * view * projection;
  SetTransposedConstants(d, 0, wvp);
  d->SetVertexShaderConstantF(4, &wvp._11, 4);
  const float units[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  d->SetVertexShaderConstantF(10, units, 2);
  SetTransposedConstants(d, 13, billboard);
}

// Soft particles sample the deferred renderer's linear depth on stage 1:
// pixel constants c0 and c1 turn the clip position into its texel (half a
// texel in), and the vertex shader finds the far distance in c20..c23, the
// transposed projection.
void SetSoftParticleStates(IDirect3DDevice9* d) {
  d->SetVertexShader(VertexShaderTable[kSoftParticleVertexShader]);
  d->SetPixelShader(PixelShaderTable[kSoftParticlePixelShader]);
  d->SetTexture(1, SceneDepthTarget);
  d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  D3DVIEWPORT9 vp{};
  d->GetViewport(&vp);
  const float c0[4] = {0.5f, -0.5f, 0, 0};
  const float c1[4] = {0.5f + 0.5f / float(std::max<DWORD>(vp.Width, 1)),
                       0.5f + 0.5f / float(std::max<DWORD>(vp.Height, 1)), 0, 0};
  d->SetPixelShaderConstantF(0, c0, 1);
  d->SetPixelShaderConstantF(1, c1, 1);
  D3DXMATRIX projection;
  d->GetTransform(D3DTS_PROJECTION, &projection);
  SetTransposedConstants(d, 20, projection);
}

// A depth sprite on the fixed path: the depth-sprite shaders with the scene's
// linear depth on stage 1; c0..c3 the renderer's common constants, c24..c27
// the transposed world-view, c20..c23 the transposed projection, c18.x half
// the projection's negated depth scale.
void SetDepthSpriteStates(IDirect3DDevice9* d) {
  d->SetVertexShader(VertexShaderTable[kDepthSpriteVertexShader]);
  d->SetPixelShader(PixelShaderTable2[kDepthSpritePixelShader]);
  d->SetTexture(1, SceneDepthTarget);
  SetWorldViewProjConstants();
  D3DXMATRIX world, view, projection;
  d->GetTransform(D3DTS_WORLD, &world);
  d->GetTransform(D3DTS_VIEW, &view);
  d->GetTransform(D3DTS_PROJECTION, &projection);
  SetTransposedConstants(d, 24, world * view);
  SetTransposedConstants(d, 20, projection);
  const float c18[4] = {-0.5f * projection._33, 1, 1, 1};
  d->SetVertexShaderConstantF(18, c18, 1);
}

// The states every drawn emitter shares, set before the first one.
void SetCommonStates(IDirect3DDevice9* d, IDirect3DVertexBuffer9* vb, bool distortion, const PathLayout& path) {
  d->SetPixelShader(nullptr);
  d->SetVertexShader(path.shaded ? VertexShaderTable[kParticleVertexShader] : nullptr);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetIndices(QuadIndexBuffer[0]);
  d->SetVertexDeclaration(path.shaded ? VertexDeclTable2[kShadedDecl] : StandaloneDecl[3]);
  d->SetStreamSource(0, vb, 0, path.stride);
  d->SetStreamSource(1, ParticleCornerVB, 0, 8);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  SetStageTextureTimesDiffuse(d);
  for (DWORD s = 1; s <= 4; ++s) d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  if (!distortion) d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
}

void RestoreStates(IDirect3DDevice9* d) {
  d->SetRenderState(D3DRS_DEPTHBIAS, 0);
  d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
  d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

// Appends an emitter's quads to the pass buffer. `reserve` bytes are locked
// at a time (the emitter's vertex bytes, at most the buffer); when they are
// used up the quads so far are drawn and the next stretch is locked, so an
// emitter never writes past the buffer whatever its size.
class QuadWriter {
 public:
  QuadWriter(IDirect3DDevice9* d, IDirect3DVertexBuffer9* vb, uint32_t& offset, uint32_t bytes, PathLayout path)
      : d_(d), vb_(vb), offset_(offset), path_(path) {
    reserve_ = std::min(bytes, PARTICLE_BATCH_BYTES) / path.quadBytes() * path.quadBytes();
  }
  template <typename Vertex, typename BeforeDraw>
  void Add(const Vertex (&quad)[4], BeforeDraw&& beforeDraw) {
    static_assert(sizeof quad == sizeof(Vertex) * 4, "one quad");
    if (!quads_ && !Lock()) return;
    std::memcpy(data_ + size_t(quads_) * path_.quadBytes(), quad, sizeof quad);
    if (++quads_ * path_.quadBytes() >= reserve_) Flush(beforeDraw);
  }
  template <typename BeforeDraw>
  void Flush(BeforeDraw&& beforeDraw) {
    if (!data_) return;
    vb_->Unlock();
    data_ = nullptr;
    if (quads_) {
      beforeDraw();
      d_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(offset_ / path_.stride), 0, quads_ * 4, 0, quads_ * 2);
      drawn_ += quads_;
    }
    offset_ += reserve_;
    quads_ = 0;
  }
  uint32_t drawn() const { return drawn_; }

 private:
  bool Lock() {
    if (!vb_ || reserve_ == 0) return false;
    void* p = nullptr;
    DWORD flags = D3DLOCK_NOOVERWRITE;
    if (offset_ > PARTICLE_BATCH_BYTES - reserve_) {
      offset_ = 0;
      flags = D3DLOCK_DISCARD;
    }
    if (FAILED(vb_->Lock(offset_, reserve_, &p, flags)) || !p) return false;
    data_ = static_cast<uint8_t*>(p);
    return true;
  }
  IDirect3DDevice9* d_;
  IDirect3DVertexBuffer9* vb_;
  uint32_t& offset_;
  PathLayout path_;
  uint32_t reserve_ = 0, quads_ = 0, drawn_ = 0;
  uint8_t* data_ = nullptr;
};

}  // namespace

bool ParticleBlendFactors(uint32_t type, DWORD* source, DWORD* destination) {
  if (type > 12) return false;
  *source = kTypeBlend[type].source;
  *destination = kTypeBlend[type].destination;
  return true;
}

void RenderParticles(uint8_t distortionFlag) {
  if (!DrawSmoke || !RenderDevice) return;
  IDirect3DDevice9* d = RenderDevice;
  const bool distortion = distortionFlag != 0;
  // The shader path while the particle vertex shader is in use (its bytes
  // per particle are what the simulation counted).
  const bool shaded =
      g_RenderVars.hal_emt && VertexShaderTable[kParticleVertexShader] && VertexDeclTable2[kShadedDecl];
  const PathLayout path{shaded, uint32_t(shaded ? sizeof(ShadedVertex) : sizeof(QuadVertex))};
  // The shader path's variants: soft particles in the deferred frame's normal
  // pass, the distortion pixel shader in the distortion pass with shader model
  // 2.0. Without their shaders the plain particle shader draws.
  const bool soft = shaded && !distortion && GameConfig.deffered && SceneDepthTarget &&
                    VertexShaderTable[kSoftParticleVertexShader] && PixelShaderTable[kSoftParticlePixelShader];
  IDirect3DPixelShader9* distortShader =
      shaded && distortion && g_RenderVars.ps >= 20 ? PixelShaderTable2[kParticleDistortionPixelShader] : nullptr;
  IDirect3DVertexShader9* pathShader =
      VertexShaderTable[soft ? kSoftParticleVertexShader : kParticleVertexShader];
  const bool depthSprites = !shaded && g_RenderVars.vshaders && SceneDepthTarget &&
                            VertexShaderTable[kDepthSpriteVertexShader] && PixelShaderTable2[kDepthSpritePixelShader];
  uint32_t& ring = path.shaded ? ParticleRingShaded : ParticleRingFixed;
  ring = (ring + 1) % 5;
  IDirect3DVertexBuffer9* vb = ParticleBatchVB[ring + (distortion ? 5 : 0)];
  const uint32_t countedQuadBytes = g_RenderVars.hal_emt ? 96 : PARTICLE_QUAD_BYTES;
  uint32_t offset = 0;
  bool statesSet = false;
  // The camera billboard's axes: right (the camera side vector) and up.
  const D3DXMATRIX& billboard = g_Camera.invViewRotation;
  const D3DXVECTOR3 right(billboard._11, billboard._12, billboard._13), up(billboard._21, billboard._22, billboard._23);

  for (uint32_t i = 0; i < EmitterCount; ++i) {
    EmitterInstance* em = EmitterInstances[i].get();
    if (!em || !TakesPart(*em, distortion) || !Visible(*em)) continue;
    EmitterInstance& e = *em;
    e.setU8(emt::OutOfView, 0);
    e.setI32(emt::Spawned, 0);
    const uint32_t bytes = e.u32(emt::VertexBytes) / countedQuadBytes * path.quadBytes();
    if (bytes == 0) continue;
    if (!statesSet) {
      SetCommonStates(d, vb, distortion, path);
      if (path.shaded) SetShadedConstants(d, billboard);
      if (soft) SetSoftParticleStates(d);
      if (distortShader) {
        const float c0[4] = {0, 0, 0, 0.03f};
        d->SetPixelShaderConstantF(0, c0, 1);
        d->SetPixelShader(distortShader);
      }
      statesSet = true;
    }

    // Texture and colour scaling of the emitter.
    const int32_t handle = e.i32(emt::TextureHandle);
    const bool raised = distortion && e.u8(emt::DistortionOnly) == 0;
    const float grow = raised ? 20.0f : 0.0f;
    const float lift = raised ? (e.u8(emt::DistortionKind) == 3 ? 5.0f : 75.0f) : 0.0f;
    if (!distortion) {
      int32_t slot = handle;
      if (handle >= 0 && handle < TEXTURE_SLOTS && TextureSlots[handle].frameCount > 1 && e.u8(emt::Animated)) {
        const float frame = e.f32(emt::TextureFrame);  // within the texture's frames
        const int32_t last = TextureSlots[handle].frameCount - 1;
        slot = handle + (frame > 0 ? std::min(int32_t(std::min(frame, float(last))), last) : 0);
      }
      SetTextureSlot(0, slot);
      static constexpr DWORD kScale[3] = {D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE4X};
      const uint8_t scale = e.u8(emt::ColourScale);
      if (scale < 3) d->SetTextureStageState(0, D3DTSS_COLOROP, kScale[scale]);
    } else if (e.u8(emt::DistortionKind) == 4 && !distortShader) {
      SetTextureSlot(0, handle);
    } else {
      d->SetTexture(0, FlameDistortionMap);
    }
    const bool alphaMask = e.u8(emt::AlphaMask) && !e.u8(emt::AlphaMaskOverridden);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, alphaMask || (path.shaded && distortion) ? 0xFu : 0x7u);

    // The soft-particle pixel shader owns stage 1 (the depth), so soft
    // particles take no projector; neither do depth sprites.
    const bool depthSprite = depthSprites && e.u8(emt::DepthSprite);
    auto beforeDraw = [&] {
      DWORD src, dst;
      if (!distortion && ParticleBlendFactors(e.u8(emt::ParticleType), &src, &dst)) {
        d->SetRenderState(D3DRS_SRCBLEND, src);
        d->SetRenderState(D3DRS_DESTBLEND, dst);
      }
      if (!distortion && !soft && !depthSprite) ApplyProjectorToEmitter(int32_t(i), path.shaded);
      if (depthSprite) SetDepthSpriteStates(d);
      if (soft) {
        const float m = float(1u << std::min<uint8_t>(e.u8(emt::ColourScale), 2));
        const float c2[4] = {m, m, m, 1};
        d->SetPixelShaderConstantF(2, c2, 1);
      }
    };
    QuadWriter writer(d, vb, offset, bytes, path);
    const bool motionQuad = e.u8(emt::MotionQuad) == 1;
    const uint32_t toDraw = std::min<uint32_t>(e.u32(emt::ToDraw), uint32_t(e.particles.size()));
    for (uint32_t j = 0; j < toDraw; ++j) {
      const EmitterParticle& p = e.particles[j];
      if (p.life == 0) continue;
      const D3DCOLOR colour = ParticleColour(p, distortion && !distortShader, alphaMask);
      if (path.shaded) {
        const ShadedVertex v{D3DXVECTOR3(p.position.x, p.position.y + lift, p.position.z), colour, p.size + grow,
                             p.angle};
        const ShadedVertex quad[4] = {v, v, v, v};
        writer.Add(quad, beforeDraw);
        continue;
      }
      // The rotation about z by the angle, then the billboard: the quad's
      // axes in the camera plane, scaled by the size.
      const float s = p.size + grow, c = std::cos(p.angle) * s, n = std::sin(p.angle) * s;
      const D3DXVECTOR3 across = right * c + up * n, along = up * c - right * n;
      const D3DXVECTOR3 centre(p.position.x, p.position.y + lift, p.position.z);
      const QuadVertex quad[4] = {{centre - across - along, colour},
                                  {centre - across + along, colour},
                                  {centre + across - along, colour},
                                  {centre + across + along, colour}};
      writer.Add(quad, beforeDraw);
      if (motionQuad) {
        const float h = s / 2;
        D3DXVECTOR3 dir = p.motion;
        if (D3DXVec3LengthSq(&dir) > 1.0f) D3DXVec3Normalize(&dir, &dir);
        dir *= h * 8;
        const D3DXVECTOR3 w = right * h;
        const QuadVertex streak[4] = {{p.position + w, colour},
                                      {p.position - w, colour},
                                      {p.position + w + dir, colour},
                                      {p.position - w + dir, colour}};
        writer.Add(streak, beforeDraw);
      }
    }
    writer.Flush(beforeDraw);
    if (writer.drawn() == 0) {
      if (e.u8(emt::Finished)) {
        e.setU8(emt::Active, 0);
        e.setU8(emt::Finished, 0);
      }
      continue;
    }
    d->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (path.shaded) {
      d->SetVertexShader(pathShader);
    } else if (depthSprite) {
      d->SetVertexShader(nullptr);
      d->SetVertexDeclaration(StandaloneDecl[3]);
      d->SetPixelShader(nullptr);
    }
  }
  if (!statesSet) return;
  RestoreStates(d);
  if (soft || depthSprites) d->SetTexture(1, nullptr);  // the depth target may be drawn into next
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
}
