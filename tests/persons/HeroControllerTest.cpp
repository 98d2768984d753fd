// The hero controller on a hero whose animation set holds every motion of the
// controller's tables: the movement input and the motions it chooses, running
// and stamina, firing while walking, the end of an upper-body action, the hit
// reactions and their splats, and the stance change with its aim value.
#include <cmath>
#include <memory>
#include <set>

#include "Misc/FrameTime.h"
#include "Misc/HeroActionBlock.h"
#include "Platform/MsRand.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroMotionController.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "tests/HeroWeapon.h"
#include "tests/persons/PersonTestUtil.h"

namespace {

class HeroControllerTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    // Every table motion: ten frames each, at one frame a step; the idle,
    // walk and run loop, the rest end.
    auto set = std::make_unique<AnimationSet>();
    set->frameCount = 4000;
    for (uint32_t id : {0u, 1u, 9u, 13u, 16u, 17u, 18u, 21u, 43u, 96u, 97u, 98u, 99u, 100u, 101u, 102u, 110u, 111u,
                        124u, 128u, 147u, 226u, 256u, 265u, 272u, 273u, 276u, 354u}) {
      MotionEntry& e = set->motions[id];
      e.firstFrame = float(id) * 10.0f;
      e.lastFrame = e.firstFrame + 9.0f;
      e.loopFrame = (id == 0 || id == 9 || id == 13) ? e.firstFrame : -1.0f;
      e.rate = 1.0f;
      e.nextOffset = 0;
      e.present = 1;
    }
    set->eventCodes.assign(4000, 0);
    g_AnimationSets.sets.push_back(std::move(set));
    AllocPerson(0);
    g_Persons.count = 1;
    MainHeroIndex = 0;
    Person& hero = *GetPerson(0);
    hero.slotUsed = hero.spawned = hero.placed = 1;
    hero.usesSharedAnimSet = 1;
    hero.sharedAnimSet = 0;
    hero.heroInput = 1;
    hero.playerControlled = 1;
    controller_.person = &hero;
    controller_.personIndex = 0;
    hero.animController = &controller_;
    g_App.app.actionDown = [this](int a) { return held_.count(a) != 0; };
    // A rifle in hand with rounds loaded and a reserve to reload from.
    weapon_ = std::make_unique<ScopedHeroWeapon>(ScopedHeroWeapon::kMagazine, 40);
    g_HeroWeapon = HeroWeaponState();
    FrameStep = InstantFrameStep = 1;
    MainHero_Controller.Init();
  }
  void TearDown() override {
    weapon_.reset();
    GetPerson(0)->animController = nullptr;
    MainHero_Controller = HeroController();
    PersonTest::TearDown();
  }
  void Frame() {
    MainHero_Controller.UpdateActions();
    MainHero_Controller.ApplySelection();
  }

  PersAnimController controller_;
  std::set<int> held_;
  std::unique_ptr<ScopedHeroWeapon> weapon_;
};

TEST_F(HeroControllerTest, MovementKeysChooseTheStateTheVectorAndTheLegMotion) {
  struct Case {
    const char* name;
    std::set<int> held;
    float stamina;
    uint8_t moveState;
    D3DXVECTOR3 vector, input;
    uint32_t legs;
    float staminaAfter;
  } cases[] = {
      {"still", {}, 50, 0, {0, 0, 0}, {0, 0, 0}, 0, 50},
      {"left and forward: forward wins", {HERO_ACTION_LEFT, HERO_ACTION_FORWARD}, 50, 1, {-10, 0, 13}, {-10, 0, 13}, 9, 50},
      {"right", {HERO_ACTION_RIGHT}, 50, 5, {10, 0, 0}, {10, 0, 0}, 17, 50},
      {"back while running does not run", {HERO_ACTION_FORWARD, HERO_ACTION_BACK, HERO_ACTION_RUN}, 50, 6,
       {0, 0, 7}, {0, 0, 7}, 9, 50},
      {"running", {HERO_ACTION_FORWARD, HERO_ACTION_RUN}, 50, 2, {0, 0, 32.5f}, {0, 0, 13}, 13, 49.7f},
      {"the last stamina walks", {HERO_ACTION_FORWARD, HERO_ACTION_RUN}, 0.2f, 2, {0, 0, 13}, {0, 0, 13}, 13, 0},
      {"no stamina: no run", {HERO_ACTION_FORWARD, HERO_ACTION_RUN}, 0, 1, {0, 0, 13}, {0, 0, 13}, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainHero_Controller.Init();
    held_ = c.held;
    g_HeroWeapon.stamina = c.stamina;
    Frame();
    EXPECT_EQ(MainHero_Controller.moveState, c.moveState);
    EXPECT_EQ(g_HeroWeapon.moveVector, c.vector);
    EXPECT_EQ(g_HeroWeapon.inputVector, c.input);
    EXPECT_EQ(GetPerson(0)->trackB.motion, c.legs);
    EXPECT_EQ(GetPerson(0)->trackA.motion, c.legs) << "the upper body follows the legs when free";
    EXPECT_NEAR(g_HeroWeapon.stamina, c.staminaAfter, 1e-4f);
  }
}

TEST_F(HeroControllerTest, FiringWhileWalkingKeepsTheWalkOnTrackB) {
  held_ = {HERO_ACTION_FORWARD, HERO_ACTION_FIRE};
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(GetPerson(0)->trackA.motion, 98u);
  EXPECT_EQ(GetPerson(0)->trackB.motion, 9u);
  // Standing still the fire motion takes the whole body.
  MainHero_Controller.Init();
  held_ = {HERO_ACTION_FIRE};
  Frame();
  EXPECT_EQ(GetPerson(0)->trackA.motion, 98u);
  EXPECT_EQ(GetPerson(0)->trackB.motion, 98u);
  // A weapon that cannot fire (nothing loaded, nothing to reload) leaves the
  // walk alone.
  MainHero_Controller.Init();
  weapon_->slot().primaryMagazine = weapon_->slot().primaryReserve = 0;
  held_ = {HERO_ACTION_FORWARD, HERO_ACTION_FIRE};
  Frame();
  EXPECT_EQ(GetPerson(0)->trackA.motion, 9u);
}

// The strike (action 7) waits while the action-block counter runs: no motion,
// no stamina spent; at 0 it strikes.
TEST_F(HeroControllerTest, TheStrikeWaitsWhileTheActionBlockCounterRuns) {
  held_ = {HERO_ACTION_STRIKE};
  g_HeroWeapon.stamina = 100;
  HeroActionBlockCounter = 2;
  Frame();
  EXPECT_EQ(g_HeroWeapon.stamina, 100.0f);
  EXPECT_NE(GetPerson(0)->trackA.motion, uint32_t(MainHero_Controller.actionTable[24]));
  HeroActionBlockCounter = 0;
  Frame();
  EXPECT_EQ(g_HeroWeapon.stamina, 90.0f);
  EXPECT_EQ(GetPerson(0)->trackA.motion, uint32_t(MainHero_Controller.actionTable[24]));
}

// A body the player's carry ability lifts, holds, charges or throws takes the
// hands: fire held then starts no fire motion (the view controls throw the body
// instead); with the hands free again the same key fires.
TEST_F(HeroControllerTest, NoFireMotionWhileTheCarryAbilityHasABody) {
  int carryState = 0;
  g_App.personsWorld.heroViewState = [&carryState](HeroViewState* s) {
    *s = HeroViewState();
    s->carryState = carryState;
    return true;
  };
  const struct {
    const char* name;
    int state;
    uint32_t upper;
  } cases[] = {{"lifting", 2, 9}, {"holding", 3, 9}, {"charging the throw", 4, 9}, {"throwing", 5, 9},
               {"hands free", 0, 98}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainHero_Controller.Init();
    carryState = c.state;
    // While the body is held the magazine is empty: the weapon is not even
    // asked, or its reload would take track A.
    weapon_->slot().primaryMagazine = c.state != 0 ? 0 : ScopedHeroWeapon::kMagazine;
    held_ = {HERO_ACTION_FORWARD, HERO_ACTION_FIRE};
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(GetPerson(0)->trackA.motion, c.upper);
    EXPECT_EQ(GetPerson(0)->trackB.motion, 9u);
    if (c.state != 0) EXPECT_EQ(weapon_->slot().primaryReserve, 40) << "no reload";
  }
}

// The weapon slots answer an empty magazine by starting the reload on the
// hero's person; the controller plays it on its reload slot, so that it lasts
// past the update: on the upper body while walking, on the whole body standing.
TEST_F(HeroControllerTest, AnEmptyMagazineReloadsThroughTheReloadSlot) {
  struct Case {
    std::set<int> held;
    uint32_t legs;
  } cases[] = {{{HERO_ACTION_FORWARD, HERO_ACTION_FIRE}, 9}, {{HERO_ACTION_FIRE}, 124}};
  for (const Case& c : cases) {
    MainHero_Controller.Init();
    weapon_->slot().primaryMagazine = 0;
    held_ = c.held;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(GetPerson(0)->trackA.motion, 124u) << c.legs;
    EXPECT_EQ(GetPerson(0)->trackB.motion, c.legs);
    EXPECT_EQ(MainHero_Controller.blockA, 1);
  }
}

TEST_F(HeroControllerTest, AnEndedUpperBodyActionHandsTrackABackToTheLegs) {
  held_ = {HERO_ACTION_FORWARD};
  Frame();
  HeroController& c = MainHero_Controller;
  ASSERT_TRUE(c.StartActionSlot(16));  // reload while walking: track A only
  c.blockA = 1;
  EXPECT_EQ(c.trackA.motion, 124u);
  EXPECT_EQ(c.trackB.motion, 9u);
  for (int i = 0; i < 12 && c.blockA; ++i) Frame();
  EXPECT_EQ(c.blockA, 0);
  EXPECT_EQ(GetPerson(0)->trackA.motion, 9u);
  EXPECT_EQ(GetPerson(0)->trackB.motion, 9u);
}

TEST_F(HeroControllerTest, HitReactionsShowANewSplatEachTime) {
  HeroController& c = MainHero_Controller;
  ms_srand(7);
  int last = -1;
  for (int hit = 0; hit < 40; ++hit) {
    ASSERT_TRUE(c.StartActionVariant(hit % 2));
    EXPECT_NE(c.splatIndex, last) << "hit " << hit;
    EXPECT_GE(c.splatIndex, 0);
    EXPECT_LE(c.splatIndex, 6);
    last = c.splatIndex;
  }
  EXPECT_EQ(c.trackA.motion, 110u);  // variant 1
  EXPECT_EQ(g_HeroWeapon.screenSplat, 1);
  EXPECT_EQ(g_HeroWeapon.screenSplatIntensity, 16.0f);
  // Only two reactions exist; a larger variant changes nothing.
  c.hitOverlay = 0;
  EXPECT_FALSE(c.StartActionVariant(39));
  EXPECT_EQ(c.hitOverlay, 0);
  EXPECT_EQ(c.trackA.motion, 110u);
}

TEST_F(HeroControllerTest, TheAlternativeStanceRaisesTheAimUntilTwentyBelowItsLimit) {
  g_HeroWeapon.aimLimit = 30;
  held_ = {HERO_ACTION_STANCE};
  Frame();
  HeroController& c = MainHero_Controller;
  EXPECT_EQ(c.altStance, 1);
  EXPECT_EQ(c.stanceTransition, 2);
  held_.clear();
  Frame();
  EXPECT_FLOAT_EQ(g_HeroWeapon.aimValue, 2.5f);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_FLOAT_EQ(g_HeroWeapon.aimValue, 10.0f);
  EXPECT_EQ(g_HeroWeapon.aimChanged, 1);
}

}  // namespace
