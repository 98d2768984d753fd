// Every trigger action code on a small level made by the test: each code from
// 1 to 137 has an owner (no "has no owner" row in the log), and the world
// actions change what they act on: level lights, spawners, streak sources,
// the hero's weapon table and values, placed tools, placed models and their
// collision boxes, property zones, the camera shake, videos, the map
// materials' scroll, the hero's vehicle and timed tool effect.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Effects/CameraShake.h"
#include "Effects/Streaks.h"
#include "LUA/ScriptFactory.h"
#include "Misc/GameConfig.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/Window/ManualClock.h"
#include "Sound/Video.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"
#include "load3d/PropertyZone.h"
#include "load3d/Scene.h"
#include "load3d/TriggerActions.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/level/TestPersons.h"
#include "tools/PlacedTools.h"
#include "tools/ToolEffects.h"
#include "tools/ToolsWiring.h"
#include "tools/WeaponSlots.h"
#include "generators/scenegen/SceneWriter.h"

namespace {

using scenewriter::AddStep;
using scenewriter::TriggerDef;

constexpr int32_t kModelSlot = 7;
constexpr int32_t kFlagAfter = 40;  // the step after the action sets this flag

// How the action's step completes: the next step at once, the same step again
// next frame, or the next step next frame.
enum class Then { Next, Waits, NextFrame };

// The small level: one light, one material, a spawner, a streak source, two
// placed models (one with a model of collision boxes), a property zone, two
// placed tools, the hero (person 0) and a second person (1) bound to weapon
// slot 13, a box trigger around the origin.
class TriggerActionTable : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t& f : LevelFlags) f = 0;
    ReleaseTriggers();
    SetManualClock(true);
    ClearPersons();
    MainHeroIndex = 0;
    AddTestPerson(D3DXVECTOR3(0, 0, 0)).active = 1;
    AddTestPerson(D3DXVECTOR3(300, 0, 0)).active = 1;
    MainMap.lights.clear();
    MainMap.lights.push_back(std::make_unique<LevelLight>());
    MainMap.lights[0]->setEnabled(1);
    MainMap.lightCount = 1;
    MainMap.materials.assign(1, MapMaterial());
    MainMap.materialCount = 1;
    MainMap.surfaceMaterials.reset();
    g_Scene.spawners.assign(1, std::vector<uint8_t>(SCENE_SPAWNER_SIZE, 0));
    StreakSources.assign(1, StreakSource());
    StreakSources[0].setU8(strk::Off, 1);
    StreakSources[0].setU8(strk::InUse, 1);
    g_NakModels.models.assign(2, NewNakModel());
    for (NakModel& m : g_NakModels.models) m.active = m.enabled = m.hasModel = 1;
    g_NakModels.models[1].model = kModelSlot;
    g_NakModels.models[1].physicsPosition = Vec3(0, 10, 0);
    g_Models.models[kModelSlot] = std::make_unique<Model>();
    g_Models.models[kModelSlot]->loaded = 1;
    PropertyZones.assign(1, scenewriter::ActiveZone(ZoneUse, Vec3(0, 0, 0), Vec3(10, 10, 10)));
    g_PlacedTools.tools.assign(2, PlacedTool());
    g_PlacedTools.tools[1].toolId = 9910;
    ResetWeaponSlots();
    g_WeaponSlots.current.persons[1][3] = 1;
    ResetToolEffects();
    g_CameraShake = CameraShake();
    // The box trigger that action 105 looks into.
    Trigger box = TriggerDef(TriggerBox, Vec3(0, 0, 0), Vec3(50, 50, 50));
    box.volumeArmed = 0;
    Add(box);
    WireToolServices();
    WireScriptServices();
  }
  void TearDown() override {
    ReleaseTriggers();
    SetManualClock(false);
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    MainMap.lights.clear();
    MainMap.lightCount = 0;
    MainMap.materials.clear();
    MainMap.materialCount = 0;
    MainMap.surfaceMaterials.reset();
    g_Scene.spawners.clear();
    StreakSources.clear();
    g_NakModels.models.clear();
    g_Models.models[kModelSlot].reset();
    PropertyZones.clear();
    g_PlacedTools.tools.clear();
    ResetWeaponSlots();
    ResetToolEffects();
    g_CameraShake = CameraShake();
  }
  int32_t Add(const Trigger& t) {
    const std::vector<uint8_t> image = EncodeTrigger(t);
    g_Triggers.push_back(DecodeTrigger(image.data(), image.size()));
    PrepareLoadedTrigger(g_Triggers.back());
    return int32_t(g_Triggers.size() - 1);
  }
  // A trigger running the one action, then setting flag kFlagAfter; one frame of it.
  int32_t RunOne(int32_t code, int32_t a, int32_t b, int32_t c) {
    Trigger t = TriggerDef(TriggerBox, Vec3(0, -5000, 0), Vec3(1, 1, 1));
    t.volumeArmed = 0;
    t.repeatCount = -1;
    AddStep(t, code, a, b, c);
    AddStep(t, 22, kFlagAfter, 1);
    const int32_t i = Add(t);
    g_Triggers[size_t(i)].running = 1;
    g_Triggers[size_t(i)].step = 0;
    RunTriggerAction();
    return i;
  }
  ScopedServices services_;
  ScopedGameTime gameTime_{12.0f};
};

TEST_F(TriggerActionTable, EveryTriggerActionHasAnOwner) {
  TestDir dir;
  std::filesystem::create_directories("scripts");
  SetLogMgr(new LogMgr(LOG_FILE_NAME));
  // Out-of-range parameters: every code runs its do-nothing path (77, the end
  // of a benchmark run, leaves for the credits and is left out).
  for (int32_t code = 1; code <= 137; ++code) {
    if (code == 77) continue;
    ReleaseTriggers();
    RunOne(code, -5, 0, 0);
  }
  const std::string path = g_LogMgr->fileName();
  SetLogMgr(nullptr);
  const std::string log = TestDir::Read(path);
  ASSERT_NE(log.find("Trigger"), std::string::npos) << "the steps were logged";
  EXPECT_EQ(log.find("has no owner"), std::string::npos) << log;
}

TEST_F(TriggerActionTable, EveryTriggerActionChangesWhatItActsOn) {
  struct Row {
    int32_t code, a, b, c;
    std::function<void()> before;
    std::function<bool()> done;  // what the action changed
    Then then = Then::Next;
  };
  int32_t videos = 0;
  int32_t left = -1;
  const Row rows[] = {
      {5, 0, 0, 0, [] {}, [] { return g_NakModels.models[0].active == 0 && g_NakModels.models[0].drawFlag == 0; }},
      {7, 0, 0, 0, [] {}, [] { return MainMap.lights[0]->enabled() == 0; }},
      {7, 0, 1, 0, [] { MainMap.lights[0]->setEnabled(0); }, [] { return MainMap.lights[0]->enabled() == 1; }},
      {15, 0, 1, 0, [] {}, [] { return g_Scene.spawners[0][SPAWNER_ON_OFFSET] == 1; }},
      {16, 0, 101, 0, [] {}, [] { return g_Scene.spawners[0][SPAWNER_ON_OFFSET] == 1; }},
      {16, 0, 0, 0, [] { g_Scene.spawners[0][SPAWNER_ON_OFFSET] = 1; },
       [] { return g_Scene.spawners[0][SPAWNER_ON_OFFSET] == 0; }},
      {18, 0, 1, 0, [] {}, [] { return StreakSources[0].u8(strk::Off) == 0; }},
      {18, 0, 0, 0, [] { StreakSources[0].setU8(strk::Off, 0); }, [] { return StreakSources[0].u8(strk::Off) == 1; }},
      {32, 0, 0, 0,
       [] {
         g_WeaponSlots.current.slots[4][2].available = 1;
         g_WeaponSlots.current.slots[4][2].primaryMagazine = 9;
         g_WeaponSlots.pendingGroup = 4;
       },
       [] {
         const WeaponSlot& s = g_WeaponSlots.current.slots[4][2];
         return s.available == 0 && s.primaryMagazine == 0 && g_WeaponSlots.pendingGroup == -1;
       }},
      {34, 0, 0, 0, [] {}, [&] { return left == 3; }},
      {44, 2, 0, 0, [] { g_ToolEffects.active = 1, g_ToolEffects.currentTool = 818; },
       [] { return g_ToolEffects.active == 0 && g_ToolEffects.currentTool == 0; }},
      {46, 1, 1, 0, [] {}, [] { return g_NakModels.models[1].damageArmed == 1; }},
      {47, 0, 0, 0, [] {}, [] { return PropertyZones[0].active == 0; }},
      {47, 0, 1, 0, [] { PropertyZones[0].active = 0; }, [] { return PropertyZones[0].active == 1; }},
      {51, 3, 40, 0, [] {},
       [] {
         return g_CameraShake.active == 1 && g_CameraShake.duration == 3.0f && g_CameraShake.amplitude == 40.0f &&
                g_CameraShake.start == 12.0f;
       }},
      {62, 1, 1, 0, [] {},
       [] { return g_PlacedTools.tools[1].taken == 1 && PersonWeaponTool(*GetPerson(1)) == 9910; }},
      {63, 1, 0, 0, [] {}, [] { return g_PlacedTools.tools[1].hidden == 1; }},
      {81, 0, 0, 0, [&] { videos = videoStartCount; }, [&] { return videoStartCount == videos + 1; },
       Then::NextFrame},
      {82, 0, 0, 0, [&] { videos = videoStartCount; }, [&] { return videoStartCount == videos + 1; },
       Then::NextFrame},
      {86, 0, 1500, -250, [] {},
       [] { return MainMap.materials[0].scrollU() == 1.5f && MainMap.materials[0].scrollV() == -0.25f; }},
      {98, 13, 0, 0,
       [] {
         g_WeaponSlots.current.slots[1][3].available = 1;
         g_WeaponSlots.current.slots[1][3].primaryReserve = 30;
       },
       [] {
         const WeaponSlot& s = g_WeaponSlots.current.slots[1][3];
         return s.available == 0 && s.primaryReserve == 0;
       }},
      {98, 13, 1, 0, [] {}, [] { return g_WeaponSlots.current.slots[1][3].available == 1; }},
      {99, 1, 0, 0, [] { g_ToolEffects.heroHealth = 20; },
       [] { return g_WeaponSlots.selector == 1 && g_ToolEffects.heroHealth == 100.0f; }},
      {100, 13, 0, 0, [] {},
       [] {
         return g_WeaponSlots.current.slots[1][3].available == 1 && g_WeaponSlots.changing == 1 &&
                g_WeaponSlots.changePerson == 1 && g_WeaponSlots.pendingGroup == 1 && g_WeaponSlots.pendingEntry == 3;
       }},
      {103, 55, 66, 0, [] {},
       [] { return g_ToolEffects.heroHealth == 55.0f && g_ToolEffects.heroStamina == 66.0f; }},
      // 105: a shown model in damage state 2 inside trigger 0; C hides it.
      {105, 0, 2, 1, [] { g_NakModels.models[1].damageState = 2; },
       [] { return g_NakModels.models[1].active == 0 && g_NakModels.models[1].enabled == 0; }},
      {105, 0, 3, 1, [] { g_NakModels.models[1].damageState = 2; }, [] { return g_NakModels.models[1].active == 1; },
       Then::Waits},
      // 108 and 109: the model the hero carries.
      {108, 2, 0, 0,
       [] {
         GetPerson(0)->carrying = 1;
         g_NakModels.models[1].carrier = 0;
         g_NakModels.models[1].damageState = 2;
       },
       [] { return true; }},
      {108, 2, 0, 0, [] { GetPerson(0)->carrying = 1; }, [] { return true; }, Then::Waits},
      {109, 0, 0, 0,
       [] {
         GetPerson(0)->carrying = 1;
         g_NakModels.models[1].carrier = 0;
       },
       [] { return g_NakModels.models[1].active == 0 && g_NakModels.models[0].active == 1; }},
      {112, 1, 2, 1, [] {}, [] { return g_Models.models[kModelSlot]->collisionBoxes[2].used == 1; }},
      {115, 5, 0, 0,
       [&] {
         videos = videoStartCount;
         GameConfig.video = 1;
       },
       [&] {
         GameConfig.video = 0;
         return videoStartCount == videos + 1 && Subtitles.pending;
       },
       Then::NextFrame},
  };
  ScopedService driving(g_App.vehicles.currentVehicle, [] { return int32_t(3); });
  ScopedService leave(g_App.vehicles.leaveVehicle, [&](int32_t v) { left = v; });
  for (const Row& r : rows) {
    SCOPED_TRACE("action " + std::to_string(r.code) + " A " + std::to_string(r.a) + " B " + std::to_string(r.b) +
                 " C " + std::to_string(r.c));
    TearDown();
    SetUp();
    // Portal 0 leads nowhere: only the hero's getting out of his vehicle shows.
    g_ZonePortals.assign(1, ZonePortal());
    left = -1;
    r.before();
    const int32_t i = RunOne(r.code, r.a, r.b, r.c);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(LevelFlags[kFlagAfter], r.then == Then::Next ? 1 : 0) << "the step after it, in the same frame";
    EXPECT_EQ(g_Triggers[size_t(i)].step, r.then == Then::Waits ? 0u : r.then == Then::NextFrame ? 1u : 32u);
  }
  g_ZonePortals.clear();
}

}  // namespace
