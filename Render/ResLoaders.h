#pragma once
// The texture, effect and shader loaders of the resource layer: the file is
// found as a plain file or inside its resource archive and handed to the D3DX
// loader from memory. The texture loaders always use the render device.
#include <string>

#include "Platform/D3DX/D3DXEffect.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/D3DX/D3DXTexture.h"

// D3DXCreateEffectFromFileA's arguments; the compilation errors are never
// returned. A missing file returns quietly.
HRESULT ResD3DXCreateEffectFromFile(IDirect3DDevice9* device, const char* file, const D3DXMACRO* defines,
                                    void* include, DWORD flags, void* pool, ID3DXEffect** effect,
                                    ID3DXBuffer** errors);
// D3DXAssembleShaderFromFileA's arguments. Logs "CreateShader" and the path to
// the start-up log, and "File not found" with the path for a missing file.
HRESULT CreateShader(const char* file, const D3DXMACRO* defines, void* include, DWORD flags, ID3DXBuffer** shader,
                     ID3DXBuffer** errors);
// A missing file logs "<name> Failed" and the path to the start-up log.
HRESULT ResD3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                        UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                        IDirect3DTexture9** texture);
// The key a texture computed from the texture ResD3DXCreateTextureFromFileExA
// makes of `file` with these arguments is kept under: that texture's key and
// `computation` (what was computed, with every argument of the computation).
// Empty when that texture would not be kept.
std::string ResComputedTextureKey(const char* file, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                  const std::string& computation);
// As above; a reduction level of 1, 2 or 3 loads the image at half, a quarter
// or an eighth of its stored size.
HRESULT ResD3DXCreateTextureFromFileExASized(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                             UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                             void* palette, IDirect3DTexture9** texture, int reduce);
HRESULT ResD3DXCreateCubeTextureFromFileEx(IDirect3DDevice9* device, const char* file, UINT size, UINT mipLevels,
                                           DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                           IDirect3DCubeTexture9** texture);
