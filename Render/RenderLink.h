#pragma once
// What the texture tables, sprites, fonts and debug drawing take from the
// render device layer: the device, the screen size, the live object counters,
// the format flags, the shader level and the resource layer's texture loaders.
#include "Platform/D3DX/D3DXTexture.h"

#if __has_include("Render/RenderDevice.h")
#include "Render/RenderDevice.h"
#include "Render/ResLoaders.h"

inline bool DeviceTakesDxt1() { return g_FormatFlags.dxt1 != 0; }
inline int PixelShaderVersion() { return g_RenderVars.ps; }
inline bool FogSwitchOn() { return g_RenderVars.fog != 0; }
#else
// Until the render device layer is built into the tree, RenderLinkFallback.cpp
// provides these with the same names and meanings.
extern IDirect3DDevice9* RenderDevice;
extern float ScreenWidth, ScreenHeight;
extern int LiveVertexBuffers, LiveIndexBuffers, LiveTextures, LiveSurfaces;

bool DeviceTakesDxt1();
int PixelShaderVersion();
bool FogSwitchOn();

HRESULT ResD3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                        IDirect3DTexture9** texture);
HRESULT ResD3DXCreateTextureFromFileExASized(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                             UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                             void* palette, IDirect3DTexture9** texture, int reduce);
HRESULT ResD3DXCreateCubeTextureFromFileEx(IDirect3DDevice9* device, const char* file, UINT size, UINT mipLevels,
                                           DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                           IDirect3DCubeTexture9** texture);
#endif
