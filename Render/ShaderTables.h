#pragma once
// Shader tables: pixel and vertex shaders from the "pshaders" and "vshader"
// folders by slot, vertex declarations, the unit meshes and the effect sets
// with their handles. A null slot means absent; every user skips it.
#include "Platform/D3D/D3D9.h"
#include "Platform/D3DX/D3DXEffect.h"

constexpr int kPixelShaderSlots = 82;
constexpr int kVertexShaderSlots = 69;
constexpr int kVertexDeclSlots = 21;
constexpr int kTable2Slots = 64;

extern IDirect3DPixelShader9* PixelShaderTable[128];
extern IDirect3DVertexShader9* VertexShaderTable[128];
extern IDirect3DVertexDeclaration9* VertexDeclTable[64];
extern IDirect3DPixelShader9* PixelShaderTable2[kTable2Slots];
// Second-table pixel shader slots of the particle passes.
constexpr int kDepthSpritePixelShader = 20;         // "pshaders/depthsprite.psh"
constexpr int kParticleDistortionPixelShader = 21;  // "pshaders/particle_distortion.psh"
constexpr int kBlurPixelShader = 2;                 // "pshaders/blur.psh" (with pixel shaders 1.1)

extern IDirect3DVertexShader9* VertexShaderTable2[kTable2Slots];
extern IDirect3DVertexDeclaration9* VertexDeclTable2[kTable2Slots];
extern IDirect3DVertexDeclaration9* StandaloneDecl[6];
extern ID3DXMesh* UnitBoxMesh;
extern ID3DXMesh* UnitSphereMesh;

// One effect file in up to 64 variants, each with 80 parameter and 48
// technique handles looked up by name (null where the file lacks the name).
struct EffectSet {
  ID3DXEffect* effect[64] = {};
  D3DXHANDLE parameter[64][80] = {};
  D3DXHANDLE technique[64][48] = {};
};
extern EffectSet HdrEffectSet, DeferredEffectSet, ReliefEffectSet, DofEffectSet, WaterEffectSet,
    PostProcessEffectSet, SurfaceEffectSet;

extern int LevelLightPassMultiplier;

// The file behind a table slot for the current "ps" level (null: the slot stays empty).
const char* PixelShaderFile(int slot);
const char* VertexShaderFile(int slot);

// Whether the passes that use a slot are part of this build. The slots of
// passes not built yet are left empty without looking for their files (the
// game folder does not have them); each filling of the tables names those
// files in one start-up line, "Shaders not built (not loaded): ...". Every
// file of a built slot is in the game folder.
bool PixelSlotBuilt(int slot);
bool VertexSlotBuilt(int slot);
// The effect files of passes not built yet ("pshaders/dof.psh" ...).
bool EffectFileBuilt(const char* file);

void CreateShaders();
void CreateVertexShaders();
void CreatePixelShaders();
// Releases every shader object of the tables and effect sets (part of InvalidateObjects).
void ReleaseShaderTables();
void EndEffect(int slot);

// Makes one shader from a file into a slot ("CreateShader", the path, and
// "CreatePixelShader ok"/"CreateVertexShader ok"/"CreateShader ok" in the
// start-up log). A missing file leaves the slot null.
bool MakePixelShader(const char* file, IDirect3DPixelShader9** slot, const char* okText);
bool MakeVertexShader(const char* file, IDirect3DVertexShader9** slot, const char* okText);

// Pass set-up of the level batches.
struct PassBatch {
  float detailAngle = 0, detailScaleU = 1, detailScaleV = 1;
  float scrollU = 0, scrollV = 0, scrollSpeedU = 0, scrollSpeedV = 0;
  float scroll2U = 0, scroll2V = 0, scroll2SpeedU = 0, scroll2SpeedV = 0;
};
// Inputs of the pass set-ups owned by the frame renderer, the camera and the level.
struct PassContext {
  float frameFactor = 1.0f;
  int viewFlag = 1;
  D3DXMATRIX environmentMatrix;
  D3DXMATRIX secondView;
  D3DXVECTOR3 cameraPosition{0, 0, 0};
  D3DCOLOR levelFogColour = 0;
  float levelFogStart = 0, levelFogEnd = 1000, viewDistance = 1000;
  int skyLayerDrawn = 0;  // the sky-layer conditions hold (sky projection, sky mode, view ...)
  int levelSkyOff = 0;
  IDirect3DBaseTexture9* skyLayerTexture = nullptr;
  float hdr_coeff = 1;
  // The console variables "hdr_glow", "hdr_spec" and "hdr_env_glow" (the level
  // sets them): the glow of the lightmap passes, their specular amount, and the
  // glow of the environment map (and of a level without a sky layer).
  float hdr_glow = 0.5f, hdr_spec = 0.3f, hdr_env_glow = 0.35f;
  // "hdr_mdl_glow": the glow of the models' HDR output (the level sets it too).
  float hdr_mdl_glow = 0.5f;
};
extern PassContext g_PassContext;

void SetGlowPass();
void SetSkyLayerPass();
void SetLightmapAlphaPass();
void SetDynamicLightmapPass();
void SetMovedLightmapPass();
void SetWorldTexturePass();
void SetDetailTexturePass(const PassBatch& batch);
void SetCausticPass();
void SetPlanarCubePass();
void SetHdrLightmapPixelShader();
void SetWorldViewProjConstants();
void SetGlowScrollPass(const PassBatch& batch);
void SetLightmapPass();
void SetLightmapScrollAlphaPass(const PassBatch& batch);
void SetWorldTextureScrollPass(PassBatch& batch);
void SetPlanarCubeScrollPass(PassBatch& batch);
void SetCubeEnvPass();
void SetCubeEnvFixedPass();
