// The frame renderers, their timing, the hero's controller and view controls,
// and the save requests of the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Hero/HeroWiring.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Misc/DebugQueue.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Render/EnvCubeMap.h"
#include "Render/TextureTables.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroView.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "Render/Lights.h"
#include "Render/RenderDevice.h"
#include "Render/Screenshots.h"
#include "PhysX/PhysX.h"
#include "persons/Persons.h"
#include "tests/HeroWeapon.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

// Frames at a steady rate, one every `ms` milliseconds, from `startMs`.
void RunFrames(int count, uint32_t ms, uint32_t startMs = 1000) {
  for (int i = 1; i <= count; ++i) AdvanceFrameTiming(startMs + uint32_t(i) * ms, false);
}

TEST(FrameTiming, FrameFactorFollowsTheRateAndIsCappedAtTwo) {
  struct Case {
    uint32_t ms;
    float factor;
  } cases[] = {{33, 30.0f / (1000.0f / 33.0f)}, {100, 2.0f}, {20, 0.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ResetFrameTiming();
    RunFrames(30, c.ms);
    EXPECT_NEAR(g_FrameTiming.frameFactor, c.factor, 0.02f);
    EXPECT_GT(g_FrameTiming.secondsPerFrame, 0.0f);
  }
  // Exactly 30 frames per second gives 1.
  ResetFrameTiming();
  for (int i = 1; i <= 30; ++i) AdvanceFrameTiming(uint32_t(std::lround(1000 + i * 1000.0 / 30.0)), false);
  EXPECT_NEAR(g_FrameTiming.frameFactor, 1.0f, 0.01f);
  EXPECT_NEAR(FrameTime, g_FrameTiming.secondsPerFrame, 1e-6f);
}

// Every frame moves the game by its own length: the frame after a stall is as
// long as it is (the rate measured over the stall does not stretch it), the
// stall itself counts at most LONGEST_FRAME_SECONDS, and at 5 frames a second
// the frame time is a whole fifth while the factors stop at 2.
TEST(FrameTiming, EachFrameCountsItsOwnLengthAfterAStallAndAtFiveFramesASecond) {
  ResetFrameTiming();
  uint32_t t = 1000;
  for (int i = 0; i < 40; ++i) AdvanceFrameTiming(t += 17, false);
  AdvanceFrameTiming(t += 1000, false);  // a stall
  EXPECT_FLOAT_EQ(g_FrameTiming.secondsPerFrame, LONGEST_FRAME_SECONDS);
  EXPECT_FLOAT_EQ(g_FrameTiming.frameFactor, 2.0f);
  float seconds = 0;
  for (int i = 0; i < 20; ++i) {
    AdvanceFrameTiming(t += 17, false);
    EXPECT_NEAR(g_FrameTiming.frameFactor, 0.51f, 1e-4f) << "frame " << i << " after the stall";
    EXPECT_NEAR(g_FrameTiming.smoothFrameFactor, 0.51f, 1e-4f);
    EXPECT_EQ(FrameTime, g_FrameTiming.secondsPerFrame);
    seconds += FrameTime;
  }
  EXPECT_NEAR(seconds, 20 * 0.017f, 1e-4f);
  for (int i = 0; i < 10; ++i) AdvanceFrameTiming(t += 200, false);
  EXPECT_FLOAT_EQ(g_FrameTiming.secondsPerFrame, 0.2f);
  EXPECT_FLOAT_EQ(g_FrameTiming.frameFactor, 2.0f);
  // A clock that went back counts one thirtieth.
  AdvanceFrameTiming(t - 500, false);
  EXPECT_NEAR(g_FrameTiming.secondsPerFrame, 1.0f / 30.0f, 1e-6f);
  ResetFrameTiming();
}

TEST(FrameTiming, MovieFramesCountExactlyOneThirtiethAndTheBenchmarkWarmsUp) {
  ResetFrameTiming();
  MovieMode = 1;
  RunFrames(10, 7);
  EXPECT_EQ(g_FrameTiming.secondsPerFrame, 1.0f / 30.0f);
  EXPECT_EQ(g_FrameTiming.frameFactor, 1.0f);
  MovieMode = 0;

  // The measuring state needs more than 30 samples and more than 2.0 of game
  // time: one case waits for the samples, the other for the time.
  struct Case {
    uint32_t startMs, samples;
  } cases[] = {{5000, 0}, {0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startMs);
    ResetFrameTiming();
    g_Benchmark.state = 1;
    g_FrameTiming.fpsSamples = c.samples;
    uint32_t t = c.startMs, samplesBefore = 0;
    for (int frame = 0; frame < 1000 && g_Benchmark.state == 1; ++frame) {
      samplesBefore = g_FrameTiming.fpsSamples;
      t += 20;
      AdvanceFrameTiming(t, false);
      if (g_Benchmark.state == 1) g_FrameTiming.fpsSamples += 1;  // the statistics step's count
    }
    ASSERT_EQ(g_Benchmark.state, 2);
    if (c.samples == 0)
      EXPECT_EQ(samplesBefore, 31u) << "the first frame with more than 30 samples";
    else
      EXPECT_GT(samplesBefore, 30u);
    EXPECT_GT(g_FrameTiming.gameTime, 2.0f);
    EXPECT_LT(g_FrameTiming.gameTime, c.samples ? 2.03f : 100.0f);
    EXPECT_EQ(g_FrameTiming.fpsSamples, 0u);
    EXPECT_EQ(g_FrameTiming.minFps, 1e17f);
  }
  ResetFrameTiming();
}

TEST(FrameLayout, WideBarsAndFarPlane) {
  EXPECT_EQ(WideBarHeight(800, 600), 75);
  EXPECT_EQ(WideBarHeight(1280, 720), 0);
  struct Case {
    float size, far;
  } cases[] = {{40000, 30000}, {20000, 20000}, {7000, 10000}, {3000, 5000}, {0, 5000}};
  for (const Case& c : cases) EXPECT_EQ(FarPlaneForLevel(c.size), c.far) << c.size;

  // The main view: quality quarters or halves it, a fog end replaces it, never below 5000.
  struct MainCase {
    float size;
    int quality;
    bool fog;
    float fogEnd, far;
  } mainCases[] = {{20000, 0, false, -1, 20000}, {20000, 2, false, -1, 5000},  {40000, 2, false, -1, 7500},
                   {40000, 1, false, -1, 15000}, {20000, 0, true, 8000, 9000}, {20000, 0, true, -1, 20000},
                   {20000, 0, true, 1000, 5000}, {20000, 0, false, 1000, 20000}};
  for (const MainCase& c : mainCases)
    EXPECT_EQ(MainViewFarPlane(c.size, c.quality, c.fog, c.fogEnd), c.far)
        << c.size << " " << c.quality << " " << c.fog << " " << c.fogEnd;
}

// The statistics rows inside a 640 x 480 screen with rows of 10 and
// characters 10 wide: lines of one y stack, a line too wide goes on in the
// next row broken at a space, the bottom line stays inside the screen, and a
// screen too low for all rows keeps the first ones.
TEST(FrameLayout, StatisticsRowsStayInsideTheScreenAndDoNotOverlap) {
  const auto width = [](const std::string& t) { return 10.0f * float(t.size()); };
  const std::string a(40, 'a'), b(30, 'b'), c(10, 'c');
  const auto rows = LayOutStatistics({{0, "Fps"}, {0, "640x480"}, {12, "Mdl"}, {24, a + " " + b + " " + c},
                                      {580, std::string(64, 'h')}, {590, "last"}},
                                     640, 480, 10, width);
  std::vector<std::pair<float, std::string>> got;
  for (const PlacedStatisticsRow& r : rows) got.emplace_back(r.y, r.text);
  const std::vector<std::pair<float, std::string>> expected = {
      {0, "Fps"}, {10, "640x480"}, {20, "Mdl"}, {30, a}, {40, b + " " + c}, {460, std::string(64, 'h')}, {470, "last"}};
  EXPECT_EQ(got, expected);

  const auto low = LayOutStatistics({{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}}, 640, 25, 10, width);
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[0].text, "a");
  EXPECT_EQ(low[1].text, "b");
  EXPECT_LE(low[1].y + 10, 25.0f);
}

TEST(FrameLayout, SkyColourFollowsTheViewsSteepness) {
  EXPECT_EQ(SkyColourFor(0, false), 0xA5FFFFFFu);  // 255 x 0.65 = 165
  EXPECT_EQ(SkyColourFor(-1, true), 0x26C0C0C0u);  // 255 x 0.15 = 38
}

TEST(FrameTiming, RateStatisticsAndTheBenchmarkResults) {
  TestDir dir;
  ResetFrameTiming();
  EXPECT_FALSE(EndBenchmarkRun("benchmark1")) << "no run measured";
  EXPECT_FALSE(std::filesystem::exists("benchmark"));
  StartBenchmarkRun();
  ASSERT_EQ(g_Benchmark.state, 1);
  EXPECT_GE(g_Benchmark.rate.capacity(), BENCHMARK_SAMPLE_LIMIT);
  // Warm-up: the rate statistics count samples until the run measures.
  uint32_t t = 1000;
  for (int frame = 0; frame < 2000 && g_Benchmark.state == 1; ++frame) {
    t += 120;
    AdvanceFrameTiming(t, false, 1234);
    AccumulateRateStatistics();
  }
  ASSERT_EQ(g_Benchmark.state, 2);
  for (int frame = 0; frame < 20; ++frame) {
    t += frame % 2 ? 100 : 150;
    AdvanceFrameTiming(t, false, 1234);
    AccumulateRateStatistics();
  }
  ASSERT_GT(g_Benchmark.rate.size(), 3u);
  EXPECT_LE(g_FrameTiming.minFps, g_FrameTiming.averageFps);
  EXPECT_LE(g_FrameTiming.averageFps, g_FrameTiming.maxFps);
  ASSERT_TRUE(EndBenchmarkRun("benchmark1"));
  EXPECT_EQ(g_Benchmark.state, 0);
  std::ifstream results("benchmark/BenchmarkResults.txt");
  std::string title, header, average, minimum, maximum;
  std::getline(results, title);
  std::getline(results, header);
  std::getline(results, average);
  std::getline(results, minimum);
  std::getline(results, maximum);
  EXPECT_EQ(title, "benchmark1");
  EXPECT_EQ(header, "Benchmark Results:");
  EXPECT_EQ(average.rfind("Average Fps:", 0), 0u);
  EXPECT_EQ(minimum.rfind("Minimum Fps:", 0), 0u);
  EXPECT_EQ(maximum.rfind("Maximum Fps:", 0), 0u);
  auto lines = [](const char* name) {
    std::ifstream f(name);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  };
  const auto fps = lines("benchmark/BenchmarkFps.txt"), times = lines("benchmark/BenchmarkTimes.txt"),
             polys = lines("benchmark/BenchmarkPolys.txt");
  EXPECT_EQ(fps.size(), g_Benchmark.rate.size());
  EXPECT_EQ(times.size(), fps.size());
  ASSERT_EQ(polys.size(), fps.size());
  EXPECT_EQ(polys[0], "1234");
  EXPECT_EQ(times[0], "0.0000");
  ResetFrameTiming();
}

// ---- The hero controller -------------------------------------------------------

class HeroTest : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    g_HeroControl = HeroControlSettings();
    g_HeroCamera = HeroCameraRecord();
    g_CameraPlayback = CameraPlayback();
    PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
    g_Hero.groundCountdown = 4;
  }
  void TearDown() override {}
  void Step(const HeroFrameInput& in, float gameTime = 10.0f) {
    HeroUpdateViewAngles(1.0f);
    HeroControllerStep(in, 1.0f, 1.0f, gameTime);
  }
};

TEST_F(HeroTest, LadderPitchDecidesTheClimbDirection) {
  struct Case {
    float pitch;
    bool forward;
    float sign;  // of the vertical velocity
  } cases[] = {{0.7f, true, 1}, {0.71f, true, -1}, {0.0f, false, -1}, {1.0f, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
    g_Hero.groundCountdown = 0;  // on the ladder, off the ground
    g_ViewAngles.pitch = c.pitch;
    HeroFrameInput in;
    in.climbZone = true;
    in.forward = c.forward;
    in.back = !c.forward;
    Step(in);
    EXPECT_EQ(g_Hero.jumpCounter, 1);
    EXPECT_GT(g_Hero.velocity.y * c.sign, 0.0f);
  }
}

TEST_F(HeroTest, NoSecondJumpInTheAir) {
  // The mover reports no ground once the hero leaves it.
  bool ground = true;
  g_App.hero.moveMainHero = [&](const D3DXVECTOR3& d, D3DXVECTOR3* p) {
    *p += d;
    return ground;
  };
  HeroFrameInput jump;
  jump.jumpPressed = true;
  Step(jump, 10.0f);
  EXPECT_EQ(g_Hero.jumpCounter, 1);
  const float push = g_Hero.push.y;
  EXPECT_GT(push, 10.0f);
  ground = false;
  for (int i = 0; i < 6; ++i) Step(HeroFrameInput(), 10.1f + 0.1f * float(i));
  Step(jump, 11.0f);  // long after the first jump, but in the air
  EXPECT_EQ(g_Hero.jumpCounter, 1);
  EXPECT_LT(g_Hero.push.y, push) << "no new upward push";
}

// The mover gets the frame's displacement and the position it starts from, so
// the hero moves by its velocity once per frame.
TEST_F(HeroTest, TheMoverAppliesTheFramesDisplacementOnce) {
  g_App.hero.moveMainHero = [](const D3DXVECTOR3& d, D3DXVECTOR3* p) {
    *p += d;
    return true;
  };
  g_Hero.position = D3DXVECTOR3(100, 0, 100);
  HeroFrameInput walk;
  walk.forward = true;
  Step(walk, 10.0f);
  const D3DXVECTOR3 step = g_Hero.velocity;
  ASSERT_GT(D3DXVec3Length(&step), 0.0f);
  const D3DXVECTOR3 moved = g_Hero.position - D3DXVECTOR3(100, 0, 100);
  EXPECT_NEAR(moved.x, step.x, 1e-4f);
  EXPECT_NEAR(moved.z, step.z, 1e-4f);
}

// The mover's crouch: asked with the crouch input (not in water, not with
// no-clip); while it has no room to stand the hero stays crouched.
TEST_F(HeroTest, TheMoverKeepsTheHeroCrouchedWhereItCannotStand) {
  std::vector<std::pair<bool, float>> asked;
  bool blocked = false;
  g_App.hero.crouchMainHero = [&](bool crouch, float seconds) {
    asked.emplace_back(crouch, seconds);
    return blocked;
  };
  HeroFrameInput crouch;
  crouch.crouch = true;
  Step(crouch);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].first);
  EXPECT_NEAR(asked[0].second, 1.0f / 30.0f, 1e-6f);
  blocked = true;
  for (int i = 0; i < 10; ++i) Step(HeroFrameInput());
  EXPECT_FALSE(asked.back().first);
  EXPECT_EQ(g_Hero.crouching, 1);
  EXPECT_EQ(g_Hero.boxMax.y, 100.0f) << "the box stays low";
  blocked = false;
  Step(HeroFrameInput());
  EXPECT_EQ(g_Hero.crouching, 0);
  // In water the capsule stands; with no-clip it is not asked.
  HeroFrameInput water = crouch;
  water.water = true;
  Step(water);
  EXPECT_FALSE(asked.back().first);
  const size_t n = asked.size();
  g_HeroControl.noclip = 1;
  Step(crouch);
  EXPECT_EQ(asked.size(), n);
}

// A level's start puts the hero at the level's hero start.
TEST_F(HeroTest, TheLevelStartPlacesTheHero) {
  WireHeroControlServices();
  g_Hero.position = D3DXVECTOR3(5000, 5000, 5000);
  // The main hero person where the level put it.
  const int32_t keptHero = MainHeroIndex;
  ClearPersons();
  AllocPerson(0);
  g_Persons.count = 1;
  GetPerson(0)->position = D3DXVECTOR3(200, 0, 250);
  GetPerson(0)->yaw = 0.5f;
  MainHeroIndex = 0;
  CallService(g_App.hero.heroControllerInit);
  EXPECT_TRUE(g_Hero.present);
  EXPECT_EQ(g_Hero.position, D3DXVECTOR3(200, 0, 250));
  EXPECT_EQ(g_Hero.yaw, 0.5f);
  // A level without a main hero.
  MainHeroIndex = -1;
  CallService(g_App.hero.heroControllerInit);
  EXPECT_FALSE(g_Hero.present);
  FreePersons();
  ClearPersons();
  MainHeroIndex = keptHero;
}

TEST_F(HeroTest, ThirdPersonEyeStopsShortOfAWall) {
  const D3DXVECTOR3 target(0, 180, 0), eye(0, 180, -350);
  struct Case {
    float hit, distance;
  } cases[] = {{15, 10}, {100, 80}, {-1, 350}};
  for (const Case& c : cases) {
    const D3DXVECTOR3 got = ThirdPersonEye(target, eye, c.hit);
    EXPECT_NEAR(Distance(got, target), c.distance, 1e-3f) << c.hit;
  }
  // Through the controller and the physics scene: with nothing in the way the
  // eye keeps its distance; a wall 15 units behind the target (the near side
  // of a big sphere across the line to the eye) pulls it in to 10.
  g_HeroCamera.thirdPerson = 1;
  g_ViewAngles = ViewAnglesState();
  const uint8_t savedOn = PhysicsOn, savedAvailable = PhysicsAvailable;
  PhysicsOn = PhysicsAvailable = 1;
  {
    Physics physics;
    Step(HeroFrameInput());
    const float free = Distance(g_HeroCamera.eye, g_HeroCamera.target);
    EXPECT_GT(free, 100.0f);
    D3DXVECTOR3 away = g_HeroCamera.eye - g_HeroCamera.target;
    D3DXVec3Normalize(&away, &away);
    constexpr float kRadius = 2000.0f;
    const D3DXVECTOR3 centre = g_HeroCamera.target + away * (15.0f + kRadius);
    NxSphereShapeDesc sphere;
    sphere.radius = kRadius * 0.01f;
    NxActorDesc wall;
    wall.shapes.push_back(&sphere);
    wall.globalPose.t = NxVec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f);
    ASSERT_NE(physics.m_scene->createActor(wall), nullptr);
    Step(HeroFrameInput());
    EXPECT_NEAR(Distance(g_HeroCamera.eye, g_HeroCamera.target), 10.0f, 1e-2f);
  }
  PhysicsOn = savedOn;
  PhysicsAvailable = savedAvailable;
}

TEST_F(HeroTest, CameraTrackInterpolatesNearKeysAndJumpsToFarOnes) {
  CameraPlayback track;
  D3DXQUATERNION q;
  D3DXQuaternionIdentity(&q);
  track.keys = {{D3DXVECTOR3(0, 0, 0), q}, {D3DXVECTOR3(50, 0, 0), q}, {D3DXVECTOR3(500, 0, 0), q}};
  D3DXVECTOR3 eye, target;
  float roll = 1;
  ASSERT_TRUE(CameraTrackPose(track, 0.5f, &eye, &target, &roll));
  EXPECT_NEAR(eye.x, 25.0f, 1e-4f);
  EXPECT_NEAR(roll, 0.0f, 1e-6f);
  ASSERT_TRUE(CameraTrackPose(track, 1.5f, &eye, &target, &roll));
  EXPECT_EQ(eye.x, 500.0f) << "keys more than 100 apart: the later key";
}

TEST_F(HeroTest, NoclipMovesByTheVelocityAloneAndTheLookFollowsTheView) {
  g_HeroControl.noclip = 1;
  HeroFrameInput in;
  in.forward = true;
  Step(in);
  EXPECT_EQ(g_Hero.push, D3DXVECTOR3(0, 0, 0));
  EXPECT_NEAR(D3DXVec3Length(&g_Hero.position), 13.0f * 1.3f, 1e-3f);
  // First person: the eye stands on the hero and looks 500 units along the view.
  EXPECT_NEAR(Distance(g_HeroCamera.target, g_HeroCamera.eye), 500.0f, 1e-2f);
}

TEST_F(HeroTest, TheThirdPersonCameraTurnsAfterTheHeroSmoothly) {
  g_HeroCamera.thirdPerson = 1;
  HeroViewState held;
  held.toolId = 9901;
  g_App.personsWorld.heroViewState = [&](HeroViewState* s) { return *s = held, true; };
  auto orbitYaw = [] {
    const D3DXVECTOR3 back = g_HeroCamera.target - g_HeroCamera.eye;
    return std::atan2(back.x, back.z);
  };
  g_ViewAngles.yaw = 0;
  Step(HeroFrameInput());
  EXPECT_NEAR(orbitYaw(), 0.0f, 1e-4f);
  // The hero turns a quarter: the camera starts slowly and speeds up.
  g_ViewAngles.yaw = 1.5f;
  Step(HeroFrameInput());
  EXPECT_NEAR(g_HeroCamera.turnBlend, 0.005f, 1e-6f);
  EXPECT_NEAR(orbitYaw(), 1.5f * 0.005f, 1e-4f);
  Step(HeroFrameInput());
  EXPECT_NEAR(g_HeroCamera.turnBlend, 0.005f + 0.006f, 1e-6f);
  int frames = 2;
  while (g_HeroCamera.turnBlend < 1 && frames < 200) Step(HeroFrameInput()), ++frames;
  EXPECT_NEAR(orbitYaw(), 1.5f, 1e-3f);
  EXPECT_LT(frames, 50) << "the rate grows every frame";
  // The shorter way round: from 1.5 to -3 goes up past pi, not back through 0.
  g_ViewAngles.yaw = -3.0f;
  for (int i = 0; i < 3; ++i) Step(HeroFrameInput());
  EXPECT_GT(g_HeroCamera.smoothYaw, 1.5f);
  // The right button, or empty hands, take the hero's yaw at once.
  HeroFrameInput right;
  right.rightButton = 1;
  g_ViewAngles.yaw = 0.4f;
  Step(right);
  EXPECT_NEAR(orbitYaw(), 0.4f, 1e-4f);
  held.toolId = 0;
  g_ViewAngles.yaw = -0.7f;
  Step(HeroFrameInput());
  EXPECT_NEAR(orbitYaw(), -0.7f, 1e-4f);
}

TEST_F(HeroTest, AScriptsViewAtAWayPointHoldsTheHeroStill) {
  g_App.script.scriptCameraNode = [](D3DXVECTOR3* eye) { return *eye = D3DXVECTOR3(5, 6, 7), true; };
  HeroFrameInput in;
  in.forward = true;
  Step(in);
  EXPECT_EQ(g_Hero.position, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(g_Hero.velocity, D3DXVECTOR3(0, 0, 0));
  g_App.script.scriptCameraNode = nullptr;
  Step(in);
  EXPECT_GT(D3DXVec3Length(&g_Hero.position), 1.0f) << "let go, the hero walks";
}

TEST_F(HeroTest, TheFirstPersonControllerAsksForThePendingControlSwitchFirst) {
  // A switch pending with no second body to take: the first step asked for
  // it drops it.
  const int32_t second = SecondHeroIndex;
  SecondHeroIndex = -1;
  g_HeroView.switchPending = 1;
  g_HeroCamera.thirdPerson = 1;
  Step(HeroFrameInput());
  EXPECT_EQ(g_HeroView.switchPending, 1) << "not in the third-person view";
  g_HeroCamera.thirdPerson = 0;
  Step(HeroFrameInput());
  EXPECT_EQ(g_HeroView.switchPending, 0);
  SecondHeroIndex = second;
}

// ---- The hero's view controls ----------------------------------------------------

class ViewControlsTest : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    g_HeroZoom = HeroZoomState();
    ThrowGuard = 0;
    FireLatch = 0;
    ScriptedShotActive = ControlBlock = 0;
    hero.toolId = 5;
    hero.toolZooms = 1;
    in.fov = 70;
    in.gameTime = 10;
    // The main hero's person, for the weapon in its hand (tests/HeroWeapon.h).
    ClearPersons();
    AllocPerson(0);
    MainHeroIndex = 0;
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
  }
  HeroViewState hero;
  HeroViewInput in;
};

TEST_F(ViewControlsTest, ZoomTable) {
  struct Case {
    bool pressed, down;
    uint8_t state;
    uint8_t stateAfter;
    bool zoomedIn;  // the angle grew
  } cases[] = {
      {true, true, 0, 1, true},   {true, true, 1, 0, false},  {false, true, 1, 1, true},
      {false, true, 0, 0, false}, {false, false, 1, 0, false}, {false, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pressed << c.down << int(c.state));
    g_HeroZoom = HeroZoomState();
    g_HeroZoom.state = c.state;
    g_HeroZoom.angle = c.state ? 10.0f : 0.0f;
    const float before = g_HeroZoom.angle;
    in.zoomPressed = c.pressed;
    in.zoomDown = c.down;
    ZoomViewChanged = 0;
    UpdateHeroViewControls(hero, in);
    EXPECT_EQ(g_HeroZoom.state, c.stateAfter);
    EXPECT_EQ(g_HeroZoom.angle > before, c.zoomedIn);
    EXPECT_EQ(ZoomViewChanged, 1);
  }
}

TEST_F(ViewControlsTest, ZoomStopsAtTwentyDegreesAndReArmsAfterATenth) {
  in.zoomDown = in.zoomPressed = true;
  UpdateHeroViewControls(hero, in);
  in.zoomPressed = false;
  for (int i = 0; i < 40; ++i) UpdateHeroViewControls(hero, in);
  EXPECT_EQ(in.fov - g_HeroZoom.angle, 20.0f);
  // A second press switches it off at once.
  in.zoomPressed = true;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(g_HeroZoom.angle, 0.0f);
  EXPECT_EQ(g_HeroZoom.state, 0);
  // Within 0.1 s of game time no zoom starts; after it, one does.
  in.gameTime = 10.05f;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(g_HeroZoom.state, 0);
  in.gameTime = 10.2f;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(g_HeroZoom.state, 1);
}

TEST_F(ViewControlsTest, AThrowSwallowsThePressAndTheNextHeldFrame) {
  int throws = 0, shots = 0;
  g_App.entity.heroThrowCarried = [&] { ++throws; };
  ScopedHeroWeapon weapon(5, 1000);
  g_App.personsWorld.startHeroMotion = [&](int, int, int) { ++shots; };
  hero.carrying = 1;
  in.fireDown = true;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(throws, 1);
  hero.carrying = 0;  // the carry code dropped it
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(shots, 0) << "the held frame after the throw fires nothing";
  in.fireDown = false;
  UpdateHeroViewControls(hero, in);
  in.fireDown = true;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(shots, 1);
  // While the carry ability lifts, holds or throws a body, fire only throws:
  // the weapon is asked as ever (an empty magazine reloads), no shot starts.
  for (int state : {2, 3, 4}) {
    hero.carryState = state;
    weapon.slot().primaryMagazine = 0;
    UpdateHeroViewControls(hero, in);
    EXPECT_EQ(weapon.slot().primaryMagazine, ScopedHeroWeapon::kMagazine) << state;
  }
  EXPECT_EQ(shots, 1);
  hero.carryState = 0;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(shots, 2);
}

TEST_F(ViewControlsTest, AMenuClickBackToTheGameFiresNothingUntilTheButtonIsReleased) {
  int shots = 0;
  ScopedHeroWeapon weapon(5, 0);
  g_App.personsWorld.startHeroMotion = [&](int, int, int) { ++shots; };
  FireLatch = 1;
  in.fireDown = true;
  for (int i = 0; i < 3; ++i) UpdateHeroViewControls(hero, in);
  EXPECT_EQ(shots, 0);
  in.fireDown = false;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(FireLatch, 0);
  in.fireDown = true;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(shots, 1);
}

TEST_F(ViewControlsTest, SkyAndMirrorViewsApplyOnlyTheScriptedShotZoom) {
  // The drop takes the weapon out of its slot.
  ScopedHeroWeapon weapon(5, 0);
  ScriptedShotActive = 1;
  in.viewFlag = 0;
  in.dropDown = in.zoomDown = in.zoomPressed = true;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(g_HeroZoom.angle, 10.0f);
  EXPECT_EQ(g_HeroZoom.state, 0);
  EXPECT_EQ(weapon.slot().available, 1);
  in.viewFlag = 1;
  UpdateHeroViewControls(hero, in);
  EXPECT_EQ(weapon.slot().available, 0);
}

TEST_F(ViewControlsTest, TheUseLocksAndAnotherDriverKeepEveryControlStill) {
  int shots = 0;
  ScopedHeroWeapon weapon(5, 0);
  g_App.personsWorld.startHeroMotion = [&](int, int, int) { ++shots; };
  in.fireDown = in.secondaryDown = in.dropDown = true;
  struct Case {
    const char* what;
    uint8_t lock1, lock2;
    int32_t overrideLink;
    int acts;
  } cases[] = {
      {"free", 0, 0, 0, 1}, {"first lock", 1, 0, 0, 0}, {"second lock", 0, 1, 0, 0}, {"driven", 0, 0, 1, 0}};
  for (const Case& c : cases) {
    shots = 0;
    weapon.slot().available = 1;
    hero.lock1 = c.lock1;
    hero.lock2 = c.lock2;
    hero.overrideLink = c.overrideLink;
    FireAcknowledge = 1;
    UpdateHeroViewControls(hero, in);
    EXPECT_EQ(weapon.slot().available, c.acts ? 0 : 1) << c.what << ": the drop";
    EXPECT_EQ(shots, 2 * c.acts) << c.what << ": the secondary attack and the shot";
    EXPECT_EQ(FireAcknowledge, c.acts ? 0 : 1) << c.what << ": a request clears the acknowledgement";
  }
}

TEST_F(ViewControlsTest, TheAbilityWeaponAttacksALockedTargetAndStopsWhenItCannot) {
  std::vector<std::pair<int, int>> started;  // motion, force
  ScopedHeroWeapon weapon(5, 0);
  g_App.personsWorld.startHeroMotion = [&](int motion, int, int force) { started.emplace_back(motion, force); };
  hero.hasAbilities = 1;
  hero.toolId = hero.abilityToolId = 9901;
  hero.abilityAttackMotion = 102;
  hero.abilityMotionOffset = 99;
  hero.abilityHasEnergy = 1;
  struct Case {
    const char* what;
    uint8_t canActivate;
    int32_t target, queued;
    uint8_t multiplayer;
    std::vector<std::pair<int, int>> expected;
  } cases[] = {
      {"a locked target", 1, 4, 0, 0, {{102, 0}}},
      {"no target: the running attack stops", 1, -1, 102, 0, {{0, 0}}},
      {"cannot activate, nothing running", 0, 4, 0, 0, {}},
      {"multiplayer without a target", 1, -1, 0, 1, {}},
  };
  in.secondaryDown = true;
  for (const Case& c : cases) {
    started.clear();
    hero.abilityCanActivate = c.canActivate;
    hero.abilityLockedTarget = c.target;
    hero.queuedMotion = c.queued;
    hero.multiplayer = c.multiplayer;
    UpdateHeroViewControls(hero, in);
    EXPECT_EQ(started, c.expected) << c.what;
  }
  // Primary fire: the hand attack forced from a still, walking or running
  // body, none without energy or from another motion.
  in.secondaryDown = false;
  in.fireDown = true;
  hero.abilityLockedTarget = -1;
  struct Fire {
    int32_t queued;
    uint8_t energy;
    bool attacks;
  } fires[] = {{0, 1, true}, {9, 1, true}, {13, 1, true}, {7, 1, false}, {0, 0, false}};
  for (const Fire& f : fires) {
    started.clear();
    hero.queuedMotion = f.queued;
    hero.abilityHasEnergy = f.energy;
    UpdateHeroViewControls(hero, in);
    const std::vector<std::pair<int, int>> expected =
        f.attacks ? std::vector<std::pair<int, int>>{{99, 1}} : std::vector<std::pair<int, int>>{};
    EXPECT_EQ(started, expected) << f.queued << " " << int(f.energy);
  }
}

TEST_F(ViewControlsTest, AnAutoFireToolPressedAgainDuringItsBurstFiresByItself) {
  std::vector<int> plain, automatic;
  ScopedHeroWeapon weapon(5, 0);
  g_App.personsWorld.startHeroMotion = [&](int motion, int, int) { plain.push_back(motion); };
  g_App.personsWorld.startHeroAutoFire = [&](int motion) { automatic.push_back(motion); };
  struct Case {
    const char* what;
    int32_t tool, queued, shots;
    bool releasedBefore;
    bool cleared;  // the slot's shot count starts again from 0
    bool automatic;
  } cases[] = {
      {"a new burst counts from nothing", AUTO_FIRE_TOOL_A, 0, 3, true, true, false},
      {"pressed again within the burst", AUTO_FIRE_TOOL_A, 98, 3, true, false, true},
      {"the other auto-fire tool", AUTO_FIRE_TOOL_B, 98, 1, true, false, true},
      {"held on, not pressed again", AUTO_FIRE_TOOL_A, 98, 3, false, false, false},
      {"no shots in the burst", AUTO_FIRE_TOOL_A, 98, 0, true, false, false},
      {"any other tool", 9901, 98, 3, true, false, false},
  };
  for (const Case& c : cases) {
    weapon.slot().shotCount = 7;
    plain.clear();
    automatic.clear();
    hero.toolId = hero.slotTool = c.tool;
    hero.queuedMotion = c.queued;
    hero.slotShots = c.shots;
    in.fireDown = false;
    if (c.releasedBefore) UpdateHeroViewControls(hero, in);
    else FireReleased = 0;
    in.fireDown = true;
    UpdateHeroViewControls(hero, in);
    EXPECT_EQ(weapon.slot().shotCount, c.cleared ? 0 : 7) << c.what;
    EXPECT_EQ(automatic.size(), c.automatic ? 1u : 0u) << c.what;
    EXPECT_EQ(plain.size(), c.automatic ? 0u : 1u) << c.what;
    EXPECT_EQ(FireReleased, 0) << c.what;
  }
}

// ---- The frame on the device -----------------------------------------------------

class FrameFixture : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    GameConfig = GameConfigData{};
    g_RenderVars = RenderVars{};
    ResetFrameTiming();
    ScreenshotCounter = 0;
    ScreenshotRequest = 0;
    CurrentSaveSlot = WORKING_SAVE_SLOT;
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = 320;
    s.clientHeight = 240;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    g_App.level.renderScene = [this](int map) { views.push_back(map); };
  }
  void TearDown() override {
    ReleaseDisplayDevice();
    GameConfig = GameConfigData{};
  }
  TestDir dir;
  std::vector<int> views;
};

TEST_F(FrameFixture, ForwardDrawsSkyThenMainAndDeferredOnlyMainWithItsAspect) {
  float aspect = 0;
  g_App.level.setViewAspect = [&](float a) { aspect = a; };
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(views, (std::vector<int>{1, 0}));
  EXPECT_FLOAT_EQ(aspect, 320.0f / 240.0f);
  views.clear();
  WideScreen = 1;
  int triggers = 0;
  g_App.level.updateTriggers = [&] { ++triggers; };
  EXPECT_EQ(App_RenderDeferred(), 0);
  WideScreen = 0;
  EXPECT_EQ(views, (std::vector<int>{0}));
  EXPECT_FLOAT_EQ(aspect, 1.7777778f);
  EXPECT_EQ(triggers, 1);
}

// A texture left bound by the frame before is unbound on every stage when the
// forward frame starts (the sky is drawn with none); the deferred frame leaves
// the stages as they are.
TEST_F(FrameFixture, TheForwardFrameStartsWithNoTextureBound) {
  IDirect3DTexture9* left = nullptr;
  ASSERT_EQ(RenderDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &left, nullptr), D3D_OK);
  std::vector<int> bound;
  g_App.level.renderScene = [&](int) {
    for (DWORD stage = 0; stage < 8; ++stage) {
      IDirect3DBaseTexture9* t = nullptr;
      RenderDevice->GetTexture(stage, &t);
      if (t) bound.push_back(int(stage)), t->Release();
    }
  };
  for (bool deferred : {false, true}) {
    bound.clear();
    RenderDevice->SetTexture(0, left);
    RenderDevice->SetTexture(7, left);
    EXPECT_EQ(deferred ? App_RenderDeferred() : App_Render(), 0);
    EXPECT_EQ(bound, deferred ? (std::vector<int>{0, 7}) : std::vector<int>{}) << deferred;
  }
  RenderDevice->SetTexture(0, nullptr);
  RenderDevice->SetTexture(7, nullptr);
  left->Release();
}

// The 2D layer's filtering follows the texture-filter level (stage 0 always
// magnifies linearly, stage 1 filters linearly) with depth writes on; after
// it blending is off, depth writes on, the depth test less-or-equal and the
// filters set again.
TEST_F(FrameFixture, TheTwoDLayerFiltersByTheTextureFilterLevel) {
  struct Case {
    int level;
    DWORD min, mip;
  } cases[] = {{0, D3DTEXF_LINEAR, D3DTEXF_POINT},
               {1, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
               {2, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
               {3, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
               {4, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC}};
  IDirect3DDevice9* d = RenderDevice;
  auto sampler = [d](DWORD stage, D3DSAMPLERSTATETYPE t) {
    DWORD v = 99;
    d->GetSamplerState(stage, t, &v);
    return v;
  };
  auto state = [d](D3DRENDERSTATETYPE t) {
    DWORD v = 99;
    d->GetRenderState(t, &v);
    return v;
  };
  DWORD seen[5] = {};
  g_App.menus.drawInterface2D = [&] {
    seen[0] = sampler(0, D3DSAMP_MAGFILTER), seen[1] = sampler(0, D3DSAMP_MINFILTER);
    seen[2] = sampler(0, D3DSAMP_MIPFILTER), seen[3] = sampler(1, D3DSAMP_MINFILTER);
    seen[4] = state(D3DRS_ZWRITEENABLE);
    // What a screen of the 2D layer may leave behind.
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  };
  for (const Case& c : cases) {
    GameConfig.textureFilter = c.level;
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    EXPECT_EQ(App_Render(), 0);
    EXPECT_EQ(seen[0], DWORD(D3DTEXF_LINEAR)) << c.level;
    EXPECT_EQ(seen[1], c.min) << c.level;
    EXPECT_EQ(seen[2], c.mip) << c.level;
    EXPECT_EQ(seen[3], DWORD(D3DTEXF_LINEAR)) << c.level;
    EXPECT_EQ(seen[4], 1u) << c.level;
    EXPECT_EQ(sampler(0, D3DSAMP_MINFILTER), c.min) << c.level;
    EXPECT_EQ(sampler(0, D3DSAMP_MIPFILTER), c.mip) << c.level;
    EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), 0u) << c.level;
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), 1u) << c.level;
    EXPECT_EQ(state(D3DRS_ZFUNC), DWORD(D3DCMP_LESSEQUAL)) << c.level;
  }
}

// The crosshair and the damage flashes in play, but not while a trigger's
// camera track plays, a cube map is captured, a menu is open or a video plays.
TEST_F(FrameFixture, TheCrosshairWaitsForACameraTrackACubeCaptureAMenuAndAVideo) {
  int crosshairs = 0, flashes = 0, menu = 0;
  g_App.menus.drawCrosshair = [&](bool) { ++crosshairs; };
  g_App.menus.drawDamageDirection = [&] { ++flashes; };
  g_App.control.menuState = [&] { return menu; };
  struct Case {
    const char* what;
    uint8_t track, cube, video;
    int menu;
    int drawn;
  } cases[] = {{"in play", 0, 0, 0, 0, 1},    {"a camera track", 1, 0, 0, 0, 0}, {"a cube capture", 0, 1, 0, 0, 0},
               {"a menu", 0, 0, 0, 1, 0},     {"a video", 0, 0, 1, 0, 0}};
  for (const Case& c : cases) {
    crosshairs = flashes = 0;
    CameraTrackPlaying = c.track;
    CubeMapRendering = c.cube;
    VideoPlaying = c.video;
    menu = c.menu;
    EXPECT_EQ(App_Render(), 0) << c.what;
    EXPECT_EQ(crosshairs, c.drawn) << c.what;
    EXPECT_EQ(flashes, c.drawn) << c.what;
  }
  CameraTrackPlaying = CubeMapRendering = VideoPlaying = 0;
}

// With "debug" 2 the hero's movement box and the bounds of the persons in
// view are drawn as red boxes over the frame; without it, none.
TEST_F(FrameFixture, DebugTwoDrawsTheHerosBoxAndThePersonsBoundsInRed) {
  g_App.level.renderScene = [](int) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 320.0f / 240.0f, 4.0f, 5000.0f);
    RenderDevice->SetTransform(D3DTS_PROJECTION, &projection);
  };
  // The hero 600 ahead of the eye, a person to his right.
  g_Hero.present = true;
  g_Hero.position = D3DXVECTOR3(0, 0, 600);
  g_HeroCamera.eye = D3DXVECTOR3(0, 90, 0);
  g_HeroCamera.target = D3DXVECTOR3(0, 90, 1);
  g_App.personsWorld.personBoundsBoxes = [] {
    return std::vector<D3DXVECTOR3>{D3DXVECTOR3(220, 0, 570), D3DXVECTOR3(280, 170, 630)};
  };
  // Red pixels in the left, middle and right thirds of the picture.
  auto reds = [] {
    IDirect3DSurface9* back = nullptr;
    RenderDevice->GetBackBuffer(0, 0, 0, &back);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(back && back->Read(bytes));
    if (back) back->Release();
    std::array<int, 3> thirds{0, 0, 0};
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const int x = int(i / 4 % 320);
      if (bytes[i + 2] > 200 && bytes[i + 1] < 60 && bytes[i] < 60) ++thirds[size_t(x * 3 / 320)];
    }
    return thirds;
  };
  g_ScriptDebugMode = 2;
  EXPECT_EQ(App_Render(), 0);
  const std::array<int, 3> shown = reds();
  g_ScriptDebugMode = 0;
  EXPECT_EQ(App_Render(), 0);
  const std::array<int, 3> plain = reds();
  g_Hero = HeroMoveState();
  EXPECT_EQ(shown[0], 0);
  EXPECT_GT(shown[1], 20) << "the hero's box";
  EXPECT_GT(shown[2], 20) << "the person's box";
  EXPECT_EQ(plain, (std::array<int, 3>{0, 0, 0}));
}

// The effect layer's particles are drawn unblended, less-or-equal, with
// linear filtering on stage 0, whatever the world view left.
TEST_F(FrameFixture, TheEffectLayersParticlesDrawWithLinearFilteringUnblended) {
  GameConfig.postProcessing = 1;
  InvalidateObjects();
  CreateRenderTargets();
  IDirect3DDevice9* d = RenderDevice;
  DWORD seen[4] = {99, 99, 99, 99};
  g_App.level.renderScene = [d](int) {
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  };
  g_App.effects.renderParticles = [&](int pass) {
    if (pass != 1) return;
    d->GetSamplerState(0, D3DSAMP_MINFILTER, &seen[0]);
    d->GetSamplerState(0, D3DSAMP_MAGFILTER, &seen[1]);
    d->GetRenderState(D3DRS_ALPHABLENDENABLE, &seen[2]);
    d->GetRenderState(D3DRS_ZFUNC, &seen[3]);
  };
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(seen[0], DWORD(D3DTEXF_LINEAR));
  EXPECT_EQ(seen[1], DWORD(D3DTEXF_LINEAR));
  EXPECT_EQ(seen[2], 0u);
  EXPECT_EQ(seen[3], DWORD(D3DCMP_LESSEQUAL));
}

TEST_F(FrameFixture, TheSkySeesNoDynamicLightAndLevelLightsAnimateRightAfterTheMainView) {
  std::vector<std::string> order;
  g_App.level.renderScene = [&](int map) {
    order.push_back((map == 1 ? "sky " : "main ") + std::to_string(DynamicLightRenderList.count));
  };
  g_App.personsWorld.afterMainView = [&] { order.push_back("after main view"); };
  g_App.level.animateLevelLights = [&] { order.push_back("level lights " + std::to_string(SmoothFrameFactor)); };
  DynamicLightRenderList.count = 3;
  // The game step's factor, which the frame timing sets with its own.
  g_FrameTiming.smoothFrameFactor = FrameStep = 1.5f;
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"sky 0", "main 3", "after main view",
                                             "level lights " + std::to_string(1.5f)}));
  EXPECT_EQ(DynamicLightRenderList.count, 3u);
  order.clear();
  EXPECT_EQ(App_RenderDeferred(), 0);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2].rfind("level lights", 0), 0u) << "the deferred frame animates them too";
  DynamicLightRenderList.count = 0;
  FrameStep = 1.0f;
}

// The world's viewport on a 320 x 240 screen: a full-screen statistics or
// options page keeps its panel's height at the bottom out of it (before the
// letterbox), "wide" letterboxes it while no menu is open; the 2D layer
// always gets the whole screen.
TEST_F(FrameFixture, TheWorldsViewportLeavesOutTheStatisticsPanelOrTheLetterboxBars) {
  struct Case {
    const char* what;
    uint8_t fullScreen;
    int32_t panel;
    uint8_t wide;
    DWORD y, height;  // of the main view
  } cases[] = {
      {"plain", 0, 0, 0, 0, 240},
      {"a statistics page with its panel", 1, 90, 0, 0, 150},
      {"the panel over the letterbox", 1, 90, 1, 0, 150},
      {"the panel kept by a closed page", 0, 90, 0, 0, 240},
      {"wide", 0, 0, 1, 30, 180},
  };
  D3DVIEWPORT9 world{}, layer{};
  g_App.level.renderScene = [&](int map) {
    if (map == 0) RenderDevice->GetViewport(&world);
  };
  g_App.menus.drawInterface2D = [&] { RenderDevice->GetViewport(&layer); };
  for (const Case& c : cases) {
    g_StatsScreen.fullScreen = c.fullScreen;
    g_StatsScreen.panelHeight = c.panel;
    WideScreen = c.wide;
    world = layer = D3DVIEWPORT9{};
    EXPECT_EQ(App_Render(), 0) << c.what;
    EXPECT_EQ(world.X, 0u) << c.what;
    EXPECT_EQ(world.Width, 320u) << c.what;
    EXPECT_EQ(world.Y, c.y) << c.what;
    EXPECT_EQ(world.Height, c.height) << c.what;
    EXPECT_EQ(layer.Width, 320u) << c.what;
    EXPECT_EQ(layer.Height, 240u) << c.what;
  }
  // Under a menu the game view waits; the effect layer's viewport ("wide")
  // then spans the whole screen.
  int menu = 1;
  g_App.control.menuState = [&] { return menu; };
  D3DVIEWPORT9 water{};
  g_App.effects.renderWater = [&] { RenderDevice->GetViewport(&water); };
  GameConfig.postProcessing = 1;
  InvalidateObjects();
  CreateRenderTargets();
  g_StatsScreen.fullScreen = 0;
  WideScreen = 1;
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(water.Height, 240u) << "no letterbox under a menu";
  menu = 0;
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(water.Height, 180u) << "the letterbox in play";
  WideScreen = 0;
  g_StatsScreen = StatsScreenState();
}

TEST_F(FrameFixture, MovieModeFromTheConsoleWritesNumberedFramesAtOneThirtiethSteps) {
  ResetConsole();
  RegisterHeroViewConsoleVars();
  MovieFramePath = "sshoots/movie000000.bmp";
  MovieFrameCounter = 0;
  auto type = [](const char* line) {
    for (const char* c = line; *c; ++c) ConsoleCharInput(uint8_t(*c));
    ConsoleCharInput(13);
  };
  type("movie 1");
  type("gravity 0");
  EXPECT_EQ(g_HeroControl.gravity, 0);
  ASSERT_EQ(MovieMode, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(App_Render(), 0);
    EXPECT_EQ(g_FrameTiming.secondsPerFrame, 1.0f / 30.0f);
    EXPECT_EQ(g_FrameTiming.frameFactor, 1.0f);
  }
  for (const char* frame : {"sshoots/movie000000.bmp", "sshoots/movie000001.bmp", "sshoots/movie000002.bmp"})
    EXPECT_TRUE(std::filesystem::exists(frame)) << frame;
  EXPECT_FALSE(std::filesystem::exists("sshoots/movie000003.bmp"));
  type("movie 0");
  EXPECT_EQ(App_Render(), 0);
  EXPECT_FALSE(std::filesystem::exists("sshoots/movie000003.bmp"));
  MovieMode = 0;
  g_HeroControl.gravity = 1;
  MovieFramePath.clear();
  ResetConsole();
}

TEST_F(FrameFixture, TheDeferredFrameDrawsTheGameAndWithEdebugTheMainEntitysValue) {
  std::vector<std::string> calls;
  g_App.control.gameDraw = [&](float) { calls.push_back("game draw"); };
  g_App.tools.updateToolEffects = [&] { calls.push_back("tool effects"); };
  g_App.entity.mainEntityValue = [](float* v) {
    *v = 0.5f;
    return true;
  };
  g_App.menus.drawImageText = [&](const char* text, float x, float y, float sx, float sy, uint32_t colour) {
    calls.push_back(std::string(text) + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) + " " +
                    std::to_string(int(sx)) + "x" + std::to_string(int(sy)) + (colour == 0xFFFFFFFFu ? " white" : ""));
  };
  EXPECT_EQ(App_RenderDeferred(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"tool effects", "game draw"}));
  calls.clear();
  EntityDebug = 1;
  EXPECT_EQ(App_RenderDeferred(), 0);
  EntityDebug = 0;
  EXPECT_EQ(calls, (std::vector<std::string>{"tool effects", "game draw", "050 50,600 2x2 white"}));
  // The cursor follows the mouse and stays on the screen.
  g_App.app.mouseInput = [](int32_t* dx, int32_t* dy, int32_t* wheel, uint8_t* right) {
    *dx = 5000, *dy = -5000, *wheel = 0, *right = 0;
  };
  calls.clear();
  EXPECT_EQ(App_Render(), 0);
  // The forward frame runs the timed tool effects too, once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "tool effects"), 1);
  EXPECT_EQ(g_ViewAngles.cursorX, 319);
  EXPECT_EQ(g_ViewAngles.cursorY, 0);
  g_ViewAngles = ViewAnglesState();
}

TEST_F(FrameFixture, LostDeviceFramesDoNothingUntilTheResetFrame) {
  App_Render();
  const float gameTime = g_FrameTiming.gameTime;
  views.clear();
  RenderDevice->SimulateDeviceLoss();
  ScreenshotRequest = 1;
  QueueDebugText({0, {1, 2, 0}, 0, "queued", 0xFFFFFFFF});
  QueueDebugLine({{0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF});
  EXPECT_EQ(App_Render(), 0);  // lost
  EXPECT_TRUE(QueuedDebugTexts().empty()) << "the queue is emptied on a lost frame too";
  EXPECT_TRUE(QueuedDebugLines().empty());
  EXPECT_TRUE(views.empty());
  EXPECT_EQ(g_FrameTiming.gameTime, gameTime);
  EXPECT_EQ(ScreenshotRequest, 1) << "no requests served while lost";
  EXPECT_EQ(App_Render(), D3DERR_DEVICENOTRESET);  // the reset frame returns the code
  EXPECT_TRUE(views.empty());
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(views, (std::vector<int>{1, 0}));
  EXPECT_EQ(ScreenshotRequest, 0);
  EXPECT_TRUE(std::filesystem::exists("sshoots/shot000000.bmp"));
}

TEST_F(FrameFixture, DebugQueueIsEmptiedOncePerFrameDrawnOrNot) {
  for (uint8_t mode : {0, 2, 3}) {
    g_ScriptDebugMode = mode;
    QueueDebugText({1, {0, 0, 10}, 0, "label", 0xFFFFFFFF});
    QueueDebugLine({{0, 0, 0}, {1, 1, 1}, 0xFFFFFFFF});
    EXPECT_EQ(App_Render(), 0);
    EXPECT_TRUE(QueuedDebugTexts().empty()) << int(mode);
    EXPECT_TRUE(QueuedDebugLines().empty()) << int(mode);
  }
  g_ScriptDebugMode = 0;
}

TEST_F(FrameFixture, ScreenshotRequestWritesTheBackBufferSize) {
  ScreenshotRequest = 1;
  App_Render();
  std::ifstream f("sshoots/shot000000.bmp", std::ios::binary);
  ASSERT_TRUE(f.good());
  unsigned char header[26];
  f.read(reinterpret_cast<char*>(header), sizeof header);
  const int w = header[18] | header[19] << 8, h = header[22] | header[23] << 8;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

TEST_F(FrameFixture, QuickLoadNeedsTheSlotKeyAndQuickSaveRunsItsStepsInOrder) {
  std::vector<std::string> calls;
  bool saveKey = false, loadKey = false;
  g_App.app.actionPressed = [&](int a) { return (a == 24 && saveKey) || (a == 25 && loadKey); };
  g_App.saves.deleteSaveSlot = [&](int s) { calls.push_back("delete " + std::to_string(s)); };
  g_App.saves.copySaveSlot = [&](int d, int s) { calls.push_back("copy " + std::to_string(d) + " " + std::to_string(s)); };
  g_App.saves.loadLastSave = [&](int s) { calls.push_back("load " + std::to_string(s)); };
  g_App.saves.saveMusicPositions = [&] { calls.push_back("music"); };
  bool saveWorks = true;
  g_App.saves.saveGame = [&](int s, int w) {
    calls.push_back("save " + std::to_string(s) + " " + std::to_string(w));
    if (saveWorks) TestDir::Write("saves/save014/last.sav", "x");
    return saveWorks;
  };
  g_App.menus.showHintText = [&](int id) { calls.push_back("hint " + std::to_string(id)); };

  loadKey = true;
  App_Render();
  EXPECT_TRUE(calls.empty()) << "no saves/save014/last.sav: nothing happens";
  loadKey = false;

  saveKey = true;
  CurrentSaveSlot = 3;
  App_Render();
  EXPECT_EQ(calls, (std::vector<std::string>{"music", "save 14 999", "hint 14"}));
  EXPECT_EQ(CurrentSaveSlot, WORKING_SAVE_SLOT);
  saveKey = false;

  calls.clear();
  loadKey = true;
  App_Render();
  // The load service checks the quick slot before it replaces the working slot.
  EXPECT_EQ(calls, (std::vector<std::string>{"load 14", "hint 13"}));

  // A save that fails shows no hint and keeps the current slot.
  calls.clear();
  loadKey = false;
  saveKey = true;
  saveWorks = false;
  CurrentSaveSlot = 3;
  App_Render();
  EXPECT_EQ(calls.back(), "save 14 999");
  EXPECT_EQ(CurrentSaveSlot, 3);
}

TEST_F(FrameFixture, DeadHeroAndMultiplayerBlockTheForwardQuickSave) {
  int saves = 0;
  g_App.app.actionPressed = [](int a) { return a == 24; };
  g_App.saves.saveGame = [&](int, int) { return ++saves, true; };
  bool dead = true, multiplayer = false;
  g_App.entity.heroDead = [&] { return dead; };
  g_App.network.multiplayerRunning = [&] { return multiplayer; };
  App_Render();
  EXPECT_EQ(saves, 0);
  dead = false;
  multiplayer = true;
  App_Render();
  EXPECT_EQ(saves, 0);
  multiplayer = false;
  App_Render();
  EXPECT_EQ(saves, 1);
  // The deferred frame asks neither: it saves for a dead hero and in a
  // multiplayer game.
  saves = 0;
  dead = true;
  App_RenderDeferred();
  EXPECT_EQ(saves, 1);
  dead = false;
  multiplayer = true;
  App_RenderDeferred();
  EXPECT_EQ(saves, 2);
}

// While the hero state's person controller is active the quick-save key saves
// nothing (the frame's block flag is set); once it is off, the key saves.
TEST_F(FrameFixture, AnActiveHeroControllerBlocksTheQuickSave) {
  int saves = 0;
  bool active = true;
  g_App.app.actionPressed = [](int a) { return a == 24; };
  g_App.saves.saveGame = [&](int, int) { return ++saves, true; };
  g_App.entity.heroDead = [] { return false; };
  g_App.hero.heroControllerActive = [&] { return active; };
  App_Render();
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(QuickSaveBlock, 1);
  QuickSaveBlock = 0;  // the main loop clears it after the frame
  active = false;
  App_Render();
  EXPECT_EQ(saves, 1);
}

TEST_F(FrameFixture, CubeMapCapturesAreStoredWithoutPersonsAndPutTheViewBack) {
  float fovInside = 0;
  uint8_t staticOnly = 0;
  int faces = 0;
  g_App.level.setStaticOnlyCapture = [&](uint8_t on) { staticOnly = on; };
  // The world is green; a person, drawn unless the capture is static-only, is red.
  g_App.level.renderScene = [&](int map) {
    fovInside = GameFov;
    EXPECT_EQ(CubeMapRendering, 1);
    if (map != 0) return;
    ++faces;
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, staticOnly ? 0xFF00FF00 : 0xFFFF0000, 1.0f, 0);
  };
  GameFov = 65;
  ClearCubeTextureTable();
  const int first = CreateEnvCubeMap(D3DXVECTOR3(10, 20, 30));
  EXPECT_EQ(fovInside, 90.0f);
  EXPECT_EQ(GameFov, 65.0f);
  EXPECT_EQ(CubeMapRendering, 0);
  EXPECT_EQ(staticOnly, 0);
  EXPECT_EQ(faces, 6);
  const int second = CreateEnvCubeMap(D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  ASSERT_NE(CubeTextureTable[0].texture, nullptr);
  // The uncompressed capture: every face green, no red.
  std::ifstream f("saves/cubetemp.dds", std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 128u + 6u * ENV_CUBE_SIZE * ENV_CUBE_SIZE * 4u);
  for (int face = 0; face < 6; ++face) {
    const size_t at = 128 + size_t(face) * ENV_CUBE_SIZE * ENV_CUBE_SIZE * 4 + 4 * 1000;
    EXPECT_EQ(bytes[at + 1], 0xFF) << face;  // green (bytes B, G, R, X)
    EXPECT_EQ(bytes[at + 2], 0x00) << face;
  }

  // A full table: -1, nothing drawn, nothing changed.
  for (int i = 0; i < CUBE_TEXTURES; ++i)
    if (!CubeTextureTable[i].texture) CubeTextureTable[i].texture = CubeTextureTable[0].texture;
  faces = 0;
  EXPECT_EQ(CreateEnvCubeMap(D3DXVECTOR3(0, 0, 0)), -1);
  EXPECT_EQ(faces, 0);
  EXPECT_EQ(GameFov, 65.0f);
  for (int i = 2; i < CUBE_TEXTURES; ++i) CubeTextureTable[i].texture = nullptr;
  CubeTextureTable[0].texture->Release();
  CubeTextureTable[1].texture->Release();
  ClearCubeTextureTable();
  GameFov = 70.0f;
}

// After every capture the cube file holds that capture (written whole at first,
// only where it changed when one face changed, whole again after it was
// removed or cut short, mended where other bytes of its size were written into
// it, made anew where its name became a link, which is not written through),
// and the stored cube is the file's picture as DXT1.
TEST_F(FrameFixture, TheCubeFileHoldsTheLastCaptureWhateverHappenedToItBetween) {
  constexpr uint32_t kGreen = 0xFF00FF00, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
  uint32_t lastFace = kGreen;
  int face = 0;
  g_App.level.setStaticOnlyCapture = [](uint8_t) {};
  g_App.level.renderScene = [&](int map) {
    if (map != 0) return;
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, face++ % 6 == 5 ? lastFace : kGreen, 1.0f, 0);
  };
  enum Before { Keep, Remove, CutShort, Scribble, Link };
  struct Step {
    const char* what;
    uint32_t lastFace;
    Before before;
  };
  const Step steps[] = {
      {"the first capture", kGreen, Keep},         {"the same picture", kGreen, Keep},
      {"the last face changed", kRed, Keep},       {"the file removed", kRed, Remove},
      {"the file cut short", kBlue, CutShort},     {"the same picture after it", kBlue, Keep},
      {"other bytes written into it", kBlue, Scribble}, {"its name a link to another file", kGreen, Link},
  };
  const std::string other = "saves/other.dds";
  const size_t faceBytes = size_t(ENV_CUBE_SIZE) * ENV_CUBE_SIZE * 4;
  ClearCubeTextureTable();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.before == Remove) std::filesystem::remove("saves/cubetemp.dds");
    if (s.before == CutShort) std::filesystem::resize_file("saves/cubetemp.dds", 1000);
    if (s.before == Scribble) {
      std::fstream f("saves/cubetemp.dds", std::ios::binary | std::ios::in | std::ios::out);
      for (std::streamoff at : {std::streamoff(0), std::streamoff(200), std::streamoff(128 + 5 * faceBytes)}) {
        f.seekp(at);
        f.write("scribbled", 9);
      }
    }
    if (s.before == Link) {
      std::filesystem::rename("saves/cubetemp.dds", other);
      std::filesystem::create_symlink("other.dds", "saves/cubetemp.dds");
    }
    lastFace = s.lastFace;
    face = 0;
    const int entry = CreateEnvCubeMap(D3DXVECTOR3(0, 0, 0));
    ASSERT_EQ(entry, 0);
    std::ifstream f("saves/cubetemp.dds", std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 128 + 6 * faceBytes);
    for (size_t k = 0; k < 6; ++k) {
      const uint32_t want = k == 5 ? s.lastFace : kGreen;
      uint32_t first = 0, last = 0;  // bytes B, G, R, X
      std::memcpy(&first, &bytes[128 + k * faceBytes], 4);
      std::memcpy(&last, &bytes[128 + (k + 1) * faceBytes - 4], 4);
      EXPECT_EQ(first & 0xFFFFFF, want & 0xFFFFFF) << k;
      EXPECT_EQ(last & 0xFFFFFF, want & 0xFFFFFF) << k;
    }
    EXPECT_FALSE(std::filesystem::is_symlink("saves/cubetemp.dds"));
    if (s.before == Link) {  // the file the link named keeps the last capture's blue face
      std::ifstream o(other, std::ios::binary);
      const std::vector<unsigned char> old((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
      ASSERT_EQ(old.size(), bytes.size());
      EXPECT_EQ(old[128 + 5 * faceBytes], 0xFF);
    }
    IDirect3DCubeTexture9* fromFile = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileExA(RenderDevice, "saves/cubetemp.dds", D3DX_DEFAULT, 1, 0, D3DFMT_DXT1,
                                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                               &fromFile),
              D3D_OK);
    for (UINT k = 0; k < 6; ++k) {
      std::vector<uint8_t> stored, read;
      ASSERT_TRUE(CubeTextureTable[0].texture->ReadLevel(k, 0, stored));
      ASSERT_TRUE(fromFile->ReadLevel(k, 0, read));
      EXPECT_EQ(stored, read) << k;
    }
    fromFile->Release();
    CubeTextureTable[0].texture->Release();
    ClearCubeTextureTable();
  }
}

// A deferred cube face starts the effect layer neutral grey before the composite.
TEST_F(FrameFixture, DeferredCubeFacesClearTheEffectLayerToGrey) {
  GameConfig.deffered = 1;
  GameConfig.postProcessing = 1;
  InvalidateObjects();
  CreateRenderTargets();
  ASSERT_NE(PostProcessTarget, nullptr);
  ASSERT_NE(SceneCopyTarget, nullptr);
  ClearRenderTarget(PostProcessTarget, 0xFF102030);
  std::vector<uint32_t> layer;
  g_App.effects.applyPostProcess = [&layer] {
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(PostProcessTarget->GetSurfaceLevel(0, &s), D3D_OK);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(s->Read(bytes));
    s->Release();
    uint32_t c = 0;
    if (bytes.size() >= 4) std::memcpy(&c, bytes.data(), 4);
    layer.push_back(c);
  };
  ClearCubeTextureTable();
  const int cube = CreateEnvCubeMap(D3DXVECTOR3(0, 100, 0));
  EXPECT_GE(cube, 0);
  EXPECT_EQ(layer, std::vector<uint32_t>(6, 0x80808080u));
  if (cube >= 0 && CubeTextureTable[cube].texture) CubeTextureTable[cube].texture->Release();
  ClearCubeTextureTable();
}

}  // namespace

namespace {

// The forward frame with post effects on runs its effect chain in order,
// after the world and before the video; without the option none of it runs.
TEST_F(FrameFixture, ForwardEffectChainRunsInOrderOnlyWithPostEffects) {
  std::vector<std::string> calls;
  auto record = [&calls](const char* name) { return [&calls, name] { calls.push_back(name); }; };
  // Where render target 0 is: the scene texture, the back buffer or elsewhere.
  auto where = [] {
    IDirect3DSurface9 *target = nullptr, *back = nullptr;
    RenderDevice->GetRenderTarget(0, &target);
    RenderDevice->GetBackBuffer(0, 0, 0, &back);
    const char* w = !target                                      ? "nowhere"
                    : target == back                             ? "back buffer"
                    : target->owner() == SceneCopyTarget && target->level() == 0 ? "scene texture"
                                                                                 : "elsewhere";
    if (target) target->Release();
    if (back) back->Release();
    return std::string(w);
  };
  g_App.level.renderScene = [&](int map) {
    if (map == 0) calls.push_back("main view into the " + where());
  };
  g_App.effects.grabSceneToTexture = record("grab");
  D3DVIEWPORT9 postViewport{};
  g_App.effects.renderPostEffects = [&] {
    calls.push_back("post effects");
    RenderDevice->GetViewport(&postViewport);
  };
  g_App.effects.renderMotionBlur = [&calls](int, int) { calls.push_back("motion blur"); };
  g_App.effects.renderParticles = [&calls](int pass) {
    if (pass == 1) calls.push_back("effect layer");
  };
  g_App.effects.reduceEffectLayerToGlow = [&calls](uint32_t neutral) {
    calls.push_back(neutral == 0x80808080u ? "reduce grey" : "reduce black");
  };
  g_App.effects.renderGlowChain = record("glow");
  g_App.effects.applyPostProcess = [&] { calls.push_back("composite into the " + where()); };
  g_App.effects.renderHdrPass = record("hdr");
  // The companion pass of the main view draws into the effect layer.
  g_App.level.renderLevelEbmPass = [&calls](int map) {
    IDirect3DSurface9 *target = nullptr, *layer = nullptr;
    RenderDevice->GetRenderTarget(0, &target);
    PostProcessTarget->GetSurfaceLevel(0, &layer);
    const bool onLayer = target && layer && target->owner() == layer->owner() && target->level() == 0;
    calls.push_back(map == 0 && onLayer ? "companion" : "companion elsewhere");
    if (target) target->Release();
    if (layer) layer->Release();
  };
  // The effect targets are made for post effects on.
  GameConfig.postProcessing = 1;
  InvalidateObjects();
  CreateRenderTargets();
  for (int ps : {20, 11}) {
    calls.clear();
    GameConfig.postProcessing = 1;
    g_RenderVars.ps = ps;
    EXPECT_NE(PostProcessTarget, nullptr) << ps;
    EXPECT_EQ(App_Render(), 0);
    // The scene is drawn into the scene texture, so nothing is copied there.
    EXPECT_EQ(calls, (std::vector<std::string>{"main view into the scene texture", "post effects", "motion blur",
                                               "effect layer", "companion",
                                               ps >= 20 ? "reduce grey" : "reduce black", "glow",
                                               "composite into the back buffer", "hdr"}))
        << ps;
    EXPECT_EQ(where(), "back buffer") << ps;
  }
  // The post effects find the scene's letterbox viewport on the back buffer,
  // as when the scene was drawn there.
  WideScreen = 1;
  EXPECT_EQ(App_Render(), 0);
  WideScreen = 0;
  const int bar = WideBarHeight(int(ScreenWidth), int(ScreenHeight));
  EXPECT_GT(bar, 0);
  EXPECT_EQ(postViewport.Y, DWORD(bar));
  EXPECT_EQ(postViewport.Height, DWORD(int(ScreenHeight) - 2 * bar));
  // With the depth of field on, a playing video leaves the composite out: the
  // screen keeps what the frame drew into the back buffer, copied as before.
  calls.clear();
  GameConfig.dof = 1;
  VideoPlaying = 1;
  EXPECT_EQ(App_Render(), 0);
  VideoPlaying = 0;
  GameConfig.dof = 0;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "grab");
  EXPECT_EQ(where(), "back buffer");
  calls.clear();
  GameConfig.postProcessing = 0;
  EXPECT_EQ(App_Render(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"main view into the back buffer"}));
}

}  // namespace
