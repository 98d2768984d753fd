// The device side of D3DX: texture files in and out, mip filtering, effect
// files drawn through their passes; plus lighting, stencil, clip planes and
// occlusion queries of the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D/DeviceGL.h"
#include "Platform/D3DX/D3DXEffect.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Image/ImageCodec.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"

namespace {

class D3DXFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(32, 32, true, &d3d, &dev));
  }
  void TearDown() override { CloseTestDevice(d3d, dev); }
  // A 4x2 A8R8G8B8 image file of the given format.
  static std::string ImageFile(D3DXIMAGE_FILEFORMAT ff, uint32_t w = 4, uint32_t h = 2) {
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = w;
    img.height = h;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = uint8_t(i * 3);
      px[i + 1] = uint8_t(100 + i);
      px[i + 2] = uint8_t(255 - i);
      px[i + 3] = 255;
    }
    img.surfaces.push_back(px);
    std::vector<uint8_t> out;
    EXPECT_TRUE(D3DXEncodeImage(img, ff, out));
    return std::string(out.begin(), out.end());
  }
  uint32_t BackBufferPixel(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    std::vector<uint8_t> px;
    bb->Read(px);
    bb->Release();
    uint32_t v;
    std::memcpy(&v, &px[(size_t(y) * 32 + x) * 4], 4);
    return v;
  }
  void DrawFullQuad(DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE) {
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
    };
    V q[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {32, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 32, 0.5f, 1, 0xFFFFFFFF},
              {32, 32, 0.5f, 1, 0xFFFFFFFF}};
    dev->SetFVF(fvf);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  }
  TestDir dir;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

TEST_F(D3DXFixture, TextureFilesLoadWithTheirTexelsAndRequestedShape) {
  std::string bmp = ImageFile(D3DXIFF_BMP), tga = ImageFile(D3DXIFF_TGA), dds = ImageFile(D3DXIFF_DDS);
  TestDir::Write("textures/a.bmp", bmp);
  TestDir::Write("textures/a.tga", tga);
  TestDir::Write("textures/a.ddc", dds);  // the DDS twin under its other name
  for (const char* name : {"textures/a.bmp", "Textures\\A.TGA", "textures/a.ddc"}) {
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, name, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &t),
              D3D_OK)
        << name;
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(t->GetLevelCount(), 3u) << name;  // full chain: 4x2, 2x1, 1x1
    std::vector<uint8_t> top;
    ASSERT_TRUE(t->ReadLevel(0, 0, top));
    EXPECT_EQ(top[2], 255) << name;
    EXPECT_EQ(top[1], 100) << name;
    EXPECT_EQ(top[4 * 5 + 2], 255 - 20) << name;
    t->Release();
  }
  // Asked size, one level, another format.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, "textures/a.bmp", 8, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                         D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr, &t),
            D3D_OK);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(t->GetLevelCount(), 1u);
  t->Release();
  // Missing and broken files give no texture.
  TestDir::Write("textures/bad.tga", "not an image");
  EXPECT_EQ(D3DXCreateTextureFromFileA(dev, "textures/missing.bmp", &t), D3DERR_NOTFOUND);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(D3DXCreateTextureFromFileA(dev, "textures/bad.tga", &t), D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
}

// A DDS file whose levels a texture takes as stored (its size and format, its
// levels or fewer) is made from the file's bytes: every level reads back as
// the file holds it and the info is the file's, with the driver's work on the
// calling thread and through its queue; a file asked for in another shape is
// prepared as before, and a file cut short gives no texture.
TEST_F(D3DXFixture, DdsLevelsTakenAsStoredAreTheFilesBytes) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    UINT width, height, mipsAsked;
    D3DFORMAT formatAsked;
    UINT levelsMade;
  };
  // A 64 x 32 file with its full chain (7 levels).
  const Case cases[] = {
      {"A8R8G8B8, default", D3DFMT_A8R8G8B8, 64, 32, D3DX_DEFAULT, D3DFMT_UNKNOWN, 7},
      {"A8R8G8B8, from file", D3DFMT_A8R8G8B8, 64, 32, D3DX_FROM_FILE, D3DFMT_A8R8G8B8, 7},
      {"X8R8G8B8, three levels", D3DFMT_X8R8G8B8, 64, 32, 3, D3DFMT_UNKNOWN, 3},
      {"DXT1", D3DFMT_DXT1, 64, 32, D3DX_DEFAULT, D3DFMT_DXT1, 7},
      {"DXT5, one level", D3DFMT_DXT5, 64, 32, 1, D3DFMT_UNKNOWN, 1},
      {"L8", D3DFMT_L8, 64, 32, D3DX_DEFAULT, D3DFMT_UNKNOWN, 7},
  };
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  uint32_t seed = 99;
  for (const bool queued : {false, true}) {
    g.queued = queued;
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (queued ? ", driver thread" : ", calling thread");
      D3DXImage img;
      img.format = c.format;
      img.width = c.width;
      img.height = c.height;
      img.mipLevels = 7;
      img.fileFormat = D3DXIFF_DDS;
      for (UINT l = 0; l < 7; ++l) {
        std::vector<uint8_t> level(D3DXSurfaceBytes(c.format, D3DXMipSize(c.width, l), D3DXMipSize(c.height, l)));
        for (uint8_t& b : level) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        img.surfaces.push_back(level);
      }
      std::vector<uint8_t> file;
      ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_DDS, file)) << what;
      IDirect3DTexture9* t = nullptr;
      D3DXIMAGE_INFO info{};
      ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                    c.mipsAsked, 0, c.formatAsked, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                    D3DX_DEFAULT, 0, &info, nullptr, &t),
                D3D_OK)
          << what;
      // The file's bytes are gone before the levels are read back.
      std::fill(file.begin(), file.end(), uint8_t(0xEE));
      EXPECT_EQ(info.Width, c.width) << what;
      EXPECT_EQ(info.MipLevels, 7u) << what;
      EXPECT_EQ(info.Format, c.format) << what;
      ASSERT_EQ(t->GetLevelCount(), c.levelsMade) << what;
      D3DSURFACE_DESC desc;
      t->GetLevelDesc(0, &desc);
      EXPECT_EQ(desc.Format, c.format) << what;
      for (UINT l = 0; l < c.levelsMade; ++l) {
        std::vector<uint8_t> texels;
        ASSERT_TRUE(t->ReadLevel(0, l, texels)) << what;
        EXPECT_TRUE(texels == img.surfaces[l]) << what << " level " << l;
      }
      t->Release();
    }
  }
  g.queued = queuedBefore;
  // Another size or format is prepared from the decoded levels; a file cut short is refused.
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = 16;
  img.surfaces.push_back(std::vector<uint8_t>(16 * 16 * 4, 0x40));
  std::vector<uint8_t> file;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_DDS, file));
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size()), 8, 8, 1, 0, D3DFMT_R5G6B5,
                                                D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                &t),
            D3D_OK);
  D3DSURFACE_DESC desc;
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  t->Release();
  t = nullptr;
  EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), UINT(file.size() - 100), D3DX_DEFAULT,
                                                D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                D3DX_DEFAULT, 0, nullptr, nullptr, &t),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
}

// A picture loaded again with the same arguments takes the levels prepared
// before (converted, filtered, encoded); a changed texel or another format is
// prepared anew.
TEST_F(D3DXFixture, PreparedLevelsAreKeptByTheirTexelsAndArguments) {
  D3DXClearPreparedImages();
  const std::string first = ImageFile(D3DXIFF_TGA, 16, 16);
  std::string changed = first;
  changed[18 + 4 * 37 + 1] ^= 0x40;  // the green of one texel (after the 18-byte header)
  auto load = [&](D3DFORMAT format, std::vector<std::vector<uint8_t>>& levels) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, "textures/k.tga", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                           format, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                           nullptr, &t),
              D3D_OK);
    levels.assign(t->GetLevelCount(), {});
    for (UINT l = 0; l < t->GetLevelCount(); ++l) ASSERT_TRUE(t->ReadLevel(0, l, levels[l]));
    t->Release();
  };
  struct Step {
    const std::string* file;
    D3DFORMAT format;
    uint64_t hits, misses;
  };
  const Step steps[] = {
      {&first, D3DFMT_DXT1, 0, 1},     // prepared
      {&first, D3DFMT_DXT1, 1, 1},     // the same levels taken
      {&changed, D3DFMT_DXT1, 1, 2},   // another texel: prepared again
      {&first, D3DFMT_R5G6B5, 1, 3},   // another format
      {&first, D3DFMT_DXT1, 2, 3},     // the first is still kept
  };
  std::vector<std::vector<std::vector<uint8_t>>> got;
  for (const Step& s : steps) {
    TestDir::Write("textures/k.tga", *s.file);
    got.emplace_back();
    ASSERT_NO_FATAL_FAILURE(load(s.format, got.back()));
    const D3DXPreparedImageStats stats = D3DXGetPreparedImageStats();
    EXPECT_EQ(stats.hits, s.hits);
    EXPECT_EQ(stats.misses, s.misses);
  }
  ASSERT_EQ(got[0].size(), 5u);  // 16 x 16 down to 1 x 1
  EXPECT_EQ(got[1], got[0]);
  EXPECT_EQ(got[4], got[0]);
  EXPECT_NE(got[2][0], got[0][0]);
  EXPECT_EQ(got[3][0].size(), 16u * 16u * 2u);
  D3DXClearPreparedImages();
  EXPECT_EQ(D3DXGetPreparedImageStats().entries, 0u);
}

// A cube's faces are prepared and kept each on its own: a cube saved again
// with one face changed prepares that face alone, and every face is that face
// converted by itself.
TEST_F(D3DXFixture, CubeFacesArePreparedAndKeptEachOnTheirOwn) {
  D3DXClearPreparedImages();
  std::vector<uint32_t> texels[6];
  auto save = [&](uint32_t lastFace) {
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(dev->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    for (UINT f = 0; f < 6; ++f) {
      texels[f].resize(64);
      for (uint32_t i = 0; i < 64; ++i) texels[f][i] = (f == 5 ? lastFace : 0xFF000000u | (f * 0x302010u)) + i * 3;
      cube->WriteLevel(f, 0, texels[f].data(), 64 * 4);
    }
    ASSERT_EQ(D3DXSaveTextureToFileA("cube.dds", D3DXIFF_DDS, cube, nullptr), D3D_OK);
    cube->Release();
  };
  struct Step {
    uint32_t lastFace;
    uint64_t hits, misses;
  };
  const Step steps[] = {
      {0xFF102030u, 0, 6},   // every face prepared
      {0xFF102030u, 6, 6},   // every face taken
      {0xFF405060u, 11, 7},  // the changed face alone prepared again
  };
  for (const Step& s : steps) {
    ASSERT_NO_FATAL_FAILURE(save(s.lastFace));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileExA(dev, "cube.dds", D3DX_DEFAULT, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED,
                                               D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
              D3D_OK);
    const D3DXPreparedImageStats stats = D3DXGetPreparedImageStats();
    EXPECT_EQ(stats.hits, s.hits);
    EXPECT_EQ(stats.misses, s.misses);
    for (UINT f = 0; f < 6; ++f) {
      std::vector<uint8_t> level, alone;
      ASSERT_TRUE(cube->ReadLevel(f, 0, level));
      ASSERT_TRUE(D3DXConvertSurface(reinterpret_cast<const uint8_t*>(texels[f].data()), D3DFMT_X8R8G8B8, 8, 8,
                                     D3DFMT_DXT1, alone));
      EXPECT_EQ(level, alone) << f;
    }
    cube->Release();
  }
  D3DXClearPreparedImages();
}

// A texture's DDS bytes made in memory are the file D3DXSaveTextureToFileA
// writes, whatever the vector held before (longer, shorter, other bytes): a
// render-target cube read back from the driver, a mipmapped texture, a DXT1 one.
TEST_F(D3DXFixture, DdsBytesInMemoryAreTheSavedFileWhateverTheVectorHeld) {
  IDirect3DCubeTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* kept = nullptr;
  dev->GetRenderTarget(0, &kept);
  for (UINT f = 0; f < 6; ++f) {
    IDirect3DSurface9* face = nullptr;
    ASSERT_EQ(target->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &face), D3D_OK);
    dev->SetRenderTarget(0, face);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | (f * 0x2A1408u), 1.0f, 0);
    face->Release();
  }
  dev->SetRenderTarget(0, kept);
  kept->Release();
  IDirect3DTexture9* mipped = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mipped, nullptr), D3D_OK);
  for (UINT l = 0; l < 3; ++l) {
    std::vector<uint8_t> texels(size_t(8 >> l) * (4 >> l) * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + l);
    mipped->WriteLevel(0, l, texels.data(), texels.size());
  }
  IDirect3DTexture9* dxt = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 2, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
  for (UINT l = 0; l < 2; ++l) {
    std::vector<uint8_t> blocks(l ? 8 : 32);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = uint8_t(i * 13 + 1);
    dxt->WriteLevel(0, l, blocks.data(), blocks.size());
  }
  struct Case {
    const char* what;
    IDirect3DBaseTexture9* texture;
  };
  const Case cases[] = {{"render-target cube", target}, {"mipmapped", mipped}, {"DXT1", dxt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(D3DXSaveTextureToFileA("saved.dds", D3DXIFF_DDS, c.texture, nullptr), D3D_OK);
    const std::string file = TestDir::Read("saved.dds");
    const std::vector<uint8_t> want(file.begin(), file.end());
    ASSERT_GT(want.size(), 128u);
    for (const std::vector<uint8_t>& before :
         {std::vector<uint8_t>(), std::vector<uint8_t>(want.size() * 3, 0xAB), std::vector<uint8_t>(40, 0xCD)}) {
      std::vector<uint8_t> bytes = before;
      ASSERT_EQ(D3DXSaveTextureToFileInMemory(&bytes, D3DXIFF_DDS, c.texture), D3D_OK);
      EXPECT_EQ(bytes, want) << before.size();
    }
  }
  // The cube's faces are the colours they were cleared to (bytes B, G, R, X).
  std::vector<uint8_t> bytes;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(&bytes, D3DXIFF_DDS, target), D3D_OK);
  for (UINT f = 0; f < 6; ++f) {
    const uint8_t* texel = bytes.data() + 128 + f * 8 * 8 * 4 + 4 * 9;
    EXPECT_EQ(texel[0] | texel[1] << 8 | texel[2] << 16, int(f * 0x2A1408u)) << f;
  }
  dxt->Release();
  mipped->Release();
  target->Release();
}

TEST_F(D3DXFixture, SavedTexturesLoadBackAndFilteringBuildsTheChain) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  for (int i = 0; i < 16; i++) static_cast<uint32_t*>(lr.pBits)[i] = (i % 2) ? 0xFFFFFFFFu : 0xFF000000u;
  t->UnlockRect(0);
  ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_DEFAULT), D3D_OK);
  std::vector<uint8_t> l2;
  ASSERT_TRUE(t->ReadLevel(0, 2, l2));
  EXPECT_NEAR(l2[0], 128, 1);  // the 1x1 level is the average grey
  ASSERT_EQ(D3DXSaveTextureToFileA("saved.dds", D3DXIFF_DDS, t, nullptr), D3D_OK);
  IDirect3DTexture9* back = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFileExA(dev, "saved.dds", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FROM_FILE, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                         nullptr, &back),
            D3D_OK);
  EXPECT_EQ(back->GetLevelCount(), 3u);
  std::vector<uint8_t> a, b;
  t->ReadLevel(0, 0, a);
  back->ReadLevel(0, 0, b);
  EXPECT_EQ(a, b);
  back->Release();
  // A cube texture saved as DDS loads back as a cube.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  for (int f = 0; f < 6; f++) {
    uint32_t texels[4] = {uint32_t(f), uint32_t(f), uint32_t(f), uint32_t(f)};
    cube->WriteLevel(UINT(f), 0, texels, sizeof texels);
  }
  ASSERT_EQ(D3DXSaveTextureToFileA("cube.dds", D3DXIFF_DDS, cube, nullptr), D3D_OK);
  IDirect3DCubeTexture9* cube2 = nullptr;
  ASSERT_EQ(D3DXCreateCubeTextureFromFileExA(dev, "cube.dds", D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                             D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &cube2),
            D3D_OK);
  std::vector<uint8_t> face5;
  cube2->ReadLevel(5, 0, face5);
  EXPECT_EQ(face5[0], 5);
  cube2->Release();
  cube->Release();
  t->Release();
}

// An effect of one technique and pass that draws its quad scaled by Scale in
// Tint (halved with HALF defined).
const char* const kTintEffect =
    "@common\n"
    "uniform vec4 Tint;\n"
    "uniform float Scale;\n"
    "@vertex vs\n"
    "in vec4 position0;\n"
    "void main() { gl_Position = vec4(position0.xy * Scale, 0.5, 1.0); }\n"
    "@pixel red\n"
    "void main() {\n"
    "#ifdef HALF\n"
    "  oC0 = Tint * 0.5;\n"
    "#else\n"
    "  oC0 = Tint;\n"
    "#endif\n"
    "}\n"
    "@technique Plain\n"
    "@pass vs red\n";

TEST_F(D3DXFixture, EffectPassesDrawWithTheirParameters) {
  TestDir::Write("pshaders/test.psh", kTintEffect);
  D3DXMACRO macros[] = {{"HALF", "1"}, {nullptr, nullptr}};
  for (int variant = 0; variant < 2; variant++) {
    ID3DXEffect* e = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFileA(dev, "pshaders/test.psh", variant ? macros : nullptr, nullptr, 0, nullptr,
                                        &e, nullptr),
              D3D_OK)
        << dev->lastSkipReason;
    EXPECT_EQ(e->GetParameterByName(nullptr, "Missing"), nullptr);
    EXPECT_EQ(e->GetTechniqueByName("Other"), nullptr);
    D3DXVECTOR4 tint(0.0f, 1.0f, 0.0f, 1.0f);
    e->SetVector(e->GetParameterByName(nullptr, "Tint"), &tint);
    e->SetFloat(e->GetParameterByName(nullptr, "Scale"), 1.0f);
    e->SetTechnique(e->GetTechniqueByName("Plain"));
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    UINT passes = 0;
    e->Begin(&passes, 0);
    ASSERT_EQ(passes, 1u);
    e->BeginPass(0);
    float q[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
    dev->SetFVF(D3DFVF_XYZ);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 12), D3D_OK) << dev->lastSkipReason;
    e->EndPass();
    e->End();
    uint32_t px = BackBufferPixel(16, 16);
    EXPECT_NEAR(int((px >> 8) & 0xFF), variant ? 128 : 255, 1);
    EXPECT_EQ(px & 0xFF, 0u);
    e->Release();
  }
  ID3DXEffect* none = nullptr;
  EXPECT_EQ(D3DXCreateEffectFromFileA(dev, "pshaders/absent.psh", nullptr, nullptr, 0, nullptr, &none, nullptr),
            D3DERR_NOTFOUND);
  EXPECT_EQ(none, nullptr);
}

// Two effects of the same file draw with the same program, taking turns: each
// draw shows its own effect's parameters, and each parameter's location is
// asked of GL once for the program, not again at every change of effect.
TEST_F(D3DXFixture, EffectsSharingAProgramTakeTurnsWithoutAskingForLocationsAgain) {
  TestDir::Write("pshaders/turns.psh", kTintEffect);
  ID3DXEffect* effects[2] = {};
  const D3DXVECTOR4 tints[2] = {D3DXVECTOR4(1, 0, 0, 1), D3DXVECTOR4(0, 0, 1, 1)};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(D3DXCreateEffectFromFileA(dev, "pshaders/turns.psh", nullptr, nullptr, 0, nullptr, &effects[i], nullptr),
              D3D_OK);
    effects[i]->SetVector(effects[i]->GetParameterByName(nullptr, "Tint"), &tints[i]);
    effects[i]->SetFloat(effects[i]->GetParameterByName(nullptr, "Scale"), 1.0f);
    effects[i]->SetTechnique(effects[i]->GetTechniqueByName("Plain"));
  }
  const uint64_t lookupsBefore = dev->GetBindingStats().uniformLookups;
  float q[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
  dev->SetFVF(D3DFVF_XYZ);
  for (int turn = 0; turn < 6; ++turn) {
    ID3DXEffect* e = effects[turn % 2];
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    UINT passes = 0;
    e->Begin(&passes, 0);
    e->BeginPass(0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 12), D3D_OK) << dev->lastSkipReason;
    e->EndPass();
    e->End();
    const uint32_t px = BackBufferPixel(16, 16);
    EXPECT_EQ((px >> 16) & 0xFF, turn % 2 ? 0u : 255u) << "turn " << turn;
    EXPECT_EQ(px & 0xFF, turn % 2 ? 255u : 0u) << "turn " << turn;
  }
  EXPECT_LE(dev->GetBindingStats().uniformLookups - lookupsBefore, 2u);
  for (ID3DXEffect* e : effects) e->Release();
}

TEST_F(D3DXFixture, DeviceLightsStencilClipPlanesAndOcclusion) {
  // A directional light straight at a quad facing it: colour = light x material diffuse.
  struct V {
    float x, y, z, nx, ny, nz;
  };
  V q[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
  D3DMATERIAL9 m{};
  m.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
  dev->SetMaterial(&m);
  D3DLIGHT9 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {1, 1, 1, 1};
  l.Direction = {0, 0, 1};
  dev->SetLight(0, &l);
  dev->LightEnable(0, 1);
  dev->SetRenderState(D3DRS_LIGHTING, 1);
  dev->SetRenderState(D3DRS_COLORVERTEX, 0);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << dev->lastSkipReason;
  uint32_t px = BackBufferPixel(16, 16);
  EXPECT_NEAR(int((px >> 16) & 0xFF), 255, 1);
  EXPECT_NEAR(int((px >> 8) & 0xFF), 128, 1);
  EXPECT_NEAR(int(px & 0xFF), 64, 1);
  dev->SetRenderState(D3DRS_LIGHTING, 0);

  // Stencil: the left half writes 1; the next draw passes only where it is 1.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  dev->SetRenderState(D3DRS_STENCILENABLE, 1);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  dev->SetRenderState(D3DRS_STENCILREF, 1);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  RECT left{0, 0, 16, 32};
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  dev->SetScissorRect(&left);
  DrawFullQuad();
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  IDirect3DQuery9* query = nullptr;
  ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query), D3D_OK);
  query->Issue(D3DISSUE_BEGIN);
  DrawFullQuad();
  query->Issue(D3DISSUE_END);
  DWORD visible = 0;
  while (query->GetData(&visible, sizeof visible, D3DGETDATA_FLUSH) == S_FALSE) {
  }
  EXPECT_EQ(visible, 16u * 32u);
  EXPECT_EQ(BackBufferPixel(8, 8), 0xFFFFFFFFu);
  EXPECT_EQ(BackBufferPixel(24, 8), 0u);
  query->Release();
  dev->SetRenderState(D3DRS_STENCILENABLE, 0);

  // A user clip plane (world space for fixed function) keeps x >= 0 only.
  struct P {
    float x, y, z;
    D3DCOLOR c;
  };
  P p[4] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}};
  const float plane[4] = {1, 0, 0, 0};
  dev->SetClipPlane(0, plane);
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, p, sizeof(P));
  EXPECT_EQ(BackBufferPixel(8, 16), 0u);
  EXPECT_EQ(BackBufferPixel(24, 16), 0xFFFFFFFFu);
}

TEST_F(D3DXFixture, BumpEnvironmentStageMovesTheNextStagesCoordinates) {
  // Stage 0: a V8U8 offset map of du = +0.5; stage 1: left half red, right half blue.
  IDirect3DTexture9 *dudv = nullptr, *colour = nullptr;
  ASSERT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &dudv, nullptr), D3D_OK);
  int8_t offset[2] = {64, 0};
  dudv->WriteLevel(0, 0, offset, 2);
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &colour, nullptr), D3D_OK);
  uint32_t texels[2] = {0xFFFF0000u, 0xFF0000FFu};
  colour->WriteLevel(0, 0, texels, sizeof texels);
  dev->SetTexture(0, dudv);
  dev->SetTexture(1, colour);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  float one = 1.0f, zero = 0.0f;
  DWORD a, b;
  std::memcpy(&a, &one, 4);
  std::memcpy(&b, &zero, 4);
  dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, a);
  dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, a);
  dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, b);
  dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, b);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  dev->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  struct V {
    float x, y, z, rhw, u, v;
  };
  // All coordinates in the left (red) texel; the offset moves them into the blue one.
  V q[4] = {{0, 0, 0.5f, 1, 0.1f, 0.5f}, {32, 0, 0.5f, 1, 0.4f, 0.5f}, {0, 32, 0.5f, 1, 0.1f, 0.5f},
            {32, 32, 0.5f, 1, 0.4f, 0.5f}};
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << dev->lastSkipReason;
  EXPECT_EQ(BackBufferPixel(16, 16), 0xFF0000FFu);
  // Without the offset the same quad is red.
  dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, b);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  EXPECT_EQ(BackBufferPixel(16, 16), 0xFFFF0000u);
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  dudv->Release();
  colour->Release();
}

}  // namespace
