#pragma once
// Texel rules of the textures the renderer computes instead of loading: the
// normalisation cube map, the glass ripple du/dv map, the du/dv maps derived
// from a picture's blue channel, and the combination of a normal map with a
// normal map made from heights. Everything here works on memory; the device
// code creates the textures, locks them and calls these.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Image/ImageCodec.h"

namespace gentex {

// Size of the computed normalisation cube map's faces.
constexpr uint32_t kNormalisationCubeSize = 256;

// Packs a unit vector as colour: red = trunc(127 x + 128), green from y, blue
// from z, alpha = trunc(255 alpha). Returned as 0xAARRGGBB.
uint32_t PackNormalTexel(float x, float y, float z, float alpha = 0.5f);

// The unit direction from the cube's centre through texel (row, column) of a
// face (0..5: +X, -X, +Y, -Y, +Z, -Z) of `size` texels, packed as above.
uint32_t NormalisationCubeTexel(uint32_t face, uint32_t row, uint32_t column, uint32_t size = kNormalisationCubeSize);

// Fills one face of `size` x `size` D3DFMT_X8R8G8B8 (or A8R8G8B8) texels at
// `bits`, rows `pitch` bytes apart (a locked surface).
void FillNormalisationCubeTexels(uint8_t* bits, size_t pitch, uint32_t face, uint32_t size = kNormalisationCubeSize);

// The whole cube map: six faces, one level, D3DFMT_X8R8G8B8, ready to be
// uploaded or saved as DDS.
D3DXImage MakeNormalisationCubeMap(uint32_t size = kNormalisationCubeSize);

// The ripple offsets of texel (row, column) of a width x height map: a damped
// radial ripple around the centre over two straight wave trains. Each value
// is the byte stored (the sum modulo 256, read as signed by the sampler).
struct DuDv {
  uint8_t du, dv;
};
DuDv RippleTexel(uint32_t row, uint32_t column, uint32_t width, uint32_t height);

// Fills the top level of a D3DFMT_V8U8 ripple map (du first, dv second) at
// `bits`, rows `pitch` bytes apart.
void FillRippleTexels(uint8_t* bits, size_t pitch, uint32_t width, uint32_t height);

// The glass distortion map: width x height D3DFMT_V8U8 with `levels` mip
// levels (the lower ones box-filtered).
D3DXImage MakeRippleDuDvMap(uint32_t width, uint32_t height, uint32_t levels = 8);

// A du/dv map from the blue byte c of every texel of an A8R8G8B8 picture:
// du = c - c_right, dv = c - c_below (bytes, modulo 256). The right neighbour
// of a row's last texel is the row's first texel, and the last row uses its
// own texels for c_below (so dv is 0 there); nothing outside the picture is
// read. `format` is D3DFMT_V8U8 (two bytes a texel) or D3DFMT_X8R8G8B8 (du,
// dv, 0, 0). Returns false for another format or an empty picture.
bool MakeDuDvFromBlue(const uint8_t* argb, uint32_t width, uint32_t height, D3DFORMAT format,
                      std::vector<uint8_t>& out);

// The texels of a combined normal map. Both inputs are 32-bit texels of the
// same size; bytes 0, 1, 2 of each texel are read as the x, y, z components
// (b - 128) / 127 of n (normal map) and h (normal map made from heights);
// v = (n.x + h.x / 2 - 1/2, n.y + h.y, n.z + 2 h.z) is normalised (a zero vector
// stays zero) and written as trunc(127 v + 128) per byte; byte 3 = 255 - n's byte 3.
void CombineNormalTexels(const uint8_t* normal, const uint8_t* heightNormal, size_t texels, uint8_t* out);

// The average colour of an A8R8G8B8 level as used for a texture's tint: each
// channel's mean over the texels, doubled, capped at 255 and truncated; alpha
// 255. Returned as 0xAARRGGBB (0xFF000000 for no texels).
uint32_t AverageColorDoubled(const uint8_t* argb, size_t texels);

// Byte 3 of every 32-bit texel inverted (255 - a), or set to 255.
void InvertAlphaBytes(uint8_t* texels, size_t count);
void SetAlphaBytesOpaque(uint8_t* texels, size_t count);

}  // namespace gentex
