/*
 * Gives each texture test a clean start: SetUp opens a 256x256 device and sets the global device,
 * screen size and settings to match, and TearDown empties the global tables before the device
 * closes. Tests write input images with WriteImage or WriteTexels, make textures with Solid, draw,
 * and check the result through Frame and At or, for a texture's own contents, through Texel. Near
 * compares colours with a tolerance. Pixel bytes lie in memory as blue, green, red, alpha.
 */
#pragma once
// A render device on a 256x256 back buffer made the game's device, a fresh
// working folder, and helpers to write image files and read pixels back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/GameFont.h"
#include "Render/RenderLink.h"
#include "Render/TextureTables.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"

struct Pixel {
  int r, g, b, a;
};

class TexFixture : public ::testing::Test {
 public:
  static constexpr int kSize = 256;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(kSize, kSize, true, &d3d, &dev, &pp));
    RenderDevice = dev;
    ScreenWidth = float(kSize);
    ScreenHeight = float(kSize);
    GameConfig = GameConfigData{};
    ClearTables();
  }

  void TearDown() override {
    // Textures and fonts go while the device still exists; closing it comes last.
    ClearTables();
    ReleaseGameFonts();
    RenderDevice = nullptr;
    CloseTestDevice(d3d, dev);
  }

  static void ClearTables() {
    for (auto& s : TextureSlots) s.permanent = 0;
    ReleaseLevelTextures();
    // The wipe follows the release: done earlier, it would erase the slots' contents before
    // ReleaseLevelTextures could see them.
    for (auto& s : TextureSlots) std::memset(&s, 0, sizeof s);
    TextureSlotCount = 0;
    RendererClock = 0;
  }

  // A width x height A8R8G8B8 image of one colour (0xAARRGGBB) written as `file`.
  static void WriteImage(const std::string& file, uint32_t argb, uint32_t width = 4, uint32_t height = 4,
                         D3DXIMAGE_FILEFORMAT format = D3DXIFF_DDS) {
    std::vector<uint32_t> texels(size_t(width) * height, argb);
    WriteTexels(file, texels, width, height, format);
  }
  static void WriteTexels(const std::string& file, const std::vector<uint32_t>& texels, uint32_t width,
                          uint32_t height, D3DXIMAGE_FILEFORMAT format = D3DXIFF_DDS) {
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = width;
    img.height = height;
    // texels must hold width * height values, row by row from the top, since its own length sets
    // the surface size.
    img.surfaces.emplace_back(texels.size() * 4);
    std::memcpy(img.surfaces[0].data(), texels.data(), texels.size() * 4);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(D3DXEncodeImage(img, format, bytes));
    TestDir::Write(file, std::string(bytes.begin(), bytes.end()));
  }

  // The top-level texel (x, y) of a texture as 0xAARRGGBB.
  static uint32_t Texel(IDirect3DTexture9* t, UINT x = 0, UINT y = 0) {
    std::vector<uint8_t> raw, argb;
    EXPECT_TRUE(t->ReadLevel(0, 0, raw));
    // These two formats share one byte layout, so the raw bytes serve directly; other formats are
    // converted first.
    if (t->format() == D3DFMT_A8R8G8B8 || t->format() == D3DFMT_X8R8G8B8)
      argb = raw;
    else
      EXPECT_TRUE(D3DXConvertSurface(raw.data(), t->format(), t->levelWidth(0), t->levelHeight(0), D3DFMT_A8R8G8B8,
                                     argb));
    uint32_t v;
    // Four bytes per texel: (1, 2) in a level 4 wide starts at byte (2 * 4 + 1) * 4 = 36.
    std::memcpy(&v, &argb[(size_t(y) * t->levelWidth(0) + x) * 4], 4);
    return v;
  }

  void Clear(D3DCOLOR c) { dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0); }

  // The whole back buffer, read once.
  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4);
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Copied row by row, because the locked pitch may be larger than the 1024 bytes of a packed
    // row.
    for (int y = 0; y < kSize; ++y)
      std::memcpy(&out[size_t(y) * kSize * 4], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, kSize * 4);
    bb->UnlockRect();
    bb->Release();
    return out;
  }
  // Writes the frame as a PNG when KAVEL_TEX_DUMP names a folder (to look at it).
  static void Dump(const std::vector<uint8_t>& f, const char* name) {
    const char* folder = std::getenv("KAVEL_TEX_DUMP");
    if (!folder) return;
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = img.height = kSize;
    img.surfaces.push_back(f);
    // Clear(0) leaves alpha 0, which would make the background transparent in the PNG.
    for (size_t i = 3; i < img.surfaces[0].size(); i += 4) img.surfaces[0][i] = 255;
    std::vector<uint8_t> png;
    if (!D3DXEncodeImage(img, D3DXIFF_PNG, png)) return;
    FILE* out = std::fopen((std::string(folder) + "/" + name + ".png").c_str(), "wb");
    if (!out) return;
    std::fwrite(png.data(), 1, png.size(), out);
    std::fclose(out);
  }
  static Pixel At(const std::vector<uint8_t>& f, int x, int y) {
    const uint8_t* p = &f[(size_t(y) * kSize + x) * 4];
    return Pixel{p[2], p[1], p[0], p[3]};
  }
  // Reads the whole back buffer on each call; for several pixels of one frame, take Frame() once
  // and use the static At.
  Pixel At(int x, int y) { return At(Frame(), x, y); }

  // A texture of one colour made on the device.
  IDirect3DTexture9* Solid(D3DCOLOR c, UINT w = 1, UINT h = 1) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    std::vector<D3DCOLOR> texels(size_t(w) * h, c);
    t->WriteLevel(0, 0, texels.data(), texels.size() * 4);
    // The caller owns the texture and must Release it before TearDown closes the device.
    return t;
  }

  TestDir dir;
  D3DPRESENT_PARAMETERS pp{};
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

// The tolerance is inclusive, and alpha is not compared.
inline bool Near(Pixel p, int r, int g, int b, int tolerance = 2) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}
