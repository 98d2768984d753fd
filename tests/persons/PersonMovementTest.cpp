// The person movement on an animated person: turns on the spot above 0.7
// radians, and the side-move cooldown the probes keep and the side steps
// only stamp.
#include <cmath>

#include "PersonsWorld/PersonMovement.h"
#include "tests/GameTime.h"
#include "tests/persons/AnimFixture.h"

namespace {

class PersonMovementTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    AnimationSet s = animfixture::Set();
    for (int offset : {16, 17, 33, 34, 37, 38}) s.motions[size_t(offset)] = animfixture::Motion(10, 19, 10, 1);
    animfixture::WriteFiles(s);
    g_App.level.moveWithCollision = [](GroundProbeBody&, uint8_t, int32_t) { return true; };  // ground ahead
  }
  uint32_t Offset(const Person& p) const { return p.trackA.motion - p.motionBase; }
  ScopedGameTime gameTime_{50.0f};
  float& now_ = g_FrameTiming.gameTime;
};

TEST_F(PersonMovementTest, TurnsAboveSevenTenthsPlayTheTurnOnTheSpot) {
  const int32_t i = NewPerson();
  ASSERT_GE(i, 0);
  Person& p = *GetPerson(i);
  const D3DXVECTOR3 dir(std::cos(-2.0f), 0, -std::sin(-2.0f));
  const float t = DirToYaw(dir);
  struct Case {
    float turn;
    bool spotTurn;
  } cases[] = {{0.7f, false}, {0.71f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turn);
    StartPersIdleMotion(i);
    float yaw = t - c.turn;
    while (std::fabs(t - yaw) > c.turn) yaw = std::nextafter(yaw, t);  // at most the turn, in floats
    p.yaw = yaw;
    RotatePersonTo(p.position, p.position + dir * 100.0f, nullptr, i);
    EXPECT_FLOAT_EQ(p.spotTurnEndYaw, t);
    if (c.spotTurn) {
      EXPECT_FLOAT_EQ(p.yaw, yaw);  // the turn motion moves it
      EXPECT_EQ(Offset(p), 33u);    // turning toward a larger yaw
    } else {
      EXPECT_FLOAT_EQ(p.yaw, t);
      EXPECT_NE(Offset(p), 33u);
      EXPECT_NE(Offset(p), 34u);
    }
  }
}

TEST_F(PersonMovementTest, SideMovesKeepTheCooldownThatSideStepsIgnoreButStamp) {
  const int32_t i = NewPerson();
  ASSERT_GE(i, 0);
  Person& p = *GetPerson(i);
  p.interval = 2;
  p.timeStamp = now_ - 1;
  EXPECT_FALSE(PersTrySideMoveA(i));
  EXPECT_FLOAT_EQ(p.timeStamp, now_ - 1);
  EXPECT_TRUE(PersTrySideStepA(i));
  EXPECT_FLOAT_EQ(p.timeStamp, now_);
  EXPECT_EQ(p.aiState, 10);
  EXPECT_EQ(Offset(p), 38u);
  now_ += 1.5f;
  EXPECT_FALSE(PersTrySideMoveB(i)) << "the side step renewed the cooldown";
  now_ += 1.0f;
  EXPECT_TRUE(PersTrySideMoveB(i));
  EXPECT_EQ(p.aiState, 4);
  EXPECT_EQ(Offset(p), 17u);
  EXPECT_FLOAT_EQ(p.timeStamp, now_);
}

}  // namespace
