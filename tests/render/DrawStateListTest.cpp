// The draw-state combinations a level's first frames drew with: the list file
// read back and refused when damaged, and a device's replay of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3D/DrawStates.h"
#include "Platform/LittleEndian.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"

namespace {

D3DDrawState Record(const std::string& program, uint8_t primitive) {
  D3DDrawState s;
  s.program = program + std::string(16, '\x01');
  s.primitive = primitive;
  s.indexBytes = 2;
  s.attributes = {{0, D3DDECLTYPE_FLOAT3, 0, 0, 0, 24}, {3, 0xFF, 1, 0, 0, 0}, {5, D3DDECLTYPE_D3DCOLOR, 0, 0, 12, 24}};
  s.states[0] = 1;
  s.states[6] = 1;
  s.states[7] = D3DBLEND_SRCALPHA;
  s.states[25] = 0xF;
  D3DDrawState::Texture t;
  t.unit = 1;
  t.kind = 2;
  t.flags = kDrawStateMipmapped | kDrawStateWidthPow2;
  t.format = D3DFMT_DXT1;
  t.sampler[0] = D3DTADDRESS_CLAMP;
  t.sampler[4] = D3DTEXF_LINEAR;
  s.textures = {t};
  s.targets[0] = D3DFMT_A8R8G8B8;
  s.depth = D3DFMT_D24S8;
  return s;
}

std::vector<uint8_t> Sealed(std::vector<uint8_t> bytes) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i + 4 < bytes.size(); ++i) h = (h ^ bytes[i]) * 16777619u;
  le::store_u32(&bytes[bytes.size() - 4], h);
  return bytes;
}

}  // namespace

// Lists written are read back the same; a file damaged anywhere (its head,
// version, checksum, cut short or longer, a record's value out of range, a
// record twice) lists nothing.
TEST(DrawStateList, ListsReadBackAndDamagedOnesListNothing) {
  D3DDrawStateLists lists;
  lists.driver = "Mesa\nllvmpipe\n4.5\n4.50\n";
  lists.lists["level a"] = {Record("first", D3DPT_TRIANGLELIST), Record("second", D3DPT_TRIANGLESTRIP)};
  lists.lists["start"] = {Record("third", D3DPT_POINTLIST)};
  const std::vector<uint8_t> bytes = WriteDrawStateList(lists);
  D3DDrawStateLists back;
  ASSERT_TRUE(ParseDrawStateList(bytes.data(), bytes.size(), back));
  EXPECT_EQ(back.driver, lists.driver);
  EXPECT_EQ(back.lists, lists.lists);

  // Where the first record's primitive type is: after the head, the driver,
  // the list count, the list's name and record count, the record's length
  // and its program key.
  const size_t primitiveAt = 8 + 4 + lists.driver.size() + 4 + 4 + std::string("level a").size() + 4 + 4 + 4 +
                             Record("first", 1).program.size();
  ASSERT_EQ(bytes[primitiveAt], D3DPT_TRIANGLELIST);
  struct Damage {
    const char* name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> apply;
  };
  const Damage damages[] = {
      {"head", [](std::vector<uint8_t> b) { b[0] = 'X'; return Sealed(b); }},
      {"version", [](std::vector<uint8_t> b) { b[4] = 9; return Sealed(b); }},
      {"checksum", [](std::vector<uint8_t> b) { b[b.size() / 2] ^= 0x10; return b; }},
      {"cut short", [](std::vector<uint8_t> b) { b.resize(b.size() - 9); return Sealed(b); }},
      {"a byte more", [](std::vector<uint8_t> b) { b.insert(b.end() - 4, 0); return Sealed(b); }},
      {"primitive type", [&](std::vector<uint8_t> b) { b[primitiveAt] = 9; return Sealed(b); }},
      {"index size", [&](std::vector<uint8_t> b) { b[primitiveAt + 1] = 3; return Sealed(b); }},
      {"a record twice", [](std::vector<uint8_t>) {
         D3DDrawStateLists twice;
         twice.lists["level a"] = {Record("first", D3DPT_TRIANGLELIST)};
         std::vector<uint8_t> b = WriteDrawStateList(twice);
         // The record count says two and the record is written again.
         const size_t countAt = 8 + 4 + 4 + 4 + 7;
         const uint32_t length = le::load_u32(&b[countAt + 4]);
         std::vector<uint8_t> record(b.begin() + long(countAt + 4), b.begin() + long(countAt + 8 + length));
         le::store_u32(&b[countAt], 2);
         b.insert(b.end() - 4, record.begin(), record.end());
         return Sealed(b);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const std::vector<uint8_t> damaged = d.apply(bytes);
    D3DDrawStateLists read;
    read.lists["stale"] = {};
    EXPECT_FALSE(ParseDrawStateList(damaged.data(), damaged.size(), read));
    EXPECT_TRUE(read.lists.empty());
  }
}

namespace {

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR c;
  float u, v;
};

// A pre-transformed textured quad over the whole 64 x 64 target.
void DrawQuad(IDirect3DDevice9* dev, D3DCOLOR c) {
  const Vertex q[4] = {{0, 0, 0.5f, 1, c, 0, 0}, {64, 0, 0.5f, 1, c, 1, 0}, {0, 64, 0.5f, 1, c, 0, 1},
                       {64, 64, 0.5f, 1, c, 1, 1}};
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)), D3D_OK) << dev->lastSkipReason;
}

std::vector<uint32_t> TargetPixels(IDirect3DDevice9* dev) {
  IDirect3DSurface9 *target = nullptr, *copy = nullptr;
  std::vector<uint32_t> texels;
  dev->GetRenderTarget(0, &target);
  D3DSURFACE_DESC desc{};
  if (target && SUCCEEDED(target->GetDesc(&desc)) &&
      SUCCEEDED(dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr)) &&
      SUCCEEDED(dev->GetRenderTargetData(target, copy))) {
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      texels.resize(size_t(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&texels[size_t(y) * desc.Width], static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch,
                    desc.Width * 4);
      copy->UnlockRect();
    }
  }
  if (copy) copy->Release();
  if (target) target->Release();
  return texels;
}

// Every state a caller can read back from the device.
struct DeviceStates {
  std::vector<DWORD> rs, samp, tss;
  IDirect3DBaseTexture9* textures[8] = {};
  IDirect3DSurface9 *rt = nullptr, *ds = nullptr;
  RECT scissor{};
  D3DVIEWPORT9 viewport{};
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;

  explicit DeviceStates(IDirect3DDevice9* dev) {
    for (DWORD s = 0; s < D3D_RENDERSTATE_COUNT; ++s) {
      DWORD v = 0;
      dev->GetRenderState(D3DRENDERSTATETYPE(s), &v);
      rs.push_back(v);
    }
    for (DWORD u = 0; u < 8; ++u) {
      for (DWORD s = 0; s < D3D_SAMP_COUNT; ++s) {
        DWORD v = 0;
        dev->GetSamplerState(u, D3DSAMPLERSTATETYPE(s), &v);
        samp.push_back(v);
      }
      for (DWORD s = 0; s < D3D_TSS_COUNT; ++s) {
        DWORD v = 0;
        dev->GetTextureStageState(u, D3DTEXTURESTAGESTATETYPE(s), &v);
        tss.push_back(v);
      }
      dev->GetTexture(u, &textures[u]);
      if (textures[u]) textures[u]->Release();
    }
    dev->GetRenderTarget(0, &rt);
    if (rt) rt->Release();
    dev->GetDepthStencilSurface(&ds);
    if (ds) ds->Release();
    dev->GetScissorRect(&scissor);
    dev->GetViewport(&viewport);
    dev->GetVertexDeclaration(&decl);
    if (decl) decl->Release();
    dev->GetVertexShader(&vs);
    if (vs) vs->Release();
    dev->GetPixelShader(&ps);
    if (ps) ps->Release();
  }
  bool operator==(const DeviceStates& o) const {
    return rs == o.rs && samp == o.samp && tss == o.tss && std::equal(textures, textures + 8, o.textures) &&
           rt == o.rt && ds == o.ds && std::memcmp(&scissor, &o.scissor, sizeof scissor) == 0 &&
           std::memcmp(&viewport, &o.viewport, sizeof viewport) == 0 && decl == o.decl && vs == o.vs && ps == o.ps;
  }
};

class DrawStateReplay : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open()); }
  void TearDown() override { CloseTestDevice(d3d, dev); }
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
    dev->SetProgramBinaryFolder(dir.path() + "/cache/programs");
    dev->SetDrawStateListFile(file);
  }
  void NextRun() {
    CloseTestDevice(d3d, dev);
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  // One solid texture of a colour.
  IDirect3DTexture9* Solid(D3DCOLOR c, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
    t->UnlockRect(0);
    return t;
  }
  // The level's first frames: a textured blended quad, the same unblended,
  // the first again, and a quad through a pixel shader (into a render target
  // of another format); returns what the target shows after the blended one.
  std::vector<uint32_t> PlayFrames(IDirect3DTexture9* tex) {
    dev->SetTexture(0, tex);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    DrawQuad(dev, 0x80FFFFFF);
    std::vector<uint32_t> blended = TargetPixels(dev);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    DrawQuad(dev, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    DrawQuad(dev, 0x80FFFFFF);
    IDirect3DTexture9* other = nullptr;
    EXPECT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &other,
                                 nullptr),
              D3D_OK);
    IDirect3DSurface9 *surface = nullptr, *back = nullptr;
    other->GetSurfaceLevel(0, &surface);
    dev->GetRenderTarget(0, &back);
    const char* psText = "uniform sampler2D s0;\nvoid main() { oC0 = texture(s0, vTex0.xy) * vec4(0.5, 1.0, 0.25, 1.0); }\n";
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(reinterpret_cast<const DWORD*>(psText), &ps), D3D_OK) << dev->lastSkipReason;
    dev->SetRenderTarget(0, surface);
    dev->SetPixelShader(ps);
    DrawQuad(dev, 0xFFFFFFFF);
    dev->SetPixelShader(nullptr);
    dev->SetRenderTarget(0, back);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->SetTexture(0, nullptr);
    ps->Release();
    back->Release();
    surface->Release();
    other->Release();
    return blended;
  }

  TestDir dir;
  const std::string file = dir.path() + "/cache/drawstates.list";
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

}  // namespace

// A run lists the combinations first drawn after its replay (the warm-up's
// own draws, before learning starts, only count as seen; one drawn twice is
// listed once); the next run replays each of them once, leaving every state
// the device's caller can read as it was, the target's pixels as they were
// (the scissor's pixel too: the replay draws into stand-in targets), and its
// next draws as they would be without the replay.
TEST_F(DrawStateReplay, CombinationsFirstDrawnAfterALoadAreReplayedByTheNextLeavingTheDeviceAsItWas) {
  const std::string list = "level a";
  EXPECT_EQ(dev->PrebuildPrograms(list), 0);
  EXPECT_EQ(dev->ReplayDrawStates(list), 0);
  EXPECT_EQ(dev->TakeDrawStateListProblem(), "");  // no file yet is no problem
  IDirect3DTexture9* tex = Solid(0xFF40C080);
  // A warm-up draw: seen, not listed.
  dev->SetTexture(0, tex);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(dev, 0xFFFFFFFF);
  dev->LearnDrawStates(2);
  const std::vector<uint32_t> blended = PlayFrames(tex);
  EXPECT_EQ(dev->DrawStatesLearned(), 2);  // the blended quad, the shader's; the unblended one was seen
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  dev->Present(nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(std::filesystem::exists(file)) << "written when the learned frames end";
  DrawQuad(dev, 0xFF00FF00);  // after them: nothing more is listed
  EXPECT_EQ(dev->DrawStatesLearned(), 2);
  tex->Release();
  {
    const std::string bytes = TestDir::Read(file);
    D3DDrawStateLists read;
    ASSERT_TRUE(ParseDrawStateList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read));
    ASSERT_EQ(read.lists.count(list), 1u);
    ASSERT_EQ(read.lists[list].size(), 2u);
    EXPECT_EQ(read.lists[list][1].targets[0], uint32_t(D3DFMT_A16B16G16R16F));
    EXPECT_EQ(read.lists[list][0].states[6], 1u);  // blended
  }

  ASSERT_NO_FATAL_FAILURE(NextRun());
  EXPECT_GE(dev->PrebuildPrograms(list), 2);  // the fixed-function program, the shader's
  tex = Solid(0xFF40C080);
  IDirect3DTexture9* second = Solid(0xFF0000FF);
  // States a caller left set, which the replay must not change.
  dev->SetTexture(0, tex);
  dev->SetTexture(3, second);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
  dev->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  dev->SetRenderState(D3DRS_STENCILENABLE, 1);
  dev->SetRenderState(D3DRS_STENCILREF, 7);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  const RECT scissor{3, 4, 40, 50};
  dev->SetScissorRect(&scissor);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF506070, 1.0f, 0);
  const std::vector<uint32_t> before = TargetPixels(dev);
  const DeviceStates statesBefore(dev);
  EXPECT_EQ(dev->ReplayDrawStates(list), 2);
  EXPECT_TRUE(DeviceStates(dev) == statesBefore);
  EXPECT_EQ(TargetPixels(dev), before);
  // The next draws are those of a device that replayed nothing.
  dev->SetTexture(3, nullptr);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  dev->SetRenderState(D3DRS_STENCILENABLE, 0);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(dev, 0xFFFFFFFF);  // the warm-up's draw again
  dev->LearnDrawStates(300);
  EXPECT_EQ(PlayFrames(tex), blended);
  EXPECT_EQ(dev->DrawStatesLearned(), 0) << "every combination was replayed";
  tex->Release();
  second->Release();
}

// A damaged list or another driver's is ignored with one problem told, and
// the next learning writes it anew.
TEST_F(DrawStateReplay, ADamagedOrForeignListIsIgnoredOnceAndWrittenAnew) {
  const std::string list = "level b";
  D3DDrawStateLists foreign;
  foreign.driver = "another driver\n";
  foreign.lists[list] = {Record("first", D3DPT_TRIANGLELIST)};
  const std::vector<uint8_t> foreignBytes = WriteDrawStateList(foreign);
  const std::string cases[] = {"KVDS but nothing whole", std::string(foreignBytes.begin(), foreignBytes.end())};
  for (const std::string& bytes : cases) {
    TestDir::Write(file, bytes);
    ASSERT_NO_FATAL_FAILURE(NextRun());
    EXPECT_EQ(dev->ReplayDrawStates(list), 0);
    EXPECT_NE(dev->TakeDrawStateListProblem(), "");
    EXPECT_EQ(dev->TakeDrawStateListProblem(), "") << "told once";
    dev->LearnDrawStates(1);
    IDirect3DTexture9* tex = Solid(0xFF40C080);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    DrawQuad(dev, 0xFFFFFFFF);
    dev->SetTexture(0, nullptr);
    tex->Release();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    const std::string written = TestDir::Read(file);
    D3DDrawStateLists read;
    ASSERT_TRUE(ParseDrawStateList(reinterpret_cast<const uint8_t*>(written.data()), written.size(), read));
    EXPECT_EQ(read.driver, dev->GetDriverText());
    ASSERT_EQ(read.lists.size(), 1u);
    EXPECT_EQ(read.lists[list].size(), 1u);
  }
}
