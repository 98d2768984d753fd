// The placed models' frame: visibility by distance and size, the beam pass's
// fuse, path instances turning in the draw, texture frames and the special
// pass.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Effects/FlameSources.h"
#include "Effects/FogVolumes.h"
#include "Misc/Console.h"
#include "Misc/DebugQueue.h"
#include "Misc/GameConfig.h"
#include "Render/DebugDraw.h"
#include "Render/DeviceObjects.h"
#include "Misc/FrameTime.h"
#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "PersonsWorld/NakModelUpdate.h"
#include "tests/DeviceTestUtil.h"
#include "tests/ScopedServices.h"

namespace {

TEST(NakModelUpdateTest, SmallAndFarInstancesAreNotDrawn) {
  struct Case {
    float size, distance;
    bool tooSmall;
  } cases[] = {{40, 3500, true},  {40, 2500, false}, {50, 3001, true},   {51, 3500, false},
               {100, 5001, true}, {150, 6000, false}, {200, 7001, true}, {300, 9001, true},
               {301, 20000, false}};
  for (const Case& c : cases) EXPECT_EQ(NakModelTooSmall(c.size, c.distance), c.tooSmall) << c.size << " " << c.distance;

  // The model's distance cull wins over alwaysVisible; alwaysVisible over the size cull.
  NakModel m = NewNakModel();
  m.centre = Vec3(0, 0, 0);
  m.boundsMin = Vec3(-10, -10, -10);
  m.boundsMax = Vec3(10, 10, 10);
  m.alwaysVisible = 1;
  Model model;
  model.distanceCull = 1;
  model.instanceDistance = 2000;
  EXPECT_FALSE(NakModelVisible(m, model, D3DXVECTOR3(2100, 0, 0)));
  EXPECT_FLOAT_EQ(m.cameraDistance, 2100);
  EXPECT_TRUE(NakModelVisible(m, model, D3DXVECTOR3(1900, 0, 0)));
  model.distanceCull = 0;
  EXPECT_TRUE(NakModelVisible(m, model, D3DXVECTOR3(3500, 0, 0)));
}

TEST(NakModelUpdateTest, ALitFuseExplodesAtTheFirstBeamPassAfterASecond) {
  std::vector<int32_t> exploded;
  ScopedService explode(g_App.combat.explodeNakModel, [&](int32_t i) { exploded.push_back(i); });
  g_NakModels.models.assign(2, NewNakModel());
  for (NakModel& m : g_NakModels.models) m.active = m.enabled = m.hasModel = 1;
  g_NakModels.models[1].fuseArmed = 1;
  g_NakModels.models[1].fuseStart = 10.0f;
  UpdateNakModelBeams(10.5f);
  UpdateNakModelBeams(11.0f);
  EXPECT_TRUE(exploded.empty());
  UpdateNakModelBeams(11.05f);
  UpdateNakModelBeams(11.1f);
  EXPECT_EQ(exploded, std::vector<int32_t>{1});
  g_NakModels.models.clear();
}

}  // namespace

namespace {

constexpr float kPi = 3.14159265f;

// Way points 0 (at the origin) and 1 (100 along `direction`), linked, both
// usable path points; instance 0 a path instance on point 0 heading for 1.
NakModel& PathInstanceHeadingFor(const Vec3& direction, float startYaw) {
  g_WayPoints.assign(2, WayPoint{});
  g_WayPoints[0].group = g_WayPoints[1].group = 1;
  g_WayPoints[0].enabled = g_WayPoints[1].enabled = 1;
  g_WayPoints[1].position = direction * 100.0f;
  g_WayPoints[0].links = {1};
  g_WayPoints[1].links = {0};
  g_NakModels.models.assign(1, NewNakModel());
  NakModel& m = g_NakModels.models[0];
  m.active = m.enabled = m.hasModel = 1;
  m.kind = 4;
  m.spin.y = startYaw;
  StartNakModelAnimation(0, 1);
  return m;
}

TEST(NakModelUpdateTest, APathInstanceTurnsToFaceItsWayWhileDrawnAndStopsExactlyOnIt) {
  MainHeroIndex = -1;
  struct Case {
    Vec3 direction;
    float startYaw;
  } cases[] = {{{1, 0, 0}, 0}, {{0, 0, 1}, 0}, {{-1, 0, 0}, 0}, {{0, 0, -1}, -0.3f}, {{0.6f, 0, -0.8f}, -6.0f}};
  for (const Case& c : cases) {
    NakModel& m = PathInstanceHeadingFor(c.direction, c.startYaw);
    ASSERT_NE(m.turnRate, 0.0f) << c.direction.x << " " << c.direction.z;
    int ends = 0, steps = 0;
    float last = m.spin.y;
    while (m.turnRate != 0 && steps < 2000) {
      ends += TurnNakModelOnPath(0, m, 1.0f) ? 1 : 0;
      EXPECT_LE(std::fabs(m.spin.y - last), 0.01f + 1e-6f) << "at most the rate per frame step";
      last = m.spin.y;
      ++steps;
    }
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(m.spin.y, m.targetYaw) << "the turn stops exactly on the target";
    EXPECT_EQ(m.turnRate, 0.0f);
    EXPECT_LE(std::fabs(m.targetYaw - std::fmod(c.startYaw, 2 * kPi)), kPi + 1e-4f) << "the short way round";
    // The model's +x side now faces along the way to the next point.
    D3DXMATRIX turn;
    D3DXMatrixRotationYawPitchRoll(&turn, m.spin.y, 0, 0);
    D3DXVECTOR3 side(1, 0, 0), faced;
    D3DXVec3TransformNormal(&faced, &side, &turn);
    EXPECT_NEAR(faced.x, c.direction.x, 1e-3f);
    EXPECT_NEAR(faced.z, c.direction.z, 1e-3f);
    EXPECT_FALSE(TurnNakModelOnPath(0, m, 1.0f));
    EXPECT_EQ(m.spin.y, m.targetYaw) << "a finished turn stays";
  }
  // Only path instances turn in the draw.
  NakModel& keyed = PathInstanceHeadingFor(Vec3(1, 0, 0), 0);
  keyed.kind = 1;
  const float before = keyed.spin.y;
  EXPECT_FALSE(TurnNakModelOnPath(0, keyed, 1.0f));
  EXPECT_EQ(keyed.spin.y, before);
  g_NakModels.models.clear();
  g_WayPoints.clear();
}

TEST(NakModelUpdateTest, AnimatedTexturesStepByTheirSpeedThenHoldOrStartAgain) {
  struct Case {
    int32_t frames;
    uint8_t animated, hold;
    float speed, start, step;
    float want;
  } cases[] = {
      {4, 1, 0, 50, 0, 1, 0.5f},      // half a frame per frame step
      {4, 1, 0, 100, 2.5f, 1, 3.5f},  // still inside
      {4, 1, 0, 100, 3.5f, 1, 0},     // past the last: again from 0
      {4, 1, 1, 100, 3.5f, 1, 3},     // past the last: held on it
      {4, 1, 0, 100, 2.0f, 2, 0},     // exactly at the count starts again
      {1, 1, 0, 100, 0, 1, 0},        // a single frame does not move
      {4, 0, 0, 100, 1, 1, 1},        // nor does a texture the model does not animate
  };
  for (const Case& c : cases) {
    NakModel m = NewNakModel();
    Model model;
    model.animatedTexture = c.animated;
    model.holdLastTextureFrame = c.hold;
    model.textureAnimSpeed = c.speed;
    m.textureFrame = c.start;
    AdvanceNakModelTextureFrame(m, model, c.frames, c.step);
    EXPECT_FLOAT_EQ(m.textureFrame, c.want) << c.frames << " frames from " << c.start;
  }
}

// The fog-volume option switched on (a volume, pixel shaders 2.0, no
// deferred shading, the two targets given) for the life of the object.
struct FogOptionOn {
  explicit FogOptionOn(IDirect3DTexture9* const targets[2] = nullptr, IDirect3DSurface9* const surfaces[2] = nullptr) {
    static int dummy[2];
    for (int k = 0; k < 2; ++k) {
      keepTarget[k] = FogDepthTarget[k], keepSurface[k] = FogDepthTargetSurface[k];
      FogDepthTarget[k] = targets ? targets[k] : reinterpret_cast<IDirect3DTexture9*>(&dummy[k]);
      FogDepthTargetSurface[k] = surfaces ? surfaces[k] : reinterpret_cast<IDirect3DSurface9*>(&dummy[k]);
    }
    keepCount = g_FogVolumes.count, keepPs = g_RenderVars.ps, keepDeffered = GameConfig.deffered;
    g_FogVolumes.count = 1, g_RenderVars.ps = 20, GameConfig.deffered = 0;
  }
  ~FogOptionOn() {
    for (int k = 0; k < 2; ++k) FogDepthTarget[k] = keepTarget[k], FogDepthTargetSurface[k] = keepSurface[k];
    g_FogVolumes.count = keepCount, g_RenderVars.ps = keepPs, GameConfig.deffered = keepDeffered;
  }
  IDirect3DTexture9* keepTarget[2];
  IDirect3DSurface9* keepSurface[2];
  int32_t keepCount;
  decltype(g_RenderVars.ps) keepPs;
  decltype(GameConfig.deffered) keepDeffered;
};

// The special pass's instances move on in their own pass: the state update
// leaves them, the special pass spins them and steps their textures while the
// game runs, and not while a menu is up.
TEST(NakModelUpdateTest, SpecialPassInstancesSpinAndAnimateInTheirOwnPass) {
  const int32_t keepMenu = MenuPageNumber;
  MenuPageNumber = 0;
  const int32_t slot = 900, texture = 700;
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  model->animatedTexture = 1;
  model->textureAnimSpeed = 100;
  g_Models.models[slot] = std::move(model);
  const int32_t keepFrames = TextureSlots[texture].frameCount;
  TextureSlots[texture].frameCount = 8;
  const float keepStep = FrameStep;
  FrameStep = 1.0f;
  g_NakModels.models.assign(2, NewNakModel());
  for (NakModel& m : g_NakModels.models) {
    m.active = m.enabled = m.hasModel = 1;
    m.model = slot;
    m.texture = texture;
    m.spinSpeed = Vec3(0, 0.1f, 0);
    m.alwaysVisible = 1;
    m.sharePose = 1;  // no frustum test
  }
  NakModel& ordinary = g_NakModels.models[0];
  NakModel& special = g_NakModels.models[1];
  special.specialPass = 1;
  FogOptionOn fogOption;

  UpdateNakModels(0);
  EXPECT_FLOAT_EQ(ordinary.textureFrame, 1);
  EXPECT_FLOAT_EQ(ordinary.spin.y, 0.1f);
  EXPECT_FLOAT_EQ(special.textureFrame, 0) << "the state update leaves the special pass's instances";
  EXPECT_FLOAT_EQ(special.spin.y, 0);
  RenderNakModels();
  RenderNakModels();
  EXPECT_FLOAT_EQ(special.textureFrame, 2);
  EXPECT_FLOAT_EQ(special.spin.y, 0.2f);
  EXPECT_FLOAT_EQ(ordinary.textureFrame, 1) << "the special pass moves only its own";
  MenuPageNumber = 1;
  RenderNakModels();
  EXPECT_FLOAT_EQ(special.textureFrame, 2) << "nothing moves while a menu is up";
  EXPECT_FLOAT_EQ(special.spin.y, 0.2f);

  MenuPageNumber = keepMenu;
  g_NakModels.models.clear();
  g_Models.models[slot].reset();
  TextureSlots[texture].frameCount = keepFrames;
  FrameStep = keepStep;
}

// The special pass draws its instances twice, into fog-depth target A in fog
// pass 0 and target B in fog pass 1, depth writes off and blending on, and
// hands the frame its own target back; without the fog-volume option (or
// with placed models not drawn) it draws nothing.
// The frame's placed models by the settings: switched off, nothing moves on
// and nothing is drawn; the "wire" setting gives their draws the wireframe
// fill; the collision view ("debug" 2) outlines each drawn instance's used
// collision boxes (twelve edges a box).
TEST(NakModelUpdateTest, TheSettingsSwitchTheStepTheFillAndTheCollisionView) {
  constexpr UINT W = 64, H = 48;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d, &dev));
  IDirect3DDevice9* keepDevice = RenderDevice;
  RenderDevice = dev;
  const uint8_t keepDraw = DrawNakModels, keepWire = WireframeMode, keepDebug = DebugLevel;
  const float keepStep = FrameStep;
  FrameStep = 1.0f;
  const int32_t slot = 904;
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  model->collisionBoxes[0].used = 1;
  model->collisionBoxes[1].used = 0;
  g_Models.models[slot] = std::move(model);
  g_NakModels.models.assign(1, NewNakModel());
  NakModel& m = g_NakModels.models[0];
  m.active = m.enabled = m.hasModel = 1;
  m.model = slot;
  m.alwaysVisible = 1;
  m.spinSpeed = Vec3(0, 0.1f, 0);
  m.boxCornersWorld.assign(16, Vec3(0, 0, 0));
  for (int k = 0; k < 8; ++k) m.boxCornersWorld[size_t(k)] = Vec3(k & 1 ? 10.0f : 0.0f, k & 4 ? 10.0f : 0.0f, k & 2 ? 10.0f : 0.0f);
  int draws = 0;
  ScopedService drawn(g_App.entity.notifyModelUpdated, [&](int32_t) { ++draws; });
  struct Case {
    const char* what;
    uint8_t drawModels, wire, debug;
    float spin;  // after the frame
    int draws;
    DWORD fill;
    size_t lines;
  } cases[] = {
      {"placed models off", 0, 0, 2, 0.0f, 0, D3DFILL_SOLID, 0},
      {"on, solid", 1, 0, 0, 0.1f, 1, D3DFILL_SOLID, 0},
      {"on, wireframe", 1, 1, 0, 0.1f, 1, D3DFILL_WIREFRAME, 0},
      {"on, in the collision view", 1, 0, 2, 0.1f, 1, D3DFILL_SOLID, 12},
  };
  for (const Case& c : cases) {
    m.spin = Vec3(0, 0, 0);
    draws = 0;
    DrawNakModels = c.drawModels;
    WireframeMode = c.wire;
    DebugLevel = c.debug;
    DropDebugQueues();
    dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    dev->BeginScene();
    UpdateNakModels(0);
    dev->EndScene();
    EXPECT_FLOAT_EQ(m.spin.y, c.spin) << c.what;
    EXPECT_EQ(draws, c.draws) << c.what;
    DWORD fill = 0;
    dev->GetRenderState(D3DRS_FILLMODE, &fill);
    if (c.drawModels) {
      EXPECT_EQ(fill, c.fill) << c.what;
    }
    EXPECT_EQ(QueuedDebugLines().size(), c.lines) << c.what;
    for (const DebugLine& l : QueuedDebugLines()) {
      const float length = std::fabs(l.to[0] - l.from[0]) + std::fabs(l.to[1] - l.from[1]) + std::fabs(l.to[2] - l.from[2]);
      EXPECT_FLOAT_EQ(length, 10.0f) << c.what << ": an edge of the box";
    }
  }
  DropDebugQueues();
  DrawNakModels = keepDraw;
  WireframeMode = keepWire;
  DebugLevel = keepDebug;
  FrameStep = keepStep;
  g_NakModels.models.clear();
  g_Models.models[slot].reset();
  RenderDevice = keepDevice;
  CloseTestDevice(d3d, dev);
}

TEST(NakModelUpdateTest, TheSpecialPassDrawsIntoBothFogTargetsOnlyWithItsSettingsOn) {
  constexpr UINT W = 64, H = 48;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d, &dev));
  IDirect3DDevice9* keepDevice = RenderDevice;
  RenderDevice = dev;
  IDirect3DTexture9* targets[2] = {nullptr, nullptr};
  IDirect3DSurface9* surfaces[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(SUCCEEDED(dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                             &targets[k], nullptr)));
    targets[k]->GetSurfaceLevel(0, &surfaces[k]);
  }
  IDirect3DSurface9* frameTarget = nullptr;
  dev->GetRenderTarget(0, &frameTarget);
  const int32_t keepMenu = MenuPageNumber;
  MenuPageNumber = 1;  // nothing moves
  const int32_t slot = 900;
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  g_Models.models[slot] = std::move(model);
  g_NakModels.models.assign(3, NewNakModel());
  for (NakModel& m : g_NakModels.models) {
    m.active = m.enabled = m.hasModel = 1;
    m.model = slot;
    m.alwaysVisible = 1;
    m.sharePose = 1;  // no frustum test
  }
  g_NakModels.models[0].specialPass = 1;
  g_NakModels.models[2].specialPass = 1;
  struct Draw {
    int32_t instance, fogPass;
    IDirect3DSurface9* target;
    DWORD zWrite, blend;
  };
  std::vector<Draw> draws;
  ScopedService drawn(g_App.entity.notifyModelUpdated, [&](int32_t i) {
    Draw d{i, CurrentFogPass, nullptr, 0, 0};
    dev->GetRenderTarget(0, &d.target);
    if (d.target) d.target->Release();
    dev->GetRenderState(D3DRS_ZWRITEENABLE, &d.zWrite);
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &d.blend);
    draws.push_back(d);
  });
  dev->BeginScene();
  RenderNakModels();
  EXPECT_TRUE(draws.empty()) << "the fog-volume option is off";
  {
    FogOptionOn fogOption(targets, surfaces);
    const uint8_t keepDraw = DrawNakModels;
    DrawNakModels = 0;
    RenderNakModels();
    EXPECT_TRUE(draws.empty()) << "placed models are not drawn";
    DrawNakModels = keepDraw;
    FogDepthTargetsClear = true;
    RenderNakModels();
    EXPECT_FALSE(FogDepthTargetsClear);
  }
  dev->EndScene();
  ASSERT_EQ(draws.size(), 4u);
  const Draw expected[] = {{0, 0, surfaces[0], 0, 1}, {2, 0, surfaces[0], 0, 1},
                           {0, 1, surfaces[1], 0, 1}, {2, 1, surfaces[1], 0, 1}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(draws[k].instance, expected[k].instance) << k;
    EXPECT_EQ(draws[k].fogPass, expected[k].fogPass) << k;
    EXPECT_EQ(draws[k].target, expected[k].target) << k;
    EXPECT_EQ(draws[k].zWrite, 0u) << k;
    EXPECT_EQ(draws[k].blend, 1u) << k;
  }
  IDirect3DSurface9* after = nullptr;
  dev->GetRenderTarget(0, &after);
  EXPECT_EQ(after, frameTarget);
  EXPECT_EQ(CurrentFogPass, 0);
  if (after) after->Release();
  if (frameTarget) frameTarget->Release();
  MenuPageNumber = keepMenu;
  g_NakModels.models.clear();
  g_Models.models[slot].reset();
  for (int k = 0; k < 2; ++k) {
    surfaces[k]->Release();
    targets[k]->Release();
  }
  RenderDevice = keepDevice;
  CloseTestDevice(d3d, dev);
}

}  // namespace

namespace {

// The world view's beam pass runs only in game, in the main view of the main
// map, once two physics steps have placed the bodies: a fuse lit long ago
// explodes only then.
TEST(NakModelUpdateTest, TheBeamPassRunsInGameInTheMainViewOnceTheBodiesArePlaced) {
  std::vector<int32_t> exploded;
  int steps = 0;
  ScopedService explode(g_App.combat.explodeNakModel, [&](int32_t i) { exploded.push_back(i); });
  ScopedService physics(g_App.saves.physicsStepsInLevel, [&] { return steps; });
  const int32_t keepMenu = MenuPageNumber, keepMap = CurrentMapIndex;
  const uint8_t keepView = g_Camera.viewFlag;
  const float keepTime = g_FrameTiming.gameTime;
  g_FrameTiming.gameTime = 5.0f;
  const struct {
    const char* what;
    int32_t menu, map;
    uint8_t view;
    int steps;
    bool runs;
  } cases[] = {
      {"in game, main view, bodies placed", 0, 0, 1, 2, true},
      {"a menu up", 1, 0, 1, 2, false},
      {"a reflection view", 0, 0, 2, 2, false},
      {"the sky's map", 0, 1, 1, 2, false},
      {"one physics step", 0, 0, 1, 1, false},
  };
  for (const auto& c : cases) {
    g_NakModels.models.assign(1, NewNakModel());
    NakModel& m = g_NakModels.models[0];
    m.active = m.enabled = m.hasModel = 1;
    m.fuseArmed = 1;
    m.fuseStart = 0;
    MenuPageNumber = c.menu, CurrentMapIndex = c.map, g_Camera.viewFlag = c.view, steps = c.steps;
    exploded.clear();
    RunNakModelBeamPass();
    EXPECT_EQ(exploded.size(), c.runs ? 1u : 0u) << c.what;
  }
  MenuPageNumber = keepMenu, CurrentMapIndex = keepMap, g_Camera.viewFlag = keepView;
  g_FrameTiming.gameTime = keepTime;
  g_NakModels.models.clear();
}

TEST(NakModelUpdateTest, ATripBeamRunsAlongItsAnglesFromTheOriginAndOffset) {
  struct Case {
    Vec3 angles;  // radians: pitch, yaw, roll
    D3DXVECTOR3 end;
  } cases[] = {{{0, 0, 0}, {10, 20, 130}},
               {{0, kPi / 2, 0}, {110, 20, 30}},
               {{0, -kPi / 2, 0}, {-90, 20, 30}},
               {{-kPi / 2, 0, 0}, {10, 120, 30}}};
  for (const Case& c : cases) {
    NakModel m = NewNakModel();
    m.beamOrigin = Vec3(10, 0, 30);
    m.beamOffset = Vec3(0, 20, 0);
    m.beamLength = 100;
    m.beamAngles = c.angles;
    D3DXVECTOR3 start, end;
    NakModelBeam(m, &start, &end);
    EXPECT_EQ(start, D3DXVECTOR3(10, 20, 30));
    EXPECT_NEAR(end.x, c.end.x, 1e-3f) << c.angles.x << " " << c.angles.y;
    EXPECT_NEAR(end.y, c.end.y, 1e-3f) << c.angles.x << " " << c.angles.y;
    EXPECT_NEAR(end.z, c.end.z, 1e-3f) << c.angles.x << " " << c.angles.y;
  }
}

// The beam strip in a headless device: its colour is added to the picture
// along the beam, nothing beside it changes, and the device rests after.
TEST(NakModelUpdateTest, TheBeamStripAddsItsColourAlongTheBeamOnly) {
  constexpr UINT W = 160, H = 120;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d, &dev));
  IDirect3DDevice9* keepDevice = RenderDevice;
  RenderDevice = dev;
  const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 100), up(0, 1, 0);
  D3DXMATRIX view, projection;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 0.9f, float(W) / float(H), 1.0f, 1000.0f);
  dev->SetTransform(D3DTS_VIEW, &view);
  dev->SetTransform(D3DTS_PROJECTION, &projection);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 16, 40, 64), 1.0f, 0);
  dev->BeginScene();
  // Across the picture at its middle row, 100 ahead: 4 units are about 5 pixels.
  DrawNakModelBeamStrip(D3DXVECTOR3(-60, 0, 100), D3DXVECTOR3(60, 0, 100), eye, 4.0f, D3DCOLOR_ARGB(255, 32, 32, 32));
  dev->EndScene();
  std::vector<uint8_t> bgra;
  IDirect3DSurface9* s = nullptr;
  dev->GetBackBuffer(0, 0, 0, &s);
  ASSERT_TRUE(s && s->Read(bgra));
  s->Release();
  ASSERT_EQ(bgra.size(), size_t(W) * H * 4);
  auto rgb = [&](UINT x, UINT y) {
    const uint8_t* p = &bgra[(size_t(y) * W + x) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  for (UINT x = 10; x < W - 10; x += 10) {
    EXPECT_EQ(rgb(x, H / 2), 0x304860u) << "on the beam at x " << x;
    EXPECT_EQ(rgb(x, H / 2 - 12), 0x102840u) << "above the beam at x " << x;
    EXPECT_EQ(rgb(x, H / 2 + 12), 0x102840u) << "below the beam at x " << x;
  }
  const struct {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } rest[] = {{D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ZWRITEENABLE, 1}};
  for (const auto& r : rest) {
    DWORD v = 0;
    dev->GetRenderState(r.state, &v);
    EXPECT_EQ(v, r.value) << "render state " << int(r.state);
  }
  RenderDevice = keepDevice;
  CloseTestDevice(d3d, dev);
}

}  // namespace

namespace {

// A model of two bones, bone 1 with a collider (a 2-unit cube, offset 10 up,
// turned 90 degrees about y), posed at a translation of (100, 0, 0).
std::unique_ptr<Model> TwoBoneModel() {
  auto model = std::make_unique<Model>();
  model->bones.resize(2);
  model->boneCount = 2;
  model->colliders.resize(2);
  BoneCollider& c = model->colliders[1];
  c.enabled = 1;
  c.offset = D3DXVECTOR3(0, 10, 0);
  c.angles = D3DXVECTOR3(0, 90, 0);
  for (int k = 0; k < 8; ++k)
    c.corners[size_t(k)] = D3DXVECTOR3(k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 3.0f : -3.0f);
  D3DXMatrixTranslation(&model->bones[1].bindMatrix, 0, 0, 500);
  model->boneMatrices.resize(2);
  D3DXMatrixIdentity(&model->boneMatrices[0]);
  model->boneMatrices[0]._42 = 7;
  D3DXMatrixTranslation(&model->boneMatrices[1], 100, 0, 0);
  return model;
}

TEST(NakModelBoneMatrices, HitBoxesFollowThePosedBones) {
  auto model = TwoBoneModel();
  NakModel m = NewNakModel();
  m.colliderCorners.assign(16, Vec3(0, 0, 0));
  EXPECT_EQ(BuildNakModelBoneMatrices(m, *model, *model), 1);
  // Corner 4 (-1, -1, 3) turned 90 degrees about y is (3, -1, 1); offset 10 up,
  // then the bone at x 100.
  EXPECT_NEAR(m.colliderCorners[8 + 4].x, 103, 1e-3f);
  EXPECT_NEAR(m.colliderCorners[8 + 4].y, 9, 1e-3f);
  EXPECT_NEAR(m.colliderCorners[8 + 4].z, 1, 1e-3f);
  // Bone 0 has no collider: its corners stay.
  EXPECT_EQ(m.colliderCorners[0].x, 0);
  // A box turned or moved after it was placed is placed anew (its placement
  // on the bone is kept between builds).
  model->colliders[1].angles = D3DXVECTOR3(0, 0, 0);
  BuildNakModelBoneMatrices(m, *model, *model);
  EXPECT_NEAR(m.colliderCorners[8 + 4].x, 99, 1e-3f);
  EXPECT_NEAR(m.colliderCorners[8 + 4].z, 3, 1e-3f);
  model->colliders[1].offset = D3DXVECTOR3(0, 20, 0);
  BuildNakModelBoneMatrices(m, *model, *model);
  EXPECT_NEAR(m.colliderCorners[8 + 4].y, 19, 1e-3f);
  model->colliders[1].angles = D3DXVECTOR3(0, 90, 0);
  model->colliders[1].offset = D3DXVECTOR3(0, 10, 0);
  BuildNakModelBoneMatrices(m, *model, *model);
  EXPECT_NEAR(m.colliderCorners[8 + 4].x, 103, 1e-3f);

  // A level of detail with its own bones: the map picks bone 0 of it; a bone
  // without a match takes the own bone's bind matrix.
  auto lod = TwoBoneModel();
  D3DXMatrixTranslation(&lod->boneMatrices[0], 0, 0, -100);
  m.lod = 1;
  m.lodBoneMaps[1][1] = 0;
  BuildNakModelBoneMatrices(m, *model, *lod);
  EXPECT_NEAR(m.colliderCorners[8 + 4].z, -99, 1e-3f);
  m.lodBoneMaps[1][1] = -1;
  BuildNakModelBoneMatrices(m, *model, *lod);
  EXPECT_NEAR(m.colliderCorners[8 + 4].z, 501, 1e-3f);
}

TEST(NakModelBoneMatrices, AfterTheDrawTheRootIsKeptAndPhysicsIsToldWhenAsked) {
  auto model = TwoBoneModel();
  std::vector<int32_t> told;
  ScopedService notify(g_App.physicsLevel.updateBoneDrivenShapes, [&](int32_t i) { told.push_back(i); });
  struct Case {
    uint8_t poseLink, physicsNotify, blockNotify;
    int32_t kind;
    bool boxes, tell;
  } cases[] = {{0, 0, 0, 0, false, false}, {1, 0, 0, 0, true, false}, {0, 1, 0, 0, false, true},
               {0, 1, 1, 0, false, false}, {0, 1, 0, 4, false, false}};
  for (const Case& c : cases) {
    told.clear();
    NakModel m = NewNakModel();
    m.colliderCorners.assign(16, Vec3(0, 0, 0));
    m.poseLink = c.poseLink;
    m.physicsNotify = c.physicsNotify;
    m.blockNotify = c.blockNotify;
    m.kind = c.kind;
    FinishNakModelDraw(6, m, *model, *model);
    EXPECT_FLOAT_EQ(m.rootBoneMatrix._42, 7);
    EXPECT_EQ(m.colliderCorners[12].x != 0, c.boxes) << int(c.poseLink);
    EXPECT_EQ(told, c.tell ? std::vector<int32_t>{6} : std::vector<int32_t>{}) << int(c.physicsNotify);
  }
}

}  // namespace

namespace {

// A destroyed instance with a destroyed variant (slot 31 of its model): its
// fading light burns down over one and a half fade times and goes out when
// the fade time has passed; the next draw finishes the fade, and from then on
// the variant is drawn with its own texture. The impact due is taken once.
TEST(NakModelUpdateTest, AFadeBurnsItsLightDownAndEndsInTheDestroyedVariant) {
  const int32_t own = 901, variant = 902;
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  model->texture = 10;
  model->attachments[31].used = 1;
  model->attachments[31].modelIndex = variant;
  g_Models.models[own] = std::move(model);
  auto wreck = std::make_unique<Model>();
  wreck->loaded = 1;
  wreck->texture = 11;
  g_Models.models[variant] = std::move(wreck);
  ClearFlameSources();
  const int32_t light = AddFlameSource(D3DXVECTOR3(0, 10, 0), 2.0f, 0x808080, 100);
  ASSERT_GE(light, 0);
  const float keepTime = g_FrameTiming.gameTime;
  g_NakModels.models.assign(1, NewNakModel());
  NakModel& m = g_NakModels.models[0];
  m.active = m.enabled = m.hasModel = 1;
  m.model = own;
  m.texture = 10;
  m.alternativeModel = variant;
  m.alwaysVisible = 1;
  m.fadingLight = 1;
  m.flameOrLight = light;
  m.fadeTime = 2.0f;
  m.fadeState = 1;
  m.fadeStart = 10.0f;
  m.impactPending = 1;

  struct Step {
    float now;
    uint8_t state;  // after the frame's update and draw
    float lightSize;
    uint8_t lightOn;
    int32_t texture;
  } steps[] = {{10.0f, 1, 2.0f, 1, 10},   // the fade starts
               {11.5f, 1, 1.0f, 1, 10},   // half-way down its one and a half fade times
               {12.1f, 3, 0.6f, 0, 10},   // past the fade time: out, the draw ends the fade
               {12.2f, 3, 0.6f, 0, 11}};  // the variant drawn, with its texture
  for (const Step& s : steps) {
    g_FrameTiming.gameTime = s.now;
    UpdateNakModels(0);
    EXPECT_EQ(m.fadeState, s.state) << s.now;
    EXPECT_NEAR(FlameSources[size_t(light)].size(), s.lightSize, 0.01f) << s.now;
    EXPECT_EQ(FlameSources[size_t(light)].on(), s.lightOn) << s.now;
    EXPECT_EQ(m.texture, s.texture) << s.now;
    EXPECT_EQ(m.impactPending, 0);
  }

  g_FrameTiming.gameTime = keepTime;
  ClearFlameSources();
  g_NakModels.models.clear();
  g_Models.models[own].reset();
  g_Models.models[variant].reset();
}

// An instance with a physics body takes part in the frame once two physics
// steps have run since the level load (its state stands still and it is not
// drawn before); one without a body at once.
TEST(NakModelUpdateTest, AnInstanceWithABodyWaitsForTwoPhysicsSteps) {
  const int32_t slot = 903;
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  g_Models.models[slot] = std::move(model);
  int steps = 0;
  ScopedService count(g_App.saves.physicsStepsInLevel, [&] { return steps; });
  ScopedService body(g_App.physics.modelBodyActor,
                     [](int32_t i) { return i == 0 ? reinterpret_cast<NxActor*>(uintptr_t(16)) : nullptr; });
  const float keepStep = FrameStep;
  FrameStep = 1.0f;
  g_NakModels.models.assign(2, NewNakModel());
  for (NakModel& m : g_NakModels.models) {
    m.active = m.enabled = m.hasModel = 1;
    m.model = slot;
    m.spinSpeed = Vec3(0, 0.1f, 0);
    m.alwaysVisible = 1;
    m.fadeState = 1;  // a fade with no time ends at its first update
    m.fadeStart = -1.0f;
  }
  for (steps = 0; steps < 2; ++steps) UpdateNakModels(0);
  EXPECT_EQ(g_NakModels.models[0].fadeState, 1) << "the bodied instance waits";
  EXPECT_FLOAT_EQ(g_NakModels.models[0].spin.y, 0.0f);
  EXPECT_EQ(g_NakModels.models[0].visible, 0);
  EXPECT_FALSE(g_NakModels.models[0].drawnOnce);
  EXPECT_EQ(g_NakModels.models[1].visible, 1) << "the instance without a body goes on";
  UpdateNakModels(0);
  EXPECT_EQ(g_NakModels.models[0].fadeState, 3) << "the bodied instance moves on from the second step";
  EXPECT_FLOAT_EQ(g_NakModels.models[0].spin.y, 0.1f);
  EXPECT_EQ(g_NakModels.models[1].fadeState, 3);
  EXPECT_FLOAT_EQ(g_NakModels.models[1].spin.y, 0.3f);
  FrameStep = keepStep;
  g_NakModels.models.clear();
  g_Models.models[slot].reset();
}

}  // namespace
