#pragma once
// Image files in memory: decoding DDS (DXT1/3/5 and uncompressed), TGA, BMP, JPG
// and PNG into surfaces of a Direct3D format, converting between formats,
// building mip chains and encoding images back to files. The texture loaders
// and savers of the D3DX stand-in are built on these; nothing here needs a device.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DFormat.h"

// One decoded image: a 2D texture (faces == 1) or a cube texture (faces == 6),
// each face with `mipLevels` levels. Surfaces are stored face-major
// (index face * mipLevels + level); rows are tightly packed (for DXT formats,
// rows of 4x4 blocks).
struct D3DXImage {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t width = 0, height = 0;
  uint32_t faces = 1;
  uint32_t mipLevels = 1;
  D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
  std::vector<std::vector<uint8_t>> surfaces;

  const std::vector<uint8_t>& Surface(uint32_t face, uint32_t level) const {
    return surfaces[face * mipLevels + level];
  }
};

// Bytes of one surface of the format (block-compressed formats round up to 4x4 blocks).
size_t D3DXSurfaceBytes(D3DFORMAT format, uint32_t width, uint32_t height);

// Decodes a file image. DDS keeps its stored format and levels; the other file
// formats decode to D3DFMT_A8R8G8B8 (or X8R8G8B8 without alpha) with one level.
// Every size and count is checked against the data; false (with a reason) on a
// bad or unsupported file.
bool D3DXDecodeImage(const void* data, size_t size, D3DXImage& out, std::string* error = nullptr);

// Converts one surface between formats (DXT decoding and encoding included).
bool D3DXConvertSurface(const uint8_t* src, D3DFORMAT srcFormat, uint32_t width, uint32_t height,
                        D3DFORMAT dstFormat, std::vector<uint8_t>& dst);

// Replaces the image's levels below the top one by a box-filtered chain of
// `levels` levels (0: down to 1x1).
bool D3DXBuildMipChain(D3DXImage& image, uint32_t levels);

// Encodes an image into a file format (DDS keeps format, levels and faces; BMP,
// TGA, PNG and JPG write the top level of the first face).
bool D3DXEncodeImage(const D3DXImage& image, D3DXIMAGE_FILEFORMAT fileFormat,
                     std::vector<uint8_t>& out);
