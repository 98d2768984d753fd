#pragma once
// Pieces shared by the model, person, shadow and wound draws (inside the
// model renderer only).
#include <map>
#include <string>

#include "Platform/D3D/D3D9.h"
#include "persons/Model.h"

struct ModelDecls {
  uint64_t device = 0;                                   // CurrentDeviceId() of the declarations
  IDirect3DVertexDeclaration9* skinned = nullptr;        // 32-byte skinned + uv stream
  IDirect3DVertexDeclaration9* skinnedBump = nullptr;    // 64-byte skinned + uv stream
  IDirect3DVertexDeclaration9* skinnedShadow = nullptr;  // position + uv stream
  IDirect3DVertexDeclaration9* rigid = nullptr;          // position, normal, uv (32 bytes)
  IDirect3DVertexDeclaration9* rigidShadow = nullptr;
  IDirect3DVertexDeclaration9* rigidBump = nullptr;     // 56 bytes with tangent frame
  IDirect3DVertexDeclaration9* rigidPacked = nullptr;   // 32 bytes, packed normal frame
  IDirect3DVertexDeclaration9* positionOnly = nullptr;  // 16-byte receivers
  IDirect3DVertexDeclaration9* wound = nullptr;         // 32-byte user-memory wound vertices
  IDirect3DVertexDeclaration9* skinSource = nullptr;    // source stream of the device skinning
  IDirect3DVertexDeclaration9* skinOut32 = nullptr;     // what it stores: the 32-byte record
  IDirect3DVertexDeclaration9* skinOut64 = nullptr;     // and the 64-byte one
  IDirect3DVertexDeclaration9* tween = nullptr;         // rigid 32-byte vertices + the tween model's
  void Release();
  ~ModelDecls() { Release(); }
};
ModelDecls& Decls();
// The unique number of the render device (0 without one): the key of the
// model renderer's per-device objects.
uint64_t CurrentDeviceId();

bool ToonShading();
// A grey texture of `width` x `height` whose texel (x, y) has the level
// `grey(x, y)`, kept in `ramp` for the current device and made again after a
// device change; null without a device or when it cannot be made.
struct DeviceGreyRamp {
  uint64_t device = 0;
  IDirect3DTexture9* texture = nullptr;
  ~DeviceGreyRamp();
};
IDirect3DTexture9* GreyRampTexture(DeviceGreyRamp& ramp, int width, int height, uint32_t (*grey)(int x, int y));
// The toon ramp (64 x 1, three bands of grey from dark at grazing to full
// facing the viewer), made once per device.
IDirect3DTexture9* ToonRampTexture();
// The HDR output of a model pass: pixel c12 = ("hdr_mdl_glow" x3, the level's
// specular level), c15 = (h, h, h, 1) with h half the level's HDR
// coefficient, and the renderer's glow target on stage 2 (the pass unbinds it
// after its draw).
void SetModelHdrOutput();
IDirect3DVertexShader9* VertexShaderByFile(const char* file);
IDirect3DPixelShader9* PixelShaderByFile(const char* file);

// A shader file outside the renderer's tables, loaded once per device (null
// when the file is absent; the absence is remembered).
template <class T>
T* OwnShader(const char* file, bool pixel);

D3DXMATRIX WorldViewProj(const D3DXMATRIX& world);
void SetTransposedVS(UINT reg, const D3DXMATRIX& m);
D3DXVECTOR4 CameraInObjectSpace(const D3DXMATRIX& world);
DWORD CullFor(uint8_t cullMode);
void BindStreams(const Model& m, IDirect3DVertexDeclaration9* skinnedDecl, IDirect3DVertexDeclaration9* rigidDecl);
void BindBaseTexture(const Model& m, DWORD stage);
void DrawModelTriangles(const Model& m);
void CountDrawn(const Model& m);
bool UploadSkin(Model& m, const D3DXMATRIX* matrices);
void DrawShadowMapCaster(Model& m, const D3DXMATRIX* skin0);
void DrawOutline(Model& m, const D3DXMATRIX* skin0);
void FixedFunctionPass(Model& m, bool person);
void RestState();
void DrawPosedModel(Model& m, const D3DXMATRIX* skin, bool person);
uint32_t LevelFogColourForModels();

void SetupModelEnvMapStages(const Model& m, int32_t textureSlot);
// The tween set-up of a rigid model's draw toward its tween model (pass 0,
// the main pass; the level's static-model passes are not drawn here): the
// device has no fixed-function tweening, so the vertex shaders
// "vshader/lerp_direct_omni_spot_Nps2.vsh" blend and light the vertices,
// with the tween model's vertices as stream 1. False (and nothing set) on
// shader levels below 20, for a tween model of another vertex layout or
// count, or when the shader file is absent.
bool SetModelPassConstants(const Model& m, const D3DXMATRIX& world, int pass);
void DrawModelLitPasses(Model& m, const D3DXMATRIX& world, uint32_t lights);
void DrawModelLitPs20(Model& m, const D3DXMATRIX& world, uint32_t lights);
void DrawModelDeferred(Model& m, const D3DXMATRIX& world);
void DrawModelDeferredBump(Model& m, const D3DXMATRIX& world);
int BeginModelGBuffer(const Model& m, const D3DXMATRIX& world);
int BeginModelGBufferBump(const Model& m, const D3DXMATRIX& world);

// The light's occluded flag kept by the light selection; whether an entry's
// light may cast a projected shadow (castFlag set, not occluded).
uint8_t ModelLightOccluded(int32_t index);
bool ModelLightCastsShadow(int32_t index);

// N-patch segments of the last main pass (the device has no tessellation; the
// value is kept for the statistics and tests).
extern uint32_t ModelNPatchSegments;
