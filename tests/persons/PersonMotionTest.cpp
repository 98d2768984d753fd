// Starting motions: the start rules, the variants and the fall-backs.
#include "persons/AnimationSets.h"
#include "tests/persons/AnimFixture.h"

namespace {

// One row of the table: the loop makes a fresh person, lets prepare edit it and its animation set,
// calls start with its index, compares the result with expected, then runs check. Since check also
// runs after a refused start, a row can prove that a refusal left the tracks alone.
struct GateCase {
  const char* what;
  // Decides whether MainHeroIndex points at the person during the row. With false it is -1, so the
  // rules for non-player persons apply.
  bool mainHero;
  // Prepares the person (its set may be edited), runs the start, checks.
  std::function<void(Person&, AnimationSet&)> prepare;
  std::function<bool(int32_t)> start;
  bool expected;
  std::function<void(const Person&)> check;
};

TEST_F(AnimTest, StartRulesDecideWhatAPersonMayStart) {
  const std::vector<GateCase> cases = {
      {"a non-player walk request keeps walk variant 11", false,
       [](Person& p, AnimationSet&) { p.trackB.motion = p.trackA.motion = 11; },
       [](int32_t i) { return StartPersMotion(i, 9, 1, 0.2f, 0, 1, 0); }, true,
       [](const Person& p) { EXPECT_EQ(p.trackB.motion, 11u); }},
      {"a standing person whose walk is missing walks seated", false,
       [](Person&, AnimationSet& s) {
         // Takes out all four standing walk variants, 9 to 12. With one left, the start could pick
         // it and never reach the seated fall-back.
         for (int w = 9; w <= 12; ++w) s.motions[size_t(w)].present = 0;
       },
       [](int32_t i) { return StartPersMotion(i, 9, 1, 0.2f, 0, 1, 0); }, true,
       [](const Person& p) {
         // The seated motions lie 128 above the standing ones: 9 + 128 = 137. The posture base
         // moves along with the motion, from 0 to 128.
         EXPECT_EQ(p.trackB.motion, 137u);
         EXPECT_EQ(p.motionBase, 128u);
       }},
      {"a seated person whose walk is missing is refused", false,
       [](Person& p, AnimationSet& s) {
         // Only the seated walk goes. The fall-back runs from standing to seated and not back, so
         // the request is refused instead of ending on 9 to 12.
         s.motions[137].present = 0;
         p.motionBase = 128;
       },
       [](int32_t i) { return StartPersMotion(i, 137, 1, 0.2f, 0, 1, 0); }, false,
       [](const Person& p) {
         EXPECT_EQ(p.trackB.motion, 0u);
         EXPECT_EQ(p.motionBase, 128u);
       }},
      {"a lying person's missing run is taken from the seated set", false,
       [](Person& p, AnimationSet& s) {
         // The request is 256 + 13 = 269. Its offset 13 within the lying set is looked up in the
         // seated set as 13 + 128 = 141, which this line provides.
         s.motions[13 + 128] = animfixture::Motion(10, 19, 10, 1);
         p.motionBase = 256;
       },
       [](int32_t i) { return StartPersMotion(i, 256 + 13, 1, 0.2f, 0, 1, 0); }, true,
       [](const Person& p) { EXPECT_EQ(p.trackB.motion, 141u); }},
      {"during the reload a non-player person may not run", false,
       [](Person& p, AnimationSet&) { p.trackA.motion = 124; },
       [](int32_t i) { return StartPersMotion(i, 13, 1, 0.2f, 0, 1, 0); }, false,
       [](const Person& p) { EXPECT_EQ(p.trackB.motion, 0u); }},
      {"during the reload a non-player person may go to its base motion", false,
       [](Person& p, AnimationSet&) { p.trackA.motion = 124; },
       [](int32_t i) { return StartPersMotion(i, 0, 1, 0.2f, 0, 1, 0); }, true,
       [](const Person& p) { EXPECT_EQ(p.trackA.motion, 0u); }},
      {"during the reload the main hero may start anything", true,
       [](Person& p, AnimationSet&) { p.trackA.motion = 124; },
       [](int32_t i) { return StartPersMotion(i, 13, 1, 0.2f, 0, 0, 0); }, true,
       [](const Person& p) { EXPECT_EQ(p.trackA.motion, 13u); }},
      {"the direct start accepts 1024", false, [](Person&, AnimationSet&) {},
       [](int32_t i) { return StartPersMotionDirect(i, 1024, 0.5f); }, true,
       [](const Person& p) {
         // 1024 is the highest id the direct start takes. The next row puts a motion at 1025 into
         // the set and is still refused, so the limit is on the id and not on a missing motion.
         EXPECT_EQ(p.trackB.motion, 1024u);
         EXPECT_EQ(p.trackB.frame, 3.0f);
         EXPECT_EQ(p.trackB.fadeRate, 0.5f);
       }},
      {"the direct start refuses 1025", false,
       [](Person&, AnimationSet& s) { s.motions[1025] = animfixture::Motion(0, 1, 0, 1); },
       [](int32_t i) { return StartPersMotionDirect(i, 1025, 0.5f); }, false,
       [](const Person& p) { EXPECT_EQ(p.trackB.motion, 0u); }},
      {"a blend rate of 0 is taken as 1", false, [](Person&, AnimationSet&) {},
       [](int32_t i) { return StartPersMotion(i, 13, 1, 0.0f, 0, 1, 0); }, true,
       [](const Person& p) {
         EXPECT_EQ(p.trackB.blendRate, 1.0f);
         EXPECT_EQ(p.trackB.blending, 1);
         EXPECT_EQ(p.trackB.blendTo, 10.0f);
       }},
      {"id 176 pushes the person and sets AI state 14", false,
       [](Person& p, AnimationSet&) { p.pushOffset = Vec3(1, 2, 3); },
       [](int32_t i) { return StartPersMotion(i, 176, 1, 0.2f, 0, 1, 0); }, true,
       [](const Person& p) {
         // The push velocity is taken from pushOffset, which prepare filled. Id 176 is 128 + 48,
         // hence the seated base 128 below.
         EXPECT_EQ(p.pushVelocity, Vec3(1, 2, 3));
         EXPECT_EQ(p.aiState, 14);
         EXPECT_EQ(p.motionBase, 128u);
       }},
      {"a busy non-player person without force cross-fades", false, [](Person&, AnimationSet&) {},
       [](int32_t i) { return StartPersMotion(i, 13, 1, 0.2f, 0, 0, 0); }, true,
       [](const Person& p) {
         EXPECT_EQ(p.trackB.motion, 13u);
         // With the sixth argument 0 the start does not cut over: trackB takes motion 13 while the
         // old motion 0 moves to fadeTrackB and fades out there.
         EXPECT_EQ(p.trackB.fading, 1);
         EXPECT_EQ(p.fadeTrackB.motion, 0u);
         EXPECT_EQ(p.trackB.fadeRate, 0.05f);
       }},
      {"a dead person in its ragdoll starts nothing", false,
       [](Person& p, AnimationSet&) { p.dead = p.ragdollMode = 1; },
       [](int32_t i) { return StartPersMotion(i, 13, 1, 0.2f, 0, 1, 0); }, false,
       [](const Person& p) { EXPECT_EQ(p.trackB.motion, 0u); }},
      {"an AI state of 7 locks a non-player person", false, [](Person& p, AnimationSet&) { p.aiState = 7; },
       [](int32_t i) { return StartPersMotion(i, 13, 1, 0.2f, 0, 1, 0); }, false,
       [](const Person& p) { EXPECT_EQ(p.trackB.motion, 0u); }},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows edit the animation set, and it is shared between persons. Emptying the list makes
    // NewPerson bring in an unedited set, so one row's removed motions cannot leak into the next.
    g_AnimationSets.sets.clear();
    const int32_t i = NewPerson();
    ASSERT_GE(i, 0);
    Person& p = *GetPerson(i);
    // sharedAnimSet is used as an index into the set list two lines on, which holds only for a
    // person on a shared set.
    ASSERT_TRUE(p.usesSharedAnimSet);
    MainHeroIndex = c.mainHero ? i : -1;
    c.prepare(p, *g_AnimationSets.sets[size_t(p.sharedAnimSet)]);
    EXPECT_EQ(c.start(i), c.expected);
    c.check(p);
    // Reset before the person is freed, so the index never names a released person.
    MainHeroIndex = -1;
    FreePerson(i);
  }
}

// One person goes through all the steps, and each step builds on the state the last one left:
// motion 137 from the base start is the prevMotion checked after the request.
TEST_F(AnimTest, StartsSetTheirTracksAndPosture) {
  const int32_t i = NewPerson();
  Person& p = *GetPerson(i);
  p.entityDriven = 1;

  // The base start: no blend, the posture follows the id, trackA takes trackB's frame.
  ASSERT_TRUE(SetPersBaseMotion(i, 137, 0, 0.3f, 2, 1));
  // 137 lies in the seated range that begins at 128, so the base follows from the id alone.
  EXPECT_EQ(p.motionBase, 128u);
  EXPECT_EQ(p.trackA.motion, 137u);
  EXPECT_EQ(p.trackB.frame, 10.0f);
  EXPECT_EQ(p.trackA.frame, 10.0f);
  EXPECT_EQ(p.trackB.blending, 0);

  // A request on one track blends from the whole frame it is on.
  p.trackA.frame = 12.75f;
  MainHeroIndex = i;
  ASSERT_TRUE(RequestPersMotion(i, p.trackA, 128, 1, 0.25f, 1, 2));
  // The fraction is dropped, not rounded: 12.75 gives 12, where rounding would give 13.
  EXPECT_EQ(p.trackA.blendFrom, 12.0f);
  EXPECT_EQ(p.trackA.blendTo, 0.0f);
  EXPECT_EQ(p.trackA.prevMotion, 137u);
  // The request names trackA, so trackB must stay on 137.
  EXPECT_EQ(p.trackB.motion, 137u);

  // A request on trackA is refused while the weapon reloads.
  p.reloading = 1;
  // Only the reloading flag stands in the way here. It is cleared again right after, so that the
  // idle start below is not affected by it.
  EXPECT_FALSE(RequestPersMotion(i, p.trackA, 137, 1, 0.25f, 1, 2));
  p.reloading = 0;
  MainHeroIndex = -1;

  // The idle start sets the person at rest; refused, it says so.
  p.aiState = 3;
  p.pendingDestination = 1;
  ASSERT_TRUE(StartPersIdleMotion(i));
  EXPECT_EQ(p.aiState, 0);
  EXPECT_EQ(p.pendingDestination, 0);
  p.dead = p.ragdollMode = 1;
  EXPECT_FALSE(StartPersIdleMotion(i));
  EXPECT_EQ(p.idleRefused, 1);

  // A reset leaves trackB without a motion.
  ResetPersMotion(i);
  EXPECT_EQ(p.trackB.motion, NO_MOTION);
  // Nothing is compared: the call passes if an index of -1 is simply tolerated.
  ResetPersMotion(-1);
}

// The yaw is the negative angle from +X toward +Z, so +Z gives -pi/2 and -X gives -pi. The X axis
// itself comes out as a full turn, -2 pi, and not as 0, which matters to code that compares yaws
// directly.
TEST(PersonMotionMathTest, DirToYawTurnsTheXAxis) {
  const struct {
    D3DXVECTOR3 d;
    float yaw;
  } cases[] = {
      {{1, 0, 0}, -6.2831855f}, {{0, 0, 1}, -1.5707964f}, {{-1, 0, 0}, -3.1415927f}, {{0, 0, -1}, -4.712389f},
  };
  for (const auto& c : cases) EXPECT_NEAR(DirToYaw(c.d), c.yaw, 1e-5f) << c.d.x << "," << c.d.z;
}

}  // namespace
