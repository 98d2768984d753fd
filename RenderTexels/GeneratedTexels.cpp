/*
 * Computes texture contents on the CPU: a normalisation cube map, a ripple offset map, offsets
 * derived from an image's blue channel, combined normal maps, and average colours. The Make
 * functions for the cube and ripple maps size an image and hand its memory to the matching Fill
 * function, which asks a per-texel function for each value. The remaining functions work directly
 * on caller-supplied arrays of four-byte texels in B, G, R, A order with no padding between rows.
 * Nothing is kept between calls.
 */
#include "RenderTexels/GeneratedTexels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/LittleEndian.h"

namespace gentex {
namespace {

// Normalises in single precision, as the device-side vector code does; a zero
// vector stays zero.
void Normalize3(float& x, float& y, float& z) {
  const float len = std::sqrt(x * x + y * y + z * z);
  // Dividing by a zero length would turn the components into NaN, which cannot be converted to a
  // byte.
  if (len == 0.0f) return;
  const float inv = 1.0f / len;
  x *= inv;
  y *= inv;
  z *= inv;
}

// Truncation toward zero of a value that may be negative, as a byte modulo 256.
inline uint8_t TruncByte(float v) { return uint8_t(int32_t(v)); }

}  // namespace

uint32_t PackNormalTexel(float x, float y, float z, float alpha) {
  // Combined by addition of shifted values, so a component out of range
  // carries into its neighbour rather than being clamped.
  const uint32_t a = uint32_t(int32_t(255.0f * alpha));
  // Maps -1..1 to 1..255 with zero at 128, so (0, 0, 1) with alpha 0.5 packs to 0x7F8080FF.
  const uint32_t r = uint32_t(int32_t(127.0f * x + 128.0f));
  const uint32_t g = uint32_t(int32_t(127.0f * y + 128.0f));
  const uint32_t b = uint32_t(int32_t(127.0f * z + 128.0f));
  return (a << 24) + (r << 16) + (g << 8) + b;
}

uint32_t NormalisationCubeTexel(uint32_t face, uint32_t row, uint32_t column, uint32_t size) {
  // Dividing by size - 1 puts the first and last texels exactly at -1 and 1, so neighbouring faces
  // agree along their shared edge. A one-texel face would divide by zero, hence the span of 1.
  const float span = size > 1 ? float(size - 1) : 1.0f;
  const float s = float(row) / span * 2.0f - 1.0f;
  const float t = float(column) / span * 2.0f - 1.0f;
  float x, y, z;
  switch (face) {
    case 0:
      x = 1;
      y = -s;
      z = -t;
      break;
    case 1:
      x = -1;
      y = -s;
      z = t;
      break;
    case 2:
      x = t;
      y = 1;
      z = s;
      break;
    case 3:
      x = t;
      y = -1;
      z = -s;
      break;
    case 4:
      x = t;
      y = -s;
      z = 1;
      break;
    default:
      x = -t;
      y = -s;
      z = -1;
      break;
  }
  Normalize3(x, y, z);
  return PackNormalTexel(x, y, z, 0.5f);
}

// The pitch is in bytes and may exceed size * 4; any padding at the end of a row is left
// untouched.
void FillNormalisationCubeTexels(uint8_t* bits, size_t pitch, uint32_t face, uint32_t size) {
  for (uint32_t r = 0; r < size; ++r) {
    uint8_t* row = bits + r * pitch;
    for (uint32_t c = 0; c < size; ++c) le::store_u32(row + c * 4, NormalisationCubeTexel(face, r, c, size));
  }
}

D3DXImage MakeNormalisationCubeMap(uint32_t size) {
  D3DXImage img;
  img.format = D3DFMT_X8R8G8B8;
  img.width = img.height = size;
  img.faces = 6;
  img.mipLevels = 1;
  img.fileFormat = D3DXIFF_DDS;
  img.surfaces.resize(6);
  for (uint32_t f = 0; f < 6; ++f) {
    img.surfaces[f].resize(size_t(size) * size * 4);
    FillNormalisationCubeTexels(img.surfaces[f].data(), size_t(size) * 4, f, size);
  }
  return img;
}

// One ring wave fading from the centre plus two plane waves. At the centre du is 16 + 8 + 4 = 28
// and dv is 0. The amplitudes add up to at most 28, so the sum fits a signed byte, and negative
// values are stored in two's complement as V8U8 expects.
DuDv RippleTexel(uint32_t row, uint32_t column, uint32_t width, uint32_t height) {
  const float y = float(row) / float(height) - 0.5f;
  const float x = float(column) / float(width) - 0.5f;
  const float r = std::sqrt(x * x + y * y);
  const float a = 200.0f * r;
  const float e = std::exp(-5.0f * r);
  const float w1 = 100.0f * (x + y);
  const float w2 = 90.0f * (0.85f * x - y);
  // Each wave is truncated to an integer before adding; truncating the sum instead would change
  // some texels.
  const int32_t du = int32_t(16.0f * e * std::cos(a)) + int32_t(8.0f * std::cos(w1)) + int32_t(4.0f * std::cos(w2));
  const int32_t dv = int32_t(16.0f * e * std::sin(a)) + int32_t(8.0f * std::sin(w1)) + int32_t(4.0f * std::sin(w2));
  return {uint8_t(du), uint8_t(dv)};
}

void FillRippleTexels(uint8_t* bits, size_t pitch, uint32_t width, uint32_t height) {
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* row = bits + i * pitch;
    for (uint32_t j = 0; j < width; ++j) {
      const DuDv t = RippleTexel(i, j, width, height);
      row[j * 2] = t.du;
      row[j * 2 + 1] = t.dv;
    }
  }
}

D3DXImage MakeRippleDuDvMap(uint32_t width, uint32_t height, uint32_t levels) {
  D3DXImage img;
  img.format = D3DFMT_V8U8;
  img.width = width;
  img.height = height;
  img.faces = 1;
  img.mipLevels = 1;
  img.fileFormat = D3DXIFF_DDS;
  img.surfaces.resize(1);
  img.surfaces[0].resize(size_t(width) * height * 2);
  FillRippleTexels(img.surfaces[0].data(), size_t(width) * 2, width, height);
  // Only the top level is computed from the formula; the lower ones are built from it, so it must
  // be filled first.
  if (levels != 1) D3DXBuildMipChain(img, levels);
  return img;
}

bool MakeDuDvFromBlue(const uint8_t* argb, uint32_t width, uint32_t height, D3DFORMAT format,
                      std::vector<uint8_t>& out) {
  if (!argb || width == 0 || height == 0) return false;
  size_t bpp;
  if (format == D3DFMT_V8U8)
    bpp = 2;
  else if (format == D3DFMT_X8R8G8B8)
    bpp = 4;
  else
    return false;
  out.assign(size_t(width) * height * bpp, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = argb + size_t(y) * width * 4;
    // The last row is compared with itself, giving a zero vertical difference, while the right
    // neighbour below wraps round to column 0.
    const uint8_t* below = argb + size_t(y + 1 < height ? y + 1 : y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t c = row[x * 4];
      const uint8_t right = row[((x + 1) % width) * 4];
      uint8_t* o = &out[(size_t(y) * width + x) * bpp];
      // The difference wraps modulo 256 and reads as signed: 10 - 12 is stored as 254, meaning -2.
      // In the four-byte format the upper two bytes keep the zero from assign.
      o[0] = uint8_t(c - right);
      o[1] = uint8_t(c - below[x * 4]);
    }
  }
  return true;
}

void CombineNormalTexels(const uint8_t* normal, const uint8_t* heightNormal, size_t texels, uint8_t* out) {
  auto comp = [](uint8_t b) { return (float(b) - 128.0f) / 127.0f; };
  for (size_t i = 0; i < texels; ++i) {
    const uint8_t* n = normal + i * 4;
    const uint8_t* h = heightNormal + i * 4;
    // The -0.5 cancels the halved blue of a flat height normal: bytes 255, 128, 128 decode to 1,
    // 0, 0 and leave the other normal's direction unchanged. Green is added at full weight and red
    // at double, so slopes from the height map tilt the result before it is normalised again.
    float x = comp(n[0]) + comp(h[0]) * 0.5f - 0.5f;
    float y = comp(n[1]) + comp(h[1]);
    float z = comp(n[2]) + 2.0f * comp(h[2]);
    Normalize3(x, y, z);
    uint8_t* o = out + i * 4;
    o[0] = TruncByte(x * 127.0f + 128.0f);
    o[1] = TruncByte(y * 127.0f + 128.0f);
    o[2] = TruncByte(z * 127.0f + 128.0f);
    // Alpha comes from the first map alone, inverted; the height normal's alpha is ignored.
    o[3] = uint8_t(255 - n[3]);
  }
}

uint32_t AverageColorDoubled(const uint8_t* argb, size_t texels) {
  if (texels == 0) return 0xFF000000u;
  // Texels read as words (B, G, R, A from the lowest byte up): blue and red
  // summed side by side in one word's two halves over runs of 256 texels (no
  // half overflows), green in another; the loop runs on vectors.
  uint64_t sum[3] = {0, 0, 0};
  // 256 * 255 is 65280, which still fits 16 bits; a longer run could carry blue into red.
  constexpr size_t kRun = 256;
  for (size_t first = 0; first < texels; first += kRun) {
    const size_t end = std::min(texels, first + kRun);
    uint32_t blueRed = 0, green = 0;
    for (size_t i = first; i < end; ++i) {
      const uint32_t t = uint32_t(argb[i * 4]) | (uint32_t(argb[i * 4 + 1]) << 8) |
                         (uint32_t(argb[i * 4 + 2]) << 16) | (uint32_t(argb[i * 4 + 3]) << 24);
      blueRed += t & 0x00FF00FFu;
      green += (t >> 8) & 0xFFu;
    }
    sum[0] += blueRed & 0xFFFFu;
    sum[1] += green;
    sum[2] += blueRed >> 16;
  }
  uint32_t c[3];
  for (int k = 0; k < 3; ++k) {
    // The mean is doubled and capped, so a mean of 100 gives 200 and one of 128 or more gives 255.
    // The alpha of the texels plays no part.
    const double v = double(sum[k]) / double(texels) * 2.0;
    c[k] = v >= 255.0 ? 255u : uint32_t(v);
  }
  return 0xFF000000u | (c[2] << 16) | (c[1] << 8) | c[0];
}

// Works in place, and a second call restores the original values. The count must cover contiguous
// texels, so rows with padding need one call each.
void InvertAlphaBytes(uint8_t* texels, size_t count) {
  for (size_t i = 0; i < count; ++i) texels[i * 4 + 3] = uint8_t(255 - texels[i * 4 + 3]);
}

void SetAlphaBytesOpaque(uint8_t* texels, size_t count) {
  for (size_t i = 0; i < count; ++i) texels[i * 4 + 3] = 255;
}

}  // namespace gentex
