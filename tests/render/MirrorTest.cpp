// The forward frame's mirrors: which mirrors get a reflected view, the
// reflection planes and camera of that view, and the picture: the mirror shows
// what stands in front of it, the main view covers the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/ClipPlanes.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/MirrorViews.h"
#include "Render/Frustum.h"
#include "Hero/HeroController.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"
#include "tests/ScopedServices.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// A flat box of the little world: drawn as one quad (counter-clockwise seen
// from the side it faces, as the level's faces are) with the view's cull mode,
// skipped when the view culls its box.
struct WorldQuad {
  D3DXVECTOR3 corners[4];
  D3DXVECTOR3 mn, mx;
  uint32_t colour;
};

struct Vertex {
  float x, y, z;
  uint32_t colour;
};

// What a reflected view saw.
struct MirrorViewSeen {
  D3DXVECTOR3 eye, target;
  int viewFlag, mapIndex, cullMode;
  ClipPlane planes[5];
};

struct Mirror {
  D3DXVECTOR3 corners[4];
  D3DXPLANE plane;
};

// The mirror: 80 x 60 at z = 100, its stored plane facing away from the
// space in front of it (+z), as a level's mirror faces away from its viewers.
Mirror WallMirror() {
  Mirror m{{{-40, -30, 100}, {40, -30, 100}, {40, 30, 100}, {-40, 30, 100}}, {}};
  D3DXPlaneFromPoints(&m.plane, &m.corners[0], &m.corners[1], &m.corners[2]);
  return m;
}

class MirrorFrame : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    GameConfig = GameConfigData{};
    GameConfig.reflections = 1;
    g_RenderVars = RenderVars{};
    g_Hero = HeroMoveState();
    ResetFrameTiming();
    ResetClipPlaneTable(0);
    LevelPortalQuads.clear();
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = 320;
    s.clientHeight = 240;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    mirrors = {WallMirror()};
    // Behind the eye, facing the mirror: seen only in it.
    world.push_back({{{200, 200, -50}, {200, -200, -50}, {-200, -200, -50}, {-200, 200, -50}},
                     {-200, -200, -51}, {200, 200, -49}, kRed});
    // The wall behind the mirror, facing the eye.
    world.push_back({{{-1000, 1000, 150}, {-1000, -1000, 150}, {1000, -1000, 150}, {1000, 1000, 150}},
                     {-1000, -1000, 150}, {1000, 1000, 151}, kGreen});
    g_App.level.levelClearColour = [] { return kBlue; };
    g_App.level.levelMirrorCount = [this] { return int(mirrors.size()); };
    g_App.level.levelMirror = [this](int i, D3DXVECTOR3* c, D3DXPLANE* p) {
      if (i < 0 || size_t(i) >= mirrors.size()) return false;
      for (int k = 0; k < 4; ++k) c[k] = mirrors[size_t(i)].corners[k];
      *p = mirrors[size_t(i)].plane;
      return true;
    };
    g_App.level.setLevelMirrorSkip = [this](int i, uint8_t skip) { skips.push_back({i, skip}); };
    g_App.level.setViewCullMode = [this](int mode) { cullMode = mode; };
    g_App.level.renderScene = [this](int map) { View(map); };
  }
  void TearDown() override {
    ReleaseDisplayDevice();
    GameConfig = GameConfigData{};
    g_Camera = CameraState();
  }

  // A small world view: projection, view planes, culling, the quads.
  void View(int map) {
    IDirect3DDevice9* d = RenderDevice;
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, 70.0f * 0.017453292f, 320.0f / 240.0f, 4.0f, 5000.0f);
    g_Camera.projection = p;
    d->SetTransform(D3DTS_PROJECTION, &p);
    if (map != 0) return;
    ViewFarDistance = 5000.0f;
    BuildFrustumPlanes();
    if (g_Camera.viewFlag == 0) {
      MirrorViewSeen seen{g_Camera.eye, g_Camera.target, g_Camera.viewFlag, CurrentMapIndex, cullMode, {}};
      for (int i = 0; i < 5; ++i) seen.planes[i] = ClipPlaneTable[size_t(i)];
      mirrorViews.push_back(seen);
    } else {
      mainEyes.push_back(g_Camera.eye);
    }
    d->SetRenderState(D3DRS_CULLMODE, DWORD(cullMode));
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    SetPlainColourDraw(d);
    for (const WorldQuad& q : world) {
      if (IsBoxCulled(q.mn, q.mx)) continue;
      Vertex v[4];
      for (int i = 0; i < 4; ++i) v[i] = {q.corners[i].x, q.corners[i].y, q.corners[i].z, q.colour};
      EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex)), D3D_OK);
    }
  }

  void Frame(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
    g_Camera.eye = eye;
    g_Camera.target = target;
    ASSERT_EQ(App_Render(), 0);
  }

  uint32_t Pixel(int x, int y) {
    IDirect3DSurface9* s = nullptr;
    RenderDevice->GetBackBuffer(0, 0, 0, &s);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(s && s->Read(bytes));
    if (s) s->Release();
    const size_t at = (size_t(y) * 320 + size_t(x)) * 4;
    uint32_t c = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&c, &bytes[at], 4);
    return c | 0xFF000000u;
  }

  std::vector<Mirror> mirrors;
  std::vector<WorldQuad> world;
  std::vector<std::pair<int, uint8_t>> skips;
  std::vector<MirrorViewSeen> mirrorViews;
  std::vector<D3DXVECTOR3> mainEyes;
  int cullMode = D3DCULL_CW;
};

float Side(const ClipPlane& p, const D3DXVECTOR3& v) {
  return p.normal.x * v.x + p.normal.y * v.y + p.normal.z * v.z + p.d;
}

TEST_F(MirrorFrame, MirrorShowsWhatStandsInFrontOfItAndTheMainViewCoversTheRest) {
  Frame({0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(mirrorViews.size(), 1u);
  EXPECT_EQ(Pixel(160, 120), kRed) << "the mirror shows the quad behind the eye";
  EXPECT_EQ(Pixel(4, 120), kGreen) << "outside the mirror the main view's wall";
  EXPECT_EQ(Pixel(160, 4), kGreen);

  // Without the mirrors option there is no reflected view; the mirror is black.
  GameConfig.reflections = 0;
  mirrorViews.clear();
  Frame({0, 0, 0}, {0, 0, 1});
  EXPECT_TRUE(mirrorViews.empty());
  EXPECT_EQ(Pixel(160, 120), 0xFF000000u);
  EXPECT_EQ(Pixel(4, 120), kGreen);
}

TEST_F(MirrorFrame, ReflectedViewHasTheMirrorPlanesAndTheReflectedCameraThenAllIsRestored) {
  Frame({0, 0, 0}, {0, 0, 1});
  ASSERT_EQ(mirrorViews.size(), 1u);
  const MirrorViewSeen& v = mirrorViews[0];
  EXPECT_EQ(v.viewFlag, 0);
  EXPECT_EQ(v.mapIndex, 0);
  EXPECT_EQ(v.cullMode, int(D3DCULL_CCW));
  EXPECT_NEAR(v.eye.z, 200.0f, 1e-3f);
  EXPECT_NEAR(v.target.z, 199.0f, 1e-3f);
  EXPECT_NEAR(v.eye.x, 0.0f, 1e-3f);
  // Record 0: the mirror's plane facing the eye, with its negated distance.
  EXPECT_NEAR(v.planes[0].normal.z, -1.0f, 1e-5f);
  EXPECT_NEAR(v.planes[0].d, 100.0f, 1e-3f);
  EXPECT_EQ(v.planes[0].negD, -v.planes[0].d);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(Side(v.planes[i], v.eye), 0.0f, 1e-2f) << "through the reflected eye";
    EXPECT_EQ(v.planes[i].negD, -v.planes[i].d);
    EXPECT_NEAR(Side(v.planes[i], mirrors[0].corners[i - 1]), 0.0f, 1e-2f) << "through the edge";
  }
  // In front of the mirror and inside the pyramid: kept; beyond the mirror: not.
  for (int i = 0; i < 5; ++i) EXPECT_GT(Side(v.planes[i], D3DXVECTOR3(0, 0, -50)), 0.0f) << i;
  EXPECT_LT(Side(v.planes[0], D3DXVECTOR3(0, 0, 150)), 0.0f);
  EXPECT_EQ(skips, (std::vector<std::pair<int, uint8_t>>{{0, 0}}));

  // The main view after it sees from the unreflected camera.
  ASSERT_EQ(mainEyes.size(), 1u);
  EXPECT_NEAR(mainEyes[0].z, 0.0f, 1e-5f);
  EXPECT_EQ(g_Camera.eye, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(g_Camera.target, D3DXVECTOR3(0, 0, 1));
  EXPECT_EQ(g_Camera.viewFlag, 1);
  EXPECT_EQ(cullMode, int(D3DCULL_CW));
}

TEST_F(MirrorFrame, LevelChangeDuringAReflectedViewEndsTheFrame) {
  bool changed = false;
  g_App.level.frameAborted = [&] { return changed; };
  g_App.level.renderScene = [&](int map) {
    View(map);
    if (map == 0 && g_Camera.viewFlag == 0) changed = true;
  };
  Frame({0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(mirrorViews.size(), 1u);
  EXPECT_TRUE(mainEyes.empty()) << "no main view after the level changed";
  EXPECT_EQ(g_Camera.eye, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(cullMode, int(D3DCULL_CW));
}

TEST_F(MirrorFrame, MirrorFacingAwayOrOutOfViewIsSkipped) {
  struct Case {
    const char* name;
    D3DXVECTOR3 eye, target;
  } cases[] = {
      {"eye behind the mirror's plane", {0, 0, 130}, {0, 0, 129}},
      {"mirror behind the eye", {0, 0, 0}, {0, 0, -1}},
      {"mirror beside the view", {0, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mirrorViews.clear();
    skips.clear();
    Frame(c.eye, c.target);
    EXPECT_TRUE(mirrorViews.empty());
    EXPECT_EQ(skips, (std::vector<std::pair<int, uint8_t>>{{0, 1}}));
    EXPECT_EQ(mainEyes.back(), c.eye);
  }
  // A level without mirrors has no mirror step at all.
  mirrors.clear();
  skips.clear();
  Frame({0, 0, 0}, {0, 0, 1});
  EXPECT_TRUE(skips.empty());
}

}  // namespace
