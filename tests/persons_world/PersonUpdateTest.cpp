// The player person's update (death, aim yaw, the frame events of the frames
// passed, the hero's end states, idle variations) and the person spawners
// (their grid, weapons, one-time and repeating spawns) on a hand-made room.
#include <algorithm>
#include <cmath>
#include <set>

#include "Hero/HeroWiring.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroRecords.h"
#include "Misc/LevelFlags.h"
#include "Misc/MathUtils.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "load3d/Scene.h"
#include "persons/AnimationSets.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "Hero/HeroCameraAttachment.h"
#include "Hero/HeroClickTarget.h"
#include "PersonsWorld/PersonSpawners.h"
#include "PersonsWorld/PersonUpdate.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"
#include "generators/meshgen/DemoPerson.h"

void WirePersonsWorld();

namespace {

class PersonUpdateTest : public LevelTest {
 protected:
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    ClearPersons();
    g_AnimationSets.sets.clear();
    g_Scene.spawners.clear();
    MainHeroIndex = SecondHeroIndex = -1;
    FrameStep = InstantFrameStep = 1;
    using namespace world;
    WriteMap("levels/room.map", QuadMap({{Floor(0, 0, 1000, 1000, 0)}}, {Material("floor.tga", true)}));
    ASSERT_TRUE(LoadMap(&MainMap, "levels/room.map", 2));
    // Idle 0 (loops), a walk 9 (loops), a strike 20 (ends), the idle
    // variations 1 to 4; ten frames each.
    auto set = std::make_unique<AnimationSet>();
    set->frameCount = 400;
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 9u, 20u}) {
      MotionEntry& e = set->motions[id];
      e.firstFrame = float(id) * 10.0f;
      e.lastFrame = e.firstFrame + 9.0f;
      e.loopFrame = id == 20 ? -1.0f : e.firstFrame;
      e.rate = 1.0f;
      e.present = 1;
    }
    set->eventCodes.assign(400, 0);
    g_AnimationSets.sets.push_back(std::move(set));
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    g_AnimationSets.sets.clear();
    g_Scene.spawners.clear();
    MainHeroIndex = SecondHeroIndex = -1;
    FrameStep = InstantFrameStep = 1;
    LevelTest::TearDown();
  }
  int32_t AddPerson() {
    const int32_t slot = g_Persons.count;
    AllocPerson(slot);
    g_Persons.count = slot + 1;
    Person& p = *GetPerson(slot);
    p.slotUsed = p.placed = p.spawned = 1;
    p.health = 100;
    p.usesSharedAnimSet = 1;
    p.sharedAnimSet = 0;
    p.playerControlled = 1;
    p.routePointIndex = -1;
    p.aiTarget = -1;
    p.trackB.motion = p.trackB.prevMotion = 0;
    return slot;
  }
  AnimationSet& Set() { return *g_AnimationSets.sets[0]; }
  void Update(int32_t i) { UpdatePerson(*GetPerson(i), i, GetPerson(i)->trackB); }

  ScopedGameTime gameTime_{100.0f};
  float& worldTime_ = g_FrameTiming.gameTime;
  ScopedServices services;
};

TEST_F(PersonUpdateTest, DeathIsTimedOnceAndCountsOnlyRealLevelFlags) {
  struct Case {
    float health;
    int32_t flag;
    bool dies;
    int counted;
  } cases[] = {{0, 5, true, 1}, {-3, 2048, true, 0}, {0.5f, 5, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    ClearPersons();
    const int32_t i = AddPerson();
    Person& p = *GetPerson(i);
    p.health = c.health;
    p.deathFlag = c.flag;
    // The global level flags counted up in the two updates.
    auto flagSum = [] {
      long sum = 0;
      for (int32_t f : LevelFlags) sum += f;
      return sum;
    };
    const long before = flagSum();
    worldTime_ = 100;
    Update(i);
    worldTime_ = 200;
    Update(i);
    EXPECT_EQ(p.dead != 0, c.dies);
    EXPECT_EQ(p.deathTime, c.dies ? 100.0f : 0.0f);
    EXPECT_EQ(flagSum() - before, c.counted);
  }
}

TEST_F(PersonUpdateTest, TheAimYawTurnsTowardItsTargetWithoutPassingIt) {
  constexpr float kTwoPi = 6.2831855f;
  struct Case {
    float aim, target, after;
  } cases[] = {
      {0, 0.1f, 0.04f}, {0, 0.02f, 0.02f}, {0.5f, 0.48f, 0.48f}, {0.5f, 0.4f, 0.46f},
      {0, 3, kTwoPi - 0.04f},   // a gap above pi/2 first shifts by 2 pi toward the target
      {0, -3, -kTwoPi + 0.04f},
  };
  const int32_t i = AddPerson();
  for (const Case& c : cases) {
    Person& p = *GetPerson(i);
    p.aimYaw = c.aim;
    p.aimTargetYaw = c.target;
    Update(i);
    EXPECT_NEAR(p.aimYaw, c.after, 1e-5f) << c.aim << " -> " << c.target;
  }
}

TEST_F(PersonUpdateTest, AFrameAdvanceOverSeveralFramesTakesTheirLastEventCode) {
  const int32_t i = AddPerson();
  Person& p = *GetPerson(i);
  p.group = 0;
  // The walk (frames 90 to 99) from 93.9 to 96.2: frames 93 and 95 carry
  // codes, 96 lies past the advance.
  Set().eventCodes[93] = 21;
  Set().eventCodes[95] = 22;
  Set().eventCodes[96] = 23;
  Set().motions[9].rate = 2.3f;
  p.trackB.motion = p.trackB.prevMotion = 9;
  p.trackB.frame = 93.9f;
  Update(i);
  EXPECT_NEAR(p.trackB.frame, 96.2f, 1e-4f);
  EXPECT_EQ(p.lastEventCode, 22);
}

TEST_F(PersonUpdateTest, TheHerosEndedMotionsTellTheControllerWhetherTheyLooped) {
  const int32_t i = AddPerson();
  MainHeroIndex = i;
  Person& p = *GetPerson(i);
  p.heroInput = 1;
  p.aiState = 5;  // no idle variation
  struct Case {
    uint32_t motion;
    uint8_t endState;
  } cases[] = {{20, 1}, {9, 2}};
  for (const Case& c : cases) {
    p.trackB = MotionTrack();
    p.trackB.motion = p.trackB.prevMotion = c.motion;
    p.trackB.frame = float(c.motion) * 10.0f + 8.5f;
    Update(i);
    EXPECT_EQ(p.trackB.endState, c.endState) << c.motion;
  }
}

// The hero controller reads the player's controls in the main hero's update
// unless a use holds them: either use lock, or the controller's busy flag
// (game mode 4's use of a special subject).
TEST_F(PersonUpdateTest, TheHeroControllerReadsNoControlsWhileAUseHoldsIt) {
  const int32_t i = AddPerson();
  MainHeroIndex = i;
  GetPerson(i)->heroInput = 1;
  const bool present = g_Hero.present;
  g_Hero.present = true;
  std::vector<bool> asked;
  ScopedService motion(g_App.hero.updateHeroMotion, [&](bool controls) { asked.push_back(controls); });
  struct Case {
    uint8_t lock1, busy;
    bool controls;
  } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
  for (const Case& c : cases) {
    g_HeroControl.useLock1 = c.lock1;
    g_HeroWeapon.controllerBusy = c.busy;
    asked.clear();
    UpdateMainHeroPerson();
    EXPECT_EQ(asked, std::vector<bool>{c.controls}) << int(c.lock1) << int(c.busy);
  }
  g_HeroControl.useLock1 = 0;
  g_HeroWeapon.controllerBusy = 0;
  g_Hero.present = present;
}

TEST_F(PersonUpdateTest, TheIdleHeroVariesItsIdleOnFourOfAThousandUpdates) {
  const int32_t i = AddPerson();
  MainHeroIndex = i;
  Person& p = *GetPerson(i);
  ms_srand(3);
  int varied = 0;
  std::set<uint32_t> seen;
  for (int k = 0; k < 20000; ++k) {
    p.trackB = MotionTrack();
    p.trackB.motion = p.trackB.prevMotion = 0;
    p.aiState = 0;
    Update(i);
    if (p.trackB.motion != 0) ++varied, seen.insert(p.trackB.motion);
  }
  // 20000 x 4 / 1024 = 78 expected.
  EXPECT_GT(varied, 45);
  EXPECT_LT(varied, 120);
  EXPECT_EQ(seen, (std::set<uint32_t>{1, 2, 3, 4}));
}

class SpawnerTest : public PersonUpdateTest {
 protected:
  void SetUp() override {
    PersonUpdateTest::SetUp();
    for (const auto& f : demoperson::Files()) TestDir::Write(f.first, f.second);
  }
  static SpawnerRecord Demo(uint32_t count) {
    SpawnerRecord r;
    r.active = 1;
    r.position = D3DXVECTOR3(100, 20, 100);
    r.rowEnd = 300;
    r.personFile = demoperson::PERSON_FILE;
    r.count = count;
    return r;
  }
  static SpawnerRecord Stored(size_t i) {
    SpawnerRecord r;
    ReadSpawnerRecord(g_Scene.spawners[i], r);
    return r;
  }
};

TEST_F(SpawnerTest, PlacesWrapARowPastTheRowEndAndTheSpawnerRunsOnce) {
  g_Scene.spawners.push_back(WriteSpawnerRecord(Demo(5)));
  UpdatePersonSpawners();
  ASSERT_EQ(g_Persons.count, 5);
  const float expected[5][2] = {{100, 100}, {250, 100}, {400, 100}, {100, 250}, {250, 250}};
  for (int k = 0; k < 5; ++k) {
    const Person& p = *GetPerson(k);
    EXPECT_NEAR(p.position.x, expected[k][0], 0.01f) << k;
    EXPECT_NEAR(p.position.z, expected[k][1], 0.01f) << k;
    EXPECT_NEAR(p.position.y, 0, 0.01f) << "dropped onto the floor";
    EXPECT_EQ(p.spawnerLink, 1);
    EXPECT_EQ(p.spawnerIndex, 0);
    EXPECT_EQ(p.spawnerMade, 1);
    EXPECT_EQ(p.homePoint, p.position);
    EXPECT_EQ(p.maxHealth, p.health);
  }
  EXPECT_EQ(Stored(0).liveCount, 5);
  EXPECT_EQ(Stored(0).totalCount, 5);
  EXPECT_EQ(Stored(0).active, 0);
  UpdatePersonSpawners();
  EXPECT_EQ(g_Persons.count, 5);
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME).find("Spawner [0] created [5] persons"), std::string::npos);
}

TEST_F(SpawnerTest, WeaponListsEndAtZeroOrAboveTheToolRange) {
  struct Case {
    std::vector<uint32_t> weapons;
    int count;
  } cases[] = {{{1, 2, 3, 4, 5, 6, 7, 0}, 7}, {{9999, 5}, 2}, {{10000, 5}, 0}, {{1, 2, 3, 4, 5, 6, 7, 8}, 8}, {{}, 0}};
  for (const Case& c : cases) {
    SpawnerRecord r;
    for (size_t k = 0; k < c.weapons.size(); ++k) r.weapons[k] = c.weapons[k];
    EXPECT_EQ(SpawnerWeaponCount(r), c.count);
  }
  // Tool 9999 counts, but gives no weapon; another tool is loaded and held.
  std::vector<int32_t> loaded;
  g_App.tools.loadTool = [&](int32_t tool, uint8_t) { loaded.push_back(tool); };
  SpawnerRecord none = Demo(1), rifle = Demo(1);
  none.weapons[0] = 9999;
  rifle.weapons[0] = 1;
  rifle.position.x = 600;
  g_Scene.spawners = {WriteSpawnerRecord(none), WriteSpawnerRecord(rifle)};
  UpdatePersonSpawners();
  ASSERT_EQ(g_Persons.count, 2);
  EXPECT_EQ(PersonWeaponTool(*GetPerson(0)), 0);
  EXPECT_EQ(PersonWeaponTool(*GetPerson(1)), 1);
  EXPECT_EQ(PersonWeaponPresent(*GetPerson(1)), 1);
  EXPECT_EQ(loaded, std::vector<int32_t>{1});
}

TEST_F(SpawnerTest, ARepeatingSpawnerSpawnsAgainOnceAllItsPersonsDied) {
  WirePersonsWorld();
  SpawnerRecord r = Demo(2);
  r.repeat = 1;
  g_Scene.spawners.push_back(WriteSpawnerRecord(r));
  UpdatePersonSpawners();
  ASSERT_EQ(g_Persons.count, 2);
  UpdatePersonSpawners();
  EXPECT_EQ(g_Persons.count, 2) << "two still live";
  // One dies in the player update, the other in its animation controller.
  GetPerson(0)->health = 0;
  Update(0);
  EXPECT_EQ(Stored(0).liveCount, 1);
  UpdatePersonSpawners();
  EXPECT_EQ(g_Persons.count, 2);
  Person& second = *GetPerson(1);
  second.dead = 1;
  ASSERT_NE(second.animController, nullptr);
  second.animController->UpdateTrack(second.trackB, 1);
  EXPECT_EQ(Stored(0).liveCount, 0);
  EXPECT_EQ(second.spawnerIndex, -1);
  // Both dead (still spawned: their slots stay theirs): two more persons.
  UpdatePersonSpawners();
  EXPECT_EQ(g_Persons.count, 4);
  EXPECT_EQ(Stored(0).liveCount, 2);
  EXPECT_EQ(Stored(0).totalCount, 4);
}

}  // namespace

namespace {

// A controlled person other than the main hero is left out of the person pass:
// its colliders are built from its bones at its place by BuildPersonColliders,
// and a ray through them finds it.
TEST_F(SpawnerTest, AControlledPersonsCollidersFollowItsBonesToItsPlace) {
  g_Scene.spawners.push_back(WriteSpawnerRecord(Demo(1)));
  UpdatePersonSpawners();
  ASSERT_EQ(g_Persons.count, 1);
  Person& p = *GetPerson(0);
  ASSERT_NE(p.animController, nullptr);
  ASSERT_GT(p.colliderCount, 0);
  const Model* model = GetModel(p.modelIndex);
  ASSERT_NE(model, nullptr);
  size_t c = 0;
  while (c < model->colliders.size() && !model->colliders[c].enabled) ++c;
  ASSERT_LT(c, std::min(model->colliders.size(), size_t(p.colliderCount)));
  p.animController->BuildBoneMatrices();
  const Vec3 before = p.colliderCorners[c * 8];
  const D3DXVECTOR3 boxBefore = p.boxMax;

  p.position.x += 500;
  for (int32_t k = 0; k < p.colliderCount * 8; ++k) p.colliderCorners[k] = Vec3(0, 0, 0);
  BuildPersonColliders(0);
  EXPECT_NEAR(p.colliderCorners[c * 8].x, before.x + 500, 0.01f);
  EXPECT_NEAR(p.colliderCorners[c * 8].y, before.y, 0.01f);
  EXPECT_NEAR(p.boxMax.y, boxBefore.y, 0.01f);
  // A ray through that collider at the new place finds it; one at the old place does not.
  D3DXVECTOR3 middle(0, 0, 0);
  for (int k = 0; k < 8; ++k) middle += p.colliderCorners[c * 8 + size_t(k)] / 8.0f;
  EXPECT_EQ(PersonUnderRay(middle - D3DXVECTOR3(0, 0, 400), D3DXVECTOR3(0, 0, 1), 1000), 0);
  EXPECT_EQ(PersonUnderRay(middle - D3DXVECTOR3(500, 0, 400), D3DXVECTOR3(0, 0, 1), 1000), -1);
}

}  // namespace

namespace {

// The hero's bone camera: with the attachment flag set the view hangs on the
// hero's posed bone at the hero's place; with it clear, or with a bone the
// model does not have, the camera keeps its look-at view.
TEST_F(SpawnerTest, TheHerosAttachmentFlagPutsTheViewOnItsBone) {
  g_Scene.spawners.push_back(WriteSpawnerRecord(Demo(1)));
  UpdatePersonSpawners();
  ASSERT_EQ(g_Persons.count, 1);
  Person& hero = *GetPerson(0);
  ASSERT_NE(hero.animController, nullptr);
  hero.animController->BuildBoneMatrices();
  MainHeroIndex = 0;
  const Model* model = GetModel(hero.modelIndex);
  ASSERT_NE(model, nullptr);
  ASSERT_GE(model->headBone, 0);
  hero.position = Vec3(500, 0, 300);
  WirePersonsWorld();
  WireHeroControlServices();
  ResetCameraState();
  const D3DXVECTOR3 eye(10, 170, 20), target(400, 160, 300);
  D3DXMATRIX lookAt;
  g_Camera.eye = eye;
  g_Camera.target = target;
  MatrixLookAtRoll(&lookAt, &eye, &target, &g_Camera.up);
  const D3DXMATRIX& bone = hero.animController->worldMatrices[size_t(model->headBone)];

  struct Case {
    const char* what;
    uint8_t attached;
    int32_t bone;
    bool onBone;
  } cases[] = {{"flag clear", 0, model->headBone, false},
               {"flag set", 1, model->headBone, true},
               {"bone past the model's", 1, 100000, false}};
  for (const Case& c : cases) {
    g_Camera.eye = eye;
    g_Camera.target = target;
    g_CameraViewCache.valid = 0;
    g_HeroCameraAttachment = HeroCameraAttachmentRecord();
    g_HeroCameraAttachment.attached = c.attached;
    g_HeroCameraAttachment.bone = c.bone;
    D3DXMATRIX view;
    g_Camera.BuildViewMatrix(&view);
    if (!c.onBone) {
      for (int i = 0; i < 16; ++i) EXPECT_NEAR((&view._11)[i], (&lookAt._11)[i], 1e-4f) << c.what;
      EXPECT_NEAR(g_Camera.eye.x, eye.x, 1e-4f) << c.what;
      continue;
    }
    // The eye is the bone's point at the hero's place, and the view undoes
    // the bone's turn: the bone's own axes become the view's.
    EXPECT_NEAR(g_Camera.eye.x, bone._41 + 500, 0.01f) << c.what;
    EXPECT_NEAR(g_Camera.eye.y, bone._42 + 0, 0.01f) << c.what;
    EXPECT_NEAR(g_Camera.eye.z, bone._43 + 300, 0.01f) << c.what;
    D3DXMATRIX placed = bone, product;
    placed._41 += 500;
    placed._43 += 300;
    D3DXMatrixMultiply(&product, &placed, &view);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&product._11)[i], (&identity._11)[i], 1e-3f) << c.what << " " << i;
    // The target keeps its place relative to the eye.
    const D3DXVECTOR3 t = g_Camera.target - g_Camera.eye;
    EXPECT_NEAR(t.x, target.x - eye.x, 0.01f) << c.what;
  }
  // A level load turns it off (the wiring's level reset calls this).
  ClearHeroCameraAttachment();
  EXPECT_EQ(g_HeroCameraAttachment.attached, 0);
  g_HeroCameraAttachment = HeroCameraAttachmentRecord();
  g_CameraViewCache.valid = 0;
  ResetCameraState();
}

}  // namespace
