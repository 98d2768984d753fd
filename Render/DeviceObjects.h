#pragma once
// Device objects that live in the default pool and are lost with the device:
// the dynamic vertex buffers, the render targets of the effect chain, the
// occlusion query and the full-screen quad. Each is a global slot; a null slot
// means the object does not exist and every user skips it.
#include "Platform/D3D/D3D9.h"

// Effect-target geometry.
extern float EffectTargetWidth, EffectTargetHeight, EffectTargetScaleU, EffectTargetScaleV;
extern uint32_t HdrCropWidth, HdrCropHeight;
extern D3DFORMAT HdrLuminanceFormat;
extern int DepthTextureShadows;  // depth-texture shadows available (read by the shader tables)

// Vertex buffers.
extern IDirect3DVertexBuffer9* ModelPassVB;
extern IDirect3DVertexBuffer9* ParticleBatchVB[10];
extern IDirect3DVertexBuffer9* ParticleCornerVB;
extern IDirect3DVertexBuffer9* FlameVB;
extern IDirect3DVertexBuffer9* SpritePositionVB;
extern IDirect3DVertexBuffer9* InsetCornerVB;
extern IDirect3DVertexBuffer9* ColouredQuadVB;
extern IDirect3DVertexBuffer9* CubeFacesVB;
extern IDirect3DVertexBuffer9* FaceQuadVB[3];
extern IDirect3DVertexBuffer9* ToolFaceQuadVB[2];  // made by start-up for the tools
extern IDirect3DVertexBuffer9* ScreenQuadVB;

// Render targets (with their level-0 surfaces where kept).
extern IDirect3DTexture9* ShadowTexture[8];  // [0], [1] used; the rest spare slots of the group
extern IDirect3DSurface9* ShadowTextureSurface[8];
extern IDirect3DTexture9* SceneCopyTarget;
extern IDirect3DTexture9* PostProcessTarget;
extern IDirect3DSurface9* PostProcessTargetSurface;
extern IDirect3DTexture9* GlowTarget[2];
extern IDirect3DTexture9* GlowBlurTarget[8];  // [0..3] used
extern IDirect3DSurface9* GlowBlurTargetSurface[8];
extern IDirect3DTexture9* DofDepthTarget;  // HdrSceneTarget takes this slot with HDR on
extern IDirect3DSurface9* DofDepthTargetSurface;
extern IDirect3DTexture9* HdrScaledTarget;
extern IDirect3DSurface9* HdrScaledTargetSurface;
extern IDirect3DTexture9* SceneColorTarget;
extern IDirect3DSurface9* SceneColorTargetSurface;
extern IDirect3DTexture9* SceneDepthTarget;
extern IDirect3DSurface9* SceneDepthTargetSurface;
extern IDirect3DTexture9* SceneColorTarget2;
extern IDirect3DSurface9* SceneColorTarget2Surface;
extern IDirect3DTexture9* HdrHalfTarget;
extern IDirect3DSurface9* HdrHalfTargetSurface;
extern IDirect3DTexture9* MotionBlurTarget;
extern IDirect3DSurface9* MotionBlurTargetSurface;
extern IDirect3DTexture9* AdaptedLuminance[3];
extern IDirect3DSurface9* AdaptedLuminanceSurface[3];
extern IDirect3DTexture9* ToneMapTarget[4];
extern IDirect3DSurface9* ToneMapTargetSurface[4];
// The fog volumes' depth targets (effect size, 64-bit float): A takes the
// volumes' near sides, B their far sides.
extern IDirect3DTexture9* FogDepthTarget[2];
extern IDirect3DSurface9* FogDepthTargetSurface[2];
// Both fog depth targets hold nothing but the clear colour (made so, or last
// filled by fog passes that drew no volume); a frame with no visible volume
// then leaves them as they are.
extern bool FogDepthTargetsClear;
extern IDirect3DQuery9* OcclusionQuery;


void CreateRenderTargets();
void InvalidateObjects();
void RestoreObjects();
void ClearRenderTarget(IDirect3DTexture9* texture, D3DCOLOR colour);
void FillRenderTarget(IDirect3DTexture9* texture, float r, float g, float b, float a);
void CreateQuadVertexBuffer(IDirect3DDevice9* device, IDirect3DVertexBuffer9** slot, uint32_t width, uint32_t height);

// Runs one frame's lost-device handling: answers true when the frame can be
// drawn. When the device can be reset: InvalidateObjects, Reset with the kept
// presentation parameters and RestoreObjects ("'RestoreObjects' Start" in the
// debug log first). `result` gets the device's code when it had to be reset.
bool HandleLostDevice(HRESULT* result);

// Sizes of the render targets for a screen size (what CreateRenderTargets makes).
struct EffectTargetSizes {
  uint32_t width, height, hdrCropW, hdrCropH, hdrScaledW, hdrScaledH;
  uint32_t glowW[4], glowH[4];  // W/8, W/16, W/4, W/2 (GlowBlurTarget [0..3])
};
EffectTargetSizes ComputeEffectTargetSizes(float width, float height);
