// The Direct3D stand-in drawn on the real GL driver (llvmpipe when headless):
// fixed-function stages, blending, alpha test, fog, culling and file shaders,
// checked on the pixels read back.
#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3D/DeviceGL.h"
#include "tests/DeviceTestUtil.h"
#include "tests/ResidentPages.h"
#include "tests/TestDir.h"

namespace {

struct Pixel {
  int r, g, b, a;
};

class DeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
  }
  void TearDown() override { CloseTestDevice(d3d, dev); }

  // A 1x1 texture of one colour.
  IDirect3DTexture9* Solid(D3DCOLOR c) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    std::memcpy(lr.pBits, &c, 4);
    t->UnlockRect(0);
    return t;
  }

  // Pre-transformed, untextured quads in their vertex colour, no depth test
  // or culling.
  void DiscardingLocksKeepEachDrawsData();
  void UpDrawsGoRoundTheVertexRing();
  // Runs `body` with the driver's work on this thread, then through its
  // queue, and puts the device's mode back.
  template <class Body>
  void InBothDriverModes(Body body) {
    DeviceGL& g = dev->gl();
    const bool queuedBefore = g.queued;
    for (const bool queued : {false, true}) {
      SCOPED_TRACE(queued ? "driver thread" : "driver on the calling thread");
      g.queued = queued;
      body();
    }
    g.queued = queuedBefore;
  }
  // One pixel-sized quad per pixel: a quad's six corners in pre-transformed
  // vertices of one colour, written at `out`.
  struct PixelQuadVertex {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  static constexpr int kPixelQuadVertices = 6;
  static void PixelQuad(int x, int y, D3DCOLOR c, PixelQuadVertex* out) {
    const float l = float(x), t = float(y);
    const PixelQuadVertex q[kPixelQuadVertices] = {{l, t, 0.5f, 1, c},     {l + 1, t, 0.5f, 1, c},
                                                   {l, t + 1, 0.5f, 1, c}, {l, t + 1, 0.5f, 1, c},
                                                   {l + 1, t, 0.5f, 1, c}, {l + 1, t + 1, 0.5f, 1, c}};
    std::memcpy(out, q, sizeof q);
  }
  // Draws the 64 x 64 pixel quads of `vb` over a cleared back buffer and
  // gives its pixels off `expected` (WrongPixels); -1 when the draw fails.
  int PixelsOffTheirQuads(IDirect3DVertexBuffer9* vb, const std::function<D3DCOLOR(int, int)>& expected) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    dev->SetStreamSource(0, vb, 0, sizeof(PixelQuadVertex));
    if (dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 64 * 64 * 2) != D3D_OK) {
      ADD_FAILURE() << dev->lastSkipReason;
      return -1;
    }
    return WrongPixels(expected);
  }
  void UseDiffuseScreenQuads() {
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  }

  // A screen quad over the whole back buffer in pre-transformed vertices.
  void DrawScreenQuad(D3DCOLOR diffuse, bool clockwise = true) {
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
      float u, v;
    };
    V q[4] = {{0, 0, 0.5f, 1, diffuse, 0, 0},
              {64, 0, 0.5f, 1, diffuse, 1, 0},
              {0, 64, 0.5f, 1, diffuse, 0, 1},
              {64, 64, 0.5f, 1, diffuse, 1, 1}};
    if (!clockwise) std::swap(q[1], q[2]);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << dev->lastSkipReason;
  }

  Pixel At(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4;
    Pixel px{p[2], p[1], p[0], p[3]};
    bb->UnlockRect();
    bb->Release();
    return px;
  }

  // The back buffer's pixels more than one step away from `expected` (x, y).
  int WrongPixels(const std::function<D3DCOLOR(int, int)>& expected) {
    int wrong = 0;
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4;
        const D3DCOLOR c = expected(x, y);
        if (std::abs(int(p[2]) - int((c >> 16) & 0xFF)) > 1 || std::abs(int(p[1]) - int((c >> 8) & 0xFF)) > 1 ||
            std::abs(int(p[0]) - int(c & 0xFF)) > 1)
          ++wrong;
      }
    bb->UnlockRect();
    bb->Release();
    return wrong;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

void ExpectNear(Pixel p, int r, int g, int b, const char* what) {
  EXPECT_NEAR(p.r, r, 1) << what;
  EXPECT_NEAR(p.g, g, 1) << what;
  EXPECT_NEAR(p.b, b, 1) << what;
}

TEST_F(DeviceFixture, StageOperationsGiveDirect3DColours) {
  struct Case {
    const char* name;
    DWORD op, arg1, arg2;
    int r, g, b;
  };
  // texture (200, 100, 50), diffuse (128, 255, 64)
  const Case cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 200 * 128 / 255, 100, 50 * 64 / 255},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 255, 255, 114},
      {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 200, 100, 50},
      {"select diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 128, 255, 64},
      {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 72, 0, 0},
      {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 55, 155, 205},
      {"modulate 2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 200, 200, 50 * 64 * 2 / 255},
  };
  IDirect3DTexture9* tex = Solid(D3DCOLOR_ARGB(255, 200, 100, 50));
  dev->SetTexture(0, tex);
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    DrawScreenQuad(D3DCOLOR_ARGB(255, 128, 255, 64));
    ExpectNear(At(10, 20), c.r, c.g, c.b, c.name);
    ExpectNear(At(63, 63), c.r, c.g, c.b, c.name);
  }
  dev->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(DeviceFixture, AlphaBlendAndAlphaTest) {
  IDirect3DTexture9* tex = Solid(D3DCOLOR_ARGB(128, 255, 0, 0));
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);

  // Blended over blue: 128/255 red.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 32), 128, 0, 127, "blend");

  // Alpha test: 128 passes "greater than 100" and fails "greater than 128".
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  struct {
    DWORD ref;
    bool drawn;
  } tests[] = {{100, true}, {128, false}, {127, true}};
  for (auto& t : tests) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
    dev->SetRenderState(D3DRS_ALPHAREF, t.ref);
    DrawScreenQuad(0xFFFFFFFF);
    Pixel p = At(5, 5);
    if (t.drawn)
      ExpectNear(p, 255, 0, 0, "alpha test passed");
    else
      ExpectNear(p, 0, 0, 255, "alpha test failed");
  }
  // The alpha comes from the diffuse alpha through the stage: 64 * 128 / 255 = 32 fails "greater than 100".
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
  dev->SetRenderState(D3DRS_ALPHAREF, 100);
  DrawScreenQuad(D3DCOLOR_ARGB(64, 255, 255, 255));
  ExpectNear(At(5, 5), 0, 0, 255, "diffuse alpha through the stage");
  // With the test off again the same quad is drawn (the program without the test is taken back).
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  DrawScreenQuad(D3DCOLOR_ARGB(64, 255, 255, 255));
  ExpectNear(At(5, 5), 255, 0, 0, "alpha test off");
  dev->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(DeviceFixture, LinearVertexAndTableFog) {
  // A transformed quad at depth z = 0.25 with identity matrices: eye distance 0.25.
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  V q[4] = {{-1, 1, 0.25f, 0xFFFF0000}, {1, 1, 0.25f, 0xFFFF0000}, {-1, -1, 0.25f, 0xFFFF0000},
            {1, -1, 0.25f, 0xFFFF0000}};
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_FOGENABLE, 1);
  dev->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 255));
  float start = 0.0f, end = 1.0f;
  DWORD s, e;
  std::memcpy(&s, &start, 4);
  std::memcpy(&e, &end, 4);
  dev->SetRenderState(D3DRS_FOGSTART, s);
  dev->SetRenderState(D3DRS_FOGEND, e);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  for (DWORD mode : {0u, 1u}) {
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, mode == 0 ? D3DFOG_LINEAR : D3DFOG_NONE);
    dev->SetRenderState(D3DRS_FOGTABLEMODE, mode == 0 ? D3DFOG_NONE : D3DFOG_LINEAR);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << dev->lastSkipReason;
    // fog factor (end - d) / (end - start) = 0.75 of the colour, 0.25 of the fog colour
    ExpectNear(At(32, 32), 191, 0, 64, mode == 0 ? "vertex fog" : "table fog");
  }
}

TEST_F(DeviceFixture, DefaultCullingKeepsClockwiseTriangles) {
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  DrawScreenQuad(0xFF00FF00, true);
  ExpectNear(At(32, 32), 0, 255, 0, "clockwise drawn");
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  DrawScreenQuad(0xFF00FF00, false);
  ExpectNear(At(32, 32), 0, 0, 0, "counter-clockwise culled");
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawScreenQuad(0xFF00FF00, false);
  ExpectNear(At(32, 32), 0, 255, 0, "no culling");
}

TEST_F(DeviceFixture, TextureRowsKeepTheirOrderThroughRenderTargets) {
  // A 1x2 texture: top row red, bottom row blue; drawn to a render target and
  // copied to the back buffer, the top half stays red.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(1, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  uint32_t texels[2] = {0xFFFF0000, 0xFF0000FF};
  std::memcpy(lr.pBits, &texels[0], 4);
  std::memcpy(static_cast<uint8_t*>(lr.pBits) + lr.Pitch, &texels[1], 4);
  tex->UnlockRect(0);
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  IDirect3DSurface9 *rts = nullptr, *bb = nullptr;
  rt->GetSurfaceLevel(0, &rts);
  dev->GetRenderTarget(0, &bb);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderTarget(0, rts);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DrawScreenQuad(0xFFFFFFFF);
  dev->SetRenderTarget(0, bb);
  // Draw the target texture onto the back buffer.
  dev->SetTexture(0, rt);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 8), 255, 0, 0, "top");
  ExpectNear(At(32, 56), 0, 0, 255, "bottom");
  // StretchRect keeps the order too.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  EXPECT_EQ(dev->StretchRect(rts, nullptr, bb, nullptr, D3DTEXF_POINT), D3D_OK);
  ExpectNear(At(32, 8), 255, 0, 0, "stretched top");
  dev->SetTexture(0, nullptr);
  rts->Release();
  bb->Release();
  rt->Release();
  tex->Release();
}

TEST_F(DeviceFixture, FilledTexturesTakeTheirLevelsAndStartTheRestAsZeros) {
  // Level 0 given (red), level 1 too short to be taken: it stays with the caller
  // and the texture's level starts as zeros.
  std::vector<std::vector<uint8_t>> levels(2);
  for (int i = 0; i < 4; ++i) levels[0].insert(levels[0].end(), {0, 0, 255, 255});
  levels[1] = {1, 2};
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTextureFilled(2, 2, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &levels, &tex), D3D_OK);
  EXPECT_TRUE(levels[0].empty());
  EXPECT_EQ(levels[1], (std::vector<uint8_t>{1, 2}));
  std::vector<uint8_t> top, next;
  ASSERT_TRUE(tex->ReadLevel(0, 0, top));
  ASSERT_TRUE(tex->ReadLevel(0, 1, next));
  EXPECT_EQ(top.size(), 16u);
  EXPECT_EQ(top[2], 255);
  EXPECT_EQ(next, std::vector<uint8_t>(4, 0));
  // The driver got the texels too: drawn, the texture is red.
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetTexture(0, tex);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 32), 255, 0, 0, "filled texture");
  dev->SetTexture(0, nullptr);
  tex->Release();

  // A cube: every face its own level.
  std::vector<std::vector<uint8_t>> faces;
  for (uint8_t f = 0; f < 6; ++f) faces.push_back({f, f, f, 255});
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateCubeTextureFilled(1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &faces, &cube), D3D_OK);
  for (UINT f = 0; f < 6; ++f) {
    std::vector<uint8_t> face;
    ASSERT_TRUE(cube->ReadLevel(f, 0, face));
    EXPECT_EQ(face, (std::vector<uint8_t>{uint8_t(f), uint8_t(f), uint8_t(f), 255})) << "face " << f;
  }
  cube->Release();

  // A render target keeps no copy but still starts black.
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
            D3D_OK);
  std::vector<uint8_t> black;
  ASSERT_TRUE(rt->ReadLevel(0, 0, black));
  EXPECT_EQ(black, std::vector<uint8_t>(64, 0));
  rt->Release();
}

TEST_F(DeviceFixture, FileShadersReadTheirConstants) {
  const char* vsText =
      "in vec3 position0;\n"
      "void main() { gl_Position = vec4(position0, 1.0) * c[0].x + vec4(c[1].xyz, 0.0); }\n";
  const char* psText =
      "void main() { oC0 = c[2] * c[3].x; }\n";
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(vsText), &vs), D3D_OK) << dev->lastSkipReason;
  ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psText), &ps), D3D_OK) << dev->lastSkipReason;
  D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* vd = nullptr;
  dev->CreateVertexDeclaration(decl, &vd);
  float q[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
  float c0[] = {1, 0, 0, 0}, c1[] = {0, 0, 0, 0};
  float c2[] = {0.5f, 0.25f, 1.0f, 1.0f}, c3[] = {0.8f, 0, 0, 0};
  dev->SetVertexShaderConstantF(0, c0, 1);
  dev->SetVertexShaderConstantF(1, c1, 1);
  dev->SetPixelShaderConstantF(2, c2, 1);
  dev->SetPixelShaderConstantF(3, c3, 1);
  dev->SetVertexDeclaration(vd);
  dev->SetVertexShader(vs);
  dev->SetPixelShader(ps);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 12), D3D_OK) << dev->lastSkipReason;
  ExpectNear(At(32, 32), 102, 51, 204, "shader constants");
  // Moving the quad by a vertex constant leaves the left half empty.
  float shift[] = {1.0f, 0, 0, 0};
  dev->SetVertexShaderConstantF(1, shift, 1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 12);
  ExpectNear(At(16, 32), 0, 0, 0, "moved away");
  ExpectNear(At(48, 32), 102, 51, 204, "moved here");
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  vd->Release();
  vs->Release();
  ps->Release();
}

// Each program is sent only the constants that differ from what it holds:
// constants set while another program draws, a run of registers far apart,
// a register set again to its value and a device reset all reach the next
// draw of every program.
TEST_F(DeviceFixture, EveryProgramDrawsWithTheConstantsSetLast) {
  const char* vsText =
      "in vec3 position0;\n"
      "void main() { gl_Position = vec4(position0 * c[40].x + c[1].xyz, 1.0); }\n";
  const char* psTexts[2] = {"void main() { oC0 = c[2]; }\n", "void main() { oC0 = c[5] + c[2] * c[0].x; }\n"};
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps[2] = {};
  ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(vsText), &vs), D3D_OK) << dev->lastSkipReason;
  for (int i = 0; i < 2; i++)
    ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psTexts[i]), &ps[i]), D3D_OK)
        << dev->lastSkipReason;
  D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* vd = nullptr;
  dev->CreateVertexDeclaration(decl, &vd);
  const float q[] = {-1, 1, 0.5f, 1, 1, 0.5f, -1, -1, 0.5f, 1, -1, 0.5f};
  auto setVs = [&](UINT r, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    dev->SetVertexShaderConstantF(r, v, 1);
  };
  auto setPs = [&](UINT r, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    dev->SetPixelShaderConstantF(r, v, 1);
  };
  // A pixel left of the middle (8, 32) and one right of it (40, 32) after
  // program `which` drew over a cleared target.
  auto draw = [&](int which, const char* what, std::array<int, 3> left, std::array<int, 3> right) {
    dev->SetVertexDeclaration(vd);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps[which]);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 12), D3D_OK) << dev->lastSkipReason;
    ExpectNear(At(8, 32), left[0], left[1], left[2], what);
    ExpectNear(At(40, 32), right[0], right[1], right[2], what);
  };
  setVs(40, 1, 0, 0, 0);
  setVs(1, 0, 0, 0, 0);
  setPs(0, 0, 0, 0, 0);
  setPs(2, 1, 0, 0, 1);
  setPs(5, 0, 1, 0, 1);
  draw(0, "first draw, red", {255, 0, 0}, {255, 0, 0});
  draw(1, "second program, green", {0, 255, 0}, {0, 255, 0});
  // Changed while the second program is in use: the first sees it at its next draw.
  setPs(2, 0, 0, 1, 1);
  draw(1, "green still", {0, 255, 0}, {0, 255, 0});
  draw(0, "blue", {0, 0, 255}, {0, 0, 255});
  // A register the first program does not read, and one it does far after it.
  setPs(0, 1, 0, 0, 0);
  draw(0, "blue, c0 unread", {0, 0, 255}, {0, 0, 255});
  draw(1, "green and blue", {0, 255, 255}, {0, 255, 255});
  setVs(1, 1, 0, 0, 0);
  setVs(40, 1, 0, 0, 0);  // set again to its value
  draw(0, "moved right", {0, 0, 0}, {0, 0, 255});
  setVs(40, 0.5f, 0, 0, 0);
  setVs(1, 0, 0, 0, 0);
  draw(1, "shrunk to the middle", {0, 0, 0}, {0, 255, 255});
  draw(0, "shrunk, blue", {0, 0, 0}, {0, 0, 255});
  // A reset clears every constant: nothing is drawn (scale 0), then set again.
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  vd->Release();
  vd = nullptr;
  D3DPRESENT_PARAMETERS pp = WithDepth(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  dev->CreateVertexDeclaration(decl, &vd);
  draw(1, "after the reset, all zero", {0, 0, 0}, {0, 0, 0});
  setVs(40, 1, 0, 0, 0);
  setPs(2, 1, 1, 1, 1);
  draw(0, "after the reset, white", {255, 255, 255}, {255, 255, 255});
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  vd->Release();
  vs->Release();
  ps[0]->Release();
  ps[1]->Release();
}

// ProcessVertices runs the vertex shader over a range of source vertices and
// stores its outputs, four floats each, into the destination from the given
// vertex on; a lock reads them back, the vertices around stay as they were,
// and what it cannot do is refused.
TEST_F(DeviceFixture, ProcessVerticesStoresTheShaderOutputs) {
  const char* vsText =
      "in vec4 position0;\nin vec4 texcoord0;\n"
      "void main() { gl_Position = position0 * c[0].x + c[1]; vTex0 = texcoord0.yxzw; }\n";
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(vsText), &vs), D3D_OK) << dev->lastSkipReason;
  D3DVERTEXELEMENT9 in[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                            {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  D3DVERTEXELEMENT9 out[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                             {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  D3DVERTEXELEMENT9 gap[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                             {0, 20, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9 *inDecl = nullptr, *outDecl = nullptr, *gapDecl = nullptr;
  dev->CreateVertexDeclaration(in, &inDecl);
  dev->CreateVertexDeclaration(out, &outDecl);
  dev->CreateVertexDeclaration(gap, &gapDecl);
  IDirect3DVertexBuffer9 *src = nullptr, *dst = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(5 * 20, 0, 0, D3DPOOL_MANAGED, &src, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(6 * 32, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &dst, nullptr), D3D_OK);
  float* p = nullptr;
  ASSERT_EQ(src->Lock(0, 0, reinterpret_cast<void**>(&p), 0), D3D_OK);
  for (int v = 0; v < 5; ++v)
    for (int k = 0; k < 5; ++k) p[v * 5 + k] = float(v * 10 + k);
  src->Unlock();
  ASSERT_EQ(dst->Lock(0, 0, reinterpret_cast<void**>(&p), 0), D3D_OK);
  for (int i = 0; i < 6 * 8; ++i) p[i] = -1.0f;
  dst->Unlock();
  const float c0[] = {2, 0, 0, 0}, c1[] = {0.5f, 0.25f, 0, 3};
  dev->SetVertexShaderConstantF(0, c0, 1);
  dev->SetVertexShaderConstantF(1, c1, 1);
  dev->SetVertexDeclaration(inDecl);
  dev->SetStreamSource(0, src, 0, 20);
  dev->SetVertexShader(vs);
  // Source vertices 1 to 3 into destination vertices 2 to 4.
  ASSERT_EQ(dev->ProcessVertices(1, 2, 3, dst, outDecl, 0), D3D_OK) << dev->lastSkipReason;
  ASSERT_EQ(dst->Lock(0, 0, reinterpret_cast<void**>(&p), D3DLOCK_READONLY), D3D_OK);
  for (int v = 0; v < 6; ++v) {
    const int s = v - 1;  // the source vertex
    const bool written = v >= 2 && v <= 4;
    const float want[8] = {written ? 2.0f * (s * 10) + 0.5f : -1.0f, written ? 2.0f * (s * 10 + 1) + 0.25f : -1.0f,
                           written ? 2.0f * (s * 10 + 2) : -1.0f,     written ? 2.0f + 3.0f : -1.0f,
                           written ? float(s * 10 + 4) : -1.0f,       written ? float(s * 10 + 3) : -1.0f,
                           written ? 0.0f : -1.0f,                    written ? 1.0f : -1.0f};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(p[v * 8 + k], want[k]) << "vertex " << v << " float " << k;
  }
  dst->Unlock();
  // Refusals.
  EXPECT_EQ(dev->ProcessVertices(0, 4, 3, dst, outDecl, 0), D3DERR_INVALIDCALL) << "past the destination";
  EXPECT_EQ(dev->ProcessVertices(0, 0, 1, dst, gapDecl, 0), D3DERR_INVALIDCALL) << "a gap between the outputs";
  EXPECT_EQ(dev->ProcessVertices(3, 0, 3, dst, outDecl, 0), D3DERR_INVALIDCALL) << "past the source";
  dev->SetStreamSource(0, dst, 0, 20);
  EXPECT_EQ(dev->ProcessVertices(0, 0, 1, dst, outDecl, 0), D3DERR_INVALIDCALL) << "into a source stream";
  dev->SetStreamSource(0, src, 0, 20);
  dev->SetVertexShader(nullptr);
  EXPECT_EQ(dev->ProcessVertices(0, 0, 1, dst, outDecl, 0), D3DERR_INVALIDCALL) << "fixed-function transform";
  // A draw after the processing uses its own program again.
  IDirect3DTexture9* tex = Solid(0xFF00FF00);
  dev->SetTexture(0, tex);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 32), 0, 255, 0, "draw after ProcessVertices");
  // The processing runs with blending, depth and stencil off whatever the
  // last draw left; the draws after it blend and test depth as set.
  const auto process = [&] {
    dev->SetVertexDeclaration(inDecl);
    dev->SetStreamSource(0, src, 0, 20);
    dev->SetVertexShader(vs);
    EXPECT_EQ(dev->ProcessVertices(1, 2, 3, dst, outDecl, 0), D3D_OK) << dev->lastSkipReason;
    dev->SetVertexShader(nullptr);
  };
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  DrawScreenQuad(0xFFFFFFFF);
  process();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 32), 255, 255, 0, "blended after ProcessVertices");
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  process();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 0.25f, 0);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 32), 255, 0, 0, "depth-tested after ProcessVertices (behind the cleared depth)");
  // A second shader of the same text processes through the same program,
  // which stays while one of them lives.
  IDirect3DVertexShader9* twin = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(vsText), &twin), D3D_OK);
  const uint64_t compiles = dev->GetProgramCacheStats().compiles;
  dev->SetVertexDeclaration(inDecl);
  dev->SetStreamSource(0, src, 0, 20);
  dev->SetVertexShader(twin);
  ASSERT_EQ(dev->ProcessVertices(1, 2, 3, dst, outDecl, 0), D3D_OK) << dev->lastSkipReason;
  dev->SetVertexShader(nullptr);
  twin->Release();
  process();
  EXPECT_EQ(dev->GetProgramCacheStats().compiles, compiles);
  ASSERT_EQ(dst->Lock(0, 0, reinterpret_cast<void**>(&p), D3DLOCK_READONLY), D3D_OK);
  EXPECT_FLOAT_EQ(p[2 * 8], 2.0f * 10 + 0.5f);
  dst->Unlock();
  dev->SetTexture(0, nullptr);
  tex->Release();
  dev->SetStreamSource(0, nullptr, 0, 0);
  src->Release();
  dst->Release();
  inDecl->Release();
  outDecl->Release();
  gapDecl->Release();
  vs->Release();
}

TEST_F(DeviceFixture, ProgramCacheHitsDoNotRecompile) {
  IDirect3DTexture9* tex = Solid(0xFF808080);
  dev->SetTexture(0, tex);
  DrawScreenQuad(0xFFFFFFFF);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  DrawScreenQuad(0xFFFFFFFF);
  uint64_t compiles = dev->GetProgramCacheStats().compiles;
  for (int i = 0; i < 20; i++) {
    // Every third draw first sets the other operation and puts this one back:
    // the program in use is kept, and each draw still shows its own operation.
    if (i % 3 == 0) dev->SetTextureStageState(0, D3DTSS_COLOROP, i % 2 ? D3DTOP_MODULATE : D3DTOP_ADD);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, i % 2 ? D3DTOP_ADD : D3DTOP_MODULATE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    DrawScreenQuad(0xFFFFFFFF);
    const int v = i % 2 ? 255 : 128;
    ExpectNear(At(32, 32), v, v, v, i % 2 ? "add" : "modulate");
  }
  EXPECT_EQ(dev->GetProgramCacheStats().compiles, compiles);
  EXPECT_GE(dev->GetProgramCacheStats().lookups, 20u);
  dev->SetTexture(0, nullptr);
  tex->Release();
}

// Programs linked with a program binary folder set are kept there; a device of
// a later run takes them from it and links none, with the same pixels; a file
// damaged in any part (its header, its binary, cut short) is passed by, the
// program linked again and its file written whole again.
TEST_F(DeviceFixture, LinkedProgramsAreKeptBetweenRunsAndADamagedOneIsLinkedAgain) {
  TestDir dir;
  const std::string folder = dir.path() + "/cache/programs";
  const char* psText = "void main() { oC0 = vec4(0.25, 0.5, 0.75, 1.0) * vColor0; }\n";
  // One run: a fixed-function draw and a draw through a pixel shader.
  auto run = [&](Pixel& fixed, Pixel& shaded) {
    dev->SetProgramBinaryFolder(folder);
    IDirect3DTexture9* tex = Solid(0xFF808040);
    dev->SetTexture(0, tex);
    DrawScreenQuad(0xFFFFFFFF);
    fixed = At(10, 10);
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psText), &ps), D3D_OK) << dev->lastSkipReason;
    dev->SetPixelShader(ps);
    DrawScreenQuad(0xFFFFFFFF);
    shaded = At(10, 10);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    ps->Release();
    tex->Release();
  };
  auto nextRun = [&] {
    CloseTestDevice(d3d, dev);
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
  };
  auto files = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  Pixel fixed{}, shaded{};
  ASSERT_NO_FATAL_FAILURE(run(fixed, shaded));
  const D3DProgramCacheStats first = dev->GetProgramCacheStats();
  ASSERT_EQ(first.binaryLoads, 0u);
  ASSERT_EQ(first.binarySaves, first.compiles);
  ASSERT_EQ(files().size(), first.compiles);
  for (const std::string& f : files()) EXPECT_EQ(f.substr(f.size() - 4), ".bin") << f;

  ASSERT_NO_FATAL_FAILURE(nextRun());
  Pixel fixedAgain{}, shadedAgain{};
  ASSERT_NO_FATAL_FAILURE(run(fixedAgain, shadedAgain));
  EXPECT_EQ(dev->GetProgramCacheStats().binaryLoads, first.compiles);
  EXPECT_EQ(dev->GetProgramCacheStats().binarySaves, 0u);
  auto same = [](const Pixel& a, const Pixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  EXPECT_TRUE(same(fixedAgain, fixed));
  EXPECT_TRUE(same(shadedAgain, shaded));

  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"magic", [](std::string& b) { b[0] = 'X'; }},
      {"binary byte", [](std::string& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x5A); }},
      {"cut short", [](std::string& b) { b.resize(b.size() - 7); }},
      {"header only", [](std::string& b) { b.resize(12); }},
      {"length", [](std::string& b) { b[20] = char(b[20] + 1); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    for (const std::string& f : files()) {
      std::string bytes = TestDir::Read(f);
      d.apply(bytes);
      TestDir::Write(f, bytes);
    }
    ASSERT_NO_FATAL_FAILURE(nextRun());
    ASSERT_NO_FATAL_FAILURE(run(fixedAgain, shadedAgain));
    EXPECT_EQ(dev->GetProgramCacheStats().binaryLoads, 0u);
    EXPECT_EQ(dev->GetProgramCacheStats().binarySaves, first.compiles);
    EXPECT_TRUE(same(fixedAgain, fixed));
    EXPECT_TRUE(same(shadedAgain, shaded));
    ASSERT_NO_FATAL_FAILURE(nextRun());
    ASSERT_NO_FATAL_FAILURE(run(fixedAgain, shadedAgain));
    EXPECT_EQ(dev->GetProgramCacheStats().binaryLoads, first.compiles) << "the damaged files were not written again";
  }
}

// The programs a run draws with are listed beside the binary folder under the
// list in use when each was first drawn with; the next run builds the ones of
// a list ahead, and its draws then build none and its shaders compile
// nothing, with the same pixels. A listed
// program whose sources are not those this build makes for the state is built
// again at its first use; a damaged list file lists nothing and is written
// whole again.
TEST_F(DeviceFixture, ProgramsListedInOneRunAreBuiltAheadInTheNextWhichCompilesNothing) {
  TestDir dir;
  const std::string folder = dir.path() + "/cache/programs", listFile = folder + ".list";
  const char* psText = "void main() { oC0 = vec4(0.25, 0.5, 0.75, 1.0) * vColor0; }\n";
  const char* unusedText = "void main() { oC0 = vec4(1.0, 0.0, 1.0, 1.0); }\n";
  const char* vsText =
      "in vec4 position0;\nin vec4 color0;\nvoid main() { gl_Position = vec4(position0.xyz, 1.0); vColor0 = color0; }\n";
  struct Drawn {
    Pixel fixed, shaded, paired;
    int menuAhead, levelAhead;
    uint64_t atFirstUse, shadersCompiled;
  };
  // Under "menu" a fixed-function draw and one through a pixel shader, then
  // under "level" one through a vertex and a pixel shader.
  auto run = [&](Drawn& out) {
    dev->SetProgramBinaryFolder(folder);
    out.menuAhead = dev->PrebuildPrograms("menu");
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    IDirect3DTexture9* tex = Solid(0xFF808040);
    dev->SetTexture(0, tex);
    DrawScreenQuad(0xFFFFFFFF);
    out.fixed = At(10, 10);
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psText), &ps), D3D_OK) << dev->lastSkipReason;
    ASSERT_EQ(dev->CreateVertexShader(reinterpret_cast<const DWORD*>(vsText), &vs), D3D_OK) << dev->lastSkipReason;
    // A shader made and never drawn with.
    IDirect3DPixelShader9* unused = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(unusedText), &unused), D3D_OK);
    unused->Release();
    dev->SetPixelShader(ps);
    DrawScreenQuad(0xFFFFFFFF);
    out.shaded = At(10, 10);
    out.levelAhead = dev->PrebuildPrograms("level");
    struct V {
      float x, y, z;
      D3DCOLOR c;
    } tri[3] = {{-1, -1, 0.5f, 0xFF00FF00}, {3, -1, 0.5f, 0xFF00FF00}, {-1, 3, 0.5f, 0xFF00FF00}};
    dev->SetVertexShader(vs);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK) << dev->lastSkipReason;
    out.paired = At(10, 10);
    out.atFirstUse = dev->GetProgramCacheStats().builtAtFirstUse;
    out.shadersCompiled = dev->GetProgramCacheStats().shaderCompiles;
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    vs->Release();
    ps->Release();
    tex->Release();
  };
  auto nextRun = [&] {
    CloseTestDevice(d3d, dev);  // the device writes its list at its end
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
  };
  auto same = [](const Pixel& a, const Pixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
  auto expectPixels = [&](const Drawn& d, const Drawn& want) {
    EXPECT_TRUE(same(d.fixed, want.fixed));
    EXPECT_TRUE(same(d.shaded, want.shaded));
    EXPECT_TRUE(same(d.paired, want.paired));
  };
  // A run that builds programs ahead compiles no shader at its creation
  // either (their texts are listed): a second start compiles nothing.
  auto expectBuilt = [](const Drawn& d, int menu, int level, uint64_t atFirstUse) {
    EXPECT_EQ(d.menuAhead, menu);
    EXPECT_EQ(d.levelAhead, level);
    EXPECT_EQ(d.atFirstUse, atFirstUse);
    EXPECT_EQ(d.shadersCompiled, menu ? 0u : 3u);
  };

  Drawn first{};
  ASSERT_NO_FATAL_FAILURE(run(first));
  expectBuilt(first, 0, 0, 3);
  ExpectNear(first.shaded, 64, 128, 191, "pixel shader");
  ExpectNear(first.paired, 0, 128, 0, "both shaders");
  ASSERT_NO_FATAL_FAILURE(nextRun());
  ASSERT_TRUE(std::filesystem::exists(listFile));
  Drawn again{};
  ASSERT_NO_FATAL_FAILURE(run(again));
  expectBuilt(again, 2, 1, 0);
  expectPixels(again, first);

  // The pixel shader's listed source changed (its checksum fitted): the
  // program built ahead from it is not used, the draw builds the right one.
  auto refit = [](std::string& b) {
    const uint32_t sum = [&] {
      uint32_t h = 2166136261u;
      for (size_t i = 0; i + 4 < b.size(); ++i) h = (h ^ uint8_t(b[i])) * 16777619u;
      return h;
    }();
    for (int i = 0; i < 4; i++) b[b.size() - 4 + i] = char(sum >> (8 * i));
  };
  ASSERT_NO_FATAL_FAILURE(nextRun());
  {
    std::string bytes = TestDir::Read(listFile);
    size_t at = 0;
    int changed = 0;
    while ((at = bytes.find("vec4(0.25, 0.5, 0.75, 1.0)", at)) != std::string::npos) {
      bytes.replace(at, 26, "vec4(0.75, 0.5, 0.25, 1.0)");
      changed++;
    }
    ASSERT_GT(changed, 0);
    refit(bytes);
    TestDir::Write(listFile, bytes);
  }
  ASSERT_NO_FATAL_FAILURE(run(again));
  expectBuilt(again, 2, 1, 2);  // the pixel shader's two programs built again
  expectPixels(again, first);

  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"magic", [](std::string& b) { b[0] = 'X'; }},
      {"a source byte", [](std::string& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x5A); }},
      {"cut short", [](std::string& b) { b.resize(b.size() - 9); }},
      {"a length past the end", [&](std::string& b) {
         b[11] = char(0x7F);  // the driver text's length
         refit(b);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    ASSERT_NO_FATAL_FAILURE(nextRun());
    std::string bytes = TestDir::Read(listFile);
    d.apply(bytes);
    TestDir::Write(listFile, bytes);
    ASSERT_NO_FATAL_FAILURE(run(again));
    expectBuilt(again, 0, 0, 3);
    expectPixels(again, first);
    ASSERT_NO_FATAL_FAILURE(nextRun());
    ASSERT_NO_FATAL_FAILURE(run(again));
    expectBuilt(again, 2, 1, 0);
  }
}

// The draw states drawn with under a list are kept beside the program list,
// and a later run draws each of them once ahead (WarmUpDrawStates), on
// targets and textures of its own: the device's states, targets and pixels
// are as if it had not. Another list, a damaged file, programs not held or
// states drawn already draw nothing.
TEST_F(DeviceFixture, DrawStatesOfOneRunAreDrawnAheadInTheNextAndLeaveTheDeviceAsItWas) {
  TestDir dir;
  const std::string folder = dir.path() + "/cache/programs", statesFile = folder + ".states";
  struct Drawn {
    Pixel blended, afterTarget;
  };
  // Under "level": a textured quad blended over the back buffer, then an
  // opaque one into a half-float target of its own, then the blended one again.
  auto draw = [&](Drawn& out) {
    IDirect3DTexture9* tex = Solid(0xFF80C040);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &target,
                                 nullptr),
              D3D_OK);
    IDirect3DSurface9 *level = nullptr, *bb = nullptr;
    target->GetSurfaceLevel(0, &level);
    dev->GetRenderTarget(0, &bb);
    UseDiffuseScreenQuads();
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawScreenQuad(0x80FFFFFF);
    out.blended = At(10, 10);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetRenderTarget(0, level);
    DrawScreenQuad(0xFF00FF00);
    dev->SetRenderTarget(0, bb);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000040, 1.0f, 0);
    DrawScreenQuad(0x80FFFFFF);
    out.afterTarget = At(10, 10);
    dev->SetTexture(0, nullptr);
    level->Release();
    bb->Release();
    target->Release();
    tex->Release();
  };
  auto nextRun = [&] {
    CloseTestDevice(d3d, dev);  // the device writes its lists at its end
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
    dev->SetProgramBinaryFolder(folder);
    dev->PrebuildPrograms("level");
  };
  // What the device holds that a warm-up might leave changed.
  struct Held {
    DWORD states[6];
    IDirect3DBaseTexture9* texture;
    IDirect3DSurface9* target;
    bool operator==(const Held& o) const {
      return std::equal(states, states + 6, o.states) && texture == o.texture && target == o.target;
    }
  };
  auto held = [&] {
    Held h{};
    const D3DRENDERSTATETYPE names[6] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,  D3DRS_DESTBLEND,
                                         D3DRS_ZENABLE,          D3DRS_CULLMODE,  D3DRS_SCISSORTESTENABLE};
    for (int i = 0; i < 6; i++) dev->GetRenderState(names[i], &h.states[i]);
    dev->GetTexture(0, &h.texture);
    dev->GetRenderTarget(0, &h.target);
    if (h.texture) h.texture->Release();
    if (h.target) h.target->Release();
    return h;
  };
  auto same = [](const Pixel& a, const Pixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b; };

  dev->SetProgramBinaryFolder(folder);
  dev->PrebuildPrograms("level");
  EXPECT_EQ(dev->WarmUpDrawStates(), 0);  // nothing kept yet
  Drawn first{};
  ASSERT_NO_FATAL_FAILURE(draw(first));
  ExpectNear(first.blended, 64, 96, 64, "blended");
  ExpectNear(first.afterTarget, 64, 96, 64, "blended after the target");
  ASSERT_NO_FATAL_FAILURE(nextRun());
  ASSERT_TRUE(std::filesystem::exists(statesFile));

  // The three draws were of two states; drawing them ahead changes nothing
  // the device holds, nor what its draws give.
  IDirect3DTexture9* bound = Solid(0xFFFFFFFF);
  dev->SetTexture(0, bound);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  const Held before = held();
  EXPECT_EQ(dev->WarmUpDrawStates(), 2);
  EXPECT_TRUE(held() == before);
  EXPECT_EQ(dev->WarmUpDrawStates(), 0);  // once while their programs live
  dev->SetTexture(0, nullptr);
  bound->Release();
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Drawn again{};
  ASSERT_NO_FATAL_FAILURE(draw(again));
  EXPECT_TRUE(same(again.blended, first.blended));
  EXPECT_TRUE(same(again.afterTarget, first.afterTarget));
  // Each list draws its own.
  dev->UseProgramList("menu");
  EXPECT_EQ(dev->WarmUpDrawStates(), 0);

  auto refit = [](std::string& b) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i + 4 < b.size(); ++i) h = (h ^ uint8_t(b[i])) * 16777619u;
    for (int i = 0; i < 4; i++) b[b.size() - 4 + i] = char(h >> (8 * i));
  };
  struct Damage {
    const char* name;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"magic", [](std::string& b) { b[0] = 'X'; }},
      {"a byte of a state", [](std::string& b) { b[b.size() - 40] = char(b[b.size() - 40] ^ 0x5A); }},
      {"cut short", [](std::string& b) { b.resize(b.size() - 9); }},
      {"another state size", [&](std::string& b) {
         b[8] = char(b[8] + 1);
         refit(b);
       }},
      {"a count past the end", [&](std::string& b) {
         b[12] = char(0x7F);
         refit(b);
       }},
      {"no program list", [&](std::string&) { std::filesystem::remove(folder + ".list"); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    CloseTestDevice(d3d, dev);
    std::string bytes = TestDir::Read(statesFile);
    d.apply(bytes);
    TestDir::Write(statesFile, bytes);
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
    dev->SetProgramBinaryFolder(folder);
    dev->PrebuildPrograms("level");
    EXPECT_EQ(dev->WarmUpDrawStates(), 0);
    ASSERT_NO_FATAL_FAILURE(draw(again));
    EXPECT_TRUE(same(again.blended, first.blended));
    // The run keeps its own states again.
    ASSERT_NO_FATAL_FAILURE(nextRun());
    EXPECT_EQ(dev->WarmUpDrawStates(), 2);
  }
}

// The programs a list names can be built ahead by a worker thread with a
// context of its own sharing the device's objects, while the caller goes on:
// PrebuildPrograms then takes them (waiting for the ones not built yet), a
// draw that needs one before that waits for it and builds nothing, and the
// pixels are those of programs built on the device's thread. Without a
// shared context nothing is started and PrebuildPrograms builds them; a
// device released while its worker builds ends cleanly.
TEST_F(DeviceFixture, ProgramsListedAreBuiltAheadByAWorkerContextAndTakenWhereNeeded) {
  TestDir dir;
  const std::string folder = dir.path() + "/cache/programs";
  const char* psText = "void main() { oC0 = vec4(0.25, 0.5, 0.75, 1.0) * vColor0; }\n";
  IDirect3DTexture9* tex = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  auto makeObjects = [&] {
    tex = Solid(0xFF808040);
    ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psText), &ps), D3D_OK) << dev->lastSkipReason;
  };
  auto releaseObjects = [&] {
    dev->SetTexture(0, nullptr);
    dev->SetPixelShader(nullptr);
    SafeRelease(ps);
    SafeRelease(tex);
  };
  // A fixed-function draw of the texture, then one through the pixel shader.
  auto draw = [&](Pixel& fixed, Pixel& shaded) {
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, tex);
    dev->SetPixelShader(nullptr);
    DrawScreenQuad(0xFFFFFFFF);
    fixed = At(10, 10);
    dev->SetPixelShader(ps);
    DrawScreenQuad(0xFFFFFFFF);
    shaded = At(10, 10);
  };
  auto nextRun = [&] {
    CloseTestDevice(d3d, dev);
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
    d3d->workerOnAnyDriver = true;
    dev->SetProgramBinaryFolder(folder);
  };
  // The first run lists its two programs under "level".
  dev->SetProgramBinaryFolder(folder);
  dev->PrebuildPrograms("level");
  ASSERT_NO_FATAL_FAILURE(makeObjects());
  Pixel fixed{}, shaded{};
  draw(fixed, shaded);
  ExpectNear(shaded, 64, 128, 191, "pixel shader");
  releaseObjects();

  struct Case {
    const char* name;
    bool sharedContext;
    bool prebuildBeforeDrawing;
  };
  const Case cases[] = {
      {"taken by PrebuildPrograms", true, true},
      {"taken by the draws that need them", true, false},
      {"no shared context: built by PrebuildPrograms", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(nextRun());
    d3d->refuseSharedContexts = !c.sharedContext;
    ASSERT_NO_FATAL_FAILURE(makeObjects());
    const int queued = dev->StartPrebuildingPrograms("level");
    EXPECT_EQ(queued, c.sharedContext ? 2 : kNoSharedContext);
    // Asked again while it builds: nothing is queued twice.
    if (c.sharedContext) EXPECT_EQ(dev->StartPrebuildingPrograms("level"), 0);
    if (c.prebuildBeforeDrawing) EXPECT_EQ(dev->PrebuildPrograms("level"), 2);
    Pixel fixedAgain{}, shadedAgain{};
    draw(fixedAgain, shadedAgain);
    const D3DProgramCacheStats stats = dev->GetProgramCacheStats();
    EXPECT_EQ(stats.builtAtFirstUse, 0u);
    EXPECT_EQ(stats.builtAhead, 2u);
    EXPECT_EQ(stats.binaryLoads, 2u);
    ExpectNear(fixedAgain, fixed.r, fixed.g, fixed.b, "fixed function");
    ExpectNear(shadedAgain, shaded.r, shaded.g, shaded.b, "pixel shader");
    releaseObjects();
  }

  // Released while the worker builds (nothing taken).
  ASSERT_NO_FATAL_FAILURE(nextRun());
  EXPECT_EQ(dev->StartPrebuildingPrograms("level"), 2);
}

TEST_F(DeviceFixture, LostDeviceResetsOnlyWithoutDefaultPoolObjects) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  dev->SimulateDeviceLoss();
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  D3DPRESENT_PARAMETERS pp = WithDepth(32, 16, D3DFMT_X8R8G8B8, D3DFMT_D16);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  vb->Release();
  EXPECT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, 0, &bb);
  D3DSURFACE_DESC desc;
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  bb->Release();
}

TEST_F(DeviceFixture, DrawsReadingPastTheirBuffersAreRefused) {
  struct V {
    float x, y, z;
  };
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(V), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* p = nullptr;
  ib->Lock(0, 0, &p, 0);
  const uint16_t idx[6] = {0, 1, 2, 1, 2, 900};  // the last index lies far outside the 4 vertices
  std::memcpy(p, idx, sizeof idx);
  ib->Unlock();
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetStreamSource(0, vb, 0, sizeof(V));
  dev->SetIndices(ib);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 4, 1), D3DERR_INVALIDCALL);  // past the indices
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  vb->Release();
  ib->Release();
}

TEST_F(DeviceFixture, PixelShaderWritesSeveralRenderTargets) {
  IDirect3DTexture9 *a = nullptr, *b = nullptr;
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &a, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &b, nullptr), D3D_OK);
  IDirect3DSurface9 *sa = nullptr, *sb = nullptr, *bb = nullptr;
  a->GetSurfaceLevel(0, &sa);
  b->GetSurfaceLevel(0, &sb);
  dev->GetRenderTarget(0, &bb);
  const char* psText = "layout(location = 1) out vec4 oC1;\nvoid main() { oC0 = vec4(1.0, 0.0, 0.0, 1.0); oC1 = vec4(0.25); }\n";
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psText), &ps), D3D_OK) << dev->lastSkipReason;
  dev->SetRenderTarget(0, sa);
  dev->SetRenderTarget(1, sb);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetPixelShader(ps);
  DrawScreenQuad(0xFFFFFFFF);
  dev->SetPixelShader(nullptr);
  dev->SetRenderTarget(1, nullptr);
  dev->SetRenderTarget(0, bb);
  std::vector<uint8_t> ta, tb;
  ASSERT_TRUE(a->ReadLevel(0, 0, ta));
  ASSERT_TRUE(b->ReadLevel(0, 0, tb));
  EXPECT_EQ(ta[2], 255);
  float f;
  std::memcpy(&f, &tb[(32 * 64 + 32) * 4], 4);
  EXPECT_FLOAT_EQ(f, 0.25f);
  ps->Release();
  sa->Release();
  sb->Release();
  bb->Release();
  a->Release();
  b->Release();
}

// Unlit vertices with normals still feed camera-space normals to texture
// coordinate generation, so the normalising switch changes the generated code.
TEST_F(DeviceFixture, NormalizeNormalsWithoutLightingGetsItsOwnProgram) {
  struct V {
    float x, y, z, nx, ny, nz;
  };
  const V tri[3] = {{-1, -1, 0.5f, 0, 0, 2}, {1, -1, 0.5f, 0, 0, 2}, {-1, 1, 0.5f, 0, 0, 2}};
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  dev->SetRenderState(D3DRS_NORMALIZENORMALS, 0);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK) << dev->lastSkipReason;
  uint64_t compiles = dev->GetProgramCacheStats().compiles;
  dev->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK) << dev->lastSkipReason;
  EXPECT_EQ(dev->GetProgramCacheStats().compiles, compiles + 1);
}

// Locked areas must lie inside the level; anything else is refused and
// leaves the level unlocked.
TEST_F(DeviceFixture, LockedAreasOutsideTheImageAreRefused) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
  struct Case {
    RECT r;
    UINT level;
    bool ok;
  };
  const Case cases[] = {
      {{0, 0, 8, 4}, 0, true},    {{6, 2, 8, 4}, 0, true},     {{0, 0, 9, 4}, 0, false},
      {{0, 3, 8, 5}, 0, false},   {{-1, 0, 2, 2}, 0, false},   {{4, 0, 2, 2}, 0, false},
      {{0, 0, 4, 2}, 1, true},    {{0, 0, 8, 4}, 1, false},    {{1000000, 0, 1000001, 1}, 0, false},
  };
  for (const Case& c : cases) {
    D3DLOCKED_RECT lr{};
    HRESULT hr = tex->LockRect(c.level, &lr, &c.r, 0);
    EXPECT_EQ(hr == D3D_OK, c.ok) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
    if (hr == D3D_OK) {
      std::memset(lr.pBits, 0x7F, size_t(c.r.right - c.r.left) * 4);
      EXPECT_EQ(tex->UnlockRect(c.level), D3D_OK);
    } else {
      EXPECT_EQ(tex->UnlockRect(c.level), D3DERR_INVALIDCALL) << "a refused lock must not stay locked";
    }
    if (c.level == 0) {
      hr = plain->LockRect(&lr, &c.r, 0);
      EXPECT_EQ(hr == D3D_OK, c.ok) << "plain " << c.r.left << "," << c.r.top << "," << c.r.right;
      if (hr == D3D_OK) {
        std::memset(lr.pBits, 0x7F, size_t(c.r.right - c.r.left) * 4);
        plain->UnlockRect();
      }
    }
  }
  plain->Release();
  tex->Release();
}

// A reset whose back buffer cannot be made leaves the device lost, not
// half-built: presenting and drawing are refused until a good reset.
TEST_F(DeviceFixture, FailedResetKeepsTheDeviceLost) {
  D3DPRESENT_PARAMETERS bad{};
  bad.BackBufferWidth = 32;
  bad.BackBufferHeight = 16;
  bad.BackBufferFormat = D3DFMT_D16;  // not a colour format
  EXPECT_EQ(dev->Reset(&bad), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  IDirect3DSurface9* bb = nullptr;
  EXPECT_EQ(dev->GetBackBuffer(0, 0, 0, &bb), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS good = bad;
  good.BackBufferFormat = D3DFMT_A8R8G8B8;
  ASSERT_EQ(dev->Reset(&good), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Pre-transformed, textured quads in one vertex buffer, one draw each.
struct QuadBuffer {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
    float u, v;
  };
  IDirect3DVertexBuffer9* vb = nullptr;
  QuadBuffer(IDirect3DDevice9* dev, int quads) {
    EXPECT_EQ(dev->CreateVertexBuffer(UINT(quads * 4 * sizeof(V)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    V* v = nullptr;
    vb->Lock(0, 0, reinterpret_cast<void**>(&v), 0);
    for (int q = 0; q < quads; q++) {
      float x = float(q % 8) * 8, y = float(q / 8 % 8) * 8;
      v[4 * q] = {x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0};
      v[4 * q + 1] = {x + 8, y, 0.5f, 1, 0xFFFFFFFF, 1, 0};
      v[4 * q + 2] = {x, y + 8, 0.5f, 1, 0xFFFFFFFF, 0, 1};
      v[4 * q + 3] = {x + 8, y + 8, 0.5f, 1, 0xFFFFFFFF, 1, 1};
    }
    vb->Unlock();
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetStreamSource(0, vb, 0, sizeof(V));
  }
  ~QuadBuffer() { vb->Release(); }
};

// A steady sequence of identical draws binds no texture, sets no vertex
// attribute and sends no fixed state again; a change sends only itself, and
// the forcing console switch sends every state block on every draw.
TEST_F(DeviceFixture, SteadyDrawsRebindNothing) {
  QuadBuffer quads(dev, 16);
  IDirect3DTexture9* red = Solid(D3DCOLOR_ARGB(255, 255, 0, 0));
  IDirect3DTexture9* blue = Solid(D3DCOLOR_ARGB(255, 0, 0, 255));
  dev->SetTexture(0, red);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  auto drawAll = [&] {
    for (int q = 0; q < 16; q++) ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(q * 4), 2), D3D_OK);
  };
  drawAll();
  ExpectNear(At(4, 4), 255, 0, 0, "the first texture is drawn");
  const D3DBindingStats warm = dev->GetBindingStats();
  drawAll();
  drawAll();
  D3DBindingStats now = dev->GetBindingStats();
  EXPECT_EQ(now.textureBinds, warm.textureBinds);
  EXPECT_EQ(now.attributeSetups, warm.attributeSetups);
  EXPECT_EQ(now.stateBlocks, warm.stateBlocks);

  // One texture and one blend change: one bind and one state block.
  dev->SetTexture(0, blue);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  drawAll();
  now = dev->GetBindingStats();
  EXPECT_EQ(now.textureBinds, warm.textureBinds + 1);
  EXPECT_EQ(now.attributeSetups, warm.attributeSetups);
  EXPECT_EQ(now.stateBlocks, warm.stateBlocks + 1);
  ExpectNear(At(4, 4), 0, 0, 255, "the second texture is drawn");

  g_D3DForceAllStates = 1;
  drawAll();
  g_D3DForceAllStates = 0;
  EXPECT_EQ(dev->GetBindingStats().stateBlocks, now.stateBlocks + 16u * 8u);
  ExpectNear(At(60, 12), 0, 0, 255, "forced states draw the same");

  // A texture released while bound: its GL name may come back for a new one.
  dev->SetTexture(0, nullptr);
  blue->Release();
  IDirect3DTexture9* green = Solid(D3DCOLOR_ARGB(255, 0, 255, 0));
  dev->SetTexture(0, green);
  drawAll();
  ExpectNear(At(4, 4), 0, 255, 0, "a new texture after a release");
  dev->SetTexture(0, nullptr);
  green->Release();
  red->Release();
  dev->SetStreamSource(0, nullptr, 0, 0);
}

// Each state block reaches GL when one of its states changes, without a
// Clear or a target change in between.
TEST_F(DeviceFixture, StateChangesBetweenDrawsTakeEffect) {
  struct P {
    float x, y, z;
    D3DCOLOR c;
  };
  const P black[4] = {{-1, 1, 0.5f, 0xFF000000}, {1, 1, 0.5f, 0xFF000000}, {-1, -1, 0.5f, 0xFF000000},
                      {1, -1, 0.5f, 0xFF000000}};
  P white[4];
  for (int i = 0; i < 4; i++) white[i] = {black[i].x, black[i].y, black[i].z, 0xFFFFFFFF};
  dev->SetRenderState(D3DRS_LIGHTING, 0);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, black, sizeof(P));
  // A clip plane keeping x >= 0 only.
  const float plane[4] = {1, 0, 0, 0};
  dev->SetClipPlane(0, plane);
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, white, sizeof(P));
  ExpectNear(At(8, 32), 0, 0, 0, "clipped half");
  ExpectNear(At(56, 32), 255, 255, 255, "kept half");
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  // The plane stays set but is off: it clips nothing, on this program and on
  // one not used before.
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, white, sizeof(P));
  ExpectNear(At(8, 32), 255, 255, 255, "plane off");
  dev->SetClipPlane(4, plane);
  dev->SetRenderState(D3DRS_FOGENABLE, 1);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, black, sizeof(P));
  dev->SetRenderState(D3DRS_FOGENABLE, 0);
  ExpectNear(At(8, 32), 0, 0, 0, "planes set, none enabled");
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, white, sizeof(P));
  // Colour writes off: the next draw leaves the target as it is.
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, black, sizeof(P));
  ExpectNear(At(56, 32), 255, 255, 255, "no colour written");
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, black, sizeof(P));
  ExpectNear(At(56, 32), 0, 0, 0, "colour written again");
}

// Instancing: stream 0 counts the instances of an indexed draw, stream 1
// gives each instance its colour; with additive blending both show.
TEST_F(DeviceFixture, StreamFrequencyDrawsInstances) {
  struct P {
    float x, y, z, rhw;
  };
  const P quad[4] = {{0, 0, 0.5f, 1}, {64, 0, 0.5f, 1}, {0, 64, 0.5f, 1}, {64, 64, 0.5f, 1}};
  const D3DCOLOR colours[2] = {D3DCOLOR_ARGB(255, 0x40, 0, 0), D3DCOLOR_ARGB(255, 0, 0x50, 0)};
  const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
  IDirect3DVertexBuffer9 *vb = nullptr, *inst = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof quad, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof colours, 0, 0, D3DPOOL_MANAGED, &inst, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(sizeof idx, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, quad, sizeof quad);
  vb->Unlock();
  inst->Lock(0, 0, &p, 0);
  std::memcpy(p, colours, sizeof colours);
  inst->Unlock();
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, idx, sizeof idx);
  ib->Unlock();
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
      {1, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  dev->SetVertexDeclaration(decl);
  dev->SetStreamSource(0, vb, 0, sizeof(P));
  dev->SetStreamSource(1, inst, 0, sizeof(D3DCOLOR));
  dev->SetIndices(ib);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);

  // Settings Direct3D refuses, and the per-vertex divider that is not built.
  EXPECT_EQ(dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | D3DSTREAMSOURCE_INDEXEDDATA | 1),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetStreamSourceFreq(4, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->SetStreamSourceFreq(0, 2), D3DERR_NOTAVAILABLE);

  ASSERT_EQ(dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2), D3D_OK);
  ASSERT_EQ(dev->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK) << dev->lastSkipReason;
  ExpectNear(At(32, 32), 0x40, 0x50, 0, "both instances, each with its colour");
  // Three instances would read a third colour past the instance buffer.
  ASSERT_EQ(dev->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3), D3D_OK);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  // Back to plain drawing: one draw, the first colour.
  dev->SetStreamSourceFreq(0, 1);
  dev->SetStreamSourceFreq(1, 1);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL)
      << "per-vertex colours past the four-byte-stride instance buffer";
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  dev->SetVertexDeclaration(nullptr);
  decl->Release();
  vb->Release();
  inst->Release();
  ib->Release();
}

// Index bounds are scanned once per range after an unlock, not on every draw.
TEST_F(DeviceFixture, IndexRangesAreScannedOncePerUnlock) {
  QuadBuffer quads(dev, 4);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  uint16_t* p = nullptr;
  ib->Lock(0, 0, reinterpret_cast<void**>(&p), 0);
  const uint16_t idx[6] = {0, 1, 2, 1, 3, 2};
  std::memcpy(p, idx, sizeof idx);
  ib->Unlock();
  dev->SetIndices(ib);
  for (int i = 0; i < 10; i++) ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(ib->rangeScans, 1u);
  ASSERT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 12, 0, 4, 0, 2), D3D_OK);  // the last quad
  EXPECT_EQ(ib->rangeScans, 1u) << "a new base vertex reuses the range";
  // New indices after an unlock are checked again: 16 lies past the 16 vertices.
  ib->Lock(0, 0, reinterpret_cast<void**>(&p), 0);
  p[4] = 16;
  ib->Unlock();
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(ib->rangeScans, 2u);
  dev->SetIndices(nullptr);
  ib->Release();
}

// The event query answers from a GL fence; the adapter names the GL driver.
TEST_F(DeviceFixture, EventQueryAndAdapterIdentifier) {
  IDirect3DQuery9* q = nullptr;
  ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_EVENT, &q), D3D_OK);
  BOOL done = 0;
  EXPECT_EQ(q->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_FALSE) << "not issued yet";
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  q->Issue(D3DISSUE_END);
  HRESULT hr = S_FALSE;
  // The driver may run behind on a loaded machine: wait up to ten seconds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (hr == S_FALSE && std::chrono::steady_clock::now() < until) hr = q->GetData(&done, sizeof done, D3DGETDATA_FLUSH);
  EXPECT_EQ(hr, D3D_OK);
  EXPECT_EQ(done, 1);
  q->Release();

  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_FALSE(d3d->glRenderer.empty());
  EXPECT_NE(std::string(id.Description).find(d3d->glRenderer), std::string::npos) << id.Description;
  EXPECT_NE(std::string(id.Driver).find(d3d->glVersion), std::string::npos) << id.Driver;
  // Before any device: a probe context names the driver, and the device's
  // context stays current.
  IDirect3D9* fresh = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(fresh, nullptr);
  D3DADAPTER_IDENTIFIER9 early;
  ASSERT_EQ(fresh->GetAdapterIdentifier(0, 0, &early), D3D_OK);
  EXPECT_STREQ(early.Description, id.Description);
  fresh->Release();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 10, 20, 30), 1.0f, 0);
  ExpectNear(At(5, 5), 10, 20, 30, "the device draws after the probe");
}

// An object of another device is deleted in that device's context: the
// current device's object with the same GL name keeps drawing.
TEST(DeviceContexts, AnotherDevicesObjectIsDeletedInItsOwnContext) {
  IDirect3D9 *d3dA = nullptr, *d3dB = nullptr;
  IDirect3DDevice9 *a = nullptr, *b = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(16, 16, false, &d3dA, &a));
  auto solid = [](IDirect3DDevice9* dev, D3DCOLOR c) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (t) t->WriteLevel(0, 0, &c, 4);
    return t;
  };
  IDirect3DTexture9* ta = solid(a, 0xFFFF0000);
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(16, 16, false, &d3dB, &b));
  IDirect3DTexture9* tb = solid(b, 0xFF20C040);
  ASSERT_NE(ta, nullptr);
  ASSERT_NE(tb, nullptr);
  ta->Release();
  b->SetTexture(0, tb);
  b->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  b->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct V {
    float x, y, z, rhw, u, v;
  } q[4] = {{0, 0, 0.5f, 1, 0, 0}, {16, 0, 0.5f, 1, 1, 0}, {0, 16, 0.5f, 1, 0, 1}, {16, 16, 0.5f, 1, 1, 1}};
  b->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  b->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  EXPECT_EQ(b->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << b->lastSkipReason;
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(b->GetBackBuffer(0, 0, 0, &bb), D3D_OK);
  std::vector<uint8_t> texels;
  EXPECT_TRUE(bb->Read(texels));
  bb->Release();
  ASSERT_GE(texels.size(), 4u);
  EXPECT_EQ(texels[2], 0x20);
  EXPECT_EQ(texels[1], 0xC0);
  EXPECT_EQ(texels[0], 0x40);
  b->SetTexture(0, nullptr);
  tb->Release();
  CloseTestDevice(d3dB, b);
  CloseTestDevice(d3dA, a);
}

// Releasing a device whose context is not the current one (an older device
// kept alive by its last objects) leaves the current device drawing.
TEST(DeviceContexts, ReleasingAnotherDeviceKeepsTheCurrentOne) {
  IDirect3D9 *d3dA = nullptr, *d3dB = nullptr;
  IDirect3DDevice9 *a = nullptr, *b = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(16, 16, false, &d3dA, &a));
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(16, 16, false, &d3dB, &b));
  CloseTestDevice(d3dA, a);
  EXPECT_EQ(b->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(b->GetBackBuffer(0, 0, 0, &bb), D3D_OK);
  std::vector<uint8_t> texels;
  EXPECT_TRUE(bb->Read(texels));
  bb->Release();
  ASSERT_GE(texels.size(), 4u);
  EXPECT_EQ(texels[2], 0x20);
  EXPECT_EQ(texels[1], 0xC0);
  EXPECT_EQ(texels[0], 0x40);
  CloseTestDevice(d3dB, b);
}

// With KAVEL_GL_DEBUG=1 (or in a debug build) the driver's error reports reach
// stderr.
TEST(DeviceDebugOutput, GLErrorsAreLogged) {
  setenv("KAVEL_GL_DEBUG", "1", 1);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev), D3D_OK);
  unsetenv("KAVEL_GL_DEBUG");
  if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) {
    dev->Release();
    d3d->Release();
    GTEST_SKIP() << "no GL debug output in this driver";
  }
  ::testing::internal::CaptureStderr();
  glEnable(0x1234);  // not a capability: GL_INVALID_ENUM
  glFinish();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kavel: GL error"), std::string::npos) << err;
  dev->Release();
  d3d->Release();
}

}  // namespace

// Many small ...UP draws before one read-back: each 1 x 1 pixel quad keeps its
// own vertices and indices while the vertex ring (or the scratch buffers,
// without one) fill, wrap round and are discarded (64 x 64 quads of 4 vertices
// of 20 bytes: five times the scratch vertex buffer's first size), plain and
// indexed in turn. The draws read their data at its place in the buffer
// through their first (or base) vertex, so the vertex attributes are set up
// again only when the buffer's storage is renewed, not for every draw.
TEST_F(DeviceFixture, ManyUpDrawsInOneFrameEachKeepTheirData) {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  UseDiffuseScreenQuads();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  auto colour = [](int x, int y) { return D3DCOLOR_ARGB(255, x * 4, y * 4, (x + y) * 2); };
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  const D3DBindingStats before = dev->GetBindingStats();
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float l = float(x), t = float(y);
      const V q[4] = {{l, t, 0.5f, 1, colour(x, y)},
                      {l + 1, t, 0.5f, 1, colour(x, y)},
                      {l, t + 1, 0.5f, 1, colour(x, y)},
                      {l + 1, t + 1, 0.5f, 1, colour(x, y)}};
      if ((x + y) % 2)
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << dev->lastSkipReason;
      else
        ASSERT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, q, sizeof(V)),
                  D3D_OK)
            << dev->lastSkipReason;
    }
  // Two attributes (position and colour) per storage the buffer goes through.
  EXPECT_LT(dev->GetBindingStats().attributeSetups - before.attributeSetups, 64u);
  EXPECT_EQ(WrongPixels(colour), 0);
}

// The ...UP draws' vertices are written straight into the device's vertex
// ring, frame after frame, with no lock or upload per draw. Each frame draws
// its four quadrants as four draws of one pixel-sized quad per pixel (123 kB
// each): over frames that together write more than twice the ring, every
// frame shows the colours of its own four draws, and no draw finds the ring
// full (the frames before are done by then). A frame that writes more than
// the ring holds goes on through the scratch buffer and still shows its
// draws. With the driver's queue (where setting or asking about a fence
// waits for the queue) no frame sets a fence or asks about one: a frame that
// used the ring is followed by a number the driver writes into mapped memory
// when it gets there, read when the ring is full; without the queue every
// frame that used the ring sets its fence.
TEST_F(DeviceFixture, UpDrawsGoRoundTheVertexRingFrameAfterFrame) { InBothDriverModes([this] { UpDrawsGoRoundTheVertexRing(); }); }

void DeviceFixture::UpDrawsGoRoundTheVertexRing() {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  UseDiffuseScreenQuads();
  DeviceGL& g = dev->gl();
  auto colour = [](int pass, int x, int y) { return D3DCOLOR_ARGB(255, (pass * 37 + x * 3) & 255, y * 4, pass * 11 & 255); };
  std::vector<V> quads;
  // Quadrant q (0..3) of the 64 x 64 back buffer in the colours of `pass`.
  auto drawQuadrant = [&](int pass, int q) {
    quads.clear();
    for (int y = (q / 2) * 32; y < (q / 2) * 32 + 32; ++y)
      for (int x = (q % 2) * 32; x < (q % 2) * 32 + 32; ++x) {
        const float l = float(x), t = float(y);
        const D3DCOLOR c = colour(pass, x, y);
        const V v[4] = {{l, t, 0.5f, 1, c}, {l + 1, t, 0.5f, 1, c}, {l, t + 1, 0.5f, 1, c}, {l + 1, t + 1, 0.5f, 1, c}};
        for (int k : {0, 1, 2, 2, 1, 3}) quads.push_back(v[k]);
      }
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(quads.size() / 3), quads.data(), sizeof(V)), D3D_OK)
        << dev->lastSkipReason;
  };
  // Pixels whose colour is not that of the pass that drew their quadrant last.
  auto wrongPixels = [&](const int (&passOf)[4]) {
    return WrongPixels([&](int x, int y) { return colour(passOf[(y / 32) * 2 + x / 32], x, y); });
  };
  // Frames of one small quad each (the 2D layer's usual few hundred bytes).
  const uint64_t fencesBeforeSmall = g.fencesSet, askedBeforeSmall = g.retiredInFrame;
  for (int frame = 0; frame < 30; ++frame) {
    const D3DCOLOR c = D3DCOLOR_ARGB(255, 8 * frame, 255 - 8 * frame, 40);
    const V q[4] = {{0, 0, 0.5f, 1, c}, {64, 0, 0.5f, 1, c}, {0, 64, 0.5f, 1, c}, {64, 64, 0.5f, 1, c}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK) << dev->lastSkipReason;
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  if (!g.ring.mapped) GTEST_SKIP() << "the driver cannot map a buffer for good: the scratch buffer took the draws";
  if (g.queued) {
    EXPECT_EQ(g.fencesSet, fencesBeforeSmall);
    EXPECT_EQ(g.retiredInFrame, askedBeforeSmall);
  } else {
    EXPECT_EQ(g.fencesSet - fencesBeforeSmall, 30u);
  }
  const uint64_t writtenBefore = g.ring.written, fallbacksBefore = g.ring.fallbacks, fencesBefore = g.fencesSet;
  int pass = 0;
  for (int frame = 0; frame < 20; ++frame) {
    int passOf[4];
    for (int q = 0; q < 4; ++q) {
      passOf[q] = ++pass;
      ASSERT_NO_FATAL_FAILURE(drawQuadrant(pass, q));
    }
    ASSERT_EQ(wrongPixels(passOf), 0) << "frame " << frame;
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  const uint64_t written = g.ring.written - writtenBefore;
  EXPECT_GT(written, 2 * uint64_t(g.ring.size));
  EXPECT_EQ(g.ring.fallbacks, fallbacksBefore);
  if (g.queued) {
    EXPECT_EQ(g.fencesSet, fencesBefore);
    EXPECT_EQ(g.retiredInFrame, askedBeforeSmall);
  }
  // One frame of 40 draws (4.9 MB).
  int passOf[4];
  for (int k = 0; k < 40; ++k) {
    passOf[k % 4] = ++pass;
    ASSERT_NO_FATAL_FAILURE(drawQuadrant(pass, k % 4));
  }
  EXPECT_EQ(wrongPixels(passOf), 0);
  EXPECT_GT(g.ring.fallbacks, fallbacksBefore);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A large vertex buffer's processor copy holds memory only where a lock wrote
// (the particle batches' and decal sets' buffers are sized for the most they
// may draw): a 2 MB buffer with 4 kB written through the driver's queue has
// at most the two pages under the write in memory; its other bytes read as
// zeros, and the written ones as written, through a later lock.
TEST_F(DeviceFixture, LargeVertexBufferCopyHoldsMemoryOnlyWhereWritten) {
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  g.queued = true;  // the buffer's zeros then come from the driver, not from its copy
  constexpr UINT kBytes = 2u << 20, kAt = 1u << 20, kWritten = 4096;
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(kBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(kAt + 100, kWritten, &p, 0), D3D_OK);
  std::memset(p, 0x5A, kWritten);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_LE(ResidentPages(vb->bytes().data(), kBytes), 2u);
  ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
  const uint8_t* b = static_cast<const uint8_t*>(p);
  size_t wrong = 0;
  for (UINT i = 0; i < kBytes; ++i) wrong += b[i] != (i >= kAt + 100 && i < kAt + 100 + kWritten ? 0x5A : 0);
  EXPECT_EQ(wrong, 0u);
  vb->Unlock();
  vb->Release();
  g.queued = queuedBefore;
}

// A dynamic buffer whose first vertices are replaced by a discarding lock
// before each of many draws in a frame, over several frames: every draw shows
// its own vertices (the draws queued before keep theirs). With the driver's
// work on this thread, once the first frames are done the buffer's storage is
// taken from the storage those frames used instead of being made anew; with a
// driver thread the buffer is written in place through its queue.
TEST_F(DeviceFixture, DiscardingLocksKeepEachDrawsDataAndReuseFinishedStorage) { InBothDriverModes([this] { DiscardingLocksKeepEachDrawsData(); }); }

void DeviceFixture::DiscardingLocksKeepEachDrawsData() {
  struct V {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(256 * sizeof(V), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb,
                                    nullptr),
            D3D_OK);
  UseDiffuseScreenQuads();
  DeviceGL& g = dev->gl();
  const uint64_t createdBefore = g.storageCreated, reusedBefore = g.storageReused;
  constexpr int kStrips = 8, kFrames = 6;
  auto colour = [](int frame, int strip) { return D3DCOLOR_ARGB(255, 30 * strip, 40 * frame, 200 - 20 * strip); };
  for (int frame = 0; frame < kFrames; ++frame) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Each strip is 8 pixels wide: one discarding lock of its four vertices, then its draw.
    for (int s = 0; s < kStrips; ++s) {
      const float l = float(s * 8), r = l + 8;
      const V q[4] = {{l, 0, 0.5f, 1, colour(frame, s)},
                      {r, 0, 0.5f, 1, colour(frame, s)},
                      {l, 64, 0.5f, 1, colour(frame, s)},
                      {r, 64, 0.5f, 1, colour(frame, s)}};
      void* p = nullptr;
      ASSERT_EQ(vb->Lock(0, sizeof q, &p, D3DLOCK_DISCARD), D3D_OK);
      std::memcpy(p, q, sizeof q);
      vb->Unlock();
      dev->SetStreamSource(0, vb, 0, sizeof(V));
      ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << dev->lastSkipReason;
    }
    for (int s = 0; s < kStrips; ++s) {
      const D3DCOLOR c = colour(frame, s);
      ExpectNear(At(s * 8 + 4, 32), int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF),
                 ("frame " + std::to_string(frame) + " strip " + std::to_string(s)).c_str());
    }
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  if (g.queued) {
    EXPECT_EQ(g.storageCreated - createdBefore, 0u);
    EXPECT_EQ(g.storageReused - reusedBefore, 0u);
  } else {
    // Storage for at most two frames' locks; the later frames reuse it.
    EXPECT_LE(g.storageCreated - createdBefore, uint64_t(2 * kStrips));
    EXPECT_GT(g.storageReused - reusedBefore, 0u);
  }
  vb->Release();
}

// A vertex buffer of one pixel-sized quad per pixel (491,520 bytes) written
// whole, then its second half from an offset that is no multiple of any
// piece size, and a short range at its start: every draw shows the vertices
// of the write before it, with the driver's work on the calling thread and
// through the driver thread's queue (where large writes go as one upload).
TEST_F(DeviceFixture, LargeBufferWritesReachTheDrawsWholeAndInRanges) {
  using V = PixelQuadVertex;
  constexpr int kSide = 64, kPerQuad = kPixelQuadVertices;
  constexpr UINT kQuadBytes = kPerQuad * sizeof(V), kBytes = kSide * kSide * kQuadBytes;
  auto first = [](int x, int y) { return D3DCOLOR_ARGB(255, x * 4, y * 4, 90); };
  auto second = [](int x, int y) { return D3DCOLOR_ARGB(255, 250 - y * 3, x * 2, 200); };
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  UseDiffuseScreenQuads();
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "driver thread" : "driver on the calling thread");
    g.queued = queued;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(kBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Which colour each pixel's quad holds after each write.
    std::vector<int> holds(kSide * kSide, 0);
    auto check = [&](const char* what) {
      EXPECT_EQ(PixelsOffTheirQuads(vb,
                                    [&](int x, int y) { return holds[y * kSide + x] ? second(x, y) : first(x, y); }),
                0)
          << what;
    };
    // Writes quads [from, to) in the colour `which` through a lock of their bytes.
    auto write = [&](int from, int to, int which) {
      void* p = nullptr;
      ASSERT_EQ(vb->Lock(UINT(from) * kQuadBytes, UINT(to - from) * kQuadBytes, &p, 0), D3D_OK);
      for (int i = from; i < to; ++i) {
        const int x = i % kSide, y = i / kSide;
        PixelQuad(x, y, which ? second(x, y) : first(x, y), static_cast<V*>(p) + (i - from) * kPerQuad);
        holds[i] = which;
      }
      vb->Unlock();
    };
    write(0, kSide * kSide, 0);
    check("written whole");
    write(kSide * kSide / 2 + 7, kSide * kSide, 1);
    check("second half written from an offset");
    write(0, 30, 1);
    check("a short range at the start");
    vb->Release();
  }
  g.queued = queuedBefore;
}

// A buffer made to be filled in place: its bytes, written by two threads
// between BeginFill and EndFill, are what draws take and what a lock reads
// back (not the zeros of its untouched processor copy); a range locked and
// written afterwards reaches the next draw. With the driver's work on the
// calling thread and through the driver thread's queue. A buffer not made to
// be filled, or filled already, gives nowhere to write.
TEST_F(DeviceFixture, BuffersFilledInPlaceShowTheirBytesToDrawsAndLocks) {
  using V = PixelQuadVertex;
  constexpr int kSide = 64, kPerQuad = kPixelQuadVertices;
  constexpr UINT kQuadBytes = kPerQuad * sizeof(V), kBytes = kSide * kSide * kQuadBytes;
  auto quad = [](int i, D3DCOLOR c, V* out) { PixelQuad(i % kSide, i / kSide, c, out); };
  auto colour = [](int i, int which) {
    const int x = i % kSide, y = i / kSide;
    return which ? D3DCOLOR_ARGB(255, 250 - y * 3, x * 2, 200) : D3DCOLOR_ARGB(255, x * 4, y * 4, 90);
  };
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  UseDiffuseScreenQuads();
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "driver thread" : "driver on the calling thread");
    g.queued = queued;
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBufferToFill(kBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    std::vector<int> holds(kSide * kSide, 0);
    auto check = [&](const char* what) {
      EXPECT_EQ(PixelsOffTheirQuads(vb,
                                    [&](int x, int y) {
                                      const int i = y * kSide + x;
                                      return colour(i, holds[size_t(i)]);
                                    }),
                0)
          << what;
    };
    uint8_t* at = vb->BeginFill();
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(vb->BeginFill(), at);  // asked again: the same place
    std::vector<uint8_t> written(kBytes);
    auto fillQuads = [&](int from, int to) {
      for (int i = from; i < to; ++i) quad(i, colour(i, 0), reinterpret_cast<V*>(written.data()) + i * kPerQuad);
      std::memcpy(at + size_t(from) * kQuadBytes, written.data() + size_t(from) * kQuadBytes,
                  size_t(to - from) * kQuadBytes);
    };
    std::thread other(fillQuads, kSide * kSide / 2, kSide * kSide);
    fillQuads(0, kSide * kSide / 2);
    other.join();
    vb->EndFill();
    EXPECT_EQ(vb->BeginFill(), nullptr);  // filled already
    check("filled in place");
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(p, written.data(), kBytes), 0) << "the lock reads the filled bytes";
    vb->Unlock();
    ASSERT_EQ(vb->Lock(100 * kQuadBytes, 50 * kQuadBytes, &p, 0), D3D_OK);
    for (int i = 100; i < 150; ++i) {
      quad(i, colour(i, 1), static_cast<V*>(p) + (i - 100) * kPerQuad);
      holds[size_t(i)] = 1;
    }
    vb->Unlock();
    check("a range locked and written after the fill");
    vb->Release();
  }
  g.queued = queuedBefore;
  IDirect3DVertexBuffer9* plain = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
  EXPECT_EQ(plain->BeginFill(), nullptr);
  plain->Release();
}

// New textures show the texels they were given, or zeros without any, and a
// lock's texels once unlocked (rows a first lock leaves alone stay zeros): with the driver's work on the calling thread
// and through the pixel-unpack and zero buffers used with a driver thread.
TEST_F(DeviceFixture, NewTexturesShowTheirTexelsOrZerosWithAndWithoutTheDriversQueue) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    DWORD usage;
    D3DPOOL pool;
    std::vector<uint8_t> texels;  // level 0 of 4 x 4; none: zeros
    int lockedRows;               // rows written through a lock after its creation instead
    int r, g, b;
  };
  std::vector<uint8_t> argb, dxt1 = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};  // a block of red (565 0xF800)
  for (int i = 0; i < 16; ++i) argb.insert(argb.end(), {50, 100, 200, 255});
  const Case cases[] = {
      {"given A8R8G8B8", D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, argb, 0, 200, 100, 50},
      {"given DXT1", D3DFMT_DXT1, 0, D3DPOOL_MANAGED, dxt1, 0, 255, 0, 0},
      {"zeros", D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, {}, 0, 0, 0, 0},
      {"zeros DXT1", D3DFMT_DXT1, 0, D3DPOOL_MANAGED, {}, 0, 0, 0, 0},
      {"render target", D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, {}, 0, 0, 0, 0},
      {"locked", D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, argb, 4, 200, 100, 50},
      {"first row locked", D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, argb, 1, 0, 0, 0},  // drawn at row 2
  };
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  for (const bool queued : {false, true}) {
    g.queued = queued;
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (queued ? ", driver thread" : ", calling thread");
      std::vector<std::vector<uint8_t>> levels;
      if (!c.lockedRows && !c.texels.empty()) levels.push_back(c.texels);
      IDirect3DTexture9* t = nullptr;
      ASSERT_EQ(dev->CreateTextureFilled(4, 4, 1, c.usage, c.format, c.pool, levels.empty() ? nullptr : &levels, &t),
                D3D_OK)
          << what;
      if (c.lockedRows) {
        D3DLOCKED_RECT lr;
        const RECT rows{0, 0, 4, c.lockedRows};
        ASSERT_EQ(t->LockRect(0, &lr, &rows, 0), D3D_OK) << what;
        for (int y = 0; y < c.lockedRows; ++y)
          std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &c.texels[y * 16], 16);
        t->UnlockRect(0);
        std::vector<uint8_t> texels;
        ASSERT_TRUE(t->ReadLevel(0, 0, texels)) << what;
        std::vector<uint8_t> expected(c.texels.begin(), c.texels.begin() + 16 * c.lockedRows);
        expected.resize(64, 0);
        EXPECT_EQ(texels, expected) << what;
      }
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(90, 90, 90), 1.0f, 0);
      dev->SetTexture(0, t);
      DrawScreenQuad(D3DCOLOR_XRGB(255, 255, 255));
      ExpectNear(At(20, 40), c.r, c.g, c.b, what.c_str());
      dev->SetTexture(0, nullptr);
      t->Release();
    }
  }
  g.queued = queuedBefore;
}

// A managed texture's given texels live in the driver alone (levels over
// 4 kB; smaller ones keep their copy): a read or a first lock takes them back
// from it in the texture's own format, so the texels read, and the rows a
// partial lock leaves alone, are those given, to the byte (the X and sign
// bytes too), for every level and cube face, with the driver's work on the
// calling thread and through its queue. A texture written after its load
// (its copy made by the lock) shows the write.
TEST_F(DeviceFixture, GivenTexelsAreReadBackFromTheDriverByteForByte) {
  struct Case {
    const char* name;
    D3DFORMAT format;
    DWORD usage;
    bool cube;
  };
  const Case cases[] = {
      {"A8R8G8B8", D3DFMT_A8R8G8B8, 0, false},   {"X8R8G8B8", D3DFMT_X8R8G8B8, 0, false},
      {"A4R4G4B4", D3DFMT_A4R4G4B4, 0, false},   {"X1R5G5B5", D3DFMT_X1R5G5B5, 0, false},
      {"R5G6B5", D3DFMT_R5G6B5, 0, false},       {"L8", D3DFMT_L8, 0, false},
      {"A8L8", D3DFMT_A8L8, 0, false},           {"V8U8", D3DFMT_V8U8, 0, false},
      {"DXT1", D3DFMT_DXT1, 0, false},           {"DXT5", D3DFMT_DXT5, 0, false},
      {"dynamic", D3DFMT_A8R8G8B8, D3DUSAGE_DYNAMIC, false},
      {"cube A8R8G8B8", D3DFMT_A8R8G8B8, 0, true},
  };
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  for (const bool queued : {false, true}) {
    g.queued = queued;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return uint8_t(seed >> 24);
    };
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (queued ? ", driver thread" : ", calling thread");
      // 128 x 128, two levels (128 x 128 and 64 x 64), one or six faces: face * 2 + level.
      const UINT faces = c.cube ? 6 : 1;
      std::vector<std::vector<uint8_t>> levels;
      for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < 2; ++l) {
          const UINT side = 128 >> l;
          std::vector<uint8_t> bytes(size_t(D3DFormatPitch(c.format, side)) * D3DFormatRows(c.format, side));
          for (uint8_t& b : bytes) b = next();
          levels.push_back(bytes);
        }
      const std::vector<std::vector<uint8_t>> given = levels;
      IDirect3DBaseTexture9* t = nullptr;
      if (c.cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        ASSERT_EQ(dev->CreateCubeTextureFilled(128, 2, c.usage, c.format, D3DPOOL_MANAGED, &levels, &cube), D3D_OK)
            << what;
        t = cube;
      } else {
        IDirect3DTexture9* plain = nullptr;
        ASSERT_EQ(dev->CreateTextureFilled(128, 128, 2, c.usage, c.format, D3DPOOL_MANAGED, &levels, &plain), D3D_OK)
            << what;
        t = plain;
      }
      for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < 2; ++l) {
          std::vector<uint8_t> texels;
          ASSERT_TRUE(t->ReadLevel(f, l, texels)) << what;
          EXPECT_EQ(texels, given[f * 2 + l]) << what << " face " << f << " level " << l;
        }
      // The second row (of blocks, for DXT) of the last face's first level, through a lock of it alone.
      const UINT face = faces - 1;
      const bool dxt = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5;
      const UINT pitch = D3DFormatPitch(c.format, 128), row = dxt ? 4 : 1;
      const RECT area{0, int32_t(row), 128, int32_t(2 * row)};
      D3DLOCKED_RECT lr;
      ASSERT_EQ(t->LockLevel(face, 0, &lr, &area, 0), D3D_OK) << what;
      std::vector<uint8_t> expected = given[face * 2];
      for (UINT k = 0; k < pitch; ++k) expected[pitch + k] = static_cast<uint8_t*>(lr.pBits)[k] = next();
      ASSERT_EQ(t->UnlockLevel(face, 0), D3D_OK) << what;
      std::vector<uint8_t> texels;
      ASSERT_TRUE(t->ReadLevel(face, 0, texels)) << what;
      EXPECT_EQ(texels, expected) << what << " after the lock";
      t->Release();
    }
  }
  g.queued = queuedBefore;
}

// With a driver thread, levels go to the driver through the texel ring: many
// textures of several sizes and formats, more texels than the ring holds
// (so that its ranges are written again once the driver has read them), and
// levels too large for it (written in bands, plain, compressed and a cube's
// faces), each read back byte for byte after all were made; none goes round
// the ring. A large level locked, changed and unlocked is written back whole.
TEST_F(DeviceFixture, TexelsGoRoundTheTexelRingAndEveryLevelKeepsItsOwn) {
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  g.queued = true;
  struct Case {
    D3DFORMAT format;
    UINT side, levels;
    bool cube;
  };
  const Case cases[] = {{D3DFMT_A8R8G8B8, 256, 3, false}, {D3DFMT_DXT1, 512, 4, false},
                        {D3DFMT_DXT5, 256, 2, false},     {D3DFMT_R5G6B5, 128, 1, false},
                        {D3DFMT_A8R8G8B8, 2048, 1, false}, {D3DFMT_DXT5, 2048, 3, false},
                        {D3DFMT_A8R8G8B8, 1024, 2, true},  {D3DFMT_R5G6B5, 1030, 2, false}};
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return uint8_t(seed >> 24);
  };
  struct Made {
    IDirect3DBaseTexture9* texture;
    std::vector<std::vector<uint8_t>> given;  // face by face, each face's levels in order
    Case shape;
  };
  std::vector<Made> made;
  const uint64_t stagedBefore = g.texelRing.staged, refusedBefore = g.texelRing.refused;
  size_t total = 0;
  for (int round = 0; round < 30; ++round)
    for (const Case& c : cases) {
      if (c.side > 512 && round % 10 != 0) continue;
      std::vector<std::vector<uint8_t>> levels;
      for (UINT face = 0; face < (c.cube ? 6u : 1u); ++face)
        for (UINT l = 0; l < c.levels; ++l) {
          const UINT side = c.side >> l;
          std::vector<uint8_t> bytes(size_t(D3DFormatPitch(c.format, side)) * D3DFormatRows(c.format, side));
          for (uint8_t& b : bytes) b = next();
          total += bytes.size();
          levels.push_back(std::move(bytes));
        }
      made.push_back(Made{nullptr, std::move(levels), c});
    }
  // Made one after another, the texels ready before.
  std::vector<std::vector<std::vector<uint8_t>>> taken(made.size());
  for (size_t i = 0; i < made.size(); ++i) taken[i] = made[i].given;
  for (size_t i = 0; i < made.size(); ++i) {
    const Case& c = made[i].shape;
    if (c.cube) {
      IDirect3DCubeTexture9* cube = nullptr;
      ASSERT_EQ(dev->CreateCubeTextureFilled(c.side, c.levels, 0, c.format, D3DPOOL_MANAGED, &taken[i], &cube), D3D_OK);
      made[i].texture = cube;
    } else {
      IDirect3DTexture9* texture = nullptr;
      ASSERT_EQ(dev->CreateTextureFilled(c.side, c.side, c.levels, 0, c.format, D3DPOOL_MANAGED, &taken[i], &texture),
                D3D_OK);
      made[i].texture = texture;
    }
  }
  if (g.texelRing.mapped) {
    EXPECT_GT(g.texelRing.staged, stagedBefore);
    EXPECT_EQ(g.texelRing.refused, refusedBefore);
    EXPECT_GT(total, 2 * g.texelRing.size);
    EXPECT_GT(g.texelRing.written, g.texelRing.size);  // round the ring at least once
  }
  for (size_t i = 0; i < made.size(); ++i) {
    const Case& c = made[i].shape;
    for (size_t k = 0; k < made[i].given.size(); ++k) {
      const UINT face = UINT(k / c.levels), l = UINT(k % c.levels);
      std::vector<uint8_t> texels;
      ASSERT_TRUE(made[i].texture->ReadLevel(face, l, texels));
      EXPECT_TRUE(texels == made[i].given[k]) << "texture " << i << " face " << face << " level " << l;
    }
  }
  // A large level changed through a lock goes back in bands too.
  for (Made& m : made) {
    if (m.shape.side != 2048 || m.shape.format != D3DFMT_A8R8G8B8) continue;
    D3DLOCKED_RECT rect{};
    ASSERT_EQ(m.texture->LockLevel(0, 0, &rect, nullptr, 0), D3D_OK);
    auto* bytes = static_cast<uint8_t*>(rect.pBits);
    for (size_t row = 0; row < 2048; row += 97) bytes[row * size_t(rect.Pitch) + row] ^= 0x5A;
    std::vector<uint8_t> expected(bytes, bytes + m.given[0].size());
    ASSERT_EQ(m.texture->UnlockLevel(0, 0), D3D_OK);
    std::vector<uint8_t> texels;
    ASSERT_TRUE(m.texture->ReadLevel(0, 0, texels));
    EXPECT_TRUE(texels == expected);
    EXPECT_FALSE(texels == m.given[0]);
    break;
  }
  for (Made& m : made) m.texture->Release();
  g.queued = queuedBefore;
}

// With a driver thread, new images copy their zeros from the device's zero
// buffer; images larger than it make it grow (the larger buffer filled by the
// driver from the zeros it has), and every part of each image is zeros.
TEST_F(DeviceFixture, TheZeroBufferGrowsAndKeepsItsZeros) {
  DeviceGL& g = dev->gl();
  const bool queuedBefore = g.queued;
  g.queued = true;
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  size_t before = 0;
  for (const UINT side : {256u, 1024u, 2048u}) {
    const std::string what = std::to_string(side) + " x " + std::to_string(side);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev->CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK) << what;
    EXPECT_GE(g.zeroBytes, size_t(side) * side * 4) << what;
    EXPECT_GE(g.zeroBytes, before) << what;
    before = g.zeroBytes;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(90, 90, 90), 1.0f, 0);
    dev->SetTexture(0, t);
    DrawScreenQuad(D3DCOLOR_XRGB(255, 255, 255));
    for (const int at : {1, 20, 40, 62}) ExpectNear(At(at, at), 0, 0, 0, what.c_str());
    dev->SetTexture(0, nullptr);
    t->Release();
  }
  g.queued = queuedBefore;
}

// A 2 x 2 managed A8R8G8B8 texture of one colour, given a key.
IDirect3DTexture9* KeyedTexture(IDirect3DDevice9* dev, const std::string& key, D3DCOLOR colour, DWORD usage = 0,
                                D3DPOOL pool = D3DPOOL_MANAGED) {
  std::vector<std::vector<uint8_t>> levels(1);
  for (int i = 0; i < 4; ++i)
    levels[0].insert(levels[0].end(), {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 255});
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(dev->CreateTextureFilled(2, 2, 1, usage, D3DFMT_A8R8G8B8, pool, &levels, &t), D3D_OK);
  if (t) t->KeepWhenReleased(key);
  return t;
}

TEST_F(DeviceFixture, ReleasedTexturesAreKeptByKeyAndHandedOutOnceUnlessWrittenAfterTheirLoad) {
  dev->AddRef();
  const uint32_t deviceRefs = dev->Release();
  IDirect3DTexture9* red = KeyedTexture(dev, "red", D3DCOLOR_XRGB(255, 0, 0));
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(dev->TakeKeptTexture("red"), nullptr) << "held by its loader: not to be shared";
  dev->SetTexture(0, red);
  EXPECT_EQ(red->Release(), 0u);
  // Kept as if deleted: no stage holds it and it holds no reference on the device.
  IDirect3DBaseTexture9* bound = nullptr;
  dev->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  dev->AddRef();
  EXPECT_EQ(dev->Release(), deviceRefs);
  D3DKeptTextureStats s = dev->GetKeptTextureStats();
  EXPECT_EQ(s.kept, 1u);
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.bytes, 16u);
  EXPECT_EQ(dev->TakeKeptTexture("blue"), nullptr);
  EXPECT_EQ(dev->TakeKeptCubeTexture("red"), nullptr);
  IDirect3DTexture9* again = dev->TakeKeptTexture("red");
  ASSERT_EQ(again, red);
  EXPECT_EQ(dev->TakeKeptTexture("red"), nullptr) << "one texture kept, handed out once";
  EXPECT_EQ(dev->GetKeptTextureStats().taken, 1u);
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 0u);
  // It holds the device again, and draws as it did.
  dev->AddRef();
  EXPECT_EQ(dev->Release(), deviceRefs + 1);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetTexture(0, again);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  DrawScreenQuad(0xFFFFFFFF);
  ExpectNear(At(32, 32), 255, 0, 0, "kept texture drawn");
  dev->SetTexture(0, nullptr);
  again->Release();

  // Whatever writes into a texture after its key was given drops the key.
  IDirect3DSurface9* backBuffer = nullptr;
  dev->GetBackBuffer(0, 0, 0, &backBuffer);
  struct Case {
    const char* what;
    std::function<void(IDirect3DTexture9*)> use;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"read back", [](IDirect3DTexture9* t) { std::vector<uint8_t> b; t->ReadLevel(0, 0, b); }, true},
      {"locked read-only",
       [](IDirect3DTexture9* t) {
         D3DLOCKED_RECT lr;
         ASSERT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
         t->UnlockRect(0);
       },
       true},
      {"level written", [](IDirect3DTexture9* t) { t->WriteLevel(0, 0, std::vector<uint8_t>(16, 9).data(), 16); },
       false},
      {"locked for writing",
       [](IDirect3DTexture9* t) {
         D3DLOCKED_RECT lr;
         ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
         t->UnlockRect(0);
       },
       false},
      {"written through its surface",
       [](IDirect3DTexture9* t) {
         IDirect3DSurface9* s = nullptr;
         ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
         s->Write(std::vector<uint8_t>(16, 3).data(), 16);
         s->Release();
       },
       false},
      {"drawn into",
       [&](IDirect3DTexture9* t) {
         IDirect3DSurface9* s = nullptr;
         ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
         dev->SetRenderTarget(0, s);
         dev->SetRenderTarget(0, backBuffer);
         s->Release();
       },
       false},
      {"copied into",
       [&](IDirect3DTexture9* t) {
         IDirect3DSurface9* s = nullptr;
         ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
         dev->StretchRect(backBuffer, nullptr, s, nullptr, D3DTEXF_POINT);
         s->Release();
       },
       false},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* t = KeyedTexture(dev, c.what, D3DCOLOR_XRGB(0, 0, 255));
    ASSERT_NE(t, nullptr);
    c.use(t);
    EXPECT_EQ(t->keepKey().empty(), !c.kept) << c.what;
    t->Release();
    IDirect3DTexture9* taken = dev->TakeKeptTexture(c.what);
    EXPECT_EQ(taken != nullptr, c.kept) << c.what;
    SafeRelease(taken);
  }
  backBuffer->Release();

  // Textures the device writes or must release before a reset take no key.
  IDirect3DTexture9* target = KeyedTexture(dev, "target", 0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  IDirect3DTexture9* dynamic = KeyedTexture(dev, "dynamic", 0, D3DUSAGE_DYNAMIC, D3DPOOL_MANAGED);
  IDirect3DTexture9* defaultPool = KeyedTexture(dev, "default", 0, 0, D3DPOOL_DEFAULT);
  for (IDirect3DTexture9* t : {target, dynamic, defaultPool}) {
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->keepKey().empty());
    t->Release();
  }
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 3u) << "the red one and the two cases that stayed unwritten";
}

TEST_F(DeviceFixture, KeptTexturesStayWithinTheirBudgetAndGoWithALossAResetOrTheDevice) {
  dev->SetKeptTextureBudget(4 * 16);  // four 2 x 2 textures
  for (int i = 0; i < 6; ++i) KeyedTexture(dev, std::to_string(i), D3DCOLOR_XRGB(i, 0, 0))->Release();
  D3DKeptTextureStats s = dev->GetKeptTextureStats();
  EXPECT_EQ(s.kept, 6u);
  EXPECT_EQ(s.dropped, 2u);
  EXPECT_EQ(s.entries, 4u);
  EXPECT_EQ(s.bytes, 64u);
  // The two released first went; the others are there.
  std::vector<IDirect3DTexture9*> taken;
  for (int i = 0; i < 6; ++i) {
    taken.push_back(dev->TakeKeptTexture(std::to_string(i)));
    EXPECT_EQ(taken.back() != nullptr, i >= 2) << i;
  }
  // A texture larger than a quarter of the budget is deleted at its release.
  dev->SetKeptTextureBudget(63);
  for (IDirect3DTexture9* t : taken)
    if (t) t->Release();
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 0u);
  dev->SetKeptTextureBudget(size_t(64) << 20);

  KeyedTexture(dev, "lost", 0)->Release();
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 1u);
  dev->SimulateDeviceLoss();
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 0u);
  EXPECT_EQ(dev->TakeKeptTexture("lost"), nullptr);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  KeyedTexture(dev, "reset", 0)->Release();
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 1u);
  D3DPRESENT_PARAMETERS pp = WithDepth(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 0u);
  EXPECT_EQ(dev->TakeKeptTexture("reset"), nullptr);

  // The device's last reference ends it with what it keeps.
  KeyedTexture(dev, "at the end", 0)->Release();
  EXPECT_EQ(dev->GetKeptTextureStats().entries, 1u);
  EXPECT_EQ(dev->Release(), 0u);
  dev = nullptr;
}
