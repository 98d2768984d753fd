// The ability set: energy and its regeneration, the hand attacks' motions, the
// drain's start test and its end, the keys; and the four abilities.
#include <cmath>
#include <memory>
#include <sstream>
#include <utility>

#include "Combat/ExplosionObjects.h"
#include "Combat/PersonFire.h"
#include "Entity/Ability/MoverAb.h"
#include "Control/GameMgr.h"
#include "Misc/HeroJumpReset.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "persons/Model.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "persons/PersonHighlight.h"
#include "persons/Persons.h"
#include "tests/hero/HeroFixture.h"
#include "tools/WeaponSlots.h"

namespace {

TEST_F(HeroTest, EnergyRegeneratesTwoEveryHalfSecondUpToTheMaximum) {
  MutantAbilities& s = Set();
  Run(s, 1.2f);
  EXPECT_FLOAT_EQ(s.energy, 100);
  s.SetEnergy(50);
  s.regenAccumulator = 0;
  Run(s, 1.0f);
  EXPECT_FLOAT_EQ(s.energy, 54);
  s.SetEnergy(-5);
  EXPECT_EQ(s.energy, 0);
  s.AddEnergy(500);
  EXPECT_EQ(s.energy, 100);
}

TEST_F(HeroTest, InAMultiplayerGameRegenerationStopsBelowEighty) {
  fake.multiplayer = true;
  Hero().CreateMutantAbilities(true);
  MutantAbilities& s = *Hero().abilities;
  EXPECT_EQ(s.energy, 79);
  Run(s, 0.5f);
  EXPECT_FLOAT_EQ(s.energy, 79);
  s.SetEnergy(77);
  Run(s, 0.5f);
  EXPECT_FLOAT_EQ(s.energy, 79);
}

TEST_F(HeroTest, QuickHandAttacksAlternateTheirMotions) {
  MutantAbilities& s = Set();
  s.sinceLastAttack = 1;
  const struct {
    float pause;
    int motion;
  } steps[] = {{0, 98}, {0.5f, 99}, {0.5f, 98}, {1.5f, 98}, {0.2f, 99}};
  for (const auto& st : steps) {
    s.sinceLastAttack += st.pause;
    s.SpendEnergy();
    EXPECT_EQ(s.attackMotion, st.motion) << "after " << st.pause;
  }
}

// The hero's shots take the set's attack mode (98, then 99 for a quick second
// strike) while the set exists, and are plain again once it goes.
TEST_F(HeroTest, TheSetsAttackModeShapesTheHerosShots) {
  MutantAbilities& s = Set();
  EXPECT_EQ(HeroMutantMode, 98);
  s.sinceLastAttack = 0;
  s.SpendEnergy();
  EXPECT_EQ(HeroMutantMode, 99);
  Hero().DeleteMutantAbilities();
  EXPECT_EQ(HeroMutantMode, 0);
}

TEST_F(HeroTest, ADrainNeedsTheBareHandsEnergyAndNoSpeedOrSlowTime) {
  MutantAbilities& s = Set();
  EXPECT_TRUE(s.CanStartDrain());
  s.SetWeaponSelection(6, 0);
  EXPECT_FALSE(s.CanStartDrain());
  s.SetWeaponSelection(0, 1);
  s.SetEnergy(19);
  EXPECT_FALSE(s.CanStartDrain());
  s.SetEnergy(100);
  s.AddTimeUp();
  s.Activate(ABILITY_TIME_UP, false);
  EXPECT_FALSE(s.CanStartDrain());
}

// While the ability set exists the weapon selection holds the hero to the
// set's weapon slot: made, chosen, read back from a save, released.
TEST_F(HeroTest, TheSetHoldsTheWeaponSelectionToItsSlotWhileItExists) {
  auto held = [] { return std::make_pair(g_WeaponSlots.abilityGroup, g_WeaponSlots.abilityEntry); };
  SetAbilityWeaponSlot(-1, -1);
  MutantAbilities& s = Set();
  EXPECT_EQ(held(), std::make_pair(0, 1));
  s.SetWeaponSelection(6, 0);
  EXPECT_EQ(held(), std::make_pair(6, 0));
  std::ostringstream out;
  s.Save(out);
  s.SetWeaponSelection(0, 1);
  std::istringstream in(out.str());
  s.Load(in);
  EXPECT_EQ(held(), std::make_pair(6, 0));
  Hero().DeleteMutantAbilities();
  EXPECT_EQ(held(), std::make_pair(-1, -1));
}

TEST_F(HeroTest, ADrainEndsInTheFrameTheTargetDiesWithOneCancelEvent) {
  MutantAbilities& s = Set();
  fake.hp[7] = 10;
  fake.underCrosshair = 7;
  FrameTime = 0.1f;
  s.Update(0.1f);
  ASSERT_EQ(s.GetLockedTarget(), 7);
  pressed.insert(7);
  s.Update(0.1f);
  pressed.clear();
  ASSERT_TRUE(s.draining);
  ASSERT_EQ(fake.asphyxiate.size(), 1u);
  EXPECT_EQ(fake.asphyxiate[0], std::make_pair(7, 1));
  const float heroBefore = fake.heroHp;
  int frames = 0;
  while (s.draining && frames < 50) {
    s.Update(0.1f);
    ++frames;
    if (fake.hp[7] <= 0) break;
  }
  // 45 a second: 4.5 a frame, the third frame's damage leaves -3.5.
  EXPECT_LE(fake.hp[7], 0);
  EXPECT_GT(fake.heroHp, heroBefore);
  s.Update(0.1f);
  EXPECT_FALSE(s.draining);
  EXPECT_EQ(s.lockEnabled, 1);
  ASSERT_EQ(fake.asphyxiate.size(), 2u);
  EXPECT_EQ(fake.asphyxiate[1], std::make_pair(7, 0));
  s.Update(0.1f);
  EXPECT_EQ(fake.asphyxiate.size(), 2u);
}

// The drained person (entity 7 is person 12) is marked with a red rim whose
// red and width fall with its health; the mark goes off with the drain, and a
// new lock leaves it off.
TEST_F(HeroTest, LifeDrainMarksItsTargetRedWithAPulseOfItsHealthUntilTheLockEnds) {
  g_App.entity.entityPersonIndex = [](int32_t entity) { return entity + 5; };
  PersonHighlight* h = HighlightOf(12);
  ASSERT_NE(h, nullptr);
  *h = PersonHighlight();
  MutantAbilities& s = Set();
  fake.hp[7] = 100;
  fake.maxHp = 100;
  fake.underCrosshair = 7;
  FrameTime = 0.1f;
  s.Update(0.1f);
  ASSERT_EQ(s.GetLockedTarget(), 7);
  pressed.insert(7);
  s.Update(0.1f);
  pressed.clear();
  ASSERT_TRUE(s.draining);
  uint32_t lastRed = 256;
  float lastPulse = 1e9f;
  for (int frame = 0; frame < 4; ++frame) {
    const float hp = fake.hp[7];
    s.Update(0.1f);
    ASSERT_TRUE(s.draining);
    ASSERT_EQ(h->on, 1) << "frame " << frame;
    const float ratio = hp / 100.0f;
    const uint32_t red = (h->colour >> 16) & 0xFF;
    EXPECT_EQ(h->colour & 0xFF00FFFFu, 0xFF000000u) << "opaque red only";
    EXPECT_EQ(red, uint32_t(ratio * 180 + 50));
    EXPECT_FLOAT_EQ(h->size, ratio * 2 + 1.5f);
    EXPECT_LT(red, lastRed);
    EXPECT_LT(h->size, lastPulse);
    lastRed = red, lastPulse = h->size;
  }
  // Half the health: red 140, pulse 2.5.
  fake.hp[7] = 50;
  s.Update(0.1f);
  EXPECT_EQ((h->colour >> 16) & 0xFF, 140u);
  EXPECT_FLOAT_EQ(h->size, 2.5f);
  // The target dies: the drain ends and the mark is off, and stays off.
  fake.hp[7] = 0;
  fake.underCrosshair = -1;
  s.Update(0.1f);
  EXPECT_FALSE(s.draining);
  EXPECT_EQ(h->on, 0);
  s.Update(0.1f);
  EXPECT_EQ(h->on, 0);
  // A lock that ends without a drain (the bare hands put away) leaves no mark.
  fake.hp[7] = 100;
  fake.underCrosshair = 7;
  s.Update(0.1f);
  ASSERT_EQ(s.GetLockedTarget(), 7);
  h->on = 1;
  s.weaponEntry = 0;
  s.Update(0.1f);
  EXPECT_EQ(s.GetLockedTarget(), -1);
  EXPECT_EQ(h->on, 0);
  *h = PersonHighlight();
}

TEST_F(HeroTest, ATargetThatDisappearsEndsTheDrainWithoutAnEvent) {
  MutantAbilities& s = Set();
  fake.hp[3] = 100;
  s.lockedTarget = 3;
  s.StartDrain();
  ASSERT_TRUE(s.draining);
  fake.hp.erase(3);
  s.Update(0.1f);
  EXPECT_FALSE(s.draining);
  EXPECT_EQ(s.drainTarget, -1);
  EXPECT_EQ(fake.asphyxiate.size(), 1u);  // the start only
}

TEST_F(HeroTest, KeysFireTheirAbilitiesAndTheWheelSelects) {
  MutantAbilities& s = Set();
  s.AddXRay();
  s.AddTimeUp();
  EXPECT_EQ(s.SelectedId(), ABILITY_XRAY);  // the first one registered
  pressed = {16};
  s.Update(0.1f);
  EXPECT_TRUE(s.IsAbilityActive(ABILITY_TIME_UP));
  AbilityInputBlocked = 1;
  pressed = {18};
  s.Update(0.1f);
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_XRAY));
  AbilityInputBlocked = 0;
  s.SelectNext();
  EXPECT_EQ(s.SelectedId(), ABILITY_TIME_UP);
  s.SelectNext();
  EXPECT_EQ(s.SelectedId(), ABILITY_XRAY);
  s.SelectPrevious();
  EXPECT_EQ(s.SelectedId(), ABILITY_TIME_UP);
}

TEST_F(HeroTest, FlashSpeedSwitchedOffEarlyStillFadesFullyInAndOut) {
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  auto& f = *static_cast<FlashSpeedAbility*>(s.GetAbility(ABILITY_FLASH_SPEED));
  f.timer = 10;
  s.Activate(ABILITY_FLASH_SPEED, true);
  ASSERT_TRUE(f.IsActive());
  Run(s, 0.2f);
  f.Deactivate(false);
  EXPECT_EQ(f.phase, 1);
  // Frames of 0.1 s while the phase lasts: the fade-in completes about a
  // second after it began, the fade-out a second after the full phase.
  FrameTime = 0.1f;
  auto framesIn = [&](int phase) {
    int steps = 0;
    while (f.phase == phase && steps < 20) s.Update(0.1f), ++steps;
    return steps;
  };
  const int fadeIn = framesIn(1);
  EXPECT_EQ(f.phase, 2);
  EXPECT_TRUE(fadeIn >= 8 && fadeIn <= 10) << fadeIn;
  EXPECT_EQ(f.speedFactor, 3.0f);
  EXPECT_FLOAT_EQ(f.filterRed, 1.9f);
  EXPECT_EQ(framesIn(2), 1);
  EXPECT_LT(f.speedFactor, 3.0f);
  const int fadeOut = framesIn(3) + 1;
  EXPECT_EQ(f.phase, 0);
  EXPECT_TRUE(fadeOut >= 10 && fadeOut <= 12) << fadeOut;
  EXPECT_EQ(f.speedFactor, 1.0f);
  EXPECT_EQ(f.filterGreen, 1.0f);
}

TEST_F(HeroTest, TimeUpAndFlashSpeedSwitchEachOtherOff) {
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  s.AddTimeUp();
  s.GetAbility(ABILITY_FLASH_SPEED)->timer = 10;
  s.Activate(ABILITY_FLASH_SPEED, true);
  s.Activate(ABILITY_TIME_UP, true);
  EXPECT_TRUE(s.IsAbilityActive(ABILITY_TIME_UP));
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_FLASH_SPEED));
  s.Update(0.1f);
  EXPECT_EQ(SlowMo, 1);
  EXPECT_FLOAT_EQ(SlowMoMult, 0.2f);
  EXPECT_EQ(CombatSlow, 1);
  EXPECT_FLOAT_EQ(CombatSlowFactor, 0.05f);
  EXPECT_FLOAT_EQ(HeroSpeedFactor, 5);
  s.Activate(ABILITY_FLASH_SPEED, false);
  EXPECT_TRUE(s.IsAbilityActive(ABILITY_FLASH_SPEED));
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_TIME_UP));
  s.Update(0.1f);
  EXPECT_EQ(SlowMo, 0);
  EXPECT_FLOAT_EQ(HeroSpeedFactor, 1);
  EXPECT_FLOAT_EQ(SlowMoMult, 0.2f);  // the scale keeps its value
}

// The movers' slow time after the hero's wiring: the "slowmo" state and the
// hero's own frame time (divided by the scale while slow, kept within bounds).
TEST_F(HeroTest, MoversReadSlowTimeThroughTheWiring) {
  ScopedServices services;
  WireHeroServices();
  SlowMoMult = 0.2f;
  const struct {
    uint8_t slowMo;
    float frameTime;
    bool slow;
    float heroFrame;
  } cases[] = {{0, 0.05f, false, 0.05f}, {1, 0.01f, true, 0.05f}, {1, 0.05f, true, 0.1f}, {0, 0.00001f, false, 0.0001f}};
  for (const auto& c : cases) {
    SlowMo = c.slowMo;
    FrameTime = c.frameTime;
    EXPECT_EQ(g_App.hero.heroSlowTime(), c.slow) << c.frameTime;
    EXPECT_FLOAT_EQ(g_App.hero.heroFrameTime(), c.heroFrame) << c.frameTime;
  }
  SlowMo = 0;
}

// The held person's check after the hero's wiring: no answer without an ability
// set, else the set's locked target (-1 none).
TEST_F(HeroTest, LockedTargetThroughTheWiring) {
  ScopedServices services;
  WireHeroServices();
  int32_t index = 7;
  EXPECT_FALSE(g_App.hero.heroLockedTarget(&index));
  EXPECT_EQ(index, 7);
  for (int32_t locked : {-1, 3}) {
    Set().lockedTarget = locked;
    EXPECT_TRUE(g_App.hero.heroLockedTarget(&index));
    EXPECT_EQ(index, locked);
  }
}

// The player's mover asks whether the flash speed is on (its ram hurts only
// then): no ability set, an ability the set lacks, and the flash speed off
// and on.
TEST_F(HeroTest, AbilityStateThroughTheWiring) {
  ScopedServices services;
  WireHeroServices();
  EXPECT_FALSE(g_App.hero.heroAbilityActive(ABILITY_FLASH_SPEED));
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  EXPECT_FALSE(g_App.hero.heroAbilityActive(ABILITY_XRAY));
  EXPECT_FALSE(g_App.hero.heroAbilityActive(ABILITY_FLASH_SPEED));
  s.GetAbility(ABILITY_FLASH_SPEED)->timer = 10;
  s.Activate(ABILITY_FLASH_SPEED, true);
  ASSERT_TRUE(s.IsAbilityActive(ABILITY_FLASH_SPEED));
  EXPECT_TRUE(g_App.hero.heroAbilityActive(ABILITY_FLASH_SPEED));
  EXPECT_TRUE(HeroFlashSpeedOn());
}

// The player's mover asks the set's movement hook (after the hero's wiring):
// no answer without a set; with one, the held keys times the mover's speeds,
// the flash speed's multiplier and the "speed" setting, turned by the camera's
// yaw, over the game clock's frame or, in slow motion, the hero's own time;
// jump and crouch from their actions.
TEST_F(HeroTest, TheMovementHookStepsByTheKeysTheFlashSpeedAndTheHerosTime) {
  ScopedServices services;
  WireHeroServices();
  std::set<int> held = {0};
  g_App.app.actionDown = [&held](int a) { return held.count(a) > 0; };
  g_App.app.actionPressed = [this](int a) { return pressed.count(a) > 0; };
  const int32_t savedSpeed = GameSpeedPercent;
  GameSpeedPercent = 100;
  const D3DXVECTOR3 speeds(2, 1, 1.5f);  // forward, backward, strafe (m/s)
  D3DXVECTOR3 step(9, 9, 9);
  uint8_t flags[3] = {9, 9, 9};
  EXPECT_FALSE(g_App.hero.heroMoveHook(speeds, &step, flags)) << "no ability set: the mover's own rules";
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  auto* flash = static_cast<FlashSpeedAbility*>(s.GetAbility(ABILITY_FLASH_SPEED));
  const struct {
    const char* name;
    std::set<int> keys;
    bool flashOn;
    uint8_t slowMo;
    float yaw, clock, expectX, expectZ;
  } cases[] = {
      {"forward", {0}, false, 0, 0, 0.05f, 0, 0.1f},
      {"backward and right", {1, 3}, false, 0, 0, 0.05f, 0.075f, -0.05f},
      {"forward at full flash speed", {0}, true, 0, 0, 0.05f, 0, 0.3f},
      {"forward turned a quarter", {0}, false, 0, 1.5707963f, 0.05f, 0.1f, 0},
      // FrameTime 0.01 over the scale 0.2: the hero keeps his pace.
      {"forward in slow motion", {0}, false, 1, 0, 0.002f, 0, 0.1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    held = c.keys;
    flash->active = c.flashOn;
    flash->speedFactor = c.flashOn ? 3.0f : 1.0f;
    SlowMo = c.slowMo;
    SlowMoMult = 0.2f;
    FrameTime = 0.01f;
    GetGameClock()->frameDelta = c.clock;
    g_ViewAngles.viewYaw = c.yaw;
    ASSERT_TRUE(g_App.hero.heroMoveHook(speeds, &step, flags));
    EXPECT_NEAR(step.x, c.expectX, 1e-5f);
    EXPECT_NEAR(step.z, c.expectZ, 1e-5f);
    EXPECT_EQ(flags[0], 0) << "no fly without noclip";
  }
  SlowMo = 0;
  held = {4};
  pressed = {5};
  ASSERT_TRUE(g_App.hero.heroMoveHook(speeds, &step, flags));
  EXPECT_EQ(flags[1], 1) << "jump";
  EXPECT_EQ(flags[2], 1) << "crouch";
  EXPECT_NEAR(step.z, 0.0f, 1e-6f);
  g_ViewAngles.viewYaw = 0;
  GameSpeedPercent = savedSpeed;
}

TEST_F(HeroTest, MadWaveFiresOnceAndNeedsTwoSecondsBeforeTheNext) {
  MutantAbilities& s = Set();
  s.AddMadWave();
  BaseAbility& w = *s.GetAbility(ABILITY_MAD_WAVE);
  w.timer = 2;
  s.SetEnergy(85);
  s.regenAccumulator = -100;  // no regeneration in between
  s.Activate(ABILITY_MAD_WAVE, true);
  ASSERT_TRUE(w.IsActive());
  FrameTime = 0.05f;
  s.Update(0.05f);
  EXPECT_FALSE(w.IsActive());
  EXPECT_FLOAT_EQ(s.energy, 85 - 80 - 0.05f * 80);
  s.SetEnergy(100);
  s.Activate(ABILITY_MAD_WAVE, true);
  EXPECT_FALSE(w.IsActive());  // the delay has not passed
}

TEST_F(HeroTest, XRayStaysOnAtNoEnergyAndTheTimerCheckGuardsTheSwitchOff) {
  MutantAbilities& s = Set();
  s.AddXRay();
  s.SetEnergy(0);
  s.Activate(ABILITY_XRAY, true);
  Run(s, 2.0f);
  EXPECT_TRUE(s.IsAbilityActive(ABILITY_XRAY));
  s.AddTimeUp();
  s.SetEnergy(100);
  s.Activate(ABILITY_TIME_UP, true);
  FrameTime = 0.1f;
  s.Deactivate(ABILITY_TIME_UP, true);  // within 0.5 s of switching on
  EXPECT_TRUE(s.IsAbilityActive(ABILITY_TIME_UP));
  s.Deactivate(ABILITY_TIME_UP, false);
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_TIME_UP));
}

TEST_F(HeroTest, AnAbilityWithTooLittleEnergyStaysOffAndRunningOutSwitchesItOff) {
  MutantAbilities& s = Set();
  s.AddTimeUp();
  s.SetEnergy(40);
  s.GetAbility(ABILITY_TIME_UP)->Activate(false);
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_TIME_UP));
  s.SetEnergy(60);
  s.Activate(ABILITY_TIME_UP, false);
  ASSERT_TRUE(s.IsAbilityActive(ABILITY_TIME_UP));
  s.regenAccumulator = -100;
  Run(s, 1.5f);
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_TIME_UP));
  EXPECT_GE(s.energy, 0);
}


// Every switch of an ability asks the player's mover to end its jump: on, on
// refused by the timer or the energy, off; a refused switch-off and a frame
// without a switch do not.
TEST_F(HeroTest, EverySwitchOfAnAbilityAsksTheMoverToEndTheJump) {
  MutantAbilities& s = Set();
  s.AddFlashSpeed();
  BaseAbility* flash = s.GetAbility(ABILITY_FLASH_SPEED);
  const struct {
    const char* name;
    bool active;
    float timer, energy;
    void (*step)(BaseAbility&);
    bool request;
  } cases[] = {
      {"on", false, 1, 100, [](BaseAbility& a) { a.Activate(true); }, true},
      {"on too soon", false, 0.1f, 100, [](BaseAbility& a) { a.Activate(true); }, true},
      {"on without energy", false, 1, 0, [](BaseAbility& a) { a.Activate(false); }, true},
      {"off by the key", true, 1, 100, [](BaseAbility& a) { a.Activate(true); }, true},
      {"off", true, 1, 100, [](BaseAbility& a) { a.Deactivate(false); }, true},
      {"off too soon", true, 0.1f, 100, [](BaseAbility& a) { a.Deactivate(true); }, false},
      {"a frame on", true, 1, 100, [](BaseAbility& a) { a.Update(0.1f); }, false},
      {"a frame off", false, 1, 100, [](BaseAbility& a) { a.Update(0.1f); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flash->active = c.active;
    flash->timer = c.timer;
    s.SetEnergy(c.energy);
    HeroJumpResetRequest = 0;
    c.step(*flash);
    EXPECT_EQ(HeroJumpResetRequest != 0, c.request);
  }
  flash->active = 0;
  HeroJumpResetRequest = 0;
}

// The push hook at flash speed: a dynamic game body (collision group 2) the
// hero runs into loses the push it kept for its pieces; a body of another
// group keeps it, and so does every body below full speed or without it.
TEST_F(HeroTest, AtFlashSpeedTheHitHookClearsADynamicBodysKeptPush) {
  ScopedServices services;
  WireHeroServices();
  TestDir::Write("scripts/.keep", "");
  PhysicsAvailable = 1;
  ClearModelTable();
  auto box = std::make_unique<Model>();
  box->loaded = 1;
  box->name = "box";
  box->mass = 10;
  box->collisionBoxes[0].used = 1;
  box->collisionBoxes[0].halfSize = D3DXVECTOR3(50, 50, 50);
  box->collisionBoxCount = 1;
  constexpr int kBox = 3;
  g_Models.models[size_t(kBox)] = std::move(box);
  g_Models.count = kBox + 1;
  {
    Physics physics;
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    auto body = [&](NxCollisionGroup group, float x) {
      auto* b = new GameDynamicBody;
      EXPECT_TRUE(b->createModelBody(kBox, D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(x, 100, 0), rotation, group, 0));
      physics.m_levelDynBodies.push_back(b);
      return b;
    };
    GameDynamicBody* dynamicBody = body(PSG_DYNAMIC, 0);
    GameDynamicBody* otherBody = body(PSG_MOVER, 500);
    ASSERT_TRUE(dynamicBody->actor() && otherBody->actor());
    MutantAbilities& s = Set();
    s.AddFlashSpeed();
    auto* flash = static_cast<FlashSpeedAbility*>(s.GetAbility(ABILITY_FLASH_SPEED));
    const NxVec3 kept(1, 2, 3);
    const struct {
      const char* name;
      bool active;
      float factor;
      GameDynamicBody* body;
      bool cleared;
    } cases[] = {
        {"off", false, 3, dynamicBody, false},
        {"on, not faded in", true, 1, dynamicBody, false},
        {"on at full speed", true, 3, dynamicBody, true},
        {"fading in", true, 1.5f, dynamicBody, true},
        {"another group", true, 3, otherBody, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      flash->active = c.active;
      flash->speedFactor = c.factor;
      c.body->breakImpulse = kept;
      g_App.hero.heroHitHook(c.body->actor(), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0));
      const NxVec3 after = c.body->breakImpulse;
      EXPECT_EQ(after.x == 0 && after.y == 0 && after.z == 0, c.cleared);
      if (!c.cleared) EXPECT_EQ(after.y, kept.y);
    }
    flash->active = 0;
  }
  ClearModelTable();
}

}  // namespace

// The mad wave's own explosion, once as it fires: the view's "MadWave" at the
// eye in single play, a spherical "MadWaveMP" 150 above the hero in a network
// game, drawn as its sphere and sparing the player; the hero is its owner.
TEST_F(HeroTest, MadWaveStartsItsExplosionAtTheEyeOrInANetworkGameAboveTheHero) {
  bool network = false;
  ScopedService running(g_App.network.multiplayerRunning, [&] { return network; });
  ClearPersons();
  AllocPerson(2);
  GetPerson(2)->position = Vec3(100, 10, -50);
  const int32_t savedHero = MainHeroIndex;
  MainHeroIndex = 2;
  const D3DXVECTOR3 savedEye = g_Camera.eye;
  g_Camera.eye = D3DXVECTOR3(1, 2, 3);
  for (const bool mp : {false, true}) {
    network = mp;
    DestroyExplosionManager();
    Hero().DeleteMutantAbilities();
    MutantAbilities& s = Set();
    s.AddMadWave();
    s.GetAbility(ABILITY_MAD_WAVE)->timer = 2;
    s.SetEnergy(100);
    s.Activate(ABILITY_MAD_WAVE, true);
    FrameTime = 0.05f;
    s.Update(0.05f);
    s.Update(0.05f);
    const auto& made = GetExplosionManager()->Explosions();
    ASSERT_EQ(made.size(), 1u) << mp;
    const auto* wave = dynamic_cast<const CSphericalExplosion*>(made.front().get());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->name, mp ? "MadWaveMP" : "MadWave");
    EXPECT_EQ(wave->center, mp ? D3DXVECTOR3(100, 160, -50) : D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(wave->owner, 2);
    EXPECT_EQ(dynamic_cast<const CMadWaveExplosion*>(wave) != nullptr, !mp) << "the view's wave";
    EXPECT_EQ(wave->drawSphere, mp ? 1 : 0);
    EXPECT_EQ(wave->affectsPlayer, 0);
  }
  DestroyExplosionManager();
  g_Camera.eye = savedEye;
  MainHeroIndex = savedHero;
  ClearPersons();
}
