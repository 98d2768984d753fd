// The level's triggers: the record codec, conditions, volumes, the per-frame
// update with persons, timers and the calendar; the action interpreter on a
// fake clock; the zone portals' conditions, entry and destination cycling.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <vector>

#include "Control/GameMgr.h"
#include "Hero/HeroWiring.h"
#include "Effects/Emitters.h"
#include "Misc/GameConfig.h"
#include "Misc/FrameTime.h"
#include "Misc/LevelFlags.h"
#include "Misc/WorldTrace.h"
#include "persons/Persons.h"
#include "Hero/HeroController.h"
#include "Render/ScreenFade.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadMap.h"
#include "load3d/PropertyZone.h"
#include "load3d/TriggerActions.h"
#include "load3d/WorldView.h"
#include "Render/RenderDevice.h"
#include "Platform/Window/ManualClock.h"
#include "Platform/Window/Window.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "load3d/Triggers.h"
#include "load3d/ZoneEffects.h"
#include "load3d/ZonePortals.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSounds.h"
#include "Sound/Sound.h"
#include "tests/GameTime.h"
#include "tests/HeadlessSound.h"
#include "tests/ScopedServices.h"
#include "tests/level/MapFixture.h"
#include "tests/level/TestPersons.h"
#include "tests/TestDir.h"
#include "generators/itemgen/EmitterWriter.h"
#include "generators/scenegen/SceneWriter.h"

namespace {

using scenewriter::AddStep;
using scenewriter::TriggerDef;

class TriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t& f : LevelFlags) f = 0;
    ClearLocalFlags();
    ClearTriggerTimers();
    ReleaseTriggers();
    g_ZonePortals.clear();
    g_ScreenFade = ScreenFadeState{};
    GameConfig.deffered = 0;
    g_CameraPlayback = CameraPlayback{};
    g_Hero = HeroMoveState{};
    SetManualClock(true);
    clock_ = 1000.0;
    ClearPersons();
    MainHeroIndex = 0;
    // The camera eye, tested first for the hero, is far from every trigger.
    savedEye_ = g_Camera.eye;
    g_Camera.eye = D3DXVECTOR3(1e7f, 1e7f, 1e7f);
  }
  void TearDown() override {
    ReleaseTriggers();
    g_ZonePortals.clear();
    GameConfig.deffered = 0;
    SetManualClock(false);
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    g_Camera.eye = savedEye_;
  }
  // Adds a trigger as a level load does (from its scene record).
  int32_t Add(const Trigger& t) {
    const std::vector<uint8_t> image = EncodeTrigger(t);
    g_Triggers.push_back(DecodeTrigger(image.data(), image.size()));
    PrepareLoadedTrigger(g_Triggers.back());
    return int32_t(g_Triggers.size() - 1);
  }
  // A trigger that only runs its steps once started.
  static Trigger Steps() {
    Trigger t = TriggerDef(TriggerBox, Vec3(0, -5000, 0), Vec3(1, 1, 1));
    t.volumeArmed = 0;
    t.repeatCount = -1;
    return t;
  }
  void Start(int32_t i) {
    g_Triggers[size_t(i)].running = 1;
    g_Triggers[size_t(i)].step = 0;
  }
  // The real-time clock of the step waits: the manual clock, in seconds.
  struct StepClock {
    StepClock& operator+=(double s) {
      AdvanceManualClock(std::round(s * 1000.0));
      return *this;
    }
    StepClock& operator=(double s) {
      AdvanceManualClock(std::round(s * 1000.0) - double(timeGetTime()));
      return *this;
    }
  };
  // The person table as the triggers read it: persons_[i] = point places
  // person i there; the slots below it that were never placed stay hidden.
  struct People {
    Vec3& operator[](int32_t i) {
      while (g_Persons.count <= i) AddTestPerson(D3DXVECTOR3(0, 0, 0)).hidden = 1;
      Person& p = *GetPerson(i);
      p.hidden = 0;
      return p.position;
    }
  };
  ScopedGameTime gameTime_{0.0f};
  float& world_ = g_FrameTiming.gameTime;
  StepClock clock_;
  People persons_;
  D3DXVECTOR3 savedEye_;
};

TEST_F(TriggerTest, CodecKeepsEveryByteOfTheRecord) {
  std::vector<uint8_t> image(TRIGGER_RECORD_SIZE);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 37 + 11) & 0x7F);
  const size_t name = 1073;
  std::fill(image.begin() + name + 20, image.begin() + name + TRIGGER_SCRIPT_NAME_SIZE, 0);
  const Trigger t = DecodeTrigger(image.data(), image.size());
  EXPECT_EQ(EncodeTrigger(t), image);
  EXPECT_EQ(t.scriptName.size(), 20u);

  // An unterminated script name is cut one byte short of its field.
  std::fill(image.begin() + name, image.begin() + name + TRIGGER_SCRIPT_NAME_SIZE, 'a');
  const Trigger cut = DecodeTrigger(image.data(), image.size());
  EXPECT_EQ(cut.scriptName.size(), TRIGGER_SCRIPT_NAME_SIZE - 1);
  EXPECT_EQ(EncodeTrigger(cut)[name + TRIGGER_SCRIPT_NAME_SIZE - 1], 0);
  // A short record reads as zero-filled.
  const Trigger small = DecodeTrigger(image.data(), 3);
  EXPECT_EQ(small.step, 0u);
  EXPECT_EQ(small.centre.x, 0.0f);
}

TEST_F(TriggerTest, Conditions) {
  struct Case {
    uint8_t kind;
    uint32_t flag;
    int32_t flagValue;
    bool holds;
  } cases[] = {
      {3, 7, 4, false}, {3, 7, 5, true},  {3, 7, 6, true},  {3, 7, -1, true},   // unsigned at least 5
      {4, 7, 6, false}, {4, 7, 5, true},  {4, 7, -1, false},                    // unsigned at most 5
      {1, 7, 5, true},  {1, 7, 4, false}, {2, 7, 5, true},  {2, 7, 4, false},   // equal, global and local
      {3, 2048, 0, true}, {2, 1500, 0, true}, {9, 7, 0, true},                  // ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " flag " << c.flag << " = " << c.flagValue);
    ReleaseTriggers();
    Trigger t = Steps();
    t.conditionsAlone = 1;
    t.conditions[0] = {c.kind, c.flag, 5};
    const int32_t i = Add(t);
    if (c.flag < 1024) LocalLevelFlags[c.flag] = c.flagValue;
    if (c.flag < 2048) LevelFlags[c.flag] = c.flagValue;
    uint8_t has = 9;
    EXPECT_EQ(CheckTriggerConditions(i, &has), c.holds);
  }
  // Neither condition switch: true without looking.
  ReleaseTriggers();
  Trigger plain = Steps();
  plain.conditions[0] = {1, 7, 99};
  uint8_t has = 9;
  EXPECT_TRUE(CheckTriggerConditions(Add(plain), &has));
  EXPECT_EQ(has, 9);
  EXPECT_FALSE(CheckTriggerConditions(5));
}

TEST_F(TriggerTest, VolumeShapes) {
  const int32_t cylinder = Add(TriggerDef(TriggerCylinder, Vec3(0, 0, 0), Vec3(50, 200, 0)));
  const int32_t sphere = Add(TriggerDef(TriggerSphere, Vec3(0, 0, 0), Vec3(50, 0, 0)));
  Trigger box = TriggerDef(TriggerBox, Vec3(100, 0, 100), Vec3(40, 10, 5));
  box.yaw = 90;  // degrees in the record
  const int32_t rotated = Add(box);
  Trigger odd = TriggerDef(7, Vec3(0, 0, 0), Vec3(50, 50, 50));
  const int32_t other = Add(odd);
  struct Case {
    int32_t trigger;
    D3DXVECTOR3 p;
    bool inside;
  } cases[] = {
      {cylinder, {0, 100, 0}, true},   {cylinder, {0, 100.5f, 0}, false}, {cylinder, {50, 0, 0}, true},
      {cylinder, {36, 0, 36}, false},  {sphere, {0, 49, 0}, true},        {sphere, {30, 30, 30}, false},
      {rotated, {100, 0, 130}, true},  {rotated, {130, 0, 100}, false},   {rotated, {100, 0, 140}, false},
      {rotated, {100, 10, 100}, false}, {other, {0, 0, 0}, false},        {99, {0, 0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PointInTrigger(c.p, c.trigger), c.inside) << c.trigger << " at " << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(TriggerTest, PersonsEnteringUseTheRepeatCount) {
  Trigger t = TriggerDef(TriggerSphere, Vec3(0, 0, 0), Vec3(100, 0, 0));
  t.repeatCount = 2;
  t.rearm = 1;
  AddStep(t, 96, 1, 50, 0);  // a flag timer: something to see per firing
  const int32_t i = Add(t);
  persons_[0] = D3DXVECTOR3(500, 0, 0);  // the hero, outside
  persons_[1] = D3DXVECTOR3(10, 0, 0);
  persons_[2] = D3DXVECTOR3(-10, 0, 0);
  auto timers = [] {
    int n = 0;
    for (const TriggerTimer& e : g_TriggerTimers) n += e.active;
    return n;
  };
  UpdateTriggers();
  EXPECT_EQ(g_Triggers[i].repeatCount, 0);  // both persons used a firing
  EXPECT_EQ(g_Triggers[i].running, 0);      // its one step ran in the same frame
  EXPECT_EQ(timers(), 1);                   // one start per frame
  UpdateTriggers();
  EXPECT_EQ(timers(), 1);  // no firing left
}

TEST_F(TriggerTest, HeroOnlyAndSpecificPersonAndHiddenPersons) {
  Trigger hero = TriggerDef(TriggerSphere, Vec3(0, 0, 0), Vec3(100, 0, 0));
  hero.heroOnly = 1;
  Trigger specific = hero;
  specific.heroOnly = 0;
  specific.specificPerson = 1;
  specific.personIndex = 2;
  Trigger outOfTable = specific;
  outOfTable.personIndex = 40;
  const int32_t h = Add(hero), s = Add(specific), o = Add(outOfTable);
  persons_[1] = D3DXVECTOR3(0, 0, 0);  // inside, but neither the hero nor person 2
  UpdateTriggers();
  EXPECT_EQ(g_Triggers[h].volumeArmed, 1);
  EXPECT_EQ(g_Triggers[s].volumeArmed, 1);
  persons_[0] = D3DXVECTOR3(0, 0, 0);
  persons_[2] = D3DXVECTOR3(0, 0, 0);
  UpdateTriggers();
  EXPECT_EQ(g_Triggers[h].volumeArmed, 0);  // fired once, disarmed
  EXPECT_EQ(g_Triggers[s].volumeArmed, 0);
  EXPECT_EQ(g_Triggers[o].volumeArmed, 1);
}

TEST_F(TriggerTest, TimeConditionStartsAtItsMinuteAndOnlyOnceWithoutRearm) {
  Trigger t = Steps();
  t.timeMinutes = 2;
  AddStep(t, 22, 30, 1);
  const int32_t i = Add(t);
  g_Triggers[i].step = 32;  // as stored by a level editor: idle
  world_ = 119.9f;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[30], 0);
  // Not rearmed: the time starts it at its stored step, which ends at once.
  world_ = 120.0f;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[30], 0);
  EXPECT_EQ(g_Triggers[i].running, 0);
  // Rearmed: the step goes back to 0 and the list runs.
  g_Triggers[i].rearm = 1;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[30], 1);
}

TEST_F(TriggerTest, FireOnLeaveCountsTheSecondsInsideAndStartsOnLeaving) {
  Trigger t = TriggerDef(TriggerSphere, Vec3(0, 0, 0), Vec3(100, 0, 0));
  t.fireOnLeave = 1;
  t.rearm = 1;
  t.repeatCount = -1;
  t.stayFlag = 12;
  AddStep(t, 22, 13, 1);
  const int32_t i = Add(t);
  for (int32_t p = 0; p < 3; ++p) persons_[p] = D3DXVECTOR3(1000, 0, 0);
  persons_[3] = D3DXVECTOR3(0, 0, 0);
  for (world_ = 10.0f; world_ <= 17.9f + 1e-3f; world_ += 0.1f) UpdateTriggers();
  EXPECT_EQ(LevelFlags[12], 7);
  EXPECT_EQ(LevelFlags[13], 0);
  EXPECT_EQ(g_Triggers[i].activator, 3);
  persons_[3] = D3DXVECTOR3(300, 0, 0);
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[13], 1);
  EXPECT_EQ(g_Triggers[i].personInside, 0);
}

TEST_F(TriggerTest, ConditionsAloneNeedOneRealCondition) {
  Trigger none = Steps();
  none.conditionsAlone = 1;
  AddStep(none, 22, 40, 1);
  Trigger real = none;
  real.conditions[3] = {1, 41, 0};  // flag 41 == 0 holds
  real.paramA[0] = 42;
  real.repeatCount = 1;
  Add(none);
  const int32_t r = Add(real);
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[40], 0);
  EXPECT_EQ(LevelFlags[42], 1);
  LevelFlags[42] = 0;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[42], 0);  // its one firing is used
  EXPECT_EQ(g_Triggers[r].repeatCount, 0);
}

TEST_F(TriggerTest, TimersSetFlagsAndRefireOrStopTriggers) {
  Trigger t = Steps();
  t.rearm = 0;
  AddStep(t, 76);  // waits while touched: never here, so one frame's run
  AddStep(t, 8, 0, 100);  // then a long wait
  const int32_t i = Add(t);
  world_ = 10;
  AddTriggerTimer(60, 7, 2, false);
  AddTriggerTimer(i, 0, 3, true);
  AddTriggerTimer(i, 0, 5, true);
  world_ = 11.9f;
  UpdateTriggerTimers();
  EXPECT_EQ(LevelFlags[60], 0);
  world_ = 12.0f;
  UpdateTriggerTimers();
  EXPECT_EQ(LevelFlags[60], 7);
  world_ = 13.0f;
  UpdateTriggerTimers();
  EXPECT_EQ(g_Triggers[i].running, 1);  // re-fired
  UpdateTriggers();  // runs to the long wait
  EXPECT_EQ(g_Triggers[i].running, 1);
  world_ = 15.0f;
  UpdateTriggerTimers();
  EXPECT_EQ(g_Triggers[i].running, 0);  // the second re-fire stops the running list
  // A full table drops the new timer and keeps the others.
  for (int k = 0; k < TRIGGER_TIMER_COUNT + 1; ++k) AddTriggerTimer(61, k, 1, false);
  world_ = 20.0f;
  UpdateTriggerTimers();
  EXPECT_EQ(LevelFlags[61], TRIGGER_TIMER_COUNT - 1);
}

TEST_F(TriggerTest, CalendarRollsOverWithRealMonths) {
  struct Case {
    GameCalendar from;
    float seconds;
    float year, month, day, hour, minute;
  } cases[] = {
      {{2002, 12, 31, 23, 59, 59, 0}, 1, 2003, 1, 1, 0, 0},
      {{2002, 9, 30, 23, 59, 59.5f, 0}, 0.5f, 2002, 10, 1, 0, 0},
      {{2002, 10, 30, 23, 59, 59.5f, 0}, 0.5f, 2002, 10, 31, 0, 0},
      {{2003, 2, 28, 23, 59, 0, 0}, 60, 2003, 3, 1, 0, 0},
      {{2004, 2, 28, 23, 59, 0, 0}, 60, 2004, 2, 29, 0, 0},
      {{2002, 9, 29, 10, 0, 0, 0}, 3600 + 125, 2002, 9, 29, 11, 2},
  };
  for (const Case& c : cases) {
    g_GameCalendar = c.from;
    AdvanceGameTime(100.0f, 100.0f + c.seconds);
    const GameCalendar& g = g_GameCalendar;
    EXPECT_EQ(g.year, c.year);
    EXPECT_EQ(g.month, c.month);
    EXPECT_EQ(g.day, c.day);
    EXPECT_EQ(g.hour, c.hour);
    EXPECT_EQ(g.minute, c.minute);
    EXPECT_LT(g.second, 60.0f);
  }
}

TEST_F(TriggerTest, StepDelaysWaitOnTheClock) {
  Trigger t = Steps();
  AddStep(t, 22, 1, 1, 0, 1005);  // half a second after
  AddStep(t, 22, 2, 1, 0, 3);     // three seconds after
  AddStep(t, 22, 3, 1);
  const int32_t i = Add(t);
  Start(i);
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[1], 1);
  EXPECT_EQ(LevelFlags[2], 0);
  clock_ += 0.49;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[2], 0);
  clock_ += 0.01;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[2], 1);
  clock_ += 2.99;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[3], 0);
  clock_ += 0.01;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[3], 1);
  EXPECT_EQ(g_Triggers[i].running, 0);
  // A clock far along (some 46 days of milliseconds) still resumes.
  clock_ = 4.0e6;
  LevelFlags[2] = 0;
  Start(i);
  UpdateTriggers();
  clock_ += 0.5;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[2], 1);
}

TEST_F(TriggerTest, ListControlActions) {
  // 27 on itself: back to step 0 on the next frame, not in a loop now.
  Trigger loop = Steps();
  AddStep(loop, 22, 5, 1);
  const int32_t self = int32_t(g_Triggers.size());
  AddStep(loop, 27, self, 0);
  AddStep(loop, 22, 6, 1);
  Add(loop);
  Start(self);
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[5], 1);
  EXPECT_EQ(g_Triggers[self].step, 0u);
  LevelFlags[5] = 0;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[5], 1);
  EXPECT_EQ(LevelFlags[6], 0);

  // 1 with B 0 on itself stops after the current step; all-empty lists end at once.
  Trigger stop = Steps();
  const int32_t s = int32_t(g_Triggers.size());
  AddStep(stop, 1, s, 0);
  AddStep(stop, 22, 7, 1);
  Add(stop);
  Trigger empty = Steps();
  empty.actionCode[4] = 200;
  empty.actionCode[5] = 66;
  const int32_t e = Add(empty);
  Start(s);
  Start(e);
  UpdateTriggers();
  EXPECT_EQ(g_Triggers[s].running, 0);
  EXPECT_EQ(LevelFlags[7], 0);
  EXPECT_EQ(g_Triggers[e].running, 0);

  // Bad indices make a step do nothing.
  Trigger bad = Steps();
  AddStep(bad, 22, 2048, 1);
  AddStep(bad, 21, 1024, 1);
  AddStep(bad, 1, 77, 1);
  AddStep(bad, 22, 8, 1);
  const int32_t b = Add(bad);
  Start(b);
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[8], 1);
}

// Action 68 switches the turret persons off with the low byte of B; the
// level's release switches them back on.
TEST_F(TriggerTest, TurretSwitchTakesTheLowByteOfBUntilTheLevelIsReleased) {
  const struct {
    int32_t b;
    uint8_t off;
  } cases[] = {{1, 1}, {0x100, 0}, {0x1ff, 0xff}, {0, 0}};
  for (const auto& c : cases) {
    Trigger t = Steps();
    AddStep(t, 68, 0, c.b);
    Start(Add(t));
    UpdateTriggers();
    EXPECT_EQ(g_TriggerActions.turretsOff, c.off) << c.b;
  }
  g_TriggerActions.turretsOff = 1;
  ReleaseTriggers();
  EXPECT_EQ(g_TriggerActions.turretsOff, 0);
}

TEST_F(TriggerTest, FadeStepsWaitForTheFadeUnlessDeferred) {
  Trigger t = Steps();
  AddStep(t, 72, 0, 1);
  AddStep(t, 22, 9, 1);
  const int32_t i = Add(t);
  for (uint8_t deferred : {0, 1}) {
    SCOPED_TRACE(int(deferred));
    GameConfig.deffered = deferred;
    LevelFlags[9] = 0;
    Start(i);
    UpdateTriggers();
    EXPECT_EQ(g_ScreenFade.mode, FADE_MULTIPLY);
    EXPECT_EQ(g_ScreenFade.colour, 0xFFFFFFFFu);
    EXPECT_EQ(LevelFlags[9], 0);  // the fade step ends the turn
    UpdateTriggers();
    EXPECT_EQ(LevelFlags[9], deferred ? 1 : 0);
    g_ScreenFade.colour = 0;
    UpdateTriggers();
    EXPECT_EQ(LevelFlags[9], 1);
  }
}

TEST_F(TriggerTest, SkipPointRestartsItsTriggerWhileACutSceneRuns) {
  Trigger scene = Steps();
  const int32_t i = 0;
  AddStep(scene, 102, i, 3);
  AddStep(scene, 41, 0, 1);
  AddStep(scene, 8, 0, 100);
  AddStep(scene, 22, 11, 1);
  Add(scene);
  EXPECT_FALSE(TriggerSkip());
  Start(i);
  UpdateTriggers();
  EXPECT_EQ(g_TriggerActions.cutSceneCamera, 1);
  EXPECT_TRUE(TriggerSkip());
  EXPECT_FALSE(TriggerSkip());  // used up
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[11], 1);
}

TEST_F(TriggerTest, PortalsOpenOnOneMetConditionAndTakeThePlayer) {
  ScopedServiceGroup hero(g_App.hero);
  WireHeroControlServices();
  ZonePortal exit;
  exit.name = "exit";
  exit.isDestination = 1;
  exit.position = D3DXVECTOR3(500, 0, 500);
  exit.yaw = 1.0f;
  ZonePortal door;
  door.position = D3DXVECTOR3(0, 0, 0);
  door.boxHigh = D3DXVECTOR3(-50, 0, 20);  // corners in any order
  door.boxLow = D3DXVECTOR3(50, 100, -20);
  door.targetPortal = "exit";
  door.entryFlag = 70;
  door.conditions[0] = {1, 71, 3};
  door.conditions[1] = {2, 72, 5};
  door.conditions[2] = {2, 5000, 0};  // ignored
  for (ZonePortal p : {exit, door}) {
    const std::vector<uint8_t> image = EncodeZonePortal(p);
    g_ZonePortals.push_back(DecodeZonePortal(image.data(), image.size()));
    PrepareZonePortal(g_ZonePortals.back());
  }
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  UpdatePortalStates();
  EXPECT_EQ(g_ZonePortals[1].open, 0);
  EXPECT_FALSE(UpdatePlayerPortals());
  LevelFlags[72] = 6;  // one of two conditions met
  UpdatePortalStates();
  EXPECT_EQ(g_ZonePortals[1].open, 1);
  EXPECT_EQ(g_ZonePortals[0].open, 0);  // a destination is not opened by conditions
  std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "here.txt");
  FrameAborted = 0;
  EXPECT_TRUE(UpdatePlayerPortals());
  EXPECT_EQ(FrameAborted, 0) << "no level was replaced: the frame goes on";
  EXPECT_EQ(LevelFlags[70], 1);
  EXPECT_EQ(g_Hero.position, D3DXVECTOR3(500, 0, 500));
  EXPECT_FLOAT_EQ(g_Hero.yaw, 1.0f);
  // A trigger's use: another level is loaded (a floor and a wall, its name
  // taken in lower case), one outside the levels folder is refused; the
  // player goes to the target either way.
  {
    TestDir dir;
    const std::vector<uint8_t> map = WriteMapFile(fixture::FloorAndWall());
    TestDir::Write("maps/floor.map", std::string(map.begin(), map.end()));
    TestDir::Write("levels/other.txt", "MAPD \"maps/floor.map\"\n");
    g_ZonePortals[1].levelFile = "levels/Other.txt";
    const std::vector<ZonePortal> portals = g_ZonePortals;
    EXPECT_TRUE(UsePortalFromTrigger(1));
    EXPECT_STREQ(g_Level.currentLevelName, "other.txt");
    EXPECT_EQ(LevelFlags[70], 2);
    g_Game.Release();
    for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
    g_ZonePortals = portals;  // the portals again, as the old level had them
    // The player walking into it: the level is replaced inside the frame,
    // which is abandoned.
    std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "here.txt");
    g_Hero.position = D3DXVECTOR3(0, 0, 0);
    FrameAborted = 0;
    EXPECT_TRUE(UpdatePlayerPortals());
    EXPECT_STREQ(g_Level.currentLevelName, "other.txt");
    EXPECT_EQ(FrameAborted, 1);
    FrameAborted = 0;
    g_Game.Release();
    for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
    g_ZonePortals = portals;
    std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "other.txt");
  }
  g_ZonePortals[1].levelFile = "../../etc/passwd";
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  EXPECT_FALSE(UsePortalFromTrigger(1));
  EXPECT_STREQ(g_Level.currentLevelName, "other.txt") << "no level load";
  EXPECT_EQ(g_Hero.position, D3DXVECTOR3(500, 0, 500));
  g_Level.currentLevelName[0] = 0;
}

// A trigger's portal to another level hands the hero over: after the load
// the weapon slots' hero selection picks the main hero, told which slot was
// selected before the load; a portal within the level loads nothing and asks
// nothing.
TEST_F(TriggerTest, APortalTriggersLoadLetsTheHeroSelectionPickTheHero) {
  std::vector<std::string> picks;
  ScopedService slot(g_App.tools.heroWeaponSlot, [](int32_t* group, int32_t* entry) {
    *group = 3;
    *entry = 4;
    return true;
  });
  ScopedService pick(g_App.tools.pickHeroAfterPortalLoad, [&](int32_t group, int32_t entry) {
    picks.push_back(std::to_string(group) + " " + std::to_string(entry) + " in " + g_Level.currentLevelName);
  });
  TestDir dir;
  const std::vector<uint8_t> map = WriteMapFile(fixture::FloorAndWall());
  TestDir::Write("maps/floor.map", std::string(map.begin(), map.end()));
  TestDir::Write("levels/other.txt", "MAPD \"maps/floor.map\"\n");
  ZonePortal door;
  door.levelFile = "levels/other.txt";
  const std::vector<uint8_t> image = EncodeZonePortal(door);
  g_ZonePortals.push_back(DecodeZonePortal(image.data(), image.size()));
  PrepareZonePortal(g_ZonePortals.back());
  const std::vector<ZonePortal> portals = g_ZonePortals;
  for (const char* here : {"other.txt", "here.txt"}) {
    g_ZonePortals = portals;
    std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "%s", here);
    Trigger t = Steps();
    scenewriter::AddStep(t, 34, 0);
    Start(Add(t));
    RunTriggerAction();
    ReleaseTriggers();
  }
  EXPECT_EQ(picks, std::vector<std::string>{"3 4 in other.txt"});
  g_Game.Release();
  for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
  g_Level.currentLevelName[0] = 0;
}

TEST_F(TriggerTest, TeleportToNextPortalCyclesTheOpenDestinations) {
  ScopedServiceGroup hero(g_App.hero);
  WireHeroControlServices();
  // A door, then destinations: open, closed, disabled (1), "disabled" 2 (only
  // 1 keeps a portal out of the cycle), open, and a closed one at the end.
  struct Def {
    const char* name;
    uint8_t destination, open, disabled;
  };
  const Def defs[] = {{"door", 0, 1, 0}, {"a", 1, 1, 0}, {"b", 1, 0, 0}, {"c", 1, 1, 1},
                      {"d", 1, 1, 2},    {"e", 1, 1, 0}, {"f", 1, 0, 0}};
  for (size_t i = 0; i < std::size(defs); ++i) {
    ZonePortal p;
    p.name = defs[i].name;
    p.isDestination = defs[i].destination;
    p.open = defs[i].open;
    p.disabled = defs[i].disabled;
    p.position = D3DXVECTOR3(100.0f * float(i + 1), 0, 0);
    p.yaw = 0.1f * float(i + 1);
    g_ZonePortals.push_back(p);
  }
  PortalCursor = 0;
  CurrentPortalName.clear();
  const D3DXVECTOR3 start(-7, 0, -7);
  g_Hero.position = start;
  // Each call: the portal reached (-1: the player stays) and the cursor after.
  const struct {
    int32_t reached, cursor;
  } steps[] = {{1, 2}, {4, 5}, {5, 6}, {-1, 0}, {1, 2}};
  D3DXVECTOR3 at = start;
  std::string name;
  for (size_t k = 0; k < std::size(steps); ++k) {
    TeleportToNextPortal();
    if (steps[k].reached >= 0) {
      const ZonePortal& p = g_ZonePortals[size_t(steps[k].reached)];
      at = p.position, name = p.name;
      EXPECT_FLOAT_EQ(g_Hero.yaw, p.yaw) << "call " << k;
    }
    EXPECT_EQ(g_Hero.position, at) << "call " << k;
    EXPECT_EQ(CurrentPortalName, name) << "call " << k;
    EXPECT_EQ(PortalCursor, steps[k].cursor) << "call " << k;
  }
  // A cursor at or past the count (left by a larger level) starts again at 0.
  PortalCursor = 99;
  g_Hero.position = start;
  TeleportToNextPortal();
  EXPECT_EQ(g_Hero.position, g_ZonePortals[1].position);
  EXPECT_EQ(PortalCursor, 2);
  // No open destination at all, and no portals: the player stays, the cursor
  // goes back to 0.
  for (ZonePortal& p : g_ZonePortals) p.open = 0;
  g_Hero.position = start;
  PortalCursor = 3;
  TeleportToNextPortal();
  EXPECT_EQ(g_Hero.position, start);
  EXPECT_EQ(PortalCursor, 0);
  g_ZonePortals.clear();
  PortalCursor = 2;
  TeleportToNextPortal();
  EXPECT_EQ(g_Hero.position, start);
  EXPECT_EQ(PortalCursor, 0);
  EXPECT_EQ(CurrentPortalName, "a") << "the last portal cycled to is still named";
}

TEST_F(TriggerTest, PlacedModelActionsWaitForTheirKey) {
  g_NakModels.models.assign(2, NewNakModel());
  NakModel& m = g_NakModels.models[1];
  m.startPosition = Vec3(0, 0, 0);
  m.movePosition = Vec3(5, 0, 0);
  Trigger t = Steps();
  AddStep(t, 5, 1, 1);
  AddStep(t, 101, 1, 500, -250);
  AddStep(t, 133, 1, 7);  // no instance 7: the carrier stays
  AddStep(t, 133, 1, 0);
  AddStep(t, 56, 1);      // waits until the instance is back at its start
  AddStep(t, 22, 15, 1);
  const int32_t i = Add(t);
  Start(i);
  UpdateTriggers();
  EXPECT_EQ(m.enabled, 1);
  EXPECT_EQ(m.active, 1);
  EXPECT_FLOAT_EQ(m.scrollSpeed[0], 0.5f);
  EXPECT_FLOAT_EQ(m.scrollSpeed[1], -0.25f);
  EXPECT_EQ(m.carrier, 0);
  EXPECT_EQ(LevelFlags[15], 0);  // still away from its start
  EXPECT_EQ(g_Triggers[i].step, 4u);
  m.movePosition = m.startPosition;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[15], 1);
  g_NakModels.models.clear();
}

class ZoneEffectTest : public TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    g_ZoneEffects = ZoneEffectState{};
    PropertyZones.clear();
  }
  void TearDown() override {
    PropertyZones.clear();
    TriggerTest::TearDown();
  }
  int32_t AddZone(int32_t kind, const D3DXVECTOR3& at, const D3DXVECTOR3& half) {
    PropertyZones.push_back(scenewriter::ActiveZone(kind, at, half));
    PropertyZones.back().index = int32_t(PropertyZones.size() - 1);
    UpdatePropertyZoneMatrix(PropertyZones.back().index);
    return PropertyZones.back().index;
  }
};

TEST_F(ZoneEffectTest, UnderWaterBreathFallsThenTheHeroIsHurt) {
  AddZone(ZoneWater, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  std::vector<float> damage;
  ScopedService hurt(g_App.entity.postHeroDamage, [&](float amount, int kind) {
    EXPECT_EQ(kind, 6);
    damage.push_back(amount);
  });
  const D3DXVECTOR3 in(0, 0, 0), out(500, 0, 0);
  // The camera must be under water too.
  EXPECT_FALSE(ApplyWaterZone(in, out, 0.5f));
  float now = 1.0f;
  for (int second = 1; second <= 10; ++second, now += 1.0f) EXPECT_TRUE(ApplyWaterZone(in, in, now));
  EXPECT_EQ(g_ZoneEffects.heroBreath, 0.0f);
  EXPECT_TRUE(damage.empty());
  for (; now < 15.5f; now += 0.5f) ApplyWaterZone(in, in, now);
  EXPECT_EQ(damage, (std::vector<float>{10, 10}));  // at 12 and 14
  EXPECT_FALSE(ApplyWaterZone(out, out, now));
  EXPECT_EQ(g_ZoneEffects.heroBreath, 100.0f);
}

TEST_F(ZoneEffectTest, UseZoneRunsTriggerAThenTriggerB) {
  Trigger a = Steps();
  AddStep(a, 22, 20, 1);
  Trigger spent = a;
  spent.repeatCount = 0;
  Trigger b = Steps();
  b.conditionsAlone = 0;
  b.conditionsOnVolume = 1;
  b.conditions[0] = {1, 21, 0};
  AddStep(b, 22, 21, 1);
  const int32_t ta = Add(a), tspent = Add(spent), tb = Add(b);
  const int32_t use = AddZone(ZoneUse, D3DXVECTOR3(0, 50, 100), D3DXVECTOR3(20, 20, 20));
  const int32_t pick = AddZone(ZonePickable, D3DXVECTOR3(0, 50, 300), D3DXVECTOR3(20, 20, 20));
  PropertyZones[use].triggerA = ta;
  PropertyZones[use].triggerB = tb;
  PropertyZones[pick].triggerA = ta;
  // The crosshair reaches 100 units: the near use zone, not the far one.
  EXPECT_EQ(PickPropertyZone(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(0, 0, 1)), use);
  EXPECT_EQ(PickPropertyZone(D3DXVECTOR3(0, 50, 200), D3DXVECTOR3(0, 0, 1)), pick);
  EXPECT_EQ(PickPropertyZone(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(1, 0, 0)), -1);
  UseZone(pick);
  EXPECT_EQ(g_Triggers[ta].running, 0);
  UseZone(use);
  EXPECT_EQ(g_Triggers[ta].running, 1);
  EXPECT_EQ(g_Triggers[tb].running, 1);
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[20], 1);
  EXPECT_EQ(LevelFlags[21], 1);
  // An unmet or spent triggerA does not keep triggerB from running.
  PropertyZones[use].triggerA = tspent;
  UseZone(use);
  EXPECT_EQ(g_Triggers[tspent].running, 0);
  EXPECT_EQ(g_Triggers[tb].running, 0);  // its condition (flag 21 == 0) fails now
  LevelFlags[21] = 0;
  UseZone(use);
  EXPECT_EQ(g_Triggers[tb].running, 1);
  // A zone asking for a tool runs nothing until the hero carries it.
  g_Triggers[ta].running = 0;
  PropertyZones[use].triggerA = ta;
  PropertyZones[use].requiredItems[3] = 100;
  bool carried = false;
  ScopedService slot(g_App.tools.findPersToolSlot, [&](int32_t, int32_t tool) {
    EXPECT_EQ(tool, 100);
    return carried ? 5 : -1;
  });
  UseZone(use);
  EXPECT_EQ(g_Triggers[ta].running, 0);
  carried = true;
  UseZone(use);
  EXPECT_EQ(g_Triggers[ta].running, 1);
}

// A dead person in a force zone is pushed through its ragdoll: a pending
// hit along the zone's force, of the frame step x |force| x 20, at its middle;
// a living one through its push velocity.
TEST_F(ZoneEffectTest, AForceZonePushesADeadPersonsRagdoll) {
  AddZone(ZoneForce, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  PropertyZones[0].force = D3DXVECTOR3(0, 30, 40);
  ClearPersons();
  MainHeroIndex = 0;
  AddTestPerson(D3DXVECTOR3(500, 0, 500));
  Person& dead = AddTestPerson(D3DXVECTOR3(0, 0, 0));
  dead.slotUsed = dead.active = 1;
  dead.boxMin = Vec3(-20, 0, -20), dead.boxMax = Vec3(20, 180, 20);
  dead.centre = Vec3(0, 40, 0);
  dead.dead = 1;
  FrameStep = 2.0f;
  EXPECT_TRUE(ApplyForceZones(1));
  const PersonDeathHit hit = ReadDeathHit(dead);
  EXPECT_FLOAT_EQ(hit.strength, 2.0f * 50.0f * 20.0f);
  EXPECT_EQ(hit.direction, Vec3(0, 30, 40));
  EXPECT_EQ(hit.point, Vec3(0, 40, 0));
  EXPECT_EQ(dead.pushVelocity, Vec3(0, 0, 0));
  FrameStep = 1.0f;
  FreePersons();
  ClearPersons();
  MainHeroIndex = -1;
}

// The timed effect of tool 818 keeps the groups' truce while it is current.
TEST_F(ZoneEffectTest, ToolEffect818KeepsTheTruce) {
  int32_t tool = 0;
  ScopedService effect(g_App.tools.currentToolEffect, [&] { return tool; });
  g_ScreenFade = ScreenFadeState{};
  EXPECT_FALSE(GroupTruceActive());
  tool = 818;
  EXPECT_TRUE(GroupTruceActive());
  tool = 802;
  EXPECT_FALSE(GroupTruceActive());
}

TEST_F(ZoneEffectTest, OnlyTheFirstForceZonePushes) {
  AddZone(ZoneForce, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  AddZone(ZoneForce, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  PropertyZones[0].force = D3DXVECTOR3(100, 0, 0);
  PropertyZones[1].force = D3DXVECTOR3(0, 0, 500);
  MainHeroIndex = 0;
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  FrameStep = 2.0f;
  EXPECT_TRUE(ApplyForceZones(0));
  EXPECT_EQ(g_Hero.push, D3DXVECTOR3(2, 0, 0));
  g_Hero.position = D3DXVECTOR3(300, 0, 0);
  EXPECT_FALSE(ApplyForceZones(0));
  FrameStep = 1.0f;
  MainHeroIndex = -1;
}

TEST_F(ZoneEffectTest, OneShotZonesFireOnceAtWhatTheyMeet) {
  struct Case {
    int32_t kind;
    bool pushes;       // the placed models get a push
    bool explodes;     // a scorch mark and an explosion at the zone
  };
  const Case cases[] = {{ZoneBlastPush, true, false}, {ZoneDirectionalPush, true, false}, {ZoneExplosion, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PropertyZones.clear();
    const int32_t z = AddZone(c.kind, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(50, 50, 50));
    PropertyZones[z].pushStrength = 7.0f;
    PropertyZones[z].pushDirection = D3DXVECTOR3(0, 0, 10);
    PropertyZones[z].value = 40;
    g_NakModels.models.assign(3, NewNakModel());
    for (NakModel& m : g_NakModels.models) {
      m.hasModel = m.active = m.enabled = 1;
      m.boundsMax = Vec3(10, 10, 10);
    }
    g_NakModels.models[0].centre = Vec3(55, 0, 0);   // its box reaches into the zone
    g_NakModels.models[1].centre = Vec3(0, 30, 0);
    g_NakModels.models[2].centre = Vec3(61, 0, 0);   // just outside
    int scorches = 0, explosions = 0;
    ScopedService scorch(g_App.effects.addDecal, [&](const D3DXVECTOR3& at, const D3DXVECTOR3&, float size, int32_t set,
                                                     int32_t, uint8_t, uint8_t) {
      EXPECT_EQ(at, D3DXVECTOR3(0, 0, 0));
      EXPECT_EQ(size, 100.0f);
      EXPECT_EQ(set, 2);
      ++scorches;
      return 2;
    });
    ScopedService blast(g_App.combat.addExplosion, [&](const D3DXVECTOR3&, float radius, int32_t damage, float,
                                                       int32_t owner, uint32_t, uint8_t, uint8_t, float) {
                          EXPECT_EQ(radius, 120.0f);
                          EXPECT_EQ(damage, 40);
                          EXPECT_EQ(owner, -1);
                          ++explosions;
                        });
    ApplyPropertyZoneForces(3.0f);
    ApplyPropertyZoneForces(4.0f);  // gone inactive: nothing more
    EXPECT_EQ(PropertyZones[z].active, 0);
    EXPECT_EQ(scorches, c.explodes ? 1 : 0);
    EXPECT_EQ(explosions, c.explodes ? 1 : 0);
    const NakModel& a = g_NakModels.models[0];
    EXPECT_EQ(a.pushed, c.pushes ? 1 : 0);
    EXPECT_EQ(g_NakModels.models[1].pushed, c.pushes ? 1 : 0);
    EXPECT_EQ(g_NakModels.models[2].pushed, 0);
    if (c.kind == ZoneBlastPush) {
      EXPECT_EQ(a.pushDirection.x, 1.0f);  // away from the centre
      EXPECT_LE(std::fabs(a.pushOrigin.x), 50.0f);
    }
    if (c.kind == ZoneDirectionalPush) {
      EXPECT_EQ(a.pushDirection.z, 1.0f);  // along the zone's direction, from the model's centre
      EXPECT_EQ(a.pushOrigin.x, 55.0f);
    }
    if (c.pushes) {
      EXPECT_EQ(a.pushStrength, 7.0f);
      EXPECT_EQ(a.pushTime, 3.0f);
    }
  }
  // A push zone that meets no model stays armed.
  PropertyZones.clear();
  const int32_t far = AddZone(ZoneBlastPush, D3DXVECTOR3(5000, 0, 0), D3DXVECTOR3(10, 10, 10));
  ApplyPropertyZoneForces(5.0f);
  EXPECT_EQ(PropertyZones[far].active, 1);
  g_NakModels.models.clear();
}

TEST_F(ZoneEffectTest, PainAndSlowZonesActOnceASecondWhoeverAsks) {
  AddZone(ZonePain, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  AddZone(ZoneSlowPain, D3DXVECTOR3(1000, 0, 0), D3DXVECTOR3(100, 100, 100));
  MainHeroIndex = 0;
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  int flashes = 0;
  ScopedService flash(g_App.menus.showDamageDirection, [&](int32_t, const D3DXVECTOR3*) { ++flashes; });
  EXPECT_TRUE(CheckPainZoneKind9(0, 1.0f));
  EXPECT_FALSE(CheckPainZoneKind9(0, 1.5f));  // within the second: closed for everyone
  EXPECT_TRUE(CheckPainZoneKind9(0, 2.0f));
  EXPECT_EQ(flashes, 2);
  // The slow zone: the hero slows to a third inside and is at full speed outside.
  EXPECT_FALSE(CheckSlowZoneKind15(0, 1.0f));
  EXPECT_EQ(g_Hero.zoneSpeed, 1.0f);
  g_Hero.position = D3DXVECTOR3(1000, 0, 0);
  EXPECT_TRUE(CheckSlowZoneKind15(0, 2.0f));
  EXPECT_EQ(g_Hero.zoneSpeed, 0.33f);
  EXPECT_EQ(flashes, 3);
  // Between open gates the factor holds; a clock set back (a new level) pulls
  // the gate back with it, and a second later the hero outside is at full speed.
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  EXPECT_FALSE(CheckSlowZoneKind15(0, 0.5f));
  EXPECT_EQ(g_Hero.zoneSpeed, 0.33f);
  EXPECT_FALSE(CheckSlowZoneKind15(0, 1.5f));
  EXPECT_EQ(g_Hero.zoneSpeed, 1.0f);
  MainHeroIndex = -1;
}

TEST_F(ZoneEffectTest, WaterZoneFogReplacesTheLevelsWhileTheCameraIsUnderWater) {
  const int32_t z = AddZone(ZoneWater, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  PropertyZones[z].fogEnabled = 1;
  PropertyZones[z].fogColour = 0xff80ff00u;
  PropertyZones[z].fogStart = 10;
  PropertyZones[z].fogEnd = 400;
  g_RenderVars.fog = 0;
  LevelFogColour = 0xff123456u;
  LevelFogStart = 100;
  LevelFogEnd = 3000;
  const D3DXVECTOR3 in(0, 0, 0), out(500, 0, 0);
  ApplyWaterZone(in, in, 1.0f);
  EXPECT_EQ(g_RenderVars.fog, 1);
  EXPECT_EQ(LevelFogStart, 10.0f);
  EXPECT_EQ(LevelFogEnd, 400.0f);
  // Each channel c becomes sqrt(c / 255 x 0.5) x 255: 0x80 -> 128, 0xff -> 180, 0 -> 0.
  EXPECT_EQ(LevelFogColour, 0xff80b400u);
  ApplyWaterZone(in, in, 1.1f);  // staying keeps the level's own fog saved
  ApplyWaterZone(out, out, 1.2f);
  EXPECT_EQ(g_RenderVars.fog, 0);
  EXPECT_EQ(LevelFogColour, 0xff123456u);
  EXPECT_EQ(LevelFogStart, 100.0f);
  EXPECT_EQ(LevelFogEnd, 3000.0f);
  LevelFogEnd = -1;
  LevelFogStart = 0;
  LevelFogColour = 0;
}


// The use key on a person in front (100 units of the crosshair): a friendly
// person that is idle and free to move turns to face the hero; nobody turns
// for a hostile, busy or anchored person, one out of reach, a frame without
// the key or a hero carrying something. The picked zone is used either way.
TEST_F(ZoneEffectTest, TheUseKeyTurnsAFriendlyPersonInFrontTowardTheHero) {
  ClearPersons();
  const int32_t keepRelation = GroupRelationTable[3][0];
  GroupRelationTable[3][0] = -1;
  const D3DXVECTOR3 eye(0, 50, 0), ahead(0, 0, 1);
  struct Case {
    const char* what;
    void (*set)(Person& person, Person& hero);
    bool pressed, turns;
  };
  const Case cases[] = {
      {"friendly and idle", [](Person&, Person&) {}, true, true},
      {"no key this frame", [](Person&, Person&) {}, false, false},
      {"hostile", [](Person& p, Person&) { p.group = 3; }, true, false},
      {"busy", [](Person& p, Person&) { p.aiState = 1; }, true, false},
      {"holding its place", [](Person& p, Person&) { p.anchorFlag = 1; }, true, false},
      {"out of reach", [](Person& p, Person&) { p.position = Vec3(0, 0, 160); }, true, false},
      {"the hero carries something", [](Person&, Person& hero) { hero.carrying = 1; }, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ClearPersons();
    MainHeroIndex = 0;
    Person& hero = AddTestPerson(D3DXVECTOR3(0, 0, 0));
    hero.active = 1;
    Person& p = AddTestPerson(D3DXVECTOR3(0, 0, 60));
    p.active = 1;
    p.boxMin = Vec3(-20, 0, -20), p.boxMax = Vec3(20, 180, 20);
    p.yaw = 1.0f;
    k.set(p, hero);
    EXPECT_EQ(FindPersonInFront(eye, ahead), p.position.z < 100 ? 1 : -1);
    UpdateHeroUse(eye, ahead, k.pressed);
    EXPECT_EQ(p.yaw != 1.0f, k.turns) << "yaw " << p.yaw;
    if (k.turns) {
      // Facing the hero: the yaw of the direction from the person to him.
      const float facing = DirToYaw(hero.position - p.position);
      EXPECT_NEAR(std::remainder(p.yaw - facing, 6.2831855f), 0.0f, 1e-3f) << p.yaw << " " << facing;
    }
  }
  // The zone under the crosshair is used with a person in front.
  ClearPersons();
  MainHeroIndex = 0;
  AddTestPerson(D3DXVECTOR3(0, 0, 0)).active = 1;
  Person& p = AddTestPerson(D3DXVECTOR3(0, 0, 60));
  p.active = 1;
  p.boxMin = Vec3(-20, 0, -20), p.boxMax = Vec3(20, 180, 20);
  Trigger a = Steps();
  AddStep(a, 22, 20, 1);
  const int32_t ta = Add(a);
  const int32_t use = AddZone(ZoneUse, D3DXVECTOR3(0, 50, 90), D3DXVECTOR3(20, 20, 20));
  PropertyZones[use].triggerA = ta;
  g_ZoneEffects.pickedZone = PickPropertyZone(eye, ahead);
  ASSERT_EQ(g_ZoneEffects.pickedZone, use);
  UpdateHeroUse(eye, ahead, true);
  EXPECT_EQ(g_Triggers[ta].running, 1);
  GroupRelationTable[3][0] = keepRelation;
  FreePersons();
  ClearPersons();
  MainHeroIndex = -1;
}

// The use key on a person whose linked trigger's conditions hold: the trigger
// runs, and the person answers with its talk voice (speech: it is talking,
// the voice's buffer plays). With the conditions unmet the trigger stays idle
// while the voice still answers; a person with no linked trigger only answers.
TEST_F(ZoneEffectTest, UsingAPersonRunsItsTrigger) {
  TestDir dir;
  StartHeadlessSound();
  TestDir::Write("sounds/talk.wav", ToneWave(10));
  ClearPersons();
  MainHeroIndex = 0;
  AddTestPerson(D3DXVECTOR3(0, 0, 0)).active = 1;
  Person& p = AddTestPerson(D3DXVECTOR3(0, 0, 60));
  p.active = 1;
  p.boxMin = Vec3(-20, 0, -20), p.boxMax = Vec3(20, 180, 20);
  const Vec3 at = p.position;
  const int talk = LoadSound("sounds/talk.wav", 1000, 5000, 0, true, &at, 0, false, false);
  ASSERT_NE(talk, -1);
  PersonSoundSet& voice = p.soundSets[PSND_ZAHL];
  voice.variants[0] = talk;
  voice.count = 1;
  voice.playing = -1;
  Trigger t = Steps();
  t.conditionsAlone = 0;
  t.conditionsOnVolume = 1;
  t.conditions[0] = {1, 30, 0};  // global flag 30 == 0
  AddStep(t, 22, 31, 1);
  const int32_t linked = Add(t);
  // The use key through the world view's step: the camera looks at the person.
  g_Camera.eye = D3DXVECTOR3(0, 50, 0);
  g_Camera.target = D3DXVECTOR3(0, 50, 10);
  ScopedService use(g_App.app.actionPressed, [](int action) { return action == 8; });
  struct Case {
    const char* what;
    int32_t link, flag30;
    bool runs;
  };
  for (const Case& k : {Case{"linked, conditions hold", linked, 0, true},
                        Case{"linked, conditions unmet", linked, 1, false},
                        Case{"no linked trigger", -1, 0, false}}) {
    SCOPED_TRACE(k.what);
    g_Triggers[size_t(linked)].running = 0;
    LevelFlags[30] = k.flag30;
    LevelFlags[31] = 0;
    p.linkedValue = k.link;
    p.talking = 0;
    p.talkingSound = -1;
    voice.playing = -1;
    UpdateHeroUseInView();
    EXPECT_EQ(g_Triggers[size_t(linked)].running, k.runs ? 1 : 0);
    UpdateTriggers();
    EXPECT_EQ(LevelFlags[31], k.runs ? 1 : 0);
    EXPECT_EQ(p.talking, 1);
    ASSERT_NE(p.talkingSound, -1);
    uint32_t status = 0;
    ASSERT_TRUE(SoundSlotTable[size_t(p.talkingSound)]->buffer);
    SoundSlotTable[size_t(p.talkingSound)]->buffer->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);
  }
  FreePersons();
  ClearPersons();
  MainHeroIndex = -1;
  ReleaseSound();
  GameConfig.soundOn = 0;
}

// A use zone 90 units ahead is picked under the crosshair unless the level
// lies between the eye and the zone (a wall at z 60, found with the level's
// groups 0 and 1); a wall behind it does not hide it. A view that does not
// hold the zone's box does not pick it.
TEST_F(ZoneEffectTest, UseZoneNotThroughAWall) {
  const int32_t zone = AddZone(ZoneUse, D3DXVECTOR3(0, 50, 90), D3DXVECTOR3(20, 20, 20));
  const D3DXVECTOR3 eye(0, 50, 0), ahead(0, 0, 1);
  float wallZ = 60;
  bool wall = true;
  uint32_t groups = 0;
  ScopedService ray(g_App.physics.rayCastClosest,
                    [&](const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t mask, D3DXVECTOR3* hit) {
                      groups = mask;
                      if (!wall || (from.z - wallZ) * (to.z - wallZ) > 0) return false;
                      *hit = from + (to - from) * ((wallZ - from.z) / (to.z - from.z));
                      return true;
                    });
  EXPECT_EQ(PickPropertyZone(eye, ahead), -1) << "through the wall at z 60";
  EXPECT_EQ(groups, 3u);
  wallZ = 160;
  EXPECT_EQ(PickPropertyZone(eye, ahead), zone) << "the wall stands behind the zone";
  wall = false;
  EXPECT_EQ(PickPropertyZone(eye, ahead), zone) << "in front of the hero, nothing between";
  // The view: looking along +z holds the zone, looking along -z does not.
  auto view = [&](float z) {
    D3DXMATRIX v, proj, vp;
    const D3DXVECTOR3 look = eye + D3DXVECTOR3(0, 0, z), up(0, 1, 0);
    D3DXMatrixLookAtLH(&v, &eye, &look, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 1.2f, 4.0f / 3.0f, 1.0f, 10000.0f);
    D3DXMatrixMultiply(&vp, &v, &proj);
    CFrustum f;
    f.Build(vp);
    return f;
  };
  const CFrustum forward = view(1), backward = view(-1);
  EXPECT_EQ(PickPropertyZone(eye, ahead, &forward), zone);
  EXPECT_EQ(PickPropertyZone(eye, ahead, &backward), -1);
}

// The use key with nobody in front: looking at a placed model of vehicle kind
// (10 or 13) within 200 units gets the hero in; looking at nothing while he
// drives gets him out; another model does neither.
TEST_F(ZoneEffectTest, TheUseKeyGetsTheHeroIntoAndOutOfVehicles) {
  ClearPersons();
  ClearModelTable();
  MainHeroIndex = 0;
  AddTestPerson(D3DXVECTOR3(0, 0, 0)).active = 1;
  g_NakModels.models.clear();
  for (uint32_t kind : {10u, 13u, 5u}) {
    auto m = std::make_unique<Model>();
    m->modelKind = kind;
    m->loaded = 1;
    g_Models.models[size_t(g_Models.count++)] = std::move(m);
    NakModel n = NewNakModel();
    n.model = g_Models.count - 1;
    g_NakModels.models.push_back(n);
  }
  int32_t looked = -1, driven = -1, entered = -1, left = -1;
  float reach = 0;
  bool modelsOnly = false;
  ScopedService trace(g_App.combat.traceWorld, [&](const WorldTrace& q) {
    const D3DXVECTOR3 d = q.end - q.start;
    reach = D3DXVec3Length(&d);
    modelsOnly = q.models && !q.persons && q.levelGroups == 0;
    WorldTraceHit r;
    r.model.index = looked;
    r.model.hit = looked != -1;
    return r;
  });
  ScopedService current(g_App.vehicles.currentVehicle, [&] { return driven; });
  ScopedService sit(g_App.vehicles.sitInVehicle, [&](int32_t v) { entered = v; });
  ScopedService leave(g_App.vehicles.leaveVehicle, [&](int32_t v) { left = v; });
  struct Case {
    int32_t looked, driven, entered, left;
  };
  for (const Case& k : {Case{0, -1, 0, -1}, Case{1, -1, 1, -1}, Case{2, -1, -1, -1}, Case{-1, 1, -1, 1},
                        Case{-1, -1, -1, -1}, Case{7, -1, -1, -1}}) {
    looked = k.looked, driven = k.driven, entered = left = -1;
    UpdateHeroUse(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(1, 0, 0), true);
    EXPECT_EQ(entered, k.entered) << "looking at " << k.looked;
    EXPECT_EQ(left, k.left) << "looking at " << k.looked << " driving " << k.driven;
  }
  EXPECT_FLOAT_EQ(reach, 200.0f);
  EXPECT_TRUE(modelsOnly) << "the use looks for a placed model or body alone";
  g_NakModels.models.clear();
  FreeModelTable();
  ClearModelTable();
  FreePersons();
  ClearPersons();
  MainHeroIndex = -1;
}

}  // namespace

namespace {

// Actions 9 and 13 on a level emitter with a sound slot: off stops new
// particles while the live ones finish; 9's on restarts the emitter where it
// was placed with no particle left, and it emits again on its next frame; 13
// switches by its percent draw; the slot follows (9: B, 13: the alive flag)
// and, not looping, starts over by the emitter's sound flag. An index past the
// level's emitters does nothing.
TEST_F(TriggerTest, EmitterActionsSwitchTheEmitterAndItsSound) {
  FreeEmitterInstances();
  emitterwriter::Record r =
      emitterwriter::Sprite("", 64, 40, 0xFFFFFFFF, 0xFF808080, D3DXVECTOR3(0, 1, 0), 2);
  r.setU8(emt::Active, 1);
  r.setU8(emt::SpawnIntervalBase, 0);
  r.setVec3(emt::Position, D3DXVECTOR3(100, 20, 0));
  SetupLevelEmitters({std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())});
  EmitterInstance& e = *GetEmitter(0);
  e.setI32(emt::TextureHandle, 0);  // a stand-in texture: the simulation skips emitters without one
  SoundSlot slot;
  const size_t slotIndex = SoundSlotTable.size();
  SoundSlotTable.push_back(&slot);
  e.setI32(emt::SoundHandle, int32_t(slotIndex));
  e.setU8(emt::SoundOn, 1);
  FrameStep = 1;
  auto live = [&e] {
    uint32_t n = 0;
    for (const EmitterParticle& p : e.particles) n += p.life > 0;
    return n;
  };
  auto frames = [](int n) {
    for (int k = 0; k < n; ++k) {
      EmitParticles();
      SimulateParticles();
    }
  };
  auto step = [this](int32_t code, int32_t a, int32_t b) {
    Trigger t = Steps();
    AddStep(t, code, a, b);
    Start(Add(t));
    UpdateTriggers();
  };
  frames(5);
  const uint32_t before = live();
  ASSERT_GT(before, 0u);

  slot.active = true;
  step(9, 0, 0);
  EXPECT_EQ(e.off, 1);
  EXPECT_FALSE(slot.active);
  EXPECT_TRUE(slot.restart);
  EXPECT_EQ(live(), before) << "switching off frees nothing";
  frames(1);
  EXPECT_EQ(live(), before) << "no new particles while off, none has run out yet";
  frames(200);
  EXPECT_EQ(live(), 0u);

  MoveEmitter(0, D3DXVECTOR3(900, 0, 900));
  slot.restart = false;
  step(9, 0, 1);
  EXPECT_EQ(e.off, 0);
  EXPECT_EQ(e.alive, 1);
  EXPECT_EQ(e.u8(emt::OneShot), 1);
  EXPECT_EQ(e.f32(emt::BurstCountdown), 0.0f);
  EXPECT_EQ(e.vec3(emt::Position), D3DXVECTOR3(100, 20, 0));
  EXPECT_EQ(live(), 0u);
  EXPECT_TRUE(slot.active);
  EXPECT_TRUE(slot.restart);
  frames(1);
  EXPECT_GT(live(), 0u) << "on again, it emits on its next frame";
  EXPECT_EQ(e.u8(emt::Active), 1);
  EXPECT_NEAR(e.particles[0].start.x, 100, 5) << "from its placed position";

  // 13: B 0 never draws on, 101 always does; the slot takes the alive flag.
  const struct {
    int32_t b;
    uint8_t alive, off;
    bool playing;
  } cases[] = {{0, 1, 1, true}, {101, 1, 0, true}, {0, 0, 1, false}, {101, 0, 0, true}};
  for (const auto& c : cases) {
    e.alive = c.alive;
    e.off = 0;
    slot.active = !c.playing;
    step(13, 0, c.b);
    EXPECT_EQ(e.off, c.off) << c.b << " " << int(c.alive);
    EXPECT_EQ(slot.active, c.playing) << c.b << " " << int(c.alive);
  }
  // A looping slot keeps its start flag; a slot without the emitter's sound
  // flag is left alone; an emitter past the level's count is not touched.
  slot.loopFlags = 1;
  slot.restart = false;
  step(9, 0, 1);
  EXPECT_FALSE(slot.restart);
  e.setU8(emt::SoundOn, 0);
  slot.active = true;
  step(9, 0, 0);
  EXPECT_TRUE(slot.active);
  EXPECT_EQ(e.off, 1);
  step(9, 1, 1);
  step(13, 1, 101);
  EXPECT_EQ(e.off, 1);

  SoundSlotTable.resize(slotIndex);
  FreeEmitterInstances();
}

}  // namespace

// Dialog lines: action 59 with C = 0 holds the trigger's next step until the
// line has ended; with C = 1 the trigger goes on. Action 67 stops the line
// only when the named trigger started it.
TEST_F(TriggerTest, ADialogLineWithCZeroHoldsTheNextStepUntilItEnds) {
  bool playing = false;
  std::vector<int> played;
  int stops = 0;
  ScopedService play(g_App.menus.playDialogLine, [&](int id) { played.push_back(id), playing = true; });
  ScopedService plays(g_App.menus.dialogLinePlaying, [&] { return playing; });
  ScopedService stop(g_App.menus.stopDialogLine, [&] { ++stops, playing = false; });
  Trigger waits = Steps();
  AddStep(waits, 59, 0, 12, 0);
  AddStep(waits, 22, 5, 1);
  const int32_t w = Add(waits);
  Trigger goesOn = Steps();
  AddStep(goesOn, 134, 13, 2, 1);
  AddStep(goesOn, 22, 6, 1);
  const int32_t g = Add(goesOn);
  Trigger stopper = Steps();
  AddStep(stopper, 67, w);
  const int32_t s = Add(stopper);
  Start(w);
  for (int frame = 0; frame < 4; ++frame) UpdateTriggers();
  EXPECT_EQ(played, std::vector<int>({12}));
  EXPECT_EQ(LevelFlags[5], 0);  // still speaking
  playing = false;
  UpdateTriggers();
  EXPECT_EQ(LevelFlags[5], 1);
  Start(g);
  UpdateTriggers();
  UpdateTriggers();
  EXPECT_EQ(played, std::vector<int>({12, 13}));
  EXPECT_EQ(LevelFlags[6], 1);  // no wait with C = 1
  Start(s);  // the line is trigger g's: nothing stops
  UpdateTriggers();
  EXPECT_EQ(stops, 0);
  LevelFlags[5] = LevelFlags[6] = 0;
}
