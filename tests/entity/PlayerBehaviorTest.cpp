// The player entity's behaviors (the death request with and without god mode,
// the behavior the manager gives by game mode, the weapon put away while
// swimming, the interactive objects' use in game mode 4) and the remote
// players' avatar behavior (move directions, report handling).
#include <cmath>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/EntityWiring.h"
#include "Entity/MPBehavior.h"
#include "Entity/PlayerBehaviors.h"
#include "Misc/Services.h"
#include "Hero/HeroController.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

class PlayerBehaviorTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    savedHero_ = MainHeroIndex;
    TestDir::Write("persons/mhero.xml", "<e group=\"0\"><RpgAb HP=\"40\"/></e>");
    TestDir::Write("persons/a.xml", "<e group=\"1\"><RpgAb HP=\"50\"/></e>");
    soldier_ = Add(MakePerson("persons/a.per", 10));
    hero_ = Add(MakePerson("persons/hero.per", 0));
    MainHeroIndex = hero_;
  }
  void TearDown() override {
    MainHeroIndex = savedHero_;
    g_HeroControl.useLock1 = g_HeroControl.useLock2 = 0;
    EntityTest::TearDown();
  }
  CEntity* Player() const { return manager_->GetPlayer(); }
  CBehavior* PlayerBehavior() const {
    manager_->GetPlayer()->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->Update();
    return manager_->GetPlayer()->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetActive();
  }

  ScopedServices services_;
  int32_t hero_ = -1, soldier_ = -1, savedHero_ = -1;
};

TEST_F(PlayerBehaviorTest, TheManagerGivesThePlayerItsBehaviorByGameModeAndTheFactoryKnowsTheNames) {
  const struct {
    int32_t mode, type;
  } cases[] = {{2, BEHAVIOR_PLAYER}, {3, BEHAVIOR_PLAYER}, {4, BEHAVIOR_TC_PLAYER}};
  for (const auto& c : cases) {
    GameMode = c.mode;
    Make(hero_);
    const CBehavior* b = PlayerBehavior();
    ASSERT_NE(b, nullptr) << "mode " << c.mode;
    EXPECT_EQ(b->type, c.type) << "mode " << c.mode;
    EXPECT_FALSE(b->interruptible);
    // Neither ever finishes.
    EXPECT_EQ(PlayerBehavior(), b);
  }
  const struct {
    const char* name;
    int32_t type;
  } names[] = {{"Player", BEHAVIOR_PLAYER},
               {"TC_Player", BEHAVIOR_TC_PLAYER},
               {"InteractiveObject", BEHAVIOR_INTERACTIVE_OBJECT},
               {"MP_Behavior", BEHAVIOR_MP}};
  for (const auto& n : names) {
    std::unique_ptr<CBehavior> made(CBehaviorFactory::Get().Create(n.name, nullptr));
    ASSERT_NE(made, nullptr) << n.name;
    EXPECT_EQ(made->type, n.type) << n.name;
  }
}

TEST_F(PlayerBehaviorTest, ADeathRequestIsConsumedUnderGodModeAndOtherwiseDisablesTheMovingAbilities) {
  bool god = false;
  ScopedService godMode(g_App.script.scriptGodMode, [&god] { return god; });
  for (int32_t mode : {2, 4}) {
    for (bool g : {true, false}) {
      GameMode = mode;
      god = g;
      Make(hero_);
      CBehavior* b = PlayerBehavior();
      CDeathRequestEvent death;
      EXPECT_TRUE(b->OnEvent(&death)) << "mode " << mode << " god " << g;
      const int32_t state = mode == 4 ? static_cast<CTC_PlayerBehavior*>(b)->state
                                      : static_cast<CPlayerBehavior*>(b)->state;
      EXPECT_EQ(state, g ? 0 : 1) << "mode " << mode << " god " << g;
      for (int slot : {SLOT_MOVER_POST_UPDATE, SLOT_MOVER, SLOT_PERCEPTION, SLOT_BRAIN})
        if (const CAbility* a = Player()->GetAbility(slot)) EXPECT_EQ(a->enabled, g) << "slot " << slot;
      if (const CAbility* a = Player()->GetAbility(SLOT_ANIMATION)) EXPECT_TRUE(a->enabled);
      // A second request repeats the step harmlessly; other events are not the player's.
      EXPECT_TRUE(b->OnEvent(&death));
      CSoundEvent sound;
      EXPECT_FALSE(b->OnEvent(&sound));
    }
  }
}

TEST_F(PlayerBehaviorTest, SwimmingPutsTheWeaponAwayAndLeavingTheWaterBringsItBack) {
  GameMode = 2;
  Make(hero_);
  WireEntityServices();
  PlayerBehavior();
  int32_t group = 3, slot = 1;
  std::vector<std::pair<int, int>> changes;
  ScopedService current(g_App.tools.heroWeaponSlot, [&](int32_t* g, int32_t* s) {
    *g = group, *s = slot;
    return true;
  });
  ScopedService change(g_App.tools.startHeroWeaponChange, [&](int g, int s) {
    changes.push_back({g, s});
    group = g, slot = s;
    return 0;
  });
  CMoverAb* mover = Player()->Ability<CMoverAb>(SLOT_MOVER);
  ASSERT_NE(mover, nullptr);
  const struct {
    int water;
    std::pair<int, int> weaponAfter;
  } steps[] = {
      {1, {3, 1}},  // wading: nothing
      {2, {0, 2}},  // swimming: put away
      {2, {0, 2}},  // still swimming: no second change
      {1, {0, 2}},  // between: kept
      {0, {3, 1}},  // out: back
      {3, {3, 1}},  // out again: nothing more
  };
  for (const auto& s : steps) {
    mover->waterStatus = s.water;
    CallService(g_App.entity.playerWeaponHook);
    EXPECT_EQ(std::make_pair(int(group), int(slot)), s.weaponAfter) << "water " << s.water;
  }
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{0, 2}, {3, 1}}));
  // The held item: stored through the entry.
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 100, 200, 300);
  CallService(g_App.entity.playerSetHeldItem, 7, world);
  EXPECT_EQ(ActivePlayerBehavior()->heldModel, 7);
  EXPECT_EQ(ActivePlayerBehavior()->heldMatrix._42, 200);
}

TEST_F(PlayerBehaviorTest, TheUseOfAnInteractiveObjectNeedsTheToolAndTheUseActionAndRunsItsScriptOnce) {
  GameMode = 4;
  Make(hero_);
  auto* tc = static_cast<CTC_PlayerBehavior*>(PlayerBehavior());
  ASSERT_EQ(tc->type, BEHAVIOR_TC_PLAYER);
  std::vector<std::wstring> shown;
  std::vector<std::string> scripts;
  bool useDown = false;
  ScopedService hud(g_App.menus.showHudMessage, [&](const std::wstring& t) { shown.push_back(t); });
  ScopedService run(g_App.script.runScriptChunk, [&](const std::string& s) { scripts.push_back(s); });
  ScopedService action(g_App.app.actionDown, [&](int a) { return a == 8 && useDown; });

  CInteractiveObjectEvent event;
  event.desc.script = "print('lever')";
  event.desc.personMotion = 77;
  // Without the tool, the use action only shows the text.
  event.desc.hasTool = false;
  event.desc.useText = L"need the wrench";
  useDown = true;
  EXPECT_TRUE(tc->OnEvent(&event));
  EXPECT_EQ(tc->state, CTC_PlayerBehavior::Idle);
  EXPECT_EQ(tc->use, nullptr);
  // With the tool but no use action: the text again, no use.
  event.desc.hasTool = true;
  event.desc.useText = L"use it";
  useDown = false;
  EXPECT_TRUE(tc->OnEvent(&event));
  EXPECT_EQ(tc->use, nullptr);
  // Both: the use starts; further events are consumed and the hint is not refreshed.
  useDown = true;
  EXPECT_TRUE(tc->OnEvent(&event));
  EXPECT_EQ(tc->state, CTC_PlayerBehavior::Using);
  ASSERT_NE(tc->use, nullptr);
  EXPECT_EQ(tc->use->state, CInteractiveObjectBehavior::Activated);
  EXPECT_EQ(tc->use->event.desc.script, event.desc.script);
  EXPECT_TRUE(tc->OnEvent(&event));
  EXPECT_EQ(shown, (std::vector<std::wstring>{L"need the wrench", L"use it", L"use it"}));

  // The first update locks the controls and hands the mover the use's hook.
  PlayerBehavior();
  EXPECT_EQ(tc->use->state, CInteractiveObjectBehavior::Approaching);
  EXPECT_EQ(g_HeroControl.useLock1, 1);
  EXPECT_EQ(g_HeroControl.useLock2, 1);
  EXPECT_EQ(Player()->Ability<CMoverAb>(SLOT_MOVER)->moveCallback, InteractiveObjectMoveHook);
  // Standing at the use point and turned: the motions play; once the hero's
  // motion is another, the script runs once and the controls come back.
  tc->use->arrived = tc->use->turned = 1;
  PlayerBehavior();
  EXPECT_EQ(tc->use->state, CInteractiveObjectBehavior::Using);
  PlayerBehavior();
  PlayerBehavior();
  PlayerBehavior();
  EXPECT_EQ(tc->state, CTC_PlayerBehavior::Idle);
  EXPECT_EQ(scripts, (std::vector<std::string>{"print('lever')"}));
  EXPECT_EQ(g_HeroControl.useLock1, 0);
  EXPECT_EQ(g_HeroControl.useLock2, 0);
  EXPECT_EQ(Player()->Ability<CMoverAb>(SLOT_MOVER)->moveCallback, PlayerMoveCallback);
}

class MPBehaviorTest : public PlayerBehaviorTest {
 protected:
  void SetUp() override {
    PlayerBehaviorTest::SetUp();
    GameMode = 2;
    Make(hero_);
    mp_.SetEntity(manager_->GetEntity(soldier_));
  }
  Person& Pers() { return *mp_.GetPers(); }
  CMPBehavior mp_;
};

TEST_F(MPBehaviorTest, TheMoveDirectionFollowsTheAngleToWhereThePersonCameFrom) {
  Person& p = Pers();
  p.position = Vec3(0, 0, 0);
  p.yaw = -HALF_PI_F;  // facing +z
  const struct {
    float degrees;  // where the motion origin lies, from the facing
    const char* word;
  } cases[] = {
      {0, "backward"},          {22.4f, "backward"},        {22.6f, "backward-left"},  {-45, "backward-right"},
      {67.4f, "backward-left"}, {67.6f, "left"},            {-90, "right"},            {112.6f, "forward-left"},
      {-135, "forward-right"},  {157.4f, "forward-left"},   {157.6f, "forward"},       {180, "forward"},
  };
  for (const auto& c : cases) {
    const float r = c.degrees * DEGREE_F;
    mp_.motionOrigin = Vec3(100 * std::sin(r), 0, 100 * std::cos(r));
    EXPECT_EQ(mp_.GetMoveDirection(), c.word) << c.degrees;
  }
  // Under one unit from the origin the word stays.
  mp_.directionWord = "left";
  mp_.motionOrigin = Vec3(0.5f, 0, 0);
  EXPECT_EQ(mp_.GetMoveDirection(), "left");
}

TEST_F(MPBehaviorTest, ReportsPlaceTheAvatarAndAsphyxiationOrDeathHoldOffTheRest) {
  CMPEvent report;
  report.desc.position = Vec3(100, 0, 200);
  report.desc.heading = 1.0f;
  report.desc.lookPoint = Vec3(5, 6, 7);
  report.desc.stance = 1;
  EXPECT_TRUE(mp_.OnEvent(&report));
  EXPECT_EQ(Pers().position, Vec3(100, 0, 200));
  EXPECT_FLOAT_EQ(Pers().yaw, 1.0f - HALF_PI_F);
  EXPECT_EQ(Pers().lookTarget, Vec3(5, 6, 7));
  EXPECT_EQ(mp_.stanceWord, "crouch");
  CSoundEvent other;
  EXPECT_FALSE(mp_.OnEvent(&other));

  // Asphyxiating: everything but action 8 (and a death, 3) is refused; 8 ends it.
  report.desc.action = 6;
  EXPECT_TRUE(mp_.OnEvent(&report));
  EXPECT_EQ(mp_.state, CMPBehavior::Asphyxiating);
  report.desc.position = Vec3(0, 0, 0);
  for (int32_t action : {0, 1, 2, 9}) {
    report.desc.action = action;
    EXPECT_FALSE(mp_.OnEvent(&report)) << action;
  }
  EXPECT_EQ(Pers().position, Vec3(100, 0, 200));
  report.desc.action = 8;
  EXPECT_TRUE(mp_.OnEvent(&report));
  EXPECT_EQ(mp_.state, CMPBehavior::Nothing);

  // The upper clip plays once until action 9 clears it.
  report.desc.action = 7;
  EXPECT_TRUE(mp_.OnEvent(&report));
  EXPECT_EQ(mp_.upperClip, 1);
  report.desc.action = 9;
  EXPECT_TRUE(mp_.OnEvent(&report));
  EXPECT_EQ(mp_.upperClip, 0);

  // Dead: handled once, then refused until the state moves on.
  report.desc.action = 3;
  EXPECT_TRUE(mp_.OnEvent(&report));
  EXPECT_EQ(mp_.state, CMPBehavior::Dead);
  report.desc.action = 0;
  EXPECT_FALSE(mp_.OnEvent(&report));
}

}  // namespace
}  // namespace entitytest
