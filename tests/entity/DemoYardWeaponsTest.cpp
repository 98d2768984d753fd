// The vehicle yard's armed persons and its missile launcher on the player's
// level, run in this process as the game runs it (the real level load and
// frame loop, one thirtieth of a second a frame on a hand-driven clock). The
// hero is put where a player comes near each of them; each fires its own kind
// of shot at him: the grenade launcher's and the mortar's shells fly and burst
// on the floor before him, the bow's bolt and the rocket fly at him, the flare
// pistol spends its round, and the launcher's guided missile flies at him and
// bursts beside him. Coming up to the row, he sets off the yard's tracer
// source, which rises over it and throws its lightning at the gunners.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "App/MainLoop.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Explosions.h"
#include "Combat/Projectiles.h"
#include "Effects/Streaks.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/BehaviourLog.h"
#include "Misc/SharedState.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Platform/Window/ManualClock.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"

namespace {

constexpr double kFrameMs = 1000.0 / 30.0;
constexpr float kHeroHp = 1e6f;

int32_t PersonByFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, file)) return i;
  return -1;
}

bool Started(const char* kind, const std::string& name) {
  return BehavioursStarted().count({kind, name}) > 0;
}

class DemoYardWeaponsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 1;  // as the game sets it
    ASSERT_NO_FATAL_FAILURE(level_.Start("yard_weapons_test.html"));
    GodMode = 1;  // the hero's health is not what these tests are about
  }
  void TearDown() override {
    GodMode = 0;
    level_.Stop();
    PhysicsOn = savedPhysics_;
  }
  static void Frame() {
    if (CEntity* hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr)
      hero->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, kHeroHp);
    RunGameFrame();
    AdvanceManualClock(kFrameMs);
  }
  static void PutHero(const Vec3& at) {
    CEntity* hero = GetEntityManager()->GetPlayer();
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(SetEntityPosition(hero, at), 1);
  }
  ManualClockDemoLevel level_;
  int savedPhysics_ = 0;
};

// Each of the yard's gunners along its south kerb, the hero 200 in front of
// it: its weapon's kind of shot leaves it, flies toward him and bursts.
TEST_F(DemoYardWeaponsTest, EachYardGunnerFiresItsKindOfShotAtTheHeroWhoComesNear) {
  const struct Row {
    const char* file;
    int32_t tool, fireType;
    int kind;     // the projectile's kind; -1: the shot launches nothing
    bool bursts;  // it falls short and bursts on the floor before him
  } rows[] = {{"yard_grenadier.per", 203, 9, PK_LAUNCHER_GRENADE, true},
              {"yard_mortar.per", 204, 10, PK_LAUNCHER_GRENADE, true},
              {"yard_archer.per", 206, 12, PK_BOW_BOLT, false},
              {"yard_rocketeer.per", 201, 8, PK_ROCKET, false},
              {"yard_flare.per", 207, 5, -1, false}};
  Frame();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const int32_t gunner = PersonByFile(r.file);
    ASSERT_GE(gunner, 0) << "not in the player's level";
    Person* p = GetPerson(gunner);
    EXPECT_EQ(PersonWeaponTool(*p), r.tool);
    EXPECT_FALSE(Started("fire type", std::to_string(r.fireType)));
    ASSERT_NO_FATAL_FAILURE(PutHero(Vec3(p->position.x, 0, p->position.z + 200)));
    Frame();
    const Vec3 hero(GetEntityManager()->GetPlayer()->GetPers()->position);

    // The first shot of this gunner, followed until it bursts.
    int slot = -1;
    uint32_t launch = 0;
    int kind = -1;
    D3DXVECTOR3 from(0, 0, 0), last(0, 0, 0);
    bool burst = false;
    const int32_t magazine = p->magazine;
    int frames = 0;
    for (; frames < 450 && !burst; ++frames) {
      const size_t explosions = GetExplosionManager() ? GetExplosionManager()->Explosions().size() : 0;
      Frame();
      if (slot < 0) {
        for (int32_t i = 0; i < g_Projectiles.count; ++i) {
          const Projectile& s = g_Projectiles.slots[size_t(i)];
          if (s.inUse && s.owner == gunner) slot = i, launch = s.launch, kind = s.kind, from = last = s.position;
        }
        if (r.kind < 0 && p->magazine < magazine) break;
        continue;
      }
      const Projectile& s = g_Projectiles.slots[size_t(slot)];
      if (s.inUse && s.launch == launch) {
        last = s.position;
        continue;
      }
      burst = GetExplosionManager() && GetExplosionManager()->Explosions().size() > explosions;
      break;
    }
    EXPECT_TRUE(Started("fire type", std::to_string(r.fireType)));
    if (r.kind < 0) {
      // The flare pistol in a person's hands spends a round and launches nothing.
      EXPECT_LT(p->magazine, magazine) << "no round spent in " << frames << " frames";
      EXPECT_LT(slot, 0);
    } else {
      ASSERT_GE(slot, 0) << "no shot in " << frames << " frames";
      EXPECT_EQ(kind, r.kind);
      const D3DXVECTOR3 flown = last - from;
      EXPECT_GT(D3DXVec3Length(&flown), 40.0f) << "the shot did not fly";
      const D3DXVECTOR3 toHero = D3DXVECTOR3(hero.x, last.y, hero.z) - from;
      EXPECT_GT(D3DXVec3Dot(&flown, &toHero), 0.0f) << "the shot flew away from the hero";
      // The shells drop fast and burst in front of him; a bolt or a rocket
      // aimed at his eye (up to a metre over it) may pass over his head.
      if (r.bursts) EXPECT_TRUE(burst) << "the shot did not burst";
    }
    // Out of its sight before the next one.
    ASSERT_NO_FATAL_FAILURE(PutHero(Vec3(3000, 0, 400)));
    for (int i = 0; i < 60; ++i) Frame();
  }
}

// The missile launcher by the yard's east kerb: the hero walking into its
// sight in front of it gets a guided missile, which homes on him and bursts
// into an explosion beside him.
TEST_F(DemoYardWeaponsTest, TheYardsMissileLauncherFiresAMissileThatFliesAtTheHeroAndBursts) {
  Frame();
  const int32_t launcher = PersonByFile("yard_launcher.per");
  ASSERT_GE(launcher, 0) << "not in the player's level";
  CObjectBehaviorManager* manager = GameObjectBehaviors();
  ASSERT_NE(manager, nullptr);
  // Far from it nothing flies.
  for (int i = 0; i < 90; ++i) Frame();
  auto missile = [&]() -> CMissileOBehavior* {
    for (CObjectBehavior* b : manager->Behaviors())
      if (auto* m = dynamic_cast<CMissileOBehavior*>(b)) return m;
    return nullptr;
  };
  EXPECT_EQ(missile(), nullptr);
  EXPECT_FALSE(Started("brain", "launcher"));

  const Vec3 at(GetPerson(launcher)->position);
  ASSERT_NO_FATAL_FAILURE(PutHero(Vec3(at.x - 500, 0, at.z)));
  Frame();
  const Vec3 hero(GetEntityManager()->GetPlayer()->GetPers()->position);
  EXPECT_NEAR(hero.x, at.x - 500, 1.0f);
  CMissileOBehavior* m = nullptr;
  int frames = 0;
  for (; frames < 150 && !(m = missile()); ++frames) Frame();
  ASSERT_NE(m, nullptr) << "no missile in " << frames << " frames";
  EXPECT_TRUE(Started("brain", "launcher"));
  EXPECT_NEAR(m->targetPoint.y, hero.y + 80, 1.0f);
  const Vec3 from = m->Position();
  EXPECT_GT(from.y, at.y + 100) << "launched from the launcher's top";
  EXPECT_GE(m->meshModel, 0) << "the missile has no model";

  // It flies toward the hero and bursts near him: an explosion event there.
  Vec3 last = from;
  bool gone = false;
  for (frames = 0; frames < 150 && !gone; ++frames) {
    last = m->Position();
    const int32_t state = m->state;
    Frame();
    gone = missile() != m || state == CMissileOBehavior::Exploded;
  }
  ASSERT_TRUE(gone) << "the missile still flies after " << frames << " frames";
  EXPECT_TRUE(Started("missile", "models/predmet/0100_clip/raketa.msh"));
  EXPECT_LT(last.DistanceXZ(hero), from.DistanceXZ(hero) - 300) << "it did not fly at the hero";
  bool event = false;
  for (const ExplosionEvent& e : ExplosionEvents)
    if (e.inUse && e.position.DistanceXZ(hero) < 200 && e.radius == 60.0f) event = true;
  EXPECT_TRUE(event) << "no burst near the hero";
}

// The hero coming up to the yard's armed row starts its tracer source (the
// trigger in front of the row, its script): it rises over the row and, while
// it holds, throws its lightning at the gunners, who are hostile to him.
TEST_F(DemoYardWeaponsTest, TheHeroComingUpToTheYardsRowStartsItsTracerSourceWhichStrikesTheGunners) {
  Frame();
  auto active = [] {
    for (const TracerSource& t : TracerSources)
      if (t.timer > 0) return &t;
    return static_cast<const TracerSource*>(nullptr);
  };
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(active(), nullptr) << "a tracer source burns before the hero came";
  const int32_t archer = PersonByFile("yard_archer.per");
  ASSERT_GE(archer, 0);
  ASSERT_NO_FATAL_FAILURE(PutHero(Vec3(3400, 0, -250)));
  const TracerSource* source = nullptr;
  int frames = 0;
  for (; frames < 30 && !(source = active()); ++frames) Frame();
  ASSERT_NE(source, nullptr) << "no tracer source in " << frames << " frames";
  EXPECT_TRUE(Started("effect", "tracer source"));
  const float startY = source->position.y;
  EXPECT_NEAR(source->position.x, 3400.0f, 1.0f);
  // It rises to its height, then holds: the lightning runs from it to the
  // gunners (up to their heads, 150 over their feet).
  bool struck = false;
  for (frames = 0; frames < 150 && !struck; ++frames) {
    Frame();
    const D3DXVECTOR3 archerHead = D3DXVECTOR3(GetPerson(archer)->position) + D3DXVECTOR3(0, 150, 0);
    // (A bolt lasts one frame: its record is read as the frame left it.)
    for (uint32_t i = 0; i < StreakCount; ++i) {
      const D3DXVECTOR3 reach = Streaks[i].end - archerHead;
      const D3DXVECTOR3 from = Streaks[i].start - source->position;
      if (D3DXVec3Length(&reach) < 80.0f && D3DXVec3Length(&from) < 80.0f) struck = true;
    }
  }
  EXPECT_GE(source->position.y, source->topHeight);
  EXPECT_GT(source->position.y, startY + 50.0f) << "it did not rise";
  EXPECT_TRUE(struck) << "no lightning reached the archer";
}

// The yard's unarmed brawler: the hero stepping out of room C's east doorway
// onto the way into the yard, 250 in front of it (in its sight, beyond its
// reach and clear of its body), is seen; it comes to him (its stance raised to
// the fighting one, whose walk and run its set holds) and, within its reach,
// strikes him with its hands (its strike, motion 227), and the blow pushes him
// away.
TEST_F(DemoYardWeaponsTest, TheYardsUnarmedBrawlerStrikesTheHeroWhoComesWithinItsReach) {
  Frame();
  const int32_t brawler = PersonByFile("yard_brawler.per");
  ASSERT_GE(brawler, 0) << "not in the player's level";
  Person* b = GetPerson(brawler);
  EXPECT_EQ(PersonWeaponTool(*b), 0) << "it holds a weapon";
  const Vec3 post(b->position);
  ASSERT_NO_FATAL_FAILURE(PutHero(Vec3(post.x, 0, post.z - 250)));
  Frame();
  auto hero = [] { return Vec3(GetPerson(MainHeroIndex)->position); };
  EXPECT_GT(hero().DistanceXZ(post), 240.0f);
  int frames = 0;
  bool struck = false;
  for (; frames < 240 && !struck; ++frames) {
    Frame();
    struck = b->trackA.motion == 227;
  }
  ASSERT_TRUE(struck) << "no strike in " << frames << " frames (its target " << b->aiTarget << ", "
                      << Vec3(b->position).DistanceXZ(hero()) << " from the hero)";
  EXPECT_EQ(b->aiTarget, MainHeroIndex);
  EXPECT_GE(b->motionBase, 128u);
  const Vec3 at(b->position), before = hero();
  EXPECT_GT(at.DistanceXZ(post), 100.0f) << "it did not come to him";
  EXPECT_LE(at.DistanceXZ(before), b->weaponRange);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_GT(hero().DistanceXZ(at), before.DistanceXZ(at) + 5.0f) << "the blow did not push him away";
}

}  // namespace
