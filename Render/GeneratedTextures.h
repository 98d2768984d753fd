#pragma once
// Textures the renderer computes: the normalisation cube map (cached on disk as
// "textures/cubedot3.dds"), the glass distortion map and the flame distortion map.
#include "Platform/D3D/D3D9.h"

extern IDirect3DCubeTexture9* NormalisationCubeMap;
extern IDirect3DTexture9* GlassDistortionMap;
extern IDirect3DTexture9* FlameDistortionMap;
// Glass distortion is available to the world view (the map exists and post-processing is on).
extern int GlassDistortionAvailable;

constexpr const char* CUBEDOT3_FILE = "textures/cubedot3.dds";

void SaveCubeDot3Texture(IDirect3DCubeTexture9* cube);
void FillNormalisationCubeFace(IDirect3DSurface9* surface, int face);
// A D3DFMT_V8U8 ripple map of 8 levels (none when the device lacks the format
// or another format is asked for).
IDirect3DTexture9* CreateRippleTexture(UINT width, UINT height, D3DFORMAT format);
void CreateShader02DuDvMap();
// The start-up order: the cube map with bump mapping on, then the distortion
// maps with post-processing on.
void CreateGeneratedTextures();
void ReleaseGeneratedTextures();
