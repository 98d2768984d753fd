// Image files in memory: hand-made DDS, TGA and BMP files decode to the expected
// texels, every format survives a round trip, broken files fail cleanly, and the
// generated textures hold their texel rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Image/ImageCodec.h"
#include "Platform/LittleEndian.h"
#include "RenderTexels/GeneratedTexels.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Texel = std::array<uint8_t, 4>;  // B, G, R, A

// A DDS header written field by field, as another tool would write it.
struct DdsFields {
  uint32_t width = 4, height = 4, mips = 0;
  uint32_t pfFlags = 0x4, fourCC = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  uint32_t caps2 = 0;
  uint32_t headerSize = 124, pfSize = 32;
};

Bytes DdsFile(const DdsFields& s, const Bytes& payload) {
  le::Writer w;
  w.u32(MakeFourCC('D', 'D', 'S', ' '));
  w.u32(s.headerSize);
  w.u32(0x1 | 0x2 | 0x4 | 0x1000 | (s.mips ? 0x20000 : 0));
  w.u32(s.height);
  w.u32(s.width);
  w.u32(0);
  w.u32(0);
  w.u32(s.mips);
  w.zeros(44);
  w.u32(s.pfSize);
  w.u32(s.pfFlags);
  w.u32(s.fourCC);
  w.u32(s.bits);
  w.u32(s.r);
  w.u32(s.g);
  w.u32(s.b);
  w.u32(s.a);
  w.u32(0x1000);
  w.u32(s.caps2);
  w.zeros(12);
  w.raw(payload.data(), payload.size());
  return w.data();
}

Texel At(const Bytes& argb, uint32_t width, uint32_t x, uint32_t y) {
  const uint8_t* p = &argb[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Bytes DecodeToARGB(const D3DXImage& img, uint32_t face = 0, uint32_t level = 0) {
  Bytes out;
  EXPECT_TRUE(D3DXConvertSurface(img.Surface(face, level).data(), img.format, D3DXMipSize(img.width, level),
                                 D3DXMipSize(img.height, level), D3DFMT_A8R8G8B8, out));
  return out;
}

D3DXImage ArgbImage(uint32_t w, uint32_t h, const Bytes& argb, D3DFORMAT f = D3DFMT_A8R8G8B8) {
  D3DXImage img;
  img.format = f;
  img.width = w;
  img.height = h;
  img.surfaces.push_back(argb);
  return img;
}

// A 4 x 4 cube of two levels, each face's level filled with face * 10 + level.
D3DXImage SmallCube() {
  D3DXImage cube;
  cube.format = D3DFMT_X8R8G8B8;
  cube.width = cube.height = 4;
  cube.faces = 6;
  cube.mipLevels = 2;
  for (int f = 0; f < 6; ++f)
    for (int l = 0; l < 2; ++l) cube.surfaces.push_back(Bytes(l ? 2 * 2 * 4 : 4 * 4 * 4, uint8_t(f * 10 + l)));
  return cube;
}

// A picture whose every texel differs: B = 40x + 7, G = 50y + 3, R = x * y * 9, A = 255 - 10(x + y).
Bytes Pattern(uint32_t w, uint32_t h) {
  Bytes p(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* t = &p[(size_t(y) * w + x) * 4];
      t[0] = uint8_t(40 * x + 7);
      t[1] = uint8_t(50 * y + 3);
      t[2] = uint8_t(x * y * 9);
      t[3] = uint8_t(255 - 10 * (x + y));
    }
  return p;
}

// ---------------------------------------------------------------------------
// DXT blocks with known texels

TEST(Dxt, Dxt1BlocksDecodeToTheirPalettes) {
  // Four-colour mode (c0 > c1): red and blue endpoints, rows 0 and 1 use every index.
  Bytes fourColour = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x00, 0x00};
  // Three-colour mode (c0 <= c1): index 2 is the mean, index 3 transparent black.
  Bytes threeColour = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0x00, 0x00, 0x00};
  Bytes payload = fourColour;
  payload.insert(payload.end(), threeColour.begin(), threeColour.end());
  DdsFields s;
  s.width = 8;
  s.fourCC = MakeFourCC('D', 'X', 'T', '1');
  D3DXImage img;
  std::string err;
  ASSERT_TRUE(D3DXDecodeImage(DdsFile(s, payload).data(), DdsFile(s, payload).size(), img, &err)) << err;
  EXPECT_EQ(img.format, D3DFMT_DXT1);
  EXPECT_EQ(img.Surface(0, 0), payload);  // kept compressed
  Bytes px = DecodeToARGB(img);
  const Texel red{0, 0, 255, 255}, blue{255, 0, 0, 255}, twoThirdsRed{85, 0, 170, 255}, twoThirdsBlue{170, 0, 85, 255};
  EXPECT_EQ(At(px, 8, 0, 0), red);
  EXPECT_EQ(At(px, 8, 1, 0), blue);
  EXPECT_EQ(At(px, 8, 2, 0), twoThirdsRed);
  EXPECT_EQ(At(px, 8, 3, 0), twoThirdsBlue);
  EXPECT_EQ(At(px, 8, 0, 1), twoThirdsBlue);
  EXPECT_EQ(At(px, 8, 3, 1), red);
  EXPECT_EQ(At(px, 8, 2, 3), red);
  EXPECT_EQ(At(px, 8, 4, 0), blue);
  EXPECT_EQ(At(px, 8, 5, 0), red);
  EXPECT_EQ(At(px, 8, 6, 0), (Texel{127, 0, 127, 255}));
  EXPECT_EQ(At(px, 8, 7, 0), (Texel{0, 0, 0, 0}));
}

TEST(Dxt, Dxt5BlockDecodesAlphaRampsAndAlwaysFourColours) {
  // Block 1: eight-alpha mode (255 > 0); colour endpoints black then green in
  // the "three-colour" order, which DXT5 still reads as four colours.
  Bytes b1 = {255, 0, 0x88, 0x0E, 0, 0, 0, 0, 0x00, 0x00, 0xE0, 0x07, 0xC0, 0, 0, 0};
  // Block 2: six-alpha mode (40 <= 100) with the fixed 0 and 255 entries.
  // Alpha indices: texel 0..7 = 0,1,2,3,4,5,6,7.
  uint64_t bits = 0;
  for (int t = 0; t < 8; ++t) bits |= uint64_t(t) << (3 * t);
  Bytes b2 = {40, 100};
  for (int k = 0; k < 6; ++k) b2.push_back(uint8_t(bits >> (8 * k)));
  b2.insert(b2.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
  Bytes payload = b1;
  payload.insert(payload.end(), b2.begin(), b2.end());
  DdsFields s;
  s.width = 8;
  s.fourCC = MakeFourCC('D', 'X', 'T', '5');
  Bytes file = DdsFile(s, payload);
  D3DXImage img;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), img));
  EXPECT_EQ(img.format, D3DFMT_DXT5);
  Bytes px = DecodeToARGB(img);
  EXPECT_EQ(At(px, 8, 0, 0), (Texel{0, 0, 0, 255}));
  EXPECT_EQ(At(px, 8, 1, 0), (Texel{0, 0, 0, 0}));
  EXPECT_EQ(At(px, 8, 2, 0), (Texel{0, 0, 0, 218}));
  EXPECT_EQ(At(px, 8, 3, 0), (Texel{0, 170, 0, 36}));  // colour index 3: 2/3 green, opaque colour
  EXPECT_EQ(At(px, 8, 0, 1), (Texel{0, 0, 0, 255}));
  const uint8_t six[8] = {40, 100, 52, 64, 76, 88, 0, 255};
  for (uint32_t t = 0; t < 8; ++t) EXPECT_EQ(At(px, 8, 4 + t % 4, t / 4)[3], six[t]) << t;
  EXPECT_EQ(At(px, 8, 4, 0)[2], 255);
}

TEST(Dxt, EncodingKeepsExactColoursAndTransparency) {
  // Two colours that 5:6:5 holds exactly, a checkerboard, half the texels transparent.
  Bytes px(16 * 4);
  for (int t = 0; t < 16; ++t) {
    const bool odd = ((t % 4) + (t / 4)) % 2;
    uint8_t* p = &px[t * 4];
    p[0] = odd ? 255 : 0; p[1] = odd ? 0 : 255; p[2] = odd ? 0 : 255; p[3] = odd ? 0 : 255;
  }
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    Bytes block, back;
    ASSERT_TRUE(D3DXConvertSurface(px.data(), D3DFMT_A8R8G8B8, 4, 4, f, block));
    ASSERT_EQ(block.size(), f == D3DFMT_DXT1 ? 8u : 16u);
    ASSERT_TRUE(D3DXConvertSurface(block.data(), f, 4, 4, D3DFMT_A8R8G8B8, back));
    for (int t = 0; t < 16; ++t) {
      const bool odd = ((t % 4) + (t / 4)) % 2;
      if (f == D3DFMT_DXT1 && odd) {
        EXPECT_EQ(back[t * 4 + 3], 0) << t;  // punch-through
      } else {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(back[t * 4 + k], px[t * 4 + k]) << "format " << f << " texel " << t;
      }
    }
  }
}

TEST(Dxt, EncodingFollowsSmoothGradientsAndOddSizes) {
  const uint32_t w = 10, h = 6;  // partial blocks on both edges
  Bytes px(w * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(y * w + x) * 4];
      // Colours along a line in colour space, as in a smooth gradient.
      const uint32_t t = x + y;
      p[0] = uint8_t(8 * t); p[1] = uint8_t(200 - 6 * t); p[2] = uint8_t(4 * t); p[3] = uint8_t(25 * x);
    }
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
    Bytes enc, back;
    ASSERT_TRUE(D3DXConvertSurface(px.data(), D3DFMT_A8R8G8B8, w, h, f, enc));
    EXPECT_EQ(enc.size(), D3DXSurfaceBytes(f, w, h));
    EXPECT_EQ(enc.size(), 3u * 2u * (f == D3DFMT_DXT1 ? 8u : 16u));
    ASSERT_TRUE(D3DXConvertSurface(enc.data(), f, w, h, D3DFMT_A8R8G8B8, back));
    int worst = 0, worstAlpha = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      const bool punchedOut = f == D3DFMT_DXT1 && px[i - i % 4 + 3] < 128;
      int d = std::abs(int(px[i]) - int(back[i]));
      if (i % 4 == 3) {
        if (f == D3DFMT_DXT1) d = std::abs((px[i] < 128 ? 0 : 255) - int(back[i]));
        worstAlpha = std::max(worstAlpha, d);
      } else if (!punchedOut) {
        worst = std::max(worst, d);
      }
    }
    EXPECT_LE(worst, 12) << "format " << f;
    EXPECT_LE(worstAlpha, f == D3DFMT_DXT3 ? 8 : f == D3DFMT_DXT5 ? 12 : 0) << "format " << f;
  }
}

// A large surface is encoded in bands side by side: every block must be what
// encoding it alone gives (a band's rows in the wrong place, or left out, fail).
TEST(Dxt, LargeSurfacesEncodeEveryBlockAsOnItsOwn) {
  const uint32_t w = 516, h = 508;  // 129 x 127 blocks: several bands, partial blocks at the right edge
  Bytes px(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t((x ^ y) * 5), p[3] = uint8_t(x + 2 * y);
    }
  for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT5}) {
    Bytes enc;
    ASSERT_TRUE(D3DXConvertSurface(px.data(), D3DFMT_A8R8G8B8, w, h, f, enc));
    const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4, bb = f == D3DFMT_DXT1 ? 8 : 16;
    ASSERT_EQ(enc.size(), size_t(bw) * bh * bb);
    int wrong = 0;
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) {
        Bytes block(16 * 4), alone;
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x)
            std::memcpy(&block[(y * 4 + x) * 4],
                        &px[(size_t(std::min(by * 4 + y, h - 1)) * w + std::min(bx * 4 + x, w - 1)) * 4], 4);
        ASSERT_TRUE(D3DXConvertSurface(block.data(), D3DFMT_A8R8G8B8, 4, 4, f, alone));
        wrong += std::memcmp(alone.data(), &enc[(size_t(by) * bw + bx) * bb], bb) != 0;
      }
    EXPECT_EQ(wrong, 0) << "format " << f;
  }
}

// ---------------------------------------------------------------------------
// Uncompressed formats

struct FormatCase {
  D3DFORMAT format;
  Texel in;           // B, G, R, A
  Bytes stored;       // the texel's bytes in the format
  Texel back;         // read back to A8R8G8B8
};

TEST(Formats, TexelsConvertBothWays) {
  const FormatCase cases[] = {
      {D3DFMT_A8R8G8B8, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {D3DFMT_X8R8G8B8, {1, 2, 3, 4}, {1, 2, 3, 255}, {1, 2, 3, 255}},
      {D3DFMT_R8G8B8, {1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3, 255}},
      {D3DFMT_R5G6B5, {0, 128, 255, 9}, {0x00, 0xFC}, {0, 130, 255, 255}},
      {D3DFMT_A1R5G5B5, {255, 0, 0, 200}, {0x1F, 0x80}, {255, 0, 0, 255}},
      {D3DFMT_A1R5G5B5, {255, 0, 0, 100}, {0x1F, 0x00}, {255, 0, 0, 0}},
      {D3DFMT_A4R4G4B4, {0, 255, 136, 68}, {0xF0, 0x48}, {0, 255, 136, 68}},
      {D3DFMT_L8, {90, 90, 90, 5}, {90}, {90, 90, 90, 255}},
      {D3DFMT_L8, {0, 255, 0, 255}, {182}, {182, 182, 182, 255}},
      {D3DFMT_A8, {1, 2, 3, 77}, {77}, {0, 0, 0, 77}},
      {D3DFMT_A8L8, {50, 50, 50, 60}, {50, 60}, {50, 50, 50, 60}},
      // V8U8 is signed: red carries u + 128, green v + 128.
      {D3DFMT_V8U8, {0, 128 - 3, 128 + 5, 255}, {5, 0xFD}, {255, 125, 133, 255}},
  };
  for (const auto& c : cases) {
    Bytes stored, back;
    ASSERT_TRUE(D3DXConvertSurface(c.in.data(), D3DFMT_A8R8G8B8, 1, 1, c.format, stored)) << c.format;
    EXPECT_EQ(stored, c.stored) << "format " << c.format;
    ASSERT_TRUE(D3DXConvertSurface(stored.data(), c.format, 1, 1, D3DFMT_A8R8G8B8, back));
    EXPECT_EQ((Texel{back[0], back[1], back[2], back[3]}), c.back) << "format " << c.format;
  }
  // Float formats are kept as stored but not converted.
  Bytes f32(4), out;
  EXPECT_FALSE(D3DXConvertSurface(f32.data(), D3DFMT_R32F, 1, 1, D3DFMT_A8R8G8B8, out));
}

TEST(Formats, EveryMaskedFormatRoundTripsThroughDds) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5,
                               D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_L8,
                               D3DFMT_A8,       D3DFMT_A8L8,     D3DFMT_V8U8,     D3DFMT_A8B8G8R8,
                               D3DFMT_DXT1,     D3DFMT_DXT3,     D3DFMT_DXT5,     D3DFMT_R32F};
  for (D3DFORMAT f : formats) {
    D3DXImage img;
    img.format = f;
    img.width = 4;
    img.height = 2;
    Bytes s(D3DXSurfaceBytes(f, 4, 2));
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 37 + 11);
    img.surfaces.push_back(s);
    Bytes file;
    ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_DDS, file)) << f;
    D3DXImage back;
    std::string err;
    ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back, &err)) << f << ": " << err;
    EXPECT_EQ(back.format, f);
    EXPECT_EQ(back.Surface(0, 0), s) << f;
  }
}

// ---------------------------------------------------------------------------
// Mip chains

TEST(Mips, BoxFilterAveragesEveryChannelAndSignedOffsets) {
  D3DXImage img = ArgbImage(2, 2, {0, 10, 255, 255, 1, 20, 255, 0, 2, 30, 0, 255, 3, 41, 0, 0});
  ASSERT_TRUE(D3DXBuildMipChain(img, 0));
  ASSERT_EQ(img.mipLevels, 2u);
  EXPECT_EQ(img.Surface(0, 1), (Bytes{2, 25, 128, 128}));  // (sum + 2) / 4

  // Offsets +10 and -10 average to 0, not to the unsigned mean of 10 and 246.
  D3DXImage dudv;
  dudv.format = D3DFMT_V8U8;
  dudv.width = dudv.height = 2;
  dudv.surfaces.push_back({10, 0xF6, 0xF6, 10, 10, 0xF6, 0xF6, 10});
  ASSERT_TRUE(D3DXBuildMipChain(dudv, 2));
  EXPECT_EQ(dudv.Surface(0, 1), (Bytes{0, 0}));
}

TEST(Mips, ChainCoversNonSquareSizesCubeFacesAndCompressedFormats) {
  D3DXImage img = ArgbImage(8, 2, Pattern(8, 2));
  ASSERT_TRUE(D3DXBuildMipChain(img, 0));
  ASSERT_EQ(img.mipLevels, 4u);  // 8x2, 4x1, 2x1, 1x1
  EXPECT_EQ(img.Surface(0, 1).size(), 4u * 4u);
  EXPECT_EQ(img.Surface(0, 3).size(), 4u);
  EXPECT_TRUE(D3DXImageIsConsistent(img));

  D3DXImage cube;
  cube.format = D3DFMT_DXT1;
  cube.width = cube.height = 8;
  cube.faces = 6;
  for (int f = 0; f < 6; ++f) {
    Bytes solid(8 * 8 * 4);
    for (size_t i = 0; i < solid.size(); i += 4) { solid[i] = uint8_t(f * 40); solid[i + 1] = 0; solid[i + 2] = 255; solid[i + 3] = 255; }
    Bytes dxt;
    ASSERT_TRUE(D3DXConvertSurface(solid.data(), D3DFMT_A8R8G8B8, 8, 8, D3DFMT_DXT1, dxt));
    cube.surfaces.push_back(dxt);
  }
  ASSERT_TRUE(D3DXBuildMipChain(cube, 3));
  ASSERT_EQ(cube.mipLevels, 3u);
  ASSERT_EQ(cube.surfaces.size(), 18u);
  for (uint32_t f = 0; f < 6; ++f) {
    Bytes top = DecodeToARGB(cube, f, 0), low = DecodeToARGB(cube, f, 2);
    EXPECT_EQ(At(low, 2, 1, 1), At(top, 8, 0, 0)) << "face " << f;  // a solid face stays that colour
  }
}

// ---------------------------------------------------------------------------
// DDS files

TEST(Dds, MipsAndCubeFacesRoundTripWithTheirHeaderFields) {
  D3DXImage img = ArgbImage(8, 4, Pattern(8, 4));
  ASSERT_TRUE(D3DXBuildMipChain(img, 0));
  Bytes file;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_DDS, file));
  EXPECT_EQ(file.size(), 128u + (32 + 8 + 2 + 1) * 4u);
  EXPECT_EQ(le::load_u32(&file[4]), 124u);
  EXPECT_EQ(le::load_u32(&file[12]), 4u);    // height
  EXPECT_EQ(le::load_u32(&file[16]), 8u);    // width
  EXPECT_EQ(le::load_u32(&file[20]), 32u);   // pitch
  EXPECT_EQ(le::load_u32(&file[28]), 4u);    // mip count
  EXPECT_EQ(le::load_u32(&file[76]), 32u);   // pixel-format size
  EXPECT_EQ(le::load_u32(&file[80]), 0x41u); // RGB with alpha
  EXPECT_EQ(le::load_u32(&file[88]), 32u);
  EXPECT_EQ(le::load_u32(&file[104]), 0xFF000000u);
  EXPECT_EQ(le::load_u32(&file[108]), 0x401008u);  // texture, complex, mipmap
  D3DXImage back;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.fileFormat, D3DXIFF_DDS);
  EXPECT_EQ(back.mipLevels, 4u);
  EXPECT_EQ(back.surfaces, img.surfaces);

  const D3DXImage cube = SmallCube();
  ASSERT_TRUE(D3DXEncodeImage(cube, D3DXIFF_DDS, file));
  EXPECT_EQ(le::load_u32(&file[112]), 0xFE00u);  // cube map with all six faces
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.faces, 6u);
  EXPECT_EQ(back.mipLevels, 2u);
  EXPECT_EQ(back.Surface(4, 1), Bytes(16, 41));
  EXPECT_EQ(back.surfaces, cube.surfaces);
}

// A file taken face by face gives each face's levels as the whole decode does,
// with the file's count of faces; a face the file lacks, or a file cut inside
// a later face, fails. The header alone is the encoded file's first bytes.
TEST(Dds, FacesDecodeOneByOneAsTheWholeFileGivesThem) {
  const D3DXImage cube = SmallCube();
  const D3DXImage flat = ArgbImage(8, 4, Pattern(8, 4));
  Bytes cubeFile, flatFile, header;
  ASSERT_TRUE(D3DXEncodeImage(cube, D3DXIFF_DDS, cubeFile));
  ASSERT_TRUE(D3DXEncodeImage(flat, D3DXIFF_DDS, flatFile));
  ASSERT_TRUE(D3DXEncodeDdsHeader(cube, header));
  ASSERT_EQ(header.size(), kD3DXDdsHeaderBytes);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), cubeFile.begin()));
  D3DXImage noLevels = cube;
  noLevels.mipLevels = 0;
  EXPECT_FALSE(D3DXEncodeDdsHeader(noLevels, header));

  struct Case {
    const char* what;
    const Bytes* file;
    size_t cut;  // bytes taken off the end
    uint32_t face;
    bool ok;
    uint32_t faces;
  };
  const Case cases[] = {
      {"first face", &cubeFile, 0, 0, true, 6},       {"last face", &cubeFile, 0, 5, true, 6},
      {"no seventh face", &cubeFile, 0, 6, false, 0}, {"last face cut short", &cubeFile, 1, 5, false, 0},
      {"first face of a cut file", &cubeFile, 1, 0, false, 0},
      {"a flat image's face", &flatFile, 0, 0, true, 1}, {"a flat image has one face", &flatFile, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes(c.file->begin(), c.file->end() - std::ptrdiff_t(c.cut));
    D3DXImage whole, one;
    uint32_t faces = 0;
    ASSERT_EQ(D3DXDecodeImageFace(bytes.data(), bytes.size(), c.face, one, &faces), c.ok);
    if (!c.ok) continue;
    ASSERT_TRUE(D3DXDecodeImage(bytes.data(), bytes.size(), whole));
    EXPECT_EQ(faces, c.faces);
    EXPECT_EQ(one.faces, 1u);
    EXPECT_EQ(one.format, whole.format);
    EXPECT_EQ(one.width, whole.width);
    EXPECT_EQ(one.mipLevels, whole.mipLevels);
    ASSERT_EQ(one.surfaces.size(), whole.mipLevels);
    for (uint32_t l = 0; l < whole.mipLevels; ++l) EXPECT_EQ(one.surfaces[l], whole.Surface(c.face, l)) << l;
  }
}

TEST(Dds, BrokenHeadersFailWithAReason) {
  Bytes argb16(4 * 4 * 4, 7);
  DdsFields good;
  good.pfFlags = 0x41;
  good.bits = 32;
  good.r = 0xff0000; good.g = 0xff00; good.b = 0xff; good.a = 0xff000000u;
  struct Case { const char* name; DdsFields fields; size_t payload; };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change, size_t payload = 64) {
    DdsFields s = good;
    change(s);
    cases.push_back({name, s, payload});
  };
  add("header size", [](DdsFields& s) { s.headerSize = 123; });
  add("pixel-format size", [](DdsFields& s) { s.pfSize = 0; });
  add("zero width", [](DdsFields& s) { s.width = 0; });
  add("huge height", [](DdsFields& s) { s.height = 0x40000000; });
  add("too many mips", [](DdsFields& s) { s.mips = 4; });
  add("partial cube", [](DdsFields& s) { s.caps2 = 0x200 | 0x400; });
  add("unknown masks", [](DdsFields& s) { s.r = 0xf0; });
  add("unknown fourCC", [](DdsFields& s) { s.pfFlags = 0x4; s.fourCC = MakeFourCC('A', 'B', 'C', 'D'); });
  add("extended header", [](DdsFields& s) { s.pfFlags = 0x4; s.fourCC = MakeFourCC('D', 'X', '1', '0'); });
  add("volume", [](DdsFields& s) { s.caps2 = 0x200000; });
  add("short data", [](DdsFields&) {}, 63);
  add("short mip data", [](DdsFields& s) { s.mips = 3; }, 64 + 16 + 3);
  add("cube data of one face", [](DdsFields& s) { s.caps2 = 0xFE00; }, 64);
  for (const auto& c : cases) {
    Bytes file = DdsFile(c.fields, Bytes(argb16.begin(), argb16.begin() + std::min<size_t>(c.payload, 64)));
    if (c.payload > 64) file.resize(file.size() + c.payload - 64, 1);
    D3DXImage img;
    std::string err;
    EXPECT_FALSE(D3DXDecodeImage(file.data(), file.size(), img, &err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
  Bytes file = DdsFile(good, argb16);
  D3DXImage img;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), img));
  for (size_t cut : {size_t(3), size_t(60), size_t(127), file.size() - 1}) {
    EXPECT_FALSE(D3DXDecodeImage(file.data(), cut, img)) << cut;
  }
}

// ---------------------------------------------------------------------------
// TGA files

Bytes TgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t bits, uint8_t descriptor, uint8_t idLength = 0) {
  le::Writer t;
  t.u8(idLength);
  t.u8(0);
  t.u8(type);
  t.zeros(5);
  t.u16(0);
  t.u16(0);
  t.u16(w);
  t.u16(h);
  t.u8(bits);
  t.u8(descriptor);
  t.zeros(idLength);
  return t.data();
}

TEST(Tga, OrientationsRunLengthAndDepthsDecodeTheSamePicture) {
  // The 3x2 picture, top row first: B, G, R texels.
  const uint8_t pic[2][3][3] = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{10, 11, 12}, {13, 14, 15}, {16, 17, 18}}};
  auto expectPicture = [&](const Bytes& file, D3DFORMAT format, const char* what, uint8_t alpha = 255) {
    D3DXImage img;
    std::string err;
    ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), img, &err)) << what << ": " << err;
    EXPECT_EQ(img.fileFormat, D3DXIFF_TGA);
    EXPECT_EQ(img.format, format) << what;
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 2u);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(At(img.Surface(0, 0), 3, x, y), (Texel{pic[y][x][0], pic[y][x][1], pic[y][x][2], alpha}))
            << what << " at " << x << "," << y;
  };
  // Uncompressed, bottom-up, 24-bit, with an id field to skip.
  Bytes f = TgaHeader(2, 3, 2, 24, 0, 5);
  for (int y = 1; y >= 0; --y) for (int x = 0; x < 3; ++x) f.insert(f.end(), pic[y][x], pic[y][x] + 3);
  expectPicture(f, D3DFMT_X8R8G8B8, "bottom-up 24");
  // Uncompressed, top-down, 32-bit.
  f = TgaHeader(2, 3, 2, 32, 0x28);
  for (int y = 0; y < 2; ++y) for (int x = 0; x < 3; ++x) { f.insert(f.end(), pic[y][x], pic[y][x] + 3); f.push_back(200); }
  expectPicture(f, D3DFMT_A8R8G8B8, "top-down 32", 200);
  // Right-to-left, top-down.
  f = TgaHeader(2, 3, 2, 24, 0x30);
  for (int y = 0; y < 2; ++y) for (int x = 2; x >= 0; --x) f.insert(f.end(), pic[y][x], pic[y][x] + 3);
  expectPicture(f, D3DFMT_X8R8G8B8, "right-to-left");
  // Run-length, bottom-up: a raw packet of 4 texels that crosses the row end,
  // then a run of 2 equal texels.
  Bytes rle = TgaHeader(10, 3, 2, 24, 0);
  rle.push_back(0x03);  // raw, 4 texels: bottom row (picture row 1) then the first of row 0
  for (int x = 0; x < 3; ++x) rle.insert(rle.end(), pic[1][x], pic[1][x] + 3);
  rle.insert(rle.end(), pic[0][0], pic[0][0] + 3);
  rle.push_back(0x00);  // raw, 1 texel
  rle.insert(rle.end(), pic[0][1], pic[0][1] + 3);
  rle.push_back(0x80);  // run of 1
  rle.insert(rle.end(), pic[0][2], pic[0][2] + 3);
  expectPicture(rle, D3DFMT_X8R8G8B8, "run-length");

  // A run of 6 equal 32-bit texels fills the whole picture.
  Bytes run = TgaHeader(10, 3, 2, 32, 0x28);
  run.insert(run.end(), {0x85, 9, 8, 7, 6});
  D3DXImage img;
  ASSERT_TRUE(D3DXDecodeImage(run.data(), run.size(), img));
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(At(img.Surface(0, 0), 3, i % 3, i / 3), (Texel{9, 8, 7, 6}));
}

TEST(Tga, EncodedFilesDecodeExactly) {
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    Bytes px = Pattern(5, 3);
    D3DXImage img = ArgbImage(5, 3, px);
    D3DXImage src;
    ASSERT_TRUE(D3DXConvertImage(img, f, src));
    Bytes file;
    ASSERT_TRUE(D3DXEncodeImage(src, D3DXIFF_TGA, file));
    D3DXImage back;
    ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
    EXPECT_EQ(back.format, f);
    EXPECT_EQ(back.Surface(0, 0), src.Surface(0, 0));
  }
}

// ---------------------------------------------------------------------------
// BMP, PNG and JPEG files

TEST(Bmp, ScreenshotFileHoldsTheExactPixelsBottomUp) {
  const uint32_t w = 3, h = 2;  // 9 bytes a row, padded to 12
  Bytes px = Pattern(w, h);
  D3DXImage img = ArgbImage(w, h, px, D3DFMT_X8R8G8B8);
  Bytes file;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_BMP, file));
  ASSERT_EQ(file.size(), 54u + 12u * 2u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(le::load_u32(&file[2]), file.size());
  EXPECT_EQ(le::load_u32(&file[10]), 54u);
  EXPECT_EQ(le::load_u32(&file[14]), 40u);
  EXPECT_EQ(int32_t(le::load_u32(&file[22])), 2);  // positive height: bottom-up
  EXPECT_EQ(le::load_u16(&file[28]), 24);
  // The first stored row is the picture's bottom row.
  EXPECT_EQ(file[54], px[(1 * w + 0) * 4 + 0]);
  EXPECT_EQ(file[56], px[(1 * w + 0) * 4 + 2]);
  EXPECT_EQ(file[66], px[0]);
  D3DXImage back;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.fileFormat, D3DXIFF_BMP);
  EXPECT_EQ(back.format, D3DFMT_X8R8G8B8);
  for (uint32_t i = 0; i < w * h; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(back.Surface(0, 0)[i * 4 + k], px[i * 4 + k]) << i;
}

// A picture with alpha keeps it through a BMP file (32-bit bit fields with an
// alpha mask); one whose texels are all opaque is written as 24-bit.
TEST(Bmp, APictureWithAlphaKeepsItAndAnOpaqueOneStays24Bit) {
  const uint32_t w = 3, h = 2;
  Bytes px = Pattern(w, h);
  for (uint32_t i = 0; i < w * h; ++i) px[i * 4 + 3] = uint8_t(40 * i);
  Bytes file;
  ASSERT_TRUE(D3DXEncodeImage(ArgbImage(w, h, px, D3DFMT_A8R8G8B8), D3DXIFF_BMP, file));
  EXPECT_EQ(le::load_u16(&file[28]), 32);
  D3DXImage back;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(back.Surface(0, 0), px);

  for (uint32_t i = 0; i < w * h; ++i) px[i * 4 + 3] = 255;
  ASSERT_TRUE(D3DXEncodeImage(ArgbImage(w, h, px, D3DFMT_A8R8G8B8), D3DXIFF_BMP, file));
  EXPECT_EQ(le::load_u16(&file[28]), 24);
  EXPECT_EQ(file.size(), 54u + 12u * 2u);
}

TEST(Bmp, TopDown32BitWithAlphaMasksDecodes) {
  le::Writer b;
  b.u8('B'); b.u8('M');
  b.u32(0);  // wrong file size: tolerated
  b.u32(0);
  b.u32(14 + 40 + 16);
  b.u32(40);
  b.i32(2);
  b.i32(-2);
  b.u16(1);
  b.u16(32);
  b.u32(3);
  b.zeros(20);
  b.u32(0xff0000); b.u32(0xff00); b.u32(0xff); b.u32(0xff000000u);
  for (uint8_t i = 0; i < 4; ++i) { b.u8(i); b.u8(uint8_t(i + 10)); b.u8(uint8_t(i + 20)); b.u8(uint8_t(i + 30)); }
  // A 56-byte info header holds all four masks, alpha included.
  Bytes file = b.data();
  le::store_u32(&file[14], 56);
  D3DXImage img;
  std::string err;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), img, &err)) << err;
  EXPECT_EQ(img.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(At(img.Surface(0, 0), 2, 0, 0), (Texel{0, 10, 20, 30}));  // first stored row is the top
  EXPECT_EQ(At(img.Surface(0, 0), 2, 1, 1), (Texel{3, 13, 23, 33}));
}

// An 8-bit file with a short palette (an index past it reads black) and a
// plain 32-bit one (its spare byte is not alpha): opaque texels.
TEST(Bmp, PalettedAnd32BitWithoutMasksDecodeOpaque) {
  for (const int bits : {8, 32}) {
    SCOPED_TRACE(bits);
    le::Writer b;
    const uint32_t paletteBytes = bits == 8 ? 2 * 4 : 0;
    const uint32_t stride = bits == 8 ? 4 : 12;  // three pixels a row, padded to 4 bytes
    b.u8('B'); b.u8('M');
    b.u32(0);
    b.u32(0);
    b.u32(14 + 40 + paletteBytes);
    b.u32(40);
    b.i32(3);
    b.i32(2);  // bottom-up
    b.u16(1);
    b.u16(uint16_t(bits));
    b.u32(0);
    b.zeros(12);
    b.u32(bits == 8 ? 2 : 0);  // colours used
    b.u32(0);
    if (bits == 8) {
      b.u8(5); b.u8(6); b.u8(7); b.u8(99);
      b.u8(50); b.u8(60); b.u8(70); b.u8(99);
      // Bottom row: 1, 0, 9 (past the palette); top row: 0, 1, 1.
      b.u8(1); b.u8(0); b.u8(9); b.u8(0);
      b.u8(0); b.u8(1); b.u8(1); b.u8(0);
    } else {
      for (uint8_t i = 0; i < 6; ++i) { b.u8(i); b.u8(uint8_t(i + 10)); b.u8(uint8_t(i + 20)); b.u8(7); }
    }
    Bytes file = b.data();
    ASSERT_EQ(file.size(), 14u + 40u + paletteBytes + 2u * stride);
    D3DXImage img;
    std::string err;
    ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), img, &err)) << err;
    EXPECT_EQ(img.format, D3DFMT_X8R8G8B8);
    const Bytes& px = img.Surface(0, 0);
    if (bits == 8) {
      EXPECT_EQ(At(px, 3, 0, 0), (Texel{5, 6, 7, 255}));     // top row
      EXPECT_EQ(At(px, 3, 1, 0), (Texel{50, 60, 70, 255}));
      EXPECT_EQ(At(px, 3, 0, 1), (Texel{50, 60, 70, 255}));  // bottom row
      EXPECT_EQ(At(px, 3, 2, 1), (Texel{0, 0, 0, 255}));
    } else {
      EXPECT_EQ(At(px, 3, 0, 0), (Texel{3, 13, 23, 255}));  // the second stored row is the top
      EXPECT_EQ(At(px, 3, 2, 1), (Texel{2, 12, 22, 255}));
    }
  }
}

TEST(StbFormats, PngRoundTripsExactlyAndJpegClosely) {
  Bytes px = Pattern(6, 5);
  D3DXImage img = ArgbImage(6, 5, px);
  Bytes file;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_PNG, file));
  D3DXImage back;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.fileFormat, D3DXIFF_PNG);
  EXPECT_EQ(back.format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(back.Surface(0, 0), px);

  Bytes flat(16 * 16 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) { flat[i] = 40; flat[i + 1] = 120; flat[i + 2] = 200; flat[i + 3] = 255; }
  ASSERT_TRUE(D3DXEncodeImage(ArgbImage(16, 16, flat, D3DFMT_X8R8G8B8), D3DXIFF_JPG, file));
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.fileFormat, D3DXIFF_JPG);
  EXPECT_EQ(back.format, D3DFMT_X8R8G8B8);
  for (size_t i = 0; i < flat.size(); ++i) EXPECT_NEAR(back.Surface(0, 0)[i], flat[i], 4) << i;
}

TEST(AllFormats, TruncatedAndCorruptFilesFailCleanly) {
  D3DXImage img = ArgbImage(5, 4, Pattern(5, 4));
  struct Case { const char* name; D3DXIMAGE_FILEFORMAT ff; size_t offset; uint8_t value; };
  // Each case sets one byte of a good file; cutting every file short is tried below.
  const Case cases[] = {
      {"tga colour-map type", D3DXIFF_TGA, 1, 7},
      {"tga image type", D3DXIFF_TGA, 2, 1},
      {"tga bit depth", D3DXIFF_TGA, 16, 12},
      {"tga zero width", D3DXIFF_TGA, 12, 0},
      {"bmp info size", D3DXIFF_BMP, 14, 20},
      {"bmp planes", D3DXIFF_BMP, 26, 2},
      {"bmp pixel offset", D3DXIFF_BMP, 13, 0x7F},
      {"bmp width", D3DXIFF_BMP, 21, 0x80},
      {"png header", D3DXIFF_PNG, 12, 'X'},
      {"png width", D3DXIFF_PNG, 16, 0x7F},
  };
  for (const auto& c : cases) {
    Bytes file;
    ASSERT_TRUE(D3DXEncodeImage(img, c.ff, file));
    if (c.ff == D3DXIFF_TGA && c.offset == 12) file[13] = 0;
    file[c.offset] = c.value;
    D3DXImage out;
    std::string err;
    EXPECT_FALSE(D3DXDecodeImage(file.data(), file.size(), out, &err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
  {
    // A JPEG frame header of height 0.
    Bytes file;
    ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_JPG, file));
    size_t sof = 2;
    while (sof + 7 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 7, file.size());
    file[sof + 5] = file[sof + 6] = 0;
    D3DXImage out;
    std::string err;
    EXPECT_FALSE(D3DXDecodeImage(file.data(), file.size(), out, &err));
    EXPECT_FALSE(err.empty());
  }
  for (D3DXIMAGE_FILEFORMAT ff : {D3DXIFF_DDS, D3DXIFF_TGA, D3DXIFF_BMP, D3DXIFF_PNG, D3DXIFF_JPG}) {
    Bytes file;
    ASSERT_TRUE(D3DXEncodeImage(img, ff, file));
    // (A PNG short of only the last byte of its end chunk still holds the whole
    // picture, and libpng reads it.)
    for (size_t cut : {size_t(1), size_t(10), file.size() / 2, file.size() - (ff == D3DXIFF_PNG ? 13 : 1)}) {
      Bytes shortFile(file.begin(), file.begin() + cut);
      D3DXImage out;
      EXPECT_FALSE(D3DXDecodeImage(shortFile.data(), shortFile.size(), out)) << "format " << ff << " cut " << cut;
    }
  }
  D3DXImage out;
  EXPECT_FALSE(D3DXDecodeImage(nullptr, 0, out));
  // A run-length TGA claiming a huge picture is refused before anything is allocated.
  Bytes huge = TgaHeader(10, 16000, 16000, 32, 0);
  huge.insert(huge.end(), {0xFF, 1, 2, 3, 4});
  EXPECT_FALSE(D3DXDecodeImage(huge.data(), huge.size(), out));
}

TEST(Encode, RefusesInconsistentImages) {
  D3DXImage img = ArgbImage(4, 4, Bytes(4 * 4 * 4 - 1));
  Bytes file;
  EXPECT_FALSE(D3DXEncodeImage(img, D3DXIFF_DDS, file));
  img.surfaces[0].resize(64);
  img.mipLevels = 2;
  EXPECT_FALSE(D3DXEncodeImage(img, D3DXIFF_BMP, file));
  img.mipLevels = 1;
  EXPECT_FALSE(D3DXEncodeImage(img, D3DXIFF_HDR, file));
  EXPECT_TRUE(D3DXEncodeImage(img, D3DXIFF_BMP, file));
}

TEST(Scale, ShrinkAveragesEnlargeInterpolatesPointPicks) {
  Bytes px = {0, 0, 0, 0, 100, 100, 100, 100, 40, 40, 40, 40, 60, 60, 60, 60};  // 4x1
  Bytes out;
  ASSERT_TRUE(D3DXScaleSurfaceARGB(px.data(), 4, 1, 2, 1, false, out));
  EXPECT_EQ(out, (Bytes{50, 50, 50, 50, 50, 50, 50, 50}));
  ASSERT_TRUE(D3DXScaleSurfaceARGB(px.data(), 4, 1, 2, 1, true, out));
  EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 40, 40, 40, 40}));
  Bytes two = {0, 0, 0, 0, 200, 200, 200, 200};  // 2x1 -> 4x1
  ASSERT_TRUE(D3DXScaleSurfaceARGB(two.data(), 2, 1, 4, 1, false, out));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 50);
  EXPECT_EQ(out[8], 150);
  EXPECT_EQ(out[12], 200);
}

TEST(NormalMap, FlatHeightsFaceUpAndSlopesTiltAway) {
  Bytes flat(4 * 4 * 4, 90), out;
  ASSERT_TRUE(D3DXComputeNormalMapARGB(flat.data(), 4, 4, kNormalMapChannelRed, 10.0f, out));
  EXPECT_EQ(At(out, 4, 2, 2), (Texel{255, 128, 128, 255}));
  Bytes ramp(4 * 4 * 4, 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) ramp[(y * 4 + x) * 4 + 2] = uint8_t(x * 50);
  ASSERT_TRUE(D3DXComputeNormalMapARGB(ramp.data(), 4, 4, kNormalMapChannelRed, 2.0f, out));
  // Height rises with x at texel 1: the normal leans towards -x; no slope in y.
  EXPECT_LT(At(out, 4, 1, 1)[2], 128);
  EXPECT_EQ(At(out, 4, 1, 1)[1], 128);
}

TEST(Prepare, LoadsShapeSizeFormatLevelsAndColourKey) {
  // File levels are kept untouched when size and format stay.
  D3DXImage dds = ArgbImage(4, 4, Pattern(4, 4));
  ASSERT_TRUE(D3DXBuildMipChain(dds, 0));
  D3DXImage dxt;
  ASSERT_TRUE(D3DXConvertImage(dds, D3DFMT_DXT1, dxt));
  dxt.surfaces[1][0] ^= 0xFF;  // a stored level that a box filter would not produce
  D3DXImage out;
  D3DXLoadRequest keep;
  keep.mipLevels = 0xFFFFFFFDu;  // D3DX_FROM_FILE
  ASSERT_TRUE(D3DXPrepareImage(dxt, keep, out));
  EXPECT_EQ(out.surfaces, dxt.surfaces);
  D3DXLoadRequest one;
  one.mipLevels = 1;
  ASSERT_TRUE(D3DXPrepareImage(dxt, one, out));
  EXPECT_EQ(out.mipLevels, 1u);
  EXPECT_EQ(out.Surface(0, 0), dxt.Surface(0, 0));

  // A 3x2 picture with default size becomes 4x2 with a full chain, converted;
  // opaque green texels are keyed out.
  Bytes px = Pattern(3, 2);
  const uint8_t green[4] = {0, 255, 0, 255};
  std::memcpy(&px[4 * 4], green, 4);  // texel (1, 1)
  D3DXLoadRequest req;
  req.format = D3DFMT_A8R8G8B8;
  req.colorKey = 0xFF00FF00u;
  req.pointFilter = true;
  ASSERT_TRUE(D3DXPrepareImage(ArgbImage(3, 2, px), req, out));
  EXPECT_EQ(out.width, 4u);
  EXPECT_EQ(out.height, 2u);
  EXPECT_EQ(out.mipLevels, 3u);
  ASSERT_TRUE(D3DXImageIsConsistent(out));
  EXPECT_EQ(At(out.Surface(0, 0), 4, 0, 0), At(px, 3, 0, 0));
  EXPECT_EQ(At(out.Surface(0, 0), 4, 1, 1), At(px, 3, 0, 1));  // point samples: columns 0, 0, 1, 2
  EXPECT_EQ(At(out.Surface(0, 0), 4, 2, 1), (Texel{0, 0, 0, 0}));
  EXPECT_EQ(At(out.Surface(0, 0), 4, 3, 0), At(px, 3, 2, 0));

  D3DXLoadRequest nonPow2;
  nonPow2.width = nonPow2.height = 0xFFFFFFFEu;  // D3DX_DEFAULT_NONPOW2
  nonPow2.format = D3DFMT_R5G6B5;
  nonPow2.mipLevels = 0;
  ASSERT_TRUE(D3DXPrepareImage(ArgbImage(3, 2, px), nonPow2, out));
  EXPECT_EQ(out.width, 3u);
  EXPECT_EQ(out.format, D3DFMT_R5G6B5);
  EXPECT_EQ(out.mipLevels, 2u);
  EXPECT_TRUE(D3DXImageIsConsistent(out));
}

// ---------------------------------------------------------------------------
// Generated textures

TEST(GeneratedTexels, NormalisationCubeTexels) {
  // Row 0, column 0 of face 0 points along (1, 1, 1); alpha byte 127.
  EXPECT_EQ(gentex::NormalisationCubeTexel(0, 0, 0), 0x7FC9C9C9u);
  // The opposite corner of face 1 points along (-1, -1, -1).
  EXPECT_EQ(gentex::NormalisationCubeTexel(1, 255, 0), 0x7F363636u);
  // The centre of each face of a 3-texel cube points along that face's axis.
  const uint32_t centre[6] = {0x7FFF8080u, 0x7F018080u, 0x7F80FF80u, 0x7F800180u, 0x7F8080FFu, 0x7F808001u};
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(gentex::NormalisationCubeTexel(f, 1, 1, 3), centre[f]) << f;
  // Face 2 (+Y): column grows along +x, row along +z.
  EXPECT_EQ((gentex::NormalisationCubeTexel(2, 1, 2, 3) >> 16) & 0xFF, 217u);  // (1,1,0)/sqrt2: 127*0.7071+128
  EXPECT_EQ(gentex::NormalisationCubeTexel(2, 2, 1, 3) & 0xFF, 217u);

  D3DXImage cube = gentex::MakeNormalisationCubeMap();
  ASSERT_TRUE(D3DXImageIsConsistent(cube));
  EXPECT_EQ(cube.format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(cube.faces, 6u);
  EXPECT_EQ(cube.width, 256u);
  EXPECT_EQ(At(cube.Surface(0, 0), 256, 0, 0), (Texel{201, 201, 201, 127}));
  EXPECT_EQ(le::load_u32(&cube.Surface(3, 0)[(17 * 256 + 200) * 4]), gentex::NormalisationCubeTexel(3, 17, 200));
  // The cube is cached on disk as DDS: it comes back unchanged.
  Bytes file;
  ASSERT_TRUE(D3DXEncodeImage(cube, D3DXIFF_DDS, file));
  D3DXImage back;
  ASSERT_TRUE(D3DXDecodeImage(file.data(), file.size(), back));
  EXPECT_EQ(back.faces, 6u);
  EXPECT_EQ(back.surfaces, cube.surfaces);
}

TEST(GeneratedTexels, RippleDuDvValues) {
  const gentex::DuDv centre = gentex::RippleTexel(128, 128, 256, 256);
  EXPECT_EQ(centre.du, 28);
  EXPECT_EQ(centre.dv, 0);
  // Corner (0, 0): x = y = -0.5; the damped ripple is below 1 there, the wave
  // trains give 8 cos(-100) = 6.9 and 4 cos(6.75) = 3.6, 8 sin(-100) = 4.05 and 4 sin(6.75) = 1.8.
  const gentex::DuDv corner = gentex::RippleTexel(0, 0, 256, 256);
  EXPECT_EQ(corner.du, 9);
  EXPECT_EQ(corner.dv, 5);

  D3DXImage map = gentex::MakeRippleDuDvMap(256, 256);
  ASSERT_TRUE(D3DXImageIsConsistent(map));
  EXPECT_EQ(map.format, D3DFMT_V8U8);
  EXPECT_EQ(map.mipLevels, 8u);
  EXPECT_EQ(map.Surface(0, 0)[(128 * 256 + 128) * 2], 28);
  EXPECT_EQ(map.Surface(0, 0)[(128 * 256 + 128) * 2 + 1], 0);
  EXPECT_EQ(map.Surface(0, 7).size(), 2u * 2u * 2u);
  // Some offsets are negative: the bytes wrap modulo 256.
  bool negative = false;
  for (size_t i = 0; i < 256 * 256 * 2; ++i) negative |= map.Surface(0, 0)[i] >= 0x80;
  EXPECT_TRUE(negative);
}

TEST(GeneratedTexels, DuDvFromBlueStaysInsideThePicture) {
  // 3x2 picture, blue bytes: row 0 = 10, 50, 30; row 1 = 20, 5, 30.
  const uint8_t blue[6] = {10, 50, 30, 20, 5, 30};
  Bytes argb(6 * 4, 0);
  for (int i = 0; i < 6; ++i) argb[i * 4] = blue[i];
  Bytes v8u8, x8;
  ASSERT_TRUE(gentex::MakeDuDvFromBlue(argb.data(), 3, 2, D3DFMT_V8U8, v8u8));
  const Bytes expected = {
      uint8_t(10 - 50), uint8_t(10 - 20), uint8_t(50 - 30), uint8_t(50 - 5), uint8_t(30 - 10), uint8_t(30 - 30),
      uint8_t(20 - 5),  0,                uint8_t(5 - 30),  0,              uint8_t(30 - 20), 0};
  EXPECT_EQ(v8u8, expected);
  ASSERT_TRUE(gentex::MakeDuDvFromBlue(argb.data(), 3, 2, D3DFMT_X8R8G8B8, x8));
  ASSERT_EQ(x8.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(x8[i * 4], expected[i * 2]);
    EXPECT_EQ(x8[i * 4 + 1], expected[i * 2 + 1]);
    EXPECT_EQ(x8[i * 4 + 2], 0);
    EXPECT_EQ(x8[i * 4 + 3], 0);
  }
  EXPECT_FALSE(gentex::MakeDuDvFromBlue(argb.data(), 3, 2, D3DFMT_A8, x8));
}

TEST(GeneratedTexels, CombinedNormalTexel) {
  const uint8_t n[8] = {128, 128, 255, 10, 128, 128, 128, 0};
  const uint8_t h[8] = {128, 128, 255, 99, 128, 128, 128, 0};
  uint8_t out[8];
  gentex::CombineNormalTexels(n, h, 2, out);
  // (-0.5, 0, 3) normalised.
  EXPECT_EQ(out[0], 107);
  EXPECT_EQ(out[1], 128);
  EXPECT_EQ(out[2], 253);
  EXPECT_EQ(out[3], 245);
  // (-0.5, 0, 0) normalised is (-1, 0, 0).
  EXPECT_EQ(out[4], 1);
  EXPECT_EQ(out[5], 128);
  EXPECT_EQ(out[6], 128);
  EXPECT_EQ(out[7], 255);
}

TEST(GeneratedTexels, AverageColourIsDoubledAndCapped) {
  // Blue 10 and 21 (mean 15.5, doubled 31), green 100 and 200 (capped), red 0 and 1 (1).
  const uint8_t px[8] = {10, 100, 0, 7, 21, 200, 1, 9};
  EXPECT_EQ(gentex::AverageColorDoubled(px, 2), 0xFF01FF1Fu);
  // Many bright texels (sums beyond 16 bits) give the same as a plain sum.
  const size_t n = 1000;
  Bytes many(n * 4);
  uint64_t sum[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) {
      many[i * 4 + k] = uint8_t(k == 1 ? 250 - i % 7 : k == 2 ? 40 + i % 13 : i % 251);
      if (k < 3) sum[k] += many[i * 4 + k];
    }
  uint32_t expected = 0xFF000000u;
  for (int k = 0; k < 3; ++k)
    expected |= std::min(255u, uint32_t(double(sum[k]) / double(n) * 2.0)) << (8 * k);
  EXPECT_EQ(gentex::AverageColorDoubled(many.data(), n), expected);
}

}  // namespace
