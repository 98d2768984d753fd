// The per-person step on a hand-made room: falling onto the floor, walking and
// running along the move direction, stopping at a wall, arriving at the end of
// a walk leg, the persons it leaves alone, and the frame's entry that runs it.
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/PropertyZone.h"
#include "load3d/SweptMove.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "PersonsWorld/FloatingRecords.h"
#include "PersonsWorld/PersonStep.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"

void WirePersonsWorld();

namespace {

class PersonStepTest : public LevelTest {
 protected:
  ScopedGameTime gameTime_;  // the value before comes back
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
    PropertyZones.clear();
    g_WayPoints.clear();
    g_FrameTiming.gameTime = 100.0f;
    FrameStep = 1;
    // A floor 0..1000 at y 0 and a wall at z 500 (0..200 high).
    using namespace world;
    WriteMap("levels/room.map", QuadMap({{Floor(0, 0, 1000, 1000, 0)}, {WallFacingMinusZ(0, 0, 1000, 200, 500)}},
                                        {Material("floor.tga", true), Material("wall.tga", false)}));
    ASSERT_TRUE(LoadMap(&MainMap, "levels/room.map", 2));
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
    FrameStep = 1;
    LevelTest::TearDown();
  }
  int32_t AddPerson(const D3DXVECTOR3& at) {
    const int32_t slot = g_Persons.count;
    AllocPerson(slot);
    g_Persons.count = slot + 1;
    Person& p = *GetPerson(slot);
    p.slotUsed = p.placed = p.spawned = 1;
    p.position = at;
    p.trackA.motion = p.trackB.motion = NO_MOTION;
    p.routePointIndex = -1;
    p.timeStamp = -10;
    p.interval = 1;
    return slot;
  }
  // A person standing on the floor (the sweep keeps a body about a unit above
  // it), sent along +x in the given AI state.
  int32_t Walker(const D3DXVECTOR3& at, uint8_t aiState) {
    const int32_t i = AddPerson(at);
    Person& p = *GetPerson(i);
    p.aiState = aiState;
    p.moveDirection = D3DXVECTOR3(1, 0, 0);
    p.lookTarget = at + D3DXVECTOR3(1000, 0, 0);
    return i;
  }
  static void Steps(int32_t i, int n, float step = 1) {
    for (int k = 0; k < n; ++k) StepPerson(i, step);
  }

  ScopedServices services;
};

TEST_F(PersonStepTest, APersonAboveTheFloorFallsAndStandsOnIt) {
  const int32_t i = AddPerson(D3DXVECTOR3(200, 40, 200));
  StepPerson(i, 1);
  EXPECT_LT(GetPerson(i)->position.y, 40.0f);
  EXPECT_EQ(PersonBody(i).onGround, 0);
  Steps(i, 30);
  const Person& p = *GetPerson(i);
  EXPECT_NEAR(p.position.y, 0.0f, 1.5f);
  EXPECT_EQ(PersonBody(i).onGround, 1);
  EXPECT_FLOAT_EQ(PersonBody(i).fallVelocity.y, -0.5f);
  EXPECT_NEAR(p.position.x, 200.0f, 0.01f);
  EXPECT_NEAR(p.position.z, 200.0f, 0.01f);
  // Standing keeps it on the floor, frame after frame.
  Steps(i, 30);
  EXPECT_NEAR(GetPerson(i)->position.y, 0.0f, 1.5f);
  EXPECT_EQ(PersonBody(i).onGround, 1);
}

TEST_F(PersonStepTest, TheAiStateSetsTheSpeedAlongTheMoveDirection) {
  struct Case {
    uint8_t aiState;
    float step;
    float distance;  // after 10 steps
  } cases[] = {
      {0, 1, 0}, {1, 1, 10 * kPersonWalkSpeed}, {2, 1, 10 * kPersonRunSpeed},
      {1, 2, 20 * kPersonWalkSpeed}, {18, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.aiState));
    SCOPED_TRACE(c.step);
    const int32_t i = Walker(D3DXVECTOR3(200, 1, 200), c.aiState);
    Steps(i, 10, c.step);
    const Person& p = *GetPerson(i);
    EXPECT_NEAR(p.position.x - 200, c.distance, 0.5f);
    EXPECT_NEAR(p.position.z, 200.0f, 0.5f);
    EXPECT_NEAR(p.position.y, 0.0f, 1.5f);
    EXPECT_NEAR(p.velocity.x, c.distance / 10, 0.5f);
    FreePerson(i);
  }
}

TEST_F(PersonStepTest, AWalkIntoTheWallStopsAtTheBodysRadius) {
  const int32_t i = Walker(D3DXVECTOR3(300, 0, 400), 2);
  Person& p = *GetPerson(i);
  p.moveDirection = D3DXVECTOR3(0, 0, 1);
  p.lookTarget = D3DXVECTOR3(300, 0, 1400);
  Steps(i, 40);
  EXPECT_LT(p.position.z, 500.0f - kPersonBodyMax.z + 1);
  EXPECT_GT(p.position.z, 500.0f - kPersonBodyMax.z - 5);
  EXPECT_NEAR(p.position.x, 300.0f, 1.0f);
}

TEST_F(PersonStepTest, AWalkerAtItsLegsPointStopsOrTakesItsPendingDestination) {
  // Without anything pending the person stops where the leg ends.
  const int32_t a = Walker(D3DXVECTOR3(200, 0, 200), 1);
  GetPerson(a)->lookTarget = D3DXVECTOR3(260, 0, 200);
  Steps(a, 30);
  // Three steps bring it to 212, within 50 of 260: the fourth ends the walk.
  EXPECT_NEAR(GetPerson(a)->position.x, 200 + 3 * kPersonWalkSpeed, 0.5f);
  EXPECT_EQ(GetPerson(a)->moveDirection, D3DXVECTOR3(0, 0, 0));

  // With a pending destination the person walks on to it.
  const int32_t b = Walker(D3DXVECTOR3(200, 0, 300), 1);
  Person& p = *GetPerson(b);
  p.lookTarget = D3DXVECTOR3(230, 0, 300);
  p.pendingDestination = 1;
  p.pendingDestinationPoint = D3DXVECTOR3(200, 0, 100);
  StepPerson(b, 1);
  EXPECT_EQ(p.pendingDestination, 0);
  EXPECT_EQ(p.pendingLeg, 1);
  EXPECT_EQ(p.lookTarget, D3DXVECTOR3(200, 0, 100));
  EXPECT_NEAR(p.moveDirection.z, -1.0f, 0.01f);
}

TEST_F(PersonStepTest, PersonsTheStepLeavesAlone) {
  struct Case {
    const char* name;
    void (*set)(Person&, int32_t);
  } cases[] = {
      {"main hero", [](Person&, int32_t i) { MainHeroIndex = i; }},
      {"second hero", [](Person&, int32_t i) { SecondHeroIndex = i; }},
      {"hidden", [](Person& p, int32_t) { p.hidden = 1; }},
      {"disabled", [](Person& p, int32_t) { p.disabled = 1; }},
      {"not placed", [](Person& p, int32_t) { p.placed = 0; }},
      {"dead on a ragdoll", [](Person& p, int32_t) { p.dead = p.ragdollMode = 1; }},
      // Its drift alone places it: gravity would pull it down between drifts.
      {"floating", [](Person& p, int32_t) { p.group = FLOATING_PERSON_KIND; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t i = Walker(D3DXVECTOR3(200, 40, 200), 1);
    c.set(*GetPerson(i), i);
    EXPECT_FALSE(StepPerson(i, 1));
    EXPECT_EQ(GetPerson(i)->position, D3DXVECTOR3(200, 40, 200));
    MainHeroIndex = SecondHeroIndex = -1;
    FreePerson(i);
  }
  // A dead person without a ragdoll falls but does not walk on.
  const int32_t d = Walker(D3DXVECTOR3(200, 40, 200), 1);
  GetPerson(d)->dead = 1;
  Steps(d, 30);
  EXPECT_NEAR(GetPerson(d)->position.y, 0.0f, 1.5f);
  EXPECT_NEAR(GetPerson(d)->position.x, 200.0f, 0.01f);
}

TEST_F(PersonStepTest, APushMovesAStandingPersonAndFades) {
  const int32_t i = AddPerson(D3DXVECTOR3(200, 0, 200));
  GetPerson(i)->pushVelocity = D3DXVECTOR3(10, 0, 0);
  StepPerson(i, 1);
  EXPECT_NEAR(GetPerson(i)->position.x, 210.0f, 0.5f);
  EXPECT_NEAR(GetPerson(i)->pushVelocity.x, 9.0f, 0.01f);
  Steps(i, 60);
  EXPECT_EQ(GetPerson(i)->pushVelocity, D3DXVECTOR3(0, 0, 0));
  // Ten times the first step at most: a geometric fade.
  EXPECT_LT(GetPerson(i)->position.x, 300.5f);
  EXPECT_GT(GetPerson(i)->position.x, 290.0f);
}

TEST_F(PersonStepTest, TheFrameRunsTheStepAfterTheMainViewThroughTheWiring) {
  WirePersonsWorld();
  ASSERT_TRUE(bool(g_App.personsWorld.afterMainView));
  const int32_t i = Walker(D3DXVECTOR3(200, 0, 200), 1);
  FrameStep = 0.5f;
  for (int k = 0; k < 10; ++k) CallService(g_App.personsWorld.afterMainView);
  EXPECT_NEAR(GetPerson(i)->position.x, 200 + 5 * kPersonWalkSpeed, 0.5f);
}

TEST_F(PersonStepTest, ASlotTakenByAnotherPersonStartsWithAFreshBody) {
  const int32_t i = AddPerson(D3DXVECTOR3(200, 300, 200));
  Steps(i, 5);
  EXPECT_LT(PersonBody(i).fallVelocity.y, -5.0f);
  FreePerson(i);
  AllocPerson(i);
  Person& p = *GetPerson(i);
  p.slotUsed = p.placed = p.spawned = 1;
  p.position = D3DXVECTOR3(200, 300, 200);
  StepPerson(i, 1);
  EXPECT_NEAR(p.position.y, 300 - kPersonGravity, 0.01f);
}

}  // namespace
