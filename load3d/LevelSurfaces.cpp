// The forward level surface passes: lightmap layer, light streams, the
// dynamic-light set, the texture layer (2 x texture x light through the blend
// DESTCOLOR x SRCCOLOR with ZFUNC EQUAL) with detail, scroll, second layers,
// parallax, relief and bump, the alpha-tested layer, the caustic and
// reflection sets, the transparent materials and the environment-bump pass.
#include "load3d/LevelSurfaces.h"

#include <cmath>
#include <cstring>

#include "Misc/BehaviourLog.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Misc/Services.h"
#include "Platform/MathHelpers.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/GeneratedTextures.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"
#include "Render/TextureTables.h"
#include "load3d/LoadMap.h"
#include "load3d/Scene.h"
#include "load3d/WorldView.h"
#include "Effects/Projectors.h"

// Compared with each material's scrolledFrame, so it must change from frame to frame or the
// scrolling stops.
uint32_t LevelFrameNumber = 0;
// The smooth factor scales the scrolling, the bump animation and the caustics; the plain one is
// handed on through the pass context.
float LevelFrameFactor = 1.0f, LevelSmoothFrameFactor = 1.0f;
LevelPassStats g_LevelPassStats;
IDirect3DTexture9* LightAttenuationTexture[2] = {nullptr, nullptr};
// Bump matrix of the glass batches in the order 00, 01, 10, 11; all zeros mean no displacement.
float GlassBumpMatrix[4] = {0, 0, 0, 0};
// Texture factor of the kind 5 batches: its alpha multiplies the texture's alpha, so the initial
// full alpha leaves that unchanged.
uint32_t HudTintColour = 0xFFFFFFFFu;
// Position in the 32 caustic frames, kept between frames and wrapped in SpecialSets.
float CausticFrameCounter = 0;

namespace {

// Has no null check of its own; the public passes return early without a device, and any new entry
// point must do the same.
IDirect3DDevice9* D() { return RenderDevice; }
void RS(D3DRENDERSTATETYPE s, DWORD v) { D()->SetRenderState(s, v); }
void TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) { D()->SetTextureStageState(stage, t, v); }
void SS(DWORD sampler, D3DSAMPLERSTATETYPE t, DWORD v) { D()->SetSamplerState(sampler, t, v); }
bool HardwareTL() { return g_HardwareTransform != 0; }
// Gates more than the distortion: the glow levels written into the target's alpha by the lightmap
// passes depend on it too.
bool Glass() { return GlassDistortionAvailable && GlassDistortionMap && GameConfig.postProcessing; }
bool MainView() { return g_Camera.viewFlag == 1 && CurrentMapIndex == 0; }
bool Deferred() { return GameConfig.deffered != 0; }

void Filter(DWORD sampler, DWORD mag, DWORD min, DWORD mip) {
  SS(sampler, D3DSAMP_MAGFILTER, mag);
  SS(sampler, D3DSAMP_MINFILTER, min);
  SS(sampler, D3DSAMP_MIPFILTER, mip);
}
void Linear(DWORD sampler) { Filter(sampler, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR); }

// Sampler 0 by the texture-filter setting; other values leave it.
void Filtered() {
  switch (GameConfig.textureFilter) {
    case 0: Filter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT); break;
    case 1: Filter(0, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT); break;
    case 2: Filter(0, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR); break;
    case 3: Filter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR); break;
    case 4: Filter(0, D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC); break;
    default: break;
  }
}

// One-sided materials take their winding from ViewCullMode, not from a constant, so a view can
// change it for the whole level.
void Cull(const LevelMaterial& m) { RS(D3DRS_CULLMODE, m.cullBackFaces ? DWORD(ViewCullMode) : D3DCULL_NONE); }

void NoTransform(DWORD stage) { TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE); }

// A texture slot on a stage; a slot of -1 leaves the stage empty.
void SlotTexture(DWORD stage, int slot) { SetTextureSlot(stage, slot); }
// An index outside the table binds null, so the stage does not keep the cube of an earlier batch.
void CubeTexture(DWORD stage, int index) {
  IDirect3DBaseTexture9* t = nullptr;
  if (index >= 0 && index < CUBE_TEXTURES) t = CubeTextureTable[index].texture;
  D()->SetTexture(stage, t);
}
bool HasCube(int index) { return index >= 0 && index < CUBE_TEXTURES && CubeTextureTable[index].texture; }

// The pass set-ups take the material's scroll as their batch record; the
// offsets advance here once per frame, not in the set-ups.
PassBatch ScrollRecord(const LevelMaterial& m) {
  PassBatch b;
  b.scrollU = m.scrollOffsetU;
  b.scrollV = m.scrollOffsetV;
  b.scroll2U = m.layerOffsetU;
  b.scroll2V = m.layerOffsetV;
  b.detailAngle = m.detailAngle;
  b.detailScaleU = m.detailScaleU;
  b.detailScaleV = m.detailScaleV;
  return b;
}

// Two-component texture coordinates enter the matrix as (u, v, 1), so the shift belongs in the
// third row, not the fourth: with u = 0.25 a coordinate of 0.5 becomes 0.75. The transform stays
// on the stage until NoTransform is called for it.
void ScrollTransform(DWORD stage, float u, float v) {
  D3DXMATRIX t;
  D3DXMatrixIdentity(&t);
  t._31 = u;
  t._32 = v;
  D()->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &t);
  TSS(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
}

// The base-texture set-up: the world-texture pass, or its scrolling variant.
void BaseSetup(LevelMaterial* m) {
  if (m && m->scrolls()) {
    AdvanceMaterialScroll(*m, LevelFrameNumber, LevelSmoothFrameFactor);
    PassBatch b = ScrollRecord(*m);
    SetWorldTextureScrollPass(b);
  } else {
    SetWorldTexturePass();
  }
}

// DrawBatch binds the buffers unchecked, so a batch has to pass this test first.
bool Visible(const LevelMap& map, uint32_t i) {
  const RenderBatch& b = map.batches[i];
  return b.visibleTriangles != 0 && b.baseStream && b.indexBuffer;
}

// Draws from index 0 for visibleTriangles triangles, so the indices of the visible triangles must
// lie packed at the front of the batch's index buffer.
void DrawBatch(LevelMap& map, uint32_t i) {
  RenderBatch& b = map.batches[i];
  D()->SetStreamSource(0, b.baseStream, 0, sizeof(MapVertex));
  D()->SetIndices(b.indexBuffer);
  D()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, b.vertexCount, 0, b.visibleTriangles);
  g_LevelPassStats.draws++;
  g_LevelPassStats.triangles += b.visibleTriangles;
}

// The list part (triangles from `listStart`) and the indexed part (quads
// through the quad index buffer) of a set of 32-byte (or position-only) vertices.
void DrawSet(IDirect3DVertexBuffer9* vb, IDirect3DIndexBuffer9* quads, uint32_t stride, uint32_t listStart,
             uint32_t listCount, uint32_t indexedCount) {
  // The indexed quads start at vertex 0 and the plain triangle list at vertex listStart, both in
  // the same buffer. The caller has set all states and textures.
  if (!vb) return;
  D()->SetStreamSource(0, vb, 0, stride);
  // Counts are in vertices: 7 list vertices give 2 triangles and the last one is dropped; fewer
  // than 3 draw nothing.
  if (listCount >= 3) {
    D()->DrawPrimitive(D3DPT_TRIANGLELIST, listStart, listCount / 3);
    g_LevelPassStats.draws++;
    g_LevelPassStats.triangles += listCount / 3;
  }
  // Four vertices make a quad of two triangles, hence the count divided by 2: 12 vertices are 3
  // quads or 6 triangles.
  if (indexedCount >= 4 && quads) {
    D()->SetIndices(quads);
    D()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, indexedCount, 0, indexedCount / 2);
    g_LevelPassStats.draws++;
    g_LevelPassStats.triangles += indexedCount / 2;
  }
}

// The colour operation of a layer stage by `layerOp` (8 only in the
// transparent pass); false when the value leaves the stage as it is.
bool LayerOp(DWORD stage, uint8_t op, bool transparent) {
  // An unknown value returns before any state is touched, so the stage then keeps the operation
  // set up before the call.
  DWORD top;
  switch (op) {
    case 0: top = D3DTOP_SELECTARG1; break;
    case 1: top = D3DTOP_ADD; break;
    case 2: top = D3DTOP_SUBTRACT; break;
    case 3: top = D3DTOP_MODULATE; break;
    case 4: top = D3DTOP_MODULATE2X; break;
    case 5: top = D3DTOP_MODULATE4X; break;
    case 6: top = D3DTOP_BLENDCURRENTALPHA; break;
    case 7: top = D3DTOP_BLENDTEXTUREALPHA; break;
    case 8:
      if (!transparent) return false;
      top = D3DTOP_MODULATEALPHA_ADDCOLOR;
      break;
    default: return false;
  }
  TSS(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(stage, D3DTSS_COLOROP, top);
  // Both callers have just told this stage to pass the earlier alpha through; this operation needs
  // the layer texture's own alpha handed on instead, which is why LayerOp has to come after their
  // alpha set-up.
  if (op == 7) {
    TSS(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    TSS(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  }
  return true;
}

// A slot outside the table, such as -1 for no texture, has 0 frames and so is never animated.
int SlotFrames(int slot) {
  if (slot < 0 || slot >= TEXTURE_SLOTS) return 0;
  return TextureSlots[slot].frameCount;
}

// The two-stream declaration of the bump and parallax shaders.
void TangentStreams(LevelMap& map, RenderBatch& b) {
  // Binds stream 1 alone; DrawBatch adds stream 0. The caller must have checked lightStream. The
  // stride is 12 bytes for each of the LightStreamSlots entries of a vertex.
  D()->SetVertexDeclaration(VertexDeclTable[10]);
  D()->SetStreamSource(1, b.lightStream, 0, 12u * uint32_t(LightStreamSlots));
  (void)map;
}

void FogForShader() {
  // Puts the fog's end and the inverse of its length in constant 10, the two values linear fog
  // (end - d) / (end - start) needs: a start of 100 and an end of 600 give 600 and 0.002.
  if (!g_RenderVars.fog) return;
  D()->SetRenderState(D3DRS_FOGCOLOR, LevelFogColour);
  // An end of -1 stands for the far distance of the view.
  const float end = LevelFogEnd == -1.0f ? ViewFarDistance : LevelFogEnd;
  const float span = end - LevelFogStart;
  // Equal start and end would divide by zero, so the factor becomes 0.
  const float c10[4] = {0, end, span != 0 ? 1.0f / span : 0.0f, 0};
  D()->SetVertexShaderConstantF(10, c10, 1);
}

// Searches the slots by file name. Null comes back both for an unknown name and for a slot whose
// shader is not there, and TextureBatch then falls back to the plain texture layer.
IDirect3DPixelShader9* PixelShaderByFile(const char* file) {
  for (int s = 0; s < kPixelShaderSlots; ++s) {
    const char* f = PixelShaderFile(s);
    if (f && std::strcmp(f, file) == 0) return PixelShaderTable[s];
  }
  return nullptr;
}
IDirect3DVertexShader9* VertexShaderByFile(const char* file) {
  for (int s = 0; s < kVertexShaderSlots; ++s) {
    const char* f = VertexShaderFile(s);
    if (f && std::strcmp(f, file) == 0) return VertexShaderTable[s];
  }
  return nullptr;
}

// The base states of every path.
void BaseStates() {
  // Depth writes are on here because the lightmap pass lays the depth that the later layers are
  // tested against.
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ALPHATESTENABLE, 0);
  for (DWORD s = 0; s < 3; ++s) {
    SS(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    SS(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  RS(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  RS(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  // Alpha comes from the texture factor, which is 0 here: a batch without glow therefore writes 0
  // into the target's alpha.
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  RS(D3DRS_TEXTUREFACTOR, 0);
  // Stage 0 reads the second coordinate pair, the lightmap's; TextureSetup switches it back to the
  // first.
  TSS(0, D3DTSS_TEXCOORDINDEX, 1);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  Linear(0);
  Linear(1);
  // Alpha is writable during the lightmap pass because the glow levels go there.
  RS(D3DRS_COLORWRITEENABLE, 0xF);
  SetWorldViewProjConstants();
}

// Texture pass set-up (both paths).
void TextureSetup() {
  // Source times destination is counted twice by these factors: a texture value of 0.8 over a
  // light of 0.5 gives 0.8 x 0.5 + 0.5 x 0.8 = 0.8, so a light of 0.5 shows the texture unchanged.
  RS(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  RS(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Filtered();
  Linear(1);
  Linear(2);
  // TexturePass draws under this test; RenderLevelOpaque changes to EQUAL after it for the
  // alpha-tested layer.
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  TSS(0, D3DTSS_TEXCOORDINDEX, 0);
  NoTransform(0);
}

// Draws the opaque batches (kind 0) with their lightmap alone, which lays both the light that the
// texture layer multiplies and the depth. Along the way it stores the glow level of glowing
// materials in the target's alpha.
void LightmapPass(LevelMap& map) {
  SetLightmapPass();
  // The fixed-function lightmap stage reads the lightmap pair; the lightmap
  // vertex shaders hand it to stage 0 themselves.
  TSS(0, D3DTSS_TEXCOORDINDEX, 1);
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    LevelMaterial* m = BatchMaterial(map, i);
    if (!m || !Visible(map, i) || m->blendKind != 0) continue;
    Cull(*m);
    D()->SetTexture(0, BatchLightmap(map, i));
    // Glow mode 1 covers the whole surface evenly, so it needs no extra draw: the level becomes
    // the alpha of the texture factor, 128 turning into 0x80000000.
    if (Glass() && m->glowMode == 1) {
      RS(D3DRS_TEXTUREFACTOR, DWORD(m->glowLevel) << 24);
      g_LevelPassStats.glow++;
    } else {
      RS(D3DRS_TEXTUREFACTOR, 0);
      SetLightmapPass();
      TSS(0, D3DTSS_TEXCOORDINDEX, 1);
    }
    DrawBatch(map, i);
    if (GameConfig.hdr && g_RenderVars.hdr) D()->SetPixelShader(nullptr);
    // Glow mode 2 follows the base texture's alpha, so the batch is drawn again with colour writes
    // off: a texture alpha of 0.5 and a level of 128 leave about 64.
    if (Glass() && m->glowMode == 2) {
      g_LevelPassStats.glow++;
      BaseSetup(m);
      SlotTexture(0, m->baseTexture);
      RS(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      RS(D3DRS_TEXTUREFACTOR, DWORD(m->glowLevel) << 24);
      DrawBatch(map, i);
      // Everything the glow draw changed goes back, since the next batch expects the lightmap
      // set-up and full colour writes.
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      TSS(0, D3DTSS_TEXCOORDINDEX, 1);
      RS(D3DRS_COLORWRITEENABLE, 0xF);
      NoTransform(0);
      SetLightmapPass();
      TSS(0, D3DTSS_TEXCOORDINDEX, 1);
    }
  }
}

// Lays light and depth of the alpha-tested batches (kind 255). The cut-out is decided here:
// rejected texels write no depth, so the later EQUAL test of AlphaTestedTexturePass skips the
// holes without an alpha test.
void AlphaTestedLightmapPass(LevelMap& map) {
  if (!HardwareTL()) return;
  // Stage 0 is there for the base texture's alpha; its colour is thrown away by stage 1, which
  // selects the lightmap.
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  RS(D3DRS_ALPHATESTENABLE, 1);
  // An alpha of 240 passes and 239 is rejected, so soft edges of the texture count as holes.
  RS(D3DRS_ALPHAREF, 240);
  RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  SetLightmapAlphaPass();
  // RenderLevelOpaque sets the same two biases before the texture layer. They must match, or the
  // depths differ and the EQUAL test there fails.
  RS(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(g_WorldViewVars.alphaSlopeBias));
  RS(D3DRS_DEPTHBIAS, F2DW(g_WorldViewVars.alphaDepthBias));
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    LevelMaterial* m = BatchMaterial(map, i);
    if (!m || !Visible(map, i) || m->blendKind != 255) continue;
    Cull(*m);
    // The cut-out has to move with the scrolling texture, or the holes laid here would not fit the
    // texture layer; materials with lightmapScrollOff keep it still.
    const bool scroll = m->lightmapScrollOff == 0 && m->scrolls();
    if (scroll) {
      AdvanceMaterialScroll(*m, LevelFrameNumber, LevelSmoothFrameFactor);
      SetLightmapScrollAlphaPass(ScrollRecord(*m));
      g_LevelPassStats.lightmapScrolled++;
    }
    SlotTexture(0, m->baseTexture);
    D()->SetTexture(1, BatchLightmap(map, i));
    Filtered();
    DrawBatch(map, i);
    // Any glow mode works through the texture's alpha here, in a second draw that writes alpha
    // alone: texture alpha times glow level.
    if (Glass() && m->glowMode != 0) {
      RS(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
      TSS(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
      RS(D3DRS_TEXTUREFACTOR, DWORD(m->glowLevel) << 24);
      DrawBatch(map, i);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      // Back to red, green and blue, not to 0xF: alpha writes are off around this pass so that the
      // stored glow survives.
      RS(D3DRS_COLORWRITEENABLE, 0x7);
    }
    // Takes the scroll off again, since a batch that does not scroll performs no set-up of its
    // own.
    if (scroll) {
      SetLightmapAlphaPass();
      NoTransform(0);
    }
  }
  RS(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  RS(D3DRS_DEPTHBIAS, 0);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  RS(D3DRS_TEXTUREFACTOR, 0);
  // Fog stays off while light is being added; RenderLevelOpaque turns it on again for the texture
  // layer.
  if (MainView() && g_RenderVars.fog) RS(D3DRS_FOGENABLE, 0);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  Filter(0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT);
  RS(D3DRS_ALPHATESTENABLE, 0);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

// Adds the per-batch light layers onto the light already drawn. With ONE and ONE as factors, EQUAL
// depth and no depth writes, it touches just the nearest surfaces that the two lightmap passes
// laid.
void LightStreams(LevelMap& map) {
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
  RS(D3DRS_ALPHABLENDENABLE, 1);
  RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
  RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  RS(D3DRS_ZWRITEENABLE, 0);
  RS(D3DRS_ZFUNC, D3DCMP_EQUAL);
  SetDynamicLightmapPass();
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    LevelMaterial* m = BatchMaterial(map, i);
    RenderBatch& b = map.batches[i];
    // Other kinds have laid no depth by now, so an EQUAL test would have nothing to match. The
    // batch's own visibility is not consulted; layerUsed decides.
    if (!m || !b.layerUsed || (m->blendKind != 0 && m->blendKind != 255)) continue;
    Cull(*m);
    D()->SetTexture(0, BatchLightmap(map, i));
    DrawSet(b.layerStream, map.sharedQuadIndexBuffer, 32, b.layerQuadVertexCount, b.layerListCount,
            b.layerIndexedCount);
  }
}

// Relies on the additive blend and the EQUAL depth test that LightStreams leaves behind, so it has
// to run after it and before TextureSetup.
void DynamicLightSet(LevelMap& map) {
  SpecialBuffer& s = map.special[SpecialDynamicLight];
  if (CurrentMapIndex != 0 || !s.used || !s.vertexBuffer) return;
  D()->SetTexture(0, LightAttenuationTexture[0]);
  D()->SetTexture(1, LightAttenuationTexture[1]);
  for (DWORD st = 0; st < 2; ++st) {
    // The attenuation textures must not repeat beyond their edge, or a light would show up again
    // further away.
    SS(st, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    SS(st, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  // With two stages the result is 2 x diffuse x first x second texture. With three it is (second -
  // first) x diffuse: 0.9 and 0.3 with a diffuse of 0.5 give 0.3.
  if (g_MaxSimultaneousTextures < 3) {
    TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    TSS(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  } else {
    TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    TSS(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    TSS(2, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    TSS(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
    TSS(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
  }
  SetDynamicLightmapPass();
  // Comes after the pass set-up so that stage 0 ends on the first coordinate pair.
  TSS(0, D3DTSS_TEXCOORDINDEX, 0);
  DrawSet(s.vertexBuffer, s.indexBuffer, 32, s.vertexCount, s.listCount, s.indexedCount);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Level textures tile, so wrapping has to be back before the texture layer.
  for (DWORD st = 0; st < 2; ++st) {
    SS(st, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    SS(st, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
  TSS(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}

// One batch of the texture layer.
void TextureBatch(LevelMap& map, uint32_t i, LevelMaterial& m) {
  RenderBatch& b = map.batches[i];
  Cull(m);
  // Any value but 0 makes the end of the method restore the plain set-up; each step that changes
  // shaders or stage states has to set it, or the next batch inherits them.
  int layered = 0;  // 1 yes, 2 an effect pass is open
  // Detail.
  if (GameConfig.textureDetail && m.detailEnabled && m.detailTexture != -1) {
    SlotTexture(1, m.detailTexture);
    SetDetailTexturePass(ScrollRecord(m));
    g_LevelPassStats.detail++;
    layered = 1;
  } else {
    // Without detail, stage 1 is emptied so that the texture of the previous batch does not show
    // through.
    D()->SetTexture(1, nullptr);
    TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  // Scroll.
  if (m.scrolls()) {
    // Advances at most once per frame, so it does no harm that other passes or batches with this
    // material call it as well.
    AdvanceMaterialScroll(m, LevelFrameNumber, LevelSmoothFrameFactor);
    PassBatch pb = ScrollRecord(m);
    SetWorldTextureScrollPass(pb);
    g_LevelPassStats.scrolled++;
    layered = 1;
  }
  SlotTexture(0, m.baseTexture);
  // Second texture layer and cube layer.
  if ((m.layerKind == 2 && m.layerTexture != -1) || (m.layerKind == 1 && HasCube(m.layerTexture))) {
    // The layer uses stage 1, so it replaces a detail texture bound there above.
    if (m.layerKind == 2)
      SlotTexture(1, m.layerTexture);
    else
      CubeTexture(1, m.layerTexture);
    // Alpha travels from the base texture through stage 1 unchanged; LayerOp may override this for
    // operation 7.
    TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    TSS(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    TSS(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    LayerOp(1, m.layerOp, false);
    if (m.layerKind == 2) {
      if (m.layerScrolls()) {
        AdvanceMaterialScroll(m, LevelFrameNumber, LevelSmoothFrameFactor);
        PassBatch pb = ScrollRecord(m);
        SetPlanarCubeScrollPass(pb);
      } else {
        SetPlanarCubePass();
      }
    } else {
      SetCubeEnvFixedPass();
      // The inverse view as texture matrix carries camera-space vectors back into world space, so
      // the reflection does not turn with the camera.
      D3DXMATRIX inv = g_Camera.invView;
      D()->SetTransform(D3DTS_TEXTURE1, &inv);
    }
    layered = 1;
  }
  // Parallax and bump: each needs its shaders (or the relief effect); a
  // missing one leaves the batch to the plain texture layer.
  const bool normal = m.bumpEnabled && m.normalMap != -1;
  const bool fog = g_RenderVars.fog != 0;
  // Without the light stream there is no tangent data for the shaders, and the batch keeps the
  // plain layer.
  const bool parallax = GameConfig.parallax && m.layerKind == 4 && m.layerTexture != -1 && b.lightStream;
  IDirect3DPixelShader9* pps = nullptr;
  IDirect3DVertexShader9* pvs = nullptr;
  // Below 30 the pass is made of separate shaders chosen by light count; from 30 on the relief
  // effect takes over. Light counts other than 2 and 3 use the one-light shader.
  if (parallax && g_RenderVars.ps < 30) {
    if (normal) {
      pps = PixelShaderByFile(b.lightCount == 2   ? "pshaders/parallax_diff_spec_2light.psh"
                              : b.lightCount == 3 ? "pshaders/parallax_diff_spec_3light.psh"
                                                  : "pshaders/parallax_diff_spec_1light.psh");
      pvs = VertexShaderByFile(fog ? "vshader/parallax_spec_vs11_3light_fog.vsh"
                                   : "vshader/parallax_spec_vs11_3light.vsh");
    } else {
      pps = PixelShaderByFile("pshaders/parallax_ps20.psh");
      pvs = VertexShaderByFile(fog ? "vshader/specbumpworldvs11_3light_fog.vsh" : "vshader/parallax_vs11_fog.vsh");
    }
  }
  // Bump is tried when parallax does not apply; layer kinds 3 and 4 are left out because they use
  // the normal map or the layer texture in their own way.
  const bool dot3 = !parallax && GameConfig.bump && GameConfig.bumpLevel && m.layerKind != 3 && m.layerKind != 4 &&
                    normal && b.lightStream;
  IDirect3DPixelShader9* bps = nullptr;
  IDirect3DVertexShader9* bvs = nullptr;
  if (dot3) {
    bps = b.lightCount == 2 ? PixelShaderTable[41] : b.lightCount == 3 ? PixelShaderTable[42] : PixelShaderTable[2];
    bvs = VertexShaderByFile(fog ? "vshader/specbumpworldvs11_3light_fog.vsh" : "vshader/specbumpworldvs11_3light.vsh");
  }
  if (parallax && g_RenderVars.ps < 30 && pps && pvs) {
    TangentStreams(map, b);
    SlotTexture(1, m.layerTexture);
    // The height scale of the material goes into pixel constant 0.
    const float c0[4] = {m.parallaxScale, 0, 0, 0};
    D()->SetPixelShaderConstantF(0, c0, 1);
    if (normal) {
      const float c3[4] = {LevelParallaxAmbient, LevelParallaxAmbient, LevelParallaxAmbient, LevelParallaxAmbient};
      D()->SetPixelShaderConstantF(3, c3, 1);
      SlotTexture(2, m.normalMap);
    }
    D()->SetPixelShader(pps);
    D()->SetVertexShader(pvs);
    FogForShader();
    g_LevelPassStats.parallax++;
    layered = 1;
  } else if (parallax && g_RenderVars.ps >= 30 && ReliefEffectSet.effect[0]) {
    // The relief effect stays open across the draw; the value 2 set below makes the code after
    // DrawBatch close it.
    TangentStreams(map, b);
    SlotTexture(1, m.layerTexture);
    SetReliefMappingPass(int(map.materialSlots[i].material), map, b.lightCount);
    if (normal) SlotTexture(2, m.normalMap);
    g_LevelPassStats.parallax++;
    layered = 2;
  } else if (dot3 && bps && bvs) {
    TangentStreams(map, b);
    SlotTexture(1, m.normalMap);
    // Stage 2 gets a normalisation cube map, a lookup that returns unit vectors for interpolated
    // ones.
    D()->SetTexture(2, NormalisationCubeMap);
    D()->SetPixelShader(bps);
    D()->SetVertexShader(bvs);
    FogForShader();
    g_LevelPassStats.bump++;
    layered = 1;
  }
  DrawBatch(map, i);
  // The layer set-up may have turned this on, and the restore at the end does not cover stage 1's
  // alpha.
  TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  if (layered == 2) {
    // An effect has to be closed after its draw, the pass first and then the effect. The shader
    // constants are then set anew for the batches that follow.
    ID3DXEffect* fx = ReliefEffectSet.effect[0];
    if (fx) {
      fx->EndPass();
      fx->End();
    }
    SetWorldViewProjConstants();
  }
  // Animated cube bump.
  if (g_RenderVars.ps >= 11 && m.layerKind == 3 && HasCube(m.layerTexture) && b.lightStream &&
      PixelShaderTable[m.bumpCubeAlpha ? 1 : 0] && VertexShaderTable2[13] && VertexDeclTable2[10]) {
    // Second draw of the same batch, blended over the texture layer. The frames of the animated
    // normal map lie in consecutive texture slots from normalMap on.
    int frames = SlotFrames(m.normalMap);
    int frame = 0;
    if (frames >= 2) {
      m.animFrame += LevelSmoothFrameFactor * m.animFrameRate;
      // Rounds to the nearest frame: with 4 frames and a step of 0.25 the counter shows frame 1
      // from 0.5 on, and at 3.5 it rounds to 4, past the end, and starts again at 0.
      frame = int(std::lround(m.animFrame));
      if (frame >= frames) {
        frame = 0;
        m.animFrame = 0;
      }
    }
    // Without a normal map the slot stays -1, which empties the stage; adding the frame to it
    // would pick a wrong slot.
    SlotTexture(0, m.normalMap >= 0 ? m.normalMap + frame : -1);
    CubeTexture(3, m.layerTexture);
    D()->SetPixelShader(PixelShaderTable[m.bumpCubeAlpha ? 1 : 0]);
    D()->SetVertexDeclaration(VertexDeclTable2[10]);
    D()->SetVertexShader(VertexShaderTable2[13]);
    D()->SetStreamSource(1, b.lightStream, 0, 12u * uint32_t(LightStreamSlots));
    // Operation 1 adds and 4 multiplies doubled. Operation 3 multiplies once and needs the
    // destination factor SRCCOLOR that the texture layer has already set; other values keep the
    // layer's own blend.
    if (m.layerOp == 1) {
      RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
      RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else if (m.layerOp == 3) {
      RS(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    } else if (m.layerOp == 4) {
      RS(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    }
    DrawBatch(map, i);
    (m.bumpCubeAlpha ? g_LevelPassStats.bumpCubeAlpha : g_LevelPassStats.bumpCube)++;
    D()->SetPixelShader(nullptr);
    // The next batch needs the doubled multiply of the texture layer again.
    RS(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    RS(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    layered = 1;
  }
  // A batch without extras skips this reset, having left nothing to undo but the emptied stage 1.
  if (layered) {
    D()->SetPixelShader(nullptr);
    BaseSetup(nullptr);
    NoTransform(0);
    NoTransform(1);
    TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
}

void TexturePass(LevelMap& map) {
  // Arguments for the detail and layer stages; LayerOp sets the colour pair again but relies on
  // the current alpha as second argument.
  TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  BaseSetup(nullptr);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  // The texture layer multiplies into the light layer.
  RS(D3DRS_ALPHABLENDENABLE, 1);
  // The lightmap pass has already laid the depth of these batches.
  RS(D3DRS_ZWRITEENABLE, 0);
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    LevelMaterial* m = BatchMaterial(map, i);
    if (!m || !Visible(map, i) || m->blendKind != 0) continue;
    g_LevelPassStats.batches++;
    TextureBatch(map, i, *m);
  }
}

// Multiplies the base texture into the light of the alpha-tested batches. It needs the blend of
// TextureSetup plus the EQUAL test and depth biases that RenderLevelOpaque sets just before.
void AlphaTestedTexturePass(LevelMap& map) {
  if (!HardwareTL()) return;
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    LevelMaterial* m = BatchMaterial(map, i);
    if (!m || !Visible(map, i) || m->blendKind != 255) continue;
    // Starts from the plain set-up each time because the batch before may have left the scrolling
    // one.
    BaseSetup(nullptr);
    Cull(*m);
    if (m->scrolls()) BaseSetup(m);
    SlotTexture(0, m->baseTexture);
    DrawBatch(map, i);
    NoTransform(0);
  }
  // From here on the states go back to plain opaque drawing: no bias, no blending, depth writes
  // on.
  RS(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  RS(D3DRS_DEPTHBIAS, 0);
  SS(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  SS(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  NoTransform(1);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  RS(D3DRS_ZWRITEENABLE, 1);
  TSS(2, D3DTSS_TEXCOORDINDEX, 2);
  NoTransform(2);
  TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

// Draws the reflection and caustic geometry over the finished surfaces. The depth test is set to
// EQUAL anew because the alpha-tested pass ends on LESSEQUAL.
void SpecialSets(LevelMap& map) {
  RS(D3DRS_ZWRITEENABLE, 0);
  RS(D3DRS_ZFUNC, D3DCMP_EQUAL);
  D()->SetVertexShader(nullptr);
  RS(D3DRS_ALPHABLENDENABLE, 1);
  // Brightens what is there, destination x (1 + source): a pixel of 0.4 under a source of 0.5
  // becomes 0.6, and black stays black.
  RS(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
  RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
  RS(D3DRS_CULLMODE, DWORD(ViewCullMode));
  SpecialBuffer& refl = map.special[SpecialReflect];
  if (refl.used && refl.vertexBuffer) {
    // These vertices hold a position and nothing else (12 bytes), so the coordinates are generated
    // from the camera-space position and turned into world space by the inverse view.
    TSS(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    D3DXMATRIX inv = g_Camera.invView;
    D()->SetTransform(D3DTS_TEXTURE0, &inv);
    TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    D()->SetFVF(D3DFVF_XYZ);
    D()->SetTexture(0, nullptr);
    D()->SetTexture(1, nullptr);
    DrawSet(refl.vertexBuffer, map.sharedQuadIndexBuffer, 12, refl.vertexCount, refl.listCount, refl.indexedCount);
    TSS(0, D3DTSS_TEXCOORDINDEX, 0);
    NoTransform(0);
  }
  // Steps by the smooth frame factor and starts over once past 31. Rounding then gives 0 to 31,
  // for example 30.6 gives 31, so the index stays inside both texture tables.
  CausticFrameCounter += LevelSmoothFrameFactor;
  if (CausticFrameCounter > 31) CausticFrameCounter = 0;
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  const int frame = std::min(31, int(std::lround(CausticFrameCounter)));
  const std::pair<SpecialBufferIndex, IDirect3DTexture9*> sets[2] = {
      {SpecialCaustic, CausticTextures[size_t(frame)]}, {SpecialCaustic1, Caustic1Textures[size_t(frame)]}};
  // Both sets show the same frame number, each from its own texture list.
  for (const auto& set : sets) {
    SpecialBuffer& s = map.special[set.first];
    if (!s.used || !s.vertexBuffer) continue;
    SetCausticPass();
    D()->SetTexture(0, set.second);
    D()->SetTexture(1, nullptr);
    DrawSet(s.vertexBuffer, map.sharedQuadIndexBuffer, 32, s.vertexCount, s.listCount, s.indexedCount);
  }
  RS(D3DRS_ALPHABLENDENABLE, 0);
  TSS(0, D3DTSS_TEXCOORDINDEX, 0);
}

}  // namespace

// ---- Materials -----------------------------------------------------------------

float WrapScrollOffset(float offset) {
  if (offset > 1000000.0f) offset -= 1000000.0f;
  if (offset < -1000000.0f) offset += 1000000.0f;
  return offset;
}

// Moves all four offsets, base and layer, by speed times factor: a speed of 0.01 and a factor of 2
// add 0.02. Several batches and passes share a material, so the frame number makes repeated calls
// in one frame return false without moving anything.
bool AdvanceMaterialScroll(LevelMaterial& m, uint32_t frame, float factor) {
  if (m.scrolledFrame == frame) return false;
  m.scrolledFrame = frame;
  m.scrollOffsetU = WrapScrollOffset(m.scrollOffsetU + factor * m.scrollSpeedU);
  m.scrollOffsetV = WrapScrollOffset(m.scrollOffsetV + factor * m.scrollSpeedV);
  m.layerOffsetU = WrapScrollOffset(m.layerOffsetU + factor * m.layerScrollU);
  m.layerOffsetV = WrapScrollOffset(m.layerOffsetV + factor * m.layerScrollV);
  return true;
}

// Turns a map record into the run-time material. Whatever the record does not give keeps the
// default of LevelMaterial.
LevelMaterial MakeLevelMaterial(const MapMaterial& r) {
  LevelMaterial m;
  m.cullBackFaces = r.cullBackFaces();
  m.blendKind = r.blendKind();
  m.glowMode = r.glowMode();
  m.glowLevel = r.glowLevel();
  if (r.hasTexture() || r.textureModeA() || r.textureModeB()) m.baseTexture = r.texture();
  if (r.bump()) {
    m.bumpEnabled = 1;
    m.normalMap = r.bumpTexture();
  }
  // The reflection kind of the record gives the layer: 1 cube map added, 2 a
  // second texture multiplied, 3 the animated bump over a cube map, 4 a
  // parallax height map.
  switch (r.reflectionKind()) {
    case 1: m.layerKind = 1; m.layerOp = 1; m.layerTexture = r.reflectionTexture(); break;
    case 2: m.layerKind = 2; m.layerOp = 3; m.layerTexture = r.reflectionTexture(); break;
    case 3: m.layerKind = 3; m.layerOp = 1; m.layerTexture = r.reflectionTexture(); break;
    case 4:
      m.layerKind = 4;
      m.layerTexture = r.reflectionTexture();
      m.parallaxMap = 1;
      // The height map also fills the detail slot, which the detail layer and RenderLevelEbmPass
      // read.
      m.detailTexture = r.reflectionTexture();
      break;
    // This kind gives a detail texture alone; layerKind keeps its default.
    case MapMaterial::kDetailLayer: m.detailTexture = r.reflectionTexture(); break;
    default: break;
  }
  // A NaN or an infinity in the record would stay in the accumulated offsets for good, so such
  // values become 0.
  auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
  m.scrollSpeedU = finite(r.scrollU());
  m.scrollSpeedV = finite(r.scrollV());
  m.detailEnabled = r.detail() ? 1 : 0;
  m.ebmEnabled = r.envBump() ? 1 : 0;
  m.bumpCubeAlpha = r.bumpCubeAlpha() ? 1 : 0;
  m.lightmapScrollOff = r.lightmapScrollOff() ? 1 : 0;
  const float parallax = r.parallaxScale();
  // Zero or a value that is not finite means not given, and the default scale stays.
  if (std::isfinite(parallax) && parallax != 0) m.parallaxScale = parallax;
  m.animFrameRate = finite(r.animFrameRate());
  if (r.specularPower()) m.specularPower = float(r.specularPower());
  m.specularMaskOn = r.specularMaskOn() ? 1 : 0;
  m.specularMask = float(r.specularMask());
  return m;
}

// Writes the speeds both to the map record and to the run-time material, so a list rebuilt from
// the records keeps them. Bad input returns false before anything is changed; the current offsets
// stay, so the texture goes on from where it is.
bool SetMaterialScroll(LevelMap& map, int material, float speedU, float speedV) {
  if (material < 0 || size_t(material) >= map.materials.size()) return false;
  MapMaterial& r = map.materials[size_t(material)];
  if (!std::isfinite(speedU) || !std::isfinite(speedV)) return false;
  r.setScrollU(speedU);
  r.setScrollV(speedV);
  std::vector<LevelMaterial>& mats = LevelMaterials(map);
  if (size_t(material) < mats.size()) {
    mats[size_t(material)].scrollSpeedU = speedU;
    mats[size_t(material)].scrollSpeedV = speedV;
  }
  return true;
}

// Builds the list on first use and keeps it with the map. References and pointers into it end when
// SyncLevelMaterials rebuilds it.
std::vector<LevelMaterial>& LevelMaterials(LevelMap& map) {
  if (!map.surfaceMaterials) {
    auto v = std::make_shared<std::vector<LevelMaterial>>();
    for (const MapMaterial& r : map.materials) v->push_back(MakeLevelMaterial(r));
    map.surfaceMaterials = v;
  }
  return *map.surfaceMaterials;
}

void SyncLevelMaterials(LevelMap& map) {
  std::vector<LevelMaterial>& mats = LevelMaterials(map);
  // A changed number of records means the indices no longer match, so the list is built anew,
  // which also restarts scrolling and animation.
  if (mats.size() != map.materials.size()) {
    map.surfaceMaterials.reset();
    LevelMaterials(map);
    return;
  }
  // Copies just these four fields so that the scroll offsets and animation counters carry on;
  // changes to other record fields are not picked up here.
  for (size_t i = 0; i < mats.size(); ++i) {
    const MapMaterial& r = map.materials[i];
    mats[i].cullBackFaces = r.cullBackFaces();
    mats[i].blendKind = r.blendKind();
    mats[i].glowMode = r.glowMode();
    mats[i].glowLevel = r.glowLevel();
  }
}

// Null for a batch or material index out of range; the passes skip such a batch. The pointer leads
// into the map's list, so changes made through it, such as scroll offsets, last.
LevelMaterial* BatchMaterial(LevelMap& map, uint32_t batch) {
  if (batch >= map.slotCount || batch >= map.materialSlots.size()) return nullptr;
  std::vector<LevelMaterial>& mats = LevelMaterials(map);
  const uint16_t m = map.materialSlots[batch].material;
  return m < mats.size() ? &mats[m] : nullptr;
}

// Null when the index is out of range; binding that leaves the stage without a texture.
IDirect3DTexture9* BatchLightmap(const LevelMap& map, uint32_t batch) {
  if (batch >= map.materialSlots.size()) return nullptr;
  const uint16_t l = map.materialSlots[batch].lightmap;
  return l < map.lightmaps.size() ? map.lightmaps[l] : nullptr;
}

// ---- Pass inputs -----------------------------------------------------------------

bool SkyLayerConditions() {
  return GameConfig.sky != 0 && g_Scene.rendererMode != 2 && g_HardwareTransform != 0 && g_Camera.viewFlag == 1 &&
         g_PassContext.levelSkyOff == 0;
}

// Gathers the camera, fog and frame values for the pass set-ups. RenderLevelOpaque calls it before
// its first pass, so these values must be final by then.
void UpdatePassContext() {
  PassContext& c = g_PassContext;
  c.frameFactor = LevelFrameFactor;
  c.viewFlag = g_Camera.viewFlag;
  c.secondView = g_Camera.view;
  c.environmentMatrix = g_Camera.invViewRotation;
  c.cameraPosition = g_Camera.eye;
  c.levelFogColour = LevelFogColour;
  c.levelFogStart = LevelFogStart;
  c.levelFogEnd = LevelFogEnd;
  c.viewDistance = ViewFarDistance;
  c.skyLayerTexture = SharedEffectTextures[EFFECT_TEX_SKY1];
  // Needs the texture assigned on the line above: the layer counts as drawn when the conditions
  // hold and the texture exists.
  c.skyLayerDrawn = SkyLayerConditions() && c.skyLayerTexture ? 1 : 0;
  c.hdr_coeff = HdrCoeff;
}

// ---- Passes --------------------------------------------------------------------

void RenderLevelOpaque(LevelMap& map) {
  if (!RenderDevice) return;
  UpdatePassContext();
  LevelMaterials(map);
  BaseStates();
  // The deferred path draws the level by itself; the texture set-up is still applied at its end,
  // so later code finds the same states.
  if (Deferred()) {
    SetEffectsViewMatrices();
    RenderLevelDeferred(map);
    TextureSetup();
    return;
  }
  // The light layer.
  LightmapPass(map);
  SetLightmapPass();
  CallService(g_App.effects.renderDofDepthLevel);
  // The alpha channel now holds the glow levels, so the colour passes that follow write red, green
  // and blue alone.
  RS(D3DRS_COLORWRITEENABLE, 0x7);
  TSS(0, D3DTSS_TEXCOORDINDEX, 0);
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // Alpha-tested light layer.
  AlphaTestedLightmapPass(map);
  // Projectors.
  if (CurrentMapIndex == 0) {
    RenderProjectorsOnLevel();
    RenderProjectorShafts();
  }
  // Light streams and the dynamic-light set.
  LightStreams(map);
  DynamicLightSet(map);
  // Night vision lands in the light layer.
  if (MainView()) CallService(g_App.effects.renderNightVision);
  // Fog of the texture layer.
  RS(D3DRS_FOGENABLE, (MainView() && g_RenderVars.fog && !Deferred()) ? 1 : 0);
  // The texture layer.
  TextureSetup();
  TexturePass(map);
  // The texture of the alpha-tested batches may land just where their light pass wrote depth,
  // which also keeps it out of the holes.
  RS(D3DRS_ZFUNC, D3DCMP_EQUAL);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  NoTransform(1);
  TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(0, D3DTSS_TEXCOORDINDEX, 0);
  RS(D3DRS_ALPHATESTENABLE, 0);
  RS(D3DRS_ALPHAREF, 240);
  RS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  // Same biases as in AlphaTestedLightmapPass, needed for the depths to be equal.
  RS(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(g_WorldViewVars.alphaSlopeBias));
  RS(D3DRS_DEPTHBIAS, F2DW(g_WorldViewVars.alphaDepthBias));
  AlphaTestedTexturePass(map);
  SpecialSets(map);
}

// Draws the blended batches in batch order in two loops, with the depth test on and depth writes
// off. The deferred path is left out.
void RenderLevelTransparent(LevelMap& map) {
  if (!RenderDevice || Deferred()) return;
  const bool mainView = MainView();
  // The states the world view sets before the transparent loops.
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  RS(D3DRS_CULLMODE, DWORD(ViewCullMode));
  // The light is doubled in the main kind of view and taken once when viewFlag is 0.
  const DWORD lightOp = g_Camera.viewFlag == 0 ? D3DTOP_MODULATE : D3DTOP_MODULATE2X;
  TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(1, D3DTSS_COLOROP, lightOp);
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  RS(D3DRS_SLOPESCALEDEPTHBIAS, F2DW(g_WorldViewVars.alphaSlopeBias));
  RS(D3DRS_DEPTHBIAS, F2DW(g_WorldViewVars.alphaDepthBias));
  RS(D3DRS_ALPHAREF, 1);
  RS(D3DRS_ALPHABLENDENABLE, 1);
  RS(D3DRS_ALPHATESTENABLE, 0);
  RS(D3DRS_ZWRITEENABLE, 0);
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  D()->SetTransform(D3DTS_TEXTURE2, &id);
  if (mainView && g_RenderVars.fog) RS(D3DRS_FOGENABLE, 1);
  RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  D()->SetPixelShader(nullptr);
  // The persons and models drawn since the opaque passes may have left a
  // vertex shader; both loops draw the batch vertices fixed-function.
  D()->SetVertexShader(nullptr);
  D()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
  // First loop (kinds 4 and 6 to 254).
  if (HardwareTL()) {
    D()->SetVertexShader(nullptr);
    D()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
    for (uint32_t i = 0; i < map.slotCount; ++i) {
      LevelMaterial* m = BatchMaterial(map, i);
      if (!m || !Visible(map, i)) continue;
      if (!(m->blendKind == 4 || (m->blendKind >= 6 && m->blendKind <= 254))) continue;
      if (m->blendKind == 4) {
        // Kind 4 is blended by the texture's alpha alone; the vertex colour has no say in it.
        TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        TSS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      }
      if (m->scrolls()) {
        AdvanceMaterialScroll(*m, LevelFrameNumber, LevelSmoothFrameFactor);
        ScrollTransform(0, m->scrollOffsetU, m->scrollOffsetV);
      }
      Cull(*m);
      SlotTexture(0, m->baseTexture);
      D()->SetTexture(1, BatchLightmap(map, i));
      if (m->layerKind == 1 && HasCube(m->layerTexture)) {
        // The cube map needs stage 1, so the lightmap moves to stage 2 and reads the second
        // coordinate pair there: base, cube by layerOp, then light doubled.
        TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        SlotTexture(0, m->baseTexture);
        D()->SetTexture(2, BatchLightmap(map, i));
        SetCubeEnvFixedPass();
        CubeTexture(1, m->layerTexture);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        TSS(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        TSS(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        LayerOp(1, m->layerOp, true);
        TSS(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        TSS(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
        TSS(2, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        TSS(2, D3DTSS_TEXCOORDINDEX, 1);
      }
      DrawBatch(map, i);
      // Back to the two-stage form of base times light, whether or not this batch used a cube or a
      // scroll.
      NoTransform(0);
      NoTransform(1);
      TSS(1, D3DTSS_TEXCOORDINDEX, 1);
      TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
      TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      TSS(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
      TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      D()->SetVertexShader(nullptr);
      D()->SetFVF(D3DFVF_XYZ | D3DFVF_TEX2);
    }
  }
  // Second loop, blend factors by kind.
  for (uint32_t i = 0; i < map.slotCount; ++i) {
    LevelMaterial* m = BatchMaterial(map, i);
    if (!m || !Visible(map, i)) continue;
    const uint8_t k = m->blendKind;
    // Kinds 0 and 255 belong to the opaque passes, and kind 4 was drawn in the first loop.
    if (k == 0 || k == 4 || k == 255) continue;
    // With source s and target d: 1 gives s + d; 2 darkens to d x (1 - s), so 0.25 over 0.8 leaves
    // 0.6; 3 gives s x s + d; 5 adds s weighted by its alpha; 7 gives s x (1 - d) + d x (1 - s).
    switch (k) {
      case 1: RS(D3DRS_SRCBLEND, D3DBLEND_ONE); RS(D3DRS_DESTBLEND, D3DBLEND_ONE); break;
      case 2: RS(D3DRS_SRCBLEND, D3DBLEND_ZERO); RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR); break;
      case 3: RS(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR); RS(D3DRS_DESTBLEND, D3DBLEND_ONE); break;
      case 5: RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA); RS(D3DRS_DESTBLEND, D3DBLEND_ONE); break;
      case 7: RS(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR); RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR); break;
      default: break;  // the factors of the previous batch
    }
    const bool glass = k == 5 && Glass();
    DWORD baseStage = 0, lightStage = 1;
    if (k == 5) {
      // Set for each batch because the glow draw below overwrites the texture factor.
      RS(D3DRS_TEXTUREFACTOR, HudTintColour);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }
    // The distortion map takes stage 0 and shifts the coordinates of stage 1, so base texture and
    // lightmap each move up one stage. Halved coordinates spread the map over twice the length.
    if (glass) {
      D3DXMATRIX half;
      D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
      D()->SetTransform(D3DTS_TEXTURE0, &half);
      TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
      D()->SetTexture(0, GlassDistortionMap);
      TSS(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
      TSS(0, D3DTSS_BUMPENVMAT00, F2DW(GlassBumpMatrix[0]));
      TSS(0, D3DTSS_BUMPENVMAT01, F2DW(GlassBumpMatrix[1]));
      TSS(0, D3DTSS_BUMPENVMAT10, F2DW(GlassBumpMatrix[2]));
      TSS(0, D3DTSS_BUMPENVMAT11, F2DW(GlassBumpMatrix[3]));
      TSS(0, D3DTSS_BUMPENVLSCALE, F2DW(4.0f));
      TSS(0, D3DTSS_BUMPENVLOFFSET, 0);
      TSS(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      TSS(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
      TSS(2, D3DTSS_COLOROP, lightOp);
      TSS(2, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
      TSS(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      TSS(0, D3DTSS_TEXCOORDINDEX, 0);
      TSS(1, D3DTSS_TEXCOORDINDEX, 0);
      TSS(2, D3DTSS_TEXCOORDINDEX, 1);
      baseStage = 1;
      lightStage = 2;
    }
    // Scroll goes to the stage that holds the base texture, which is stage 1 for glass.
    if (m->scrolls()) {
      AdvanceMaterialScroll(*m, LevelFrameNumber, LevelSmoothFrameFactor);
      ScrollTransform(baseStage, m->scrollOffsetU, m->scrollOffsetV);
    }
    Cull(*m);
    SlotTexture(baseStage, m->baseTexture);
    D()->SetTexture(lightStage, BatchLightmap(map, i));
    if (HardwareTL()) {
      DrawBatch(map, i);
      // Alpha only: the glow level into the colour buffer's alpha.
      RS(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      RS(D3DRS_TEXTUREFACTOR, m->glowMode ? DWORD(m->glowLevel) << 24 : 0);
      DrawBatch(map, i);
      // Alpha writes off again, and the alpha stage back to texture times diffuse for the next
      // batch.
      RS(D3DRS_COLORWRITEENABLE, 0x7);
      TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      TSS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
      TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }
    // Takes the third stage away again; the coordinate indices and transforms are reset below for
    // every batch.
    if (glass) {
      TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      TSS(1, D3DTSS_COLOROP, lightOp);
      TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
      TSS(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    NoTransform(0);
    NoTransform(1);
    TSS(0, D3DTSS_TEXCOORDINDEX, 0);
    TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  }
  // Leaves blending on but restores depth writes and clears the biases for what is drawn next.
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  TSS(2, D3DTSS_TEXCOORDINDEX, 2);
  RS(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  RS(D3DRS_DEPTHBIAS, 0);
  RS(D3DRS_ALPHABLENDENABLE, 1);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  D()->SetIndices(map.sharedQuadIndexBuffer);
  if (mainView && g_RenderVars.fog) RS(D3DRS_FOGENABLE, 0);
  RS(D3DRS_ZWRITEENABLE, 1);
  RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// Redraws the materials with ebmEnabled, using their detail texture as the bump map on stage 0 and
// the scene copy on stage 1. The result replaces the pixels, as blending is off.
void RenderLevelEbmPass(LevelMap& map) {
  if (!RenderDevice || !map.hasObjects()) return;
  D()->SetTransform(D3DTS_WORLD, &g_Camera.world);
  RS(D3DRS_ZWRITEENABLE, 0);
  TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  NoTransform(1);
  TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  TSS(0, D3DTSS_BUMPENVMAT00, F2DW(0.05f));
  TSS(0, D3DTSS_BUMPENVMAT01, 0);
  TSS(0, D3DTSS_BUMPENVMAT10, 0);
  TSS(0, D3DTSS_BUMPENVMAT11, F2DW(0.05f));
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 0.3f, 0.3f, 1);
  D()->SetTransform(D3DTS_TEXTURE1, &scale);
  D()->SetTexture(1, SceneCopyTarget);
  TSS(0, D3DTSS_TEXCOORDINDEX, 0);
  TSS(1, D3DTSS_TEXCOORDINDEX, 1);
  D()->SetVertexShader(nullptr);
  D()->SetFVF(HardwareTL() ? (D3DFVF_XYZ | D3DFVF_TEX2) : (D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
  D()->SetIndices(map.sharedQuadIndexBuffer);
  // Point sampling keeps the bump values from being mixed; the scene copy on stage 1 is read
  // smoothly.
  Filter(0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
  Linear(1);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  NoTransform(0);
  NoTransform(1);
  IDirect3DPixelShader9* ebm = PixelShaderTable[77];
  // Without hardware transform or the shader nothing is drawn, but the states below are still put
  // back.
  if (HardwareTL() && ebm) {
    const float c0[4] = {0, 0, 0, 0.1f};
    D()->SetPixelShaderConstantF(0, c0, 1);
    D()->SetPixelShader(ebm);
    RS(D3DRS_COLORWRITEENABLE, 0xF);
    // The batches' depth was laid by the level's vertex-shader passes; drawn
    // here through the fixed-function transform it can come out a rounding
    // step behind itself, and the whole surface would fail the depth test. A
    // hundred-thousandth of the depth range in front keeps it (and nothing
    // that lies behind it further than that).
    RS(D3DRS_DEPTHBIAS, F2DW(-0.00001f));
    for (uint32_t i = 0; i < map.slotCount; ++i) {
      LevelMaterial* m = BatchMaterial(map, i);
      if (!m || !Visible(map, i) || !m->ebmEnabled) continue;
      NoteBehaviourStarted("pass", "environment bump");
      SlotTexture(0, m->detailTexture);
      // Uses the offsets as they stand and does not advance them, so the bump lines up with what
      // the earlier passes drew in this frame.
      if (m->scrolls())
        ScrollTransform(0, m->scrollOffsetU, m->scrollOffsetV);
      else
        NoTransform(0);
      DrawBatch(map, i);
      g_LevelPassStats.envBump++;
    }
    RS(D3DRS_DEPTHBIAS, 0);
  }
  // Restores the usual states; blending is on for a moment and ends off.
  RS(D3DRS_ALPHABLENDENABLE, 1);
  TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
  TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
  RS(D3DRS_ZWRITEENABLE, 1);
  Filtered();
  Linear(1);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  NoTransform(0);
  D()->SetPixelShader(nullptr);
}
