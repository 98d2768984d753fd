// What the crosshair passes over and the hero's click on it: the ray pick
// against colliders and boxes, the 0.4 s hold after a click, the gates and the
// use targets a click forgets; and the persons' debug labels.
#include <gtest/gtest.h>

#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "persons/Persons.h"
#include "Hero/HeroClickTarget.h"
#include "tests/level/TestPersons.h"

namespace {

class HeroClickTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPersons();
    g_HeroControl.useLock1 = g_HeroControl.useLock2 = 0;
    CurrentMapIndex = 0;
    // The hero at the origin; a person 500 ahead (+z) and one 800 ahead.
    MainHeroIndex = 0;
    AddTestPerson({0, 0, 0});
    near_ = Standing({0, 0, 500});
    far_ = Standing({0, 0, 800});
    g_HeroClick = HeroClickState();
    Clear();
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    g_HeroControl.useLock1 = g_HeroControl.useLock2 = 0;
  }
  int32_t Standing(const D3DXVECTOR3& at) {
    Person& p = AddTestPerson(at);
    p.boxMin = {-30, 0, -30};
    p.boxMax = {30, 180, 30};
    p.health = 100;
    return g_Persons.count - 1;
  }
  Person& Hero() { return *GetPerson(0); }
  // Two quiet views forget what the views before passed over.
  void Clear() {
    View(-1, false, -100);
    View(-1, false, -100);
  }
  int32_t View(int32_t picked, bool clicked, float time, bool blocked = false) {
    ClickTargetInput in;
    in.pickedPerson = picked;
    in.clicked = clicked;
    in.gameTime = time;
    in.controlBlocked = blocked;
    UpdateHeroClickTarget(in);
    return g_HoverSlots.person;
  }
  int32_t near_ = -1, far_ = -1;
};

TEST_F(HeroClickTargetTest, TheRayFindsTheNearestPersonByColliderOrBoxWithinRange) {
  const D3DXVECTOR3 eye(0, 100, 0), ahead(0, 0, 1);
  EXPECT_EQ(PersonUnderRay(eye, ahead, 10000), near_);
  EXPECT_EQ(PersonUnderRay(eye, ahead, 400), -1);  // the nearest box begins at 470
  EXPECT_EQ(PersonUnderRay(eye, D3DXVECTOR3(1, 0, 0), 10000), -1);
  EXPECT_EQ(PersonUnderRay(D3DXVECTOR3(0, 250, 0), ahead, 10000), -1);  // over their heads
  // A collider turned 45 degrees and lifted: the box is ignored, the collider counts.
  Person& n = *GetPerson(near_);
  n.colliderCount = 1;
  n.colliderCorners = new Vec3[8];
  for (int k = 0; k < 8; ++k) {
    const float u = k & 1 ? 20.f : -20.f, w = k & 4 ? 20.f : -20.f;
    n.colliderCorners[k] = Vec3(0.7071f * (u - w), k & 2 ? 300.f : 200.f, 500 + 0.7071f * (u + w));
  }
  EXPECT_EQ(PersonUnderRay(eye, ahead, 10000), far_);
  EXPECT_EQ(PersonUnderRay(D3DXVECTOR3(0, 250, 0), ahead, 10000), near_);
  // The main hero and hidden persons are never picked.
  GetPerson(far_)->hidden = 1;
  MainHeroIndex = near_;
  EXPECT_EQ(PersonUnderRay(D3DXVECTOR3(0, 250, 0), ahead, 10000), -1);
  EXPECT_EQ(PersonUnderRay(eye, ahead, 10000), -1);
}

TEST_F(HeroClickTargetTest, AClickKeepsThePersonPassedOverForFourTenthsOfASecond) {
  struct Case {
    const char* name;
    float leftAt;   // the crosshair leaves the person (clicked at 10.0, over it at 10.1)
    float checkAt;  // a view after that
    bool held;
  };
  const Case cases[] = {
      {"held inside the hold", 10.2f, 10.3f, true},
      {"let go after 0.4 s", 10.2f, 10.45f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    View(near_, true, 10.0f);
    EXPECT_EQ(g_HeroClick.lastClickTime, 10.0f);
    EXPECT_EQ(g_HeroClick.lastHoveredPerson, -1);
    EXPECT_EQ(View(near_, false, 10.1f), near_);
    EXPECT_EQ(g_HeroClick.lastHoveredPerson, near_);
    int32_t seen = View(-1, false, c.leftAt);
    EXPECT_EQ(seen, near_);
    for (float t = c.leftAt + 0.05f; t < c.checkAt; t += 0.05f) seen = View(-1, false, t);
    seen = View(-1, false, c.checkAt);
    EXPECT_EQ(seen, c.held ? near_ : -1);
  }
  // A click with nothing under the crosshair or passed over does not count;
  // without a click nothing is held.
  Clear();
  View(-1, true, 15.0f);
  EXPECT_EQ(g_HeroClick.lastClickTime, 10.0f);
  Clear();
  g_HeroClick.lastClickTime = -100;
  View(near_, false, 20.0f);
  EXPECT_EQ(View(-1, false, 20.1f), -1);
}

TEST_F(HeroClickTargetTest, AClickForgetsTheUseTargetsNothingIsUnderUnlessBlocked) {
  struct Case {
    const char* name;
    bool blocked, locked;
    bool forgets;
  };
  const Case cases[] = {
      {"open", false, false, true},
      {"control block", true, false, false},
      {"controller lock", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    g_HeroClick = HeroClickState();
    Hero().aiTarget = near_;
    g_HeroClick.toolTarget = 7;
    g_HeroClick.modelTarget = 3;
    g_HoverSlots.model = 3;  // a level model under the crosshair keeps its target
    g_HeroControl.useLock1 = c.locked;
    View(far_, true, 50.0f, c.blocked);
    // The person under the crosshair is far_: the person target stays too.
    EXPECT_EQ(Hero().aiTarget, near_);
    View(-1, true, 51.0f, c.blocked);  // far_ was passed over in the view before
    EXPECT_EQ(Hero().aiTarget, c.forgets ? -1 : near_);
    EXPECT_EQ(g_HeroClick.toolTarget, c.forgets ? -1 : 7);
    EXPECT_EQ(g_HeroClick.modelTarget, 3);
    EXPECT_EQ(g_HeroClick.lastClickTime, c.forgets ? 51.0f : -100.0f);
    g_HoverSlots.model = -1;
  }
}

TEST_F(HeroClickTargetTest, LabelsNamePersonsInRangeAndOnScreenGreenAliveRedDead) {
  D3DVIEWPORT9 vp{};
  vp.Width = 800;
  vp.Height = 600;
  vp.MaxZ = 1;
  D3DXMATRIX projection, view, world;
  D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 800.f / 600.f, 1.f, 10000.f);
  const D3DXVECTOR3 eye(0, 50, -100), at(0, 50, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixIdentity(&world);
  GetPerson(far_)->health = 0;
  GetPerson(0)->position = D3DXVECTOR3(0, 0, -300);  // the hero, behind the eye
  Standing({0, 0, 1500});  // beyond 1500 from the eye
  Standing({900, 0, 100});  // in range, off the screen
  Person& n = *GetPerson(near_);
  n.slideActive = 1;
  n.aiTarget = 4;
  n.yaw = 1.5f;
  n.trackA.motion = 9;
  n.trackB.motion = 13;
  n.aiByte = 2;
  n.aiState = 3;
  const auto labels = MakePersonLabels(eye, vp, projection, view, world);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].text, "№:1 Slide:1 ActM:4 roty:1.500000 Sluh:0 Go:0 Go1:0 Stay:0 UpM:13 DnM:9 Ai:2 3 Act:0");
  EXPECT_EQ(labels[0].colour, 0xFF00FF00u);
  EXPECT_NEAR(labels[0].x, 400, 0.5);
  EXPECT_LT(labels[0].y, 300);  // the head point is above the eye
  EXPECT_EQ(labels[1].text.rfind("№:2 ", 0), 0u);
  EXPECT_EQ(labels[1].colour, 0xFFFF0000u);
}

}  // namespace
