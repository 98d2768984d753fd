#pragma once
// The device side of the D3DX stand-in: textures made from image files (DDS,
// TGA, BMP, JPG, PNG; a ".ddc" file is DDS under another name), saved to files,
// filtered into mip chains; surfaces copied with scaling and conversion.
#include "Platform/D3D/D3D9.h"

struct D3DXImage;

struct D3DXIMAGE_INFO {
  UINT Width, Height, Depth, MipLevels;
  D3DFORMAT Format;
  D3DRESOURCETYPE ResourceType;
  D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

HRESULT D3DXGetImageInfoFromFileA(const char* file, D3DXIMAGE_INFO* info);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// Width and height D3DX_DEFAULT (or 0) keep the file's size; mip levels 0 or
// D3DX_DEFAULT make a full chain, D3DX_FROM_FILE keeps the file's levels;
// format D3DFMT_UNKNOWN keeps the file's format. A non-zero colour key turns
// texels of that colour (alpha included) into transparent black.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                     IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, void* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* file, IDirect3DTexture9** texture);
// The same from an image already decoded (taken over).
HRESULT D3DXCreateTextureFromImage(IDirect3DDevice9* device, D3DXImage&& image, UINT width, UINT height,
                                   UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                   D3DCOLOR colorKey, D3DXIMAGE_INFO* info, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileExA(IDirect3DDevice9* device, const char* file, UINT size, UINT mipLevels,
                                         DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                         DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, void* palette,
                                         IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT dataSize,
                                                UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, void* palette, IDirect3DCubeTexture9** texture);
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);

HRESULT D3DXSaveTextureToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                               const void* palette);
// The bytes D3DXSaveTextureToFileA would write, in memory. A DDS file's levels
// are read into `bytes` in place, so a vector kept between saves of the same
// shape takes them in the memory it holds.
HRESULT D3DXSaveTextureToFileInMemory(std::vector<uint8_t>* bytes, D3DXIMAGE_FILEFORMAT format,
                                      IDirect3DBaseTexture9* texture);
HRESULT D3DXSaveSurfaceToFileA(const char* file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const void* palette, const RECT* rect);

// The texture loaders keep what they prepared (converted, scaled, filtered,
// DXT-encoded) by a hash of the decoded texels and the arguments, up to a byte
// budget; a later load of the same texels with the same arguments takes it.
struct D3DXPreparedImageStats {
  uint64_t hits = 0, misses = 0;
  size_t bytes = 0, entries = 0;
};
D3DXPreparedImageStats D3DXGetPreparedImageStats();
void D3DXClearPreparedImages();

// Rebuilds the levels below `srcLevel` (D3DX_DEFAULT: 0) by box filtering.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const void* palette, UINT srcLevel, DWORD filter);

// Copies (scaling and converting) a rectangle of one surface into another.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const void* dstPalette, const RECT* dstRect,
                                   IDirect3DSurface9* src, const void* srcPalette, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR colorKey);
