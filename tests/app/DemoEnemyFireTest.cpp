// The player's demo level fights back, in this process as the game runs it
// (its wiring and frame loop, one thirtieth of a second a frame on the
// hand-driven clock): the hero stands at his start, in sight of room A's
// fighting soldier (soldier_c, the persons' rifle in its hand; its post is out
// of sight of the start, so once the level runs it is put in the room's
// south-east corner, turned toward him), and is left there. The soldier draws and fires: its muzzle flash is drawn in the frames
// the game reads back, its misses strike beside the hero, its hits kick the
// hero's view and take his health, and he dies; his body stays where he fell.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Combat/PersonFire.h"
#include "Combat/WeaponMuzzle.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewEffects.h"
#include "Interface/DamageIndicator.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"
#include "tests/app/MuzzleFlashWatch.h"
#include "tests/entity/EntityFixture.h"

#ifdef KAVEL_EXE
namespace {

// A generous limit: the soldier kills the hero in far fewer frames.
constexpr int kFrames = 1800;
// The frames the run goes on after the hero's death.
constexpr int kAfterDeath = 30;
constexpr float kFlashReach = 6.0f;  // world units around the muzzle point
// How far from the hero a miss may strike and still be beside him.
constexpr float kBesideHero = 400.0f;

float HeroHp() {
  CEntityManager* m = GetEntityManager();
  CEntity* hero = m ? m->GetPlayer() : nullptr;
  CRpgAb* rpg = hero ? hero->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  return rpg ? rpg->Param(RPG_HP).GetFloat() : 0.0f;
}

TEST(DemoEnemyFire, SoldierCShootsTheHeroStandingInItsSightItsFlashShowsHisViewKicksAndHeDies) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int32_t soldier = -1;
  bool placed = false;
  int frame = 0, deathFrame = -1, hitsOnHero = 0, shots = 0, missesBeside = 0;
  float hpBefore = -1, lowestHp = 1e9f;
  bool kicked = false, frontFlash = false;
  for (DamageFlash& f : g_DamageFlashes) f = DamageFlash();
  // Where the hero's body is when he dies and how far it goes after.
  D3DXVECTOR3 diedAt(0, 0, 0);
  float movedAfterDeath = 0;
  // The soldier's flash: where its muzzle was drawn in this frame, and the
  // picture of the frame before the first frame that drew it.
  MuzzleFlashWatch flash;
  bool& flashNow = flash.flashNow;
  bool& found = flash.found;
  Picture &before = flash.before, &after = flash.after;
  RECT& box = flash.box;
  // A flash far off or partly hidden shows little of its box: the first one
  // whose box it visibly changes counts.
  flash.accept = [](const Picture& b, const Picture& a, const RECT& r) { return ChangedPixels(b, a, r) * 8 > Area(r); };
  WatchMuzzleFlash(&flash, [&] { return soldier; }, kFlashReach, true);
  // The soldier's shots and what they strike besides the hero.
  g_App.combat.persFireWeapon = [&, inner = g_App.combat.persFireWeapon](int32_t person, int32_t tool,
                                                                         uint8_t secondary) {
    const uint8_t result = inner(person, tool, secondary);
    if (person == soldier && result != SHOT_NOTHING) ++shots;
    return result;
  };
  g_App.combat.impactSound = [&, inner = g_App.combat.impactSound](int32_t set, int32_t material,
                                                                    const D3DXVECTOR3& point) {
    if (inner) inner(set, material, point);
    const Person* hero = GetPerson(MainHeroIndex);
    if (!hero || material == FLESH_MATERIAL) return;
    const D3DXVECTOR3 off = point - D3DXVECTOR3(hero->position);
    if (D3DXVec3Length(&off) < kBesideHero) ++missesBeside;
  };
  g_App.entity.postDamageEvent = [&, inner = g_App.entity.postDamageEvent](
                                     int32_t target, int32_t shooter, float amount, float value, int kind, int bone,
                                     const D3DXVECTOR3& at, const D3DXVECTOR3& along, float force) {
    if (target == MainHeroIndex && shooter == soldier && soldier >= 0) ++hitsOnHero;
    inner(target, shooter, amount, value, kind, bone, at, along, force);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (soldier < 0)
        if (CEntity* e = entitytest::ActiveEntityNamed("soldier_c")) soldier = e->GetPersIndex();
      if (!placed) placed = entitytest::PutSoldierCInSightOfTheStart() == 1;
      const Person* hero = GetPerson(MainHeroIndex);
      const Person* s = GetPerson(soldier);
      // The hero looks at the soldier and stays where he stands.
      if (hero && s && deathFrame < 0) {
        const D3DXVECTOR3 d = D3DXVECTOR3(s->position) - D3DXVECTOR3(hero->position);
        g_ViewAngles.yaw = std::atan2(d.x, d.z);
        g_ViewAngles.pitch = 0;
      }
      flashNow = false;
      if (render) render();
      FixFrameTime();
      const float hp = HeroHp();
      if (frame == 2) hpBefore = hp;
      lowestHp = std::min(lowestHp, hp);
      kicked = kicked || g_ViewAngles.pitchRecoil < 0 || D3DXVec3Length(&g_CameraKick.offset) > 0;
      // A hit from the soldier ahead flashes the screen's top edge alone (damage
      // without an outside source would flash every edge).
      frontFlash = frontFlash || (g_DamageFlashes[1].active && !g_DamageFlashes[3].active);
      if (deathFrame < 0 && CallService(g_App.entity.heroDead)) {
        deathFrame = frame;
        if (hero) diedAt = D3DXVECTOR3(hero->position);
      }
      if (deathFrame >= 0 && hero) {
        const D3DXVECTOR3 off = D3DXVECTOR3(hero->position) - diedAt;
        movedAfterDeath = std::max(movedAfterDeath, std::hypot(off.x, off.z));
      }
      if (deathFrame >= 0 && frame >= deathFrame + kAfterDeath) QuitRequest = 1;
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kFrames);
  delete g_LogMgr;
  g_LogMgr = nullptr;

  EXPECT_EQ(code, 0);
  ASSERT_GE(soldier, 0) << "soldier_c has no entity";
  EXPECT_GT(shots, 0) << "soldier_c never fired";
  // Its flash is drawn where its muzzle is: the first frame that drew it
  // differs from the frame before inside the flash's screen box.
  ASSERT_TRUE(found) << "no frame drew soldier_c's flash in view";
  const int changed = ChangedPixels(before, after, box);
  EXPECT_GT(changed * 8, Area(box)) << changed << " of " << Area(box) << " pixels changed in the flash's box "
                                    << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
  // Its misses strike beside the hero, its hits kick his view and take his
  // health, and he dies where he stands.
  EXPECT_GT(missesBeside, 0);
  EXPECT_GT(hitsOnHero, 0);
  EXPECT_TRUE(kicked);
  EXPECT_TRUE(frontFlash) << "no hit flashed the edge toward the soldier";
  EXPECT_GT(hpBefore, 0.0f);
  EXPECT_GT(deathFrame, 0) << "the hero outlived " << kFrames << " frames in the soldier's sight; his HP went from "
                           << hpBefore << " to " << lowestHp;
  EXPECT_LE(lowestHp, 0.0f);
  // The body stays where he fell: the knocks of the shots that killed him do
  // not slide it over the floor.
  EXPECT_LT(movedAfterDeath, 5.0f) << "the dead hero's body went " << movedAfterDeath << " units in " << kAfterDeath
                                   << " frames";
}

}  // namespace
#endif

#ifdef KAVEL_GAME_DIR
#include <cstring>

#include "App/MainLoop.h"
#include "Combat/Bullets.h"
#include "Combat/Traces.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/SearchBehaviors.h"
#include "LUA/ScriptSettings.h"
#include "persons/NakModel.h"
#include "Platform/Window/ManualClock.h"
#include "persons/PersonSlots.h"
#include "tests/DemoInProcess.h"

namespace {

// The persons of the demo that can be hurt fall when their health is gone,
// whether an entity settles their hits (the patrolling soldiers) or not (the
// gunner of room B, the idle soldier of room A): bullets of the hero's rifle
// into each one's body, one a frame, until it dies; then its ragdoll falls.
class DemoCasualtiesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DemoInProcess::Available()) return;
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 1;  // as the game sets it: the persons get their ragdolls
    ASSERT_NO_FATAL_FAILURE(level_.Start("scripts/demo_casualties_test.html"));
  }
  static void TearDownTestSuite() {
    level_.Stop();
    PhysicsOn = savedPhysics_;
    GodMode = 0;
  }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
  }
  static void Frame() {
    GodMode = 1;  // the fight going on around is not what this is about
    RunGameFrame();
    AdvanceManualClock(1000.0 / 30.0);
  }
  static inline ManualClockDemoLevel level_;
  static inline uint8_t savedPhysics_ = 0;
};

int32_t FirstPersonFromFile(const char* file) {
  for (int32_t i = 0; i < PersonScanEnd(); ++i)
    if (const Person* p = GetPerson(i); p && p->placed && p->spawned && !p->hidden && !p->dead &&
        std::strcmp(p->fileName, file) == 0)
      return i;
  return -1;
}

// The hero's own shot is an instant trace along his view, not a flying
// bullet: it meets the persons that can be hurt, those without an entity
// (soldier.per) as well as the AI's. Room A's, which the hero sees from his
// start: the trace tests a person's boxes as its last pose in view left them.
TEST_F(DemoCasualtiesTest, TheHerosInstantShotMeetsEveryDamageablePerson) {
  for (int i = 0; i < 10; ++i) Frame();  // every person in view posed
  for (const char* file : {"persons/soldier_a.per", "persons/soldier_c.per", "persons/soldier.per"}) {
    SCOPED_TRACE(file);
    const int32_t person = FirstPersonFromFile(file);
    ASSERT_GE(person, 0);
    const Person& p = *GetPerson(person);
    // At its middle from a metre and a half away, from the eight sides and from
    // above: another person may stand in some of these lines, not in all.
    const D3DXVECTOR3 at(p.position.x, p.position.y + (p.boxMin.y + p.boxMax.y) * 0.5f, p.position.z);
    std::vector<D3DXVECTOR3> ways{{0, -1, 0}};
    for (int k = 0; k < 8; ++k) ways.emplace_back(std::cos(k * 0.785398f), 0.0f, std::sin(k * 0.785398f));
    bool met = false;
    for (const D3DXVECTOR3& way : ways)
      met = met || TraceRayVsPersons(at - way * 150.0f, way, at + way * 150.0f, nullptr, nullptr, MainHeroIndex,
                                     nullptr, 0) == person;
    EXPECT_TRUE(met) << "no shot at person " << person << " meets it";
  }
}

TEST_F(DemoCasualtiesTest, EveryDamageablePersonFallsWhenItsHealthIsGone) {
  constexpr int kMostShots = 60, kFallFrames = 30;
  constexpr int32_t kHeroRifle = 9907;
  constexpr float kBulletSpeed = 3000, kBulletDamage = 25;
  for (const char* file : {"persons/soldier_a.per", "persons/soldier_b.per", "persons/gunner.per",
                           "persons/soldier.per"}) {
    SCOPED_TRACE(file);
    const int32_t person = FirstPersonFromFile(file);
    ASSERT_GE(person, 0);
    Person& p = *GetPerson(person);
    int shots = 0;
    for (; shots < kMostShots && !p.dead; ++shots) {
      // A bullet of the hero's rifle into the middle of its box from a metre
      // away, on the side that faces the middle of its room (clear of the walls).
      const D3DXVECTOR3 at(p.position.x, p.position.y + (p.boxMin.y + p.boxMax.y) * 0.5f, p.position.z);
      const float roomMiddle = p.position.x < 805 ? 400.0f : 1200.0f;
      D3DXVECTOR3 side(roomMiddle - at.x, 0, 400 - at.z);
      D3DXVec3Normalize(&side, &side);
      SpawnBullet(at + side * 100.0f, -side, kBulletSpeed, kBulletDamage, MainHeroIndex, 0, nullptr, kHeroRifle, 0, 1);
      Frame();
    }
    EXPECT_TRUE(p.dead) << "still standing after " << shots << " shots, health " << p.health;
    for (int i = 0; i < kFallFrames; ++i) Frame();
    EXPECT_EQ(p.ragdollMode, 2) << "its ragdoll does not fall";
  }
}

// Soldier_c, once it has seen the hero, goes after him when he is gone from
// its sight: the hero, put in its sight in room A (his start is out of it),
// then taken into room B, behind the wall
// between the rooms, it leaves where it stood (for an attack point or, losing
// him, to search round where he was).
TEST_F(DemoCasualtiesTest, SoldierCSeesTheHeroAndGoesAfterHimWhenHeIsGone) {
  constexpr int kSeeFrames = 600, kChaseFrames = 900;
  constexpr float kLeft = 150;  // units from where it stood when he went
  CEntity* soldier = entitytest::ActiveEntityNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  auto* behaviors = soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  ASSERT_NE(behaviors, nullptr);
  auto battle = [&] { return dynamic_cast<CBattleBehavior*>(behaviors->GetCurrent()); };
  ASSERT_EQ(entitytest::PutHeroInRoomASoldiersSight(), 1);
  int frame = 0;
  while (frame < kSeeFrames && !battle()) Frame(), ++frame;
  ASSERT_NE(battle(), nullptr) << "soldier_c never fought the hero";
  const Vec3 stood(soldier->GetPers()->position);
  ASSERT_EQ(SetEntityPosition(hero, Vec3(1000, 0, 150)), 1);
  float farthest = 0;
  bool moved = false, searched = false;
  for (frame = 0; frame < kChaseFrames && !(moved && farthest > kLeft); ++frame) {
    Frame();
    farthest = std::max(farthest, Vec3(soldier->GetPers()->position).DistanceXZ(stood));
    if (CBattleBehavior* b = battle()) moved = moved || b->state == CBattleBehavior::MOVE || b->state == CBattleBehavior::WANDER;
    searched = searched || dynamic_cast<CSearchBehavior*>(behaviors->GetCurrent()) ||
               dynamic_cast<CWanderBehavior*>(behaviors->GetCurrent());
  }
  EXPECT_TRUE(moved || searched) << "it neither moved to attack nor searched";
  EXPECT_GT(farthest, kLeft) << "it stayed where it stood";
}

// Room A's breakable crate breaks when the hero shoots it: his bullets take
// its hit points and it goes to its broken state (its pieces fly, the
// ammunition inside spills), with no script helping.
TEST_F(DemoCasualtiesTest, TheBreakableCrateBreaksWhenShot) {
  constexpr int kMostShots = 60, kBreakFrames = 30;
  int32_t crate = -1;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (std::strcmp(g_NakModels.models[i].meshName, "models/crate_breakable.msh") == 0) crate = int32_t(i);
  ASSERT_GE(crate, 0);
  NakModel& m = g_NakModels.models[size_t(crate)];
  ASSERT_GT(m.hitPoints, 0.0f);
  int shots = 0;
  for (; shots < kMostShots && m.hitPoints > 0; ++shots) {
    // From half a metre west of it, at its middle.
    const D3DXVECTOR3 at(m.position.x, m.position.y, m.position.z);
    SpawnBullet(at - D3DXVECTOR3(50, 0, 0), D3DXVECTOR3(1, 0, 0), 3000, 25, MainHeroIndex, 0, nullptr, 9907, 0, 1);
    Frame();
  }
  EXPECT_LE(m.hitPoints, 0.0f) << "whole after " << shots << " shots";
  for (int i = 0; i < kBreakFrames && m.breakState != 10; ++i) Frame();
  EXPECT_EQ(m.breakState, 10) << "it did not break";
}

}  // namespace
#endif
