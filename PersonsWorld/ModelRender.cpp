// One model drawn into the current view: posed, skinned into its dynamic
// buffer, then drawn as a shadow-map caster, through the deferred G-buffer,
// through the per-pixel lit passes or through the fixed-function main pass,
// with its outline and projected shadows; the device is left in the rest
// state (lighting off, no shaders, colour writes red, green and blue, depth
// writes on, no blending, no alpha test, the default cull mode).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Effects/PostEffects.h"
#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "persons/Model.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "PersonsWorld/EyesRender.h"
#include "PersonsWorld/ModelPasses.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/WorldServices.h"

ModelRenderStats g_ModelRenderStats;
ModelRenderOptions g_ModelRenderOptions;
uint32_t ModelNPatchSegments = 1;

namespace {

// Models with alphaMode 2 or 3 that RenderModelInstance sets aside while "deffered" is on.
// DrawShadowCasters takes the list over and draws it forward.
std::vector<ShadowCasterRecord> Casters;

IDirect3DDevice9* D() { return RenderDevice; }
void RS(D3DRENDERSTATETYPE s, DWORD v) { D()->SetRenderState(s, v); }
void TSS(DWORD st, D3DTEXTURESTAGESTATETYPE t, DWORD v) { D()->SetTextureStageState(st, t, v); }

// Counts every failed lock but writes a single log line per run, whichever model fails first, so a
// failure repeated each frame does not flood the log.
void LogLockFailureOnce(const Model& m) {
  ++g_ModelRenderStats.skippedLocks;
  static bool logged = false;
  if (logged) return;
  logged = true;
  LOG_MSG(3, "model " + m.name + ": its vertex buffer could not be locked; the draw is skipped");
}

}  // namespace

// ---- shared pieces -----------------------------------------------------------------------

bool ToonShading() {
  // Looked up with find, so asking does not add an entry to the map.
  auto it = PostEffectParamMap.find("ToonShadeType");
  return it != PostEffectParamMap.end() && it->second != 0;
}

// Returns the one shared set, built at first use and again when the device number changes. Without
// a device the set is returned as it stands, with null members if it was never built.
ModelDecls& Decls() {
  static ModelDecls d;
  if (d.device != CurrentDeviceId() && RenderDevice) {
    d.Release();
    // Stored before the declarations are made, so one that fails stays null for this device and is
    // not tried again at every draw.
    d.device = CurrentDeviceId();
    // Appends the end marker Direct3D needs, so the lists below hold just the real elements.
    auto make = [](std::initializer_list<D3DVERTEXELEMENT9> e) {
      std::vector<D3DVERTEXELEMENT9> v(e);
      v.push_back(D3DDECL_END());
      IDirect3DVertexDeclaration9* decl = nullptr;
      if (FAILED(RenderDevice->CreateVertexDeclaration(v.data(), &decl))) return (IDirect3DVertexDeclaration9*)nullptr;
      return decl;
    };
    const BYTE F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, M = D3DDECLMETHOD_DEFAULT;
    const BYTE POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, TEX = D3DDECLUSAGE_TEXCOORD,
               TAN = D3DDECLUSAGE_TANGENT, BIN = D3DDECLUSAGE_BINORMAL, CLR = D3DDECLUSAGE_COLOR;
    const BYTE UB = D3DDECLTYPE_D3DCOLOR;
    // The normal sits at 16 although the position is three floats: skinned records are made of
    // four-float groups, as skinOut32 below stores them. The coordinates come from stream 1
    // because skinning does not change them.
    d.skinned = make({{0, 0, F3, M, POS, 0}, {0, 16, F3, M, NRM, 0}, {1, 0, F2, M, TEX, 0}});
    d.skinnedBump = make({{0, 0, F3, M, POS, 0},
                          {0, 16, F3, M, NRM, 0},
                          {0, 32, F3, M, TAN, 0},
                          {0, 48, F3, M, BIN, 0},
                          {1, 0, F2, M, TEX, 0}});
    d.skinnedShadow = make({{0, 0, F3, M, POS, 0}, {1, 0, F2, M, TEX, 0}});
    d.rigid = make({{0, 0, F3, M, POS, 0}, {0, 12, F3, M, NRM, 0}, {0, 24, F2, M, TEX, 0}});
    // Reads the same 32-byte vertices as `rigid`; the normal is skipped, which is why the
    // coordinates are at 24.
    d.rigidShadow = make({{0, 0, F3, M, POS, 0}, {0, 24, F2, M, TEX, 0}});
    d.rigidBump = make({{0, 0, F3, M, POS, 0},
                        {0, 12, F3, M, NRM, 0},
                        {0, 24, F2, M, TEX, 0},
                        {0, 32, F3, M, TAN, 0},
                        {0, 44, F3, M, BIN, 0}});
    // The three frame vectors take 4 bytes each, so position 12, normal 4, uv 8, tangent 4 and
    // binormal 4 make 32 bytes.
    d.rigidPacked = make({{0, 0, F3, M, POS, 0},
                          {0, 12, UB, M, NRM, 0},
                          {0, 16, F2, M, TEX, 0},
                          {0, 24, UB, M, TAN, 0},
                          {0, 28, UB, M, BIN, 0}});
    d.positionOnly = make({{0, 0, F3, M, POS, 0}});
    d.wound = make({{0, 0, F3, M, POS, 0}, {0, 12, F3, M, NRM, 0}, {0, 24, F2, M, TEX, 0}});
    const BYTE U4 = D3DDECLTYPE_UBYTE4, BI = D3DDECLUSAGE_BLENDINDICES, BW = D3DDECLUSAGE_BLENDWEIGHT;
    // One source vertex takes 68 bytes: four vectors of 12, four index bytes and four weights of 4
    // bytes.
    d.skinSource = make({{0, 0, F3, M, POS, 0},
                         {0, 12, F3, M, NRM, 0},
                         {0, 24, F3, M, TAN, 0},
                         {0, 36, F3, M, BIN, 0},
                         {0, 48, U4, M, BI, 0},
                         {0, 52, F4, M, BW, 0}});
    // The second group is labelled a texture coordinate while it is stored; the `skinned`
    // declaration reads the same bytes as the normal. The offsets of the two must stay in step.
    d.skinOut32 = make({{0, 0, F4, M, POS, 0}, {0, 16, F4, M, TEX, 0}});
    d.skinOut64 = make({{0, 0, F4, M, POS, 0}, {0, 16, F4, M, TEX, 0}, {0, 32, F4, M, TEX, 1}, {0, 48, F4, M, TEX, 2}});
    // The tween model's position and normal have usage index 1, which keeps them apart from the
    // model's own in the same shader.
    d.tween = make({{0, 0, F3, M, POS, 0},
                    {0, 12, F3, M, NRM, 0},
                    {0, 24, F2, M, TEX, 0},
                    {1, 0, F3, M, POS, 1},
                    {1, 12, F3, M, NRM, 1}});
    (void)CLR;
  }
  return d;
}

// Clears each pointer after releasing it, so a second call or the destructor after it does no
// harm. The device number 0 makes the next Decls() call build the set again.
void ModelDecls::Release() {
  for (IDirect3DVertexDeclaration9** p :
       {&skinned, &skinnedBump, &skinnedShadow, &rigid, &rigidShadow, &rigidBump, &rigidPacked, &positionOnly, &wound,
        &skinSource, &skinOut32, &skinOut64, &tween})
    if (*p) (*p)->Release(), *p = nullptr;
  device = 0;
}

uint64_t CurrentDeviceId() { return RenderDevice ? RenderDevice->uniqueId() : 0; }

namespace {
// The shader of a table slot by its file name (null when the file is absent).
template <class T, class F>
T* ByFile(T* const* table, int slots, F fileOf, const char* file) {
  // Compares the text of the names. A slot found with no shader loaded gives null, and the callers
  // below then turn to OwnShader.
  for (int i = 0; i < slots; ++i) {
    const char* f = fileOf(i);
    if (f && std::strcmp(f, file) == 0) return table[i];
  }
  return nullptr;
}
}  // namespace

IDirect3DVertexShader9* VertexShaderByFile(const char* file) {
  if (IDirect3DVertexShader9* s = ByFile(VertexShaderTable, kVertexShaderSlots, VertexShaderFile, file)) return s;
  return OwnShader<IDirect3DVertexShader9>(file, false);
}
IDirect3DPixelShader9* PixelShaderByFile(const char* file) {
  if (IDirect3DPixelShader9* s = ByFile(PixelShaderTable, kPixelShaderSlots, PixelShaderFile, file)) return s;
  return OwnShader<IDirect3DPixelShader9>(file, true);
}

// Places the model's buffer in the world. Vertices of a model with several bones already contain
// bones and carrier, so translation and camera world are enough. A single-bone model is not
// skinned on upload and needs its one skin matrix here, which PoseModel has already combined with
// any carrier. A model without bones takes the carrier directly.
D3DXMATRIX ModelWorldMatrix(const Model& m, const D3DXMATRIX* skin) {
  D3DXMATRIX t, tw, w;
  D3DXMatrixTranslation(&t, m.position.x, m.position.y, m.position.z);
  D3DXMatrixMultiply(&tw, &t, &g_Camera.world);
  if (m.boneCount == 1 && skin) {
    D3DXMatrixMultiply(&w, skin, &tw);
    return w;
  }
  if (m.boneCount == 0 && m.hasCarrier) {
    D3DXMatrixMultiply(&w, &m.carrierMatrix, &tw);
    return w;
  }
  return tw;
}

D3DXMATRIX ViewMatrix() { return g_Camera.view; }

D3DXMATRIX WorldViewProj(const D3DXMATRIX& world) {
  D3DXMATRIX wv, wvp;
  D3DXMatrixMultiply(&wv, &world, &g_Camera.view);
  D3DXMatrixMultiply(&wvp, &wv, &g_Camera.projection);
  return wvp;
}

// Fills the four registers from `reg` on. After the transposition each register holds a column of
// the matrix, so a shader gets each output component with one dot product.
void SetTransposedVS(UINT reg, const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  D()->SetVertexShaderConstantF(reg, &t._11, 4);
}

D3DXVECTOR4 CameraInObjectSpace(const D3DXMATRIX& world) {
  D3DXMATRIX inv;
  // A matrix that cannot be inverted, such as one scaled to zero, falls back to the identity, so
  // the eye is then passed on in world coordinates.
  if (!D3DXMatrixInverse(&inv, nullptr, &world)) D3DXMatrixIdentity(&inv);
  D3DXVECTOR3 c;
  D3DXVec3TransformCoord(&c, &g_Camera.eye, &inv);
  return D3DXVECTOR4(c.x, c.y, c.z, 1);
}

// cullMode 0 draws both sides, 1 and the remaining values drop opposite windings. Outside view 1
// the two are exchanged.
DWORD CullFor(uint8_t cullMode) {
  if (cullMode == 0) return D3DCULL_NONE;
  const bool main = g_Camera.viewFlag == 1;
  if (cullMode == 1) return main ? D3DCULL_CW : D3DCULL_CCW;
  return main ? D3DCULL_CCW : D3DCULL_CW;
}

// For a model with several bones UploadSkin must run first, since it sets vertexStride to 32 or 64
// for what it wrote, and `skinnedDecl` must match that size. Stream 1 holds two floats per vertex.
void BindStreams(const Model& m, IDirect3DVertexDeclaration9* skinnedDecl, IDirect3DVertexDeclaration9* rigidDecl) {
  D()->SetIndices(m.indexBuffer);
  D()->SetStreamSource(0, m.vertexBuffer, 0, m.vertexStride);
  if (m.boneCount > 1) {
    D()->SetStreamSource(1, m.uvBuffer, 0, 8);
    D()->SetVertexDeclaration(skinnedDecl);
  } else {
    D()->SetVertexDeclaration(rigidDecl);
  }
}

void DrawModelTriangles(const Model& m) {
  if (!m.vertexBuffer || !m.indexBuffer || m.triangleCount == 0) return;
  D()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m.vertexCount, 0, m.triangleCount);
}

void BindBaseTexture(const Model& m, DWORD stage) {
  int slot = m.texture;
  // The frames of an animated texture lie in consecutive slots: texture 40 at frame 2.7 uses slot
  // 42. The sum may leave the table, so the range is tested again below.
  if (slot >= 0 && slot < TEXTURE_SLOTS && TextureSlots[slot].frameCount > 1 && m.textureFrame != 0)
    slot += int(m.textureFrame);
  // With DrawMipMap on, the test texture made for this one takes the place of the normal binding.
  if (DrawMipMap && slot >= 0 && slot < TEXTURE_SLOTS && TextureSlots[slot].texture) {
    D()->SetTexture(stage, nullptr);
    SetMipMapTestTexture(TextureSlots[slot].texture);
    return;
  }
  if (slot >= 0 && slot < TEXTURE_SLOTS)
    SetTextureSlot(stage, slot);
  else
    D()->SetTexture(stage, nullptr);
}

void CountDrawn(const Model& m) {
  g_ModelRenderStats.drawnVertices += m.vertexCount;
  g_ModelRenderStats.drawnTriangles += m.triangleCount;
}

namespace {
// The buffer already holds these matrices' skin in this layout, written by
// this path (the device's and the processor's records may differ in the last
// bits, and a processor copy must also be in skinCache).
bool SkinnedAsAsked(const Model& m, const D3DXMATRIX* mats, uint32_t stride, uint8_t path) {
  // The sizes are compared first, which keeps the byte comparison inside the stored matrices. The
  // comparison is bit for bit, so the smallest change of pose means skinning again.
  const Model::SkinnedContents& s = m.skinned;
  return s.path == path && s.stride == stride && s.matrices.size() == m.boneCount &&
         std::memcmp(s.matrices.data(), mats, sizeof(D3DXMATRIX) * m.boneCount) == 0;
}

void NoteSkinned(Model& m, const D3DXMATRIX* mats, uint32_t stride, uint8_t path) {
  m.skinned.matrices.assign(mats, mats + m.boneCount);
  m.skinned.stride = stride;
  m.skinned.path = path;
  ++g_ModelRenderStats.skinnings;
}
}  // namespace

// Makes the vertex buffer hold the model skinned with `mats` and sets vertexStride to match. True
// means it can be drawn, which is at once the case for up to one bone; after false the caller must
// not draw.
bool UploadSkin(Model& m, const D3DXMATRIX* mats) {
  if (m.boneCount <= 1) return true;
  if (!m.vertexBuffer || !mats) return false;
  // The 64-byte record with a tangent frame is written when bump drawing will use it and the
  // buffer was made large enough. The shadow-map pass takes the 32-byte record, so a bump-mapped
  // model is skinned again for its main pass.
  const bool bump = m.bumpMapped && GameConfig.bump && !ToonShading() && !g_ModelRenderOptions.shadowMapPass &&
                    m.skinBufferStride >= 64;
  m.vertexStride = bump ? 64 : 32;
  const bool copy = g_ModelRenderOptions.skinCopy && m.keepSkinCopy && m.skinCache;
  // A later pass of the same pose (the shadow map's and the main pass, a
  // model shared by persons standing alike) draws what the buffer holds.
  const uint8_t path = copy ? 3 : g_RenderVars.vshaders && m.deviceSkin != 2 ? 1 : 2;
  // The path number is 1 for the device, 2 for the processor and 3 for the processor with a kept
  // copy. Matrices, stride and path must all agree before the buffer is reused.
  if (SkinnedAsAsked(m, mats, m.vertexStride, path)) {
    ++g_ModelRenderStats.skinsReused;
    return true;
  }
  // The record is dropped before the buffer is touched, so a failed lock cannot leave it claiming
  // contents that were not written.
  m.skinned.path = 0;
  // On the device when "vshaders" is on and the model needs no processor copy.
  if (!copy && SkinModelOnDevice(m, mats, bump)) {
    NoteSkinned(m, mats, m.vertexStride, 1);
    return true;
  }
  // The processor's route, also taken when SkinModelOnDevice refuses the model. NoteSkinned then
  // records path 2, and a later call that still asks for path 1 does not reuse the buffer.
  void* data = nullptr;
  if (FAILED(m.vertexBuffer->Lock(0, 0, &data, g_DynamicLockFlags)) || !data) {
    LogLockFailureOnce(m);
    return false;
  }
  if (copy) {
    // The skin is computed in ordinary memory and copied over in one go, so the kept copy is never
    // read back from the locked buffer. 1000 vertices of 64 bytes copy 64000 bytes.
    if (bump)
      SkinModelVerticesBump(m, m.skinCache, mats);
    else
      SkinModelVertices(m, m.skinCache, mats);
    std::memcpy(data, m.skinCache, size_t(m.vertexCount) * m.vertexStride);
  } else if (bump) {
    SkinModelVerticesBump(m, data, mats);
  } else {
    SkinModelVertices(m, data, mats);
  }
  m.vertexBuffer->Unlock();
  NoteSkinned(m, mats, m.vertexStride, copy ? 3 : 2);
  return true;
}

// Draws the model into the shadow map with the light's matrix, given through the first deferred
// effect when it is loaded.
void DrawShadowMapCaster(Model& m, const D3DXMATRIX* skin0) {
  const D3DXMATRIX world = ModelWorldMatrix(m, skin0);
  if (ID3DXEffect* e = DeferredEffectSet.effect[0]) {
    D3DXMATRIX wvp;
    D3DXMatrixMultiply(&wvp, &world, &m.shadowViewProj);
    if (D3DXHANDLE h = e->GetParameterByName(nullptr, "World")) e->SetMatrix(h, &world);
    if (D3DXHANDLE h = e->GetParameterByName(nullptr, "WorldViewProjShadow")) e->SetMatrix(h, &wvp);
    // Parameters set while an effect pass is active reach the device only with this call.
    e->CommitChanges();
  }
  RS(D3DRS_CULLMODE, m.cullMode == 0 ? D3DCULL_NONE : m.cullMode == 1 ? g_ModelRenderOptions.defaultCull : D3DCULL_CW);
  BindStreams(m, Decls().skinned, Decls().rigidShadow);
  // The texture matters just for the alpha of cut-out casters; an opaque one is drawn with
  // whatever stage 0 holds.
  if (m.alphaMode != 0 || m.shadowAlphaTexture) BindBaseTexture(m, 0);
  DrawModelTriangles(m);
}

// Draws the model once in a flat colour through a shader that gets the outline width in c10.
// DrawPosedModel calls it before the main pass, which then covers the inner part.
void DrawOutline(Model& m, const D3DXMATRIX* skin0) {
  const D3DXMATRIX world = ModelWorldMatrix(m, skin0);
  SetTransposedVS(0, WorldViewProj(world));
  const float c10[4] = {m.outlineWidth, m.outlineWidth, m.outlineWidth, 1};
  D()->SetVertexShaderConstantF(10, c10, 1);
  RS(D3DRS_CULLMODE, CullFor(m.cullMode));
  BindStreams(m, Decls().skinned, Decls().rigid);
  RS(D3DRS_LIGHTING, 0);
  D()->SetPixelShader(nullptr);
  D()->SetVertexShader(VertexShaderByFile("vshader/mesh_scale_normal_dir.vsh"));
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  RS(D3DRS_TEXTUREFACTOR, m.outlineColour);
  D()->SetTexture(0, nullptr);
  // Without depth writes the widened shape cannot hide the model drawn after it.
  RS(D3DRS_ZWRITEENABLE, 0);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
  RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
  RS(D3DRS_COLORWRITEENABLE, 0xF);
  // If the shader is missing the draw is left out, but the states below are still put back.
  if (VertexShaderByFile("vshader/mesh_scale_normal_dir.vsh")) DrawModelTriangles(m);
  RS(D3DRS_ZWRITEENABLE, 1);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  D()->SetVertexShader(nullptr);
}

// The rest state every path ends in.
void RestState() {
  RS(D3DRS_LIGHTING, 0);
  D()->SetVertexShader(nullptr);
  D()->SetPixelShader(nullptr);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  TSS(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
  TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // A disabled stage ends the fixed-function chain. The later ones are switched off as well, so
  // that a pass turning stage 1 on again does not bring old settings with it.
  for (DWORD s = 1; s <= 4; ++s) TSS(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (DWORD s = 1; s <= 3; ++s) TSS(s, D3DTSS_COLORARG1, D3DTA_TEXTURE), TSS(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  RS(D3DRS_CULLMODE, g_ModelRenderOptions.defaultCull);
  RS(D3DRS_VERTEXBLEND, 0);
  RS(D3DRS_COLORWRITEENABLE, 0x7);
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ALPHATESTENABLE, 0);
  if (g_ModelRenderOptions.nPatches) ModelNPatchSegments = 1;
}

// The fixed-function main pass and its texture stages (no early exits).
void FixedFunctionPass(Model& m, bool person) {
  // The brightness factor for the pixel shaders: 1, 4 or 2, the same as the MODULATE, MODULATE4X
  // and MODULATE2X chosen for stage 0 further down. The two choices must be changed together.
  const float b = m.brightness == 0 ? 1.0f : m.brightness == 2 ? 4.0f : 2.0f;
  RS(D3DRS_LIGHTING, m.lit);
  D()->SetPixelShader(nullptr);
  D()->SetVertexShader(nullptr);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  // The glow output is limited to opaque models, since the modes that use alpha need the ordinary
  // path.
  const bool hdr = GameConfig.hdr && g_RenderVars.hdr && GlowTarget[0] && m.alphaMode == 0;
  if (m.selfIllum && g_RenderVars.ps > 0 && m.alphaMode == 0 && !hdr) {
    if (IDirect3DPixelShader9* ps = PixelShaderByFile("pshaders/models_nobump_SI_ps11.psh")) {
      D()->SetPixelShader(ps);
      const float c1[4] = {b, b, b, 1};
      D()->SetPixelShaderConstantF(1, c1, 1);
    }
  }
  if (hdr) {
    if (IDirect3DPixelShader9* ps = PixelShaderByFile(m.selfIllum ? "pshaders/models_nobump_hdr_SI_ps20.psh"
                                                                  : "pshaders/models_nobump_hdr_ps20.psh")) {
      D()->SetPixelShader(ps);
      const float c11[4] = {b, b, b, 1};
      D()->SetPixelShaderConstantF(11, c11, 1);
      SetModelHdrOutput();
    }
  }
  // The passes before may have left alpha test or blending on; the modes
  // below switch on what they need.
  RS(D3DRS_ALPHATESTENABLE, 0);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ZWRITEENABLE, 1);
  // Mode 1 cuts texels out by the alpha test and keeps depth writes. Modes 2 and 3, blended and
  // additive, switch depth writes off so that they do not hide what is drawn behind them later.
  if (m.alphaMode == 1) {
    RS(D3DRS_ALPHATESTENABLE, 1);
    RS(D3DRS_ALPHAREF, m.alphaRef);
    RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  } else if (m.alphaMode == 2) {
    RS(D3DRS_ALPHABLENDENABLE, 1);
    RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    RS(D3DRS_ZWRITEENABLE, 0);
  } else if (m.alphaMode == 3) {
    RS(D3DRS_ALPHABLENDENABLE, 1);
    RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
    RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    RS(D3DRS_ZWRITEENABLE, 0);
  }
  // A translucent draw: the colour written is blended by the constant opacity
  // whatever the stages and shaders give; texels the texture's alpha cuts out
  // stay cut out, an additive model adds its share.
  const uint8_t opacity = g_ModelRenderOptions.drawOpacity;
  DWORD keepSrc = D3DBLEND_SRCALPHA, keepDest = D3DBLEND_INVSRCALPHA;
  // The blend factors in force are read back first so that they can be restored after the draw.
  if (opacity < 255) {
    D()->GetRenderState(D3DRS_SRCBLEND, &keepSrc);
    D()->GetRenderState(D3DRS_DESTBLEND, &keepDest);
    RS(D3DRS_ALPHABLENDENABLE, 1);
    // Copies the opacity into all four channels: 128 gives 0x80808080, so the model and the
    // picture behind it count about half each.
    RS(D3DRS_BLENDFACTOR, DWORD(opacity) * 0x01010101u);
    RS(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
    RS(D3DRS_DESTBLEND, m.alphaMode == 3 ? D3DBLEND_ONE : D3DBLEND_INVBLENDFACTOR);
    RS(D3DRS_ZWRITEENABLE, 0);
    // The blend no longer looks at the texture's alpha, so the test with reference 1 is what still
    // removes texels whose alpha is 0.
    if (m.alphaMode == 2) {
      RS(D3DRS_ALPHATESTENABLE, 1);
      RS(D3DRS_ALPHAREF, 1);
      RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    }
  }
  BindStreams(m, Decls().skinned, Decls().rigid);
  // A rigid model gets the plain layout unless the tween set-up succeeded, which needs its own
  // shader and second stream left in place. SetFVF comes first because the declaration set after
  // it replaces it.
  if (m.boneCount <= 1 && !(m.tween && g_ModelRenderOptions.tween && SetModelPassConstants(m, m.lastWorld, 0)))
    D()->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), D()->SetVertexDeclaration(Decls().rigid);
  BindBaseTexture(m, 0);
  // Texture stages.
  const bool scroll = m.scrollSpeedU != 0 || m.scrollSpeedV != 0;
  if (m.secondaryOn && m.secondaryMode == 8) {
    TSS(1, D3DTSS_TEXCOORDINDEX, 0);
    SetTextureSlot(1, m.secondaryTexture);
    if (IDirect3DPixelShader9* ps = PixelShaderByFile("pshaders/texSIalphaglow.psh")) D()->SetPixelShader(ps);
    RS(D3DRS_COLORWRITEENABLE, 0xF);
  } else {
    // Stage 0 multiplies texture and light, with the same 1, 2 or 4 as `b` above. Stages 1 to 3
    // are closed first, and the steps below open the ones they need.
    TSS(0, D3DTSS_COLOROP,
        m.brightness == 0   ? D3DTOP_MODULATE
        : m.brightness == 2 ? D3DTOP_MODULATE4X
                            : D3DTOP_MODULATE2X);
    for (DWORD s = 1; s <= 3; ++s) TSS(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (scroll) {
      D3DXMATRIX t;
      D3DXMatrixIdentity(&t);
      // Two-component coordinates enter the transform with 1 as their third component, so the
      // shift belongs in the third row. A scrollU of 0.25 moves u = 0.5 to 0.75.
      t._31 = m.scrollU;
      t._32 = m.scrollV;
      D()->SetTransform(D3DTS_TEXTURE0, &t);
      TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    }
    SetupModelEnvMapStages(m, m.texture);
    if (m.secondaryMode == 10 && m.secondaryAlpha != 0) {
      // At full strength the second texture simply replaces the first, and no blending shader is
      // needed.
      if (m.secondaryAlpha == 255) {
        SetTextureSlot(0, m.secondaryTexture);
        D()->SetPixelShader(nullptr);
      } else if (IDirect3DPixelShader9* ps = PixelShaderByFile("pshaders/secondary_alpha.psh")) {
        TSS(1, D3DTSS_TEXCOORDINDEX, 0);
        SetTextureSlot(1, m.secondaryTexture);
        D()->SetPixelShader(ps);
        const float a = float(m.secondaryAlpha) / 255.0f;
        // The two weights go into the fourth components of c0 and c1: a secondaryAlpha of 51 gives
        // 0.2 and 0.8. The fourth component of c2 tells whether the model uses alpha.
        const float c[12] = {0, 0, 0, a, 0, 0, 0, 1 - a, 0, 0, 0, m.alphaMode != 0 ? 1.0f : 0.0f};
        D()->SetPixelShaderConstantF(0, c, 3);
      }
    }
    // Both 0 and full white count as no tint, which saves the extra stage.
    if (m.tint != 0 && m.tint != 0xFFFFFFFFu) {
      TSS(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
      TSS(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
      TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
      RS(D3DRS_TEXTUREFACTOR, m.tint);
    }
    if (m.alphaMode != 0) {
      RS(D3DRS_COLORWRITEENABLE, 0x7);
    } else {
      RS(D3DRS_COLORWRITEENABLE, 0xF);
      // An opaque model writes alpha too, and stage 0 takes it from this factor, whose alpha byte
      // is 0. The tint's colour has to stay in the low bytes because stage 1 above multiplies by
      // the same factor.
      RS(D3DRS_TEXTUREFACTOR, m.tint != 0 && m.tint != 0xFFFFFFFFu ? (m.tint & 0x00FFFFFFu) : 0x00FFFFFFu);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    }
    // Texture times one colour, with neither light nor pixel shader. It overwrites the texture
    // factor and the stage 0 arguments set above and so has to come after them.
    if (m.colourOverride) {
      TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      TSS(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
      RS(D3DRS_TEXTUREFACTOR, m.colourOverride);
      D()->SetPixelShader(nullptr);
    }
  }
  // Toon shading.
  if (ToonShading()) {
    // The matrices can be passed on for any model, because ModelWorldMatrix reads them just for a
    // single bone.
    const D3DXMATRIX world = ModelWorldMatrix(m, m.skinMatrices);
    RS(D3DRS_COLORWRITEENABLE, 0x7);
    RS(D3DRS_LIGHTING, 0);
    D()->SetPixelShader(nullptr);
    if (IDirect3DVertexShader9* vs = VertexShaderByFile("vshader/toon.vsh")) {
      D()->SetVertexShader(vs);
      SetTransposedVS(0, WorldViewProj(world));
      const D3DXVECTOR4 cam = CameraInObjectSpace(world);
      D()->SetVertexShaderConstantF(9, &cam.x, 1);
      D3DXMATRIX inv;
      if (!D3DXMatrixInverse(&inv, nullptr, &world)) D3DXMatrixIdentity(&inv);
      // Sent without transposing, unlike the matrix in c0 to c3. Dot products with these rows
      // multiply by the inverse transpose, the form that keeps normals right under uneven scaling.
      D()->SetVertexShaderConstantF(4, &inv._11, 4);
      D3DXVECTOR3 look = g_Camera.eye - g_Camera.target;
      D3DXVec3Normalize(&look, &look);
      const float c8[4] = {look.x, look.y, look.z, 0};
      D()->SetVertexShaderConstantF(8, c8, 1);
    }
    DWORD factor = 0xFF808080u;
    if (person || m.personBound || m.hasCarrier) {
      if (m.toonFadeStart == 0) {
        factor = 0xFF008080u;
      } else {
        // Takes the red part from 128 down to 0 over 30 units of scene time: 15 units after the
        // start it is 64, giving 0xFF408080. The limit of 1 keeps the colour at 0xFF008080
        // afterwards.
        const float t = std::min((g_ModelRenderOptions.sceneTime - m.toonFadeStart) / 30.0f, 1.0f);
        factor = 0xFF008080u | (DWORD((1 - t) * 128) << 16);
      }
    }
    RS(D3DRS_TEXTUREFACTOR, factor);
    // The ramp on stage 0, read at the facing the shader gives (clamped).
    D()->SetTexture(0, ToonRampTexture());
    D()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    for (DWORD s = 1; s <= 3; ++s) TSS(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (m.alphaMode != 0) {
      // The written alpha is the base texture's (coordinates of set 1); the
      // toon colour passes through.
      TSS(1, D3DTSS_TEXCOORDINDEX, 1);
      BindBaseTexture(m, 1);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
      TSS(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      TSS(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
      TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }
  }
  // Comes after the toon stage set-up and replaces its pixel shader when both are on.
  if (m.surfaceMode != 0) {
    RS(D3DRS_COLORWRITEENABLE, 0xF);
    // The fourth component is a fixed 0.1 for persons; otherwise surfaceScale counts in
    // hundredths, so 25 gives 0.25.
    const float c0[4] = {m.surfaceBlend, m.surfaceBlend, m.surfaceBlend, person ? 0.1f : float(m.surfaceScale) * 0.01f};
    D()->SetPixelShaderConstantF(0, c0, 1);
    if (m.surfaceMode == 2) {
      int slot = m.texture;
      if (slot >= 0 && slot < TEXTURE_SLOTS && TextureSlots[slot].frameCount > 1) slot += m.surfaceFrame;
      SetTextureSlot(1, slot);
      D()->SetPixelShader(PixelShaderByFile("pshaders/2texlerp_height.psh"));
    } else {
      D()->SetPixelShader(PixelShaderByFile("pshaders/ebm_height.psh"));
    }
  }
  DrawModelTriangles(m);
  if (opacity < 255) {
    RS(D3DRS_SRCBLEND, keepSrc);
    RS(D3DRS_DESTBLEND, keepDest);
    RS(D3DRS_BLENDFACTOR, 0xFFFFFFFFu);
  }
  // Stage 0 was clamped for the ramp; ordinary textures drawn next need to repeat again.
  if (ToonShading()) D()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  // The glow texture is a render target and must not stay bound for reading when it is drawn to
  // again.
  if (hdr) D()->SetTexture(2, nullptr);
  if (GameConfig.dof) {
    // The depth draw needs the full matrix in c0 to c3, which the fixed-function path has not set.
    SetTransposedVS(0, WorldViewProj(ModelWorldMatrix(m, m.skinMatrices)));
    CallOwner(g_App.effects.renderDofDepthModel, "effects.renderDofDepthModel", m);
  }
  if (m.tween) RS(D3DRS_VERTEXBLEND, 0);
  if (scroll) TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

// Everything after the pose: light selection, skinning, the passes. `person`
// marks the person draw (no N-patches or glow-only path).
void DrawPosedModel(Model& m, const D3DXMATRIX* skin, bool person) {
  // The level's depth-tested passes may end with the equal test of their
  // second pass; models test less-or-equal.
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  ResetModelLights();
  RS(D3DRS_LIGHTING, 0);
  if (m.centreAtCamera) m.centre = g_Camera.eye;
  uint32_t lights = 0;
  // Deferred drawing and the surface modes do not use the selected lights, so the selection is
  // skipped and the count stays 0.
  if (m.lit == 1 && !GameConfig.deffered && m.surfaceMode == 0) {
    SelectModelLights(m.centre, m.lightReachSq, m.lightCache, m.lightOcclusion);
    lights = ModelLightCount(m.maxLights);
  }
  // The buffer's contents cannot be relied on after a failed upload, so the model is left out of
  // this pass and the device still ends in the rest state.
  if (!UploadSkin(m, skin)) {
    RestState();
    return;
  }
  // Passed on for a single bone alone. With more bones the matrices are already in the vertices
  // and must not be applied again.
  const D3DXMATRIX* skin0 = m.boneCount == 1 ? skin : nullptr;
  if (g_ModelRenderOptions.shadowMapPass) {
    DrawShadowMapCaster(m, skin0);
    RestState();
    return;
  }
  if (m.outline && g_Camera.viewFlag == 1) DrawOutline(m, skin0);
  // Main pass.
  const D3DXMATRIX world = ModelWorldMatrix(m, skin0);
  D()->SetTransform(D3DTS_WORLD, &world);
  // Kept for the tween set-up in FixedFunctionPass and for the eyes, which are drawn after this
  // function returns.
  m.lastWorld = world;
  RS(D3DRS_CULLMODE, CullFor(m.cullMode));
  if (g_ModelRenderOptions.nPatches && !person) {
    const D3DXVECTOR3 d = g_Camera.eye - m.position;
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // One segment fewer for each whole 640000 of squared distance, the square of 800. With level 4
    // at distance 1000 the quotient is 1.56, so 5 - 1 = 4 segments; the result never goes below 1.
    const int segments = (g_ModelRenderOptions.nPatchLevel + 1) - int(std::floor(d2 / 640000.0f));
    ModelNPatchSegments = segments <= 0 ? 1u : uint32_t(segments);
  }
  if (!GameConfig.deffered)
    CallOwner(g_App.effects.updateBurningPerson, "effects.updateBurningPerson", m, m.personIndex, world);
  BindStreams(m, Decls().skinned, Decls().rigid);
  // Switches off the projected shadows at the end of this function for person models; the change
  // stays on the record.
  if (m.isPerson) m.shadowCasting = 0;
  // The per-light passes add up on the picture: a translucent draw takes the
  // single fixed-function pass.
  const bool bump =
      m.bumpMapped && GameConfig.bump && !ToonShading() && !m.noBump && g_ModelRenderOptions.drawOpacity == 255;
  if (bump) {
    const float c3[4] = {1, 1, 1, m.alphaMode != 0 ? 1.0f : 0.0f};
    D()->SetPixelShaderConstantF(3, c3, 1);
    RS(D3DRS_COLORWRITEENABLE, m.alphaMode != 0 ? 0x7 : 0xF);
    if (GameConfig.deffered) {
      CountDrawn(m);
      DrawModelDeferredBump(m, world);
      RestState();
      return;
    }
    DrawModelLitPasses(m, world, lights);
    // The lit passes are followed by the depth draw here, while FixedFunctionPass makes the same
    // call itself.
    CallOwner(g_App.effects.renderDofDepthModel, "effects.renderDofDepthModel", m);
  } else {
    CountDrawn(m);
    // Models with a surface mode have no deferred path and go on to the fixed-function pass even
    // when "deffered" is on.
    if (GameConfig.deffered && m.surfaceMode == 0) {
      DrawModelDeferred(m, world);
      RestState();
      return;
    }
    if (m.glowOnly && !person) {
      CallOwner(g_App.effects.renderModelGlowPass, "effects.renderModelGlowPass", m);
      RestState();
      return;
    }
    FixedFunctionPass(m, person);
  }
  RestState();
  // Projected shadows.
  if (GameConfig.shadows && g_Camera.viewFlag == 1 && m.shadowCasting >= 1 && m.shadowCasting <= 9 && !m.isPerson &&
      !GameConfig.deffered) {
    SetWorldViewProjConstants();
    // Goes through the three selected light slots. A negative index is an empty slot, and lights
    // that may not cast are passed over.
    for (int k = 0; k < 3; ++k) {
      const int32_t idx = g_ModelLights.index[k];
      if (idx < 0 || !ModelLightCastsShadow(idx)) continue;
      // Lets the shadow follow the holes of a cut-out texture. RestState has just switched the
      // test off, and it is set up again for each light.
      if (m.alphaMode != 0) {
        RS(D3DRS_ALPHATESTENABLE, 1);
        BindBaseTexture(m, 0);
        TSS(0, D3DTSS_TEXCOORDINDEX, 0);
      }
      RenderProjectedShadow(m, k);
    }
    RestState();
  }
  RS(D3DRS_COLORWRITEENABLE, 0x7);
}

// ---- entries -----------------------------------------------------------------------------

void RenderModelInstance(Model& m) {
  if (m.positions.empty() || !RenderDevice) return;
  if (g_ShaderModel3 && m.ps30Hidden) return;
  // Blended and additive models are not written to the G-buffer. Their placement and settings are
  // recorded before posing, and DrawShadowCasters poses and draws them later.
  if (GameConfig.deffered && (m.alphaMode == 2 || m.alphaMode == 3) && m.surfaceMode == 0) {
    AddShadowCaster(m);
    return;
  }
  if (g_RenderVars.fog) RS(D3DRS_FOGCOLOR, LevelFogColourForModels());
  RS(D3DRS_LOCALVIEWER, 0);
  // False for the modes that only pose the model. For drawMode 0 the attached models have already
  // been drawn inside this call.
  if (!PoseModel(m)) return;
  DrawPosedModel(m, m.skinMatrices, false);
  // The eyes need lastWorld from the draw above, and they are left out of the shadow map and of
  // deferred drawing.
  if (!GameConfig.deffered && !g_ModelRenderOptions.shadowMapPass && m.personIndex >= 0)
    DrawModelEyes(m, uint32_t(m.personIndex), m.lastWorld);
}

// Like RenderModelInstance, but under "deffered" a blended model is dropped instead of queued, and
// the eyes go through DrawModelEyesOnly with the person's record.
void RenderModelInstanceOnly(Model& m) {
  if (m.positions.empty() || !RenderDevice) return;
  if (g_ShaderModel3 && m.ps30Hidden) return;
  if (GameConfig.deffered && (m.alphaMode == 2 || m.alphaMode == 3) && m.surfaceMode == 0) return;
  if (g_RenderVars.fog) RS(D3DRS_FOGCOLOR, LevelFogColourForModels());
  RS(D3DRS_LOCALVIEWER, 0);
  if (!PoseModel(m)) return;
  DrawPosedModel(m, m.skinMatrices, false);
  if (GameConfig.deffered || g_ModelRenderOptions.shadowMapPass || m.personIndex >= g_Persons.count) return;
  if (const Person* p = GetPerson(m.personIndex)) DrawModelEyesOnly(m, *p, m.lastWorld);
}

// Records what is needed to repeat this draw later, because the same model record may be used
// again with another placement before the list is drawn.
void AddShadowCaster(const Model& m) {
  ShadowCasterRecord r;
  r.modelIndex = -1;
  // The index is stored instead of the pointer. A model that is not in the table keeps -1.
  for (int i = 0; i < g_Models.count; ++i)
    if (g_Models.models[size_t(i)].get() == &m) r.modelIndex = i;
  r.world = ModelWorldMatrix(m, m.boneCount == 1 ? m.skinMatrices : nullptr);
  r.alphaMode = m.alphaMode;
  r.position = m.position;
  r.orientation = m.orientation;
  r.baseYaw = m.baseYaw, r.yawOffset = m.yawOffset;
  r.hasCarrier = m.hasCarrier;
  r.carrierMatrix = m.carrierMatrix;
  // These are pointers, not copies: the tracks must still exist when the list is drawn, and they
  // are read with the frame they have by then.
  r.trackA = m.trackA, r.trackB = m.trackB;
  r.textureFrame = m.textureFrame;
  r.tint = m.tint, r.colourOverride = m.colourOverride;
  r.lit = m.lit, r.brightness = m.brightness;
  Casters.push_back(r);
  ++g_ModelRenderStats.shadowCasters;
}
const std::vector<ShadowCasterRecord>& ShadowCasterList() { return Casters; }
void ClearShadowCasters() { Casters.clear(); }

namespace {
// Fields a draw sets on a shared model record: kept and put back around the
// draws below, which set them for themselves.
struct KeptDrawState {
  // A reference, so the model must outlive this object.
  Model& m;
  D3DXVECTOR3 position;
  D3DXMATRIX orientation, carrierMatrix;
  float baseYaw, yawOffset, textureFrame;
  uint8_t hasCarrier, lit, brightness, drawMode, hasAttachments, shadowCasting, alphaMode;
  MotionTrack *trackA, *trackB, *fadeTrackA, *fadeTrackB;
  uint32_t tint, colourOverride;
  explicit KeptDrawState(Model& model)
      : m(model),
        position(m.position),
        orientation(m.orientation),
        carrierMatrix(m.carrierMatrix),
        baseYaw(m.baseYaw),
        yawOffset(m.yawOffset),
        textureFrame(m.textureFrame),
        hasCarrier(m.hasCarrier),
        lit(m.lit),
        brightness(m.brightness),
        drawMode(m.drawMode),
        hasAttachments(m.hasAttachments),
        shadowCasting(m.shadowCasting),
        alphaMode(m.alphaMode),
        trackA(m.trackA),
        trackB(m.trackB),
        fadeTrackA(m.fadeTrackA),
        fadeTrackB(m.fadeTrackB),
        tint(m.tint),
        colourOverride(m.colourOverride) {}
  // Runs at the end of the scope on every way out, which covers early exits from the drawing code.
  // Fields not listed here, such as centre and lastWorld, keep what the draw wrote.
  ~KeptDrawState() {
    m.position = position, m.orientation = orientation, m.carrierMatrix = carrierMatrix;
    m.baseYaw = baseYaw, m.yawOffset = yawOffset, m.textureFrame = textureFrame;
    m.hasCarrier = hasCarrier, m.lit = lit, m.brightness = brightness, m.drawMode = drawMode;
    m.hasAttachments = hasAttachments, m.shadowCasting = shadowCasting, m.alphaMode = alphaMode;
    m.trackA = trackA, m.trackB = trackB, m.fadeTrackA = fadeTrackA, m.fadeTrackB = fadeTrackB;
    m.tint = tint, m.colourOverride = colourOverride;
  }
};

// Draws a model forward whatever "deffered" says (the loader's warm-up and
// the caster draw run outside the G-buffer passes).
void DrawForward(Model& m) {
  // With the flag left on, RenderModelInstance would put a blended model back into the queue
  // instead of drawing it. The old value is restored straight after the draw.
  const uint8_t deferred = GameConfig.deffered;
  GameConfig.deffered = 0;
  RenderModelInstance(m);
  GameConfig.deffered = deferred;
}
}  // namespace

void DrawShadowCasters(bool draw) {
  std::vector<ShadowCasterRecord> list;
  // Swapping empties the queue at once, so a model queued during the draws below goes into the
  // next list and cannot disturb the loop.
  list.swap(Casters);
  // The translucent persons last, over the blended models (the list is
  // emptied also when nothing is drawn).
  struct AfterCasters {
    bool draw;
    // As a destructor this runs at every return below, with false when drawing is off or there is
    // no device.
    ~AfterCasters() { DrawQueuedTranslucentPersons(draw && RenderDevice); }
  } persons{draw};
  if (!draw || !RenderDevice) return;
  for (const ShadowCasterRecord& r : list) {
    Model* m = GetModel(r.modelIndex);
    if (!m || m->positions.empty()) continue;
    // Lives for one turn of the loop, so the shared record is restored before the next entry,
    // which may be the same model in another place.
    KeptDrawState kept(*m);
    m->position = r.position, m->orientation = r.orientation;
    m->baseYaw = r.baseYaw, m->yawOffset = r.yawOffset;
    m->hasCarrier = r.hasCarrier, m->carrierMatrix = r.carrierMatrix;
    m->trackA = r.trackA, m->trackB = r.trackB;
    m->textureFrame = r.textureFrame;
    m->tint = r.tint, m->colourOverride = r.colourOverride;
    m->lit = r.lit, m->brightness = r.brightness;
    // The mode recorded at queueing time is used, in case the shared record has been given another
    // one since.
    m->alphaMode = r.alphaMode;
    // The projected shadows belong to the forward frame.
    m->shadowCasting = 0;
    DrawForward(*m);
  }
}

// Draws the model once at the origin in its first frame, through the forward path, so that what a
// draw creates on first use is there beforehand. The record's placement, tracks and settings are
// put back afterwards.
void WarmUpModel(int32_t index) {
  Model* m = GetModel(index);
  if (!m || m->positions.empty() || !RenderDevice) return;
  KeptDrawState kept(*m);
  // A local track with no fade or blend running. `kept` puts the old pointers back on return, so
  // the model does not go on pointing at this local.
  MotionTrack rest{};
  m->position = D3DXVECTOR3(0, 0, 0);
  m->trackA = m->trackB = &rest;
  m->fadeTrackA = m->fadeTrackB = nullptr;
  // PoseModel returns false for any other mode, and nothing would be drawn.
  m->drawMode = 0;
  // Attached models are warmed up by their own entries; no shadows.
  m->hasAttachments = 0;
  m->shadowCasting = 0;
  DrawForward(*m);
}
