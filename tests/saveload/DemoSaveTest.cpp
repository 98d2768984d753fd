// Quick save and quick load in the demo level run in this process as the game
// runs it: the key map's quick save (action 24) writes slot 14, the quick load
// (action 25) brings back the flags, the persons and the crate's body as they
// were saved, and a forged physics archive or a damaged key file is refused
// while the game runs on. A soldier killed into a falling ragdoll comes back
// from the quick load as the same falling corpse. The level's once-per-level
// set-up is not made a second time by the turns after a quick load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "App/MainLoop.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/LevelFlags.h"
#include "LUA/ScriptControl.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Object/OBehavior/TurretOBehavior.h"
#include "Misc/SharedState.h"
#include "Misc/Services.h"
#include "Render/FrameRender.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "Platform/Window/ManualClock.h"
#include "ragdoll/Ragdoll.h"
#include "persons/Persons.h"
#include "saveload/KeyFile.h"
#include "LUA/ScriptSettings.h"
#include "tools/WeaponSlots.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/saveload/OwnSavesFolder.h"

namespace {

// The demo game in this process with a saves folder of its own, the working
// save slot and a key map whose one action, `action`, is down (and pressed)
// while a frame runs with it.
struct QuickSaveGame {
  ScopedServices services;
  DemoInProcess demo;
  std::unique_ptr<OwnSavesFolder> folder;
  int action = -1;

  // Call inside ASSERT_NO_FATAL_FAILURE.
  void Open(const char* htmlLog, const char* level) {
    ASSERT_NO_FATAL_FAILURE(demo.Open(htmlLog, 320, 240));
    folder = std::make_unique<OwnSavesFolder>(std::filesystem::current_path().string());
    ASSERT_TRUE(folder->ok());
    CurrentSaveSlot = WORKING_SAVE_SLOT;
    ASSERT_TRUE(LoadLevel(level, 0));
    g_App.app.actionDown = [this](int a) { return a == action; };
    g_App.app.actionPressed = g_App.app.actionDown;  // one frame of the key: a press
  }
  // n frames of the game loop on the manual clock (1/30 s each), the first
  // with the action `a` down.
  void ClockFrames(int n, int a = -1) {
    for (int i = 0; i < n; ++i) {
      action = i == 0 ? a : -1;
      RunGameFrame();
      AdvanceManualClock(1000.0 / 30.0);
    }
    action = -1;
  }
};

TEST(DemoSave, QuickSaveAndQuickLoadThroughTheKeyMap) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  QuickSaveGame game;
  ASSERT_NO_FATAL_FAILURE(game.Open("scripts/demo_save_test.html", "levels/demo.txt"));
  int& action = game.action;
  for (int frame = 0; frame < 30; ++frame) ASSERT_EQ(App_Render(), 0);

  // The demo crate: the level's placed-model body.
  auto crate = []() -> GameDynamicBody* {
    if (!g_Physics) return nullptr;
    for (GameDynamicBody* b : g_Physics->m_gameDynBodies)
      if (b->gameObject()->kind() == GOK_NAK_MODEL && b->actor()) return b;
    return nullptr;
  };
  ASSERT_NE(crate(), nullptr);
  const NxVec3 levelPlace = crate()->actor()->getGlobalPosition();
  crate()->actor()->setGlobalPosition(levelPlace + NxVec3(1, 0, 0));

  const int32_t soldier = 1;
  ASSERT_NE(GetPerson(soldier), nullptr);
  LevelFlags[100] = 5;
  LocalLevelFlags[10] = 6;
  // Away from where the scene puts it, so that a reload of the bare level
  // would not pass.
  GetPerson(soldier)->position.x += 200;
  const D3DXVECTOR3 scenePlace = GetPerson(soldier)->position - D3DXVECTOR3(200, 0, 0);
  action = 24;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  ASSERT_EQ(std::filesystem::file_size("saves/save014/last.sav"), KEY_FILE_SIZE);
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.sav"));
  EXPECT_GT(std::filesystem::file_size("saves/save014/scr.dds"), 512u * 512u) << "the last frame, 512 x 512";
  const D3DXVECTOR3 saved = GetPerson(soldier)->position;
  const NxVec3 crateSaved = crate()->actor()->getGlobalPosition();
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.phsave"));
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.xml"));
  const std::string scene = TestDir::Read("saves/save014/demo.xml");
  EXPECT_NE(scene.find("_castType_2_objType_1_objIndex_"), std::string::npos);
  EXPECT_EQ(scene.find("objType_7"), std::string::npos);
  crate()->actor()->setGlobalPosition(levelPlace + NxVec3(-1, 0, 0));

  LevelFlags[100] = 50;
  LocalLevelFlags[10] = 60;
  GetPerson(soldier)->position.x += 500;
  for (int frame = 0; frame < 10; ++frame) ASSERT_EQ(App_Render(), 0);
  action = 25;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  EXPECT_EQ(LevelFlags[100], 5);
  EXPECT_EQ(LocalLevelFlags[10], 6);
  ASSERT_NE(GetPerson(soldier), nullptr);
  const D3DXVECTOR3 back = GetPerson(soldier)->position;
  EXPECT_NEAR(back.x, saved.x, 5.0f);
  EXPECT_NEAR(back.z, saved.z, 5.0f);
  EXPECT_GT(std::abs(back.x - scenePlace.x), 100.0f);
  ASSERT_NE(crate(), nullptr) << "the crate's body is linked to its saved actor";
  const NxVec3 crateBack = crate()->actor()->getGlobalPosition();
  EXPECT_NEAR(crateBack.x, crateSaved.x, 0.03f);
  EXPECT_NEAR(crateBack.z, crateSaved.z, 0.03f);
  EXPECT_GT(std::abs(crateBack.x - levelPlace.x), 0.5f);

  // A forged physics archive: refused, the level's own bodies stay.
  TestDir::Write("saves/save014/demo.phsave", std::string(64, '\x7f'));
  action = 25;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  ASSERT_NE(crate(), nullptr);
  EXPECT_EQ(LevelFlags[100], 5) << "the rest of the save still loads";

  // A cut key file: refused with a log row and a message; the running level
  // stays as it was (the crate where the last load put it) and plays on.
  std::string key = TestDir::Read("saves/save014/last.sav");
  key.resize(100);
  TestDir::Write("saves/save014/last.sav", key);
  action = 25;
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  EXPECT_STREQ(g_Level.currentLevelName, "demo.txt");
  ASSERT_NE(crate(), nullptr);
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(App_Render(), 0);
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  const std::string html = TestDir::Read("scripts/demo_save_test.html");
  const std::string startup = game.demo.Close();
  EXPECT_NE(startup.find("SaveNewGame Ok"), std::string::npos) << startup;
  DemoInProcess::ExpectWired(startup, {"saveGame", "loadLastSave", "copySaveSlot", "deleteSaveSlot",
                                       "loadSerializedEntities", "saveScriptFactory", "loadPersonControllers"});
  EXPECT_NE(html.find("demo.phsave is refused"), std::string::npos);
  EXPECT_NE(html.find("last.sav is refused"), std::string::npos);
}

CEntity* ActiveNamed(const std::string& name) {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  for (int32_t i : m->ActiveList())
    if (CEntity* e = m->GetEntity(i); e && e->name == name) return e;
  return nullptr;
}

// Where a ragdoll body is and how it moves.
struct BodyState {
  NxVec3 place, velocity, spin;
  bool falling;
};

std::vector<BodyState> RagdollBodies(int32_t person) {
  std::vector<BodyState> out;
  for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies)
    if (b.actor)
      out.push_back({b.actor->getGlobalPosition(), b.actor->getLinearVelocity(), b.actor->getAngularVelocity(),
                     b.actor->isDynamic() && !b.actor->readBodyFlag(NX_BF_KINEMATIC)});
  return out;
}

// soldier_c (its ragdoll built, as the game builds the persons' ragdolls) is
// killed by 1000 damage from the hero and falls as a ragdoll; the quick save
// takes it mid-fall; the game runs on until the corpse lies elsewhere, and the
// quick load brings the corpse back where it was saved, falling with its
// saved velocities, its death behavior running, and the game plays on.
TEST(DemoSave, AFallingCorpseComesBackFallingFromTheQuickLoad) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  QuickSaveGame game;
  const uint8_t physicsWas = PhysicsOn;
  PhysicsOn = 1;  // as the game sets it: the persons get their ragdolls
  SetManualClock(true);
  ASSERT_NO_FATAL_FAILURE(game.Open("scripts/demo_corpse_save_test.html", "levels/demo.txt"));
  auto frame = [&] { game.ClockFrames(1); };
  auto frameWith = [&](int a) { game.ClockFrames(1, a); };

  CEntity* soldier = ActiveNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  const int32_t person = soldier->GetPersIndex();
  for (int i = 0; i < 300 && GetPerson(person)->ragdollMode != 1; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_EQ(GetPerson(person)->ragdollMode, 1) << "the soldier's ragdoll never followed its animation";
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  ASSERT_TRUE(g_App.entity.postDamageEvent);
  const D3DXVECTOR3 at = GetPerson(person)->position + D3DXVECTOR3(0, 120, 0);
  D3DXVECTOR3 along = at - GetPerson(hero->GetPersIndex())->position;
  along /= std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
  g_App.entity.postDamageEvent(person, hero->GetPersIndex(), 1000.0f, 0.0f, 4, 0, at, along, 30.0f);
  for (int i = 0; i < 30 && GetPerson(person)->ragdollMode != 2; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_EQ(GetPerson(person)->ragdollMode, 2) << "the soldier did not die into a falling ragdoll";
  ASSERT_TRUE(GetPerson(person)->dead);
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(frame());

  // The save is made inside the frame after its physics step: the bodies
  // stand as saved until the next frame steps them.
  ASSERT_NO_FATAL_FAILURE(frameWith(24));
  ASSERT_TRUE(std::filesystem::exists("saves/save014/demo.emsav"));
  const std::vector<BodyState> saved = RagdollBodies(person);
  ASSERT_FALSE(saved.empty());
  float fastest = 0;
  for (const BodyState& b : saved) {
    EXPECT_TRUE(b.falling);
    fastest = std::max(fastest, b.velocity.magnitude());
  }
  ASSERT_GT(fastest, 0.1f) << "the corpse had stopped before the save: its velocities show nothing";

  for (int i = 0; i < 45; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  float moved = 0;
  const std::vector<BodyState> later = RagdollBodies(person);
  for (size_t i = 0; i < std::min(later.size(), saved.size()); ++i)
    moved = std::max(moved, (later[i].place - saved[i].place).magnitude());
  ASSERT_GT(moved, 0.05f) << "the corpse did not move on after the save";

  ASSERT_NO_FATAL_FAILURE(frameWith(25));
  soldier = ActiveNamed("soldier_c");
  ASSERT_NE(soldier, nullptr) << "the corpse's entity is back";
  ASSERT_EQ(soldier->GetPersIndex(), person);
  EXPECT_TRUE(GetPerson(person)->dead);
  EXPECT_EQ(GetPerson(person)->ragdollMode, 2);
  const std::vector<BodyState> back = RagdollBodies(person);
  ASSERT_EQ(back.size(), saved.size());
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE("body " + std::to_string(i));
    EXPECT_TRUE(back[i].falling);
    EXPECT_LT((back[i].place - saved[i].place).magnitude(), 0.01f);
    EXPECT_LT((back[i].velocity - saved[i].velocity).magnitude(), 0.01f);
    EXPECT_LT((back[i].spin - saved[i].spin).magnitude(), 0.01f);
  }
  const CBehaviorAb* behaviors = soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  ASSERT_NE(behaviors, nullptr);
  EXPECT_NE(dynamic_cast<const CDieBehavior*>(behaviors->GetActive()), nullptr);

  // The game plays on: the corpse falls on from where it was saved.
  for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  const std::vector<BodyState> after = RagdollBodies(person);
  ASSERT_EQ(after.size(), saved.size());
  float onwards = 0;
  for (size_t i = 0; i < after.size(); ++i) onwards = std::max(onwards, (after[i].place - saved[i].place).magnitude());
  EXPECT_GT(onwards, 0.0f);
  const std::string html = TestDir::Read("scripts/demo_corpse_save_test.html");
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  game.demo.Close();
  SetManualClock(false);
  PhysicsOn = physicsWas;
  EXPECT_EQ(html.find("CEntityManager::load failed"), std::string::npos);
  EXPECT_EQ(html.find("does not fit its ragdoll"), std::string::npos);
}

// The checks' level makes a rope of ten segments (nine spherical joints) on the
// script's first turn; it falls over beside the torch. The quick save takes it
// as it strikes the floor, and the quick load brings it back as it was: every
// segment with its pose, velocities, mass and damping, every joint with its
// segments, frames, limits and springs; the rope is the script's rope 0 again
// and nothing is logged as failed. The first frame after a load does not step
// the scene, so the run after the load is one frame behind the run after the
// save. A saved scene holds bodies and joints but not the contacts the
// collision library keeps from step to step, so the run after the load meets
// the floor afresh: for its first steps it follows the run after the save
// within a millimetre. Then the rope sliding over the floor makes centimetres
// of any difference (a micrometre added to one segment's place parts two runs
// by 1 to 8 cm after 60 frames, whatever the segment and axis), so after 60
// frames each segment is held within 15 cm of the run without the load (a
// segment is 18 cm long): a rope that lost its velocities in the load ends a metre
// away, one that came back twice as heavy a third of a metre. Every joint then
// still holds its two segments together within 1 cm.
TEST(DemoSave, ARopeComesBackWithItsJointsFromTheQuickLoad) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  QuickSaveGame game;
  SetManualClock(true);
  ASSERT_NO_FATAL_FAILURE(game.Open("scripts/demo_rope_save_test.html", "levels/demo_checks.txt"));
  auto frames = [&](int n, int a = -1) { game.ClockFrames(n, a); };
  auto rope = [] { return g_Physics ? g_Physics->getRope(0) : nullptr; };
  auto segments = [&] {
    std::vector<NxVec3> out;
    if (PhysXRope* r = rope())
      for (NxActor* a : r->segments()) out.push_back(a ? a->getGlobalPosition() : NxVec3(1e9f, 1e9f, 1e9f));
    return out;
  };
  // How far the segments of two runs lie apart, at worst.
  auto widestParting = [](const std::vector<NxVec3>& a, const std::vector<NxVec3>& b) {
    float widest = a.size() == b.size() ? 0.0f : 1e9f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) widest = std::max(widest, (a[i] - b[i]).magnitude());
    return widest;
  };
  // How far apart a joint's anchor is on its two segments, at worst.
  auto widestJoint = [&] {
    float widest = 0;
    for (NxJoint* j : rope()->joints()) {
      NxActor *a = nullptr, *b = nullptr;
      j->getActors(&a, &b);
      if (!a || !b) return 1e9f;
      const NxVec3 onA = a->getGlobalPose() * j->desc().localAnchor[0];
      const NxVec3 onB = b->getGlobalPose() * j->desc().localAnchor[1];
      widest = std::max(widest, (onA - onB).magnitude());
    }
    return widest;
  };
  auto joined = [&] {
    int n = 0;
    for (NxJoint* j : rope()->joints()) n += j != nullptr;
    return n;
  };
  // A segment as a step of the scene meets it.
  struct Segment {
    NxMat34 pose;
    NxVec3 velocity, spin, inertia;
    float mass, linearDamping, angularDamping;
  };
  auto bodies = [&] {
    std::vector<Segment> out;
    for (NxActor* a : rope()->segments())
      out.push_back({a->getGlobalPose(), a->getLinearVelocity(), a->getAngularVelocity(),
                     a->getMassSpaceInertiaTensor(), a->getMass(), a->getLinearDamping(), a->getAngularDamping()});
    return out;
  };
  // Each joint with the indices of its two segments (-1: not a segment).
  auto jointsNow = [&] {
    std::vector<std::pair<NxSphericalJointDesc, std::pair<int, int>>> out;
    const std::vector<NxActor*>& segs = rope()->segments();
    auto index = [&](NxActor* a) {
      const auto it = std::find(segs.begin(), segs.end(), a);
      return it == segs.end() ? -1 : int(it - segs.begin());
    };
    for (NxJoint* j : rope()->joints()) {
      NxSphericalJointDesc d;
      EXPECT_TRUE(j->saveToDesc(d)) << "a rope joint that is not spherical";
      out.push_back({d, {index(d.actor[0]), index(d.actor[1])}});
    }
    return out;
  };

  ASSERT_NO_FATAL_FAILURE(frames(20));
  ASSERT_EQ(segments().size(), 10u) << "the checks' script made no rope";
  ASSERT_EQ(joined(), 9);
  ASSERT_NO_FATAL_FAILURE(frames(1, 24));
  ASSERT_TRUE(std::filesystem::exists("saves/save014/demo_checks.xml"));
  const std::vector<NxVec3> saved = segments();
  const std::vector<Segment> savedBodies = bodies();
  const auto savedJoints = jointsNow();
  constexpr int kEarly = 3, kLate = 60;
  std::vector<std::vector<NxVec3>> straight;
  for (int i = 0; i < kLate; ++i) {
    ASSERT_NO_FATAL_FAILURE(frames(1));
    straight.push_back(segments());
  }
  ASSERT_GT(widestParting(straight.back(), saved), 0.1f) << "the rope stood still after the save: the comparison shows nothing";

  ASSERT_NO_FATAL_FAILURE(frames(1, 25));
  ASSERT_NE(rope(), nullptr) << "the rope is not back after the quick load";
  ASSERT_EQ(segments().size(), 10u);
  ASSERT_EQ(joined(), 9);
  const std::vector<Segment> back = bodies();
  for (size_t i = 0; i < back.size(); ++i) {
    const Segment &was = savedBodies[i], &is = back[i];
    EXPECT_LT((is.pose.t - was.pose.t).magnitude(), 1e-5f) << "segment " << i;
    for (int r = 0; r < 3; ++r)
      EXPECT_LT((is.pose.M.getRow(r) - was.pose.M.getRow(r)).magnitude(), 1e-5f) << "segment " << i;
    EXPECT_LT((is.velocity - was.velocity).magnitude(), 1e-5f) << "segment " << i;
    EXPECT_LT((is.spin - was.spin).magnitude(), 1e-5f) << "segment " << i;
    EXPECT_LT((is.inertia - was.inertia).magnitude(), 1e-6f * was.inertia.magnitude()) << "segment " << i;
    EXPECT_FLOAT_EQ(is.mass, was.mass) << "segment " << i;
    EXPECT_FLOAT_EQ(is.linearDamping, was.linearDamping) << "segment " << i;
    EXPECT_FLOAT_EQ(is.angularDamping, was.angularDamping) << "segment " << i;
  }
  const auto backJoints = jointsNow();
  ASSERT_EQ(backJoints.size(), savedJoints.size());
  for (size_t i = 0; i < backJoints.size(); ++i) {
    const NxSphericalJointDesc &was = savedJoints[i].first, &is = backJoints[i].first;
    EXPECT_EQ(backJoints[i].second, savedJoints[i].second) << "joint " << i << " holds other segments";
    for (int k = 0; k < 2; ++k) {
      EXPECT_LT((is.localAnchor[k] - was.localAnchor[k]).magnitude(), 1e-5f) << "joint " << i;
      EXPECT_LT((is.localAxis[k] - was.localAxis[k]).magnitude(), 1e-5f) << "joint " << i;
      EXPECT_LT((is.localNormal[k] - was.localNormal[k]).magnitude(), 1e-5f) << "joint " << i;
    }
    EXPECT_FLOAT_EQ(is.twistLimit.low.value, was.twistLimit.low.value) << "joint " << i;
    EXPECT_FLOAT_EQ(is.twistLimit.high.value, was.twistLimit.high.value) << "joint " << i;
    EXPECT_FLOAT_EQ(is.swingLimit.value, was.swingLimit.value) << "joint " << i;
    EXPECT_FLOAT_EQ(is.twistSpring.spring, was.twistSpring.spring) << "joint " << i;
    EXPECT_FLOAT_EQ(is.twistSpring.damper, was.twistSpring.damper) << "joint " << i;
    EXPECT_FLOAT_EQ(is.swingSpring.spring, was.swingSpring.spring) << "joint " << i;
    EXPECT_FLOAT_EQ(is.swingSpring.damper, was.swingSpring.damper) << "joint " << i;
    EXPECT_EQ(is.flags, was.flags) << "joint " << i;
  }

  // The first frame after the load leaves the rope where it was saved; the
  // frames after it step as the frames after the save did.
  ASSERT_NO_FATAL_FAILURE(frames(1));
  EXPECT_LT(widestParting(segments(), saved), 1e-5f) << "the first frame after the load stepped the scene";
  for (int i = 0; i < kEarly; ++i) {
    ASSERT_NO_FATAL_FAILURE(frames(1));
    EXPECT_LT(widestParting(segments(), straight[size_t(i)]), 1e-3f) << "step " << i + 1 << " after the load";
  }
  ASSERT_NO_FATAL_FAILURE(frames(kLate - kEarly));
  const std::vector<NxVec3> loaded = segments();
  for (size_t i = 0; i < loaded.size(); ++i)
    EXPECT_LT((loaded[i] - straight.back()[i]).magnitude(), 0.15f) << "segment " << i;
  EXPECT_LT(widestJoint(), 0.01f);
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  const std::string html = TestDir::Read("scripts/demo_rope_save_test.html");
  game.demo.Close();
  SetManualClock(false);
  EXPECT_EQ(html.find("Failed to create joint"), std::string::npos);
  EXPECT_EQ(html.find("Failed to create actor"), std::string::npos);
}

// Every weapon slot of the hero's current set and of his stored set, with its
// ammunition, and the selected slot come back from the quick save through the
// quick load, whatever was fired or picked up in between; the key file's
// counters of the selected slot say what the slot held.
TEST(DemoSave, WeaponSlotsAndTheirAmmunitionComeBackFromTheQuickLoad) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  QuickSaveGame game;
  ASSERT_NO_FATAL_FAILURE(game.Open("scripts/demo_slots_save_test.html", "levels/demo.txt"));
  int& action = game.action;
  int frame = 0;
  auto run = [&](int n, int a = -1) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      if (frame == 1) GodMode = 1;
      action = i == 0 ? a : -1;
      ASSERT_EQ(App_Render(), 0);
      action = -1;
    }
  };
  ASSERT_NO_FATAL_FAILURE(run(30));

  // Each slot's counters made its own, so a slot read into another's place,
  // a field left out or the level's own fill shows.
  constexpr int kUsed = WEAPON_USED;
  auto counters = [](WeaponSet& set, int base) {
    for (int g = 0; g < kUsed; ++g)
      for (int e = 0; e < kUsed; ++e) {
        WeaponSlot& s = set.slots[size_t(g)][size_t(e)];
        const int n = base + g * 10 + e;
        s.primaryReserve = n, s.primaryMagazine = n % 30 + 1;
        s.secondaryReserve = n % 7 + 1, s.secondaryMagazine = n % 3 + 1, s.shotCount = n % 11 + 1;
      }
  };
  counters(g_WeaponSlots.current, 100);
  counters(g_WeaponSlots.storedMain, 50);
  ASSERT_NO_FATAL_FAILURE(run(1, 24));
  ASSERT_TRUE(std::filesystem::exists("saves/save014/last.sav"));
  const WeaponSet current = g_WeaponSlots.current, stored = g_WeaponSlots.storedMain;
  const int32_t group = g_WeaponSlots.currentGroup, entry = g_WeaponSlots.currentEntry;
  const int32_t hero = MainHeroIndex;
  int available = 0;
  for (int g = 0; g < kUsed; ++g)
    for (int e = 0; e < kUsed; ++e) available += current.slots[size_t(g)][size_t(e)].available;
  ASSERT_GT(available, 0) << "the demo hero carries no weapon";
  const std::string key = TestDir::Read("saves/save014/last.sav");
  ASSERT_EQ(key.size(), KEY_FILE_SIZE);
  int32_t inFile[4];
  std::memcpy(inFile, key.data() + keyfile::AMMO_COUNTERS, sizeof inFile);
  const WeaponSlot& selected = current.slots[size_t(group)][size_t(entry)];
  EXPECT_EQ(inFile[0], selected.primaryReserve);
  EXPECT_EQ(inFile[1], selected.primaryMagazine);
  EXPECT_EQ(inFile[2], selected.secondaryReserve);
  EXPECT_EQ(inFile[3], selected.secondaryMagazine);

  // Spent and picked up after the save.
  counters(g_WeaponSlots.current, 3);
  counters(g_WeaponSlots.storedMain, 7);
  ASSERT_NO_FATAL_FAILURE(run(10));
  ASSERT_NO_FATAL_FAILURE(run(1, 25));
  ASSERT_NO_FATAL_FAILURE(run(5));
  EXPECT_EQ(g_WeaponSlots.currentGroup, group);
  EXPECT_EQ(g_WeaponSlots.currentEntry, entry);
  EXPECT_EQ(MainHeroIndex, hero);
  for (int g = 0; g < kUsed; ++g)
    for (int e = 0; e < kUsed; ++e) {
      SCOPED_TRACE("group " + std::to_string(g) + " entry " + std::to_string(e));
      const WeaponSlot& was = current.slots[size_t(g)][size_t(e)];
      const WeaponSlot& now = g_WeaponSlots.current.slots[size_t(g)][size_t(e)];
      EXPECT_EQ(now.available, was.available);
      EXPECT_EQ(now.toolId, was.toolId);
      EXPECT_EQ(now.primaryReserve, was.primaryReserve);
      EXPECT_EQ(now.primaryMagazine, was.primaryMagazine);
      EXPECT_EQ(now.secondaryReserve, was.secondaryReserve);
      EXPECT_EQ(now.secondaryMagazine, was.secondaryMagazine);
      EXPECT_EQ(now.shotCount, was.shotCount);
      EXPECT_TRUE(g_WeaponSlots.storedMain.slots[size_t(g)][size_t(e)] == stored.slots[size_t(g)][size_t(e)]);
    }
  GodMode = 0;
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  const std::string html = TestDir::Read("scripts/demo_slots_save_test.html");
  game.demo.Close();
  EXPECT_EQ(html.find("Weapons and tool effects cannot be loaded"), std::string::npos);
}

// The demo level's once-per-level set-up (the rope, the soldier's pack, the
// turret, the gas, the fuses, the handheld) is saved with the level: its
// guards are the level scripts' global variables, which a quick load brings
// back with the rope, the turret and the rest, so the run script's turns
// after the load set up nothing a second time.
TEST(DemoSave, TheQuickLoadSetsUpTheLevelOnlyOnce) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  QuickSaveGame game;
  SetManualClock(true);
  ASSERT_NO_FATAL_FAILURE(game.Open("scripts/demo_once_save_test.html", "levels/demo.txt"));
  auto run = [&](int n, int a = -1) { game.ClockFrames(n, a); };
  auto turrets = [] {
    int n = 0;
    if (CObjectBehaviorManager* m = GameObjectBehaviors())
      for (CObjectBehavior* b : m->Behaviors()) n += dynamic_cast<CTurretOBehavior*>(b) != nullptr;
    return n;
  };
  auto ropes = [] {
    int n = 0;
    while (g_Physics && g_Physics->getRope(n)) ++n;
    return n;
  };
  const uint8_t physicsWas = PhysicsOn;
  PhysicsOn = 1;  // as the game sets it
  ASSERT_NO_FATAL_FAILURE(run(20));
  ASSERT_EQ(ropes(), 1);
  ASSERT_EQ(turrets(), 1);
  ASSERT_NO_FATAL_FAILURE(run(1, 24));
  ASSERT_TRUE(std::filesystem::exists("saves/save014/demo.sav"));
  ASSERT_NO_FATAL_FAILURE(run(10));
  ASSERT_NO_FATAL_FAILURE(run(1, 25));
  EXPECT_FLOAT_EQ(getVarGlobal("demo_rope"), 1.0f) << "the level's flags come back with its scripts";
  ASSERT_NO_FATAL_FAILURE(run(20));
  EXPECT_EQ(ropes(), 1) << "one rope after the load";
  EXPECT_EQ(turrets(), 1) << "one turret after the load";
  const std::string html = TestDir::Read("scripts/demo_once_save_test.html");
  game.demo.Close();
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  PhysicsOn = physicsWas;
  SetManualClock(false);
  for (const char* row : {"demo rope hung", "demo soldier pack [", "demo poison gas zone in room C",
                          "demo effects: fuses on the drums", "demo handheld added ["}) {
    size_t n = 0;
    for (size_t at = html.find(row); at != std::string::npos; at = html.find(row, at + 1)) ++n;
    EXPECT_EQ(n, 1u) << row;
  }
}

}  // namespace
