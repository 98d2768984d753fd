// The projected shadows' blur read back from the blurred shadow texture: each
// texel becomes the mean of its four neighbours one texel away, so a hard edge
// turns into a two-texel ramp and a lone dark texel into a ring around it.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "PersonsWorld/ModelRender.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "tests/DeviceTestUtil.h"
#include "tests/PrivateGameFolder.h"

namespace {

constexpr UINT S = 16;

class ShadowBlur : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path game(KAVEL_GAME_DIR);
    if (!std::filesystem::exists(game / "vshader/smooth.vsh")) GTEST_SKIP() << "no shaders in the game folder";
    const std::filesystem::path own = ProcessGameFolder(game);
    ASSERT_FALSE(own.empty()) << "no folder of its own for the game";
    here_ = std::filesystem::current_path();
    std::filesystem::current_path(own);
    SetLogMgr(new LogMgr("scripts/shadow_blur_test.html"));
    GameConfig = GameConfigData();
    GameConfig.pixelShader11 = 1;
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, false, &d3d_, &dev_));
    RenderDevice = dev_;
    CreateShaders();
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(dev_->CreateTexture(S, S, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &ShadowTexture[i], nullptr),
                D3D_OK);
    entered_ = true;
  }
  void TearDown() override {
    if (!entered_) return;
    SafeRelease(ShadowTexture[0]);
    SafeRelease(ShadowTexture[1]);
    ReleaseShaderTables();
    RenderDevice = nullptr;
    CloseTestDevice(d3d_, dev_);
    GameConfig = GameConfigData();
    delete SetLogMgr(nullptr);
    std::filesystem::current_path(here_);
  }
  // Texture `t`: `colour`, with the given rectangles black.
  void Paint(std::initializer_list<RECT> black, int t = 0, D3DCOLOR colour = 0xFFFFFFFFu) {
    IDirect3DSurface9* s = nullptr;
    ShadowTexture[t]->GetSurfaceLevel(0, &s);
    dev_->SetRenderTarget(0, s);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
    for (const RECT& r : black) dev_->Clear(1, &r, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    s->Release();
    // The blur runs with the scene's target current; it puts that back.
    dev_->GetBackBuffer(0, 0, 0, &s);
    dev_->SetRenderTarget(0, s);
    s->Release();
  }
  // The red channel of texture `t` at each texel, row by row.
  std::vector<uint8_t> Red(int t) {
    IDirect3DSurface9* s = nullptr;
    ShadowTexture[t]->GetSurfaceLevel(0, &s);
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(s && s->Read(bgra));
    if (s) s->Release();
    std::vector<uint8_t> red;
    for (size_t i = 2; i < bgra.size(); i += 4) red.push_back(bgra[i]);
    red.resize(S * S);
    return red;
  }
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  std::filesystem::path here_;
  bool entered_ = false;
};

// A hard vertical edge (columns 0 to 7 black) and a lone black texel at
// (12, 5) on the white side.
TEST_F(ShadowBlur, AHardEdgeBecomesATwoTexelRampAndADotARing) {
  ASSERT_NE(PixelShaderTable2[kBlurPixelShader], nullptr);
  Paint({RECT{0, 0, 8, int32_t(S)}, RECT{12, 5, 13, 6}});
  ASSERT_EQ(Red(0)[5 * S + 7], 0);
  dev_->BeginScene();
  ASSERT_TRUE(BlurShadowTexture(S));
  dev_->EndScene();
  const std::vector<uint8_t> red = Red(1);
  auto at = [&](int x, int y) { return int(red[size_t(y) * S + size_t(x)]); };
  // The ramp, on every row (the edges of the texture are clamped): 0, 1/4,
  // 3/4, 1 across columns 6 to 9.
  const struct {
    int x, value;
  } ramp[] = {{0, 0}, {6, 0}, {7, 64}, {8, 191}, {9, 255}};
  for (int y : {0, 10, int(S) - 1})
    for (const auto& r : ramp) EXPECT_NEAR(at(r.x, y), r.value, 2) << "column " << r.x << " row " << y;
  // The dot: its four neighbours lose a quarter, the dot itself and its
  // diagonal neighbours see only white.
  for (const auto& n : {std::make_pair(11, 5), std::make_pair(13, 5), std::make_pair(12, 4), std::make_pair(12, 6)})
    EXPECT_NEAR(at(n.first, n.second), 191, 2) << n.first << "," << n.second;
  for (const auto& n : {std::make_pair(12, 5), std::make_pair(11, 4), std::make_pair(13, 6)})
    EXPECT_EQ(at(n.first, n.second), 255) << n.first << "," << n.second;
  // The device is left with the scene's target and no shaders.
  IDirect3DSurface9 *target = nullptr, *back = nullptr;
  dev_->GetRenderTarget(0, &target);
  dev_->GetBackBuffer(0, 0, 0, &back);
  EXPECT_EQ(target, back);
  SafeRelease(target);
  SafeRelease(back);
  IDirect3DPixelShader9* ps = nullptr;
  dev_->GetPixelShader(&ps);
  EXPECT_EQ(ps, nullptr);
  SafeRelease(ps);
}

// Without the blur shader (no pixel shaders 1.1) nothing is blurred: the
// caller projects the unblurred texture.
TEST_F(ShadowBlur, WithoutTheBlurShaderNothingIsBlurred) {
  IDirect3DPixelShader9* blur = PixelShaderTable2[kBlurPixelShader];
  PixelShaderTable2[kBlurPixelShader] = nullptr;
  Paint({RECT{0, 0, 8, int32_t(S)}});
  Paint({}, 1, 0xFF808080u);
  EXPECT_FALSE(BlurShadowTexture(S));
  EXPECT_EQ(Red(1)[7], 0x80) << "the blurred texture is not touched";
  PixelShaderTable2[kBlurPixelShader] = blur;
}

}  // namespace
