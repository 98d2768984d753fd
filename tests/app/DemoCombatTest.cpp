// The fighting soldier of the demo level, in this process as the game runs it
// (the real level load and frame loop, a hand-driven clock of one thirtieth of
// a second a frame): soldier_c sees the hero, draws and fires at him, a heavy
// hit knocks it down and it stands up again, its shots show their flash and
// throw cases from its rifle, and 1000 damage kills it into a
// falling ragdoll that goes once it has been out of the view for its
// "RagdollLifeTime" (5 s). One level run serves the cases of a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "App/MainLoop.h"
#include "Combat/Bullets.h"
#include "Combat/Casings.h"
#include "Combat/PersonFire.h"
#include "Combat/WeaponMuzzle.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "PersonControllers/PersonScript.h"
#include "Misc/SharedState.h"
#include "Platform/Window/ManualClock.h"
#include "Hero/HeroController.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

constexpr double kFrameMs = 1000.0 / 30.0;
constexpr int32_t kHeroRifle = 9907;
constexpr float kHeroHp = 1e6f;
// Generous limits: the conditions are met in far fewer frames.
constexpr int kDrawAndFireFrames = 1800, kRiseFrames = 1800, kFallFrames = 300, kTakeOverFrames = 30;

class DemoCombatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DemoInProcess::Available()) return;
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 1;  // as the game sets it: the persons get their ragdolls
    ASSERT_NO_FATAL_FAILURE(level_.Start(kLog));
    ASSERT_EQ(entitytest::PutHeroInRoomASoldiersSight(), 1);
    // The demo's soldier_c carries no weapon (its shots would hurt the hero
    // in every demo run); here it holds the hero's rifle, so its shots land.
    CEntity* soldier = entitytest::ActiveEntityNamed("soldier_c");
    ASSERT_NE(soldier, nullptr);
    PersonWeaponTool(*soldier->GetPers()) = kHeroRifle;
    soldier->GetPers()->handSlots[2][1] = 1;
  }
  static void TearDownTestSuite() {
    level_.Stop();
    PhysicsOn = savedPhysics_;
  }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
    soldier_ = entitytest::ActiveEntityNamed("soldier_c");
    ASSERT_NE(soldier_, nullptr);
    hero_ = GetEntityManager()->GetPlayer();
    ASSERT_NE(hero_, nullptr);
    behaviors_ = soldier_->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
    ASSERT_NE(behaviors_, nullptr);
  }
  // One frame of the game's loop (physics, draw, game update) one thirtieth of
  // a second after the last, the view held at `viewYaw_`.
  static void Frame() {
    // The hero outlives the run (his landings and a blast nearby would
    // otherwise end the soldier's battle early): his "HP" starts every frame at
    // kHeroHp, so a frame's damage shows below it.
    if (CEntity* hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr)
      hero->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, kHeroHp);
    g_ViewAngles.yaw = g_ViewAngles.viewYaw = viewYaw_;
    g_ViewAngles.pitch = g_ViewAngles.viewPitch = 0;
    RunGameFrame();
    AdvanceManualClock(kFrameMs);
  }
  // Frames until `done` holds (true) or `limit` frames ran (false).
  static bool FramesUntil(int limit, const std::function<bool()>& done) {
    for (int i = 0; i < limit; ++i) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  static float Now() { return GetGameClock()->current; }
  static float Hp(CEntity* e) { return e->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_HP).GetFloat(); }
  Person& Soldier() const { return *soldier_->GetPers(); }
  // The view yaw that looks from the hero at the soldier (or away from it).
  float YawToSoldier() const {
    const Vec3 from(hero_->GetPers()->position), to(Soldier().position);
    return std::atan2(to.x - from.x, to.z - from.z);
  }
  // The height of the soldier's highest ragdoll body (-1 without one).
  float HighestRagdollBody() const {
    float top = -1;
    D3DXMATRIX body;
    for (int32_t bone = 0; bone < PERSON_BONE_SLOTS; ++bone)
      if (GetRagdollBoneMatrix(soldier_->GetPersIndex(), bone, body)) top = std::max(top, body._42);
    return top;
  }
  template <class B>
  B* Current() const {
    return dynamic_cast<B*>(behaviors_->GetCurrent());
  }
  // Frames until soldier_c fights the hero with its ragdoll following its
  // animation (each case runs in its own process or after the others).
  bool InBattleWithItsRagdoll() const {
    return FramesUntil(kDrawAndFireFrames,
                       [this] { return Current<CBattleBehavior>() != nullptr && Soldier().ragdollMode == 1; });
  }
  // Posts a bullet's damage event from the hero to the soldier, as the hero's
  // shot does.
  void ShootSoldier(float amount) {
    const Vec3 at = Vec3(Soldier().position) + Vec3(0, 120, 0);
    const Vec3 from(hero_->GetPers()->position);
    Vec3 along = at - from;
    along = along * (1.0f / along.Length());
    ASSERT_TRUE(g_App.entity.postDamageEvent);
    g_App.entity.postDamageEvent(soldier_->GetPersIndex(), hero_->GetPersIndex(), amount, 0.0f, 4, 0,
                                 D3DXVECTOR3(at.x, at.y, at.z), D3DXVECTOR3(along.x, along.y, along.z), 30.0f);
  }
  static std::string Log() {
    std::ifstream in(kLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static constexpr const char* kLog = "scripts/demo_combat_test.html";
  static inline ManualClockDemoLevel level_;
  static inline float viewYaw_ = 0;
  static inline uint8_t savedPhysics_ = 0;
  CEntity* soldier_ = nullptr;
  CEntity* hero_ = nullptr;
  CBehaviorAb* behaviors_ = nullptr;
};

TEST_F(DemoCombatTest, SoldierSeesTheHeroDrawsAndFiresAtHim) {
  const int32_t heroIndex = hero_->GetPersIndex();
  // The soldier's damage events that reach the hero's entity, and his "HP"
  // when the first arrives (the damage brain settles it in its next update).
  auto* heard = new entitytest::RecordingBrain(100, false);
  hero_->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(heard);
  int fromSoldier = 0;
  float hpAtHit = -1;
  heard->onEvent = [&](CEvent* e) {
    if (e->type != EVENT_DAMAGE || e->sender != soldier_) return;
    if (fromSoldier++ == 0) hpAtHit = Hp(hero_);
  };
  bool drew = false, firedAtHero = false;
  const bool hurt = FramesUntil(kDrawAndFireFrames, [&] {
    if (auto* battle = Current<CBattleBehavior>()) {
      drew = drew || battle->state == CBattleBehavior::TOBT;
      // It fires where it stands or from the cover point it has taken.
      const bool firing = battle->state == CBattleBehavior::FIRE ||
                          (battle->state == CBattleBehavior::COVER_POINT && battle->cover &&
                           battle->cover->state == CCoverBehavior::ATTACK);
      firedAtHero = firedAtHero || (firing && Soldier().aiTarget == heroIndex);
    }
    return firedAtHero && fromSoldier > 0 && Hp(hero_) < hpAtHit;
  });
  heard->onEvent = nullptr;
  EXPECT_TRUE(drew);
  EXPECT_TRUE(firedAtHero);
  EXPECT_GT(fromSoldier, 0);
  EXPECT_TRUE(hurt) << "the hero's HP stayed " << Hp(hero_) << " after a hit at " << hpAtHit;
  EXPECT_NE(Log().find("soldier_c behavior CBattleBehavior"), std::string::npos);
}

TEST_F(DemoCombatTest, HitOverShootCriticalDamageKnocksItDownAndItStandsUp) {
  const float critical =
      soldier_->Ability<CRpgAb>(SLOT_RPG)->Param(RpgParamMap().at("ShootCriticalDamage")).GetFloat();
  ASSERT_FLOAT_EQ(critical, 60.0f);
  ASSERT_TRUE(InBattleWithItsRagdoll());
  ASSERT_GT(Hp(soldier_), critical + 5.0f);
  ShootSoldier(critical + 5.0f);
  CCriticalDamageBehavior* down = nullptr;
  ASSERT_TRUE(FramesUntil(kTakeOverFrames, [&] { return (down = Current<CCriticalDamageBehavior>()) != nullptr; }));
  bool fell = false, lay = false, rose = false;
  const bool over = FramesUntil(kRiseFrames, [&] {
    CCriticalDamageBehavior* now = Current<CCriticalDamageBehavior>();
    if (now != down) return true;
    fell = fell || Soldier().ragdollMode == 2;
    lay = lay || now->state == CCriticalDamageBehavior::LYING;
    rose = rose || now->state == CCriticalDamageBehavior::STANDING_UP;
    return false;
  });
  EXPECT_TRUE(over) << "still down";
  EXPECT_TRUE(fell);
  EXPECT_TRUE(lay);
  EXPECT_TRUE(rose);
  EXPECT_FALSE(Soldier().dead);
  EXPECT_GT(Hp(soldier_), 0.0f);
  EXPECT_NE(Soldier().ragdollMode, 2);
}

TEST_F(DemoCombatTest, ItsShotsShowTheirFlashAndThrowCasesFromItsRifle) {
  const int32_t soldier = soldier_->GetPersIndex();
  ASSERT_TRUE(InBattleWithItsRagdoll());
  // The soldier's own shots: the flash starts with the shot and its rifle,
  // drawn in view, throws the cases.
  viewYaw_ = YawToSoldier();
  int shots = 0;
  bool flashed = false;
  ScopedService count(g_App.combat.persFireWeapon,
                      [&, inner = g_App.combat.persFireWeapon](int32_t person, int32_t tool, uint8_t secondary) {
                        const uint8_t result = inner(person, tool, secondary);
                        if (person == soldier && result != SHOT_NOTHING) {
                          ++shots;
                          flashed = flashed || PersonMuzzles[size_t(soldier)].parts[0].flashActive;
                        }
                        return result;
                      });
  const auto soldiersCase = [&] {
    for (size_t i = 0; i < g_Casings.count; ++i)
      if (g_Casings.casings[i].inUse && g_Casings.casings[i].person == soldier) return true;
    return false;
  };
  EXPECT_TRUE(FramesUntil(kDrawAndFireFrames, [&] { return shots > 0 && soldiersCase(); }))
      << shots << " shots, no case of the soldier's";
  EXPECT_TRUE(flashed);
}

TEST_F(DemoCombatTest, ThousandDamageKillsItIntoAFallingRagdollGoneFiveSecondsOutOfView) {
  ASSERT_TRUE(InBattleWithItsRagdoll());
  viewYaw_ = YawToSoldier();
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_TRUE(soldier_->onScreen) << "the view does not show the soldier";
  ShootSoldier(1000.0f);
  CDieBehavior* die = nullptr;
  ASSERT_TRUE(FramesUntil(kTakeOverFrames, [&] { return (die = Current<CDieBehavior>()) != nullptr; }));
  EXPECT_TRUE(Soldier().dead);
  EXPECT_EQ(Soldier().ragdollMode, 2);
  // The view turns away at once; the body falls and goes 5 s after it left
  // the view.
  const float top = HighestRagdollBody();
  ASSERT_GT(top, 0.0f);
  float lowest = top, away = -1;
  viewYaw_ += 3.1415927f;
  const bool gone = FramesUntil(kFallFrames + 300, [&] {
    if (away < 0 && !soldier_->onScreen) away = Now();
    if (soldier_->enabled) lowest = std::min(lowest, HighestRagdollBody());
    return !soldier_->enabled;
  });
  ASSERT_TRUE(gone);
  EXPECT_LT(lowest, top * 0.75f);
  ASSERT_GE(away, 0.0f);
  EXPECT_GE(Now() - away, 5.0f - 0.01f);
  EXPECT_LT(Now() - away, 5.0f + 0.2f);
  EXPECT_EQ(Soldier().placed, 0);
}

// A bullet of the hero's that strikes the soldier's chest notes the wound at
// the hit, and the soldier's next draw in view marks the skin there: wound
// triangles near the hit point, facing the bullet, kept from then on.
TEST_F(DemoCombatTest, TheHerosBulletLeavesAWoundAfterAHit) {
  ASSERT_TRUE(InBattleWithItsRagdoll());
  viewYaw_ = YawToSoldier();
  FramesUntil(3, [] { return false; });
  ASSERT_EQ(Soldier().woundTriangleCount, 0u);
  const D3DXVECTOR3 chest(Soldier().keyBonePositions[9]);  // the first spine bone
  const D3DXVECTOR3 from = D3DXVECTOR3(hero_->GetPers()->position) + D3DXVECTOR3(0, 150, 0);
  D3DXVECTOR3 along = chest - from;
  D3DXVec3Normalize(&along, &along);
  SpawnBullet(from, along, 200, 1, MainHeroIndex, 0, nullptr, -1, 0, 1);
  const bool marked = FramesUntil(30, [&] { return Soldier().woundTriangleCount > 0; });
  viewYaw_ = 0;
  ASSERT_TRUE(marked) << "no wound drawn on the soldier";
  EXPECT_EQ(Soldier().newWound, 0) << "the draw took the wound";
  // The hit was noted where the bullet met him, along its flight.
  const Vec3 off = Soldier().woundPoint - Vec3(chest);
  EXPECT_LT(off.Length(), 60.0f);
  EXPECT_GT(Soldier().woundDir.Dot(Vec3(along)), 0.99f);
  EXPECT_LE(Soldier().woundTriangleCount, 4096u);
  const uint32_t kept = Soldier().woundTriangleCount;
  FramesUntil(3, [] { return false; });
  EXPECT_EQ(Soldier().woundTriangleCount, kept) << "the marks stay";
}

TEST_F(DemoCombatTest, TheScriptsShieldItFromTheHerosShots) {
  ASSERT_EQ(hero_->GetPersIndex(), MainHeroIndex);
  const uint32_t soldier = uint32_t(soldier_->GetPersIndex());
  const auto settle = [] { FramesUntil(5, [] { return false; }); };
  ASSERT_EQ(setPersonGodModeByMainHero(soldier, 1), 1);
  const float before = Hp(soldier_);
  ShootSoldier(20.0f);
  settle();
  EXPECT_GE(Hp(soldier_), before) << "hurt by the hero while shielded";
  ASSERT_EQ(setPersonGodModeByMainHero(soldier, 0), 1);
  ShootSoldier(20.0f);
  settle();
  EXPECT_LT(Hp(soldier_), before);  // its armour takes a share
}

// The soldier's ragdoll carries the person with it, knocked down and killed:
// while the bodies lie, the person's centre is among them (not about the
// level's origin); the knocked-down soldier gets up where it lay, its ragdoll
// follows its animation again and it fights on.
TEST_F(DemoCombatTest, ItsRagdollKeepsThePersonWhereTheBodyLiesKnockedDownOrKilled) {
  const float critical =
      soldier_->Ability<CRpgAb>(SLOT_RPG)->Param(RpgParamMap().at("ShootCriticalDamage")).GetFloat();
  // The mean of the ragdoll bodies across the floor.
  const auto bodies = [&](Vec3* mean) {
    Vec3 sum(0, 0, 0);
    int count = 0;
    D3DXMATRIX body;
    for (int32_t bone = 0; bone < PERSON_BONE_SLOTS; ++bone)
      if (GetRagdollBoneMatrix(soldier_->GetPersIndex(), bone, body)) sum = sum + Vec3(body._41, 0, body._43), ++count;
    if (count > 0) *mean = sum * (1.0f / float(count));
    return count > 0;
  };
  const auto across = [](const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); };
  struct Path {
    const char* name;
    float damage;
    bool dies;
  };
  const Path paths[] = {{"knocked down", critical + 5.0f, false}, {"killed", 1000.0f, true}};
  ASSERT_TRUE(InBattleWithItsRagdoll());
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    ASSERT_GT(Hp(soldier_), path.dies ? 0.0f : path.damage);
    // The view holds the soldier: the persons in view are posed every frame.
    viewYaw_ = YawToSoldier();
    Frame();
    const Vec3 stood(Soldier().position);
    ShootSoldier(path.damage);
    ASSERT_TRUE(FramesUntil(kTakeOverFrames, [&] { return Soldier().ragdollMode == 2; }));
    float apart = 0, strayed = 0;
    for (int i = 0; i < 30; ++i) {
      Frame();
      Vec3 lying;
      ASSERT_TRUE(bodies(&lying));
      apart = std::max(apart, across(Vec3(Soldier().centre), lying));
      strayed = std::max(strayed, across(lying, stood));
    }
    EXPECT_LT(strayed, 150.0f) << "the hit throws the body no further";
    // The centre is the figure's root, a limb's length from the middle of the
    // lying bodies at most.
    EXPECT_LT(apart, 120.0f) << "the person's centre leaves its bodies";
    if (path.dies) {
      EXPECT_TRUE(Soldier().dead);
      continue;
    }
    ASSERT_TRUE(FramesUntil(kRiseFrames, [&] { return Current<CCriticalDamageBehavior>() == nullptr; }))
        << "still down";
    EXPECT_LT(across(Vec3(Soldier().position), stood), 150.0f) << "it got up away from where it lay";
    EXPECT_EQ(Soldier().ragdollMode, 1);
    // Its ragdoll follows the animation again: it stands up with the soldier.
    for (int i = 0; i < 5; ++i) Frame();
    Vec3 following;
    ASSERT_TRUE(bodies(&following));
    EXPECT_LT(across(following, Vec3(Soldier().position)), 60.0f);
    EXPECT_GT(HighestRagdollBody(), 100.0f) << "its ragdoll stays lying";
    EXPECT_TRUE(FramesUntil(kDrawAndFireFrames, [&] { return Current<CBattleBehavior>() != nullptr; }));
  }
}

}  // namespace
