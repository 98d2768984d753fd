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

// A DDS file's image as D3DXDecodeImage gives it, but for its surfaces, which
// stay empty: `levels` receives where each face's levels lie in `data`
// (face-major), as they would be copied. False for a damaged DDS file, as
// D3DXDecodeImage, and for any other file format.
bool D3DXDdsLevelsInPlace(const void* data, size_t size, D3DXImage& shape, std::vector<const uint8_t*>& levels);

// Decodes the levels of one face of a file image, as D3DXDecodeImage would
// give them (a DDS cube's face 0 to 5; any other image has face 0 alone):
// `out` is that face as an image of one face; `fileFaces` receives the file's
// count of faces. A cube taken face by face holds one face's texels at a time.
bool D3DXDecodeImageFace(const void* data, size_t size, uint32_t face, D3DXImage& out, uint32_t* fileFaces,
                         std::string* error = nullptr);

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

// The header of a DDS file of the image's shape (format, size, faces and
// levels; its surfaces are not looked at): kD3DXDdsHeaderBytes bytes, which the
// surfaces follow face by face, level by level, as D3DXEncodeImage writes them.
// False for a shape D3DXEncodeImage refuses.
constexpr size_t kD3DXDdsHeaderBytes = 128;
bool D3DXEncodeDdsHeader(const D3DXImage& shape, std::vector<uint8_t>& out);

// ---- Helpers for the texture loaders and the device --------------------------

// Largest width or height a decoded image may have.
constexpr uint32_t kD3DXMaxImageDimension = 16384;

// Bits per texel of a format (4 for DXT1, 8 for DXT2..5); 0 for an unknown format.
uint32_t D3DXFormatBitsPerPixel(D3DFORMAT format);
// True for the DXT1..DXT5 block formats.
bool D3DXFormatIsCompressed(D3DFORMAT format);
// True when the format stores an alpha channel (DXT1 counts: it has 1-bit alpha).
bool D3DXFormatHasAlpha(D3DFORMAT format);
// True when D3DXConvertSurface can read and write the format.
bool D3DXFormatIsConvertible(D3DFORMAT format);
// Number of levels of a full mip chain down to 1x1.
uint32_t D3DXFullMipCount(uint32_t width, uint32_t height);
// Size of one level: max(1, size >> level).
inline uint32_t D3DXMipSize(uint32_t size, uint32_t level) {
  return level >= 32 ? 1u : (size >> level) ? (size >> level) : 1u;
}

// True when the image's surface list matches its format, size, faces and levels.
bool D3DXImageIsConsistent(const D3DXImage& image);

// Converts every surface of an image to another format.
bool D3DXConvertImage(const D3DXImage& src, D3DFORMAT dstFormat, D3DXImage& dst);

// Resamples an A8R8G8B8 surface to another size: point sampling, or (filtered)
// the average of the source texels each destination texel covers when shrinking
// and bilinear interpolation when enlarging.
bool D3DXScaleSurfaceARGB(const uint8_t* src, uint32_t width, uint32_t height, uint32_t dstWidth,
                          uint32_t dstHeight, bool point, std::vector<uint8_t>& dst);

// One 2x2 box-filter step of an A8R8G8B8 surface (the next mip level: each side
// halves, never below 1).
void D3DXBoxFilterARGB(const uint8_t* src, uint32_t width, uint32_t height, std::vector<uint8_t>& dst);

// What a texture load asks for. The special values of the D3DX "Ex" loaders
// are understood by value (the device layer's D3DX_DEFAULT = 0xFFFFFFFF,
// D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFE, D3DX_FROM_FILE = 0xFFFFFFFD,
// D3DFMT_FROM_FILE = 0xFFFFFFFD): size D3DX_DEFAULT is the file's rounded up to
// a power of two; 0, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE the file's;
// levels 0 and D3DX_DEFAULT a full chain, D3DX_FROM_FILE the file's count;
// format D3DFMT_UNKNOWN or D3DFMT_FROM_FILE the file's.
// colorKey (0xAARRGGBB, 0 = none) turns matching texels into transparent black.
struct D3DXLoadRequest {
  uint32_t width = 0xFFFFFFFFu, height = 0xFFFFFFFFu;
  uint32_t mipLevels = 0xFFFFFFFFu;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool pointFilter = false;  // D3DX_FILTER_POINT for resizing; else averaged/bilinear
  uint32_t colorKey = 0;
};

// Shapes a decoded image as a texture load asks: size (resampled when it
// differs), colour key, format and level count. Levels stored in the file are
// kept when the size is unchanged and the file has enough of them; others are
// box-filtered from the level above. Cube images keep their six faces
// (their faces stay square). False when a needed conversion is not supported.
bool D3DXPrepareImage(const D3DXImage& src, const D3DXLoadRequest& request, D3DXImage& out);

// Channel selectors of D3DXComputeNormalMapARGB (the values of D3DX_CHANNEL_*).
enum D3DXNormalMapChannel : uint32_t {
  kNormalMapChannelRed = 1,
  kNormalMapChannelBlue = 2,
  kNormalMapChannelGreen = 4,
  kNormalMapChannelAlpha = 8,
  kNormalMapChannelLuminance = 16,
};

// A normal map from a height map (both A8R8G8B8): the height is the chosen
// channel (0..1); the slopes are central differences with wrap-around scaled by
// `amplitude`; the normal (-dh/dx, -dh/dy, 1), normalised, is packed as
// (n + 1) / 2 into red, green and blue; alpha is 255.
bool D3DXComputeNormalMapARGB(const uint8_t* heightARGB, uint32_t width, uint32_t height,
                              uint32_t channel, float amplitude, std::vector<uint8_t>& dst);
