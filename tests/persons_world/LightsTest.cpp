// The light selection of a drawn model, with fake occlusion rays.
#include <gtest/gtest.h>

#include <memory>

#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/Lights.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "PersonsWorld/ModelRender.h"
#include "tests/ScopedServices.h"

namespace {

// Runs SelectModelLights on level lights and dynamic lights built in memory and reads the outcome
// from g_ModelLights. The fixture swaps the level's segment test for a fake that gives the same
// answer for every ray and counts the calls. The lists, the sun index and the counters are
// globals, so they are cleared before each test.
bool g_Blocked = false;
int g_Rays = 0;
bool FakeRay(const D3DXVECTOR3&, const D3DXVECTOR3&) {
  ++g_Rays;
  return g_Blocked;
}

struct LightsFixture : ::testing::Test {
  // Being a member, the fake is in place before SetUp runs and lasts until after TearDown.
  ScopedService<decltype(g_App.level.segmentLevelBlocked)> ray_{
      g_App.level.segmentLevelBlocked, [](const D3DXVECTOR3& from, const D3DXVECTOR3& to, int) { return FakeRay(from, to); }};
  void SetUp() override {
    MainMap.lights.clear();
    MainMap.lightCount = 0;
    SunLightIndex = -1;
    // Only the count is reset; old records stay in the list, so a test fills each record it
    // counts.
    DynamicLightRenderList.count = 0;
    g_Blocked = false;
    g_Rays = 0;
    g_Camera.eye = D3DXVECTOR3(0, 0, -100);
    GameConfig.deffered = 0;
  }
  void TearDown() override {
    MainMap.lights.clear();
    MainMap.lightCount = 0;
    SunLightIndex = -1;
    DynamicLightRenderList.count = 0;
    ResetModelLights();
  }
  // The returned reference survives later additions, because the vector holds pointers and the
  // light itself does not move. It ends when the list is cleared.
  LevelLight& AddPoint(const D3DXVECTOR3& at, float range, uint8_t cast = 0) {
    auto l = std::make_unique<LevelLight>();
    l->setEnabled(1);
    l->setType(LevelLight::Point);
    l->setUseAttenuation(1);
    l->setFarDistance(range);
    l->setFarDistanceSq(range * range);
    l->setPosition(at);
    l->setColour(D3DXVECTOR3(1, 0.5f, 0.25f));
    l->setAnimationKind(0xFF);
    l->setCast(cast);
    l->setCastFlag(1);
    MainMap.lights.push_back(std::move(l));
    MainMap.lightCount = uint32_t(MainMap.lights.size());
    return *MainMap.lights.back();
  }
  // SunLightIndex moves to the newest light, so after several calls the last one is the sun.
  LevelLight& AddSun() {
    auto l = std::make_unique<LevelLight>();
    l->setEnabled(1);
    l->setType(LevelLight::Directional);
    l->setCast(2);
    l->setCastFlag(1);
    l->setColour(D3DXVECTOR3(0.8f, 0.8f, 0.8f));
    l->setDirection(D3DXVECTOR3(0, -1, 0));
    // The plane y = 1000, above the models at the origin.
    l->setSunPlane(D3DXPLANE(0, 1, 0, -1000));
    l->setAnimationKind(0xFF);
    MainMap.lights.push_back(std::move(l));
    MainMap.lightCount = uint32_t(MainMap.lights.size());
    SunLightIndex = int32_t(MainMap.lights.size() - 1);
    return *MainMap.lights.back();
  }
  // lightCount is left alone, so the spares lie behind the counted lights. Call this last: a later
  // AddPoint or AddSun would count them too.
  void AddSpares(int n) {
    for (int i = 0; i < n; ++i) {
      auto l = std::make_unique<LevelLight>();
      l->setU8(LevelLight::kSpareFlag, 1);
      MainMap.lights.push_back(std::move(l));
    }
  }
  static int Entries() {
    int n = 0;
    for (int i = 0; i < 4; ++i) n += g_ModelLights.index[i] != -1;
    return n;
  }
};

TEST_F(LightsFixture, AModelThatMoved49UnitsKeepsItsLights) {
  AddPoint(D3DXVECTOR3(0, 0, 0), 100);
  ModelLightCache cache;
  SelectModelLights(D3DXVECTOR3(0, 0, 0), 40000, &cache, 1);
  EXPECT_EQ(Entries(), 1);
  // A new light comes into reach of the moved model: the cached choice holds.
  AddPoint(D3DXVECTOR3(49, 0, 0), 100);
  SelectModelLights(D3DXVECTOR3(49, 0, 0), 40000, &cache, 1);
  EXPECT_EQ(Entries(), 1) << "moved 49 units: the cache is reused";
  // The 51 units are from the origin, where the last fresh selection was made. From the reused
  // call at 49 it would be only 2, so reuse must not move the cached position.
  SelectModelLights(D3DXVECTOR3(51, 0, 0), 40000, &cache, 1);
  EXPECT_EQ(Entries(), 2) << "moved 51 units: a fresh selection";
  SelectModelLights(D3DXVECTOR3(51, 0, 0), 90000, &cache, 1);
  EXPECT_EQ(cache.reach, 90000) << "another reach selects afresh";
}

TEST_F(LightsFixture, ABlockedMainLightStaysAtAQuarterAndCastsNoShadow) {
  LevelLight& sun = AddSun();
  LevelLight& other = AddPoint(D3DXVECTOR3(0, 0, 0), 100, 2);
  (void)other;
  g_Blocked = true;
  SelectModelLights(D3DXVECTOR3(0, 0, 0), 40000, nullptr, 1);
  EXPECT_EQ(g_ModelLights.index[0], SunLightIndex) << "the main light stays selected";
  // 0.8 * 0.25 = 0.2.
  EXPECT_NEAR(sun.colourCopy().x, 0.2f, 1e-5f) << "at a quarter of its colour";
  EXPECT_EQ(Entries(), 1) << "the other blocked light is dropped";
  EXPECT_GE(g_Rays, 2);
  // The rays would still report blocked here; only the last argument changes.
  SelectModelLights(D3DXVECTOR3(0, 0, 0), 40000, nullptr, 0);
  EXPECT_EQ(Entries(), 2) << "without the occlusion test nothing is dropped";
}

TEST_F(LightsFixture, ThreeLevelLightsAndTwoDynamicOnesGiveAFifthDeviceLightWithoutAnEntry) {
  for (int i = 0; i < 3; ++i) AddPoint(D3DXVECTOR3(float(i), 0, 0), 100);
  AddSpares(8);
  for (int i = 0; i < 2; ++i) {
    // At heights 10 and 11 the first light is the nearer one, hence nearestDynamic 0.
    DynamicLight& d = DynamicLightRenderList.lights[size_t(i)];
    d.position = D3DXVECTOR3(0, float(10 + i), 0);
    d.radius = 50, d.radiusSq = 2500;
    d.colour = 0xFF8040C0u;
  }
  DynamicLightRenderList.count = 2;
  SelectModelLights(D3DXVECTOR3(0, 0, 0), 40000, nullptr, 1);
  EXPECT_EQ(Entries(), 4) << "the first dynamic light takes the fourth entry";
  // The level lights hold records 0 to 2, so the first spare is record 3.
  EXPECT_EQ(g_ModelLights.index[3], 3) << "in the first spare record";
  EXPECT_EQ(g_ModelLights.enabledCount, 5u) << "both dynamic lights are switched on";
  EXPECT_EQ(g_ModelLights.nearestDynamic, 0);
  const LevelLight& spare = *MainMap.lights[3];
  // The red byte of 0xFF8040C0 is 0x80, or 128.
  EXPECT_NEAR(spare.colourCopy().x, 128.0f / 255.0f, 1e-5f);
  EXPECT_EQ(spare.farDistance(), 50);
}

TEST_F(LightsFixture, TheListsStopAtFourEntriesAndEightLights) {
  // Ten directional lights would run past both lists.
  for (int i = 0; i < 10; ++i) {
    AddSun().setCast(0);
  }
  // The loop left the index at 9, the last light added.
  SunLightIndex = 0;
  ModelLightCache cache;
  SelectModelLights(D3DXVECTOR3(0, 0, 0), 40000, &cache, 1);
  EXPECT_EQ(Entries(), 4);
  EXPECT_EQ(g_ModelLights.enabledCount, 8u);
  EXPECT_EQ(cache.selectedCount, 4u) << "only lights with an entry are cached";
  EXPECT_EQ(ModelLightCount(0), 4u);
  EXPECT_EQ(ModelLightCount(2), 2u);
}

}  // namespace
