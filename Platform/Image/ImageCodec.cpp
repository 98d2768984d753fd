// Image files in memory: DDS, TGA and BMP are read and written here field by
// field; PNG goes through libpng and JPEG through libjpeg.
#include "Platform/Image/ImageCodec.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "Platform/LittleEndian.h"
#include "Platform/ProcessorCount.h"

namespace {

// ---------------------------------------------------------------------------
// Format tables

constexpr uint32_t kFourCC_DX10 = MakeFourCC('D', 'X', '1', '0');

// Returns false in every case, so a decoder can report a cause and leave in one statement. A null
// `error` means the caller does not want the text.
bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Bytes of one 4x4 block. Every format other than DXT1 gets 16, uncompressed ones too, so the
// callers make sure the format is compressed before they ask.
uint32_t BlockBytes(D3DFORMAT f) { return f == D3DFMT_DXT1 ? 8 : 16; }

// ---------------------------------------------------------------------------
// Texel conversion through A8R8G8B8 (bytes B, G, R, A)

inline uint8_t Expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
// The top bits are repeated in the low ones so that both ends of the range are reached: 63 gives
// 252 | 3 = 255, 0 stays 0 and 32 gives 130. A plain shift would leave white at 252.
inline uint8_t Expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
// Scales 0..255 to 0..max, rounding to the nearest step: with max 31, 128 gives 4095 / 255 = 16.
// It undoes Expand5 and Expand6, so a texel that is read and written back in its own format keeps
// its bits: 16 expands to 132, and 132 quantises to 16 again.
inline uint32_t Quant(uint32_t v, uint32_t max) { return (v * max + 127) / 255; }
// The weights add up to 10000 and the 5000 rounds to nearest, so a grey texel (r = g = b) keeps
// its exact value and L8 data survives a trip through A8R8G8B8.
inline uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t((r * 2125u + g * 7154u + b * 721u + 5000u) / 10000u);
}

// Reads one texel of an uncompressed format into B, G, R, A.
void TexelToARGB(D3DFORMAT f, const uint8_t* p, uint8_t* o) {
  // Packed formats are little-endian, so A8R8G8B8 already lies in memory as B, G, R, A, while the
  // A8B8G8R8 pair needs red and blue swapped. Formats without alpha read as opaque. A format with
  // no case here gives transparent black.
  switch (f) {
    case D3DFMT_A8R8G8B8: o[0] = p[0]; o[1] = p[1]; o[2] = p[2]; o[3] = p[3]; break;
    case D3DFMT_X8R8G8B8: o[0] = p[0]; o[1] = p[1]; o[2] = p[2]; o[3] = 255; break;
    case D3DFMT_A8B8G8R8: o[0] = p[2]; o[1] = p[1]; o[2] = p[0]; o[3] = p[3]; break;
    case D3DFMT_X8B8G8R8: o[0] = p[2]; o[1] = p[1]; o[2] = p[0]; o[3] = 255; break;
    case D3DFMT_R8G8B8: o[0] = p[0]; o[1] = p[1]; o[2] = p[2]; o[3] = 255; break;
    case D3DFMT_R5G6B5: {
      uint32_t v = le::load_u16(p);
      // Red needs no mask: the value was loaded as 16 bits, so the shift by 11 leaves just its
      // five bits.
      o[0] = Expand5(v & 31); o[1] = Expand6((v >> 5) & 63); o[2] = Expand5(v >> 11); o[3] = 255;
      break;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      uint32_t v = le::load_u16(p);
      o[0] = Expand5(v & 31); o[1] = Expand5((v >> 5) & 31); o[2] = Expand5((v >> 10) & 31);
      // One bit of alpha means either 0 or 255. In the X format that bit carries nothing and is
      // ignored.
      o[3] = (f == D3DFMT_X1R5G5B5 || (v & 0x8000)) ? 255 : 0;
      break;
    }
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A4R4G4B4: {
      uint32_t v = le::load_u16(p);
      // Multiplying by 17 repeats the four bits in both halves of the byte: 8 becomes 0x88 = 136
      // and 15 becomes 255.
      o[0] = uint8_t((v & 15) * 17); o[1] = uint8_t(((v >> 4) & 15) * 17);
      o[2] = uint8_t(((v >> 8) & 15) * 17);
      o[3] = f == D3DFMT_X4R4G4B4 ? 255 : uint8_t((v >> 12) * 17);
      break;
    }
    case D3DFMT_L8: o[0] = o[1] = o[2] = p[0]; o[3] = 255; break;
    case D3DFMT_A8: o[0] = o[1] = o[2] = 0; o[3] = p[0]; break;
    case D3DFMT_A8L8: o[0] = o[1] = o[2] = p[0]; o[3] = p[1]; break;
    // Signed components are stored biased by 128, so that filtering the
    // unsigned bytes averages the signed values exactly.
    case D3DFMT_V8U8: o[2] = uint8_t(p[0] ^ 0x80); o[1] = uint8_t(p[1] ^ 0x80); o[0] = 255; o[3] = 255; break;
    default: o[0] = o[1] = o[2] = o[3] = 0; break;
  }
}

// Writes one B, G, R, A texel in an uncompressed format.
void ARGBToTexel(D3DFORMAT f, const uint8_t* i, uint8_t* p) {
  // The input order is B, G, R, A, as TexelToARGB leaves it. Each case writes exactly the bytes of
  // its format, R8G8B8 three of them, because the next texel starts right behind.
  const uint32_t b = i[0], g = i[1], r = i[2], a = i[3];
  switch (f) {
    case D3DFMT_A8R8G8B8: p[0] = uint8_t(b); p[1] = uint8_t(g); p[2] = uint8_t(r); p[3] = uint8_t(a); break;
    case D3DFMT_X8R8G8B8: p[0] = uint8_t(b); p[1] = uint8_t(g); p[2] = uint8_t(r); p[3] = 255; break;
    case D3DFMT_A8B8G8R8: p[0] = uint8_t(r); p[1] = uint8_t(g); p[2] = uint8_t(b); p[3] = uint8_t(a); break;
    case D3DFMT_X8B8G8R8: p[0] = uint8_t(r); p[1] = uint8_t(g); p[2] = uint8_t(b); p[3] = 255; break;
    case D3DFMT_R8G8B8: p[0] = uint8_t(b); p[1] = uint8_t(g); p[2] = uint8_t(r); break;
    case D3DFMT_R5G6B5:
      le::store_u16(p, uint16_t((Quant(r, 31) << 11) | (Quant(g, 63) << 5) | Quant(b, 31)));
      break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      // Alpha is cut at 128 to one bit: 127 is stored as transparent, 128 as opaque. The X format
      // has its unused bit set, as if opaque.
      uint32_t top = (f == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000u : 0u;
      le::store_u16(p, uint16_t(top | (Quant(r, 31) << 10) | (Quant(g, 31) << 5) | Quant(b, 31)));
      break;
    }
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A4R4G4B4: {
      uint32_t top = f == D3DFMT_X4R4G4B4 ? 15u : Quant(a, 15);
      le::store_u16(p, uint16_t((top << 12) | (Quant(r, 15) << 8) | (Quant(g, 15) << 4) | Quant(b, 15)));
      break;
    }
    case D3DFMT_L8: p[0] = Luminance(uint8_t(r), uint8_t(g), uint8_t(b)); break;
    case D3DFMT_A8: p[0] = uint8_t(a); break;
    case D3DFMT_A8L8: p[0] = Luminance(uint8_t(r), uint8_t(g), uint8_t(b)); p[1] = uint8_t(a); break;
    // Flipping the top bit takes the bias of 128 off again, giving back the signed bytes. Blue and
    // alpha have no place in this format and are dropped.
    case D3DFMT_V8U8: p[0] = uint8_t(r ^ 0x80); p[1] = uint8_t(g ^ 0x80); break;
    default: break;
  }
}

// This list has to agree with the cases of TexelToARGB and ARGBToTexel. A format added here
// without a case there would be read as transparent black and written as nothing, with no error
// reported.
bool IsUncompressedConvertible(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: case D3DFMT_L8: case D3DFMT_A8:
    case D3DFMT_A8L8: case D3DFMT_V8U8:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// DXT blocks

// The four colours of a colour block (B, G, R, A each); `fourColour` forces
// the four-colour mode (DXT2..5 always use it).
void ColourPalette(const uint8_t* block, bool fourColour, uint8_t pal[4][4]) {
  // The two end colours are stored as 16-bit 5-6-5 values. They are kept packed as well as
  // unpacked because the comparison of the packed numbers, not of the colours, selects the block's
  // mode below.
  uint32_t c0 = le::load_u16(block), c1 = le::load_u16(block + 2);
  auto unpack = [](uint32_t c, uint8_t* o) {
    o[0] = Expand5(c & 31); o[1] = Expand6((c >> 5) & 63); o[2] = Expand5(c >> 11); o[3] = 255;
  };
  unpack(c0, pal[0]);
  unpack(c1, pal[1]);
  // With the first end greater, the palette has two blends at one and two thirds: white and black
  // ends give greys of 170 and 85. Otherwise it has one halfway blend, and entry 3 is transparent
  // black, which is how DXT1 stores holes.
  if (fourColour || c0 > c1) {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = uint8_t((2 * pal[0][k] + pal[1][k]) / 3);
      pal[3][k] = uint8_t((pal[0][k] + 2 * pal[1][k]) / 3);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    for (int k = 0; k < 3; ++k) {
      pal[2][k] = uint8_t((pal[0][k] + pal[1][k]) / 2);
      pal[3][k] = 0;
    }
    pal[2][3] = 255;
    pal[3][3] = 0;
  }
}

// Decodes one block into 16 B, G, R, A texels (row-major).
void DecodeBlock(D3DFORMAT f, const uint8_t* block, uint8_t out[16][4]) {
  // A DXT1 block is colour alone. The other formats put eight bytes of alpha in front of the same
  // kind of colour block.
  const uint8_t* colour = f == D3DFMT_DXT1 ? block : block + 8;
  uint8_t pal[4][4];
  ColourPalette(colour, f != D3DFMT_DXT1, pal);
  uint32_t idx = le::load_u32(colour + 4);
  // Each texel has a two-bit palette index, the first texel in the lowest bits: texel 5 uses bits
  // 10 and 11.
  for (int t = 0; t < 16; ++t) std::memcpy(out[t], pal[(idx >> (2 * t)) & 3], 4);
  if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
    // Explicit alpha has four bits a texel, two texels a byte with the even one in the low half:
    // texel 5 is the high half of byte 2. It replaces the opaque alpha from the palette. Colours
    // are passed on as stored, so nothing is done about DXT2 colours being premultiplied.
    for (int t = 0; t < 16; ++t) out[t][3] = uint8_t(((block[t / 2] >> ((t & 1) * 4)) & 15) * 17);
  } else if (f == D3DFMT_DXT4 || f == D3DFMT_DXT5) {
    // The order of the two alpha ends selects the mode, much as with the colours. A greater first
    // end gives six blends between them: 255 and 0 give 218, 182, 145, 109, 72 and 36. Otherwise
    // there are four blends, and the last two entries are exactly 0 and 255.
    uint32_t a0 = block[0], a1 = block[1];
    uint8_t ap[8];
    ap[0] = uint8_t(a0);
    ap[1] = uint8_t(a1);
    if (a0 > a1) {
      for (int k = 1; k < 7; ++k) ap[k + 1] = uint8_t(((7 - k) * a0 + k * a1) / 7);
    } else {
      for (int k = 1; k < 5; ++k) ap[k + 1] = uint8_t(((5 - k) * a0 + k * a1) / 5);
      ap[6] = 0;
      ap[7] = 255;
    }
    // The sixteen three-bit indices fill bytes 2 to 7 and some of them straddle two bytes, so the
    // 48 bits are gathered into one number first, lowest byte first.
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) bits |= uint64_t(block[2 + k]) << (8 * k);
    for (int t = 0; t < 16; ++t) out[t][3] = ap[(bits >> (3 * t)) & 7];
  }
}

// Takes a colour as B, G, R floats, clamps each to 0..255 and rounds it to its field. Blue ends up
// in the low five bits, where ColourPalette looks for it.
inline uint32_t Pack565(const float* c) {
  auto q = [](float v, uint32_t max) {
    v = std::min(255.0f, std::max(0.0f, v));
    return uint32_t(v * max / 255.0f + 0.5f);
  };
  return (q(c[2], 31) << 11) | (q(c[1], 63) << 5) | q(c[0], 31);
}

// Squared distance of the three colour bytes; alpha takes no part. The largest value is 3 * 255 *
// 255 = 195075, far below the UINT32_MAX that the search starts from.
inline uint32_t Dist2(const uint8_t* a, const uint8_t* b) {
  int d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
}

// Range fit: the endpoints are the extreme texels along the principal axis of
// the block's colours; every texel then takes the nearest palette entry.
// With `allowPunchThrough` (DXT1) texels with alpha below 128 become transparent.
void EncodeColourBlock(const uint8_t in[16][4], bool allowPunchThrough, uint8_t* out) {
  // Transparent texels are left out of the whole fit, so their hidden colour does not pull the end
  // colours away from what is visible.
  bool use[16];
  int count = 0;
  bool anyTransparent = false;
  for (int t = 0; t < 16; ++t) {
    use[t] = !(allowPunchThrough && in[t][3] < 128);
    anyTransparent |= !use[t];
    count += use[t];
  }
  // When every texel is transparent both ends stay 0. Equal ends mean the three-colour mode, and
  // every index becomes 3, so the block decodes as fully transparent.
  uint32_t c0 = 0, c1 = 0;
  if (count > 0) {
    float mean[3] = {0, 0, 0};
    for (int t = 0; t < 16; ++t)
      if (use[t]) for (int k = 0; k < 3; ++k) mean[k] += in[t][k];
    for (float& m : mean) m /= float(count);
    // The upper triangle of the symmetric covariance matrix, in the order BB, BG, BR, GG, GR, RR.
    // The multiplication below takes the other half from the same six numbers.
    float cov[6] = {0, 0, 0, 0, 0, 0};
    for (int t = 0; t < 16; ++t) {
      if (!use[t]) continue;
      float d[3] = {in[t][0] - mean[0], in[t][1] - mean[1], in[t][2] - mean[2]};
      cov[0] += d[0] * d[0]; cov[1] += d[0] * d[1]; cov[2] += d[0] * d[2];
      cov[3] += d[1] * d[1]; cov[4] += d[1] * d[2]; cov[5] += d[2] * d[2];
    }
    // Power iteration: multiplying a vector by the matrix again and again turns it towards the
    // direction in which the colours spread most. Dividing by the largest component each time
    // keeps the numbers from growing out of range.
    float axis[3] = {1, 1, 1};
    for (int it = 0; it < 8; ++it) {
      float n[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                    cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                    cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
      float len = std::max(std::fabs(n[0]), std::max(std::fabs(n[1]), std::fabs(n[2])));
      // A block of a single colour has a zero matrix, and dividing by that length would give no
      // usable axis. The axis is left as it is; every texel then projects to 0 and both ends
      // become the same texel.
      if (len < 1e-6f) break;
      for (int k = 0; k < 3; ++k) axis[k] = n[k] / len;
    }
    float lo = 1e30f, hi = -1e30f;
    int tlo = 0, thi = 0;
    for (int t = 0; t < 16; ++t) {
      if (!use[t]) continue;
      float d = (in[t][0] - mean[0]) * axis[0] + (in[t][1] - mean[1]) * axis[1] + (in[t][2] - mean[2]) * axis[2];
      if (d < lo) { lo = d; tlo = t; }
      if (d > hi) { hi = d; thi = t; }
    }
    // The ends are the colours of actual texels, not points on the axis, so a block of two colours
    // gets both of them back to within the 5-6-5 rounding.
    float a[3] = {float(in[thi][0]), float(in[thi][1]), float(in[thi][2])};
    float b[3] = {float(in[tlo][0]), float(in[tlo][1]), float(in[tlo][2])};
    c0 = Pack565(a);
    c1 = Pack565(b);
  }
  bool threeColour = anyTransparent;
  // The decoder reads the mode from the order of the ends, so a block with holes needs c0 <= c1
  // and an opaque one c0 > c1. Swapping comes before the indices are chosen, so none of them has
  // to be renumbered.
  if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
  le::store_u16(out, uint16_t(c0));
  le::store_u16(out + 2, uint16_t(c1));
  uint8_t pal[4][4];
  // The palette is rebuilt from the packed bytes with the decoder's own function, so distances are
  // measured to the colours that will really be shown. For DXT2 to DXT5 the decoder forces four
  // colours; that changes nothing here, since entries 0 to 2 are the same in both modes when the
  // ends are equal.
  ColourPalette(out, false, pal);
  // With c0 == c1 the decoder picks the three-colour mode; entry 3 is then
  // transparent black, so it is never chosen for an opaque texel.
  int entries = (threeColour || c0 == c1) ? 3 : 4;
  uint32_t idx = 0;
  for (int t = 0; t < 16; ++t) {
    uint32_t best = 0;
    if (!use[t]) {
      best = 3;
    } else {
      uint32_t bestD = UINT32_MAX;
      for (int e = 0; e < entries; ++e) {
        uint32_t d = Dist2(in[t], pal[e]);
        // The strict comparison keeps the lowest index on a tie, so the same texels give the same
        // bytes each time.
        if (d < bestD) { bestD = d; best = uint32_t(e); }
      }
    }
    idx |= best << (2 * t);
  }
  le::store_u32(out + 4, idx);
}

// The ends are the largest and smallest alpha of the block, the larger one first, which selects
// the mode with six blends in the decoder. The extreme values are therefore stored exactly, and
// the ones between go to the nearest of eight levels.
void EncodeAlphaBlockDXT5(const uint8_t in[16][4], uint8_t* out) {
  uint32_t lo = 255, hi = 0;
  for (int t = 0; t < 16; ++t) { lo = std::min<uint32_t>(lo, in[t][3]); hi = std::max<uint32_t>(hi, in[t][3]); }
  out[0] = uint8_t(hi);
  out[1] = uint8_t(lo);
  uint8_t ap[8];
  ap[0] = uint8_t(hi);
  ap[1] = uint8_t(lo);
  for (int k = 1; k < 7; ++k) ap[k + 1] = uint8_t(((7 - k) * hi + k * lo) / 7);
  uint64_t bits = 0;
  // With one alpha value for the whole block the indices stay 0, and entry 0 is that value in
  // either mode of the decoder.
  if (hi > lo) {
    for (int t = 0; t < 16; ++t) {
      int best = 0, bestD = INT_MAX;
      for (int e = 0; e < 8; ++e) {
        int d = std::abs(int(in[t][3]) - int(ap[e]));
        // For alpha 200 between ends 255 and 0, the entries 218 (index 2) and 182 (index 3) are
        // both 18 away; the strict comparison below keeps index 2.
        if (d < bestD) { bestD = d; best = e; }
      }
      bits |= uint64_t(best) << (3 * t);
    }
  }
  for (int k = 0; k < 6; ++k) out[2 + k] = uint8_t(bits >> (8 * k));
}

// Writes 8 bytes for DXT1 and 16 for the others, alpha half first, in the layout DecodeBlock
// reads. DXT1 alone may use transparent texels in its colour block; elsewhere alpha has its own
// half, so every texel takes part in the colour fit.
void EncodeBlock(D3DFORMAT f, const uint8_t in[16][4], uint8_t* out) {
  if (f == D3DFMT_DXT1) {
    EncodeColourBlock(in, true, out);
    return;
  }
  if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3) {
    for (int k = 0; k < 8; ++k)
      out[k] = uint8_t(Quant(in[2 * k][3], 15) | (Quant(in[2 * k + 1][3], 15) << 4));
  } else {
    EncodeAlphaBlockDXT5(in, out);
  }
  EncodeColourBlock(in, false, out + 8);
}

// `src` has to hold all the blocks, the partly used ones at the edges included, and `argb` w * h
// texels. Sizes are rounded up to whole blocks: a 5 x 5 picture has 2 x 2 of them.
void DecodeDxt(D3DFORMAT f, const uint8_t* src, uint32_t w, uint32_t h, uint8_t* argb) {
  const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4, bb = BlockBytes(f);
  uint8_t texels[16][4];
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      DecodeBlock(f, src + (size_t(by) * bw + bx) * bb, texels);
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          uint32_t px = bx * 4 + x, py = by * 4 + y;
          // Texels of an edge block that lie outside the picture are dropped. Without the test the
          // right edge would spill into the next row and the bottom one past the end of the
          // buffer.
          if (px < w && py < h) std::memcpy(argb + (size_t(py) * w + px) * 4, texels[y * 4 + x], 4);
        }
    }
}

// Block rows [firstRow, endRow) of a surface.
void EncodeDxtRows(D3DFORMAT f, const uint8_t* argb, uint32_t w, uint32_t h, uint32_t firstRow, uint32_t endRow,
                   uint8_t* dst) {
  // `dst` is the start of the whole surface, not of the band, and offsets are counted from block
  // row 0. Calls for different row ranges therefore write separate bytes and can run at the same
  // time.
  const uint32_t bw = (w + 3) / 4, bb = BlockBytes(f);
  uint8_t texels[16][4];
  for (uint32_t by = firstRow; by < endRow; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx) {
      // Texels past the edge of a small surface repeat the last row or column.
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          uint32_t px = std::min(bx * 4 + x, w - 1), py = std::min(by * 4 + y, h - 1);
          std::memcpy(texels[y * 4 + x], argb + (size_t(py) * w + px) * 4, 4);
        }
      EncodeBlock(f, texels, dst + (size_t(by) * bw + bx) * bb);
    }
}

// Blocks are encoded each on its own, so a large surface is split into bands
// of block rows encoded side by side (the same bytes as one pass).
void EncodeDxt(D3DFORMAT f, const uint8_t* argb, uint32_t w, uint32_t h, uint8_t* dst) {
  const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  constexpr uint32_t kBlocksPerBand = 2048;
  const uint32_t cores = std::max(1u, std::min(4u, ProcessorCount()));
  // At most four bands, no more than there are block rows, and about 2048 blocks for each so that
  // a thread is worth starting. 256 x 256 texels are 4096 blocks, hence two bands; 512 x 512 would
  // allow eight and is held at four, or at the number of processors.
  const uint32_t bands = std::min({cores, bh, std::max(1u, bw * bh / kBlocksPerBand)});
  if (bands <= 1) {
    EncodeDxtRows(f, argb, w, h, 0, bh, dst);
    return;
  }
  std::vector<std::thread> helpers;
  // Rounded up so that the bands cover every row. The last ones can then be empty: 5 rows in 4
  // bands make 2 rows a band, starting at 0, 2 and 4, and the loop's second condition stops before
  // a band starting at 6.
  const uint32_t rowsPerBand = (bh + bands - 1) / bands;
  uint32_t inlineFrom = bh;  // bands no thread could be started for are encoded here
  for (uint32_t b = 1; b < bands && b * rowsPerBand < bh; ++b) {
    try {
      helpers.emplace_back(EncodeDxtRows, f, argb, w, h, b * rowsPerBand, std::min(bh, (b + 1) * rowsPerBand), dst);
    } catch (const std::system_error&) {
      // When a thread cannot be started, this band and all after it are left to the calling
      // thread; the bands before it are already running and are not repeated.
      inlineFrom = b * rowsPerBand;
      break;
    }
  }
  // The calling thread encodes the first band itself, so one helper fewer than there are bands is
  // needed.
  EncodeDxtRows(f, argb, w, h, 0, std::min(bh, rowsPerBand), dst);
  if (inlineFrom < bh) EncodeDxtRows(f, argb, w, h, inlineFrom, bh, dst);
  // The helpers read `argb` and write `dst`, which belong to the caller, so they must have ended
  // before this returns.
  for (std::thread& t : helpers) t.join();
}

// Common first step of every conversion: one level of any convertible format becomes tightly
// packed B, G, R, A rows. `src` must hold D3DXSurfaceBytes of that size, as nothing here can check
// it. `argb` is untouched when the format or size is refused and is replaced otherwise.
bool ToARGB(const uint8_t* src, D3DFORMAT f, uint32_t w, uint32_t h, std::vector<uint8_t>& argb) {
  if (!D3DXFormatIsConvertible(f) || w == 0 || h == 0) return false;
  argb.assign(size_t(w) * h * 4, 0);
  if (D3DXFormatIsCompressed(f)) {
    DecodeDxt(f, src, w, h, argb.data());
    return true;
  }
  const size_t n = size_t(w) * h;
  if (f == D3DFMT_A8R8G8B8) {
    std::memcpy(argb.data(), src, n * 4);
    return true;
  }
  if (f == D3DFMT_X8R8G8B8) {
    // The same bytes with the fourth of each texel made opaque.
    std::memcpy(argb.data(), src, n * 4);
    uint8_t* o = argb.data();
    for (size_t i = 0; i < n; ++i) o[i * 4 + 3] = 255;
    return true;
  }
  // Whole bytes: every uncompressed format that gets this far has 8, 16, 24 or 32 bits a texel.
  const size_t bpp = D3DXFormatBitsPerPixel(f) / 8;
  for (size_t i = 0; i < n; ++i) TexelToARGB(f, src + i * bpp, &argb[i * 4]);
  return true;
}

// The way back from ToARGB. `dst` is resized before `argb` is read, so `argb` must not point into
// `dst`.
bool FromARGB(const uint8_t* argb, uint32_t w, uint32_t h, D3DFORMAT f, std::vector<uint8_t>& dst) {
  if (!D3DXFormatIsConvertible(f) || w == 0 || h == 0) return false;
  dst.assign(D3DXSurfaceBytes(f, w, h), 0);
  if (D3DXFormatIsCompressed(f)) {
    EncodeDxt(f, argb, w, h, dst.data());
    return true;
  }
  const size_t bpp = D3DXFormatBitsPerPixel(f) / 8;
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) ARGBToTexel(f, &argb[i * 4], &dst[i * bpp]);
  return true;
}

// Fills in a picture of one face and one level, which is what every reader except the DDS one
// produces. The pixels are moved in, not copied, and whatever `out` held before is dropped.
void MakeSingle(D3DXImage& out, D3DFORMAT f, uint32_t w, uint32_t h, D3DXIMAGE_FILEFORMAT ff,
                std::vector<uint8_t>&& pixels) {
  out = D3DXImage();
  out.format = f;
  out.width = w;
  out.height = h;
  out.faces = 1;
  out.mipLevels = 1;
  out.fileFormat = ff;
  out.surfaces.clear();
  out.surfaces.push_back(std::move(pixels));
}

// ---------------------------------------------------------------------------
// DDS

constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
// The RGB, luminance, alpha and bump bits say what kind of data the masks describe.
// DDPF_ALPHAPIXELS comes on top of a kind and says that the alpha mask counts too.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
// DDSCAPS2_ALLFACES is six bits, one for each face from 0x400 to 0x8000; DecodeDds wants all of
// them set in a cube map.
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t kDdsMagic = MakeFourCC('D', 'D', 'S', ' ');

// The fields stand in the order the DDS header stores them. The brace lists in MasksOf rely on
// that order, so a field moved here would silently change every one of them.
struct PixelMasks {
  uint32_t flags, fourCC, bits, r, g, b, a;
};

// Pixel-format fields of each format we write (and read back by masks).
bool MasksOf(D3DFORMAT f, PixelMasks& m) {
  // For luminance formats the red mask holds the luminance, and for V8U8 the red and green masks
  // hold the two signed components.
  switch (f) {
    case D3DFMT_A8R8G8B8: m = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000u}; return true;
    case D3DFMT_X8R8G8B8: m = {DDPF_RGB, 0, 32, 0xff0000, 0xff00, 0xff, 0}; return true;
    case D3DFMT_A8B8G8R8: m = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000u}; return true;
    case D3DFMT_X8B8G8R8: m = {DDPF_RGB, 0, 32, 0xff, 0xff00, 0xff0000, 0}; return true;
    case D3DFMT_R8G8B8: m = {DDPF_RGB, 0, 24, 0xff0000, 0xff00, 0xff, 0}; return true;
    case D3DFMT_R5G6B5: m = {DDPF_RGB, 0, 16, 0xf800, 0x7e0, 0x1f, 0}; return true;
    case D3DFMT_X1R5G5B5: m = {DDPF_RGB, 0, 16, 0x7c00, 0x3e0, 0x1f, 0}; return true;
    case D3DFMT_A1R5G5B5: m = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x7c00, 0x3e0, 0x1f, 0x8000}; return true;
    case D3DFMT_A4R4G4B4: m = {DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0xf00, 0xf0, 0xf, 0xf000}; return true;
    case D3DFMT_X4R4G4B4: m = {DDPF_RGB, 0, 16, 0xf00, 0xf0, 0xf, 0}; return true;
    case D3DFMT_L8: m = {DDPF_LUMINANCE, 0, 8, 0xff, 0, 0, 0}; return true;
    case D3DFMT_A8: m = {DDPF_ALPHA, 0, 8, 0, 0, 0, 0xff}; return true;
    case D3DFMT_A8L8: m = {DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 0, 16, 0xff, 0, 0, 0xff00}; return true;
    case D3DFMT_V8U8: m = {DDPF_BUMPDUDV, 0, 16, 0xff, 0xff00, 0, 0}; return true;
    default: break;
  }
  // Formats of known size without masks of their own are written with their number in the
  // four-character field, which for DXT1 to DXT5 is the code itself. Formats of unknown size fail.
  if (D3DXFormatBitsPerPixel(f) == 0) return false;
  m = {DDPF_FOURCC, uint32_t(f), 0, 0, 0, 0, 0};  // DXTn by code, others by their number
  return true;
}

// Finds the format whose bit count, kind and masks all equal those of the file; a near match gives
// D3DFMT_UNKNOWN, which the caller refuses.
D3DFORMAT FormatFromMasks(const PixelMasks& pf) {
  static const D3DFORMAT kMasked[] = {
      D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_R8G8B8,
      D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4,
      D3DFMT_L8, D3DFMT_A8, D3DFMT_A8L8, D3DFMT_V8U8};
  const uint32_t kind = pf.flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA | DDPF_BUMPDUDV);
  // An alpha mask without a flag that declares alpha counts as none, so a 32-bit file with such a
  // stray mask is read as X8R8G8B8.
  const uint32_t a = (pf.flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? pf.a : 0;
  for (D3DFORMAT f : kMasked) {
    PixelMasks m;
    MasksOf(f, m);
    // The DDPF_ALPHAPIXELS bit itself is not compared; its effect is already in `a`. A file that
    // sets the flag but gives a zero alpha mask therefore still matches the X format.
    if ((m.flags & ~DDPF_ALPHAPIXELS) != kind || m.bits != pf.bits) continue;
    if (m.r == pf.r && m.g == pf.g && m.b == pf.b && m.a == a) return f;
  }
  return D3DFMT_UNKNOWN;
}

// `onlyFace` >= 0 keeps that face's levels alone (out.faces 1; `fileFaces`
// receives the file's count).
// `inPlace`, when given, receives where each level lies in `data` instead of
// a copy of it (the image's surfaces stay empty).
bool DecodeDds(const uint8_t* data, size_t size, D3DXImage& out, std::string* error, int onlyFace = -1,
               uint32_t* fileFaces = nullptr, std::vector<const uint8_t*>* inPlace = nullptr) {
  // The order of reads is the header's layout, so none may be moved or dropped. `out` and
  // `fileFaces` are written at the very end and keep their values on failure. Pointers put in
  // `inPlace` lead into `data`, which must outlive them.
  le::Reader r(data, size);
  if (r.u32() != kDdsMagic) return Fail(error, "DDS: bad magic");
  const uint32_t headerSize = r.u32();
  const uint32_t flags = r.u32();
  const uint32_t height = r.u32();
  const uint32_t width = r.u32();
  r.u32();  // pitch or linear size: rows are always tightly packed
  const uint32_t depth = r.u32();
  const uint32_t mipCount = r.u32();
  r.skip(11 * 4);
  PixelMasks pf;
  const uint32_t pfSize = r.u32();
  pf.flags = r.u32();
  pf.fourCC = r.u32();
  pf.bits = r.u32();
  pf.r = r.u32();
  pf.g = r.u32();
  pf.b = r.u32();
  pf.a = r.u32();
  r.u32();  // caps
  const uint32_t caps2 = r.u32();
  r.skip(3 * 4);  // caps3, caps4, reserved
  // One check covers all the reads above; the sizes, flags and masks are used only after it.
  if (!r.ok()) return Fail(error, "DDS: truncated header");
  if (headerSize != 124) return Fail(error, "DDS: bad header size");
  if (pfSize != 32) return Fail(error, "DDS: bad pixel-format size");
  if (width == 0 || height == 0 || width > kD3DXMaxImageDimension || height > kD3DXMaxImageDimension)
    return Fail(error, "DDS: bad dimensions");
  // The depth field counts only when its flag is set, and a depth of 1 is accepted as an ordinary
  // picture.
  if ((caps2 & DDSCAPS2_VOLUME) || ((flags & DDSD_DEPTH) && depth > 1))
    return Fail(error, "DDS: volume textures are not supported");

  D3DFORMAT format = D3DFMT_UNKNOWN;
  if (pf.flags & DDPF_FOURCC) {
    if (pf.fourCC == kFourCC_DX10) return Fail(error, "DDS: extended header not supported");
    // Besides the DXT codes, the field may hold the plain number of a format, as MasksOf writes
    // it. A number whose texel size is not known leaves the format unknown and is refused below.
    if (D3DXFormatBitsPerPixel(D3DFORMAT(pf.fourCC)) != 0) format = D3DFORMAT(pf.fourCC);
  } else {
    format = FormatFromMasks(pf);
  }
  if (format == D3DFMT_UNKNOWN) return Fail(error, "DDS: unsupported pixel format");

  uint32_t faces = 1;
  if (caps2 & DDSCAPS2_CUBEMAP) {
    // The loop further down takes six faces to be present, one after another; a file lacking some
    // would have later faces read under the wrong number.
    if ((caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES) return Fail(error, "DDS: partial cube map");
    if (width != height) return Fail(error, "DDS: cube faces are not square");
    faces = 6;
  }
  // A count of 0 means just the picture itself; EncodeDdsHeader writes 0 for a single level too.
  const uint32_t levels = mipCount ? mipCount : 1;
  if (levels > D3DXFullMipCount(width, height)) return Fail(error, "DDS: too many mip levels");

  // The bytes of one face with all its levels, summed in 64 bits. They are compared with what the
  // file really has left before anything is allocated, so a small file that claims a huge picture
  // is refused cheaply.
  uint64_t total = 0;
  for (uint32_t l = 0; l < levels; ++l)
    total += D3DXSurfaceBytes(format, D3DXMipSize(width, l), D3DXMipSize(height, l));
  if (total * faces > r.remaining()) return Fail(error, "DDS: truncated surface data");

  if (onlyFace >= int(faces)) return Fail(error, "DDS: no such face");
  D3DXImage img;
  img.format = format;
  img.width = width;
  img.height = height;
  // The shape describes what is returned, so a single chosen face makes a picture of one face even
  // when the file is a cube map.
  img.faces = onlyFace >= 0 ? 1 : faces;
  img.mipLevels = levels;
  img.fileFormat = D3DXIFF_DDS;
  if (inPlace) inPlace->clear();
  else img.surfaces.reserve(size_t(img.faces) * levels);
  for (uint32_t f = 0; f < faces; ++f)
    for (uint32_t l = 0; l < levels; ++l) {
      // Copied straight from the file (the sizes were checked above), not zeroed first.
      const size_t n = D3DXSurfaceBytes(format, D3DXMipSize(width, l), D3DXMipSize(height, l));
      const uint8_t* at = data + r.pos();
      // The levels of a face follow one another, then the next face begins. The reader moves past
      // each surface before the test for the wanted face; otherwise an unwanted face would not be
      // stepped over and the wanted one would be read from the wrong place.
      if (!r.skip(n)) break;
      if (onlyFace >= 0 && int(f) != onlyFace) continue;
      if (inPlace)
        inPlace->push_back(at);
      else
        img.surfaces.emplace_back(at, at + n);
    }
  if (!r.ok()) return Fail(error, "DDS: truncated surface data");
  if (fileFaces) *fileFaces = faces;
  out = std::move(img);
  return true;
}

// The DDS header of an image of that shape (its surfaces are not looked at).
void EncodeDdsHeader(const D3DXImage& img, le::Writer& w) {
  // Writes the fields in the order DecodeDds reads them. The result of MasksOf is not looked at
  // here: both ways in have already refused formats whose bits per texel are unknown.
  PixelMasks pf;
  MasksOf(img.format, pf);
  const bool compressed = D3DXFormatIsCompressed(img.format);
  w.u32(kDdsMagic);
  w.u32(124);
  uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  flags |= compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
  if (img.mipLevels > 1) flags |= DDSD_MIPMAPCOUNT;
  w.u32(flags);
  w.u32(img.height);
  w.u32(img.width);
  // Compressed pictures state the size of the whole top level, others the bytes of one row: 256 x
  // 256 is 32768 for DXT1 and 1024 for A8R8G8B8.
  w.u32(compressed ? uint32_t(D3DXSurfaceBytes(img.format, img.width, img.height))
                   : img.width * (D3DXFormatBitsPerPixel(img.format) / 8));
  w.u32(0);  // depth
  w.u32(img.mipLevels > 1 ? img.mipLevels : 0);
  w.zeros(11 * 4);
  w.u32(32);
  w.u32(pf.flags);
  w.u32(pf.fourCC);
  w.u32(pf.bits);
  w.u32(pf.r);
  w.u32(pf.g);
  w.u32(pf.b);
  w.u32(pf.a);
  // A chain of levels or a cube map makes the file a complex surface, and a cube map also declares
  // its six faces, without which DecodeDds would refuse it.
  uint32_t caps = DDSCAPS_TEXTURE;
  if (img.mipLevels > 1) caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
  if (img.faces == 6) caps |= DDSCAPS_COMPLEX;
  w.u32(caps);
  w.u32(img.faces == 6 ? (DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES) : 0);
  w.zeros(3 * 4);
}

void EncodeDds(const D3DXImage& img, std::vector<uint8_t>& out) {
  le::Writer w;
  // The file's whole size at once: growing it surface by surface copied the
  // texels again at each growth (a cube's read-back is megabytes).
  size_t texels = 0;
  for (const auto& s : img.surfaces) texels += s.size();
  w.data().reserve(kD3DXDdsHeaderBytes + texels);
  EncodeDdsHeader(img, w);
  // The surfaces are already in the file's order, each face with its levels from the largest down,
  // so they are written straight through.
  for (const auto& s : img.surfaces) w.raw(s.data(), s.size());
  out = std::move(w.data());
}

// ---------------------------------------------------------------------------
// TGA

bool DecodeTga(const uint8_t* data, size_t size, D3DXImage& out, std::string* error) {
  // The steps are: header, raw texels in file order (run lengths undone), then one pass that puts
  // each texel in its place and converts it. TGA has no signature, so the checks on type, depth
  // and size are all that keeps other data from being taken for a picture.
  le::Reader r(data, size);
  const uint32_t idLength = r.u8();
  const uint32_t mapType = r.u8();
  const uint32_t type = r.u8();
  r.u16();  // first colour-map entry
  const uint32_t mapLength = r.u16();
  const uint32_t mapEntryBits = r.u8();
  r.u16();  // x origin
  r.u16();  // y origin
  const uint32_t width = r.u16();
  const uint32_t height = r.u16();
  const uint32_t bits = r.u8();
  const uint32_t descriptor = r.u8();
  if (!r.ok()) return Fail(error, "TGA: truncated header");
  if (mapType > 1) return Fail(error, "TGA: bad colour-map type");
  // Types 2 and 3 are plain true colour and grey, 10 and 11 the same with run lengths. Pictures
  // that index a colour map are refused.
  const bool rle = type == 10 || type == 11;
  const bool grey = type == 3 || type == 11;
  if (type != 2 && type != 3 && type != 10 && type != 11) return Fail(error, "TGA: unsupported image type");
  if (grey ? bits != 8 : (bits != 16 && bits != 24 && bits != 32)) return Fail(error, "TGA: unsupported bit depth");
  if (width == 0 || height == 0 || width > kD3DXMaxImageDimension || height > kD3DXMaxImageDimension)
    return Fail(error, "TGA: bad dimensions");
  // A true-colour file may still carry a colour map, which is stepped over. Its entries take whole
  // bytes, so 15-bit entries count as two.
  if (!r.skip(idLength) || !r.skip(size_t(mapType ? mapLength : 0) * ((mapEntryBits + 7) / 8)))
    return Fail(error, "TGA: truncated header");

  const size_t bpp = bits / 8;
  const size_t pixels = size_t(width) * height;
  // A run packet covers at most 128 texels: fewer bytes than that cannot fill the image.
  if (rle ? r.remaining() < (pixels + 127) / 128 : r.remaining() / bpp < pixels)
    return Fail(error, "TGA: truncated pixel data");

  // Allocated after the size check above, so the buffer stays in proportion to the bytes the file
  // really has.
  std::vector<uint8_t> raw(pixels * bpp);
  if (!rle) {
    r.bytes(raw.data(), raw.size());
  } else {
    size_t done = 0;
    while (done < pixels) {
      const uint32_t head = r.u8();
      // The low seven bits hold the count less one. With the top bit set one texel is repeated:
      // 0x83 and a texel give four copies, while 0x03 is followed by four separate texels. Packets
      // may run on from one row to the next, and one reaching past the last texel is cut there so
      // that `raw` is not overrun.
      const size_t count = std::min<size_t>((head & 0x7f) + 1, pixels - done);
      if (head & 0x80) {
        uint8_t texel[4];
        if (!r.bytes(texel, bpp)) break;
        for (size_t k = 0; k < count; ++k) std::memcpy(&raw[(done + k) * bpp], texel, bpp);
      } else if (!r.bytes(&raw[done * bpp], count * bpp)) {
        break;
      }
      done += count;
    }
    if (!r.ok()) return Fail(error, "TGA: truncated run data");
  }

  // A 32-bit file has alpha in any case. In a 16-bit one the low four bits of the descriptor say
  // whether the top bit means alpha; if they are 0 the texels are read as opaque.
  const bool alpha = (bits == 32) || (bits == 16 && (descriptor & 15) != 0);
  const bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
  std::vector<uint8_t> argb(pixels * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &raw[(size_t(y) * width + x) * bpp];
      // Rows are stored from the bottom up unless the descriptor says otherwise, while the result
      // is top down: in a picture four rows high the file's row 0 becomes row 3. Columns are
      // mirrored in the same way when their bit is set.
      const uint32_t dy = topDown ? y : height - 1 - y, dx = rightToLeft ? width - 1 - x : x;
      uint8_t* o = &argb[(size_t(dy) * width + dx) * 4];
      if (grey) {
        o[0] = o[1] = o[2] = p[0];
        o[3] = 255;
      } else if (bits == 16) {
        TexelToARGB(alpha ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5, p, o);
      } else {
        o[0] = p[0]; o[1] = p[1]; o[2] = p[2];
        o[3] = bits == 32 ? p[3] : 255;
      }
    }
  MakeSingle(out, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, width, height, D3DXIFF_TGA, std::move(argb));
  return true;
}

// The header has 16 bits for each side, so larger sizes would be cut off; D3DXEncodeImage refuses
// anything above 65535 before it comes here.
void EncodeTga(const uint8_t* argb, uint32_t width, uint32_t height, bool alpha, std::vector<uint8_t>& out) {
  le::Writer w;
  w.u8(0);   // no id
  w.u8(0);   // no colour map
  w.u8(2);   // uncompressed true colour
  w.zeros(5);
  w.u16(0);
  w.u16(0);
  w.u16(uint16_t(width));
  w.u16(uint16_t(height));
  w.u8(alpha ? 32 : 24);
  w.u8(alpha ? 8 : 0);  // bottom-up rows, alpha bits
  const size_t bpp = alpha ? 4 : 3;
  // Counting down with the test before the decrement visits row 0 and then stops, which an
  // unsigned `y >= 0` never would. Without alpha the first three bytes of each texel are B, G, R,
  // just what the file wants.
  for (uint32_t y = height; y-- > 0;)
    for (uint32_t x = 0; x < width; ++x) w.raw(argb + (size_t(y) * width + x) * 4, bpp);
  out = std::move(w.data());
}

// ---------------------------------------------------------------------------
// BMP

// PNG through libpng's simplified reader, straight into B, G, R, A.
bool DecodePng(const uint8_t* data, size_t size, D3DXImage& out, std::string* error) {
  // libpng's simplified interface needs the structure zeroed and its version set before the first
  // call. After the header has been read it holds memory of its own, hence png_image_free on every
  // way out from there on.
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) return Fail(error, "PNG: bad header");
  const uint32_t w = png.width, h = png.height;
  // Deflate shrinks data at most about 1032 times, and every texel takes at
  // least one bit: a smaller file cannot hold the picture it claims.
  if (w == 0 || h == 0 || w > kD3DXMaxImageDimension || h > kD3DXMaxImageDimension ||
      uint64_t(w) * h > uint64_t(size) * 8 * 1100) {
    png_image_free(&png);
    return Fail(error, "PNG: bad dimensions");
  }
  // Taken before `format` is overwritten: up to here the field describes the file, afterwards the
  // layout asked for.
  const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // libpng converts whatever the file holds to these four bytes, filling in opaque alpha where the
  // file has none.
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> argb(size_t(w) * h * 4);
  if (!png_image_finish_read(&png, nullptr, argb.data(), int32_t(w * 4), nullptr)) {
    png_image_free(&png);
    return Fail(error, "PNG: bad or truncated image data");
  }
  png_image_free(&png);
  MakeSingle(out, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, w, h, D3DXIFF_PNG, std::move(argb));
  return true;
}

// JPEG through libjpeg. Its fatal errors come back here by longjmp; nothing
// between the two frames owns resources.
struct JpegErrors {
  // This has to stay the first member: the library hands back a pointer to it, and the handlers
  // cast that pointer to the whole JpegErrors.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool truncated;
};

// The library expects this handler not to return, and its own one ends the program. Jumping to the
// setjmp turns a broken picture into an ordinary failure.
void JpegFatal(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
// Negative levels are warnings. When the data ends early libjpeg only warns and goes on with a
// made-up end marker, which would pass off a half-grey picture as good; the flag lets the reading
// loop notice. Other warnings are ignored.
void JpegMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (level < 0 && e->mgr.msg_code == JWRN_JPEG_EOF) e->truncated = true;
}
void JpegSilent(j_common_ptr) {}

// Decodes into buffers owned by the caller: after a longjmp back into this
// frame only the library's own state and these pointers are touched.
const char* DecodeJpegInto(const uint8_t* data, size_t size, std::vector<uint8_t>* rgb,
                           std::vector<uint8_t>* argb, uint32_t* width, uint32_t* height) {
  // Returns null on success and the error text otherwise. The vectors live in DecodeJpeg's frame,
  // so a jump that abandons the library's calls skips no destructor.
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  std::memset(&cinfo, 0, sizeof cinfo);
  // This fills in every handler with the library's default, so the replacements below must come
  // after it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFatal;
  err.mgr.emit_message = JpegMessage;
  err.mgr.output_message = JpegSilent;
  err.truncated = false;
  // Set before the first library call that can fail. It returns 0 now and 1 when JpegFatal jumps
  // back. The structure was zeroed beforehand, so destroying it works even if creating it is what
  // failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return "JPEG: bad or truncated data";
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Set after the header, because reading the header chooses a default, and before decompression
  // starts, which fixes the conversion.
  cinfo.out_color_space = JCS_RGB;
  const uint32_t w = cinfo.image_width, h = cinfo.image_height;
  // Every 8x8 block costs at least a bit, so the file's size bounds the picture.
  if (w == 0 || h == 0 || w > kD3DXMaxImageDimension || h > kD3DXMaxImageDimension ||
      uint64_t(w) * h > uint64_t(size) * 1024) {
    jpeg_destroy_decompress(&cinfo);
    return "JPEG: bad dimensions";
  }
  jpeg_start_decompress(&cinfo);
  // The buffers and the loop below count on three bytes a texel at the full size, so any other
  // layout is turned away before they are sized.
  if (cinfo.output_components != 3 || cinfo.output_width != w || cinfo.output_height != h) {
    jpeg_destroy_decompress(&cinfo);
    return "JPEG: unsupported colour layout";
  }
  rgb->resize(size_t(w) * 3);
  argb->resize(size_t(w) * h * 4);
  // The library itself advances output_scanline. The row number is taken before the call so that
  // the texels go to the row just read, turned from R, G, B to B, G, R, A.
  while (cinfo.output_scanline < h && !err.truncated) {
    const uint32_t y = cinfo.output_scanline;
    JSAMPROW row = rgb->data();
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* o = &(*argb)[(size_t(y) * w + x) * 4];
      const uint8_t* i = &(*rgb)[x * 3];
      o[0] = i[2]; o[1] = i[1]; o[2] = i[0]; o[3] = 255;
    }
  }
  // Leaving the loop early means rows are missing, and jpeg_finish_decompress would raise an error
  // then; the state is simply destroyed.
  if (err.truncated || cinfo.output_scanline < h) {
    jpeg_destroy_decompress(&cinfo);
    return "JPEG: truncated data";
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *width = w;
  *height = h;
  return nullptr;
}

bool DecodeJpeg(const uint8_t* data, size_t size, D3DXImage& out, std::string* error) {
  std::vector<uint8_t> rgb, argb;
  uint32_t w = 0, h = 0;
  if (const char* why = DecodeJpegInto(data, size, &rgb, &argb, &w, &h)) return Fail(error, why);
  MakeSingle(out, D3DFMT_X8R8G8B8, w, h, D3DXIFF_JPG, std::move(argb));
  return true;
}

bool DecodeBmp(const uint8_t* data, size_t size, D3DXImage& out, std::string* error) {
  // Reads the header, settles which of the accepted layouts it is, and then converts row by row
  // straight from `data`. `offset` decides where the pixels start, whatever lies between them and
  // the header.
  le::Reader r(data, size);
  if (r.u8() != 'B' || r.u8() != 'M') return Fail(error, "BMP: bad magic");
  r.u32();  // file size: often wrong in the wild, the real size is checked below
  r.u32();  // reserved
  const uint32_t offset = r.u32();
  const uint32_t infoSize = r.u32();
  if (!r.ok()) return Fail(error, "BMP: truncated header");
  if (infoSize < 40) return Fail(error, "BMP: unsupported info header");
  const int32_t width = r.i32();
  const int32_t rawHeight = r.i32();
  const uint32_t planes = r.u16();
  const uint32_t bits = r.u16();
  const uint32_t compression = r.u32();
  r.skip(12);  // image size, resolution
  const uint32_t coloursUsed = r.u32();
  r.u32();     // colours important
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3) {  // bit fields: inside a larger header, or following the 40-byte one
    // The masks directly follow the first 40 bytes in both cases, so reading just goes on. A
    // header of 56 bytes or more holds a fourth one, for alpha; after a shorter one alpha stays 0.
    const uint32_t n = infoSize >= 56 ? 4 : 3;
    for (uint32_t k = 0; k < n; ++k) masks[k] = r.u32();
  }
  if (!r.ok()) return Fail(error, "BMP: truncated header");
  if (planes != 1) return Fail(error, "BMP: bad plane count");
  // A negative height marks rows stored top down. INT32_MIN has no positive counterpart, so it is
  // refused before the sign is turned.
  if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return Fail(error, "BMP: bad dimensions");
  const uint32_t height = uint32_t(rawHeight < 0 ? -rawHeight : rawHeight);
  if (uint32_t(width) > kD3DXMaxImageDimension || height > kD3DXMaxImageDimension)
    return Fail(error, "BMP: bad dimensions");

  bool alpha = false;
  uint8_t palette[256][4] = {};
  // The two empty branches accept layouts that need nothing more from the header. With 32 bits and
  // no masks the fourth byte is not taken as alpha, so such pictures come out opaque.
  if (bits == 24 && compression == 0) {
  } else if (bits == 32 && compression == 0) {
  } else if (bits == 32 && compression == 3 && masks[0] == 0xff0000 && masks[1] == 0xff00 && masks[2] == 0xff &&
             (masks[3] == 0 || masks[3] == 0xff000000u)) {
    alpha = masks[3] != 0;
  } else if (bits == 8 && compression == 0) {
    // The palette follows the info header: B, G, R and a spare byte per entry.
    const uint32_t entries = coloursUsed ? coloursUsed : 256;
    if (entries > 256) return Fail(error, "BMP: bad palette size");
    // The palette is found from the size of the info header, not from where reading stopped, since
    // larger headers have further fields that were not read.
    if (!r.seek(14 + size_t(infoSize)) || !r.bytes(palette, size_t(entries) * 4))
      return Fail(error, "BMP: truncated palette");
  } else {
    return Fail(error, "BMP: unsupported bit depth or compression");
  }

  // Rows are padded to a multiple of four bytes: 5 texels of 24 bits are 15 bytes and take 16.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap. Dividing what is left by the
  // row size says how many whole rows there are.
  if (offset > size || (size - offset) / stride < height) return Fail(error, "BMP: truncated pixel data");
  const bool topDown = rawHeight < 0;
  const size_t bpp = bits / 8;
  std::vector<uint8_t> argb(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = data + offset + stride * (topDown ? y : height - 1 - y);
    uint8_t* o = &argb[size_t(y) * width * 4];
    // One loop per layout, so that each row is a plain copy the compiler can widen.
    if (bits == 8) {
      for (int32_t x = 0; x < width; ++x, o += 4) {
        const uint8_t* t = palette[row[x]];  // indices past the palette read black
        o[0] = t[0]; o[1] = t[1]; o[2] = t[2]; o[3] = 255;
      }
    } else if (alpha) {
      std::memcpy(o, row, size_t(width) * 4);
    } else {
      for (int32_t x = 0; x < width; ++x, o += 4, row += bpp) {
        o[0] = row[0]; o[1] = row[1]; o[2] = row[2]; o[3] = 255;
      }
    }
  }
  MakeSingle(out, alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, uint32_t(width), height, D3DXIFF_BMP, std::move(argb));
  return true;
}

// Bottom-up, 24-bit without compression (what screenshots are saved as); a
// picture with alpha where some texel is not opaque as 32-bit bit fields with
// an alpha mask in a 56-byte info header.
void EncodeBmp(const uint8_t* argb, uint32_t width, uint32_t height, bool alpha, std::vector<uint8_t>& out) {
  // The search stops at the first texel that is not opaque. A picture whose format has alpha but
  // whose texels are all opaque is therefore saved in the plain 24-bit form.
  bool translucent = false;
  for (size_t i = 0; alpha && !translucent && i < size_t(width) * height; ++i) translucent = argb[i * 4 + 3] != 255;
  // 56 bytes are the 40 of the basic header and four masks of four bytes, the form from which
  // DecodeBmp reads alpha back.
  const uint32_t bits = translucent ? 32 : 24, info = translucent ? 56 : 40;
  const uint32_t stride = ((width * bits + 31) / 32) * 4;
  const uint32_t imageSize = stride * height;
  le::Writer w;
  w.u8('B');
  w.u8('M');
  w.u32(14 + info + imageSize);
  w.u32(0);
  w.u32(14 + info);
  w.u32(info);
  w.i32(int32_t(width));
  w.i32(int32_t(height));
  w.u16(1);
  w.u16(uint16_t(bits));
  w.u32(translucent ? 3 : 0);  // bit fields, or none
  w.u32(imageSize);
  w.i32(2835);  // 72 dots per inch
  w.i32(2835);
  w.u32(0);
  w.u32(0);
  if (translucent) {
    w.u32(0x00FF0000u);
    w.u32(0x0000FF00u);
    w.u32(0x000000FFu);
    w.u32(0xFF000000u);
  }
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* p = argb + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) w.raw(p + x * 4, bits / 8);
    // Fills the row up to its padded size: one byte for a 24-bit row of 5 texels, none for 32-bit
    // rows.
    w.zeros(stride - width * (bits / 8));
  }
  out = std::move(w.data());
}

// ---------------------------------------------------------------------------
// PNG and JPEG writing

bool EncodePng(const uint8_t* argb, uint32_t width, uint32_t height, bool alpha, std::vector<uint8_t>& out) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> px(argb, argb + size_t(width) * height * 4);
  if (!alpha) {
    // Without alpha the file stores three channels.
    png.format = PNG_FORMAT_BGR;
    // Closes up the texels from four bytes to three; texel 2 moves from byte 8 to byte 6. The
    // source is the caller's untouched picture, so no texel is read after being overwritten.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) std::memmove(&px[i * 3], &argb[i * 4], 3);
    px.resize(size_t(width) * height * 3);
  }
  png_alloc_size_t bytes = 0;
  // Called with no buffer, libpng works out the size the file needs; the second call writes it and
  // sets `bytes` to what was really used. The row stride of 0 stands for rows without padding.
  if (!png_image_write_to_memory(&png, nullptr, &bytes, 0, px.data(), 0, nullptr)) return false;
  out.resize(bytes);
  if (!png_image_write_to_memory(&png, out.data(), &bytes, 0, px.data(), 0, nullptr)) return false;
  out.resize(bytes);
  return true;
}

// Built like DecodeJpegInto: what must survive a jump is passed in by the caller, and the result
// is null or an error text. The library allocates the output itself and reports it through `mem`
// and `memSize` when compression finishes.
const char* EncodeJpegInto(const uint8_t* argb, uint32_t width, uint32_t height, std::vector<uint8_t>* rgb,
                           unsigned char** mem, unsigned long* memSize) {
  jpeg_compress_struct cinfo;
  JpegErrors err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFatal;
  err.mgr.output_message = JpegSilent;
  err.truncated = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return "JPEG: encoding failed";
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, memSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; the quality goes last
  // because the defaults would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  rgb->resize(size_t(width) * 3);
  // next_scanline is advanced by the library. Each row is turned from B, G, R, A to R, G, B in the
  // one-row buffer; alpha is lost.
  while (cinfo.next_scanline < height) {
    const uint8_t* src = argb + size_t(cinfo.next_scanline) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      (*rgb)[x * 3] = src[x * 4 + 2];
      (*rgb)[x * 3 + 1] = src[x * 4 + 1];
      (*rgb)[x * 3 + 2] = src[x * 4];
    }
    JSAMPROW row = rgb->data();
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return nullptr;
}

// `out` is replaced only when encoding succeeded. The null pointer and zero size tell libjpeg to
// allocate a buffer of its own.
bool EncodeJpeg(const uint8_t* argb, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
  std::vector<uint8_t> rgb;
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  const char* why = EncodeJpegInto(argb, width, height, &rgb, &mem, &memSize);
  if (!why) out.assign(mem, mem + memSize);
  std::free(mem);
  return why == nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public functions

uint32_t D3DXFormatBitsPerPixel(D3DFORMAT f) {
  // The result 0 stands for an unknown format, and much of this code tests for it before trusting
  // a size. Several formats have a size here but no conversion: they can be stored and copied but
  // not turned into others. DXT1 has 4 bits because 16 texels share 8 bytes.
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16: case D3DFMT_A2R10G10B10: case D3DFMT_Q8W8V8U8: case D3DFMT_G16R16F:
    case D3DFMT_R32F:
      return 32;
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8L8: case D3DFMT_V8U8: case D3DFMT_L16: case D3DFMT_R16F:
      return 16;
    case D3DFMT_A8: case D3DFMT_L8: return 8;
    case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F: return 64;
    case D3DFMT_A32B32G32R32F: return 128;
    case D3DFMT_DXT1: return 4;
    case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return 8;
    default: return 0;
  }
}

bool D3DXFormatIsCompressed(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

bool D3DXFormatHasAlpha(D3DFORMAT f) {
  // DXT1 counts as having alpha because its blocks can hold transparent texels, whether or not a
  // given picture uses them.
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_A8: case D3DFMT_A8L8: case D3DFMT_A2R10G10B10: case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F: case D3DFMT_A32B32G32R32F: case D3DFMT_DXT1: case D3DFMT_DXT2:
    case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
      return true;
    default:
      return false;
  }
}

bool D3DXFormatIsConvertible(D3DFORMAT f) { return D3DXFormatIsCompressed(f) || IsUncompressedConvertible(f); }

// Counts the halvings of the longer side down to 1, the full size included: 256 x 64 gives 9. The
// shorter side stays at 1 once it gets there.
uint32_t D3DXFullMipCount(uint32_t width, uint32_t height) {
  uint32_t m = std::max(width, height), n = 1;
  while (m > 1) { m >>= 1; ++n; }
  return n;
}

// Compressed sizes go by whole blocks: 5 x 5 in DXT1 is 2 * 2 * 8 = 32 bytes, and even a 1 x 1
// level takes a full block. An empty size or an unknown format gives 0.
size_t D3DXSurfaceBytes(D3DFORMAT format, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0;
  if (D3DXFormatIsCompressed(format))
    return size_t((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(format);
  return size_t(width) * height * (D3DXFormatBitsPerPixel(format) / 8);
}

// The gate in front of the functions that take a whole picture: once it holds, every face and
// level can be indexed and has exactly the bytes its size calls for, so they read surfaces without
// further checks.
bool D3DXImageIsConsistent(const D3DXImage& img) {
  if (img.width == 0 || img.height == 0 || (img.faces != 1 && img.faces != 6) || img.mipLevels == 0 ||
      img.mipLevels > D3DXFullMipCount(img.width, img.height) || D3DXFormatBitsPerPixel(img.format) == 0)
    return false;
  // The count is tested before the loop, which indexes a surface for every face and level.
  if (img.surfaces.size() != size_t(img.faces) * img.mipLevels) return false;
  for (uint32_t f = 0; f < img.faces; ++f)
    for (uint32_t l = 0; l < img.mipLevels; ++l)
      if (img.Surface(f, l).size() !=
          D3DXSurfaceBytes(img.format, D3DXMipSize(img.width, l), D3DXMipSize(img.height, l)))
        return false;
  return true;
}

// The format is told from the first bytes and not from a file name. Each test first makes sure
// that enough bytes are there to look at.
bool D3DXDecodeImage(const void* data, size_t size, D3DXImage& out, std::string* error) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size == 0) return Fail(error, "empty file");
  if (size >= 4 && le::load_u32(p) == kDdsMagic) return DecodeDds(p, size, out, error);
  if (size >= 2 && p[0] == 'B' && p[1] == 'M') return DecodeBmp(p, size, out, error);
  if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return DecodePng(p, size, out, error);
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return DecodeJpeg(p, size, out, error);
  // TGA has no signature: it is the last guess.
  return DecodeTga(p, size, out, error);
}

// Gives the picture's shape and a pointer to each level, ordered face by face, without copying
// texels. The pointers are good as long as `data` is. The shape has no surfaces, so
// D3DXImageIsConsistent refuses it.
bool D3DXDdsLevelsInPlace(const void* data, size_t size, D3DXImage& shape, std::vector<const uint8_t*>& levels) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size < 4 || le::load_u32(p) != kDdsMagic) return false;
  return DecodeDds(p, size, shape, nullptr, -1, nullptr, &levels);
}

// In a DDS file the face is picked while reading, so the other five are not copied. The other file
// types hold one picture, so any face but 0 fails for them.
bool D3DXDecodeImageFace(const void* data, size_t size, uint32_t face, D3DXImage& out, uint32_t* fileFaces,
                         std::string* error) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (p && size >= 4 && le::load_u32(p) == kDdsMagic) return DecodeDds(p, size, out, error, int(face), fileFaces);
  if (face != 0) return Fail(error, "no such face");
  if (!D3DXDecodeImage(data, size, out, error)) return false;
  if (fileFaces) *fileFaces = out.faces;
  return true;
}

// The same format is a plain copy, which also works for formats that cannot be converted.
// Everything else goes through A8R8G8B8, so eight bits a channel is the most that survives. `src`
// must not point into `dst`.
bool D3DXConvertSurface(const uint8_t* src, D3DFORMAT srcFormat, uint32_t width, uint32_t height,
                        D3DFORMAT dstFormat, std::vector<uint8_t>& dst) {
  if (!src || width == 0 || height == 0) return false;
  if (srcFormat == dstFormat) {
    const size_t n = D3DXSurfaceBytes(srcFormat, width, height);
    if (n == 0) return false;
    dst.assign(src, src + n);
    return true;
  }
  std::vector<uint8_t> argb;
  if (!ToARGB(src, srcFormat, width, height, argb)) return false;
  if (dstFormat == D3DFMT_A8R8G8B8) {
    dst = std::move(argb);
    return true;
  }
  return FromARGB(argb.data(), width, height, dstFormat, dst);
}

// Works on a copy and hands it over at the end, so `dst` is unchanged on failure and may be the
// same picture as `src`.
bool D3DXConvertImage(const D3DXImage& src, D3DFORMAT dstFormat, D3DXImage& dst) {
  if (!D3DXImageIsConsistent(src)) return false;
  D3DXImage out = src;
  out.format = dstFormat;
  for (uint32_t f = 0; f < src.faces; ++f)
    for (uint32_t l = 0; l < src.mipLevels; ++l)
      if (!D3DXConvertSurface(src.Surface(f, l).data(), src.format, D3DXMipSize(src.width, l),
                              D3DXMipSize(src.height, l), dstFormat, out.surfaces[f * src.mipLevels + l]))
        return false;
  dst = std::move(out);
  return true;
}

// Halves each side, but not below 1, averaging 2 x 2 texels with rounding: 10, 20, 30 and 41 give
// 103 / 4 = 25. The clamping matters for a side of 1, where the one row or column is used twice.
// With an odd side the last row or column is not read.
void D3DXBoxFilterARGB(const uint8_t* src, uint32_t w, uint32_t h, std::vector<uint8_t>& dst) {
  const uint32_t dw = std::max(1u, w / 2), dh = std::max(1u, h / 2);
  dst.assign(size_t(dw) * dh * 4, 0);
  for (uint32_t y = 0; y < dh; ++y) {
    const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (uint32_t x = 0; x < dw; ++x) {
      const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      const uint8_t* a = src + (size_t(y0) * w + x0) * 4;
      const uint8_t* b = src + (size_t(y0) * w + x1) * 4;
      const uint8_t* c = src + (size_t(y1) * w + x0) * 4;
      const uint8_t* d = src + (size_t(y1) * w + x1) * 4;
      uint8_t* o = &dst[(size_t(y) * dw + x) * 4];
      for (int k = 0; k < 4; ++k) o[k] = uint8_t((a[k] + b[k] + c[k] + d[k] + 2) / 4);
    }
  }
}

bool D3DXBuildMipChain(D3DXImage& image, uint32_t levels) {
  if (!D3DXImageIsConsistent(image) || !D3DXFormatIsConvertible(image.format)) return false;
  const uint32_t full = D3DXFullMipCount(image.width, image.height);
  // Both 0 and more levels than the size allows mean the full chain down to 1 x 1.
  if (levels == 0 || levels > full) levels = full;
  std::vector<std::vector<uint8_t>> surfaces;
  surfaces.reserve(size_t(image.faces) * levels);
  for (uint32_t f = 0; f < image.faces; ++f) {
    std::vector<uint8_t> argb, next;
    // Level 0 is kept byte for byte. Each further level is filtered from the A8R8G8B8 texels of
    // the one before, not from its encoded form, so the losses of a compressed format do not build
    // up down the chain.
    if (!ToARGB(image.Surface(f, 0).data(), image.format, image.width, image.height, argb)) return false;
    surfaces.push_back(image.Surface(f, 0));
    for (uint32_t l = 1; l < levels; ++l) {
      D3DXBoxFilterARGB(argb.data(), D3DXMipSize(image.width, l - 1), D3DXMipSize(image.height, l - 1), next);
      argb.swap(next);
      std::vector<uint8_t> s;
      if (!FromARGB(argb.data(), D3DXMipSize(image.width, l), D3DXMipSize(image.height, l), image.format, s))
        return false;
      surfaces.push_back(std::move(s));
    }
  }
  // The picture is changed only here, after every face has succeeded; until then its old surfaces
  // and level count are still needed to find level 0 of each face.
  image.surfaces = std::move(surfaces);
  image.mipLevels = levels;
  return true;
}

namespace {

// The source texels and weights that make up each destination texel along one
// axis: all covered texels with equal weights when shrinking (or keeping) the
// axis, the two nearest with bilinear weights when enlarging it.
struct AxisTaps {
  std::vector<uint32_t> first, count;  // per destination texel: range in idx/wt
  std::vector<uint32_t> idx;
  std::vector<float> wt;
};

AxisTaps MakeTaps(uint32_t n, uint32_t dn) {
  AxisTaps t;
  for (uint32_t i = 0; i < dn; ++i) {
    t.first.push_back(uint32_t(t.idx.size()));
    if (dn <= n) {
      // The source is split into `dn` runs without gaps or overlap, using 64-bit products: 5
      // texels to 2 gives texels 0 and 1 at a half each, then 2 to 4 at a third each.
      const uint32_t s0 = uint32_t(uint64_t(i) * n / dn);
      const uint32_t s1 = std::max(s0 + 1, uint32_t(uint64_t(i + 1) * n / dn));
      for (uint32_t s = s0; s < s1; ++s) { t.idx.push_back(s); t.wt.push_back(1.0f / float(s1 - s0)); }
    } else {
      // Texel centres are matched, hence the two halves. From 2 texels to 4, texel 1 falls at 0.25
      // and takes three quarters of source 0 and one quarter of source 1. Texel 0 would fall at
      // -0.25 and is clamped, so the edge repeats instead of reading outside.
      float c = (float(i) + 0.5f) * float(n) / float(dn) - 0.5f;
      c = std::max(0.0f, std::min(c, float(n - 1)));
      const uint32_t s0 = uint32_t(c), s1 = std::min(s0 + 1, n - 1);
      const float f = c - float(s0);
      t.idx.push_back(s0); t.wt.push_back(1.0f - f);
      t.idx.push_back(s1); t.wt.push_back(f);
    }
    t.count.push_back(uint32_t(t.idx.size()) - t.first.back());
  }
  return t;
}

}  // namespace

bool D3DXScaleSurfaceARGB(const uint8_t* src, uint32_t w, uint32_t h, uint32_t dw, uint32_t dh, bool point,
                          std::vector<uint8_t>& dst) {
  if (!src || w == 0 || h == 0 || dw == 0 || dh == 0) return false;
  dst.assign(size_t(dw) * dh * 4, 0);
  if (point) {
    for (uint32_t y = 0; y < dh; ++y)
      for (uint32_t x = 0; x < dw; ++x) {
        // Takes the source texel at the rounded-down position, with no blending: from 4 texels to
        // 2, columns 0 and 2 are kept.
        const uint32_t sx = uint32_t(uint64_t(x) * w / dw), sy = uint32_t(uint64_t(y) * h / dh);
        std::memcpy(&dst[(size_t(y) * dw + x) * 4], src + (size_t(sy) * w + sx) * 4, 4);
      }
    return true;
  }
  // The weights of each axis add up to 1 and are worked out once, then multiplied for each pair of
  // row and column. Alpha is weighted like the colours, which are not multiplied by it.
  const AxisTaps tx = MakeTaps(w, dw), ty = MakeTaps(h, dh);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (uint32_t j = ty.first[y]; j < ty.first[y] + ty.count[y]; ++j)
        for (uint32_t i = tx.first[x]; i < tx.first[x] + tx.count[x]; ++i) {
          const uint8_t* p = src + (size_t(ty.idx[j]) * w + tx.idx[i]) * 4;
          const float wt = tx.wt[i] * ty.wt[j];
          for (int k = 0; k < 4; ++k) acc[k] += p[k] * wt;
        }
      uint8_t* o = &dst[(size_t(y) * dw + x) * 4];
      // Adds a half to round to nearest; the limit catches sums that pass 255 through that half or
      // float error. No lower limit is needed, as no weight is negative.
      for (int k = 0; k < 4; ++k) o[k] = uint8_t(std::min(255.0f, acc[k] + 0.5f));
    }
  return true;
}

// Treats one channel, or the luminance for any other `channel` value, as a height and stores the
// surface direction at each texel as a colour. A larger `amplitude` makes the slopes steeper.
bool D3DXComputeNormalMapARGB(const uint8_t* src, uint32_t w, uint32_t h, uint32_t channel, float amplitude,
                              std::vector<uint8_t>& dst) {
  if (!src || w == 0 || h == 0) return false;
  auto height = [&](uint32_t x, uint32_t y) -> float {
    const uint8_t* p = src + (size_t(y) * w + x) * 4;
    switch (channel) {
      case kNormalMapChannelRed: return p[2] / 255.0f;
      case kNormalMapChannelGreen: return p[1] / 255.0f;
      case kNormalMapChannelBlue: return p[0] / 255.0f;
      case kNormalMapChannelAlpha: return p[3] / 255.0f;
      default: return Luminance(p[2], p[1], p[0]) / 255.0f;
    }
  };
  dst.assign(size_t(w) * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The slope is half the difference of the two neighbours. Neighbours wrap round at the
      // edges, so a tiled texture has no seam. Adding w - 1 instead of taking 1 away keeps the
      // unsigned x from going below 0.
      const float dx = (height((x + 1) % w, y) - height((x + w - 1) % w, y)) * 0.5f * amplitude;
      const float dy = (height(x, (y + 1) % h) - height(x, (y + h - 1) % h)) * 0.5f * amplitude;
      float n[3] = {-dx, -dy, 1.0f};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      uint8_t* o = &dst[(size_t(y) * w + x) * 4];
      // Maps -1..1 to 0..255 with rounding. A flat area has the direction (0, 0, 1) and becomes
      // red 128, green 128 and blue 255.
      auto pack = [](float v) { return uint8_t(std::min(255.0f, std::max(0.0f, (v + 1.0f) * 127.5f + 0.5f))); };
      o[2] = pack(n[0] / len);
      o[1] = pack(n[1] / len);
      o[0] = pack(n[2] / len);
      o[3] = 255;
    }
  return true;
}

namespace {

constexpr uint32_t kDefault = 0xFFFFFFFFu, kDefaultNonPow2 = 0xFFFFFFFEu, kFromFile = 0xFFFFFFFDu;

// The default rounds the file's size up to a power of two, so 100 becomes 128, and stops growing
// at the largest size allowed. Zero and the other two special values keep the file's size; a plain
// number is used up to the limit.
uint32_t ResolveSize(uint32_t asked, uint32_t fileSize) {
  if (asked == kDefault) {
    uint32_t p = 1;
    while (p < fileSize && p < kD3DXMaxImageDimension) p <<= 1;
    return p;
  }
  if (asked == 0 || asked == kDefaultNonPow2 || asked == kFromFile) return fileSize;
  return std::min(asked, kD3DXMaxImageDimension);
}

}  // namespace

bool D3DXPrepareImage(const D3DXImage& src, const D3DXLoadRequest& req, D3DXImage& out) {
  if (!D3DXImageIsConsistent(src)) return false;
  uint32_t w = ResolveSize(req.width, src.width), h = ResolveSize(req.height, src.height);
  // The faces of a cube map must stay square, so the larger of the two sizes serves for both.
  if (src.faces == 6) w = h = std::max(w, h);
  const D3DFORMAT format =
      (req.format == D3DFMT_UNKNOWN || uint32_t(req.format) == kFromFile) ? src.format : req.format;
  const uint32_t full = D3DXFullMipCount(w, h);
  uint32_t levels = req.mipLevels;
  // Here 0 and the default mean a full chain, while kFromFile keeps the file's count. Whatever was
  // asked is then held to what the final size allows.
  if (levels == 0 || levels == kDefault) levels = full;
  else if (levels == kFromFile) levels = src.mipLevels;
  levels = std::min(levels, full);

  const bool sameSize = w == src.width && h == src.height;
  // The file's own levels serve as they are when nothing about them changes.
  if (sameSize && format == src.format && req.colorKey == 0 && levels <= src.mipLevels) {
    D3DXImage img = src;
    img.mipLevels = levels;
    img.surfaces.clear();
    for (uint32_t f = 0; f < src.faces; ++f)
      for (uint32_t l = 0; l < levels; ++l) img.surfaces.push_back(src.Surface(f, l));
    out = std::move(img);
    return true;
  }
  if (!D3DXFormatIsConvertible(src.format) || !D3DXFormatIsConvertible(format)) return false;

  // The key is a number with alpha in its top byte; split up lowest byte first it has the order of
  // the texels, B, G, R, A, and can be compared as four bytes. The alpha must match as well.
  const uint8_t key[4] = {uint8_t(req.colorKey), uint8_t(req.colorKey >> 8), uint8_t(req.colorKey >> 16),
                          uint8_t(req.colorKey >> 24)};
  D3DXImage img;
  img.format = format;
  img.width = w;
  img.height = h;
  img.faces = src.faces;
  img.mipLevels = levels;
  img.fileFormat = src.fileFormat;
  for (uint32_t f = 0; f < src.faces; ++f) {
    std::vector<uint8_t> argb, scaled, next;
    for (uint32_t l = 0; l < levels; ++l) {
      const uint32_t lw = D3DXMipSize(w, l), lh = D3DXMipSize(h, l);
      // The file's own levels are used as far as they go, provided the size is unchanged. After a
      // resize they no longer fit, so everything below level 0 is filtered from the level before.
      if (l == 0 || (sameSize && l < src.mipLevels)) {
        // Level l of the source has the size of level l of the target unless resizing.
        if (!ToARGB(src.Surface(f, l).data(), src.format, D3DXMipSize(src.width, l), D3DXMipSize(src.height, l),
                    argb))
          return false;
        if (l == 0 && !sameSize) {
          if (!D3DXScaleSurfaceARGB(argb.data(), src.width, src.height, w, h, req.pointFilter, scaled)) return false;
          argb.swap(scaled);
        }
        if (req.colorKey != 0)
          for (size_t i = 0; i < argb.size(); i += 4)
            if (std::memcmp(&argb[i], key, 4) == 0) std::memset(&argb[i], 0, 4);
      } else {
        // `argb` still holds the previous level, before it was encoded and with the colour key
        // already cleared, so smaller levels inherit the transparent texels.
        D3DXBoxFilterARGB(argb.data(), D3DXMipSize(w, l - 1), D3DXMipSize(h, l - 1), next);
        argb.swap(next);
      }
      std::vector<uint8_t> s;
      if (!FromARGB(argb.data(), lw, lh, format, s)) return false;
      img.surfaces.push_back(std::move(s));
    }
  }
  out = std::move(img);
  return true;
}

// Makes the checks of D3DXImageIsConsistent except those on the surfaces, because the shape handed
// in need not have any.
bool D3DXEncodeDdsHeader(const D3DXImage& shape, std::vector<uint8_t>& out) {
  if (shape.width == 0 || shape.height == 0 || (shape.faces != 1 && shape.faces != 6) || shape.mipLevels == 0 ||
      shape.mipLevels > D3DXFullMipCount(shape.width, shape.height) || D3DXFormatBitsPerPixel(shape.format) == 0)
    return false;
  le::Writer w;
  EncodeDdsHeader(shape, w);
  out = std::move(w.data());
  return true;
}

// DDS keeps every face and level in the picture's own format. The other file types get level 0 of
// the first face, by way of A8R8G8B8, so cube faces and smaller levels are not saved.
bool D3DXEncodeImage(const D3DXImage& image, D3DXIMAGE_FILEFORMAT fileFormat, std::vector<uint8_t>& out) {
  if (!D3DXImageIsConsistent(image)) return false;
  if (fileFormat == D3DXIFF_DDS) {
    EncodeDds(image, out);
    return true;
  }
  if (fileFormat != D3DXIFF_BMP && fileFormat != D3DXIFF_TGA && fileFormat != D3DXIFF_PNG &&
      fileFormat != D3DXIFF_JPG)
    return false;
  if (image.width > 65535 || image.height > 65535) return false;
  std::vector<uint8_t> argb;
  if (!ToARGB(image.Surface(0, 0).data(), image.format, image.width, image.height, argb)) return false;
  // Asked of the original format, since the converted texels have an alpha byte in any case. It
  // decides whether the TGA or PNG file has an alpha channel at all; JPEG has none.
  const bool alpha = D3DXFormatHasAlpha(image.format);
  switch (fileFormat) {
    case D3DXIFF_BMP: EncodeBmp(argb.data(), image.width, image.height, alpha, out); return true;
    case D3DXIFF_TGA: EncodeTga(argb.data(), image.width, image.height, alpha, out); return true;
    case D3DXIFF_PNG: return EncodePng(argb.data(), image.width, image.height, alpha, out);
    default: return EncodeJpeg(argb.data(), image.width, image.height, out);
  }
}
